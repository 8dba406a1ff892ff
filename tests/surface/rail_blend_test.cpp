// Rail blends: the control net of a blend between two planes worked out by
// hand, cross-sections leaving and reaching the planes tangentially, blend
// edges on curved rails checked against the circles they follow, the
// refinement depth cap, and failures that build nothing and free everything.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface/blends/rail_blend.h"
#include "surface_fixtures.h"

namespace {

using Vec = std::vector<double>;

const double kRoot2 = std::sqrt(2.0);

// The plane z = 0 as (u, v, 0) over [-1, 2] x [-1, 2] (lo, hi given).
SurfacePtr plane_z0(double lo = -1, double hi = 2)
{
    return srftest::surface(3, 1, 1, {lo, hi}, {lo, hi},
                            {lo, lo, 0, hi, lo, 0, lo, hi, 0, hi, hi, 0});
}

// The plane x = 1 as (1, v, u) over [-1, 2] x [-1, 2].
SurfacePtr plane_x1()
{
    return srftest::surface(3, 1, 1, {-1, 2}, {-1, 2},
                            {1, -1, -1, 1, -1, 2, 1, 2, -1, 1, 2, 2});
}

// A straight parameter-space rail from a to b over [t0, t1].
SplinePtr line_rail(Vec a, Vec b, double t0 = 0, double t1 = 1)
{
    return SplinePtr(make_spline(2, 1, {t0, t1}, {a, b}));
}

// A full circle of radius r about the origin in parameter space, counter-
// clockwise from (r, 0), four rational quadratic arcs over [0, 1].
SplinePtr circle_rail(double r)
{
    const anasrf::Circle c = anasrf::circle(4);
    std::vector<std::vector<double>> pts;
    for (size_t i = 0; i < c.x.size(); ++i)
        pts.push_back({r * c.x[i], r * c.y[i], c.w[i]});
    return SplinePtr(make_spline(2, 2, c.knots, pts, 1));
}

// The blend at (u, v) from its stored knots and control points alone, the
// domain ends taken a hair inside.
Vec at(const ks_surface *s, double u, double v)
{
    const double ue = *s->noden->u, ve = *s->noden->v;
    if (u >= ue)
        u = ue - 1e-12;
    if (v >= ve)
        v = ve - 1e-12 * (1 + std::fabs(ve));
    return srftest::eval(s, u, v);
}

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The unit direction of the cross-section at u (0 or 1), by a second-order
// one-sided difference into the domain.
Vec cross_direction(const ks_surface *s, double u, double v)
{
    const double h = u == 0 ? 1e-5 : -1e-5;
    const Vec a = at(s, u, v), b = at(s, u + h, v), c = at(s, u + 2 * h, v);
    Vec d(3);
    for (int k = 0; k < 3; ++k)
        d[k] = (-3 * a[k] + 4 * b[k] - c[k]) / (2 * h);
    const double n = std::sqrt(dot(d, d));
    for (double &x : d)
        x /= n;
    return d;
}

int strips(const ks_surface *s) { return (s->nv + s->mv - 1) / 3; }

// The blend's edge at u start (column 0) or u end (column 3) as the chain of
// cubic Bezier strips its v knots make (every knot triple, checked), each
// strip evaluated by the Bernstein form from its four rows.
struct Edge {
    Vec knots, pts;
    int column;
    Edge(const ks_surface *s, int col) : knots(srftest::v_knots(s)), pts(srftest::points(s)), column(col)
    {
        EXPECT_EQ(knots.size() % 3, 0u);
        for (size_t k = 0; k + 2 < knots.size(); k += 3)
            EXPECT_TRUE(knots[k] == knots[k + 1] && knots[k] == knots[k + 2]) << k;
    }
    Vec operator()(double v) const
    {
        const size_t n = knots.size() / 3 - 1; // strips
        size_t k = 0;
        while (k + 1 < n && v > knots[3 * (k + 1)])
            ++k;
        const double a = knots[3 * k], b = knots[3 * k + 3];
        const double x = (v - a) / (b - a), w = 1 - x;
        const double bern[4] = {w * w * w, 3 * x * w * w, 3 * x * x * w, x * x * x};
        Vec P(3, 0.0);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 3; ++c)
                P[c] += bern[r] * pts[((3 * k + r) * 4 + column) * 3 + c];
        return P;
    }
};

