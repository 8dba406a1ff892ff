#!/usr/bin/env python3
"""Writes the IGES files of this folder: closed solids of machined parts as
a CAD system exports their faces, each face a trimmed surface, for the
tests that read, join and mesh them (tests/tessellate/iges_housing_parts_
test.cpp).  The tests read the committed files and never run this script;
rerun it and commit its output after changing it:

    python3 make_housing_parts.py    # rewrites the .igs files beside it

  housing_block.igs  a block 120 x 80 x 40 with a boss of radius 25 and 15
                     high on its top, rounded into it by a fillet of
                     radius 3 (a torus), a bore of radius 12 through boss and
                     block, four bolt holes of radius 4 through the block
                     and four blind holes of radius 2.5, 10 deep, in the
                     boss;
  tube_windows.igs   a tube of radii 30 and 24, 100 long, with four windows
                     through its wall (each bounded by two planes across
                     the axis and two through it): one straddling the
                     walls' seam, two touching it from either side, one
                     away from it;
  slotted_plate.igs  a plate 100 x 40 x 10 ending in a half-round lug of
                     radius 20 with a hole of radius 8, three slots of
                     radius 4, two bolt holes of radius 3 and a
                     countersunk hole (a cylinder of radius 3 and a cone
                     widening to radius 6 at the top);
  motor_body.igs     a round body of radius 40 with a branch of the same
                     radius across it (the walls meet in two half
                     ellipses, exact rational splines) and a bore;
  motor_body_loose_curves.igs
                     the body scaled by 1/20, its curves where the walls
                     meet written up to 0.0075 off their edges in
                     parameter space.

Planes are bilinear spline surfaces (128).  Cylinders are surfaces of
revolution (120) of a line about the axis, in the file's parameters (the
line's own parameter and the angle in radians), or rational quadratic
spline surfaces (128) whose u runs round the axis over [0, 2 pi] through
nine control points; the cone is a surface of revolution, and so is the
torus (of a circular arc placed by a matrix, the file's u its angle).  Each cylinder's
seam lies where its frame says, so loops run along it, touch it and cross
it.  Circles are cut into several arcs, not at the seam alone.  Faces are
trimmed surfaces (144 over 142 curves on the surface) or bounded surfaces
(143 over 141 boundaries); every edge is written twice, in parameter space
(lines 110, arcs 100 or rational splines 126, in composites 102) and in
model space (lines 110, arcs 100 placed by a matrix 124, or rational
splines 126).

Before writing, every edge is checked: its parameter-space curve mapped
through the surface lies on its model-space curve, running the same way;
the edges of each loop join; the surface's normal points out of the solid;
outer loops run counter-clockwise in the parameter plane and inner ones
clockwise; and every model-space edge is met by one edge running the other
way (the solid is closed)."""

import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', '..', '..', '..', 'bench',
                                'data'))
from iges_writer import Writer, hollerith  # noqa: E402
from nurbs import Nurbs, basis  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TWO_PI = 2.0 * math.pi
DEG = math.pi / 180.0
SUB = '00010001'    # physically dependent geometry
SUB2D = '00010501'  # physically dependent, parameter space


# ----------------------------------------------------------- vectors --

def add(a, b):
    return tuple(x + y for x, y in zip(a, b))


def sub(a, b):
    return tuple(x - y for x, y in zip(a, b))


def mul(s, a):
    return tuple(s * x for x in a)


def dot(a, b):
    return sum(x * y for x, y in zip(a, b))


def cross(a, b):
    return (a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0])


def unit(a):
    n = math.sqrt(dot(a, a))
    return tuple(x / n for x in a)


# ------------------------------------------------------------- NURBS --

def arc_nurbs(C, X, Y, r, a0, a1):
    """The circular arc C + r (cos a X + sin a Y), a from a0 to a1, as a
    rational quadratic spline over [0, 1], pieces of at most a quarter."""
    n = max(1, int(math.ceil(abs(a1 - a0) / (0.5 * math.pi) - 1e-9)))
    h = (a1 - a0) / (2 * n)
    pts, wts, knots = [], [], [0.0, 0.0, 0.0]

    def P(a, s=1.0):
        return add(C, add(mul(r * s * math.cos(a), X), mul(r * s * math.sin(a), Y)))
    for k in range(n):
        a = a0 + 2 * k * h
        if k == 0:
            pts.append(P(a))
            wts.append(1.0)
        pts += [P(a + h, 1.0 / math.cos(h)), P(a + 2 * h)]
        wts += [math.cos(h), 1.0]
        if k < n - 1:
            knots += [(k + 1) / n] * 2
    knots += [1.0, 1.0, 1.0]
    return Nurbs(2, knots, pts, wts)


# ------------------------------------------------------------ curves --
# Every curve runs s over [0, 1].

class Line:
    def __init__(self, p, q):
        self.p, self.q = tuple(p), tuple(q)

    def at(self, s):
        return add(self.p, mul(s, sub(self.q, self.p)))

    def dist(self, x):
        d = sub(self.q, self.p)
        s = min(1.0, max(0.0, dot(sub(x, self.p), d) / dot(d, d)))
        return math.dist(x, self.at(s))

    def reversed(self):
        return Line(self.q, self.p)


class Arc:
    """C + r (cos a X + sin a Y) for a from a0 to a1 (either way); in 2-D
    when C, X, Y are pairs."""

    def __init__(self, C, X, Y, r, a0, a1):
        self.C, self.X, self.Y, self.r, self.a0, self.a1 = tuple(C), tuple(X), tuple(Y), r, a0, a1

    def at(self, s):
        a = self.a0 + s * (self.a1 - self.a0)
        return add(self.C, add(mul(self.r * math.cos(a), self.X), mul(self.r * math.sin(a), self.Y)))

    def dist(self, x):
        d = sub(x, self.C)
        px, py = dot(d, self.X), dot(d, self.Y)
        off = abs(dot(d, cross(self.X, self.Y))) if len(d) == 3 else 0.0
        a = math.atan2(py, px)
        lo, hi = min(self.a0, self.a1), max(self.a0, self.a1)
        while a < lo - 1e-12:
            a += TWO_PI
        while a > lo + TWO_PI:
            a -= TWO_PI
        if a > hi + 1e-9:
            return min(math.dist(x, self.at(0.0)), math.dist(x, self.at(1.0)))
        return math.hypot(math.hypot(px, py) - self.r, off)

    def reversed(self):
        return Arc(self.C, self.X, self.Y, self.r, self.a1, self.a0)


class Spline:
    """A spline curve run over [0, 1] (its own domain mapped affinely); its
    partner in the other space shares its parameter, so the checks compare
    points at equal parameters (dist is not offered)."""

    def __init__(self, nurbs):
        self.n = nurbs

    def at(self, s):
        a, b = self.n.domain()
        return self.n.at(a + s * (b - a))

    def reversed(self):
        n = self.n
        a, b = n.knots[0], n.knots[-1]
        return Spline(Nurbs(n.deg, [a + b - k for k in reversed(n.knots)], reversed(n.pts), reversed(n.wts)))


class Edge:
    """An edge of a loop: its parameter-space curve p2 (pairs, in the file's
    parameters of the surface) and its model-space curve m3, both running
    the loop's way."""

    def __init__(self, p2, m3):
        self.p2, self.m3 = p2, m3

    def reversed(self):
        return Edge(self.p2.reversed(), self.m3.reversed())


