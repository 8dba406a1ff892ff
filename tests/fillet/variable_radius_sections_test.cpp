// Variable-radius fillet sections checked against the exact ball: between
// two perpendicular planes the ball of radius r touching both has its
// centre at (r, y, r); around a cylinder standing on a plane the centre is
// at height 2 + r and 0.5 + r from the axis.  Contact tangents and centre
// speed against central differences of neighbouring sections.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "analytic_surfaces.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "height_fields.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface/elementary/plane_constructors.h"
#include "surface_construction/quadric_constructors.h"
#include "surface_fillet_bench_set.h"

namespace {

// z = 0 with normal +z over x in [-1, 5], y in [y0, y1].
ks_surface *floor_plane(double y0 = -1, double y1 = 11)
{
    const double P0[3] = {-1, y0, 0}, P1[3] = {5, y0, 0}, P2[3] = {-1, y1, 0};
    return ks_srf_pln(P0, P1, P2);
}

// x = 0 with normal +x over y in [-1, 11], z in [-1, 5].
ks_surface *wall_plane()
{
    const double P0[3] = {0, -1, -1}, P1[3] = {0, 11, -1}, P2[3] = {0, -1, 5};
    return ks_srf_pln(P0, P1, P2);
}

ks_curve *law_line(double t0, double t1, double r0, double r1)
{
    // A constant law is a line of zero length, which the curve builder
    // refuses; wrap the spline builder's line instead.
    const double a[1] = {r0}, b[1] = {r1};
    ks_spline *bs = ks_bs_line_t2pt(t0, t1, a, b, 1);
    return bs ? ks_crv_bs(bs) : nullptr;
}

ks_curve *spine_y(double t0, double t1)
{
    const double P[3] = {0, t0, 0}, Q[3] = {0, t1, 0};
    return ks_crv_line_t2pt(t0, t1, P, Q, 3);
}

struct Chain {
    as_vfi_ve *h = nullptr;
    ~Chain() { as_vfi_db_ve_loop(&h, 0); }
};

void unit(double *v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; ++i)
        v[i] /= l;
}

as_vfi_xse blank()
{
    as_vfi_xse x;
    std::memset(&x, 0, sizeof x);
    x.next = x.prev = &x;
    return x;
}

} // namespace

// r from 1 to 2 over [0, 10] along the y axis between z = 0 and x = 0.
TEST(VfiSections, BallBetweenTwoPlanesUnderALinearLaw)
{
    SurfacePtr A(floor_plane()), B(wall_plane());
    CurvePtr law(law_line(0, 10, 1, 2));
    Chain c;
    c.h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, spine_y(0, 10), nullptr, nullptr);
    ASSERT_TRUE(A && B && law && c.h);
    for (double u : {0.0, 2.5, 5.0, 7.5, 10.0}) {
        as_vfi_xse x = blank();
        ASSERT_EQ(as_vfi_xse_calc_u(c.h, law.get(), u, &x), 1) << u;
        const double r = 1 + 0.1 * u;
        EXPECT_EQ(x.u, u);
        EXPECT_NEAR(x.r, r, 1e-12);
        EXPECT_EQ(x.objA, A.get());
        EXPECT_EQ(x.objB, B.get());
        EXPECT_EQ(x.next, &x); // links untouched
        const double cen[3] = {r, u, r}, PA[3] = {r, u, 0}, PB[3] = {0, u, r};
        double TA[3] = {0.1, 1, 0}, TB[3] = {0, 1, 0.1};
        unit(TA);
        unit(TB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(x.cen[i], cen[i], 1e-7) << u;
            EXPECT_NEAR(x.PA[i], PA[i], 1e-7) << u;
            EXPECT_NEAR(x.PB[i], PB[i], 1e-7) << u;
            EXPECT_NEAR(x.TA[i], TA[i], 1e-7) << u;
            EXPECT_NEAR(x.TB[i], TB[i], 1e-7) << u;
        }
    }
    // Beyond the spine the spine and the law continue linearly.
    as_vfi_xse x = blank();
    ASSERT_EQ(as_vfi_xse_calc_u(c.h, law.get(), 10.5, &x), 1);
    EXPECT_NEAR(x.cen[0], 2.05, 1e-7);
    EXPECT_NEAR(x.cen[1], 10.5, 1e-7);
    // Past the floor's end there is no contact on it.
    EXPECT_EQ(as_vfi_xse_calc_u(c.h, law.get(), 12.0, &x), 0);
    EXPECT_EQ(as_vfi_xse_calc_u(c.h, law.get(), std::nan(""), &x), 0);
}

