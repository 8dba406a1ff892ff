#!/usr/bin/env python3
"""Writes fused_box_cyl.igs: the box [0, 2]^3 fused with the cylinder of
radius 0.5 about x = y = 1 running from z = -0.5 to z = 2.5, as a CAD system
exports such a solid's faces: ten trimmed surfaces (144) in one group (402).

The faces: the four plain box sides, the top and the bottom with a circular
hole, the cylinder's wall above and below the box and its two end discs.
Their areas add up to 24 + pi exactly.

Surfaces are B-spline surfaces (128): planes as bilinear patches, cylinder
walls as rational quadratic ones.  Each boundary is a curve on surface (142)
holding the parameter-space loop (126 polylines and circles, or a 102 of
110 lines) and the model-space loop (102 of 110 lines, 100 arcs, some under a
124 matrix that turns them over, and 126 circles).

Before writing, every edge is checked: its parameter-space curve mapped
through the surface must lie on its model-space curve and run the same way,
and the edges of each loop must join.  Run with python3; the output goes to
the path given (default: beside this script)."""

import math

from iges_writer import Writer, hollerith, write_file
from nurbs import Nurbs, basis

R = 0.5
CX, CY = 1.0, 1.0
W = math.sqrt(0.5)
TWO_PI = 2.0 * math.pi


def line2(p, q):
    return Nurbs(1, [0.0, 0.0, 1.0, 1.0], [p, q])


def circle(cx, cy, r, ccw=True, knots=None):
    """Full circle from (cx + r, cy), nine points, quarter arcs."""
    s = 1.0 if ccw else -1.0
    off = [(1, 0), (1, 1), (0, 1), (-1, 1), (-1, 0), (-1, -1), (0, -1), (1, -1), (1, 0)]
    pts = [(cx + r * a, cy + s * r * b) for a, b in off]
    wts = [1.0, W, 1.0, W, 1.0, W, 1.0, W, 1.0]
    k = knots or [0.0, 0.25, 0.5, 0.75, 1.0]
    return Nurbs(2, [k[0], k[0], k[0], k[1], k[1], k[2], k[2], k[3], k[3], k[4], k[4], k[4]], pts, wts)


class Surface:
    """A tensor-product surface: u runs along each row of points."""

    def __init__(self, du, dv, ku, kv, rows, wrows, closed_u=False):
        self.du, self.dv, self.ku, self.kv = du, dv, list(ku), list(kv)
        self.rows, self.wrows, self.closed_u = rows, wrows, closed_u

    def at(self, u, v):
        num, den = [0.0, 0.0, 0.0], 0.0
        for j, (row, wrow) in enumerate(zip(self.rows, self.wrows)):
            bv = basis(self.kv, self.dv, j, v)
            if bv == 0.0:
                continue
            for i, (p, w) in enumerate(zip(row, wrow)):
                b = basis(self.ku, self.du, i, u) * bv * w
                den += b
                for k in range(3):
                    num[k] += b * p[k]
        return tuple(x / den for x in num)

    def domain(self):
        return (self.ku[self.du], self.ku[-self.du - 1], self.kv[self.dv], self.kv[-self.dv - 1])


def plane(O, X, Y, u1, v1):
    """S(u, v) = O + u X + v Y on [0, u1] x [0, v1]."""
    def P(u, v):
        return tuple(O[k] + u * X[k] + v * Y[k] for k in range(3))
    return Surface(1, 1, [0, 0, u1, u1], [0, 0, v1, v1], [[P(0, 0), P(u1, 0)], [P(0, v1), P(u1, v1)]],
                   [[1.0, 1.0], [1.0, 1.0]])


def cylinder_wall(z0, z1):
    """The cylinder's wall between z0 and z1, u the angle-like parameter on
    [0, 2 pi] (the seam at angle 0), v = z; outward normal."""
    ring = circle(CX, CY, R, True, [0.0, 0.5 * math.pi, math.pi, 1.5 * math.pi, TWO_PI])
    rows = [[(p[0], p[1], z) for p in ring.pts] for z in (z0, z1)]
    return Surface(2, 1, ring.knots, [z0, z0, z1, z1], rows, [ring.wts, ring.wts], closed_u=True)


