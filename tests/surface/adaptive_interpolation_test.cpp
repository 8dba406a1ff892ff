// Adaptive bicubic interpolation of surfaces given by functions: exact for
// bicubic functions, refined until the midpoint checks pass for others,
// with twist and allocation failures answered by null and nothing kept.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "eval/surface_eval.h"
#include "ks_test.h"
#include "object/point/point_list.h"
#include "owned_objects.h"
#include "surface/blends/adaptive_interpolation.h"

namespace {

// A chain of one-coordinate cells; freed by the owner.
struct Chain {
    ks_cpoint *first = nullptr;
    explicit Chain(const std::vector<double> &vals)
    {
        ks_cpoint *last = nullptr;
        for (double t : vals) {
            // Passing the previous cell links each new one behind it, so the chain keeps the order
            // of vals.
            last = ks_bld_cpt(nullptr, last, 1);
            last->P[0] = t;
            // The head is taken from the first cell built; for an empty vals it stays null.
            if (!first)
                first = last;
        }
    }
    ~Chain() { ks_db_cpts(&first, 1); }
};

// A bicubic polynomial surface and its exact partials.
int cub_P(double u, double v, void *, double *o)
{
    o[0] = u + 0.1 * v;
    o[1] = v - 0.2 * u * v;
    // No power of u or v exceeds three, so a bicubic cell can reproduce this exactly, whatever the
    // knots.
    o[2] = u * u * u * v * v - u * v * v * v + 2 * u * u * v + 1;
    return 0;
}
int cub_U(double u, double v, void *, double *o)
{
    o[0] = 1;
    o[1] = -0.2 * v;
    o[2] = 3 * u * u * v * v - v * v * v + 4 * u * v;
    return 0;
}
int cub_V(double u, double v, void *, double *o)
{
    o[0] = 0.1;
    o[1] = 1 - 0.2 * u;
    o[2] = 2 * u * u * u * v - 3 * u * v * v + 2 * u * u;
    return 0;
}
int cub_UV(double u, double v, void *, double *o)
{
    o[0] = 0;
    o[1] = -0.2;
    o[2] = 6 * u * u * v - 3 * v * v + 4 * u;
    return 0;
}

// A smooth non-polynomial surface: z = sin(2u) cos(3v).
int sin_P(double u, double v, void *, double *o)
{
    o[0] = u;
    o[1] = v;
    o[2] = std::sin(2 * u) * std::cos(3 * v);
    return 0;
}
int sin_U(double u, double v, void *, double *o)
{
    o[0] = 1;
    o[1] = 0;
    o[2] = 2 * std::cos(2 * u) * std::cos(3 * v);
    return 0;
}
int sin_V(double u, double v, void *, double *o)
{
    o[0] = 0;
    o[1] = 1;
    o[2] = -3 * std::sin(2 * u) * std::sin(3 * v);
    return 0;
}
int sin_UV(double u, double v, void *, double *o)
{
    o[0] = 0;
    o[1] = 0;
    o[2] = -6 * std::cos(2 * u) * std::sin(3 * v);
    return 0;
}

// The twist fails at (umax, vmin) only.
struct TwistFail {
    double umax, vmin;
};
int fail_UV(double u, double v, void *d, double *o)
{
    // Unlike the other callbacks, this one reads the client pointer, so it must be handed a
    // TwistFail and never null.
    auto *t = static_cast<TwistFail *>(d);
    cub_UV(u, v, nullptr, o);
    // The exact comparison fires only if the corner's knot values arrive unrounded; o is already
    // filled by then, so the return code alone signals the failure.
    return (u == t->umax && v == t->vmin) ? 17 : 0;
}

int nan_P(double u, double v, void *, double *o)
{
    cub_P(u, v, nullptr, o);
    // The bad band leaves u = 0 and u = 1 finite, so knots at 0 and 1 give good data and the NaN
    // shows up only inside the cell, for instance at the midpoint 0.5.
    if (u > 0.4 && u < 0.6)
        o[2] = std::numeric_limits<double>::quiet_NaN();
    return 0;
}

std::vector<double> at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// Distance between the built surface and the function at the same parameters. It calls f with a
// null client pointer, so f must not use its data argument.
double gap(ks_surface *s, ks_srf_proc_fn f, double u, double v)
{
    double E[3];
    f(u, v, nullptr, E);
    const auto P = at(s, u, v);
    return std::sqrt((P[0] - E[0]) * (P[0] - E[0]) + (P[1] - E[1]) * (P[1] - E[1]) +
                     (P[2] - E[2]) * (P[2] - E[2]));
}

struct AdaptiveInterpolation : BalancedMemoryTest {};

TEST_F(AdaptiveInterpolation, ExactBicubicConvergesInOneInterpolation)
{
    struct Case {
        std::vector<double> uk, vk;
    };
    // A single cell, uneven knots with several cells, and ranges that don't start at zero.
    const Case cases[] = {{{0, 1}, {0, 2}}, {{0, 0.3, 1}, {0, 0.5, 1.2, 2}}, {{-1, 1}, {1, 3}}};
    for (const Case &c : cases) {
        Chain uk(c.uk), vk(c.vk);
        // Start values that no expectation accepts, so a result the call failed to write would be
        // noticed.
        int niter = -1, err = -9;
        SurfacePtr s(ks_srf_proc(cub_P, cub_U, cub_V, cub_UV, uk.first, vk.first, nullptr, 1e-9,
                                 5, &niter, &err));
        ASSERT_TRUE(s);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(niter, 1);
        EXPECT_EQ(s->mu, 3);
        EXPECT_EQ(s->mv, 3);
        EXPECT_EQ(s->dim, 3);
        // Knots bound the spans: {0, 0.3, 1} must give 2 and {0, 0.5, 1.2, 2} must give 3. Any
        // inserted knot would raise the count.
        EXPECT_EQ(s->nu, int(c.uk.size()) - 1);
        EXPECT_EQ(s->nv, int(c.vk.size()) - 1);
        EXPECT_EQ(s->ratu, 0);
        EXPECT_NE(s->box, nullptr);
        const double u0 = c.uk.front(), u1 = c.uk.back(), v0 = c.vk.front(), v1 = c.vk.back();
        for (int i = 0; i <= 7; ++i)
            for (int j = 0; j <= 7; ++j) {
                // Steps of one seventh miss the inner knots and the cell midpoints of all three
                // cases, so the interior samples test the surface between the places it was fitted
                // or checked.
                const double u = u0 + (u1 - u0) * i / 7, v = v0 + (v1 - v0) * j / 7;
                EXPECT_LT(gap(s.get(), cub_P, u, v), 1e-11) << u << " " << v;
            }
    }
}

TEST_F(AdaptiveInterpolation, MaxitZeroInterpolatesTheInitialGridOnly)
{
    Chain uk({0, 1}), vk({0, 1});
    int niter = -1, err = -9;
    SurfacePtr s(ks_srf_proc(sin_P, sin_U, sin_V, sin_UV, uk.first, vk.first, nullptr, 1e-9, 0,
                             &niter, &err));
    ASSERT_TRUE(s);
    // The count includes the first interpolation, so it is 1 even when no refinement is allowed.
    EXPECT_EQ(niter, 1);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(s->nv, 1);
    for (double u : {0.0, 1.0})
        for (double v : {0.0, 1.0})
            EXPECT_LT(gap(s.get(), sin_P, u, v), 1e-12);
    // Not refined: the centre is off by much more than the tolerance.
    EXPECT_GT(gap(s.get(), sin_P, 0.5, 0.5), 1e-6);
}

TEST_F(AdaptiveInterpolation, RefinesUntilTheMidpointsMeetTheTolerance)
{
    Chain uk({0, 1}), vk({0, 1});
    int niter = -1, err = -9;
    const double tol = 1e-5;
    SurfacePtr s(ks_srf_proc(sin_P, sin_U, sin_V, sin_UV, uk.first, vk.first, nullptr, tol, 20,
                             &niter, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(err, 0);
    EXPECT_GT(niter, 1);
    // Staying below the limit of 20 shows that the tolerance ended the loop, not the cap.
    EXPECT_LT(niter, 20);
    EXPECT_GT(s->nu, 1);
    // Interpolating bicubic of a smooth function: close everywhere, not only
    // at the checked midpoints.
    double worst = 0;
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j)
            worst = std::fmax(worst, gap(s.get(), sin_P, i / 20.0, j / 20.0));
    EXPECT_LT(worst, 10 * tol);
}

TEST_F(AdaptiveInterpolation, FailingTwistAnswersItsCodeAndKeepsNothing)
{
    Chain uk({0, 0.5, 1}), vk({0, 1});
    // (1, 0) is a corner of the starting grid, so the twist is needed there before any refinement.
    TwistFail tf{1.0, 0.0};
    int niter = -1, err = 0;
    ks_surface *s = ks_srf_proc(cub_P, cub_U, cub_V, fail_UV, uk.first, vk.first, &tf, 1e-6, 5,
                                &niter, &err);
    EXPECT_EQ(s, nullptr);
    EXPECT_EQ(err, 17);
}

TEST_F(AdaptiveInterpolation, RefusesInvalidInput)
{
    // one has a single knot and so bounds no interval; falling runs backwards.
    Chain uk({0, 1}), vk({0, 1}), one({0}), falling({1, 0});
    int niter = 0, err = 0;
    // NaN compares false with everything, so a test such as tol < 0 alone would let it through.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(ks_srf_proc(cub_P, cub_U, cub_V, cub_UV, uk.first, vk.first, nullptr, nan, 5,
                          &niter, &err),
              nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_proc(cub_P, cub_U, cub_V, cub_UV, uk.first, vk.first, nullptr, -1, 5,
                          &niter, &err),
              nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_proc(cub_P, cub_U, cub_V, cub_UV, one.first, vk.first, nullptr, 1e-6, 5,
                          &niter, &err),
              nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_proc(cub_P, cub_U, cub_V, cub_UV, falling.first, vk.first, nullptr, 1e-6,
                          5, &niter, &err),
              nullptr);
    EXPECT_EQ(err, -1);
    EXPECT_EQ(ks_srf_proc(nullptr, cub_U, cub_V, cub_UV, uk.first, vk.first, nullptr, 1e-6, 5,
                          &niter, &err),
              nullptr);
    EXPECT_EQ(err, -1);
    // A function value that is not finite ends the call; no loop waits on it.
    EXPECT_EQ(ks_srf_proc(nan_P, cub_U, cub_V, cub_UV, uk.first, vk.first, nullptr, 1e-6, 1000,
                          &niter, &err),
              nullptr);
    // The arguments themselves are valid here, hence a code different from the -1 above.
    EXPECT_EQ(err, -3);
}

