// Point inversion on analytic surfaces and the point-on-surface dispatch:
// parameters checked by evaluating them with the test's own Cox-de Boor
// evaluation and comparing with the point that was inverted.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "query/point_on/point_inversion.h"
#include "query/point_on/point_on_surface.h"
#include "random_surfaces.h"
#include "surface/editing/surface_orientation.h"
#include "surface/recognition/surface_properties.h"
#include "surface_fixtures.h"

namespace {

// Non-finite inputs for RefusedArguments. Every comparison with NaN is false, so a rejection
// written only as "distance greater than tol" would let such a point through.
const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

using Inverter = int (*)(ks_surface *, double *, double *, double *, double, int *);

struct Dom {
    double umin, umax, vmin, vmax;
};

// The limits are copied out of the first and last node, so a Dom taken before ks_srf_chv_lnu or
// ks_srf_chv_lnv keeps the old range. Callers take it after any rescaling.
Dom dom(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

std::vector<double> at(const ks_surface *s, double u, double v)
{
    return srftest::eval(s, u, v);
}

// Random interior parameters: every one inverts back to a point that
// evaluates to the point inverted (1e-12), and to the same parameters.
// Both through the closed form given and through ks_pt_on_srf.
void expect_round_trips(ks_surface *s, Inverter inv, unsigned seed, int count = 200)
{
    // A fraction f maps to min + (max - min) * f, so on the domain 2..5 a fraction of 0.5 becomes
    // 3.5.
    const Dom d = dom(s);
    // A fixed seed gives the same sequence in each run, so a failure printed with its parameters
    // can be repeated.
    std::mt19937 rng(seed);
    // The fractions stay off 0 and 1 because a closed surface has the same point at both ends of
    // its angular range, and the comparison of parameters below would then be ambiguous.
    std::uniform_real_distribution<double> fu(0.001, 0.999), fv(0.001, 0.999);
    for (int k = 0; k < count; ++k) {
        const double u0 = d.umin + (d.umax - d.umin) * fu(rng);
        const double v0 = d.vmin + (d.vmax - d.vmin) * fv(rng);
        const std::vector<double> P0 = at(s, u0, v0);
        // The inverter gets a writable copy, since an inversion may move its point, as
        // ks_pnt_on_plq does. The comparisons use the untouched P0.
        double P[3] = {P0[0], P0[1], P0[2]};
        // -7 lies outside every domain used with this helper and 9 is not the expected error code,
        // so a function that returns 1 without writing its outputs fails the checks below.
        double u = -7, v = -7;
        int err = 9;
        // A failed ASSERT leaves only this helper; the calling test carries on with its next
        // statement.
        ASSERT_EQ(inv(s, P, &u, &v, KS_tol_dist, &err), 1) << "at " << u0 << "," << v0;
        EXPECT_EQ(err, 0);
        EXPECT_LE(dist(at(s, u, v).data(), P0.data()), 1e-12) << u0 << "," << v0;
        EXPECT_NEAR(u, u0, 1e-9);
        EXPECT_NEAR(v, v0, 1e-9);

        double uu = -7, vv = -7;
        err = 9;
        ASSERT_EQ(ks_pt_on_srf(s, P0.data(), &uu, &vv, KS_tol_dist, &err), 1);
        EXPECT_EQ(err, 0);
        EXPECT_LE(dist(at(s, uu, vv).data(), P0.data()), 1e-12);
        // Exact equality is intended: the dispatch has to return the very same doubles as the
        // closed form, not merely close ones.
        EXPECT_EQ(uu, u);
        EXPECT_EQ(vv, v);
    }
}

// The surface with u and v exchanged (the record's other orientation) on a
// domain stretched away from [0, 1].
SurfacePtr transposed(SurfacePtr s)
{
    // The surface is taken by value, changed in place and handed back. Tests exchange first and
    // rescale afterwards, so the limits given to rescaled belong to the directions after the
    // exchange.
    ks_srf_trns(s.get());
    return s;
}

// a and b become the limits of u, c and e those of v. EXPECT is used because gtest's ASSERT macros
// cannot appear in a function that returns a value.
SurfacePtr rescaled(SurfacePtr s, double a, double b, double c, double e)
{
    EXPECT_EQ(ks_srf_chv_lnu(s.get(), a, b), 1);
    EXPECT_EQ(ks_srf_chv_lnv(s.get(), c, e), 1);
    return s;
}

// Checks the recognised type before casting the record to R. The check reports a mismatch but does
// not stop, so R must be the record type that belongs to the given type, and callers test the
// result for null themselves.
template <class R> R *record(ks_surface *s, int type)
{
    EXPECT_EQ(ks_get_srf_type(s), type);
    return static_cast<R *>(ks_get_srf_pro(s, nullptr));
}

// Both profile radii are 1.5, so the profile runs parallel to the axis, from height -1 to 2.
SurfacePtr cylinder_v()
{
    return anasrf::revolve(KS_CYLINDER, 4, {1.5, 1.5}, {-1, 2}, {1, 1}, 1, {0, 1}, false);
}

// The profile is a single quadratic span through radii 1, 2 and 1.5 at heights 0, 1 and 2 as its
// control points, so it is curved and not one of the simpler analytic types.
SurfacePtr revolution()
{
    return anasrf::revolve(KS_SRF_REV, 4, {1, 2, 1.5}, {0, 1, 2}, {1, 1, 1}, 2, {0, 0, 1, 1},
                           false);
}

// ------------------------------------------------------------ round trips

TEST(PointInversion, PlaneParallelogram)
{
    // The corners come in the order P00, P10, P01, P11. The last equals P10 + P01 - P00 = (2+1-0,
    // 0.5+2-0, 1+0-1) = (3, 2.5, 0), which makes the patch a parallelogram.
    SurfacePtr p = anasrf::plane(KS_PLANE, {0, 0, 1, 2, 0.5, 1, 1, 2, 0, 3, 2.5, 0});
    p = rescaled(std::move(p), 2, 5, -1, 1);
    ASSERT_NE(record<ks_pro_pln>(p.get(), KS_PLANE), nullptr);
    expect_round_trips(p.get(), ks_pnt_on_pln, 1);
}

TEST(PointInversion, PlanarQuadrilateral)
{
    // A planar quadrilateral far from a parallelogram, tilted in space.
    SurfacePtr q = anasrf::plane(KS_PLNQUAD, {0, 0, 0, 3, 0, 1, 0, 1, 0, 1.2, 2.5, 0.4});
    // All four corners satisfy z = x / 3 (3 gives 1, 1.2 gives 0.4), so the patch is planar. A
    // parallelogram would need its last corner at (3, 1, 1).
    q = rescaled(std::move(q), -2, 1, 3, 4);
    ASSERT_EQ(ks_get_srf_type(q.get()), KS_PLNQUAD);
    // ks_pnt_on_plq has no err argument. This adapter gives it the Inverter signature and sets err
    // to 0, which the helper checks; it captures nothing, so it converts to a plain function
    // pointer.
    auto plq = [](ks_surface *s, double *P, double *u, double *v, double tol, int *err) {
        *err = 0;
        return ks_pnt_on_plq(s, P, u, v, tol);
    };
    expect_round_trips(q.get(), plq, 2);
}

TEST(PointInversion, CylinderBothAxisDirections)
{
    SurfacePtr c = rescaled(cylinder_v(), 0, 6.28, -3, 4);
    auto *p = record<ks_pro_cyl>(c.get(), KS_CYLINDER);
    ASSERT_NE(p, nullptr);
    // dir is 2 for the cylinder as built and 1 once u and v are exchanged, so the two halves of
    // the test cover both values.
    EXPECT_EQ(p->dir, 2);
    expect_round_trips(c.get(), ks_pnt_on_cyl, 3);

    SurfacePtr t = rescaled(transposed(cylinder_v()), 10, 11, -1, 0);
    p = record<ks_pro_cyl>(t.get(), KS_CYLINDER);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->dir, 1);
    expect_round_trips(t.get(), ks_pnt_on_cyl, 4);
}

TEST(PointInversion, ConeAllFourKinds)
{
    // Expected kinds by loop index: the widening cone gives 0 and the narrowing one 2, and
    // exchanging u and v turns these into 3 and 1. Even k uses the widening cone, and k of 2 or
    // more is exchanged.
    const int kinds[4] = {0, 2, 3, 1};
    for (int k = 0; k < 4; ++k) {
        SurfacePtr c = k % 2 == 0 ? anasrf::cone(1, 2) : anasrf::cone(2, 0.5);
        if (k >= 2)
            c = transposed(std::move(c));
        c = rescaled(std::move(c), -1, 2, 5, 7);
        auto *p = record<ks_pro_cne>(c.get(), KS_CONE);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, kinds[k]);
        expect_round_trips(c.get(), ks_pnt_on_cne, 5 + k);
    }
}

