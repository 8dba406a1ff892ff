// Building trimming edges, loops and faces for tests through the topology
// builders.
#pragma once

#include <gtest/gtest.h>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/records/topology_builders.h"
#include "object/topology/topology_records.h"

namespace topotest {

// A curve of one clamped, non-rational spline of degree m over [t0, t1]
// through the given control points (all of one dimension).
inline ks_curve *curve(int m, double t0, double t1, const std::vector<std::vector<double>> &points)
{
    ks_spline *bs = clamped_spline(m, {t0, t1}, points);
    if (!bs)
        return nullptr;
    ks_curve *c = ks_bld_crv(static_cast<int>(points[0].size()));
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->next = bs;
    bs->prev = bs;
    c->bs0 = bs;
    c->bs = bs;
    c->nbs = 1;
    return c;
}

// The straight curve from A to B over [t0, t1].
inline ks_curve *line(std::vector<double> A, std::vector<double> B, double t0 = 0.0, double t1 = 1.0)
{
    return curve(1, t0, t1, {A, B});
}

// The plane z = 0 over [u0, u1] x [v0, v1], its point at (u, v) being
// (u, v, 0).
inline ks_surface *plane(double u0 = 0.0, double u1 = 1.0, double v0 = 0.0, double v1 = 1.0)
{
    return srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1},
                                 {u0, v0, 0, u1, v0, 0, u0, v1, 0, u1, v1, 0});
}

// A face on srf (taken over) whose one loop, of the given btype, holds the
// ring of te0.
inline ks_face *hand_face(ks_surface *srf, int flipnorm, ks_tedge *te0, int btype = 0)
{
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, btype, te0);
    return ks_bld_face(nullptr, nullptr, nullptr, srf, flipnorm, 0, bnd);
}

// Deletes a face with its loops, trimming edges and surface; trimming edges
// with twins elsewhere hand their shared curves over to them.
inline void free_hand_face(ks_face *face)
{
    ks_ob *ob = face;
    if (ob)
        ks_delete(&ob);
}

// A trimming edge alone in its ring: pedge and edge taken over.
inline ks_tedge *tedge(ks_curve *pedge, ks_curve *edge, int revedge = 0, int gcon = -1,
                       double e_tol = 0.0, double pe_tol = 0.0, ks_tedge *twin = nullptr)
{
    return ks_bld_te(nullptr, nullptr, nullptr, edge, e_tol, revedge, gcon, 1, pedge, pe_tol, twin);
}

// Two unit squares side by side on z = 0, A over [0, 1] x [0, 1] and B over
// [1, 2] x [0, 1], each a face holding the one trimming edge on their common
// side x = 1.  A's edge runs up from (1, 0) over [0, 1] and holds the 3-D
// line; B's runs down over [-1, 0] and is reversed against that line.
struct TwinPair {
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *a = nullptr, *b = nullptr;
    TwinPair()
    {
        a = tedge(line({1, 0}, {1, 1}), line({1, 0, 0}, {1, 1, 0}));
        b = tedge(line({1, 1}, {1, 0}, -1.0, 0.0), nullptr, 1, -1, 0.0, 0.0, a);
        fa = hand_face(plane(0, 1, 0, 1), 0, a);
        fb = hand_face(plane(1, 2, 0, 1), 0, b);
    }
    ~TwinPair()
    {
        free_hand_face(fa);
        free_hand_face(fb);
    }
    TwinPair(const TwinPair &) = delete;
    TwinPair &operator=(const TwinPair &) = delete;
};

// The big-endian int at byte offset at of an object file record, and the
// same written over, for tests that read or spoil the numbers in a record.
inline int int_at(const std::vector<unsigned char> &bytes, size_t at)
{
    return static_cast<int>((static_cast<unsigned>(bytes[at]) << 24) | (bytes[at + 1] << 16) |
                            (bytes[at + 2] << 8) | bytes[at + 3]);
}

inline void put_int(std::vector<unsigned char> &bytes, size_t at, int v)
{
    const unsigned u = static_cast<unsigned>(v);
    bytes[at] = static_cast<unsigned char>(u >> 24);
    bytes[at + 1] = static_cast<unsigned char>(u >> 16);
    bytes[at + 2] = static_cast<unsigned char>(u >> 8);
    bytes[at + 3] = static_cast<unsigned char>(u);
}

