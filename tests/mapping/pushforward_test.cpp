// Pushforward of uv curves onto surfaces: the fitted 3-D splines are checked
// against the surface's own image of the uv curve and against the analytic
// shape of the surface; bad intervals, one-sided derivatives at knot lines,
// prescribed ends and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "analytic_surfaces.h"
#include "ks_test.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/pushforward.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Vec = std::vector<double>;

struct Pushforward : BalancedMemoryTest {};

// A sentinel that a call answering -1 must leave in place.
ks_spline *sentinel() { return reinterpret_cast<ks_spline *>(static_cast<uintptr_t>(0x10)); }

Vec at(ks_spline *bs, double t)
{
    Vec P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

double dist(const Vec &a, const Vec &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

Vec unit(Vec a)
{
    double l = 0.0;
    for (double x : a)
        l += x * x;
    l = std::sqrt(l);
    for (double &x : a)
        x /= l;
    return a;
}

// Control points of a spline, in order.
std::vector<Vec> controls(const ks_spline *bs)
{
    std::vector<Vec> out;
    for (ks_cnode *n = bs->node0; n && n->Pw; n = n->next)
        out.emplace_back(n->Pw, n->Pw + bs->dim);
    return out;
}

// The image S(uv(t)) of the uv curve.
Vec image(ks_surface *srf, ks_spline *uv, double t)
{
    const Vec q = at(uv, t);
    Vec S(3);
    EXPECT_GE(ks_eval2_0(q[0], q[1], srf, S.data()), 0);
    return S;
}

// A closed-looking cubic uv loop inside [0, 1]^2.
ks_spline *uv_loop()
{
    return clamped_spline(3, {0, 0.25, 0.5, 0.75, 1},
                          {{0.1, 0.5}, {0.15, 0.9}, {0.5, 0.95}, {0.9, 0.8}, {0.85, 0.2},
                           {0.5, 0.05}, {0.2, 0.3}});
}

TEST_F(Pushforward, RefusesBadIntervalsAndWritesNothing)
{
    SurfacePtr pl(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    ks_spline *uv = clamped_spline(1, {0, 1}, {{0.1, 0.2}, {0.7, 0.9}});
    const double nan = std::nan(""), P[3] = {0, 0, 0}, Pn[3] = {0, nan, 0};
    struct Case {
        const char *what;
        double t0, t1, tol;
        const double *P0;
    } cases[] = {
        {"t1 equal to t0", 0.5, 0.5, 1e-6, nullptr},
        {"t1 before t0", 0.6, 0.4, 1e-6, nullptr},
        {"t1 beyond the domain end", 0.0, 1.0 + 1e-9, 1e-6, nullptr},
        {"t0 before the domain start", -0.1, 1.0, 1e-6, nullptr},
        {"t0 not finite", nan, 1.0, 1e-6, nullptr},
        {"tol not finite", 0.0, 1.0, nan, nullptr},
        {"tol negative", 0.0, 1.0, -1e-6, nullptr},
        {"start point not finite", 0.0, 1.0, 1e-6, Pn},
    };
    for (const Case &c : cases) {
        ks_spline *out = sentinel();
        EXPECT_EQ(rma_pushforward(uv, pl.get(), c.t0, c.P0, nullptr, c.t1, nullptr, nullptr, c.tol,
                                  10, &out),
                  -1)
            << c.what;
        EXPECT_EQ(out, sentinel()) << c.what;
    }
    ks_spline *out = sentinel();
    EXPECT_EQ(rma_pushforward(nullptr, pl.get(), 0, P, nullptr, 1, nullptr, nullptr, 1e-6, 10, &out), -1);
    EXPECT_EQ(rma_pushforward(uv, nullptr, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 10, &out), -1);
    EXPECT_EQ(out, sentinel());
    EXPECT_EQ(rma_pushforward(uv, pl.get(), 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 10, nullptr), -1);
    // The surface and the uv curve swapped: wrong dimensions.
    EXPECT_EQ(rma_pushforward(pl.get(), uv, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-6, 10, &out), -1);
    EXPECT_EQ(out, sentinel());
    ks_db_bs(&uv);
}

TEST_F(Pushforward, UvLineOnPlaneIsADegreeOneLine)
{
    // The plane S(u, v) = (2u, 3v, 1): a uv line maps to a straight segment.
    SurfacePtr pl(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 1, 2, 0, 1, 0, 3, 1, 2, 3, 1}));
    ks_spline *uv = clamped_spline(1, {0, 2}, {{0.1, 0.2}, {0.7, 0.9}});
    const double ranges[][2] = {{0, 2}, {0.5, 1.5}};
    for (const auto &r : ranges) {
        ks_spline *out = nullptr;
        ASSERT_EQ(rma_pushforward(uv, pl.get(), r[0], nullptr, nullptr, r[1], nullptr, nullptr, 1e-6,
                                  10, &out),
                  0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->m, 1);
        EXPECT_EQ(out->n, 1);
        EXPECT_DOUBLE_EQ(*out->node0->t, r[0]);
        EXPECT_DOUBLE_EQ(*out->noden->t, r[1]);
        EXPECT_LT(dist(at(out, r[0]), image(pl.get(), uv, r[0])), 1e-12);
        EXPECT_LT(dist(at(out, r[1]), image(pl.get(), uv, r[1])), 1e-12);
        ks_db_bs(&out);
    }
    ks_db_bs(&uv);
}

// The fitted curve lies on the surface and passes within tol of the image
// of the uv curve at every sample.
void expect_on_image(ks_surface *srf, ks_spline *uv, double t0, double t1, double tol,
                     double (*off_surface)(const Vec &))
{
    ks_spline *out = nullptr;
    const int r = rma_pushforward(uv, srf, t0, nullptr, nullptr, t1, nullptr, nullptr, tol, 15, &out);
    ASSERT_EQ(r, 0);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->dim, 3);
    EXPECT_DOUBLE_EQ(*out->node0->t, t0);
    EXPECT_DOUBLE_EQ(*out->noden->t, t1);
    for (int i = 0; i <= 100; ++i) {
        const double t = t0 + (t1 - t0) * i / 100.0;
        const Vec S = image(srf, uv, t);
        double s = t;
        ASSERT_EQ(rma_clspt_crv(out, S.data(), 20, &s), 0);
        EXPECT_LE(dist(at(out, s), S), tol * 1.001) << "image point at t = " << t;
        EXPECT_LE(off_surface(at(out, t)), tol * 1.001) << "fitted point at t = " << t;
    }
    EXPECT_LT(dist(at(out, t0), image(srf, uv, t0)), 1e-9);
    EXPECT_LT(dist(at(out, t1), image(srf, uv, t1)), 1e-9);
    ks_db_bs(&out);
}