TEST(PointInversion, SphereBothKinds)
{
    SurfacePtr s = rescaled(anasrf::sphere(), 0, 2, -1, 1);
    auto *p = record<ks_pro_sph>(s.get(), KS_SPHERE);
    ASSERT_NE(p, nullptr);
    // The kind records the orientation: 1 as built, 2 after the exchange below.
    EXPECT_EQ(p->kind, 1);
    expect_round_trips(s.get(), ks_pnt_on_sph, 9);

    SurfacePtr t = rescaled(transposed(anasrf::sphere()), 3, 4, 0, 8);
    p = record<ks_pro_sph>(t.get(), KS_SPHERE);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 2);
    expect_round_trips(t.get(), ks_pnt_on_sph, 10);
}

TEST(PointInversion, SpherePolesGiveTheAngularDomainStart)
{
    for (bool trans : {false, true}) {
        SurfacePtr s = anasrf::sphere();
        if (trans)
            s = transposed(std::move(s));
        // Rescaling after the exchange gives both passes u in 2..3 and v in 5..9. For z = 1 the
        // plain sphere must answer u = 2, v = 9, the exchanged one u = 3, v = 5.
        s = rescaled(std::move(s), 2, 3, 5, 9);
        ASSERT_EQ(ks_get_srf_type(s.get()), KS_SPHERE);
        const Dom d = dom(s.get());
        for (double z : {-1.0, 1.0}) {
            double P[3] = {0, 0, z}, u = -7, v = -7;
            int err = 9;
            ASSERT_EQ(ks_pnt_on_sph(s.get(), P, &u, &v, KS_tol_dist, &err), 1) << z;
            // The meridian runs from z = -1 at its start to z = 1 at its end.
            const double pole = z < 0 ? (trans ? d.umin : d.vmin) : (trans ? d.umax : d.vmax);
            EXPECT_NEAR(trans ? u : v, pole, 1e-12);
            // Every angular parameter evaluates to the same point at a pole, so the answer is a
            // convention. It is compared exactly because it should be the domain limit itself, not
            // a computed angle.
            EXPECT_EQ(trans ? v : u, trans ? d.vmin : d.umin);
        }
    }
}

