#!/usr/bin/env python3
"""Writes the IGES files of this folder (the tests read the committed files
and never run this script).  Every value in a file is chosen here, so the
tests know the exact geometry each file holds.

    python3 make_files.py    # rewrites the .igs files beside this script
"""
import math
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', '..', '..', 'bench', 'data'))
from iges_writer import hollerith  # noqa: E402


def num(x):
    if isinstance(x, int):
        return str(x)
    if x == int(x) and abs(x) < 1e15:
        return "%d." % int(x)
    return repr(float(x)).upper()


def cut(tokens, width):
    """Records of at most width columns, cut between parameters."""
    lines, cur = [], ""
    for t in tokens:
        if cur and len(cur) + len(t) > width:
            lines.append(cur)
            cur = ""
        cur += t
    if cur:
        lines.append(cur)
    return lines


def record(content, letter, seq):
    assert len(content) <= 72, content
    return content.ljust(72) + "%s%7d" % (letter, seq)


class Iges:
    def __init__(self, name, start):
        self.name = name
        self.start = start
        self.ents = {}
        self.count = 0
        self.g_records_override = None

    def new(self):
        self.count += 1
        return 2 * self.count - 1

    def set(self, de, etype, params, sub=0, use=0, form=0, trans=0, font=0,
            color=0, comment=None):
        self.ents[de] = dict(type=etype, params=[str(p) if isinstance(p, str) else num(p) for p in params],
                             sub=sub, use=use, form=form, trans=trans, font=font,
                             color=color, comment=comment)
        return de

    def ent(self, etype, params, **kw):
        return self.set(self.new(), etype, params, **kw)

    def global_records(self):
        g = [hollerith(","), hollerith(";"), hollerith("pnKS tests"), hollerith(self.name), hollerith("pnKS"),
             hollerith("pnKS"), "32", "38", "6", "308", "15", hollerith("pnKS tests"), "1.", "2", hollerith("MM"),
             "1", "0.01", hollerith("20261217.000000"), "1.E-06", "1000.", hollerith("pnKS"), hollerith("pnKS"),
             "11", "0", hollerith("20261217.000000")]
        tokens = [t + "," for t in g[:-1]] + [g[-1] + ";"]
        return cut(tokens, 72)

    def lines(self):
        s = cut([w + " " for w in self.start.split()], 72)
        g = self.global_records()
        d, p = [], []
        for de in sorted(self.ents):
            e = self.ents[de]
            tokens = [str(e["type"])] + e["params"]
            tokens = [t + "," for t in tokens[:-1]] + [tokens[-1] + ";"]
            body = cut(tokens, 64)
            if e["comment"]:
                body[-1] += e["comment"][0]
                body += e["comment"][1:]
            first = len(p) + 1
            for b in body:
                assert len(b) <= 64, b
                p.append(b.ljust(64) + "%8d" % de)
            status = "%02d%02d%02d%02d" % (0, e["sub"], e["use"], 0)
            d.append("%8d%8d%8d%8d%8d%8d%8d%8d%8s" % (e["type"], first, 0, e["font"], 0, 0,
                                                     e["trans"], 0, status))
            d.append("%8d%8d%8d%8d%8d%8s%8s%8s%8d" % (e["type"], 0, e["color"], len(body),
                                                     e["form"], "", "", "", 0))
        out = []
        for recs, letter in ((s, "S"), (g, "G"), (d, "D"), (p, "P")):
            for i, r in enumerate(recs):
                out.append(record(r, letter, i + 1))
        counts = [len(s), len(g) if self.g_records_override is None else self.g_records_override,
                  len(d), len(p)]
        out.append(record("S%7dG%7dD%7dP%7d" % tuple(counts), "T", 1))
        return out

    def write(self, eol="\n", joined=None):
        text = eol.join(self.lines()) + eol if joined is None else joined(self.lines())
        with open(os.path.join(HERE, self.name), "w", newline="") as f:
            f.write(text)


# ---------------------------------------------------------------- helpers

def line(f, a, b, **kw):
    return f.ent(110, list(a) + list(b), **kw)


def matrix(f, t):
    return f.ent(124, [1., 0., 0., t[0], 0., 1., 0., t[1], 0., 0., 1., t[2]])


