// Branch directions at tangential contacts of two surfaces and parameter
// directions of 3-D tangents, checked against the height forms and
// parametrisations the test triangles and surfaces are built from.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "owned_objects.h"
#include "ks_test.h"
#include "surface_fixtures.h"
#include "surface_intersect/resolution/branch_directions.h"

namespace {

using V3 = std::array<double, 3>;

V3 add(const V3 &a, const V3 &b) { return {a[0] + b[0], a[1] + b[1], a[2] + b[2]}; }
V3 mul(double s, const V3 &a) { return {s * a[0], s * a[1], s * a[2]}; }
double dot(const V3 &a, const V3 &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
double len(const V3 &a) { return std::sqrt(dot(a, a)); }
V3 unit(const V3 &a) { return mul(1.0 / len(a), a); }
V3 cross(const V3 &a, const V3 &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

// A second-order derivative triangle over its own arrays.
struct Tri {
    V3 P{}, Su{}, Sv{}, Suu{}, Suv{}, Svv{};
    ks_spoint c[6];
    ks_spoint *root()
    {
        return ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P.data(), Su.data(),
                          Sv.data(), Suu.data(), Suv.data(), Svv.data());
    }
};

// The surface S(u, v) = u e1 + v e2 + (a u^2 + b u v + c v^2) N at the
// origin, e1, e2, N orthonormal and right-handed: its height over the tangent
// plane along N is a x^2 + b x y + c y^2.
Tri height_form(const V3 &e1, const V3 &e2, double a, double b, double c)
{
    Tri t;
    t.Su = e1;
    t.Sv = e2;
    const V3 N = cross(e1, e2);
    t.Suu = mul(2.0 * a, N);
    t.Suv = mul(b, N);
    t.Svv = mul(2.0 * c, N);
    return t;
}

// The surface's triangle at (u, v).
Tri eval(ks_surface *s, double u, double v)
{
    Tri t;
    EXPECT_GE(ks_eval_srf(u, v, 2, 2, s, t.root()), 0);
    return t;
}

void place(ks_surface *s, const V3 &C, double r)
{
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            for (int i = 0; i < 3; ++i)
                n->Pw[i] = C[i] + r * n->Pw[i];
}

SurfacePtr sphere(const V3 &C, double r)
{
    SurfacePtr s = anasrf::sphere();
    place(s.get(), C, r);
    return s;
}

// The plane O + u e1 + v e2 over [-5, 5]^2.
SurfacePtr plane(const V3 &O, const V3 &e1, const V3 &e2)
{
    std::vector<double> pts;
    for (double v : {-5.0, 5.0})
        for (double u : {-5.0, 5.0}) {
            const V3 p = add(O, add(mul(u, e1), mul(v, e2)));
            pts.insert(pts.end(), p.begin(), p.end());
        }
    return srftest::surface(3, 1, 1, {-5, 5}, {-5, 5}, pts);
}

bool is_zero(const double *d)
{
    return d[0] == 0.0 && d[1] == 0.0 && d[2] == 0.0;
}

// d parallel to e (either sense) within tol.
bool along(const double *d, const V3 &e, double tol = 1e-12)
{
    const V3 x = {d[0], d[1], d[2]};
    return len(cross(x, e)) <= tol * len(e) && len(x) > 0.5;
}

// Random right-handed orthonormal frame.
void random_frame(std::mt19937 &rng, V3 &e1, V3 &e2)
{
    std::normal_distribution<double> nd;
    const V3 a = unit({nd(rng), nd(rng), nd(rng)});
    V3 b = {nd(rng), nd(rng), nd(rng)};
    b = unit(add(b, mul(-dot(a, b), a)));
    e1 = a;
    e2 = b;
}

// d rotated by the angle w about the unit axis k.
V3 rotate(const V3 &d, const V3 &k, double w)
{
    return add(add(mul(std::cos(w), d), mul(std::sin(w), cross(k, d))),
               mul(dot(k, d) * (1.0 - std::cos(w)), k));
}

TEST(BranchDirections, SphereInsideLargerTouchingSphereIsIsolated)
{
    // Unit sphere and a sphere of radius 2 about (0, -1, 0): both pass
    // through (0, 1, 0) at u = 0.25 on the equator, the small one inside.
    SurfacePtr small = sphere({0, 0, 0}, 1);
    SurfacePtr big = sphere({0, -1, 0}, 2);
    Tri a = eval(small.get(), 0.25, 0.5), b = eval(big.get(), 0.25, 0.5);
    ASSERT_LT(len(add(a.P, mul(-1.0, V3{0, 1, 0}))), 1e-14);
    ASSERT_LT(len(add(b.P, mul(-1.0, V3{0, 1, 0}))), 1e-14);
    double d1[3] = {7, 7, 7}, d2[3] = {7, 7, 7};
    int err = 5;
    EXPECT_EQ(ks_dir_xsrf_tan(a.root(), b.root(), d1, d2, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(is_zero(d1));
    EXPECT_TRUE(is_zero(d2));
    // Either order, and a sphere touching from outside: isolated as well.
    EXPECT_EQ(ks_dir_xsrf_tan(b.root(), a.root(), d1, d2, &err), 0);
    SurfacePtr outside = sphere({0, 3, 0}, 2);
    Tri c = eval(outside.get(), 0.75, 0.5);
    ASSERT_LT(len(add(c.P, mul(-1.0, V3{0, 1, 0}))), 1e-14);
    EXPECT_EQ(ks_dir_xsrf_tan(a.root(), c.root(), d1, d2, &err), 0);
    EXPECT_EQ(err, 0);
}

TEST(BranchDirections, CylinderOnPlaneGivesAxisOnce)
{
    // The unit cylinder about z touches the plane y = 1 along the line
    // x = 0, y = 1 at u = 0.25; the plane given in both orientations.
    SurfacePtr cyl = srftest::cylinder();
    Tri a = eval(cyl.get(), 0.25, 0.5);
    ASSERT_LT(len(add(a.P, mul(-1.0, V3{0, 1, 0.5}))), 1e-14);
    for (int flip = 0; flip < 2; ++flip) {
        SurfacePtr pl = flip ? plane({0, 1, 0}, {0, 0, 1}, {1, 0, 0})
                             : plane({0, 1, 0}, {1, 0, 0}, {0, 0, 1});
        Tri b = eval(pl.get(), 0.0, 0.5);
        double d1[3], d2[3];
        int err = 5;
        EXPECT_EQ(ks_dir_xsrf_tan(a.root(), b.root(), d1, d2, &err), 1) << flip;
        EXPECT_EQ(err, 0);
        EXPECT_TRUE(along(d1, {0, 0, 1}, 1e-10)) << d1[0] << " " << d1[1] << " " << d1[2];
        EXPECT_NEAR(len({d1[0], d1[1], d1[2]}), 1.0, 1e-14);
        EXPECT_EQ(d1[0], d2[0]);
        EXPECT_EQ(d1[1], d2[1]);
        EXPECT_EQ(d1[2], d2[2]);
        // And with the plane first.
        EXPECT_EQ(ks_dir_xsrf_tan(b.root(), a.root(), d1, d2, &err), 1) << flip;
        EXPECT_TRUE(along(d1, {0, 0, 1}, 1e-10));
    }
}

TEST(BranchDirections, IdenticalSurfacesQualifyEveryDirection)
{
    SurfacePtr s = sphere({1, 2, 3}, 1.5);
    Tri a = eval(s.get(), 0.3, 0.4), b = eval(s.get(), 0.3, 0.4);
    double d1[3] = {7, 7, 7}, d2[3] = {7, 7, 7};
    int err = 5;
    EXPECT_EQ(ks_dir_xsrf_tan(a.root(), b.root(), d1, d2, &err), -1);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(is_zero(d1));
    EXPECT_TRUE(is_zero(d2));
    // Two planes in the same place, however parametrised.
    SurfacePtr p = plane({0, 0, 0}, {1, 0, 0}, {0, 1, 0});
    SurfacePtr q = plane({0, 0, 0}, unit({1, 1, 0}), unit({-1, 1, 0}));
    const double r = std::sqrt(0.5);
    Tri pa = eval(p.get(), 0.2, 0.1), qa = eval(q.get(), 0.3 * r, -0.1 * r);
    EXPECT_EQ(ks_dir_xsrf_tan(pa.root(), qa.root(), d1, d2, &err), -1);
    EXPECT_TRUE(is_zero(d1));
}

// Height forms a x^2 + b x y + c y^2 of A over the plane B, each in a random
// frame: the branches are the null directions of the form.  The order: with
// B's normal along A's, d1 is the branch at which the form grows when d1
// turns about -N_A; reversing B's normal turns the order over.
TEST(BranchDirections, SaddleTouchingPlaneGivesTwoOrderedBranches)
{
    struct Case {
        double a, b, c;
    };
    const Case cases[] = {
        {0.5, 0.0, -0.5}, // the saddle z = (x^2 - y^2)/2
        {0.0, 1.0, 0.0},  // z = x y
        {1.0, 0.3, -2.0}, {-0.7, 2.0, 0.1}, {0.0, 0.8, -0.6}, {3.0, -1.0, -0.25},
    };
    std::mt19937 rng(9103);
    for (const Case &k : cases)
        for (int rep = 0; rep < 4; ++rep) {
            V3 e1, e2;
            random_frame(rng, e1, e2);
            const V3 N = cross(e1, e2);
            Tri A = height_form(e1, e2, k.a, k.b, k.c);
            Tri B = height_form(e1, e2, 0, 0, 0);
            Tri Br = height_form(e2, e1, 0, 0, 0); // same plane, normal -N
            const auto q = [&](const V3 &d) {
                const double x = dot(d, e1), y = dot(d, e2);
                return k.a * x * x + k.b * x * y + k.c * y * y;
            };
            // Independent roots: the null directions of the form.
            std::vector<V3> roots;
            if (k.a == 0.0) {
                // y (b x + c y) = 0
                roots.push_back(e1);
                roots.push_back(unit(add(mul(k.c, e1), mul(-k.b, e2))));
            } else {
                // y = 1, x = (-b +- sqrt(b^2 - 4ac)) / 2a
                const double disc = std::sqrt(k.b * k.b - 4 * k.a * k.c);
                for (double s : {1.0, -1.0})
                    roots.push_back(unit(add(mul((-k.b + s * disc) / (2 * k.a), e1), e2)));
            }
            ASSERT_EQ(roots.size(), 2u);

            double d1[3], d2[3], r1[3], r2[3];
            int err = 5;
            ASSERT_EQ(ks_dir_xsrf_tan(A.root(), B.root(), d1, d2, &err), 2);
            EXPECT_EQ(err, 0);
            ASSERT_EQ(ks_dir_xsrf_tan(A.root(), Br.root(), r1, r2, &err), 2);
            for (const double *d : {d1, d2, r1, r2}) {
                EXPECT_NEAR(len({d[0], d[1], d[2]}), 1.0, 1e-14);
                EXPECT_TRUE(along(d, roots[0], 1e-12) || along(d, roots[1], 1e-12));
            }
            EXPECT_FALSE(along(d1, {d2[0], d2[1], d2[2]}, 1e-6));
            const V3 D1 = {d1[0], d1[1], d1[2]}, R1 = {r1[0], r1[1], r1[2]};
            const double w = 1e-3;
            EXPECT_GT(q(rotate(D1, mul(-1.0, N), w)), 0.0) << k.a << " " << k.b << " " << k.c;
            EXPECT_LT(q(rotate(R1, mul(-1.0, N), w)), 0.0) << k.a << " " << k.b << " " << k.c;
            // Turned over: the reversed pair is the same pair swapped.
            EXPECT_TRUE(along(r1, {d2[0], d2[1], d2[2]}));
            EXPECT_TRUE(along(r2, D1));
        }
}

// Two branches closer than KS_tol_ortho merge into one, given as the
// midpoint of the two unit directions, which is not made unit again.
TEST(BranchDirections, NearlyEqualBranchesMergeWithoutRenormalising)
{
    const double eps = 1e-3; // branches y = +- eps x, 2e-3 apart
    V3 e1 = unit({1, 2, 2}), e2 = unit(cross(e1, {0, 0, 1}));
    Tri A = height_form(e1, e2, -eps * eps, 0, 1);
    Tri B = height_form(e1, e2, 0, 0, 0);
    ASSERT_LT(2 * eps, KS_tol_ortho);
    double d1[3], d2[3];
    int err = 5;
    EXPECT_EQ(ks_dir_xsrf_tan(A.root(), B.root(), d1, d2, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_TRUE(along(d1, e1, 1e-12));
    EXPECT_NEAR(len({d1[0], d1[1], d1[2]}), std::cos(std::atan(eps)), 1e-12);
    EXPECT_EQ(d1[0], d2[0]);
    EXPECT_EQ(d1[1], d2[1]);
    EXPECT_EQ(d1[2], d2[2]);

    // Wider apart they stay two.
    Tri W = height_form(e1, e2, -0.01 * 0.01, 0, 1);
    EXPECT_EQ(ks_dir_xsrf_tan(W.root(), B.root(), d1, d2, &err), 2);
}

TEST(BranchDirections, BadInputSetsErrorFlag)
{
    V3 e1 = {1, 0, 0}, e2 = {0, 1, 0};
    Tri A = height_form(e1, e2, 1, 0, -1), B = height_form(e1, e2, 0, 0, 0);
    double d1[3] = {7, 7, 7}, d2[3] = {7, 7, 7};
    int err = 0;
    // A's normal degenerate (parallel partials).
    Tri D = A;
    D.Sv = D.Su;
    EXPECT_EQ(ks_dir_xsrf_tan(D.root(), B.root(), d1, d2, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_TRUE(is_zero(d1));
    EXPECT_TRUE(is_zero(d2));
    // Not finite.
    Tri F = A;
    F.Suu[2] = std::numeric_limits<double>::quiet_NaN();
    err = 0;
    EXPECT_EQ(ks_dir_xsrf_tan(F.root(), B.root(), d1, d2, &err), 0);
    EXPECT_NE(err, 0);
    Tri G = B;
    G.Su[0] = INFINITY;
    err = 0;
    EXPECT_EQ(ks_dir_xsrf_tan(A.root(), G.root(), d1, d2, &err), 0);
    EXPECT_NE(err, 0);
    // Missing arguments.
    err = 0;
    EXPECT_EQ(ks_dir_xsrf_tan(nullptr, B.root(), d1, d2, &err), 0);
    EXPECT_NE(err, 0);
    err = 0;
    EXPECT_EQ(ks_dir_xsrf_tan(A.root(), B.root(), nullptr, d2, &err), 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_dir_xsrf_tan(A.root(), B.root(), d1, d2, nullptr), 2);
}

// dV = du Su + dv Sv + w N for random partials (not orthogonal) and random
// (du, dv, w): the result is (du, dv), or its unit multiple.
TEST(BranchDirections, ParameterDirectionOfTangent)
{
    std::mt19937 rng(9104);
    std::uniform_real_distribution<double> ud(-2.0, 2.0);
    for (int k = 0; k < 50; ++k) {
        Tri t;
        t.Su = {ud(rng), ud(rng), ud(rng)};
        t.Sv = {ud(rng), ud(rng), ud(rng)};
        const V3 N = cross(t.Su, t.Sv);
        if (len(N) < 0.1)
            continue;
        const double du = ud(rng), dv = ud(rng), w = ud(rng);
        const V3 dV = add(add(mul(du, t.Su), mul(dv, t.Sv)), mul(w, unit(N)));
        double duv[2] = {7, 7};
        int err = 5;
        ks_dV_to_dpV(t.root(), dV.data(), duv, 0, &err);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(duv[0], du, 1e-12 * (1 + std::fabs(du)) / len(N) * 10);
        EXPECT_NEAR(duv[1], dv, 1e-12 * (1 + std::fabs(dv)) / len(N) * 10);
        ks_dV_to_dpV(t.root(), dV.data(), duv, 1, &err);
        EXPECT_EQ(err, 0);
        const double l = std::hypot(du, dv);
        EXPECT_NEAR(duv[0], du / l, 1e-10);
        EXPECT_NEAR(duv[1], dv / l, 1e-10);
    }
}

TEST(BranchDirections, ParameterDirectionFailures)
{
    Tri t;
    t.Su = {1, 0, 0};
    t.Sv = {0.5, 2, 0};
    const double zero[3] = {0, 0, 0}, normal[3] = {0, 0, 3};
    double duv[2] = {7, 7};
    int err = 5;
    // A zero direction (or one along the normal) is (0, 0): fine as it is,
    // an error when a unit result is asked for.
    ks_dV_to_dpV(t.root(), zero, duv, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
    duv[0] = duv[1] = 7;
    ks_dV_to_dpV(t.root(), normal, duv, 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
    // A singular point: parallel or vanishing partials.
    const double dV[3] = {1, 1, 0};
    Tri s = t;
    s.Sv = {2, 0, 0};
    duv[0] = duv[1] = 7;
    ks_dV_to_dpV(s.root(), dV, duv, 0, &err);
    EXPECT_EQ(err, 2);
    EXPECT_EQ(duv[0], 0.0);
    EXPECT_EQ(duv[1], 0.0);
    s.Su = {0, 0, 0};
    ks_dV_to_dpV(s.root(), dV, duv, 1, &err);
    EXPECT_EQ(err, 2);
    // Not finite, or missing.
    const double bad[3] = {1, std::numeric_limits<double>::quiet_NaN(), 0};
    ks_dV_to_dpV(t.root(), bad, duv, 0, &err);
    EXPECT_EQ(err, 2);
    ks_dV_to_dpV(nullptr, dV, duv, 0, &err);
    EXPECT_EQ(err, 2);
    ks_dV_to_dpV(t.root(), nullptr, duv, 0, &err);
    EXPECT_EQ(err, 2);
    ks_dV_to_dpV(t.root(), dV, nullptr, 0, &err);
    EXPECT_EQ(err, 2);
    ks_dV_to_dpV(t.root(), dV, duv, 0, nullptr);
    EXPECT_NEAR(duv[0] * 1.0 + duv[1] * 0.5, 1.0, 1e-15);
    EXPECT_NEAR(duv[1] * 2.0, 1.0, 1e-15);
}

// The directions of a touching pair carried to both parameter planes: each
// maps back onto its 3-D direction through the surface's own partials.
TEST(BranchDirections, BranchesMapToParameterDirections)
{
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr pl = plane({0, 1, 0}, unit({1, 0, 1}), unit({-1, 0, 1}));
    Tri a = eval(cyl.get(), 0.25, 0.5);
    Tri b = eval(pl.get(), 0.5 / std::sqrt(2.0), 0.5 / std::sqrt(2.0));
    double d1[3], d2[3];
    int err = 5;
    ASSERT_EQ(ks_dir_xsrf_tan(a.root(), b.root(), d1, d2, &err), 1);
    for (Tri *t : {&a, &b}) {
        double duv[2];
        ks_dV_to_dpV(t->root(), d1, duv, 0, &err);
        EXPECT_EQ(err, 0);
        const V3 back = add(mul(duv[0], t->Su), mul(duv[1], t->Sv));
        EXPECT_LT(len(add(back, mul(-1.0, {d1[0], d1[1], d1[2]}))), 1e-12);
    }
}

// Neither function asks for memory.
TEST(BranchDirections, AllocatesNothing)
{
    Tri A = height_form({1, 0, 0}, {0, 1, 0}, 0.5, 0, -0.5);
    Tri B = height_form({1, 0, 0}, {0, 1, 0}, 0, 0, 0);
    double d1[3], d2[3], duv[2];
    int err = 0;
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    EXPECT_EQ(ks_dir_xsrf_tan(A.root(), B.root(), d1, d2, &err), 2);
    ks_dV_to_dpV(A.root(), d1, duv, 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.refusals(), 0);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