TEST(PointInversion, TorusBothKinds)
{
    SurfacePtr s = rescaled(anasrf::torus(3, 1), 0, 1, 0, 2);
    auto *p = record<ks_pro_tor>(s.get(), KS_TORUS);
    ASSERT_NE(p, nullptr);
    // As for the sphere, kind 1 is the torus as built and kind 2 the exchanged one.
    EXPECT_EQ(p->kind, 1);
    expect_round_trips(s.get(), ks_pnt_on_tor, 11);

    SurfacePtr t = rescaled(transposed(anasrf::torus(2, 0.5)), -4, -3, 1, 3);
    p = record<ks_pro_tor>(t.get(), KS_TORUS);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->kind, 2);
    expect_round_trips(t.get(), ks_pnt_on_tor, 12);
}

// ks_pnt_on_srv with a record of the caller's, released afterwards.
int srv_own_record(ks_surface *s, double *P, double *u, double *v, double tol, int *err)
{
    // The record starts zeroed because it is released below even when the query was refused before
    // filling it, as with the null arguments in RefusedArguments.
    ks_pro_srv rec = {};
    const int on = ks_pnt_on_srv(s, P, u, v, &rec, tol, err);
    if (on) {
        EXPECT_EQ(rec.srf, s);
    }
    // Released whether or not the point was on the surface. The node pointers must be null
    // afterwards, so that nothing in the record still points at freed memory.
    ks_db_srv_data(&rec);
    EXPECT_EQ(rec.bsu.nodes, nullptr);
    EXPECT_EQ(rec.bsv.nodes, nullptr);
    return on;
}