# ---------------------------------------------------------- surfaces --

class Plane:
    """O + u X + v Y on [u0, u1] x [v0, v1]; X, Y orthonormal, X x Y the
    outward normal."""

    def __init__(self, O, X, Y, box):
        self.O, self.X, self.Y, self.box = O, unit(X), unit(Y), box
        assert abs(dot(self.X, self.Y)) < 1e-15

    def at(self, u, v):
        return add(self.O, add(mul(u, self.X), mul(v, self.Y)))

    def uv(self, P):
        d = sub(P, self.O)
        return (dot(d, self.X), dot(d, self.Y))

    def normal(self, u, v):
        return cross(self.X, self.Y)


class Cylinder:
    """The cylinder (or cone) about the axis through C along A: the point at
    angle a (from the frame's X towards A x X) and height h along A lies at
    radius r0 + h * slope.  kind 120: a surface of revolution of the line
    from height h0 to h1 (the file's u its parameter, v the angle over
    [a_lo, a_lo + 2 pi]); kind 128 (no slope): the rational spline surface
    whose u runs round over [0, 2 pi], from angle 0 (the frame's X), and v
    along the axis from h0 to h1.  outward: the surface's normal points
    away from the axis (else towards it)."""

    def __init__(self, kind, C, A, X, r0, h0, h1, outward, slope=0.0, a_lo=0.0):
        self.kind, self.C, self.A, self.X = kind, C, unit(A), unit(X)
        self.Y = cross(self.A, self.X)
        self.r0, self.h0, self.h1, self.outward, self.slope, self.a_lo = r0, h0, h1, outward, slope, a_lo
        assert kind == 120 or slope == 0.0
        if kind == 128:
            # Counter-clockwise about A (v up the axis) faces outwards; the
            # inward wall runs its rows clockwise.
            self.sign = 1.0 if outward else -1.0
            self.ring = arc_nurbs((0.0, 0.0), (1.0, 0.0), (0.0, self.sign), 1.0, 0.0, TWO_PI)
            self.ring.knots = [TWO_PI * k for k in self.ring.knots]
        else:
            # The generatrix runs down the axis for an outward normal.
            self.g0, self.g1 = (h1, h0) if outward else (h0, h1)

    def radius(self, h):
        return self.r0 + h * self.slope

    def point(self, a, h):
        r = self.radius(h)
        return add(self.C, add(mul(h, self.A), add(mul(r * math.cos(a), self.X), mul(r * math.sin(a), self.Y))))

    # The file's parameters of the point at angle a and height h, and back.
    def uv_of(self, a, h):
        if self.kind == 120:
            return ((h - self.g0) / (self.g1 - self.g0), a)
        return (self.u_of_angle(a), h)

    def at(self, u, v):
        if self.kind == 120:
            return self.point(v, self.g0 + u * (self.g1 - self.g0))
        c, s = self.ring.at(u % TWO_PI)  # whole turns aside
        return add(self.C, add(mul(v, self.A), add(mul(self.r0 * c, self.X), mul(self.r0 * s, self.Y))))

    def u_of_angle(self, a):
        """The ring's u at angle a: a = b + whole turns, b in [0, 2 pi); the
        counter-clockwise ring runs u = ccw(b) + turns 2 pi, the clockwise one
        u = ccw(2 pi - b) - turns 2 pi (so angle 0 falls on u = 2 pi and a
        full turn on u = 0)."""
        turns = math.floor(a / TWO_PI)
        b = a - turns * TWO_PI
        if self.sign > 0:
            return self.ccw_u(b) + turns * TWO_PI
        return self.ccw_u(TWO_PI - b) - turns * TWO_PI

    def ccw_u(self, x):
        """The u in [0, 2 pi] at which the counter-clockwise ring reaches
        the angle x in [0, 2 pi]: bisection, the angle rising with u."""
        if x <= 0.0:
            return 0.0
        if x >= TWO_PI:
            return TWO_PI
        ring = arc_nurbs((0.0, 0.0), (1.0, 0.0), (0.0, 1.0), 1.0, 0.0, TWO_PI)
        lo, hi = 0.0, 1.0
        for _ in range(80):
            mid = 0.5 * (lo + hi)
            c, s = ring.at(mid)
            ang = math.atan2(s, c)
            if ang < 0.0:
                ang += TWO_PI
            if ang < x:
                lo = mid
            else:
                hi = mid
        return TWO_PI * 0.5 * (lo + hi)

    def normal(self, u, v):
        e = 1e-6
        P = self.at(u, v)
        du = sub(self.at(u + e, v), P)
        dv = sub(self.at(u, v + e), P)
        return cross(du, dv)


def cyl_edges(srf, pts, closed=True):
    """The loop of srf through the (angle, height) points (or the chain,
    not closed): each step keeps the angle (a line along the axis) or the
    height (an arc)."""
    edges = []
    for (a0, h0), (a1, h1) in zip(pts, pts[1:] + (pts[:1] if closed else [])):
        p2 = Line(srf.uv_of(a0, h0), srf.uv_of(a1, h1))
        if a0 == a1:
            m3 = Line(srf.point(a0, h0), srf.point(a1, h1))
        else:
            assert h0 == h1
            r = srf.radius(h0)
            m3 = Arc(add(srf.C, mul(h0, srf.A)), srf.X, srf.Y, r, a0, a1)
        edges.append(Edge(p2, m3))
    return edges


class Torus:
    """The surface turned about the axis through C along A from the arc of
    radius rho about the point at distance Rc from the axis and height hc
    along it, in the half plane of the frame's X: the arc's point at angle a
    (from X towards A) lies at radius Rc + rho cos a and height hc + rho sin
    a.  Written as a surface of revolution of that arc (a 100 placed by a
    124), the file's u the arc's angle a, v the turn over [0, 2 pi]."""

    def __init__(self, C, A, X, Rc, hc, rho, a_range):
        self.C, self.A, self.X = C, unit(A), unit(X)
        self.Y = cross(self.A, self.X)
        self.Rc, self.hc, self.rho, self.a_range = Rc, hc, rho, a_range

    def point(self, a, t):
        r, h = self.Rc + self.rho * math.cos(a), self.hc + self.rho * math.sin(a)
        return add(self.C, add(mul(h, self.A), add(mul(r * math.cos(t), self.X), mul(r * math.sin(t), self.Y))))

    def uv_of(self, a, t):
        return (a, t)

    def at(self, u, v):
        return self.point(u, v)

    def normal(self, u, v):
        e = 1e-6
        P = self.at(u, v)
        return cross(sub(self.at(u + e, v), P), sub(self.at(u, v + e), P))


def torus_edges(srf, pts):
    """The loop of the torus through the (arc angle, turn) points: each step
    keeps the turn (an arc of the turned circle) or the arc angle (a circle
    about the axis)."""
    edges = []
    for (a0, t0), (a1, t1) in zip(pts, pts[1:] + pts[:1]):
        p2 = Line((a0, t0), (a1, t1))
        if t0 == t1:
            R = add(mul(math.cos(t0), srf.X), mul(math.sin(t0), srf.Y))
            m3 = Arc(add(srf.C, add(mul(srf.hc, srf.A), mul(srf.Rc, R))), R, srf.A, srf.rho, a0, a1)
        else:
            assert a0 == a1
            r, h = srf.Rc + srf.rho * math.cos(a0), srf.hc + srf.rho * math.sin(a0)
            m3 = Arc(add(srf.C, mul(h, srf.A)), srf.X, srf.Y, r, t0, t1)
        edges.append(Edge(p2, m3))
    return edges


