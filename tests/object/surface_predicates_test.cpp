// Surface predicates: spans, clamped ends, closedness and periodicity,
// collapsed sides and corners, parameters on knot lines, in the domain or on
// a pole, planarity, single Bezier patches and rationality.  Every test runs
// with a recording error hook that must stay silent.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "error_hooks.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "surface_fixtures.h"

namespace {

using V = std::vector<double>;

struct SurfacePredicates : SilentErrorHook {};

using Surface = SurfacePtr;
using srftest::control_point;
using srftest::cylinder;
using srftest::surface;

// A 3 x 3 biquadratic clamped patch over [0, 1]^2, z = a gentle bump; rows
// listed from v = 0, each from u = 0.
V bump_points()
{
    V p;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            p.push_back(i);
            p.push_back(j);
            p.push_back((i == 1 && j == 1) ? 0.5 : 0.0);
        }
    return p;
}

Surface bump() { return surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, bump_points()); }

const double kTolKnot = 1e-10;

// ------------------------------------------------------------ structure

TEST_F(SurfacePredicates, NonEmptySpans)
{
    V pts(5 * 2 * 2, 0.0);
    Surface s = surface(2, 2, 1, {0, 0, 1, 1, 2, 2}, {0, 1}, pts);
    ASSERT_TRUE(s);
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(ks_n_spu_in_srf(s.get()), 2); // the shared double knot is empty
    EXPECT_EQ(ks_n_spv_in_srf(s.get()), 1);
    // The same values in separate doubles count as a span.
    ks_snode *second_one = s->node0->unext->unext;
    second_one->u = nullptr;
    double separate = 1.0;
    for (ks_snode *n = second_one; n; n = n->vprev)
        n->u = &separate;
    for (ks_snode *n = second_one->vnext; n; n = n->vnext)
        n->u = &separate;
    EXPECT_EQ(ks_n_spu_in_srf(s.get()), 3);
    // Put the shared double back before the surface is freed.
    for (ks_snode *n = second_one; n; n = n->vprev)
        n->u = second_one->uprev->u;
    for (ks_snode *n = second_one->vnext; n; n = n->vnext)
        n->u = second_one->uprev->u;
    EXPECT_EQ(ks_n_spu_in_srf(nullptr), 0);
    EXPECT_EQ(ks_n_spv_in_srf(nullptr), 0);
}

TEST_F(SurfacePredicates, ClampedEndsAndMultiplicities)
{
    Surface b = bump();
    EXPECT_EQ(ks_q_srf_mek_u(b.get()), 1);
    EXPECT_EQ(ks_q_srf_mek_v(b.get()), 1);
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(ks_srf_mek_mult(b.get(), side), 2) << side;
    EXPECT_EQ(ks_srf_mek_mult(b.get(), 4), 0);
    EXPECT_EQ(ks_srf_mek_mult(b.get(), -1), 0);
    EXPECT_EQ(ks_srf_mek_mult(nullptr, 0), 0);

    // Unclamped in u (uniform knots beyond both ends), linear in v.
    Surface open = surface(3, 2, 1, {-1, 0, 1, 2, 3}, {0, 1}, V(4 * 2 * 3, 0.0));
    EXPECT_EQ(ks_q_srf_mek_u(open.get()), 0);
    EXPECT_EQ(ks_q_srf_mek_v(open.get()), 1); // degree 1
    EXPECT_EQ(ks_srf_mek_mult(open.get(), 3), 1);
    EXPECT_EQ(ks_srf_mek_mult(open.get(), 1), 1);
    EXPECT_EQ(ks_srf_mek_mult(open.get(), 0), 1);
    EXPECT_EQ(ks_q_srf_mek_u(nullptr), 0);
    EXPECT_EQ(ks_q_srf_mek_v(nullptr), 0);
}

// ------------------------------------------------------------ closedness

TEST_F(SurfacePredicates, CylinderClosedInU)
{
    Surface c = cylinder();
    ASSERT_TRUE(c);
    EXPECT_EQ(ks_q_srf_clsd_u(c.get()), 1);
    EXPECT_EQ(ks_q_srf_clsd_v(c.get()), 0);
    // One seam control point moved by 1e-5.
    control_point(c.get(), 8, 1)[1] += 1e-5;
    EXPECT_EQ(ks_q_srf_clsd_u(c.get()), 0);
    EXPECT_EQ(ks_q_srf_clsd_u_eps(c.get(), 1e-9), 1);
    EXPECT_EQ(ks_q_srf_clsd_u(nullptr), -1);

    Surface open = surface(3, 2, 1, {-1, 0, 1, 2, 3}, {0, 1}, V(4 * 2 * 3, 0.0));
    EXPECT_EQ(ks_q_srf_clsd_u(open.get()), -1); // not clamped in u
    EXPECT_EQ(ks_q_srf_clsd_u_eps(open.get(), 1.0), -1);
}