TEST(PointInversion, SurfaceOfRevolutionBothKinds)
{
    // Declared outside the inner block so that the surfaces and records are gone before the live
    // count is read.
    KsCountingMemory mem;
    {
        SurfacePtr s = rescaled(revolution(), 0, 4, 1, 2);
        ks_pro_rec rec = {};
        ASSERT_EQ(ks_pro_srf(s.get(), &rec), 1);
        EXPECT_EQ(rec.pro.srv.kind, 1);
        // The record owns data, so it is released before the same rec is filled again for the
        // exchanged surface.
        ks_db_srv_data(&rec.pro.srv);
        expect_round_trips(s.get(), srv_own_record, 13, 100);

        SurfacePtr t = rescaled(transposed(revolution()), -1, 0, 3, 7);
        ASSERT_EQ(ks_pro_srf(t.get(), &rec), 1);
        EXPECT_EQ(rec.pro.srv.kind, 2);
        ks_db_srv_data(&rec.pro.srv);
        expect_round_trips(t.get(), srv_own_record, 14, 100);
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointInversion, SurfaceOfRevolutionOnItsAxis)
{
    // A profile that starts on the axis: the point there is on the surface
    // with the angular parameter at the start of the first circle span.
    SurfacePtr s =
        anasrf::revolve(KS_SRF_REV, 4, {0, 2, 1.5}, {0, 1, 2}, {1, 1, 1}, 2, {0, 0, 1, 1}, false);
    // The pole flag is set by hand. Here it is 1 because the profile meets the axis at the start
    // of v; the cone with an apex, which closes at the end of v, uses 2.
    s->polev = 1;
    ks_pro_srv rec = {};
    double P[3] = {0, 0, 0}, u = -7, v = -7;
    int err = 9;
    ASSERT_EQ(ks_pnt_on_srv(s.get(), P, &u, &v, &rec, KS_tol_dist, &err), 1);
    EXPECT_EQ(rec.kind, 1);
    EXPECT_EQ(u, 0.0);
    EXPECT_EQ(v, 0.0);
    // Off the profile on the axis: not on it.
    double Q[3] = {0, 0, 0.5};
    u = v = -7;
    EXPECT_EQ(ks_pnt_on_srv(s.get(), Q, &u, &v, &rec, KS_tol_dist, &err), 0);
    // One release serves both queries, since they share the same record.
    ks_db_srv_data(&rec);
}

// ------------------------------------------------------------- edge cases

TEST(PointInversion, PlanePointOutsideTheRectangleStillGetsItsParameters)
{
    // On the unit square u equals x and v equals y, so the expected parameters can be read
    // straight off the point.
    SurfacePtr p = anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    double P[3] = {1.5, -0.25, 0}, u = -7, v = -7;
    int err = 9;
    // The return value and the parameters are separate answers here: 0 says the point is outside
    // the rectangle, yet u and v are still written, unclamped.
    EXPECT_EQ(ks_pnt_on_pln(p.get(), P, &u, &v, KS_tol_dist, &err), 0);
    EXPECT_NEAR(u, 1.5, 1e-15);
    EXPECT_NEAR(v, -0.25, 1e-15);
    // Off the plane by more than tol: nothing written.
    double Q[3] = {0.5, 0.5, 1e-3};
    u = v = -7;
    EXPECT_EQ(ks_pnt_on_pln(p.get(), Q, &u, &v, 1e-4, &err), 0);
    EXPECT_EQ(u, -7.0);
    // The same point lies 1e-3 above the plane, so a tolerance of 2e-3 accepts it where 1e-4 did
    // not. The parameters are those of its foot.
    EXPECT_EQ(ks_pnt_on_pln(p.get(), Q, &u, &v, 2e-3, &err), 1);
    EXPECT_NEAR(u, 0.5, 1e-15);
    // Within the knot tolerance of an edge: snapped onto it.
    double R[3] = {1 + 1e-11, 0.5, 0};
    EXPECT_EQ(ks_pnt_on_pln(p.get(), R, &u, &v, KS_tol_dist, &err), 1);
    // An exact 1, not 1 + 1e-11: the snapped value has to be the domain limit itself.
    EXPECT_EQ(u, 1.0);
    // Through the dispatch: off the rectangle is not on the surface.
    EXPECT_EQ(ks_pt_on_srf(p.get(), P, &u, &v, KS_tol_dist, &err), 0);
}

TEST(PointInversion, CollapsedCornersOfABilinearPatch)
{
    // Triangles with one edge collapsed, each way round; the point at the
    // collapsed edge answers its code with that corner's parameters.
    struct Case {
        std::vector<double> pts; // P00, P10, P01, P11
        double corner[3];
        // The code tells which edge has collapsed: 2 for P00 = P10, 3 for P10 = P11, 4 for P01 =
        // P11 and 5 for P00 = P01. Code 1 remains the ordinary answer.
        int code;
        // Corner parameters on the unit square, mapped to the rescaled domain when they are
        // compared.
        double u, v;
    };
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}, {0, 0, 0}, 2, 0, 0},
        {{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 0}, {1, 0, 0}, 3, 1, 0},
        {{0, 0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0}, {1, 1, 0}, 4, 0, 1},
        {{0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 1, 0}, {0, 0, 0}, 5, 0, 0},
    };
    for (const Case &c : cases) {
        SurfacePtr s = anasrf::plane(KS_PLNQUAD, c.pts);
        ASSERT_TRUE(ks_srf_chv_lnu(s.get(), 2, 4));
        ASSERT_TRUE(ks_srf_chv_lnv(s.get(), -1, 0));
        double P[3] = {c.corner[0], c.corner[1], c.corner[2]}, u = -7, v = -7;
        EXPECT_EQ(ks_pnt_on_plq(s.get(), P, &u, &v, KS_tol_dist), c.code) << c.code;
        // The domain is 2..4 by -1..0, so the unit corner (1, 0) of code 3 is expected at u = 2 +
        // 2 * 1 = 4 and v = -1 + 0 = -1.
        EXPECT_EQ(u, 2 + 2 * c.u) << c.code;
        EXPECT_EQ(v, -1 + c.v) << c.code;
        // An inner point of the triangle is an ordinary answer.
        const std::vector<double> M = at(s.get(), 2.5, -0.5);
        double Q[3] = {M[0], M[1], M[2]};
        // The inner point is compared by position only, after a normal return of 1 instead of the
        // corner code.
        ASSERT_EQ(ks_pnt_on_plq(s.get(), Q, &u, &v, KS_tol_dist), 1) << c.code;
        EXPECT_LE(dist(at(s.get(), u, v).data(), M.data()), 1e-12);
    }
}