double off_cylinder(const Vec &P) { return std::fabs(std::hypot(P[0], P[1]) - 1.0); }
double off_sphere(const Vec &P) { return std::fabs(std::sqrt(P[0] * P[0] + P[1] * P[1] + P[2] * P[2]) - 1.0); }

TEST_F(Pushforward, LoopsOnCylinderAndSphereStayOnTheSurface)
{
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr sph = anasrf::sphere();
    ks_spline *uv = uv_loop();
    for (double tol : {1e-3, 1e-5}) {
        SCOPED_TRACE(tol);
        expect_on_image(cyl.get(), uv, 0.0, 1.0, tol, off_cylinder);
        expect_on_image(sph.get(), uv, 0.0, 1.0, tol, off_sphere);
        expect_on_image(sph.get(), uv, 0.2, 0.7, tol, off_sphere);
    }
    ks_db_bs(&uv);
}

// A roof: S(u, v) = (u, v, 0) for u <= 1/2 and (u, v, u - 1/2) beyond, a
// crease along the knot line u = 1/2.
SurfacePtr roof()
{
    return srftest::surface(3, 1, 1, {0, 0.5, 1}, {0, 1},
                            {0, 0, 0, 0.5, 0, 0, 1, 0, 0.5, 0, 1, 0, 0.5, 1, 0, 1, 1, 0.5});
}