// A spine bending away from the fillet: at the start of an arc of radius
// rho in the plane x = 0 that turns towards +z, the ball centre (r, 0, r)
// lies beyond the arc's centre of curvature when r > rho, so the contact
// curve on A runs against the spine and the section is rejected.
TEST(VfiSections, ContactCurveAgainstTheSpineIsRejected)
{
    SurfacePtr A(floor_plane()), B(wall_plane());
    CurvePtr law(law_line(0, 100, 1, 1));
    struct Case {
        double rho;
        int found;
    } cases[] = {{0.5, 0}, {2.0, 1}, {4.0, 1}};
    for (const Case &k : cases) {
        const double s = std::sqrt(0.5);
        const double P0[3] = {0, 0, 0}, P1[3] = {0, k.rho * s, k.rho * (1 - s)},
                     P2[3] = {0, k.rho, k.rho};
        int err = 0;
        Chain c;
        c.h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, ks_crv_carc_3pt(P0, P1, P2, 3, &err),
                            nullptr, nullptr);
        ASSERT_TRUE(c.h && c.h->crv);
        double d[2];
        ASSERT_EQ(ks_domain(c.h->crv, d), 0);
        as_vfi_xse x = blank();
        EXPECT_EQ(as_vfi_xse_calc_u(c.h, law.get(), d[0], &x), k.found) << k.rho;
        if (k.found) {
            EXPECT_NEAR(x.cen[0], 1, 1e-7);
            EXPECT_NEAR(x.cen[1], 0, 1e-7);
            EXPECT_NEAR(x.cen[2], 1, 1e-7);
        }
    }
}

// Two pieces whose A supports are swapped: the piece holding u lists the
// floor that ends before the contact, so side A must come from the other
// piece through the pair search.
TEST(VfiSections, PairSearchTakesTheNeighbouringSupport)
{
    SurfacePtr A1(floor_plane(-1, 5)), A2(floor_plane(5, 11)), B(wall_plane());
    CurvePtr law(law_line(0, 10, 1, 1));
    Chain c;
    c.h = as_vfi_ve_bld(nullptr, A2.get(), B.get(), 1, 1, spine_y(0, 5), nullptr, nullptr);
    ASSERT_TRUE(as_vfi_ve_bld(c.h, A1.get(), B.get(), 1, 1, spine_y(5, 10), nullptr, nullptr));
    as_vfi_xse x = blank();
    ASSERT_EQ(as_vfi_xse_calc_u(c.h, law.get(), 3.0, &x), 1);
    EXPECT_EQ(x.objA, A1.get());
    EXPECT_NEAR(x.PA[0], 1, 1e-7);
    EXPECT_NEAR(x.PA[1], 3, 1e-7);
    ASSERT_EQ(as_vfi_xse_calc_u(c.h, law.get(), 8.0, &x), 1);
    EXPECT_EQ(x.objA, A2.get());
}

namespace {

// Fillet around the cylinder of the benchmark set standing on z = 2, the
// radius growing from 0.2 to 0.3 along half of the base circle.
struct CylinderCase {
    SurfacePtr plane = sfil_bench::top_face();
    SurfacePtr cyl = sfil_bench::cylinder();
    CurvePtr law;
    Chain c;
    double d[2] = {0, 0};

    double r0, r1;
    explicit CylinderCase(double a = 0.2, double b = 0.3) : r0(a), r1(b)
    {
        const int sideB = sfil_bench::outward(cyl.get()) > 0 ? 1 : -1;
        const double P0[3] = {1.5, 1, 2}, P1[3] = {1, 1.5, 2}, P2[3] = {0.5, 1, 2};
        int err = 0;
        c.h = as_vfi_ve_bld(nullptr, plane.get(), cyl.get(), 1, sideB,
                            ks_crv_carc_3pt(P0, P1, P2, 3, &err), nullptr, nullptr);
        if (c.h && c.h->crv && ks_domain(c.h->crv, d) == 0)
            law.reset(law_line(d[0], d[1], r0, r1));
    }
    double r(double u) const { return r0 + (r1 - r0) * (u - d[0]) / (d[1] - d[0]); }
};

} // namespace

