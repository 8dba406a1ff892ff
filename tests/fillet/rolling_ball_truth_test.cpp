// Rolling-ball fillets measured against the surface the ball sweeps: two
// planes meeting at openings from 30 to 150 degrees, a cylinder standing on
// a plane and a sphere on a plane.  Each entry point (the rational and the
// cubic constant-distance fillets, and the rolling-ball driver) answers
// either with fillets that lie within the tolerance everywhere, at their
// contact edges and between them, or with the failure it documents.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fillet/common/fillets_list.h"
#include "fillet/constant_distance/surface_fillet.h"
#include "fillet/rolling_ball/rolling_ball_fillet.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/control_net/surface_nodes.h"
#include "surface/editing/surface_orientation.h"
#include "surface/elementary/plane_constructors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-3, kSintol = 0.01;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

// One fillet problem: two surfaces, the ball's signed distances from them
// along their normals (both of magnitude r) and the exact geometry.
struct BallCase {
    std::string name;
    SurfacePtr a, b;
    double r;
    double r1 = 0, r2 = 0; // signed; r, r when both normals face the ball
    // Distance of P from the surface the ball's sphere sweeps (the canal
    // surface about the centre path).
    std::function<double(const double *)> gap;
    // Distance of P from surface a and from surface b.
    std::function<double(const double *)> on_a, on_b;
    // Whether one non-rational cubic across can hold the arc within kFtol.
    bool cubic_holds;
};

// The outward unit normal of s at a point of its domain points along
// (P - C) restricted by mask: turn s round when it does not.
void face_away_from(ks_surface *s, const double *C, const double *mask)
{
    double d[4], P[3], N[3];
    ASSERT_EQ(ks_domain(as_ob(s), d), 0);
    ASSERT_GE(ks_eval2_0normal(0.37 * d[0] + 0.63 * d[2], 0.41 * d[1] + 0.59 * d[3], as_ob(s), 1,
                               P, N),
              0);
    double o = 0;
    for (int k = 0; k < 3; ++k)
        o += (P[k] - C[k]) * mask[k] * N[k];
    if (o < 0)
        ks_srf_rev_dir_u(s);
}

// The floor z = 0 (normal +z) and the half-plane through the y axis at
// opening t from it, normal into the wedge; the ball of radius r rolls on
// the line x = r / tan(t/2), z = r.  The arc across turns by pi - t.
BallCase wedge(double t_deg, double r, bool cubic_holds)
{
    const double t = t_deg * kPi / 180, e = 2, W = 8, L = 10;
    const double P0[3] = {-e, 0, 0}, P1[3] = {W, 0, 0}, P2[3] = {-e, L, 0};
    const double Q0[3] = {-e * std::cos(t), 0, -e * std::sin(t)};
    const double Q1[3] = {-e * std::cos(t), L, -e * std::sin(t)};
    const double Q2[3] = {W * std::cos(t), 0, W * std::sin(t)};
    const double cx = r / std::tan(t / 2), nW[3] = {std::sin(t), 0, -std::cos(t)};
    BallCase c;
    c.name = "planes at " + std::to_string(static_cast<int>(t_deg)) + " degrees, r " +
             std::to_string(r);
    c.a.reset(ks_srf_pln(P0, P1, P2));
    c.b.reset(ks_srf_pln(Q0, Q1, Q2));
    c.r = c.r1 = c.r2 = r;
    c.gap = [cx, r](const double *P) { return std::fabs(std::hypot(P[0] - cx, P[2] - r) - r); };
    c.on_a = [](const double *P) { return std::fabs(P[2]); };
    c.on_b = [nW](const double *P) {
        return std::fabs(P[0] * nW[0] + P[1] * nW[1] + P[2] * nW[2]);
    };
    c.cubic_holds = cubic_holds;
    return c;
}