# ------------------------------------------------- model-space curves --

class Line3:
    def __init__(self, p, q):
        self.p, self.q = p, q

    def at(self, s):
        return tuple(a + s * (b - a) for a, b in zip(self.p, self.q))

    def dist(self, x):
        d = [b - a for a, b in zip(self.p, self.q)]
        s = sum((xx - a) * dd for xx, a, dd in zip(x, self.p, d)) / sum(dd * dd for dd in d)
        s = min(1.0, max(0.0, s))
        return math.dist(x, self.at(s))


class Circle3:
    """A full circle in a plane z = const about (cx, cy), from (cx + r, cy):
    counter-clockwise seen from +z unless cw."""

    def __init__(self, z, cw):
        self.z, self.cw = z, cw

    def at(self, s):
        a = TWO_PI * s * (-1.0 if self.cw else 1.0)
        return (CX + R * math.cos(a), CY + R * math.sin(a), self.z)

    def dist(self, x):
        return math.hypot(math.hypot(x[0] - CX, x[1] - CY) - R, x[2] - self.z)


class Edge:
    """One edge of a loop: its parameter-space curve (u, v) and its model-
    space curve, both running the loop's way.  style picks the model-space
    entity: 'line' (110), 'arc' (100, under the turning matrix when
    clockwise), 'spline' (126 of the surface's own row)."""

    def __init__(self, p2, m3, style, spline3=None):
        self.p2, self.m3, self.style, self.spline3 = p2, m3, style, spline3


def check_loop(srf, edges, name):
    """Parameter-space curves mapped through the surface lie on the model-
    space ones, in the same direction; the loop is closed in both spaces."""
    for e in edges:
        t0, t1 = e.p2.domain()
        for k in range(65):
            t = t0 + (t1 - t0) * k / 64
            uv = e.p2.at(t)
            P = srf.at(uv[0], uv[1])
            assert e.m3.dist(P) < 1e-12, (name, 'off curve', P)
        # The same way round: the ends and the parameter midpoint agree.
        for s in (0.0, 0.5, 1.0):
            uv = e.p2.at(t0 + (t1 - t0) * s)
            assert math.dist(srf.at(uv[0], uv[1]), e.m3.at(s)) < 1e-12, (name, 'direction', s)
        if e.spline3 is not None:
            a, b = e.spline3.domain()
            for k in range(65):
                assert e.m3.dist(e.spline3.at(a + (b - a) * k / 64)) < 1e-12, (name, 'spline3')
            for s in (0.0, 0.5, 1.0):
                assert math.dist(e.spline3.at(a + (b - a) * s), e.m3.at(s)) < 1e-12, (name, 'spline3 way')
    for a, b in zip(edges, edges[1:] + edges[:1]):
        assert math.dist(a.p2.at(a.p2.domain()[1]), b.p2.at(b.p2.domain()[0])) < 1e-15, (name, '2D gap')
        assert math.dist(a.m3.at(1.0), b.m3.at(0.0)) < 1e-12, (name, '3D gap')


def polygon_edges(srf, uvs):
    edges = []
    for a, b in zip(uvs, uvs[1:] + uvs[:1]):
        edges.append(Edge(line2(a, b), Line3(srf.at(*a), srf.at(*b)), 'line'))
    return edges


def circle_edge(srf, cu, cv, ccw_in_uv, z, normal_up):
    """The hole or disc rim: a circle of radius R about (cu, cv) in the
    parameter plane of a plane at height z whose normal points up (+z) or
    down."""
    p2 = circle(cu, cv, R, ccw_in_uv)
    # Counter-clockwise in the parameter plane runs counter-clockwise about
    # the surface's normal.
    cw_from_above = ccw_in_uv != normal_up
    return Edge(p2, Circle3(z, cw_from_above), 'arc')


# ------------------------------------------------------------ IGES text --

def real(x):
    if x == 0.0:
        return '0.'
    if x == int(x) and abs(x) < 1e6:
        return '%d.' % int(x)
    s = repr(float(x))
    return s.replace('e', 'E')


