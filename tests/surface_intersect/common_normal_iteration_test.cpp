// Newton iteration for common normals of two surfaces, checked against the
// common normals that follow from the geometry the test surfaces are built
// from (spheres, planes and cylinders placed by an affine map).
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "owned_objects.h"
#include "ks_test.h"
#include "surface_fixtures.h"
#include "core/hooks.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_intersect/analytic/analytic_common_normals.h"
#include "surface_intersect/bispan/common_normal_iteration.h"
#include "surface_intersect/bispan/common_normal_records.h"

namespace {

using V3 = std::array<double, 3>;

V3 add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 sub(const V3 &a, const V3 &b) { return {a[0] - b[0], a[1] - b[1], a[2] - b[2]}; }
V3 mul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a) { return mul(1.0 / len(a), a); }
V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// Maps every control point p (stored with a weight when rational) to
// C + sx p.x ex + sy p.y ey + sz p.z ez.
void place(ks_surface *s, const V3 &C, double sx, double sy, double sz, const V3 &ex = {1, 0, 0},
           const V3 &ey = {0, 1, 0}, const V3 &ez = {0, 0, 1})
{
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext) {
            const double x = n->Pw[0], y = n->Pw[1], z = n->Pw[2];
            for (int i = 0; i < 3; ++i)
                n->Pw[i] = C[i] + sx * x * ex[i] + sy * y * ey[i] + sz * z * ez[i];
        }
}

SurfacePtr sphere(const V3 &C, double r)
{
    SurfacePtr s = anasrf::sphere();
    place(s.get(), C, r, r, r);
    return s;
}

// The plane O + u e1 + v e2 over [u0, u1] x [v0, v1].
SurfacePtr plane(const V3 &O, const V3 &e1, const V3 &e2, double u0 = -10, double u1 = 10,
                 double v0 = -10, double v1 = 10)
{
    std::vector<double> pts;
    for (double v : {v0, v1})
        for (double u : {u0, u1}) {
            const V3 p = add(O, add(mul(u, e1), mul(v, e2)));
            pts.insert(pts.end(), p.begin(), p.end());
        }
    return srftest::surface(3, 1, 1, {u0, u1}, {v0, v1}, pts);
}

// Cylinder of radius R about the axis C + t a, t in [0, H].
SurfacePtr cylinder(const V3 &C, const V3 &a, double R, double H)
{
    SurfacePtr s = srftest::cylinder();
    const V3 ez = unit(a);
    const V3 ex = unit(cross(std::fabs(ez[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}, ez));
    const V3 ey = cross(ez, ex);
    place(s.get(), C, R, R, H, ex, ey, ez);
    return s;
}

V3 point(ks_surface *s, const double *uv)
{
    V3 P;
    ks_eval_srf_0(uv[0], uv[1], s, P.data());
    return P;
}

// A uv point whose surface point is nearest X among an n x n grid of the
// domain: a start guess off the exact one by up to half a grid step.
void grid_start(ks_surface *s, const V3 &X, double *uv, int n = 40)
{
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    double best = INFINITY;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double t[2] = {u0 + (u1 - u0) * i / n, v0 + (v1 - v0) * j / n};
            const double d = len(sub(point(s, t), X));
            if (d < best) {
                best = d;
                uv[0] = t[0];
                uv[1] = t[1];
            }
        }
}

// A random unit vector whose z component stays below 0.7 in magnitude, so
// that points of the unit test sphere along it or against it keep away from
// its poles...
V3 random_dir(std::mt19937 &rng)
{
    std::normal_distribution<double> nd;
    for (;;) {
        const V3 d = {nd(rng), nd(rng), nd(rng)};
        const double l = len(d);
        // ... and away from the seam u = 0 of its parametrisation (the
        // half-plane y = 0, x > 0), where steps are clamped.
        if (l > 0.1 && std::fabs(d[2] / l) < 0.7 &&
            std::fabs(std::atan2(d[1], d[0])) > 0.4 && std::fabs(std::atan2(-d[1], -d[0])) > 0.4)
            return mul(1.0 / l, d);
    }
}

struct Pair {
    V3 A, B; // exact points on surface A and on surface B
};