TEST(PointInversion, BilinearPointOffThePlaneIsProjected)
{
    SurfacePtr s = anasrf::plane(KS_PLNQUAD, {0, 0, 0, 2, 0, 0, 0, 1, 0, 1.5, 1.5, 0});
    double P[3] = {0.5, 0.5, 0.25}, u = -7, v = -7;
    // The height 0.25 exceeds the tolerance 0.1, so the answer is 0, but P has been overwritten
    // with its projection (0.5, 0.5, 0) all the same. A caller that needs the original point must
    // keep a copy.
    EXPECT_EQ(ks_pnt_on_plq(s.get(), P, &u, &v, 0.1), 0);
    EXPECT_NEAR(P[0], 0.5, 1e-15);
    EXPECT_NEAR(P[1], 0.5, 1e-15);
    EXPECT_NEAR(P[2], 0.0, 1e-15);
    // Its parameters are those of the projected point.
    EXPECT_LE(dist(at(s.get(), u, v).data(), P), 1e-12);
    // Within tol it is on the patch.
    double Q[3] = {0.5, 0.5, 0.05};
    EXPECT_EQ(ks_pnt_on_plq(s.get(), Q, &u, &v, 0.1), 1);
    // Outside the quadrilateral in its plane: 0.
    double R[3] = {3, 0.2, 0};
    EXPECT_EQ(ks_pnt_on_plq(s.get(), R, &u, &v, 0.1), 0);
    // The dispatch never moves the caller's point and keeps the rejection.
    const double far[3] = {0.5, 0.5, 0.25};
    int err = 9;
    EXPECT_EQ(ks_pt_on_srf(s.get(), far, &u, &v, 0.1, &err), 0);
    double far2[3] = {0.5, 0.5, 0.25};
    // ks_pt_on_srf_uv reads u and v as the start of its search, so they are set to values inside
    // the domain before the call.
    u = v = 0.5;
    EXPECT_EQ(ks_pt_on_srf_uv(s.get(), far2, &u, &v, 0.1, &err), 0);
    // ks_pt_on_srf_uv takes a writable point, so the projection made by the planar inversion could
    // show through here. After a rejection the height must still be 0.25.
    EXPECT_EQ(far2[2], 0.25);
}

TEST(PointInversion, ConeAxisPointsAndTheApex)
{
    SurfacePtr apex = anasrf::cone(2, 0);
    // The second radius is 0, so the cone closes at the end of v, and polev marks that pole.
    apex->polev = 2;
    ASSERT_EQ(ks_srf_chv_lnu(apex.get(), 3, 5), 1);
    ASSERT_EQ(ks_get_srf_type(apex.get()), KS_CONE);
    double A[3] = {0, 0, 1}, u = -7, v = -7;
    int err = 9;
    ASSERT_EQ(ks_pnt_on_cne(apex.get(), A, &u, &v, KS_tol_dist, &err), 1);
    // At the apex the angle is undetermined, so u is the start of its domain 3..5 and v the end of
    // the unrescaled range.
    EXPECT_EQ(u, 3.0);
    EXPECT_EQ(v, 1.0);
    // Another point of the axis is not on the cone, however large tol.
    double B[3] = {0, 0, 0.5};
    // Halfway up, the cone has radius 1. The tolerance of 10 would cover that distance, so this
    // shows that tol does not widen the test for axis points.
    EXPECT_EQ(ks_pnt_on_cne(apex.get(), B, &u, &v, 10.0, &err), 0);

    // A cone without an apex: the centre of its small end is not on it,
    // even with a large tol (the radius error exceeds 1e-7).
    SurfacePtr trunc = anasrf::cone(1e-3, 2);
    ASSERT_EQ(ks_get_srf_type(trunc.get()), KS_CONE);
    double C[3] = {0, 0, 0};
    EXPECT_EQ(ks_pnt_on_cne(trunc.get(), C, &u, &v, 10.0, &err), 0);
    // A point off the cone by 1e-6 with a tolerance of 1e-3: the radius
    // test is fixed at 1e-7.
    const std::vector<double> S = at(trunc.get(), 0.3, 0.6);
    // Only x and y are scaled, so the height stays and the radius changes. At v = 0.6 the radius
    // is about 1.2, giving an error of about 1.2e-6: above 1e-7 yet far below the tolerance of
    // 1e-3.
    double D[3] = {S[0] * (1 + 1e-6), S[1] * (1 + 1e-6), S[2]};
    EXPECT_EQ(ks_pnt_on_cne(trunc.get(), D, &u, &v, 1e-3, &err), 0);
    // Beyond the ends along the axis: 0.
    double E[3] = {2.5, 0, -0.25};
    EXPECT_EQ(ks_pnt_on_cne(trunc.get(), E, &u, &v, 1.0, &err), 0);
}

