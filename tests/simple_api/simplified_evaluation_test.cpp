// Simplified evaluation of curves and surfaces against exact circles and
// planes, and the cubic curve extension against the end span's own
// polynomial: where the piece starts, how long it is, which curve it
// follows, and that the input keeps its span cursor.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "ks_test.h"
#include "simple_api/cubic_curve_extension.h"
#include "simple_api/settings.h"
#include "simple_api/simplified_evaluation.h"
#include "simple_api_objects.h"
#include "spline_fixtures.h"

using namespace apitest;

namespace {

const double kPi = 3.14159265358979323846;

// The quarter of the unit circle about the origin in z = 0 from (1, 0) to
// (0, 1), a rational quadratic.
ks_spline *quarter_arc()
{
    const double A[3] = {1, 0, 0}, M[3] = {std::sqrt(0.5), std::sqrt(0.5), 0}, B[3] = {0, 1, 0};
    int err = 0;
    return ks_bs_carc_3pt(A, M, B, 3, &err);
}

// Bernstein form of the cubic with the control points C at tau (any real).
P3 bezier_at(const std::vector<P3> &C, double tau)
{
    const double s = 1 - tau;
    const double b[4] = {s * s * s, 3 * s * s * tau, 3 * s * tau * tau, tau * tau * tau};
    P3 P(3, 0.0);
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k)
            P[k] += b[i] * C[size_t(i)][size_t(k)];
    return P;
}

P3 spline_at(ks_spline *bs, double t)
{
    P3 P(3, 0.0);
    ks_eval1_0(t, bs, P.data());
    return P;
}

std::vector<double> dom(ks_ob *ob)
{
    double d[2] = {NAN, NAN};
    ks_domain(ob, d);
    return {d[0], d[1]};
}

// Polygon length of a spline over its domain.
double sampled_length(ks_spline *bs)
{
    const std::vector<double> d = dom(bs);
    double L = 0;
    P3 prev = spline_at(bs, d[0]);
    for (int i = 1; i <= 4000; ++i) {
        const P3 cur = spline_at(bs, d[0] + (d[1] - d[0]) * i / 4000.0);
        L += dist3(prev, cur);
        prev = cur;
    }
    return L;
}

} // namespace

// The unit quarter arc at a few angles: point on the circle, derivative
// along the tangent, curvature vector pointing at the centre with length 1.
TEST(KsEvaluateCurve, QuarterArcAgainstTheCircle)
{
    ks_spline *arc = quarter_arc();
    ASSERT_NE(arc, nullptr);
    const std::vector<double> d = dom(arc);
    for (int i = 0; i <= 8; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 8.0;
        double P[3], T[3], K[3], P1[3], T1[3], K1[3];
        ASSERT_EQ(Ks_evaluate_crv(arc, t, P, T, K), 0);
        ASSERT_EQ(Ks_evaluate_crv_pt(arc, t, P1), 0);
        ASSERT_EQ(Ks_evaluate_crv_tangent(arc, t, T1), 0);
        ASSERT_EQ(Ks_evaluate_crv_curvature(arc, t, K1), 0);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-12);
        EXPECT_NEAR(P[0] * T[0] + P[1] * T[1], 0.0, 1e-9) << "tangent along the circle";
        EXPECT_NEAR(K[0], -P[0], 1e-9);
        EXPECT_NEAR(K[1], -P[1], 1e-9);
        // The tangent against a central difference of the point.
        const double h = 1e-6;
        double Pa[3], Pb[3];
        ks_eval1_0(t - h, arc, Pa);
        ks_eval1_0(t + h, arc, Pb);
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(P[k], P1[k]);
            EXPECT_EQ(T[k], T1[k]);
            EXPECT_EQ(K[k], K1[k]);
            EXPECT_NEAR(T[k], (Pb[k] - Pa[k]) / (2 * h), 1e-6);
        }
    }
    ks_ob *ob = arc;
    ks_delete(&ob);
}

