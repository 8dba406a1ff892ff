// A circle grazing a cylinder: the end circle of a cylinder of radius r
// (axis z, circle in z = 0) against an equal cylinder along x whose axis
// lies d off the circle's plane.  The circle's distance from that axis is
// sqrt(r^2 sin^2(th) + d^2): it crosses the cylinder at x = +-|d|,
// y = +-sqrt(r^2 - d^2), lies inside it elsewhere and outside it between
// the two crossings of each graze, by at most sqrt(r^2 + d^2) - r at
// (0, +-r, 0).  For |d| up to a few hundred tolerances the whole graze lies
// within the tolerance of the cylinder, and the curve/surface intersection
// answers it as one tangential touch at the nearest point, arriving from
// and returning to the inside, wherever the circle's seam and the
// cylinder's patches fall (the subdivision may find one of the crossings,
// both or none, and each must give that touch).  Placements far beyond the
// band keep their four transversal crossings.  Every answer is held
// against the closed forms above.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "core/tolerance.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "eval/surface_eval.h"
#include "ks_test.h"
#include "object/model/array_layouts.h"
#include "object/model/generic.h"

namespace {

constexpr double kR = 45.0;
constexpr double kTol = 1e-6;

// Corners of the rational quadratic unit circle in four arcs (x, y, weight
// marker: 1 on the circle, 0 at a corner).
const double kQ[9][3] = {{1, 0, 1}, {1, 1, 0}, {0, 1, 1}, {-1, 1, 0}, {-1, 0, 1},
                         {-1, -1, 0}, {0, -1, 1}, {1, -1, 0}, {1, 0, 1}};

// A rigid placement x -> R x + T.
struct Rigid {
    double R[3][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
    double T[3] = {0, 0, 0};
    std::array<double, 3> operator()(double x, double y, double z) const
    {
        std::array<double, 3> p;
        for (int i = 0; i < 3; ++i)
            p[i] = R[i][0] * x + R[i][1] * y + R[i][2] * z + T[i];
        return p;
    }
};

// A turn by angle about the unit axis (ax, ay, az), then a shift.
Rigid turned(double ax, double ay, double az, double angle, double tx, double ty, double tz)
{
    const double l = std::sqrt(ax * ax + ay * ay + az * az);
    const double k[3] = {ax / l, ay / l, az / l}, c = std::cos(angle), s = std::sin(angle);
    Rigid m;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            m.R[i][j] = (i == j ? c : 0.0) + (1 - c) * k[i] * k[j];
    m.R[0][1] -= s * k[2];
    m.R[0][2] += s * k[1];
    m.R[1][0] += s * k[2];
    m.R[1][2] -= s * k[0];
    m.R[2][0] -= s * k[1];
    m.R[2][1] += s * k[0];
    m.T[0] = tx;
    m.T[1] = ty;
    m.T[2] = tz;
    return m;
}

// The circle of radius r about the origin in z = 0, its seam at angle a,
// over [0, 1] in four rational quadratic arcs, placed by G.
ks_curve *circle(double r, double a, const Rigid &G)
{
    const double w = std::sqrt(0.5), c = std::cos(a), s = std::sin(a);
    double P[36], kn[10] = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1};
    int n = 0, st = 0;
    for (int k = 0; k < 9; ++k) {
        const double x = r * kQ[k][0], y = r * kQ[k][1];
        const auto p = G(c * x - s * y, s * x + c * y, 0.0);
        for (int i = 0; i < 3; ++i)
            P[n++] = p[static_cast<size_t>(i)];
        P[n++] = kQ[k][2] != 0 ? 1.0 : w;
    }
    ks_spline *bs = ks_bs_array(2, 7, kn, 0, P, 3, 1, &st);
    if (!bs)
        return nullptr;
    bs->form = -2;
    ks_curve *cv = ks_bld_crv(3);
    if (!cv)
        return nullptr;
    bs->next = bs->prev = bs;
    cv->bs0 = cv->bs = bs;
    cv->nbs = 1;
    return cv;
}

// The lateral face of the cylinder of radius r along x over [-L, L], its
// axis at z = zc, its seam at angle b about the axis, placed by G: a
// free-form NURBS surface (no analytic type), as a host builds it.
ks_surface *cylinder_x(double r, double L, double zc, double b, const Rigid &G)
{
    const double w = std::sqrt(0.5), c = std::cos(b), s = std::sin(b);
    double P[54], W[18], uk[10] = {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, vk[2] = {0, 1};
    int n = 0;
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 9; ++k) {
            const double y = r * kQ[k][0], z = r * kQ[k][1];
            const auto p = G(j ? L : -L, c * y - s * z, zc + s * y + c * z);
            for (int i = 0; i < 3; ++i)
                P[3 * n + i] = p[static_cast<size_t>(i)];
            W[n++] = kQ[k][2] != 0 ? 1.0 : w;
        }
    return ks_srf_from_array(3, 0, 2, 1, 7, 1, 1, 0, P, W, 1, 0, uk, vk);
}

struct Scene {
    ks_curve *crv = nullptr;
    ks_surface *srf = nullptr;
    KS_XCS_HEADER *hdr = nullptr;
    int err = -1;
    Scene(double d, double seam, double seamB, const Rigid &G, double eps = kTol)
        : crv(circle(kR, seam, G)), srf(cylinder_x(kR, 100, d, seamB, G))
    {
        if (crv && srf && (hdr = ks_bld_csxh_eps(crv, srf, eps, nullptr)))
            ks_x_crv_srf_eps(hdr, &err);
    }
    ~Scene()
    {
        ks_db_csxh_eps(&hdr);
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_delete(reinterpret_cast<ks_ob **>(&srf));
    }
    std::vector<ks_csxd_eps *> ring() const
    {
        std::vector<ks_csxd_eps *> v;
        if (ks_csxd_eps *r = hdr ? hdr->csxd0 : nullptr)
            do {
                v.push_back(r);
                r = r->next;
            } while (r != hdr->csxd0 && v.size() < 100);
        return v;
    }
};

double gap(const double *a, const std::array<double, 3> &b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// The side code of the cylinder's inside at the record: the surface's
// normal (Su x Sv) against the direction from the axis out to S.
int inside_code(ks_surface *srf, const ks_csxd_eps *r, const Rigid &G, double d)
{
    double S[3], Su[3], Sv[3];
    EXPECT_GE(ks_eval_srf_1(r->uv[0], r->uv[1], srf, S, Su, Sv), 0);
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    // The axis point nearest S: G(x, 0, d) with x the local x of S.
    double local[3];
    for (int i = 0; i < 3; ++i)
        local[i] = S[i] - G.T[i];
    const double x = G.R[0][0] * local[0] + G.R[1][0] * local[1] + G.R[2][0] * local[2];
    const auto A = G(x, 0.0, d);
    const double out = N[0] * (S[0] - A[0]) + N[1] * (S[1] - A[1]) + N[2] * (S[2] - A[2]);
    return out > 0 ? -1 : 1;
}

struct Graze {
    double d;     // the axis's offset from the circle's plane
    double seam;  // the circle's seam angle
    double seamB; // the cylinder's seam angle about its axis
    bool turned;
};

std::string name(const Graze &g)
{
    char s[120];
    std::snprintf(s, sizeof s, "d %.3g (%.0f tolerances), seams %.2f %.2f%s", g.d, g.d / kTol, g.seam,
                  g.seamB, g.turned ? ", turned and shifted" : "");
    return s;
}

Rigid placement(bool turned_too)
{
    return turned_too ? turned(0.3, -0.8, 0.5, 1.1, 37.0, -61.0, 88.0) : Rigid{};
}

} // namespace

// Within the band: one tangential touch per graze, at the nearest point,
// from and to the inside, its distance the closed form sqrt(r^2 + d^2) - r.
// Seam 0.3 puts the graze inside a curve span where the subdivision finds
// one of its crossings (the touch was left half open, arriving from the
// inside and running on the cylinder to that crossing), seam 0 on a knot of
// the circle, seam 1.2 inside a span where neither crossing is found, seam
// 0.7 inside a span where a few hundred tolerances out both are found (a
// stretch on the cylinder 2 |d| long, the touch in its middle) and a few
// tolerances out one is found next to a touch whose offset, d^2 / 2 r,
// lies below the rounding noise.
TEST(CircleGrazingCylinder, GrazeWithinTheBandIsOneTouch)
{
    const Graze cases[] = {
        {-1 * kTol, 0.3, 0.7, false},   {1 * kTol, 1.2, 0.7, false},    {-10 * kTol, 0.3, 0.7, false},
        {10 * kTol, 0.0, 0.7, false},   {-10 * kTol, 1.2, 0.7, false},  {-300 * kTol, 0.3, 0.7, false},
        {300 * kTol, 0.3, 0.7, false},  {-300 * kTol, 0.0, 0.7, false}, {-300 * kTol, 1.2, 0.7, false},
        {-435 * kTol, 0.3, 0.7, false}, {-435 * kTol, 0.3, 2.9, false}, {-300 * kTol, 0.3, 0.7, true},
        {-435 * kTol, 0.3, 0.7, true},  {10 * kTol, 0.3, 0.7, true},
        // both crossings found
        {-439 * kTol, 0.7, 0.7, false}, {-404 * kTol, 0.7, 0.7, false}, {-480 * kTol, 0.7, 0.7, true},
        // the touch within the noise, one crossing found
        {-2.2 * kTol, 0.7, 0.7, false}, {2.5 * kTol, 0.7, 0.7, false},  {-1.5 * kTol, 0.7, 0.7, true},
        {-3.07 * kTol, 0.7, 0.7, true},
    };
    for (const Graze &g : cases) {
        SCOPED_TRACE(name(g));
        const Rigid G = placement(g.turned);
        Scene sc(g.d, g.seam, g.seamB, G);
        if (!sc.hdr) {
            ADD_FAILURE() << "no header";
            continue;
        }
        EXPECT_EQ(sc.err, 0);
        const auto r = sc.ring();
        if (r.size() != 2u) {
            ADD_FAILURE() << r.size() << " records, not one touch per graze";
            continue;
        }
        const double offset = std::sqrt(kR * kR + g.d * g.d) - kR;
        for (ks_csxd_eps *x : r) {
            const auto top = G(0, kR, 0), bottom = G(0, -kR, 0);
            const double near = std::min(gap(x->C, top), gap(x->C, bottom));
            EXPECT_LT(near, kTol) << "t " << x->t;
            EXPECT_EQ(x->parallel, 1);
            EXPECT_NEAR(x->dist, offset, 1e-11);
            const int in = inside_code(sc.srf, x, G, g.d);
            EXPECT_EQ(x->from, in) << "t " << x->t;
            EXPECT_EQ(x->to, in) << "t " << x->t;
        }
        // One touch on each graze.
        const auto top = G(0, kR, 0);
        EXPECT_NE(gap(r[0]->C, top) < kTol, gap(r[1]->C, top) < kTol);
    }
}

// Beyond the band the circle crosses the cylinder four times at a clear
// angle: four crossings at the closed-form points x = +-|d|,
// y = +-sqrt(r^2 - d^2), none tangential, each from one side to the other.
TEST(CircleGrazingCylinder, CrossingsBeyondTheBandStay)
{
    const Graze cases[] = {{-0.05, 0.3, 0.7, false}, {-5.0, 1.2, 0.7, false}, {3.0, 0.3, 0.7, true}};
    for (const Graze &g : cases) {
        SCOPED_TRACE(name(g));
        const Rigid G = placement(g.turned);
        Scene sc(g.d, g.seam, g.seamB, G);
        ASSERT_NE(sc.hdr, nullptr);
        EXPECT_EQ(sc.err, 0);
        const auto r = sc.ring();
        EXPECT_EQ(r.size(), 4u);
        const double x = std::fabs(g.d), y = std::sqrt(kR * kR - g.d * g.d);
        const std::array<double, 3> want[4] = {G(x, y, 0), G(-x, y, 0), G(-x, -y, 0), G(x, -y, 0)};
        for (const auto &w : want) {
            double best = 1e300;
            for (ks_csxd_eps *c : r)
                best = std::min(best, gap(c->C, w));
            EXPECT_LT(best, 1e-7);
        }
        for (ks_csxd_eps *c : r) {
            EXPECT_EQ(c->parallel, 0);
            EXPECT_EQ(std::abs(c->from), 1);
            EXPECT_EQ(c->to, -c->from);
        }
    }
}

