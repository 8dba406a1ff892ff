// Bicubic blend surfaces between two surfaces along a boundary on each.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "eval/surface_eval.h"
#include "ks_test.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface/blends/surface_blend.h"
#include "surface_fixtures.h"

namespace {

using namespace srftest;

using Vec = std::vector<double>;
using Pts = std::vector<std::vector<double>>;

// The plane z = h with u = x and v = y over [lo, hi] in both.
SurfacePtr flat(double h, double lo, double hi)
{
    return surface(3, 1, 1, {lo, hi}, {lo, hi},
                   {lo, lo, h, hi, lo, h, lo, hi, h, hi, hi, h});
}

// A degree-1 spline through the points at the given knots.
SplinePtr polyline(const Vec &knots, const Pts &pts) { return SplinePtr(make_spline(
    static_cast<int>(pts[0].size()), 1, knots, pts)); }

// The same points lifted to 3-D at height z.
Pts lift(const Pts &uv, double z)
{
    Pts out;
    for (const auto &p : uv)
        out.push_back({p[0], p[1], z});
    return out;
}

// Full circle of radius r (rational quadratic, four arcs on knots 0 .. 4),
// in the xy plane at height z, or in 2-D when z is NaN.
SplinePtr circle(double r, double z)
{
    const double w = std::sqrt(0.5);
    const double c[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    const bool flat2 = std::isnan(z);
    Vec pts;
    for (const auto &p : c) {
        pts.insert(pts.end(), {r * p[0], r * p[1]});
        if (!flat2)
            pts.push_back(z);
        pts.push_back(p[2]);
    }
    // Form -2: closure is left for the kernel to find.
    return SplinePtr(make_spline(flat2 ? 2 : 3, 2, 1, -2, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts));
}

Vec at(ks_surface *s, double u, double v)
{
    Vec P(3);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

Vec cross(const Vec &a, const Vec &b)
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

double dot(const Vec &a, const Vec &b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double u_end(const ks_surface *s) { return *s->noden->u; }

// Two coplanar planes with a gap: every cross-section is the straight
// segment across the gap, in the common plane.
TEST(SurfaceBlend, CoplanarPlanesGiveStraightCrossSections)
{
    SurfacePtr s1 = surface(3, 1, 1, {0, 1}, {0, 3}, {0, 0, 0, 1, 0, 0, 0, 3, 0, 1, 3, 0});
    SurfacePtr s2 = surface(3, 1, 1, {2, 3}, {0, 3}, {2, 0, 0, 3, 0, 0, 2, 3, 0, 3, 3, 0});
    const Vec knots{0, 1, 2, 3};
    SplinePtr c1 = polyline(knots, {{1, 0, 0}, {1, 1, 0}, {1, 2, 0}, {1, 3, 0}});
    SplinePtr c2 = polyline(knots, {{2, 0, 0}, {2, 1, 0}, {2, 2, 0}, {2, 3, 0}});
    SplinePtr p1 = polyline(knots, {{1, 0}, {1, 1}, {1, 2}, {1, 3}});
    SplinePtr p2 = polyline(knots, {{2, 0}, {2, 1}, {2, 2}, {2, 3}});
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(grid_fault(b.get()), "");
    EXPECT_EQ(b->mu, 3);
    EXPECT_EQ(b->mv, 3);
    EXPECT_EQ(b->nu, 2);
    EXPECT_EQ(b->nv, 3);
    EXPECT_EQ(b->ratu | b->ratv, 0);
    EXPECT_EQ(b->formu, 0);
    EXPECT_EQ(b->formv, 0);
    EXPECT_DOUBLE_EQ(*b->node0->u, 0.0);
    EXPECT_NEAR(u_end(b.get()), 1.0, 1e-6); // the gap's width
    const double L = u_end(b.get());
    for (double v : {0.0, 0.4, 1.0, 1.7, 2.5, 3.0}) {
        const Vec A = at(b.get(), 0.0, v), B = at(b.get(), L, v);
        EXPECT_LT(dist(A, {1, v, 0}), 1e-9) << v;
        EXPECT_LT(dist(B, {2, v, 0}), 1e-9) << v;
        double last = 1.0;
        for (int i = 1; i < 10; ++i) {
            const Vec M = eval(b.get(), L * i / 10.0, std::fmin(std::fmax(v, 1e-12), 3 - 1e-12));
            EXPECT_NEAR(M[1], v, 1e-9);
            EXPECT_NEAR(M[2], 0.0, 1e-12);
            EXPECT_GT(M[0], last);
            last = M[0];
        }
    }
}

// A boundary of a single span: two samples, rows straight along v.
TEST(SurfaceBlend, OneSpanBoundaryGivesStraightRows)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    SplinePtr c1 = polyline({0, 2}, {{0, 0, 0}, {3, 1, 0}});
    SplinePtr c2 = polyline({0, 2}, {{1, 2, 1}, {4, 2, 1}});
    SplinePtr p1 = polyline({0, 2}, {{0, 0}, {3, 1}});
    SplinePtr p2 = polyline({0, 2}, {{1, 2}, {4, 2}});
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->nv, 1);
    EXPECT_EQ(b->formv, 0);
    for (int i = 0; i < 5; ++i) {
        const double *A = control_point(b.get(), i, 0);
        const double *B = control_point(b.get(), i, 1);
        const double *C = control_point(b.get(), i, 2);
        const double *D = control_point(b.get(), i, 3);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(B[c], (2 * A[c] + D[c]) / 3, 1e-12) << i;
            EXPECT_NEAR(C[c], (A[c] + 2 * D[c]) / 3, 1e-12) << i;
        }
    }
    const double L = u_end(b.get());
    for (int i = 0; i <= 4; ++i) {
        const double u = L * i / 4.0;
        const Vec A = at(b.get(), u, 0), B = at(b.get(), u, 2), M = at(b.get(), u, 1);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(M[c], (A[c] + B[c]) / 2, 1e-12);
    }
}

// Curved surfaces: the first row lies on srf1 and the last on srf2 at the
// samples, and the cross derivative there lies in each surface's tangent
// plane (checked against finite differences of the blend).
TEST(SurfaceBlend, LeavesEachSurfaceInItsTangentPlane)
{
    // Biquadratic patches over [0, 2]^2 and [3, 5]^2, parameters on [0, 1]^2.
    const double z1[3][3] = {{0, 0.3, 0}, {0.2, 0.5, 0.1}, {0, 0.4, 0.2}};
    const double z2[3][3] = {{1, 1.2, 0.9}, {1.3, 1.1, 1.4}, {1, 1.5, 1.2}};
    Vec q1, q2;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            q1.insert(q1.end(), {double(i), double(j), z1[j][i]});
            q2.insert(q2.end(), {3.0 + i, double(j), z2[j][i]});
        }
    SurfacePtr s1 = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, q1);
    SurfacePtr s2 = surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, q2);
    // Boundaries: u = 1 on s1 and u = 0 on s2, sampled at five knots.
    const Vec knots{0, 0.25, 0.5, 0.75, 1};
    Pts e1, e2;
    for (double t : knots) {
        e1.push_back(at(s1.get(), 1, t));
        e2.push_back(at(s2.get(), 0, t));
    }
    SplinePtr c1 = polyline(knots, e1), c2 = polyline(knots, e2);
    SplinePtr p1 = polyline({0, 1}, {{1, 0}, {1, 1}});
    SplinePtr p2 = polyline({0, 1}, {{0, 0}, {0, 1}});
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(grid_fault(b.get()), "");
    EXPECT_EQ(b->nv, 4);
    const double L = u_end(b.get());
    EXPECT_GT(L, 1.0);
    const double h = 1e-6 * L;
    for (size_t i = 0; i < knots.size(); ++i) {
        const double t = knots[i];
        EXPECT_LT(dist(at(b.get(), 0, t), e1[i]), 1e-9) << t;
        EXPECT_LT(dist(at(b.get(), L, t), e2[i]), 1e-9) << t;
        for (int side = 0; side < 2; ++side) {
            ks_surface *s = side ? s2.get() : s1.get();
            const double u = side ? 0.0 : 1.0;
            Vec P(3), Su(3), Sv(3);
            ks_eval_srf_1(u, t, s, P.data(), Su.data(), Sv.data());
            Vec N = cross(Su, Sv);
            const double n = std::sqrt(dot(N, N));
            for (double &x : N)
                x /= n;
            // One-sided difference into the blend from the edge.
            const double ue = side ? L : 0.0, ui = side ? L - h : h;
            const Vec A = at(b.get(), ue, t), B = at(b.get(), ui, t);
            Vec D{B[0] - A[0], B[1] - A[1], B[2] - A[2]};
            const double d = std::sqrt(dot(D, D));
            ASSERT_GT(d, 0.0);
            EXPECT_LT(std::fabs(dot(D, N)) / d, 1e-5) << side << " " << t;
            // The kernel's own cross derivative agrees with the difference.
            Vec Q(3), Bu(3), Bv(3);
            ks_eval_srf_1(ue, t, b.get(), Q.data(), Bu.data(), Bv.data());
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(Bu[c] * (ui - ue), D[c], 1e-5 * d) << side << " " << t;
        }
    }
    // Between the samples the blend stays finite and matches the fixture's
    // evaluation from its own knots and points.
    for (double u : {0.1, 0.5, 0.9})
        for (double v : {0.1, 0.33, 0.6, 0.95}) {
            const Vec P = at(b.get(), u * L, v);
            EXPECT_LT(dist(P, eval(b.get(), u * L, v)), 1e-12);
        }
}