// The trimming edges of a face, and of a shell, in file order.
inline std::vector<ks_tedge *> edges_of(ks_face *f)
{
    std::vector<ks_tedge *> out;
    ks_boundary *b = f->ob;
    do {
        ks_tedge *te = b->te0;
        do {
            out.push_back(te);
            te = te->next;
        } while (te != b->te0);
        b = b->next;
    } while (b != f->ob);
    return out;
}

inline std::vector<ks_tedge *> edges_of(ks_shell *s)
{
    std::vector<ks_tedge *> out;
    ks_face *f = s->face0;
    do {
        const std::vector<ks_tedge *> e = edges_of(f);
        out.insert(out.end(), e.begin(), e.end());
        f = f->next;
    } while (f != s->face0);
    return out;
}

// The domain of a one-parameter object, and its point at t (dim values).
inline std::vector<double> domain_of(ks_ob *ob)
{
    double d[2] = {NAN, NAN};
    EXPECT_EQ(ks_domain(ob, d), 0);
    return {d[0], d[1]};
}

inline std::vector<double> point_at(ks_ob *ob, double t, int dim)
{
    std::vector<double> P(static_cast<size_t>(dim), NAN);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

} // namespace topotest

// ---------------------------------------------------------------- loops and faces
// Loops and faces through the topology builders, for the boundary and face
// class tests.

namespace topotest {

// A closed polygon on the plane z = 0: one straight trimming edge per side,
// each over [0, 1], its pedge from corner i to corner i + 1 and its 3-D edge
// the same segment at z = 0.  Answers te0 of the ring.
inline ks_tedge *polygon_ring(const std::vector<std::vector<double>> &corners)
{
    ks_tedge *te0 = nullptr;
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> &A = corners[i], &B = corners[(i + 1) % n];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, line({A[0], A[1], 0}, {B[0], B[1], 0}), 0.0, 0, -1,
                                 1, line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    return te0;
}

// A face on the plane over [u0, u1] x [v0, v1] whose one loop (of the given
// btype) is the polygon.
inline ks_face *polygon_face(const std::vector<std::vector<double>> &corners, int btype = 0,
                             double u0 = 0.0, double u1 = 1.0, double v0 = 0.0, double v1 = 1.0)
{
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, btype, polygon_ring(corners));
    return ks_bld_face(nullptr, nullptr, nullptr, plane(u0, u1, v0, v1), 0, 0, bnd);
}

inline std::vector<std::vector<double>> unit_square_ccw() { return {{0, 0}, {1, 0}, {1, 1}, {0, 1}}; }
inline std::vector<std::vector<double>> unit_square_cw() { return {{0, 0}, {0, 1}, {1, 1}, {1, 0}}; }

// The section of a smooth tube: a closed quadratic over [0, 4] through the
// seam point (0, -1) with one tangent direction at both ends, at height z,
// run backwards when reversed.
inline std::vector<std::vector<double>> tube_section(double z, bool reversed = false)
{
    std::vector<std::vector<double>> P = {{0, -1, z}, {1, -1, z}, {1, 1, z}, {-1, 1, z}, {-1, -1, z}, {0, -1, z}};
    if (reversed)
        return std::vector<std::vector<double>>(P.rbegin(), P.rend());
    return P;
}

// A tube closed in u: u over [0, 4] runs once round the section, v over
// [0, 1] is the height z.
inline ks_surface *smooth_tube()
{
    std::vector<double> pts;
    for (double z : {0.0, 1.0})
        for (const auto &P : tube_section(z))
            pts.insert(pts.end(), P.begin(), P.end());
    return srftest::make_surface(3, 2, 1, {0, 0, 1, 2, 3, 4, 4}, {0, 1}, pts);
}

