// The registered path of ks_eval2_n against the kernel's own evaluator: a
// surface registered with its compact copy must give the class record's
// derivatives, one-sided limits included.

#include <algorithm>
#include <gtest/gtest.h>
#include <string>

#include "compact_test_util.h"
#include "ks_test.h"

using namespace cmptest;
using srftest::RandomShape;

namespace {

// One random surface to compare. The shape and seed go to random_surface, while name only labels
// failure messages.
struct Case {
    const char *name;
    RandomShape shape;
    unsigned seed;
};

// Bicubic, biquintic, rational, mixed degrees, unclamped and with double
// interior knots.
const Case kCases[] = {
    {"bicubic", {3, 3, 4, 5, 0, 0, true, true}, 11},
    {"bicubic unclamped", {3, 3, 4, 4, 0, 0, false, false}, 12},
    {"biquintic", {5, 5, 3, 4, 0, 0, true, true}, 13},
    {"biquintic unclamped", {5, 5, 3, 3, 0, 0, false, false}, 14},
    {"rational bicubic", {3, 3, 4, 3, 1, 1, true, true}, 15},
    {"rational biquadratic", {2, 2, 3, 4, 1, 1, false, true}, 16},
    {"mixed 2 x 4", {2, 4, 5, 3, 0, 0, true, true}, 17},
    {"mixed 1 x 3", {1, 3, 4, 4, 0, 0, false, true}, 18},
    {"mixed rational 4 x 1", {4, 1, 3, 5, 1, 1, true, false}, 19},
};

// Every side type at every sample pair, orders 0 to 2 (rational) or 3,
// registered against class, to 1e-12 relative.
void expect_agreement(const ks_surface *s, const char *name, int maxOrder)
{
    // The registration stores the address of this local, so no registration may outlast the
    // function.
    zmKS::ksCompactSurface c(s);
    ASSERT_NE(c.block, nullptr) << name;
    const std::vector<double> us = samples(c.uknots, c.nu, 1);
    const std::vector<double> vs = samples(c.vknots, c.nv, 2);
    std::vector<double> want, got;
    double worst = 0.0;
    for (int order = 0; order <= maxOrder; ++order)
        for (int type = 1; type <= 4; ++type)
            for (double u : us)
                for (double v : vs) {
                    // The reference values are taken while nothing is registered; otherwise both
                    // sides would come from the compact copy and the comparison would prove
                    // nothing. The class may answer with a positive code, so any result from 0 up
                    // passes here, while the registered call below must return exactly 0.
                    ASSERT_GE(eval2(s, u, v, type, order, 3, want), 0);
                    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s, &c));
                    const int r = eval2(s, u, v, type, order, 3, got);
                    // Taken out before the result is checked, because a failed ASSERT returns at
                    // once and would leave a registration pointing at the destroyed c. It also
                    // lets the next round reach the class again.
                    zmKS::ks_eval2_compact_srf_reset();
                    ASSERT_EQ(r, 0) << name;
                    // Entry k starts at double 3 * k. At order 2 the entries are S, Su, Sv, Suu,
                    // Suv, Svv, so Svv is k = 5 and starts at double 15.
                    for (int k = 0; k < entries(order); ++k) {
                        const double d = rel_diff(&got[3 * k], &want[3 * k], 3);
                        worst = std::max(worst, d);
                        ASSERT_LE(d, 1e-12) << name << " order " << order << " type " << type
                                            << " at (" << u << ", " << v << ") entry " << k;
                    }
                }
    EXPECT_LE(worst, 1e-12) << name;
}

} // namespace

TEST(CompactRegisteredEval, AgreesWithClassOnRandomSurfaces)
{
    for (const Case &c : kCases) {
        SurfacePtr s = srftest::random_surface(c.shape, c.seed);
        ASSERT_NE(s, nullptr) << c.name;
        // A fatal failure inside the helper leaves only the helper, so the remaining cases still
        // run.
        expect_agreement(s.get(), c.name, 2);
    }
}

