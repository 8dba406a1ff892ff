// Skinned surfaces through compatible curves.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "eval/curve_eval.h"
#include "least_squares/spline_fit.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_construction/skinning.h"
#include "surface_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A clamped cubic section with two spans at height z, shaped by a and b.
ks_spline *section(double z, double a, double b)
{
    return make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                       {{0, 0, z}, {1, a, z}, {2, -a + b, z + 0.1 * a}, {3, b, z}, {4, 0, z}});
}

// The curves linked into one ring, in order.
struct Ring {
    std::vector<ks_spline *> c;
    explicit Ring(std::vector<ks_spline *> curves) : c(std::move(curves))
    {
        for (size_t i = 0; i < c.size(); ++i) {
            c[i]->next = c[(i + 1) % c.size()];
            c[i]->prev = c[(i + c.size() - 1) % c.size()];
        }
    }
    ~Ring()
    {
        for (ks_spline *s : c) {
            s->next = s->prev = s;
            ks_delete(reinterpret_cast<ks_ob **>(&s));
        }
    }
};

std::vector<double> cpoint(const ks_spline *bs, int k, int dim)
{
    const double *P = node_at(bs, k)->Pw;
    return std::vector<double>(P, P + dim);
}

// Largest distance between the control points of row j of the surface and
// those of the curve.
double row_gap(const ks_surface *s, int j, const ks_spline *bs)
{
    double worst = 0.0;
    for (int k = 0; k < bs->n + bs->m; ++k) {
        const double *P = srftest::control_point(s, k, j);
        const std::vector<double> Q = cpoint(bs, k, 3);
        worst = std::fmax(worst, srftest::dist(std::vector<double>(P, P + 3), Q));
    }
    return worst;
}

// The largest distance of the curve from the surface's iso-curve at v,
// sampled inside the u domain (v strictly inside the v domain).
double iso_gap(const ks_surface *s, double v, const ks_spline *bs)
{
    double worst = 0.0;
    for (int i = 1; i < 20; ++i) {
        const double u = i / 20.0;
        double P[3];
        ks_eval_bs_0(u, const_cast<ks_spline *>(bs), P);
        worst = std::fmax(worst, srftest::dist(srftest::eval(s, u, v), {P[0], P[1], P[2]}));
    }
    return worst;
}

// Each curve lies on the surface as the iso-curve at one of its v knots.
void expect_curves_are_iso_curves(const ks_surface *s, const Ring &r)
{
    const std::vector<double> vk = srftest::v_knots(s);
    const size_t n = r.c.size();
    // The end curves are the boundary rows of the clamped cross direction.
    EXPECT_LT(row_gap(s, 0, r.c[0]), 1e-12);
    EXPECT_LT(row_gap(s, s->nv + s->mv - 1, r.c[n - 1]), 1e-12);
    for (size_t i = 1; i + 1 < n; ++i) {
        double best = 1e300;
        for (double v : vk)
            if (v > vk.front() && v < vk.back())
                best = std::fmin(best, iso_gap(s, v, r.c[i]));
        EXPECT_LT(best, 1e-10) << "curve " << i;
    }
}

} // namespace

TEST(Skinning, CubicSkinContainsEveryCurveAsIsoCurve)
{
    for (int cond : {0, 1, 3}) {
        Ring r({section(0, 1, 1), section(1, 2, 0.5), section(2.5, 0.5, 2), section(3, 1.5, 1),
                section(4.5, 1, 1)});
        int err = 0;
        SurfacePtr s(ks_srf_cub_cmp_bs(5, r.c[0], 0.0, nullptr, nullptr, cond, cond, &err));
        ASSERT_TRUE(s) << cond;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s->mv, 3);
        EXPECT_EQ(s->nv, 4); // tol 0: no refinement
        EXPECT_EQ(s->nu, 2);
        expect_curves_are_iso_curves(s.get(), r);
    }
}

TEST(Skinning, ZeroToleranceCrossKnotsAverageChordLengths)
{
    Ring r({section(0, 1, 1), section(1, 1, 1), section(3, 1, 1)});
    int err = 0;
    SurfacePtr s(ks_srf_cub_cmp_bs(3, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err));
    ASSERT_TRUE(s);
    // Every column steps by 1 then by 2 plus the same small shift in z.
    const std::vector<double> vk = srftest::v_knots(s.get());
    EXPECT_NEAR(vk.back() - vk.front(), 3.0, 1e-12);
}

