// Surface evaluation kernels against an independent reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "ks_test.h"
#include "object/model/derived_data.h"
#include "object/model/eval_records.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"
#include "object/model/startup.h"
#include "object/surface/surface_internal.h"
#include "eval/compact/compact_eval.h"
#include "spline_fixtures.h"
#include "surface/procedural/procedural_surface.h"
#include "surface_fixtures.h"
#include "surface_test_util.h"

using srfref::Reference;
using srfref::SurfacePtr;

namespace {

using IJ = std::pair<int, int>;

// The derivatives of orders (nu, nv) in kernel order.
std::vector<IJ> kernel_order(int nu, int nv)
{
    // The larger of the two orders caps the total order, so (2, 1) gives K = 2 and the entries P,
    // Su, Suu, Sv, Suv: five, with no (2, 1) partial among them.
    const int K = std::max(nu, nv);
    std::vector<IJ> out;
    // The v order is the outer loop and the u order the inner one, so the pure u derivatives come
    // first. Many tests below index results by this sequence.
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= std::min(nu, K - j); ++i)
            out.push_back({i, j});
    return out;
}

// Output arrays prefilled with a marker, and their pointers.
struct Outputs {
    // v owns the storage and p points into its inner vectors. Those vectors must not be resized
    // afterwards, and a copied Outputs would still carry pointers to the buffers of the one it was
    // copied from.
    std::vector<std::vector<double>> v;
    std::vector<double *> p;
    // The marker 999 lies well away from the values these tests expect, so a component that still
    // holds it was not written.
    Outputs(size_t count, int dim) : v(count, std::vector<double>(dim, 999.0))
    {
        for (auto &a : v)
            p.push_back(a.data());
    }
    double **ptrs() { return p.data(); }
    // True only while every component of every array still equals the marker exactly. A single
    // written value is enough to make it false.
    bool untouched() const
    {
        for (auto &a : v)
            for (double x : a)
                if (x != 999.0)
                    return false;
        return true;
    }
};

// Relative closeness of a computed derivative to the reference.
::testing::AssertionResult close(const double *got, const std::vector<double> &want, double rel,
                                 double scale = 1.0)
{
    // The error is a distance over the whole vector, so one tolerance covers its components
    // together.
    const double err = srfref::dist(got, want);
    // The tolerance is relative for large vectors and absolute for small ones. With rel 1e-12 and
    // scale 1, a reference of norm 50 allows 5e-11, while one of norm 0.01 or zero still allows
    // 1e-12.
    const double tol = rel * std::max(scale, srfref::norm(want));
    // The test is written as err <= tol so that a NaN in the result makes it false and ends in the
    // failure branch.
    if (err <= tol)
        return ::testing::AssertionSuccess();
    auto r = ::testing::AssertionFailure() << "error " << err << " > " << tol << ": got (";
    for (size_t c = 0; c < want.size(); ++c)
        r << got[c] << (c + 1 < want.size() ? ", " : ")");
    r << " want (";
    for (size_t c = 0; c < want.size(); ++c)
        r << want[c] << (c + 1 < want.size() ? ", " : ")");
    return r;
}

// Kernel evaluation at (u, v) after locating the patch.
std::vector<std::vector<double>> kernel(ks_surface *s, double u, double v, int nu, int nv)
{
    // The number of arrays comes from kernel_order, so the kernel has one slot for each derivative
    // it delivers for these orders.
    Outputs o(kernel_order(nu, nv).size(), s->dim);
    // ks_eval_bisp works on the patch under the surface's cursor and does not search itself, so
    // the cursor has to be placed for this (u, v) first.
    ks_find_snode(u, v, s);
    ks_eval_bisp(u, v, nu, nv, s, o.ptrs());
    return o.v;
}

// Stored knots with an interior double knot and uneven spans.
const std::vector<double> kCubicU = {0, 0, 0, 0.3, 0.5, 0.5, 1.2, 1.2, 1.2};
// The stored knots leave out the extra one at each end: n control points of degree m have n + m -
// 1 of them. These six with degree 2 mean five control points in v, and the nine of kCubicU with
// degree 3 mean seven in u. The v domain is [-1, 1].
const std::vector<double> kCubicV = {-1, -1, 0, 0.7, 1, 1}; // quadratic

// Shared fixture. The tests build their own surfaces, and the fixture only makes sure that the
// library is started before a body runs.
class SurfaceEvalTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no evaluator is called when
    // the library did not start.
    void SetUp() override { ASSERT_TRUE(ks_test_started()); }
};

// ------------------------------------------------------------ derivative order

TEST_F(SurfaceEvalTest, BilinearPatchInKernelAndTotalOrder)
{
    // P(u, v) = (u, v, u v) over [0, 1] x [0, 1].
    SurfacePtr s(
        srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}));
    const double u = 0.3, v = 0.8;
    ks_find_snode(u, v, s.get());
    // Orders (1, 1) cap the total order at 1, so three arrays suffice: the mixed partial Suv is
    // not delivered.
    Outputs o(3, 3);
    ks_eval_bisp(u, v, 1, 1, s.get(), o.ptrs());
    // At (0.3, 0.8) the point is (0.3, 0.8, 0.24), and the partials are (1, 0, 0.8) and (0, 1,
    // 0.3). The components differ enough that swapped outputs would show.
    EXPECT_TRUE(close(o.p[0], {u, v, u * v}, 1e-15));
    EXPECT_TRUE(close(o.p[1], {1, 0, v}, 1e-15)) << "Su second";
    EXPECT_TRUE(close(o.p[2], {0, 1, u}, 1e-15)) << "Sv third";

    double P[3], Su[3], Sv[3];
    EXPECT_EQ(ks_eval_srf_1(u, v, s.get(), P, Su, Sv), 1);
    EXPECT_TRUE(close(Su, {1, 0, v}, 1e-15));
    EXPECT_TRUE(close(Sv, {0, 1, u}, 1e-15));
}

// Compares the kernel with the reference for ten order pairs, including unequal ones where the cap
// on the total order cuts the list, then fixes the sequence itself against a list written by hand.
TEST_F(SurfaceEvalTest, KernelOrderForEveryPairOfOrders)
{
    SurfacePtr s(srfref::random_surface(3, 3, 2, kCubicU, kCubicV, 0, 7));
    const Reference ref(s.get());
    const double u = 0.41, v = 0.33;
    // Pairs such as (1, 3) and (3, 3) ask for more than the v degree of 2, so derivatives that
    // vanish are compared here too.
    const std::vector<std::pair<int, int>> orders = {{0, 0}, {1, 1}, {2, 2}, {2, 1}, {1, 2},
                                                    {3, 1}, {1, 3}, {0, 2}, {3, 0}, {3, 3}};
    for (auto [nu, nv] : orders) {
        const std::vector<IJ> ij = kernel_order(nu, nv);
        const auto got = kernel(s.get(), u, v, nu, nv);
        for (size_t k = 0; k < ij.size(); ++k)
            EXPECT_TRUE(close(got[k].data(), ref.deriv(u, v, ij[k].first, ij[k].second), 1e-12))
                << "orders (" << nu << ", " << nv << ") entry " << k;
    }
    // (3, 1) delivers P, Su, Suu, Suuu, Sv, Suv, Suuv.
    const std::vector<IJ> want = {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}};
    EXPECT_EQ(kernel_order(3, 1), want);
    // The counts follow from the cap: (3, 1) has 4 + 3 entries, (2, 2) has 3 + 2 + 1, and (2, 1)
    // has 3 + 2.
    EXPECT_EQ(ks__bisp_count(3, 1), 7);
    EXPECT_EQ(ks__bisp_count(2, 2), 6);
    EXPECT_EQ(ks__bisp_count(2, 1), 5);
}

TEST_F(SurfaceEvalTest, EvalSrf2TakesTotalOrder)
{
    SurfacePtr s(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 1, 1, 1}, 0, 11));
    const Reference ref(s.get());
    const double u = 0.77, v = 0.21;
    double S[6][3];
    ASSERT_EQ(ks_eval_srf_2(u, v, s.get(), S[0], S[1], S[2], S[3], S[4], S[5]), 1);
    // This evaluator sorts by total order: P, Su, Sv, Suu, Suv, Svv. The kernel sequence for (2,
    // 2) is P, Su, Suu, Sv, Suv, Svv, so the third and fourth places trade contents between the
    // two.
    const IJ total[6] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    for (int k = 0; k < 6; ++k)
        EXPECT_TRUE(close(S[k], ref.deriv(u, v, total[k].first, total[k].second), 1e-12)) << k;
    // Suu in the fourth argument, Sv in the third: they differ here.
    EXPECT_GT(srfref::dist(S[3], ref.deriv(u, v, 0, 1)), 1e-3);
}

TEST_F(SurfaceEvalTest, OrdersAboveTheDegreesGiveZero)
{
    SurfacePtr s(srfref::random_surface(3, 2, 2, {0, 0, 0.4, 1, 1}, {0, 0, 1, 1}, 0, 3));
    const Reference ref(s.get());
    const double u = 0.6, v = 0.45;
    const std::vector<IJ> ij = kernel_order(3, 3);
    const auto got = kernel(s.get(), u, v, 3, 3);
    for (size_t k = 0; k < ij.size(); ++k) {
        const auto [i, j] = ij[k];
        // With both orders 3 and the total capped at 3, only (3, 0) and (0, 3) exceed the degrees
        // of this biquadratic surface. They must be exactly zero, not merely small. This holds
        // because the surface is not rational.
        if (i > 2 || j > 2) {
            EXPECT_EQ(got[k], std::vector<double>(3, 0.0)) << i << "," << j;
        } else {
            EXPECT_TRUE(close(got[k].data(), ref.deriv(u, v, i, j), 1e-12)) << i << "," << j;
        }
    }
}