// A closed boundary with matching end tangents gives a periodic blend.
TEST(SurfaceBlend, ClosedBoundaryGivesPeriodicBlend)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    SplinePtr c1 = circle(1, 0), c2 = circle(2, 1), p1 = circle(1, nan), p2 = circle(2, nan);
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->formv, 2);
    EXPECT_EQ(b->formu, 0);
    EXPECT_EQ(b->nv, 4);
    const double L = u_end(b.get());
    const Pts quarter{{1, 0}, {0, 1}, {-1, 0}, {0, -1}, {1, 0}};
    for (int i = 0; i <= 4; ++i) {
        const Vec A = at(b.get(), 0, i), B = at(b.get(), L, i);
        EXPECT_LT(dist(A, {quarter[i][0], quarter[i][1], 0}), 1e-9) << i;
        EXPECT_LT(dist(B, {2 * quarter[i][0], 2 * quarter[i][1], 1}), 1e-9) << i;
        Vec P(3), Su(3), Sv(3);
        ks_eval_srf_1(0, i, b.get(), P.data(), Su.data(), Sv.data());
        EXPECT_NEAR(Su[2], 0.0, 1e-9) << "leaves the plane z = 0 tangentially";
        ks_eval_srf_1(L, i, b.get(), P.data(), Su.data(), Sv.data());
        EXPECT_NEAR(Su[2], 0.0, 1e-9) << "meets the plane z = 1 tangentially";
    }
    // Periodic: the same point and tangent on both sides of the seam.
    for (double u : {0.2 * L, 0.6 * L}) {
        Vec P0(3), U0(3), V0(3), P4(3), U4(3), V4(3);
        ks_eval_srf_1(u, 0, b.get(), P0.data(), U0.data(), V0.data());
        ks_eval_srf_1(u, 4 - 1e-12, b.get(), P4.data(), U4.data(), V4.data());
        EXPECT_LT(dist(P0, P4), 1e-9);
        EXPECT_LT(dist(V0, V4), 1e-6);
    }
}

