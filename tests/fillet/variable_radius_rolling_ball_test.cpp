// Variable-radius fillets between two supports measured against the exact
// rolling ball, inside the sections as well as on their contact edges:
// whatever the fit, a fillet handed back must cover the whole edge and lie
// within the fitting tolerance of the ball's circle everywhere; a fit that
// cannot get there hands back nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "fillet/variable_radius/variable_radius_fillet.h"
#include "fillet/variable_radius/variable_radius_records.h"
#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/elementary/plane_constructors.h"
#include "object/topology/topology_records.h"
#include "surface_fixtures.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kFtol = 1e-3, kAngTol = 0.01;
constexpr int kStations = 50, kAcross = 16;

struct Result {
    ks_ob *res = nullptr;
    as_vfi_rail_piece *rA = nullptr, *rB = nullptr;
    ~Result()
    {
        if (res)
            ks_delete(&res);
        as_vfi_db_rail_loop(&rA);
        as_vfi_db_rail_loop(&rB);
    }
    ks_surface *surface() const
    {
        if (!res)
            return nullptr;
        return ks_id_object(res) == KS_SURFACE_ID ? reinterpret_cast<ks_surface *>(res)
                                                  : reinterpret_cast<ks_face *>(res)->srf;
    }
};

// Over kStations + 1 stations along S's domain and kAcross + 1 points across
// each: the largest of off(P) and the range of y; false when a point cannot
// be evaluated.
template <class Off>
bool grid_worst(ks_surface *S, Off off, double *worst, double *ymin, double *ymax)
{
    double d[4], P[3];
    if (ks_domain(S, d) != 0)
        return false;
    *worst = 0;
    *ymin = INFINITY;
    *ymax = -INFINITY;
    for (int i = 0; i <= kStations; ++i)
        for (int j = 0; j <= kAcross; ++j) {
            if (ks_eval2_0(d[0] + (d[2] - d[0]) * i / kStations, d[1] + (d[3] - d[1]) * j / kAcross, S, P) < 0)
                return false;
            *ymin = std::fmin(*ymin, P[1]);
            *ymax = std::fmax(*ymax, P[1]);
            *worst = std::fmax(*worst, off(P));
        }
    return true;
}

// The plane z = 0 (normal +z) and the plane through the y axis at angle th
// from it (normal into the wedge between them), both over y in [0, L] and
// reaching W beyond the edge into the wedge.
struct Wedge {
    double th;
    static constexpr double L = 10, W = 12, e = 2;
    SurfacePtr A, B;
    explicit Wedge(double deg) : th(deg * kPi / 180)
    {
        const double P0[3] = {-e, 0, 0}, P1[3] = {W, 0, 0}, P2[3] = {-e, L, 0};
        const double c = std::cos(th), s = std::sin(th);
        const double Q0[3] = {-e * c, 0, -e * s}, Q1[3] = {-e * c, L, -e * s},
                     Q2[3] = {W * c, 0, W * s};
        A.reset(ks_srf_pln(P0, P1, P2));
        B.reset(ks_srf_pln(Q0, Q1, Q2));
    }
    // Distance of X from the arc of radius r tangent to both planes in the
    // plane y = X[1], or infinity when X is not between the contacts.
    double off_arc(const double *X, double r) const
    {
        const double h = 0.5 * th, d = r / std::sin(h);
        const double c[2] = {d * std::cos(h), d * std::sin(h)};
        const double p[2] = {X[0] - c[0], X[2] - c[1]};
        // Between the contacts: inside the wedge and on the edge's side of
        // the centre across the bisector.
        const bool inside = X[2] >= -kFtol && std::sin(th) * X[0] - std::cos(th) * X[2] >= -kFtol &&
                            p[0] * std::cos(h) + p[1] * std::sin(h) <= kFtol;
        return inside ? std::fabs(std::hypot(p[0], p[1]) - r) : INFINITY;
    }
};

// A fillet answered as success is whole and lies on the ball's circle of
// the law's radius at each of kStations stations along it, at kAcross + 1
// points across each (the contacts included); the law runs from r0 at the
// spine's start to r1 at its end, linearly in y.
void expect_on_wedge_arcs(const Wedge &w, ks_surface *S, double r0, double r1,
                          const std::string &at)
{
    double d[4], P[3];
    ASSERT_EQ(ks_domain(S, d), 0) << at;
    ASSERT_GE(ks_eval2_0(d[0], d[1], S, P), 0) << at;
    const double ystart = P[1];
    double worst = 0, ymin = 0, ymax = 0;
    ASSERT_TRUE(grid_worst(
        S,
        [&](const double *X) {
            const double r = r0 + (r1 - r0) * std::fabs(X[1] - ystart) / Wedge::L;
            return w.off_arc(X, r);
        },
        &worst, &ymin, &ymax))
        << at;
    EXPECT_LE(worst, kFtol) << at;
    EXPECT_LE(ymin, kFtol) << at << ": the fillet starts short of the edge's end";
    EXPECT_GE(ymax, Wedge::L - kFtol) << at << ": the fillet stops short of the edge's end";
}

} // namespace

