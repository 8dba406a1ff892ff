// Whole-surface edits and measures of compact surfaces: reparametrisation,
// span counts, single spans cut out with their boxes, degree raising, and
// the parametric-speed estimate, against the kernel surface evaluated from
// its knots and control points (Cox-de Boor) and against hand-made nets.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "compact_test_util.h"
#include "ks_test.h"
#include "object_layer/compact_surface/compact_surface_utilities.h"

using zmKS::ksCompactSurface;
using srftest::RandomShape;

namespace {

// Checks functions that edit or measure a whole ksCompactSurface. The tests build a kernel
// surface, convert it, apply one utility and then compare knots, boxes or evaluated points with
// values taken from the untouched kernel surface or worked out by hand. Because the kernel surface
// keeps its old parameters, a comparison after a reparametrisation has to map the parameters back
// first. Further cases feed bad intervals, bad span indices and refused allocations, where the
// target must stay as it was or, for memory, may also end up empty.
std::vector<double> point_at(const ksCompactSurface &c, double u, double v)
{
    std::vector<double> P(static_cast<size_t>(c.dim), 0.0);
    EXPECT_TRUE(c.eval(u, v, P.data())) << u << " " << v;
    return P;
}

std::vector<double> knots_of(const double *k, int first, int last)
{
    // The pointer refers to knot 0, so first may be negative, and last is inclusive. The result is
    // a copy and stays valid when the surface is edited.
    return std::vector<double>(k + first, k + last + 1);
}

// How far c at (u, v) lies from kernel surface s at (su, sv).
double gap_at(const ks_surface *s, const ksCompactSurface &c, double u, double v, double su,
              double sv)
{
    return srftest::dist(point_at(c, u, v), srftest::eval(s, su, sv));
}

// A bilinear rectangle w by h on [0, 1] x [0, 1].
SurfacePtr rectangle(double w, double h)
{
    // The control points run fastest in u: (0, 0), (w, 0), (0, h), (w, h), with z = 0.
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, w, 0, 0, 0, h, 0, w, h, 0});
}

} // namespace

TEST(CompactSurfaceUtilities, ReparameteriseMapsEveryKnot)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 4, 1, 1, false, false}, 7);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    double a, b, e, f;
    c.getUDomain(a, b);
    c.getVDomain(e, f);
    const std::vector<double> u0 = knots_of(c.uknots, c.uknotFirst, c.uknotLast);
    const std::vector<double> v0 = knots_of(c.vknots, c.vknotFirst, c.vknotLast);
    // Mapping onto the present domain must not disturb the knots even by rounding, so the
    // comparison is exact. It also means that u0 and v0 still describe c for the second call.
    zmKS::reparameterise(c, a, b, e, f);
    EXPECT_EQ(knots_of(c.uknots, c.uknotFirst, c.uknotLast), u0); // bit-identical
    EXPECT_EQ(knots_of(c.vknots, c.vknotFirst, c.vknotLast), v0);

    zmKS::reparameterise(c, 0, 1, -2, 2);
    // The domain ends must be hit exactly, while the other knots may carry rounding from the
    // linear map.
    EXPECT_EQ(c.knotU(0), 0);
    EXPECT_EQ(c.knotU(c.nu), 1);
    EXPECT_EQ(c.knotV(0), -2);
    EXPECT_EQ(c.knotV(c.nv), 2);
    // The expected knot is (old - a) / (b - a). The ends are unclamped, so knots before a land
    // below 0 and those after b land above 1.
    for (int i = 0; i < c.getNumUKnots(); ++i) // the extra end knots move too
        EXPECT_NEAR(c.knotU(c.uknotFirst + i), (u0[static_cast<size_t>(i)] - a) / (b - a), 1e-14);
    for (int i = 1; i < 10; ++i)
        for (int j = 1; j < 10; ++j) {
            const double p = 0.1 * i, q = 0.1 * j;
            // The kernel surface still runs over the old domain, so the fractions p and q are
            // mapped to both: v = -2 + 4q on c corresponds to e + (f - e)q on s.
            EXPECT_LT(gap_at(s.get(), c, p, -2 + 4 * q, a + (b - a) * p, e + (f - e) * q), 1e-12);
        }
}