TEST_F(SurfacePredicates, SeamWeightsMustBeProportional)
{
    // Linear in u and v, rational in v; the two seam columns coincide.
    auto make = [](double w_far_top) {
        const V pts = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 1, 1, 0, 0, 1, w_far_top};
        return surface(3, 1, 1, {0, 1}, {0, 1}, pts, 0, 1);
    };
    Surface proportional = make(2.0); // columns (1, 1) and (2, 2)
    EXPECT_EQ(ks_q_srf_clsd_u_eps(proportional.get(), 1e-12), 1);
    Surface not_proportional = make(3.0);
    EXPECT_EQ(ks_q_srf_clsd_u_eps(not_proportional.get(), 1e-12), -2);
    EXPECT_EQ(ks_q_srf_clsd_u(not_proportional.get()), -1);
}

TEST_F(SurfacePredicates, PeriodicFlagsNeedUnsharedEndKnots)
{
    V pts(5 * 2 * 3, 0.0);
    Surface periodic = surface(3, 2, 1, {-1, 0, 1, 2, 3, 4}, {0, 1}, pts, 0, 0, 2, 0);
    EXPECT_EQ(ks_q_srf_u_per(periodic.get()), 1);
    EXPECT_EQ(ks_q_srf_v_per(periodic.get()), 0);
    periodic->formu = 1;
    EXPECT_EQ(ks_q_srf_u_per(periodic.get()), 0);

    Surface clamped = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, bump_points(), 0, 0, 2, 2);
    EXPECT_EQ(ks_q_srf_u_per(clamped.get()), 0);
    EXPECT_EQ(ks_q_srf_v_per(clamped.get()), 0);
    EXPECT_EQ(ks_q_srf_u_per(nullptr), 0);
}

// ------------------------------------------------------------ collapsed sides

TEST_F(SurfacePredicates, PoleFlagsDecideWithoutControlPoints)
{
    Surface s = bump(); // nothing collapsed
    s->polev = 3;
    EXPECT_EQ(ks_q_srf_sing(s.get(), 0), 1);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 2), 1);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 1), 0);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 3), 0);
    s->polev = 2;
    EXPECT_EQ(ks_q_srf_sing(s.get(), 0), 0);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 2), 1);
    s->polev = 0;
    s->poleu = 1;
    EXPECT_EQ(ks_q_srf_sing(s.get(), 3), 1);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 1), 0);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 0), 0);
    s->poleu = 0;
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(ks_q_srf_sing(s.get(), side), 0) << side;
    EXPECT_EQ(ks_q_srf_sing(s.get(), 4), 0);
    EXPECT_EQ(ks_q_srf_sing(s.get(), -1), 0);
    EXPECT_EQ(ks_q_srf_sing(nullptr, 0), 0);
}

TEST_F(SurfacePredicates, CollapsedSidesFromControlPoints)
{
    // Without flags, a clamped side whose control points coincide.
    V pts = bump_points();
    for (int i = 0; i < 3; ++i) { // the v start row onto (1, 0, 0)
        pts[3 * i] = 1;
        pts[3 * i + 1] = 0;
    }
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 0), 1);
    for (int side : {1, 2, 3})
        EXPECT_EQ(ks_q_srf_sing(s.get(), side), 0) << side;

    // The same row on a v-unclamped surface is no pole.
    V pts4(3 * 4 * 3, 0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 3; ++i) {
            pts4[3 * (3 * j + i)] = j == 0 ? 1 : i;
            pts4[3 * (3 * j + i) + 1] = j;
        }
    Surface u = surface(3, 2, 2, {0, 0, 1, 1}, {-1, 0, 1, 2, 3}, pts4);
    EXPECT_EQ(ks_q_srf_sing(u.get(), 0), 0);

    // The tolerance follows a valid box: diagonal times sqrt(KS_tol_mach).
    V spread = bump_points();
    spread[3] = 1e-7; // second point of the v start row, 1e-7 from the first
    spread[6] = 2e-7;
    Surface t = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, spread);
    EXPECT_EQ(ks_srf_mek_mult(t.get(), 0), 2);
    EXPECT_EQ(ks_q_srf_sing(t.get(), 0), 1); // without a box: KS_tol_dist
    t->box = ks_bld_mmbox(3);
    const double lo[3] = {0, 0, 0}, hi[3] = {2, 2, 0.5};
    for (int k = 0; k < 3; ++k) {
        t->box->min[k] = lo[k];
        t->box->max[k] = hi[k];
    }
    EXPECT_EQ(ks_q_srf_sing(t.get(), 0), 0);
    t->box->min[0] = 1; // stale box: back to KS_tol_dist
    t->box->max[0] = -1;
    EXPECT_EQ(ks_q_srf_sing(t.get(), 0), 1);
}