// A closed square whose end tangents meet at a right angle is blended open.
TEST(SurfaceBlend, ClosedBoundaryWithACornerIsBlendedOpen)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    const Vec knots{0, 1, 2, 3, 4};
    const Pts sq1{{1, 1}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}};
    const Pts sq2{{2, 2}, {-2, 2}, {-2, -2}, {2, -2}, {2, 2}};
    SplinePtr c1 = polyline(knots, lift(sq1, 0)), c2 = polyline(knots, lift(sq2, 1));
    SplinePtr p1 = polyline(knots, sq1), p2 = polyline(knots, sq2);
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->formv, 0);
    EXPECT_EQ(b->nv, 4);
    for (int i = 0; i <= 4; ++i)
        EXPECT_LT(dist(at(b.get(), 0, i), {sq1[i][0], sq1[i][1], 0}), 1e-9) << i;
}

// The uv end tangent's image orthogonal to the first chord: the end control
// point stays finite (here the boundary's own first point).
TEST(SurfaceBlend, OrthogonalEndChordKeepsEndPointFinite)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    const Vec knots{0, 1, 2};
    const Pts uv{{0, 0}, {1, 0}, {4, -2}};
    SplinePtr c1 = polyline(knots, lift(uv, 0)), c2 = polyline(knots, lift(uv, 1));
    SplinePtr p1 = polyline(knots, uv), p2 = polyline(knots, uv);
    SurfacePtr b(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
    ASSERT_NE(b, nullptr);
    for (double x : points(b.get()))
        EXPECT_TRUE(std::isfinite(x));
    const double *second = control_point(b.get(), 0, 1);
    EXPECT_EQ(Vec(second, second + 3), (Vec{0, 0, 0}));
    EXPECT_LT(dist(at(b.get(), 0, 1), {1, 0, 0}), 1e-9);
    EXPECT_LT(dist(at(b.get(), u_end(b.get()), 2), {4, -2, 1}), 1e-9);
}