def plane_edges(pln, segs):
    """The loop of the plane through model-space segments: ('line', P, Q) or
    ('arc', C, N, X0, r, a0, a1), the arc C + r (cos a X0 + sin a (N x X0))."""
    edges = []
    for s in segs:
        if s[0] == 'line':
            edges.append(Edge(Line(pln.uv(s[1]), pln.uv(s[2])), Line(s[1], s[2])))
            continue
        _, C, N, X0, r, a0, a1 = s
        Y0 = cross(N, X0)
        m3 = Arc(C, X0, Y0, r, a0, a1)
        c2 = pln.uv(C)
        p0 = sub(pln.uv(m3.at(0.0)), c2)
        b0 = math.atan2(p0[1], p0[0])
        turn = 1.0 if dot(N, pln.normal(0, 0)) > 0 else -1.0
        p2 = Arc(c2, (1.0, 0.0), (0.0, 1.0), r, b0, b0 + turn * (a1 - a0))
        edges.append(Edge(p2, m3))
    return edges


def ring(C, N, X0, r, breaks, reverse=False):
    """The full circle C + r (cos a X0 + sin a (N x X0)) as arcs between the
    angles of breaks (rising, the last one a turn past the first), or
    backwards."""
    segs = [('arc', C, N, X0, r, a, b) for a, b in zip(breaks, breaks[1:])]
    if reverse:
        segs = [('arc', C, N, X0, r, b, a) for (_, _, _, _, _, a, b) in reversed(segs)]
    return segs


def even(start, n):
    return [start + TWO_PI * k / n for k in range(n + 1)]


def polyline(pts):
    return [('line', p, q) for p, q in zip(pts, pts[1:] + pts[:1])]


# ------------------------------------------------------------- checks --

def signed_area(edges):
    pts = []
    for e in edges:
        for k in range(16):
            pts.append(e.p2.at(k / 16))
    return 0.5 * sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(pts, pts[1:] + pts[:1]))


def check_face(name, srf, loops, outward, slack=0.0):
    for i, edges in enumerate(loops):
        for e in edges:
            for k in range(33):
                s = k / 32
                uv = e.p2.at(s)
                P = srf.at(*uv)
                if isinstance(e.m3, Spline):
                    assert math.dist(P, e.m3.at(s)) < 1e-10 + slack, (name, i, 'off spline', P)
                    continue
                assert e.m3.dist(P) < 1e-10, (name, i, 'off curve', P, e.m3.dist(P))
            for s in (0.0, 1.0):
                uv = e.p2.at(s)
                assert math.dist(srf.at(*uv), e.m3.at(s)) < 1e-10, (name, i, 'ends', s)
            # The same way round: the 2-D curve's middle maps near the 3-D
            # curve's middle (both are monotone along the edge).
            mid = srf.at(*e.p2.at(0.5))
            d0, d1 = math.dist(mid, e.m3.at(0.0)), math.dist(mid, e.m3.at(1.0))
            assert d0 > 0 and d1 > 0, (name, 'middle at an end')
        for a, b in zip(edges, edges[1:] + edges[:1]):
            assert math.dist(a.p2.at(1.0), b.p2.at(0.0)) < 1e-12, (name, i, '2-D gap')
            assert math.dist(a.m3.at(1.0), b.m3.at(0.0)) < 1e-10, (name, i, '3-D gap')
        area = signed_area(edges)
        assert (area > 0) == (i == 0), (name, i, 'orientation', area)
    e = loops[0][0]
    uv = e.p2.at(0.5)
    n = srf.normal(*uv)
    assert dot(n, outward(srf.at(*uv))) > 0, (name, 'normal inwards')


def check_closed(faces):
    """Every model-space edge is met by an edge running back between the
    same ends through the same middle."""
    ends = []
    for f in faces:
        for edges in f.loops:
            for e in edges:
                ends.append((e.m3.at(0.0), e.m3.at(0.5), e.m3.at(1.0), f.name))
    used = [False] * len(ends)
    for i, (a, m, b, name) in enumerate(ends):
        if used[i]:
            continue
        for j in range(len(ends)):
            if j != i and not used[j]:
                c, n, d, _ = ends[j]
                if math.dist(a, d) < 1e-9 and math.dist(b, c) < 1e-9 and math.dist(m, n) < 1e-9:
                    used[i] = used[j] = True
                    break
        assert used[i], ('open edge', name, a, b)


# ---------------------------------------------------------- IGES text --

def real(x):
    if x == 0.0:
        return '0.'
    if x == int(x) and abs(x) < 1e6:
        return '%d.' % int(x)
    return repr(float(x)).replace('e', 'E')


def reals(xs):
    return [real(x) for x in xs]


def spline_params(c, planar_normal=None):
    pts = [tuple(p) + (0.0,) * (3 - len(p)) for p in c.pts]
    closed = 1 if pts[0] == pts[-1] else 0
    rational = any(w != 1.0 for w in c.wts)
    params = [str(len(pts) - 1), str(c.deg), '1' if planar_normal else '0', str(closed),
              '0' if rational else '1', '0']
    params += reals(c.knots) + reals(c.wts)
    for p in pts:
        params += reals(p)
    params += reals(c.domain()) + reals(planar_normal or (0.0, 0.0, 0.0))
    return params


class Face:
    def __init__(self, name, srf, loops, style):
        self.name, self.srf, self.loops, self.style = name, srf, loops, style