TEST(PointInversion, TorusAxisIsNeverOnIt)
{
    SurfacePtr t = anasrf::torus(3, 1);
    ASSERT_EQ(ks_get_srf_type(t.get()), KS_TORUS);
    for (double z : {0.0, 0.5, 2.0}) {
        double P[3] = {0, 0, z}, u = -7, v = -7;
        int err = 9;
        // The torus comes within 2 of its centre, so a tolerance of 10 would accept these points
        // by distance alone. They must be rejected, and u left unwritten.
        EXPECT_EQ(ks_pnt_on_tor(t.get(), P, &u, &v, 10.0, &err), 0) << z;
        EXPECT_EQ(u, -7.0);
    }
}

TEST(PointInversion, PointsOffTheSurfaceAreRejected)
{
    struct Case {
        SurfacePtr s;
        Inverter inv;
    };
    std::vector<Case> cases;
    // srv_own_record stands in for ks_pnt_on_srv, whose extra record argument does not fit the
    // Inverter type.
    cases.push_back({cylinder_v(), ks_pnt_on_cyl});
    cases.push_back({anasrf::sphere(), ks_pnt_on_sph});
    cases.push_back({anasrf::torus(3, 1), ks_pnt_on_tor});
    cases.push_back({revolution(), srv_own_record});
    for (auto &c : cases) {
        ASSERT_NE(ks_get_srf_type(c.s.get()), 0);
        const std::vector<double> S = at(c.s.get(), 0.3, 0.4);
        std::vector<double> N(3), F(3);
        ASSERT_GE(ks_eval_srf_0_n(0.3, 0.4, c.s.get(), F.data(), N.data()), 0);
        // The offset of 1e-3 sits a factor of ten above the tight tolerance and ten below the
        // loose one, so rounding cannot decide the outcome. Both signs are tried to reach either
        // side of the surface.
        for (double off : {1e-3, -1e-3}) {
            double P[3] = {S[0] + off * N[0], S[1] + off * N[1], S[2] + off * N[2]};
            double u = -7, v = -7;
            int err = 9;
            EXPECT_EQ(c.inv(c.s.get(), P, &u, &v, 1e-4, &err), 0) << off;
            EXPECT_EQ(ks_pt_on_srf(c.s.get(), P, &u, &v, 1e-4, &err), 0) << off;
            EXPECT_EQ(c.inv(c.s.get(), P, &u, &v, 1e-2, &err), 1) << off;
        }
    }
}

