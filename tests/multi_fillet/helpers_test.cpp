// Shared helpers of the multi-surface fillets against independent truths:
// section degrees and curvature-continuous sides, derivative weights on
// exact cubics, laws by dense sampling, free-rail evaluation against finite
// differences, point location, and normal curvatures of a cylinder and a
// sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/common/normal_curvatures.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/common/surface_access.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"

namespace {

using msftest::ob;

// One row of the degree table: the type and variant put into the header and the degree expected
// back, with -1 for a type that is refused.
struct DegreeCase {
    int type, variant, degree;
};

TEST(MsfLaws, SectionDegreeFollowsTypeAndVariant)
{
    // Types 0, 1 and 8 give 3, types 3, 6 and 7 give 7, and type 9 gives 5, each tried with one
    // variant. Types 2, 4, 5 and 10 follow the variant: 1, 2 and 3 give 5, 6 and 7, and the other
    // variants tried (0 and 9) fall back to 5. Types 11 and -1 lie outside the range.
    const DegreeCase cases[] = {{0, 0, 3},  {1, 2, 3},  {8, 3, 3},  {3, 0, 7},  {6, 1, 7},
                                {7, 2, 7},  {9, 3, 5},  {2, 1, 5},  {2, 2, 6},  {2, 3, 7},
                                {4, 1, 5},  {4, 2, 6},  {4, 3, 7},  {5, 2, 6},  {10, 3, 7},
                                {10, 0, 5}, {5, 9, 5},  {11, 1, -1}, {-1, 1, -1}};
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    for (const DegreeCase &c : cases) {
        h->xsect_type = c.type;
        h->xsect_variant = c.variant;
        EXPECT_EQ(as_msf_deg_from_xsectType(h), c.degree) << c.type << " " << c.variant;
    }
    // Rail kind 2 overrides the type: type 3 answered 7 in the table above, but here the section
    // is linear.
    h->xsect_type = 3;
    h->rail_kind = 2;
    EXPECT_EQ(as_msf_deg_from_xsectType(h), 1);
    as_msf_header_dbl(&h);
}

TEST(MsfLaws, CurvatureContinuousSides)
{
    // type: side 0, side 1
    const int g2[11][2] = {{0, 0}, {0, 0}, {1, 1}, {0, 0}, {1, 0}, {0, 1},
                           {1, 0}, {0, 1}, {0, 0}, {1, 1}, {0, 0}};
    for (int type = 0; type < 11; ++type)
        for (int side = 0; side < 2; ++side)
            EXPECT_EQ(as_msf_q_G2_on_this_side(side, type), g2[type][side]) << type << " " << side;
    // Types 4 to 7 are the ones whose two sides differ, so a side number other than 0 or 1 must
    // match neither of them.
    for (int type = 4; type <= 7; ++type)
        EXPECT_EQ(as_msf_q_G2_on_this_side(2, type), 0);
    EXPECT_EQ(as_msf_check_abort(), 0);
    as_msf_check_abort_set_false();
    EXPECT_EQ(as_msf_check_abort(), 0);
}

// The weights reproduce the exact derivative of a cubic from four of its
// samples, in any order of parameters; coinciding parameters are refused.
TEST(MsfLaws, CubicDerivativeWeightsAreExactOnCubics)
{
    double c1, c2, c3;
    // The derivative is taken at the first parameter. The three refusals put the coinciding pair
    // in second and third, first and second, then third and fourth place.
    EXPECT_EQ(as_msf_cubic_deriv_coeffs(0.0, 0.5, 0.5, 1.0, &c1, &c2, &c3), -1);
    EXPECT_EQ(as_msf_cubic_deriv_coeffs(0.0, 0.0, 0.5, 1.0, &c1, &c2, &c3), -1);
    EXPECT_EQ(as_msf_cubic_deriv_coeffs(0.0, 0.5, 1.0, 1.0, &c1, &c2, &c3), -1);
    // The fixed seed repeats the same cubics on each run, so the trial number printed on a failure
    // is enough to find the case again.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> U(-2.0, 2.0);
    for (int trial = 0; trial < 50; ++trial) {
        double a[3][4];
        for (auto &row : a)
            for (double &x : row)
                x = U(rng);
        const auto f = [&](double t, double *P) {
            for (int k = 0; k < 3; ++k)
                P[k] = a[k][0] + t * (a[k][1] + t * (a[k][2] + t * a[k][3]));
        };
        const double t0 = U(rng);
        // U lies within 2 of zero, so each offset varies by at most 0.2: the second parameter is
        // 0.1 to 0.5 above t0, the third 0.2 to 0.6 below it, the fourth 0.7 to 1.1 above. The
        // four therefore never come closer than about 0.1, and they are not in ascending order.
        const double t[4] = {t0, t0 + 0.3 + 0.1 * U(rng), t0 - 0.4 + 0.1 * U(rng),
                             t0 + 0.9 + 0.1 * U(rng)};
        double P[4][3];
        for (int i = 0; i < 4; ++i)
            f(t[i], P[i]);
        ASSERT_EQ(as_msf_cubic_deriv_coeffs(t[0], t[1], t[2], t[3], &c1, &c2, &c3), 0);
        double D[3];
        // Three weights are enough for four samples: the derivative of a constant is zero, so the
        // four weights must sum to zero and the remaining one follows from the others.
        as_msf_cubic_deriv_estimate(3, c1, c2, c3, P[0], P[1], P[2], P[3], D);
        for (int k = 0; k < 3; ++k) {
            // Derivative of a0 + a1 t + a2 t^2 + a3 t^3 at t0. The tolerance below grows with its
            // size, since rounding does too.
            const double exact = a[k][1] + t0 * (2 * a[k][2] + 3 * t0 * a[k][3]);
            EXPECT_NEAR(D[k], exact, 1e-12 * (1 + std::fabs(exact))) << trial;
        }
    }
}

// Evaluates a scalar law at one parameter. It returns a value, so a fatal ASSERT cannot be used
// here; a failed evaluation is reported and the caller goes on.
double law_at(ks_spline *law, double t)
{
    // Should the evaluator leave v unwritten, NaN makes a later EXPECT_NEAR fail as well, where a
    // zero could pass by chance.
    double v = NAN;
    EXPECT_GE(ks_eval1_0(t, ob(law), &v), 0);
    return v;
}

TEST(MsfLaws, BlendLawIsFlatThenMonotoneThenFlat)
{
    // Equal neighbouring values ask for a constant stretch: 0 up to t = 0.1, a rise to 1 at t =
    // 0.9, then 1 to the end.
    const double t[4] = {0, 0.1, 0.9, 1}, y[4] = {0, 0, 1, 1};
    ks_spline *law = nullptr;
    ASSERT_EQ(as_msf_bld_bs_fun(0, 4, t, y, &law), 0);
    ASSERT_NE(law, nullptr);
    // Lies below the range of the law, so the first sample passes the monotony check.
    double prev = -1.0;
    for (int i = 0; i <= 1000; ++i) {
        const double s = i / 1000.0;
        const double v = law_at(law, s);
        if (s <= 0.1) {
            EXPECT_NEAR(v, 0.0, 1e-12) << s;
        } else if (s >= 0.9) {
            EXPECT_NEAR(v, 1.0, 1e-12) << s;
        }
        // The slack of 1e-14 admits rounding on the flat stretches, where neighbouring samples may
        // differ in the last digit.
        EXPECT_GE(v, prev - 1e-14) << s;
        prev = v;
    }
    double P[1], D[1];
    // A zero slope at both ends of the rise means that it joins the flat stretches without a kink,
    // which the sampled values alone would not show.
    ASSERT_GE(ks_eval1_1(0.1, ob(law), P, D), 0);
    EXPECT_NEAR(D[0], 0.0, 1e-9);
    ASSERT_GE(ks_eval1_1(0.9, ob(law), P, D), 0);
    EXPECT_NEAR(D[0], 0.0, 1e-9);
    ks_db_bs(&law);

    // An empty table is refused, and the output pointer must be null afterwards.
    EXPECT_EQ(as_msf_bld_bs_fun(0, 0, t, y, &law), -1);
    EXPECT_EQ(law, nullptr);
}

TEST(MsfLaws, TwoValuesGiveStraightOrPaddedLaws)
{
    ks_spline *law = nullptr;
    const double t01[2] = {0, 1}, y[2] = {2, 5};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t01, y, &law), 0);
    EXPECT_EQ(law->m, 1);
    for (double s : {0.0, 0.3, 0.77, 1.0})
        EXPECT_NEAR(law_at(law, s), 2 + 3 * s, 1e-12);
    ks_db_bs(&law);
    // Parameters inside (0, 1) are padded with constants: 2 before 0.2 and 5 after 0.8. Halfway,
    // at 0.5, the value is (2 + 5) / 2 = 3.5.
    const double tin[2] = {0.2, 0.8};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, tin, y, &law), 0);
    EXPECT_NEAR(law_at(law, 0.1), 2.0, 1e-12);
    EXPECT_NEAR(law_at(law, 0.9), 5.0, 1e-12);
    EXPECT_NEAR(law_at(law, 0.5), 3.5, 1e-12); // the symmetric rise passes the mean
    ks_db_bs(&law);
    // Periodic with parameters strictly inside: equal values and slopes at
    // both ends.
    const double tp[3] = {0.2, 0.5, 0.7}, yp[3] = {1, 3, 2};
    ASSERT_EQ(as_msf_bld_bs_fun(1, 3, tp, yp, &law), 0);
    double P0[1], D0[1], P1[1], D1[1];
    // No sample is given at 0 or 1, so the law has to run from the value 2 at 0.7 through the seam
    // to the value 1 at 0.2. Value and slope must agree where it wraps.
    ASSERT_GE(ks_eval1_1(0.0, ob(law), P0, D0), 0);
    ASSERT_GE(ks_eval1_1(1.0, ob(law), P1, D1), 0);
    EXPECT_NEAR(P0[0], P1[0], 1e-12);
    EXPECT_NEAR(D0[0], D1[0], 1e-9);
    ks_db_bs(&law);
}