// The centre tangent is exact when the radius is constant; with a growing
// radius only its length (the speed asked for) is checked, since the
// radius term enters with the contact direction's own scale.
TEST(VfiSections, CylinderOnPlaneCentreTangentsAndSpeed)
{
  for (double r1 : {0.3, 0.2}) {
    CylinderCase k(0.2, r1);
    ASSERT_TRUE(k.plane && k.cyl && k.law && k.c.h);
    const double h = 1e-5 * (k.d[1] - k.d[0]);
    for (double f : {0.1, 0.5, 0.9}) {
        const double u = k.d[0] + f * (k.d[1] - k.d[0]);
        as_vfi_xse x = blank(), xm = blank(), xp = blank();
        ASSERT_EQ(as_vfi_xse_calc_u(k.c.h, k.law.get(), u, &x), 1) << f;
        ASSERT_EQ(as_vfi_xse_calc_u(k.c.h, k.law.get(), u - h, &xm), 1) << f;
        ASSERT_EQ(as_vfi_xse_calc_u(k.c.h, k.law.get(), u + h, &xp), 1) << f;
        const double r = k.r(u);
        // Exact centre: in the spine's normal plane (which holds the axis).
        double S[3];
        ASSERT_GE(ks_eval1_0(u, k.c.h->crv, S), 0);
        const double ax = S[0] - 1, ay = S[1] - 1, al = std::hypot(ax, ay);
        EXPECT_NEAR(x.cen[0], 1 + (0.5 + r) * ax / al, 1e-7) << f;
        EXPECT_NEAR(x.cen[1], 1 + (0.5 + r) * ay / al, 1e-7) << f;
        EXPECT_NEAR(x.cen[2], 2 + r, 1e-7) << f;
        EXPECT_NEAR(x.PA[2], 2, 1e-9);
        EXPECT_NEAR(std::hypot(x.PB[0] - 1, x.PB[1] - 1), 0.5, 1e-7);
        // Contact tangents against central differences of the contacts.
        double dA[3], dB[3], dC[3];
        for (int i = 0; i < 3; ++i) {
            dA[i] = xp.PA[i] - xm.PA[i];
            dB[i] = xp.PB[i] - xm.PB[i];
            dC[i] = xp.cen[i] - xm.cen[i];
        }
        unit(dA);
        unit(dB);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(x.TA[i], dA[i], 1e-5) << f;
            EXPECT_NEAR(x.TB[i], dB[i], 1e-5) << f;
        }
        // Centre speed scaling.
        ASSERT_EQ(as_vfi_xse_set_derivs(&x, k.law.get(), 3.0), 1);
        EXPECT_NEAR(x.r, r, 1e-12);
        EXPECT_NEAR(x.dr, (r1 - 0.2) / (k.d[1] - k.d[0]), 1e-12);
        const double sp = std::sqrt(x.dcen[0] * x.dcen[0] + x.dcen[1] * x.dcen[1] + x.dcen[2] * x.dcen[2]);
        EXPECT_NEAR(sp, 3.0, 1e-9);
        unit(dC);
        if (r1 == 0.2) {
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(x.dcen[i] / 3.0, dC[i], 1e-5) << f;
        }
    }
  }
}

TEST(VfiSections, ContactDerivativesDefaultWhenNormalsFail)
{
    const double uv[2] = {0.5, 0.5}, S[3] = {0, 0, 0}, T[3] = {0, 1, 0}, K[3] = {0, 0, 0};
    double duvA[2] = {9, 9}, TA[3] = {9, 9, 9}, duvB[2] = {9, 9}, TB[3] = {9, 9, 9};
    EXPECT_EQ(as_vfi_set_duv_dV(nullptr, 1, uv, nullptr, 1, uv, 1, 0, S, T, K, duvA, TA, duvB, TB), -1);
    EXPECT_EQ(duvA[0], 1.0);
    EXPECT_EQ(duvA[1], 0.0);
    EXPECT_EQ(duvB[0], 1.0);
    EXPECT_EQ(TA[0], 1.0);
    EXPECT_EQ(TA[1], 0.0);
    EXPECT_EQ(TB[2], 0.0);
}