// A curve of one clamped spline of degree m over the breaks through the
// control points.
inline ks_curve *spline_curve(int m, const std::vector<double> &breaks,
                              const std::vector<std::vector<double>> &points)
{
    ks_spline *bs = clamped_spline(m, breaks, points);
    bs->form = -2; // closed or not: left for the kernel to find
    ks_curve *c = ks_bld_crv(static_cast<int>(points[0].size()));
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

// The whole smooth tube as one face.  Its outer loop runs along v = 0, up
// the seam at u = 4, back along v = 1 and down the seam at u = 0; the two
// seam edges are twins sharing one 3-D line, which the edge at u = 4 holds.
struct SeamFace {
    ks_face *face = nullptr;
    ks_tedge *bottom = nullptr, *right = nullptr, *top = nullptr, *left = nullptr;
    SeamFace()
    {
        bottom = ks_bld_te(nullptr, nullptr, nullptr, spline_curve(2, {0, 1, 2, 3, 4}, tube_section(0)), 0.0,
                           0, -1, 1, line({0, 0}, {4, 0}, 0, 4), 0.0, nullptr);
        right = ks_bld_te(bottom, nullptr, nullptr, line({0, -1, 0}, {0, -1, 1}), 0.0, 0, 0, 1,
                          line({4, 0}, {4, 1}), 0.0, nullptr);
        top = ks_bld_te(bottom, nullptr, nullptr, spline_curve(2, {0, 1, 2, 3, 4}, tube_section(1, true)),
                        0.0, 0, -1, 1, line({4, 1}, {0, 1}, 0, 4), 0.0, nullptr);
        left = ks_bld_te(bottom, nullptr, nullptr, nullptr, 0.0, 1, 0, 1, line({0, 1}, {0, 0}, -1, 0), 0.0,
                         right);
        ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, bottom);
        face = ks_bld_face(nullptr, nullptr, nullptr, smooth_tube(), 0, 0, bnd);
    }
    ~SeamFace()
    {
        ks_ob *f = face;
        ks_delete(&f);
    }
    SeamFace(const SeamFace &) = delete;
    SeamFace &operator=(const SeamFace &) = delete;
    std::vector<ks_tedge *> edges() const { return {bottom, right, top, left}; }
};

} // namespace topotest

// ---------------------------------------------------------------- shells
// A closed unit cube as a shell of six planar faces, for the shell, part
// and assembly tests.

#include <array>
#include <map>
#include <utility>

namespace topotest {

// The unit cube [0, 1]^3 shifted by `at`, as a closed shell (outer 1) of
// six faces with outward normals.  Each face is a bilinear plane over
// [0, 1]^2 with one counter-clockwise loop of four straight trimming edges.
// Of the two faces along a cube edge the first built holds the 3-D line
// (revedge 0, pedge over [0, 1]); the other runs the edge backwards over
// [-1, 0] (revedge 1) and is its twin.
struct CubeShell {
    ks_shell *shell = nullptr;
    std::vector<ks_face *> faces;
    explicit CubeShell(std::array<double, 3> at = {0, 0, 0})
    {
        // Corner numbers are the bits x + 2y + 4z; each face lists the
        // corners at (u, v) = (0, 0), (1, 0), (0, 1), (1, 1).
        static const int corners[6][4] = {
            {0, 2, 1, 3}, // z = 0, S = (v, u, 0)
            {4, 5, 6, 7}, // z = 1, S = (u, v, 1)
            {0, 1, 4, 5}, // y = 0, S = (u, 0, v)
            {2, 6, 3, 7}, // y = 1, S = (v, 1, u)
            {0, 4, 2, 6}, // x = 0, S = (0, v, u)
            {1, 3, 5, 7}, // x = 1, S = (1, u, v)
        };
        auto point = [&](int c) {
            return std::vector<double>{at[0] + (c & 1), at[1] + ((c >> 1) & 1), at[2] + ((c >> 2) & 1)};
        };
        static const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::map<std::pair<int, int>, ks_tedge *> held;
        ks_face *first = nullptr;
        for (const auto &fc : corners) {
            std::vector<double> pts;
            for (int k = 0; k < 4; ++k) {
                const std::vector<double> P = point(fc[k]);
                pts.insert(pts.end(), P.begin(), P.end());
            }
            // Loop order (0,0) (1,0) (1,1) (0,1): corner indices 0, 1, 3, 2.
            const int loop[4] = {fc[0], fc[1], fc[3], fc[2]};
            ks_tedge *te0 = nullptr;
            for (int i = 0; i < 4; ++i) {
                const int A = loop[i], B = loop[(i + 1) % 4];
                const std::vector<double> a = {uv[i][0], uv[i][1]}, b = {uv[(i + 1) % 4][0], uv[(i + 1) % 4][1]};
                auto it = held.find({B, A});
                ks_tedge *te;
                if (it == held.end()) {
                    te = ks_bld_te(te0, nullptr, nullptr, line(point(A), point(B)), 0.0, 0, -1, 1, line(a, b),
                                   0.0, nullptr);
                    held[{A, B}] = te;
                } else {
                    te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line(a, b, -1.0, 0.0), 0.0,
                                   it->second);
                }
                if (!te0)
                    te0 = te;
            }
            ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
            ks_face *f = ks_bld_face(first, nullptr, nullptr, srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts),
                                     0, 0, bnd);
            if (!first)
                first = f;
            faces.push_back(f);
        }
        shell = ks_bld_sh(nullptr, nullptr, nullptr, 1, first);
    }
    ~CubeShell()
    {
        ks_ob *s = shell;
        if (s)
            ks_delete(&s);
    }
    CubeShell(const CubeShell &) = delete;
    CubeShell &operator=(const CubeShell &) = delete;
    // Gives the shell up to the caller.
    ks_shell *release()
    {
        ks_shell *s = shell;
        shell = nullptr;
        return s;
    }
    // Every trimming edge in file order: face by face, each loop from te0.
    std::vector<ks_tedge *> edges() const
    {
        std::vector<ks_tedge *> out;
        for (ks_face *f : faces) {
            ks_tedge *te = f->ob->te0;
            do {
                out.push_back(te);
                te = te->next;
            } while (te != f->ob->te0);
        }
        return out;
    }
};

} // namespace topotest