TEST(CompactRegisteredEval, AgreesWithClassAtPeriodicSeamsAndOnQuadrics)
{
    SurfacePtr ring = srftest::periodic_ring();
    expect_agreement(ring.get(), "periodic ring", 2);
    SurfacePtr cyl = srftest::cylinder();
    expect_agreement(cyl.get(), "rational cylinder", 2);
    // The seam itself from both sides.
    zmKS::ksCompactSurface c(ring.get());
    std::vector<double> want, got;
    // uknots[nu] closes the last span, so these two values are the ends of the u domain, which
    // meet at the seam.
    for (double u : {c.uknots[0], c.uknots[c.nu]})
        for (int type = 1; type <= 4; ++type) {
            ASSERT_GE(eval2(ring.get(), u, 0.5, type, 2, 3, want), 0);
            zmKS::ks_eval2_compact_srf_set(ring.get(), &c);
            ASSERT_EQ(eval2(ring.get(), u, 0.5, type, 2, 3, got), 0);
            zmKS::ks_eval2_compact_srf_reset();
            for (int k = 0; k < 6; ++k)
                EXPECT_LE(rel_diff(&got[3 * k], &want[3 * k], 3), 1e-12) << u << " type " << type;
        }
}

TEST(CompactRegisteredEval, ThirdOrderOfNonRationalSurfaces)
{
    for (const Case &c : kCases) {
        // Skips the three rational rows and leaves six. Rational third derivatives are checked in
        // RationalUpToOrderFour.
        if (c.shape.ratu)
            continue;
        SurfacePtr s = srftest::random_surface(c.shape, c.seed);
        expect_agreement(s.get(), c.name, 3);
    }
}

// Rational surfaces to the highest order the weighted conversion covers.
TEST(CompactRegisteredEval, RationalUpToOrderFour)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 1, 1, false, true}, 25);
    zmKS::ksCompactSurface c(s.get());
    std::vector<double> want, got;
    for (double u : samples(c.uknots, c.nu, 5))
        for (double v : samples(c.vknots, c.nv, 6))
            for (int type = 1; type <= 4; ++type) {
                ASSERT_GE(eval2(s.get(), u, v, type, 4, 3, want), 0);
                ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
                ASSERT_EQ(eval2(s.get(), u, v, type, 4, 3, got), 0);
                zmKS::ks_eval2_compact_srf_reset();
                // Order 4 has 1 + 2 + 3 + 4 + 5 = 15 entries. The bound is ten times wider than
                // the 1e-12 used for the lower orders.
                for (int k = 0; k < entries(4); ++k)
                    ASSERT_LE(rel_diff(&got[3 * k], &want[3 * k], 3), 1e-11)
                        << "(" << u << ", " << v << ") type " << type << " entry " << k;
            }
}

// Third derivatives against central differences of the second ones inside
// a span, through the compact copy alone.
TEST(CompactRegisteredEval, ThirdOrderMatchesFiniteDifferences)
{
    SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 0, 0, false, true}, 21);
    zmKS::ksCompactSurface c(s.get());
    zmKS::ksCompactSurfaceEval *ctx = zmKS::getSurfaceEvalCtx(&c);
    ASSERT_NE(ctx, nullptr);
    // The point lies 70% into the second u span and 40% into the first v span. The steps of h must
    // not cross a knot, where the third derivatives of a cubic may jump and a difference would mix
    // two spans.
    const double u = 0.3 * c.uknots[1] + 0.7 * c.uknots[2];
    const double v = 0.6 * c.vknots[0] + 0.4 * c.vknots[1];
    // Within a span Suu is linear and Suv quadratic in u, and Svv is linear in v, so their central
    // differences are exact but for rounding. Only Svv differenced in u has a truncation error, of
    // order h * h.
    const double h = 1e-5;
    // Ten entries cover orders 0 to 3: 0 to 5 as far as Svv, then Suuu, Suuv, Suvv and Svvv at 6
    // to 9. The six of lo and hi stop at Svv.
    double d3[10][3], lo[6][3], hi[6][3];
    double *o3[10], *ol[6], *oh[6];
    for (int k = 0; k < 10; ++k)
        o3[k] = d3[k];
    for (int k = 0; k < 6; ++k)
        ol[k] = lo[k], oh[k] = hi[k];
    // The two flags choose the upper side of a knot in u and in v. Strictly inside a span they
    // make no difference.
    ASSERT_TRUE(c.eval_n(ctx, u, v, true, true, o3, 3));
    // Suuu, Suuv, Suvv from the u-differences of Suu, Suv, Svv; Svvv from
    // the v-difference of Svv.
    ASSERT_TRUE(c.eval_n(ctx, u - h, v, true, true, ol, 2));
    ASSERT_TRUE(c.eval_n(ctx, u + h, v, true, true, oh, 2));
    // The tolerance is absolute near zero and relative for large values: a derivative of 50 may be
    // off by 1e-4 * 51 = 5.1e-3.
    for (int k = 0; k < 3; ++k)
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(d3[6 + k][e], (hi[3 + k][e] - lo[3 + k][e]) / (2 * h), 1e-4 * (1 + std::fabs(d3[6 + k][e])));
    // These calls overwrite lo and hi, so the u-differences have to be compared first.
    ASSERT_TRUE(c.eval_n(ctx, u, v - h, true, true, ol, 2));
    ASSERT_TRUE(c.eval_n(ctx, u, v + h, true, true, oh, 2));
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(d3[9][e], (hi[5][e] - lo[5][e]) / (2 * h), 1e-4 * (1 + std::fabs(d3[9][e])));
    zmKS::returnSurfaceEvalCtx(ctx);
}

