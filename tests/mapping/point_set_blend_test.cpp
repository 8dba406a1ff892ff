// Blend between two trimming edges on a point cloud: the end directions of
// the cross curves, the edge data with its offset rows, the steps after the
// compatible fit up to the engine, and what is freed on every path.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "fit/point_sets/point_set_blend.h"
#include "fit/point_sets/point_set_blend_internal.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "query/surface_closest/surface_closest_point.h"
#include "point_list_fixtures.h"
#include "topology_fixtures.h"

namespace {

// A face on the bilinear patch with corners P00 (u0, v0), P10 (u1, v0),
// P01 (u0, v1), P11 (u1, v1) holding one trimming edge: its pedge the
// segment a -> b in (u, v), its 3-D edge the segment A -> B, both over
// [0, 1].
struct EdgeOnFace {
    ks_face *face = nullptr;
    ks_tedge *te = nullptr;
    EdgeOnFace(std::vector<double> uv0, std::vector<double> uv1, std::vector<double> P00,
               std::vector<double> P10, std::vector<double> P01, std::vector<double> P11,
               std::vector<double> a, std::vector<double> b, std::vector<double> A, std::vector<double> B,
               int flip = 0, int gcon = 1)
    {
        std::vector<double> pts;
        for (auto *P : {&P00, &P10, &P01, &P11})
            pts.insert(pts.end(), P->begin(), P->end());
        ks_surface *s = srftest::make_surface(3, 1, 1, {uv0[0], uv1[0]}, {uv0[1], uv1[1]}, pts);
        te = topotest::tedge(topotest::line(a, b), topotest::line(A, B), 0, gcon);
        face = topotest::hand_face(s, flip, te);
    }
    ~EdgeOnFace() { topotest::free_hand_face(face); }
    ks_spline *spline() const { return te->edge->bs0; }
};

// The floor z = 0 over [0, w] x [0, h] with its edge along the bottom side
// from (0, 0, 0) to (w, 0, 0).
EdgeOnFace *floor_bottom(double w, double h, int flip = 0, int gcon = 1)
{
    return new EdgeOnFace({0, 0}, {w, h}, {0, 0, 0}, {w, 0, 0}, {0, h, 0}, {w, h, 0}, {0, 0}, {w, 0}, {0, 0, 0},
                          {w, 0, 0}, flip, gcon);
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

TEST(PsetBlendEndDir, AngleZeroLeavesPerpendicularInTheTangentPlane)
{
    // Along the bottom side of the floor (tangent +x, normal +z): N x T = +y.
    std::unique_ptr<EdgeOnFace> e(floor_bottom(2, 1));
    struct Case {
        const char *what;
        int end, flip;
        double a;
        std::vector<double> P, D;
    } cases[] = {
        {"start, angle 0", 0, 0, 0.0, {0, 0, 0}, {0, 1, 0}},
        {"end, angle 0", 1, 0, 0.0, {2, 0, 0}, {0, 1, 0}},
        {"flipped face", 0, 1, 0.0, {0, 0, 0}, {0, -1, 0}},
        {"angle pi/2 turns onto the tangent", 1, 0, M_PI / 2, {2, 0, 0}, {1, 0, 0}},
        {"angle pi/4", 0, 0, M_PI / 4, {0, 0, 0}, {std::sqrt(0.5), std::sqrt(0.5), 0}},
        {"angle -pi/4", 0, 0, -M_PI / 4, {0, 0, 0}, {-std::sqrt(0.5), std::sqrt(0.5), 0}},
    };
    for (const Case &c : cases) {
        e->face->flipnorm = c.flip;
        for (int isA = 0; isA < 2; ++isA) {
            double P[3], D[3];
            ASSERT_EQ(pset_blend_end_dir(e->te, e->spline(), c.end, c.a, isA, P, D), 0) << c.what;
            for (int k = 0; k < 3; ++k) {
                EXPECT_NEAR(P[k], c.P[k], 1e-12) << c.what;
                EXPECT_NEAR(D[k], c.D[k], 1e-12) << c.what;
            }
        }
    }
    e->face->flipnorm = 0;
    // On a tilted plane (normal (0, -1, 1)/sqrt 2, tangent +x): D is unit,
    // perpendicular to the tangent and in the tangent plane for angle 0.
    EdgeOnFace tilt({0, 0}, {1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 1}, {1, 1, 1}, {0, 0}, {1, 0}, {0, 0, 0},
                    {1, 0, 0});
    double P[3], D[3];
    ASSERT_EQ(pset_blend_end_dir(tilt.te, tilt.spline(), 0, 0.0, 1, P, D), 0);
    const double T[3] = {1, 0, 0}, N[3] = {0, -std::sqrt(0.5), std::sqrt(0.5)};
    EXPECT_NEAR(dot(D, D), 1.0, 1e-12);
    EXPECT_NEAR(dot(D, T), 0.0, 1e-12);
    EXPECT_NEAR(dot(D, N), 0.0, 1e-12);
    EXPECT_NEAR(D[1], std::sqrt(0.5), 1e-12); // N x T = (0, 1, 1)/sqrt 2
    EXPECT_NEAR(D[2], std::sqrt(0.5), 1e-12);
}

// Which end of the parameter-space curve gives the normal: its end when an
// odd number of (spline end, flipped face, edge A) hold.  On the twisted
// patch (u, v, u v) the normal along v = 0 turns from (0, 0, 1) at u = 0
// to (0, -1, 1)/sqrt 2 at u = 1, so D = N x T (T = +x) tells the ends
// apart.
TEST(PsetBlendEndDir, NormalFromTheMatchingEndOfTheParameterSpaceCurve)
{
    EdgeOnFace e({0, 0}, {1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 1}, {0, 0}, {1, 0}, {0, 0, 0}, {1, 0, 0});
    const double r = std::sqrt(0.5);
    const std::vector<double> at_start = {0, 1, 0}, at_end = {0, r, r};
    struct Case {
        int end, flip, isA;
        std::vector<double> D;
    } cases[] = {{0, 0, 1, at_end},
                 {0, 0, 0, at_start},
                 {1, 0, 1, at_start},
                 {1, 0, 0, at_end},
                 {0, 1, 0, {0, -r, -r}},
                 {0, 1, 1, {0, -1, 0}},
                 {1, 1, 1, {0, -r, -r}}};
    for (const Case &c : cases) {
        e.face->flipnorm = c.flip;
        double P[3], D[3];
        ASSERT_EQ(pset_blend_end_dir(e.te, e.spline(), c.end, 0.0, c.isA, P, D), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(D[k], c.D[k], 1e-12) << c.end << c.flip << c.isA << " " << k;
    }
    e.face->flipnorm = 0;
}

TEST(PsetBlendEndDir, MissingPiecesFail)
{
    std::unique_ptr<EdgeOnFace> e(floor_bottom(2, 1));
    double P[3], D[3];
    EXPECT_EQ(pset_blend_end_dir(e->te, nullptr, 0, 0.0, 1, P, D), 1);
    EXPECT_EQ(pset_blend_end_dir(e->te, e->spline(), 0, NAN, 1, P, D), 1);
    ks_tedge *free_te = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(pset_blend_end_dir(free_te, free_te->edge->bs0, 0, 0.0, 1, P, D), 1); // no face
    topotest::efx_free_tedge(free_te);
}

TEST(PsetBlendEdgeData, OffsetRowsByCount)
{
    const struct {
        int n, rows;
    } table[] = {{1, 4}, {499, 4}, {500, 3}, {600, 3}, {999, 3}, {1000, 2}, {1999, 2}, {2000, 1}, {100000, 1}};
    for (const auto &c : table)
        EXPECT_EQ(pset_blend_offset_rows(c.n), c.rows) << c.n;
}

// Continuity 1: samples at the span positions short of both ends, with the
// face normals; no offset rows.
TEST(PsetBlendEdgeData, SamplesAndNormalsWithoutRows)
{
    std::unique_ptr<EdgeOnFace> e(floor_bottom(1, 1));
    const double g[2] = {0, 0}, l[2] = {0, 0};
    for (int flip = 0; flip < 2; ++flip) {
        e->face->flipnorm = flip;
        pset_edge_data ed;
        // Density 10 on a line of length 1: 10 samples per span, the end
        // left out: 9 samples at x = 0.1 ... 0.9.
        ASSERT_EQ(pset_blend_edge_data(e->te, 10.0, g, l, &ed), 0);
        ASSERT_EQ(ed.n, 9);
        EXPECT_EQ(ed.rows, 0);
        EXPECT_EQ(ed.noff, 0);
        EXPECT_EQ(ed.off, nullptr);
        for (int i = 0; i < ed.n; ++i) {
            EXPECT_NEAR(ed.ptr[i][0], 0.1 * (i + 1), 1e-12);
            EXPECT_NEAR(ed.ptr[i][1], 0.0, 1e-12);
            EXPECT_NEAR(ed.ptr[i][2], 0.0, 1e-12);
            EXPECT_NEAR(ed.nptr[i][2], flip ? -1.0 : 1.0, 1e-12);
        }
        pset_edge_data_free(&ed);
    }
    // Below the minimum count (6 for a line): 6 per span, 5 samples.
    pset_edge_data ed;
    ASSERT_EQ(pset_blend_edge_data(e->te, 1.0, g, l, &ed), 0);
    EXPECT_EQ(ed.n, 5);
    pset_edge_data_free(&ed);
}

// An edge with 600 samples and offset lengths: three rows marched into the
// face, perpendicular to the edge for angle 0, stored alternately forward
// and reversed.
TEST(PsetBlendEdgeData, SixHundredSamplesGiveThreeRows)
{
    const double w = 12.021; // density 50: trunc(601.05) = 601 per span, 600 samples
    std::unique_ptr<EdgeOnFace> e(floor_bottom(w, 5));
    const double g[2] = {0, 0}, l[2] = {0.3, 0.3};
    pset_edge_data ed;
    ASSERT_EQ(pset_blend_edge_data(e->te, 50.0, g, l, &ed), 0);
    ASSERT_EQ(ed.n, 600);
    ASSERT_EQ(ed.rows, 3);
    ASSERT_EQ(ed.noff, 1800);
    for (int i = 0; i < ed.n; ++i) {
        const double x = w * (i + 1) / 601.0;
        EXPECT_NEAR(ed.ptr[i][0], x, 1e-9) << i;
        for (int q = 0; q < 3; ++q) {
            const int row = i % 2 == 0 ? q : 2 - q;
            const double *O = ed.offptr[3 * i + q];
            EXPECT_NEAR(O[0], x, 1e-9) << i << " " << q;
            EXPECT_NEAR(O[1], 0.1 * (row + 1), 1e-9) << i << " " << q;
            EXPECT_NEAR(O[2], 0.0, 1e-12) << i << " " << q;
        }
    }
    pset_edge_data_free(&ed);
}

// Lengths and angles blend along the edge: length 0 -> 0.8 and angle
// pi/4 -> pi/4 on the bottom edge of the floor (tangent +x, inward +y).
TEST(PsetBlendEdgeData, LengthsAndAnglesAlongTheEdge)
{
    // The face reaches beyond the edge's end so that no row meets its side.
    std::unique_ptr<EdgeOnFace> e(new EdgeOnFace({0, 0}, {2, 1}, {0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}, {0, 0},
                                                 {1, 0}, {0, 0, 0}, {1, 0, 0}));
    const double g[2] = {M_PI / 4, M_PI / 4}, l[2] = {0.0, 0.8};
    pset_edge_data ed;
    ASSERT_EQ(pset_blend_edge_data(e->te, 10.0, g, l, &ed), 0);
    ASSERT_EQ(ed.n, 9);
    ASSERT_EQ(ed.rows, 4);
    const double s = std::sqrt(0.5);
    for (int i = 0; i < ed.n; ++i) {
        const double t = 0.1 * (i + 1), len = 0.8 * t;
        for (int q = 0; q < 4; ++q) {
            const int row = i % 2 == 0 ? q : 3 - q;
            const double h = len * (row + 1) / 4.0;
            const double *O = ed.offptr[4 * i + q];
            EXPECT_NEAR(O[0], t + h * s, 1e-9) << i << " " << q;
            EXPECT_NEAR(O[1], h * s, 1e-9) << i << " " << q;
        }
    }
    pset_edge_data_free(&ed);
}

// A reversed edge reads its parameter-space curve at -t: the samples follow
// the 3-D curve, the rows go to the left of the parameter-space curve
// (here towards -y, where the face lies).
TEST(PsetBlendEdgeData, ReversedEdgeFollowsItsParameterSpaceCurve)
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {-1, 0}, {0, -1, 0, 1, -1, 0, 0, 0, 0, 1, 0, 0});
    ks_tedge *te = topotest::tedge(topotest::line({1, 0}, {0, 0}, -1.0, 0.0), topotest::line({0, 0, 0}, {1, 0, 0}),
                                   1, 2);
    ks_face *f = topotest::hand_face(s, 0, te);
    const double g[2] = {0, 0}, l[2] = {0.3, 0.3};
    pset_edge_data ed;
    ASSERT_EQ(pset_blend_edge_data(te, 10.0, g, l, &ed), 0);
    ASSERT_EQ(ed.n, 9);
    ASSERT_EQ(ed.rows, 4);
    for (int i = 0; i < ed.n; ++i) {
        EXPECT_NEAR(ed.ptr[i][0], 0.1 * (i + 1), 1e-12) << i;
        EXPECT_NEAR(ed.ptr[i][1], 0.0, 1e-12) << i;
        EXPECT_NEAR(ed.nptr[i][2], 1.0, 1e-12) << i;
        for (int q = 0; q < 4; ++q) {
            const int row = i % 2 == 0 ? q : 3 - q;
            EXPECT_NEAR(ed.offptr[4 * i + q][0], 0.1 * (i + 1), 1e-9) << i << " " << q;
            EXPECT_NEAR(ed.offptr[4 * i + q][1], -0.075 * (row + 1), 1e-9) << i << " " << q;
        }
    }
    pset_edge_data_free(&ed);
    topotest::free_hand_face(f);
}

TEST(PsetBlendEdgeData, FailuresKeepNothing)
{
    const double g[2] = {0, 0}, l[2] = {0.3, 0.3};
    ks_tedge *free_te = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    pset_edge_data ed;
    EXPECT_EQ(pset_blend_edge_data(free_te, 10.0, g, l, &ed), 1); // no face
    EXPECT_EQ(ed.n, 0);
    topotest::efx_free_tedge(free_te);
    std::unique_ptr<EdgeOnFace> e(floor_bottom(1, 1));
    EXPECT_EQ(pset_blend_edge_data(e->te, NAN, g, l, &ed), 1);
    EXPECT_EQ(pset_blend_edge_data(e->te, -1.0, g, l, &ed), 1);
    pset_edge_data ref;
    ASSERT_EQ(pset_blend_edge_data(e->te, 10.0, g, l, &ref), 0);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        pset_edge_data d;
        const int r = pset_blend_edge_data(e->te, 10.0, g, l, &d);
        if (r == 0) {
            // A refusal the evaluators absorb (a cache) changes nothing.
            EXPECT_EQ(d.n, 9) << k;
            EXPECT_EQ(d.noff, 36) << k;
            for (int i = 0; i < d.noff && i < ref.noff; ++i)
                for (int c = 0; c < 3; ++c)
                    EXPECT_EQ(d.offptr[i][c], ref.offptr[i][c]) << k;
            pset_edge_data_free(&d);
            EXPECT_EQ(mem.live(), 0u) << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
            if (mem.refusals() == 0)
                break;
            continue;
        }
        EXPECT_EQ(r, 1) << k;
        EXPECT_EQ(d.n, 0) << k;
        EXPECT_EQ(d.pts, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    pset_edge_data_free(&ref);
}

// A floor (z = 0, edge A along x = 1) and a wall (x = 2, z from 1 up, edge
// B along z = 1) with a cloud in the corner between them.
struct Corner {
    EdgeOnFace A{{0, 0}, {1, 1}, {0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0}, {1, 1}, {1, 0, 0}, {1, 1, 0}};
    EdgeOnFace B{{0, 0}, {1, 1}, {2, 0, 1}, {2, 0, 2}, {2, 1, 1}, {2, 1, 2}, {0, 0}, {0, 1}, {2, 0, 1}, {2, 1, 1}};
    ListPtr cloud;
    ks_tedge *tes[2];
    Corner()
    {
        std::vector<std::vector<double>> pts;
        for (int j = 0; j <= 4; ++j)
            for (int i = 1; i < 8; ++i) {
                const double a = M_PI / 2 * i / 8;
                pts.push_back({2 - std::cos(a), 0.25 * j, 1 - std::sin(a)});
            }
        cloud = make_list(pts);
        tes[0] = A.te;
        tes[1] = B.te;
    }
};

// Largest distance from the two edges' lines (the floor's at x = 1, z = 0
// and the wall's at x = 2, z = 1, y over [0, 1]) to the surface.
double edge_gap(const Corner &, ks_surface *srf)
{
    double worst = 0.0;
    for (int e = 0; e < 2; ++e)
        for (int k = 0; k <= 20; ++k) {
            const double P[3] = {e == 0 ? 1.0 : 2.0, k / 20.0, e == 0 ? 0.0 : 1.0};
            double uv[2] = {0, 0}, F[3];
            int err = 0;
            ks_cls_pt_srf(srf, P, uv, &err);
            ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), F);
            worst = std::fmax(worst, std::hypot(F[0] - P[0], F[1] - P[1], F[2] - P[2]));
        }
    return worst;
}