// ---------------------------------------------------------------- edge/face crossings
// Planar and gently curved faces with straight boundaries, and free
// trimming edges, for the trimming edge against face tests.

#include "object/surface/surface_attributes.h"

namespace topotest {

// A planar face (stype KS_PLANE) on z = 0 over [u0, u1] x [v0, v1] whose one
// loop is the counter-clockwise polygon; its normal is +z (-z when flipped).
inline ks_face *efx_planar_face(const std::vector<std::vector<double>> &corners, double u0, double u1, double v0,
                                double v1, int flipnorm = 0)
{
    ks_face *f = polygon_face(corners, 0, u0, u1, v0, v1);
    if (f) {
        ks_set_stype(f->srf);
        f->flipnorm = flipnorm;
    }
    return f;
}

// A planar face (KS_PLANE) on the plane z = h over [u0, u1] x [v0, v1],
// its point at (u, v) being (u, v, h), whose loop is the counter-clockwise
// polygon with its 3-D edges at height h.
inline ks_face *efx_planar_face_at(const std::vector<std::vector<double>> &corners, double h, double u0, double u1,
                                   double v0, double v1)
{
    ks_tedge *te0 = nullptr;
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> &A = corners[i], &B = corners[(i + 1) % n];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, line({A[0], A[1], h}, {B[0], B[1], h}), 0.0, 0, -1, 1,
                                 line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_surface *s = srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1},
                                          {u0, v0, h, u1, v0, h, u0, v1, h, u1, v1, h});
    ks_set_stype(s);
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    return ks_bld_face(nullptr, nullptr, nullptr, s, 0, 0, bnd);
}

// The square [0, 2] x [0, 2]; its sides in loop order: bottom, right, top,
// left, each over [0, 1] in the loop's direction.
inline ks_face *efx_square_face(int flipnorm = 0)
{
    return efx_planar_face({{0, 0}, {2, 0}, {2, 2}, {0, 2}}, 0, 2, 0, 2, flipnorm);
}

// The L-shaped face: the square [0, 2] x [0, 2] without [1, 2] x [1, 2].
inline std::vector<std::vector<double>> efx_l_corners()
{
    return {{0, 0}, {2, 0}, {2, 1}, {1, 1}, {1, 2}, {0, 2}};
}
inline ks_face *efx_l_face() { return efx_planar_face(efx_l_corners(), 0, 2, 0, 2); }

// A bump over [0, 1] x [0, 1]: (u, v, 16 h u (1 - u) v (1 - v)) as one
// bi-quadratic patch, flat (z = 0) and straight along its four sides, its top
// (0.5, 0.5, h) with normal +z.  The face's loop is the unit square.
inline ks_face *efx_bump_face(double h, int flipnorm = 0)
{
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            pts.push_back(0.5 * i);
            pts.push_back(0.5 * j);
            pts.push_back(i == 1 && j == 1 ? 4.0 * h : 0.0);
        }
    ks_surface *s = srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring(unit_square_ccw()));
    return ks_bld_face(nullptr, nullptr, nullptr, s, flipnorm, 0, bnd);
}

