// Straight intersection pieces: plane/plane, the line test of crossings,
// the exact p-curve on a planar bilinear patch, cylinder/cylinder lines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "boolean/closed_forms/cylinder_cylinder.h"
#include "boolean/closed_forms/intersection_lines.h"
#include "boolean/closed_forms/planar_patch_pcurve.h"
#include "boolean/closed_forms/plane_plane.h"
#include "closed_form_support.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "owned_objects.h"

using namespace cftest;

namespace {

// uv of P on the plane P0 + uX + vY with unit orthogonal X, Y.
std::vector<double> plane_uv(const V3 &P0, const V3 &X, const V3 &Y, const V3 &P)
{
    // The two dot products are coordinates only because X and Y are unit and orthogonal. A
    // component of d along the normal drops out, so a point off the plane gets the uv of its foot.
    const V3 d = sub(P, P0);
    return {dot(d, X), dot(d, Y)};
}

// Plane A defaults to z = 0 with normal +z. OB, XB and YB have no default, so a test has to set
// them before it calls B(). Each call to A() or B() asks for a new face rather than returning a
// shared one.
struct PlanePair {
    V3 OA{0, 0, 0}, XA{1, 0, 0}, YA{0, 1, 0};
    V3 OB, XB, YB;
    int flipA = 0, flipB = 0;
    ks_face *A() const { return plane_face(OA, XA, YA, 10, flipA); }
    ks_face *B() const { return plane_face(OB, XB, YB, 10, flipB); }
};

// The expected line is worked out by hand and compared with the builder's edge, its two p-curves
// and its codes. With these planes D = (0, -1, 0) and the line is x = 1, z = 0.
TEST(PlanePlane, CrossingPlanesGiveTheSegmentOnTheirLine)
{
    // B: the plane x + z = 1 (normal (1, 0, 1)/sqrt 2).
    PlanePair g;
    g.OB = {1, 0, 0};
    g.XB = unit({1, 0, -1});
    g.YB = {0, 1, 0};
    const V3 nA = {0, 0, 1}, nB = unit(cross(g.XB, g.YB));
    // The line by the documented construction, computed here independently.
    const V3 D = unit(cross(nB, nA));
    // W lies in plane A at right angles to the line. Walking from OA along W until plane B is met
    // gives a point of both planes. Here W = (-1, 0, 0), a = -1/sqrt 2 and the step is -1, so P =
    // (1, 0, 0).
    const V3 W = cross(D, nA);
    const double a = dot(W, nB);
    const V3 P = axpy(g.OA, dot(sub(g.OB, g.OA), nB) / a, W);
    // Checks the hand calculation itself, before the builder is called: P must lie on B as well as
    // on A.
    EXPECT_NEAR(dot(sub(P, g.OB), nB), 0.0, 1e-15);
    // X = (1, 2, 0) and Y = (1, -3, 0). D has unit length, so the segment is 5 long, which is the
    // parameter range expected below.
    const V3 X = axpy(P, -2.0, D), Y = axpy(P, 3.0, D);
    Pair pr(g.A(), g.B());
    const auto xa = plane_uv(g.OA, g.XA, g.YA, X), xb = plane_uv(g.OB, g.XB, g.YB, X);
    const auto ya = plane_uv(g.OA, g.XA, g.YA, Y), yb = plane_uv(g.OB, g.XB, g.YB, Y);
    pr.add(7, X, D, -2, xa.data(), xb.data());
    // The trailing 1 marks a tangency at this crossing. It has to come back as ff_tan1, the end
    // flag of the edge, because this record closes the segment.
    pr.add(8, Y, D, 2, ya.data(), yb.data(), 1);
    Rings r;
    ks_te_pln_pln(pr.p, 1e-6, &r.A, &r.B);
    ASSERT_EQ(ring_size(r.A), 1);
    ASSERT_EQ(ring_size(r.B), 1);
    // The side codes on B are the negatives of those on A: the same edge seen from the other face.
    EXPECT_EQ(r.A->lhs, 1);
    EXPECT_EQ(r.A->rhs, -1);
    EXPECT_EQ(r.B->lhs, -1);
    EXPECT_EQ(r.B->rhs, 1);
    EXPECT_EQ(r.A->te->gcon, 0);
    EXPECT_EQ(r.A->V_id0, 7);
    EXPECT_EQ(r.A->V_id1, 8);
    EXPECT_EQ(r.A->ff_tan1, 1);
    ks_curve *c = r.A->te->edge;
    double t0, t1;
    domain(c, &t0, &t1);
    EXPECT_EQ(t0, 0.0);
    EXPECT_NEAR(t1, 5.0, 1e-14);
    // The edge runs at unit speed from X, so parameter t must give X + tD. Both p-curves are
    // evaluated at the same t, which checks that all three curves agree in parameter and not
    // merely in shape.
    for (int i = 0; i <= 10; ++i) {
        const double t = t0 + (t1 - t0) * i / 10.0;
        const V3 Q = eval_crv(c, t), E = axpy(X, t, D);
        EXPECT_NEAR(std::sqrt(dot(sub(Q, E), sub(Q, E))), 0.0, 1e-13) << t;
        // Both p-curves map onto the same point.
        const V3 SA = eval_srf(pr.p->fA->srf, eval_crv(r.A->te->pedge, t)[0], eval_crv(r.A->te->pedge, t)[1]);
        const V3 SB = eval_srf(pr.p->fB->srf, eval_crv(r.B->te->pedge, t)[0], eval_crv(r.B->te->pedge, t)[1]);
        EXPECT_NEAR(std::sqrt(dot(sub(SA, E), sub(SA, E))), 0.0, 1e-12);
        EXPECT_NEAR(std::sqrt(dot(sub(SB, E), sub(SB, E))), 0.0, 1e-12);
    }
    EXPECT_EQ(r.A->te->e_tol, 0.0); // the crossings lie on both planes
}

// A start and an end record are not enough for an edge: the planes must cross, and the records
// must run along nB x nA in that sense.
TEST(PlanePlane, ParallelPlanesAndWrongDirectionsGiveNothing)
{
    const double uv[2] = {0, 0};
    {
        // Both normals are +z, so their cross product is zero and there is no line to build on,
        // although the two records face each other one unit apart.
        PlanePair g;
        g.OB = {0, 0, 1};
        g.XB = {1, 0, 0};
        g.YB = {0, 1, 0};
        Pair pr(g.A(), g.B());
        pr.add(1, {0, 0, 0}, {1, 0, 0}, -2, uv, uv);
        pr.add(2, {1, 0, 0}, {1, 0, 0}, 2, uv, uv);
        Rings r;
        ks_te_pln_pln(pr.p, 1e-6, &r.A, &r.B);
        EXPECT_EQ(r.A, nullptr);
        EXPECT_EQ(r.B, nullptr);
    }
    // Crossing planes whose crossings run against nB x nA, or 1 degree off it.
    PlanePair g;
    g.OB = {0, 0, 0};
    g.XB = {1, 0, 0};
    g.YB = {0, 0, 1}; // the plane y = 0, normal (0, -1, 0); nB x nA = (-1, 0, 0)
    const V3 D = unit(cross({0, -1, 0}, {0, 0, 1}));
    const double deg = M_PI / 180.0;
    struct Case {
        V3 dir;
        int edges;
    };
    // The reversed direction is parallel to the line but still refused, so the sense counts. The
    // last two cases place the angular limit between 0.4 and 1 degree.
    const std::vector<Case> cases = {
        {D, 1},
        {{-D[0], -D[1], -D[2]}, 0},
        {{D[0] * std::cos(deg), std::sin(deg), 0}, 0},
        {{D[0] * std::cos(0.4 * deg), std::sin(0.4 * deg), 0}, 1},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        Pair pr(g.A(), g.B());
        // Both points stay exactly on the line in each case and only the direction turns, so the
        // distance from the line cannot be what rejects a record. Y = (-4, 0, 0) has uv (-4, 0) on
        // both planes.
        const V3 X = {0, 0, 0}, Y = axpy(X, 4.0, D);
        pr.add(1, X, cases[i].dir, -2, uv, uv);
        pr.add(2, Y, cases[i].dir, 2, std::vector<double>{-4, 0}.data(), std::vector<double>{-4, 0}.data());
        Rings r;
        ks_te_pln_pln(pr.p, 1e-6, &r.A, &r.B);
        EXPECT_EQ(ring_size(r.A), cases[i].edges) << i;
        EXPECT_EQ(ring_size(r.B), cases[i].edges) << i;
    }
}

// The cases fit an allowance of tol times the larger of 1 and the distance from P. At 10 units it
// is 1e-2, so 9.9e-3 passes and 1.01e-2 fails; at 0.5 units it stays 1e-3. The case at -10 shows
// that the distance counts without its sign.
TEST(LineTest, DistanceAllowanceGrowsBeyondOneUnitFromTheLinePoint)
{
    // The line through the origin along x; start crossings off the line by
    // the given amount, each partnered by an end crossing 2 units ahead.
    const double tol = 1e-3;
    struct Case {
        double along, off;
        int edges;
    };
    const std::vector<Case> cases = {
        {10.0, 9.9e-3, 1}, {10.0, 1.01e-2, 0}, {0.5, 0.99e-3, 1}, {0.5, 1.01e-3, 0}, {-10.0, 9.9e-3, 1},
    };
    const V3 P = {0, 0, 0}, D = {1, 0, 0};
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        Pair pr(plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20), plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20));
        // Only the start is moved off the line. The end lies on it, so a missing edge is due to
        // the start alone.
        const V3 X = {c.along, c.off, 0}, Y = {c.along + 2.0, 0, 0};
        const double ux[2] = {X[0], X[1]}, uy[2] = {Y[0], Y[1]};
        pr.add(1, X, D, -2, ux, ux);
        pr.add(2, Y, D, 2, uy, uy);
        Rings r;
        // The line is handed in rather than derived from the faces, so both faces can be the same
        // plane here. The result is 0 even when no edge is built: a crossing off the line is not
        // an error.
        EXPECT_EQ(ks_tedls_linear(pr.p, P.data(), D.data(), tol, KS_tol_parall, 0, 1, -1, -1, 1, &r.A, &r.B), 0);
        EXPECT_EQ(ring_size(r.A), c.edges) << i;
    }
}

