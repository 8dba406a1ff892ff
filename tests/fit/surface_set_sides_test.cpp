// Boundary of a set of surfaces, side conditions, corners, point sets and
// span grids of the set fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "fit/surface_set/set_boundary_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "fit/surface_set/span_grid_internal.h"
#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "surface_set_fixtures.h"

namespace {

using settest::Plane;
using settest::rect;

// Side data of four sides with the given segment counts.
struct SideData {
    int ns[4];
    int *cnt[4], *scnt[4];
    double ***pts[4], ***nml[4], ***spt[4];
    double cp[4][3] = {}, cn[4][3] = {};
    explicit SideData(const int *n)
    {
        for (int i = 0; i < 4; ++i)
            ns[i] = n[i];
        ok = ks_srf_set_side_data_alloc(ns, cnt, pts, nml, scnt, spt) == 0;
    }
    ~SideData()
    {
        if (ok)
            ks_srf_set_side_data_free(ns, cnt, pts, nml, scnt, spt);
    }
    bool ok = false;
};

// Segments of four sides: neighbours and codes per side.
struct Segs {
    int n[4];
    std::vector<ks_surface *> srf[4];
    std::vector<int> cond[4];
    ks_surface **sp[4];
    int *cp[4];
    Segs(std::initializer_list<std::vector<ks_surface *>> s, std::initializer_list<std::vector<int>> c)
    {
        int i = 0;
        for (auto &v : s)
            srf[i++] = v;
        i = 0;
        for (auto &v : c)
            cond[i++] = v;
        for (i = 0; i < 4; ++i) {
            n[i] = static_cast<int>(srf[i].size());
            sp[i] = srf[i].data();
            cp[i] = cond[i].data();
        }
    }
    static Segs free_sides() { return Segs({{nullptr}, {nullptr}, {nullptr}, {nullptr}}, {{0}, {0}, {0}, {0}}); }
};

double l1(const double *A, const std::vector<double> &B)
{
    return std::fabs(A[0] - B[0]) + std::fabs(A[1] - B[1]) + std::fabs(A[2] - B[2]);
}

} // namespace

// Two surfaces side by side in u: sides 0 and 2 chain two surface sides,
// sides 1 and 3 one each; the curves run from corner to corner on the
// surfaces, and the region's corners and normals are those of the first
// surface of each chain.
TEST(SurfaceSetBoundary, TwoSurfacesSideBySide)
{
    const Plane a = rect(0.0, 0.0, 2.0, 1.0, 2, 1), b = rect(2.0, 0.0, 2.0, 1.0, 1, 1);
    ks_surface *s[2] = {settest::make(a, 3), settest::make(b, 3)};
    std::vector<double> Q[4] = {a.at(0, 0), b.at(1, 0), b.at(1, 1), a.at(0, 1)};
    double *corners[4] = {Q[0].data(), Q[1].data(), Q[2].data(), Q[3].data()};
    double cp[4][3], cn[4][3];
    ks_curve *crv[4];
    ASSERT_EQ(ks_srf_set_bnd_crvs(2, s, corners, 0.01, cp, cn, crv), 0);
    const int splines[4] = {2, 1, 2, 1};
    for (int i = 0; i < 4; ++i) {
        ASSERT_NE(crv[i], nullptr);
        int k = 0;
        ks_spline *bs = crv[i]->bs0;
        do {
            ++k;
            bs = bs->next;
        } while (bs != crv[i]->bs0);
        EXPECT_EQ(k, splines[i]) << i;
        // Running direction: sides 0 and 2 from u-min to u-max, 1 and 3 from v-min to v-max.
        static const int from[4] = {0, 1, 3, 0}, to[4] = {1, 2, 2, 3};
        double P[3], E[3];
        const double t0 = *crv[i]->bs0->node0->t, t1 = *crv[i]->bs0->prev->noden->t;
        ks_eval1_0(t0, reinterpret_cast<ks_ob *>(crv[i]), P);
        ks_eval1_0(t1, reinterpret_cast<ks_ob *>(crv[i]), E);
        EXPECT_LT(l1(P, Q[from[i]]), 1e-12) << i;
        EXPECT_LT(l1(E, Q[to[i]]), 1e-12) << i;
        // Points along the curve lie on the planes.
        for (int j = 1; j < 10; ++j) {
            ks_eval1_0(t0 + (t1 - t0) * j / 10.0, reinterpret_cast<ks_ob *>(crv[i]), P);
            EXPECT_NEAR(P[2], a.z(P[0], P[1]), 1e-12);
        }
        EXPECT_LT(l1(cp[i], Q[i]), 1e-12) << i;
    }
    // Corners 1 and 2 come from surface b, 0 and 3 from a (same plane).
    EXPECT_LT(l1(cn[0], a.normal(0, 0)), 1e-12);
    EXPECT_LT(l1(cn[1], b.normal(1, 0)), 1e-12);
    double Lc[4];
    ASSERT_EQ(ks_srf_set_corner_spans(crv, Lc), 0);
    // Side 0 and 2: the v spans of length 1 (z changes by -0.05 per unit y).
    const double lv = std::hypot(1.0, 0.05), lu = std::hypot(1.0, 0.1);
    EXPECT_NEAR(Lc[0], lv, 1e-6);
    EXPECT_NEAR(Lc[2], lv, 1e-6);
    // Sides 1 and 3: the end spans of the u curves, both of length 1 (surface a has 2 spans
    // over 2, b one over 2: side 1 touches b's span of length 2).
    EXPECT_NEAR(Lc[1], 2.0 * lu, 1e-6);
    EXPECT_NEAR(Lc[3], lu, 1e-6);
    for (ks_curve *&c : crv)
        ks_db_crv(&c);
    ks_db_srf(&s[0]);
    ks_db_srf(&s[1]);
}