TEST(PointInversion, RefusedArguments)
{
    SurfacePtr sph = anasrf::sphere();
    SurfacePtr pln = anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    const std::vector<double> S = at(sph.get(), 0.3, 0.4);
    double u = -7, v = -7;
    int err = 0;
    // ks_pnt_on_plq is absent because it takes no err argument; it is checked separately below.
    const Inverter all[] = {ks_pnt_on_pln, ks_pnt_on_cyl, ks_pnt_on_cne, ks_pnt_on_sph,
                            ks_pnt_on_tor, srv_own_record};
    for (Inverter inv : all) {
        // The point lies on the sphere, so for ks_pnt_on_sph each refusal can only come from the
        // one bad argument.
        double P[3] = {S[0], S[1], S[2]};
        EXPECT_EQ(inv(nullptr, P, &u, &v, 1e-6, &err), 0);
        EXPECT_EQ(inv(sph.get(), nullptr, &u, &v, 1e-6, &err), 0);
        EXPECT_EQ(inv(sph.get(), P, nullptr, &v, 1e-6, &err), 0);
        EXPECT_EQ(inv(sph.get(), P, &u, nullptr, 1e-6, &err), 0);
        EXPECT_EQ(inv(sph.get(), P, &u, &v, kNaN, &err), 0);
        for (double bad : {kNaN, kInf}) {
            double Q[3] = {S[0], bad, S[2]};
            EXPECT_EQ(inv(sph.get(), Q, &u, &v, 1.0, &err), 0);
            EXPECT_EQ(inv(pln.get(), Q, &u, &v, 1.0, &err), 0);
            EXPECT_EQ(ks_pt_on_srf(sph.get(), Q, &u, &v, 1.0, &err), 0);
            EXPECT_EQ(ks_pt_on_srf_uv(sph.get(), Q, &u, &v, 1.0, &err), 0);
        }
    }
    // Checked once for the whole loop: u and v are never reset in it, so a single refused call
    // that wrote them would show here. This must come before the successful sphere query, which
    // does write them.
    EXPECT_EQ(u, -7.0);
    EXPECT_EQ(v, -7.0);
    // The sphere answers only to its own inversion; the plane to its own.
    double P[3] = {S[0], S[1], S[2]};
    EXPECT_EQ(ks_pnt_on_sph(sph.get(), P, &u, &v, 1e-6, &err), 1);
    EXPECT_EQ(ks_pnt_on_tor(sph.get(), P, &u, &v, 1e-6, &err), 0);
    EXPECT_EQ(ks_pnt_on_cyl(sph.get(), P, &u, &v, 1e-6, &err), 0);
    EXPECT_EQ(ks_pnt_on_plq(nullptr, P, &u, &v, 1e-6), 0);
    EXPECT_EQ(ks_pnt_on_plq(sph.get(), P, &u, &v, 1e-6), 0) << "not bilinear";
    // Unlike the other inversions, which leave the outputs alone when they refuse, the bilinear
    // one marks u with KS_PARAM_UNSET.
    EXPECT_EQ(u, KS_PARAM_UNSET);
    EXPECT_EQ(ks_pt_on_srf(nullptr, P, &u, &v, 1e-6, &err), 0);
    EXPECT_EQ(ks_pt_on_srf(sph.get(), P, nullptr, &v, 1e-6, &err), 0);
    EXPECT_EQ(ks_pt_on_srf(sph.get(), P, &u, &v, kNaN, &err), 0);
    // Releasing a null record has to return normally.
    ks_db_srv_data(nullptr);
}

// ------------------------------------------------------- general surfaces

SurfacePtr bicubic(unsigned seed)
{
    return srftest::random_surface({3, 3, 3, 2, 0, 0, false, true}, seed);
}

TEST(PointInversion, FreeFormBicubicThroughTheGlobalSearch)
{
    for (unsigned seed = 1; seed <= 8; ++seed) {
        SurfacePtr s = bicubic(seed);
        const Dom d = dom(s.get());
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> f(0.05, 0.95);
        for (int k = 0; k < 10; ++k) {
            const double u0 = d.umin + (d.umax - d.umin) * f(rng);
            const double v0 = d.vmin + (d.vmax - d.vmin) * f(rng);
            const std::vector<double> S = at(s.get(), u0, v0);
            double u = -7, v = -7;
            int err = 9;
            ASSERT_EQ(ks_pt_on_srf(s.get(), S.data(), &u, &v, KS_tol_dist, &err), 1)
                << seed << ": " << u0 << "," << v0;
            EXPECT_EQ(err, 0);
            // A random net may fold over itself; where the point is met
            // elsewhere the parameters may differ, never the point.
            EXPECT_LE(dist(at(s.get(), u, v).data(), S.data()), 1e-9);
            // Away from the original parameters the surface passes through the point more than
            // once. The offset check is skipped too, because a point moved off one sheet may lie
            // near another.
            if (std::fabs(u - u0) > 1e-6 || std::fabs(v - v0) > 1e-6)
                continue;
            EXPECT_NEAR(u, u0, 1e-9);
            EXPECT_NEAR(v, v0, 1e-9);

            // Off along the normal by far more than tol: not on it.
            std::vector<double> N(3), Q(3);
            ASSERT_GE(ks_eval_srf_0_n(u0, v0, s.get(), Q.data(), N.data()), 0);
            double P[3] = {S[0] + 1e-3 * N[0], S[1] + 1e-3 * N[1], S[2] + 1e-3 * N[2]};
            // The same offset point is rejected at the default tolerance and accepted at 1e-2, so
            // the global search must both find the foot and judge its distance.
            EXPECT_EQ(ks_pt_on_srf(s.get(), P, &u, &v, KS_tol_dist, &err), 0);
            EXPECT_EQ(ks_pt_on_srf(s.get(), P, &u, &v, 1e-2, &err), 1);
        }
    }
}