def line_126(f, a, b, **kw):
    """A degree-1 spline from a to b on [0, 1]."""
    return f.ent(126, [1, 1, 0, 0, 1, 0, 0., 0., 1., 1., 1., 1.] + list(a) + list(b) +
                 [0., 1., 0., 0., 1.], **kw)


def line_112(f, a, b, **kw):
    """A parametric spline (cubic type, one segment on [0, 1]) along a straight line."""
    seg, end = [], []
    for k in range(3):
        seg += [a[k], b[k] - a[k], 0., 0.]
        end += [b[k], b[k] - a[k], 0., 0.]
    return f.ent(112, [3, 1, 3, 1, 0., 1.] + seg + end, **kw)


def polygon(f, pts, maker, **kw):
    des = [maker(f, pts[i], pts[(i + 1) % len(pts)], **kw) for i in range(len(pts))]
    return des


def plane_128(f, lo, hi, **kw):
    """The plane z = 0 over [lo, hi]^2 as a bilinear spline on [0, 1]^2."""
    pts = [lo, lo, 0., hi, lo, 0., lo, hi, 0., hi, hi, 0.]
    return f.ent(128, [1, 1, 1, 1, 0, 0, 1, 0, 0, 0., 0., 1., 1., 0., 0., 1., 1.,
                       1., 1., 1., 1.] + pts + [0., 1., 0., 1.], **kw)


SUB = dict(sub=1)
PARAM = dict(sub=1, use=5)


# ---------------------------------------------------------------- files

def sample_curves():
    f = Iges("sample_curves.igs", "curves of each kind, some moved by matrices")
    # y = x^3 / 16 for x in [-4, 4], one cubic segment in s = x + 4.
    cubic = [-4., 1., 0., 0., -4., 3., -0.75, 0.0625, 0., 0., 0., 0.]
    at_end = [4., 1., 0., 0., 4., 3., 0.75, 0.0625, 0., 0., 0., 0.]
    f.ent(112, [3, 2, 2, 1, -4., 4.] + cubic + at_end)
    line(f, (0., -1., 0.), (1., 1., 0.))
    circle, arc, comp, ellipse = f.new(), f.new(), f.new(), f.new()
    pts_de, poly_de = f.new(), f.new()
    m_circle = matrix(f, (-1.25, 0., 0.))
    f.set(circle, 100, [0., 0., 0., 1., 0., 1., 0.], trans=m_circle)
    r3 = math.sqrt(3.0) / 2
    f.set(arc, 100, [0., 1.25, 0., 0.75, -r3, 1.25, 1.])
    members = [line(f, a, b, **SUB) for a, b in
               (((2., -1., 0.), (-1., -1., 0.)), ((-1., -1., 0.), (1., 1., 0.)), ((1., 1., 0.), (-2., 1., 0.)))]
    f.set(comp, 102, [3] + members)
    m_ellipse = matrix(f, (0., 3., 0.))
    f.set(ellipse, 104, [4., 0., 9., 0., 0., -36., 0., -3 / math.sqrt(2.0), -math.sqrt(2.0),
                         3 * r3, 1.], form=1, trans=m_ellipse)
    pts = [0., 0., 0., 1., 2., 0., 2., 0., 0., 3., 2., 0., 4., 0., 0.]
    f.set(pts_de, 106, [2, 5] + pts, form=2)
    m_poly = matrix(f, (5., 0., 0.))
    f.set(poly_de, 106, [2, 5] + pts, form=12, trans=m_poly)
    return f


def points_with_comments():
    f = Iges("points_with_comments.igs", "points with comments after their parameters")
    f.ent(116, [1.5, -2., 3., 0], comment=["comment after the terminator"])
    f.ent(116, [0., 0., 7., 0], comment=["a comment that goes on",
                                          "over the next records of the same entity, which",
                                          "the reader must pass over"])
    f.ent(116, [-4., 5.25, -6., 0])
    return f


def points_and_attribute_table():
    f = Iges("points_and_attribute_table.igs", "points with empty pointer groups and an attribute table")
    for p in ((0., 0., 0.), (2., 0., 0.), (2., 1., 0.), (0., 1., 0.)):
        f.ent(116, list(p) + [0, 0, 0])
    f.ent(322, [hollerith("POINTSET"), 5001, 1, 1, 3, 1], form=0)
    return f