TEST(MsfLaws, RadiusContinuesLinearlyPastTheRail)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->radius = 4.0;
    double r, dr;
    // Without a radius law the constant radius holds at any u, with derivative zero; it is passed
    // through unchanged, hence the exact comparison.
    ASSERT_EQ(as_msf_get_r(h, 0.3, &r, &dr), 0);
    EXPECT_EQ(r, 4.0);
    EXPECT_EQ(dr, 0.0);
    h->rail_kind = 1;
    ASSERT_EQ(as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0), 0);
    // The law runs over [0, 1] but the rail over [2, 6], so u has to be mapped by (u - 2) / 4
    // before the law is evaluated.
    h->freeRail->u0 = 2.0;
    h->freeRail->u1 = 6.0;
    const double t[2] = {0, 1}, y[2] = {1, 3};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, y, &h->r_law), 0);
    // Chain rule: the law climbs by 2 over its unit interval, and the rail is 4 long, so dr/du =
    // 0.5.
    const double slope = 2.0 / 4.0;
    // The last two parameters lie outside the rail. The end slope carries on there: 1 + 0.5 * 5.5
    // = 3.75 at u = 7.5, and 1 - 0.5 * 1.5 = 0.25 at u = 0.5.
    for (double u : {2.0, 3.0, 6.0, 7.5, 0.5}) {
        ASSERT_EQ(as_msf_get_r(h, u, &r, &dr), 0);
        EXPECT_NEAR(r, 1 + slope * (u - 2.0), 1e-12) << u;
        EXPECT_NEAR(dr, slope, 1e-12) << u;
    }
    as_msf_header_dbl(&h);
}

