// Elliptic and circular conic arcs (104): an arc runs counter-clockwise in
// its plane from its start point to its end point, whatever the angles of
// the two (across the angle 0 of the ellipse too), and the whole ellipse
// when they meet.  An ellipse whose axes nearly agree is still an ellipse;
// an arc whose end lies off its conic by more than the object tolerance is
// refused and the log says so.  Each arc is checked against the implicit
// equation it was written from, its ends against the file's points, and
// its course by the angle it turns about the centre.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"
#include "query/integrals/mass_properties.h"
#include "simple_api/settings.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

double rad(double deg)
{
    return deg * kPi / 180.0;
}

std::string num(double x)
{
    char t[40];
    std::snprintf(t, sizeof t, "%.17g", x);
    return t;
}

// The ellipse about (cx, cy) with semi-axis a along the direction turned
// by phi from x and b across it; its points at eccentric angle t.
struct Ellipse {
    double a, b, phi, cx, cy;

    std::array<double, 2> at(double t) const
    {
        const double X = a * std::cos(t), Y = b * std::sin(t);
        return {cx + X * std::cos(phi) - Y * std::sin(phi), cy + X * std::sin(phi) + Y * std::cos(phi)};
    }
    // A, B, C, D, E, F of A x^2 + B x y + C y^2 + D x + E y + F = 0.
    std::array<double, 6> equation() const
    {
        const double c = std::cos(phi), s = std::sin(phi), ia = 1 / (a * a), ib = 1 / (b * b);
        const double A = c * c * ia + s * s * ib, B = 2 * c * s * (ia - ib), C = s * s * ia + c * c * ib;
        return {A, B, C, -2 * A * cx - B * cy, -B * cx - 2 * C * cy, A * cx * cx + B * cx * cy + C * cy * cy - 1};
    }
    // Distance of (x, y) from the ellipse, to first order.
    double off(double x, double y) const
    {
        const double dx = x - cx, dy = y - cy;
        const double X = dx * std::cos(phi) + dy * std::sin(phi), Y = -dx * std::sin(phi) + dy * std::cos(phi);
        const double f = X * X / (a * a) + Y * Y / (b * b) - 1;
        return std::fabs(f) / std::hypot(2 * X / (a * a), 2 * Y / (b * b));
    }
};

// The 104 of the ellipse from P to Q at height z.
std::string conic_params(const Ellipse &e, std::array<double, 2> P, std::array<double, 2> Q, double z = 0.0)
{
    std::string p = "104";
    for (double k : e.equation())
        p += "," + num(k);
    return p + "," + num(z) + "," + num(P[0]) + "," + num(P[1]) + "," + num(Q[0]) + "," + num(Q[1]) + ";";
}

double object_tolerance()
{
    double tol = 0.0;
    EXPECT_EQ(Ks_get_object_tolerance(&tol), 0);
    return tol;
}

