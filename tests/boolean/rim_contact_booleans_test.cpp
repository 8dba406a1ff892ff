// Booleans of solids that touch a cylinder along its rim or a box along an
// edge: the ball of the cylinder's radius centred on its top disc (its
// equator on the rim, tangent to the wall there), a torus on the rim whose
// tube touches the wall along the rim circle (the cylinder's radius R + r
// or R - r), and a ball whose cap is cut by a box face and whose circle on
// that face touches a box edge.  Each family runs exactly at its tangency
// and around it (the ball's centre within 1 and 10 tolerances above and
// below the disc and a few hundred apart, its radius within 1 and 10
// tolerances of the cylinder's), with the operands as built and after
// kss_prepare, placed as built and under rigid motions of the whole pair
// drawn from a fixed seed, under union and intersection in both operand
// orders and both differences.  Every answer is held to its exact volume
// and area in closed form (stated with each family; the less obvious forms
// are checked against plain sums below); a null answer to the settlement by
// containment.  A placement still refused says so, and where.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "boolean_measure.h"
#include "boolean_ops.h"
#include "boolean_placements.h"
#include "host_solids.h"
#include "topology/classification/shell_containment.h"
#include "core/hooks.h"

namespace {

using namespace boolops;
using namespace boolplace;

using namespace boolmeasure;

constexpr double kTol = 1e-6;

// ------------------------------------------------------------ placements

// A rigid motion of the whole pair drawn from g: a turn about a random axis
// and a shift of a few units.
M34 motion(std::mt19937 &g)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const double ax = u(g), ay = u(g), az = u(g) + 1.5; // never the null axis
    return compose(shift(3 * u(g), 3 * u(g), 3 * u(g)), turn(ax, ay, az, M_PI * u(g)));
}

// ------------------------------------------------------ exact measures

// Ball of radius rho, centre on the axis of the cylinder x^2 + y^2 <= c^2,
// 0 <= z <= h, at height zc.  With t = z - zc the ball's section has radius
// squared rho^2 - t^2, clipped to c^2 where |t| < a = sqrt(rho^2 - c^2)
// (the band the ball bulges out of the wall; a = 0 for rho <= c):
//   common = integral over t in [max(-zc, -rho), min(h - zc, rho)] of
//            pi min(c^2, rho^2 - t^2) dt,
// the ball's surface inside the cylinder is the zone |t| >= a of that range
// (area 2 pi rho per unit height, Archimedes), the wall inside the ball the
// band |t| < a of it (2 pi c per unit height), and each disc inside the
// ball the disc of radius squared min(c^2, rho^2 - t^2) at its height.
struct BallInCylinder {
    double common = 0, ball_in = 0, cyl_in = 0;
};

BallInCylinder ball_in_cylinder(double c, double h, double zc, double rho)
{
    BallInCylinder m;
    const double a = rho > c ? std::sqrt(rho * rho - c * c) : 0.0;
    const double t0 = std::max(-zc, -rho), t1 = std::min(h - zc, rho);
    if (t1 > t0) {
        std::vector<double> cut = {t0, t1};
        for (double s : {-a, a})
            if (s > t0 && s < t1)
                cut.push_back(s);
        std::sort(cut.begin(), cut.end());
        for (size_t i = 0; i + 1 < cut.size(); ++i) {
            const double p = cut[i], q = cut[i + 1], mid = 0.5 * (p + q);
            if (std::fabs(mid) < a) {
                m.common += M_PI * c * c * (q - p);
                m.cyl_in += 2 * M_PI * c * (q - p);
            } else {
                m.common += M_PI * (rho * rho * (q - p) - (q * q * q - p * p * p) / 3);
                m.ball_in += 2 * M_PI * rho * (q - p);
            }
        }
    }
    for (double t : {-zc, h - zc})
        if (std::fabs(t) < rho)
            m.cyl_in += M_PI * std::min(c * c, rho * rho - t * t);
    return m;
}

// The part of a circle of radius r below the line at height s (|s| <= r):
// its area r^2 (pi / 2 + asin(s / r)) + s sqrt(r^2 - s^2) and its arc
// 2 r acos(-s / r).
double segment_area(double r, double s)
{
    s = std::clamp(s, -r, r);
    return r * r * (M_PI / 2 + std::asin(s / r)) + s * std::sqrt(r * r - s * s);
}
double segment_arc(double r, double s) { return 2 * r * std::acos(std::clamp(-s / r, -1.0, 1.0)); }