class Solid:
    """A solid's faces and how each is written.  style: '144' or '143';
    'arc100' writes arcs as 100 (else 126); 'pref3d' prefers the
    model-space curves."""

    def __init__(self, name, start):
        glob = ','.join([hollerith(','), hollerith(';'), hollerith(name), hollerith(name + '.igs'),
                         hollerith('pnks tests'), hollerith('pnks tests'), '32', '38', '6', '308', '15',
                         hollerith(name), '1.', '2', hollerith('MM'), '1', '0.1', hollerith('20261226.090000'),
                         '1.E-07', '200.', hollerith('pnks'), hollerith('pnks'), '11', '0',
                         hollerith('20261226.090000')]) + ';'
        self.w = Writer(start, glob)
        self.faces = []
        self.matrices = {}
        self.slack = 0.0  # how far a parameter-space curve may map off its edge

    def face(self, name, srf, loops, outward, style=('144', 'arc100')):
        fixed = []
        for i, edges in enumerate(loops):
            if (signed_area(edges) > 0) != (i == 0):
                edges = [e.reversed() for e in reversed(edges)]
            fixed.append(edges)
        check_face(name, srf, fixed, outward, self.slack)
        self.faces.append(Face(name, srf, fixed, style))

    # -- entities
    def matrix(self, X, Y, N, T):
        key = tuple(round(x, 15) for x in X + Y + N + T)
        if key not in self.matrices:
            rows = []
            for k in range(3):
                rows += [X[k], Y[k], N[k], T[k]]
            self.matrices[key] = self.w.add(124, reals(rows), status=SUB)
        return self.matrices[key]

    def curve(self, c, arc100, two_d):
        w, status = self.w, SUB2D if two_d else SUB
        if isinstance(c, Line):
            p, q = c.p + (0.0,) * (3 - len(c.p)), c.q + (0.0,) * (3 - len(c.q))
            return w.add(110, reals(p + q), status=status)
        if isinstance(c, Spline):
            return w.add(126, spline_params(c.n, (0.0, 0.0, 1.0) if two_d else None), status=status)
        if not arc100:
            return w.add(126, spline_params(arc_nurbs(c.C, c.X, c.Y, c.r, c.a0, c.a1),
                                            (0.0, 0.0, 1.0) if two_d else None), status=status)
        # A 100 runs counter-clockwise about its frame's z: a clockwise arc
        # is written in the frame turned over (Y and z negated).
        C, X, Y = c.C, c.X, c.Y
        if two_d:
            C, X, Y = C + (0.0,), X + (0.0,), Y + (0.0,)
        a0, a1 = c.a0, c.a1
        if a1 < a0:
            Y, a0, a1 = mul(-1.0, Y), -a0, -a1
        N = cross(X, Y)
        if two_d and N == (0.0, 0.0, 1.0) and C == (C[0], C[1], 0.0) and X == (1.0, 0.0, 0.0):
            trans = 0
            cx, cy = C[0], C[1]
        else:
            trans = self.matrix(X, Y, N, C)
            cx, cy = 0.0, 0.0
        r = c.r
        params = reals((0.0, cx, cy, cx + r * math.cos(a0), cy + r * math.sin(a0),
                        cx + r * math.cos(a1), cy + r * math.sin(a1)))
        return w.add(100, params, trans=trans, status=status)

    def composite(self, des, two_d):
        if len(des) == 1:
            return des[0]
        return self.w.add(102, [str(len(des))] + [str(d) for d in des], status=SUB2D if two_d else SUB)

    def surface(self, srf):
        w = self.w
        if isinstance(srf, Plane):
            u0, u1, v0, v1 = srf.box
            rows = [[srf.at(u0, v0), srf.at(u1, v0)], [srf.at(u0, v1), srf.at(u1, v1)]]
            params = ['1', '1', '1', '1', '0', '0', '1', '0', '0']
            params += reals([u0, u0, u1, u1, v0, v0, v1, v1]) + reals([1.0] * 4)
            for row in rows:
                for p in row:
                    params += reals(p)
            params += reals((u0, u1, v0, v1))
            return w.add(128, params, status=SUB)
        if isinstance(srf, Torus):
            axis = w.add(110, reals(srf.C + add(srf.C, srf.A)), status=SUB)
            # The arc in the plane of X and A: local (x, y) -> C + x X + y A.
            trans = self.matrix(srf.X, srf.A, cross(srf.X, srf.A), srf.C)
            a0, a1 = srf.a_range
            cx, cy, rho = srf.Rc, srf.hc, srf.rho
            ends = [round(x, 12) for x in (cx + rho * math.cos(a0), cy + rho * math.sin(a0),
                                           cx + rho * math.cos(a1), cy + rho * math.sin(a1))]
            gen = w.add(100, reals([0.0, cx, cy] + ends), trans=trans, status=SUB)
            return w.add(120, [str(axis), str(gen)] + reals((0.0, TWO_PI)), status=SUB)
        if srf.kind == 120:
            axis = w.add(110, reals(srf.C + add(srf.C, srf.A)), status=SUB)
            gen = w.add(110, reals(srf.point(0.0, srf.g0) + srf.point(0.0, srf.g1)), status=SUB)
            return w.add(120, [str(axis), str(gen)] + reals((srf.a_lo, srf.a_lo + TWO_PI)), status=SUB)
        ring = srf.ring
        params = [str(len(ring.pts) - 1), '1', '2', '1', '1', '0', '0', '0', '0']
        params += reals(ring.knots) + reals([srf.h0, srf.h0, srf.h1, srf.h1])
        params += reals(ring.wts + ring.wts)
        for h in (srf.h0, srf.h1):
            for c, s in ring.pts:
                params += reals(add(srf.C, add(mul(h, srf.A), add(mul(srf.r0 * c, srf.X), mul(srf.r0 * s, srf.Y)))))
        params += reals((0.0, TWO_PI, srf.h0, srf.h1))
        return w.add(128, params, status=SUB)

    def write_face(self, f):
        w = self.w
        sde = self.surface(f.srf)
        arc100 = 'arc100' in f.style
        pref = '2' if 'pref3d' in f.style else '1'
        bnds = []
        for edges in f.loops:
            d2 = [self.curve(e.p2, arc100, True) for e in edges]
            d3 = [self.curve(e.m3, arc100, False) for e in edges]
            if '143' in f.style:
                params = ['1', '1' if pref == '2' else '2', str(sde), str(len(edges))]
                for a, b in zip(d3, d2):
                    params += [str(a), '1', '1', str(b)]
                bnds.append(w.add(141, params, status=SUB))
            else:
                bnds.append(w.add(142, ['0', str(sde), str(self.composite(d2, True)),
                                        str(self.composite(d3, False)), pref], status=SUB))
        if '143' in f.style:
            return w.add(143, ['1', str(sde), str(len(bnds))] + [str(b) for b in bnds])
        return w.add(144, [str(sde), '1', str(len(bnds) - 1)] + [str(b) for b in bnds])

    def write(self, path):
        check_closed(self.faces)
        for f in self.faces:
            self.write_face(f)
        with open(path, 'w', newline='\n') as fh:
            fh.write(self.w.text())
        print('%s: %d faces, %d entries' % (path, len(self.faces), len(self.w.entries)))


# ------------------------------------------------------------ housing --

Z = (0.0, 0.0, 1.0)
XD = (1.0, 0.0, 0.0)
YD = (0.0, 1.0, 0.0)


def away_from(C, A):
    """Outward direction of a hole's wall or a boss's: radial from the axis."""
    def f(P):
        d = sub(P, C)
        return sub(d, mul(dot(d, A), A))
    return f


def towards(C, A):
    def f(P):
        return mul(-1.0, away_from(C, A)(P))
    return f


def const(n):
    return lambda P: n