// A corner point farther than x from every surface corner breaks its chain;
// a chain that cannot reach its target within n_srfs steps fails too.
TEST(SurfaceSetBoundary, UnmatchedCornerFails)
{
    const Plane a = rect(0.0, 0.0, 2.0, 1.0, 2, 1), b = rect(2.0, 0.0, 2.0, 1.0, 1, 1);
    ks_surface *s[2] = {settest::make(a, 3), settest::make(b, 3)};
    std::vector<double> Q[4] = {a.at(0, 0), b.at(1, 0), b.at(1, 1), a.at(0, 1)};
    Q[2][1] += 0.5;
    double *corners[4] = {Q[0].data(), Q[1].data(), Q[2].data(), Q[3].data()};
    double cp[4][3], cn[4][3];
    ks_curve *crv[4] = {nullptr, nullptr, nullptr, nullptr};
    EXPECT_EQ(ks_srf_set_bnd_crvs(2, s, corners, 0.01, cp, cn, crv), 1);
    for (ks_curve *c : crv)
        EXPECT_EQ(c, nullptr);
    // The outline of one surface asked of a set with a corner inside: the
    // chain from Q0 never meets Q1 = the middle of the set's top.
    std::vector<double> R[4] = {a.at(0, 0), b.at(1, 0), b.at(0.5, 1), a.at(0, 1)};
    double *c2[4] = {R[0].data(), R[1].data(), R[2].data(), R[3].data()};
    EXPECT_EQ(ks_srf_set_bnd_crvs(2, s, c2, 0.01, cp, cn, crv), 1);
    EXPECT_EQ(ks_srf_set_bnd_crvs(0, s, corners, 0.01, cp, cn, crv), 1);
    ks_db_srf(&s[0]);
    ks_db_srf(&s[1]);
}

// One surface with the default sides: each side one free segment from
// corner to corner on the boundary; corners with the surface's normals;
// with the interior samples six point sets, the last the four corners.
TEST(SurfaceSetSides, SingleSurfaceDefaultSidesSixSets)
{
    const Plane p = rect(1.0, 2.0, 3.0, 2.0, 3, 2);
    ks_surface *S = settest::make(p, 3);
    Segs g = Segs::free_sides();
    SideData sd(g.n);
    ASSERT_TRUE(sd.ok);
    const double x = 0.01;
    ASSERT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, x, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml, sd.scnt,
                               sd.spt),
              0);
    const double corner_uv[4][2] = {{0, 0}, {3, 0}, {3, 2}, {0, 2}};
    static const int from[4] = {0, 1, 3, 0}, to[4] = {1, 2, 2, 3};
    for (int i = 0; i < 4; ++i) {
        const int c = sd.cnt[i][0];
        ASSERT_GE(c, 2);
        EXPECT_EQ(sd.nml[i][0], nullptr);
        EXPECT_EQ(sd.spt[i][0], nullptr);
        EXPECT_EQ(sd.scnt[i][0], 0);
        EXPECT_LT(l1(sd.pts[i][0][0], p.at(corner_uv[from[i]][0], corner_uv[from[i]][1])), 1e-12);
        EXPECT_LT(l1(sd.pts[i][0][c - 1], p.at(corner_uv[to[i]][0], corner_uv[to[i]][1])), 1e-12);
        for (int k = 0; k < c; ++k) {
            const double *P = sd.pts[i][0][k];
            const double u = (P[0] - p.x0) * p.nu / p.W, v = (P[1] - p.y0) * p.nv / p.H;
            EXPECT_NEAR(P[2], p.z(P[0], P[1]), 1e-12);
            EXPECT_TRUE(std::fabs(u) < 1e-12 || std::fabs(u - 3) < 1e-12 || std::fabs(v) < 1e-12 ||
                        std::fabs(v - 2) < 1e-12);
        }
        EXPECT_LT(l1(sd.cp[i], p.at(corner_uv[i][0], corner_uv[i][1])), 1e-12);
        EXPECT_LT(l1(sd.cn[i], p.normal(corner_uv[i][0], corner_uv[i][1])), 1e-12);
    }
    int *sc = nullptr;
    double ***sp = nullptr;
    ks_surface *set[1] = {S};
    ASSERT_EQ(ks_srf_set_sample_all(1, set, 0.5 / std::sqrt(x), 1, &sc, &sp), 0);
    ks_srf_set_tols tols = {0.01, 0.02, 0.03, 0.1, 0.2, 0.3};
    double *dt = nullptr, *at = nullptr;
    int n = 0, *counts = nullptr;
    double ***pts = nullptr, ***nml = nullptr;
    ASSERT_EQ(ks_srf_set_psets(g.n, sd.cnt, sd.pts, sd.nml, sd.scnt, sd.spt, 1, sc, sp, sd.cp, sd.cn, &tols, &dt,
                               &at, &n, &counts, &pts, &nml),
              0);
    EXPECT_EQ(n, 6);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(counts[i], sd.cnt[i][0]);
        EXPECT_EQ(pts[i], sd.pts[i][0]);
        EXPECT_EQ(dt[i], 0.02);
        EXPECT_EQ(at[i], 0.2);
    }
    EXPECT_EQ(counts[4], sc[0]);
    EXPECT_EQ(pts[4], sp[0]);
    EXPECT_EQ(nml[4], nullptr);
    EXPECT_EQ(dt[4], 0.01);
    EXPECT_EQ(at[4], 1.0);
    EXPECT_EQ(counts[5], 4);
    EXPECT_EQ(dt[5], 0.0);
    EXPECT_EQ(at[5], 0.0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(pts[5][i], sd.cp[i]);
        EXPECT_EQ(nml[5][i], sd.cn[i]);
    }
    // The junction points lie on the boundary of the surface: their uv.
    double **uv = ks_al_pdps(4, 2);
    ASSERT_EQ(ks_srf_set_jct_uv(4, pts[5], S, 1e-9, uv), 0);
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(uv[i][0], corner_uv[i][0], 1e-9);
        EXPECT_NEAR(uv[i][1], corner_uv[i][1], 1e-9);
    }
    ks_dal_pdps(&uv, 4, 2);
    ks_srf_set_psets_free(n, &counts, &pts, &nml, &dt, &at);
    EXPECT_EQ(pts, nullptr);
    ks_srf_set_sample_all_free(1, &sc, &sp);
    ks_db_srf(&S);
}

