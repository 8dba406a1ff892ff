#!/usr/bin/env python3
"""Writes surfaces_of_revolution.igs: a turned part's faces as a CAD system
exports them, surfaces of revolution (120) of lines (110), circular arcs
(100, placed by 124 matrices) and cubic splines (126), some trimmed (144
over 142 loops written in the file's parameters: the generatrix's own
parameter and the angle in radians).

About the z axis (the line from (0, 0, 0) to (0, 0, 1)):
  - the bottom disc z = -3, rho <= 1.2 (a line touching the axis), a full
    turn, untrimmed;
  - a vase: the cubic spline rho(z) of SPLINE_RADII for z in [-3, 0] (its z
    linear in its parameter t = (z + 3) / 3), a full turn, trimmed to
    t in [0.1, 0.9], angle in [0.25, 6];
  - the cylinder rho = 2, z in [0, 3], a full turn, with a window cut out
    (t in [0.3, 0.6], angle in [1, 2], through a 102 of 110 lines);
  - the cone from (2, 0, 3) to (1, 0, 4), a full turn, untrimmed;
  - the sphere of radius 1 about (0, 0, 4): its quarter arc from the
    equator to the pole turned from 0 to 3 pi / 2, trimmed to arc angles
    [0.2, 1.2] and turn [0.5, 4];
  - the torus of the full circle of radius 0.5 about (3, 0, 1.5), a full
    turn, untrimmed, and the same circle turned from pi / 2 to pi.
About the axis from C - A to C + A, C = (10, 2, 1), A = (1, 1, 1) / sqrt 3:
  - the sphere of radius 1.5 about C, a half circle through the axis turned
    a full turn, untrimmed.

Eight objects come back: three faces and five surfaces.  Run with python3;
the output goes to the path given (default: beside this script)."""

import math

from iges_writer import Writer, hollerith, write_file

TWO_PI = 2.0 * math.pi
SPLINE_KNOTS = [0.0, 0.0, 0.0, 0.0, 0.5, 1.0, 1.0, 1.0, 1.0]
SPLINE_RADII = [1.2, 1.8, 0.9, 1.6, 2.0]


def real(x):
    if x == 0.0:
        return '0.'
    if x == int(x) and abs(x) < 1e6:
        return '%d.' % int(x)
    return repr(float(x)).replace('e', 'E')


def reals(xs):
    return [real(x) for x in xs]


START = ['A turned part: surfaces of revolution of lines, arcs and cubic',
         'splines, some trimmed.']
GLOBAL = ','.join([hollerith(','), hollerith(';'),
                   hollerith('revolution'), hollerith('surfaces_of_revolution.igs'),
                   hollerith('pnks bench'), hollerith('pnks bench'),
                   '32', '38', '6', '308', '15', hollerith('revolution'),
                   '1.', '2', hollerith('MM'), '1', '0.02', hollerith('20261217.060000'), '1.E-07', '20.',
                   hollerith('pnks'), hollerith('pnks'), '11', '0', hollerith('20261217.060000')]) + ';'


SUB = '00010001'    # physically dependent geometry
SUB2D = '00010501'  # physically dependent, parameter space


def spline_126(w, knots, pts, status, normal=None):
    """A non-rational spline (2-D points get z = 0), closed when its ends
    meet, planar when a normal is given."""
    deg = len(knots) - len(pts) - 1
    pts = [tuple(p) + (0.0,) * (3 - len(p)) for p in pts]
    closed = 1 if pts[0] == pts[-1] else 0
    params = [str(len(pts) - 1), str(deg), '1' if normal else '0', str(closed), '1', '0']
    params += reals(knots) + reals([1.0] * len(pts))
    for p in pts:
        params += reals(p)
    params += reals((knots[deg], knots[-deg - 1])) + reals(normal or (0.0, 0.0, 0.0))
    return w.add(126, params, status=status)


def uv_polygon_126(w, uvs):
    """The closed polygon through the parameter points, one knot a corner."""
    pts = list(uvs) + [uvs[0]]
    knots = [0.0] + [float(i) for i in range(len(pts))] + [float(len(pts) - 1)]
    return spline_126(w, knots, pts, SUB2D, (0.0, 0.0, 1.0))


def uv_polygon_102(w, uvs):
    """The closed polygon as a composite of parameter-space lines."""
    des = []
    for a, b in zip(uvs, list(uvs[1:]) + [uvs[0]]):
        des.append(w.add(110, reals((a[0], a[1], 0.0, b[0], b[1], 0.0)), status=SUB2D))
    return w.add(102, [str(len(des))] + [str(d) for d in des], status=SUB2D)