def housing():
    L, W, H = 120.0, 80.0, 40.0
    BC, RB, HB = (60.0, 40.0, 0.0), 25.0, 15.0       # boss centre, radius, height
    FR = 3.0                                          # the fillet round the boss's foot
    RBORE = 12.0
    BOLTS = [(12.0, 12.0), (108.0, 12.0), (108.0, 68.0), (12.0, 68.0)]
    RBOLT = 4.0
    BLIND = [(60.0 + 18.0 * math.cos(a * DEG), 40.0 + 18.0 * math.sin(a * DEG)) for a in (45, 135, 225, 315)]
    RBLIND, DBLIND = 2.5, 10.0
    TOP, BTOP = H, H + HB
    p = Solid('housing_block', ['A housing block with a boss, a bore, bolt holes and blind holes,',
                               'as trimmed surfaces.'])
    # The boss's circle: eight arcs of unequal length from the seam at 0.
    boss_breaks = [a * DEG for a in (0, 30, 75, 120, 180, 225, 270, 315, 360)]
    # The bore: a surface of revolution whose seam lies at 90 degrees, six
    # arcs from there.
    bore_breaks = even(0.5 * math.pi, 6)
    bolt_frames = [(120, 0.0), (128, 30 * DEG), (120, 200 * DEG), (128, 90 * DEG)]
    blind_frames = [(128, 0.0), (120, 60 * DEG), (128, 180 * DEG), (120, 300 * DEG)]

    def xframe(a):
        return (math.cos(a), math.sin(a), 0.0)

    # Bottom z = 0, normal -z: the plane's u along x, v along -y.
    bottom = Plane((0.0, W, 0.0), XD, (0.0, -1.0, 0.0), (0.0, L, 0.0, W))
    outer = polyline([(0.0, 0.0, 0.0), (40.0, 0.0, 0.0), (80.0, 0.0, 0.0), (L, 0.0, 0.0), (L, W, 0.0),
                      (60.0, W, 0.0), (0.0, W, 0.0)])
    loops = [plane_edges(bottom, outer),
             plane_edges(bottom, ring((BC[0], BC[1], 0.0), Z, YD, RBORE, [b - 0.5 * math.pi for b in bore_breaks]))]
    for (x, y), (kind, a) in zip(BOLTS, bolt_frames):
        loops.append(plane_edges(bottom, ring((x, y, 0.0), Z, xframe(a), RBOLT, even(0.0, 5))))
    p.face('bottom', bottom, loops, const((0.0, 0.0, -1.0)), ('144', 'arc100'))
    # Top z = 40: the boss's footprint and the bolt holes.
    top = Plane((0.0, 0.0, TOP), XD, YD, (0.0, L, 0.0, W))
    outer = polyline([(0.0, 0.0, TOP), (40.0, 0.0, TOP), (80.0, 0.0, TOP), (L, 0.0, TOP), (L, W, TOP),
                      (60.0, W, TOP), (0.0, W, TOP)])
    loops = [plane_edges(top, outer), plane_edges(top, ring((BC[0], BC[1], TOP), Z, XD, RB + FR, boss_breaks))]
    for (x, y), (kind, a) in zip(BOLTS, bolt_frames):
        loops.append(plane_edges(top, ring((x, y, TOP), Z, xframe(a), RBOLT, even(0.0, 5))))
    p.face('top', top, loops, const(Z), ('143', 'arc126'))
    # The four sides, their edges cut where the top's and bottom's are.
    sides = [
        ('side y=0', Plane((0.0, 0.0, 0.0), XD, Z, (0.0, L, 0.0, H)), (0.0, -1.0, 0.0),
         [(0.0, 0.0, 0.0), (40.0, 0.0, 0.0), (80.0, 0.0, 0.0), (L, 0.0, 0.0), (L, 0.0, H), (80.0, 0.0, H),
          (40.0, 0.0, H), (0.0, 0.0, H)]),
        ('side x=L', Plane((L, 0.0, 0.0), YD, Z, (0.0, W, 0.0, H)), XD,
         [(L, 0.0, 0.0), (L, W, 0.0), (L, W, H), (L, 0.0, H)]),
        ('side y=W', Plane((L, W, 0.0), (-1.0, 0.0, 0.0), Z, (0.0, L, 0.0, H)), YD,
         [(L, W, 0.0), (60.0, W, 0.0), (0.0, W, 0.0), (0.0, W, H), (60.0, W, H), (L, W, H)]),
        ('side x=0', Plane((0.0, W, 0.0), (0.0, -1.0, 0.0), Z, (0.0, W, 0.0, H)), (-1.0, 0.0, 0.0),
         [(0.0, W, 0.0), (0.0, 0.0, 0.0), (0.0, 0.0, H), (0.0, W, H)]),
    ]
    for k, (name, pln, n, pts) in enumerate(sides):
        p.face(name, pln, [plane_edges(pln, polyline(pts))], const(n), ('143', 'arc100') if k % 2 else ('144', 'arc100'))
    # The fillet round the boss's foot: a torus, the quarter circle of
    # radius FR about (RB + FR, TOP + FR) turned about the boss's axis.
    fillet = Torus(BC, Z, XD, RB + FR, TOP + FR, FR, (math.pi, 1.5 * math.pi))
    pts = [(1.5 * math.pi, a) for a in boss_breaks] + [(math.pi, a) for a in reversed(boss_breaks)]
    # Its normal points out of the metal, towards the circle's centre.
    def towards_centre(P):
        t = math.atan2(P[1] - BC[1], P[0] - BC[0])
        return sub((BC[0] + (RB + FR) * math.cos(t), BC[1] + (RB + FR) * math.sin(t), TOP + FR), P)
    p.face('boss fillet', fillet, [torus_edges(fillet, pts)], towards_centre, ('144', 'arc100'))
    # The boss's wall: a rational spline cylinder, seam at 0, above the
    # fillet.
    boss = Cylinder(128, BC, Z, XD, RB, TOP + FR, BTOP, True)
    pts = [(a, TOP + FR) for a in boss_breaks[:-1]] + [(TWO_PI, TOP + FR), (TWO_PI, BTOP)] + \
        [(a, BTOP) for a in reversed(boss_breaks[1:-1])] + [(0.0, BTOP)]
    p.face('boss wall', boss, [cyl_edges(boss, pts)], away_from(BC, Z), ('144', 'arc126'))
    # The boss's top: the boss circle, the bore and the blind holes.
    btop = Plane((0.0, 0.0, BTOP), XD, YD, (BC[0] - RB, BC[0] + RB, BC[1] - RB, BC[1] + RB))
    loops = [plane_edges(btop, ring((BC[0], BC[1], BTOP), Z, XD, RB, boss_breaks)),
             plane_edges(btop, ring((BC[0], BC[1], BTOP), Z, YD, RBORE, [b - 0.5 * math.pi for b in bore_breaks]))]
    for (x, y), (kind, a) in zip(BLIND, blind_frames):
        loops.append(plane_edges(btop, ring((x, y, BTOP), Z, xframe(a), RBLIND, even(0.0, 3))))
    p.face('boss top', btop, loops, const(Z), ('144', 'arc100'))
    # The bore: through boss and block, normal towards the axis.
    bore = Cylinder(120, BC, Z, XD, RBORE, 0.0, BTOP, False, a_lo=0.5 * math.pi)
    lo = [(a, 0.0) for a in bore_breaks]
    hi = [(a, BTOP) for a in reversed(bore_breaks)]
    p.face('bore', bore, [cyl_edges(bore, lo + hi)], towards(BC, Z), ('144', 'arc100'))
    # The bolt holes.
    for k, ((x, y), (kind, a)) in enumerate(zip(BOLTS, bolt_frames)):
        C = (x, y, 0.0)
        cyl = Cylinder(kind, C, Z, xframe(a), RBOLT, 0.0, TOP, False, a_lo=0.0)
        br = even(0.0, 5)
        pts = [(b, 0.0) for b in br] + [(b, TOP) for b in reversed(br)]
        p.face('bolt %d' % k, cyl, [cyl_edges(cyl, pts)], towards(C, Z),
               ('143', 'arc100') if k == 1 else ('144', 'arc100' if k % 2 else 'arc126'))
    # The blind holes: walls and flat bottoms (normal up, out of the metal).
    for k, ((x, y), (kind, a)) in enumerate(zip(BLIND, blind_frames)):
        C = (x, y, BTOP - DBLIND)
        cyl = Cylinder(kind, C, Z, xframe(a), RBLIND, 0.0, DBLIND, False, a_lo=0.0)
        br = even(0.0, 3)
        pts = [(b, 0.0) for b in br] + [(b, DBLIND) for b in reversed(br)]
        p.face('blind %d' % k, cyl, [cyl_edges(cyl, pts)], towards(C, Z), ('144', 'arc100'))
        disc = Plane((x - RBLIND, y - RBLIND, C[2]), XD, YD, (0.0, 2 * RBLIND, 0.0, 2 * RBLIND))
        p.face('blind bottom %d' % k, disc, [plane_edges(disc, ring(C, Z, xframe(a), RBLIND, br))], const(Z),
               ('143', 'arc100') if k % 2 else ('144', 'arc126'))
    return p