// From the start at x = 1 the ends lie 5e-7, -1, 3 and 2 ahead. The first is within the tolerance
// of 1e-6 and the second is behind, which leaves 2 as the smallest. The end at 4 is added before
// the one at 3, so taking the first match would fail.
TEST(LineTest, PartnerIsTheNearestEndAheadByMoreThanTheDistanceTolerance)
{
    const V3 P = {0, 0, 0}, D = {1, 0, 0};
    Pair pr(plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20), plane_face({0, 0, 0}, {1, 0, 0}, {0, 1, 0}, 20));
    // Each returned vector lives until the end of the statement that calls it, so its data pointer
    // is good only during that add call.
    auto uvx = [](double x) { return std::vector<double>{x, 0}; };
    pr.add(1, {1, 0, 0}, D, -2, uvx(1).data(), uvx(1).data());
    pr.add(2, {1 + 5e-7, 0, 0}, D, 2, uvx(1 + 5e-7).data(), uvx(1 + 5e-7).data()); // too close
    pr.add(3, {0, 0, 0}, D, 2, uvx(0).data(), uvx(0).data());                     // behind
    pr.add(4, {4, 0, 0}, D, 2, uvx(4).data(), uvx(4).data());
    pr.add(5, {3, 0, 0}, D, 2, uvx(3).data(), uvx(3).data()); // the partner
    Rings r;
    ks_tedls_linear(pr.p, P.data(), D.data(), 1e-6, KS_tol_parall, 0, 1, -1, -1, 1, &r.A, &r.B);
    ASSERT_EQ(ring_size(r.A), 1);
    EXPECT_EQ(r.A->V_id1, 5);
}