TEST(Skinning, TwoCurvesGiveOneSpanWithThirdPoints)
{
    Ring r({section(0, 1, 1), section(3, 1, 1)});
    int err = 0;
    SurfacePtr s(ks_srf_cub_cmp_bs(2, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->nv, 1);
    for (int k = 0; k < 5; ++k) {
        const double *P0 = srftest::control_point(s.get(), k, 0);
        const double *P1 = srftest::control_point(s.get(), k, 1);
        const double *P2 = srftest::control_point(s.get(), k, 2);
        const double *P3 = srftest::control_point(s.get(), k, 3);
        for (int e = 0; e < 3; ++e) {
            EXPECT_NEAR(P1[e], P0[e] + (P3[e] - P0[e]) / 3.0, 1e-12);
            EXPECT_NEAR(P2[e], P0[e] + 2.0 * (P3[e] - P0[e]) / 3.0, 1e-12);
        }
    }
}

TEST(Skinning, ApexCollapsesTheFirstColumn)
{
    // Every section starts at the origin.
    auto apex = [](double z, double a) {
        return make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                           {{0, 0, 0}, {1, a, z}, {2, -a, z}, {3, a, z}, {4, 0, z}});
    };
    Ring r({apex(1, 1), apex(2, 1.5), apex(3, 1), apex(4, 0.5)});
    int err = 0;
    SurfacePtr s(ks_srf_cub_cmp_bs(4, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err));
    ASSERT_TRUE(s);
    for (int j = 0; j < s->nv + s->mv; ++j)
        for (int e = 0; e < 3; ++e)
            EXPECT_EQ(srftest::control_point(s.get(), 0, j)[e], 0.0);
    EXPECT_NE(s->poleu | s->polev, 0);
}

TEST(Skinning, RefinementWhereColumnsAreSpacedDifferently)
{
    // Twisted rulings of the unit cylinder: the bottom and top columns are
    // spaced differently, so the averaged cross knots depart from each
    // column's own and the final cross curves must be refined.
    const double bottom[4] = {0, 40, 80, 90}, top[4] = {0, 10, 50, 90};
    std::vector<ks_spline *> lines;
    for (int i = 0; i < 4; ++i) {
        const double a = bottom[i] * M_PI / 180, b = top[i] * M_PI / 180;
        lines.push_back(make_spline(3, 1, {0, 1}, {{std::cos(a), std::sin(a), 0},
                                                   {std::cos(b), std::sin(b), 2}}));
    }
    Ring r(lines);
    int err = 0;
    SurfacePtr coarse(ks_srf_cub_cmp_bs(4, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err));
    SurfacePtr s(ks_srf_cub_cmp_bs(4, r.c[0], 1e-4, nullptr, nullptr, 0, 0, &err));
    ASSERT_TRUE(coarse && s);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(coarse->nv, 3);
    EXPECT_GT(s->nv, coarse->nv);
    // The refined cross curves keep to the cylinder as well as the column
    // interpolants do, and still pass through the rulings.
    const std::vector<double> vk = srftest::v_knots(s.get());
    double worst = 0.0;
    for (int i = 1; i < 200; ++i) {
        const double v = vk.front() + (vk.back() - vk.front()) * i / 200.0;
        for (double u : {0.001, 0.999}) {
            const std::vector<double> P = srftest::eval(s.get(), u, v);
            worst = std::fmax(worst, std::fabs(std::hypot(P[0], P[1]) - 1.0));
        }
    }
    EXPECT_LT(worst, 2e-3);
    expect_curves_are_iso_curves(s.get(), r);
}

TEST(Skinning, LinearSkinIsRuledWithMeanDistanceKnots)
{
    Ring r({section(0, 1, 1), section(1, 1, 1), section(3, 1, 1)});
    SurfacePtr s(ks_srf_lin_cmp_bs(3, r.c[0]));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->stype, KS_SRF_RULED);
    EXPECT_EQ(s->mv, 1);
    EXPECT_EQ(s->nv, 2);
    std::vector<double> vk = srftest::v_knots(s.get());
    EXPECT_NEAR(vk.front(), 0.0, 1e-15);
    EXPECT_NEAR(vk[1] - vk[0], 1.0, 1e-12);
    EXPECT_NEAR(vk.back() - vk[1], 2.0, 1e-12);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(row_gap(s.get(), j, r.c[j]), 0.0);
}