// A free trimming edge (in no loop) holding the straight 3-D curve A -> B
// over [t0, t1].
inline ks_tedge *efx_free_edge(std::vector<double> A, std::vector<double> B, double t0 = 0.0, double t1 = 1.0,
                               double e_tol = 0.0)
{
    return tedge(nullptr, line(A, B, t0, t1), 0, -1, e_tol);
}

inline void efx_free_tedge(ks_tedge *te)
{
    ks_ob *ob = te;
    if (ob)
        ks_delete(&ob);
}

} // namespace topotest

// ---------------------------------------------------------------- edge/boundary crossings
// A face with a long zigzag boundary, for the trimming edge against boundary
// tests.

namespace topotest {

// The corners of a comb: n zigzag sides (0.1 i, i mod 2) for i = 0 .. n (n
// even), closed over the top at y = 2.  The line y = 0.5 crosses each
// zigzag side once, at x = 0.1 i + 0.05, and no vertex.
inline std::vector<std::vector<double>> bcx_zigzag_corners(int n)
{
    std::vector<std::vector<double>> c;
    for (int i = 0; i <= n; ++i)
        c.push_back({0.1 * i, static_cast<double>(i % 2)});
    c.push_back({0.1 * n, 2.0});
    c.push_back({0.0, 2.0});
    return c;
}

// The planar face whose loop is that comb.
inline ks_face *bcx_zigzag_face(int n)
{
    return efx_planar_face(bcx_zigzag_corners(n), 0.0, 0.1 * n, 0.0, 2.0);
}

} // namespace topotest

// ---------------------------------------------------------------- point/face classification
// A face with a hole, for the point/face classification tests.

namespace topotest {

// The plane face over the unit square (counter-clockwise outer loop) with
// the square hole [h0, h1]^2 as a clockwise inner loop; the hole loop
// follows the outer loop in the face's ring.
inline ks_face *make_square_face_with_hole(double h0 = 0.4, double h1 = 0.6)
{
    ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring(unit_square_ccw()));
    ks_bld_bnd(nullptr, outer, nullptr, 1, polygon_ring({{h0, h0}, {h0, h1}, {h1, h1}, {h1, h0}}));
    return ks_bld_face(nullptr, nullptr, nullptr, plane(), 0, 0, outer);
}

} // namespace topotest

// ---------------------------------------------------------------- pole edges
// A cone face whose loop holds a degenerate trimming edge on the apex, and
// square planar faces on any plane, for the degenerate edge against face
// tests.

#include "analytic_surfaces.h"
#include "curve/procedural/iso_curve.h"

namespace topotest {

// The cone x^2 + y^2 = z^2, 0 <= z <= 1, as one face: u in [0, 1] once round
// the axis from the generator through (1, 0, 1) (four rational quadratic
// arcs), v in [0, 1] the height; side v-min is collapsed on the apex (0, 0,
// 0).  The loop runs counter-clockwise: the apex edge (pedge (0, 0) to
// (1, 0) over [0, 1], no 3-D curve, no twin), up the seam at u = 1, back
// along the top circle and down the seam at u = 0.
struct PoleConeFace {
    ks_face *face = nullptr;
    ks_tedge *apex = nullptr, *right = nullptr, *top = nullptr, *left = nullptr;
    PoleConeFace()
    {
        ks_surface *s = anasrf::cone(0.0, 1.0).release();
        apex = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, line({0, 0}, {1, 0}), 0.0,
                         nullptr);
        right = ks_bld_te(apex, nullptr, nullptr, ks_crv_srf_e(s, 1), 0.0, 0, -1, 1, line({1, 0}, {1, 1}),
                          0.0, nullptr);
        top = ks_bld_te(apex, nullptr, nullptr, ks_crv_srf_e(s, 2), 0.0, 0, -1, 1, line({1, 1}, {0, 1}),
                        0.0, nullptr);
        left = ks_bld_te(apex, nullptr, nullptr, ks_crv_srf_e(s, 3), 0.0, 0, -1, 1, line({0, 1}, {0, 0}),
                         0.0, nullptr);
        ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, apex);
        face = ks_bld_face(nullptr, nullptr, nullptr, s, 0, 0, bnd);
    }
    ~PoleConeFace()
    {
        ks_ob *f = face;
        ks_delete(&f);
    }
    PoleConeFace(const PoleConeFace &) = delete;
    PoleConeFace &operator=(const PoleConeFace &) = delete;
};