// A neighbour meeting side 0 along its own side 2, with the same direction
// or against it, gives its points, normals and strips in the boundary's
// direction; the strips step into the neighbour.
TEST(SurfaceSetSides, NeighbourAlongASide)
{
    const Plane p = rect(0.0, 0.0, 2.0, 1.0, 2, 1);
    ks_surface *S = settest::make(p, 3);
    for (int against = 0; against < 2; ++against) {
        Plane q = rect(0.0, -1.0, 2.0, 1.0, 2, 1);
        if (against) { // u runs in -x, v in -y: side 0 of the neighbour lies on y = 0
            q.x0 = 2.0;
            q.W = -2.0;
            q.y0 = 0.0;
            q.H = -1.0;
        }
        ks_surface *J = settest::make(q, 3);
        Segs g({{J}, {nullptr}, {nullptr}, {nullptr}}, {{2}, {0}, {0}, {0}});
        SideData sd(g.n);
        ASSERT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                   sd.scnt, sd.spt),
                  0)
            << against;
        const int c = sd.cnt[0][0];
        ASSERT_GE(c, 2);
        ASSERT_NE(sd.nml[0][0], nullptr);
        ASSERT_EQ(sd.scnt[0][0], 6 * c);
        for (int k = 0; k < c; ++k) {
            const double *P = sd.pts[0][0][k];
            EXPECT_NEAR(P[1], 0.0, 1e-12);
            if (k > 0) {
                EXPECT_GT(P[0], sd.pts[0][0][k - 1][0]) << against;
            }
            // The neighbour's normal: the plane's normal, up when the
            // neighbour keeps the orientation, also when both directions flip.
            EXPECT_LT(l1(sd.nml[0][0][k], q.normal(0.5, 0.5)), 1e-12);
            for (int s = 0; s < 6; ++s) {
                const double *X = sd.spt[0][0][k * 6 + s];
                EXPECT_LT(X[1], 0.0) << "into the neighbour";
                EXPECT_NEAR(X[2], q.z(X[0], X[1]), 1e-12);
            }
        }
        EXPECT_NEAR(sd.pts[0][0][0][0], 0.0, 1e-12);
        EXPECT_NEAR(sd.pts[0][0][c - 1][0], 2.0, 1e-12);
        // The corners Q0 and Q1 take the neighbour's points and normals.
        EXPECT_LT(l1(sd.cn[0], q.normal(0.5, 0.5)), 1e-12);
        EXPECT_LT(l1(sd.cn[1], q.normal(0.5, 0.5)), 1e-12);
        // Strip depth: a tenth of the distance to the first inner knot line
        // (v = 1 on a one-span side: the whole height 1 in space).
        const double *last = sd.spt[0][0][5];
        EXPECT_NEAR(std::fabs(last[1]), 0.1 / std::hypot(1.0, 0.05) * (1.0 / std::hypot(1.0, 0.05)) * std::hypot(1.0, 0.05), 2e-3);
        ks_db_srf(&J);
    }
    ks_db_srf(&S);
}

// A free segment followed by a neighbour: the free one ends at the
// neighbour's corner ahead on the boundary; the neighbour's level wins the
// junction point.
TEST(SurfaceSetSides, FreeSegmentEndsAtNextNeighbourCorner)
{
    const Plane p = rect(0.0, 0.0, 4.0, 1.0, 2, 1);
    ks_surface *S = settest::make(p, 3);
    const Plane q = rect(2.0, -1.0, 2.0, 1.0, 1, 1);
    ks_surface *J = settest::make(q, 3);
    Segs g({{nullptr, J}, {nullptr}, {nullptr}, {nullptr}}, {{0, 1}, {0}, {0}, {0}});
    SideData sd(g.n);
    ASSERT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml, sd.scnt,
                               sd.spt),
              0);
    const int c0 = sd.cnt[0][0], c1 = sd.cnt[0][1];
    ASSERT_GE(c0, 2);
    ASSERT_GE(c1, 2);
    EXPECT_NEAR(sd.pts[0][0][c0 - 1][0], 2.0, 1e-9);
    EXPECT_NEAR(sd.pts[0][1][0][0], 2.0, 1e-9);
    EXPECT_NEAR(sd.pts[0][1][c1 - 1][0], 4.0, 1e-9);
    EXPECT_EQ(sd.nml[0][0], nullptr);
    EXPECT_NE(sd.nml[0][1], nullptr);
    EXPECT_EQ(sd.spt[0][1], nullptr);
    for (int e = 0; e < 3; ++e)
        EXPECT_EQ(sd.pts[0][0][c0 - 1][e], sd.pts[0][1][0][e]);
    // The merged side: codes at the segment ends, the junction once from
    // each segment, the first sample of the normal-carrying segment coded.
    int n = 0, *codes = nullptr;
    double **mp = nullptr, **mn = nullptr;
    ASSERT_EQ(ks_srf_set_side_merge(2, sd.cnt[0], sd.pts[0], sd.nml[0], &n, &mp, &mn, &codes), 0);
    ASSERT_EQ(n, c0 + c1);
    for (int k = 0; k < n; ++k) {
        const int want = k == 0 || k == c0 || k == n - 1 ? 1 : 0;
        EXPECT_EQ(codes[k], want) << k;
        EXPECT_EQ(mp[k], k < c0 ? sd.pts[0][0][k] : sd.pts[0][1][k - c0]);
        EXPECT_EQ(mn[k] != nullptr, k >= c0);
    }
    ks_srf_set_side_merge_free(n, &mp, &mn, &codes);
    // Point sets: 4 + 1 segments, no strips, one surface: 7; the junction
    // set holds the four corners and the inner junction with its normal.
    int *sc = nullptr;
    double ***sp = nullptr;
    ks_surface *set[1] = {S};
    ASSERT_EQ(ks_srf_set_sample_all(1, set, 5.0, 1, &sc, &sp), 0);
    ks_srf_set_tols tols = {0.01, 0.02, 0.03, 0.1, 0.2, 0.3};
    double *dt = nullptr, *at = nullptr;
    int ns = 0, *counts = nullptr;
    double ***pts = nullptr, ***nml = nullptr;
    ASSERT_EQ(ks_srf_set_psets(g.n, sd.cnt, sd.pts, sd.nml, sd.scnt, sd.spt, 1, sc, sp, sd.cp, sd.cn, &tols, &dt,
                               &at, &ns, &counts, &pts, &nml),
              0);
    EXPECT_EQ(ns, 7);
    EXPECT_EQ(counts[ns - 1], 5);
    EXPECT_EQ(pts[ns - 1][1], sd.pts[0][1][0]);
    EXPECT_EQ(nml[ns - 1][1], sd.nml[0][1][0]);
    ks_srf_set_psets_free(ns, &counts, &pts, &nml, &dt, &at);
    ks_srf_set_sample_all_free(1, &sc, &sp);
    ks_db_srf(&J);
    ks_db_srf(&S);
}