// Distance of Q from the segment AB.
double off_segment(const V3 &A, const V3 &B, const V3 &Q)
{
    // A and B must differ, since the squared length of d is a divisor.
    const V3 d = sub(B, A);
    double s = dot(sub(Q, A), d) / dot(d, d);
    // Clamping measures a point beyond an end to that end. For A = (0, 0, 0), B = (2, 0, 0) and Q
    // = (3, 0, 0), s = 1.5 becomes 1 and the distance is 1, not 0, so a curve that overshoots the
    // segment is noticed.
    s = std::fmax(0.0, std::fmin(1.0, s));
    const V3 F = axpy(A, s, d), e = sub(Q, F);
    return std::sqrt(dot(e, e));
}

// A straight line in the plane is linear in x, y, z, and these are bilinear in u and v, so its
// preimage is in general a conic. One rational piece of degree 2 can hold it exactly, hence the
// expected m = 2 and n = 1.
TEST(PlanarPatchPcurve, ImageIsTheSegment)
{
    struct Case {
        std::vector<double> corners; // P00, P10, P01, P11
        double uvA[2], uvB[2];
        bool parallelogram;
    };
    // A patch is a parallelogram when P11 = P10 + P01 - P00. In the first two cases that is (2.5,
    // 1, 0), as given; in the next two it would be (2.2, 1, 0), but P11 is (1.4, 1.3, 0). The last
    // patch lies in z = 1 + y.
    const std::vector<Case> cases = {
        {{0, 0, 0, 2, 0, 0, 0.5, 1, 0, 2.5, 1, 0}, {0.2, 0.3}, {0.9, 0.7}, true},
        {{0, 0, 0, 2, 0, 0, 0.5, 1, 0, 2.5, 1, 0}, {0.8, 0.1}, {0.1, 0.9}, true},
        {{0, 0, 0, 2, 0, 0, 0.2, 1, 0, 1.4, 1.3, 0}, {0.1, 0.2}, {0.9, 0.8}, false},
        {{0, 0, 0, 2, 0, 0, 0.2, 1, 0, 1.4, 1.3, 0}, {0.9, 0.1}, {0.15, 0.95}, false},
        {{0, 0, 1, 1, 0, 1, 0, 1, 2, 1.5, 1, 2}, {0.3, 0.2}, {0.6, 0.9}, false}, // tilted plane
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        SurfacePtr s = anasrf::plane(21, c.corners);
        const V3 A = eval_srf(s.get(), c.uvA[0], c.uvA[1]), B = eval_srf(s.get(), c.uvB[0], c.uvB[1]);
        // The chord length serves as the parameter range, so the p-curve must share the domain [0,
        // L] with the straight 3-D edge.
        const double L = std::sqrt(dot(sub(B, A), sub(B, A)));
        CurvePtr pc(ks_pcrv_lin_plnq(s.get(), A.data(), B.data(), 0.0, L, c.uvA, c.uvB));
        ASSERT_NE(pc, nullptr) << i;
        ks_spline *bs = pc->bs0;
        EXPECT_EQ(pc->nbs, 1);
        EXPECT_EQ(bs->m, 2) << i;
        EXPECT_EQ(bs->n, 1) << i;
        EXPECT_EQ(bs->dim, 2);
        // This must hold before the loop below reads Pw[2], which is the weight of a rational
        // spline of dimension 2.
        ASSERT_NE(bs->rat, 0);
        // On a parallelogram the map from uv to space is affine, so the preimage of the segment is
        // itself straight and all weights can be 1. The degree stays 2 all the same.
        if (c.parallelogram) {
            for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
                EXPECT_NEAR(nd->Pw[2], 1.0, 1e-12) << i;
            }
        }
        double t0, t1;
        domain(pc.get(), &t0, &t1);
        EXPECT_NEAR(t0, 0.0, 1e-14);
        EXPECT_NEAR(t1, L, 1e-14);
        const V3 S0 = eval_srf(s.get(), eval_crv(pc.get(), t0)[0], eval_crv(pc.get(), t0)[1]);
        const V3 S1 = eval_srf(s.get(), eval_crv(pc.get(), t1)[0], eval_crv(pc.get(), t1)[1]);
        EXPECT_NEAR(std::sqrt(dot(sub(S0, A), sub(S0, A))), 0.0, 1e-12) << i;
        EXPECT_NEAR(std::sqrt(dot(sub(S1, B), sub(S1, B))), 0.0, 1e-12) << i;
        // Only the distance from the segment is checked at these samples, not the position along
        // it: the image has to be the right line, whatever its speed between the ends.
        for (int k = 0; k <= 50; ++k) {
            const V3 uv = eval_crv(pc.get(), t0 + (t1 - t0) * k / 50.0);
            EXPECT_LT(off_segment(A, B, eval_srf(s.get(), uv[0], uv[1])), 1e-12) << i << " " << k;
        }
        // The 3-D midpoint sits at the middle parameter.
        const V3 uvm = eval_crv(pc.get(), 0.5 * (t0 + t1));
        const V3 M = eval_srf(s.get(), uvm[0], uvm[1]), Mw = axpy(A, 0.5, sub(B, A));
        EXPECT_NEAR(std::sqrt(dot(sub(M, Mw), sub(M, Mw))), 0.0, 1e-9) << i;
    }
}