// The planar face on the plane O + u e1 + v e2 (one bilinear patch over [u0,
// u1] x [v0, v1]) whose loop is the polygon of uv corners, each side a
// straight trimming edge over [0, 1] with its 3-D segment.
inline ks_face *pole_plane_face(const std::vector<double> &O, const std::vector<double> &e1,
                                const std::vector<double> &e2, const std::vector<std::vector<double>> &corners,
                                double u0, double u1, double v0, double v1, int flipnorm = 0)
{
    auto at = [&](double u, double v) {
        return std::vector<double>{O[0] + u * e1[0] + v * e2[0], O[1] + u * e1[1] + v * e2[1],
                                   O[2] + u * e1[2] + v * e2[2]};
    };
    std::vector<double> pts;
    for (double v : {v0, v1})
        for (double u : {u0, u1}) {
            const std::vector<double> P = at(u, v);
            pts.insert(pts.end(), P.begin(), P.end());
        }
    ks_surface *s = srftest::make_surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
    ks_set_stype(s);
    ks_tedge *te0 = nullptr;
    const size_t n = corners.size();
    for (size_t i = 0; i < n; ++i) {
        const std::vector<double> &A = corners[i], &B = corners[(i + 1) % n];
        ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, line(at(A[0], A[1]), at(B[0], B[1])), 0.0, 0, -1, 1,
                                 line(A, B), 0.0, nullptr);
        if (!te0)
            te0 = te;
    }
    ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
    return ks_bld_face(nullptr, nullptr, nullptr, s, flipnorm, 0, bnd);
}

} // namespace topotest

// ---------------------------------------------------------------- joining and vertices
// Faces with free edges to be joined, and fans of faces around one vertex,
// for the face joining and vertex truing tests.

#include <cmath>

#include "curve/editing/curve_edit.h"

namespace topotest {

// A planar face on z = 0 whose loop is the counter-clockwise polygon of xy
// corners (uv = xy on the plane over the given range); every side a free
// straight edge over [0, 1] with its 3-D segment.  flipnorm 1 with the
// corners given clockwise is the same face seen from below.
inline ks_face *join_face(const std::vector<std::vector<double>> &corners, double u0, double u1, double v0,
                          double v1, int flipnorm = 0)
{
    ks_face *f = polygon_face(corners, 0, u0, u1, v0, v1);
    if (f)
        f->flipnorm = flipnorm;
    return f;
}

// Owns a face built for a test and frees it with its loops and surface.
struct FaceHolder {
    ks_face *f;
    explicit FaceHolder(ks_face *face) : f(face) {}
    ~FaceHolder() { free_hand_face(f); }
    FaceHolder(const FaceHolder &) = delete;
    FaceHolder &operator=(const FaceHolder &) = delete;
};

// For each trimming edge, the index of its twin among edges: -1 for no
// twin, -2 for a twin outside the list.
inline std::vector<int> partners(const std::vector<ks_tedge *> &edges)
{
    std::map<const ks_tedge *, int> index;
    for (size_t i = 0; i < edges.size(); ++i)
        index[edges[i]] = static_cast<int>(i);
    std::vector<int> out;
    for (ks_tedge *te : edges)
        out.push_back(te->twin ? (index.count(te->twin) ? index[te->twin] : -2) : -1);
    return out;
}

// The trimming edges of a loop, from te0 (of a face: its first loop).
inline std::vector<ks_tedge *> loop_edges(ks_boundary *b)
{
    std::vector<ks_tedge *> out;
    ks_tedge *te = b->te0;
    do {
        out.push_back(te);
        te = te->next;
    } while (te && te != b->te0);
    return out;
}

inline std::vector<ks_tedge *> loop_edges(ks_face *f)
{
    return loop_edges(f->ob);
}

// An open fan of n triangles on z = 0 around the origin: triangle k has the
// corners O, P_k, P_k+1 with P_k = (cos a_k, sin a_k), the angles a_k
// spread over less than a full turn.  Its loop runs O -> P_k -> P_k+1 -> O;
// the side P_k+1 -> O of triangle k is the twin (holding no curve, revedge
// 1) of the side O -> P_k+1 of triangle k + 1, which holds the 3-D line.
// The sides O -> P_0 and P_n -> O are free: n + 1 edge ends meet at O.
struct TriangleFan {
    std::vector<ks_face *> faces;
    explicit TriangleFan(int n)
    {
        auto P = [n](int k) {
            const double a = 6.0 * k / n;
            return std::vector<double>{std::cos(a), std::sin(a)};
        };
        ks_tedge *pending = nullptr; // O -> P_k of the last triangle made, to twin
        std::vector<ks_tedge *> closing(static_cast<size_t>(n));
        for (int k = 0; k < n; ++k) {
            const std::vector<double> A = P(k), B = P(k + 1);
            ks_tedge *e0 = ks_bld_te(nullptr, nullptr, nullptr, line({0, 0, 0}, {A[0], A[1], 0}), 0.0, 0, -1, 1,
                                     line({0, 0}, A), 0.0, nullptr);
            ks_bld_te(e0, nullptr, nullptr, line({A[0], A[1], 0}, {B[0], B[1], 0}), 0.0, 0, -1, 1, line(A, B), 0.0,
                      nullptr);
            closing[static_cast<size_t>(k)] = ks_bld_te(e0, nullptr, nullptr, line({B[0], B[1], 0}, {0, 0, 0}),
                                                        0.0, 0, -1, 1, line(B, {0, 0}), 0.0, nullptr);
            if (pending) {
                // Triangle k's side O -> P_k runs against the previous
                // triangle's side P_k -> O: that one gives its curve up.
                ks_tedge *prev = pending;
                ks_ob *c = prev->edge;
                ks_delete(&c);
                prev->edge = nullptr;
                prev->revedge = 1;
                ks_crv_chv_ln(prev->pedge, -1.0, 0.0);
                prev->twin = e0;
                e0->twin = prev;
            }
            pending = closing[static_cast<size_t>(k)];
            faces.push_back(hand_face(plane(-1, 1, -1, 1), 0, e0));
        }
    }
    ~TriangleFan()
    {
        for (ks_face *f : faces)
            free_hand_face(f);
    }
    TriangleFan(const TriangleFan &) = delete;
    TriangleFan &operator=(const TriangleFan &) = delete;
};

} // namespace topotest

