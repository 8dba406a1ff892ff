// Quick display sections of tubes and rail walls over the plane z = 0,
// where the rail frame is known exactly (N = +z, T along the rail, B = N x
// T): the arcs against the exact circle by dense sampling, the wall and its
// fillet against the tangency conditions.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/ks_test.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "msf_fixtures.h"
#include "multi_fillet/previews/fast_preview_sections.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

using namespace msftest;

namespace {

constexpr double kR = 0.5;
// The one-span quintic circle stays within 0.5 % of the radius.
constexpr double kRound = 5e-3 * kR;

// One plane and a rail of one or two straight curves on it: (0.5, 2) to
// (3.5, 2) over [0, 1], or (0.5, 2) to (2, 2) over [0, 0.5] then (2, 2) to
// (2, 3.5) over [0.5, 1].
struct PlaneRail {
    ks_ob *objs[1];
    int flips[1] = {0};
    int order[2] = {0, 0};
    ks_curve *rails[2] = {nullptr, nullptr};
    int count;
    explicit PlaneRail(int n) : count(n)
    {
        objs[0] = ob(plane_patch(0, 4, 0, 4));
        if (n == 1) {
            const double a[2] = {0.5, 2.0}, b[2] = {3.5, 2.0};
            rails[0] = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
        } else {
            const double a[2] = {0.5, 2.0}, b[2] = {2.0, 2.0}, c[2] = {2.0, 3.5};
            rails[0] = ks_crv_bs(ks_bs_line_t2pt(0.0, 0.5, a, b, 2));
            rails[1] = ks_crv_bs(ks_bs_line_t2pt(0.5, 1.0, b, c, 2));
        }
    }
    ~PlaneRail()
    {
        ks_delete(&objs[0]);
        for (ks_curve *&c : rails) {
            ks_ob *o = ob(c);
            ks_delete(&o);
        }
    }
    PlaneRail(const PlaneRail &) = delete;
    PlaneRail &operator=(const PlaneRail &) = delete;
};

struct Outs {
    ks_spline *s[4] = {nullptr, nullptr, nullptr, nullptr};
    ~Outs() { clear(); }
    void clear()
    {
        for (ks_spline *&p : s) {
            ks_ob *o = ob(p);
            ks_delete(&o);
            p = nullptr;
        }
    }
};

int tube(PlaneRail &f, double u, int kind, double c1, Outs &o, int trim = 0)
{
    const double D[3] = {0, 0, 1};
    return as_msf_fast_tube_xse(u, 0, 1, f.objs, f.flips, f.count, f.order, f.rails, kind, c1,
                                0.0, kR, nullptr, trim, 0, 0.0, D, 0, 0, 1.0, &o.s[0], &o.s[1],
                                &o.s[2]);
}

int trimmed_tube(PlaneRail &f, double u, int draft, double angle, int reverse, Outs &o)
{
    const double D[3] = {0, 0, 1};
    return as_msf_fast_tube_xse(u, 0, 1, f.objs, f.flips, f.count, f.order, f.rails, 0, 1.0,
                                0.0, kR, nullptr, 1, draft, angle, D, reverse, 0, 1.0, &o.s[0],
                                &o.s[1], &o.s[2]);
}

int wall(PlaneRail &f, double u, double angle, int trim, int line, Outs &o)
{
    const double D[3] = {0, 0, 1}, V[3] = {0, 0, 1};
    return as_msf_fast_rWall_fil_xse(u, 0, 1, f.objs, f.flips, f.count, f.order, f.rails, 2.0,
                                     nullptr, 0, angle, V, 0, 1, 0, kR, nullptr, trim, 0, 0.0,
                                     D, line, 1.0, &o.s[0], &o.s[1], &o.s[2], &o.s[3]);
}

void point(ks_spline *bs, double t, double *P)
{
    double d[2];
    ASSERT_GE(ks_domain(ob(bs), d), 0);
    ASSERT_GE(ks_eval1_0(d[0] + t * (d[1] - d[0]), ob(bs), P), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(std::isfinite(P[i]));
}

// Largest deviation of |B(t) - M| from r over dense samples.
double radial_error(ks_spline *bs, const double M[3], double r)
{
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        double P[3];
        point(bs, i / 400.0, P);
        worst = std::fmax(worst, std::fabs(dist(P, M) - r));
    }
    return worst;
}

} // namespace