TEST_F(AdaptiveInterpolation, RefusedAllocationsInTurnLeaveNothing)
{
    Chain uk({0, 1}), vk({0, 1});
    bool done = false;
    // Each pass moves the refused allocation one further, until the call finishes without meeting
    // it.
    for (long k = 0; k < 5000 && !done; ++k) {
        // Taken after the knot chains are built, so they don't count as leftovers.
        const size_t before = mem.live();
        mem.fail_once(k);
        int niter = 0, err = 0;
        // The first fit misses 1e-3 by far, so the refusals also reach allocations made during
        // refinement.
        ks_surface *s = ks_srf_proc(sin_P, sin_U, sin_V, sin_UV, uk.first, vk.first, nullptr,
                                    1e-3, 4, &niter, &err);
        if (mem.refusals() == 0) {
            ASSERT_TRUE(s);
            done = true;
        } else {
            EXPECT_EQ(s, nullptr) << k;
            EXPECT_NE(err, 0) << k;
        }
        // The successful surface must be released before the live count is compared.
        if (s)
            ks_db_srf(&s);
        EXPECT_EQ(mem.live(), before) << k;
    }
    // Without this, running out of tries before a full success would pass unnoticed.
    EXPECT_TRUE(done);
    // The last request was never used up, so it is cancelled before anything else allocates.
    mem.fail_once(-1);
}