// ------------------------------------------------------------ rational surfaces

TEST_F(SurfaceEvalTest, RationalSphereInBothStoragesUpToOrderFour)
{
    // The same sphere is built twice, with rational flag 1 and -1, which select the two ways of
    // storing weighted control points.
    SurfacePtr a(srfref::sphere(1)), b(srfref::sphere(-1));
    const Reference ref(a.get());
    std::mt19937 gen(5);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    const std::vector<IJ> ij = kernel_order(4, 4);
    for (int trial = 0; trial < 200; ++trial) {
        const double u = U(gen), v = U(gen);
        const auto ga = kernel(a.get(), u, v, 4, 4);
        const auto gb = kernel(b.get(), u, v, 4, 4);
        for (size_t k = 0; k < ij.size(); ++k) {
            if (ij[k].first + ij[k].second > 4)
                continue;
            // The two storages are compared for exact equality, so the kernel must arrive at
            // identical bits from either one, for the point and all partials up to order four.
            EXPECT_EQ(ga[k], gb[k]) << "entry " << k << " at " << u << ", " << v;
        }
        // The sphere has radius 1 and its centre at (0, 0, 1), hence the shift of z. This checks
        // the point without relying on the reference.
        const double r = std::hypot(ga[0][0], ga[0][1], ga[0][2] - 1.0);
        EXPECT_NEAR(r, 1.0, 1e-14) << u << ", " << v;
        // The reference derivatives are compared in the first 20 trials only; the other 180 check
        // storage agreement and radius.
        if (trial >= 20)
            continue;
        for (size_t k = 0; k < ij.size(); ++k) {
            // A scale of 10 sets the tolerance to at least 1e-8, because fourth-order quotients
            // lose more digits than the point does.
            EXPECT_TRUE(close(ga[k].data(), ref.deriv(u, v, ij[k].first, ij[k].second), 1e-9,
                              10.0))
                << "entry " << k;
        }
    }
}

TEST_F(SurfaceEvalTest, RationalMixedPartialOfOrdersOneTwo)
{
    SurfacePtr s(srfref::random_surface(3, 2, 3, {0, 0, 0.5, 1, 1}, {0, 0, 0, 1, 1, 1}, 1, 21));
    const Reference ref(s.get());
    // The step leaves u well inside the span [0, 0.5], so both displaced evaluations use the same
    // patch and the difference does not straddle a knot.
    const double u = 0.3, v = 0.6, h = 1e-5;
    const auto got = kernel(s.get(), u, v, 1, 2);
    // The sequence for (1, 2) is P, Su, Sv, Suv, Svv. Entry 3 is therefore the mixed partial, and
    // entry 2, used in the differences below, is Sv.
    ASSERT_EQ(kernel_order(1, 2)[3], IJ(1, 1));
    EXPECT_TRUE(close(got[3].data(), ref.deriv(u, v, 1, 1), 1e-12));
    // Against central differences of Sv in u.
    const auto p = kernel(s.get(), u + h, v, 1, 2);
    const auto m = kernel(s.get(), u - h, v, 1, 2);
    // The central difference has an error of order h squared, about 1e-10 here, plus rounding of
    // about 1e-11, which the tolerance of 1e-7 covers comfortably.
    std::vector<double> fd(3);
    for (int c = 0; c < 3; ++c)
        fd[c] = (p[2][c] - m[2][c]) / (2 * h);
    EXPECT_TRUE(close(got[3].data(), fd, 1e-7, 1.0));
}

TEST_F(SurfaceEvalTest, RationalDerivativesBeyondOrderFourAreCorrected)
{
    SurfacePtr s(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 1, 1, 1}, 1, 31));
    const Reference ref(s.get());
    const double u = 0.15, v = 0.55;
    // Orders (6, 6) give 7 + 6 + ... + 1 = 28 entries. On a rational surface the derivatives above
    // the degree do not vanish, so every one of them is compared with the reference instead of
    // with zero.
    const std::vector<IJ> ij = kernel_order(6, 6);
    const auto got = kernel(s.get(), u, v, 6, 6);
    for (size_t k = 0; k < ij.size(); ++k) {
        const auto want = ref.deriv(u, v, ij[k].first, ij[k].second);
        EXPECT_TRUE(close(got[k].data(), want, 1e-8, 1.0))
            << ij[k].first << "," << ij[k].second;
    }
}

TEST_F(SurfaceEvalTest, ZeroWeightAtThePointIsAFailure)
{
    std::vector<double> pts;
    // The four points are the corners of the unit square with u running fastest: k = 0, 1, 2, 3
    // gives (0, 0), (1, 0), (0, 1), (1, 1). Only the first has weight 0.
    for (int k = 0; k < 4; ++k)
        pts.insert(pts.end(), {double(k & 1), double(k >> 1), 0.0, k == 0 ? 0.0 : 1.0});
    SurfacePtr s(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts, 1, 1));
    double P[3], Su[3], Sv[3];
    // At the corner only the first control point counts, so the denominator is 0 and the answer is
    // -1. In the middle each weight counts a quarter, the denominator is 0.75, and the evaluation
    // succeeds.
    EXPECT_EQ(ks_eval_srf_1(0.0, 0.0, s.get(), P, Su, Sv), -1);
    EXPECT_EQ(ks_eval_srf_1(0.5, 0.5, s.get(), P, Su, Sv), 1);
}

// ---------------------------------------------------------- random surfaces

TEST_F(SurfaceEvalTest, RandomSurfacesAgainstReferenceAndDifferences)
{
    // One surface shape: dimension, degrees in u and v, rational flag, and the stored knots of
    // both directions.
    struct Case {
        int dim, mu, mv, rat;
        std::vector<double> uk, vk;
    };
    // The shapes vary the dimension from 1 to 4, the degrees from 1 to 4, and the rational flag
    // over 0, 1 and -1. Double interior knots occur in both u and v.
    const std::vector<Case> cases = {
        {3, 3, 2, 0, kCubicU, kCubicV},
        {3, 3, 3, 1, kCubicU, {0, 0, 0, 0.4, 1, 1, 1}},
        {3, 2, 3, -1, {0, 0, 0.5, 0.5, 1, 1}, kCubicU},
        {2, 1, 2, 0, {0, 0.25, 1}, {0, 0, 0.5, 1, 1}},
        {4, 3, 1, 0, kCubicU, {0, 0.5, 1}},
        {4, 2, 2, 1, {0, 0, 1, 2, 2}, {0, 0, 1, 1}},
        {1, 4, 4, 1, {0, 0, 0, 0, 1, 1, 1, 1}, {0, 0, 0, 0, 0.5, 1, 1, 1, 1}},
    };
    std::mt19937 gen(77);
    for (size_t ci = 0; ci < cases.size(); ++ci) {
        const Case &c = cases[ci];
        // The seed depends on the case index alone, so a case keeps its control points from run to
        // run.
        SurfacePtr s(srfref::random_surface(c.dim, c.mu, c.mv, c.uk, c.vk, c.rat,
                                            static_cast<unsigned>(100 + ci)));
        ASSERT_TRUE(s) << ci;
        const Reference ref(s.get());
        std::uniform_real_distribution<double> U(c.uk.front(), c.uk.back());
        std::uniform_real_distribution<double> V(c.vk.front(), c.vk.back());
        const std::vector<IJ> ij = kernel_order(3, 3);
        for (int trial = 0; trial < 25; ++trial) {
            const double u = U(gen), v = V(gen), h = 1e-5;
            const auto got = kernel(s.get(), u, v, 3, 3);
            // The point is also checked against a second helper, srftest::eval, before the
            // derivatives are compared with Reference.
            EXPECT_LT(srftest::dist(got[0], srftest::eval(s.get(), u, v)), 1e-12) << ci;
            for (size_t k = 0; k < ij.size(); ++k)
                EXPECT_TRUE(close(got[k].data(), ref.deriv(u, v, ij[k].first, ij[k].second), 1e-10,
                                  1.0))
                    << "case " << ci << " (" << ij[k].first << "," << ij[k].second << ") at " << u
                    << ", " << v;
            // Each derivative against central differences of the one below
            // it, when the step stays off the knots.
            const auto pu = kernel(s.get(), u + h, v, 3, 3), mu_ = kernel(s.get(), u - h, v, 3, 3);
            // The same step in v. A step may leave the domain close to its edge, but those results
            // are not used, since off_knots rejects such parameters.
            const auto pv = kernel(s.get(), u, v + h, 3, 3), mv_ = kernel(s.get(), u, v - h, 3, 3);
            // Finds the position of derivative (i, j) in the kernel sequence. The lookups below
            // succeed because the list holds, for every entry, also the entries of lower order in
            // either direction.
            auto at = [&](int i, int j) {
                for (size_t k = 0; k < ij.size(); ++k)
                    if (ij[k] == IJ(i, j))
                        return k;
                return ij.size();
            };
            // A margin of 2h makes sure that x - h and x + h lie in one span with x. The ends of
            // the domain are knots as well, so this also keeps the steps inside the domain.
            auto off_knots = [&](const std::vector<double> &kn, double x) {
                for (double t : kn)
                    if (std::fabs(t - x) < 2 * h)
                        return false;
                return true;
            };
            // Starts at 1 because entry 0 is the point, which has no derivative below it.
            for (size_t k = 1; k < ij.size(); ++k) {
                const auto [i, j] = ij[k];
                // An entry with a u order is differenced in u, a pure v derivative in v. So Suv
                // comes from Sv at u + h and u - h, and Svv from Sv at v + h and v - h.
                const bool along_u = i > 0;
                if (along_u ? !off_knots(c.uk, u) : !off_knots(c.vk, v))
                    continue;
                const size_t lower = along_u ? at(i - 1, j) : at(i, j - 1);
                const auto &P = along_u ? pu : pv;
                const auto &M = along_u ? mu_ : mv_;
                std::vector<double> fd(c.dim);
                for (int e = 0; e < c.dim; ++e)
                    fd[e] = (P[lower][e] - M[lower][e]) / (2 * h);
                // Differences are far less exact than the kernel, so the allowance is at least
                // 1e-4. They still expose a wrong factor or a misplaced entry, without using the
                // reference.
                EXPECT_TRUE(close(got[k].data(), fd, 1e-5, 10.0))
                    << "case " << ci << " (" << i << "," << j << ") differences";
            }
        }
    }
}