// ------------------------------------------------------------ the cases

struct RimCase {
    std::string label;
    std::function<ks_shell *(const M34 &)> A, B;
    double va = 0, vb = 0, common = 0;
    double aa = 0, ab = 0, a_in_b = 0, b_in_a = 0;
    bool touch_only = false; // no face is cut: a null answer, settled
    bool full = false;       // every form and two placements; else one drawn
    bool placed = false;     // as placed in both forms (not full)
    std::string refused;     // refused today in some run (the reports)
};

void PrintTo(const RimCase &c, std::ostream *os) { *os << c.label; }

double want_volume(const RimCase &c, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return c.va + c.vb - c.common;
    case Intersection:
    case IntersectionBA:
        return c.common;
    case AminusB:
        return c.va - c.common;
    default:
        return c.vb - c.common;
    }
}

double want_area(const RimCase &c, Op op)
{
    switch (op) {
    case Union:
    case UnionBA:
        return c.aa - c.a_in_b + c.ab - c.b_in_a;
    case Intersection:
    case IntersectionBA:
        return c.a_in_b + c.b_in_a;
    case AminusB:
        return c.aa - c.a_in_b + c.b_in_a;
    default:
        return c.ab - c.b_in_a + c.a_in_b;
    }
}

ks_shell *ball_at(const M34 &G, double x, double y, double z, double rho)
{
    double c[3] = {G[0] * x + G[1] * y + G[2] * z + G[3], G[4] * x + G[5] * y + G[6] * z + G[7],
                   G[8] * x + G[9] * y + G[10] * z + G[11]};
    int err = 0;
    return ks_sh_sph_wop(c, rho, kTol, &err);
}

// A = the cylinder r 4, h 8 on the z axis; B = the ball of radius rho about
// (0, 0, 8 + d).
RimCase ball_rim(const std::string &label, double d, double rho, bool full, const std::string &refused = "",
                 bool placed = false)
{
    const double c = 4, h = 8;
    RimCase k;
    k.label = label;
    k.A = [=](const M34 &G) { return kss_cyl(c, h, G.data()); };
    k.B = [=](const M34 &G) { return ball_at(G, 0, 0, h + d, rho); };
    const BallInCylinder m = ball_in_cylinder(c, h, h + d, rho);
    k.va = M_PI * c * c * h;
    k.vb = 4 * M_PI * rho * rho * rho / 3;
    k.common = m.common;
    k.aa = 2 * M_PI * c * (c + h);
    k.ab = 4 * M_PI * rho * rho;
    k.a_in_b = m.cyl_in;
    k.b_in_a = m.ball_in;
    k.full = full;
    k.placed = placed;
    k.refused = refused;
    return k;
}

// A = the cylinder of radius c, height 8 on the z axis; B = the torus R 3,
// r 1 about the axis at height 8 + d, turned by spin about it (its seams
// then meet the rim away from the cylinder's seam).  For c >= R + r the common part is
// the torus below the disc: the tube circle's segment below the height
// s = -d turned about the axis; its centroid lies on the tube's centre
// circle (the segment is symmetric about it), so by Pappus the volume is
// 2 pi R segment_area(r, s), the tube's area inside 2 pi R segment_arc(r, s)
// and the disc's annulus inside the torus, between R - w and R + w with
// w = sqrt(r^2 - s^2), 4 pi R w.  For c = R - r the tube lies outside the
// wall, touching it at most: nothing is common.
RimCase torus_rim(const std::string &label, double c, double d, bool full, const std::string &refused = "",
                  double spin = 0.0)
{
    const double R = 3, r = 1, h = 8;
    RimCase k;
    k.label = label;
    k.A = [=](const M34 &G) { return kss_cyl(c, h, G.data()); };
    k.B = [=](const M34 &G) {
        const M34 H = compose(G, compose(shift(0, 0, h + d), turn(0, 0, 1, spin)));
        return kss_torus(R, r, H.data());
    };
    k.va = M_PI * c * c * h;
    k.vb = 2 * M_PI * M_PI * R * r * r;
    k.aa = 2 * M_PI * c * (c + h);
    k.ab = 4 * M_PI * M_PI * R * r;
    if (c >= R + r) {
        const double s = -d, w = std::sqrt(std::max(0.0, r * r - s * s));
        k.common = 2 * M_PI * R * segment_area(r, s);
        k.b_in_a = 2 * M_PI * R * segment_arc(r, s);
        k.a_in_b = 4 * M_PI * R * w;
    } else {
        k.touch_only = true;
    }
    k.full = full;
    k.refused = refused;
    return k;
}

