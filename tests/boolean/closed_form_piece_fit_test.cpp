// Fitting one intersection piece from evaluators: a circular arc where a
// plane meets a cylinder, straight in the cylinder's uv and circular in
// the plane's.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/closed_forms/evaluator_piece_fit.h"
#include "closed_form_support.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "owned_objects.h"

using namespace cftest;

namespace {

// The arc of radius 1 at height 1 about z, its angle the parameter.
struct Arc {
    // Borrowed from face A of the ArcPair, which frees it along with the face.
    ks_surface *cyl = nullptr;
    double uvB_centre[2] = {0, 0}; // where face B's uv circle sits
    double uvB_radius = 1.0;
};

// T may be null, as in check_fit, which wants the point alone. The tangent is the exact derivative
// and has unit length, since the radius is 1.
int arc_point(double t, void *, double *P, double *T)
{
    P[0] = std::cos(t);
    P[1] = std::sin(t);
    P[2] = 1.0;
    if (T) {
        T[0] = -std::sin(t);
        T[1] = std::cos(t);
        T[2] = 0.0;
    }
    return 0;
}

// Finds uv by looking up the 3-D point on the surface, and the direction by a forward difference
// over 1e-6 in angle, scaled to unit length. It points towards growing t whichever way the piece
// is run. On a failed lookup only err is written; uv and dir keep their old values.
void arc_on_cylinder(double t, void *data, double *uv, double *dir, int *err)
{
    Arc *a = static_cast<Arc *>(data);
    const V3 P = {std::cos(t), std::sin(t), 1.0};
    // P and Q must lie on the same side of the seam. Across it the angular parameter jumps by
    // nearly its whole range and the difference would point the wrong way.
    const V3 Q = {std::cos(t + 1e-6), std::sin(t + 1e-6), 1.0};
    double u = 0, v = 0, u2 = 0, v2 = 0;
    int e = 0;
    if (ks_pt_on_srf(a->cyl, P.data(), &u, &v, 1e-7, &e) != 1 || ks_pt_on_srf(a->cyl, Q.data(), &u2, &v2, 1e-7, &e) != 1) {
        *err = 1;
        return;
    }
    uv[0] = u;
    uv[1] = v;
    const double l = std::hypot(u2 - u, v2 - v);
    dir[0] = (u2 - u) / l;
    dir[1] = (v2 - v) / l;
}

// With the default centre and radius this is the same circle as arc_point, because face B's axes
// are unit x and y. Changing them moves the uv image away from the 3-D arc, while dir stays a unit
// vector.
void arc_on_plane(double t, void *data, double *uv, double *dir, int *)
{
    Arc *a = static_cast<Arc *>(data);
    uv[0] = a->uvB_centre[0] + a->uvB_radius * std::cos(t);
    uv[1] = a->uvB_centre[1] + a->uvB_radius * std::sin(t);
    dir[0] = -std::sin(t);
    dir[1] = std::cos(t);
}

// A cylinder of radius 1 from z = 0 to 2 and the plane z = 1, which meet in the circle that Arc
// describes. The struct owns both faces, so pass it by reference as check_fit does.
struct ArcPair {
    ks_face *A, *B;
    Arc arc;
    double a0, a1; // an angle range clear of the cylinder's seam
    ArcPair()
    {
        const V3 P0 = {0, 0, 0}, P1 = {0, 0, 2};
        int e = 0;
        A = bare_face(ks_srf_cyl(P0.data(), P1.data(), 1.0, &e));
        B = plane_face({0, 0, 1}, {1, 0, 0}, {0, 1, 0}, 20);
        arc.cyl = A->srf;
        // The angular parameter is u when mu is 2, otherwise v. Evaluating at the start of its
        // range gives a point on the seam; the other parameter only sets the height, which does
        // not affect the angle.
        const double lo = A->srf->mu == 2 ? *A->srf->node0->u : *A->srf->node0->v;
        const double mid = A->srf->mu == 2 ? *A->srf->node0->v : *A->srf->node0->u;
        const V3 S = A->srf->mu == 2 ? eval_srf(A->srf, lo, mid) : eval_srf(A->srf, mid, lo);
        const double seam = std::atan2(S[1], S[0]);
        // The piece spans 2.2 radians and stays 0.4 past the seam, so the 1e-6 step in the uv
        // evaluators cannot cross it. The angles may exceed pi, which is harmless as they only
        // enter through sin and cos.
        a0 = seam + 0.4;
        a1 = seam + 2.6;
    }
    ~ArcPair()
    {
        ks_ob *o = A;
        ks_delete(&o);
        o = B;
        ks_delete(&o);
    }
};

// Takes a and b in running order, so a may be the larger. The three curves must still share the
// increasing domain from lo to hi.
void check_fit(ks_spline *crv, ks_spline *pa, ks_spline *pb, const ArcPair &s, double a, double b, double ftol)
{
    const double lo = std::fmin(a, b), hi = std::fmax(a, b);
    for (ks_spline *bs : {crv, pa, pb}) {
        ASSERT_NE(bs, nullptr);
        EXPECT_NEAR(*bs->node0->t, lo, 1e-12);
        EXPECT_NEAR(*bs->noden->t, hi, 1e-12);
    }
    // Three zeroed entries serve the 3-D curve and the uv curves alike; for the latter only the
    // first two are read.
    auto at = [](ks_spline *bs, double t) {
        V3 P(3, 0.0);
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P.data());
        return P;
    };
    // The ends follow the evaluators in the running direction.
    V3 Pa(3), Pb(3);
    // For a backwards run a = a1 and b = a0, so the curve at parameter lo = a0 must sit at the
    // point of angle a1. The domain grows while the geometry runs in reverse.
    arc_point(a, nullptr, Pa.data(), nullptr);
    arc_point(b, nullptr, Pb.data(), nullptr);
    const V3 C0 = at(crv, lo), C1 = at(crv, hi);
    EXPECT_LT(std::sqrt(dot(sub(C0, Pa), sub(C0, Pa))), 1e-9);
    EXPECT_LT(std::sqrt(dot(sub(C1, Pb), sub(C1, Pb))), 1e-9);
    // Between the ends only radius and height are tested, not the point at angle t, so the fit may
    // use its own parametrisation there.
    for (int k = 0; k <= 200; ++k) {
        const double t = lo + (hi - lo) * k / 200.0;
        const V3 C = at(crv, t);
        EXPECT_LT(std::fabs(std::hypot(C[0], C[1]) - 1.0), ftol) << t;
        EXPECT_LT(std::fabs(C[2] - 1.0), 1e-9) << t;
        const V3 ua = at(pa, t), ub = at(pb, t);
        const V3 SA = eval_srf(s.A->srf, ua[0], ua[1]);
        // Only the height is tested, since a point evaluated from the cylinder has the right
        // radius by construction.
        EXPECT_LT(std::fabs(SA[2] - 1.0), ftol) << t;
        EXPECT_LT(std::fabs(std::hypot(ub[0] - s.arc.uvB_centre[0], ub[1] - s.arc.uvB_centre[1]) - 1.0), ftol) << t;
    }
}