TEST(CompactSurfaceUtilities, ReparameteriseRefusesIntervalsThatBreakTheKnots)
{
    const double nan = std::nan(""), inf = INFINITY;
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 9);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    const std::vector<double> u0 = knots_of(c.uknots, c.uknotFirst, c.uknotLast);
    const std::vector<double> v0 = knots_of(c.vknots, c.vknotFirst, c.vknotLast);
    struct Case {
        double a, b, e, f;
    };
    // Empty, reversed, NaN and infinite intervals. In four of the cases only one direction is bad,
    // and the other must stay unchanged too, so both intervals have to be judged before any knot
    // is written.
    for (const Case &k : {Case{1, 1, 0, 1}, Case{0, 1, 2, -2}, Case{nan, 1, 0, 1},
                          Case{0, 1, 0, inf}, Case{0, 1, nan, nan}}) {
        zmKS::reparameterise(c, k.a, k.b, k.e, k.f);
        // c is shared by the cases, so damage would also show in the later ones. A knot turned
        // into NaN fails as well, since NaN equals nothing.
        EXPECT_EQ(knots_of(c.uknots, c.uknotFirst, c.uknotLast), u0) << k.a << " " << k.e;
        EXPECT_EQ(knots_of(c.vknots, c.vknotFirst, c.vknotLast), v0) << k.a << " " << k.e;
    }
}

TEST(CompactSurfaceUtilities, SpanIndicesOutOfRangeTouchNothing)
{
    SurfacePtr s = srftest::random_surface({2, 2, 3, 2, 0, 0, false, true}, 13);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    ksCompactSurface out;
    // Filling out from span (1, 1) first gives it contents that a wrong extraction would change:
    // none of the u indices tried below is 1, so the start knot would differ.
    zmKS::extractSpan(c, 1, 1, out);
    ASSERT_NE(out.block, nullptr);
    const double u0 = out.knotU(0);
    struct Case {
        int i, j;
    };
    // With 3 by 2 spans the valid indices are 0 to 2 in u and 0 to 1 in v. The cases lie just
    // outside at both ends of both directions.
    for (const Case &k : {Case{-1, 0}, Case{3, 0}, Case{0, -1}, Case{0, 2}}) {
        zmKS::extractSpan(c, k.i, k.j, out);
        EXPECT_EQ(out.knotU(0), u0) << k.i << " " << k.j;
        // The value 7 marks the box as unwritten; a refused call must leave it there.
        double lo[3] = {7, 7, 7}, hi[3] = {7, 7, 7};
        zmKS::extractSpanBBox(c, k.i, k.j, lo, hi);
        EXPECT_EQ(lo[0], 7) << k.i << " " << k.j;
        EXPECT_EQ(hi[2], 7) << k.i << " " << k.j;
    }
}

TEST(CompactSurfaceUtilities, SpanCountsSkipEmptySpans)
{
    for (bool doubled : {false, true}) {
        SurfacePtr s = srftest::random_surface({3, 2, 4, 3, 0, 0, doubled, true}, 11);
        ksCompactSurface c(s.get());
        ASSERT_NE(c.block, nullptr);
        // A doubled interior knot makes one span of zero length in each direction, so 4 by 3 spans
        // count as 3 by 2.
        EXPECT_EQ(zmKS::numNonTrivialUSpans(c), doubled ? c.nu - 1 : c.nu);
        EXPECT_EQ(zmKS::numNonTrivialVSpans(c), doubled ? c.nv - 1 : c.nv);
    }
}