TEST(MsfLaws, BezierEndPointPlacedForCurvature)
{
    // A quadratic Bezier P0, P1, P2 has curvature 2 h / (n - 1)... checked
    // through the exact formula k = (n - 1)/n * h / L^2 of the end.
    for (int n : {2, 3, 5}) {
        const double N[3] = {0, 0, 1}, P0[3] = {0, 0, 0}, P1[3] = {2, 0, 0};
        // Only the x component of this start value survives. The 0.7 aside is cleared and the -4
        // along N is replaced by the height that gives the wanted curvature.
        double P2[3] = {3.5, 0.7, -4};
        EXPECT_EQ(as_msf_set_Bez_P2(n, N, P0, P1, P2, 0.25), 1);
        EXPECT_EQ(P2[0], 3.5); // the component along the tangent stays
        EXPECT_EQ(P2[1], 0.0);
        // Curvature of a Bezier at its start: (n-1)/n |(P1-P0) x (P2-P0)| / |P1-P0|^3.
        const double k = (n - 1.0) / n * (2.0 * P2[2]) / 8.0;
        EXPECT_NEAR(k, 0.25, 1e-14) << n;
    }
}

TEST(MsfLaws, OneSpanCircleClosesOnItsStartPoint)
{
    for (int deg : {5, 7}) {
        ks_spline *bs = nullptr;
        // Centre M, plane axes X and Y, radius 2: the curve starts at M + 2 X = (3, 2, 3), which
        // is why A[0] is compared with 3 below.
        const double M[3] = {1, 2, 3}, X[3] = {1, 0, 0}, Y[3] = {0, 1, 0};
        ASSERT_EQ(as_msf_bs_1span_full_circ(deg, M, X, Y, 2.0, &bs), 0);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->m, deg);
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(bs->form, 1);
        double A[3], B[3], Q[3];
        ASSERT_GE(ks_eval1_0(0.0, ob(bs), A), 0);
        ASSERT_GE(ks_eval1_0(1.0, ob(bs), B), 0);
        EXPECT_NEAR(A[0], 3.0, 1e-14);
        EXPECT_NEAR(msftest::dist(A, B), 0.0, 1e-14);
        // Every point lies near the circle in its plane (an approximation).
        for (int i = 0; i <= 40; ++i) {
            ASSERT_GE(ks_eval1_0(i / 40.0, ob(bs), Q), 0);
            EXPECT_NEAR(Q[2], 3.0, 1e-14);
            EXPECT_NEAR(std::hypot(Q[0] - 1, Q[1] - 2), 2.0, 0.02) << deg << " " << i;
        }
        // Degree 6 is refused, and so is an existing spline whose degree differs from the one
        // asked for: bs has degree 5 when 7 is requested, and the reverse.
        EXPECT_EQ(as_msf_bs_1span_full_circ(6, M, X, Y, 2.0, &bs), -1);
        EXPECT_EQ(as_msf_bs_1span_full_circ(deg == 5 ? 7 : 5, M, X, Y, 2.0, &bs), -1);
        ks_db_bs(&bs);
    }
}

TEST(MsfLaws, ControlPolygonLengthsOfAPlane)
{
    ks_surface *s = msftest::plane_patch(0, 3, 0, 2);
    ASSERT_NE(s, nullptr);
    double lu = 0, lv = 0;
    const double r = as_msf_get_srf_len(s, &lu, &lv);
    EXPECT_NEAR(lu, 3.0, 1e-12);
    EXPECT_NEAR(lv, 2.0, 1e-12);
    // The return value is the v length itself, here the shorter of the two; the comparison is
    // exact because no further arithmetic is expected.
    EXPECT_EQ(r, lv);
    EXPECT_EQ(as_msf_get_max_filSrf_nu_count(nullptr), 0);
    ks_ob *o = ob(s);
    ks_delete(&o);
}

