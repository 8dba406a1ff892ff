// Planes, bilinear quadrilaterals, cylinders, cones, spheres and tori built
// as B-spline surfaces, and the surfaces of revolution beneath them.  The
// quadrics are checked point by point against their implicit forms
// (distance to the centre or the axis) and by the analytic recognition.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/lines_circles.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "least_squares/revolution_fit.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/recognition/surface_properties.h"

namespace {

using V3 = std::vector<double>;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double norm(const double *a) { return std::sqrt(dot(a, a)); }
V3 cross(const double *a, const double *b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}
V3 sub(const double *a, const double *b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 unit(const V3 &a)
{
    // The length is divided out unchecked, so the vector passed in must not be zero.
    const double l = norm(a.data());
    return {a[0] / l, a[1] / l, a[2] / l};
}

struct Domain {
    double u0, u1, v0, v1;
};
// The end knots are copied by value, so a Domain stays usable after its surface has been released;
// expect_refusals_sound relies on this.
Domain domain(const ks_surface *s)
{
    return {*s->node0->u, *s->noden->u, *s->node0->v, *s->noden->v};
}

V3 at(ks_surface *s, double u, double v)
{
    // The point starts as NaN. Should the evaluation fail and write nothing, every near or
    // less-than check on it fails, where a zero start might pass by chance.
    V3 P(3, NAN);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// Dense random samples of the surface's domain, corners and edges included.
std::vector<std::pair<double, double>> samples(const ks_surface *s, int n = 400)
{
    const Domain d = domain(s);
    // The seed is fixed, so equal domains yield the same parameter pairs on every call. The
    // comparison of two Shape records depends on that, as it matches their points by index.
    std::mt19937 rng(1234);
    std::uniform_real_distribution<double> U(d.u0, d.u1), W(d.v0, d.v1);
    // The corners are put in by hand because random draws would hardly ever hit them, and they are
    // where poles, seams and end conditions show.
    std::vector<std::pair<double, double>> out = {
        {d.u0, d.v0}, {d.u1, d.v0}, {d.u0, d.v1}, {d.u1, d.v1}};
    for (int k = 0; k < n; ++k)
        out.emplace_back(U(rng), W(rng));
    return out;
}

// Distance of X from the line through C along the unit vector A, and the
// signed axial coordinate.
double radial(const V3 &X, const double *C, const double *A, double *axial = nullptr)
{
    // The part of X - C along A is taken off and the length of the rest is returned. With C at the
    // origin and A = (0, 0, 1), X = (3, 4, 7) gives the axial value 7 and the distance 5. A has to
    // be a unit vector, or both come out wrong.
    const V3 w = sub(X.data(), C);
    const double h = dot(w.data(), A);
    if (axial)
        *axial = h;
    const V3 r = {w[0] - h * A[0], w[1] - h * A[1], w[2] - h * A[2]};
    return norm(r.data());
}

bool parallel(const double *a, const double *b)
{
    // The cross product's length is |a| |b| times the sine of the angle, so this asks for a sine
    // below 1e-9 at any vector length. Opposite directions count as parallel, which suits axes
    // whose sense is free.
    return norm(cross(a, b).data()) < 1e-9 * norm(a) * norm(b);
}

// s is recognised as a sphere of radius r about Pc.
void expect_sphere_record(ks_surface *s, const double *Pc, double r)
{
    // The type is settled first, because the cast of the untyped record below is valid only for a
    // sphere.
    ASSERT_EQ(ks_get_srf_type(s), KS_SPHERE);
    int e = -1;
    auto *p = static_cast<ks_pro_sph *>(ks_get_srf_pro(s, &e));
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->radius, r, 1e-9);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p->centre[i], Pc[i], 1e-9);
}

// s is recognised as a torus of radii R and r; *pro receives its record.
void expect_torus_record(ks_surface *s, double R, double r, ks_pro_tor **pro)
{
    // A failed ASSERT leaves only this helper, before *pro is written. Callers that go on to use
    // the record therefore wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(ks_get_srf_type(s), KS_TORUS);
    int e = -1;
    auto *p = static_cast<ks_pro_tor *>(ks_get_srf_pro(s, &e));
    ASSERT_NE(p, nullptr);
    EXPECT_NEAR(p->R, R, 1e-9);
    EXPECT_NEAR(p->r, r, 1e-9);
    *pro = p;
}

// ---------------------------------------------------------------- spheres

TEST(QuadricConstructors, SphereLiesOnItsSphereAndIsRecognised)
{
    const double Pc[3] = {1.0, -2.0, 0.5}, r = 2.5;
    int err = -1;
    SurfacePtr s(ks_srf_sph(Pc, r, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_SPHERE);
    EXPECT_TRUE(s->ratu && s->ratv);
    for (auto [u, v] : samples(s.get()))
        EXPECT_NEAR(norm(sub(at(s.get(), u, v).data(), Pc).data()), r, 1e-12) << u << " " << v;
    // u runs around the x axis through the centre; the poles are at -+ r ex.
    const Domain d = domain(s.get());
    // At the two v ends the point must not depend on u, so three values of u are tried. With
    // centre x = 1 and r = 2.5 the poles lie at x = -1.5 and x = 3.5.
    for (double u : {d.u0, 0.3 * d.u1, d.u1}) {
        const V3 S = at(s.get(), u, d.v0), E = at(s.get(), u, d.v1);
        EXPECT_NEAR(S[0], Pc[0] - r, 1e-12);
        EXPECT_NEAR(S[1], Pc[1], 1e-12);
        EXPECT_NEAR(E[0], Pc[0] + r, 1e-12);
        EXPECT_NEAR(E[2], Pc[2], 1e-12);
    }
    expect_sphere_record(s.get(), Pc, r);
}

TEST(QuadricConstructors, SphereRefusesRadiiOutOfRange)
{
    const double Pc[3] = {0, 0, 0};
    // NaN compares false with everything, so a plain test for r below a tolerance would let it
    // through, and infinity would pass such a test as well. Both have to be refused along with
    // small, zero and negative radii.
    const double bad[] = {1e-20, 0.0, -1.0, double(NAN), double(INFINITY)};
    for (double r : bad) {
        // err starts at 0, so finding 1 afterwards shows that the call itself wrote the code.
        int err = 0;
        EXPECT_EQ(ks_srf_sph(Pc, r, &err), nullptr) << r;
        EXPECT_EQ(err, 1) << r;
    }
    // Above the machine tolerance but below the distance tolerance the half
    // circle cannot be made: null with err 0.
    int err = -1;
    // This failure leaves err at 0, so a caller must test the returned pointer and not rely on the
    // code alone.
    EXPECT_EQ(ks_srf_sph(Pc, 1e-9, &err), nullptr);
    EXPECT_EQ(err, 0);
    const double nanc[3] = {0, NAN, 0};
    EXPECT_EQ(ks_srf_sph(nanc, 1.0, &err), nullptr);
    EXPECT_NE(err, 0);
}

TEST(QuadricConstructors, SphereSegmentKeepsItsAnglesOnTheSphere)
{
    const double Pc[3] = {0.5, 0.0, -1.0}, r = 1.5;
    const double A[3] = {0.0, 0.0, 2.0}; // not unit: the segment normalises a copy
    const double P[3] = {3.0, 0.0, -1.0};
    // a0 and a1 are angles measured from the axis along the meridian; b0 and b1 bound the turn
    // about the axis, here 1.3 - 0.2 = 1.1 radians.
    const double a0 = 0.4, a1 = 2.1, b0 = 0.2, b1 = 1.3;
    int err = -1;
    SurfacePtr s(ks_srf_sph_seg(Pc, r, A, P, a0, a1, b0, b1, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_SPHERE);
    const double Au[3] = {0, 0, 1};
    for (auto [u, v] : samples(s.get())) {
        const V3 X = at(s.get(), u, v);
        const V3 w = sub(X.data(), Pc);
        EXPECT_NEAR(norm(w.data()), r, 1e-12);
        // Meridian angle from the axis within [a0, a1].
        const double ang = std::acos(std::fmax(-1.0, std::fmin(1.0, dot(w.data(), Au) / r)));
        // The cosine behind ang is clamped to [-1, 1] because rounding can push it just outside,
        // where acos returns NaN and both bounds would fail.
        EXPECT_GE(ang, a0 - 1e-9);
        EXPECT_LE(ang, a1 + 1e-9);
    }
    // The sweep in u covers |b1 - b0| about the axis; v spans the meridian.
    const Domain d = domain(s.get());
    const double vm = 0.5 * (d.v0 + d.v1);
    // The two ends of the sweep are compared at the middle of the meridian, where the points lie
    // well off the axis and have a clear direction around it.
    const V3 S = at(s.get(), d.u0, vm), E = at(s.get(), d.u1, vm);
    V3 rs = sub(S.data(), Pc), re = sub(E.data(), Pc);
    // The axis is parallel to z, so dropping z leaves the directions about the axis. The acos
    // below gives the angle between them, which matches the sweep only for turns up to pi; 1.1 is
    // well inside.
    rs[2] = re[2] = 0.0;
    EXPECT_NEAR(std::acos(dot(rs.data(), re.data()) / (norm(rs.data()) * norm(re.data()))),
                b1 - b0, 1e-9);
    const V3 B = at(s.get(), 0.5 * (d.u0 + d.u1), d.v0), T = at(s.get(), 0.5 * (d.u0 + d.u1), d.v1);
    const double angB = std::acos(dot(sub(B.data(), Pc).data(), Au) / r);
    const double angT = std::acos(dot(sub(T.data(), Pc).data(), Au) / r);
    // The meridian may run either way along v, so the smaller end angle is matched to a0 = 0.4 and
    // the larger to a1 = 2.1 without asking which end is which.
    EXPECT_NEAR(std::fmin(angB, angT), a0, 1e-9);
    EXPECT_NEAR(std::fmax(angB, angT), a1, 1e-9);
    expect_sphere_record(s.get(), Pc, r);
}

TEST(QuadricConstructors, SphereSegmentFailures)
{
    const double Pc[3] = {0, 0, 0}, A[3] = {0, 0, 1}, P[3] = {1, 0, 0}, Z[3] = {0, 0, 0};
    // This point lies on the axis through Pc, so the axis and the point together span no plane in
    // which a meridian could start.
    const double Pax[3] = {0, 0, 3};
    struct Case {
        double r;
        const double *A, *P;
        double a0, a1;
        int err;
    } cases[] = {
        {1e-20, A, P, 0.1, 1.0, 1},  // radius
        {-2.0, A, P, 0.1, 1.0, 1},   // negative radius
        {1.0, Z, P, 0.1, 1.0, 2},    // zero axis
        {1.0, A, Pax, 0.1, 1.0, 3},  // P on the axis: no meridian plane
        {1.0, A, P, 1.0, 1.0, 3},    // empty meridian arc
    };
    for (const Case &c : cases) {
        // err starts at -1, a value that no case expects, so a call that forgot to set its code
        // would be noticed.
        int err = -1;
        EXPECT_EQ(ks_srf_sph_seg(Pc, c.r, c.A, c.P, c.a0, c.a1, 0.0, 1.0, &err), nullptr);
        EXPECT_EQ(err, c.err) << c.r << " " << c.a0;
    }
    int err = -1;
    // An empty revolution sweep: the revolution fails.
    EXPECT_EQ(ks_srf_sph_seg(Pc, 1.0, A, P, 0.1, 1.0, 0.5, 0.5, &err), nullptr);
    // The empty sweep has its own code, 5, apart from the 3 of an empty meridian arc, so a caller
    // can tell which pair of angles was at fault.
    EXPECT_EQ(err, 5);
}

// ------------------------------------------------------ cylinders and cones

TEST(QuadricConstructors, CylinderAndConeLieOnTheirSurfacesAndAreRecognised)
{
    const double P0[3] = {1, 2, 3}, P1[3] = {2, 4, 5};
    // P1 - P0 = (1, 2, 2) has length 3, so the axis is (1/3, 2/3, 2/3). It is oblique on purpose:
    // a mix-up of coordinates would not cancel as it might on a coordinate axis.
    const V3 axis = unit(sub(P1, P0));
    const double len = norm(sub(P1, P0).data());
    struct Case {
        double r0, r1;
        int type;
    } cases[] = {{0.75, 0.75, KS_CYLINDER}, {0.5, 1.25, KS_CONE}, {1.0, 0.0, KS_CONE}};
    // The three cases are a cylinder, a cone that widens and a cone that closes to an apex at P1,
    // where the radius is 0.
    for (const Case &c : cases) {
        int err = -1;
        SurfacePtr s(ks_srf_cne(P0, P1, c.r0, c.r1, &err));
        ASSERT_NE(s, nullptr) << c.r0 << " " << c.r1;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s->stype, c.type);
        for (auto [u, v] : samples(s.get())) {
            double h = 0.0;
            const double rho = radial(at(s.get(), u, v), P0, axis.data(), &h);
            EXPECT_GE(h, -1e-12);
            EXPECT_LE(h, len + 1e-12);
            // The radius has to change linearly along the axis. For radii 0.5 and 1.25 over length
            // 3, the height h = 1.5 gives 0.5 + 0.75 * 0.5 = 0.875; for equal radii the second
            // term drops out.
            EXPECT_NEAR(rho, c.r0 + (c.r1 - c.r0) * h / len, 1e-12) << u << " " << v;
        }
        ASSERT_EQ(ks_get_srf_type(s.get()), c.type) << c.r0 << " " << c.r1;
        int e = -1;
        void *pro = ks_get_srf_pro(s.get(), &e);
        ASSERT_NE(pro, nullptr);
        if (c.type == KS_CYLINDER) {
            auto *p = static_cast<ks_pro_cyl *>(pro);
            EXPECT_NEAR(p->radius, c.r0, 1e-9);
            EXPECT_TRUE(parallel(p->axis, axis.data()));
            // The recorded centre may be any point of the axis, so it is not compared with P0.
            // Instead P0 must lie at distance 0 from the line through that centre.
            EXPECT_NEAR(radial(V3(P0, P0 + 3), p->centre, axis.data()), 0.0, 1e-9);
        } else {
            auto *p = static_cast<ks_pro_cne *>(pro);
            EXPECT_TRUE(parallel(p->axis, axis.data()));
            // The record may run the axis either way: match the radii to
            // their ends.
            const bool same = dot(p->axis, axis.data()) > 0.0;
            EXPECT_NEAR(same ? p->r0 : p->r1, c.r0, 1e-9);
            EXPECT_NEAR(same ? p->r1 : p->r0, c.r1, 1e-9);
        }
    }
}

TEST(QuadricConstructors, CylinderTypeToleratesRadiiWithinTheDistanceTolerance)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2};
    int err = -1;
    // Half the distance tolerance between the radii still counts as a cylinder, while twice the
    // tolerance below makes a cone. The two calls enclose the threshold from either side.
    SurfacePtr s(ks_srf_cne(P0, P1, 1.0, 1.0 + 0.5 * KS_tol_dist, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stype, KS_CYLINDER);
    SurfacePtr c(ks_srf_cne(P0, P1, 1.0, 1.0 + 2.0 * KS_tol_dist, &err));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->stype, KS_CONE);
    SurfacePtr y(ks_srf_cyl(P0, P1, 0.3, &err));
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(y->stype, KS_CYLINDER);
}