TEST_F(Pushforward, KnotLineDerivativesFollowTheDirectionOfTravel)
{
    SurfacePtr s = roof();
    struct Case {
        const char *what;
        Vec A, B;       // uv end points
        bool first;     // the handle at the start (else at the end)
        Vec direction;  // of that handle, from the curve's interior outwards
        bool straight;
    } cases[] = {
        // Starting on the crease heading up the roof: the upper patch's
        // derivative, so the straight image is a line.
        {"start on the crease, +u", {0.5, 0.5}, {1.0, 0.5}, true, {1, 0, 1}, true},
        {"start on the crease, -u", {0.5, 0.5}, {0.0, 0.5}, true, {-1, 0, 0}, true},
        // Ending on the crease: the limit is taken on the side the curve
        // is heading to, for the end sample as well.
        {"end on the crease, +u", {0.0, 0.5}, {0.5, 0.5}, false, {1, 0, 1}, false},
        {"end on the crease, -u", {1.0, 0.5}, {0.5, 0.5}, false, {-1, 0, 0}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_spline *uv = clamped_spline(1, {0, 1}, {c.A, c.B});
        ks_spline *out = nullptr;
        const int r = rma_pushforward(uv, s.get(), 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-4, 12, &out);
        ASSERT_GE(r, 0);
        ASSERT_TRUE(out);
        EXPECT_EQ(out->m == 1, c.straight);
        const std::vector<Vec> cp = controls(out);
        ASSERT_GE(cp.size(), 2u);
        Vec h(3);
        for (int i = 0; i < 3; ++i)
            h[i] = c.first ? cp[1][i] - cp[0][i] : cp.back()[i] - cp[cp.size() - 2][i];
        const Vec want = unit(c.direction);
        const Vec got = unit(h);
        EXPECT_LT(dist(got, want), 1e-9);
        ks_db_bs(&out);
        ks_db_bs(&uv);
    }
}

TEST_F(Pushforward, PrescribedEndsAreUsedAndTangentsOnlyByDirection)
{
    SurfacePtr cyl = srftest::cylinder();
    ks_spline *uv = clamped_spline(1, {0, 1}, {{0.05, 0.2}, {0.3, 0.8}});
    // The true start tangent scaled by 7, and the same tangent of unit length.
    Vec S0 = image(cyl.get(), uv, 0.0);
    Vec T(3);
    {
        const Vec q0 = at(uv, 0.0), q1 = at(uv, 1.0);
        Vec Su(3), Sv(3), P(3);
        ASSERT_GE(ks_eval2_1(q0[0], q0[1], cyl.get(), P.data(), Su.data(), Sv.data()), 0);
        for (int i = 0; i < 3; ++i)
            T[i] = (q1[0] - q0[0]) * Su[i] + (q1[1] - q0[1]) * Sv[i];
    }
    const Vec Tu = unit(T);
    Vec T7 = Tu;
    for (double &x : T7)
        x *= 7.0;
    // An end tangent turned off the true one.
    const Vec Te = unit({0.3, 1.0, 1.0});
    Vec Te5 = Te;
    for (double &x : Te5)
        x *= 0.2;
    ks_spline *a = nullptr, *b = nullptr;
    ASSERT_GE(rma_pushforward(uv, cyl.get(), 0, S0.data(), T7.data(), 1, nullptr, Te5.data(), 1e-5, 12, &a), 0);
    ASSERT_GE(rma_pushforward(uv, cyl.get(), 0, S0.data(), Tu.data(), 1, nullptr, Te.data(), 1e-5, 12, &b), 0);
    ASSERT_TRUE(a && b);
    const std::vector<Vec> ca = controls(a), cb = controls(b);
    ASSERT_EQ(ca.size(), cb.size());
    for (size_t i = 0; i < ca.size(); ++i)
        EXPECT_LT(dist(ca[i], cb[i]), 1e-12) << "control point " << i;
    EXPECT_LT(dist(unit({ca[1][0] - ca[0][0], ca[1][1] - ca[0][1], ca[1][2] - ca[0][2]}), Tu), 1e-9);
    const Vec &l = ca.back(), &p = ca[ca.size() - 2];
    EXPECT_LT(dist(unit({l[0] - p[0], l[1] - p[1], l[2] - p[2]}), Te), 1e-9);
    ks_db_bs(&a);
    ks_db_bs(&b);

    // A prescribed end point replaces the surface's point.
    const double P1[3] = {0.5, 0.5, 0.5};
    ks_spline *c = nullptr;
    ASSERT_GE(rma_pushforward(uv, cyl.get(), 0, nullptr, nullptr, 1, P1, nullptr, 1e-5, 12, &c), 0);
    ASSERT_TRUE(c);
    EXPECT_LT(dist(at(c, 1.0), {0.5, 0.5, 0.5}), 1e-12);
    ks_db_bs(&c);
    // A zero tangent gives no direction to fit with.
    const double zero[3] = {0, 0, 0};
    c = sentinel();
    EXPECT_EQ(rma_pushforward(uv, cyl.get(), 0, nullptr, zero, 1, nullptr, nullptr, 1e-5, 12, &c), -1);
    EXPECT_EQ(c, sentinel());
    ks_db_bs(&uv);
}

TEST_F(Pushforward, RefusedAllocationsFailCleanly)
{
    SurfacePtr sph = anasrf::sphere();
    ks_spline *uv = uv_loop();
    ks_spline *pl_uv = clamped_spline(1, {0, 1}, {{0.1, 0.2}, {0.7, 0.9}});
    SurfacePtr pl(srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    struct Case {
        ks_surface *srf;
        ks_spline *uv;
        double (*off)(const Vec &);
    } cases[] = {{sph.get(), uv, off_sphere}, {pl.get(), pl_uv, [](const Vec &P) { return std::fabs(P[2]); }}};
    for (const Case &c : cases) {
        // A first call fills the evaluation caches the objects keep.
        ks_spline *warm = nullptr;
        ASSERT_EQ(rma_pushforward(c.uv, c.srf, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-4, 12, &warm), 0);
        ks_db_bs(&warm);
        bool ran_through = false;
        for (long k = 0; !ran_through && k < 100000; ++k) {
            const long before = mem.allocations() - mem.frees();
            mem.fail_once(k);
            ks_spline *out = sentinel();
            const int r = rma_pushforward(c.uv, c.srf, 0, nullptr, nullptr, 1, nullptr, nullptr, 1e-4, 12, &out);
            ran_through = mem.refusals() == 0;
            mem.fail_from(-1);
            if (r == -1) {
                EXPECT_EQ(out, sentinel()) << "k = " << k;
            } else {
                // A refusal in the clean-up keeps the fitted spline as it was.
                ASSERT_NE(out, sentinel()) << "k = " << k;
                ASSERT_TRUE(out);
                for (int i = 0; i <= 20; ++i)
                    EXPECT_LE(c.off(at(out, i / 20.0)), 1.001e-4) << "k = " << k;
                EXPECT_LT(dist(at(out, 0.0), image(c.srf, c.uv, 0.0)), 1e-9);
                EXPECT_LT(dist(at(out, 1.0), image(c.srf, c.uv, 1.0)), 1e-9);
                ks_db_bs(&out);
            }
            EXPECT_EQ(mem.allocations() - mem.frees(), before) << "k = " << k;
        }
        EXPECT_TRUE(ran_through);
    }
    ks_db_bs(&uv);
    ks_db_bs(&pl_uv);
}

} // namespace