TEST(EvaluatorPieceFit, StraightUvSideStaysATwoPointLine)
{
    for (bool backwards : {false, true}) {
        ArcPair s;
        const double a = backwards ? s.a1 : s.a0, b = backwards ? s.a0 : s.a1;
        ks_spline *crv = nullptr, *pa = nullptr, *pb = nullptr;
        int err = 0;
        const double ftol = 1e-5;
        ks_ff_fit_peab(a, b, arc_point, nullptr, arc_on_cylinder, &s.arc, arc_on_plane, &s.arc, &crv, &pa, &pb, s.A,
                       s.B, ftol, &err);
        EXPECT_EQ(err, 0) << backwards;
        ASSERT_NE(pa, nullptr);
        EXPECT_EQ(pa->m, 1) << backwards;
        EXPECT_EQ(pa->n, 1) << backwards; // never split
        ASSERT_NE(pb, nullptr);
        EXPECT_EQ(pb->m, 2) << backwards; // a conic uv segment: exact for the circle
        ASSERT_NE(crv, nullptr);
        check_fit(crv, pa, pb, s, a, b, ftol);
        ks_db_bs(&crv);
        ks_db_bs(&pa);
        ks_db_bs(&pb);
    }
}

// A wavy curve on the cylinder, z = 1 + 0.3 sin 2t: no conic, so all three
// curves are refined.
int wave_point(double t, void *, double *P, double *T)
{
    P[0] = std::cos(t);
    P[1] = std::sin(t);
    P[2] = 1.0 + 0.3 * std::sin(2 * t);
    if (T) {
        T[0] = -std::sin(t);
        T[1] = std::cos(t);
        // 0.3 times the inner derivative 2 gives 0.6. The height stays between 0.7 and 1.3, well
        // inside the cylinder's 0 to 2.
        T[2] = 0.6 * std::cos(2 * t);
    }
    return 0;
}

