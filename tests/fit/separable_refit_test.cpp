// Separable least-squares refits of a surface and of its offsets, and the
// knot utilities of the surface record they use.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fit/surface_knots.h"
#include "fit/surface_offset_fit.h"
#include "fit/surface_refit/separable_refit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/iterations/foot_iteration.h"
#include "surface_fixtures.h"

namespace {

struct SeparableRefit : BalancedMemoryTest {};

// A bicubic over [0, 1] x [0, 2] with u knot 0.5 and v knot 0.7.
SurfacePtr freeform()
{
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {i * 0.25, j * 0.5, 0.3 * std::sin(i + 2.0 * j) + 0.1 * i * j});
    return srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 1, 1, 1}, {0, 0, 0, 0.7, 2, 2, 2}, pts);
}

// Largest and mean distance of the target at an n x n grid of a's domain
// (the point of a, moved by d along a's unit normal) from b, by closest
// points on b.
struct Gap {
    double max = 0, mean = 0;
};
Gap gap(ks_surface *a, ks_surface *b, double d, int n)
{
    const double u0 = *a->node0->u, u1 = *a->noden->u, v0 = *a->node0->v, v1 = *a->noden->v;
    Gap g;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const double u = u0 + (u1 - u0) * i / (n - 1), v = v0 + (v1 - v0) * j / (n - 1);
            double P[3], N[3], Q[3];
            ks_eval2_0normal(u, v, a, (u < u1 ? 0 : 1) + (v < v1 ? 1 : 3), P, N);
            for (int k = 0; k < 3; ++k)
                P[k] += d * N[k];
            double uu = u, vv = v;
            ks_pt_nrm_srf_it2(b, P, &uu, &vv, nullptr);
            ks_eval2_0(uu, vv, b, Q);
            const double e = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) +
                                       (P[1] - Q[1]) * (P[1] - Q[1]) +
                                       (P[2] - Q[2]) * (P[2] - Q[2]));
            g.max = std::max(g.max, e);
            g.mean += e / (n * n);
        }
    return g;
}

std::vector<double> domain_part(const std::vector<double> &k, int m)
{
    return std::vector<double>(k.begin() + (m - 1), k.end() - (m - 1));
}

// Multiplicity of each distinct value in a knot list.
int multiplicity(const std::vector<double> &k, double x)
{
    return static_cast<int>(std::count(k.begin(), k.end(), x));
}

TEST_F(SeparableRefit, KnotVectorIntoAnArrayAndMultiplicities)
{
    SurfacePtr s = freeform();
    double buf[16];
    std::fill(buf, buf + 16, -7.0);
    // u: degree 3, knots 0 0 0 0.5 1 1 1 with knots[0] the first domain knot.
    ks_kn_srf_to_ary(s.get(), buf + 4, 0);
    EXPECT_EQ(std::vector<double>(buf + 2, buf + 9), (std::vector<double>{0, 0, 0, 0.5, 1, 1, 1}));
    EXPECT_EQ(buf[1], -7.0) << "nothing before the leading knots";
    EXPECT_EQ(buf[9], -7.0) << "nothing after the last knot";
    std::fill(buf, buf + 16, -7.0);
    ks_kn_srf_to_ary(s.get(), buf + 2, 1);
    EXPECT_EQ(std::vector<double>(buf, buf + 7), (std::vector<double>{0, 0, 0, 0.7, 2, 2, 2}));
    ks_kn_srf_to_ary(nullptr, buf, 0);
    ks_kn_srf_to_ary(s.get(), nullptr, 0);

    EXPECT_EQ(ks_mlt_kn_srf(nullptr, 0), 0);
    EXPECT_EQ(ks_mlt_kn_srf(nullptr, 1), 0);
    EXPECT_EQ(ks_mlt_kn_srf(s->node0, 0), 3) << "clamped start";
    EXPECT_EQ(ks_mlt_kn_srf(s->node0->unext, 0), 1);
    EXPECT_EQ(ks_mlt_kn_srf(s->node0->vnext, 1), 1);
    EXPECT_EQ(ks_mlt_kn_srf(s->noden, 1), 3);
}

TEST_F(SeparableRefit, RefitOfABicubicMeetsTheTolerance)
{
    SurfacePtr s = freeform();
    double maxdev = -1, meandev = -1, mincos = -1;
    int count = -1, err = -1;
    SurfacePtr r(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, 1e-4, 0.999, &maxdev, &mincos,
                                         &meandev, &count, &err));
    ASSERT_TRUE(r);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(r->ratu, 0);
    EXPECT_EQ(r->ratv, 0);
    EXPECT_EQ(ks_check(r.get()), 0);
    EXPECT_LT(maxdev, 1e-4);
    EXPECT_GE(mincos, 0.999);
    EXPECT_GT(count, 0);
    EXPECT_LE(meandev, maxdev);
    EXPECT_LT(gap(s.get(), r.get(), 0.0, 30).max, 1e-4);
}

