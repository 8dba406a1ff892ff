#!/usr/bin/env python3
"""Writes half_cones.igs: a cone frustum cut in two halves along its axis, as
a CAD system exports the halves' faces: each half a surface of revolution
(120) of the line from (1, 0, 0) to (2, 0, 3) about the z axis, turned
from 0 to pi and from pi to 2 pi, trimmed (144) by a loop (142) that covers
the whole half.

Each loop is written twice, as writers do: in the file's parameters (the
line's own parameter in [0, 1] and the angle in radians, a composite of four
110 lines) and in model space (two 110 lines along the cone and two 100 half
circles, placed by 124 matrices at their heights).  The parameter-space
loops sit a whole turn away from their surfaces' angles (the first half's
at [2 pi, 3 pi], the second's at [-pi, 0]), so they leave the surfaces'
domains as written.  Angles are written to ten digits.

Two faces come back, whose areas add up to pi (1 + 2) sqrt(10).  Run with
python3; the output goes to the path given (default: beside this script)."""

import math

from iges_writer import Writer, hollerith, write_file

PI = math.pi
R0, R1, H = 1.0, 2.0, 3.0

START = ['Two half cones as trimmed surfaces of revolution whose',
         'parameter-space loops sit a turn away from their angles.']
GLOBAL = ','.join([hollerith(','), hollerith(';'),
                   hollerith('half cones'), hollerith('half_cones.igs'),
                   hollerith('pnks bench'), hollerith('pnks bench'),
                   '32', '308', '15', '308', '15', hollerith('half cones'),
                   '1.', '2', hollerith('MM'), '1', '0.01', hollerith('20261218.110000'), '1.E-07', '10.',
                   hollerith('pnks'), hollerith('pnks'), '11', '0', hollerith('20261218.110000')]) + ';'

SUB = '00010001'    # physically dependent geometry
SUB2D = '00010501'  # physically dependent, parameter space


def real(x):
    if x == 0.0:
        return '0.'
    t = ('%.10G' % x).replace('E+0', 'E').replace('E-0', 'E-')
    if '.' not in t:
        t = t.replace('E', '.E') if 'E' in t else t + '.'
    return t


def reals(xs):
    return [real(x) for x in xs]


def line(w, p, q, status=SUB):
    return w.add(110, reals(tuple(p) + tuple(q)), status=status)


def half_circle(w, r, z, a0, backwards=False):
    """The half circle of radius r about the z axis at height z from the
    angle a0 to a0 + pi (backwards: from a0 + pi to a0): an arc in the xy
    plane moved up by a matrix, which turns it over to run backwards (arcs
    run counter-clockwise about their own z)."""
    f = -1.0 if backwards else 1.0
    up = w.add(124, reals([1, 0, 0, 0, 0, f, 0, 0, 0, 0, f, z]), status=SUB)
    b0 = -(a0 + PI) if backwards else a0
    c0, s0 = math.cos(b0), math.sin(b0)
    return w.add(100, reals((0.0, 0.0, 0.0, r * c0, r * s0, -r * c0, -r * s0)), trans=up, status=SUB)


def half_cone(w, axis, gen, a0, loop_a0):
    """The half turned from a0 to a0 + pi, its parameter-space loop over
    [loop_a0, loop_a0 + pi]."""
    srf = w.add(120, [str(axis), str(gen)] + reals((a0, a0 + PI)), status=SUB)
    u = [(1.0, loop_a0 + PI), (0.0, loop_a0 + PI), (0.0, loop_a0), (1.0, loop_a0)]
    lines2 = [line(w, (a[0], a[1], 0.0), (b[0], b[1], 0.0), SUB2D) for a, b in zip(u, u[1:] + u[:1])]
    loop2 = w.add(102, ['4'] + [str(d) for d in lines2], status=SUB2D)
    # Model space, the same way round: down the far side, the lower half
    # circle backwards, up the near side, the upper one forwards.
    c1, s1 = math.cos(a0 + PI), math.sin(a0 + PI)
    c0, s0 = math.cos(a0), math.sin(a0)
    far_top, far_bot = (R1 * c1, R1 * s1, H), (R0 * c1, R0 * s1, 0.0)
    near_bot, near_top = (R0 * c0, R0 * s0, 0.0), (R1 * c0, R1 * s0, H)
    down = line(w, far_top, far_bot)
    bottom = half_circle(w, R0, 0.0, a0, backwards=True)
    up = line(w, near_bot, near_top)
    top = half_circle(w, R1, H, a0)
    loop3 = w.add(102, ['4', str(down), str(bottom), str(up), str(top)], status=SUB)
    cos = w.add(142, ['0', str(srf), str(loop2), str(loop3), '3'], status=SUB)
    return w.add(144, [str(srf), '1', '0', str(cos)])


def build():
    w = Writer(START, GLOBAL)
    axis = line(w, (0.0, 0.0, 0.0), (0.0, 0.0, 1.0))
    gen = line(w, (R0, 0.0, 0.0), (R1, 0.0, H))
    half_cone(w, axis, gen, 0.0, 2.0 * PI)
    half_cone(w, axis, gen, PI, -PI)
    return w


def main():
    write_file(build, 'half_cones.igs', __file__)


if __name__ == '__main__':
    main()
