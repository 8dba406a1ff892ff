// Branches of a surface/surface intersection at a pole: the side tangent
// spline of a collapsed side and the branches leaving a pole of one surface,
// checked against the exact generators of a cone and great circles of a
// sphere.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "pole_fixtures.h"
#include "surface_fixtures.h"
#include "vec3.h"
#include "curve/analysis/spline_algebra.h"
#include "surface_intersect/resolution/pole_branches.h"

namespace {

using vec3::V3;
using vec3::cross;
using vec3::dot;
using vec3::unit;

V3 of(const double *p)
{
    return {p[0], p[1], p[2]};
}

// The plane O + u e1 + v e2 over [-2, 2]^2, cursor on its one patch.
SurfacePtr plane_through(const V3 &O, const V3 &e1, const V3 &e2)
{
    std::vector<double> pts;
    for (double v : {-2.0, 2.0})
        for (double u : {-2.0, 2.0})
            for (int k = 0; k < 3; ++k)
                pts.push_back(O[k] + u * e1[k] + v * e2[k]);
    SurfacePtr s = srftest::surface(3, 1, 1, {-2, 2}, {-2, 2}, pts);
    s->node = s->node0;
    return s;
}

bool crossing(const ks_xss_sing_pt *b)
{
    return b->sense != 0 && b->status == 1 && b->degen == 0 &&
           ((b->signA[0] == 1 && b->signA[1] == -1) || (b->signA[0] == -1 && b->signA[1] == 1));
}

std::vector<ks_xss_sing_pt *> records(ks_xss_sing_pt *list)
{
    std::vector<ks_xss_sing_pt *> out;
    for (ks_xss_sing_pt *b = list; b; b = b->next)
        out.push_back(b);
    return out;
}

// Unit direction from the cone's apex along the generator at angle a.
V3 generator(double a)
{
    return unit({std::cos(a), std::sin(a), 1.0});
}

} // namespace

// ------------------------------------------------------------ records

TEST_F(BalancedMemoryTest, BranchRecordsLinkOnlyBetweenNeighbours)
{
    ks_xss_sing_pt *a = ks_bld_xss_sing_pt(nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->status, 0);
    EXPECT_EQ(a->dir[0], 0.0);
    ks_xss_sing_pt *c = ks_bld_xss_sing_pt(a, nullptr);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    ks_xss_sing_pt *b = ks_bld_xss_sing_pt(a, c);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    // a's next is b now, not c: refused without allocating.
    const long before = mem.allocations();
    EXPECT_EQ(ks_bld_xss_sing_pt(a, c), nullptr);
    EXPECT_EQ(ks_bld_xss_sing_pt(nullptr, c), nullptr);
    EXPECT_EQ(mem.allocations(), before);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_xss_sing_pt(c, nullptr), nullptr);
    EXPECT_EQ(c->next, nullptr);
    EXPECT_EQ(ks_db_xss_sing_pt_lst(&b), 0);
}

// ------------------------------------------------------------ side tangents

// The side tangent spline is parallel to the derivative across the side:
// compared with a one-sided difference quotient of the independent
// evaluator, for the cone's apex (equal weights along the two rows) and the
// sphere's poles (weights differing: the quotient rule).
TEST(SideTangentSpline, ParallelToTheCrossDerivative)
{
    struct Case {
        const char *what;
        SurfacePtr s;
        int side;
    };
    std::vector<Case> cases;
    cases.push_back({"cone apex", anasrf::cone(0.0, 1.0), 0});
    cases.push_back({"sphere v-min", anasrf::sphere(), 0});
    cases.push_back({"sphere v-max", anasrf::sphere(), 2});
    for (Case &c : cases) {
        KsCountingMemory mem;
        ks_spline *T = ks_bs_srf_side_tan(c.s.get(), c.side);
        ASSERT_NE(T, nullptr) << c.what;
        EXPECT_EQ(T->rat, 0) << c.what;
        EXPECT_EQ(T->dim, 3) << c.what;
        const double v0 = c.side == 0 ? *c.s->node0->v : *c.s->noden->v;
        const double h = c.side == 0 ? 1e-6 : -1e-6;
        for (double u : {0.03, 0.2, 0.25, 0.4, 0.61, 0.9}) {
            double val[3];
            ASSERT_GE(ks_eval1_0(u, reinterpret_cast<ks_ob *>(T), val), 0);
            // Both points just off the side: the reference evaluator is not
            // asked for the collapsed row itself.
            const V3 P0 = srftest::eval(c.s.get(), u, v0 + 1e-3 * h),
                     P1 = srftest::eval(c.s.get(), u, v0 + h);
            const V3 d = unit({P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]});
            const V3 t = unit(of(val));
            EXPECT_NEAR(dot(t, d), 1.0, 1e-5) << c.what << " u " << u;
        }
        ks_ob *ob = reinterpret_cast<ks_ob *>(T);
        ks_delete(&ob);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
    SurfacePtr s = anasrf::cone(0.0, 1.0);
    EXPECT_EQ(ks_bs_srf_side_tan(s.get(), 4), nullptr);
    EXPECT_EQ(ks_bs_srf_side_tan(s.get(), -1), nullptr);
    EXPECT_EQ(ks_bs_srf_side_tan(nullptr, 0), nullptr);
}