TEST_F(SeparableRefit, FirstTemplateTakesTheInputsKnots)
{
    // A bicubic with a full-multiplicity u knot at 0.5: it enters the cubic
    // template twice.  tol 0 returns the first fit unmeasured.
    std::vector<double> pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 7; ++i)
            pts.insert(pts.end(), {i / 6.0, j / 3.0, 0.1 * ((i * j) % 3)});
    SurfacePtr s =
        srftest::surface(3, 3, 3, {0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
    int err = -1;
    SurfacePtr r(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr, &err));
    ASSERT_TRUE(r);
    EXPECT_EQ(err, 0);
    const auto uk = domain_part(srftest::u_knots(r.get()), 3);
    EXPECT_EQ(multiplicity(uk, 0.5), 2);
    EXPECT_EQ(uk.size(), 4u) << "0, 0.5, 0.5, 1";

    // nu 3, nv 0: three equal u spans and the input's v knots.
    SurfacePtr f = freeform();
    SurfacePtr t(ks_srf_fit_pts_norm_lsq(f.get(), nullptr, 3, 0, 0, 0, nullptr, nullptr, nullptr,
                                         nullptr, &err));
    ASSERT_TRUE(t);
    const auto tu = domain_part(srftest::u_knots(t.get()), 3);
    ASSERT_EQ(tu.size(), 4u);
    EXPECT_EQ(tu[0], 0.0);
    EXPECT_NEAR(tu[1], 1.0 / 3, 1e-15);
    EXPECT_NEAR(tu[2], 2.0 / 3, 1e-15);
    EXPECT_EQ(tu[3], 1.0);
    EXPECT_EQ(domain_part(srftest::v_knots(t.get()), 3), (std::vector<double>{0, 0.7, 2}));
}

TEST_F(SeparableRefit, WithoutNormalTestAMeanBelowATenthOfTheToleranceSuffices)
{
    // A bilinear net with a spike: the cubic template cannot follow its
    // crease, so the first fit's error is large near the spike only.
    std::vector<double> pts;
    for (int j = 0; j <= 8; ++j)
        for (int i = 0; i <= 8; ++i)
            pts.insert(pts.end(), {i / 8.0, j / 8.0, (i == 4 && j == 4) ? 0.2 : 0.0});
    std::vector<double> k;
    for (int i = 0; i <= 8; ++i)
        k.push_back(i / 8.0);
    SurfacePtr s = srftest::surface(3, 1, 1, k, k, pts);
    // Measure the first fit: with a huge tolerance it is accepted at once.
    double max0 = -1, mean0 = -1;
    int err = -1;
    SurfacePtr first(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, 1e9, 0, &max0, nullptr,
                                             &mean0, nullptr, &err));
    ASSERT_TRUE(first);
    ASSERT_GT(max0, 10 * mean0) << "the spike's error is local";
    const double tol = std::sqrt(max0 * 10 * mean0); // mean < tol / 10 < tol < max
    double maxdev = -1, meandev = -1, mincos = -1;
    SurfacePtr r(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, tol, 0, &maxdev, nullptr,
                                         &meandev, nullptr, &err));
    ASSERT_TRUE(r);
    EXPECT_EQ(err, 0);
    EXPECT_GT(maxdev, tol) << "accepted on the mean alone";
    EXPECT_LT(meandev, 0.1 * tol);
    // No refinement: the first fit's knots and deviations.  (Its points
    // differ: the huge tolerance above also welds the boundary rows.)
    EXPECT_EQ(srftest::u_knots(r.get()), srftest::u_knots(first.get()));
    EXPECT_EQ(srftest::v_knots(r.get()), srftest::v_knots(first.get()));
    EXPECT_EQ(maxdev, max0);
    EXPECT_EQ(meandev, mean0);
    // With a normal test the same tolerance needs the maximum: it refines.
    SurfacePtr n(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, tol, 0, &maxdev, &mincos,
                                         &meandev, nullptr, &err));
    ASSERT_TRUE(n);
    EXPECT_GT(n->nu, first->nu);
}

TEST_F(SeparableRefit, StartSurfaceIsTheTemplateAndTheResult)
{
    SurfacePtr s = freeform();
    ks_surface *start = ks_bld_srf_Bez(3, 0, 3, 3, 0, 0, 0, 0);
    ASSERT_NE(start, nullptr);
    for (ks_snode *r = start->node0; r; r = r->vnext)
        for (ks_snode *c = r; c; c = c->unext)
            c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    double maxdev = -1;
    int err = -1;
    ks_surface *r = ks_srf_fit_pts_norm_lsq(s.get(), start, 0, 0, 1e-3, 0, &maxdev, nullptr,
                                            nullptr, nullptr, &err);
    ASSERT_EQ(r, start);
    SurfacePtr owned(r);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(*r->node0->u, 0.0);
    EXPECT_EQ(*r->noden->v, 2.0) << "ends on the input's domain";
    EXPECT_LT(gap(s.get(), r, 0.0, 20).max, 1e-3);
}