// The floor z = 0 around an upright cylinder of radius R about the z axis,
// normal outward: the ball's centre runs on the circle of radius R + r at
// height r, and every section turns a quarter.
BallCase cylinder_on_floor(double R, double r)
{
    const double P0[3] = {-3, -3, 0}, P1[3] = {3, -3, 0}, P2[3] = {-3, 3, 0};
    const double C0[3] = {0, 0, -1}, C1[3] = {0, 0, 3};
    int err = 0;
    BallCase c;
    c.name = "cylinder on a floor";
    c.a.reset(ks_srf_pln(P0, P1, P2));
    c.b.reset(ks_srf_cyl(C0, C1, R, &err));
    if (c.b) {
        const double O[3] = {0, 0, 0}, radial[3] = {1, 1, 0};
        face_away_from(c.b.get(), O, radial);
    }
    c.r = c.r1 = c.r2 = r;
    c.gap = [R, r](const double *P) {
        return std::fabs(std::hypot(std::hypot(P[0], P[1]) - (R + r), P[2] - r) - r);
    };
    c.on_a = [](const double *P) { return std::fabs(P[2]); };
    c.on_b = [R](const double *P) { return std::fabs(std::hypot(P[0], P[1]) - R); };
    c.cubic_holds = true;
    return c;
}

// The same cylinder on a floor z = 0 (normal +z) spanned as a skewed
// parallelogram, its edges 10 and 8.5 long at 69 degrees, its u running
// against the edge it was built along over [-8.5, 0]: the parameters are
// an affine map of the floor whose form has unequal lengths and a cross
// term, on a domain neither unit nor starting at 0.
BallCase cylinder_on_skewed_floor(double R, double r)
{
    BallCase c = cylinder_on_floor(R, r);
    c.name = "cylinder on a skewed floor";
    const double P0[3] = {-6, -4, 0}, P1[3] = {-3, 4, 0}, P2[3] = {4, -4, 0};
    c.a.reset(ks_srf_pln(P0, P1, P2)); // normal -z
    if (c.a)
        ks_srf_rev_dir_u(c.a.get());
    return c;
}

// A sphere of radius R about (0, 0, h) cut by the floor z = 0 (normal +z),
// the sphere's normal outward.  With outside set the ball of radius r sits
// in the groove outside the sphere and above the floor (distances r, r);
// otherwise inside the sphere and below the floor (-r, -r: the signs pick
// the sides).  The centre runs on the circle of radius
// sqrt((R +- r)^2 - (zc - h)^2) at height zc = +-r.
BallCase sphere_on_floor(double R, double h, double r, bool outside, bool cubic_holds)
{
    const double P0[3] = {-3, -3, 0}, P1[3] = {3, -3, 0}, P2[3] = {-3, 3, 0};
    const double C[3] = {0, 0, h};
    int err = 0;
    BallCase c;
    c.name = std::string("sphere on a floor, ball ") + (outside ? "outside" : "inside");
    c.a.reset(ks_srf_pln(P0, P1, P2));
    c.b.reset(ks_srf_sph(C, R, &err));
    if (c.b) {
        const double all[3] = {1, 1, 1};
        face_away_from(c.b.get(), C, all);
    }
    const double s = outside ? 1 : -1, zc = s * r;
    const double rc = std::sqrt((R + s * r) * (R + s * r) - (zc - h) * (zc - h));
    c.r = r;
    c.r1 = c.r2 = s * r;
    c.gap = [rc, r, zc](const double *P) {
        return std::fabs(std::hypot(std::hypot(P[0], P[1]) - rc, P[2] - zc) - r);
    };
    c.on_a = [](const double *P) { return std::fabs(P[2]); };
    c.on_b = [R, h](const double *P) {
        return std::fabs(std::hypot(std::hypot(P[0], P[1]), P[2] - h) - R);
    };
    c.cubic_holds = cubic_holds;
    return c;
}

// The dome cut from a sphere of radius R about (0, 0, h) by the floor z = 0
// (0 < h < R), filleted at its edge: the ball of radius r above the floor
// (normal +z, distance r) and inside the sphere (normal outward, distance
// -r), its centre on the circle of radius sqrt((R - r)^2 - (r - h)^2) at
// height r.
BallCase dome_edge(double R, double h, double r)
{
    const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
    const double C[3] = {0, 0, h};
    int err = 0;
    BallCase c;
    c.name = "dome edge";
    c.a.reset(ks_srf_pln(P0, P1, P2));
    c.b.reset(ks_srf_sph(C, R, &err));
    if (c.b) {
        const double all[3] = {1, 1, 1};
        face_away_from(c.b.get(), C, all);
    }
    const double rc = std::sqrt((R - r) * (R - r) - (r - h) * (r - h));
    c.r = c.r1 = r;
    c.r2 = -r;
    c.gap = [rc, r](const double *P) {
        return std::fabs(std::hypot(std::hypot(P[0], P[1]) - rc, P[2] - r) - r);
    };
    c.on_a = [](const double *P) { return std::fabs(P[2]); };
    c.on_b = [R, h](const double *P) {
        return std::fabs(std::hypot(std::hypot(P[0], P[1]), P[2] - h) - R);
    };
    c.cubic_holds = true;
    return c;
}