// The boundary curve runs across a neighbour (negative code): a free
// segment ends where the curve enters it, the crossing segment where it
// leaves, and the samples are the neighbour's points under the curve.
TEST(SurfaceSetSides, CrossingSegmentBetweenFreeOnes)
{
    Plane p = rect(0.0, 0.0, 4.0, 1.0, 4, 1);
    p.a = p.b = p.c = 0.0;
    ks_surface *S = settest::make(p, 3);
    Plane q = rect(1.0, -0.5, 2.0, 1.0, 2, 1);
    q.a = q.b = q.c = 0.0;
    ks_surface *J = settest::make(q, 3);
    Segs g({{nullptr, J, nullptr}, {nullptr}, {nullptr}, {nullptr}}, {{-1, -3, 0}, {0}, {0}, {0}});
    SideData sd(g.n);
    ASSERT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, 0.001, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml, sd.scnt,
                               sd.spt),
              0);
    const int c0 = sd.cnt[0][0], c1 = sd.cnt[0][1], c2 = sd.cnt[0][2];
    EXPECT_NEAR(sd.pts[0][0][c0 - 1][0], 1.0, 1e-6);
    EXPECT_NEAR(sd.pts[0][1][0][0], 1.0, 1e-6);
    EXPECT_NEAR(sd.pts[0][1][c1 - 1][0], 3.0, 1e-6);
    EXPECT_NEAR(sd.pts[0][2][c2 - 1][0], 4.0, 1e-12);
    ASSERT_NE(sd.nml[0][1], nullptr);
    EXPECT_EQ(sd.scnt[0][1], 6 * c1);
    for (int k = 0; k < c1; ++k) {
        EXPECT_NEAR(sd.pts[0][1][k][1], 0.0, 1e-6);
        EXPECT_NEAR(sd.nml[0][1][k][2], 1.0, 1e-12);
        // Side 0: outward, T x N = -y.
        EXPECT_LT(sd.spt[0][1][k * 6 + 5][1], 0.0);
    }
    ks_db_srf(&J);
    ks_db_srf(&S);
}

// Failure codes of the set fit's sides, each with the side data cleared.
TEST(SurfaceSetSides, FailureCodes)
{
    const Plane p = rect(0.0, 0.0, 2.0, 1.0, 2, 1);
    ks_surface *S = settest::make(p, 3);
    ks_surface *far = settest::make(rect(10.0, 10.0, 1.0, 1.0, 1, 1), 3);
    struct Case {
        Segs g;
        int code;
    } cases[] = {
        // A free segment whose next neighbour lies nowhere on the boundary.
        {Segs({{nullptr}, {nullptr}, {nullptr, far}, {nullptr}}, {{0}, {0}, {0, 1}, {0}}), 1},
        // No side of the neighbour passes through the segment's start.
        {Segs({{nullptr}, {far}, {nullptr}, {nullptr}}, {{0}, {1}, {0}, {0}}), 3},
        // A crossing neighbour farther than the match distance.
        {Segs({{nullptr}, {nullptr}, {far}, {nullptr}}, {{0}, {0}, {-2}, {0}}), 7},
    };
    for (Case &c : cases) {
        SideData sd(c.g.n);
        EXPECT_EQ(ks_srf_set_sides(S, nullptr, c.g.n, c.g.sp, c.g.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                   sd.scnt, sd.spt),
                  c.code);
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < sd.ns[i]; ++j) {
                EXPECT_EQ(sd.cnt[i][j], 0);
                EXPECT_EQ(sd.pts[i][j], nullptr);
            }
    }
    // Without a single surface the curves are required.
    Segs g = Segs::free_sides();
    SideData sd(g.n);
    EXPECT_EQ(ks_srf_set_sides(nullptr, nullptr, g.n, g.sp, g.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                               sd.scnt, sd.spt),
              1);
    EXPECT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, NAN, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml, sd.scnt,
                               sd.spt),
              1);
    ks_db_srf(&far);
    ks_db_srf(&S);
}