TEST(PsetSrfBlendBetwTePair, ArgumentsAndStandInFit)
{
    Corner c;
    ks_surface *out = reinterpret_cast<ks_surface *>(&c);
    EXPECT_EQ(pset_srf_blend_betw_te_pair(c.cloud.get(), 0, nullptr, nullptr, nullptr, 0.001, 1.0, 0.0, &out), 1);
    EXPECT_EQ(out, nullptr);
    ks_tedge *half[2] = {c.A.te, nullptr};
    EXPECT_EQ(pset_srf_blend_betw_te_pair(c.cloud.get(), 0, nullptr, half, nullptr, 0.001, 1.0, 0.0, &out), 1);
    EXPECT_EQ(pset_srf_blend_betw_te_pair(c.cloud.get(), 0, nullptr, c.tes, nullptr, 0.001, 1.0, 0.0, nullptr), 1);
    // The compatible fit runs the first edge against its 3-D curve when its
    // revedge equals its face's flipnorm, the second when they differ: with
    // the wall's normal flipped both fits run the same way (-y), and a
    // sound call passes the fit and reaches the engine, whose fit without
    // fairing (smoothing 0) makes the blend (the steps are tested below).
    c.B.face->flipnorm = 1;
    // A first call leaves the evaluation caches of the faces' surfaces and
    // curves in place (they go with the fixtures).
    pset_srf_blend_betw_te_pair(c.cloud.get(), 0, nullptr, c.tes, nullptr, 0.001, 1.0, 0.0, &out);
    if (out) {
        ks_ob *o = out;
        ks_delete(&o);
        out = nullptr;
    }
    KsCountingMemory mem;
    EXPECT_EQ(pset_srf_blend_betw_te_pair(c.cloud.get(), 0, nullptr, c.tes, nullptr, 0.001, 1.0, 0.0, &out), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_LE(edge_gap(c, out), 1e-3);
    ks_ob *o = out;
    ks_delete(&o);
    EXPECT_EQ(mem.live(), 0u);
}

// The steps after the compatible fit, with the edges' own splines standing
// for the fitted ones: every continuity reaches the engine, whose fit
// without fairing (smoothing 0) makes a blend through both edges; a failed
// selection gives 1.
TEST(PsetBlendFromSplines, ReachesTheEngine)
{
    Corner c;
    const double angles[4] = {0, 0, 0, 0};
    const struct {
        int gA, gB;
    } cons[] = {{0, 0}, {1, 1}, {-1, 2}, {2, 2}, {3, 0}};
    for (const auto &k : cons) {
        c.A.te->gcon = k.gA;
        c.B.te->gcon = k.gB;
        ks_surface *out = nullptr;
        // A first call leaves the evaluation caches of the faces' surfaces
        // and curves in place (they go with the fixtures); the counted call
        // must then give back all it takes.
        pset_blend_from_splines(c.cloud.get(), 0, nullptr, c.tes, c.A.spline(), c.B.spline(), angles, 0.001, 1.0,
                                0.0, &out);
        if (out) {
            ks_ob *o = out;
            ks_delete(&o);
            out = nullptr;
        }
        KsCountingMemory mem;
        EXPECT_EQ(pset_blend_from_splines(c.cloud.get(), 0, nullptr, c.tes, c.A.spline(), c.B.spline(), angles,
                                          0.001, 1.0, 0.0, &out),
                  0)
            << k.gA << " " << k.gB;
        ASSERT_NE(out, nullptr) << k.gA << " " << k.gB;
        EXPECT_LE(edge_gap(c, out), 1e-3) << k.gA << " " << k.gB;
        ks_ob *o = out;
        ks_delete(&o);
        out = nullptr;
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    pset_region box{{0, 0, 0}, {1, 1, 1}, 0.0};
    ks_surface *out = nullptr;
    EXPECT_EQ(pset_blend_from_splines(c.cloud.get(), 7, &box, c.tes, c.A.spline(), c.B.spline(), angles, 0.001,
                                      1.0, 0.0, &out),
              1);
    EXPECT_EQ(pset_blend_from_splines(nullptr, 0, nullptr, c.tes, c.A.spline(), c.B.spline(), angles, 0.001, 1.0,
                                      0.0, &out),
              1);
    // An edge whose face has gone: its end direction cannot be formed.
    ks_tedge *free_te = topotest::efx_free_edge({1, 0, 0}, {1, 1, 0});
    ks_tedge *bad[2] = {free_te, c.B.te};
    EXPECT_EQ(pset_blend_from_splines(c.cloud.get(), 0, nullptr, bad, c.A.spline(), c.B.spline(), angles, 0.001,
                                      1.0, 0.0, &out),
              3);
    topotest::efx_free_tedge(free_te);
}

TEST(PsetBlendFromSplines, RefusedAllocationsLeaveNothing)
{
    Corner c;
    c.A.te->gcon = 2;
    c.B.te->gcon = 1;
    const double angles[4] = {0.1, -0.1, 0.2, 0};
    ks_surface *warm = nullptr; // caches of the fixtures, as above
    const int full = pset_blend_from_splines(c.cloud.get(), 0, nullptr, c.tes, c.A.spline(), c.B.spline(), angles,
                                             0.001, 1.0, 0.0, &warm);
    if (warm) {
        ks_ob *made = warm;
        ks_delete(&made);
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *out = nullptr;
        const int r = pset_blend_from_splines(c.cloud.get(), 0, nullptr, c.tes, c.A.spline(), c.B.spline(), angles,
                                              0.001, 1.0, 0.0, &out);
        if (mem.refusals() == 0) {
            // Nothing refused: the same answer as the unwatched call.
            EXPECT_EQ(r, full);
            EXPECT_EQ(out != nullptr, full == 0);
            if (out) {
                ks_ob *made = out;
                ks_delete(&made);
            }
            EXPECT_EQ(mem.live(), 0u);
            EXPECT_EQ(mem.wrong_sizes(), 0);
            break;
        }
        EXPECT_NE(r, 0) << k;
        EXPECT_EQ(out, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

} // namespace
