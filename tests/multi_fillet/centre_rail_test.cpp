// The centre rail against exact ball centres: on the corner of a floor and
// a wall the centre runs on the line x = z = r; walls turned at a joint
// chain into one rail or, past about 30 degrees, into none.
#include <gtest/gtest.h>

#include <cmath>

#include "topology/edits/face_shell_edits.h"
#include "../fillet/surface_fillet_bench_set.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/centre_rail.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "surface/control_net/surface_copy.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::ob;
using msftest::plane_patch;

as_msf_header *two_sided(double dist_tol = 1e-3)
{
    return as_msf_header_bld(0, dist_tol, 0.01, 0, nullptr, 0);
}

// Largest distance from the line x = z = r over 41 samples of every piece,
// with the piece's parameter-plane curves landing on the ball's feet.
double rail_deviation(as_msf_header *h, double r)
{
    double worst = 0.0;
    as_msf_cenRail_piece *p = h->cenRail->head;
    for (int i = 0; i < h->cenRail->count; ++i, p = p->next) {
        double dom[2];
        EXPECT_EQ(ks_domain(ob(p->crv), dom), 0);
        for (int k = 0; k <= 40; ++k) {
            const double t = dom[0] + (dom[1] - dom[0]) * k / 40.0;
            double P[3], q0[2], q1[2];
            EXPECT_GE(ks_eval1_0(t, ob(p->crv), P), 0);
            worst = std::fmax(worst, std::hypot(P[0] - r, P[2] - r));
            if (t <= dom[1] && p->pcrv0 && p->pcrv1) {
                double d0[2], d1[2];
                ks_domain(ob(p->pcrv0), d0);
                ks_domain(ob(p->pcrv1), d1);
                ks_eval1_0(d0[0] + (d0[1] - d0[0]) * k / 40.0, ob(p->pcrv0), q0);
                ks_eval1_0(d1[0] + (d1[1] - d1[0]) * k / 40.0, ob(p->pcrv1), q1);
                // Floor (u, v) = (x, y); wall (u, v) = (y, z).
                worst = std::fmax(worst, std::fabs(q0[0] - r));
                worst = std::fmax(worst, std::fabs(q1[1] - r));
            }
        }
    }
    return worst;
}

TEST(MsfCentreRail, CornerRailRunsOnTheBallCentres)
{
    for (double r : {1.0, 0.5}) {
        as_msf_header *h = two_sided();
        ASSERT_NE(h, nullptr);
        h->radius = r;
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor()), 0, 1, 0), 0);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
        ASSERT_EQ(as_msf_cenRail_bld(h), 1) << r;
        ASSERT_NE(h->cenRail, nullptr);
        EXPECT_LT(rail_deviation(h, r), h->dist_tol) << r;
        as_msf_cenRail_piece *p = h->cenRail->head;
        EXPECT_EQ(p->srf0, h->multiSrf[0]->head);
        EXPECT_EQ(p->srf1, h->multiSrf[1]->head);
        // The whole length 4 of the corner, parametrised on [0, L / 3] with
        // L the contact curves' lengths 4 + 4 + 4.
        double a[3], b[3], dom[2];
        ASSERT_EQ(ks_domain(ob(p->crv), dom), 0);
        ks_eval1_0(dom[0], ob(p->crv), a);
        ks_eval1_0(dom[1], ob(p->crv), b);
        EXPECT_NEAR(std::fabs(b[1] - a[1]), 4.0, 1e-3);
        EXPECT_NEAR(dom[0], 0.0, 1e-12);
        EXPECT_NEAR(dom[1], 4.0, 1e-3);
        EXPECT_EQ(h->cenRail->u0, dom[0]);
        EXPECT_EQ(h->cenRail->u1, dom[1]);
        // A second call keeps the rail.
        as_msf_cenRail *kept = h->cenRail;
        EXPECT_EQ(as_msf_cenRail_bld(h), 1);
        EXPECT_EQ(h->cenRail, kept);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfCentreRail, ConstantSizeModeUsesAQuarter)
{
    as_msf_header *h = two_sided();
    ASSERT_NE(h, nullptr);
    h->r_mode = 1;
    h->r_const = 8.0;
    h->radius = 7.0;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor()), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
    ASSERT_EQ(as_msf_cenRail_bld(h), 1);
    EXPECT_EQ(h->radius, 2.0);
    EXPECT_LT(rail_deviation(h, 2.0), h->dist_tol);
    as_msf_header_dbl(&h);
}