namespace topotest {

// A rounded square on z = 0 (a closed quadratic over [0, 4] through
// (0, -1)) as one closed free edge: A is the face inside it (loop
// counter-clockwise), B the square [-2, 2]^2 with the rounded square as a
// clockwise hole.  Both on the plane over [-2, 2]^2 with uv = xy.
struct ClosedEdgeFaces {
    ks_face *a = nullptr, *b = nullptr;
    ks_tedge *inner_a = nullptr, *inner_b = nullptr;
    static std::vector<std::vector<double>> uv(bool reversed)
    {
        std::vector<std::vector<double>> out;
        for (const auto &P : tube_section(0, reversed))
            out.push_back({P[0], P[1]});
        return out;
    }
    ClosedEdgeFaces()
    {
        const std::vector<double> br = {0, 1, 2, 3, 4};
        inner_a = ks_bld_te(nullptr, nullptr, nullptr, spline_curve(2, br, tube_section(0)), 0.0, 0, -1, 1,
                            spline_curve(2, br, uv(false)), 0.0, nullptr);
        a = hand_face(plane(-2, 2, -2, 2), 0, inner_a);
        inner_b = ks_bld_te(nullptr, nullptr, nullptr, spline_curve(2, br, tube_section(0, true)), 0.0, 0, -1, 1,
                            spline_curve(2, br, uv(true)), 0.0, nullptr);
        ks_boundary *outer = ks_bld_bnd(nullptr, nullptr, nullptr, 0, polygon_ring({{-2, -2}, {2, -2}, {2, 2}, {-2, 2}}));
        ks_bld_bnd(nullptr, outer, nullptr, 1, inner_b);
        b = ks_bld_face(nullptr, nullptr, nullptr, plane(-2, 2, -2, 2), 0, 0, outer);
    }
    ~ClosedEdgeFaces()
    {
        free_hand_face(a);
        free_hand_face(b);
    }
    ClosedEdgeFaces(const ClosedEdgeFaces &) = delete;
    ClosedEdgeFaces &operator=(const ClosedEdgeFaces &) = delete;
};

} // namespace topotest