// A = the box [x0 - 3, x0] x [-2, 2] x [z0, z0 + 2], B = the unit ball about
// the origin, z0 = sin(theta), x0 = cos(theta) + e (e >= 0).  The face
// z = z0 cuts the ball in the circle of radius cos(theta), which touches
// the edge x = x0, z = z0 for e = 0 (the edge line is tangent to the ball
// there) and lies e inside the face for e > 0; the cap above z0 has
// |x| <= cos(theta) <= x0, so it lies wholly in the box: common = the cap
// of height k = 1 - z0, pi k^2 (3 - k) / 3, the ball's area inside 2 pi k,
// the box's face inside the ball the disc pi cos(theta)^2.  away: the box
// [x0, x0 + 3] x [-2, 2] x [z0, z0 + 2] meets the ball at the edge's point
// of tangency only.
// below: the box [x0 - 3, x0] x [-2, 2] x [z0 - 3, z0] (e = 0), which holds
// the ball but the cap above z0 and the cap beyond x0, the two caps
// touching at the edge's point: common = 4 pi / 3 less both caps (heights
// 1 - z0 and 1 - x0), the ball's area inside 4 pi less 2 pi times both
// heights, the box's faces inside the ball the discs pi x0^2 (on z = z0)
// and pi z0^2 (on x = x0).
RimCase box_edge(const std::string &label, double theta, double e, bool away, bool full,
                 const std::string &refused = "", bool below = false)
{
    const double z0 = std::sin(theta), x0 = std::cos(theta) + e;
    RimCase k;
    k.label = label;
    const double xl = away ? x0 : x0 - 3, zl = below ? z0 - 3 : z0;
    k.A = [=](const M34 &G) {
        const M34 H = compose(G, compose(shift(xl, -2, zl), scale(3, 4, below ? 3 : 2)));
        return kss_box(H.data());
    };
    k.B = [=](const M34 &G) { return ball_at(G, 0, 0, 0, 1); };
    k.va = below ? 36 : 24;
    k.vb = 4 * M_PI / 3;
    k.aa = below ? 2 * (12 + 12 + 9) : 2 * (12 + 8 + 6);
    k.ab = 4 * M_PI;
    if (below) {
        const double hz = 1 - z0, hx = 1 - x0;
        k.common = 4 * M_PI / 3 - M_PI * hz * hz * (3 - hz) / 3 - M_PI * hx * hx * (3 - hx) / 3;
        k.b_in_a = 4 * M_PI - 2 * M_PI * (hz + hx);
        k.a_in_b = M_PI * (x0 * x0 + z0 * z0);
    } else if (!away) {
        const double hk = 1 - z0;
        k.common = M_PI * hk * hk * (3 - hk) / 3;
        k.b_in_a = 2 * M_PI * hk;
        k.a_in_b = M_PI * std::cos(theta) * std::cos(theta);
    } else {
        k.touch_only = true;
    }
    k.full = full;
    k.refused = refused;
    return k;
}

