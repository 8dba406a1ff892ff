// The two-sided multi-surface fillet between the plane z = 0 and the
// cylinder of radius 2 about the z axis standing on it, for balls from the
// radius 0.2 down to 0.005: the ball of radius r rolls round the cylinder
// with its centre on the circle of radius 2 + r at height r, so the fillet
// lies on the torus of tube radius r about that circle, between its
// contacts with the plane (z = 0) and the cylinder (x^2 + y^2 = 4).  Each
// fillet is made on its own header and measured densely against that
// torus and against both supports at its edges.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ks_test.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/fitting/rolling_ball_deviation.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_construction/quadric_constructors.h"
#include "surface/elementary/plane_constructors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kAngleTol = 0.01;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

// The plane patch [-4, 4]^2 and the cylinder from z = -1 to z = 3, both
// normals turned towards the ball (above the plane, outside the cylinder).
struct Ring {
    ks_ob *floor[1] = {nullptr}, *wall[1] = {nullptr};
    int flips0[1] = {0}, flips1[1] = {0};
    Ring()
    {
        const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
        floor[0] = as_ob(ks_srf_pln(P0, P1, P2));
        int err = 0;
        const double A0[3] = {0, 0, -1}, A1[3] = {0, 0, 3};
        wall[0] = as_ob(ks_srf_cyl(A0, A1, 2.0, &err));
        double d[4], P[3], N[3];
        if (wall[0] && ks_domain(wall[0], d) == 0 &&
            ks_eval2_0normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), wall[0], 1, P, N) >= 0)
            flips1[0] = P[0] * N[0] + P[1] * N[1] > 0 ? 0 : 1;
    }
    ~Ring()
    {
        ks_delete(&floor[0]);
        ks_delete(&wall[0]);
    }
    Ring(const Ring &) = delete;
    Ring &operator=(const Ring &) = delete;

    // Circular sections, automatic knots, cubic along the rail, 10 to 100
    // spans, continuity 1: the settings of an ordinary host.
    int run(double r, double dist_tol, double fit_tol, as_msf_header **h)
    {
        return as_msf(1, floor, flips0, 1, wall, flips1, 0, dist_tol, kAngleTol, r, nullptr, 0,
                      0.0, 0, nullptr, 0, 0, 0, fit_tol, 10, 100, 3, 1, 0, h);
    }
};

struct Measure {
    double torus = 0, floor_edge = 0, wall_edge = 0, outside = 0, gap = 2 * kPi;
    // How far the edges run from the ball's contact circles along the
    // supports: radius 2 + r on the plane, height r on the cylinder.
    double floor_contact = 0, wall_contact = 0;
};

// Every fitted surface at 801 rows along the rail and 41 across, the edge
// v = v0 on the plane and v = v1 on the cylinder (the fillet's sides).
Measure measure(const as_msf_header *h, double r)
{
    Measure m;
    std::vector<double> angles;
    const double rc = 2.0 + r;
    for (const ks_srfs *c = h->filSrfs ? h->filSrfs->srfs0 : nullptr; c; c = c->next) {
        double d[4]; // u0, v0, u1, v1
        EXPECT_EQ(ks_domain(as_ob(c->srf), d), 0);
        for (int i = 0; i <= 800; ++i)
            for (int j = 0; j <= 40; ++j) {
                double P[3];
                if (ks_eval2_0(d[0] + (d[2] - d[0]) * i / 800.0, d[1] + (d[3] - d[1]) * j / 40.0,
                               as_ob(c->srf), P) < 0) {
                    m.torus = HUGE_VAL;
                    return m;
                }
                const double rho = std::hypot(P[0], P[1]);
                m.torus = std::fmax(m.torus, std::fabs(std::hypot(rho - rc, P[2] - r) - r));
                // Never below the plane, inside the cylinder or past the
                // ball's quarter between its contacts.
                m.outside = std::fmax(m.outside, std::fmax(-P[2], 2.0 - rho));
                m.outside = std::fmax(m.outside, std::fmax(P[2] - r, rho - rc));
                if (j == 0) {
                    m.floor_edge = std::fmax(m.floor_edge, std::fabs(P[2]));
                    m.floor_contact = std::fmax(m.floor_contact, std::fabs(rho - rc));
                }
                if (j == 40) {
                    m.wall_edge = std::fmax(m.wall_edge, std::fabs(rho - 2.0));
                    m.wall_contact = std::fmax(m.wall_contact, std::fabs(P[2] - r));
                }
                if (j == 20)
                    angles.push_back(std::atan2(P[1], P[0]));
            }
    }
    if (!angles.empty()) {
        std::sort(angles.begin(), angles.end());
        m.gap = angles.front() + 2 * kPi - angles.back();
        for (size_t k = 1; k < angles.size(); ++k)
            m.gap = std::fmax(m.gap, angles[k] - angles[k - 1]);
    }
    return m;
}