// A free rail of three pieces on the cylinder x^2 + y^2 = 4: evaluated
// inside against finite differences, and past both ends at the end pieces.
struct CylinderRail : ::testing::Test {
    as_msf_header *h = nullptr;
    // A fatal failure in here skips the test body, but TearDown still runs on whatever h holds by
    // then.
    void SetUp() override
    {
        h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
        int err = 0;
        ks_surface *cyl = ks_srf_cyl(C0, C1, 2.0, &err);
        ASSERT_NE(cyl, nullptr);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(cyl), 0, 1, 0), 0);
        // The rail is laid out in fractions of the surface domain, so it stays inside the patch
        // however the cylinder happens to be parametrised.
        double d[4];
        ASSERT_GE(ks_domain(ob(cyl), d), 0);
        // A helix-like rail in (u, v): three straight pieces over [0, 3].
        const double uv[4][2] = {{d[0] + 0.1 * (d[2] - d[0]), d[1] + 0.2 * (d[3] - d[1])},
                                 {d[0] + 0.3 * (d[2] - d[0]), d[1] + 0.3 * (d[3] - d[1])},
                                 {d[0] + 0.45 * (d[2] - d[0]), d[1] + 0.5 * (d[3] - d[1])},
                                 {d[0] + 0.6 * (d[2] - d[0]), d[1] + 0.55 * (d[3] - d[1])}};
        // Piece k covers [k, k + 1] and runs from uv[k] to uv[k + 1]. The pieces meet in position,
        // but their directions differ, so the derivatives jump at u = 1 and u = 2.
        for (int k = 0; k < 3; ++k)
            msftest::add_rail_piece(h, 0, h->multiSrf[0]->head, k, k + 1, uv[k], uv[k + 1]);
        // The rail range has to match the span of the pieces, since look-ups beyond it are
        // answered at these two values.
        h->freeRail->u0 = 0.0;
        h->freeRail->u1 = 3.0;
    }
    void TearDown() override { as_msf_header_dbl(&h); }
    // Follows k links from the head of the side-0 list. There are three pieces, so k must be 0, 1
    // or 2.
    as_msf_freeRail_piece *piece(int k)
    {
        as_msf_freeRail_piece *p = h->freeRail->pieces0;
        for (int i = 0; i < k; ++i)
            p = p->next;
        return p;
    }
    // Look-up on side 0 that drops the surface parameters and their derivatives, which these tests
    // do not compare.
    as_msf_freeRail_piece *at(double u, int *where, double *uc, double *P, double *D1,
                              double *D2, double *N)
    {
        double uv[2], duv[2], d2uv[2];
        return as_msf_find_srfRail_u(h, 0, u, where, uc, uv, duv, d2uv, P, D1, D2, N);
    }
};

TEST_F(CylinderRail, ParametersPastTheEndsUseTheEndPieces)
{
    // Start values that no correct answer gives: where is -1, 0 or 1, and uc stays within [0, 3].
    int where = 9;
    double uc = -1, P[3], D1[3], D2[3], N[3];
    // Parameter 3.5 is past the end, so the last piece answers, where says 1, and uc is brought
    // back to 3. The point must equal the one found at u = 3 itself, which still counts as inside.
    EXPECT_EQ(at(3.5, &where, &uc, P, D1, D2, N), piece(2));
    EXPECT_EQ(where, 1);
    EXPECT_EQ(uc, 3.0);
    double Pe[3];
    int w2;
    at(3.0, &w2, &uc, Pe, D1, D2, N);
    EXPECT_EQ(w2, 0);
    EXPECT_NEAR(msftest::dist(P, Pe), 0.0, 1e-14);
    EXPECT_EQ(at(-0.5, &where, &uc, P, D1, D2, N), piece(0));
    EXPECT_EQ(where, -1);
    EXPECT_EQ(uc, 0.0);
    // Just past the end of piece 1 (within the knot tolerance) stays on it.
    EXPECT_EQ(at(1.0 + 0.5 * KS_tol_knot, &where, &uc, P, D1, D2, N), piece(0));
    EXPECT_EQ(where, 0);
    // Away from the joints a parameter selects the piece whose interval holds it, with 1.5 in [1,
    // 2] and 2.5 in [2, 3].
    EXPECT_EQ(at(1.5, &where, &uc, P, D1, D2, N), piece(1));
    EXPECT_EQ(at(2.5, &where, &uc, P, D1, D2, N), piece(2));
}

TEST_F(CylinderRail, PointsDerivativesAndNormalAgreeWithTheCylinder)
{
    // One parameter inside each piece. They keep well clear of the joints, because a difference
    // quotient taken across a jump in the derivatives would be meaningless.
    for (double u : {0.3, 1.5, 2.7}) {
        int where;
        double uc, P[3], D1[3], D2[3], N[3];
        ASSERT_NE(at(u, &where, &uc, P, D1, D2, N), nullptr);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 2.0, 1e-12);
        // The unit normal is radial, either way.
        EXPECT_NEAR(std::fabs(N[0] * P[0] + N[1] * P[1]) / 2.0, 1.0, 1e-12);
        EXPECT_NEAR(N[2], 0.0, 1e-12);
        // This step hides the fixture's header of the same name, which is why the header is
        // reached through this->h further down.
        const double h = 1e-5;
        double Pa[3], Pb[3], Da[3], Db[3], X[3];
        // X takes the second derivatives, which are not needed at the shifted parameters. N and uc
        // are overwritten, so the checks on N have to come before this.
        ASSERT_NE(at(u - h, &where, &uc, Pa, Da, X, N), nullptr);
        ASSERT_NE(at(u + h, &where, &uc, Pb, Db, X, N), nullptr);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(D1[k], (Pb[k] - Pa[k]) / (2 * h), 1e-6) << u;
            // The second derivative is checked against differences of the first derivatives;
            // second differences of the points would lose too many digits at this step size.
            EXPECT_NEAR(D2[k], (Db[k] - Da[k]) / (2 * h), 1e-5) << u;
        }
        double Pf[3] = {0, 0, 0}, T[3] = {0, 0, 0};
        // The shorter evaluation must give the same point, but its tangent has unit length, so D1
        // is divided by its length before the comparison.
        as_msf_eval_freeRail(this->h, u, 0, Pf, T);
        EXPECT_NEAR(msftest::dist(P, Pf), 0.0, 1e-14);
        const double len = std::sqrt(D1[0] * D1[0] + D1[1] * D1[1] + D1[2] * D1[2]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(T[k], D1[k] / len, 1e-12);
    }
}