// Plane pairs from 30 to 150 degrees with linear radius laws.  The exact
// patches reproduce every arc; the least-squares fit holds an arc of up to
// a half turn by one cubic across, within the tolerance only for small
// enough radii, and must then decline rather than hand back part of the
// fillet (at 60 degrees from 0.5 to 1.5 only the small-radius end fits).
TEST(VfiRollingBall, PlanePairsWithLinearLawsLieOnTheBallsCircles)
{
    struct Case {
        double deg, r0, r1;
    };
    const Case cases[] = {
        {30, 0.1, 0.15}, {45, 0.2, 0.6}, {60, 0.5, 1.5}, {90, 0.5, 1.5},
        {90, 0.5, 8},    {120, 0.5, 4},  {150, 1, 5},
    };
    for (const Case &k : cases)
        for (int fit_mode : {0, 1}) {
            const std::string at = std::to_string(k.deg) + " degrees, radius " +
                                   std::to_string(k.r0) + " to " + std::to_string(k.r1) +
                                   ", fit mode " + std::to_string(fit_mode);
            Wedge w(k.deg);
            Result o;
            EXPECT_EQ(as_vfi_srf_srf(w.A.get(), 1, w.B.get(), 1, k.r0, k.r1, 0, fit_mode, kFtol,
                                     kAngTol, 0, &o.res, &o.rA, &o.rB),
                      0);
            if (!o.res) {
                // Declined: nothing else handed back.  The patches never
                // need to decline between planes.
                EXPECT_EQ(o.rA, nullptr) << at;
                EXPECT_EQ(o.rB, nullptr) << at;
                EXPECT_NE(fit_mode, 1) << at;
                continue;
            }
            expect_on_wedge_arcs(w, o.surface(), k.r0, k.r1, at);
        }
}

namespace {

// The plane z = 0 (normal +z) and the cylinder of radius R about the axis
// through the origin along (0, cos b, sin b), tilted against the plane, with
// the ball outside the cylinder: the ball's centres of radius r run on the
// ellipse where the plane z = r meets the cylinder of radius R + r, and the
// fillet is the tube of radius r about it.
struct TiltedCylinder {
    double R, cb, sb;
    SurfacePtr plane, cyl;
    int side = 1;
    TiltedCylinder(double deg, double R_)
        : R(R_), cb(std::cos(deg * kPi / 180)), sb(std::sin(deg * kPi / 180))
    {
        const double P0[3] = {-8, -8, 0}, P1[3] = {8, -8, 0}, P2[3] = {-8, 8, 0};
        const double C0[3] = {0, -4 * cb, -4 * sb}, C1[3] = {0, 4 * cb, 4 * sb};
        int err = 0;
        plane.reset(ks_srf_pln(P0, P1, P2));
        cyl.reset(ks_srf_cyl(C0, C1, R, &err));
        double P[3], N[3];
        if (cyl && ks_eval2_0normal(0.1, 0.3, reinterpret_cast<ks_ob *>(cyl.get()), 1, P, N) >= 0) {
            const double t = P[1] * cb + P[2] * sb;
            const double out[3] = {P[0], P[1] - t * cb, P[2] - t * sb};
            side = out[0] * N[0] + out[1] * N[1] + out[2] * N[2] > 0 ? 1 : -1;
        }
    }
    void centre(double r, double phi, double *c) const
    {
        const double t = (r - (R + r) * std::sin(phi) * cb) / sb;
        c[0] = (R + r) * std::cos(phi);
        c[1] = t * cb - (R + r) * std::sin(phi) * sb;
        c[2] = t * sb + (R + r) * std::sin(phi) * cb;
    }
    // Distance of X from the ellipse of the centres: the nearest of a coarse
    // sample, narrowed by golden sections.
    double from_centres(const double *X, double r) const
    {
        auto at = [&](double phi) {
            double c[3];
            centre(r, phi, c);
            return std::hypot(X[0] - c[0], std::hypot(X[1] - c[1], X[2] - c[2]));
        };
        constexpr int n = 180;
        double best = INFINITY, bp = 0;
        for (int i = 0; i < n; ++i) {
            const double d = at(2 * kPi * i / n);
            if (d < best) {
                best = d;
                bp = 2 * kPi * i / n;
            }
        }
        double a = bp - 2 * kPi / n, b = bp + 2 * kPi / n;
        for (int it = 0; it < 60; ++it) {
            const double m1 = a + 0.382 * (b - a), m2 = a + 0.618 * (b - a);
            const double d1 = at(m1), d2 = at(m2);
            best = std::fmin(best, std::fmin(d1, d2));
            if (d1 < d2)
                b = m2;
            else
                a = m1;
        }
        return best;
    }
};

} // namespace

