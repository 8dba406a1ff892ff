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
#include "surface_fixtures.h"
#include "vec3.h"
#include "curve/spline_algebra.h"
#include "surface_intersect/pole_branches.h"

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