// The cases, with the radii chosen so that the cubic's outcome is clear:
// one cubic across errs from the arc by 3.7e-7, 2.4e-5, 2.7e-4, 1.5e-3 and
// 6.0e-3 times the radius at arcs of 30, 60, 90, 120 and 150 degrees.
std::vector<BallCase> cases()
{
    std::vector<BallCase> v;
    v.push_back(wedge(30, 1.0, false));
    v.push_back(wedge(60, 1.0, false));
    v.push_back(wedge(60, 0.5, true));
    v.push_back(wedge(90, 1.0, true));
    v.push_back(wedge(120, 1.0, true));
    v.push_back(wedge(150, 1.0, true));
    v.push_back(cylinder_on_floor(1.0, 0.5));
    // Arcs of about 100 degrees outside, 150 degrees inside.
    v.push_back(sphere_on_floor(1.0, 0.5, 0.25, true, true));
    v.push_back(sphere_on_floor(1.0, 0.4, 0.25, false, false));
    return v;
}

// Largest distances of a fillet surface from the ball (50 sections, eleven
// points across each, both contact edges included) and of its contact
// edges from the two surfaces (v0 on a when a_first, else on b).
struct Misses {
    double ball = 0, a = 0, b = 0;
};

void measure(ks_surface *S, const BallCase &c, bool a_first, Misses &m)
{
    double d[4];
    ASSERT_EQ(ks_domain(as_ob(S), d), 0);
    for (int i = 0; i < 50; ++i) {
        const double u = d[0] + (d[2] - d[0]) * (i + 0.5) / 50.0;
        for (int j = 0; j <= 10; ++j) {
            const double v = d[1] + (d[3] - d[1]) * j / 10.0;
            double P[3];
            ASSERT_GE(ks_eval2_0(u, v, as_ob(S), P), 0);
            m.ball = std::fmax(m.ball, c.gap(P));
            if (j == 0 || j == 10) {
                const bool on_a = (j == 0) == a_first;
                double &side = on_a ? m.a : m.b;
                side = std::fmax(side, on_a ? c.on_a(P) : c.on_b(P));
            }
        }
    }
}

struct ListDeleter {
    void operator()(ks_srfs_list *l) const { ks_db_srfl(&l); }
};
using ListPtr = std::unique_ptr<ks_srfs_list, ListDeleter>;

} // namespace

// The constant-distance fillets with exact arcs (rational) and with cubic
// arcs: the rational fillet is always made; the cubic one exactly where a
// cubic can hold the arc, and never off the ball by more than ftol.
TEST(RollingBallTruth, ConstantDistanceFilletsLieOnTheBallOrAreNotMade)
{
    for (BallCase &c : cases()) {
        ASSERT_NE(c.a, nullptr) << c.name;
        ASSERT_NE(c.b, nullptr) << c.name;
        for (int variant : {0, 1}) {
            for (int reverse : {0, 1}) {
                SCOPED_TRACE(c.name + (variant ? ", cubic" : ", rational") +
                             (reverse ? ", reversed" : ""));
                int err = 0;
                ListPtr l(variant ? ks_nrf_srf_srf(c.a.get(), c.b.get(), c.r1, c.r2, reverse,
                                                   kFtol, kSintol, &err)
                                  : ks_rbf_srf_srf(c.a.get(), c.b.get(), c.r1, c.r2, reverse,
                                                   kFtol, kSintol, &err));
                EXPECT_EQ(err, 0);
                if (variant == 0 || c.cubic_holds) {
                    ASSERT_NE(l, nullptr) << "a fillet that can be made";
                } else {
                    EXPECT_EQ(l, nullptr) << "a cubic across cannot hold the arc";
                }
                Misses m;
                for (ks_srfs *s = l ? l->srfs0 : nullptr; s; s = s->next)
                    measure(s->srf, c, !reverse, m);
                EXPECT_LE(m.ball, kFtol);
                EXPECT_LE(m.a, kFtol);
                EXPECT_LE(m.b, kFtol);
            }
        }
    }
}