def face_on_tabulated_plane():
    f = Iges("face_on_tabulated_plane.igs", "a face trimmed on a tabulated cylinder")
    face, srf = f.new(), f.new()
    dirx = line(f, (0., 0., 0.), (10., 0., 0.), **SUB)
    f.set(srf, 122, [dirx, 0., 0., 5.], **SUB)
    cos = f.new()
    pcomp = f.new()
    uv = [(0.2, 0.2, 0.), (0.8, 0.2, 0.), (0.8, 0.6, 0.), (0.2, 0.6, 0.)]
    pl = polygon(f, uv, line, **PARAM)
    f.set(pcomp, 102, [4] + pl, **PARAM)
    mcomp = f.new()
    xyz = [(10 * u, 0., 5 * v) for u, v, _ in uv]
    ml = polygon(f, xyz, line, **SUB)
    f.set(mcomp, 102, [4] + ml, **SUB)
    f.set(cos, 142, [1, srf, pcomp, mcomp, 1], **SUB)
    f.set(face, 144, [srf, 1, 0, cos])
    return f


def face_with_spline_edges():
    f = Iges("face_with_spline_edges.igs", "a triangle trimmed on a spline plane, edges as 112 splines")
    face = f.new()
    srf = plane_128(f, 0., 10., **SUB)
    cos, pcomp = f.new(), f.new()
    uv = [(0.1, 0.1, 0.), (0.9, 0.1, 0.), (0.5, 0.9, 0.)]
    pl = polygon(f, uv, line_126, **PARAM)
    f.set(pcomp, 102, [3] + pl, **PARAM)
    mcomp = f.new()
    ml = polygon(f, [(10 * u, 10 * v, 0.) for u, v, _ in uv], line_112, **SUB)
    f.set(mcomp, 102, [3] + ml, **SUB)
    f.set(cos, 142, [1, srf, pcomp, mcomp, 1], **SUB)
    f.set(face, 144, [srf, 1, 0, cos])
    return f


def face_on_rational_cylinder():
    f = Iges("face_on_rational_cylinder.igs", "a face trimmed on a quarter of a rational cylinder")
    face = f.new()
    c = math.sqrt(0.5)
    w = [1., c, 1., 1., c, 1.]
    pts = [5., 0., 0., 5., 5., 0., 0., 5., 0., 5., 0., 4., 5., 5., 4., 0., 5., 4.]
    srf = f.ent(128, [2, 1, 2, 1, 0, 0, 0, 0, 0, 0., 0., 0., 1., 1., 1., 0., 0., 1., 1.] + w + pts +
                [0., 1., 0., 1.], **SUB)
    cos, pcomp = f.new(), f.new()
    uv = [(0.2, 0.25, 0.), (0.8, 0.25, 0.), (0.8, 0.75, 0.), (0.2, 0.75, 0.)]
    pl = polygon(f, uv, line_126, **PARAM)
    f.set(pcomp, 102, [4] + pl, **PARAM)
    f.set(cos, 142, [0, srf, pcomp, 0, 1], **SUB)
    f.set(face, 144, [srf, 1, 0, cos])
    return f


def shell_of_one_face():
    f = Iges("shell_of_one_face.igs", "an open shell of one square face with its loop, edges and vertices")
    shell = f.new()
    face = f.new()
    srf = plane_128(f, 0., 10., **SUB)
    loop = f.new()
    vl = f.ent(502, [4, 2., 2., 0., 8., 2., 0., 8., 8., 0., 2., 8., 0.], form=1, **SUB)
    corners = [(2., 2., 0.), (8., 2., 0.), (8., 8., 0.), (2., 8., 0.)]
    curves = polygon(f, corners, line, **SUB)
    el = f.ent(504, [4] + sum(([curves[i], vl, i + 1, vl, (i + 1) % 4 + 1] for i in range(4)), []),
               form=1, **SUB)
    pcs = polygon(f, [(x / 10, y / 10, 0.) for x, y, _ in corners], line, **PARAM)
    f.set(loop, 508, [4] + sum(([0, el, i + 1, 1, 1, 1, pcs[i]] for i in range(4)), []), form=1, **SUB)
    f.set(face, 510, [srf, 1, 1, loop], form=1, **SUB)
    f.set(shell, 514, [1, face, 1], form=2)
    return f


