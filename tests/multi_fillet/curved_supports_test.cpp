// The two-sided multi-surface fillet between the plane z = 0 and a curved
// support standing on it, measured against the exact rolling ball: a
// cylinder of radius 2 about the z axis, and a sphere of radius 2 centred 1
// above the plane, each with a ball of radius 0.2 outside it and above the
// plane.  The ball's centre then runs on the circle of radius rc about the
// z axis at height 0.2 (rc = 2.2 for the cylinder, sqrt(2.2^2 - 0.8^2) for
// the sphere), so the fillet lies on the torus of tube radius 0.2 about that
// circle, between its contacts with the two supports, all the way round.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "curved_supports_pair.h"
#include "core/tolerance.h"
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

using msf_curved::kRadius;
using msf_curved::kTol;
using msf_curved::Pair;
using msf_curved::as_ob;

struct Worst {
    double torus = 0, floor_edge = 0, support_edge = 0, outside = 0;
    std::vector<double> angles; // polar angles of the samples
};

// Dense samples of every fitted surface: 400 rows along the rail, 21
// across; the edge v = v0 is the floor contact, v = v1 the support's.
Worst measure(const Pair &p, const as_msf_header *h)
{
    Worst w;
    for (const ks_srfs *c = h->filSrfs ? h->filSrfs->srfs0 : nullptr; c; c = c->next) {
        double d[4]; // u0, v0, u1, v1
        EXPECT_EQ(ks_domain(as_ob(c->srf), d), 0);
        for (int i = 0; i <= 400; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 400.0,
                                     d[1] + (d[3] - d[1]) * j / 20.0, as_ob(c->srf), P),
                          0);
                w.torus = std::fmax(w.torus, std::fabs(p.from_centres(P) - kRadius));
                // Never inside a support, never beyond the ball's quarter.
                w.outside = std::fmax(w.outside, std::fmax(-P[2], -p.from_support(P)));
                w.outside = std::fmax(w.outside, P[2] - p.top);
                if (j == 0)
                    w.floor_edge = std::fmax(w.floor_edge, std::fabs(P[2]));
                if (j == 20)
                    w.support_edge = std::fmax(w.support_edge, std::fabs(p.from_support(P)));
                w.angles.push_back(std::atan2(P[1], P[0]));
            }
    }
    return w;
}

// The fitted surfaces' distance from each section's ball at its rail
// parameter, eleven points across, each evaluated on its own.
double off_ball_point_by_point(const as_msf_header *h)
{
    double worst = 0.0;
    const as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
        const ks_srfs *c = h->filSrfs->srfs0;
        double d[4];
        for (; c; c = c->next)
            if (ks_domain(as_ob(c->srf), d) == 0 && x->u >= d[0] - KS_tol_knot &&
                x->u <= d[2] + KS_tol_knot)
                break;
        if (!c)
            return HUGE_VAL;
        const double u = std::fmin(std::fmax(x->u, d[0]), d[2]);
        for (int j = 0; j <= 10; ++j) {
            double P[3];
            if (ks_eval2_0(u, d[1] + (d[3] - d[1]) * j / 10.0, as_ob(c->srf), P) < 0)
                return HUGE_VAL;
            const double r = std::sqrt((P[0] - x->aux[0]) * (P[0] - x->aux[0]) +
                                       (P[1] - x->aux[1]) * (P[1] - x->aux[1]) +
                                       (P[2] - x->aux[2]) * (P[2] - x->aux[2]));
            worst = std::fmax(worst, std::fabs(r - x->r));
        }
    }
    return worst;
}

// The largest gap between neighbouring polar angles, round the circle.
double largest_angle_gap(std::vector<double> a)
{
    if (a.empty())
        return 2 * kPi;
    std::sort(a.begin(), a.end());
    double gap = a.front() + 2 * kPi - a.back();
    for (size_t k = 1; k < a.size(); ++k)
        gap = std::fmax(gap, a[k] - a[k - 1]);
    return gap;
}

TEST(MsfCurvedSupports, FilletRollsAroundTheSupportOnTheBall)
{
    for (bool sphere : {false, true}) {
        SCOPED_TRACE(sphere ? "sphere" : "cylinder");
        Pair p(sphere);
        ASSERT_NE(p.floor[0], nullptr);
        ASSERT_NE(p.curved[0], nullptr);
        as_msf_header *h = nullptr;
        EXPECT_EQ(p.run(&h), 1);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(h->filSrfs, nullptr);
        ASSERT_NE(h->xsections, nullptr);
        for (int side = 0; side < 2; ++side) {
            EXPECT_GE(h->max_dist_err[side], 0.0);
            EXPECT_LE(h->max_dist_err[side], kTol);
        }
        // The sections: ball centres on the circle, contacts on the supports.
        const as_msf_xsection *x = h->xsections->first;
        for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
            EXPECT_NEAR(x->r, kRadius, 1e-12);
            EXPECT_NEAR(std::hypot(x->aux[0], x->aux[1]), p.rc, kTol) << i;
            EXPECT_NEAR(x->aux[2], kRadius, kTol) << i;
            EXPECT_NEAR(x->ctrl[2], 0.0, kTol) << i;
            EXPECT_NEAR(p.from_support(x->ctrl + 3 * x->deg), 0.0, kTol) << i;
        }
        const Worst w = measure(p, h);
        // The fillet's own check of its surfaces against the balls reads
        // the same points, to the bit, and finds them on the balls.
        const double off = off_ball_point_by_point(h);
        EXPECT_EQ(msf::fit_off_ball(h), off);
        EXPECT_LE(off, kTol);
        EXPECT_LE(w.torus, kTol);
        EXPECT_LE(w.floor_edge, kTol);
        EXPECT_LE(w.support_edge, kTol);
        EXPECT_LE(w.outside, kTol);
        // The ring closes: the fillet goes all the way round, and its first
        // and last rows meet.
        EXPECT_LT(largest_angle_gap(w.angles), 0.05);
        const ks_srfs *first = h->filSrfs->srfs0, *last = first;
        while (last->next)
            last = last->next;
        double a[4], b[4];
        ASSERT_EQ(ks_domain(as_ob(first->srf), a), 0);
        ASSERT_EQ(ks_domain(as_ob(last->srf), b), 0);
        for (int j = 0; j <= 10; ++j) {
            double P[3], Q[3];
            ASSERT_GE(ks_eval2_0(a[0], a[1] + (a[3] - a[1]) * j / 10.0, as_ob(first->srf), P), 0);
            ASSERT_GE(ks_eval2_0(b[2], b[1] + (b[3] - b[1]) * j / 10.0, as_ob(last->srf), Q), 0);
            EXPECT_LE(std::hypot(std::hypot(P[0] - Q[0], P[1] - Q[1]), P[2] - Q[2]), kTol) << j;
        }
        // A second call with the same inputs reuses everything.
        ks_srfs_list *fitted = h->filSrfs;
        EXPECT_EQ(p.run(&h), 0);
        EXPECT_EQ(h->filSrfs, fitted);
        as_msf_header_dbl(&h);
    }
}

} // namespace