TEST(MsfSurfaceAccess, PointFoundOnAMemberOrAlongItsNormal)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    // The first member lies at z = 1 and the second at z = 0. The last argument differs between
    // them and shows up as the sign at the end of this test.
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(msftest::plane_patch(0, 1, 0, 1, 1.0)), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(msftest::plane_patch(0, 1, 0, 1)), 0, 1, 1), 1);
    as_msf_multiSrf_srf *node = nullptr;
    double uv[2] = {0, 0};
    const double on[3] = {0.25, 0.75, 0.0};
    // Exactly on the second member, though 1 from the first along its normal.
    EXPECT_EQ(as_msf_pt_to_multiSrf(h, 0, on, 1e-6, 2.0, 0, &node, uv), 1);
    EXPECT_EQ(node, h->multiSrf[0]->head->next);
    EXPECT_NEAR(uv[0], 0.25, 1e-9);
    EXPECT_NEAR(uv[1], 0.75, 1e-9);
    // The first point is 0.05 above the member at z = 1 and within the reach of 0.1. The second is
    // 0.15 above it and finds nothing, which clears the node and sets uv[0] to -1.
    const double near[3] = {0.5, 0.5, 1.05}, far[3] = {0.5, 0.5, 1.15};
    EXPECT_EQ(as_msf_pt_to_multiSrf(h, 0, near, 1e-6, 0.1, 0, &node, uv), 1);
    EXPECT_EQ(node, h->multiSrf[0]->head);
    EXPECT_EQ(as_msf_pt_to_multiSrf(h, 0, far, 1e-6, 0.1, 0, &node, uv), 0);
    EXPECT_EQ(node, nullptr);
    EXPECT_EQ(uv[0], -1.0);
    // Signs of the two members.
    ks_face *f;
    ks_surface *s;
    // The answer is the sign of the member, 1 or -1. The face pointer is null because the member
    // was added as a bare surface.
    EXPECT_EQ(as_msf_get_fsrf(h->multiSrf[0]->head, &f, &s), 1);
    EXPECT_EQ(f, nullptr);
    EXPECT_EQ(as_msf_get_fsrf(h->multiSrf[0]->head->next, &f, &s), -1);
    as_msf_header_dbl(&h);
}

// Normal curvature of the cylinder of radius 2: 1/2 across the axis, 0
// along it, and on a sphere of radius 2 one half in every direction.
TEST(MsfCurvature, CylinderAcrossAndAlongItsAxis)
{
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
    int err = 0;
    ks_surface *cyl = ks_srf_cyl(C0, C1, 2.0, &err);
    ASSERT_NE(cyl, nullptr);
    double d[4];
    ASSERT_GE(ks_domain(ob(cyl), d), 0);
    for (double fu : {0.1, 0.37, 0.8}) {
        const double u = d[0] + fu * (d[2] - d[0]), v = d[1] + 0.4 * (d[3] - d[1]);
        double P[3];
        ASSERT_GE(ks_eval2_0(u, v, ob(cyl), P), 0);
        // Normals towards and away from the axis. They have length 2, as has the direction across,
        // so the expected values also require that lengths do not matter.
        const double out[3] = {P[0], P[1], 0}, in[3] = {-P[0], -P[1], 0};
        const double across[3] = {-P[1], P[0], 0}, along[3] = {0, 0, 1};
        double k = 9;
        ASSERT_EQ(as_msf_srf_kN_ortho_rail(cyl, u, v, in, across, &k), 0);
        EXPECT_NEAR(k, 0.5, 1e-9);
        // Reversing the normal reverses the sign: positive means that the surface bends towards
        // the normal.
        ASSERT_EQ(as_msf_srf_kN_ortho_rail(cyl, u, v, out, across, &k), 0);
        EXPECT_NEAR(k, -0.5, 1e-9);
        ASSERT_EQ(as_msf_srf_kN_ortho_rail(cyl, u, v, in, along, &k), 0);
        EXPECT_NEAR(k, 0.0, 1e-9);
        // Half of across is a unit vector, and the axis part has length 1 too, so this direction
        // stands at 45 degrees to both.
        const double diag[3] = {across[0] / 2, across[1] / 2, 1};
        ASSERT_EQ(as_msf_srf_kN_ortho_rail(cyl, u, v, in, diag, &k), 0);
        EXPECT_NEAR(k, 0.5 * 0.5, 1e-9); // Euler: k1 cos^2 45 deg
    }
    ks_ob *o = ob(cyl);
    ks_delete(&o);

    const double Pc[3] = {0, 0, 0};
    ks_surface *sph = ks_srf_sph(Pc, 2.0, &err);
    ASSERT_NE(sph, nullptr);
    ASSERT_GE(ks_domain(ob(sph), d), 0);
    const double u = d[0] + 0.3 * (d[2] - d[0]), v = d[1] + 0.4 * (d[3] - d[1]);
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    ASSERT_GE(ks_eval2_2(u, v, ob(sph), S, Su, Sv, Suu, Suv, Svv), 0);
    // The sphere is centred at the origin with radius 2, so half the position vector is the unit
    // outward normal.
    const double N[3] = {S[0] / 2, S[1] / 2, S[2] / 2};
    // The cosine and sine weight Su and Sv, giving a direction in the parameter plane. The true
    // angle in space may differ from a, but on a sphere the curvature is the same in each
    // direction.
    for (double a : {0.0, 0.7, 1.9, 3.0}) {
        double k = 0;
        ASSERT_EQ(as_msf_eval_normal_k(N, Su, Sv, Suu, Suv, Svv, std::cos(a), std::sin(a), &k), 0);
        EXPECT_NEAR(k, -0.5, 1e-9) << a; // outward normal: the surface bends away
    }
    double k = 0;
    // A zero direction is refused: the curvature is a quotient whose denominator, the squared
    // length of the direction, would vanish.
    EXPECT_EQ(as_msf_eval_normal_k(N, Su, Sv, Suu, Suv, Svv, 0, 0, &k), -1);
    o = ob(sph);
    ks_delete(&o);
}