std::vector<RimCase> cases()
{
    std::vector<RimCase> v;
    // The ball on the rim.  Its equator is the rim itself, its lower half
    // inside the cylinder: A u B = 128 pi + 128 pi / 3, A n B = 128 pi / 3.
    v.push_back(ball_rim("ball on the rim", 0, 4, true));
    // The centre above and below the disc, the radius off the cylinder's.
    // Above, the disc cuts the ball in the circle of radius sqrt(16 - d^2),
    // d^2 / 8 inside the rim (within the tolerance for every d here: the
    // rim lies on the ball), and the ball stays inside the wall's cylinder
    // below the disc, its normal parting from the wall's by d / 4 at the
    // rim; below, the equator touches the wall d under the rim.
    // Below, the ball's octant edges lie on the wall along the band from
    // the equator up to the rim (tangent in effect), and the tilt of the
    // normals there is rounding; as placed (the octant edges on the seam
    // and the rim's quarter points) every operation answers in both forms,
    // and so it does moved 10 and 300 below (an octant edge there meets
    // the wall twice within the tolerance at the rim and is cut once: the
    // piece left must still end where the new edge starts).
    // A tolerance or just under it below, the wall's seam touches the ball
    // at the equator within the tolerance of its top vertex and reads as a
    // touch there, the rim lying in the octant across the seam: the corner
    // is tangent in effect, and the sense of the line the normals give at
    // it (their tilt, which turns with the side of the equator the rim is
    // on) is not the rim's.
    const double t = kTol;
    for (double d : {t, -t, 10 * t, -10 * t, 300 * t, -300 * t})
        v.push_back(ball_rim("ball centre " + std::to_string(d) + " off the disc", d, 4, false));
    v.push_back(ball_rim("ball centre 0.9 tolerance below the disc", -0.9 * t, 4, false));
    v.push_back(ball_rim("ball centre " + std::to_string(-10 * t) + " off the disc, as placed", -10 * t, 4, false, "",
                         true));
    // Half a tolerance below, the stretch of the ball's meridians on the
    // wall between the equator and the rim is shorter than the tolerance:
    // the crossings read each meridian as touching the wall at the equator
    // and no more (the run up to the rim and the rim point are gone), and
    // moved, the boolean finds no crossing of the boundaries at all: its
    // null answer is refused by the answer check (the ball is half inside
    // the cylinder).  As placed, the unions fail in assembly.
    v.push_back(ball_rim("ball centre 0.5 tolerance below the disc", -0.5 * t, 4, false,
                         "6190:4 (the meridians read as touching the wall at the equator, half a tolerance under "
                         "the rim, with no stretch on it up to the rim: no crossing found, a null answer refused "
                         "by the answer check)"));
    v.push_back(ball_rim("ball centre 0.5 tolerance below the disc, as placed", -0.5 * t, 4, false,
                         "union, union B, A 6124:1 6189:7 (the meridians touch the wall at the equator, half a "
                         "tolerance under the rim, with no stretch on it up to the rim)",
                         true));
    // A ball 10 tolerances wider bulges out of the wall in the band of
    // 2 sqrt(8e-5) about the rim: its octant edges leave the wall at a
    // grazing angle a few thousandths below the rim and would come back to
    // it as far above, where the wall has ended.
    for (double e : {t, -t, 10 * t, -10 * t})
        v.push_back(ball_rim("ball radius " + std::to_string(e) + " off the cylinder's", 0, 4 + e, false,
                             e == t    ? "7732:4 6189:6 (the rim stands the tolerance itself off the ball)"
                             : e == -t ? "6190:4, 6125:1 6189:7, 7732:6 6189:6"
                                       : ""));
    v.push_back(ball_rim("ball radius " + std::to_string(10 * t) + " off the cylinder's, as placed", 0, 4 + 10 * t,
                         false, "", true));
    // One tolerance wider, as placed, the seam meridian runs within the
    // tolerance of the wall from the equator (a tolerance outside the rim)
    // down past its crossing, on the wall's seam: both sides of the seam
    // must read that crossing alike, or the octant beside one side loses
    // its arc of the circle.
    v.push_back(ball_rim("ball radius " + std::to_string(t) + " off the cylinder's, as placed", 0, 4 + t, false, "",
                         true));
    // A torus on the rim, its tube touching the wall along the rim circle.
    v.push_back(torus_rim("torus on the rim, wall at R + r", 4, 0, true));
    v.push_back(torus_rim("torus on the rim, wall at R - r", 2, 0, true));
    for (double d : {t, -t, 10 * t, -10 * t, 300 * t, -300 * t})
        v.push_back(torus_rim("torus centre " + std::to_string(d) + " off the rim, wall at R + r", 4, d, false,
                              d < 0 && std::fabs(d) < 2 * t
                                  ? "7732:4 6189:6 (the rim a tolerance above the torus's seam crosses it "
                                    "to and fro in rounding: the run's pieces alternate between its sides)"
                                  : ""));
    // Turned about the axis, the torus's tube seam meets the rim a radian
    // from the cylinder's seam.
    v.push_back(torus_rim("torus on the rim turned about the axis, wall at R + r", 4, 0, true, "", 1.0));
    v.push_back(torus_rim("torus on the rim turned about the axis, wall at R - r", 2, 0, true, "", 1.0));
    // With the wall at R - r the rim stays within the tolerance of the
    // tube a few hundred tolerances up and down (the tube is square to the
    // disc there: the gap grows with the square of the shift), touching
    // only; below, the tube touches the wall under the rim.
    for (double d : {t, -t, 10 * t, -10 * t, 300 * t, -300 * t})
        v.push_back(torus_rim("torus centre " + std::to_string(d) + " off the rim, wall at R - r", 2, d, false));
    // A box edge touching the ball, the box face cutting its cap.
    v.push_back(box_edge("box edge tangent to the ball", 0.7, 0, false, true));
    v.push_back(box_edge("box edge tangent to the ball, wedge away", 0.7, 0, true, true));
    v.push_back(box_edge("box edge tangent to the ball, box round the ball", 0.7, 0, false, true, "", true));
    for (double e : {t, 10 * t, 300 * t})
        v.push_back(box_edge("box edge " + std::to_string(e) + " off the ball", 0.7, e, false, false));
    return v;
}