TEST_F(SurfaceEvalTest, MidpointOfASpanUsesTheMirroredArrangement)
{
    SurfacePtr s(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 0.5, 1, 1, 1}, 1, 41));
    const Reference ref(s.get());
    // 0.15 is the middle of [0, 0.3] and 0.75 that of [0.5, 1].
    const double u = 0.15, v = 0.75;
    const auto mid = kernel(s.get(), u, v, 2, 2);
    // A step of 1e-9 puts both parameters just below the midpoints. The surface is smooth there,
    // so the results may differ only by about the step times the next derivative, and a larger gap
    // would mean that the two halves of a span are treated inconsistently.
    const auto near = kernel(s.get(), u - 1e-9, v - 1e-9, 2, 2);
    const std::vector<IJ> ij = kernel_order(2, 2);
    for (size_t k = 0; k < ij.size(); ++k) {
        EXPECT_TRUE(close(mid[k].data(), ref.deriv(u, v, ij[k].first, ij[k].second), 1e-12, 1.0));
        EXPECT_TRUE(close(mid[k].data(), near[k], 1e-6, 1.0));
    }
}

TEST_F(SurfaceEvalTest, HighOrdersAndWideGroupsUseSizedWorkspaces)
{
    // Orders beyond the table kept on the stack, and control points of more
    // than four homogeneous coordinates.
    static int alloca_calls = 0;
    // The hook is a global pointer, so it has to be put back at the end. The loop below uses only
    // non-fatal checks, since a fatal one would return before that.
    const ks_alloca_fn saved = ks_alloca;
    // The lambda must convert to a plain function pointer and so cannot capture. Static locals are
    // how it reaches the counter and the original hook.
    static ks_alloca_fn chained = nullptr;
    chained = saved;
    // Counts the request and passes it on, so the kernel still gets real memory and its results
    // can be checked.
    ks_alloca = [](void **list, size_t bytes) -> void * {
        ++alloca_calls;
        return chained(list, bytes);
    };
    // The alloca field says whether the kernel is expected to go through ks_alloca for this shape
    // and order.
    struct Case {
        int dim, rat, order;
        bool alloca;
    };
    // Orders 50 and 40 need the hook. Dimension 6 with weights, seven homogeneous coordinates,
    // does not at order 3: width alone does not lead there.
    for (const Case &c : {Case{4, 0, 50, true}, Case{6, 1, 3, false}, Case{5, -1, 40, true},
                          Case{3, 0, 2, false}}) {
        SurfacePtr s(srfref::random_surface(c.dim, 3, 2, kCubicU, kCubicV, c.rat, 51));
        const Reference ref(s.get());
        const double u = 0.9, v = 0.2;
        // Reset after the surface and the reference are built, so only the kernel call below is
        // counted.
        alloca_calls = 0;
        const std::vector<IJ> ij = kernel_order(c.order, c.order);
        const auto got = kernel(s.get(), u, v, c.order, c.order);
        EXPECT_EQ(alloca_calls > 0, c.alloca) << c.dim << " " << c.order;
        for (size_t k = 0; k < ij.size(); ++k) {
            const auto [i, j] = ij[k];
            // The polynomial surface has degrees 3 and 2, so anything above them is exactly zero.
            // For the rational ones only total orders up to 6 are compared; the higher orders are
            // computed but not judged.
            if (c.rat == 0 && (i > 3 || j > 2)) {
                EXPECT_EQ(got[k], std::vector<double>(c.dim, 0.0));
            } else if (i + j <= 6) {
                EXPECT_TRUE(close(got[k].data(), ref.deriv(u, v, i, j), 1e-8, 1.0))
                    << c.dim << " (" << i << "," << j << ")";
            }
        }
    }
    ks_alloca = saved;
}

// ------------------------------------------------------------ public evaluators

TEST_F(SurfaceEvalTest, ClosedSurfaceShiftsIntoItsDomain)
{
    SurfacePtr s(srfref::sphere(1));
    // The shift tested here depends on the surface being marked as closed in u, so this is checked
    // as a precondition.
    ASSERT_EQ(s->formu, 1);
    // The buffer is an array of doubles to suit the values kept in it. The division may round
    // down, and the extra element makes up for that.
    double buf[KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(1)) / sizeof(double) + 1];
    ks_spoint *S = ks_init_spts1(buf);
    // The period in u is 1, so 1.25 becomes 0.25. Both numbers are exact in binary, which is why
    // the results below can be compared for equality without a tolerance.
    ASSERT_EQ(ks_eval_srf(1.25, 0.3, 1, 1, s.get(), S), 1);
    // The values are copied out because the next call writes into the same grid.
    const std::vector<double> P(S->P, S->P + 3), Su(S->unext->P, S->unext->P + 3);
    ASSERT_EQ(ks_eval_srf(0.25, 0.3, 1, 1, s.get(), S), 1);
    EXPECT_EQ(P, std::vector<double>(S->P, S->P + 3));
    EXPECT_EQ(Su, std::vector<double>(S->unext->P, S->unext->P + 3));
    // An open direction is not shifted: outside answers 0.
    EXPECT_EQ(ks_eval_srf(0.25, 1.5, 1, 1, s.get(), S), 0);
}

TEST_F(SurfaceEvalTest, OutsideTheDomainTheNearestPatchIsExtended)
{
    // One bicubic Bezier patch: its Bernstein polynomial beyond [0, 1].
    SurfacePtr s(srfref::random_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, 0, 61));
    // Three coordinates for each point, u index fastest: point (i, j) starts at (j * 4 + i) * 3.
    const auto pts = srftest::points(s.get());
    // The cubic Bernstein polynomial is not limited to [0, 1]. For t = 1.2 the factor 1 - t is
    // -0.2, and the integer exponent keeps the power well defined.
    auto bern = [](int i, double t) {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(t, i) * std::pow(1 - t, 3 - i);
    };
    // One parameter lies past the upper end and the other before the lower end, so both directions
    // are extended at once.
    const double u = 1.2, v = -0.1;
    std::vector<double> want(3, 0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                want[c] += bern(i, u) * bern(j, v) * pts[(j * 4 + i) * 3 + c];
    double P[3];
    // The answer 0 reports a point outside the domain, yet P is filled with the extended value.
    // The return value alone does not tell whether the output was written.
    EXPECT_EQ(ks_eval_srf_0(u, v, s.get(), P), 0);
    EXPECT_TRUE(close(P, want, 1e-13, 1.0));
}

TEST_F(SurfaceEvalTest, NullSurfaceAndBrokenCursorWriteNothing)
{
    double P[3] = {999, 999, 999};
    EXPECT_EQ(ks_eval_srf_0(0.5, 0.5, nullptr, P), 0);
    EXPECT_EQ(ks_eval_srf_1(0.5, 0.5, nullptr, P, nullptr, nullptr), 0);
    EXPECT_EQ(ks_eval_srf(0.5, 0.5, 1, 1, nullptr, nullptr), 0);
    ks_eval_bisp(0.5, 0.5, 1, 1, nullptr, nullptr);

    SurfacePtr s(srfref::random_surface(3, 3, 2, kCubicU, kCubicV, 0, 8));
    Outputs o(3, 3);
    // Without a cursor the kernel has no patch to work on. It has no return value, so the markers
    // are the only sign that it wrote nothing.
    s->node = nullptr;
    ks_eval_bisp(0.5, 0.5, 1, 1, s.get(), o.ptrs());
    EXPECT_TRUE(o.untouched());
    // A cursor on a knot-only node left of node0 has no control points.
    s->node = s->node0->uprev;
    ks_eval_bisp(0.5, 0.5, 1, 1, s.get(), o.ptrs());
    EXPECT_TRUE(o.untouched());
    // Null entries are skipped.
    ks_find_snode(0.5, 0.5, s.get());
    // For orders (1, 1) the slots are P, Su, Sv. Only Su is requested, so its array must change
    // while the one for P keeps its markers.
    double *some[3] = {nullptr, o.p[1], nullptr};
    ks_eval_bisp(0.5, 0.5, 1, 1, s.get(), some);
    EXPECT_FALSE(o.untouched());
    EXPECT_EQ(o.v[0], std::vector<double>(3, 999.0));
}