TEST(SurfaceBlend, RefusedInput)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    const Vec knots{0, 1, 2};
    const Pts uv{{0, 0}, {1, 1}, {2, 1}};
    SplinePtr c1 = polyline(knots, lift(uv, 0)), c2 = polyline(knots, lift(uv, 1));
    SplinePtr p1 = polyline(knots, uv), p2 = polyline(knots, uv);
    ks_surface *a = s1.get(), *b = s2.get();
    ks_spline *k1 = c1.get(), *k2 = c2.get(), *q1 = p1.get(), *q2 = p2.get();
    EXPECT_EQ(ks_srf_blend(nullptr, b, k1, k2, q1, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, nullptr, k1, k2, q1, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, b, nullptr, k2, q1, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, b, k1, nullptr, q1, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, b, k1, k2, nullptr, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, b, k1, k2, q1, nullptr), nullptr);
    // uv splines of the wrong dimension.
    EXPECT_EQ(ks_srf_blend(a, b, k1, k2, k1, q2), nullptr);
    EXPECT_EQ(ks_srf_blend(a, b, q1, k2, q1, q2), nullptr);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    {
        SplinePtr bad = polyline(knots, {{0, 0}, {nan, 1}, {2, 1}});
        EXPECT_EQ(ks_srf_blend(a, b, k1, k2, bad.get(), q2), nullptr);
    }
    {
        SplinePtr bad = polyline({0, nan, 2}, lift(uv, 0));
        EXPECT_EQ(ks_srf_blend(a, b, bad.get(), k2, q1, q2), nullptr);
    }
    {
        SurfacePtr bad = surface(3, 1, 1, {-5, 5}, {-5, 5},
                                 {-5, -5, 1, 5, -5, 1, -5, 5, nan, 5, 5, 1});
        EXPECT_EQ(ks_srf_blend(a, bad.get(), k1, k2, q1, q2), nullptr);
    }
    {
        // Both boundaries on the same line of one plane: no width to blend.
        EXPECT_EQ(ks_srf_blend(a, a, k1, k1, q1, q1), nullptr);
    }
}

TEST(SurfaceBlend, RefusedAllocationsFailWhole)
{
    SurfacePtr s1 = flat(0.0, -5, 5);
    SurfacePtr s2 = flat(1.0, -5, 5);
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Vec knots{0, 0.5, 1, 2};
    const Pts uv{{0, 0}, {1, 1}, {2, 1}, {3, 0}};
    SplinePtr o1 = polyline(knots, lift(uv, 0)), o2 = polyline(knots, lift(uv, 1));
    SplinePtr op1 = polyline(knots, uv), op2 = polyline(knots, uv);
    SplinePtr c1 = circle(1, 0), c2 = circle(2, 1), p1 = circle(1, nan), p2 = circle(2, nan);
    const Vec before = points(s1.get());
    {
        // First runs outside the counting hooks leave the caches the
        // inputs' own queries hang on them (forms, boxes).
        SurfacePtr w1(ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(), p1.get(), p2.get()));
        SurfacePtr w2(
            ks_srf_blend(s1.get(), s2.get(), o1.get(), o2.get(), op1.get(), op2.get()));
        ASSERT_NE(w1, nullptr);
        ASSERT_NE(w2, nullptr);
    }
    for (int closed = 0; closed < 2; ++closed) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_surface *r = closed ? ks_srf_blend(s1.get(), s2.get(), c1.get(), c2.get(),
                                                  p1.get(), p2.get())
                                   : ks_srf_blend(s1.get(), s2.get(), o1.get(), o2.get(),
                                                  op1.get(), op2.get());
            if (mem.refusals() == 0) {
                ASSERT_NE(r, nullptr);
                EXPECT_EQ(r->formv, closed ? 2 : 0);
                ks_db_srf(&r);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(r, nullptr) << closed << " " << k;
            EXPECT_EQ(mem.live(), 0u) << closed << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << closed << " " << k;
            EXPECT_EQ(points(s1.get()), before);
        }
    }
}

} // namespace