// The refit: a neighbour with a negative code is taken along its side with
// points and normals, and ranks as 0 at the corner, where a code-1
// neighbour on the other side wins.
TEST(SurfaceSetSides, RefitNegativeCodeAlongASide)
{
    const Plane p = rect(0.0, 0.0, 2.0, 1.0, 2, 1);
    ks_surface *S = settest::make(p, 3);
    Plane q = rect(0.0, -1.0, 2.0, 1.0, 2, 1);
    q.b = 0.3; // kinks along y = 0: another normal
    ks_surface *J0 = settest::make(q, 3);
    // Neighbour of side 1 (x = 2): its side 3 at x = 2.
    Plane r = rect(2.0, 0.0, 1.0, 1.0, 1, 1);
    r.a = 0.0;
    r.h = 0.7;
    ks_surface *J1 = settest::make(r, 3);
    Segs g({{J0}, {J1}, {nullptr}, {nullptr}}, {{-1}, {1}, {0}, {0}});
    SideData sd(g.n);
    ASSERT_EQ(ks_srf_set_sides_refit(S, g.n, g.sp, g.cp, 0.001, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml, sd.scnt,
                                     sd.spt),
              0);
    ASSERT_NE(sd.nml[0][0], nullptr);
    EXPECT_EQ(sd.spt[0][0], nullptr);
    EXPECT_LT(l1(sd.nml[0][0][0], q.normal(0, 0)), 1e-12);
    // Corner Q1: side 0 (level 0 in the refit) against side 1 (level 1).
    EXPECT_LT(l1(sd.cp[1], r.at(0, 0)), 1e-9);
    EXPECT_LT(l1(sd.cn[1], r.normal(0, 0)), 1e-9);
    // Four free sides give the surface's own outline, corners and normals.
    Segs f = Segs::free_sides();
    SideData fd(f.n);
    ASSERT_EQ(ks_srf_set_sides_refit(S, f.n, f.sp, f.cp, 0.001, 6, fd.cp, fd.cn, fd.cnt, fd.pts, fd.nml, fd.scnt,
                                     fd.spt),
              0);
    EXPECT_LT(l1(fd.cp[2], p.at(2, 1)), 1e-12);
    EXPECT_LT(l1(fd.cn[2], p.normal(2, 1)), 1e-12);
    ks_db_srf(&J1);
    ks_db_srf(&J0);
    ks_db_srf(&S);
}

// The refit bounds a free segment by the next neighbour's corner with the
// smallest parameter, also behind the current point; the set fit takes the
// next corner ahead.
TEST(SurfaceSetSides, FreeSegmentEndRefitAndSetFitDiffer)
{
    const Plane p = rect(0.0, 0.0, 4.0, 1.0, 4, 1);
    ks_surface *S = settest::make(p, 3);
    // The neighbour's corners at x = 0 .. 2 along y = 0 are behind nothing
    // at the start, so both agree on x = 2 there: shift the test to a
    // neighbour whose first corner lies at the boundary start.
    const Plane q = rect(0.0, -1.0, 2.0, 1.0, 1, 1);
    ks_surface *J = settest::make(q, 3);
    Segs g({{nullptr, J}, {nullptr}, {nullptr}, {nullptr}}, {{0, 1}, {0}, {0}, {0}});
    {
        SideData sd(g.n);
        // Set fit: the corner at x = 0 lies within G of the current point, so
        // x = 2 bounds the free segment; the neighbour then starts at x = 2
        // with its side 2 ending there, and the boundary's end (x = 4) is
        // not on that side.
        EXPECT_EQ(ks_srf_set_sides(S, nullptr, g.n, g.sp, g.cp, 0.01, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                   sd.scnt, sd.spt),
                  4);
    }
    {
        SideData sd(g.n);
        // Refit: the corner at x = 0 has the smallest parameter: the free
        // segment is empty and fails to sample.
        EXPECT_EQ(ks_srf_set_sides_refit(S, g.n, g.sp, g.cp, 0.001, 6, sd.cp, sd.cn, sd.cnt, sd.pts, sd.nml,
                                         sd.scnt, sd.spt),
                  2);
    }
    ks_db_srf(&J);
    ks_db_srf(&S);
}

// Corners where both sides carry normals: the side whose point sits on a
// corner of its neighbour wins point and normal.
TEST(SurfaceSetCorners, NeighbourCornerWins)
{
    double a[3] = {0, 0, 0}, b[3] = {0.5, 0, 0}, na[3] = {0, 0, 1}, nb[3] = {0, 1, 0};
    // Q0: A = side 3 first segment first sample, B = side 0 first segment first sample.
    double s0[3] = {9, 9, 9}, s1[3] = {9, 9, 9}, s2[3] = {9, 9, 9};
    double *p0[1] = {b}, *p3[1] = {a}, *n0[1] = {nb}, *n3[1] = {na};
    double *p1[1] = {s0}, *p2[1] = {s1}, *dummy[1] = {s2};
    (void)dummy;
    int one[4] = {1, 1, 1, 1};
    int c0[1] = {1}, c1[1] = {1}, c2[1] = {1}, c3[1] = {1};
    int *cnt[4] = {c0, c1, c2, c3};
    double **pp0[1] = {p0}, **pp1[1] = {p1}, **pp2[1] = {p2}, **pp3[1] = {p3};
    double ***pts[4] = {pp0, pp1, pp2, pp3};
    double **nn0[1] = {n0}, **nn1[1] = {nullptr}, **nn2[1] = {nullptr}, **nn3[1] = {n3};
    double ***nml[4] = {nn0, nn1, nn2, nn3};
    // Side 0's neighbour has a corner at b, side 3's none at a.
    ks_surface *Jb = settest::make(rect(0.5, -1.0, 1.0, 1.0, 1, 1), 1);
    ks_surface *Ja = settest::make(rect(-5.0, -5.0, 1.0, 1.0, 1, 1), 1);
    ks_surface *s_0[1] = {Jb}, *s_1[1] = {nullptr}, *s_2[1] = {nullptr}, *s_3[1] = {Ja};
    ks_surface **srf[4] = {s_0, s_1, s_2, s_3};
    int k0[1] = {2}, k1[1] = {0}, k2[1] = {0}, k3[1] = {2};
    int *cond[4] = {k0, k1, k2, k3};
    double cp[4][3] = {}, cn[4][3] = {};
    // b sits 0.5 above Jb's corner (0.5, -1 .. 0)? Jb's corners: (0.5,-1), (1.5,-1), (1.5,0), (0.5,0) in x, y.
    b[2] = 0.5 + 0.1 * 0.5; // on Jb's plane z at (0.5, 0)
    ks_srf_set_corners(nullptr, one, srf, cond, 1e-9, 0, cnt, pts, nml, cp, cn);
    EXPECT_EQ(a[0], 0.5) << "A takes B's point";
    EXPECT_EQ(a[2], b[2]);
    EXPECT_EQ(na[1], 1.0) << "and B's normal";
    EXPECT_EQ(cp[0][0], 0.5);
    EXPECT_EQ(cn[0][1], 1.0);
    ks_db_srf(&Ja);
    ks_db_srf(&Jb);
}