TEST_F(SurfaceEvalTest, OrdinaryEvaluationDoesNotAllocate)
{
    SurfacePtr a(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 1, 1, 1}, 0, 9));
    SurfacePtr b(srfref::sphere(1));
    static int alloca_calls = 0;
    const ks_alloca_fn saved = ks_alloca;
    // This hook hands out nothing and only counts, unlike a chained one: the evaluations below are
    // expected to get by without it.
    ks_alloca = [](void **, size_t) -> void * {
        ++alloca_calls;
        return nullptr;
    };
    alloca_calls = 0;
    {
        // Counting starts after both surfaces exist, so their own memory does not enter the count.
        KsCountingMemory mem;
        double S[6][3];
        for (int k = 0; k < 500; ++k) {
            // t runs from 0 to 0.998. The first surface is walked across its u domain [0, 1.2],
            // and the rational one along the diagonal from (0, 1) towards (1, 0).
            const double t = k / 500.0;
            ks_eval_srf_1(t * 1.2, t, a.get(), S[0], S[1], S[2]);
            ks_eval_srf_2(t, 1 - t, b.get(), S[0], S[1], S[2], S[3], S[4], S[5]);
        }
        EXPECT_EQ(mem.allocations(), 0);
    }
    ks_alloca = saved;
    EXPECT_EQ(alloca_calls, 0);
}

TEST_F(SurfaceEvalTest, GridsTakeWhatTheirCellsHold)
{
    SurfacePtr s(srfref::random_surface(3, 3, 2, kCubicU, kCubicV, 1, 13));
    const Reference ref(s.get());
    const double u = 0.7, v = 0.1;
    std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(3)) / sizeof(double) + 1);
    ks_spoint *S = ks_init_spts3(buf.data());
    ASSERT_EQ(ks_eval_srf(u, v, 3, 3, s.get(), S), 1);
    int cells = 0;
    // vnext leads to the row of the next v order and unext to the next u order within a row, so
    // the two loops visit the whole triangle.
    for (ks_spoint *row = S; row; row = row->vnext) {
        int j = 0;
        // The v order is found by counting the links back to the first row, which tests the vprev
        // links along with the values.
        for (const ks_spoint *q = row; q->vprev; q = q->vprev)
            ++j;
        int i = 0;
        for (ks_spoint *c = row; c; c = c->unext, ++i, ++cells)
            EXPECT_TRUE(close(c->P, ref.deriv(u, v, i, j), 1e-10, 1.0)) << i << "," << j;
    }
    // An order-3 triangle has rows of 4, 3, 2 and 1 cells. The count would reveal a link that is
    // missing or leads too far.
    EXPECT_EQ(cells, 10);
    // An order-1 triangle asked for order 2 receives its three cells only.
    double P[3], Su[3], Sv[3];
    ks_spoint c0, c1, c2;
    // Ties three separate cells to the arrays P, Su and Sv and links them as a triangle of order
    // 1. The evaluator follows these links, so the grid limits what is written and not the orders
    // passed in.
    ks_set_sp1(&c0, &c1, &c2, P, Su, Sv);
    ASSERT_EQ(ks_eval_srf(u, v, 2, 2, s.get(), &c0), 1);
    EXPECT_TRUE(close(Su, ref.deriv(u, v, 1, 0), 1e-12, 1.0));
    EXPECT_TRUE(close(Sv, ref.deriv(u, v, 0, 1), 1e-12, 1.0));
}

// ------------------------------------------------------ procedural surfaces

namespace prc {
// The arguments of the latest evaluator call and a running count of calls, kept globally because
// the callback is a plain function.
struct Call {
    double u, v;
    int nu, nv;
    ks_surface *srf;
    double **out;
    int calls;
} g_call;

int eval_fn(double u, double v, int nu, int nv, ks_surface *srf, double **out)
{
    // The right-hand side is computed before the assignment, so the old count is still read and
    // the total survives overwriting the record.
    g_call = {u, v, nu, nv, srf, out, g_call.calls + 1};
    // Writes a value that encodes the slot, the coordinate and the parameters: 100 k + c + u + 10
    // v. Null slots are passed over, as the kernels allow them.
    for (int k = 0; k < ks__bisp_count(nu, nv); ++k)
        if (out[k])
            for (int c = 0; c < srf->dim; ++c)
                out[k][c] = 100.0 * k + c + u + 10 * v;
    return 0; // a failure the kernels do not look at
}

// Builds a procedural record for the surface and hangs it on the surface's sub-structure list,
// where the evaluators find it.
void attach(ks_surface *s, ks_prc_srf_ops *ops)
{
    auto *rec = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    *rec = ks_prc_srf{s, 0.0, 0, nullptr, nullptr, ops, nullptr};
    rec->owner = rec;
    // A fatal check here leaves only this helper, not the test that called it.
    ASSERT_EQ(ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1), 1);
}
} // namespace prc

TEST_F(SurfaceEvalTest, ProceduralSurfaceIsEvaluatedByItsEvaluator)
{
    SurfacePtr s(srfref::random_surface(3, 3, 2, kCubicU, kCubicV, 0, 17));
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    *ops = ks_prc_srf_ops{};
    // The other entries of the table stay value-initialised from the line above; the evaluation
    // needs this one alone.
    ops->eval_fn = prc::eval_fn;
    prc::attach(s.get(), ops);
    // Clears the count left by earlier calls, so that exactly one call can be expected below.
    prc::g_call = {};
    s->node = nullptr; // the evaluator needs no patch
    // Orders (2, 1) deliver five arrays: P, Su, Suu, Sv, Suv.
    Outputs o(5, 3);
    ks_eval_bisp(0.25, 0.5, 2, 1, s.get(), o.ptrs());
    EXPECT_EQ(prc::g_call.calls, 1);
    EXPECT_EQ(prc::g_call.u, 0.25);
    EXPECT_EQ(prc::g_call.v, 0.5);
    EXPECT_EQ(prc::g_call.nu, 2);
    EXPECT_EQ(prc::g_call.nv, 1);
    EXPECT_EQ(prc::g_call.srf, s.get());
    // The caller's pointer table itself must arrive at the callback, not a copy of it.
    EXPECT_EQ(prc::g_call.out, o.ptrs());
    // Slot 4, coordinate 2 at (0.25, 0.5): 400 + 2 + 0.25 + 5 = 407.25.
    EXPECT_EQ(o.v[4][2], 400.0 + 2 + 0.25 + 5);
    double P[3];
    // The public evaluator answers 1 although the callback returned 0, so its result reflects the
    // domain test and not the callback's.
    EXPECT_EQ(ks_eval_srf_0(0.5, 0.5, s.get(), P), 1);
    EXPECT_EQ(P[0], 0.5 + 5);
}

// ------------------------------------------------------------ bi-power form

TEST_F(SurfaceEvalTest, BiPowerSurfacesAgainstTheirPolynomial)
{
    // p(s, r) = sum c_ik s^i r^k, degree 2 in s, 3 in r, homogeneous
    // coefficients when rational.
    std::mt19937 gen(4);
    std::uniform_real_distribution<double> C(-1.0, 1.0);
    // The two types differ in their parameters. For 101 the knot ranges [2, 5] and [1, 3] are
    // mapped to [0, 1], while for 102 u and v enter the polynomial as they are.
    for (int stype : {101, 102})
        for (int rat : {0, -1}) {
            const int dimh = rat ? 4 : 3;
            std::vector<double> coef;
            // Coefficients are listed with the power of s fastest. For a rational surface the
            // constant weight is 2 and the 11 others are at most 0.1 in size, so on the unit
            // square the denominator stays at or above 0.9.
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < 3; ++i)
                    for (int e = 0; e < dimh; ++e)
                        coef.push_back(e == 3 ? (i == 0 && k == 0 ? 2.0 : 0.1 * C(gen)) : C(gen));
            SurfacePtr s(srftest::make_surface(3, 2, 3, {2, 2, 5, 5}, {1, 1, 1, 3, 3, 3}, coef, rat,
                                               rat));
            // The type is set after construction, and from then on the stored control points are
            // read as power coefficients.
            s->stype = stype;
            // The factors a and b are ds/du and dr/dv. For type 101 they are 1/3 and 1/2, the
            // inverse lengths of the knot ranges.
            const double a = stype == 101 ? 1.0 / 3.0 : 1.0, b = stype == 101 ? 0.5 : 1.0;
            const double u = stype == 101 ? 3.1 : 0.4, v = stype == 101 ? 2.2 : 0.7;
            // For type 101 the values u = 3.1 and v = 2.2 become s = 1.1 / 3 and r = 1.2 / 2 =
            // 0.6.
            const double sp = stype == 101 ? (u - 2) / 3 : u, rp = stype == 101 ? (v - 1) / 2 : v;
            // Homogeneous derivatives in (s, r), then the quotient rule.
            auto hd = [&](int di, int dj) {
                std::vector<double> out(dimh, 0.0);
                // Powers below the derivative order vanish, so the sums start at dj and di. An s
                // order of 3 exceeds the degree 2 and leaves the result zero.
                for (int k = dj; k < 4; ++k)
                    for (int i = di; i < 3; ++i) {
                        double f = std::pow(sp, i - di) * std::pow(rp, k - dj);
                        // The product i (i - 1) ... over di factors: s^2 differentiated twice
                        // gives 2 * 1. The loop after it does the same for r.
                        for (int x = 0; x < di; ++x)
                            f *= i - x;
                        for (int x = 0; x < dj; ++x)
                            f *= k - x;
                        for (int e = 0; e < dimh; ++e)
                            out[e] += f * coef[(k * 3 + i) * dimh + e];
                    }
                return out;
            };
            std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(3)) / sizeof(double) + 1);
            ks_spoint *S = ks_init_spts3(buf.data());
            ks_eval_bipow(u, v, 3, 3, s.get(), S);
            std::vector<std::vector<std::vector<double>>> Q(4, std::vector<std::vector<double>>(4));
            for (int i = 0; i <= 3; ++i)
                for (int j = 0; i + j <= 3; ++j) {
                    std::vector<double> q = hd(i, j);
                    if (rat) {
                        // Subtracts the binomial products of weight derivatives with lower surface
                        // derivatives from the homogeneous one, then divides by the weight. For Su
                        // this is (H_s - w_s P) / w. The order of the outer loops guarantees that
                        // each Q used here is already filled.
                        for (int k = 0; k <= i; ++k)
                            for (int l = 0; l <= j; ++l)
                                if (k || l) {
                                    const double f =
                                        srfref::binom(i, k) * srfref::binom(j, l) * hd(k, l)[3];
                                    for (int e = 0; e < 3; ++e)
                                        q[e] -= f * Q[i - k][j - l][e];
                                }
                        const double w = hd(0, 0)[3];
                        for (int e = 0; e < 3; ++e)
                            q[e] /= w;
                    }
                    q.resize(3);
                    // Stored before the scaling by a and b, since later entries need the
                    // derivatives in (s, r) and not those in (u, v).
                    Q[i][j] = q;
                    // Reaches the cell of order (i, j) by j steps down the rows and then i steps
                    // along the row.
                    ks_spoint *c = S;
                    for (int x = 0; x < j; ++x)
                        c = c->vnext;
                    for (int x = 0; x < i; ++x)
                        c = c->unext;
                    // The chain rule of the linear map: each u order brings a factor a and each v
                    // order a factor b. For type 101, Suv is therefore the (s, r) partial times
                    // 1/6.
                    std::vector<double> want = q;
                    for (double &e : want)
                        e *= std::pow(a, i) * std::pow(b, j);
                    EXPECT_TRUE(close(c->P, want, 1e-12, 1.0))
                        << stype << " rat " << rat << " (" << i << "," << j << ")";
                }
        }
}