TEST(QuadricConstructors, ConeFailures)
{
    // Pn is only half the distance tolerance away from P0, so the two count as one point although
    // their coordinates differ.
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 2}, Pn[3] = {0, 0, 0.5 * KS_tol_dist};
    int err = -1;
    // Coincident axis points: the axis is undefined, equal radii or not.
    EXPECT_EQ(ks_srf_cne(P0, Pn, 1.0, 1.0, &err), nullptr);
    // As with the too small sphere, null comes back with err 0, so the pointer is the only sign of
    // this failure.
    EXPECT_EQ(err, 0);
    err = -1;
    EXPECT_EQ(ks_srf_cne(P0, Pn, 1.0, 2.0, &err), nullptr);
    EXPECT_EQ(err, 0);
    for (double r : {-1.0, double(NAN), double(INFINITY)}) {
        err = 0;
        EXPECT_EQ(ks_srf_cne(P0, P1, r, 1.0, &err), nullptr) << r;
        EXPECT_EQ(err, 1) << r;
        err = 0;
        EXPECT_EQ(ks_srf_cyl(P0, P1, r, &err), nullptr) << r;
        EXPECT_EQ(err, 1) << r;
    }
}

// The fitting constructors with tol > 0: non-rational surfaces without a
// quadric type, every point within tol of the exact quadric at dense
// samples (distance from the centre, the axis or the tube's centre circle).
struct FittedCase {
    const char *what;
    double tol;
};