// Position-only data against a free side: the neighbour's point wins; two
// free sides meet at their midpoint (corner Q0: side 3's first sample A,
// side 0's first sample B).
TEST(SurfaceSetCorners, FreeAndPositionOnlySides)
{
    for (int with_nb = 0; with_nb < 2; ++with_nb) {
        double pt[4][2][3] = {{{1, 0, 0}, {5, 0, 0}}, {{5, 0, 0}, {5, 5, 0}}, {{0, 5, 0}, {5, 5, 0}}, {{0, 0, 0}, {0, 5, 0}}};
        double *row[4][2];
        double **pp[4][1];
        double ***pts[4];
        double **nn[4][1] = {{nullptr}, {nullptr}, {nullptr}, {nullptr}};
        double ***nml[4];
        int c[4][1] = {{2}, {2}, {2}, {2}};
        int *cnt[4];
        for (int i = 0; i < 4; ++i) {
            row[i][0] = pt[i][0];
            row[i][1] = pt[i][1];
            pp[i][0] = row[i];
            pts[i] = pp[i];
            nml[i] = nn[i];
            cnt[i] = c[i];
        }
        int one[4] = {1, 1, 1, 1};
        ks_surface *J = settest::make(rect(0.0, -1.0, 1.0, 1.0, 1, 1), 1);
        ks_surface *s_0[1] = {with_nb ? J : nullptr}, *s_x[1] = {nullptr}, *s_y[1] = {nullptr}, *s_3[1] = {nullptr};
        ks_surface **srf[4] = {s_0, s_x, s_y, s_3};
        int k[4][1] = {{0}, {0}, {0}, {0}};
        int *cond[4] = {k[0], k[1], k[2], k[3]};
        double cp[4][3] = {}, cn[4][3] = {{7, 7, 7}};
        ks_srf_set_corners(nullptr, one, srf, cond, 1e-9, 0, cnt, pts, nml, cp, cn);
        EXPECT_EQ(pt[3][0][0], with_nb ? 1.0 : 0.5);
        EXPECT_EQ(pt[0][0][0], with_nb ? 1.0 : 0.5);
        EXPECT_EQ(cp[0][0], with_nb ? 1.0 : 0.5);
        EXPECT_EQ(cn[0][0], 7.0) << "no normals: the earlier corner normal stays";
        // Q2: both free, the midpoint of equal points.
        EXPECT_EQ(cp[2][0], 5.0);
        ks_db_srf(&J);
    }
}

// A junction point off the parameter surface's boundary has no uv.
TEST(SurfaceSetCorners, JunctionUvOffTheBoundaryFails)
{
    const Plane p = rect(0.0, 0.0, 2.0, 1.0, 2, 1);
    ks_surface *S = settest::make(p, 3);
    std::vector<double> on = p.at(1.5, 0.0), off = p.at(1.0, 0.5);
    double *pts[2] = {on.data(), off.data()};
    double **uv = ks_al_pdps(2, 2);
    EXPECT_EQ(ks_srf_set_jct_uv(1, pts, S, 1e-9, uv), 0);
    EXPECT_NEAR(uv[0][0], 1.5, 1e-9);
    EXPECT_EQ(uv[0][1], 0.0);
    EXPECT_EQ(ks_srf_set_jct_uv(2, pts, S, 1e-3, uv), 1);
    ks_dal_pdps(&uv, 2, 2);
    ks_db_srf(&S);
}

TEST(SurfaceSetCorners, MergeRefusesCountsThatDoNotAddUp)
{
    double P[3] = {0, 0, 0};
    double *row[1] = {P};
    double **pts[2] = {row, nullptr};
    int counts[2] = {1, 2};
    int n = 0, *codes = nullptr;
    double **mp = nullptr, **mn = nullptr;
    EXPECT_EQ(ks_srf_set_side_merge(2, counts, pts, nullptr, &n, &mp, &mn, &codes), 1);
    counts[1] = -1;
    pts[1] = row;
    EXPECT_EQ(ks_srf_set_side_merge(2, counts, pts, nullptr, &n, &mp, &mn, &codes), 1);
    EXPECT_EQ(mp, nullptr);
}