namespace {

struct Ring {
    as_vfi_xse *h = nullptr;
    int count = 0;
    ~Ring() { as_vfi_db_xse_loop(&h); }
    bool add(as_vfi_ve *ve, ks_ob *law, double u)
    {
        as_vfi_xse x = blank();
        if (!as_vfi_xse_calc_u(ve, law, u, &x))
            return false;
        as_vfi_xse *n = as_vfi_bld_xse_from_xse(h ? h->prev : nullptr, &x);
        if (!n)
            return false;
        if (!h)
            h = n;
        ++count;
        return true;
    }
    std::vector<double> us() const
    {
        std::vector<double> v;
        const as_vfi_xse *s = h;
        do {
            v.push_back(s->u);
            s = s->next;
        } while (s != h);
        return v;
    }
};

} // namespace

struct VfiDensify : BalancedMemoryTest {};

TEST_F(VfiDensify, UniformAndSpacingModes)
{
    SurfacePtr A(floor_plane()), B(wall_plane());
    CurvePtr law(law_line(0, 10, 1, 2));
    Chain c;
    c.h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, spine_y(0, 10), nullptr, nullptr);
    ASSERT_TRUE(c.h);
    struct Case {
        std::vector<double> start;
        int mode, param;
        std::vector<double> after;
    } cases[] = {
        {{0, 10}, 1, 1, {0, 10}},                     // one part: nothing
        {{0, 10}, 1, 4, {0, 2.5, 5, 7.5, 10}},        // uniform
        {{0, 5, 10}, 1, 2, {0, 5, 10}},               // present section not duplicated
        {{0, 5 + 0.5e-10, 10}, 1, 2, {0, 5 + 0.5e-10, 10}}, // within the knot tolerance
        {{0, 10}, 3, 4, {0, 2, 4, 6, 8, 10}},         // parts no longer than 2.5
        {{0, 1, 10}, 3, 2, {0, 1, 5.5, 10}},          // short interval kept whole
        {{0, 10}, 2, 5, {0, 10}},                     // straight contacts: nothing
    };
    for (const Case &k : cases) {
        Ring ring;
        for (double u : k.start)
            ASSERT_TRUE(ring.add(c.h, law.get(), u));
        const int before = ring.count;
        int param = k.param;
        const int added = as_vfi_xse_densify(c.h, law.get(), &ring.count, ring.h, k.mode, 1e-6, &param);
        EXPECT_EQ(added, static_cast<int>(k.after.size() - k.start.size())) << k.mode << " " << k.param;
        EXPECT_EQ(ring.count, before + added);
        const std::vector<double> got = ring.us();
        ASSERT_EQ(got.size(), k.after.size()) << k.mode << " " << k.param;
        for (size_t i = 0; i < got.size(); ++i)
            EXPECT_NEAR(got[i], k.after[i], 1e-12);
    }
    A.reset();
    B.reset();
    law.reset();
    as_vfi_db_ve_loop(&c.h, 0);
}