TEST(MsfFastTubeXse, BumpAndGrooveRanges)
{
    PlaneRail f(1);
    const double P[3] = {0.5 + 3 * 0.4, 2.0, 0.0};
    // Kind 1 with c1 = 0: the middle half [0.25, 0.75] of the full circle,
    // symmetric about N and on its side, through P + r N.
    {
        Outs o, full;
        ASSERT_EQ(tube(f, 0.4, 1, 0.0, o), 0);
        ASSERT_EQ(tube(f, 0.4, 0, 0.0, full), 0);
        ASSERT_NE(o.s[0], nullptr);
        EXPECT_LT(radial_error(o.s[0], P, kR), kRound);
        for (int i = 0; i <= 50; ++i) {
            double Q[3], C[3];
            point(o.s[0], i / 50.0, Q);
            point(full.s[0], 0.25 + 0.5 * i / 50.0, C);
            EXPECT_LT(dist(Q, C), 1e-9) << i;
            EXPECT_GE(Q[2], -1e-9) << i;
            EXPECT_NEAR(Q[0], P[0], 1e-12);
        }
        double A[3], Mid[3], E[3];
        point(o.s[0], 0.0, A);
        point(o.s[0], 0.5, Mid);
        point(o.s[0], 1.0, E);
        EXPECT_NEAR(A[1] - P[1], P[1] - E[1], 1e-9);
        EXPECT_NEAR(A[2], E[2], 1e-9);
        EXPECT_NEAR(Mid[1], P[1], 1e-9);
        EXPECT_NEAR(Mid[2], kR, kRound);
    }
    // c1 = 1: the whole circle about P + r N, closed at P.
    {
        Outs o;
        ASSERT_EQ(tube(f, 0.4, 1, 1.0, o), 0);
        const double M[3] = {P[0], P[1], kR};
        EXPECT_LT(radial_error(o.s[0], M, kR), kRound);
        double A[3], E[3];
        point(o.s[0], 0.0, A);
        point(o.s[0], 1.0, E);
        EXPECT_LT(dist(A, P), 1e-9);
        EXPECT_LT(dist(E, P), 1e-9);
    }
    // Kind 2 with c1 = 1 keeps nothing: every point is the same.
    {
        Outs o;
        ASSERT_EQ(tube(f, 0.4, 2, 1.0, o), 0);
        double A[3];
        point(o.s[0], 0.0, A);
        for (int i = 1; i <= 10; ++i) {
            double Q[3];
            point(o.s[0], i / 10.0, Q);
            EXPECT_LT(dist(A, Q), 1e-9);
        }
    }
    // Kind 0 without trim: the full circle about P, nothing else.
    {
        Outs o;
        ASSERT_EQ(tube(f, 0.4, 0, 0.0, o), 0);
        EXPECT_LT(radial_error(o.s[0], P, kR), kRound);
        EXPECT_EQ(o.s[1], nullptr);
        EXPECT_EQ(o.s[2], nullptr);
    }
}

TEST(MsfFastTubeXse, ParameterPastTheRailEnd)
{
    struct Case {
        int count;
        double u, P[3];
    } cases[] = {{1, 1.7, {3.5, 2.0, 0.0}}, {1, -0.5, {0.5, 2.0, 0.0}},
                 {2, 3.0, {2.0, 3.5, 0.0}}, {2, 0.25, {1.25, 2.0, 0.0}},
                 {2, 0.75, {2.0, 2.75, 0.0}}};
    for (const Case &c : cases) {
        PlaneRail f(c.count);
        Outs o;
        // Whole circle about P + r N starts and ends at P.
        ASSERT_EQ(tube(f, c.u, 1, 1.0, o), 0) << c.u;
        double A[3];
        point(o.s[0], 0.0, A);
        EXPECT_LT(dist(A, c.P), 1e-9) << c.count << " " << c.u;
    }
}