// -------------------------------------------------------- surface-data records

TEST_F(SurfaceEvalTest, SurfaceDataRecordsGetUnitNormals)
{
    SurfacePtr s(srfref::sphere(1));
    const Reference ref(s.get());
    double uv[2] = {0.3, 0.4}, P[3], Su[3], Sv[3], N[3];
    ks_spoint a, b, c;
    ks_set_sp1(&a, &b, &c, P, Su, Sv);
    ks_srfd d;
    // Binds the surface, the parameters, the output arrays and the grid into one record, which the
    // evaluators below take as their only argument.
    ks_set_srfdat(s.get(), uv, P, Su, Sv, N, &a, nullptr, &d);
    // The record evaluators expect a cursor that is already in place, so a search goes before each
    // of the evaluations below.
    ks_find_snode(uv[0], uv[1], s.get());
    EXPECT_EQ(ks_eval_srfd_spsp(&d), 1);
    // On the unit sphere about (0, 0, 1) the normal is +-(P - centre).
    const double dot = N[0] * P[0] + N[1] * P[1] + N[2] * (P[2] - 1.0);
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-14);
    EXPECT_TRUE(close(Su, ref.deriv(0.3, 0.4, 1, 0), 1e-12, 1.0));

    // At the pole Su vanishes: no unit normal.
    uv[1] = 0.0;
    // The record is not set up again: it refers to uv, so the new v takes effect once the cursor
    // has been moved.
    ks_find_snode(uv[0], uv[1], s.get());
    // With Su zero the cross product has no direction, and the answer 0 says that N is not a
    // usable normal.
    EXPECT_EQ(ks_eval_srfd_spsp(&d), 0);

    // Second order into an order-2 triangle.
    std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS_CELLS(2)) / sizeof(double) + 1);
    ks_spoint *S = ks_init_spts2(buf.data());
    uv[1] = 0.6;
    // P, Su and Sv of the record are the arrays of the grid's own first cells, so record and grid
    // share one set of values.
    ks_set_srfdat(s.get(), uv, S->P, S->unext->P, S->vnext->P, N, S, nullptr, &d);
    ks_find_snode(uv[0], uv[1], s.get());
    EXPECT_EQ(ks_eval_srfd2_spsp(&d), 1);
    EXPECT_TRUE(close(S->unext->vnext->P, ref.deriv(0.3, 0.6, 1, 1), 1e-12, 1.0));
    EXPECT_TRUE(close(S->vnext->vnext->P, ref.deriv(0.3, 0.6, 0, 2), 1e-12, 1.0));
    EXPECT_EQ(ks_eval_srfd_spsp(nullptr), 0);
}

// ------------------------------------------------------ curves on surfaces

TEST_F(SurfaceEvalTest, CurvesOnSurfacesByTheChainRule)
{
    SurfacePtr s(srfref::random_surface(3, 3, 2, kCubicU, kCubicV, 1, 23));
    const Reference ref(s.get());
    // c(t) = (0.1 + 0.8 t, -0.5 + 1.2 t) on [0, 1], a 2-D line.
    ks_spline *c = make_spline(2, 1, {0, 1}, {{0.1, -0.5}, {0.9, 0.7}});
    ASSERT_NE(c, nullptr);
    // At t = 0.35 the curve is at (0.38, -0.08), inside a patch, so the side on which derivatives
    // are taken plays no part here.
    const double t = 0.35, u = 0.1 + 0.8 * t, v = -0.5 + 1.2 * t;
    double P[3], D[3];
    EXPECT_EQ(ks_eval_bs_srf_0(t, c, s.get(), P), 0);
    EXPECT_TRUE(close(P, ref.deriv(u, v, 0, 0), 1e-12, 1.0));
    EXPECT_EQ(ks_eval_bs_srf_1(t, c, s.get(), P, D), 0);
    std::vector<double> want(3);
    const auto su = ref.deriv(u, v, 1, 0), sv = ref.deriv(u, v, 0, 1);
    // The chain rule with the constant curve velocity (0.8, 1.2).
    for (int e = 0; e < 3; ++e)
        want[e] = 0.8 * su[e] + 1.2 * sv[e];
    EXPECT_TRUE(close(D, want, 1e-12, 1.0));

    double D2[3];
    double *out[3] = {P, D, D2};
    EXPECT_EQ(ks_eval_bs_srf(t, c, s.get(), 2, 1, out), 0);
    EXPECT_TRUE(close(D, want, 1e-12, 1.0));
    const auto suu = ref.deriv(u, v, 2, 0), suv = ref.deriv(u, v, 1, 1),
               svv = ref.deriv(u, v, 0, 2);
    // The second derivative is u'^2 Suu + 2 u' v' Suv + v'^2 Svv. The curve is a straight line, so
    // the terms with its own second derivative drop out.
    for (int e = 0; e < 3; ++e)
        want[e] = 0.64 * suu[e] + 2 * 0.8 * 1.2 * suv[e] + 1.44 * svv[e];
    EXPECT_TRUE(close(D2, want, 1e-12, 1.0));
    // Two derivatives are the limit of this evaluator; a request for a third is refused.
    EXPECT_EQ(ks_eval_bs_srf(t, c, s.get(), 3, 1, out), -1);

    // The two fixed-order evaluators report bad input with 1, while the general one uses -1. A
    // missing curve or surface and a curve that is not two-dimensional count as bad input.
    EXPECT_EQ(ks_eval_bs_srf_0(t, nullptr, s.get(), P), 1);
    EXPECT_EQ(ks_eval_bs_srf_1(t, c, nullptr, P, D), 1);
    ks_spline *c3 = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 1, 1}});
    EXPECT_EQ(ks_eval_bs_srf_0(t, c3, s.get(), P), 1);
    EXPECT_EQ(ks_eval_bs_srf(t, c3, s.get(), 1, 0, out), -1);
    ks_db_bs(&c);
    ks_db_bs(&c3);
}