// The rolling-ball driver on the same pairs: a fillet handed back lies
// within the tolerance of the ball; a strip that cannot be fitted is
// counted in the status.
TEST(RollingBallTruth, RollingBallDriverLiesOnTheBallOrCountsTheStrip)
{
    for (BallCase &c : cases()) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.a, nullptr);
        ASSERT_NE(c.b, nullptr);
        // The driver rolls the ball on the side of both normals.
        if (c.r1 < 0)
            ks_srf_rev_dir_u(c.a.get());
        if (c.r2 < 0)
            ks_srf_rev_dir_u(c.b.get());
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(c.a.get(), c.b.get(), c.r, kFtol, kSintol, kFtol, &st);
        ASSERT_GE(st, 0);
        if (!l) {
            EXPECT_GT(st, 0) << "no fillet and nothing counted";
            continue;
        }
        Misses m;
        for (const as_fillets_cell *f = l->first; f; f = f->next)
            measure(f->fillet->srf, c, true, m);
        EXPECT_LE(m.ball, kFtol);
        EXPECT_LE(m.a, kFtol);
        EXPECT_LE(m.b, kFtol);
        as_db_fillets_list(&l, 0);
    }
}

// Curved supports crossing a plane at a ball radius small against theirs:
// a cylinder of radius 2 standing on the floor (the ball outside it; the
// floor also spanned as a skewed parallelogram) and the edge of a dome of
// radius 2 (the ball inside it), radius 0.2 at the distance tolerance 1e-4.
// Densely sampled, the fillets lie on the ball's canal surface and their
// contact edges on the floor and on the quadric within the tolerance, with
// the normals of both within the angle tolerance; the contact curves in
// the parameter planes map onto the contact circles; the ring closes on
// itself.
TEST(RollingBallTruth, CurvedSupportsAtASmallRadiusRollWithinTheTolerance)
{
    constexpr double kTol = 1e-4, kAng = 0.01, kR = 0.2;
    std::vector<BallCase> v;
    v.push_back(cylinder_on_floor(2.0, kR));
    v.push_back(cylinder_on_skewed_floor(2.0, kR));
    v.push_back(dome_edge(2.0, 1.0, kR));
    for (BallCase &c : v) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.a, nullptr);
        ASSERT_NE(c.b, nullptr);
        // The contact circles: radius and height on the floor and on b.
        double rc = 0, zb = 0, rb = 0;
        if (c.r2 > 0) { // the cylinder: R + r at height r; on b radius R
            rc = 2.0 + kR;
            rb = 2.0;
            zb = kR;
        } else { // the dome: the foot of the centre circle on the sphere
            rc = std::sqrt((2.0 - kR) * (2.0 - kR) - (kR - 1.0) * (kR - 1.0));
            rb = rc * 2.0 / (2.0 - kR);
            zb = 1.0 + (kR - 1.0) * 2.0 / (2.0 - kR);
        }
        if (c.r2 < 0) // the driver rolls the ball on the normal side
            ks_srf_rev_dir_u(c.b.get());
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(c.a.get(), c.b.get(), kR, kTol, kAng, kTol, &st);
        if (c.r2 < 0)
            ks_srf_rev_dir_u(c.b.get());
        EXPECT_EQ(st, 0);
        ASSERT_NE(l, nullptr);
        ASSERT_GE(l->count, 1);
        double ball = 0, on_a = 0, on_b = 0, ang_a = 0, ang_b = 0, pc_a = 0, pc_b = 0, seam = 0;
        for (const as_fillets_cell *f = l->first; f; f = f->next) {
            ks_surface *S = f->fillet->srf;
            double d[4];
            ASSERT_EQ(ks_domain(as_ob(S), d), 0);
            for (int i = 0; i <= 400; ++i) {
                const double u = d[0] + (d[2] - d[0]) * i / 400.0;
                for (int j = 0; j <= 10; ++j) {
                    const double w = d[1] + (d[3] - d[1]) * j / 10.0;
                    double P[3], N[3];
                    ASSERT_GE(ks_eval2_0normal(u, w, as_ob(S), 1, P, N), 0);
                    ball = std::fmax(ball, c.gap(P));
                    if (j != 0 && j != 10)
                        continue;
                    // The exact normals: +z on the floor; radial on the
                    // cylinder, from the centre on the sphere.
                    double Ne[3] = {0, 0, 1};
                    if (j == 10) {
                        const double q[3] = {P[0], P[1], c.r2 > 0 ? 0.0 : P[2] - 1.0};
                        const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                        for (int k = 0; k < 3; ++k)
                            Ne[k] = q[k] / ql;
                    }
                    const double cs = N[0] * Ne[0] + N[1] * Ne[1] + N[2] * Ne[2];
                    const double e = std::sqrt(std::fmax(0.0, 1.0 - cs * cs));
                    if (j == 0) {
                        on_a = std::fmax(on_a, c.on_a(P));
                        ang_a = std::fmax(ang_a, e);
                    } else {
                        on_b = std::fmax(on_b, c.on_b(P));
                        ang_b = std::fmax(ang_b, e);
                    }
                }
            }
            // The ring closes: both ends of the fillet are one section.
            for (int j = 0; j <= 10; ++j) {
                double P[3], Q[3];
                ASSERT_GE(ks_eval2_0(d[0], j / 10.0, as_ob(S), P), 0);
                ASSERT_GE(ks_eval2_0(d[2], j / 10.0, as_ob(S), Q), 0);
                seam = std::fmax(seam, std::hypot(P[0] - Q[0], std::hypot(P[1] - Q[1], P[2] - Q[2])));
            }
            // The contact curves in the parameter planes, mapped back.
            for (int sd = 0; sd < 2; ++sd) {
                ks_spline *pc = sd == 0 ? f->fillet->pcrvA : f->fillet->pcrvB;
                ASSERT_NE(pc, nullptr);
                ks_surface *base = sd == 0 ? c.a.get() : c.b.get();
                const double t0 = *pc->node0->t, t1 = *pc->noden->t;
                for (int i = 0; i <= 400; ++i) {
                    double uv[2], P[3];
                    ASSERT_GE(ks_eval_bs_0(t0 + (t1 - t0) * i / 400.0, as_ob(pc), uv), 0);
                    ASSERT_GE(ks_eval2_0(uv[0], uv[1], as_ob(base), P), 0);
                    const double rho = sd == 0 ? rc : rb, z = sd == 0 ? 0.0 : zb;
                    double &m = sd == 0 ? pc_a : pc_b;
                    m = std::fmax(m, std::hypot(std::hypot(P[0], P[1]) - rho, P[2] - z));
                }
            }
        }
        EXPECT_LE(ball, kTol);
        EXPECT_LE(on_a, kTol);
        EXPECT_LE(on_b, kTol);
        EXPECT_LE(ang_a, kAng);
        EXPECT_LE(ang_b, kAng);
        EXPECT_LE(pc_a, kTol);
        EXPECT_LE(pc_b, kTol);
        EXPECT_LE(seam, kTol);
        as_db_fillets_list(&l, 0);
    }
}