// Runs the iteration from grid starts near (X on A, Y on B) and expects the
// exact pair to 1e-10.
void expect_converges(ks_surface *sa, ks_surface *sb, const Pair &p, const char *what, int k)
{
    double uvA[2], uvB[2];
    grid_start(sa, p.A, uvA);
    grid_start(sb, p.B, uvB);
    const int r = ks_cnor_srf_it(sa, uvA, sb, uvB, 1e-12, 1e-12, 100);
    EXPECT_GT(r, 0) << what << " case " << k;
    EXPECT_LT(r, 100) << what << " case " << k;
    EXPECT_LT(len(sub(point(sa, uvA), p.A)), 1e-10) << what << " case " << k;
    EXPECT_LT(len(sub(point(sb, uvB), p.B)), 1e-10) << what << " case " << k;
}

TEST(CommonNormalIteration, ParallelPlanesAreSingularAtOnce)
{
    SurfacePtr a = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    SurfacePtr b = plane({0, 0, 2}, {0, 1, 0}, {1, 0, 0});
    double uvA[2] = {0.3, -0.2}, uvB[2] = {1.5, 2.5};
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-9, 1e-9, 20), -2);
    EXPECT_EQ(uvA[0], 0.3);
    EXPECT_EQ(uvA[1], -0.2);
    EXPECT_EQ(uvB[0], 1.5);
    EXPECT_EQ(uvB[1], 2.5);
}

TEST(CommonNormalIteration, MissingArgumentsChangeNothing)
{
    SurfacePtr a = sphere({0, 0, 0}, 1);
    double uvA[2] = {0.1, 0.4}, uvB[2] = {0.6, 0.5};
    EXPECT_EQ(ks_cnor_srf_it(nullptr, uvA, a.get(), uvB, 1e-9, 1e-9, 20), -2);
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, nullptr, uvB, 1e-9, 1e-9, 20), -2);
    EXPECT_EQ(ks_cnor_srf_it(a.get(), nullptr, a.get(), uvB, 1e-9, 1e-9, 20), -2);
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, a.get(), nullptr, 1e-9, 1e-9, 20), -2);
    EXPECT_EQ(uvA[0], 0.1);
    EXPECT_EQ(uvB[0], 0.6);
    // Starts that are not finite are refused the same way, nothing moved.
    for (int k = 0; k < 4; ++k) {
        double uv[4] = {0.1, 0.4, 0.6, 0.5};
        const double before[4] = {0.1, 0.4, 0.6, 0.5};
        uv[k] = k % 2 ? INFINITY : NAN;
        EXPECT_EQ(ks_cnor_srf_it(a.get(), uv, a.get(), uv + 2, 1e-9, 1e-9, 20), -2) << k;
        for (int i = 0; i < 4; ++i) {
            if (i != k) {
                EXPECT_EQ(uv[i], before[i]) << k;
            }
        }
    }
}

// Two unit spheres 4 apart on the y axis: u = 0.25 and u = 0.75 on the
// equator (v = 0.5) are the facing points (0, 1, 0) and (0, 3, 0), knots of
// the rational parametrisation inside the domain, so the start is exact.
TEST(CommonNormalIteration, ExactStartConvergesInFirstLoopStep)
{
    SurfacePtr a = sphere({0, 0, 0}, 1);
    SurfacePtr b = sphere({0, 4, 0}, 1);
    double uvA[2] = {0.25, 0.5}, uvB[2] = {0.75, 0.5};
    ASSERT_LT(len(sub(point(a.get(), uvA), {0, 1, 0})), 1e-15);
    ASSERT_LT(len(sub(point(b.get(), uvB), {0, 3, 0})), 1e-15);
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-9, 1e-9, 20), 1);
    EXPECT_NEAR(uvA[0], 0.25, 1e-12);
    EXPECT_NEAR(uvA[1], 0.5, 1e-12);
    EXPECT_NEAR(uvB[0], 0.75, 1e-12);
    EXPECT_NEAR(uvB[1], 0.5, 1e-12);
}