// A spline whose control points (every coordinate) and knots, node by node.
std::vector<double> spline_numbers(const ks_spline *T)
{
    std::vector<double> out;
    for (const ks_cnode *c = T->node0; c && c->Pw; c = c->next) {
        out.insert(out.end(), c->Pw, c->Pw + KS_BS_DIMH(T));
        out.push_back(c->t ? *c->t : -1e300);
    }
    return out;
}

// Refusing each allocation in turn: null and nothing left, or (where a
// refused work block is recovered from) the very spline of a run without
// refusal.
TEST(SideTangentSpline, RefusedAllocationsLeaveNothing)
{
    for (const bool rational_rows : {false, true}) {
        SurfacePtr s = rational_rows ? anasrf::sphere() : anasrf::cone(0.0, 1.0);
        std::vector<double> truth;
        {
            ks_spline *T = ks_bs_srf_side_tan(s.get(), 0);
            ASSERT_NE(T, nullptr);
            truth = spline_numbers(T);
            ks_ob *ob = reinterpret_cast<ks_ob *>(T);
            ks_delete(&ob);
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_spline *T = ks_bs_srf_side_tan(s.get(), 0);
            if (mem.refusals() == 0) {
                ASSERT_NE(T, nullptr);
                ks_ob *ob = reinterpret_cast<ks_ob *>(T);
                ks_delete(&ob);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            if (T) {
                EXPECT_EQ(spline_numbers(T), truth) << k;
                ks_ob *ob = reinterpret_cast<ks_ob *>(T);
                ks_delete(&ob);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}

// ------------------------------------------------------------ one pole

// A plane through the cone's apex and its axis cuts it along two generators:
// two crossing branches whose directions are those generators leaving the
// apex, at the cone parameters of the generators, running straight up the
// v lines, with the cone's limit normals along them.
TEST(PoleBranches, ConeCutThroughItsApexGivesTheTwoGenerators)
{
    for (double deg : {30.0, 100.0, 200.0, 317.0}) {
        const double a = deg * M_PI / 180.0;
        SurfacePtr A = anasrf::cone(0.0, 1.0);
        const V3 e1 = {std::cos(a), std::sin(a), 0.0}, e2 = {0.0, 0.0, 1.0};
        SurfacePtr B = plane_through({0, 0, 0}, e1, e2);
        ks_snode *cursorA = A->node;
        int err = 7;
        ks_xss_sing_pt *list = ks_xss_at_singA(A.get(), 0, B.get(), 0.0, 0.0, &err);
        ASSERT_EQ(err, 0) << deg;
        EXPECT_EQ(A->node, cursorA) << "cursor put back";
        std::vector<ks_xss_sing_pt *> all = records(list);
        std::vector<ks_xss_sing_pt *> x;
        for (ks_xss_sing_pt *b : all)
            if (crossing(b))
                x.push_back(b);
        ASSERT_EQ(x.size(), 2u) << deg;
        const V3 g[2] = {generator(a), generator(a + M_PI)};
        bool met[2] = {false, false};
        for (ks_xss_sing_pt *b : x) {
            const V3 d = of(b->dir);
            const int k = dot(d, g[0]) > dot(d, g[1]) ? 0 : 1;
            met[k] = true;
            EXPECT_NEAR(dot(d, g[k]), 1.0, 1e-9) << deg;
            // The branch's cone parameter lies on that generator.
            EXPECT_EQ(b->uvA[1], 0.0);
            const V3 top = srftest::eval(A.get(), b->uvA[0], 0.5);
            EXPECT_NEAR(dot(unit(top), g[k]), 1.0, 1e-9) << deg;
            EXPECT_EQ(b->posA[1], -2);
            // Up the v line on the cone; on the plane along the generator.
            EXPECT_NEAR(b->duvA[0], 0.0, 1e-9) << deg;
            EXPECT_NEAR(b->duvA[1], 1.0, 1e-9) << deg;
            const V3 duvB = unit({dot(g[k], e1), dot(g[k], e2), 0.0});
            EXPECT_NEAR(b->duvB[0], duvB[0], 1e-9) << deg;
            EXPECT_NEAR(b->duvB[1], duvB[1], 1e-9) << deg;
            // Limit normal of the cone along the generator (the side of
            // Su x Sv), the plane's normal e1 x e2.
            const V3 nA = unit({g[k][0], g[k][1], -g[k][2]});
            EXPECT_NEAR(dot(of(b->nrmA), nA), 1.0, 1e-9) << deg;
            EXPECT_NEAR(dot(of(b->nrmB), cross(e1, e2)), 1.0, 1e-12) << deg;
            EXPECT_EQ(b->uvB[0], 0.0);
            EXPECT_EQ(b->uvB[1], 0.0);
            EXPECT_EQ(b->posB[0], 0);
            EXPECT_EQ(b->posB[1], 0);
            EXPECT_EQ(b->signB[0], 99);
            EXPECT_EQ(b->signB[1], 99);
            EXPECT_EQ(b->status, 1);
        }
        EXPECT_TRUE(met[0] && met[1]) << deg;
        // The two generators cross the plane in opposite senses.
        EXPECT_EQ(x[0]->sense, -x[1]->sense) << deg;
        ks_db_xss_sing_pt_lst(&list);
    }
}

// A plane touching the cone only at its apex: the cross direction never
// lies in its tangent plane, so there is no branch.
TEST(PoleBranches, PlaneTouchingOnlyTheApexGivesNoBranch)
{
    SurfacePtr A = anasrf::cone(0.0, 1.0);
    for (const V3 &e1 : {V3{1, 0, 0}, V3{1, 0, 0.5}}) {
        SurfacePtr B = plane_through({0, 0, 0}, unit(e1), {0, 1, 0});
        int err = 7;
        ks_xss_sing_pt *list = ks_xss_at_singA(A.get(), 0, B.get(), 0.0, 0.0, &err);
        EXPECT_EQ(err, 0);
        for (ks_xss_sing_pt *b = list; b; b = b->next)
            EXPECT_FALSE(crossing(b));
        EXPECT_EQ(list, nullptr);
        ks_db_xss_sing_pt_lst(&list);
    }
}

// A plane through the sphere's south pole and its axis: the great circle
// leaves the pole in the plane's two horizontal directions, along meridians
// (u constant), the quotient rule of the side tangent being exercised by the
// sphere's differing row weights.
TEST(PoleBranches, SpherePoleGivesTheGreatCircleDirections)
{
    for (double deg : {20.0, 135.0, 250.0}) {
        const double a = deg * M_PI / 180.0;
        SurfacePtr A = anasrf::sphere();
        const V3 e1 = {std::cos(a), std::sin(a), 0.0}, e2 = {0.0, 0.0, 1.0};
        SurfacePtr B = plane_through({0, 0, -1}, e1, e2);
        int err = 7;
        ks_xss_sing_pt *list = ks_xss_at_singA(A.get(), 0, B.get(), 0.0, 0.0, &err);
        ASSERT_EQ(err, 0) << deg;
        std::vector<ks_xss_sing_pt *> x;
        for (ks_xss_sing_pt *b : records(list))
            if (crossing(b))
                x.push_back(b);
        ASSERT_EQ(x.size(), 2u) << deg;
        const V3 g[2] = {e1, {-e1[0], -e1[1], 0.0}};
        bool met[2] = {false, false};
        for (ks_xss_sing_pt *b : x) {
            const V3 d = of(b->dir);
            const int k = dot(d, g[0]) > 0 ? 0 : 1;
            met[k] = true;
            EXPECT_NEAR(dot(d, g[k]), 1.0, 1e-9) << deg;
            EXPECT_NEAR(b->duvA[0], 0.0, 1e-7) << deg;
            EXPECT_NEAR(b->duvA[1], 1.0, 1e-9) << deg;
            EXPECT_NEAR(std::fabs(b->nrmA[2]), 1.0, 1e-9) << deg;
            // The meridian through the branch leaves the pole along dir.
            const V3 P = srftest::eval(A.get(), b->uvA[0], *A->node0->v + 1e-4);
            EXPECT_NEAR(dot(unit({P[0], P[1], P[2] + 1.0}), d), 1.0, 1e-6) << deg;
        }
        EXPECT_TRUE(met[0] && met[1]) << deg;
        ks_db_xss_sing_pt_lst(&list);
    }
}

TEST(PoleBranches, FailuresReportTheirCodes)
{
    SurfacePtr A = anasrf::cone(0.0, 1.0);
    SurfacePtr B = plane_through({0, 0, 0}, {1, 0, 0}, {0, 0, 1});
    int err = 0;
    // Outside B's current span.
    EXPECT_EQ(ks_xss_at_singA(A.get(), 0, B.get(), 2.5, 0.0, &err), nullptr);
    EXPECT_EQ(err, 5);
    // Not a collapsed side.
    err = 0;
    EXPECT_EQ(ks_xss_at_singA(A.get(), 2, B.get(), 0.0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_xss_at_singA(A.get(), 4, B.get(), 0.0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 1);
    // B's normal vanishes: a plane patch squashed onto a line.
    SurfacePtr flat = plane_through({0, 0, 0}, {1, 0, 0}, {1, 0, 0});
    err = 0;
    EXPECT_EQ(ks_xss_at_singA(A.get(), 0, flat.get(), 0.0, 0.0, &err), nullptr);
    EXPECT_EQ(err, 3);
}

// Refusing each allocation in turn: null with a code and nothing left (or
// the whole answer where the refusal was recovered from); once no
// allocation is refused, the two generators.
TEST(PoleBranches, RefusedAllocationsLeaveNothing)
{
    for (const bool sphere : {false, true}) {
        SurfacePtr A = sphere ? anasrf::sphere() : anasrf::cone(0.0, 1.0);
        SurfacePtr B = plane_through({0, 0, sphere ? -1.0 : 0.0}, unit({1, 2, 0}), {0, 0, 1});
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0;
            ks_xss_sing_pt *list = ks_xss_at_singA(A.get(), 0, B.get(), 0.0, 0.0, &err);
            if (mem.refusals() == 0) {
                EXPECT_EQ(err, 0);
                int n = 0;
                for (ks_xss_sing_pt *b = list; b; b = b->next)
                    n += crossing(b);
                EXPECT_EQ(n, 2);
                ks_db_xss_sing_pt_lst(&list);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            // A refused work block that the spline algebra recovers from
            // still gives the whole answer.
            if (list) {
                EXPECT_EQ(err, 0) << k;
                int n = 0;
                for (ks_xss_sing_pt *b = list; b; b = b->next)
                    n += crossing(b);
                EXPECT_EQ(n, 2) << k;
                ks_db_xss_sing_pt_lst(&list);
            } else {
                EXPECT_NE(err, 0) << k;
            }
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}

// ------------------------------------------------------------ common pole

namespace {

// Crossing signs of a record: two opposite non-zero entries.
bool opposite(const int *s)
{
    return (s[0] == 1 && s[1] == -1) || (s[0] == -1 && s[1] == 1);
}

// Unit direction from the pole of s on side (0 v-min, 2 v-max) to the point
// at edge parameter u a little inside the domain: the way the surface
// leaves the pole at u, from the independent evaluator.
V3 leaving(const ks_surface *s, int side, double u, double step)
{
    // The pole from the collapsed control row (the evaluator is half-open
    // at the domain's end).
    const ks_snode *row = s->node0;
    if (side == 2)
        while (row->vnext && row->vnext->Pw)
            row = row->vnext;
    const V3 P0 = of(row->Pw);
    const double v0 = side == 0 ? *s->node0->v : *s->noden->v;
    const double v1 = side == 0 ? v0 + step : v0 - step;
    const V3 P1 = srftest::eval(s, u, v1);
    return unit({P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]});
}

// Root of f on [a, b] (f(a), f(b) of opposite signs) by bisection.
template <class F> double bisect(F f, double a, double b)
{
    double fa = f(a);
    for (int i = 0; i < 200 && b - a > 1e-15; ++i) {
        const double m = 0.5 * (a + b), fm = f(m);
        if ((fm < 0) == (fa < 0)) {
            a = m;
            fa = fm;
        } else {
            b = m;
        }
    }
    return 0.5 * (a + b);
}

// The parameter directions of the intersection of a cone (pole on side 0)
// with the unit sphere about the origin, leaving the common pole at cone
// parameter uC and sphere parameter uS: the intersection point at cone
// parameter v = eps found by bisection, its sphere parameters by bisection
// on height and azimuth; the chords' parameter directions.
void cone_sphere_duv(const ks_surface *cone, double uC, const ks_surface *sphere, double uS,
                     double eps, double *duvC, double *duvS)
{
    auto off = [&](double u) {
        const V3 P = srftest::eval(cone, u, eps);
        return dot(P, P) - 1.0;
    };
    const double u = bisect(off, uC - 0.01, uC + 0.01);
    const V3 P = srftest::eval(cone, u, eps);
    const double v = bisect([&](double t) { return srftest::eval(sphere, 0.1, t)[2] - P[2]; },
                            *sphere->node0->v, 0.25);
    const double az = std::atan2(P[1], P[0]);
    const double w = bisect(
        [&](double t) {
            const V3 Q = srftest::eval(sphere, t, v);
            return std::remainder(std::atan2(Q[1], Q[0]) - az, 2 * M_PI);
        },
        uS - 0.02, uS + 0.02);
    const V3 dc = unit({u - uC, eps, 0.0}), ds = unit({w - uS, v - *sphere->node0->v, 0.0});
    duvC[0] = dc[0];
    duvC[1] = dc[1];
    duvS[0] = ds[0];
    duvS[1] = ds[1];
}

struct CommonPole {
    const char *what;
    SurfacePtr A, B;
    int sideA, sideB;
    std::vector<V3> dirs; // the common directions leaving the pole
    double step;          // inside the domain for the leaving directions
    int sphere = -1;      // which surface is the unit sphere (0 A, 1 B), else -1
};

// Two cones of half-angle 45 degrees with their apex at the origin, B
// turned by alpha about the horizontal axis at angle beta.
CommonPole two_cones(const char *what, double alpha_deg, double beta_deg, bool apexB_last)
{
    const double alpha = alpha_deg * M_PI / 180, beta = beta_deg * M_PI / 180;
    CommonPole c{what, polefix::cone45(false), polefix::cone45(apexB_last), 0,
                 apexB_last ? 2 : 0, {}, 0.5};
    polefix::move(c.B.get(), {std::cos(beta), std::sin(beta), 0.0}, alpha, {0, 0, 0});
    for (double a : polefix::common_generator_angles(alpha, beta))
        c.dirs.push_back(polefix::generator(a));
    return c;
}

// A cone turned by 60 degrees about y with its apex on the unit sphere's
// south pole: the cone's two horizontal generators, (cos b, +-sin b, 0)
// with cos b sin 60 = cos 45, leave the pole in the sphere's tangent plane.
CommonPole cone_on_sphere(bool sphere_first)
{
    SurfacePtr cone = polefix::cone45(false);
    polefix::move(cone.get(), {0, 1, 0}, M_PI / 3, {0, 0, -1});
    SurfacePtr sphere = anasrf::sphere();
    const double cb = M_SQRT1_2 / std::sin(M_PI / 3), sb = std::sqrt(1 - cb * cb);
    CommonPole c{sphere_first ? "sphere, cone" : "cone, sphere", nullptr, nullptr, 0, 0,
                 {{cb, sb, 0.0}, {cb, -sb, 0.0}}, 1e-5};
    c.sphere = sphere_first ? 0 : 1;
    c.A = sphere_first ? std::move(sphere) : std::move(cone);
    c.B = sphere_first ? std::move(cone) : std::move(sphere);
    return c;
}

std::vector<CommonPole> common_poles()
{
    std::vector<CommonPole> out;
    out.push_back(two_cones("cones 30 deg apart (projection)", 30, 90, false));
    out.push_back(two_cones("cones 30 deg, B's apex at v-max", 30, 90, true));
    out.push_back(two_cones("cones 60 deg apart (circles)", 60, 90, false));
    out.push_back(two_cones("cones 50 deg apart, oblique axis", 50, 33, false));
    out.push_back(cone_on_sphere(false));
    out.push_back(cone_on_sphere(true));
    return out;
}

} // namespace

// A pole of both surfaces: one branch for each common direction of their
// cones of directions, checked against the closed-form common generators;
// the parameters on either surface lead off the pole along that direction
// (independent evaluator), the branches run straight along the rulings of
// a cone, and the limit normals are those of the surfaces along the branch.
TEST(CommonPoleBranches, CommonDirectionsOfTheTwoCones)
{
    for (CommonPole &c : common_poles()) {
        ks_snode *cursorA = c.A->node, *cursorB = c.B->node;
        KsCountingMemory mem;
        int err = 7;
        ks_xss_sing_pt *list = ks_xss_at_singAB(c.A.get(), c.sideA, c.B.get(), c.sideB, &err);
        ASSERT_EQ(err, 0) << c.what;
        EXPECT_EQ(c.A->node, cursorA) << c.what;
        EXPECT_EQ(c.B->node, cursorB) << c.what;
        std::vector<ks_xss_sing_pt *> all = records(list);
        ASSERT_EQ(all.size(), c.dirs.size()) << c.what;
        std::vector<int> sense(c.dirs.size(), 0);
        for (ks_xss_sing_pt *b : all) {
            const V3 d = of(b->dir);
            size_t k = 0;
            for (size_t j = 1; j < c.dirs.size(); ++j)
                if (dot(d, c.dirs[j]) > dot(d, c.dirs[k]))
                    k = j;
            EXPECT_NEAR(dot(d, c.dirs[k]), 1.0, 1e-9) << c.what;
            EXPECT_EQ(sense[k], 0) << c.what << ": one record per direction";
            sense[k] = b->sense;
            EXPECT_EQ(b->status, 2);
            EXPECT_EQ(b->root, 99);
            EXPECT_EQ(b->degen, 0);
            EXPECT_NE(b->sense, 0) << c.what;
            EXPECT_TRUE(opposite(b->signA)) << c.what;
            EXPECT_TRUE(opposite(b->signB)) << c.what;
            // Pole points and their position codes.
            const double vA = c.sideA == 0 ? *c.A->node0->v : *c.A->noden->v;
            const double vB = c.sideB == 0 ? *c.B->node0->v : *c.B->noden->v;
            EXPECT_EQ(b->uvA[1], vA) << c.what;
            EXPECT_EQ(b->uvB[1], vB) << c.what;
            EXPECT_EQ(b->posA[1], c.sideA == 0 ? -2 : 2) << c.what;
            EXPECT_EQ(b->posB[1], c.sideB == 0 ? -2 : 2) << c.what;
            EXPECT_EQ(b->posA[0], 0) << c.what;
            EXPECT_EQ(b->posB[0], 0) << c.what;
            EXPECT_NEAR(dot(leaving(c.A.get(), c.sideA, b->uvA[0], c.step), c.dirs[k]), 1.0,
                        1e-6)
                << c.what;
            EXPECT_NEAR(dot(leaving(c.B.get(), c.sideB, b->uvB[0], c.step), c.dirs[k]), 1.0,
                        1e-6)
                << c.what;
            if (c.sphere < 0) {
                // Two cones meet along a common ruling: u constant.
                EXPECT_NEAR(b->duvA[0], 0.0, 1e-6) << c.what;
                EXPECT_NEAR(b->duvA[1], c.sideA == 0 ? 1.0 : -1.0, 1e-9) << c.what;
                EXPECT_NEAR(b->duvB[0], 0.0, 1e-6) << c.what;
                EXPECT_NEAR(b->duvB[1], c.sideB == 0 ? 1.0 : -1.0, 1e-9) << c.what;
            } else {
                // The curve bends off the cone's ruling: the parameter
                // directions of its short chords.
                double duvC[2], duvS[2];
                const bool sA = c.sphere == 0;
                cone_sphere_duv(sA ? c.B.get() : c.A.get(), sA ? b->uvB[0] : b->uvA[0],
                                sA ? c.A.get() : c.B.get(), sA ? b->uvA[0] : b->uvB[0], 1e-5,
                                duvC, duvS);
                const double *dA = sA ? duvS : duvC, *dB = sA ? duvC : duvS;
                EXPECT_NEAR(b->duvA[0], dA[0], 1e-3) << c.what;
                EXPECT_NEAR(b->duvA[1], dA[1], 1e-3) << c.what;
                EXPECT_NEAR(b->duvB[0], dB[0], 1e-3) << c.what;
                EXPECT_NEAR(b->duvB[1], dB[1], 1e-3) << c.what;
            }
            // The limit normals: unit, across the direction, and that of
            // the surface just off the pole along it (up to orientation).
            for (int s = 0; s < 2; ++s) {
                const ks_surface *S = s == 0 ? c.A.get() : c.B.get();
                const V3 n = of(s == 0 ? b->nrmA : b->nrmB);
                const double u = s == 0 ? b->uvA[0] : b->uvB[0];
                const int side = s == 0 ? c.sideA : c.sideB;
                const double v0 = side == 0 ? *S->node0->v : *S->noden->v;
                const double h = side == 0 ? 1e-3 : -1e-3;
                const V3 P = srftest::eval(S, u, v0 + h), Pu = srftest::eval(S, u + 1e-6, v0 + h),
                         Pv = srftest::eval(S, u, v0 + 2 * h);
                const V3 nTrue = unit(cross({Pu[0] - P[0], Pu[1] - P[1], Pu[2] - P[2]},
                                            {Pv[0] - P[0], Pv[1] - P[1], Pv[2] - P[2]}));
                EXPECT_NEAR(dot(n, n), 1.0, 1e-12) << c.what;
                EXPECT_NEAR(dot(n, c.dirs[k]), 0.0, 1e-9) << c.what;
                EXPECT_NEAR(std::fabs(dot(n, nTrue)), 1.0, 1e-4) << c.what << " surface " << s;
            }
        }
        // A mirror plane through both axes swaps the two common
        // directions: they cross in opposite senses.
        ASSERT_EQ(sense.size(), 2u);
        EXPECT_EQ(sense[0], -sense[1]) << c.what;
        ks_db_xss_sing_pt_lst(&list);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }
}

// A common direction on an interior knot: one record for the span ending
// there and one for the span starting there, with the same direction and
// parameters.  B turned so that one common generator is A's at 90 degrees
// (u = 0.25, a knot of A's side); by the symmetry of the pair the other one
// then lies on B's knot u = 0.75.
TEST(CommonPoleBranches, DirectionOnAKnotGivesARecordForEachSpan)
{
    const double alpha = 30 * M_PI / 180, w = std::acos(std::tan(alpha / 2));
    const double beta = M_PI - w; // one common generator at 90 degrees
    SurfacePtr A = polefix::cone45(false), B = polefix::cone45(false);
    polefix::move(B.get(), {std::cos(beta), std::sin(beta), 0.0}, alpha, {0, 0, 0});
    const std::vector<double> angles = polefix::common_generator_angles(alpha, beta);
    ASSERT_NEAR(angles[0], M_PI / 2, 1e-12);
    KsCountingMemory mem;
    int err = 7;
    ks_xss_sing_pt *list = ks_xss_at_singAB(A.get(), 0, B.get(), 0, &err);
    ASSERT_EQ(err, 0);
    std::vector<ks_xss_sing_pt *> onA, onB;
    for (ks_xss_sing_pt *b : records(list))
        (dot(of(b->dir), polefix::generator(angles[0])) > 0.999 ? onA : onB).push_back(b);
    EXPECT_EQ(onA.size(), 2u);
    EXPECT_EQ(onB.size(), 2u);
    for (int s = 0; s < 2; ++s) {
        const std::vector<ks_xss_sing_pt *> &set = s == 0 ? onA : onB;
        int codes = 0;
        for (ks_xss_sing_pt *b : set) {
            EXPECT_NEAR(dot(of(b->dir), polefix::generator(angles[s])), 1.0, 1e-9) << s;
            // The knot's side gets the span codes, the other side none.
            const int knot = s == 0 ? b->posA[0] : b->posB[0];
            const int free = s == 0 ? b->posB[0] : b->posA[0];
            codes += knot == 1 ? 1 : (knot == -1 ? 10 : 100);
            EXPECT_EQ(free, 0) << s;
            EXPECT_EQ(s == 0 ? b->uvA[0] : b->uvB[0], s == 0 ? 0.25 : 0.75) << s;
            EXPECT_EQ(b->uvA[0], set[0]->uvA[0]) << s;
            EXPECT_EQ(b->uvB[0], set[0]->uvB[0]) << s;
            EXPECT_EQ(b->status, 2);
            EXPECT_EQ(b->degen, 0);
        }
        EXPECT_EQ(codes, 11) << s << ": one record ending and one starting at the knot";
    }
    ks_db_xss_sing_pt_lst(&list);
    EXPECT_EQ(mem.live(), 0u);
}

// Cones sharing an apex with no common direction: null with err 0, whether
// a coordinate plane separates their direction boxes (axes opposite) or
// not (axes 120 degrees apart, 90 between the cones); sides that are not
// collapsed give their codes.
TEST(CommonPoleBranches, NoCommonDirectionAndFailureCodes)
{
    for (double deg : {180.0, 120.0}) {
        SurfacePtr A = polefix::cone45(false), B = polefix::cone45(false);
        polefix::move(B.get(), {0, 1, 0}, deg * M_PI / 180, {0, 0, 0});
        KsCountingMemory mem;
        int err = 7;
        EXPECT_EQ(ks_xss_at_singAB(A.get(), 0, B.get(), 0, &err), nullptr) << deg;
        EXPECT_EQ(err, 0) << deg;
        EXPECT_EQ(mem.live(), 0u) << deg;
    }
    SurfacePtr A = polefix::cone45(false), B = polefix::cone45(false);
    polefix::move(B.get(), {0, 1, 0}, M_PI / 6, {0, 0, 0});
    int err = 0;
    EXPECT_EQ(ks_xss_at_singAB(A.get(), 2, B.get(), 0, &err), nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_xss_at_singAB(A.get(), -1, B.get(), 0, &err), nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_xss_at_singAB(A.get(), 0, B.get(), 1, &err), nullptr);
    EXPECT_EQ(err, 2);
    err = 0;
    EXPECT_EQ(ks_xss_at_singAB(A.get(), 0, nullptr, 0, &err), nullptr);
    EXPECT_EQ(err, 2);
    // Two spheres whose poles' tangent planes agree: every direction of the
    // plane is common, there is no finite set of branches.
    SurfacePtr S1 = anasrf::sphere(), S2 = anasrf::sphere();
    err = 0;
    EXPECT_EQ(ks_xss_at_singAB(S1.get(), 0, S2.get(), 0, &err), nullptr);
    EXPECT_EQ(err, 3);
}

// Refusing each allocation in turn, on both ways of finding the common
// directions: null with a code and nothing left, or (where the refusal was
// recovered from) the whole answer; once nothing is refused, both branches.
TEST(CommonPoleBranches, RefusedAllocationsLeaveNothing)
{
    for (CommonPole &c : common_poles()) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = 0;
            ks_xss_sing_pt *list =
                ks_xss_at_singAB(c.A.get(), c.sideA, c.B.get(), c.sideB, &err);
            const bool done = mem.refusals() == 0;
            if (list || done) {
                EXPECT_EQ(err, 0) << c.what << " " << k;
                EXPECT_EQ(records(list).size(), c.dirs.size()) << c.what << " " << k;
                ks_db_xss_sing_pt_lst(&list);
            } else {
                EXPECT_NE(err, 0) << c.what << " " << k;
            }
            EXPECT_EQ(mem.live(), 0u) << c.what << " " << k;
            if (done)
                break;
        }
    }
}

// ------------------------------------------------------------ projection

// The cone's apex directions (cos a, sin a, 1) met with the plane z = 1 run
// round the unit circle; the directions negated give the same curve (the
// weight made positive at the start); null for a coordinate out of range.
TEST(CentralProjection, ConeDirectionsMeetZOneOnTheUnitCircle)
{
    SurfacePtr s = anasrf::cone(0.0, 1.0);
    KsCountingMemory mem;
    ks_spline *T = ks_bs_srf_side_tan(s.get(), 0);
    ASSERT_NE(T, nullptr);
    ks_spline *N = ks_bs_times_c(T, -1.0);
    ASSERT_NE(N, nullptr);
    for (ks_spline *src : {T, N}) {
        ks_spline *C = ks_bs_proj(src, 2);
        ASSERT_NE(C, nullptr);
        EXPECT_EQ(C->dim, 2);
        EXPECT_EQ(C->rat, -1);
        EXPECT_EQ(C->m, T->m);
        EXPECT_EQ(C->n, T->n);
        EXPECT_GT(C->node0->Pw[2], 0.0);
        for (double u : {0.0, 0.1, 0.3, 0.5, 0.77, 1.0}) {
            double xy[2], dir[3];
            ASSERT_GE(ks_eval1_0(u, reinterpret_cast<ks_ob *>(C), xy), 0);
            ASSERT_GE(ks_eval1_0(u, reinterpret_cast<ks_ob *>(T), dir), 0);
            EXPECT_NEAR(std::hypot(xy[0], xy[1]), 1.0, 1e-12) << u;
            EXPECT_NEAR(xy[0], dir[0] / dir[2], 1e-12) << u;
            EXPECT_NEAR(xy[1], dir[1] / dir[2], 1e-12) << u;
        }
        ks_ob *ob = reinterpret_cast<ks_ob *>(C);
        ks_delete(&ob);
    }
    EXPECT_EQ(ks_bs_proj(T, 3), nullptr);
    EXPECT_EQ(ks_bs_proj(T, -1), nullptr);
    ks_spline *W = ks_bs_dot_C(T, std::vector<double>{0, 0, 1}.data());
    ASSERT_NE(W, nullptr);
    EXPECT_EQ(ks_bs_proj(W, 0), nullptr) << "one dimension";
    for (ks_spline *p : {T, N, W}) {
        ks_ob *ob = reinterpret_cast<ks_ob *>(p);
        ks_delete(&ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}