// Around the cylinder the contacts curve, so a tight chord tolerance
// bisects: depth limit 0 allows exactly one level, a deeper limit more,
// and each new section lies between its neighbours.
TEST_F(VfiDensify, AdaptiveBisectionDepth)
{
    {
        CylinderCase k;
        ASSERT_TRUE(k.law && k.c.h);
        struct Case {
            int depth;
            int added;
        } cases[] = {{0, 2}, {1, 6}};
        for (const Case &d : cases) {
            Ring ring;
            ASSERT_TRUE(ring.add(k.c.h, k.law.get(), k.d[0]));
            ASSERT_TRUE(ring.add(k.c.h, k.law.get(), 0.5 * (k.d[0] + k.d[1])));
            ASSERT_TRUE(ring.add(k.c.h, k.law.get(), k.d[1]));
            int param = d.depth;
            EXPECT_EQ(as_vfi_xse_densify(k.c.h, k.law.get(), &ring.count, ring.h, 2, 1e-9, &param), d.added);
            const std::vector<double> us = ring.us();
            for (size_t i = 1; i < us.size(); ++i)
                EXPECT_LT(us[i - 1], us[i]);
            // A loose tolerance accepts every chord.
            int deep = 5;
            EXPECT_EQ(as_vfi_xse_densify(k.c.h, k.law.get(), &ring.count, ring.h, 2, 10.0, &deep), 0);
        }
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST_F(VfiDensify, RefusedMemoryAddsNothingAndLeaksNothing)
{
    SurfacePtr A(floor_plane()), B(wall_plane());
    CurvePtr law(law_line(0, 10, 1, 2));
    Chain c;
    c.h = as_vfi_ve_bld(nullptr, A.get(), B.get(), 1, 1, spine_y(0, 10), nullptr, nullptr);
    Ring ring;
    ASSERT_TRUE(ring.add(c.h, law.get(), 0));
    ASSERT_TRUE(ring.add(c.h, law.get(), 10));
    for (int mode : {1, 3}) {
        mem.refuse_allocations(true);
        int param = 4;
        const int added = as_vfi_xse_densify(c.h, law.get(), &ring.count, ring.h, mode, 1e-6, &param);
        mem.refuse_allocations(false);
        EXPECT_EQ(added, 0);
        EXPECT_EQ(ring.count, 2);
        EXPECT_EQ(ring.us().size(), 2u);
    }
    as_vfi_db_xse_loop(&ring.h);
    as_vfi_db_ve_loop(&c.h, 0);
    A.reset();
    B.reset();
    law.reset();
}

// A ball resting on the top pole of the unit sphere about the origin and
// against the wall x = -r: its centre is (0, 0, 1 + r) and it touches the
// sphere at the pole, where the sphere's partials collapse.
TEST(VfiSections, ContactAtASpherePole)
{
    int err = 0;
    const double C[3] = {0, 0, 0};
    SurfacePtr sph(ks_srf_sph(C, 1.0, &err));
    const double r = 0.5;
    const double W0[3] = {-r, -3, -3}, W1[3] = {-r, 3, -3}, W2[3] = {-r, -3, 3};
    SurfacePtr wall(ks_srf_pln(W0, W1, W2));
    ASSERT_TRUE(sph && wall);
    // Sphere side: the ball outside (along the outward normal).
    double P[3], N[3], d[4];
    ASSERT_EQ(ks_domain(sph.get(), d), 0);
    ASSERT_GE(ks_eval2_0normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), sph.get(), 1, P, N), 0);
    const int sideA = (P[0] * N[0] + P[1] * N[1] + P[2] * N[2]) > 0 ? 1 : -1;
    CurvePtr law(law_line(-10, 10, r, r));
    const double S0[3] = {-r, -1, 1}, S1[3] = {-r, 1, 1};
    Chain c;
    c.h = as_vfi_ve_bld(nullptr, sph.get(), wall.get(), sideA, 1, ks_crv_line_t2pt(-1, 1, S0, S1, 3),
                        nullptr, nullptr);
    ASSERT_TRUE(c.h);
    as_vfi_xse x = blank();
    ASSERT_EQ(as_vfi_xse_calc_u(c.h, law.get(), 0.0, &x), 1);
    EXPECT_NEAR(x.cen[0], 0, 1e-6);
    EXPECT_NEAR(x.cen[1], 0, 1e-6);
    EXPECT_NEAR(x.cen[2], 1 + r, 1e-6);
    EXPECT_NEAR(x.PA[2], 1, 1e-6);
    EXPECT_NEAR(x.PB[0], -r, 1e-9);
}

namespace {

// A nearest-foot case: a support, a point, and the point's distance from
// the support by an independent truth, which may lie above the true one by
// up to below (a dense sample) but never under it.
struct FootCase {
    const char *name;
    SurfacePtr srf;
    double X[3];
    std::function<double(const double *)> truth;
    double below;
};

// The smallest distance of X from the height field over a dense grid of its
// own evaluation: never below the true distance, and close above it.
double grid_distance(const hfield::HeightField &h, const double *X, int n)
{
    double best = INFINITY;
    for (int i = 0; i <= n; ++i)
        for (int j = 0; j <= n; ++j) {
            const double u = double(i) / n, v = double(j) / n;
            best = std::fmin(best, std::hypot(u - X[0], v - X[1], h.height(u, v) - X[2]));
        }
    return best;
}

// Two hills on a flat field, one on each side of x = 0.5 (the left one the
// taller), over [0, 1]^2 in the height field's form, so that its own
// evaluation gives the truth.  Seen from a point low between them, each
// hill's flank holds a foot, a minimum of the distance: local steps from
// the right hill settle on the right flank (near x = 0.62), not on the
// nearest, the left one.
hfield::HeightField two_hills()
{
    std::mt19937 rng(1);
    hfield::HeightField h(rng, 5, 5, 0.0);
    h.uk = h.vk = {0, 0, 0, 0.2, 0.4, 0.6, 0.8, 1, 1, 1};
    h.z.assign(64, 0.0);
    for (int j : {3, 4}) {
        h.z[static_cast<size_t>(8 * j + 2)] = 0.6;
        h.z[static_cast<size_t>(8 * j + 5)] = 0.5;
    }
    return h;
}

} // namespace