// A largest step number of 0 (or below) makes the first step only and
// answers that number; the step does move the uv points.
TEST(CommonNormalIteration, StepLimitBelowOneMakesOneStep)
{
    SurfacePtr a = sphere({0, 0, 0}, 1);
    SurfacePtr b = sphere({0, 4, 0}, 1);
    const double startA[2] = {0.29, 0.47}, startB[2] = {0.78, 0.55};
    double uvA[2] = {startA[0], startA[1]}, uvB[2] = {startB[0], startB[1]};
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-9, 1e-9, 0), 0);
    EXPECT_NE(uvA[0], startA[0]);
    EXPECT_NE(uvB[1], startB[1]);
    // Closer to the facing points than the start was.
    EXPECT_LT(len(sub(point(a.get(), uvA), {0, 1, 0})),
              len(sub(point(a.get(), startA), {0, 1, 0})));
    EXPECT_LT(len(sub(point(b.get(), uvB), {0, 3, 0})),
              len(sub(point(b.get(), startB), {0, 3, 0})));

    // The same single step, whatever the (non-positive) limit.
    double uvA2[2] = {startA[0], startA[1]}, uvB2[2] = {startB[0], startB[1]};
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA2, b.get(), uvB2, 1e-9, 1e-9, -3), -3);
    EXPECT_EQ(uvA2[0], uvA[0]);
    EXPECT_EQ(uvA2[1], uvA[1]);
    EXPECT_EQ(uvB2[0], uvB[0]);
    EXPECT_EQ(uvB2[1], uvB[1]);
}

// Without convergence within the limit the limit itself comes back.
TEST(CommonNormalIteration, NoConvergenceWithinLimitAnswersLimit)
{
    SurfacePtr a = sphere({0, 0, 0}, 1);
    SurfacePtr b = sphere({0, 4, 0}, 1);
    double uvA[2] = {0.3, 0.35}, uvB[2] = {0.7, 0.62};
    // Tolerances of 0 are never met by a step that still moves.
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, -1.0, -1.0, 3), 3);
}

// The foot of the sphere's lowest point on the plane z = -5 lies at
// (3, 3), outside the plane's domain [0, 1]^2: every step pushes the plane's
// uv out and is clamped, so the second one in a row ends it.
TEST(CommonNormalIteration, TwoClampedStepsInARowFail)
{
    SurfacePtr a = sphere({3, 3, 0}, 1);
    SurfacePtr b = plane({0, 0, -5}, {1, 0, 0}, {0, 1, 0}, 0, 1, 0, 1);
    double uvA[2], uvB[2] = {0.5, 0.5};
    grid_start(a.get(), {3, 3, -1}, uvA);
    // The sphere's pole is degenerate; start beside it.
    uvA[1] = std::max(uvA[1], 0.1);
    EXPECT_EQ(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-12, 1e-12, 50), -1);
    EXPECT_TRUE(uvB[0] == 1.0 || uvB[1] == 1.0);
}

// A first step that leaves the domain and is clamped, followed by free
// steps, goes on to converge.  A unit sphere at the origin faces a plane
// with normal n = (-1, 1, 0)/sqrt 2 at distance 4.  From starts on the
// equator a little past the angle pi/4, where the sphere's normal is nearly
// perpendicular to n, the first Newton step is thrown far beyond u = 1 and
// clamped there; from that edge the steps fall back into the domain freely
// and reach a common normal (+-n, -4n).
TEST(CommonNormalIteration, OneClampedStepThenFreeStepsContinues)
{
    const V3 n = unit({-1, 1, 0});
    SurfacePtr a = sphere({0, 0, 0}, 1);
    SurfacePtr b = plane(mul(-4.0, n), unit({1, 1, 0}), {0, 0, 1});
    const V3 F = mul(-4.0, n);
    int found = 0;
    for (int i = 0; i < 30; ++i) {
        const double start[2] = {0.13 + 0.004 * i, 0.5};
        double one_A[2] = {start[0], start[1]}, one_B[2] = {0.0, 0.0};
        ASSERT_EQ(ks_cnor_srf_it(a.get(), one_A, b.get(), one_B, 1e-12, 1e-12, 0), 0);
        if (one_A[0] != 1.0)
            continue;
        ++found;
        double uvA[2] = {start[0], start[1]}, uvB[2] = {0.0, 0.0};
        const int r = ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-12, 1e-12, 100);
        EXPECT_GT(r, 0) << "start u " << start[0];
        const V3 X = point(a.get(), uvA);
        EXPECT_LT(std::min(len(sub(X, n)), len(add(X, n))), 1e-10) << "start u " << start[0];
        EXPECT_LT(len(sub(point(b.get(), uvB), F)), 1e-10) << "start u " << start[0];
    }
    EXPECT_GT(found, 0) << "no start with a clamped first step";
}