TEST(MsfCentreRail, FacesGiveTheSameRail)
{
    as_msf_header *h = two_sided();
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    ks_face *floor = ks_face_srf(corner_floor());
    ASSERT_NE(floor, nullptr);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(floor), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
    ASSERT_EQ(as_msf_cenRail_bld(h), 1);
    EXPECT_LT(rail_deviation(h, 1.0), h->dist_tol);
    as_msf_header_dbl(&h);
}

TEST(MsfCentreRail, NoRail)
{
    // Members joined without a kink: no fillet between them.
    as_msf_header *h = two_sided();
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 2)), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(2, 4, 0, 2)), 1, 1, 0), 0);
    EXPECT_EQ(as_msf_cenRail_bld(h), 0);
    EXPECT_EQ(h->cenRail, nullptr);
    as_msf_header_dbl(&h);

    // One side only, a one-rail header, a radius that is not finite.
    h = two_sided();
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor()), 0, 1, 0), 0);
    EXPECT_EQ(as_msf_cenRail_bld(h), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
    h->radius = NAN;
    EXPECT_EQ(as_msf_cenRail_bld(h), 0);
    h->radius = 1.0;
    h->one_rail = 1;
    EXPECT_EQ(as_msf_cenRail_bld(h), 0);
    EXPECT_EQ(h->cenRail, nullptr);
    as_msf_header_dbl(&h);
    EXPECT_EQ(as_msf_cenRail_bld(nullptr), 0);

    // Spans whose contact curves are both shorter than half the distance
    // tolerance (here the corner's whole length 4 against 10) are dropped.
    h = two_sided(20.0);
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor()), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
    EXPECT_EQ(as_msf_cenRail_bld(h), 0);
    EXPECT_EQ(h->cenRail, nullptr);
    as_msf_header_dbl(&h);
}

// The wall x = 0 over y in [0, 2] continued by a wall turned by theta
// about the vertical line x = 0, y = 2: the two rail pieces meet at an
// angle theta.
TEST(MsfCentreRail, TurnedWallsChainOrFail)
{
    for (double deg : {20.0, 45.0}) {
        const double a = deg * M_PI / 180.0;
        as_msf_header *h = two_sided();
        ASSERT_NE(h, nullptr);
        h->radius = 1.0;
        const double F0[3] = {-1, -1, 0}, F1[3] = {6, -1, 0}, F2[3] = {-1, 6, 0};
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(F0, F1, F2)), 0, 1, 0), 0);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0, 2, 3)), 1, 1, 0), 0);
        const double W0[3] = {0, 2, 0}, W1[3] = {2 * std::sin(a), 2 + 2 * std::cos(a), 0},
                     W2[3] = {0, 2, 3};
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(W0, W1, W2)), 1, 1, 0), 0);
        const int n = as_msf_cenRail_bld(h);
        if (deg < 30) {
            ASSERT_EQ(n, 2) << deg;
            // One continuous parametrisation over the two pieces.
            as_msf_cenRail_piece *p = h->cenRail->head, *q = p->next;
            double dp[2], dq[2], Pe[3], Qs[3];
            ks_domain(ob(p->crv), dp);
            ks_domain(ob(q->crv), dq);
            EXPECT_NEAR(dq[0], h->cenRail->u0 + (h->cenRail->u1 - h->cenRail->u0) - (dq[1] - dq[0]), 1e-9);
            EXPECT_EQ(h->cenRail->u0, dp[0]);
            EXPECT_NEAR(h->cenRail->u1, dq[1], 1e-9);
            // The joint is turned into the next piece's direction; its
            // position stays within the chaining gap (half a piece).
            double Tp[3], Tq[3];
            ks_eval1_1(dp[1], ob(p->crv), Pe, Tp);
            ks_eval1_1(dq[0], ob(q->crv), Qs, Tq);
            const double c = (Tp[0] * Tq[0] + Tp[1] * Tq[1] + Tp[2] * Tq[2]) /
                             std::sqrt((Tp[0] * Tp[0] + Tp[1] * Tp[1] + Tp[2] * Tp[2]) *
                                       (Tq[0] * Tq[0] + Tq[1] * Tq[1] + Tq[2] * Tq[2]));
            EXPECT_GT(c, 1 - 1e-9);
            EXPECT_LT(msftest::dist(Pe, Qs), 1.0);
            // The centres stay 1 above the floor.
            EXPECT_NEAR(Pe[2], 1.0, 1e-6);
            EXPECT_NEAR(Qs[2], 1.0, 1e-6);
        } else {
            EXPECT_EQ(n, 0) << deg;
            EXPECT_EQ(h->cenRail, nullptr);
        }
        as_msf_header_dbl(&h);
    }
}