TEST(Skinning, PeriodicSectionsRepeatTheirFirstColumns)
{
    // Quadratic periodic rings (uniform knots, first two control points
    // repeated) at three heights.
    auto ring = [](double z, double r) {
        const double P[3][2] = {{1, 0}, {-0.5, 0.8}, {-0.5, -0.8}};
        std::vector<double> pts;
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {r * P[i % 3][0], r * P[i % 3][1], z});
        return make_spline(3, 2, 0, 2, {-1, 0, 1, 2, 3, 4}, pts);
    };
    Ring r({ring(0, 1), ring(1, 2), ring(2, 1.5)});
    int err = 0;
    SurfacePtr s(ks_srf_cub_cmp_bs(3, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err));
    ASSERT_TRUE(s);
    for (int j = 0; j < s->nv + s->mv; ++j)
        for (int k = 0; k < 2; ++k)
            for (int e = 0; e < 3; ++e)
                EXPECT_EQ(srftest::control_point(s.get(), 3 + k, j)[e],
                          srftest::control_point(s.get(), k, j)[e]);
}

TEST(Skinning, ClosedCrossDirectionInterpolatesPeriodically)
{
    std::vector<ks_spline *> lines;
    for (int i = 0; i <= 4; ++i) {
        const double a = i * M_PI / 2;
        lines.push_back(make_spline(3, 1, {0, 1}, {{std::cos(a), std::sin(a), 0},
                                                   {std::cos(a), std::sin(a), 2}}));
    }
    Ring r(lines);
    int err = 0;
    SurfacePtr s(ks_srf_cub_cmp_bs(5, r.c[0], 0.0, nullptr, nullptr, 2, 2, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->nv, 4);
    // The rulings are met at the domain knots of the cross direction.
    ks_snode *row = s->node0;
    for (int i = 0; i < 4; ++i, row = row->vnext) {
        const double a = i * M_PI / 2;
        const std::vector<double> P = srftest::eval(s.get(), 0.5, *row->v);
        EXPECT_NEAR(P[0], std::cos(a), 1e-12) << i;
        EXPECT_NEAR(P[1], std::sin(a), 1e-12) << i;
    }
    // With a tolerance the periodic cross curves are refined and still meet
    // the rulings.
    SurfacePtr fine(ks_srf_cub_cmp_bs(5, r.c[0], 1e-3, nullptr, nullptr, 2, 2, &err));
    ASSERT_TRUE(fine);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fine->formv, 2);
    for (int i = 0; i < 4; ++i) {
        const double a = i * M_PI / 2;
        double best = 1e300;
        for (ks_snode *n = fine->node0; n && n != fine->noden->vnext; n = n->vnext) {
            const std::vector<double> P = srftest::eval(fine.get(), 0.5, *n->v);
            best = std::fmin(best, std::hypot(P[0] - std::cos(a), P[1] - std::sin(a)));
        }
        EXPECT_LT(best, 1e-12) << i;
    }
    // Too few curves for a closed cross direction.
    EXPECT_EQ(ks_srf_cub_cmp_bs(3, r.c[0], 0.0, nullptr, nullptr, 2, 2, &err), nullptr);
}