// Codes of the curve evaluators: null outputs first, then the object, then
// an evaluation that fails (a surface given as a curve, a parameter that is
// not a number).
TEST(KsEvaluateCurve, Codes)
{
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    ks_surface *s = plane(0, 1, 0, 1);
    double P[3], T[3], K[3];
    EXPECT_EQ(Ks_evaluate_crv_pt(c, 0.5, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_crv_pt(nullptr, 0.5, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_crv_pt(nullptr, 0.5, P), -2);
    EXPECT_EQ(Ks_evaluate_crv_pt(s, 0.5, P), -3);
    EXPECT_EQ(Ks_evaluate_crv_pt(c, NAN, P), -3);
    EXPECT_EQ(Ks_evaluate_crv_tangent(c, 0.5, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_crv_tangent(nullptr, 0.5, T), -2);
    EXPECT_EQ(Ks_evaluate_crv_tangent(s, 0.5, T), -3);
    EXPECT_EQ(Ks_evaluate_crv_curvature(c, 0.5, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_crv_curvature(nullptr, 0.5, K), -2);
    EXPECT_EQ(Ks_evaluate_crv_curvature(s, 0.5, K), -3);
    EXPECT_EQ(Ks_evaluate_crv(c, 0.5, P, T, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_crv(c, 0.5, nullptr, T, K), -1);
    EXPECT_EQ(Ks_evaluate_crv(nullptr, 0.5, P, T, K), -2);
    EXPECT_EQ(Ks_evaluate_crv(s, 0.5, P, T, K), -3);
    EXPECT_EQ(Ks_evaluate_crv(c, INFINITY, P, T, K), -3);
    // Outside the domain the line is extrapolated, not refused.
    ASSERT_EQ(Ks_evaluate_crv_pt(c, 2.0, P), 0);
    EXPECT_NEAR(P[0], 2.0, 1e-12);
    drop(c);
    drop(s);
}

// A plane face and the same face flipped: the same point and partials, the
// normal negated; codes as for curves.
TEST(KsEvaluateSurface, PlaneFaceAndFlippedFace)
{
    ks_face *f = plane_face(0, 2, 0, 3, 1.5);
    ASSERT_NE(f, nullptr);
    double P[3], Su[3], Sv[3], N[3];
    ASSERT_EQ(Ks_evaluate_srf(f, 0.5, 2.0, P, Su, Sv, N), 0);
    EXPECT_NEAR(P[0], 0.5, 1e-12);
    EXPECT_NEAR(P[1], 2.0, 1e-12);
    EXPECT_NEAR(P[2], 1.5, 1e-12);
    EXPECT_NEAR(Su[0], 1.0, 1e-12);
    EXPECT_NEAR(Sv[1], 1.0, 1e-12);
    EXPECT_NEAR(N[2], 1.0, 1e-12);
    f->flipnorm = 1;
    double Nf[3], Pf[3];
    ASSERT_EQ(Ks_evaluate_srf_normal(f, 0.5, 2.0, Nf), 0);
    ASSERT_EQ(Ks_evaluate_srf_pt(f, 0.5, 2.0, Pf), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(Nf[k], -N[k]);
        EXPECT_EQ(Pf[k], P[k]);
    }
    // The surface itself keeps its own normal.
    ASSERT_EQ(Ks_evaluate_srf_normal(f->srf, 0.5, 2.0, Nf), 0);
    EXPECT_NEAR(Nf[2], 1.0, 1e-12);

    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    EXPECT_EQ(Ks_evaluate_srf_pt(f, 0, 0, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_srf_pt(nullptr, 0, 0, P), -2);
    EXPECT_EQ(Ks_evaluate_srf_pt(c, 0, 0, P), -3);
    EXPECT_EQ(Ks_evaluate_srf_pt(f, NAN, 0, P), -3);
    EXPECT_EQ(Ks_evaluate_srf_tangent(f, 0, 0, Su, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_srf_tangent(nullptr, 0, 0, Su, Sv), -2);
    EXPECT_EQ(Ks_evaluate_srf_tangent(c, 0, 0, Su, Sv), -3);
    EXPECT_EQ(Ks_evaluate_srf_normal(f, 0, 0, nullptr), -1);
    EXPECT_EQ(Ks_evaluate_srf_normal(nullptr, 0, 0, N), -2);
    EXPECT_EQ(Ks_evaluate_srf_normal(c, 0, 0, N), -3);
    EXPECT_EQ(Ks_evaluate_srf(f, 0, 0, P, Su, nullptr, N), -1);
    EXPECT_EQ(Ks_evaluate_srf(nullptr, 0, 0, P, Su, Sv, N), -2);
    EXPECT_EQ(Ks_evaluate_srf(c, 0, 0, P, Su, Sv, N), -3);
    drop(c);
    drop(f);
}

// A unit line extended by 2 at either end: a segment of length 2 on the
// line, from the end point outwards, on the parameters beyond that end.
TEST(KsExtendCrvCubic, LineAtEitherEnd)
{
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    for (int at_end = 0; at_end <= 1; ++at_end) {
        ks_spline *piece = nullptr;
        ASSERT_EQ(Ks_extend_crv_cubic(c, 2.0, at_end, &piece), 0) << at_end;
        ASSERT_NE(piece, nullptr);
        EXPECT_EQ(piece->next, piece);
        EXPECT_EQ(piece->prev, piece);
        const std::vector<double> d = dom(piece);
        const P3 a = spline_at(piece, d[0]), b = spline_at(piece, d[1]);
        const P3 inner = at_end ? a : b, outer = at_end ? b : a;
        EXPECT_NEAR(dist3(inner, at_end ? P3{1, 0, 0} : P3{0, 0, 0}), 0.0, 1e-12);
        EXPECT_NEAR(dist3(outer, at_end ? P3{3, 0, 0} : P3{-2, 0, 0}), 0.0, 1e-5);
        EXPECT_NEAR(at_end ? d[0] : d[1], at_end ? 1.0 : 0.0, 1e-12);
        for (int i = 0; i <= 10; ++i) {
            const P3 P = spline_at(piece, d[0] + (d[1] - d[0]) * i / 10.0);
            EXPECT_NEAR(std::hypot(P[1], P[2]), 0.0, 1e-12);
        }
        ks_ob *ob = piece;
        ks_delete(&ob);
    }
    // The caller's line is as it was.
    EXPECT_NEAR(dist3(end_of(c), {1, 0, 0}), 0.0, 0.0);
    EXPECT_EQ(dom(c), (std::vector<double>{0.0, 1.0}));
    drop(c);
}

// A curve of two splines, straight along x and then along y: the start is
// continued from the first spline, the end from the last.
TEST(KsExtendCrvCubic, CurveOfTwoSplinesUsesItsEndSplines)
{
    ks_curve *c = bent_curve();
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nbs, 2);
    const struct {
        int at_end;
        P3 inner, outer;
    } cases[] = {{1, {1, 1, 0}, {1, 3.5, 0}}, {0, {0, 0, 0}, {-2.5, 0, 0}}};
    for (const auto &k : cases) {
        ks_spline *piece = nullptr;
        ASSERT_EQ(Ks_extend_crv_cubic(c, 2.5, k.at_end, &piece), 0);
        const std::vector<double> d = dom(piece);
        EXPECT_NEAR(dist3(spline_at(piece, k.at_end ? d[0] : d[1]), k.inner), 0.0, 1e-12);
        EXPECT_NEAR(dist3(spline_at(piece, k.at_end ? d[1] : d[0]), k.outer), 0.0, 1e-5);
        ks_ob *ob = piece;
        ks_delete(&ob);
    }
    drop(c);
}

// A polynomial cubic that bends: the extension follows the end span's own
// polynomial beyond the end (an independent Bernstein evaluation), has the
// requested length, and the spline's span cursor comes back.
TEST(KsExtendCrvCubic, CubicContinuesItsPolynomial)
{
    const std::vector<P3> C = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0.5}, {3, 0, 1}};
    ks_spline *bs = plain_bezier(3, C);
    ASSERT_NE(bs, nullptr);
    for (const double length : {0.3, 1.0, 4.0}) {
        for (int at_end = 0; at_end <= 1; ++at_end) {
            ks_cnode *cursor = bs->noden;
            bs->node = cursor;
            ks_spline *piece = nullptr;
            ASSERT_EQ(Ks_extend_crv_cubic(bs, length, at_end, &piece), 0);
            EXPECT_EQ(bs->node, cursor);
            const std::vector<double> d = dom(piece);
            EXPECT_NEAR(at_end ? d[0] : d[1], at_end ? 1.0 : 0.0, 1e-12);
            for (int i = 0; i <= 20; ++i) {
                const double t = d[0] + (d[1] - d[0]) * i / 20.0;
                EXPECT_NEAR(dist3(spline_at(piece, t), bezier_at(C, t)), 0.0, 1e-9) << t;
            }
            const double tol = length > 1 ? 1e-6 * length : 1e-6;
            EXPECT_NEAR(sampled_length(piece), length, 10 * tol) << length << " " << at_end;
            ks_ob *ob = piece;
            ks_delete(&ob);
        }
    }
    ks_ob *ob = bs;
    ks_delete(&ob);
}

// A circular arc extended by a quarter of its circumference: the rational
// span's own continuation, which for this conic stays on the circle, of
// the requested length.
TEST(KsExtendCrvCubic, ArcByAQuarterCircumference)
{
    ks_spline *arc = quarter_arc();
    ks_curve *c = curve_of_spline(arc);
    ASSERT_NE(c, nullptr);
    const double length = kPi / 2;
    for (int at_end = 0; at_end <= 1; ++at_end) {
        ks_spline *piece = nullptr;
        ASSERT_EQ(Ks_extend_crv_cubic(c, length, at_end, &piece), 0);
        const std::vector<double> d = dom(piece);
        for (int i = 0; i <= 20; ++i) {
            const P3 P = spline_at(piece, d[0] + (d[1] - d[0]) * i / 20.0);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-9);
        }
        const P3 inner = spline_at(piece, at_end ? d[0] : d[1]);
        EXPECT_NEAR(dist3(inner, at_end ? P3{0, 1, 0} : P3{1, 0, 0}), 0.0, 1e-12);
        // On the unit circle the length is the angle swept: the outer end
        // lies a further quarter turn round, at (-1, 0) or (0, -1).
        const P3 outer = spline_at(piece, at_end ? d[1] : d[0]);
        EXPECT_NEAR(dist3(outer, at_end ? P3{-1, 0, 0} : P3{0, -1, 0}), 0.0, 1e-6)
            << outer[0] << " " << outer[1];
        ks_ob *ob = piece;
        ks_delete(&ob);
    }
    drop(c);
}

// Refusals in the order of the checks, a degenerate end, and the cursor
// back on a failing path.
TEST(KsExtendCrvCubic, Codes)
{
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    ks_surface *s = plane(0, 1, 0, 1);
    ks_spline *piece = nullptr;
    EXPECT_EQ(Ks_extend_crv_cubic(c, 1.0, 1, nullptr), -1);
    EXPECT_EQ(Ks_extend_crv_cubic(nullptr, 1.0, 1, &piece), -2);
    EXPECT_EQ(Ks_extend_crv_cubic(s, 1.0, 1, &piece), -2);
    for (const double bad : {0.0, 1e-11, -1.0, double(NAN), double(INFINITY)})
        EXPECT_EQ(Ks_extend_crv_cubic(c, bad, 1, &piece), -3) << bad;
    EXPECT_EQ(piece, nullptr);
    // A cubic whose last three control points coincide stops at its end.
    ks_spline *stop = plain_bezier(3, {{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {1, 0, 0}});
    ks_cnode *cursor = stop->noden;
    stop->node = cursor;
    EXPECT_EQ(Ks_extend_crv_cubic(stop, 1.0, 1, &piece), -6);
    EXPECT_EQ(stop->node, cursor);
    EXPECT_EQ(piece, nullptr);
    ks_ob *ob = stop;
    ks_delete(&ob);
    drop(c);
    drop(s);
}

// Each allocation refused in turn: the call either hands back the right
// piece (a refusal the kernel can do without, such as a cached box) or
// fails with no piece; nothing is left behind either way.
TEST(KsExtendCrvCubic, RefusedAllocations)
{
    const std::vector<P3> C = {{0, 0, 0}, {1, 1, 0}, {2, 1, 0.5}, {3, 0, 1}};
    ks_spline *bs = plain_bezier(3, C);
    for (int at_end = 0; at_end <= 1; ++at_end) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_spline *piece = nullptr;
            const int rc = Ks_extend_crv_cubic(bs, 1.5, at_end, &piece);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            EXPECT_EQ(rc == 0, piece != nullptr) << k;
            if (piece) {
                const std::vector<double> d = dom(piece);
                EXPECT_NEAR(dist3(spline_at(piece, at_end ? d[0] : d[1]), at_end ? C[3] : C[0]), 0.0, 1e-12) << k;
                EXPECT_NEAR(dist3(spline_at(piece, 0.5 * (d[0] + d[1])), bezier_at(C, 0.5 * (d[0] + d[1]))), 0.0, 1e-9) << k;
                ks_ob *ob = piece;
                ks_delete(&ob);
            }
            EXPECT_EQ(mem.live(), 0u) << at_end << " " << k;
            if (!refused) {
                EXPECT_EQ(rc, 0);
                break;
            }
        }
    }
    ks_ob *ob = bs;
    ks_delete(&ob);
}