// Seeded random sphere/sphere pairs: the four common normals lie on the line
// of centres, Ca +- ra e and Cb +- rb e.
TEST(CommonNormalIteration, RandomSpherePairsConvergeToExactNormals)
{
    std::mt19937 rng(4101);
    std::uniform_real_distribution<double> ur(0.5, 2.0), uc(-3.0, 3.0);
    for (int k = 0; k < 12; ++k) {
        const V3 Ca = {uc(rng), uc(rng), uc(rng)};
        const double ra = ur(rng), rb = ur(rng);
        const V3 e = random_dir(rng);
        const V3 Cb = add(Ca, mul(ra + rb + ur(rng), e));
        SurfacePtr a = sphere(Ca, ra);
        SurfacePtr b = sphere(Cb, rb);
        for (double sa : {1.0, -1.0})
            for (double sb : {1.0, -1.0})
                expect_converges(a.get(), b.get(),
                                 {add(Ca, mul(sa * ra, e)), add(Cb, mul(sb * rb, e))},
                                 "sphere/sphere", k);
    }
}

// Seeded random sphere/plane pairs, both orders: the sphere points along the
// plane's normal and the foot of either on the plane.
TEST(CommonNormalIteration, RandomSpherePlanePairsConvergeToExactNormals)
{
    std::mt19937 rng(4102);
    std::uniform_real_distribution<double> ur(0.5, 2.0), uc(-3.0, 3.0);
    for (int k = 0; k < 12; ++k) {
        const V3 Cs = {uc(rng), uc(rng), uc(rng)};
        const double rho = ur(rng);
        const V3 n = random_dir(rng);
        const V3 e1 = unit(cross(n, std::fabs(n[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
        const V3 e2 = cross(n, e1);
        const V3 O = add(Cs, mul(-(rho + ur(rng)), n));
        SurfacePtr s = sphere(Cs, rho);
        SurfacePtr p = plane(add(O, add(mul(uc(rng), e1), mul(uc(rng), e2))), e1, e2);
        const V3 F = sub(Cs, mul(dot(sub(Cs, O), n), n));
        for (double sg : {1.0, -1.0}) {
            const V3 X = add(Cs, mul(sg * rho, n));
            expect_converges(s.get(), p.get(), {X, F}, "sphere/plane", k);
            expect_converges(p.get(), s.get(), {F, X}, "plane/sphere", k);
        }
    }
}

// Seeded random sphere/cylinder pairs, both orders: with F the foot of the
// sphere's centre on the axis and n = unit(Cs - F), the pairs
// (Cs +- rho n, F +- R n).
TEST(CommonNormalIteration, RandomSphereCylinderPairsConvergeToExactNormals)
{
    std::mt19937 rng(4103);
    std::uniform_real_distribution<double> ur(0.5, 1.5), uc(-3.0, 3.0), uh(0.35, 0.65);
    for (int k = 0; k < 10; ++k) {
        const V3 C = {uc(rng), uc(rng), uc(rng)};
        const V3 a = random_dir(rng);
        const double R = ur(rng), H = 6.0, rho = ur(rng);
        SurfacePtr cyl = cylinder(C, a, R, H);
        const V3 F = add(C, mul(uh(rng) * H, a));
        const V3 ex = unit(cross(a, std::fabs(a[0]) < 0.9 ? V3{1, 0, 0} : V3{0, 1, 0}));
        // n and -n away from the cylinder's seam (angle 0 about the axis,
        // from ex).
        const double ang = 0.4 + (M_PI - 0.8) * (uc(rng) + 3.0) / 6.0 + (k % 2) * M_PI;
        const V3 n = add(mul(std::cos(ang), ex), mul(std::sin(ang), cross(a, ex)));
        const V3 Cs = add(F, mul(R + rho + ur(rng), n));
        SurfacePtr s = sphere(Cs, rho);
        for (double sa : {1.0, -1.0})
            for (double sb : {1.0, -1.0}) {
                const V3 X = add(Cs, mul(sa * rho, n)), Y = add(F, mul(sb * R, n));
                expect_converges(s.get(), cyl.get(), {X, Y}, "sphere/cylinder", k);
                expect_converges(cyl.get(), s.get(), {Y, X}, "cylinder/sphere", k);
            }
    }
}

// A cylinder and a plane never have an isolated common normal: the normal
// of the cylinder turns only around it, so the two conditions on it are
// one, the system is singular up to rounding and the iteration fails
// (singular at once, or thrown against the domain edges), whatever the start
// and the order of the two.
TEST(CommonNormalIteration, RandomCylinderPlanePairsHaveNoIsolatedNormal)
{
    std::mt19937 rng(4104);
    std::uniform_real_distribution<double> ur(0.5, 1.5), uc(-3.0, 3.0), uu(0.05, 0.95);
    for (int k = 0; k < 10; ++k) {
        const V3 C = {uc(rng), uc(rng), uc(rng)};
        const V3 a = random_dir(rng);
        const double R = ur(rng);
        SurfacePtr cyl = cylinder(C, a, R, 4.0);
        // A plane parallel to the axis below it, and a tilted one.
        const V3 n = unit(cross(a, random_dir(rng)));
        SurfacePtr par = plane(add(C, mul(-(R + ur(rng)), n)), a, cross(n, a));
        SurfacePtr tilt = plane(C, random_dir(rng), unit(cross(random_dir(rng), a)));
        for (ks_surface *p : {par.get(), tilt.get()}) {
            const double sc[2] = {uu(rng), uu(rng)};
            const double sp[2] = {uc(rng), uc(rng)};
            double uvC[2] = {sc[0], sc[1]}, uvP[2] = {sp[0], sp[1]};
            EXPECT_LT(ks_cnor_srf_it(cyl.get(), uvC, p, uvP, 1e-12, 1e-12, 50), 0) << k;
            double uvC2[2] = {sc[0], sc[1]}, uvP2[2] = {sp[0], sp[1]};
            EXPECT_LT(ks_cnor_srf_it(p, uvP2, cyl.get(), uvC2, 1e-12, 1e-12, 50), 0) << k;
        }
    }
}

// The whole list of closed-form common normals of two analytic surfaces,
// as the closed-form finder makes it on its first call for a pair.
struct ClosedForm {
    ks_Hspsp h{};
    ks_spA spA{};
    ks_spAspB pair{};
    ks_cnormd *sel = nullptr;
    int vid = 0, err = 0;

    ClosedForm(ks_surface *a, ks_surface *b)
    {
        h.srfA = a;
        h.srfB = b;
        spA.owner = &h;
        spA.nodeA = a->node0;
        pair.owner = &spA;
        pair.nodeB = b->node0;
        if (ks_Hspsp_cnormh_init(&h) == 0 && h.cnormh)
            ks_find_cnorm_spec(&h, &pair, &sel, &vid, &err);
    }
    ~ClosedForm()
    {
        ks_db_cnorml(&sel);
        if (h.cnormh) {
            ks_db_cnorml(&h.cnormh->cnormd0);
            void *block = h.cnormh;
            ks_dal_mem(&block, sizeof(ks_cnormh));
        }
    }
    std::vector<ks_cnormd *> all() const
    {
        std::vector<ks_cnormd *> out;
        if (h.cnormh && h.cnormh->cnormd0) {
            ks_cnormd *g = h.cnormh->cnormd0;
            do {
                out.push_back(g);
                g = g->next;
            } while (g != h.cnormh->cnormd0);
        }
        return out;
    }
};

// From starts off the closed-form feet by up to 0.02 in each parameter, the
// iteration returns to the same feet to 1e-10.  Feet on a seam or near a
// pole, where clamping or the degenerate parametrisation interferes, are
// left out.
void check_against_closed_form(ks_surface *a, ks_surface *b, std::mt19937 &rng, int expected,
                               const char *what)
{
    ClosedForm cf(a, b);
    ASSERT_EQ(cf.err, 0) << what;
    const std::vector<ks_cnormd *> all = cf.all();
    EXPECT_EQ(static_cast<int>(all.size()), expected) << what;
    std::uniform_real_distribution<double> off(-0.02, 0.02);
    const auto inner = [](ks_surface *s, const double *uv) {
        const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
        const double mu = 0.05 * (u1 - u0), mv = 0.05 * (v1 - v0);
        return uv[0] > u0 + mu && uv[0] < u1 - mu && uv[1] > v0 + mv && uv[1] < v1 - mv;
    };
    int checked = 0;
    for (const ks_cnormd *c : all) {
        if (!inner(a, c->pVa) || !inner(b, c->pVb))
            continue;
        ++checked;
        double uvA[2] = {c->pVa[0] + off(rng), c->pVa[1] + off(rng)};
        double uvB[2] = {c->pVb[0] + off(rng), c->pVb[1] + off(rng)};
        const int r = ks_cnor_srf_it(a, uvA, b, uvB, 1e-12, 1e-12, 100);
        EXPECT_GT(r, 0) << what;
        const V3 Va = {c->Va[0], c->Va[1], c->Va[2]}, Vb = {c->Vb[0], c->Vb[1], c->Vb[2]};
        EXPECT_LT(len(sub(point(a, uvA), Va)), 1e-10) << what;
        EXPECT_LT(len(sub(point(b, uvB), Vb)), 1e-10) << what;
    }
    EXPECT_GT(checked, 0) << what;
}

TEST(CommonNormalIteration, AgreesWithClosedFormNormals)
{
    std::mt19937 rng(4105);
    std::uniform_real_distribution<double> ur(0.5, 2.0), uc(-3.0, 3.0);
    for (int k = 0; k < 6; ++k) {
        int err = 0;
        const double Ca[3] = {uc(rng), uc(rng), uc(rng)};
        // Offsets mostly across the spheres' pole axis (x), keeping the feet off
        // the poles.
        const double Cb[3] = {Ca[0] + uc(rng) / 3, Ca[1] + 5 + uc(rng) / 3, Ca[2] + uc(rng)};
        SurfacePtr a(ks_srf_sph(Ca, ur(rng), &err));
        SurfacePtr b(ks_srf_sph(Cb, ur(rng), &err));
        ASSERT_TRUE(a && b);
        check_against_closed_form(a.get(), b.get(), rng, 4, "sphere/sphere");

        const double P0[3] = {Ca[0] - 3, Ca[1] + 4, Ca[2] + uc(rng) / 3};
        const double P1[3] = {Ca[0] + 3, Ca[1] + 4 + uc(rng) / 3, Ca[2] + uc(rng) / 3};
        SurfacePtr cyl(ks_srf_cyl(P0, P1, ur(rng) / 2, &err));
        ASSERT_TRUE(cyl);
        check_against_closed_form(a.get(), cyl.get(), rng, 4, "sphere/cylinder");

        const double Q0[3] = {Ca[0] - 10, Ca[1] - 10, Ca[2] - 3 - ur(rng)};
        const double Q1[3] = {Ca[0] + 10, Ca[1] - 10, Q0[2] + uc(rng) / 3};
        const double Q2[3] = {Ca[0] - 10, Ca[1] + 10, Q0[2] + uc(rng) / 3};
        SurfacePtr pl(ks_srf_pln(Q0, Q1, Q2));
        ASSERT_TRUE(pl);
        check_against_closed_form(a.get(), pl.get(), rng, 2, "sphere/plane");
        check_against_closed_form(pl.get(), a.get(), rng, 2, "plane/sphere");
    }
}

// Nothing is allocated: with every allocation refused the iteration
// still converges, and it asks for no memory at all.
TEST(CommonNormalIteration, AllocatesNothing)
{
    SurfacePtr a = sphere({0, 0, 0}, 1);
    SurfacePtr b = sphere({0, 4, 0}, 1.5);
    double uvA[2] = {0.28, 0.46}, uvB[2] = {0.72, 0.55};
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    EXPECT_GT(ks_cnor_srf_it(a.get(), uvA, b.get(), uvB, 1e-12, 1e-12, 50), 0);
    EXPECT_EQ(mem.refusals(), 0);
    EXPECT_EQ(mem.allocations(), 0);
    mem.refuse_allocations(false);
    EXPECT_LT(len(sub(point(a.get(), uvA), {0, 1, 0})), 1e-10);
    EXPECT_LT(len(sub(point(b.get(), uvB), {0, 2.5, 0})), 1e-10);
}

} // namespace