// A constant radius between a plane and a cylinder leaning on it: the
// spine is curved and the wedge opens and closes along it, so the exact
// patches' middle row strays from the ball between the sections unless
// the spans are split for it.  Every fillet handed back lies on the tube
// about the centres within the tolerance, across the sections as well as
// along the contact edges; the patches must manage it.
TEST(VfiRollingBall, ConstantRadiusOnALeaningCylinderLiesOnTheTube)
{
    struct Case {
        double deg, R, r;
    };
    const Case cases[] = {{60, 2, 0.5}, {75, 3, 1}};
    for (const Case &k : cases)
        for (int fit_mode : {0, 1, 2}) {
            const std::string at = std::to_string(k.deg) + " degrees, cylinder " +
                                   std::to_string(k.R) + ", radius " + std::to_string(k.r) +
                                   ", fit mode " + std::to_string(fit_mode);
            TiltedCylinder tc(k.deg, k.R);
            ASSERT_TRUE(tc.plane && tc.cyl) << at;
            Result o;
            as_vfi_srf_srf(tc.plane.get(), 1, tc.cyl.get(), tc.side, k.r, k.r, 0, fit_mode, kFtol,
                           kAngTol, 0, &o.res, &o.rA, &o.rB);
            if (!o.res) {
                EXPECT_NE(fit_mode, 1) << at;
                continue;
            }
            double worst = 0, ymin = 0, ymax = 0;
            ASSERT_TRUE(grid_worst(
                o.surface(), [&](const double *X) { return std::fabs(tc.from_centres(X, k.r) - k.r); },
                &worst, &ymin, &ymax))
                << at;
            EXPECT_LE(worst, kFtol) << at;
        }
}

namespace {

// The wall x = 0 (normal +x) standing on the bicubic floor
// z = a x (4 - x) / 4 + b s(y / 10), s(t) = 3t^2 - 2t^3, over x in [-2, 6],
// y in [0, 10] (one Bezier patch, exact for this polynomial): the floor
// bulges across the wall and rises along it, flat at both ends.  The ball
// of radius r above the floor touching the wall has its centre at x = r and
// height z_c(y) where it is r from the floor; the fillet is the tube of
// radius r about that curve, measured against a fine polyline of it.
struct WallOnBulge {
    double a, b, r;
    SurfacePtr wall, floor;
    std::vector<double> cy, cz; // the centre curve, every kStep in y
    static constexpr double kStep = 0.01, kY0 = -1;

    double h(double x, double y) const
    {
        const double t = y / 10;
        return a * x * (4 - x) / 4 + b * (3 * t * t - 2 * t * t * t);
    }
    // Distance of c from the floor (as a graph over the whole plane): the
    // foot by Newton steps from straight below.
    double from_floor(const double *c) const
    {
        double x = c[0], y = c[1];
        for (int it = 0; it < 30; ++it) {
            const double t = y / 10, H = h(x, y) - c[2];
            const double hx = a * (4 - 2 * x) / 4, hy = b * (6 * t - 6 * t * t) / 10;
            const double hxx = -a / 2, hyy = b * (6 - 12 * t) / 100;
            const double g0 = x - c[0] + H * hx, g1 = y - c[1] + H * hy;
            const double A = 1 + hx * hx + H * hxx, B = hx * hy, D = 1 + hy * hy + H * hyy;
            const double det = A * D - B * B;
            const double dx = (D * g0 - B * g1) / det, dy = (A * g1 - B * g0) / det;
            x -= dx;
            y -= dy;
            if (std::fabs(dx) + std::fabs(dy) < 1e-14)
                break;
        }
        return std::hypot(x - c[0], std::hypot(y - c[1], h(x, y) - c[2]));
    }

