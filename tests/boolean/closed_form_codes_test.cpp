// Side and tangency codes of a piece, knot-line points, crossing order and
// the span-wise p-curve fit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/closed_forms/crossing_order.h"
#include "boolean/closed_forms/knot_line_points.h"
#include "boolean/closed_forms/piece_codes.h"
#include "boolean/closed_forms/span_pcurve_fit.h"
#include "closed_form_support.h"
#include "curve/records/curve_records.h"
#include "curve/procedural/iso_curve.h"
#include "curve/conics/lines_circles.h"
#include "ks_test.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"

using namespace cftest;

namespace {

// Evaluator for ks_xff_edge_data: the y axis with its constant tangent (0, 1, 0), which lies in
// both planes A and B below. The data pointer goes unused, so the test passes null.
int line_y(double t, void *, double *P, double *T)
{
    P[0] = 0;
    P[1] = t;
    P[2] = 0;
    T[0] = 0;
    T[1] = 1;
    T[2] = 0;
    return 0;
}

// Works the sign out by hand: NA = (0, 0, 1), NB = (1, 0, 0) and T = (0, 1, 0) give NB x T = (0,
// 0, 1), so the product is 1 and lhs is 1, rhs -1. Running the line backwards negates T and swaps
// the two codes.
TEST(PieceCodes, SideCodesFollowTheNormalsAndTangencyGivesZero)
{
    // A: z = 0 (normal +z); B: x = 0 with normal +x.  Along +y:
    // NA.(NB x T) = 1.
    ks_face *A = plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5);
    ks_face *B = plane_face({0, 0, 0}, {0, 1, 0}, {0, 0, 1}, 5);
    ks_face *C = plane_face({0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 5); // z = 0, normal -z
    SplinePtr fwd(ks_bs_line_t2pt(-1, 1, V3{0, -1, 0}.data(), V3{0, 1, 0}.data(), 3));
    SplinePtr back(ks_bs_line_t2pt(-1, 1, V3{0, 1, 0}.data(), V3{0, -1, 0}.data(), 3));
    struct Case {
        ks_spline *s;
        ks_face *b;
        int res, lhs, rhs, tan0, tangent;
    };
    // In the last two rows the planes coincide, so no side can be told: the result is 0, and tan0
    // is the sign of NA.NB, -1 against the flipped plane C and 1 for A against itself.
    const std::vector<Case> cases = {
        {fwd.get(), B, 1, 1, -1, 0, 0},
        {back.get(), B, 1, -1, 1, 0, 0},
        {fwd.get(), C, 0, 9, 9, -1, 1},
        {fwd.get(), A, 0, 9, 9, 1, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        // The outputs start at 9, a value no code takes, so a 9 expected in lhs and rhs means that
        // the call left them alone.
        int t0 = 9, t1 = 9, l = 9, r = 9, tg = 9, err = 0;
        EXPECT_EQ(ks_xff_spx_data(c.s, A, c.b, &t0, &t1, &l, &r, &tg, &err), c.res) << i;
        EXPECT_EQ(err, 0) << i;
        EXPECT_EQ(l, c.lhs) << i;
        EXPECT_EQ(r, c.rhs) << i;
        EXPECT_EQ(t0, c.tan0) << i;
        EXPECT_EQ(t1, c.tan0) << i;
        EXPECT_EQ(tg, c.tangent) << i;
    }
    // The evaluator form, run both ways.
    int t0, t1, l = 0, r = 0, tg, err = 0;
    EXPECT_EQ(ks_xff_edge_data(-1, 1, line_y, nullptr, A, B, &t0, &t1, &l, &r, &tg, &err), 1);
    EXPECT_EQ(l, 1);
    // line_y still returns the tangent +y here; only the range is reversed. The codes must flip
    // all the same, so the sense of travel comes from the order of the two limits.
    EXPECT_EQ(ks_xff_edge_data(1, -1, line_y, nullptr, A, B, &t0, &t1, &l, &r, &tg, &err), 1);
    EXPECT_EQ(l, -1);
    EXPECT_EQ(r, 1);
    EXPECT_EQ(err, 0);
    for (ks_face *f : {A, B, C}) {
        ks_ob *o = f;
        ks_delete(&o);
    }
}

// The sort key is x times the double behind data, so a factor of -1 turns the ascending order
// round.
double key_x(void *data, const double *V) { return *static_cast<double *>(data) * V[0]; }

TEST(CrossingOrder, SortByKeyAndOrderAlongTheIntersection)
{
    const double uv[2] = {0, 0};
    Pair pr(plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5), plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 5));
    ks_ffxd *a = pr.add(1, {3, 0, 0}, {1, 0, 0}, -2, uv, uv);
    ks_ffxd *b = pr.add(2, {-1, 0, 0}, {1, 0, 0}, 2, uv, uv);
    ks_ffxd *c = pr.add(3, {2, 0, 0}, {1, 0, 0}, 2, uv, uv);
    ks_ffxd *items[3] = {a, b, c};
    double sign = 1.0;
    // The keys are 3, -1 and 2 for a, b and c, hence the order b, c, a. With the sign reversed
    // they become -3, 1 and -2, hence a, c, b.
    ks_xff_sort_pts(items, key_x, &sign, 3);
    EXPECT_EQ(items[0], b);
    EXPECT_EQ(items[1], c);
    EXPECT_EQ(items[2], a);
    sign = -1.0;
    ks_xff_sort_pts(items, key_x, &sign, 3);
    EXPECT_EQ(items[0], a);
    EXPECT_EQ(items[2], b);
    ks_ffxd *first = nullptr, *second = nullptr;
    ks_xff_dir_chk(1, c, a, &first, &second); // a lies ahead of c along c's direction
    EXPECT_EQ(first, c);
    EXPECT_EQ(second, a);
    ks_xff_dir_chk(0, c, a, &first, &second); // flags differ: the other way
    EXPECT_EQ(first, a);
    EXPECT_EQ(second, c);
}