TEST(Skinning, RefusedInput)
{
    Ring r({section(0, 1, 1), section(1, 1, 1)});
    ks_spline *other = make_spline(3, 3, {0, 0, 0, 0.4, 1, 1, 1},
                                   {{0, 0, 2}, {1, 1, 2}, {2, 0, 2}, {3, 1, 2}, {4, 0, 2}});
    int err = 7;
    EXPECT_EQ(ks_srf_cub_cmp_bs(1, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(ks_srf_lin_cmp_bs(1, r.c[0]), nullptr);
    EXPECT_EQ(ks_srf_cub_cmp_bs(2, nullptr, 0.0, nullptr, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(ks_srf_cub_cmp_bs(2, r.c[0], NAN, nullptr, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(err, 7);
    // Knots that differ: not compatible.
    r.c[1]->next = other;
    other->next = r.c[0];
    EXPECT_EQ(ks_srf_cub_cmp_bs(3, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err), nullptr);
    EXPECT_EQ(ks_srf_lin_cmp_bs(3, r.c[0]), nullptr);
    r.c[1]->next = r.c[0];
    other->next = other->prev = other;
    // A NaN control point.
    node_at(r.c[1], 2)->Pw[1] = NAN;
    EXPECT_EQ(ks_srf_lin_cmp_bs(2, r.c[0]), nullptr);
    EXPECT_EQ(ks_srf_cub_cmp_bs(2, r.c[0], 0.0, nullptr, nullptr, 0, 0, &err), nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&other));
}

TEST(Skinning, LeastSquaresVariantOnSharedKnotsContainsEveryCurve)
{
    // The column interpolants are refitted onto one knot vector within tol:
    // the end curves stay the boundary rows, and every control point of
    // every curve lies within tol of the surface's control column through
    // it.
    KsCountingMemory mem;
    {
        Ring r({section(0, 1, 1), section(1, 2, 0.5), section(2.5, 0.5, 2)});
        int err = 7;
        const double tol = 1e-3;
        SurfacePtr s(ks_srf_cub_cmp_bs_lsq(3, r.c[0], tol, nullptr, nullptr, 0, 0, 0, &err));
        ASSERT_TRUE(s);
        EXPECT_EQ(err, 0);
        EXPECT_LT(row_gap(s.get(), 0, r.c[0]), 1e-9);
        EXPECT_LT(row_gap(s.get(), s->nv + s->mv - 1, r.c[2]), 1e-9);
        const std::vector<double> vk = srftest::v_knots(s.get());
        for (int k = 0; k < s->nu + s->mu; ++k) {
            std::vector<std::vector<double>> col;
            for (int j = 0; j < s->nv + s->mv; ++j) {
                const double *P = srftest::control_point(s.get(), k, j);
                col.emplace_back(P, P + 3);
            }
            SplinePtr column(make_spline(3, s->mv, vk, col));
            ASSERT_TRUE(column);
            for (size_t i = 0; i < r.c.size(); ++i) {
                const std::vector<double> Q = cpoint(r.c[i], k, 3);
                double best = 1e300;
                for (int q = 0; q <= 4000; ++q) {
                    const double v = vk.front() + (vk.back() - vk.front()) * q / 4000.0;
                    double X[3];
                    ks_eval_bs_0(v, column.get(), X);
                    best = std::fmin(best, srftest::dist({X[0], X[1], X[2]}, Q));
                }
                EXPECT_LE(best, 1.05 * tol) << "column " << k << " curve " << i;
            }
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

// Twisted rulings of the unit cylinder whose columns are spaced differently.
static Ring *twisted_rulings()
{
    const double bottom[4] = {0, 40, 80, 90}, top[4] = {0, 10, 50, 90};
    std::vector<ks_spline *> lines;
    for (int i = 0; i < 4; ++i) {
        const double a = bottom[i] * M_PI / 180, b = top[i] * M_PI / 180;
        lines.push_back(make_spline(3, 1, {0, 1}, {{std::cos(a), std::sin(a), 0},
                                                   {std::cos(b), std::sin(b), 2}}));
    }
    return new Ring(lines);
}

// Variant 0 linear, 1 cubic, 2 cubic with refinement.
static void sweep_refusals(int variant)
{
    std::unique_ptr<Ring> owned(variant == 2 ? twisted_rulings()
                                             : new Ring({section(0, 1, 1), section(1, 2, 0.5),
                                                         section(2.5, 0.5, 2),
                                                         section(3, 1.5, 1)}));
    Ring &r = *owned;
    const double tol = variant == 2 ? 1e-3 : 0.0;
    {
        // A first run outside the count lets the curves keep whatever they
        // cache about themselves.
        int warm = 0;
        ks_surface *w = ks_srf_cub_cmp_bs(4, r.c[0], tol, nullptr, nullptr, 0, 0, &warm);
        if (variant == 2) {
            EXPECT_GT(w->nv, 3);
        }
        ks_db_srf(&w);
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0;
            ks_surface *s = variant == 0
                                ? ks_srf_lin_cmp_bs(4, r.c[0])
                                : ks_srf_cub_cmp_bs(4, r.c[0], tol, nullptr, nullptr, 0, 0, &err);
            const bool refused = mem.refusals() > 0;
            if (s) {
                // A surface handed back after a refusal carries an error, or
                // only its derived flags were given up on and the net is full.
                if (refused && err == 0) {
                    SurfacePtr ref(variant == 0 ? ks_srf_lin_cmp_bs(4, r.c[0])
                                                : ks_srf_cub_cmp_bs(4, r.c[0], tol, nullptr,
                                                                    nullptr, 0, 0, &err));
                    EXPECT_EQ(srftest::points(s), srftest::points(ref.get()))
                        << variant << " " << k;
                }
                ks_db_srf(&s);
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
            if (!refused) {
                EXPECT_EQ(err, 0);
                break;
            }
        }
    }
}

TEST(Skinning, RefusedAllocationsLeaveNothingLinear)
{
    sweep_refusals(0);
}

TEST(Skinning, RefusedAllocationsLeaveNothingCubic)
{
    sweep_refusals(1);
}

TEST(Skinning, RefusedAllocationsLeaveNothingRefined)
{
    sweep_refusals(2);
}