// The blend from the rail (0, t) on z = 0 to the rail (1, t) on x = 1: its
// edges are the lines (0, t, 0) and (1, t, 1), both rails straight and
// uniform, the gap sqrt 2 throughout and the cross directions (1, 0, 0) and
// (0, 0, 1).
struct PlanesCase {
    SurfacePtr s1 = plane_z0(), s2 = plane_x1();
    SplinePtr r1 = line_rail({0, 0}, {0, 1}), r2 = line_rail({1, 0}, {1, 1});
    ks_surface *blend(int flip1 = 0, int flip2 = 0, double tol = 1e-4)
    {
        return ks_srf_rail_blend(s1.get(), s2.get(), r1.get(), r2.get(), flip1, flip2, tol,
                                 nullptr);
    }
};

struct RailBlend : BalancedMemoryTest {};

TEST_F(RailBlend, StraightRailsOnTwoPlanesGiveTwoStrips)
{
    PlanesCase pc;
    SurfacePtr b(pc.blend());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(srftest::grid_fault(b.get()), "");
    EXPECT_EQ(b->dim, 3);
    EXPECT_EQ(b->mu, 3);
    EXPECT_EQ(b->nu, 1);
    EXPECT_EQ(b->mv, 3);
    EXPECT_EQ(b->ratu || b->ratv, false);
    EXPECT_EQ(srftest::u_knots(b.get()), (Vec{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(srftest::v_knots(b.get()), (Vec{0, 0, 0, 0.5, 0.5, 0.5, 1, 1, 1}));

    // Seven rows; row j sits at y = j / 6 (the rows between the ends are the
    // end rows moved along the rails by a third of the strip), and every row
    // is the cross-section (0, y, 0), (r/3, y, 0), (1, y, 1 - r/3), (1, y, 1).
    const Vec pts = srftest::points(b.get());
    ASSERT_EQ(pts.size(), 7u * 4 * 3);
    for (int j = 0; j < 7; ++j) {
        const double y = j / 6.0;
        const double want[4][3] = {
            {0, y, 0}, {kRoot2 / 3, y, 0}, {1, y, 1 - kRoot2 / 3}, {1, y, 1}};
        for (int i = 0; i < 4; ++i)
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(pts[(j * 4 + i) * 3 + k], want[i][k], 1e-12) << j << " " << i;
    }

    // Every cross-section starts on rail 1 tangent to z = 0 and ends on rail 2
    // tangent to x = 1, and follows the hand-made Bezier curve between.
    const Vec n1 = {0, 0, 1}, n2 = {1, 0, 0};
    for (int k = 0; k <= 40; ++k) {
        const double v = k / 40.0;
        const Vec p0 = at(b.get(), 0, v), p1 = at(b.get(), 1, v);
        EXPECT_NEAR(srftest::dist(p0, {0, v, 0}), 0, 1e-9) << v;
        EXPECT_NEAR(srftest::dist(p1, {1, v, 1}), 0, 1e-9) << v;
        const Vec d0 = cross_direction(b.get(), 0, v), d1 = cross_direction(b.get(), 1, v);
        EXPECT_NEAR(dot(d0, n1), 0, 1e-8) << v;
        EXPECT_NEAR(dot(d1, n2), 0, 1e-8) << v;
        EXPECT_GT(d0[0], 0.99) << "leaves rail 1 across the plane, away from the rail";
        EXPECT_GT(d1[2], 0.99) << "reaches rail 2 upwards";
        for (int q = 1; q < 10; ++q) {
            const double u = q / 10.0, w = 1 - u;
            const double b0 = w * w * w, b1 = 3 * u * w * w, b2 = 3 * u * u * w, b3 = u * u * u;
            const Vec want = {b1 * kRoot2 / 3 + b2 + b3, v, b2 * (1 - kRoot2 / 3) + b3};
            (void)b0;
            EXPECT_NEAR(srftest::dist(at(b.get(), u, v), want), 0, 1e-11) << u << " " << v;
        }
    }
}

TEST_F(RailBlend, FlipsReverseTheCrossDirections)
{
    PlanesCase pc;
    struct Case {
        int flip1, flip2;
        double x1, z2; // the second point's x, the third point's z
    } cases[] = {{0, 0, kRoot2 / 3, 1 - kRoot2 / 3},
                 {1, 0, -kRoot2 / 3, 1 - kRoot2 / 3},
                 {0, 1, kRoot2 / 3, 1 + kRoot2 / 3},
                 {7, -3, -kRoot2 / 3, 1 + kRoot2 / 3}};
    for (const Case &c : cases) {
        SurfacePtr b(pc.blend(c.flip1, c.flip2));
        ASSERT_NE(b, nullptr);
        const Vec pts = srftest::points(b.get());
        for (int j = 0; j < 7; ++j) {
            EXPECT_NEAR(pts[(j * 4 + 1) * 3 + 0], c.x1, 1e-12) << c.flip1 << " " << j;
            EXPECT_NEAR(pts[(j * 4 + 1) * 3 + 2], 0, 1e-12);
            EXPECT_NEAR(pts[(j * 4 + 2) * 3 + 0], 1, 1e-12);
            EXPECT_NEAR(pts[(j * 4 + 2) * 3 + 2], c.z2, 1e-12) << c.flip2 << " " << j;
        }
        // Still tangent to both planes.
        for (double v : {0.0, 0.3, 0.77}) {
            EXPECT_NEAR(cross_direction(b.get(), 0, v)[2], 0, 1e-8);
            EXPECT_NEAR(cross_direction(b.get(), 1, v)[0], 0, 1e-8);
        }
    }
}

TEST_F(RailBlend, VKnotsAreTheMeanRailParameters)
{
    // Rail 2 over [1, 3]: the knots run from 0.5 through 1.25 to 2.
    PlanesCase pc;
    pc.r2 = line_rail({1, 0}, {1, 1}, 1, 3);
    SurfacePtr b(pc.blend());
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(srftest::v_knots(b.get()), (Vec{0.5, 0.5, 0.5, 1.25, 1.25, 1.25, 2, 2, 2}));
    // The edges run along the rails' lines and meet the rail points at the
    // piece ends; the v parameter is the mean of the two rails' parameters.
    for (double v : {0.5, 0.9, 1.25, 1.7, 2.0}) {
        const Vec p = at(b.get(), 0, v), q = at(b.get(), 1, v);
        EXPECT_NEAR(p[0], 0, 1e-9);
        EXPECT_NEAR(p[2], 0, 1e-9);
        EXPECT_NEAR(q[0], 1, 1e-9);
        EXPECT_NEAR(q[2], 1, 1e-9);
    }
    for (double f : {0.0, 0.5, 1.0}) {
        EXPECT_NEAR(srftest::dist(at(b.get(), 0, 0.5 + 1.5 * f), {0, f, 0}), 0, 1e-9) << f;
        EXPECT_NEAR(srftest::dist(at(b.get(), 1, 0.5 + 1.5 * f), {1, f, 1}), 0, 1e-9) << f;
    }
}

// A circle of radius 1 at height 0.5 on the unit cylinder (rail (t, 0.5))
// blended to the circle of radius 2 on z = 0.
struct CirclesCase {
    SurfacePtr s1 = srftest::cylinder(), s2 = plane_z0(-3, 3);
    SplinePtr r1 = line_rail({0, 0.5}, {1, 0.5}), r2 = circle_rail(2);
    ks_surface *blend(double tol)
    {
        return ks_srf_rail_blend(s1.get(), s2.get(), r1.get(), r2.get(), 0, 0, tol, this);
    }
};

// Distance from P to the horizontal circle of radius r at height z.
double off_circle(const Vec &P, double r, double z)
{
    const double rho = std::hypot(P[0], P[1]);
    return std::hypot(rho - r, P[2] - z);
}

TEST_F(RailBlend, CurvedRailsBoundTheBlendWithinTheTolerance)
{
    CirclesCase cc;
    int last = 0;
    for (int h = 0; h <= 7; ++h) {
        const double tol = 1e-2 / std::pow(2.0, h);
        SurfacePtr b(cc.blend(tol));
        ASSERT_NE(b, nullptr) << tol;
        EXPECT_EQ(srftest::grid_fault(b.get()), "");
        const int n = strips(b.get());
        EXPECT_GE(n, last) << "halving the tolerance gave fewer strips at " << tol;
        EXPECT_GE(n, 2);
        last = n;
        double worst1 = 0, worst2 = 0;
        const Edge e1(b.get(), 0), e2(b.get(), 3);
        for (int k = 0; k <= 4000; ++k) {
            const double v = k / 4000.0;
            worst1 = std::max(worst1, off_circle(e1(v), 1, 0.5));
            worst2 = std::max(worst2, off_circle(e2(v), 2, 0));
        }
        // The strip chain is the surface's edge.
        for (double v : {0.013, 0.5, 0.91}) {
            EXPECT_NEAR(srftest::dist(e1(v), at(b.get(), 0, v)), 0, 1e-9);
            EXPECT_NEAR(srftest::dist(e2(v), at(b.get(), 1, v)), 0, 1e-9);
        }
        EXPECT_LE(worst1, tol) << "rail 1 at " << tol;
        EXPECT_LE(worst2, tol) << "rail 2 at " << tol;
        // Cross-sections go down the cylinder and out along the floor.
        for (double v : {0.1, 0.4, 0.6}) {
            const Vec d0 = cross_direction(b.get(), 0, v), d1 = cross_direction(b.get(), 1, v);
            EXPECT_LT(d0[2], -0.999) << v;
            const Vec P = at(b.get(), 1, v);
            const double rho = std::hypot(P[0], P[1]);
            EXPECT_NEAR(d1[2], 0, 1e-6) << v;
            EXPECT_GT((d1[0] * P[0] + d1[1] * P[1]) / rho, 0.999) << v;
        }
    }
    EXPECT_GT(last, 8) << "the finest tolerance asks for more than a few strips";
}

TEST_F(RailBlend, RailsThatNeverPassStopAtDepthEight)
{
    CirclesCase cc;
    SurfacePtr b(cc.blend(0.0));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(strips(b.get()), 512);
    EXPECT_EQ(b->nv + b->mv, 1537) << "control rows";
    const Vec vk = srftest::v_knots(b.get());
    ASSERT_EQ(vk.size(), 1539u);
    for (int p = 0; p <= 512; ++p)
        for (int r = 0; r < 3; ++r)
            EXPECT_NEAR(vk[3 * p + r], p / 512.0, 1e-15) << p;
}

TEST_F(RailBlend, UnusableInputBuildsNothing)
{
    PlanesCase pc;
    SplinePtr r3(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {0, 1, 0}}));
    SplinePtr rnan = line_rail({0, NAN}, {0, 1});
    SurfacePtr flat = srftest::surface(2, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 0, 0, 1, 1, 1});
    ks_spline *r1 = pc.r1.get(), *r2 = pc.r2.get();
    ks_surface *s1 = pc.s1.get(), *s2 = pc.s2.get();
    struct Case {
        const char *what;
        ks_surface *a, *b;
        ks_spline *ra, *rb;
        double tol;
    } cases[] = {
        {"null surface 1", nullptr, s2, r1, r2, 1e-4},
        {"null surface 2", s1, nullptr, r1, r2, 1e-4},
        {"null rail 1", s1, s2, nullptr, r2, 1e-4},
        {"null rail 2", s1, s2, r1, nullptr, 1e-4},
        {"a 3-D rail", s1, s2, r3.get(), r2, 1e-4},
        {"a 2-D surface", flat.get(), s2, r1, r2, 1e-4},
        {"a NaN tolerance", s1, s2, r1, r2, NAN},
        {"an infinite tolerance", s1, s2, r1, r2, INFINITY},
        {"a NaN in a rail", s1, s2, rnan.get(), r2, 1e-4},
    };
    for (const Case &c : cases) {
        ks_surface *b = ks_srf_rail_blend(c.a, c.b, c.ra, c.rb, 0, 0, c.tol, nullptr);
        EXPECT_EQ(b, nullptr) << c.what;
        ks_db_srf(&b);
    }
}