TEST(PointInversion, LocalSearchReplacesThePointByItsFoot)
{
    SurfacePtr s = bicubic(3);
    const Dom d = dom(s.get());
    // This is 60% of the way through u and 30% through v.
    const double u0 = 0.4 * d.umin + 0.6 * d.umax, v0 = 0.7 * d.vmin + 0.3 * d.vmax;
    const std::vector<double> S = at(s.get(), u0, v0);
    std::vector<double> N(3), Q(3);
    ASSERT_GE(ks_eval_srf_0_n(u0, v0, s.get(), Q.data(), N.data()), 0);
    // Small enough to be accepted with KS_tol_dist, but a hundred times the 1e-9 allowed below, so
    // a point left where it was would fail the check for the foot.
    const double h = 1e-7;
    double P[3] = {S[0] + h * N[0], S[1] + h * N[1], S[2] + h * N[2]};
    const double du = 0.01 * (d.umax - d.umin);
    // The search starts 1% of the u range away in each direction, so it has to move in both
    // parameters to reach the foot.
    double u = u0 + du, v = v0 - du;
    int err = 9;
    ASSERT_EQ(ks_pt_on_srf_uv(s.get(), P, &u, &v, KS_tol_dist, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(u, u0, 1e-6);
    EXPECT_NEAR(v, v0, 1e-6);
    EXPECT_LE(dist(P, S.data()), 1e-9) << "P is now the foot";

    double far[3] = {S[0] + 1e-3 * N[0], S[1] + 1e-3 * N[1], S[2] + 1e-3 * N[2]};
    // On rejection the caller's point must stay as it was; only an accepted point is replaced by
    // its foot.
    const double keep[3] = {far[0], far[1], far[2]};
    u = u0;
    v = v0;
    EXPECT_EQ(ks_pt_on_srf_uv(s.get(), far, &u, &v, KS_tol_dist, &err), 0);
    EXPECT_EQ(far[0], keep[0]);
    EXPECT_EQ(far[2], keep[2]);

    // The analytic path of the same entry.
    SurfacePtr sph = anasrf::sphere();
    const std::vector<double> T = at(sph.get(), 0.2, 0.3);
    double Pt[3] = {T[0], T[1], T[2]};
    // The start is well away from the answer (0.2, 0.3), yet the result must be good to 1e-12, so
    // it cannot depend on how close the guess is.
    u = v = 0.5;
    ASSERT_EQ(ks_pt_on_srf_uv(sph.get(), Pt, &u, &v, KS_tol_dist, &err), 1);
    EXPECT_NEAR(u, 0.2, 1e-12);
    EXPECT_NEAR(v, 0.3, 1e-12);
}

// ---------------------------------------------------- refused allocations

TEST(PointInversion, RefusedAllocationsNeverLeakNorLie)
{
    // Every allocation of a first query on fresh surfaces refused in turn:
    // the answer is the right one or 0, and nothing stays behind.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            // Built anew in each pass so that nothing kept on a surface by an earlier query hides
            // an allocation, and before the failure is armed, so that construction itself is not
            // refused.
            SurfacePtr srv = revolution();
            SurfacePtr sph = anasrf::sphere();
            SurfacePtr gen = bicubic(5);
            const size_t base = mem.live();
            (void)base;
            mem.fail_once(k);
            const std::vector<double> A = at(srv.get(), 0.3, 0.6);
            const std::vector<double> B = at(sph.get(), 0.3, 0.6);
            const std::vector<double> C = at(gen.get(), *gen->node0->u + 0.5, *gen->node0->v + 0.5);
            struct {
                ks_surface *s;
                const std::vector<double> *P;
            } q[3] = {{srv.get(), &A}, {sph.get(), &B}, {gen.get(), &C}};
            for (auto &c : q) {
                double u = -7, v = -7;
                int err = 0;
                const int on = ks_pt_on_srf(c.s, c.P->data(), &u, &v, KS_tol_dist, &err);
                if (on == 1) {
                    // A refused allocation may cost the answer but not its correctness: a return
                    // of 1 must still come with parameters that evaluate to the point.
                    EXPECT_LE(dist(at(c.s, u, v).data(), c.P->data()), 1e-9) << k;
                } else {
                    EXPECT_EQ(on, 0);
                }
            }
            ks_pro_srv rec = {};
            double P[3] = {A[0], A[1], A[2]}, u = -7, v = -7;
            int err = 0;
            // A second query on the same surface, now with a record owned by the caller, so the
            // refusal can also fall while that record is being filled.
            const int on = ks_pnt_on_srv(srv.get(), P, &u, &v, &rec, KS_tol_dist, &err);
            if (on == 1) {
                EXPECT_LE(dist(at(srv.get(), u, v).data(), A.data()), 1e-12) << k;
            }
            // Released on success and failure alike, because a query that stopped halfway may
            // leave parts of the record allocated.
            ks_db_srv_data(&rec);
            refused = mem.refusals();
        }
        // Read after the inner block has destroyed the surfaces, so anything still live was left
        // behind by a query.
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0)
            break;
    }
}

} // namespace