    WallOnBulge(double a_, double b_, double r_) : a(a_), b(b_), r(r_)
    {
        const double P0[3] = {0, 0, -5}, P1[3] = {0, 10, -5}, P2[3] = {0, 0, 5};
        wall.reset(ks_srf_pln(P0, P1, P2));
        // Control points from the blossoms of the two polynomials.
        std::vector<double> pts;
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                const double ti[3] = {i > 0 ? 1.0 : 0.0, i > 1 ? 1.0 : 0.0, i > 2 ? 1.0 : 0.0};
                const double tj[3] = {j > 0 ? 1.0 : 0.0, j > 1 ? 1.0 : 0.0, j > 2 ? 1.0 : 0.0};
                // x = -2 + 8t: a x (4 - x) / 4 = a (-3 + 16t - 16t^2).
                const double s1 = (ti[0] + ti[1] + ti[2]) / 3;
                const double s2 = (ti[0] * ti[1] + ti[1] * ti[2] + ti[0] * ti[2]) / 3;
                const double zx = a * (-3 + 16 * s1 - 16 * s2);
                const double zy = b * ((tj[0] * tj[1] + tj[1] * tj[2] + tj[0] * tj[2]) -
                                       2 * tj[0] * tj[1] * tj[2]);
                pts.insert(pts.end(), {-2 + 8 * i / 3.0, 10 * j / 3.0, zx + zy});
            }
        floor = srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, pts);
        for (double y = kY0; y <= 11 + 1e-9; y += kStep) {
            double lo = h(r, y), hi = h(r, y) + 3 * r;
            for (int it = 0; it < 50; ++it) {
                const double m = 0.5 * (lo + hi), c[3] = {r, y, m};
                (from_floor(c) < r ? lo : hi) = m;
            }
            cy.push_back(y);
            cz.push_back(0.5 * (lo + hi));
        }
    }
    // Distance of X from the centre curve's polyline near X's y.
    double from_centres(const double *X) const
    {
        const int n = static_cast<int>(cy.size());
        const int i0 = std::max(static_cast<int>((X[1] - 2 * r - kY0) / kStep), 0);
        const int i1 = std::min(static_cast<int>((X[1] + 2 * r - kY0) / kStep) + 1, n - 1);
        double best = INFINITY;
        for (int i = i0; i < i1; ++i) {
            const double e[2] = {cy[i + 1] - cy[i], cz[i + 1] - cz[i]};
            const double p[2] = {X[1] - cy[i], X[2] - cz[i]};
            double t = (p[0] * e[0] + p[1] * e[1]) / (e[0] * e[0] + e[1] * e[1]);
            t = t < 0 ? 0 : (t > 1 ? 1 : t);
            const double off = std::hypot(p[0] - t * e[0], p[1] - t * e[1]);
            best = std::fmin(best, std::hypot(X[0] - r, off));
        }
        return best;
    }
};

} // namespace

// A constant radius between a wall and a bicubic floor that bulges across
// it and rises along it: every fit's sections are exact, but a fillet
// handed back must also lie on the tube between them and across them,
// where one cubic across meets the arc least well.
TEST(VfiRollingBall, ConstantRadiusOnABulgingFloorLiesOnTheTube)
{
    struct Case {
        double a, b, r;
    };
    const Case cases[] = {{1, 2, 0.5}, {0.5, 3, 0.5}};
    for (const Case &k : cases)
        for (int fit_mode : {0, 1, 2}) {
            const std::string at = "bulge " + std::to_string(k.a) + ", rise " +
                                   std::to_string(k.b) + ", fit mode " + std::to_string(fit_mode);
            WallOnBulge wb(k.a, k.b, k.r);
            ASSERT_TRUE(wb.wall && wb.floor) << at;
            Result o;
            as_vfi_srf_srf(wb.wall.get(), 1, wb.floor.get(), 1, k.r, k.r, 0, fit_mode, kFtol,
                           kAngTol, 0, &o.res, &o.rA, &o.rB);
            if (!o.res) {
                EXPECT_NE(fit_mode, 1) << at;
                continue;
            }
            double worst = 0, ymin = 0, ymax = 0;
            ASSERT_TRUE(grid_worst(
                o.surface(), [&](const double *X) { return std::fabs(wb.from_centres(X) - k.r); }, &worst,
                &ymin, &ymax))
                << at;
            EXPECT_LE(worst, kFtol) << at;
            EXPECT_LE(ymin, kFtol) << at;
            EXPECT_GE(ymax, 10 - kFtol) << at;
        }
}