// Span grid: counts per span from the longer of two opposite sides; with
// interior set a one-span degree-1 surface keeps 3 columns off the edges;
// rows in serpentine order with uv matching the points.
TEST(SurfaceSetSpanGrid, InteriorGridAndSerpentineOrder)
{
    Plane p = rect(0.0, 0.0, 1.0, 1.0, 1, 1);
    ks_surface *S = settest::make(p, 1);
    int n = 0;
    double **pts = nullptr, **uv = nullptr;
    ASSERT_EQ(ks_srf_set_sample(S, nullptr, 0.5, 1, &n, &pts, &uv), 0);
    EXPECT_EQ(n, 9); // minimum 4 per span: U = V = 3
    const double want_u[3] = {0.25, 0.5, 0.75};
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int at = r * 3 + c;
            const double u = r % 2 ? want_u[2 - c] : want_u[c];
            EXPECT_NEAR(uv[at][0], u, 1e-15) << at;
            EXPECT_NEAR(uv[at][1], want_u[r], 1e-15) << at;
            EXPECT_LT(settest::dist3(pts[at], p.at(uv[at][0], uv[at][1])), 1e-12);
        }
    ks_dal_pdps(&pts, n, 3);
    ks_dal_pdps(&uv, n, 2);
    // The full grid takes the boundary rows and columns too: 5 x 5.
    ASSERT_EQ(ks_srf_set_sample(S, nullptr, 0.5, 0, &n, &pts, nullptr), 0);
    EXPECT_EQ(n, 25);
    EXPECT_LT(settest::dist3(pts[0], p.at(0, 0)), 1e-12);
    EXPECT_LT(settest::dist3(pts[24], p.at(1, 1)), 1e-12); // row 4 runs forward
    ks_dal_pdps(&pts, n, 3);
    ks_db_srf(&S);
}

TEST(SurfaceSetSpanGrid, DensityAndLongerSideDecide)
{
    // A bicubic of 2 x 1 spans, 20 long in x, 1 in y: at density 0.5 each u
    // span (length 10) gets 5 samples... at least m + 1 = 4, at most 30.
    Plane p = rect(0.0, 0.0, 20.0, 1.0, 2, 1);
    p.a = p.b = p.c = 0.0;
    ks_surface *S = settest::make(p, 3);
    int n = 0;
    double **pts = nullptr, **uv = nullptr;
    ASSERT_EQ(ks_srf_set_sample(S, nullptr, 0.5, 0, &n, &pts, &uv), 0);
    // u: 5 + 5 + 1 = 11 values; v: one span of length 1, count 4: 5 values.
    EXPECT_EQ(n, 11 * 5);
    ks_dal_pdps(&pts, n, 3);
    ks_dal_pdps(&uv, n, 2);
    // Density 100: 2000 x 100 places exceed 5000: scaled down, then the
    // span maxima 30 apply.
    ASSERT_EQ(ks_srf_set_sample(S, nullptr, 100.0, 0, &n, &pts, nullptr), 0);
    EXPECT_LE(n, 61 * 31);
    EXPECT_GE(n, 5 * 5);
    ks_dal_pdps(&pts, n, 3);
    ks_db_srf(&S);
    // Sides shorter than KS_tol_dist count as length 1.
    Plane t = rect(0.0, 0.0, 1e-8, 1e-8, 1, 1);
    ks_surface *T = settest::make(t, 1);
    ASSERT_EQ(ks_srf_set_sample(T, nullptr, 6.0, 0, &n, &pts, nullptr), 0);
    // The density is that of unit sides; each span keeps its minimum 4.
    EXPECT_EQ(n, 5 * 5);
    ks_dal_pdps(&pts, n, 3);
    ks_db_srf(&T);
    // Opposite sides of different length: the longer one sets the count.
    std::vector<double> q = {0, 0, 0, 1, 0, 0, 0, 1, 0, 20, 1, 0};
    ks_surface *K = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, q);
    ASSERT_EQ(ks_srf_set_sample(K, nullptr, 1.0, 0, &n, &pts, nullptr), 0);
    EXPECT_EQ(n, (20 + 1) * (19 + 1)); // u: 20 from the long side; v: hypot(19, 1) ~ 19.03: 19
    ks_dal_pdps(&pts, n, 3);
    ks_db_srf(&K);
}

TEST(SurfaceSetSpanGrid, SampleAllAndBadInput)
{
    ks_surface *A = settest::make(rect(0.0, 0.0, 1.0, 1.0, 1, 1), 3);
    ks_surface *B = settest::make(rect(1.0, 0.0, 1.0, 1.0, 1, 1), 3);
    ks_surface *set[2] = {A, B};
    int *c = nullptr;
    double ***p = nullptr;
    ASSERT_EQ(ks_srf_set_sample_all(2, set, 3.0, 1, &c, &p), 0);
    EXPECT_EQ(c[0], 9);
    EXPECT_EQ(c[1], 9);
    EXPECT_GT(p[1][0][0], 1.0);
    ks_srf_set_sample_all_free(2, &c, &p);
    EXPECT_EQ(c, nullptr);
    ks_surface *bad[2] = {A, nullptr};
    EXPECT_EQ(ks_srf_set_sample_all(2, bad, 3.0, 1, &c, &p), 1);
    int n = 0;
    double **q = nullptr;
    EXPECT_NE(ks_srf_set_sample(A, nullptr, NAN, 1, &n, &q, nullptr), 0);
    EXPECT_NE(ks_srf_set_sample(A, nullptr, -1.0, 1, &n, &q, nullptr), 0);
    EXPECT_EQ(q, nullptr);
    ks_db_srf(&A);
    ks_db_srf(&B);
}