TEST_F(SurfacePredicates, DegenerateSegmentsAndCorners)
{
    V pts = bump_points();
    pts[3] = 0.5e-6; // the second point of the v start row near the first
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    EXPECT_EQ(ks_q_srf_sing(s.get(), 0), 0);
    EXPECT_EQ(ks_q_srf_sing_eps(s.get(), 0, 1e-6), 1);
    EXPECT_EQ(ks_q_srf_sing_eps(s.get(), 0, 1e-7), 0);
    EXPECT_EQ(ks_q_srf_sing_eps(s.get(), 0, 0.5e-6), 1); // at the tolerance
    EXPECT_EQ(ks_q_srf_sing_e(s.get(), 0), 1);
    EXPECT_EQ(ks_q_srf_sing_eps(s.get(), 2, 1e-6), 0);
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 0), 1); // the first two coincide
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 3), 0); // its first two are P00 and P01
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 2), 0);
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 1), 0);

    // A side flagged as a pole is a corner, not a segment.
    s->polev = 1;
    EXPECT_EQ(ks_q_srf_sing_eps(s.get(), 0, 1e-6), 0);
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 0), 1);
    EXPECT_EQ(ks_q_srf_sing_crnr(s.get(), 5), 0);
    EXPECT_EQ(ks_q_srf_sing_eps(nullptr, 0, 1.0), 0);
    EXPECT_EQ(ks_q_srf_sing_e(nullptr, 0), 0);
    EXPECT_EQ(ks_q_srf_sing_crnr(nullptr, 0), 0);

    // A zero weight on the side.
    V rpts;
    for (size_t k = 0; k < 9; ++k) {
        rpts.insert(rpts.end(), {double(k % 3), double(k / 3), 0.0, k == 7 ? 0.0 : 1.0});
    }
    Surface r = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, rpts, 1, 1);
    EXPECT_EQ(ks_q_srf_sing_eps(r.get(), 2, 1e-9), 1);
    EXPECT_EQ(ks_q_srf_sing_eps(r.get(), 0, 1e-9), 0);
}

TEST_F(SurfacePredicates, ParametersOnCollapsedSides)
{
    // Sides 0 and 3 both collapse onto the corner (0, 0, 0).
    V pts = bump_points();
    for (int k = 0; k < 3; ++k) {
        for (int c = 0; c < 3; ++c) {
            pts[3 * k + c] = 0;       // row v = 0
            pts[3 * (3 * k) + c] = 0; // column u = 0
        }
    }
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts);
    EXPECT_EQ(ks_q_srf_sing_uv(s.get(), 0, 0), 0); // side 0 first
    EXPECT_EQ(ks_q_srf_sing_uv(s.get(), 0, 0.5), 3);
    EXPECT_EQ(ks_q_srf_sing_uv(s.get(), 0.5, 0), 0);
    EXPECT_EQ(ks_q_srf_sing_uv(s.get(), 1, 0.5), -1);
    EXPECT_EQ(ks_q_srf_sing_uv(s.get(), 0.5, 0.5), -1);
    EXPECT_EQ(ks_q_srf_sing_uv(nullptr, 0, 0), -1);

    // Without pole flags the pole test answers 0 at once.
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 0, 0.5), 0);
    s->poleu = 1;
    s->polev = 1;
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 0, 0.5), 1);   // u start
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 0.5, 0), -1);  // v start
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 0.5, 0.5), 0);
    s->poleu = 2;
    s->polev = 2;
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 1, 0.5), 2);   // u end
    EXPECT_EQ(ks_q_srf_at_pole(s.get(), 0.5, 1), -2);  // v end
    EXPECT_EQ(ks_q_srf_at_pole(nullptr, 0, 0), 0);
}