bool verbose() { return std::getenv("KS_RIM_CONTACT_VERBOSE") != nullptr; }

class RimContact : public ::testing::TestWithParam<RimCase> {};

TEST_P(RimContact, ExactVolumeAndAreaOrSettled)
{
    const RimCase &c = GetParam();
    // One generator per case, from a fixed seed and the case's label, so
    // that a case draws the same placement whatever runs before it.
    std::seed_seq seq(c.label.begin(), c.label.end());
    std::mt19937 g(seq);
    struct Run {
        M34 G;
        int prepared;
    };
    std::vector<Run> runs;
    if (c.full) {
        // as placed in both forms, moved and prepared
        runs.push_back({identity(), 0});
        runs.push_back({identity(), 1});
        runs.push_back({motion(g), 1});
    } else if (c.placed) {
        runs.push_back({identity(), 0});
        runs.push_back({identity(), 1});
    } else {
        runs.push_back({motion(g), static_cast<int>(g() & 1u)});
    }
    for (const Run &rn : runs)
        for (Op op : {Union, Intersection, AminusB, BminusA, UnionBA, IntersectionBA}) {
            const std::string what = std::string(rn.G == identity() ? "as placed" : "moved") +
                                     (rn.prepared ? ", prepared, " : ", as built, ") + kOpName[op];
            ks_shell *A = c.A(rn.G), *B = c.B(rn.G);
            ASSERT_TRUE(A && B) << what;
            if (rn.prepared) {
                ASSERT_EQ(kss_prepare(A), 0) << what;
                ASSERT_EQ(kss_prepare(B), 0) << what;
            }
            const bool BA = op == BminusA || op == UnionBA || op == IntersectionBA;
            ks_shell *X = BA ? B : A, *Y = BA ? A : B;
            const double vx = BA ? c.vb : c.va, vy = BA ? c.va : c.vb;
            int err = 0;
            g_trace.clear();
            ks_error_init_func(record);
            ks_shell *r = run(op, A, B, &err);
            ks_error_init_func(nullptr);
            const double want = want_volume(c, op), wantA = want_area(c, op);
            // The new edges are fitted within the tolerance, the faces meet
            // within it: the measures move by a few times that times the
            // areas cut.
            const double vslack = 2 * kTol * (c.aa + c.ab), aslack = 2 * vslack;
            const double centre[3] = {rn.G[3], rn.G[7], rn.G[11]};
            char line[400];
            bool ok = true;
            if (r) {
                // Integrated to a thousandth of the least slack per trimming edge:
                // finer, measuring would dominate the test's time.
                const Measure m = measure_ring(r, centre, 1e-3 * vslack);
                std::snprintf(line, sizeof line, "result %d shells V %.9f (%.9f) A %.7f (%.7f) open %d unsound %d",
                              m.shells, m.volume, want, m.area, wantA, m.open, m.unsound);
                ok = std::fabs(m.volume - want) <= vslack && std::fabs(m.area - wantA) <= aslack && m.open == 0 &&
                     m.unsound == 0 && !c.touch_only;
                EXPECT_NEAR(m.volume, want, vslack) << c.label << ", " << what;
                EXPECT_NEAR(m.area, wantA, aslack) << c.label << ", " << what;
                EXPECT_EQ(m.open, 0) << c.label << ", " << what;
                EXPECT_EQ(m.unsound, 0) << c.label << ", " << what;
                EXPECT_LT(m.varea, aslack) << c.label << ", " << what << ": the faces do not close";
                EXPECT_FALSE(c.touch_only) << c.label << ", " << what << ": faces that only touch were cut";
            } else if (!err) {
                const int q = ks_q_sh_in_sh(X, Y, kTol);
                const double vs = settled(op, q, vx, vy);
                std::snprintf(line, sizeof line, "null, settled %d: V %.9f (%.9f)", q, vs, want);
                ok = std::fabs(vs - want) <= vslack;
                EXPECT_NEAR(vs, want, vslack) << c.label << ", " << what << ": settled " << q;
            } else {
                ok = false;
                std::snprintf(line, sizeof line, "refused %s", g_trace.c_str());
                EXPECT_FALSE(c.refused.empty()) << c.label << ", " << what << ": refused " << g_trace;
                if (!c.refused.empty())
                    std::printf("[ refused  ] %s, %s: %s (%s)\n", c.label.c_str(), what.c_str(), g_trace.c_str(),
                                c.refused.c_str());
            }
            if (verbose())
                std::printf("%s %-50s %-36s %s\n", ok ? "ok " : "BAD", c.label.c_str(), what.c_str(), line);
            free_ring(r);
            ks_ob *oa = reinterpret_cast<ks_ob *>(A), *ob = reinterpret_cast<ks_ob *>(B);
            ks_delete(&oa);
            ks_delete(&ob);
        }
}