# --------------------------------------------------------------- tube --

def tube():
    RO, RI, LEN = 30.0, 24.0, 100.0
    O = (0.0, 0.0, 0.0)
    p = Solid('tube_windows', ['A tube with four windows through its wall: across the seam, touching',
                              'it from either side and away from it, as trimmed surfaces.'])
    # Windows: (angle from, angle to, height from, height to).
    W1 = (-30 * DEG, 30 * DEG, 30.0, 50.0)    # across the seam
    W2 = (160 * DEG, 200 * DEG, 60.0, 80.0)   # away from it
    W3 = (-25 * DEG, 0.0, 70.0, 90.0)          # touching it from below 2 pi
    W4 = (0.0, 20 * DEG, 5.0, 20.0)            # touching it from above 0
    rim = [a * DEG for a in (0, 50, 110, 180, 240, 300, 360)]

    def wall_loops(srf):
        """The wall's outer loop in (angle, height): round the domain from
        (0, 0), the seam at 2 pi cut by W1 and W3, the seam at 0 by W1 and
        W4; W2 an inner loop."""
        a1 = TWO_PI + W1[0]
        a3 = TWO_PI + W3[0]
        pts = [(a, 0.0) for a in rim[:-1]]
        pts += [(TWO_PI, 0.0), (TWO_PI, 5.0), (TWO_PI, 20.0), (TWO_PI, W1[2]), (a1, W1[2]), (a1, W1[3]),
                (TWO_PI, W1[3]), (TWO_PI, W3[2]), (a3, W3[2]), (a3, W3[3]), (TWO_PI, W3[3]), (TWO_PI, LEN)]
        pts += [(a, LEN) for a in reversed(rim[1:-1])]
        pts += [(0.0, LEN), (0.0, W3[3]), (0.0, W3[2]), (0.0, W1[3]), (W1[1], W1[3]), (W1[1], W1[2]),
                (0.0, W1[2]), (0.0, W4[3]), (W4[1], W4[3]), (W4[1], W4[2]), (0.0, W4[2])]
        inner = [(W2[0], W2[2]), (W2[0], W2[3]), (W2[1], W2[3]), (W2[1], W2[2])]
        return [cyl_edges(srf, pts), cyl_edges(srf, inner)]

    outer = Cylinder(128, O, Z, XD, RO, 0.0, LEN, True)
    p.face('outer wall', outer, wall_loops(outer), away_from(O, Z), ('144', 'arc126'))
    inner = Cylinder(120, O, Z, XD, RI, 0.0, LEN, False)
    p.face('inner wall', inner, wall_loops(inner), towards(O, Z), ('144', 'arc100'))
    # The ends: annuli, their circles cut where the walls' rims are.
    for h, n in ((0.0, (0.0, 0.0, -1.0)), (LEN, Z)):
        up = n == Z
        pln = Plane((-RO, RO if not up else -RO, h), XD, YD if up else (0.0, -1.0, 0.0), (0.0, 2 * RO, 0.0, 2 * RO))
        C = (0.0, 0.0, h)
        p.face('end %g' % h, pln, [plane_edges(pln, ring(C, Z, XD, RO, rim)), plane_edges(pln, ring(C, Z, XD, RI, rim))],
               const(n), ('144', 'arc100') if up else ('143', 'arc126'))
    # Each window's four faces: the sector planes across the axis at its
    # heights (normal up at the lower one, down at the upper) and the planes
    # through the axis at its angles (normal towards the window).  Where a
    # wall's edge is cut at the seam, the sector's arc is cut there too.
    for k, (a0, a1, h0, h1) in enumerate((W1, W2, W3, W4)):
        cut = [0.0] if a0 < 0.0 < a1 else []
        arcs_at = [a0] + cut + [a1]
        for h, up in ((h0, True), (h1, False)):
            N = Z if up else (0.0, 0.0, -1.0)
            pln = Plane((-RO, -RO if up else RO, h), XD, YD if up else (0.0, -1.0, 0.0), (0.0, 2 * RO, 0.0, 2 * RO))
            C = (0.0, 0.0, h)
            segs = [('arc', C, Z, XD, RO, a, b) for a, b in zip(arcs_at, arcs_at[1:])]
            segs.append(('line', (RO * math.cos(a1), RO * math.sin(a1), h), (RI * math.cos(a1), RI * math.sin(a1), h)))
            segs += [('arc', C, Z, XD, RI, b, a) for a, b in reversed(list(zip(arcs_at, arcs_at[1:])))]
            segs.append(('line', (RI * math.cos(a0), RI * math.sin(a0), h), (RO * math.cos(a0), RO * math.sin(a0), h)))
            p.face('window %d at %g' % (k + 1, h), pln, [plane_edges(pln, segs)], const(N),
                   ('143', 'arc100') if (k + up) % 2 else ('144', 'arc126'))
        for a, n_sign in ((a0, 1.0), (a1, -1.0)):
            R = (math.cos(a), math.sin(a), 0.0)
            T = (-math.sin(a), math.cos(a), 0.0)   # towards rising angle
            n = mul(n_sign, T)                      # towards the window
            # u along the radius, v up, oriented so that u x v = n.
            X, Y = (R, Z) if dot(cross(R, Z), n) > 0 else (Z, R)
            pln = Plane((0.0, 0.0, 0.0), X, Y, (0.0, LEN, 0.0, RO) if X == Z else (0.0, RO, 0.0, LEN))
            pts = [mul(RI, R), mul(RO, R), add(mul(RO, R), (0.0, 0.0, h1 - h0)), add(mul(RI, R), (0.0, 0.0, h1 - h0))]
            pts = [add(q, (0.0, 0.0, h0)) for q in pts]
            p.face('window %d side %g' % (k + 1, a / DEG), pln, [plane_edges(pln, polyline(pts))], const(n),
                   ('144', 'arc100'))
    return p


# -------------------------------------------------------------- plate --