// Every radius is made within the distance tolerance asked, all the way
// round: the fitted surfaces lie on the rolling ball's torus and their
// edges on the plane and on the cylinder.  The cubic sections miss their
// arcs by 2.7e-4 r, which the fit leaves room for, and the fillet's own
// check measures the ball whatever parameters the fit gave the rail (it
// used to measure the surface at each section's rail parameter against
// that section's ball, and the fit's parameters, shifted along the rail by
// about 0.018, read as sqrt(r^2 + 0.018^2) - r off the ball: -3 below
// r = 0.15).  A fitting tolerance is no distance for this fit (it spaces
// transition knots): a loose one changes nothing.
TEST(MsfSmallRadius, CylinderOnPlaneFilletIsMadeAtEveryRadius)
{
    const double radii[] = {0.2, 0.15, 0.12, 0.1, 0.05, 0.02, 0.01, 0.005};
    const struct {
        double dist_tol, fit_tol;
    } tols[] = {{1e-3, 1e-3}, {1e-4, 1e-4}, {1e-4, 1e-2}};
    for (const auto &t : tols) {
        for (double r : radii) {
            SCOPED_TRACE("r " + std::to_string(r) + " dist_tol " + std::to_string(t.dist_tol) +
                         " fit_tol " + std::to_string(t.fit_tol));
            Ring g;
            ASSERT_NE(g.floor[0], nullptr);
            ASSERT_NE(g.wall[0], nullptr);
            as_msf_header *h = nullptr;
            EXPECT_EQ(g.run(r, t.dist_tol, t.fit_tol, &h), 1);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(h->filSrfs, nullptr);
            const Measure m = measure(h, r);
            EXPECT_LE(m.torus, t.dist_tol);
            EXPECT_LE(m.floor_edge, t.dist_tol);
            EXPECT_LE(m.wall_edge, t.dist_tol);
            EXPECT_LE(m.outside, t.dist_tol);
            EXPECT_LE(m.floor_contact, t.dist_tol);
            EXPECT_LE(m.wall_contact, t.dist_tol);
            EXPECT_LT(m.gap, 0.05);
            // The fillet's own measure reads what the dense one finds (its
            // ball stands on the plane's contact, so a contact off its
            // circle moves it; its columns are not the dense rows, hence
            // the 2 %), and is no blind check: on the
            // surfaces lifted by 3 dist_tol it finds them that far off.
            const double own = msf::fillet_off_rolling_balls(h, HUGE_VAL);
            EXPECT_LE(own, 1.02 * std::fmax(m.torus, m.floor_contact));
            const double up[3] = {0, 0, 3 * t.dist_tol};
            for (ks_srfs *c = h->filSrfs->srfs0; c; c = c->next)
                ASSERT_EQ(ks_translate(as_ob(c->srf), up), 0);
            const double lifted = msf::fillet_off_rolling_balls(h, HUGE_VAL);
            EXPECT_GT(lifted, 2.5 * t.dist_tol);
            EXPECT_LT(lifted, 3.5 * t.dist_tol);
            as_msf_header_dbl(&h);
        }
    }
}

// Every allocation refused in turn on a small ball (r = 0.02, where the
// check's foot searches run on the cylinder): a failure is reported with
// no fillet kept, or the fillet made is right; nothing is left behind.
TEST(MsfSmallRadius, RefusedAllocationsReportAndLeakNothing)
{
    const double r = 0.02, tol = 1e-3;
    long total = 0;
    {
        KsCountingMemory mem;
        Ring g;
        as_msf_header *h = nullptr;
        const long before = mem.allocations();
        EXPECT_EQ(g.run(r, tol, tol, &h), 1);
        total = mem.allocations() - before;
        as_msf_header_dbl(&h);
    }
    ASSERT_GT(total, 0);
    for (long k = 0; k < total; k += k < 40 ? 1 : total / 40 + 1) {
        KsCountingMemory mem;
        const size_t live = mem.live();
        {
            Ring g;
            as_msf_header *h = nullptr;
            mem.fail_once(k);
            const int res = g.run(r, tol, tol, &h);
            const bool refused = mem.refusals() > 0;
            mem.fail_from(-1);
            if (refused) {
                if (res >= 0) {
                    ASSERT_NE(h, nullptr) << k;
                    ASSERT_NE(h->filSrfs, nullptr) << k;
                    EXPECT_LE(measure(h, r).torus, tol) << k;
                } else if (h) {
                    EXPECT_EQ(h->filSrfs, nullptr) << k;
                }
            }
            as_msf_header_dbl(&h);
        }
        EXPECT_EQ(mem.live(), live) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
    }
}

} // namespace