// The surface is built before any counter exists, so the live count covers only what the p-curve
// builder allocates.
TEST(PlanarPatchPcurve, RefusedAllocationsGiveNull)
{
    SurfacePtr s = anasrf::plane(21, {0, 0, 0, 2, 0, 0, 0.2, 1, 0, 1.4, 1.3, 0});
    const double uvA[2] = {0.1, 0.2}, uvB[2] = {0.9, 0.8};
    const V3 A = eval_srf(s.get(), uvA[0], uvA[1]), B = eval_srf(s.get(), uvB[0], uvB[1]);
    // Each round moves the refusal to a later allocation. The first round without a refusal shows
    // that every allocation of the call has had its turn, and ends the loop.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_curve *c = ks_pcrv_lin_plnq(s.get(), A.data(), B.data(), 0.0, 1.0, uvA, uvB);
        const bool refused = mem.refusals() > 0;
        // Refusals are switched off once the call is over, after the flag has been read, so that
        // they cannot disturb the checks and the freeing.
        mem.fail_from(-1);
        if (!refused) {
            ASSERT_NE(c, nullptr);
            ks_db_crv(&c);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(c, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// Four records on the line of the first test, at y = 2, -3, -4 and -6 and running along -y, make
// two edges. A refusal while the second is being built must therefore also take back the first,
// since both rings are expected to be empty.
TEST(PlanePlane, RefusedAllocationsAddNothing)
{
    PlanePair g;
    g.OB = {1, 0, 0};
    g.XB = unit({1, 0, -1});
    g.YB = {0, 1, 0};
    const V3 D = {0, -1, 0};
    for (long k = 0;; ++k) {
        // The counter is declared outside the inner block so that the pair and the rings are
        // destroyed before the live count is compared with zero.
        KsCountingMemory mem;
        {
            Pair pr(g.A(), g.B());
            const V3 X = {1, 2, 0}, Y = {1, -3, 0};
            const auto xa = plane_uv(g.OA, g.XA, g.YA, X), xb = plane_uv(g.OB, g.XB, g.YB, X);
            const auto ya = plane_uv(g.OA, g.XA, g.YA, Y), yb = plane_uv(g.OB, g.XB, g.YB, Y);
            pr.add(1, X, D, -2, xa.data(), xb.data());
            pr.add(2, Y, D, 2, ya.data(), yb.data());
            pr.add(3, {1, -4, 0}, D, -2, xa.data(), xb.data());
            pr.add(4, {1, -6, 0}, D, 2, ya.data(), yb.data());
            Rings r;
            // Armed only after the faces and records exist, so that the refusal falls in the
            // builder and not in the set-up.
            mem.fail_once(k);
            ks_te_pln_pln(pr.p, 1e-6, &r.A, &r.B);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(ring_size(r.A), 2);
                EXPECT_EQ(ring_size(r.B), 2);
            } else {
                EXPECT_EQ(r.A, nullptr) << k;
                EXPECT_EQ(r.B, nullptr) << k;
            }
            if (!refused) {
                r.clear();
                break;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        // Ends the loop even if some refusal is reported in every round.
        ASSERT_LT(k, 5000);
    }
}

// Two parallel cylinders of radius r about vertical axes through (cx, 0).
ks_face *vertical_cylinder(double cx, double r, int flip = 0)
{
    // The axis runs from z = 0 to z = 2, and the crossings used in the tests below stay between
    // these heights.
    const V3 P0 = {cx, 0, 0}, P1 = {cx, 0, 2};
    int e = 0;
    return bare_face(ks_srf_cyl(P0.data(), P1.data(), r, &e), flip);
}

// Result and err are read together: 0 with err 0 means the case is not one for this builder, 1
// means the edges were built.
TEST(CylinderCylinder, GeneralCrossingIsDeclinedAndParallelLinesAreBuilt)
{
    {
        // Crossing axes: a general curve, declined.
        int e = 0;
        // This axis runs along x at height 1 and meets the vertical axis at a right angle in (0,
        // 0, 1).
        const V3 P0 = {-2, 0, 1}, P1 = {2, 0, 1};
        Pair pr(vertical_cylinder(0, 1), bare_face(ks_srf_cyl(P0.data(), P1.data(), 0.5, &e)));
        const double uv[2] = {0, 0};
        pr.add(1, {0, 1, 1}, {0, 0, 1}, -2, uv, uv);
        Rings r;
        int err = 0;
        EXPECT_EQ(ks_te_cyl_cyl(pr.p, &r.A, &r.B, &err), 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(r.A, nullptr);
    }
    {
        // Two secant cylinders: two lines at x = 0.5, y = +-sqrt(0.75).
        Pair pr(vertical_cylinder(0, 1), vertical_cylinder(1, 1));
        ks_surface *sA = pr.p->fA->srf, *sB = pr.p->fB->srf;
        const double y = std::sqrt(0.75);
        const V3 up = {0, 0, 1}, dn = {0, 0, -1};
        struct L {
            V3 X, Y, D;
        };
        // Each line's direction as the classifier orients it: try both and
        // keep the records consistent with nB x nA at the line.
        std::vector<L> lines;
        for (double sy : {y, -y}) {
            const V3 Pt = {0.5, sy, 1};
            const V3 nA = unit({0.5, sy, 0}), nB = unit({-0.5, sy, 0});
            // The z component of nB x nA works out as -2 * 0.5 * sy = -sy. The line at y = +0.866
            // therefore runs down, from 1.8 to 0.2, and the one at y = -0.866 runs up. The start
            // and end heights are swapped to match.
            const V3 D = unit(cross(nB, nA));
            const bool upward = D[2] > 0;
            lines.push_back({{0.5, sy, upward ? 0.2 : 1.8}, {0.5, sy, upward ? 1.8 : 0.2}, upward ? up : dn});
            (void)Pt;
        }
        int id = 0;
        for (const L &l : lines) {
            const auto xa = uv_of(sA, l.X), xb = uv_of(sB, l.X), ya = uv_of(sA, l.Y), yb = uv_of(sB, l.Y);
            pr.add(++id, l.X, l.D, -2, xa.data(), xb.data());
            pr.add(++id, l.Y, l.D, 2, ya.data(), yb.data());
        }
        Rings r;
        int err = 0;
        EXPECT_EQ(ks_te_cyl_cyl(pr.p, &r.A, &r.B, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(ring_size(r.A), 2);
        // Both lines carry the same codes although they run in opposite directions, because each
        // direction follows nB x nA at its own line. Each length is 1.8 - 0.2 = 1.6.
        for (KS_TEDL *t : members(r.A)) {
            EXPECT_EQ(t->lhs, 1);
            EXPECT_EQ(t->rhs, -1);
            EXPECT_EQ(t->te->gcon, 0);
            double t0, t1;
            domain(t->te->edge, &t0, &t1);
            EXPECT_NEAR(t1 - t0, 1.6, 1e-12);
        }
        for (KS_TEDL *t : members(r.B)) {
            EXPECT_EQ(t->lhs, -1);
            EXPECT_EQ(t->rhs, 1);
        }
    }
}

// The axes are 2 apart, the sum of the radii. On the touching line the outward normals are (1, 0,
// 0) and (-1, 0, 0), so their cross product is zero and cannot orient the line.
TEST(CylinderCylinder, TouchingAlongALineGivesTangentCodes)
{
    // Outer touch of equal cylinders along x = 1, y = 0 (case by the
    // classifier); the line's direction is the first record's.
    Pair pr(vertical_cylinder(0, 1), vertical_cylinder(2, 1));
    ks_surface *sA = pr.p->fA->srf, *sB = pr.p->fB->srf;
    const V3 X = {1, 0, 0.5}, Y = {1, 0, 1.5}, D = {0, 0, 1};
    pr.add(1, X, D, -2, uv_of(sA, X).data(), uv_of(sB, X).data(), 1);
    pr.add(2, Y, D, 2, uv_of(sA, Y).data(), uv_of(sB, Y).data(), 1);
    Rings r;
    int err = 0;
    EXPECT_EQ(ks_te_cyl_cyl(pr.p, &r.A, &r.B, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(r.A), 1);
    EXPECT_EQ(r.A->te->gcon, 1);
    // The surfaces touch without crossing, so the left and right codes are equal instead of
    // opposite. The sign is left open; only the size 2 and the equality are required.
    EXPECT_EQ(std::abs(r.A->lhs), 2);
    EXPECT_EQ(r.A->lhs, r.A->rhs);
    EXPECT_EQ(std::abs(r.B->lhs), 2);
    EXPECT_EQ(r.B->lhs, r.B->rhs);
    EXPECT_EQ(r.A->ff_tan0, 1);
}

// A refused allocation must be told apart from a declined case: both return 0, but here err must
// be non-zero and neither ring may hold a record.
TEST(CylinderCylinder, RefusedAllocationsLeaveEmptyRings)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // Carries success out of the inner block, so that the pair and the rings are destroyed and
        // the live count is checked in the last round too, before the loop ends.
        bool done = false;
        {
            Pair pr(vertical_cylinder(0, 1), vertical_cylinder(2, 1));
            ks_surface *sA = pr.p->fA->srf, *sB = pr.p->fB->srf;
            const V3 X = {1, 0, 0.5}, Y = {1, 0, 1.5}, D = {0, 0, 1};
            pr.add(1, X, D, -2, uv_of(sA, X).data(), uv_of(sB, X).data(), 1);
            pr.add(2, Y, D, 2, uv_of(sA, Y).data(), uv_of(sB, Y).data(), 1);
            Rings r;
            int err = 0;
            mem.fail_once(k);
            const int res = ks_te_cyl_cyl(pr.p, &r.A, &r.B, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused) {
                EXPECT_EQ(res, 1);
                EXPECT_EQ(ring_size(r.A), 1);
                done = true;
            } else {
                EXPECT_EQ(res, 0) << k;
                EXPECT_NE(err, 0) << k;
                EXPECT_EQ(r.A, nullptr) << k;
                EXPECT_EQ(r.B, nullptr) << k;
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        ASSERT_LT(k, 5000);
    }
}

} // namespace