TEST(MsfCurvature, UnitNormalDerivativesMatchFiniteDifferences)
{
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
    int err = 0;
    // This node stands alone on the stack and belongs to no header, so its surface is deleted by
    // hand at the end.
    as_msf_multiSrf_srf node{};
    node.srf = ob(ks_srf_cyl(C0, C1, 2.0, &err));
    ASSERT_NE(node.srf, nullptr);
    double d[4];
    ASSERT_GE(ks_domain(node.srf, d), 0);
    const double u = d[0] + 0.3 * (d[2] - d[0]), v = d[1] + 0.6 * (d[3] - d[1]);
    // When the normal is reversed its derivatives must be reversed with it. The differences are
    // taken from normals evaluated with the same flip, so a mismatch would show.
    for (int flip : {0, 1}) {
        node.flip = flip;
        double S[3], Su[3], Sv[3], N[3], Nu[3], Nv[3], X[3], Na[3], Nb[3], Y1[3], Y2[3], Y3[3], Y4[3];
        ASSERT_EQ(as_msf_obj_nrm_eval(&node, u, v, S, Su, Sv, N, Nu, Nv), 0);
        const double h = 1e-6;
        // Only the normals Na and Nb of the shifted evaluations are used; X and Y1 to Y4 take the
        // rest.
        ASSERT_EQ(as_msf_obj_nrm_eval(&node, u - h, v, X, Y1, Y2, Na, Y3, Y4), 0);
        ASSERT_EQ(as_msf_obj_nrm_eval(&node, u + h, v, X, Y1, Y2, Nb, Y3, Y4), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Nu[k], (Nb[k] - Na[k]) / (2 * h), 1e-6);
        ASSERT_EQ(as_msf_obj_nrm_eval(&node, u, v - h, X, Y1, Y2, Na, Y3, Y4), 0);
        ASSERT_EQ(as_msf_obj_nrm_eval(&node, u, v + h, X, Y1, Y2, Nb, Y3, Y4), 0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Nv[k], (Nb[k] - Na[k]) / (2 * h), 1e-6);
    }
    ks_delete(&node.srf);
}

// Straight, equally spaced section polygons make a flat surface across;
// the order is checked before anything is written.
TEST(MsfCurvature, SectionPolygonSplineAsASurface)
{
    // Degree-2 polygons (9 coordinates) swept linearly in s.
    const double A[9] = {0, 0, 0, 0, 1, 0, 0, 2, 0}, B[9] = {1, 0, 0, 1, 1, 0.5, 1, 2, 1};
    // The curve lives in nine dimensions: each of its points packs the three xyz points of one
    // section, A at s = 0 and B at s = 1.
    ks_spline *bs = ks_bs_line_t2pt(0, 1, A, B, 9);
    ASSERT_NE(bs, nullptr);
    double S[3] = {7, 7, 7}, X[3], Y[3], Z[3], W[3], V[3], N[3];
    // Order 3 is refused, and the 7 put into S beforehand must still be there.
    EXPECT_EQ(as_msf_eval_bs_as_srf(bs, 0.5, 0.5, 3, S, X, Y, Z, W, V, N), -1);
    EXPECT_EQ(S[0], 7.0);
    double k = 9;
    const double R[3] = {0, 0, 1};
    // The three points of each blended section are equally spaced on a line, so the second
    // derivative across vanishes and the curvature is 0. The 9 in k shows that it was written.
    ASSERT_EQ(as_msf_bs_as_srf_kN_ortho_rail(bs, 0.4, 0, R, &k), 0);
    EXPECT_NEAR(k, 0.0, 1e-12);
    // At s = 0.25 the middle point is (0.25, 1, 0.125). The section is symmetric about it, so its
    // value at 1/2 is that same point.
    ASSERT_EQ(as_msf_eval_bs_as_srf(bs, 0.25, 0.5, 2, S, X, Y, Z, W, V, N), 0);
    // Middle point of the middle polygon: the bilinear blend.
    EXPECT_NEAR(S[0], 0.25, 1e-14);
    EXPECT_NEAR(S[1], 1.0, 1e-14);
    EXPECT_NEAR(S[2], 0.25 * 0.5, 1e-14);
    ks_db_bs(&bs);
}