def dependent_faces_only():
    f = Iges("dependent_faces_only.igs", "faces on a plane (190) and a spline plane, every entity dependent")
    for kind in ("190", "128"):
        face, loop = f.new(), f.new()
        if kind == "190":
            at = f.ent(116, [0., 0., 0., 0], **SUB)
            nz = f.ent(123, [0., 0., 1.], **SUB)
            rx = f.ent(123, [1., 0., 0.], **SUB)
            srf = f.ent(190, [at, nz, rx], form=1, **SUB)
        else:
            srf = plane_128(f, 0., 10., **SUB)
        vl = f.ent(502, [3, 1., 1., 0., 4., 1., 0., 1., 4., 0.], form=1, **SUB)
        corners = [(1., 1., 0.), (4., 1., 0.), (1., 4., 0.)]
        curves = polygon(f, corners, line, **SUB)
        el = f.ent(504, [3] + sum(([curves[i], vl, i + 1, vl, (i + 1) % 3 + 1] for i in range(3)), []),
                   form=1, **SUB)
        f.set(loop, 508, [3] + sum(([0, el, i + 1, 1, 0] for i in range(3)), []), form=1, **SUB)
        f.set(face, 510, [srf, 1, 1, loop], form=1, **SUB)
    return f


def refused_surfaces_in_group():
    f = Iges("refused_surfaces_in_group.igs",
             "a group of two surfaces whose v-min rows repeat their first control point")
    group = f.new()
    color = f.ent(314, [80., 20., 20., hollerith("red")])
    members = []
    for dz in (0., 3.):
        pts = [0., 0., dz, 0., 0., dz, 2., 0., dz, 0., 2., dz, 1., 2., dz, 2., 2., dz]
        members.append(f.ent(128, [2, 1, 2, 1, 0, 0, 1, 0, 0, 0., 0., 0., 1., 1., 1., 0., 0., 1., 1.] +
                             [1.] * 6 + pts + [0., 1., 0., 1.], color=-color, sub=2))
    f.set(group, 402, [2] + members, form=14)
    return f


def sphere_crlf():
    f = Iges("sphere_crlf.igs", "a rational sphere of radius 2 with poles at both v ends, CR LF line ends")
    colors = [f.ent(314, [c, 50., 100. - c, hollerith("c%d" % i)]) for i, c in enumerate((10., 40., 70.))]
    for i in range(3):
        f.ent(406, [1, i + 1], form=3)
    c = math.sqrt(0.5)
    R = 2.0
    ucs = [(1, 0, 1), (1, 1, c), (0, 1, 1), (-1, 1, c), (-1, 0, 1), (-1, -1, c), (0, -1, 1), (1, -1, c), (1, 0, 1)]
    vcs = [(0, -R, 1), (R, -R, c), (R, 0, 1), (R, R, c), (0, R, 1)]
    w, pts = [], []
    for r, z, wv in vcs:
        for x, y, wu in ucs:
            w.append(wu * wv)
            pts += [r * x, r * y, float(z)]
    uk = [0., 0., 0., .25, .25, .5, .5, .75, .75, 1., 1., 1.]
    vk = [0., 0., 0., .5, .5, 1., 1., 1.]
    f.ent(128, [8, 4, 2, 2, 1, 0, 0, 0, 0] + uk + vk + w + pts + [0., 1., 0., 1.], color=-colors[1])
    return f


def lines_with_drawing_entities():
    f = Iges("lines_with_drawing_entities.igs", "five lines among a view, a drawing, a note and a line font")
    vm = f.ent(124, [1., 0., 0., 0., 0., 1., 0., 0., 0., 0., 1., 0.])
    view = f.ent(410, [1, 1., 0, 0, 0, 0, 0, 0], trans=vm)
    font = f.ent(304, [2, 2., 1., hollerith("2")], form=2)
    note = f.ent(212, [1, 4, 8., 2., 0, 0., 0., 0, 0, 1., 1., 0., hollerith("CUBE")])
    f.ent(404, [1, view, 0., 0., 1, note])
    for a, b in (((0., 0., 0.), (3., 0., 0.)), ((3., 0., 0.), (3., 3., 0.)), ((3., 3., 0.), (0., 3., 0.)),
                 ((0., 3., 0.), (0., 0., 0.)), ((0., 0., 0.), (0., 0., 3.))):
        line(f, a, b, font=-font)
    return f