TEST_F(SeparableRefit, OffsetFitsFollowTheExactOffset)
{
    SurfacePtr s = freeform();
    // d = 0: the surface itself.
    double maxdev = -1, meandev = -1;
    int count = -1, err = -1;
    SurfacePtr self(ks_srf_off_lsq(s.get(), nullptr, nullptr, 0, 0, 0, 1e-4, &maxdev, &meandev,
                                   &count, &err));
    ASSERT_TRUE(self);
    EXPECT_EQ(err, 0);
    EXPECT_LT(gap(s.get(), self.get(), 0.0, 25).max, 1e-4);
    // A constant distance.
    SurfacePtr off(ks_srf_off_lsq(s.get(), nullptr, nullptr, 0.1, 0, 0, 1e-3, &maxdev, &meandev,
                                  &count, &err));
    ASSERT_TRUE(off);
    EXPECT_EQ(err, 0);
    EXPECT_LT(maxdev, 1e-3);
    EXPECT_LT(gap(s.get(), off.get(), 0.1, 20).max, 1e-3);
    // A distance surface of constant 1 scales d by 1: the same target.
    SurfacePtr one = srftest::surface(1, 1, 1, {0, 1}, {0, 2}, {1, 1, 1, 1});
    SurfacePtr var(ks_srf_off_lsq(s.get(), nullptr, one.get(), 0.1, 0, 0, 1e-3, &maxdev, &meandev,
                                  &count, &err));
    ASSERT_TRUE(var);
    EXPECT_EQ(err, 0);
    const Gap g = gap(s.get(), var.get(), 0.1, 20);
    EXPECT_TRUE(g.max < 1e-3 || g.mean < 1e-3) << g.max << " " << g.mean;
}

TEST_F(SeparableRefit, DistanceSurfaceDropsTheNormalTestAndStopsAtFourRounds)
{
    // An unreachable tolerance: with a constant distance (normal test) all 6
    // rounds refine, 5 + 1 knots per input span at the end; with a distance
    // surface at most 4 rounds run, at most 4 + 1 per span.
    SurfacePtr s = freeform();
    SurfacePtr one = srftest::surface(1, 1, 1, {0, 1}, {0, 2}, {1, 1, 1, 1});
    int err = -1;
    SurfacePtr c(ks_srf_off_lsq(s.get(), nullptr, nullptr, 0.1, 0, 0, 1e-14, nullptr, nullptr,
                                nullptr, &err));
    SurfacePtr v(ks_srf_off_lsq(s.get(), nullptr, one.get(), 0.1, 0, 0, 1e-14, nullptr, nullptr,
                                nullptr, &err));
    ASSERT_TRUE(c);
    ASSERT_TRUE(v);
    EXPECT_EQ(c->nu, 2 * 7) << "6 refinements: 6 knots added per input span";
    EXPECT_LE(v->nu, 2 * 5);
}

TEST_F(SeparableRefit, RefusesInputItCannotUse)
{
    SurfacePtr s = freeform();
    int err = 0;
    EXPECT_EQ(ks_srf_fit_pts_norm_lsq(nullptr, nullptr, 0, 0, 1e-3, 0, nullptr, nullptr, nullptr,
                                      nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, NAN, 0, nullptr, nullptr, nullptr,
                                      nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_srf_off_lsq(s.get(), nullptr, nullptr, NAN, 0, 0, 1e-3, nullptr, nullptr,
                             nullptr, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    SurfacePtr rat = srftest::cylinder();
    err = 0;
    EXPECT_EQ(ks_srf_off_lsq(s.get(), rat.get(), nullptr, 0.1, 0, 0, 1e-3, nullptr, nullptr,
                             nullptr, &err),
              nullptr)
        << "a rational start";
    EXPECT_EQ(err, 1);
}

// Refuses each allocation in turn: a refused run answers null with err 1
// and nothing left allocated.
template <class Make> void sweep(KsCountingMemory &mem, Make make, const char *what)
{
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        int err = -1;
        ks_surface *r = make(&err);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            ASSERT_NE(r, nullptr) << what;
            EXPECT_EQ(err, 0) << what;
            ks_db_srf(&r);
            break;
        }
        EXPECT_EQ(r, nullptr) << what << " " << k;
        if (r)
            ks_db_srf(&r);
        EXPECT_EQ(err, 1) << what << " " << k;
        EXPECT_EQ(mem.live(), live) << what << " " << k;
    }
}

TEST_F(SeparableRefit, RefusedAllocationsFailWhole)
{
    SurfacePtr s = freeform();
    auto fit = [&](int *err) {
        return ks_srf_fit_pts_norm_lsq(s.get(), nullptr, 0, 0, 1e-2, 0.9, nullptr, nullptr,
                                       nullptr, nullptr, err);
    };
    auto off = [&](int *err) {
        return ks_srf_off_lsq(s.get(), nullptr, nullptr, 0.1, 2, 0, 1e-2, nullptr, nullptr,
                              nullptr, err);
    };
    int e = 0;
    ks_surface *warm = fit(&e);
    ks_db_srf(&warm);
    warm = off(&e);
    ks_db_srf(&warm);
    sweep(mem, fit, "refit");
    sweep(mem, off, "offset");
}

} // namespace