// The side of a neighbour through a point: mode 1 anywhere along a side with
// the tangent test, mode 2 only at a side's ends, mode 0 without tangents.
TEST(SurfaceSetMatching, SideMatchModes)
{
    const Plane q = rect(2.0, -1.0, 2.0, 1.0, 1, 1); // side 2 on y = 0, x from 2 to 4
    ks_surface *J = settest::make(q, 3);
    const std::vector<double> mid = q.at(0.5, 1.0), end = q.at(1.0, 1.0);
    const double fwd[3] = {1, 0, 0.1}, back[3] = {-1, 0, -0.1}, up[3] = {0, 1, 0};
    struct Case {
        const std::vector<double> *P;
        const double *T;
        int mode, rc, M, rev;
        double l;
    } cases[] = {
        {&mid, fwd, 1, 0, 2, 0, 0.5}, {&mid, back, 1, 0, 2, 1, 0.5}, {&mid, up, 1, 1, 0, 0, 0},
        {&mid, fwd, 2, 1, 0, 0, 0},   {&end, back, 2, 0, 2, 1, 1.0}, {&end, up, 2, 0, 1, 0, 1.0},
        {&mid, up, 0, 0, 2, 0, 0.5},
    };
    for (const Case &c : cases) {
        int M = -1, rev = -1;
        double l = -1;
        ks_spline *S = nullptr;
        EXPECT_EQ(ks_srf_side_match(J, c.P->data(), c.T, 0.01, c.mode, &M, &rev, &S, &l), c.rc) << c.mode;
        if (c.rc == 0) {
            EXPECT_EQ(M, c.M) << c.mode;
            EXPECT_EQ(rev, c.rev) << c.mode;
            EXPECT_NEAR(l, c.l, 1e-9) << c.mode;
            EXPECT_EQ(S != nullptr, c.mode != 0);
        }
        if (S)
            ks_db_bs(&S);
    }
    ks_db_srf(&J);
}

// The next neighbour's start on the boundary curve: the nearest corner
// ahead of the current point and farther than G from it.
TEST(SurfaceSetMatching, NextStartCornerAhead)
{
    Plane p = rect(0.0, 0.0, 4.0, 1.0, 4, 1);
    p.a = p.b = 0.0;
    Plane q = rect(2.0, -1.0, 1.0, 1.0, 1, 1);
    q.a = q.b = 0.0;
    ks_surface *S = settest::make(p, 3);
    ks_surface *J = settest::make(q, 3);
    ks_curve *g = ks_bld_crv(3);
    ks_crv_app_bs(g, ks_srf_side_bs(S, 0));
    double K = 0, uv[2] = {0, 0};
    ASSERT_EQ(ks_srf_set_next_start(g, J, 0, 0.01, 0.0, &K, uv), 0);
    EXPECT_NEAR(K, 2.0, 1e-9);
    EXPECT_EQ(uv[0], 0.0);
    EXPECT_EQ(uv[1], 1.0);
    ASSERT_EQ(ks_srf_set_next_start(g, J, 0, 0.01, 2.0, &K, uv), 0);
    EXPECT_NEAR(K, 3.0, 1e-9);
    EXPECT_EQ(uv[0], 1.0);
    EXPECT_EQ(uv[1], 1.0);
    EXPECT_EQ(ks_srf_set_next_start(g, J, 0, 0.01, 3.0, &K, uv), 1);
    EXPECT_EQ(ks_srf_set_next_start(g, nullptr, 0, 0.01, 0.0, &K, uv), 1);
    // Crossing mode: a neighbour across the curve, entered at x = 2 and left at x = 3.
    Plane r = rect(2.0, -0.5, 1.0, 1.0, 1, 1);
    r.a = r.b = 0.0;
    ks_surface *X = settest::make(r, 3);
    ASSERT_EQ(ks_srf_set_next_start(g, X, 1, 0.001, 0.0, &K, uv), 0);
    EXPECT_NEAR(K, 2.0, 1e-6);
    EXPECT_NEAR(uv[0], 0.0, 1e-12);
    EXPECT_NEAR(uv[1], 0.5, 1e-6);
    ASSERT_EQ(ks_srf_set_next_start(g, X, 1, 0.001, 2.0, &K, uv), 0);
    EXPECT_NEAR(K, 3.0, 1e-6);
    EXPECT_NEAR(uv[0], 1.0, 1e-12);
    ks_db_srf(&X);
    ks_db_crv(&g);
    ks_db_srf(&J);
    ks_db_srf(&S);
}

// Point-on tests: the ends win over a nearer closest point; L1 distances.
TEST(SurfaceSetMatching, PointOnTests)
{
    Plane p = rect(0.0, 0.0, 4.0, 1.0, 4, 1);
    p.a = p.b = 0.0;
    ks_surface *S = settest::make(p, 3);
    ks_spline *bs = ks_srf_side_bs(S, 0);
    double t = -1, Q[3], T[3];
    const double near_start[3] = {0.004, 0.004, 0.5};
    ASSERT_EQ(ks_srf_set_pt_on_bs(bs, near_start, 0.01, &t, Q, T), 0);
    EXPECT_EQ(t, 0.0);
    EXPECT_NEAR(T[0], 1.0, 1e-12);
    // L1: 0.006 + 0.006 > 0.01 although the Euclidean distance is below.
    const double off[3] = {2.0, 0.006, 0.506};
    EXPECT_EQ(ks_srf_set_pt_on_bs(bs, off, 0.01, &t, Q, T), 1);
    const double on[3] = {2.5, 0.004, 0.504};
    ASSERT_EQ(ks_srf_set_pt_on_bs(bs, on, 0.01, &t, Q, nullptr), 0);
    EXPECT_NEAR(t, 2.5, 1e-9);
    double uv[2];
    const double above[3] = {1.0, 0.5, 0.5 + 0.009};
    EXPECT_EQ(ks_srf_set_pt_on_srf(S, above, 0.01, uv), 0);
    EXPECT_NEAR(uv[0], 1.0, 1e-9);
    EXPECT_EQ(ks_srf_set_pt_on_srf(S, above, 0.005, uv), 1);
    const double bad[3] = {NAN, 0, 0};
    EXPECT_EQ(ks_srf_set_pt_on_bs(bs, bad, 0.01, &t, Q, T), 1);
    EXPECT_EQ(ks_srf_side_bs(S, 4), nullptr);
    EXPECT_EQ(ks_srf_side_bs(S, -1), nullptr);
    ks_db_bs(&bs);
    ks_db_srf(&S);
}