// ------------------------------------------------------------ parameters

TEST_F(SurfacePredicates, ParameterInTheDomain)
{
    Surface s = surface(3, 2, 2, {2, 2, 3, 3}, {-1, -1, 1, 1}, bump_points());
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), 2, -1), 1);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), 3, 1), 1);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), 2.5, 0), 1);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), std::nextafter(2.0, -inf), 0), 0);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), std::nextafter(3.0, inf), 0), 0);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), 2.5, std::nextafter(-1.0, -inf)), 0);
    EXPECT_EQ(ks_q_srf_uv_act(s.get(), 2.5, std::nextafter(1.0, inf)), 0);
    EXPECT_EQ(ks_q_srf_uv_act(nullptr, 0, 0), 0);
}

TEST_F(SurfacePredicates, ParameterOnKnotLines)
{
    // Quadratic in u with knots 0, 0.4, 1; linear in v with knots 0, 0.5, 1.
    Surface s = surface(3, 2, 1, {0, 0, 0.4, 1, 1}, {0, 0.5, 1}, V(4 * 3 * 3, 0.0));
    ASSERT_TRUE(s);
    ks_snode *cursor = s->node0->vnext;
    s->node = cursor;
    struct Case {
        double u;
        int expected;
    } const u_cases[] = {
        {0.0, 1},
        {-0.5 * kTolKnot, 1},
        {-2 * kTolKnot, 0},
        {0.4, 1},
        {0.4 + 0.5 * kTolKnot, 1},
        {0.4 - 0.5 * kTolKnot, 1},
        {0.4 + 2 * kTolKnot, 0},
        {0.2, 0},
        {1.0, 1},
        {1 + 2 * kTolKnot, 0},
    };
    for (const Case &c : u_cases) {
        EXPECT_EQ(ks_q_srf_at_knotu(c.u, s.get()), c.expected) << c.u;
        EXPECT_EQ(s->node, cursor) << "cursor kept";
    }
    EXPECT_EQ(ks_q_srf_at_knotv(0.5, s.get()), 1);
    EXPECT_EQ(ks_q_srf_at_knotv(0.25, s.get()), 0);
    EXPECT_EQ(ks_q_srf_at_knotv(-2 * kTolKnot, s.get()), 0);
    EXPECT_EQ(ks_q_srf_at_knotv(1.0, s.get()), 1);
    EXPECT_EQ(s->node, cursor);
    EXPECT_EQ(ks_q_srf_at_knotu(0.0, nullptr), 0);
}

// ------------------------------------------------------------ planes, patches

TEST_F(SurfacePredicates, ParallelogramCells)
{
    struct Case {
        const char *name;
        V pts;
        int expected;
    } const cases[] = {
        {"unit square", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}, 1},
        {"parallelogram", {0, 0, 0, 2, 0, 0, 1, 1, 0, 3, 1, 0}, 1},
        {"trapezoid", {0, 0, 0, 3, 0, 0, 1, 1, 0, 2, 1, 0}, 0},
        {"twisted", {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 1}, 0},
    };
    for (const Case &c : cases) {
        Surface s = surface(3, 1, 1, {0, 1}, {0, 1}, c.pts);
        EXPECT_EQ(ks_q_pln_prll(s.get()), c.expected) << c.name;
    }
    EXPECT_EQ(ks_q_pln_prll(nullptr), 0);
}

TEST_F(SurfacePredicates, ControlPointsOnAPlane)
{
    V flat = bump_points();
    for (size_t k = 2; k < flat.size(); k += 3)
        flat[k] = 0.25;
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, flat);
    const double Q[3] = {5, 5, 0.25}, N[3] = {0, 0, 1};
    EXPECT_EQ(ks_q_srf_on_pln(s.get(), 1e-9, Q, N), 1);
    control_point(s.get(), 1, 2)[2] = 0.75; // 0.5 off the plane
    EXPECT_EQ(ks_q_srf_on_pln(s.get(), 0.5, Q, N), 1);
    EXPECT_EQ(ks_q_srf_on_pln(s.get(), 0.4999, Q, N), 0);
    EXPECT_EQ(ks_q_srf_on_pln(nullptr, 1.0, Q, N), 0);
}