TEST_F(SurfaceEvalTest, CurveRunningBackInUTakesTheLeftPatch)
{
    // Degree 2 in u with a double knot at 0.5: Su jumps there.
    SurfacePtr s(srfref::random_surface(3, 2, 1, {0, 0, 0.5, 0.5, 1, 1}, {0, 1}, 0, 29));
    const Reference ref(s.get());
    // c(t) = (1 - t, 0.2 + 0.4 t): u falls, v rises; at t = 0.5 it crosses
    // the knot line.
    ks_spline *c = make_spline(2, 1, {0, 1}, {{1, 0.2}, {0, 0.6}});
    double P[3], D[3];
    double *out[2] = {P, D};
    const double v = 0.4;
    // The reference takes the right-hand span at a knot, so the left-hand value is sampled 1e-12
    // before it.
    const auto left = ref.deriv(0.5 - 1e-12, v, 1, 0), right = ref.deriv(0.5, v, 1, 0);
    // The surface itself is continuous across the knot line, so the derivative along that line is
    // the same from both sides and one value serves both checks.
    const auto sv = ref.deriv(0.5, v, 0, 1);
    // Without a clear jump in Su the two expectations below could not be told apart.
    ASSERT_GT(srfref::dist(left.data(), right), 1e-3);
    std::vector<double> want(3);
    // The curve moves in the direction (-1, 0.4), which points into quadrant 2. With side 1 the
    // derivative must come from the patch the curve is entering, at lower u.
    EXPECT_GE(ks_eval_bs_srf(0.5, c, s.get(), 1, 1, out), 0);
    for (int e = 0; e < 3; ++e)
        want[e] = -left[e] + 0.4 * sv[e];
    EXPECT_TRUE(close(D, want, 1e-9, 1.0)) << "quadrant 2: the patch left of the knot";
    EXPECT_GE(ks_eval_bs_srf(0.5, c, s.get(), 1, 0, out), 0);
    for (int e = 0; e < 3; ++e)
        want[e] = -right[e] + 0.4 * sv[e];
    EXPECT_TRUE(close(D, want, 1e-9, 1.0)) << "side 0: right-hand limits";
    ks_db_bs(&c);
}

// ------------------------------------------------------ the class operation

TEST_F(SurfaceEvalTest, EvalNOperationInTotalOrder)
{
    SurfacePtr s(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 0.5, 1, 1, 1}, 0, 37));
    const Reference ref(s.get());
    const double u = 0.8, v = 0.3;
    // Order 5 goes beyond the bicubic degrees, so vanishing derivatives are covered too.
    for (int nd : {1, 2, 3, 5}) {
        // A full triangle of total order nd: 3, 6, 10 and 21 arrays for the four values.
        const int count = (nd + 1) * (nd + 2) / 2;
        Outputs o(count, 3);
        ASSERT_EQ(ks_eval2_n(u, v, s.get(), 1, nd, o.ptrs()), 0) << "wired into the class";
        int k = 0;
        // Sorted by total order, then by rising v order. For nd = 2 this is P, Su, Sv, Suu, Suv,
        // Svv, unlike the kernel sequence.
        for (int j = 0; j <= nd; ++j)
            for (int vk = 0; vk <= j; ++vk, ++k)
                EXPECT_TRUE(close(o.p[k], ref.deriv(u, v, j - vk, vk), 1e-10, 1.0))
                    << "nd " << nd << " total " << j << " v-order " << vk;
    }
    // A freshly created surface has no knots or control points yet, and the operation answers -1
    // for it.
    ks_surface *empty = static_cast<ks_surface *>(ks_create(KS_SURFACE_ID));
    ASSERT_NE(empty, nullptr);
    Outputs o(1, 3);
    EXPECT_EQ(ks__srf_eval_n_op(0.5, 0.5, empty, 1, 0, o.ptrs()), -1);
    ks_delete(reinterpret_cast<ks_ob **>(&empty));
}

TEST_F(SurfaceEvalTest, EvalNOperationAtKnotLines)
{
    // On an interior u knot: degree 1 answers 1, degree 3 answers 0.
    SurfacePtr lin(srfref::random_surface(3, 1, 1, {0, 0.5, 1}, {0, 1}, 0, 43));
    SurfacePtr cub(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 1, 1, 1}, 0, 44));
    double P[3], Su[3], Sv[3];
    double *out[3] = {P, Su, Sv};
    // The answer 1 means success on a knot line where first derivatives may differ from side to
    // side. The knot 0.3 is simple, so the cubic surface is smooth there and gives 0.
    EXPECT_EQ(ks__srf_eval_n_op(0.5, 0.5, lin.get(), 1, 1, out), 1);
    EXPECT_EQ(ks__srf_eval_n_op(0.3, 0.5, cub.get(), 1, 1, out), 0);

    // Quadrant 2 on the knot takes the patch on the left, 1 the one on the
    // right; both agree on the point.
    const Reference ref(lin.get());
    ASSERT_EQ(ks__srf_eval_n_op(0.5, 0.3, lin.get(), 2, 1, out), 1);
    // In degree 1 Su does not change with u inside a patch, so the reference in the middle of the
    // left patch, at 0.25, gives the value expected at the knot.
    EXPECT_TRUE(close(Su, ref.deriv(0.25, 0.3, 1, 0), 1e-13, 1.0));
    EXPECT_TRUE(close(P, ref.deriv(0.5, 0.3, 0, 0), 1e-13, 1.0));
    ASSERT_EQ(ks__srf_eval_n_op(0.5, 0.3, lin.get(), 1, 1, out), 1);
    EXPECT_TRUE(close(Su, ref.deriv(0.75, 0.3, 1, 0), 1e-13, 1.0));

    // Closed in u, degree 1: at umin quadrant 2 takes the last patch at
    // u = umax, quadrant 1 the first.
    std::vector<double> pts;
    // A square ring whose last point repeats the first, so the surface closes in u over [0, 4].
    // Two copies at heights 0 and 1 form the tube.
    const double ring[5][2] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int j = 0; j < 2; ++j)
        for (auto &q : ring)
            pts.insert(pts.end(), {q[0], q[1], double(j)});
    SurfacePtr closed(srftest::make_surface(3, 1, 1, {0, 1, 2, 3, 4}, {0, 1}, pts, 0, 0, 1, 0));
    // The direction of quadrant 2 points to lower u, across the seam, so Su comes from the last
    // patch although u = 0 was passed.
    ASSERT_EQ(ks__srf_eval_n_op(0.0, 0.5, closed.get(), 2, 1, out), 1);
    EXPECT_TRUE(close(Su, {1, 1, 0}, 1e-15)) << "last segment (0,-1) -> (1,0)";
    EXPECT_TRUE(close(P, {1, 0, 0.5}, 1e-15));
    ASSERT_EQ(ks__srf_eval_n_op(0.0, 0.5, closed.get(), 1, 1, out), 1);
    EXPECT_TRUE(close(Su, {-1, 1, 0}, 1e-15)) << "first segment (1,0) -> (0,1)";
    // Quadrant 4 at vmin of an open direction stays on the first row (the
    // knot line of a degree-1 direction answers 1).
    ASSERT_EQ(ks__srf_eval_n_op(1.5, 0.0, closed.get(), 4, 1, out), 1);
    EXPECT_TRUE(close(Sv, {0, 0, 1}, 1e-15));
    // Beyond the seam the parameter is moved into the domain first.
    ASSERT_GE(ks__srf_eval_n_op(4.5, 0.5, closed.get(), 1, 1, out), 0);
    // The period is 4, so 4.5 becomes 0.5, halfway between (1, 0) and (0, 1) at half height.
    EXPECT_TRUE(close(P, {0.5, 0.5, 0.5}, 1e-15));

    // A plane patch at order 0 goes the bilinear way and answers 0.
    SurfacePtr pl(
        srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, 2, 0, 2, 2, 0}));
    pl->stype = KS_PLANE;
    double *p0[1] = {P};
    // The parameters lie inside the single patch, so quadrant 3 makes no difference. The result is
    // (2 * 0.5, 2 * 0.25, 0).
    EXPECT_EQ(ks__srf_eval_n_op(0.5, 0.25, pl.get(), 3, 0, p0), 0);
    EXPECT_TRUE(close(P, {1, 0.5, 0}, 1e-15));
}

// ------------------------------------------------------------ basis functions

// Basis rows of degree m over a knot window, by the reference recursion.
double ref_basis(const std::vector<double> &stored, int m, int span, int a, int k, double x)
{
    srftest::Basis B(stored, m);
    // The index span + a selects one of the m + 1 functions that are non-zero on the span, and k
    // is the order of the derivative.
    return srfref::dN(B, span + a, m, k, x);
}

TEST_F(SurfaceEvalTest, BasisProductsAgainstTheReference)
{
    // Cubic in u, quadratic in v, on the span [0.3, 0.5] x [0, 0.7].
    const std::vector<double> uk = {0, 0, 0, 0.3, 0.5, 0.5, 1.2, 1.2, 1.2};
    const std::vector<double> vk = {-1, -1, 0, 0.7, 1, 1};
    double uwin[6] = {0, 0, 0.3, 0.5, 0.5, 1.2}; // t_a-2 .. t_a+3 for the span at 0.3
    // The window for degree m holds 2 m knots, and the evaluator takes a pointer to the left end
    // of the span, at index m - 1: uwin + 2 points at 0.3 and vwin + 1 at 0.
    double vwin[4] = {-1, 0, 0.7, 1};
    const double u = 0.42, v = 0.31;
    // Indexed by u order, v order, u function and v function. The pointer tables below give the
    // evaluator the same storage as tab[i][j][a][b].
    double blocks[3][3][4][3];
    double *rows[3][3][4];
    double **blk[3][3];
    double ***tab[3];
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int a = 0; a < 4; ++a)
                rows[i][j][a] = blocks[i][j][a];
            blk[i][j] = rows[i][j];
        }
        tab[i] = blk[i];
    }
    // A null block tells the evaluator to leave out that pair of orders. The comparison loop
    // passes over it as well.
    blk[2][2] = nullptr; // skipped
    ASSERT_EQ(ks_basis_eval2(uwin + 2, vwin + 1, 3, 2, u, v, tab, 2, 2), 0);
    // Both spans are those of the control points from column 1 on.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == 2 && j == 2)
                continue;
            for (int a = 0; a <= 3; ++a)
                for (int b = 0; b <= 2; ++b) {
                    const double want =
                        ref_basis(uk, 3, 1, a, i, u) * ref_basis(vk, 2, 1, b, j, v);
                    EXPECT_NEAR(blocks[i][j][a][b], want, 1e-12) << i << j << a << b;
                }
        }
    double sum = 0;
    for (int a = 0; a <= 3; ++a)
        for (int b = 0; b <= 2; ++b)
            sum += blocks[0][0][a][b];
    // The products of the functions on a span sum to 1, a check that does not need the reference.
    EXPECT_NEAR(sum, 1.0, 1e-15);
    EXPECT_EQ(ks_basis_eval2(uwin + 2, vwin + 1, 3, 2, u, v, tab, -1, 0), -1);
}