TEST(MsfCurvature, EndExtrapolation)
{
    const double P[3] = {1, 2, 3}, T[3] = {1, 0, 0}, K[3] = {0, 2, 0}, N[3] = {0, 1, 1};
    double Po[3], D1[3], D2[3], B[3];
    // Both parameters are equal, so the step is zero: the point is unchanged, and the factor c = 2
    // enters the first derivative once and the second squared, giving 2 T and 4 K.
    EXPECT_EQ(as_msf_extend_eval(0.5, 0.5, 2.0, P, T, K, N, Po, D1, D2, B), 1);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Po[k], P[k]);
        EXPECT_EQ(D1[k], 2 * T[k]);
        EXPECT_EQ(D2[k], 4 * K[k]);
    }
    EXPECT_NEAR(B[1], std::sqrt(0.5), 1e-15);
    EXPECT_NEAR(B[0], 0.0, 1e-15);
    // Quadratic continuation: P + c h T + c^2 h^2 K / 2.
    EXPECT_EQ(as_msf_extend_eval(0.0, 0.5, 2.0, P, T, K, N, Po, D1, D2, B), 1);
    // Here c h = 2 * 0.5 = 1, so the point is P + T + K / 2 = (1 + 1, 2 + 1, 3).
    EXPECT_NEAR(Po[0], 2.0, 1e-15);
    EXPECT_NEAR(Po[1], 3.0, 1e-15);
    // A vector parallel to the tangent leaves no direction across it. The answer is then 0, and B
    // shows the x component 2 of Nt, not scaled to unit length.
    const double Nt[3] = {2, 0, 0}, K0[3] = {0, 0, 0};
    EXPECT_EQ(as_msf_extend_eval(0.0, 1.0, 1.0, P, T, K0, Nt, Po, D1, D2, B), 0);
    EXPECT_EQ(B[0], 2.0);
}

} // namespace

namespace {

// Sections at u = 0.2, 0.5, 0.9: look-up at, between and outside them.
TEST(MsfRails, SectionLookUp)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    as_msf_xsection *x = nullptr;
    // With no sections in the header the look-up answers -1.
    EXPECT_EQ(as_msf_find_xse(h, 0.5, &x), -1);
    as_msf_xsection *s[3], *prev = nullptr;
    const double us[3] = {0.2, 0.5, 0.9};
    for (int k = 0; k < 3; ++k) {
        s[k] = as_msf_new_xsection(us[k], 1, 1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
        // Each section is linked in after the previous one, which keeps the ring in ascending u;
        // the call returns the section it was given.
        ASSERT_EQ(as_msf_add_xsection(h, s[k], prev), s[k]);
        prev = s[k];
        if (k == 0) {
            EXPECT_EQ(as_msf_find_xse(h, 0.2, &x), -1); // a ring of one
            EXPECT_EQ(x, s[0]);
        }
    }
    EXPECT_EQ(as_msf_find_xse(h, 0.9, &x), 0);
    EXPECT_EQ(x, s[2]);
    EXPECT_EQ(as_msf_find_xse(h, 0.5 + 0.5 * KS_tol_knot, &x), 0);
    EXPECT_EQ(x, s[1]);
    // Between two sections the answer is 1 and x is the lower neighbour: 0.7 lies between 0.5 and
    // 0.9, so x is the section at 0.5. An answer of 0 means a hit within the knot tolerance.
    EXPECT_EQ(as_msf_find_xse(h, 0.7, &x), 1);
    EXPECT_EQ(x, s[1]);
    EXPECT_EQ(as_msf_find_xse(h, 0.1, &x), -1);
    EXPECT_EQ(as_msf_find_xse(h, 0.95, &x), -1);
    as_msf_header_dbl(&h);
}

// A centre rail of straight legs whose last leg runs parallel to the first:
// ends apart across the rail still close it, apart along it do not; a
// radius law with different end values answers 1.
TEST(MsfRails, ClosedCentreRail)
{
    const double tol = 1e-3;
    for (int variant = 0; variant < 3; ++variant) {
        as_msf_header *h = as_msf_header_bld(0, tol, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        ks_cp_list *pts = ks_bld_cpl(nullptr, nullptr, 0, 3);
        ASSERT_NE(pts, nullptr);
        // The ends are 2 tol apart in each variant, more than the tolerance, so only the direction
        // of the gap decides. The last leg runs along x: a gap in y is across the rail, and a gap
        // in x is along it.
        const double end_y = variant == 1 ? 0.0 : 2 * tol, end_x = variant == 1 ? -2 * tol : 0.0;
        const double P[6][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {-1, 1, 0}, {-1, end_y, 0},
                                {end_x, end_y, 0}};
        for (const auto &p : P)
            ks_cpl_app_pt(pts, p, 3);
        ks_curve *rail = ks_crv_linear(pts);
        ks_db_cpl(&pts);
        ASSERT_NE(rail, nullptr);
        ASSERT_EQ(as_msf_add_cenRail_piece(h, rail, nullptr, nullptr, nullptr, nullptr), 0);
        double d[2];
        ASSERT_GE(ks_domain(ob(rail), d), 0);
        // The header's rail range is set by hand from the curve's own domain, as adding the piece
        // is not relied on for it.
        h->cenRail->u0 = d[0];
        h->cenRail->u1 = d[1];
        if (variant == 2) {
            const double t[2] = {0, 1}, y[2] = {1, 2};
            ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, y, &h->r_law), 0);
        }
        // In order: gap across the rail, gap along it, and the gap across again but with a radius
        // that goes from 1 to 2.
        const int expect[3] = {3, 0, 1};
        EXPECT_EQ(as_msf_q_closed(h), expect[variant]) << variant;
        as_msf_header_dbl(&h);
    }
}