TEST_F(SurfacePredicates, PlanarSurfaceWithItsNormal)
{
    V flat = bump_points();
    for (size_t k = 2; k < flat.size(); k += 3)
        flat[k] = 0.25;
    Surface s = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, flat);
    double Q[3], N[3];
    ASSERT_EQ(ks_q_srf_plnr(s.get(), 1e-9, Q, N), 1);
    EXPECT_NEAR(Q[0], 1.0, 1e-12);
    EXPECT_NEAR(Q[1], 1.0, 1e-12);
    EXPECT_NEAR(Q[2], 0.25, 1e-12);
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-12);
    Surface b = bump();
    EXPECT_EQ(ks_q_srf_plnr(b.get(), 1e-9, Q, N), 0);
    EXPECT_EQ(ks_q_srf_plnr(nullptr, 1e-9, Q, N), 0);
}

TEST_F(SurfacePredicates, SingleBezierPatch)
{
    Surface clamped = bump();
    EXPECT_EQ(ks_q_biBez(clamped.get()), 1);
    clamped->stype = 101;
    EXPECT_EQ(ks_q_biBez(clamped.get()), 0);
    clamped->stype = 102;
    EXPECT_EQ(ks_q_biBez(clamped.get()), 0);

    Surface unclamped = surface(3, 2, 2, {-1, 0, 1, 2}, {0, 0, 1, 1}, bump_points());
    ASSERT_EQ(unclamped->nu, 1);
    unclamped->stype = 103;
    EXPECT_EQ(ks_q_biBez(unclamped.get()), 0);
    unclamped->stype = 104;
    EXPECT_EQ(ks_q_biBez(unclamped.get()), 1);

    Surface two = surface(3, 1, 1, {0, 1, 2}, {0, 1}, V(3 * 2 * 3, 0.0));
    EXPECT_EQ(ks_q_biBez(two.get()), 0);
    EXPECT_EQ(ks_q_biBez(nullptr), 0);
}

TEST_F(SurfacePredicates, RationalWeights)
{
    auto make = [](int ratu, int ratv, double w) {
        const V pts = {0, 0, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, w};
        return surface(3, 1, 1, {0, 1}, {0, 1}, pts, ratu, ratv);
    };
    EXPECT_EQ(ks_q_srf_rat(make(1, 0, 1.0).get(), 1e-9), 0);
    EXPECT_EQ(ks_q_srf_rat(make(1, 0, 1.5).get(), 1e-9), 1);
    EXPECT_EQ(ks_q_srf_rat(make(1, 1, 1.5).get(), 0.6), 0);
    EXPECT_EQ(ks_q_srf_rat(make(0, 1, 1.5).get(), 1e-9), 0); // only ratu counts
    EXPECT_EQ(ks_q_srf_rat(make(-1, 0, 1.5).get(), 1e-9), 0);
    Surface plain = bump();
    EXPECT_EQ(ks_q_srf_rat(plain.get(), 1e-9), 0);
}

// ------------------------------------------------------------ forms per direction

TEST_F(SurfacePredicates, PeriodicInUOpenInV)
{
    // A quadratic ring, periodic in u, swept linearly in v.
    Surface s = srftest::periodic_ring();
    ASSERT_TRUE(s);
    int fu = -1, fv = -1;
    EXPECT_EQ(ks_q_srfp(s.get(), kTolKnot, 1e-6, &fu, &fv), 1);
    EXPECT_EQ(fu, 2);
    EXPECT_EQ(fv, 0);
    EXPECT_EQ(s->formu, 2);

    // A wrapped control point off: no longer periodic, and not closed.
    control_point(s.get(), 3, 1)[0] += 1e-3;
    EXPECT_EQ(ks_q_srfp(s.get(), kTolKnot, 1e-6, &fu, &fv), 0);
    EXPECT_EQ(fu, 0);
    EXPECT_EQ(fv, 0);
    EXPECT_EQ(s->formu, 2); // the form is restored
}

TEST_F(SurfacePredicates, ClampedCylinderIsClosedNotPeriodic)
{
    Surface c = cylinder();
    int fu = -1, fv = -1;
    EXPECT_EQ(ks_q_srfp(c.get(), kTolKnot, 1e-6, &fu, &fv), 1);
    EXPECT_EQ(fu, 1);
    EXPECT_EQ(fv, 0);
    Surface b = bump();
    EXPECT_EQ(ks_q_srfp(b.get(), kTolKnot, 1e-6, &fu, &fv), 0);
    EXPECT_EQ(fu, 0);
    EXPECT_EQ(fv, 0);
    EXPECT_EQ(ks_q_srfp(nullptr, kTolKnot, 1e-6, &fu, &fv), 0);
}

} // namespace