def plate():
    L, HW, T = 100.0, 20.0, 10.0        # straight length, half width, thickness
    LUG = (L, 0.0, 0.0)
    RHOLE = 8.0
    SLOTS = [(25.0, 0.0), (45.0, 90 * DEG), (65.0, 0.0)]   # x, seam angle of the ends
    SL, RS = 8.0, 4.0                                       # half length between centres, radius
    BOLTS = [(10.0, -12.0), (10.0, 12.0)]
    RBOLT = 3.0
    CS = (30.0 - 20.0, 0.0)    # the countersunk hole, between the bolt holes
    RCS, RCS_TOP, HCS = 3.0, 6.0, 7.0
    p = Solid('slotted_plate', ['A plate with a half-round lug, slots, bolt holes and a countersunk',
                               'hole, as trimmed surfaces.'])

    def outline(z):
        return [('line', (0.0, -HW, z), (L, -HW, z)),
                ('arc', (L, 0.0, z), Z, XD, HW, -0.5 * math.pi, 0.0),
                ('arc', (L, 0.0, z), Z, XD, HW, 0.0, 0.5 * math.pi),
                ('line', (L, HW, z), (0.0, HW, z)), ('line', (0.0, HW, z), (0.0, -HW, z))]

    def slot(x, z):
        return [('line', (x + RS, -SL, z), (x + RS, SL, z)),
                ('arc', (x, SL, z), Z, XD, RS, 0.0, 0.5 * math.pi),
                ('arc', (x, SL, z), Z, XD, RS, 0.5 * math.pi, math.pi),
                ('line', (x - RS, SL, z), (x - RS, -SL, z)),
                ('arc', (x, -SL, z), Z, XD, RS, math.pi, 1.5 * math.pi),
                ('arc', (x, -SL, z), Z, XD, RS, 1.5 * math.pi, TWO_PI)]

    def holes(z, cs_r):
        loops = [ring((LUG[0], LUG[1], z), Z, (math.cos(45 * DEG), math.sin(45 * DEG), 0.0), RHOLE, even(0.0, 4))]
        loops += [slot(x, z) for x, _ in SLOTS]
        loops += [ring((x, y, z), Z, XD, RBOLT, even(0.3, 5)) for x, y in BOLTS]
        loops.append(ring((CS[0], CS[1], z), Z, XD, cs_r, even(0.0, 4)))
        return loops

    for z, up in ((0.0, False), (T, True)):
        pln = Plane((0.0, HW if not up else -HW, z), XD, YD if up else (0.0, -1.0, 0.0), (0.0, L + HW, 0.0, 2 * HW))
        loops = [plane_edges(pln, outline(z))] + [plane_edges(pln, l) for l in holes(z, RCS_TOP if up else RCS)]
        p.face('top' if up else 'bottom', pln, loops, const(Z if up else (0.0, 0.0, -1.0)),
               ('144', 'arc100') if up else ('143', 'arc126'))
    # Sides.
    for name, O, X, box, n, pts in (
            ('side y=-20', (0.0, -HW, 0.0), XD, (0.0, L, 0.0, T), (0.0, -1.0, 0.0),
             [(0.0, -HW, 0.0), (L, -HW, 0.0), (L, -HW, T), (0.0, -HW, T)]),
            ('side y=20', (L, HW, 0.0), (-1.0, 0.0, 0.0), (0.0, L, 0.0, T), YD,
             [(L, HW, 0.0), (0.0, HW, 0.0), (0.0, HW, T), (L, HW, T)]),
            ('side x=0', (0.0, HW, 0.0), (0.0, -1.0, 0.0), (0.0, 2 * HW, 0.0, T), (-1.0, 0.0, 0.0),
             [(0.0, HW, 0.0), (0.0, -HW, 0.0), (0.0, -HW, T), (0.0, HW, T)])):
        pln = Plane(O, X, Z, box)
        p.face(name, pln, [plane_edges(pln, polyline(pts))], const(n), ('144', 'arc100'))
    # The lug: the half cylinder over angles -90 to 90, a surface of
    # revolution whose angles run from 0 to 2 pi: its loop, written from
    # 270 to 450 degrees, straddles the seam.
    lug = Cylinder(120, LUG, Z, XD, HW, 0.0, T, True)
    pts = [(1.5 * math.pi, 0.0), (TWO_PI, 0.0), (2.5 * math.pi, 0.0), (2.5 * math.pi, T), (TWO_PI, T),
           (1.5 * math.pi, T)]
    p.face('lug', lug, [cyl_edges(lug, pts)], away_from(LUG, Z), ('144', 'arc100'))
    # The lug's hole: a spline cylinder whose seam lies at 45 degrees.
    hole = Cylinder(128, LUG, Z, (math.cos(45 * DEG), math.sin(45 * DEG), 0.0), RHOLE, 0.0, T, False)
    br = even(0.0, 4)
    p.face('lug hole', hole, [cyl_edges(hole, [(b, 0.0) for b in br] + [(b, T) for b in reversed(br)])],
           towards(LUG, Z), ('144', 'arc126'))
    # The slots: two planes and two half cylinders each.  The first and
    # the last slot's ends have their seams at 0: the upper end's loop runs
    # along the seam at 0 (angles 0 to 180), the lower one's along 2 pi
    # (180 to 360).  The middle slot's ends have their seams at 90 degrees:
    # the lower end lies over 90 to 270 in its frame, the upper one
    # straddles the seam, written over 270 to 450.
    for k, (x, seam) in enumerate(SLOTS):
        for name, O, X, n, pts in (
                ('slot %d side +x' % k, (x + RS, SL, 0.0), (0.0, -1.0, 0.0), (-1.0, 0.0, 0.0),
                 [(x + RS, SL, 0.0), (x + RS, -SL, 0.0), (x + RS, -SL, T), (x + RS, SL, T)]),
                ('slot %d side -x' % k, (x - RS, -SL, 0.0), YD, XD,
                 [(x - RS, -SL, 0.0), (x - RS, SL, 0.0), (x - RS, SL, T), (x - RS, -SL, T)])):
            pln = Plane(O, X, Z, (0.0, 2 * SL, 0.0, T))
            p.face(name, pln, [plane_edges(pln, polyline(pts))], const(n), ('143', 'arc100'))
        X = (math.cos(seam), math.sin(seam), 0.0)
        for cy, a0 in ((SL, 0.0), (-SL, math.pi)):
            C = (x, cy, 0.0)
            kind = 128 if k == 2 else 120
            cyl = Cylinder(kind, C, Z, X, RS, 0.0, T, False)
            # The end's angles in the cylinder's frame: from its start, past
            # the quarter where the slot's arcs meet, half a turn.
            b0 = a0 - seam
            if b0 < 0.0:
                b0 += TWO_PI
            brs = [b0, b0 + 0.5 * math.pi, b0 + math.pi]
            pts = [(b, 0.0) for b in brs] + [(b, T) for b in reversed(brs)]
            p.face('slot %d end %g' % (k, cy), cyl, [cyl_edges(cyl, pts)], towards(C, Z),
                   ('144', 'arc100') if k != 1 else ('144', 'arc126', 'pref3d'))
    # Bolt holes.
    for k, (x, y) in enumerate(BOLTS):
        C = (x, y, 0.0)
        cyl = Cylinder(120 if k == 0 else 128, C, Z, (math.cos(0.3), math.sin(0.3), 0.0), RBOLT, 0.0, T, False)
        br = even(0.0, 5)
        p.face('bolt %d' % k, cyl, [cyl_edges(cyl, [(b, 0.0) for b in br] + [(b, T) for b in reversed(br)])],
               towards(C, Z), ('143', 'arc100'))
    # The countersunk hole: the cylinder up to HCS, the cone above it.
    C = (CS[0], CS[1], 0.0)
    cyl = Cylinder(120, C, Z, XD, RCS, 0.0, HCS, False)
    br = even(0.0, 4)
    p.face('countersink bore', cyl, [cyl_edges(cyl, [(b, 0.0) for b in br] + [(b, HCS) for b in reversed(br)])],
           towards(C, Z), ('144', 'arc100'))
    slope = (RCS_TOP - RCS) / (T - HCS)
    cone = Cylinder(120, C, Z, XD, RCS - slope * HCS, HCS, T, False, slope=slope)
    p.face('countersink cone', cone, [cyl_edges(cone, [(b, HCS) for b in br] + [(b, T) for b in reversed(br)])],
           lambda P: add(mul(-1.0, unit(away_from(C, Z)(P))), (0.0, 0.0, slope)), ('144', 'arc100'))
    return p