// The top face of a box against the cylinder standing out of it: the ball
// centre runs on the circle of radius 0.7 about the axis at height 2.2, a
// closed chain.
TEST(MsfCentreRail, PlaneAndCylinderGiveTheCentreCircle)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int flip = sfil_bench::outward(c.get()) > 0 ? 0 : 1;
    as_msf_header *h = as_msf_header_bld(0, sfil_bench::kFtol, sfil_bench::kSintol, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->radius = sfil_bench::kDistance;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(p.get()), 0, 0, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(c.get()), 1, 0, flip), flip);
    const int n = as_msf_cenRail_bld(h);
    ASSERT_GT(n, 0);
    double worst = 0.0, covered = 0.0;
    as_msf_cenRail_piece *q = h->cenRail->head;
    double prev_end = h->cenRail->u0;
    for (int i = 0; i < n; ++i, q = q->next) {
        double dom[2];
        ASSERT_EQ(ks_domain(ob(q->crv), dom), 0);
        if (i) {
            EXPECT_NEAR(dom[0], prev_end, 1e-9);
        }
        prev_end = dom[1];
        double a0 = 0;
        for (int k = 0; k <= 40; ++k) {
            double P[3];
            ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 40.0, ob(q->crv), P);
            worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1, P[1] - 1) - 0.7));
            worst = std::fmax(worst, std::fabs(P[2] - 2.2));
            const double a = std::atan2(P[1] - 1, P[0] - 1);
            if (k) {
                double d = a - a0;
                while (d > M_PI)
                    d -= 2 * M_PI;
                while (d < -M_PI)
                    d += 2 * M_PI;
                covered += d;
            }
            a0 = a;
        }
    }
    EXPECT_LT(worst, 1e-3);
    // The pieces go once round the axis.
    EXPECT_NEAR(std::fabs(covered), 2 * M_PI, 0.05);
    as_msf_header_dbl(&h);
}

TEST(MsfCentreRail, RefusedAllocationsLeaveNoRail)
{
    for (long k = 0;; k += 1) {
        as_msf_header *h = two_sided();
        ASSERT_NE(h, nullptr);
        h->radius = 1.0;
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor()), 0, 1, 0), 0);
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall()), 1, 1, 0), 0);
        int n = 0;
        long refused = 0;
        size_t live = 0, before = 0;
        {
            KsCountingMemory mem;
            before = mem.live();
            mem.fail_once(k);
            n = as_msf_cenRail_bld(h);
            refused = mem.refusals();
            if (!refused) {
                EXPECT_EQ(n, 1);
            } else {
                EXPECT_EQ(n, 0) << k;
                EXPECT_EQ(h->cenRail, nullptr) << k;
                live = mem.live();
                EXPECT_EQ(live, before) << k;
            }
        }
        as_msf_header_dbl(&h);
        if (!refused)
            break;
    }
}

} // namespace