// The foot that starts a section's solve must be the nearest of all from
// wherever the search starts: on free-form supports the local search from
// a start across the support settles on a foot of another branch (so they
// go to the global search), and on analytic ones a local answer stands
// only where the closed form proves it nearest.  Every start of a grid
// over the domain must give the distance of the closed form or of a dense
// sample of the support's own evaluation.
TEST(VfiSections, NearestFootIsTheNearestFromAnyStart)
{
    std::mt19937 rng(20261215);
    const hfield::HeightField wavy(rng, 6, 6, 0.25), hills = two_hills();
    int err = 0;
    const double C[3] = {0, 0, 0};
    auto torus_dist = [](const double *X) {
        return std::fabs(std::hypot(std::hypot(X[0], X[1]) - 2, X[2]) - 0.5);
    };
    std::vector<FootCase> cases;
    cases.push_back({"torus, outside the tube", anasrf::torus(2, 0.5), {2.9, 0.4, 0.3}, torus_dist, 1e-9});
    cases.push_back({"torus, in the hole", anasrf::torus(2, 0.5), {0.3, -0.2, 0.1}, torus_dist, 1e-9});
    cases.push_back({"cylinder, outside", sfil_bench::cylinder(), {1.2, 1.8, 1.0},
                     [](const double *X) {
                         return std::fabs(std::hypot(X[0] - 1, X[1] - 1) - sfil_bench::kRadius);
                     },
                     1e-9});
    cases.push_back({"sphere, inside", SurfacePtr(ks_srf_sph(C, 1.0, &err)), {0.2, -0.3, 0.25},
                     [](const double *X) { return 1 - std::hypot(X[0], X[1], X[2]); }, 1e-9});
    cases.push_back({"wavy height field", wavy.surface(), {0.55, 0.45, 0.45},
                     [&wavy](const double *X) { return grid_distance(wavy, X, 600); }, 1e-4});
    cases.push_back({"between two hills", hills.surface(), {0.5, 0.5, 0.2},
                     [&hills](const double *X) { return grid_distance(hills, X, 600); }, 1e-4});
    cases.push_back({"beside the left hill", hills.surface(), {0.45, 0.5, 0.25},
                     [&hills](const double *X) { return grid_distance(hills, X, 600); }, 1e-4});
    for (const FootCase &k : cases) {
        ASSERT_TRUE(k.srf) << k.name;
        double d[4];
        ASSERT_EQ(ks_domain(k.srf.get(), d), 0) << k.name;
        const double truth = k.truth(k.X);
        for (double fu : {0.02, 0.35, 0.5, 0.63, 0.8, 0.98})
            for (double fv : {0.02, 0.5, 0.98}) {
                double uv[2] = {d[0] + fu * (d[2] - d[0]), d[1] + fv * (d[3] - d[1])}, Q[3];
                ASSERT_TRUE(as_vfi_nearest_foot(k.srf.get(), k.X, uv)) << k.name;
                ASSERT_GE(ks_eval2_0(uv[0], uv[1], k.srf.get(), Q), 0) << k.name;
                const double e[3] = {Q[0] - k.X[0], Q[1] - k.X[1], Q[2] - k.X[2]};
                const double dist = std::sqrt(e[0] * e[0] + e[1] * e[1] + e[2] * e[2]);
                EXPECT_LE(dist, truth + 1e-7) << k.name << " from (" << fu << ", " << fv << ")";
                EXPECT_GE(dist, truth - k.below) << k.name << " from (" << fu << ", " << fv << ")";
            }
    }
}