# --------------------------------------------------------- motor body --

W45 = math.sqrt(0.5)
RING = [(1.0, 0.0), (1.0, 1.0), (0.0, 1.0), (-1.0, 1.0), (-1.0, 0.0), (-1.0, -1.0), (0.0, -1.0), (1.0, -1.0),
        (1.0, 0.0)]


def elevate(q):
    """A quadratic's Bernstein coefficients as a cubic's."""
    return [q[0], (q[0] + 2.0 * q[1]) / 3.0, (2.0 * q[1] + q[2]) / 3.0, q[2]]


def quarter_pair(k, u_shift, to2, to3, lift=0.0):
    """The curves over quarter k of the counter-clockwise unit ring (the
    spline cylinders' u over [k pi / 2, (k + 1) pi / 2], moved by u_shift)
    along which a cylinder's point depends on the ring's (x, y) as to3 (an
    affine map, so the model-space curve is the rational quadratic of the
    mapped control points) and the second surface parameter as to2 (affine
    too): the parameter-space curve (u, to2(x, y)) is then a rational cubic,
    u being linear in the quarter's Bezier parameter.  Both run over
    [0, 1] with equal parameters at equal points; lift moves the two inner
    points of the cubic along the second parameter, so that it maps off the
    model-space curve (by 3/4 lift at most, nothing at the ends)."""
    P = RING[2 * k:2 * k + 3]
    w = [1.0, W45, 1.0]
    q3 = Nurbs(2, [0.0, 0.0, 0.0, 1.0, 1.0, 1.0], [to3(*p) for p in P], w)
    a = k * 0.5 * math.pi + u_shift
    b = a + 0.5 * math.pi
    W3 = elevate(w)
    Nv = elevate([wi * to2(*p) for wi, p in zip(w, P)])
    # (a (1 - s) + b s) times the quadratic weight, as a cubic.
    Nu = [a * w[0], (2.0 * a * w[1] + b * w[0]) / 3.0, (a * w[2] + 2.0 * b * w[1]) / 3.0, b * w[2]]
    pts = [(nu / wi, nv / wi) for nu, nv, wi in zip(Nu, Nv, W3)]
    pts[1:3] = [(u, v + lift) for u, v in pts[1:3]]
    q2 = Nurbs(3, [0.0] * 4 + [1.0] * 4, pts, W3)
    return Edge(Spline(q2), Spline(q3))


def motor_body(name='motor_body', lift=0.0, scale=1.0):
    """lift: how far the parameter-space curves where the walls meet are
    moved along their surfaces' second parameter (see quarter_pair); scale:
    the part's size against the one described."""
    R, H, C, L, RB = (scale * x for x in (40.0, 160.0, 80.0, 75.0, 10.0))
    start = ['A round body with a branch of its own radius across it (their walls',
             'meet in two half ellipses) and a bore, as trimmed surfaces.']
    if lift:
        start.append('Scaled by %g; the walls\' curves where they meet lie off their edges' % scale)
        start.append('by up to %g.' % (0.75 * lift))
    p = Solid(name, start)
    p.slack = lift
    # The body's wall about z, a spline cylinder whose u runs from +x: the
    # branch's opening lies over angles -90 to 90, across u = 0, inside the
    # wall's outer loop, which the file gives over u in [-pi, pi] (so that
    # the loop, not the surface, puts the wall's seam at -x).
    body = Cylinder(128, (0.0, 0.0, 0.0), Z, XD, R, 0.0, H, True)
    rim = even(-math.pi, 5)
    pts = [(a, 0.0) for a in rim] + [(a, H) for a in reversed(rim)]
    outer = cyl_edges(body, pts)
    opening = [quarter_pair(3, -TWO_PI, lambda x, y: C + R * x, lambda x, y: (R * x, R * y, C + R * x), lift),
               quarter_pair(0, 0.0, lambda x, y: C + R * x, lambda x, y: (R * x, R * y, C + R * x), lift),
               quarter_pair(0, 0.0, lambda x, y: C - R * x, lambda x, y: (R * x, R * y, C - R * x), lift).reversed(),
               quarter_pair(3, -TWO_PI, lambda x, y: C - R * x, lambda x, y: (R * x, R * y, C - R * x), lift).reversed()]
    p.face('body wall', body, [outer, opening], away_from((0.0, 0.0, 0.0), Z), ('144', 'arc126'))
    # The ends, annuli about the bore.
    bore_rim = even(120 * DEG, 4)
    for h, up in ((0.0, False), (H, True)):
        pln = Plane((-R, R if not up else -R, h), XD, YD if up else (0.0, -1.0, 0.0), (0.0, 2 * R, 0.0, 2 * R))
        Cc = (0.0, 0.0, h)
        p.face('end %g' % h, pln, [plane_edges(pln, ring(Cc, Z, XD, R, rim)),
                                   plane_edges(pln, ring(Cc, Z, XD, RB, bore_rim))],
               const(Z if up else (0.0, 0.0, -1.0)), ('144', 'arc100') if up else ('143', 'arc100'))
    bore = Cylinder(120, (0.0, 0.0, 0.0), Z, XD, RB, 0.0, H, False, a_lo=120 * DEG)
    p.face('bore', bore, [cyl_edges(bore, [(a, 0.0) for a in bore_rim] + [(a, H) for a in reversed(bore_rim)])],
           towards((0.0, 0.0, 0.0), Z), ('144', 'arc100'))
    # The branch about the x axis at height C, from x = 0 to L: its wall's
    # loop starts on the seam (angle 0, towards +y) where the half ellipses
    # cross, runs along them (x = R |sin|) to the seam at 2 pi, up the seam,
    # back along the end circle and down the seam at 0.
    branch = Cylinder(128, (0.0, 0.0, C), XD, YD, R, 0.0, L, True)
    meet = []
    for k in range(4):
        sg = 1.0 if k < 2 else -1.0
        meet.append(quarter_pair(k, 0.0, lambda x, y, sg=sg: sg * R * y,
                                 lambda x, y, sg=sg: (sg * R * y, R * x, C + R * y), lift))
    end_rim = even(0.0, 6)
    back = cyl_edges(branch, [(TWO_PI, 0.0)] + [(a, L) for a in reversed(end_rim)] + [(0.0, 0.0)], closed=False)
    p.face('branch wall', branch, [meet + back], away_from((0.0, 0.0, C), XD),
           ('144', 'arc126'))
    # The branch's end disc at x = L.
    pln = Plane((L, -R, C - R), YD, Z, (0.0, 2 * R, 0.0, 2 * R))
    p.face('branch end', pln, [plane_edges(pln, ring((L, 0.0, C), XD, YD, R, end_rim))], const(XD), ('144', 'arc100'))
    return p


def main():
    for build, name in ((housing, 'housing_block.igs'), (tube, 'tube_windows.igs'), (plate, 'slotted_plate.igs'),
                        (motor_body, 'motor_body.igs'),
                        (lambda: motor_body('motor_body_loose_curves', 0.01, 0.05), 'motor_body_loose_curves.igs')):
        build().write(os.path.join(HERE, name))


if __name__ == '__main__':
    main()