TEST(MsfFastTubeXse, TrimmedAtTheAngle)
{
    // Tube resting on the plane (c1 = 1): exact circle about M = P + r N
    // through P.  The arc from P ends where the circle's tangent has turned
    // by the angle, i.e. at M + r (-cos a N + sin a Y), Y = +-B the way the
    // circle leaves P (the other way round with reverse).  With the draft
    // flag and D = N at angle 0 the end is where the normal is square to
    // D: the side point, a quarter turn on.
    PlaneRail f(1);
    const double u = 0.4, P[3] = {0.5 + 3 * u, 2.0, 0.0}, M[3] = {P[0], P[1], kR};
    Outs full;
    ASSERT_EQ(tube(f, u, 0, 1.0, full), 0);
    double Q[3];
    point(full.s[0], 0.05, Q);
    const double ysign = Q[1] > P[1] ? 1.0 : -1.0;
    struct Case {
        int draft;
        double angle;
        int reverse;
        double turn; // degrees round the circle from P
    } cases[] = {{0, 30.0, 0, 30.0}, {0, 90.0, 0, 90.0}, {0, 150.0, 0, 150.0},
                 {0, 60.0, 1, 60.0}, {0, 120.0, 1, 120.0}, {1, 0.0, 0, 90.0},
                 {1, 0.0, 1, 90.0}};
    for (const Case &c : cases) {
        Outs o;
        ASSERT_EQ(trimmed_tube(f, u, c.draft, c.angle, c.reverse, o), 0)
            << c.draft << " " << c.angle << " " << c.reverse;
        ASSERT_NE(o.s[1], nullptr);
        EXPECT_EQ(o.s[2], nullptr);
        const double t = c.turn * M_PI / 180.0;
        const double y = (c.reverse ? -ysign : ysign) * std::sin(t);
        const double E[3] = {M[0], M[1] + kR * y, M[2] - kR * std::cos(t)};
        double A[3], B[3], Mid[3];
        point(o.s[1], 0.0, A);
        point(o.s[1], 1.0, B);
        point(o.s[1], 0.5, Mid);
        EXPECT_LT(dist(A, P), 1e-9) << c.angle;
        EXPECT_LT(dist(B, E), 4 * kRound) << c.draft << " " << c.angle << " " << c.reverse;
        EXPECT_LT(radial_error(o.s[1], M, kR), kRound);
        // On the spline itself the tangent has turned by exactly that much.
        double Q0[3], T0[3], Q1[3], T1[3];
        ASSERT_GE(ks_eval1_1(0.0, ob(o.s[1]), Q0, T0), 0);
        ASSERT_GE(ks_eval1_1(1.0, ob(o.s[1]), Q1, T1), 0);
        const double turn = std::acos(std::fmax(
            -1.0, std::fmin(1.0, (T0[0] * T1[0] + T0[1] * T1[1] + T0[2] * T1[2]) /
                                     std::sqrt((T0[0] * T0[0] + T0[1] * T0[1] + T0[2] * T0[2]) *
                                               (T1[0] * T1[0] + T1[1] * T1[1] + T1[2] * T1[2])))));
        EXPECT_NEAR(turn * 180.0 / M_PI, c.turn, 0.05) << c.draft << " " << c.angle;
        // The arc's middle lies in the section plane, on the chosen side.
        EXPECT_NEAR(Mid[0], P[0], 1e-9);
        EXPECT_GT((c.reverse ? -ysign : ysign) * (Mid[1] - M[1]), 0.0) << c.angle;
    }
}

TEST(MsfFastRailWall, UprightWallAndItsFillet)
{
    PlaneRail f(1);
    const double u = 0.4, P[3] = {0.5 + 3 * u, 2.0, 0.0};
    Outs o;
    ASSERT_EQ(wall(f, u, 0.0, 2, 1, o), 0);
    // The wall stands along N.
    double W0[3], W1[3];
    point(o.s[0], 0.0, W0);
    point(o.s[0], 1.0, W1);
    EXPECT_LT(dist(W0, P), 1e-12);
    const double top[3] = {P[0], P[1], 2.0};
    EXPECT_LT(dist(W1, top), 1e-12);
    // The fillet: radius r about Z, touching the wall line x = P.x, y = 2 at
    // O = P + r N and the plane at r below Z, on the side of T x N = -y.
    const double Z[3] = {P[0], 2.0 - kR, kR}, O[3] = {P[0], 2.0, kR},
                 G[3] = {P[0], 2.0 - kR, 0.0};
    ASSERT_NE(o.s[1], nullptr);
    EXPECT_LT(radial_error(o.s[1], Z, kR), kRound);
    double lowest = 1e300, nearest_wall = 1e300;
    for (int i = 0; i <= 2000; ++i) {
        double Q[3];
        point(o.s[1], i / 2000.0, Q);
        lowest = std::fmin(lowest, Q[2]);
        nearest_wall = std::fmin(nearest_wall, std::fabs(Q[1] - 2.0));
        EXPECT_NEAR(Q[0], P[0], 1e-12);
    }
    EXPECT_NEAR(lowest, 0.0, kRound);
    EXPECT_NEAR(nearest_wall, 0.0, kRound);
    // Trim 2: the arc from the plane contact to the wall contact.
    ASSERT_NE(o.s[2], nullptr);
    double A[3], E[3];
    point(o.s[2], 0.0, A);
    point(o.s[2], 1.0, E);
    EXPECT_LT(dist(A, G), 1e-9);
    EXPECT_LT(dist(E, O), kRound);
    // The lead-out line leaves the arc's end along its tangent, up the wall.
    ASSERT_NE(o.s[3], nullptr);
    double L0[3], L1[3];
    point(o.s[3], 0.0, L0);
    point(o.s[3], 1.0, L1);
    EXPECT_LT(dist(L0, E), 1e-12);
    EXPECT_NEAR(dist(L0, L1), 1.0, 1e-12);
    EXPECT_GT(L1[2] - L0[2], 0.99);
}