// A line through the plane z = 0 from above: the iteration lands on the
// plane in one Newton step, unless the curve parameter has to move more
// than allowed.
TEST(MsfSurfaceAccess, CurveSurfaceIteration)
{
    ks_surface *pl = msftest::plane_patch(0, 1, 0, 1);
    ASSERT_NE(pl, nullptr);
    const double A[3] = {0.2, 0.3, 1.0}, B[3] = {0.6, 0.7, -1.0};
    ks_spline *ln = ks_bs_line_t2pt(0, 1, A, B, 3);
    ASSERT_NE(ln, nullptr);
    // The height along the line is 1 - 2 t, so it meets the plane at t = 0.5, at (0.2 + 0.4 * 0.5,
    // 0.3 + 0.4 * 0.5) = (0.4, 0.5). The start is 0.4 away from that in t.
    double t = 0.1, uv[2] = {0.5, 0.5};
    const int steps = as_msf_crv_srf_it(ob(ln), pl, &t, uv, 1e-9, 1.0, 5);
    EXPECT_GE(steps, 1);
    EXPECT_NEAR(t, 0.5, 1e-12);
    EXPECT_NEAR(uv[0], 0.4, 1e-12);
    EXPECT_NEAR(uv[1], 0.5, 1e-12);
    // The first call moved t and uv to the solution, so they are reset. The needed move of 0.4 now
    // exceeds the limit of 0.05, and the answer is 0.
    t = 0.1;
    uv[0] = uv[1] = 0.5;
    EXPECT_EQ(as_msf_crv_srf_it(ob(ln), pl, &t, uv, 1e-9, 0.05, 5), 0);
    ks_db_bs(&ln);
    ks_ob *o = ob(pl);
    ks_delete(&o);
}

} // namespace

namespace {

// Two fillet surfaces side by side: their side-0 rails are the v-min edges
// and the nearest rail point of a point over the second edge lies on it.
TEST(MsfRails, FilletSurfaceRailsAndTheirNearestPoint)
{
    ks_surface *a = msftest::plane_patch(0, 1, 0, 1), *b = msftest::plane_patch(1, 3, 0, 1);
    ks_srfs_list *srfs = ks_bld_srfl(a);
    ASSERT_NE(srfs, nullptr);
    ks_srfl_app_srf(srfs, b);
    ASSERT_EQ(srfs->n, 2);
    // One rail curve per surface, in the order of the surface list: side 0 takes the edges at
    // v-min, side 1 those at v-max.
    ks_crvs_list *r0 = as_msf_get_filSrf_rail(0, srfs), *r1 = as_msf_get_filSrf_rail(1, srfs);
    ASSERT_NE(r0, nullptr);
    ASSERT_NE(r1, nullptr);
    EXPECT_EQ(r0->n, 2);
    double P[3];
    // The second curve of side 1 belongs to b, whose v-max edge lies at y = 1.
    ASSERT_GE(ks_eval1_0(0.5, ob(r1->crvs0->next->crv), P), 0);
    EXPECT_NEAR(P[1], 1.0, 1e-14);
    // The nearest rail point is (2.5, 0, 0) on the edge of b; the offsets -0.2 and 0.3 are square
    // to that edge. In b's own parameter this is u = 2.5 - 1 = 1.5.
    const double Q[3] = {2.5, -0.2, 0.3};
    double uv[2] = {-1, -1};
    ks_surface *hit = nullptr;
    EXPECT_EQ(as_msf_clspt_to_filSrf_rail(0, r0, r1, srfs, Q, uv, &hit), 0);
    // The surface reported is b itself and not a copy, so the hit is only valid while the surface
    // list lives.
    EXPECT_EQ(hit, b);
    EXPECT_NEAR(uv[0], 1.5, 1e-9); // b is parametrised by length from x = 1
    EXPECT_EQ(uv[1], 0.0);
    EXPECT_EQ(as_msf_get_filSrf_rail(0, nullptr), nullptr);
    ks_delete(reinterpret_cast<ks_ob **>(&r0));
    ks_delete(reinterpret_cast<ks_ob **>(&r1));
    ks_delete(reinterpret_cast<ks_ob **>(&srfs));
}

TEST(MsfRails, SectionAsASplineCarriesItsPoints)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    // Four xyz points in a row, the control polygon of a cubic section.
    const double ctrl[12] = {0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 2};
    as_msf_xsection *x = as_msf_new_xsection(0.3, 1, 3, nullptr, nullptr, nullptr, nullptr,
                                             nullptr, ctrl);
    ASSERT_NE(x, nullptr);
    ks_spline *bs = as_msf_bs_from_xse(h, x);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 3);
    double P[3], T[3];
    ASSERT_GE(ks_eval1_0(0.5, ob(bs), P), 0);
    // The cubic Bezier at 1/2: (P0 + 3 P1 + 3 P2 + P3) / 8.
    EXPECT_NEAR(P[0], 7.0 / 8, 1e-15);
    EXPECT_NEAR(P[1], 4.0 / 8, 1e-15);
    EXPECT_NEAR(P[2], 2.0 / 8, 1e-15);
    // Loading other points: the end tangent of the new polygon.
    const double other[12] = {0, 0, 0, 0, 0, 1, 0, 0, 2, 0, 0, 3};
    // The same spline is used again with new points, here equally spaced along z. The derivative
    // at the end is 3 * (3 - 2) = 3, so a tangent of 1 means that it is returned at unit length.
    ASSERT_EQ(as_msf_xse_eval_with_bs(1.0, bs, other, P, T), 0);
    EXPECT_NEAR(P[2], 3.0, 1e-15);
    EXPECT_NEAR(T[2], 1.0, 1e-15);
    ks_db_bs(&bs);
    // This section was never added to the header, so it is released on its own.
    as_msf_xsection_dbl(&x);
    as_msf_header_dbl(&h);
}

} // namespace
