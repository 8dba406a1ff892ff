// The two-sided multi-surface fillet with circular sections between two
// planes meeting at openings from 30 to 150 degrees, measured against the
// ball rolling on both: the fitted surfaces lie within the distance
// tolerance of it between the contact curves too, or the call reports the
// failure of its cross-sections or of its fit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "ks_test.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/records/msf_records.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface/elementary/plane_constructors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kTol = 1e-3;

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

// The floor z = 0 (normal +z) and the half-plane through the y axis at
// opening t from it (normal into the wedge), y in [0, 10]: the ball of
// radius r rolls on the line x = r / tan(t/2), z = r, and its section turns
// by pi - t.
struct Wedge {
    ks_ob *floor[1], *wall[1];
    int flips[1] = {0};
    double cx;
    Wedge(double t, double r)
    {
        const double e = 2, W = 8, L = 10;
        const double P0[3] = {-e, 0, 0}, P1[3] = {W, 0, 0}, P2[3] = {-e, L, 0};
        const double Q0[3] = {-e * std::cos(t), 0, -e * std::sin(t)};
        const double Q1[3] = {-e * std::cos(t), L, -e * std::sin(t)};
        const double Q2[3] = {W * std::cos(t), 0, W * std::sin(t)};
        floor[0] = as_ob(ks_srf_pln(P0, P1, P2));
        wall[0] = as_ob(ks_srf_pln(Q0, Q1, Q2));
        cx = r / std::tan(t / 2);
    }
    ~Wedge()
    {
        ks_delete(&floor[0]);
        ks_delete(&wall[0]);
    }
    Wedge(const Wedge &) = delete;
    Wedge &operator=(const Wedge &) = delete;
};

int run(Wedge &w, double r, as_msf_header **h)
{
    return as_msf(1, w.floor, w.flips, 1, w.wall, w.flips, 0, kTol, 0.01, r, nullptr, 0, 0.0, 0,
                  nullptr, 0, 0, 0, kTol, 10, 100, 3, 1, 0, h);
}

// Largest distance of the fitted surfaces from the ball's swept cylinder
// (50 sections each, eleven points across, contact edges included).
double off_ball(const as_msf_header *h, double cx, double r)
{
    double worst = 0;
    for (const ks_srfs *c = h->filSrfs ? h->filSrfs->srfs0 : nullptr; c; c = c->next) {
        double d[4]; // u0, v0, u1, v1
        EXPECT_EQ(ks_domain(as_ob(c->srf), d), 0);
        for (int i = 0; i < 50; ++i)
            for (int j = 0; j <= 10; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * (i + 0.5) / 50,
                                     d[1] + (d[3] - d[1]) * j / 10.0, as_ob(c->srf), P),
                          0);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0] - cx, P[2] - r) - r));
            }
    }
    return worst;
}

} // namespace

// One cubic across errs from the ball's arc by 2.4e-5, 2.7e-4, 1.5e-3 and
// 6.0e-3 times the radius at arcs of 60, 90, 120 and 150 degrees: with
// radius 1 and tolerance 1e-3 the fillet is made up to a quarter turn, and
// the wider arcs are reported as sections that cannot be made.
TEST(MsfRollingBall, FittedSectionsLieOnTheBallOrTheCallFails)
{
    const struct {
        double opening_deg;
        bool made;
    } cases[] = {{30, false}, {60, false}, {90, true}, {120, true}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.opening_deg) + " degrees");
        const double r = 1.0;
        Wedge w(c.opening_deg * kPi / 180, r);
        as_msf_header *h = nullptr;
        const int res = run(w, r, &h);
        if (c.made) {
            EXPECT_GE(res, 1);
            ASSERT_NE(h, nullptr);
            ASSERT_NE(h->filSrfs, nullptr);
        } else {
            EXPECT_EQ(res, -2) << "a cubic cannot hold the arc";
        }
        if (res >= 0) {
            ASSERT_NE(h, nullptr);
            EXPECT_LE(off_ball(h, w.cx, r), kTol);
        } else if (h) {
            EXPECT_EQ(h->filSrfs, nullptr) << "a failed call keeps no fillet";
            EXPECT_EQ(h->xsections, nullptr);
        }
        as_msf_header_dbl(&h);
    }
}

// A smaller ball on the same wide wedges: its sections err by less than
// the tolerance, so the fillet is made and lies on it.
TEST(MsfRollingBall, ASmallerBallRollsInTheWideWedges)
{
    for (double deg : {30.0, 60.0}) {
        SCOPED_TRACE(deg);
        const double r = deg == 30 ? 0.1 : 0.5;
        Wedge w(deg * kPi / 180, r);
        as_msf_header *h = nullptr;
        EXPECT_GE(run(w, r, &h), 1);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->filSrfs, nullptr);
        EXPECT_LE(off_ball(h, w.cx, r), kTol);
        as_msf_header_dbl(&h);
    }
}