TEST(IgesConicArcs, EllipseArcsRunCounterClockwiseFromStartToEnd)
{
    const Ellipse upright{12, 10, 0, 0, 0};
    const Ellipse turned{3, 1.5, rad(40), 50, -20};
    const Ellipse tall{5, 9, 0, 1, 2}; // the major axis along y
    const Ellipse circle{4, 4, 0, -1, 3};
    const double r = 10;
    const struct Case {
        const char *what;
        Ellipse e;
        double t0, t1, sweep; // degrees
    } cases[] = {
        {"across 0", upright, -36, 45, 81},
        {"across 0 the long way round", upright, 45, -36, 279},
        {"ending at 0", upright, 300, 360, 60},
        {"starting at 0", upright, 0, 100, 100},
        {"turned, across 0", turned, 350, 20, 30},
        {"turned, backwards in angle", turned, 200, 170, 330},
        {"major axis along y, across 0", tall, -30, 30, 60},
        {"the whole ellipse", upright, 100, 100, 360},
        {"the whole ellipse from 0", turned, 0, 0, 360},
        {"circle, across 0", circle, -90, 10, 100},
        {"the whole circle", circle, 30, 30, 360},
        {"axes 1e-6 apart", Ellipse{r, r * (1 + 1e-6), rad(15), 2, 3}, -36, 45, 81},
        {"axes 1e-4 apart", Ellipse{r, r * (1 + 1e-4), rad(15), 2, 3}, -36, 45, 81},
        {"axes 1e-3 apart", Ellipse{r, r * (1 + 1e-3), 0, 0, 0}, 150, -150, 60},
        {"axes 1e-3 apart, the other way", Ellipse{r * (1 + 1e-3), r, rad(70), 0, 0}, -150, 150, 300},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const auto P = c.e.at(rad(c.t0)), Q = c.e.at(rad(c.t1));
        IgesFileBuilder b;
        b.entity(104, conic_params(c.e, P, Q, 2.5));
        KsCountingMemory mem;
        {
            IgesRead r = read_iges(text_file(b.text()));
            ASSERT_EQ(r.code, 1) << r.log;
            EXPECT_EQ(r.log.find("ERROR"), std::string::npos) << r.log;
            EXPECT_EQ(ks_check(r.ob), 0);
            const auto pts = curve_samples(r.ob, 720);
            ASSERT_EQ(pts.size(), 721u);
            EXPECT_NEAR(pts.front()[0], P[0], 1e-9);
            EXPECT_NEAR(pts.front()[1], P[1], 1e-9);
            EXPECT_NEAR(pts.back()[0], Q[0], 1e-9);
            EXPECT_NEAR(pts.back()[1], Q[1], 1e-9);
            double turn = 0, worst = 0;
            for (size_t i = 0; i < pts.size(); ++i) {
                EXPECT_NEAR(pts[i][2], 2.5, 1e-12);
                worst = std::max(worst, c.e.off(pts[i][0], pts[i][1]));
                if (i == 0)
                    continue;
                const double ux = pts[i - 1][0] - c.e.cx, uy = pts[i - 1][1] - c.e.cy;
                const double vx = pts[i][0] - c.e.cx, vy = pts[i][1] - c.e.cy;
                turn += std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
            }
            EXPECT_LT(worst, 1e-9);
            // The angle about the centre turns by the arc's sweep of the
            // eccentric angle over a part of the ellipse from P to Q, or
            // over the whole of it: both give the same.
            const double polar = [&] {
                const double a0 = std::atan2(P[1] - c.e.cy, P[0] - c.e.cx);
                const double a1 = std::atan2(Q[1] - c.e.cy, Q[0] - c.e.cx);
                double d = a1 - a0;
                while (d <= 1e-12)
                    d += 2 * kPi;
                return c.sweep == 360 ? 2 * kPi : d;
            }();
            EXPECT_NEAR(turn, polar, 1e-9);
            ks_delete(&r.ob);
        }
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

// The arc's end points come from the file: one further than the object
// tolerance from the conic refuses the entity, with the reason; one
// within it is taken, and the arc ends on the conic near it.
TEST(IgesConicArcs, EndOffTheConicBeyondTheToleranceIsRefused)
{
    const double tol = object_tolerance();
    const Ellipse e{10, 10 * (1 + 1e-4), 0, 0, 0};
    const struct Case {
        const char *what;
        double start_off, end_off; // along the outward normal, in tolerances
        bool kept;
    } cases[] = {
        {"start half a tolerance out", 0.5, 0, true},
        {"end half a tolerance in", 0, -0.5, true},
        {"start ten tolerances out", 10, 0, false},
        {"end two tolerances in", 0, -2, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto P = e.at(rad(-36)), Q = e.at(rad(45));
        // Nearly circular: the normal is nearly radial.
        const double p = std::hypot(P[0], P[1]), q = std::hypot(Q[0], Q[1]);
        for (int i = 0; i < 2; ++i) {
            P[i] *= 1 + c.start_off * tol / p;
            Q[i] *= 1 + c.end_off * tol / q;
        }
        IgesFileBuilder b;
        b.entity(104, conic_params(e, P, Q));
        IgesRead r = read_iges(text_file(b.text()));
        if (c.kept) {
            ASSERT_EQ(r.code, 1) << r.log;
            const auto pts = curve_samples(r.ob, 8);
            ASSERT_EQ(pts.size(), 9u);
            EXPECT_LT(std::hypot(pts.front()[0] - P[0], pts.front()[1] - P[1]), tol);
            EXPECT_LT(std::hypot(pts.back()[0] - Q[0], pts.back()[1] - Q[1]), tol);
            for (const auto &pt : pts)
                EXPECT_LT(e.off(pt[0], pt[1]), 1e-9);
        } else {
            EXPECT_EQ(r.code, 0) << r.log;
            const std::string why = std::string("ERROR: (IGES type 104) The ") +
                                    (c.start_off != 0 ? "start" : "end") + " point (";
            EXPECT_NE(r.log.find(why), std::string::npos) << r.log;
            EXPECT_NE(r.log.find(", beyond the tolerance "), std::string::npos) << r.log;
            EXPECT_NE(r.log.find("ERROR: PASS 2 ID 1 TYPE 104 conic arc\n"), std::string::npos) << r.log;
        }
        ks_delete(&r.ob);
    }
}

// A planar face bounded by the elliptic arc from t0 to t1 (placed by a
// turn about z and a shift) and three lines through the far corner
// (-30, -30) of the arc's own plane, its area against Green's theorem.
struct ArcFace {
    double t0, t1, a, b; // degrees, semi-axes
};

std::string arc_face_file(const ArcFace &f)
{
    const double c = std::cos(rad(40)), s = std::sin(rad(40)), ox = 50, oy = 240;
    auto place = [&](double x, double y) {
        return std::array<double, 2>{c * x - s * y + ox, s * x + c * y + oy};
    };
    const Ellipse e{f.a, f.b, 0, 0, 0};
    const auto P = e.at(rad(f.t0)), Q = e.at(rad(f.t1));
    IgesFileBuilder b;
    IgesEntry dep;
    dep.sub = 1;
    const int plane = b.entity(108, "108,0.,0.,1.,0.,0,0.,0.,0.,0.;", dep);
    const int turn = b.entity(124, "124," + num(c) + "," + num(-s) + ",0.," + num(ox) + "," + num(s) + "," + num(c) +
                                        ",0.," + num(oy) + ",0.,0.,1.,0.;",
                              dep);
    IgesEntry arc = dep;
    arc.trans = turn;
    arc.form = 1;
    const int conic = b.entity(104, conic_params(e, P, Q), arc);
    const std::array<double, 2> pts[5] = {place(Q[0], Q[1]), place(-30, Q[1]), place(-30, -30), place(P[0], -30),
                                          place(P[0], P[1])};
    std::string comp = "102,5," + std::to_string(conic);
    for (int i = 0; i < 4; ++i)
        comp += "," + std::to_string(b.entity(110,
                                              "110," + num(pts[i][0]) + "," + num(pts[i][1]) + ",0.," +
                                                  num(pts[i + 1][0]) + "," + num(pts[i + 1][1]) + ",0.;",
                                              dep));
    const int loop = b.entity(102, comp + ";", dep);
    const int cos = b.entity(142, "142,0," + std::to_string(plane) + ",0," + std::to_string(loop) + ",2;", dep);
    b.entity(144, "144," + std::to_string(plane) + ",1,0," + std::to_string(cos) + ";");
    return b.text();
}

double arc_face_area(const ArcFace &f)
{
    const double t0 = rad(f.t0), t1 = rad(f.t1 < f.t0 ? f.t1 + 360 : f.t1);
    const double P[2] = {f.a * std::cos(t0), f.b * std::sin(t0)}, Q[2] = {f.a * std::cos(t1), f.b * std::sin(t1)};
    const double pts[5][2] = {{Q[0], Q[1]}, {-30, Q[1]}, {-30, -30}, {P[0], -30}, {P[0], P[1]}};
    double area = 0.5 * f.a * f.b * (t1 - t0);
    for (int i = 0; i < 4; ++i)
        area += 0.5 * (pts[i][0] * pts[i + 1][1] - pts[i + 1][0] * pts[i][1]);
    return area;
}

TEST(IgesConicArcs, FaceBoundedByAnArcAcrossZeroHasItsArea)
{
    const ArcFace faces[] = {
        {-36, 45, 12, 10},         // 1489.66945849
        {10, 45, 12, 10},          // not across 0
        {-36, 45, 10, 10.01},      // axes 1e-3 apart
        {-36, 45, 10, 10.00001},   // axes 1e-6 apart
    };
    EXPECT_NEAR(arc_face_area(faces[0]), 1489.66945849, 1e-8);
    for (const ArcFace &f : faces) {
        SCOPED_TRACE(f.t0);
        SCOPED_TRACE(f.b);
        IgesRead r = read_iges(text_file(arc_face_file(f)));
        ASSERT_EQ(r.code, 1) << r.log;
        ASSERT_EQ(ks_id_object(r.ob), KS_FACE_ID) << r.log;
        double area = 0, err = 0;
        ASSERT_EQ(ks_mp_area_fac(static_cast<ks_face *>(r.ob), 1e-10, 1e-12, &area, &err), 0);
        const double exact = arc_face_area(f);
        EXPECT_NEAR(area, exact, 1e-8 * exact);
        ks_delete(&r.ob);
    }
}

} // namespace