def patches(tu, tv, coef):
    """Parameters of a parametric spline surface (114): coef(i, j, s, t)
    answers the 48 coefficients of patch (i, j) in its local s, t; the
    last row and column of patches are written as zeros."""
    m, n = len(tu) - 1, len(tv) - 1
    out = [3, 1, m, n] + tu + tv
    for i in range(m + 1):
        for j in range(n + 1):
            out += coef(i, j) if i < m and j < n else [0.] * 48
    return out


def block(x, y, z):
    """48 coefficients from three dicts {(k, q): value} of s^k t^q terms."""
    out = []
    for d in (x, y, z):
        out += [float(d.get((k, q), 0.)) for q in range(4) for k in range(4)]
    return out


def spline_surfaces_114():
    f = Iges("spline_surfaces_114.igs",
             "four parametric spline surfaces, three with no u-speed along u = 0")

    def stalled(U, V):
        # x = 10 (u / U)^2, y = v, z = u^2 v / 100: no u-speed at u = 0.
        return patches([0., U], [0., V], lambda i, j: block({(2, 0): 10. / (U * U)}, {(0, 1): 1.},
                                                            {(2, 1): 0.01}))

    f.ent(114, stalled(8., 3.))
    # x = u, y = v, z = u v / 20 on two u-spans [0, 3], [3, 6].
    f.ent(114, patches([0., 3., 6.], [0., 3.],
                       lambda i, j: block({(0, 0): 3. * i, (1, 0): 1.}, {(0, 1): 1.},
                                          {(0, 1): 0.15 * i, (1, 1): 0.05})))
    f.ent(114, stalled(8., 3.))
    f.ent(114, stalled(8., 6.))
    return f


def offset_half_tubes():
    f = Iges("offset_half_tubes.igs",
             "two faces on offsets (+5 and -5) of a revolved line 1350 long at 100 from its axis")
    for d in (5., -5.):
        face, off, rev = f.new(), f.new(), f.new()
        axis = line(f, (0., 300., 0.), (1., 300., 0.), **SUB)
        gen = line(f, (0., 400., 0.), (1350., 400., 0.), **SUB)
        f.set(rev, 120, [axis, gen, 0., math.pi], **SUB)
        f.set(off, 140, [0., 0., 0., d, rev], **SUB)
        cos, pcomp = f.new(), f.new()
        uv = [(0., 0.5, 0.), (1., 0.5, 0.), (1., 2.0, 0.), (0., 2.0, 0.)]
        pl = polygon(f, uv, line, **PARAM)
        f.set(pcomp, 102, [4] + pl, **PARAM)
        f.set(cos, 142, [0, off, pcomp, 0, 1], **SUB)
        f.set(face, 144, [off, 1, 0, cos])
    return f


def damaged():
    # A first line of 82 columns and nothing more: no terminate line.
    with open(os.path.join(HERE, "first_line_82_cols.igs"), "w", newline="") as fp:
        fp.write("A start record two columns wider than a record may be, and no more lines".ljust(74) +
                 "S      1\n")
    # A sound file with its line ends left out.
    f = points_with_comments()
    f.name = "no_newlines.igs"
    f.write(joined=lambda lines: "".join(lines))
    # The terminate line promises fewer global records than there are.
    f = points_with_comments()
    f.name = "bad_header.igs"
    f.g_records_override = 1
    f.write()


def main():
    for make in (sample_curves, points_with_comments, points_and_attribute_table, face_on_tabulated_plane,
                 face_with_spline_edges, face_on_rational_cylinder, shell_of_one_face, dependent_faces_only,
                 refused_surfaces_in_group, lines_with_drawing_entities, spline_surfaces_114,
                 offset_half_tubes):
        make().write()
    sphere_crlf().write("\r\n")
    damaged()


if __name__ == "__main__":
    main()