// A: the plane z = 0 on [-2, 2]^2; B: the plane x = 0.5 on [-3, 3]^2 with
// u along y and v along z.
struct KnotPair {
    Pair pr{plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 2), plane_face({0.5, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3)};
};

TEST(KnotLinePoints, IsoLinesOfBothSurfacesInsideTheFaces)
{
    KnotPair k;
    double P[8][3], uvA[8][2], uvB[8][2];
    int err = 0;
    // The lines y = -2 and y = 2 bordering A cross B at (0.5, -2, 0) and (0.5, 2, 0). B's borders
    // y = -3 and y = 3 meet z = 0 outside A, and the remaining borders run parallel to the other
    // plane, so two points are left.
    const int n = ks_x_ss_knot_crvs(k.pr.p->fA->srf, k.pr.p->fB->srf, P, uvA, uvB, 8, k.pr.p, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(n, 2);
    for (int i = 0; i < n; ++i) {
        EXPECT_NEAR(P[i][0], 0.5, 1e-9);
        EXPECT_NEAR(std::fabs(P[i][1]), 2.0, 1e-9);
        EXPECT_NEAR(P[i][2], 0.0, 1e-9);
        EXPECT_NEAR(uvA[i][0], 0.5, 1e-9);
        EXPECT_NEAR(uvA[i][1], P[i][1], 1e-9);
        EXPECT_NEAR(uvB[i][0], P[i][1], 1e-9);
        EXPECT_NEAR(uvB[i][1], 0.0, 1e-9);
    }
    // The loop accepts either sign of y because the order of the points is left open; this makes
    // sure that they are not the same point twice.
    EXPECT_NE(P[0][1], P[1][1]);
    // Room for one point only: declined, nothing written past it.
    double Q[1][3], ua[1][2], ub[1][2];
    err = 0;
    EXPECT_EQ(ks_x_ss_knot_crvs(k.pr.p->fA->srf, k.pr.p->fB->srf, Q, ua, ub, 1, k.pr.p, &err), -1);
    EXPECT_EQ(err, 0);
}

TEST(KnotLinePoints, RefusedAllocationsGiveZeroWithTheFlag)
{
    // Each pass refuses one allocation, a later one each time, until a pass runs through without
    // any refusal.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            // The fixture is built before the refusal is armed, so only the call under test can
            // meet it, and it dies with this block, before live memory is counted.
            KnotPair kp;
            double P[8][3], uvA[8][2], uvB[8][2];
            int err = 0;
            mem.fail_once(k);
            const int n = ks_x_ss_knot_crvs(kp.pr.p->fA->srf, kp.pr.p->fB->srf, P, uvA, uvB, 8, kp.pr.p, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            // A refusal may be absorbed inside the call. With err still 0 the answer must then be
            // the full two points; only a raised err allows 0.
            if (!refused || err == 0) {
                EXPECT_EQ(n, 2) << k;
                done = !refused;
            } else {
                EXPECT_EQ(n, 0) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        ASSERT_LT(k, 10000);
    }
}

// The circle at height z of the cylinder about the z axis (radius 1) as a
// 3-D curve: the cylinder's own iso-curve.
struct CircleOnCylinder {
    ks_surface *cyl = nullptr;
    ks_curve *circle = nullptr;
    double uv[2] = {0, 0}, P[3], Su[3], Sv[3], N[3];
    ks_spoint S[3];
    ks_srfd sd;
    CircleOnCylinder()
    {
        const V3 P0 = {0, 0, 0}, P1 = {0, 0, 2};
        int e = 0;
        cyl = ks_srf_cyl(P0.data(), P1.data(), 1.0, &e);
        // The circle may run along u or v. Degree 2 in u is taken to mean that u goes around, so
        // the curve of constant v is the circle, and the other way about otherwise. The constant
        // is the middle of the straight direction's range, clear of both ends.
        const bool around_u = cyl->mu == 2;
        const double vmid = 0.5 * ((around_u ? *cyl->node0->v : *cyl->node0->u) +
                                   (around_u ? *cyl->noden->v : *cyl->noden->u));
        circle = around_u ? ks_crv_srf_v(vmid, cyl, nullptr) : ks_crv_srf_u(vmid, cyl, nullptr);
        // The evaluation records are given this object's own arrays, which are members so that
        // they last as long as sd.
        ks_set_sp1(&S[0], &S[1], &S[2], P, Su, Sv);
        ks_set_srfdat(cyl, uv, P, Su, Sv, N, &S[0], nullptr, &sd);
    }
    ~CircleOnCylinder()
    {
        ks_db_crv(&circle);
        ks_db_srf(&cyl);
    }
};

TEST(SpanPcurveFit, CircleOnCylinderPulledBackSpanBySpan)
{
    CircleOnCylinder c;
    ASSERT_NE(c.circle, nullptr);
    int err = 0;
    const double ftol = 1e-6;
    CurvePtr pc(ks_xff_ez_pe_fit(ftol, c.cyl, &c.sd, c.circle, &err));
    EXPECT_EQ(err, 0);
    ASSERT_NE(pc, nullptr);
    EXPECT_EQ(pc->dim, 2);
    EXPECT_EQ(c.sd.srf, c.cyl); // restored
    double t0, t1, s0, s1;
    // The p-curve must keep the circle's parameter range, so that one parameter interval serves
    // both curves.
    domain(pc.get(), &t0, &t1);
    domain(c.circle, &s0, &s1);
    EXPECT_NEAR(t0, s0, 1e-12);
    EXPECT_NEAR(t1, s1, 1e-12);
    const double z = eval_crv(c.circle, s0)[2];
    for (int k = 0; k <= 100; ++k) {
        const V3 uv = eval_crv(pc.get(), t0 + (t1 - t0) * k / 100.0);
        // S is evaluated on the cylinder, so its distance from the circle is just the difference
        // in height. Whether equal parameters give the same angle is not compared.
        const V3 S = eval_srf(c.cyl, uv[0], uv[1]);
        EXPECT_LT(std::fabs(S[2] - z), ftol) << k;
    }
}

TEST(SpanPcurveFit, RefusedAllocationsLeakNothing)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            CircleOnCylinder c;
            int err = 0;
            mem.fail_once(k);
            ks_curve *pc = ks_xff_ez_pe_fit(1e-6, c.cyl, &c.sd, c.circle, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            // Looser than the knot-line test: after a refusal with err 0 either outcome passes,
            // but a raised err must come with a null curve.
            if (!refused) {
                EXPECT_NE(pc, nullptr);
                done = true;
            } else if (err != 0) {
                EXPECT_EQ(pc, nullptr) << k;
            }
            // Holds on success and failure alike: the caller's surface record must point at the
            // cylinder again even when the fit gives up halfway.
            EXPECT_EQ(c.sd.srf, c.cyl) << k;
            if (pc)
                ks_db_crv(&pc);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        // Stops the test should the refusals never run out, since the loop has no bound of its
        // own.
        ASSERT_LT(k, 20000);
    }
}

} // namespace