def rectangle(u0, u1, v0, v1):
    return [(u0, v0), (u1, v0), (u1, v1), (u0, v1)]


def trimmed(w, srf, outer=None, inner=()):
    """A 144 of srf: the outer loop (None: the surface's own boundary) and
    the inner ones, each a parameter-space curve."""
    def bound(loop):
        return w.add(142, ['0', str(srf), str(loop), '0', '1'], status=SUB)
    po = bound(outer) if outer else 0
    pis = [bound(l) for l in inner]
    return w.add(144, [str(srf), '1' if outer else '0', str(len(pis)), str(po)] + [str(p) for p in pis])


def line(w, p, q):
    return w.add(110, reals(tuple(p) + tuple(q)), status=SUB)


def build():
    w = Writer(START, GLOBAL)
    # The arcs' plane: local (x, y, z) -> (x, -z, y) puts the xy plane on
    # the xz plane, local y along z.
    xz = w.add(124, reals([1, 0, 0, 0, 0, 0, -1, 0, 0, 1, 0, 0]), status=SUB)

    def revolve(axis, gen, sa, ta, status=SUB):
        return w.add(120, [str(axis), str(gen)] + reals((sa, ta)), status=status)

    z_axis = line(w, (0.0, 0.0, 0.0), (0.0, 0.0, 1.0))
    # The bottom disc.
    disc = line(w, (0.0, 0.0, -3.0), (1.2, 0.0, -3.0))
    revolve(z_axis, disc, 0.0, TWO_PI, status='00000000')
    # The vase.
    n = len(SPLINE_RADII)
    grev = [sum(SPLINE_KNOTS[i + 1:i + 4]) / 3.0 for i in range(n)]
    vase_pts = [(SPLINE_RADII[i], 0.0, -3.0 + 3.0 * grev[i]) for i in range(n)]
    vase = spline_126(w, SPLINE_KNOTS, vase_pts, SUB, (0.0, -1.0, 0.0))
    s = revolve(z_axis, vase, 0.0, TWO_PI)
    trimmed(w, s, uv_polygon_126(w, rectangle(0.1, 0.9, 0.25, 6.0)))
    # The cylinder with its window.
    wall = line(w, (2.0, 0.0, 0.0), (2.0, 0.0, 3.0))
    s = revolve(z_axis, wall, 0.0, TWO_PI)
    trimmed(w, s, None, [uv_polygon_102(w, rectangle(0.3, 0.6, 1.0, 2.0))])
    # The cone.
    cone = line(w, (2.0, 0.0, 3.0), (1.0, 0.0, 4.0))
    revolve(z_axis, cone, 0.0, TWO_PI, status='00000000')
    # The sphere's quarter arc: centre (0, 4) in the local plane, from the
    # equator (1, 4) to the pole (0, 5).
    quarter = w.add(100, reals((0.0, 0.0, 4.0, 1.0, 4.0, 0.0, 5.0)), trans=xz, status=SUB)
    s = revolve(z_axis, quarter, 0.0, 1.5 * math.pi)
    trimmed(w, s, uv_polygon_126(w, rectangle(0.2, 1.2, 0.5, 4.0)))
    # The torus: the full circle about (3, 1.5), from (3.5, 1.5).
    ring = w.add(100, reals((0.0, 3.0, 1.5, 3.5, 1.5, 3.5, 1.5)), trans=xz, status=SUB)
    revolve(z_axis, ring, 0.0, TWO_PI, status='00000000')
    revolve(z_axis, ring, 0.5 * math.pi, math.pi, status='00000000')
    # The tilted sphere: the half circle of radius 1.5 from C + 1.5 A over
    # to C - 1.5 A in the plane of A and B = (1, -1, 0) / sqrt 2.
    C = (10.0, 2.0, 1.0)
    A = tuple(x / math.sqrt(3.0) for x in (1.0, 1.0, 1.0))
    B = (1.0 / math.sqrt(2.0), -1.0 / math.sqrt(2.0), 0.0)
    N = (A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0])
    tilt = w.add(124, reals([A[0], B[0], N[0], C[0], A[1], B[1], N[1], C[1], A[2], B[2], N[2], C[2]]),
                 status=SUB)
    half = w.add(100, reals((0.0, 0.0, 0.0, 1.5, 0.0, -1.5, 0.0)), trans=tilt, status=SUB)
    t_axis = line(w, tuple(C[i] - A[i] for i in range(3)), tuple(C[i] + A[i] for i in range(3)))
    revolve(t_axis, half, 0.0, TWO_PI, status='00000000')
    return w


def main():
    write_file(build, 'surfaces_of_revolution.igs', __file__)


if __name__ == '__main__':
    main()