TEST(CompactRegisteredEval, BiquadraticThirdPureDerivativesVanish)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, true, true}, 22);
    zmKS::ksCompactSurface c(s.get());
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    std::vector<double> got;
    for (double u : samples(c.uknots, c.nu, 3))
        for (double v : samples(c.vknots, c.nv, 4)) {
            ASSERT_EQ(eval2(s.get(), u, v, 1, 3, 3, got), 0);
            for (int e = 0; e < 3; ++e) {
                // Entries 6 and 9 are Suuu and Svvv, which are exactly zero for a polynomial of
                // degree 2 in each direction, hence no tolerance. The mixed entries 7 and 8 are
                // left out because a term in u * u * v * v keeps them alive.
                EXPECT_EQ(got[3 * 6 + e], 0.0);
                EXPECT_EQ(got[3 * 9 + e], 0.0);
            }
        }
    zmKS::ks_eval2_compact_srf_reset();
}

TEST(CompactRegisteredEval, NullEntriesAreSkipped)
{
    SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 0, 0, true, false}, 23);
    zmKS::ksCompactSurface c(s.get());
    std::vector<double> want;
    ASSERT_GE(eval2(s.get(), 0.4, 0.5, 1, 2, 3, want), 0);
    // The 7s are markers: an entry that is never written keeps them and fails the comparison
    // below.
    double Su[3] = {7, 7, 7}, Svv[3] = {7, 7, 7};
    // Only entries 1 and 5 are requested. Both must come out right although the point and the
    // derivatives between them have no destination.
    double *out[6] = {nullptr, Su, nullptr, nullptr, nullptr, Svv};
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    EXPECT_EQ(ks_eval2_n(0.4, 0.5, s.get(), 1, 2, out), 0);
    zmKS::ks_eval2_compact_srf_reset();
    EXPECT_LE(rel_diff(Su, &want[3], 3), 1e-12);
    EXPECT_LE(rel_diff(Svv, &want[15], 3), 1e-12);
}

// Orders beyond the compact workspace go to the class record.
TEST(CompactRegisteredEval, HighOrdersGoThroughTheClass)
{
    for (const RandomShape &shape : {RandomShape{3, 3, 3, 3, 0, 0, true, true},
                                     RandomShape{3, 3, 3, 3, 1, 1, true, true}}) {
        SurfacePtr s = srftest::random_surface(shape, 24);
        zmKS::ksCompactSurface c(s.get());
        for (int order : {5, 8}) {
            std::vector<double> want, got;
            const int rw = eval2(s.get(), 0.3, 0.7, 1, order, 3, want);
            ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
            const int rg = eval2(s.get(), 0.3, 0.7, 1, order, 3, got);
            zmKS::ks_eval2_compact_srf_reset();
            // Of the four combinations only the non-rational surface at order 5 is answered by the
            // compact copy. The rational one goes to the class at both orders, and order 8 exceeds
            // the limit of 6 for either.
            if (shape.ratu || order > 6) {
                EXPECT_EQ(rg, rw);
                // Exact equality, not a tolerance: the same class code ran twice on the same
                // input, so even the rounding must agree.
                EXPECT_EQ(got, want) << "order " << order;
            } else {
                EXPECT_EQ(rg, 0);
                for (int k = 0; k < entries(order); ++k)
                    EXPECT_LE(rel_diff(&got[3 * k], &want[3 * k], 3), 1e-10) << order << " " << k;
            }
        }
    }
}