TEST(CompactSurfaceUtilities, ExtractedSpansMatchTheSurface)
{
    for (const RandomShape shape : {RandomShape{3, 3, 3, 2, 0, 0, false, true},
                                    RandomShape{2, 3, 3, 3, 1, 1, false, false},
                                    RandomShape{3, 2, 4, 3, 1, 1, true, true}}) {
        SurfacePtr s = srftest::random_surface(shape, 23);
        ksCompactSurface c(s.get());
        ASSERT_NE(c.block, nullptr);
        // One target serves the whole surface. The extracted spans share the same degrees and thus
        // the same size, so later extractions must reuse the first block; a new shape starts with
        // a new target.
        ksCompactSurface out;
        const double *firstBlock = nullptr;
        for (int i = 0; i < c.nu; ++i)
            for (int j = 0; j < c.nv; ++j) {
                // A doubled knot leaves a span without length, which has no interior to compare.
                if (c.knotU(i) == c.knotU(i + 1) || c.knotV(j) == c.knotV(j + 1))
                    continue;
                zmKS::extractSpan(c, i, j, out);
                ASSERT_NE(out.block, nullptr);
                if (!firstBlock)
                    firstBlock = out.block;
                EXPECT_EQ(out.block, firstBlock); // storage reused
                EXPECT_EQ(out.nu, 1);
                EXPECT_EQ(out.nv, 1);
                // A piece cut out of a surface is open, whatever the form of its source.
                EXPECT_EQ(out.formu, 0);
                EXPECT_EQ(out.formv, 0);
                // For a single span the count n + 2m + 1 becomes 2m + 2, for example 8 knots for a
                // cubic.
                EXPECT_EQ(out.getNumUKnots(), 2 * c.mu + 2);
                EXPECT_EQ(out.knotU(0), c.knotU(i));
                EXPECT_EQ(out.knotU(1), c.knotU(i + 1));
                EXPECT_EQ(out.knotV(0), c.knotV(j));
                EXPECT_EQ(out.knotV(1), c.knotV(j + 1));
                double lo[3], hi[3];
                zmKS::extractSpanBBox(c, i, j, lo, hi);
                for (int p = 1; p < 6; ++p)
                    for (int q = 1; q < 6; ++q) {
                        // The span keeps the knot values of c, so the same u and v apply to out
                        // and to the kernel surface. The samples at 1/6 to 5/6 stay off the span
                        // borders.
                        const double u = c.knotU(i) + (c.knotU(i + 1) - c.knotU(i)) * p / 6;
                        const double v = c.knotV(j) + (c.knotV(j + 1) - c.knotV(j)) * q / 6;
                        const std::vector<double> P = srftest::eval(s.get(), u, v);
                        EXPECT_LT(srftest::dist(point_at(out, u, v), P), 1e-12);
                        // The span lies inside the box of its control points.
                        for (int k = 0; k < 3; ++k) {
                            // This follows from the convex hull property, which for rational
                            // surfaces needs positive weights. The margin only absorbs rounding.
                            EXPECT_GE(P[static_cast<size_t>(k)], lo[k] - 1e-12);
                            EXPECT_LE(P[static_cast<size_t>(k)], hi[k] + 1e-12);
                        }
                    }
            }
    }
}

TEST(CompactSurfaceUtilities, SpanBoxIsTheBoxOfItsControlPoints)
{
    SurfacePtr s = srftest::random_surface({3, 2, 3, 3, 0, 0, false, true}, 5);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    for (int i = 0; i < c.nu; ++i)
        for (int j = 0; j < c.nv; ++j) {
            double lo[3], hi[3], elo[3] = {1e300, 1e300, 1e300}, ehi[3] = {-1e300, -1e300, -1e300};
            zmKS::extractSpanBBox(c, i, j, lo, hi);
            // Span (i, j) depends on control points i to i + mu and j to j + mv. In u, span 2 of
            // this cubic uses points 2 to 5, the last of the 6.
            for (int r = 0; r <= c.mu; ++r)
                for (int q = 0; q <= c.mv; ++q) {
                    const double *P = srftest::control_point(s.get(), i + r, j + q);
                    for (int k = 0; k < 3; ++k) {
                        elo[k] = std::fmin(elo[k], P[k]);
                        ehi[k] = std::fmax(ehi[k], P[k]);
                    }
                }
            for (int k = 0; k < 3; ++k) {
                // The box only selects among stored coordinates and computes nothing, so it must
                // match exactly.
                EXPECT_EQ(lo[k], elo[k]) << i << " " << j;
                EXPECT_EQ(hi[k], ehi[k]) << i << " " << j;
            }
        }
}

TEST(CompactSurfaceUtilities, ExtractedSpansKeepOnlyTheirOwnPoles)
{
    // Flags as a collapsed v-start and u-end edge would set them.
    SurfacePtr s = srftest::random_surface({2, 2, 3, 3, 0, 0, false, true}, 3);
    // The net itself is not collapsed; only the passing on of the flags is tested. Value 1 marks
    // the start of a direction and 2 its end.
    s->polev = 1;
    s->poleu = 2;
    ksCompactSurface c(s.get());
    ASSERT_EQ(c.polev, 1);
    struct Case {
        int i, j, poleu, polev;
    };
    // A span inherits a flag only if it touches that edge. Span (2, 0) lies at the u-end and the
    // v-start and keeps both, while (2, 2) touches the v-end, which carries no flag, and keeps
    // only poleu.
    for (const Case &k : {Case{0, 0, 0, 1}, Case{0, 1, 0, 0}, Case{2, 0, 2, 1}, Case{2, 2, 2, 0},
                          Case{1, 2, 0, 0}}) {
        ksCompactSurface out;
        zmKS::extractSpan(c, k.i, k.j, out);
        EXPECT_EQ(out.poleu, k.poleu) << k.i << " " << k.j;
        EXPECT_EQ(out.polev, k.polev) << k.i << " " << k.j;
    }
}