// Same lookup and forward difference as arc_on_cylinder, but data is the surface itself, so one
// function can serve either face.
void wave_on_cylinder(double t, void *data, double *uv, double *dir, int *err)
{
    ks_surface *cyl = static_cast<ks_surface *>(data);
    double P[3], Q[3];
    wave_point(t, nullptr, P, nullptr);
    wave_point(t + 1e-6, nullptr, Q, nullptr);
    double u = 0, v = 0, u2 = 0, v2 = 0;
    int e = 0;
    if (ks_pt_on_srf(cyl, P, &u, &v, 1e-7, &e) != 1 || ks_pt_on_srf(cyl, Q, &u2, &v2, 1e-7, &e) != 1) {
        *err = 1;
        return;
    }
    uv[0] = u;
    uv[1] = v;
    const double l = std::hypot(u2 - u, v2 - v);
    dir[0] = (u2 - u) / l;
    dir[1] = (v2 - v) / l;
}

TEST(EvaluatorPieceFit, CurvesRefineIndependently)
{
    ArcPair s;
    const V3 P0 = {0, 0, 0}, P1 = {0, 0, 2};
    int e = 0;
    // A second cylinder coincident with A's, so the wave lies on both surfaces and both uv curves
    // have to bend. Its seam is at the same angle, which keeps a0 to a1 clear on both.
    ks_face *B = bare_face(ks_srf_cyl(P0.data(), P1.data(), 1.0, &e));
    ks_spline *crv = nullptr, *pa = nullptr, *pb = nullptr;
    int err = 0;
    const double ftol = 1e-6;
    ks_ff_fit_peab(s.a0, s.a1, wave_point, nullptr, wave_on_cylinder, s.A->srf, wave_on_cylinder, B->srf, &crv, &pa,
                   &pb, s.A, B, ftol, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(crv, nullptr);
    ASSERT_NE(pa, nullptr);
    ASSERT_NE(pb, nullptr);
    EXPECT_GT(crv->n, 1);
    EXPECT_GT(pa->n, 1);
    EXPECT_GT(pb->n, 1);
    for (ks_spline *bs : {crv, pa, pb}) {
        EXPECT_NEAR(*bs->node0->t, s.a0, 1e-12);
        EXPECT_NEAR(*bs->noden->t, s.a1, 1e-12);
    }
    // Takes the angle from the point itself, so a shift along the curve does not count as error.
    // The 2 pi jump of atan2 vanishes in sin 2t.
    auto on_wave = [](const double *X) {
        const double t = std::atan2(X[1], X[0]);
        return std::fabs(X[2] - (1.0 + 0.3 * std::sin(2 * t)));
    };
    for (int k = 0; k <= 400; ++k) {
        const double t = s.a0 + (s.a1 - s.a0) * k / 400.0;
        double C[3], ua[2], ub[2];
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(crv), C);
        EXPECT_LT(std::fabs(std::hypot(C[0], C[1]) - 1.0), ftol) << t;
        // on_wave measures the height difference, not the distance. With a slope of up to 0.6 that
        // can be about sqrt(1 + 0.36) = 1.17 times the distance, hence a bound wider than ftol.
        EXPECT_LT(on_wave(C), 2 * ftol) << t;
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(pa), ua);
        ks_eval1_0(t, reinterpret_cast<ks_ob *>(pb), ub);
        EXPECT_LT(on_wave(eval_srf(s.A->srf, ua[0], ua[1]).data()), 2 * ftol) << t;
        EXPECT_LT(on_wave(eval_srf(B->srf, ub[0], ub[1]).data()), 2 * ftol) << t;
    }
    ks_db_bs(&crv);
    ks_db_bs(&pa);
    ks_db_bs(&pb);
    // This face does not belong to the ArcPair, so the test deletes it.
    ks_ob *o = B;
    ks_delete(&o);
}