// The contact curves in the parameter planes, mapped onto their surfaces,
// run along the contact curves in space from end to end: every mapped
// point lies within the fit tolerance of the space curve (up to the
// distance tolerance the space curve keeps from the surface; measured
// against a dense polyline of it), and the mapped ends on its ends.  Two
// pairs of planes, a cylinder standing on a plane (the ring closing on
// itself) and the inside of a dome's edge.
TEST(RollingBallTruth, ParameterCurvesMapOntoTheContactCurves)
{
    constexpr double kTol = 1e-4, kAng = 0.01;
    constexpr int kDense = 1000;
    std::vector<BallCase> v;
    v.push_back(wedge(90, 0.2, true));
    v.push_back(wedge(150, 0.2, true));
    v.push_back(cylinder_on_floor(2.0, 0.2));
    v.push_back(dome_edge(2.0, 1.0, 0.2));
    std::vector<double> poly(3 * (kDense + 1));
    for (BallCase &c : v) {
        SCOPED_TRACE(c.name);
        ASSERT_NE(c.a, nullptr);
        ASSERT_NE(c.b, nullptr);
        if (c.r1 < 0)
            ks_srf_rev_dir_u(c.a.get());
        if (c.r2 < 0)
            ks_srf_rev_dir_u(c.b.get());
        int st = -9;
        as_fillets_list *l = as_rbf_srf_srf(c.a.get(), c.b.get(), c.r, kTol, kAng, kTol, &st);
        EXPECT_EQ(st, 0);
        ASSERT_NE(l, nullptr);
        double worst = 0.0, ends = 0.0;
        for (const as_fillets_cell *f = l->first; f; f = f->next)
            for (int sd = 0; sd < 2; ++sd) {
                ks_spline *pc = sd == 0 ? f->fillet->pcrvA : f->fillet->pcrvB;
                ks_spline *cv = sd == 0 ? f->fillet->crvA : f->fillet->crvB;
                ks_surface *base = sd == 0 ? c.a.get() : c.b.get();
                ASSERT_NE(pc, nullptr);
                ASSERT_NE(cv, nullptr);
                const double c0 = *cv->node0->t, c1 = *cv->noden->t;
                for (int i = 0; i <= kDense; ++i)
                    ASSERT_GE(ks_eval_bs_0(c0 + (c1 - c0) * i / kDense, as_ob(cv), &poly[3 * i]), 0);
                const double t0 = *pc->node0->t, t1 = *pc->noden->t;
                int at = 0;
                for (int i = 0; i <= 100; ++i) {
                    double uv[2], P[3];
                    ASSERT_GE(ks_eval_bs_0(t0 + (t1 - t0) * i / 100.0, as_ob(pc), uv), 0);
                    ASSERT_GE(ks_eval2_0(uv[0], uv[1], as_ob(base), P), 0);
                    // Both run one way: the nearest segment moves on from the
                    // last one's neighbourhood (the first found by all).
                    double near = HUGE_VAL;
                    const int k0 = i == 0 ? 0 : std::max(0, at - 40);
                    const int k1 = i == 0 ? kDense : std::min(kDense, at + 40);
                    for (int k = k0; k < k1; ++k) {
                        const double *A = &poly[3 * k], *B = A + 3;
                        double e[3], a[3];
                        for (int j = 0; j < 3; ++j) {
                            e[j] = B[j] - A[j];
                            a[j] = P[j] - A[j];
                        }
                        const double ee = e[0] * e[0] + e[1] * e[1] + e[2] * e[2];
                        double w = ee > 0 ? (a[0] * e[0] + a[1] * e[1] + a[2] * e[2]) / ee : 0.0;
                        w = w < 0 ? 0 : (w > 1 ? 1 : w);
                        const double dk = std::hypot(a[0] - w * e[0], std::hypot(a[1] - w * e[1], a[2] - w * e[2]));
                        if (dk < near) {
                            near = dk;
                            at = k;
                        }
                    }
                    worst = std::fmax(worst, near);
                    if (i == 0 || i == 100) {
                        const double *Q = i == 0 ? &poly[0] : &poly[3 * kDense];
                        ends = std::fmax(ends, std::hypot(P[0] - Q[0], std::hypot(P[1] - Q[1], P[2] - Q[2])));
                    }
                }
            }
        EXPECT_LE(worst, 2.0 * kTol);
        EXPECT_LE(ends, 2.0 * kTol);
        as_db_fillets_list(&l, 0);
    }
}