TEST(RailBlendMemory, RefusedAllocationsFailWhole)
{
    PlanesCase pc;
    {
        ks_surface *warm = pc.blend();
        ASSERT_NE(warm, nullptr);
        ks_db_srf(&warm);
    }
    expect_refusals_fail_whole(
        [&] { return reinterpret_cast<ks_ob *>(pc.blend()); }, 1);
}

TEST(RailBlendMemory, RefusedAllocationsDeepInTheRefinementFailWhole)
{
    // The deep case makes thousands of allocations; refuse every 197th.  A
    // first run outside the count lets the inputs build their evaluation
    // caches, which they keep.
    CirclesCase cc;
    {
        ks_surface *warm = cc.blend(0.0);
        ASSERT_NE(warm, nullptr);
        ks_db_srf(&warm);
    }
    for (long k = 0;; k += 197) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *b = cc.blend(0.0);
        const bool refused = mem.refusals() != 0;
        // A refusal the evaluators absorb may still give a blend, but never
        // a partial one.
        if (b)
            EXPECT_EQ(b->nv + b->mv, 1537) << k;
        else
            EXPECT_TRUE(refused) << k;
        ks_db_srf(&b);
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (!refused)
            break;
    }
}

// Allocation hooks that refuse blocks of one size, to reach the growth of
// the row arrays, and keep every block's size to check the frees.
struct SizeRefusingMemory {
    static size_t refused_size;
    static long refusals;
    static std::map<void *, size_t> *blocks;
    static long bad_frees;
    static void *al(size_t bytes)
    {
        if (bytes == refused_size) {
            ++refusals;
            return nullptr;
        }
        void *p = ks_default_al_mem(bytes);
        if (p)
            (*blocks)[p] = bytes;
        return p;
    }
    static void dal(void **p, size_t bytes)
    {
        auto it = blocks->find(*p);
        if (it == blocks->end() || it->second != bytes)
            ++bad_frees;
        else
            blocks->erase(it);
        ks_default_dal_mem(p, bytes);
    }
    std::map<void *, size_t> own;
    explicit SizeRefusingMemory(size_t size)
    {
        refused_size = size;
        refusals = bad_frees = 0;
        blocks = &own;
        ks_mem_init_func(al, dal);
    }
    ~SizeRefusingMemory() { ks_mem_init_func(nullptr, nullptr); }
};
size_t SizeRefusingMemory::refused_size;
long SizeRefusingMemory::refusals;
std::map<void *, size_t> *SizeRefusingMemory::blocks;
long SizeRefusingMemory::bad_frees;

TEST(RailBlendMemory, RefusedGrowthOfTheRowsFailsWhole)
{
    // 512 strips outgrow the first 256 rows: the rows grow to 512 (12
    // doubles a row) with 514 knots.
    CirclesCase cc;
    {
        ks_surface *warm = cc.blend(0.0);
        ASSERT_NE(warm, nullptr);
        ks_db_srf(&warm);
    }
    for (size_t size : {sizeof(double) * 12 * 512, sizeof(double) * 514,
                        sizeof(double) * 12 * 2048}) {
        SizeRefusingMemory mem(size);
        ks_surface *b = cc.blend(0.0);
        EXPECT_EQ(b, nullptr) << size;
        EXPECT_GE(SizeRefusingMemory::refusals, 1) << size;
        ks_db_srf(&b);
        EXPECT_TRUE(mem.own.empty()) << size;
        EXPECT_EQ(SizeRefusingMemory::bad_frees, 0) << size;
    }
}

} // namespace