TEST_F(SurfaceEvalTest, RationalBasisMatchesTheRationalSurface)
{
    // The rational basis of a biquadratic patch times its control points
    // gives the surface and its partials.
    SurfacePtr s(srfref::random_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, 1, 47));
    const auto pts = srftest::points(s.get()); // x y z w, row by row
    double uwin[4] = {0, 0, 1, 1}, vwin[4] = {0, 0, 1, 1};
    double wv[3][3], *w[3];
    for (int a = 0; a < 3; ++a) {
        w[a] = wv[a];
        // Weights are arranged with the u index first, whereas the points are stored with u
        // fastest, hence (b * 3 + a) * 4 + 3.
        for (int b = 0; b < 3; ++b)
            wv[a][b] = pts[(b * 3 + a) * 4 + 3];
    }
    const double u = 0.37, v = 0.62;
    for (auto [m, n] : std::vector<IJ>{{0, 0}, {1, 0}, {0, 1}, {1, 1}, {2, 1}, {2, 2}}) {
        double rv[3][3], *r[3] = {rv[0], rv[1], rv[2]};
        ASSERT_EQ(ks_rbasis_eval2_mnth(uwin + 1, vwin + 1, w, 2, 2, u, v, r, m, n), 0);
        double sum = 0;
        std::vector<double> S(3, 0.0);
        for (int a = 0; a < 3; ++a)
            for (int b = 0; b < 3; ++b) {
                sum += rv[a][b];
                // The coordinates enter without their weights, since the rational basis already
                // contains them.
                for (int c = 0; c < 3; ++c)
                    S[c] += rv[a][b] * pts[(b * 3 + a) * 4 + c];
            }
        // The rational basis sums to 1 everywhere, so each of its partial derivatives must sum to
        // 0.
        EXPECT_NEAR(sum, m + n == 0 ? 1.0 : 0.0, 1e-13) << m << n;
        EXPECT_TRUE(close(S.data(), Reference(s.get()).deriv(u, v, m, n), 1e-11, 1.0)) << m << n;
    }
    // Weights that sum to zero leave the blocks only weighted.
    double zv[3][3] = {}, *z[3] = {zv[0], zv[1], zv[2]};
    double rv[3][3], *r[3] = {rv[0], rv[1], rv[2]};
    EXPECT_EQ(ks_rbasis_eval2_mnth(uwin + 1, vwin + 1, z, 2, 2, u, v, r, 0, 0), -1);
    double nv[1][1][3][3], *nrows[3] = {nv[0][0][0], nv[0][0][1], nv[0][0][2]};
    double **nb[1] = {nrows};
    double ***nt[1] = {nb};
    ASSERT_EQ(ks_basis_eval2(uwin + 1, vwin + 1, 2, 2, u, v, nt, 0, 0), 0);
    // Input and output are the same table, so the conversion also has to work in place. The zero
    // denominator is reported with 1, and the blocks remain multiplied by their zero weights.
    EXPECT_EQ(ks_basis_to_rat2(nt, z, nt, 2, 2, 0, 0), 1);
    EXPECT_EQ(nv[0][0][1][1], 0.0);
}

TEST_F(SurfaceEvalTest, BasisWorkspaceSizes)
{
    KsCountingMemory mem;
    ks_basis_ws *ws = ks_basis_ws_new();
    ASSERT_NE(ws, nullptr);
    // A degree of -1 marks a workspace that holds no tables yet.
    EXPECT_EQ(ws->degree, -1);
    EXPECT_EQ(ks_basis_ws_size(ws, 3, 2), 0);
    EXPECT_EQ(ws->degree, 3);
    EXPECT_EQ(ws->order, 2);
    const long before = mem.allocations();
    EXPECT_EQ(ks_basis_ws_size(ws, 2, 1), 0) << "fits";
    EXPECT_EQ(mem.allocations(), before);
    // Degree and order grow separately: (3, 2) followed by a request for (2, 4) leaves room for
    // (3, 4).
    EXPECT_EQ(ks_basis_ws_size(ws, 2, 4), 0) << "grows, never shrinks";
    EXPECT_EQ(ws->degree, 3);
    EXPECT_EQ(ws->order, 4);
    // A negative size is refused before anything is changed, so the tables obtained earlier
    // remain.
    EXPECT_EQ(ks_basis_ws_size(ws, -1, 1), -1);
    EXPECT_EQ(ks_basis_ws_size(ws, 1, -1), -1);
    EXPECT_EQ(ws->degree, 3);
    // Degree 0 is the request to release. The answer is -2 and the tables are gone, but the
    // workspace object itself lives until it is freed.
    EXPECT_EQ(ks_basis_ws_size(ws, 0, 0), -2);
    EXPECT_EQ(ws->degree, -1);
    EXPECT_EQ(ws->rows, nullptr);
    ks_basis_ws_free(&ws);

    ks_rbasis_ws *rws = ks_rbasis_ws_new();
    ASSERT_NE(rws, nullptr);
    EXPECT_EQ(ks_rbasis_ws_size(rws, 2, 1, 0, 1), -1) << "v degree below 1";
    // The sizes are u degree, u order, v degree, v order, while the table is indexed by both
    // orders first and both functions after them.
    EXPECT_EQ(ks_rbasis_ws_size(rws, 2, 1, 3, 2), 0);
    rws->table[1][2][2][3] = 1.0; // the far corner exists
    EXPECT_EQ(ks_rbasis_ws_size(rws, 1, 0, 1, 0), 0);
    EXPECT_EQ(ks_rbasis_ws_size(rws, 0, 0, 0, 0), -2);
    ks_rbasis_ws_free(&rws);
    // Every block obtained through the hooks in this test must have been returned, including those
    // replaced when the workspace grew.
    EXPECT_EQ(mem.allocations(), mem.frees());
}

namespace reentry {
// The answer of the nested call. The start value 99 is neither success nor failure and shows when
// no nested call took place.
int g_inner = 99;
// Arms the hook for a single nested call.
bool g_armed = false;
ks_al_mem_fn g_saved = nullptr;
// The knot window of a single quadratic span [0, 1], shared by the outer and the nested calls.
double g_win[4] = {0, 0, 1, 1};
double g_blk[3][3], *g_rows[3] = {g_blk[0], g_blk[1], g_blk[2]};
double **g_b[1] = {g_rows};
double ***g_t[1] = {g_b};

// A memory hook that calls the basis evaluator again while the outer evaluator is still waiting
// for its memory.
void *alloc(size_t bytes)
{
    if (g_armed) {
        // Disarmed before the nested call, so that an allocation made during that call could not
        // start another one.
        g_armed = false;
        g_inner = ks_basis_eval2(g_win + 1, g_win + 1, 2, 2, 0.5, 0.5, g_t, 0, 0);
    }
    return g_saved(bytes);
}

// The same for the rational evaluator, with unit weights.
void *alloc_r(size_t bytes)
{
    if (g_armed) {
        g_armed = false;
        double wv[3][3] = {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}};
        double *w[3] = {wv[0], wv[1], wv[2]};
        g_inner = ks_rbasis_eval2_mnth(g_win + 1, g_win + 1, w, 2, 2, 0.5, 0.5, g_rows, 0, 0);
    }
    return g_saved(bytes);
}
} // namespace reentry