START = ['The box [0,2]^3 fused with a cylinder of radius 0.5 about x = y = 1,',
         'z from -0.5 to 2.5: ten trimmed surfaces in one group.']
GLOBAL = ','.join([hollerith(','), hollerith(';'),
                   hollerith('fused_box_cyl'), hollerith('fused_box_cyl.igs'),
                   hollerith('pnks bench'), hollerith('pnks bench'),
                   '32', '38', '6', '308', '15', hollerith('fused_box_cyl'),
                   '1.', '2', hollerith('MM'), '1', '0.02', hollerith('20261215.090000'), '1.E-07', '3.',
                   hollerith('pnks'), hollerith('pnks'), '11', '0', hollerith('20261215.090000')]) + ';'


def reals(xs):
    return [real(x) for x in xs]


def spline_params(c, planar_normal=None):
    """126 parameters of a curve (2-D points get z = 0)."""
    k = len(c.pts) - 1
    closed = 1 if math.dist(c.pts[0], c.pts[-1]) == 0.0 else 0
    params = [str(k), str(c.deg), '1' if planar_normal else '0', str(closed),
              '0' if c.rational() else '1', '0']
    params += reals(c.knots) + reals(c.wts)
    for p in c.pts:
        params += reals((p[0], p[1], p[2] if len(p) > 2 else 0.0))
    a, b = c.domain()
    params += reals((a, b)) + reals(planar_normal or (0.0, 0.0, 0.0))
    return params


def surface_params(s):
    k1, k2 = len(s.rows[0]) - 1, len(s.rows) - 1
    rat = any(w != 1.0 for row in s.wrows for w in row)
    params = [str(k1), str(k2), str(s.du), str(s.dv), '1' if s.closed_u else '0', '0',
              '0' if rat else '1', '0', '0']
    params += reals(s.ku) + reals(s.kv)
    params += reals([w for row in s.wrows for w in row])
    for row in s.rows:
        for p in row:
            params += reals(p)
    params += reals(s.domain())
    return params


def polyline(uvs):
    """A closed degree-1 spline through the points, one knot per corner."""
    pts = uvs + uvs[:1]
    n = len(pts)
    knots = [0.0] + [float(i) for i in range(n)] + [float(n - 1)]
    return Nurbs(1, knots, pts)


class Faces:
    def __init__(self):
        self.w = Writer(START, GLOBAL)
        # Turns a curve over: (x, y, z) -> (x, -y, -z).
        self.turn = self.w.add(124, reals([1, 0, 0, 0, 0, -1, 0, 0, 0, 0, -1, 0]), status='00010001')
        self.faces = []
        self.area = 0.0

    def model_curve(self, e):
        w = self.w
        if e.style == 'line':
            return w.add(110, reals(e.m3.p + e.m3.q), status='00010001')
        if e.style == 'arc':
            c = e.m3
            if c.cw:
                return w.add(100, reals((-c.z, CX, -CY, CX + R, -CY, CX + R, -CY)), trans=self.turn,
                             status='00010001')
            return w.add(100, reals((c.z, CX, CY, CX + R, CY, CX + R, CY)), status='00010001')
        return w.add(126, spline_params(e.spline3), status='00010001')

    def model_loop(self, edges):
        des = [self.model_curve(e) for e in edges]
        if len(des) == 1:
            return des[0]
        return self.w.add(102, [str(len(des))] + [str(d) for d in des], status='00010001')

    def param_loop(self, edges, as_lines):
        w = self.w
        if as_lines:
            des = []
            for e in edges:
                a, b = e.p2.pts[0], e.p2.pts[-1]
                des.append(w.add(110, reals((a[0], a[1], 0.0, b[0], b[1], 0.0)), status='00010501'))
            return w.add(102, [str(len(des))] + [str(d) for d in des], status='00010501')
        if len(edges) == 1:
            return w.add(126, spline_params(edges[0].p2, (0.0, 0.0, 1.0)), status='00010501')
        return w.add(126, spline_params(polyline([e.p2.pts[0] for e in edges]), (0.0, 0.0, 1.0)),
                     status='00010501')

    def face(self, name, srf, loops, lines2d=(), area=0.0):
        """loops: lists of edges, the outer loop first."""
        for i, edges in enumerate(loops):
            check_loop(srf, edges, '%s loop %d' % (name, i))
        sde = self.w.add(128, surface_params(srf), status='00010001')
        bnds = []
        for i, edges in enumerate(loops):
            b = self.param_loop(edges, i in lines2d)
            c = self.model_loop(edges)
            bnds.append(self.w.add(142, ['0', str(sde), str(b), str(c), '1'], status='00010001'))
        params = [str(sde), '1', str(len(bnds) - 1)] + [str(d) for d in bnds]
        self.faces.append(self.w.add(144, params, status='00010001'))
        self.area += area

    def group(self):
        self.w.add(402, [str(len(self.faces))] + [str(d) for d in self.faces], form=1)