TEST(MsfFastRailWall, TiltedWall)
{
    PlaneRail f(1);
    const double u = 0.5, P[3] = {2.0, 2.0, 0.0};
    for (double deg : {30.0, -45.0}) {
        Outs o;
        ASSERT_EQ(wall(f, u, deg, 0, 0, o), 0) << deg;
        const double a = deg * M_PI / 180.0;
        // F = cos a N + sin a B with B = +y.
        const double top[3] = {P[0], P[1] + 2.0 * std::sin(a), 2.0 * std::cos(a)};
        double W1[3];
        point(o.s[0], 1.0, W1);
        EXPECT_LT(dist(W1, top), 1e-12) << deg;
        EXPECT_EQ(o.s[2], nullptr);
    }
}

TEST(MsfFastPreview, BadOrderAndArguments)
{
    PlaneRail f(2);
    for (int bad : {1, -1}) {
        f.order[1] = bad; // nobjs is 1
        Outs o;
        EXPECT_EQ(tube(f, 0.3, 1, 0.0, o), -1) << bad;
        EXPECT_EQ(o.s[0], nullptr);
        EXPECT_EQ(wall(f, 0.3, 0.0, 2, 1, o), -1) << bad;
        EXPECT_EQ(o.s[0], nullptr);
        EXPECT_EQ(o.s[1], nullptr);
    }
    f.order[1] = 0;
    Outs o;
    EXPECT_EQ(tube(f, NAN, 1, 0.0, o), -1);
    EXPECT_EQ(wall(f, 0.3, INFINITY, 0, 0, o), -1);
    const double D[3] = {0, 0, 1};
    EXPECT_EQ(as_msf_fast_tube_xse(0.3, 0, 1, f.objs, f.flips, 0, f.order, f.rails, 1, 0.0, 0.0,
                                   kR, nullptr, 0, 0, 0.0, D, 0, 0, 1.0, &o.s[0], &o.s[1],
                                   &o.s[2]),
              -1);
    EXPECT_EQ(as_msf_fast_tube_xse(0.3, 0, 0, f.objs, f.flips, 2, f.order, f.rails, 1, 0.0, 0.0,
                                   kR, nullptr, 0, 0, 0.0, D, 0, 0, 1.0, &o.s[0], &o.s[1],
                                   &o.s[2]),
              -1);
}

TEST(MsfFastPreview, RefusedAllocationsBalance)
{
    KsCountingMemory mem;
    PlaneRail f(1);
    {
        // A first run leaves the surface's cached data in place.
        Outs o;
        ASSERT_EQ(wall(f, 0.4, 0.0, 2, 1, o), 0);
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        Outs o;
        const int rc = wall(f, 0.4, 0.0, 2, 1, o);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        o.clear(); // whatever was handed out is the caller's
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        Outs o;
        const int rc = tube(f, 0.4, 1, 0.5, o);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        o.clear();
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        Outs o;
        const int rc = trimmed_tube(f, 0.4, 0, 60.0, 1, o);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        o.clear();
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused) {
            EXPECT_EQ(rc, 0);
            break;
        }
    }
}

TEST(MsfFastRailWall, GivenDirection)
{
    // V along N turned by the angle about the rail tangent gives the same
    // wall as the angle from N; dir_mode -1 first turns V against N.
    PlaneRail f(1);
    const double P[3] = {2.0, 2.0, 0.0}, V[3] = {0, 0, 1}, D[3] = {0, 0, 1};
    struct Case {
        double deg;
        int mode;
        double top[3];
    } cases[] = {{0.0, 1, {2.0, 2.0, 2.0}},
                 {0.0, -1, {2.0, 2.0, -2.0}},
                 {30.0, 1, {2.0, 2.0 + 2.0 * std::sin(M_PI / 6), 2.0 * std::cos(M_PI / 6)}}};
    for (const Case &c : cases) {
        Outs o;
        ASSERT_EQ(as_msf_fast_rWall_fil_xse(0.5, 0, 1, f.objs, f.flips, 1, f.order, f.rails, 2.0,
                                            nullptr, 1, c.deg, V, c.mode, 0, 0, kR, nullptr, 0,
                                            0, 0.0, D, 0, 1.0, &o.s[0], &o.s[1], &o.s[2],
                                            &o.s[3]),
                  0)
            << c.deg;
        double W0[3], W1[3];
        point(o.s[0], 0.0, W0);
        point(o.s[0], 1.0, W1);
        EXPECT_LT(dist(W0, P), 1e-12);
        EXPECT_LT(dist(W1, c.top), 1e-12) << c.deg << " " << c.mode;
        EXPECT_EQ(o.s[1], nullptr);
    }
}