TEST_F(SurfaceEvalTest, BasisWorkspacesRefuseReentryAndSurviveCleanup)
{
    double wv[3][3] = {{1, 2, 1}, {1, 1, 1}, {3, 1, 1}};
    double *w[3] = {wv[0], wv[1], wv[2]};
    double out[3][3], *o[3] = {out[0], out[1], out[2]};
    // Earlier tests may have left the workspaces allocated. Releasing them first makes sure that
    // the allocations fall inside the counted block.
    ks_cleanup();
    {
        KsCountingMemory mem;
        ASSERT_EQ(ks_basis_eval2(reentry::g_win + 1, reentry::g_win + 1, 2, 2, 0.5, 0.5,
                                 reentry::g_t, 0, 0),
                  0);
        ASSERT_EQ(ks_rbasis_eval2_mnth(reentry::g_win + 1, reentry::g_win + 1, w, 2, 2, 0.5, 0.5,
                                       o, 1, 1),
                  0);
        EXPECT_GT(mem.allocations(), 0);
        ks_cleanup();
        EXPECT_EQ(mem.allocations(), mem.frees()) << "clean-up frees the workspaces";
        // The next call creates them again and registers their release.
        const long before = mem.allocations();
        ASSERT_EQ(ks_rbasis_eval2_mnth(reentry::g_win + 1, reentry::g_win + 1, w, 2, 2, 0.5, 0.5,
                                       o, 1, 1),
                  0);
        EXPECT_GT(mem.allocations(), before);
        ks_cleanup();
        EXPECT_EQ(mem.allocations(), mem.frees());
        // An explicit release by degree 0 answers as documented.
        EXPECT_EQ(ks_basis_eval2(nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), -2);
        // The rational evaluator answers a release with 1, not with -2 as the plain one does. The
        // null pointers are acceptable because nothing is evaluated.
        EXPECT_EQ(ks_rbasis_eval2_mnth(nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr, 0, 0), 1);
    }

    // A call made from inside a running one (here from the memory hook the
    // running call allocates through) fails and leaves the outer one intact.
    ks_cleanup();
    // The clean-up just before this is essential: only an evaluator without a workspace allocates,
    // and without an allocation the hook would not run.
    reentry::g_saved = ks_al_mem;
    ks_al_mem = reentry::alloc;
    reentry::g_armed = true;
    reentry::g_inner = 99;
    EXPECT_EQ(ks_basis_eval2(reentry::g_win + 1, reentry::g_win + 1, 2, 2, 0.25, 0.5,
                             reentry::g_t, 0, 0),
              0);
    // The nested call was refused, while the outer call that triggered it returned 0.
    EXPECT_EQ(reentry::g_inner, -1);
    ks_al_mem = reentry::alloc_r;
    // Releases the workspaces again, so the rational evaluator has to allocate and reaches the
    // newly installed hook. The hook is not armed during this step.
    ks_cleanup();
    reentry::g_armed = true;
    reentry::g_inner = 99;
    EXPECT_EQ(ks_rbasis_eval2_mnth(reentry::g_win + 1, reentry::g_win + 1, w, 2, 2, 0.5, 0.5, o,
                                   0, 0),
              0);
    EXPECT_EQ(reentry::g_inner, -1);
    ks_al_mem = reentry::g_saved;
    // The outer results are sound: the rational basis sums to 1.
    double sum = 0;
    // out holds the order-zero basis of the last rational call, so its nine values must sum to 1
    // even though another call interrupted it.
    for (auto &r : out)
        for (double x : r)
            sum += x;
    EXPECT_NEAR(sum, 1.0, 1e-15);
}


TEST_F(SurfaceEvalTest, BilinearPatchesAnswerTheirExactValuesThroughEveryEvaluator)
{
    // Bilinear patches (every plane made from three points is one) are
    // summed by code compiled for their shape.  With dyadic knots, control
    // points and parameters every value is exact, so each evaluator must
    // give the bilinear interpolant itself, bit for bit: the located
    // evaluators of orders 0 to 2, the general one in every quadrant, the
    // one with the normal, inside patches, on knot lines and on the edges,
    // patches taken in order and scattered, after other shapes were
    // evaluated in between.
    const std::vector<double> uk = {0, 1, 2, 4}, vk = {-1, 1, 1.5};
    std::vector<double> pts;
    std::mt19937 rng(31);
    // Twelve points with integer coordinates from -4 to 4, u index fastest. Small integers leave
    // ample room for exact products.
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {static_cast<double>(static_cast<int>(rng() % 9) - 4),
                                   static_cast<double>(static_cast<int>(rng() % 9) - 4),
                                   static_cast<double>(static_cast<int>(rng() % 9) - 4)});
    SurfacePtr s(srftest::make_surface(3, 1, 1, uk, vk, pts));
    ASSERT_TRUE(s);
    // A bicubic surface of a different shape, evaluated in between to disturb whatever the
    // evaluators keep from one call to the next.
    SurfacePtr other(srfref::random_surface(3, 3, 3, kCubicU, {0, 0, 0, 1, 1, 1}, 0, 7));
    ASSERT_TRUE(other);
    auto cp = [&](int i, int j, int x) { return pts[(j * 4 + i) * 3 + x]; };
    // The exact point and partials on patch (i, j) (right-hand at knots).
    struct Exact {
        double P[3], Su[3], Sv[3], Suv[3];
    };
    auto exact = [&](double u, double v, int i, int j) {
        const double du = uk[i + 1] - uk[i], dv = vk[j + 1] - vk[j];
        const double a = (u - uk[i]) / du, b = (v - vk[j]) / dv;
        Exact e;
        for (int x = 0; x < 3; ++x) {
            const double p00 = cp(i, j, x), p10 = cp(i + 1, j, x), p01 = cp(i, j + 1, x),
                         p11 = cp(i + 1, j + 1, x);
            e.P[x] = (1 - a) * (1 - b) * p00 + a * (1 - b) * p10 + (1 - a) * b * p01 + a * b * p11;
            e.Su[x] = ((1 - b) * (p10 - p00) + b * (p11 - p01)) / du;
            e.Sv[x] = ((1 - a) * (p01 - p00) + a * (p11 - p10)) / dv;
            e.Suv[x] = (p11 - p10 - p01 + p00) / (du * dv);
        }
        return e;
    };
    // Moves to the right-hand span when t equals an interior knot but stops at the last span. For
    // the u knots, t = 2 gives span 2, and so does t = 4.
    auto span = [](const std::vector<double> &k, double t) {
        int i = 0;
        while (i + 2 < static_cast<int>(k.size()) && t >= k[i + 1])
            ++i;
        return i;
    };
    const double zero[3] = {0, 0, 0};
    // Plain equality without a tolerance: 0 and -0 count as equal, and a NaN fails.
    auto equal3 = [](const double *a, const double *b, int n) {
        for (int x = 0; x < n; ++x)
            if (!(a[x] == b[x]))
                return false;
        return true;
    };
    ks_ob *const ob = reinterpret_cast<ks_ob *>(s.get());
    for (int q = 0; q < 600; ++q) {
        // Sixteenths: in order for the first half, scattered after.
        const int iu = q < 300 ? q % 65 : static_cast<int>(rng() % 65);
        // The first half takes rows of 65 u values at v = -1, -0.5, 0, 0.5 and 1, a step of eight
        // sixteenths. The second half draws from all 41 values of v up to 1.5.
        const int iv = q < 300 ? (q / 65) * 8 % 41 : static_cast<int>(rng() % 41);
        const double u = iu / 16.0, v = -1.0 + iv / 16.0;
        const int i = span(uk, u), j = span(vk, v);
        // Exact comparison with the knots is enough, since parameters and knots are both exact in
        // binary.
        const bool on_line = std::find(uk.begin(), uk.end(), u) != uk.end() ||
                             std::find(vk.begin(), vk.end(), v) != vk.end();
        const Exact e = exact(u, v, i, j);
        if (q % 5 == 0) {
            double X[3];
            ASSERT_GE(ks_eval_srf_0(0.5, 0.25, other.get(), X), 0);
        }
        double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3], N[3];
        ASSERT_GE(ks_eval_srf_0(u, v, s.get(), P), 0);
        EXPECT_TRUE(equal3(P, e.P, 3)) << u << ", " << v;
        ASSERT_GE(ks_eval2_1normal(u, v, ob, 1, P, Su, Sv, N), 0);
        EXPECT_TRUE(equal3(P, e.P, 3)) << u << ", " << v;
        // On a knot line the partials depend on the side chosen, so only the point is checked
        // there, which is the same from both sides.
        if (on_line)
            continue;
        ASSERT_EQ(ks_eval_srf_1(u, v, s.get(), P, Su, Sv), 1);
        EXPECT_TRUE(equal3(P, e.P, 3) && equal3(Su, e.Su, 3) && equal3(Sv, e.Sv, 3))
            << u << ", " << v;
        ASSERT_EQ(ks_eval_srf_2(u, v, s.get(), P, Su, Sv, Suu, Suv, Svv), 1);
        EXPECT_TRUE(equal3(P, e.P, 3) && equal3(Su, e.Su, 3) && equal3(Sv, e.Sv, 3) &&
                    equal3(Suu, zero, 3) && equal3(Suv, e.Suv, 3) && equal3(Svv, zero, 3))
            << u << ", " << v;
        // Away from the knot lines a quadrant must not influence the result, so all four are held
        // to the same exact values.
        for (int quadrant = 1; quadrant <= 4; ++quadrant) {
            double G[6][3];
            double *g[6] = {G[0], G[1], G[2], G[3], G[4], G[5]};
            ASSERT_GE(ks_eval2_n(u, v, ob, quadrant, 2, g), 0);
            EXPECT_TRUE(equal3(G[0], e.P, 3) && equal3(G[1], e.Su, 3) &&
                        equal3(G[2], e.Sv, 3) && equal3(G[3], zero, 3) &&
                        equal3(G[4], e.Suv, 3) && equal3(G[5], zero, 3))
                << u << ", " << v << " quadrant " << quadrant;
        }
        // The normal: Su x Sv made unit.
        double c[3] = {e.Su[1] * e.Sv[2] - e.Su[2] * e.Sv[1], e.Su[2] * e.Sv[0] - e.Su[0] * e.Sv[2],
                       e.Su[0] * e.Sv[1] - e.Su[1] * e.Sv[0]};
        // The square root and the division are not exact, so the normal gets a tolerance where the
        // other values need none.
        const double l = std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
        // With random points Su and Sv can be parallel or zero. Such a place has no normal to
        // compare and is passed over.
        if (l > 1e-9) {
            ASSERT_GE(ks_eval2_1normal(u, v, ob, 1, P, Su, Sv, N), 0);
            for (int x = 0; x < 3; ++x)
                EXPECT_NEAR(N[x], c[x] / l, 1e-15) << u << ", " << v;
        }
    }
}

} // namespace