def build():
    f = Faces()
    square = [(0.0, 0.0), (2.0, 0.0), (2.0, 2.0), (0.0, 2.0)]
    # The four plain sides, outward normals, u horizontal and v = z.
    for n in ((-1, 0), (1, 0), (0, -1), (0, 1)):
        N = (float(n[0]), float(n[1]), 0.0)
        X = (-N[1], N[0], 0.0)
        Y = (0.0, 0.0, 1.0)
        O = tuple(1.0 + N[k] - X[k] - Y[k] for k in range(3))
        srf = plane(O, X, Y, 2.0, 2.0)
        f.face('side %s' % (n,), srf, [polygon_edges(srf, square)], area=4.0)
    # Top (z = 2, normal up) and bottom (z = 0, normal down) with the hole;
    # the hole runs clockwise in the parameter plane.
    for z, up in ((2.0, True), (0.0, False)):
        O = (0.0, 0.0, z) if up else (0.0, 2.0, z)
        srf = plane(O, (1.0, 0.0, 0.0), (0.0, 1.0 if up else -1.0, 0.0), 2.0, 2.0)
        hole = [circle_edge(srf, 1.0, 1.0, False, z, up)]
        f.face('top' if up else 'bottom', srf, [polygon_edges(srf, square), hole], lines2d=(0,),
               area=4.0 - math.pi * R * R)
    # The cylinder's wall above and below the box.  The loop runs round the
    # domain: the lower rim, the seam up at u = 2 pi, the upper rim back,
    # the seam down at u = 0.
    for z0, z1, upper_as_spline in ((2.0, 2.5, True), (-0.5, 0.0, False)):
        srf = cylinder_wall(z0, z1)
        uvs = [(0.0, z0), (TWO_PI, z0), (TWO_PI, z1), (0.0, z1)]
        lower = Edge(line2(uvs[0], uvs[1]), Circle3(z0, False), 'arc')
        seam_up = Edge(line2(uvs[1], uvs[2]), Line3(srf.at(*uvs[1]), srf.at(*uvs[2])), 'line')
        row = Nurbs(2, srf.ku, srf.rows[1], srf.wrows[1]).reversed()
        upper = Edge(line2(uvs[2], uvs[3]), Circle3(z1, True), 'spline' if upper_as_spline else 'arc', row)
        seam_down = Edge(line2(uvs[3], uvs[0]), Line3(srf.at(*uvs[3]), srf.at(*uvs[0])), 'line')
        # The parameter-space lines run u over [0, 2 pi] but their own
        # parameter over [0, 1]; the model-space curves likewise.
        f.face('wall %g' % z0, srf, [[lower, seam_up, upper, seam_down]], area=TWO_PI * R * (z1 - z0))
    # The end discs: normal up at z = 2.5, down at z = -0.5.
    for z, up in ((2.5, True), (-0.5, False)):
        O = (CX - R, CY - R, z) if up else (CX - R, CY + R, z)
        srf = plane(O, (1.0, 0.0, 0.0), (0.0, 1.0 if up else -1.0, 0.0), 2 * R, 2 * R)
        f.face('disc %g' % z, srf, [[circle_edge(srf, R, R, True, z, up)]], area=math.pi * R * R)
    f.group()
    assert abs(f.area - (24.0 + math.pi)) < 1e-12
    return f.w


def main():
    write_file(build, 'fused_box_cyl.igs', __file__)


if __name__ == '__main__':
    main()