INSTANTIATE_TEST_SUITE_P(Cases, RimContact, ::testing::ValuesIn(cases()));

// The closed forms against plain sums: the ball in the cylinder (sections
// and zones) with the ball bulging out of the wall, and the torus segment.
TEST(RimContactMeasures, ClosedFormsAgreeWithSums)
{
    const int n = 200000;
    const double c = 4, h = 8, zc = 7.5, rho = 4.3;
    double vol = 0, zone = 0, band = 0;
    for (int i = 0; i < n; ++i) {
        const double z = (i + 0.5) * h / n, t = z - zc, q = rho * rho - t * t;
        if (q <= 0)
            continue;
        vol += M_PI * std::min(c * c, q) * h / n;
        if (q < c * c)
            zone += 2 * M_PI * rho * h / n; // |dA| = 2 pi rho dz on a sphere
        else
            band += 2 * M_PI * c * h / n;
    }
    const BallInCylinder m = ball_in_cylinder(c, h, zc, rho);
    EXPECT_NEAR(m.common, vol, 1e-6);
    EXPECT_NEAR(m.ball_in, zone, 1e-3);
    EXPECT_NEAR(m.cyl_in, band + M_PI * c * c, 1e-3); // the top disc lies wholly inside
    // The ball on the rim exactly: the lower half ball, half the sphere and
    // the top disc.
    const BallInCylinder e = ball_in_cylinder(4, 8, 8, 4);
    EXPECT_NEAR(e.common, 128 * M_PI / 3, 1e-12);
    EXPECT_NEAR(e.ball_in, 32 * M_PI, 1e-12);
    EXPECT_NEAR(e.cyl_in, 16 * M_PI, 1e-12);
    // The segment of the unit circle below s, by a sum over its columns,
    // and the torus piece by a sum of rings 2 pi rho dA.
    const double s = -0.3, R = 3;
    double seg = 0, ring = 0;
    for (int i = 0; i < n; ++i) {
        const double x = -1 + (i + 0.5) * 2.0 / n, y = std::sqrt(1 - x * x);
        const double col = std::max(0.0, std::min(s, y) + y) * 2.0 / n;
        seg += col;
        ring += 2 * M_PI * (R + x) * col;
    }
    EXPECT_NEAR(segment_area(1, s), seg, 1e-6);
    EXPECT_NEAR(2 * M_PI * R * segment_area(1, s), ring, 1e-5);
    EXPECT_NEAR(segment_arc(1, 0), M_PI, 1e-14);
    EXPECT_NEAR(segment_arc(1, s), 2 * std::acos(0.3), 1e-14);
}

} // namespace