namespace {

// The same plane with the sphere of radius 2 centred 1 above it: the ball
// of radius r rolls on the circle of radius rc = sqrt((2 + r)^2 - (1 - r)^2)
// at height r, and its section turns by more than a quarter, by
// 90 + atan((1 - r) / rc) degrees (114 at r = 0.1).
struct Dome {
    ks_ob *floor[1] = {nullptr}, *dome[1] = {nullptr};
    int flips0[1] = {0}, flips1[1] = {0};
    Dome()
    {
        const double P0[3] = {-4, -4, 0}, P1[3] = {4, -4, 0}, P2[3] = {-4, 4, 0};
        floor[0] = as_ob(ks_srf_pln(P0, P1, P2));
        int err = 0;
        const double C[3] = {0, 0, 1};
        dome[0] = as_ob(ks_srf_sph(C, 2.0, &err));
        double d[4], P[3], N[3];
        if (dome[0] && ks_domain(dome[0], d) == 0 &&
            ks_eval2_0normal(0.5 * (d[0] + d[2]), 0.5 * (d[1] + d[3]), dome[0], 1, P, N) >= 0)
            flips1[0] = P[0] * N[0] + P[1] * N[1] + (P[2] - 1) * N[2] > 0 ? 0 : 1;
    }
    ~Dome()
    {
        ks_delete(&floor[0]);
        ks_delete(&dome[0]);
    }
    Dome(const Dome &) = delete;
    Dome &operator=(const Dome &) = delete;
};

// Small balls round the sphere are made within the tolerance too; at
// 1e-4 the two larger balls' sections turn too far for one cubic to hold
// their arcs (it misses a 114 degree arc by about 1.1e-3 r), which the
// call reports as sections that cannot be made (-2), keeping no fillet.
TEST(MsfSmallRadius, SphereOnPlaneFilletIsMadeOrItsArcsReported)
{
    const struct {
        double r, tol;
        int res;
    } cases[] = {{0.2, 1e-3, 1},  {0.05, 1e-3, 1},  {0.02, 1e-3, 1}, {0.005, 1e-3, 1},
                 {0.2, 1e-4, -2}, {0.1, 1e-4, -2},  {0.05, 1e-4, 1}, {0.01, 1e-4, 1},
                 {0.005, 1e-4, 1}};
    for (const auto &c : cases) {
        SCOPED_TRACE("r " + std::to_string(c.r) + " tol " + std::to_string(c.tol));
        Dome g;
        ASSERT_NE(g.dome[0], nullptr);
        as_msf_header *h = nullptr;
        const int res = as_msf(1, g.floor, g.flips0, 1, g.dome, g.flips1, 0, c.tol, kAngleTol, c.r,
                               nullptr, 0, 0.0, 0, nullptr, 0, 0, 0, c.tol, 10, 100, 3, 1, 0, &h);
        EXPECT_EQ(res, c.res);
        if (res >= 1) {
            ASSERT_NE(h, nullptr);
            ASSERT_NE(h->filSrfs, nullptr);
            const double rc = std::sqrt((2 + c.r) * (2 + c.r) - (1 - c.r) * (1 - c.r));
            double torus = 0, floor_edge = 0, dome_edge = 0;
            for (const ks_srfs *s = h->filSrfs->srfs0; s; s = s->next) {
                double d[4];
                ASSERT_EQ(ks_domain(as_ob(s->srf), d), 0);
                for (int i = 0; i <= 800; ++i)
                    for (int j = 0; j <= 20; ++j) {
                        double P[3];
                        ASSERT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 800.0,
                                             d[1] + (d[3] - d[1]) * j / 20.0, as_ob(s->srf), P),
                                  0);
                        const double rho = std::hypot(P[0], P[1]);
                        torus = std::fmax(torus, std::fabs(std::hypot(rho - rc, P[2] - c.r) - c.r));
                        if (j == 0)
                            floor_edge = std::fmax(floor_edge, std::fabs(P[2]));
                        if (j == 20)
                            dome_edge = std::fmax(dome_edge,
                                                  std::fabs(std::hypot(rho, P[2] - 1) - 2.0));
                    }
            }
            EXPECT_LE(torus, c.tol);
            EXPECT_LE(floor_edge, c.tol);
            EXPECT_LE(dome_edge, c.tol);
        } else if (h) {
            EXPECT_EQ(h->filSrfs, nullptr);
        }
        as_msf_header_dbl(&h);
    }
}

} // namespace