TEST(CompactSurfaceUtilities, RaiseDegreeKeepsTheShape)
{
    SurfacePtr s = srftest::random_surface({3, 3, 2, 3, 0, 0, false, true}, 17);
    ksCompactSurface c(s.get());
    ASSERT_NE(c.block, nullptr);
    const double *block = c.block;
    // Both requested degrees are below the present 3, so nothing is lowered and the block stays
    // the same.
    zmKS::raiseDegree(c, 2, 2);
    EXPECT_EQ(c.block, block); // nothing to do
    // Only v is raised, from 3 to 5; u already has the requested degree.
    zmKS::raiseDegree(c, 3, 5);
    EXPECT_EQ(c.mu, 3);
    EXPECT_EQ(c.mv, 5);
    double a, b, e, f;
    c.getUDomain(a, b);
    c.getVDomain(e, f);
    for (int i = 1; i < 8; ++i)
        for (int j = 1; j < 8; ++j) {
            const double u = a + (b - a) * i / 8, v = e + (f - e) * j / 8;
            // Raising the degree changes neither the domain nor the parametrisation, so both
            // surfaces are compared at the same parameters.
            EXPECT_LT(gap_at(s.get(), c, u, v, u, v), 1e-11);
        }
}

TEST(CompactSurfaceUtilities, ParamScaleEvensOutTheSpeeds)
{
    struct Case {
        double w, h;
        double ulen, vlen, uscale, vscale;
    };
    // The slower direction keeps scale 1 and the faster one gets the ratio of the speeds: 10 by 1
    // gives 10 and 1, and 1 by 4 gives 1 and 4. A zero length would make that ratio useless, so
    // both scales stay 1.
    const Case cases[] = {
        {10, 1, 10, 1, 10, 1},
        {1, 4, 1, 4, 1, 4},
        {2, 2, 2, 2, 1, 1},
        {0, 1, 0, 1, 1, 1}, // no length in u: left alone
    };
    for (const Case &k : cases) {
        SurfacePtr s = rectangle(k.w, k.h);
        ksCompactSurface c(s.get());
        double ulen, vlen, us, vs;
        zmKS::findApproximateSurfaceUVLength(c, ulen, vlen);
        EXPECT_DOUBLE_EQ(ulen, k.ulen) << k.w << " " << k.h;
        EXPECT_DOUBLE_EQ(vlen, k.vlen) << k.w << " " << k.h;
        zmKS::findGoodSurfaceUVParamScale(c, us, vs);
        EXPECT_DOUBLE_EQ(us, k.uscale) << k.w << " " << k.h;
        EXPECT_DOUBLE_EQ(vs, k.vscale) << k.w << " " << k.h;
    }
    // The domain counts: the same rectangle over [0, 10] in u moves as fast
    // in both directions.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 10}, {0, 1},
                                             {0, 0, 0, 10, 0, 0, 0, 1, 0, 10, 1, 0});
    // A length of 10 over a domain of 10 is a speed of 1, the same as in v. A scale taken from the
    // lengths alone would give 10 for u.
    ksCompactSurface c(s.get());
    double us, vs;
    zmKS::findGoodSurfaceUVParamScale(c, us, vs);
    EXPECT_EQ(us, 1);
    EXPECT_EQ(vs, 1);
}

TEST(CompactSurfaceUtilities, RefusedAllocationsInRaiseDegree)
{
    // Each allocation refused in turn: the surface keeps its old degrees
    // (and shape) or is emptied, or comes out raised with the same shape;
    // no block is left over.
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 1, 1, false, true}, 29);
    // The number of allocations is not known beforehand, so k grows until a run passes without a
    // refusal.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused;
        {
            // The surface lives in an inner scope so that its destructor has run before live() is
            // read.
            ksCompactSurface c(s.get());
            ASSERT_NE(c.block, nullptr);
            mem.fail_once(k);
            zmKS::raiseDegree(c, 3, 4);
            // The count is read first, and then refusals are switched off so that the evaluations
            // below cannot be hit.
            refused = mem.refusals();
            mem.fail_once(-1);
            if (!refused) {
                EXPECT_EQ(c.mu, 3);
                EXPECT_EQ(c.mv, 4);
            }
            if (c.block) {
                // A mixed result such as degrees 3 and 2 is not accepted: either both directions
                // are raised or neither is. A null block, the emptied surface, passes without
                // further checks.
                EXPECT_TRUE((c.mu == 2 && c.mv == 2) || (c.mu == 3 && c.mv == 4)) << k;
                double a, b, e, f;
                c.getUDomain(a, b);
                c.getVDomain(e, f);
                for (int i = 1; i < 4; ++i)
                    for (int j = 1; j < 4; ++j) {
                        const double u = a + (b - a) * i / 4, v = e + (f - e) * j / 4;
                        EXPECT_LT(gap_at(s.get(), c, u, v, u, v), 1e-11) << k;
                    }
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}