TEST_F(AdaptiveInterpolation, TwoPointCubicIsTheHermiteSegment)
{
    Chain kn({1, 3});
    ks_cpoint *pts = ks_bld_cpts(nullptr, nullptr, 2, 2);
    pts->P[0] = 0;
    pts->P[1] = 0;
    pts->next->P[0] = 4;
    pts->next->P[1] = 1;
    const double T0[2] = {3, 0}, T1[2] = {0, -6};
    ks_spline *bs = nullptr;
    int err = -9;
    ks_bs_cub_intp_kn(&bs, kn.first, 2, pts, T0, T1, 2, &err);
    ASSERT_EQ(err, 0);
    ASSERT_TRUE(bs);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(bs->n, 1);
    // Bezier points of the Hermite segment over [1, 3].
    const double want[4][2] = {{0, 0}, {2, 0}, {4, 5}, {4, 1}};
    int i = 0;
    // A node without Pw ends the walk, as the node list may go on past the control points.
    for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++i) {
        // Stops the test before a surplus control point would read beyond want.
        ASSERT_LT(i, 4);
        EXPECT_NEAR(c->Pw[0], want[i][0], 1e-14);
        EXPECT_NEAR(c->Pw[1], want[i][1], 1e-14);
    }
    // Catches a walk that ended early, which the comparisons inside the loop can't see.
    EXPECT_EQ(i, 4);
    // The spline keeps the given parameter range [1, 3] rather than being rescaled to [0, 1].
    EXPECT_EQ(*bs->node0->t, 1);
    EXPECT_EQ(*bs->noden->t, 3);
    ks_db_bs(&bs);
    ks_db_cpts(&pts, 2);
}

} // namespace