// In the meridian plane through X the tube's centre circle is the point (R, 0) and X is (rho, h),
// so the distance is a plain hypotenuse. With R = 3, rho = 3.6 and h = 0.8 it is 1. On a torus of
// minor radius r it equals r. A must be a unit vector.
double torus_distance(const V3 &X, const double *Pc, const double *A, double R)
{
    double h = 0.0;
    const double rho = radial(X, Pc, A, &h);
    return std::hypot(rho - R, h);
}

TEST(QuadricConstructors, FittedSurfacesLieWithinTheirTolerance)
{
    for (double tol : {0.01, 0.001, 1e-4}) {
        const double P0[3] = {1, -2, 0.5}, P1[3] = {1, -2, 2.5}, Az[3] = {0, 0, 1};
        int err = -1;
        // A cone: radius 1 at P0, 2 at P1.
        SurfacePtr cone(ks_srf_cne_fit(P0, P1, 1.0, 2.0, tol, &err));
        ASSERT_NE(cone, nullptr) << tol;
        EXPECT_EQ(err, 0);
        // Both flags have to be 0. The sum tests them together: the fitted surface is polynomial
        // in u and in v, unlike the exact quadrics.
        EXPECT_EQ(cone->ratu + cone->ratv, 0);
        EXPECT_NE(cone->stype, KS_CONE);
        for (auto [u, v] : samples(cone.get())) {
            double h = 0.0;
            // The cone's radius is 1 + 0.5 h, so its line runs along (2, 1) / sqrt(5) in height
            // and radius. A radial gap g is thus a perpendicular distance of 2 g / sqrt(5): a gap
            // of 0.01 stands for about 0.0089, and this is the figure held against tol.
            const double rho = radial(at(cone.get(), u, v), P0, Az, &h);
            EXPECT_GT(h, -tol);
            EXPECT_LT(h, 2.0 + tol);
            // Distance from the cone's line in the meridian plane.
            EXPECT_LT(std::fabs(rho - (1.0 + 0.5 * h)) * 2.0 / std::sqrt(5.0), tol) << tol;
        }
        // A cylinder of radius 3.
        SurfacePtr cyl(ks_srf_cne_fit(P0, P1, 3.0, 3.0, tol, &err));
        ASSERT_NE(cyl, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(cyl->ratu + cyl->ratv, 0);
        EXPECT_NE(cyl->stype, KS_CYLINDER);
        for (auto [u, v] : samples(cyl.get()))
            EXPECT_LT(std::fabs(radial(at(cyl.get(), u, v), P0, Az) - 3.0), tol) << tol;
        // A sphere of radius 2.5.
        const double Pc[3] = {0.5, 1, -1};
        SurfacePtr sph(ks_srf_sph_fit(Pc, 2.5, tol, &err));
        ASSERT_NE(sph, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(sph->ratu + sph->ratv, 0);
        EXPECT_NE(sph->stype, KS_SPHERE);
        for (auto [u, v] : samples(sph.get())) {
            const V3 X = at(sph.get(), u, v);
            EXPECT_LT(std::fabs(norm(sub(X.data(), Pc).data()) - 2.5), tol) << tol;
        }
        // A torus: major radius 3, minor 1, axis along (0, 3, 4).
        double A[3] = {0, 3, 4};
        // A enters with length 5, yet the distance check after the call needs a unit vector, so
        // the check holds only if the constructor has normalised A in place. A is declared inside
        // the loop, which gives every tolerance the unnormalised axis again.
        SurfacePtr tor(ks_srf_tor_fit(Pc, A, 3.0, 1.0, tol, &err));
        ASSERT_NE(tor, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(tor->ratu + tor->ratv, 0);
        EXPECT_NE(tor->stype, KS_TORUS);
        for (auto [u, v] : samples(tor.get()))
            EXPECT_LT(std::fabs(torus_distance(at(tor.get(), u, v), Pc, A, 3.0) - 1.0), tol) << tol;
        // Segments of the sphere and of the torus.
        const double P[3] = {4, 0, 0};
        double Au[3] = {0, 0, 1};
        // P only fixes where the sweep starts. It need not lie on the sphere, but it must be off
        // the axis through Pc: here P - Pc = (3.5, -1, 1).
        SurfacePtr sseg(ks_srf_sph_seg_fit(Pc, 2.5, Au, P, 0.2, 1.0, 0.0, 1.0, tol, &err));
        ASSERT_NE(sseg, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(sseg->ratu + sseg->ratv, 0);
        for (auto [u, v] : samples(sseg.get()))
            EXPECT_LT(std::fabs(norm(sub(at(sseg.get(), u, v).data(), Pc).data()) - 2.5), tol) << tol;
        SurfacePtr tseg(ks_srf_tor_seg_fit(Pc, Au, 3.0, 1.0, P, 0.0, 1.0, 0.0, 1.0, tol, &err));
        ASSERT_NE(tseg, nullptr) << tol;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(tseg->ratu + tseg->ratv, 0);
        for (auto [u, v] : samples(tseg.get()))
            EXPECT_LT(std::fabs(torus_distance(at(tseg.get(), u, v), Pc, Au, 3.0) - 1.0), tol) << tol;
    }
}

// --------------------------------------------------------------------- tori

TEST(QuadricConstructors, TorusLiesOnItsTorusAndIsRecognised)
{
    // R is larger than r, so the tube does not reach the axis.
    const double Pc[3] = {-1, 0.5, 2}, R = 3.0, r = 0.8;
    double A[3] = {0.0, 3.0, 4.0};
    int err = -1;
    SurfacePtr s(ks_srf_tor(Pc, A, R, r, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_TORUS);
    // The caller's axis has been normalised in place.
    EXPECT_NEAR(norm(A), 1.0, 1e-15);
    EXPECT_NEAR(A[1], 0.6, 1e-15);
    EXPECT_NEAR(A[2], 0.8, 1e-15);
    for (auto [u, v] : samples(s.get())) {
        double h = 0.0;
        const double rho = radial(at(s.get(), u, v), Pc, A, &h);
        // Measured from the tube's centre circle, each point has to be r = 0.8 away. The earlier
        // call has already made A a unit vector, as radial requires.
        EXPECT_NEAR(std::hypot(rho - R, h), r, 1e-12) << u << " " << v;
    }
    ks_pro_tor *p = nullptr;
    // The macro ends this test if the helper fails fatally; otherwise the lines below would go on
    // with p still null.
    ASSERT_NO_FATAL_FAILURE(expect_torus_record(s.get(), R, r, &p));
    EXPECT_TRUE(parallel(p->axis, A));
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(p->centre[i], Pc[i], 1e-9);
}

TEST(QuadricConstructors, TorusFailures)
{
    const double Pc[3] = {0, 0, 0};
    struct Case {
        double R, r, ax[3];
        int err;
    } cases[] = {
        {1e-20, 1.0, {0, 0, 1}, 1}, {3.0, 1e-20, {0, 0, 1}, 1}, {-3.0, 1.0, {0, 0, 1}, 1},
        {3.0, NAN, {0, 0, 1}, 1},   {3.0, 1.0, {0, 0, 0}, 2},   {3.0, 1.0, {0, NAN, 1}, 2},
    };
    // Each case is copied because ks_srf_tor takes a writable axis and may normalise it, which
    // must not alter the table.
    for (Case c : cases) {
        int err = -1;
        EXPECT_EQ(ks_srf_tor(Pc, c.ax, c.R, c.r, &err), nullptr);
        EXPECT_EQ(err, c.err) << c.R << " " << c.r;
    }
}

TEST(QuadricConstructors, TorusSegmentLiesOnItsTorus)
{
    // The segment constructor takes a const axis, so A keeps its length 5 and the checks below use
    // the separate unit vector Au.
    const double Pc[3] = {0, 0, 1}, A[3] = {0, 0, 5}, P[3] = {0, 4, 1}, R = 2.0, r = 0.5;
    const double b0 = 0.3, b1 = 1.9, a0 = -0.5, a1 = 2.0;
    int err = -1;
    // The sweep angles b0, b1 come before the tube angles a0, a1 here. In ks_srf_sph_seg the
    // meridian angles come first and the sweep last, so the pairs must not be carried over in the
    // same order.
    SurfacePtr s(ks_srf_tor_seg(Pc, A, R, r, P, b0, b1, a0, a1, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_TORUS);
    const double Au[3] = {0, 0, 1};
    for (auto [u, v] : samples(s.get())) {
        double h = 0.0;
        const double rho = radial(at(s.get(), u, v), Pc, Au, &h);
        EXPECT_NEAR(std::hypot(rho - R, h), r, 1e-12);
    }
    // The sweep covers b1 - b0 about the axis.
    const Domain d = domain(s.get());
    const double vm = 0.5 * (d.v0 + d.v1);
    // Since R exceeds r, no point of the tube lies on the axis and both directions are defined.
    // The sweep is 1.9 - 0.3 = 1.6 radians, below pi, so acos can measure it.
    V3 rs = sub(at(s.get(), d.u0, vm).data(), Pc), re = sub(at(s.get(), d.u1, vm).data(), Pc);
    rs[2] = re[2] = 0.0;
    EXPECT_NEAR(std::acos(dot(rs.data(), re.data()) / (norm(rs.data()) * norm(re.data()))),
                b1 - b0, 1e-9);
    ks_pro_tor *p = nullptr;
    ASSERT_NO_FATAL_FAILURE(expect_torus_record(s.get(), R, r, &p));
    // P on the axis gives no start meridian.
    const double Pax[3] = {0, 0, 7};
    EXPECT_EQ(ks_srf_tor_seg(Pc, A, R, r, Pax, b0, b1, a0, a1, &err), nullptr);
    EXPECT_EQ(err, 3);
    const double Z[3] = {0, 0, 0};
    EXPECT_EQ(ks_srf_tor_seg(Pc, Z, R, r, P, b0, b1, a0, a1, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_tor_seg(Pc, A, R, 0.0, P, b0, b1, a0, a1, &err), nullptr);
    EXPECT_EQ(err, 1);
    // The codes separate the causes: 1 for a radius, 2 for the axis, 3 for P on the axis, 4 for an
    // empty tube arc and 6 for an empty sweep. They are not those of the sphere segment, which
    // gives 3 for its empty arc and 5 for its empty sweep.
    EXPECT_EQ(ks_srf_tor_seg(Pc, A, R, r, P, b0, b1, 1.0, 1.0, &err), nullptr);
    EXPECT_EQ(err, 4);
    EXPECT_EQ(ks_srf_tor_seg(Pc, A, R, r, P, b0, b0, a0, a1, &err), nullptr);
    EXPECT_EQ(err, 6);
}

// ---------------------------------------------------- surfaces of revolution

// Knot interval lengths of a spline's domain.
double span_length(const ks_spline *bs) { return *bs->noden->t - *bs->node0->t; }

TEST(RevolutionFit, FullTurnScalesTheSweepByTheProfileDistance)
{
    const double P[3] = {0, 0, 0}, D[3] = {0, 0, 1};
    const double A[3] = {2, 0, 0}, B[3] = {2, 0, 3};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    ASSERT_NE(profile, nullptr);
    const double c0[2] = {1, 0}, cp[2] = {0, 1}, cm[2] = {0, -1};
    int e = 0;
    // The unit circle is the yardstick for the sweep: the tests expect the sweep interval of the
    // surface to be this circle's knot interval times a scale taken from the profile.
    SplinePtr circle(ks_bs_cir_3pt(c0, cp, cm, 2, &e));
    ASSERT_NE(circle, nullptr);
    int err = -1;
    SurfacePtr s(ks_srf_rev_fit(profile.get(), P, D, 0, 0.0, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->stype, KS_SRF_REV);
    EXPECT_EQ(s->ratu, 0);
    // With tol 0 the sweep is an exact circle and so rational in v, while the straight profile
    // leaves u polynomial.
    EXPECT_EQ(s->ratv, 1);
    const Domain d = domain(s.get());
    // The profile stands 2 away from the axis, so the sweep interval is twice that of the unit
    // circle. The u interval keeps the profile's own length, 3.
    EXPECT_NEAR(d.v1 - d.v0, 2.0 * span_length(circle.get()), 1e-12);
    EXPECT_NEAR(d.u1 - d.u0, 3.0, 1e-12);
    for (auto [u, v] : samples(s.get()))
        EXPECT_NEAR(radial(at(s.get(), u, v), P, D), 2.0, 1e-12);
    // Circle point (0, 1) reproduces the profile; the sweep starts 90 degrees
    // away from it.
    const V3 S = at(s.get(), d.u0, d.v0);
    EXPECT_NEAR(S[0], 0.0, 1e-12);
    EXPECT_NEAR(std::fabs(S[1]), 2.0, 1e-12);

    // The profile and the caller's data stay as they were.
    EXPECT_EQ(profile->node0->Pw[0], 2.0);
}

TEST(RevolutionFit, ProfilesOnTheAxisTakeTheirScaleElsewhere)
{
    const double P[3] = {0, 0, 0}, D[3] = {1, 0, 0};
    const double c0[2] = {1, 0}, cp[2] = {0, 1}, cm[2] = {0, -1};
    int e = 0;
    SplinePtr circle(ks_bs_cir_3pt(c0, cp, cm, 2, &e));
    ASSERT_NE(circle, nullptr);
    // A meridian half circle of radius 1.5 with both ends on the axis: the
    // scale is its distance at the middle of its domain.
    const double S[3] = {-1.5, 0, 0}, M[3] = {0, 1.5, 0}, E[3] = {1.5, 0, 0};
    // Both ends lie on the axis at distance 0, which would shrink the sweep interval to nothing.
    // The middle of the arc is 1.5 away and supplies the scale instead.
    SplinePtr arc(ks_bs_carc_3pt(S, M, E, 3, &e));
    ASSERT_NE(arc, nullptr);
    ASSERT_EQ(*arc->node0->t, 0.0);
    int err = -1;
    SurfacePtr s(ks_srf_rev_fit(arc.get(), P, D, 0, 0.0, &err));
    ASSERT_NE(s, nullptr);
    Domain d = domain(s.get());
    EXPECT_NEAR(d.v1 - d.v0, 1.5 * span_length(circle.get()), 1e-12);
    // A profile along the axis: the scale is its length over 2 pi.
    const double L0[3] = {1, 0, 0}, L1[3] = {4, 0, 0};
    SplinePtr line(ks_bs_line_2pt(L0, L1, 3));
    SurfacePtr t(ks_srf_rev_fit(line.get(), P, D, 0, 0.0, &err));
    ASSERT_NE(t, nullptr);
    d = domain(t.get());
    // The profile lies wholly on the axis, so no point of it offers a distance. Its length 3
    // stands in for a circumference, and 3 / (2 pi), about 0.477, becomes the radius that scales
    // the sweep.
    EXPECT_NEAR(d.v1 - d.v0, 3.0 / (2.0 * M_PI) * span_length(circle.get()), 1e-12);
}

TEST(RevolutionFit, TransposeSweepsInUAndKeepsTheNormalSide)
{
    const double P[3] = {0, 0, 0}, D[3] = {0, 0, 1};
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    int err = -1;
    SurfacePtr s(ks_srf_rev_fit(profile.get(), P, D, 0, 0.0, &err));
    SurfacePtr t(ks_srf_rev_fit(profile.get(), P, D, 1, 0.0, &err));
    ASSERT_NE(s, nullptr);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->ratu, 1);
    EXPECT_EQ(t->ratv, 0);
    const Domain ds = domain(s.get()), dt = domain(t.get());
    // Both start on the same point of the sweep; their normals agree there.
    const double ps = 0.5 * (ds.u0 + ds.u1), pt = 0.5 * (dt.v0 + dt.v1);
    double Xs[3], Xt[3], Ns[3], Nt[3];
    ks_eval_srf_0_n(ps, ds.v0, s.get(), Xs, Ns);
    ks_eval_srf_0_n(dt.u0, pt, t.get(), Xt, Nt);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(Xs[i], Xt[i], 1e-12);
    // Exchanging u and v alone would turn Su x Sv over to the other side. A cosine above 0.99
    // shows that the transposed surface makes up for this.
    EXPECT_GT(dot(Ns, Nt), 0.99 * norm(Ns) * norm(Nt));
}

TEST(RevolutionFit, Failures)
{
    const double P[3] = {0, 0, 0}, D[3] = {0, 0, 1}, Z[3] = {0, 0, 0}, Dn[3] = {0, NAN, 1};
    const double A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    const double a2[2] = {1, 0}, b2[2] = {2, 2};
    // This profile has two coordinates per point; the revolution needs a profile in space and
    // refuses it with 2.
    SplinePtr flat(ks_bs_line_2pt(a2, b2, 2));
    int err = -1;
    // A null profile gives err 0 here, whereas the segment version at the end of this test answers
    // the same input with 2.
    EXPECT_EQ(ks_srf_rev_fit(nullptr, P, D, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_srf_rev_fit(profile.get(), P, Z, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_rev_fit(profile.get(), P, Dn, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_rev_fit(flat.get(), P, D, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_rev_fit(profile.get(), P, D, 0, NAN, &err), nullptr);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(ks_srf_rev_seg_fit(profile.get(), P, D, 0.7, 0.7, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_srf_rev_seg_fit(nullptr, P, D, 0.0, 1.0, 0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 2);
}

TEST(RevolutionFit, SegmentSweepsBetweenItsAngles)
{
    const double P[3] = {0, 0, 0}, D[3] = {0, 0, 1};
    const double A[3] = {1, 0, 0}, B[3] = {1, 0, 2};
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    for (int tr : {0, 1}) {
        // A negative end angle is allowed and turns the other way; only equal angles are refused,
        // as the failure test shows.
        for (double a1 : {1.0, -2.5}) {
            int err = -1;
            SurfacePtr s(ks_srf_rev_seg_fit(profile.get(), P, D, 0.0, a1, tr, 0.0, &err));
            ASSERT_NE(s, nullptr);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(s->stype, KS_SRF_REV);
            // Angle 0 is the profile itself; the other end lies |a1| away.
            const Domain d = domain(s.get());
            const V3 X0 = at(s.get(), d.u0, d.v0);
            // The far end of the sweep is reached along u when the surface is transposed and along
            // v otherwise; the profile parameter stays at its start in both.
            const V3 X1 = tr ? at(s.get(), d.u1, d.v0) : at(s.get(), d.u0, d.v1);
            const V3 &start = tr ? X1 : X0; // transposing reverses the arc
            const V3 &end = tr ? X0 : X1;
            EXPECT_NEAR(start[0], 1.0, 1e-12);
            EXPECT_NEAR(start[1], 0.0, 1e-12);
            // The absolute value of y maps either sense of turn to an angle from 0 to pi, so -2.5
            // is compared as 2.5. The check therefore covers the size of the turn.
            EXPECT_NEAR(std::atan2(std::fabs(end[1]), end[0]), std::fabs(a1), 1e-12);
            for (auto [u, v] : samples(s.get()))
                EXPECT_NEAR(radial(at(s.get(), u, v), P, D), 1.0, 1e-12);
        }
    }
}

// ------------------------------------------------------------------ planes

TEST(PlaneConstructors, ParallelogramFromThreePoints)
{
    // P1 - P0 = (3, 0, 4) has length 5 and P2 - P0 = (0, 2, 0) has length 2. The domain is
    // expected to be [0, 5] by [0, 2], so the parameters measure length along the edges.
    const double P0[3] = {1, 1, 0}, P1[3] = {4, 1, 4}, P2[3] = {1, 3, 0};
    SurfacePtr s(ks_srf_pln(P0, P1, P2));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stype, KS_PLANE);
    EXPECT_EQ(s->mu, 1);
    EXPECT_EQ(s->nv, 1);
    EXPECT_EQ(s->ratu + s->ratv, 0);
    const Domain d = domain(s.get());
    EXPECT_EQ(d.u0, 0.0);
    EXPECT_DOUBLE_EQ(d.u1, 5.0);
    EXPECT_EQ(d.v0, 0.0);
    EXPECT_DOUBLE_EQ(d.v1, 2.0);
    for (auto [u, v] : samples(s.get(), 50)) {
        const V3 X = at(s.get(), u, v);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(X[i], P0[i] + u / 5.0 * (P1[i] - P0[i]) + v / 2.0 * (P2[i] - P0[i]), 1e-13);
    }
    EXPECT_EQ(ks_get_srf_type(s.get()), KS_PLANE);
    // Coincident first points: a u span of length 0.
    SurfacePtr z(ks_srf_pln(P0, P0, P2));
    ASSERT_NE(z, nullptr);
    // Coincident points are not refused: a surface comes back whose first and last u knots are
    // equal. A caller that divides by the u length has to check for this.
    EXPECT_EQ(*z->node0->u, *z->noden->u);
}

TEST(PlaneConstructors, PlaneThroughPointCoveringABox)
{
    const double P[3] = {0, 0, 1}, N[3] = {0, 0, 3};
    double lo[3] = {-1, 2, -5}, hi[3] = {3, 4, 7};
    ks_mmbox box{lo, hi};
    SurfacePtr s(ks_srf_ipl(P, N, &box));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stype, KS_PLANE);
    const Domain d = domain(s.get());
    // The box measures 4 by 2 by 12. One and a half times the sum of these, 27, is the side length
    // of the square patch in both directions.
    const double a = 1.5 * (4 + 2 + 12);
    EXPECT_NEAR(d.u1 - d.u0, a, 1e-12);
    EXPECT_NEAR(d.v1 - d.v0, a, 1e-12);
    // The middle of the patch is the box centre brought onto the plane. The centre is (1, 3, 1)
    // and already lies in z = 1, so it is found unchanged.
    const V3 M = at(s.get(), 0.5 * (d.u0 + d.u1), 0.5 * (d.v0 + d.v1));
    EXPECT_NEAR(M[0], 1.0, 1e-12);
    EXPECT_NEAR(M[1], 3.0, 1e-12);
    EXPECT_NEAR(M[2], 1.0, 1e-12);
    double X[3], Nn[3];
    // Using 0.3 a and 0.6 a as parameters takes the domain to start at 0. The normal must point to
    // the side of N, whose length 3 plays no part.
    ks_eval_srf_0_n(0.3 * a, 0.6 * a, s.get(), X, Nn);
    EXPECT_NEAR(X[2], 1.0, 1e-12);
    EXPECT_GT(Nn[2], 0.0);
    const double Z[3] = {0, 0, 0};
    EXPECT_EQ(ks_srf_ipl(P, Z, &box), nullptr);
    EXPECT_EQ(ks_srf_ipl(P, N, nullptr), nullptr);
}

TEST(PlaneConstructors, FourPointPatchByShape)
{
    // The corners go round the patch. The bow tie swaps the last two so that its sides cross, and
    // the reflex case pulls P11 inwards; both are refused. A corner out of the plane is accepted
    // but gets no quadrilateral type, and a repeated corner is accepted as a triangle.
    struct Case {
        const char *name;
        double P[4][3]; // P00, P10, P11, P01
        int type;       // -1: null
    } cases[] = {
        {"convex", {{0, 0, 0}, {2, 0, 0}, {2.5, 1.5, 0}, {0, 1, 0}}, KS_PLNQUAD},
        {"bow tie", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {2, 1, 0}}, -1},
        {"reflex", {{0, 0, 0}, {2, 0, 0}, {0.5, 0.5, 0}, {0, 2, 0}}, -1},
        {"twisted", {{0, 0, 0}, {2, 0, 0}, {2, 1, 1}, {0, 1, 0}}, KS_STYPE_NONE},
        {"triangle", {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 1, 0}}, KS_PLNQUAD},
    };
    for (const Case &c : cases) {
        SurfacePtr s(ks_srf_4pt(c.P[0], c.P[1], c.P[2], c.P[3]));
        if (c.type < 0) {
            EXPECT_EQ(s, nullptr) << c.name;
            continue;
        }
        ASSERT_NE(s, nullptr) << c.name;
        EXPECT_EQ(s->stype, c.type) << c.name;
        const Domain d = domain(s.get());
        const double *corner[4] = {c.P[0], c.P[1], c.P[2], c.P[3]};
        // The parameter corners follow the same round order as the points, so index k means the
        // same corner in both arrays.
        const double uv[4][2] = {{d.u0, d.v0}, {d.u1, d.v0}, {d.u1, d.v1}, {d.u0, d.v1}};
        for (int k = 0; k < 4; ++k) {
            const V3 X = at(s.get(), uv[k][0], uv[k][1]);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(X[i], corner[k][i], 1e-14) << c.name;
        }
        // The u length is that of the longer of the two opposite u edges. In the convex case these
        // are 2 and sqrt(2.5 * 2.5 + 0.5 * 0.5), about 2.55, so the domain is about 2.55 long.
        const double lu = std::fmax(norm(sub(c.P[0], c.P[1]).data()), norm(sub(c.P[3], c.P[2]).data()));
        EXPECT_DOUBLE_EQ(d.u1 - d.u0, lu) << c.name;
        if (c.type == KS_PLNQUAD) {
            EXPECT_EQ(ks_get_srf_type(s.get()), KS_PLNQUAD) << c.name;
        }
    }
    // The triangle's collapsed v end side is a pole.
    const double T[4][3] = {{0, 0, 0}, {2, 0, 0}, {0, 1, 0}, {0, 1, 0}};
    SurfacePtr t(ks_srf_4pt(T[0], T[1], T[2], T[3]));
    ASSERT_NE(t, nullptr);
    // The value 2 marks the end side alone; P11 and P01 coincide there, while the start side keeps
    // its length 2.
    EXPECT_EQ(t->polev, 2);
}

TEST(PlaneConstructors, PlaneFromAxesAndDomain)
{
    const double P[3] = {1, 2, 3}, X[3] = {0.5, 0, 0.5}, Y[3] = {0, 2, 0};
    // The order is u start, v start, u end, v end, not the two u values followed by the two v
    // values.
    const double dom[4] = {-1, 0.5, 3, 2};
    // X and Y are used as given, without normalising, so their lengths scale the surface. The
    // corner u = 3, v = 2 lies at P + 3 X + 2 Y = (2.5, 6, 4.5).
    SurfacePtr s(ks_pln_from_axes_and_box(P, X, Y, dom));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->stype, KS_PLANE);
    const Domain d = domain(s.get());
    EXPECT_EQ(d.u0, -1.0);
    EXPECT_EQ(d.v0, 0.5);
    EXPECT_EQ(d.u1, 3.0);
    EXPECT_EQ(d.v1, 2.0);
    for (auto [u, v] : samples(s.get(), 50)) {
        const V3 Q = at(s.get(), u, v);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(Q[i], P[i] + u * X[i] + v * Y[i], 1e-13);
    }
    // A vector of half the tolerance in length counts as zero. It is tried in each of the two
    // places, since either one alone leaves no plane.
    const double tiny[3] = {0, 0.5 * KS_tol_machsqrt, 0};
    EXPECT_EQ(ks_pln_from_axes_and_box(P, tiny, Y, dom), nullptr);
    EXPECT_EQ(ks_pln_from_axes_and_box(P, X, tiny, dom), nullptr);
}

TEST(PlaneConstructors, BicubicPatchFromFourPointsAndNormals)
{
    const double C[4][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const double Nz[3] = {0, 0, 1};
    const double *P[4] = {C[0], C[1], C[2], C[3]};
    // Four equal normals over a flat unit square leave no reason to curve, so the whole patch has
    // to stay at z = 0.
    const double *N[4] = {Nz, Nz, Nz, Nz};
    int err = -1;
    SurfacePtr s(ks_srf_cub_4p4n(P, N, &err));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    for (auto [u, v] : samples(s.get(), 50))
        EXPECT_NEAR(at(s.get(), u, v)[2], 0.0, 1e-12);
    const Domain d = domain(s.get());
    const double uv[4][2] = {{d.u0, d.v0}, {d.u1, d.v0}, {d.u1, d.v1}, {d.u0, d.v1}};
    for (int k = 0; k < 4; ++k) {
        const V3 X = at(s.get(), uv[k][0], uv[k][1]);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(X[i], C[k][i], 1e-12) << k;
    }
    // A corner repeated: a degenerate edge.
    const double *Pd[4] = {C[0], C[0], C[2], C[3]};
    err = 0;
    // Unlike ks_srf_4pt, which turns a repeated corner into a triangle, this constructor refuses
    // it and sets a code.
    EXPECT_EQ(ks_srf_cub_4p4n(Pd, N, &err), nullptr);
    EXPECT_NE(err, 0);
}

// ------------------------------------------------------- refused memory

// What a surface looks like from outside: flags, domain and points.
struct Shape {
    int stype, mu, mv, nu, nv, ratu, ratv, formu, formv, poleu, polev;
    Domain d;
    std::vector<V3> pts;
};
Shape shape(ks_surface *s)
{
    // Everything is copied out of the surface, so the record can be kept as a reference after the
    // surface is gone. It holds 24 points: the four corners and 20 random ones.
    Shape h{s->stype, s->mu, s->mv, s->nu, s->nv, s->ratu, s->ratv,
            s->formu, s->formv, s->poleu, s->polev, domain(s), {}};
    for (auto [u, v] : samples(s, 20))
        h.pts.push_back(at(s, u, v));
    return h;
}
void expect_same(const Shape &a, const Shape &b, const std::string &what)
{
    EXPECT_EQ(a.stype, b.stype) << what;
    EXPECT_EQ(a.mu, b.mu) << what;
    EXPECT_EQ(a.mv, b.mv) << what;
    EXPECT_EQ(a.nu, b.nu) << what;
    EXPECT_EQ(a.nv, b.nv) << what;
    EXPECT_EQ(a.ratu, b.ratu) << what;
    EXPECT_EQ(a.ratv, b.ratv) << what;
    EXPECT_EQ(a.formu, b.formu) << what;
    EXPECT_EQ(a.formv, b.formv) << what;
    EXPECT_EQ(a.poleu, b.poleu) << what;
    EXPECT_EQ(a.polev, b.polev) << what;
    // The numbers are compared exactly, not within a tolerance, because the same steps on the same
    // input must give the same bits. Equal domains are also what makes the sample points
    // comparable.
    EXPECT_EQ(a.d.u0, b.d.u0) << what;
    EXPECT_EQ(a.d.u1, b.d.u1) << what;
    EXPECT_EQ(a.d.v0, b.d.v0) << what;
    EXPECT_EQ(a.d.v1, b.d.v1) << what;
    // The sizes are asserted before the loop, which indexes both arrays with one counter.
    ASSERT_EQ(a.pts.size(), b.pts.size()) << what;
    for (size_t k = 0; k < a.pts.size(); ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(a.pts[k][i], b.pts[k][i]) << what << " sample " << k;
}

// Refuses allocation 0, 1, 2 ... of make() in turn.  Each run leaves
// nothing allocated and answers either null or, where a refusal fell on a
// cache that the kernel may do without, the very surface of an unhindered
// run.
template <class Make> void expect_refusals_sound(Make make, const std::string &what)
{
    // The reference is built before any refusal is armed, and it is released before the loop
    // starts counting.
    ks_surface *ref_s = make();
    ASSERT_NE(ref_s, nullptr) << what;
    const Shape ref = shape(ref_s);
    ks_db_srf(&ref_s);
    // The loop finds the number of allocations by itself. If make() allocates five times, k = 0 to
    // 4 each refuse one, and k = 5 meets no refusal, is checked like the others and ends the loop.
    for (long k = 0;; ++k) {
        // A new counter each round makes live() speak of this round only, so a leak is reported
        // with the k that caused it.
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *s = make();
        // This is read straight after make(), so that only refusals met during the construction
        // decide whether the loop goes on.
        const bool refused = mem.refusals() != 0;
        if (s) {
            // In the last round the refusal is still pending, since make() never reached it. It is
            // cleared so that it cannot strike while the surface is evaluated for the comparison.
            mem.fail_once(-1);
            expect_same(shape(s), ref, what + " " + std::to_string(k));
            ks_db_srf(&s);
        }
        // By now a surface that was made has been released, and after a null answer make() must
        // have cleaned up after itself, so nothing may remain in either case.
        EXPECT_EQ(mem.live(), 0u) << what << " " << k;
        if (!refused)
            break;
    }
}

TEST(AnalyticConstructorsMemory, RefusedAllocationsLeaveNothing)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0}, P2[3] = {0, 1, 0}, P3[3] = {1, 1, 0};
    const double Pz[3] = {0, 0, 2}, D[3] = {0, 0, 1};
    double lo[3] = {0, 0, 0}, hi[3] = {1, 1, 1};
    ks_mmbox box{lo, hi};
    const double dom[4] = {0, 0, 1, 1};
    // The shared helper expects a generic ks_ob pointer, so the lambda recasts the surface; a null
    // result stays null.
    auto ob = [](ks_surface *s) { return reinterpret_cast<ks_ob *>(s); };
    expect_refusals_fail_whole([&] { return ob(ks_srf_pln(P0, P1, P2)); }, 1);
    expect_refusals_fail_whole([&] { return ob(ks_srf_ipl(P0, D, &box)); }, 2);
    // P3 is the corner opposite P0, so it has to come third for the points to go round the square.
    // Given in the order of their names they would form the crossed shape that is refused. The
    // array for the bicubic patch below follows the same order.
    expect_refusals_fail_whole([&] { return ob(ks_srf_4pt(P0, P1, P3, P2)); }, 3);
    expect_refusals_fail_whole([&] { return ob(ks_pln_from_axes_and_box(P0, P1, P2, dom)); }, 4);
    // err is only a place to write to here; no code is checked in this test. The revolution test
    // further down ties the code to the null answer.
    int err = 0;
    expect_refusals_sound([&] { return ks_srf_cyl(P0, Pz, 1.0, &err); }, "cylinder");
    expect_refusals_sound([&] { return ks_srf_cne(P0, Pz, 1.0, 0.5, &err); }, "cone");
    expect_refusals_sound([&] { return ks_srf_sph(P0, 1.0, &err); }, "sphere");
    expect_refusals_sound(
        [&] { return ks_srf_sph_seg(P0, 1.0, D, P1, 0.2, 1.5, 0.0, 2.0, &err); }, "sphere segment");
    expect_refusals_sound(
        [&] {
            // The torus constructor normalises the axis in place, so each call gets a new array
            // and every round starts from identical input.
            double A[3] = {0, 0, 1};
            return ks_srf_tor(P0, A, 3.0, 1.0, &err);
        },
        "torus");
    expect_refusals_sound(
        [&] { return ks_srf_tor_seg(P0, D, 3.0, 1.0, P1, 0.0, 2.0, -1.0, 1.0, &err); },
        "torus segment");
    const double *P[4] = {P0, P1, P3, P2};
    const double *N[4] = {D, D, D, D};
    expect_refusals_sound([&] { return ks_srf_cub_4p4n(P, N, &err); }, "bicubic");
}

TEST(AnalyticConstructorsMemory, FittedConstructorsLeaveNothing)
{
    const double P0[3] = {0, 0, 0}, Pz[3] = {0, 0, 2}, P1[3] = {1, 0, 0}, D[3] = {0, 0, 1};
    int err = 0;
    // The tolerance 0.01 sends these calls through the fitting constructors, whose extra working
    // memory has to be given back after a refusal at any point.
    expect_refusals_sound([&] { return ks_srf_cne_fit(P0, Pz, 1.0, 0.5, 0.01, &err); }, "fitted cone");
    expect_refusals_sound([&] { return ks_srf_sph_fit(P0, 1.0, 0.01, &err); }, "fitted sphere");
    expect_refusals_sound(
        [&] {
            // The axis is made anew for each call, because the constructor is handed a writable
            // array and the runs must not influence one another.
            double A[3] = {0, 0, 1};
            return ks_srf_tor_fit(P0, A, 3.0, 1.0, 0.01, &err);
        },
        "fitted torus");
    expect_refusals_sound(
        [&] { return ks_srf_tor_seg_fit(P0, D, 3.0, 1.0, P1, 0.0, 2.0, -1.0, 1.0, 0.01, &err); },
        "fitted torus segment");
}

TEST(AnalyticConstructorsMemory, RevolutionReportsRefusedMemory)
{
    const double P[3] = {0, 0, 0}, D[3] = {0, 0, 1}, A[3] = {1, 0, 0}, B[3] = {2, 0, 2};
    // The profile is built before the loops, so its own allocations are neither refused nor
    // counted as live, and all rounds share it unchanged.
    SplinePtr profile(ks_bs_line_2pt(A, B, 3));
    ASSERT_NE(profile, nullptr);
    for (int tr : {0, 1}) {
        // A null answer always comes with its error code.
        expect_refusals_sound(
            [&] {
                // err starts at 0 on each call, so a nonzero value belongs to this call and cannot
                // be left over from an earlier round.
                int err = 0;
                ks_surface *s = ks_srf_rev_fit(profile.get(), P, D, tr, 0.0, &err);
                // The equality works both ways: null without a code fails, and so does a surface
                // returned together with a code. It is checked in the reference run too, where
                // nothing is refused.
                EXPECT_EQ(s == nullptr, err != 0);
                return s;
            },
            "full turn " + std::to_string(tr));
        expect_refusals_sound(
            [&] {
                int err = 0;
                ks_surface *s = ks_srf_rev_seg_fit(profile.get(), P, D, 0.5, 2.0, tr, 0.0, &err);
                EXPECT_EQ(s == nullptr, err != 0);
                return s;
            },
            "segment " + std::to_string(tr));
    }
}

} // namespace