TEST(EvaluatorPieceFit, PlaneCrossingThatDoesNotConvergeIsReported)
{
    ArcPair s;
    // Face B's uv circle far from the arc: its image never meets the
    // normal planes of the 3-D curve.
    s.arc.uvB_centre[0] = s.arc.uvB_centre[1] = 10.0;
    s.arc.uvB_radius = 0.1;
    ErrorLog log;
    ks_spline *crv = nullptr, *pa = nullptr, *pb = nullptr;
    int err = 0;
    ks_ff_fit_peab(s.a0, s.a1, arc_point, nullptr, arc_on_cylinder, &s.arc, arc_on_plane, &s.arc, &crv, &pa, &pb,
                   s.A, s.B, 1e-5, &err);
    EXPECT_EQ(err, 6754);
    // The failure must be reported exactly once, with the same number in the log as in err.
    EXPECT_EQ(ErrorLog::calls, 1);
    EXPECT_EQ(ErrorLog::routine, 6754);
    EXPECT_EQ(ErrorLog::location, 1);
    EXPECT_EQ(ErrorLog::kind, 909);
    ks_db_bs(&crv);
    ks_db_bs(&pa);
    ks_db_bs(&pb);
}

TEST(EvaluatorPieceFit, FailingEvaluatorAndBadRangeSetTheFlag)
{
    ArcPair s;
    ks_spline *crv = nullptr, *pa = nullptr, *pb = nullptr;
    int err = 0;
    // Equal ends make an empty range, which must be refused before any 3-D curve is handed out.
    ks_ff_fit_peab(s.a0, s.a0, arc_point, nullptr, arc_on_cylinder, &s.arc, arc_on_plane, &s.arc, &crv, &pa, &pb,
                   s.A, s.B, 1e-5, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(crv, nullptr);
    // Reset first, or the code left by the previous call would satisfy the next check by itself.
    err = 0;
    // Every ordered comparison with NaN is false, so a tolerance test could never be met.
    ks_ff_fit_peab(s.a0, s.a1, arc_point, nullptr, arc_on_cylinder, &s.arc, arc_on_plane, &s.arc, &crv, &pa, &pb,
                   s.A, s.B, std::nan(""), &err);
    EXPECT_NE(err, 0);
    // A uv evaluator that fails.
    err = 0;
    auto fails = [](double, void *, double *, double *, int *e) { *e = 3; };
    ks_ff_fit_peab(s.a0, s.a1, arc_point, nullptr, fails, nullptr, arc_on_plane, &s.arc, &crv, &pa, &pb, s.A, s.B,
                   1e-5, &err);
    // The evaluator's own code must come through unchanged, not be replaced by a general one.
    EXPECT_EQ(err, 3);
    EXPECT_EQ(crv, nullptr);
}

TEST(EvaluatorPieceFit, RefusedAllocationsSetTheFlagAndLeakNothing)
{
    // The refined wave, so that the uv splits allocate too.
    long splits_seen = 0;
    // Each round refuses a later allocation, until a round completes with no refusal at all.
    for (long k = 0;; ++k) {
        // Declared outside the inner block so that live() is read after the ArcPair and the curves
        // are gone.
        KsCountingMemory mem;
        bool done = false;
        {
            ArcPair s;
            ks_spline *crv = nullptr, *pa = nullptr, *pb = nullptr;
            int err = 0;
            // Armed only after the ArcPair is built, so the refusal falls in the fit and not in
            // the setup.
            mem.fail_once(k);
            ks_ff_fit_peab(s.a0, s.a1, wave_point, nullptr, wave_on_cylinder, s.A->srf, wave_on_cylinder, s.A->srf,
                           &crv, &pa, &pb, s.A, s.A, 1e-6, &err);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (!refused || err == 0) {
                // Untouched by the refusal, or a callee got over it: whole.
                EXPECT_EQ(err, 0) << k;
                ASSERT_NE(pa, nullptr) << k;
                EXPECT_GT(pa->n, 1) << k;
                ASSERT_NE(crv, nullptr) << k;
                EXPECT_NEAR(*crv->noden->t, s.a1, 1e-12) << k;
                // A refusal that the fit got over is checked like a full success but does not end
                // the sweep.
                done = !refused;
            } else {
                // Counts the rounds in which a refusal set the flag.
                ++splits_seen;
            }
            // Released after failed rounds too, so that curves handed back before the failure do
            // not show up as leaks.
            ks_db_bs(&crv);
            ks_db_bs(&pa);
            ks_db_bs(&pb);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
        // Keeps the loop finite should a round without refusals never come.
        ASSERT_LT(k, 20000);
    }
    // Guards against a sweep that ends after hardly any refusals and so proves little.
    EXPECT_GT(splits_seen, 10);
}

} // namespace