namespace {

// The contact circles of a ball rolling round the z axis: on the floor
// (radius, height) and on the second support.
struct ContactCircles {
    double rho_a, z_a, rho_b, z_b;
};

// Largest distances of a fillet list from the exact fillet and of its
// contact curves (the surface's edges, the space curves and the parameter
// curves mapped through the supports) from the contact circles, and of
// the edges' normals from the supports' exact normals (sine of the angle);
// the four-degree sectors of the turn round the z axis the floor's edge
// covers.
struct FineMisses {
    double ball = 0, edge = 0, curve = 0, pcurve = 0, normal = 0;
    int covered = 0;
};

FineMisses measure_ring(const as_fillets_list *l, const BallCase &c, const ContactCircles &cc,
                        const double *support_centre)
{
    FineMisses m;
    std::vector<char> seen(90, 0);
    auto off_circle = [](const double *P, double rho, double z) {
        return std::hypot(std::hypot(P[0], P[1]) - rho, P[2] - z);
    };
    for (const as_fillets_cell *f = l->first; f; f = f->next) {
        ks_surface *S = f->fillet->srf;
        double d[4];
        EXPECT_EQ(ks_domain(as_ob(S), d), 0);
        for (int i = 0; i <= 360; ++i) {
            const double u = d[0] + (d[2] - d[0]) * i / 360.0;
            for (int j = 0; j <= 24; ++j) {
                const double v = d[1] + (d[3] - d[1]) * j / 24.0;
                double P[3], N[3];
                if (ks_eval2_0normal(u, v, as_ob(S), 1, P, N) < 0) {
                    ADD_FAILURE() << "fillet not evaluated at " << u << ", " << v;
                    return m;
                }
                m.ball = std::fmax(m.ball, c.gap(P));
                if (j != 0 && j != 24)
                    continue;
                const bool on_a = j == 0;
                m.edge = std::fmax(m.edge, on_a ? off_circle(P, cc.rho_a, cc.z_a)
                                                : off_circle(P, cc.rho_b, cc.z_b));
                // The exact normal: +z on the floor, away from the axis
                // (cylinder) or the centre (sphere) on the second support.
                double Ne[3] = {0, 0, 1};
                if (!on_a) {
                    const double q[3] = {P[0] - support_centre[0], P[1] - support_centre[1],
                                         support_centre[2] == HUGE_VAL ? 0.0
                                                                       : P[2] - support_centre[2]};
                    const double ql = std::sqrt(q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
                    for (int k = 0; k < 3; ++k)
                        Ne[k] = q[k] / ql;
                }
                const double cs = N[0] * Ne[0] + N[1] * Ne[1] + N[2] * Ne[2];
                m.normal = std::fmax(m.normal, std::sqrt(std::fmax(0.0, 1.0 - cs * cs)));
                if (on_a) {
                    const double a = std::atan2(P[1], P[0]) + kPi;
                    seen[std::min(89, static_cast<int>(a / (2 * kPi) * 90))] = 1;
                }
            }
        }
        for (int sd = 0; sd < 2; ++sd) {
            ks_spline *cv = sd == 0 ? f->fillet->crvA : f->fillet->crvB;
            ks_spline *pc = sd == 0 ? f->fillet->pcrvA : f->fillet->pcrvB;
            ks_surface *base = sd == 0 ? c.a.get() : c.b.get();
            const double rho = sd == 0 ? cc.rho_a : cc.rho_b, z = sd == 0 ? cc.z_a : cc.z_b;
            if (!cv || !pc) {
                ADD_FAILURE() << "a contact curve is missing";
                return m;
            }
            const double c0 = *cv->node0->t, c1 = *cv->noden->t;
            const double t0 = *pc->node0->t, t1 = *pc->noden->t;
            for (int i = 0; i <= 720; ++i) {
                double P[3], uv[2], Q[3];
                if (ks_eval_bs_0(c0 + (c1 - c0) * i / 720.0, as_ob(cv), P) < 0 ||
                    ks_eval_bs_0(t0 + (t1 - t0) * i / 720.0, as_ob(pc), uv) < 0 ||
                    ks_eval2_0(uv[0], uv[1], as_ob(base), Q) < 0) {
                    ADD_FAILURE() << "a contact curve not evaluated";
                    return m;
                }
                m.curve = std::fmax(m.curve, off_circle(P, rho, z));
                m.pcurve = std::fmax(m.pcurve, off_circle(Q, rho, z));
            }
        }
    }
    for (char s : seen)
        m.covered += s;
    return m;
}

} // namespace

// The ball on a cylinder standing on the floor and on a sphere cut by the
// floor at distance tolerances down to the smallest the driver takes.
// Each section's arc turns a quarter (cylinder) or 101.5 degrees (sphere
// R 1 about (0, 0, 0.5), ball 0.25 outside it): one cubic across errs from
// it by 6.8e-5 (r 0.25), 1.4e-4 (r 0.5) and 1.4e-4, more than the finer
// tolerances allow.  Exact: the ball's centre runs on the circle of radius
// R + r (cylinder) or sqrt((R + r)^2 - (r - h)^2) (sphere about height h)
// at height r, the fillet is the inner half of the torus of tube radius r
// about it, and the ball touches the floor on the circle under its centre
// and the support on the circle R / (R + r) of the way from the support's
// axis (centre) to the centre circle.  Each tolerance gives one ring of
// fillets round the whole turn, on the torus, its contact curves (the
// surface's edges, the space curves, the parameter curves mapped through
// the supports) on the contact circles and its edge normals the supports'
// within the tolerances.
TEST(RollingBallTruth, FineTolerancesHoldTheTorus)
{
    constexpr double kAng = 0.01;
    struct Pair {
        const char *name;
        bool sphere;
        double r;
    };
    const Pair pairs[] = {{"cylinder, ball 0.25", false, 0.25},
                          {"cylinder, ball 0.5", false, 0.5},
                          {"sphere, ball 0.25", true, 0.25}};
    for (const Pair &p : pairs) {
        const double R = 1.0, h = 0.5, r = p.r;
        BallCase c = p.sphere ? sphere_on_floor(R, h, r, true, true) : cylinder_on_floor(R, r);
        ASSERT_NE(c.a, nullptr) << p.name;
        ASSERT_NE(c.b, nullptr) << p.name;
        ContactCircles cc{};
        double centre[3] = {0, 0, HUGE_VAL}; // the cylinder's axis
        if (p.sphere) {
            const double rc = std::sqrt((R + r) * (R + r) - (r - h) * (r - h));
            cc = {rc, 0.0, rc * R / (R + r), h + (r - h) * R / (R + r)};
            centre[2] = h;
        } else {
            cc = {R + r, 0.0, R, r};
        }
        for (double tol : {1e-4, 1e-5, 1e-6}) {
            SCOPED_TRACE(std::string(p.name) + ", tol " + std::to_string(tol));
            int st = -9;
            as_fillets_list *l = as_rbf_srf_srf(c.a.get(), c.b.get(), r, tol, kAng, tol, &st);
            EXPECT_EQ(st, 0);
            ASSERT_NE(l, nullptr);
            const FineMisses m = measure_ring(l, c, cc, centre);
            EXPECT_LE(m.ball, tol);
            EXPECT_LE(m.edge, tol);
            EXPECT_LE(m.curve, tol);
            EXPECT_LE(m.pcurve, tol);
            EXPECT_LE(m.normal, kAng);
            EXPECT_EQ(m.covered, 90) << "the ring is not filleted all round";
            as_db_fillets_list(&l, 0);
        }
    }
}

// The plane z = 0 and the sphere R 1 about (0, 0, 0.5) turned outwards as
// the reported pair was built (the sphere's orientation read at the middle
// of its domain), the ball 0.25 above the plane and outside the sphere: at
// each of the tolerances 1e-4, 1e-5 and 1e-6 a fillet, none off the torus
// by more than the tolerance on a 21 x 21 grid.  A cubic across errs from
// these arcs by 1.4e-4: before the arcs were cut every one of these
// tolerances gave no fillet (a strip counted).
TEST(RollingBallTruth, SphereOnAPlaneAtFineTolerances)
{
    const double P00[3] = {-3, -3, 0}, P10[3] = {3, -3, 0}, P01[3] = {-3, 3, 0};
    const double C[3] = {0, 0, 0.5}, r = 0.25;
    int err = 0;
    SurfacePtr pln(ks_srf_pln(P00, P10, P01)), sph(ks_srf_sph(C, 1.0, &err));
    ASSERT_NE(pln, nullptr);
    ASSERT_NE(sph, nullptr);
    double P[3], N[3];
    ASSERT_GE(ks_eval_srf_norm_mid(sph.get(), P, N), 0);
    if ((P[0] - C[0]) * N[0] + (P[1] - C[1]) * N[1] + (P[2] - C[2]) * N[2] < 0)
        ks_srf_rev_dir_u(sph.get());
    for (double tol : {1e-4, 1e-5, 1e-6}) {
        SCOPED_TRACE("tol " + std::to_string(tol));
        int status = -9;
        as_fillets_list *l = as_rbf_srf_srf(pln.get(), sph.get(), r, tol, 0.01, tol, &status);
        EXPECT_EQ(status, 0);
        ASSERT_NE(l, nullptr);
        EXPECT_GE(l->count, 1);
        double off = 0.0;
        for (const as_fillets_cell *f = l->first; f; f = f->next) {
            double u[2], v[2];
            ks_dom_def_srf(f->fillet->srf, u, v);
            for (int i = 0; i <= 20; ++i)
                for (int j = 0; j <= 20; ++j) {
                    double Q[3];
                    ASSERT_GE(ks_eval_srf_0(u[0] + (u[1] - u[0]) * i / 20,
                                            v[0] + (v[1] - v[0]) * j / 20, f->fillet->srf, Q),
                              0);
                    off = std::fmax(off, std::fabs(std::hypot(std::hypot(Q[0], Q[1]) - std::sqrt(1.5),
                                                              Q[2] - r) -
                                                   r));
                }
        }
        EXPECT_LE(off, tol);
        as_db_fillets_list(&l, 0);
    }
}
