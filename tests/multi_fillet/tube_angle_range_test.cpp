// Angle ranges of tube bumps and grooves over a plane, where the circle of
// centre height r cx above the plane meets it at acos(cx) from -N on both
// sides; and the section parameter of the tube arc at an angle against
// dense sampling of the arc.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/tubes/tube_angle_range.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

using namespace msftest;

namespace {

// A tube header of radius r whose side-0 free rail runs along y = 2 across
// the plane z = 0 over [0, 4]^2 (rail tangent +x, normal +z).
as_msf_header *plane_tube(double r)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->rail_kind = 1;
    h->radius = r;
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 4)), 0, 1, 0);
    const double a[2] = {0.5, 2.0}, b[2] = {3.5, 2.0};
    add_rail_piece(h, 0, last_member(h, 0), 0.0, 1.0, a, b);
    return h;
}

struct HeaderDel {
    void operator()(as_msf_header *h) const { as_msf_header_dbl(&h); }
};
using HeaderPtr = std::unique_ptr<as_msf_header, HeaderDel>;

} // namespace

TEST(MsfTubeBumpGroove, RangeFromPlaneHitAngles)
{
    // The circle meets the plane at acos(cx) degrees from X = -N on both
    // halves, whatever the sideways offset cy.
    const double c40 = std::cos(40.0 * M_PI / 180.0);
    const double cases[][2] = {{c40, 0.0}, {0.5, 0.3}, {0.0, 0.0}, {-0.5, -0.2}};
    for (const auto &c : cases) {
        HeaderPtr h(plane_tube(0.5));
        ASSERT_NE(h, nullptr);
        const double a = std::acos(c[0]) * 180.0 / M_PI;
        double lo = 7.0, hi = 7.0;
        ASSERT_EQ(as_msf_tube_bump_groove(h.get(), 1, c[0], c[1], &lo, &hi), 1) << c[0];
        EXPECT_NEAR(lo, a - 10.0, 1e-4) << c[0];
        EXPECT_NEAR(hi, 360.0 - (a - 10.0), 1e-4) << c[0];
        ASSERT_EQ(as_msf_tube_bump_groove(h.get(), 2, c[0], c[1], &lo, &hi), 1) << c[0];
        EXPECT_NEAR(lo, -(a + 10.0), 1e-4) << c[0];
        EXPECT_NEAR(hi, a + 10.0, 1e-4) << c[0];
    }
    HeaderPtr h(plane_tube(0.5));
    double lo = 0.0, hi = 0.0;
    ASSERT_EQ(as_msf_tube_bump_groove(h.get(), 1, c40, 0.0, &lo, &hi), 1);
    EXPECT_NEAR(lo, 30.0, 1e-4);
    EXPECT_NEAR(hi, 330.0, 1e-4);
    ASSERT_EQ(as_msf_tube_bump_groove(h.get(), 2, c40, 0.0, &lo, &hi), 1);
    EXPECT_NEAR(lo, -50.0, 1e-4);
    EXPECT_NEAR(hi, 50.0, 1e-4);
}

TEST(MsfTubeBumpGroove, NoHitAndOtherModes)
{
    HeaderPtr h(plane_tube(0.5));
    // Centre two radii above the plane: the circle never reaches it.
    for (int mode : {1, 2}) {
        double lo = 7.0, hi = 8.0;
        EXPECT_EQ(as_msf_tube_bump_groove(h.get(), mode, 2.0, 0.0, &lo, &hi), -1) << mode;
        EXPECT_EQ(lo, 7.0);
        EXPECT_EQ(hi, 8.0);
    }
    double lo = 7.0, hi = 8.0;
    EXPECT_EQ(as_msf_tube_bump_groove(h.get(), 3, 0.0, 0.0, &lo, &hi), 1);
    EXPECT_EQ(lo, 7.0);
    EXPECT_EQ(hi, 8.0);
    // Refused inputs.
    EXPECT_EQ(as_msf_tube_bump_groove(h.get(), 1, NAN, 0.0, &lo, &hi), -1);
    EXPECT_EQ(as_msf_tube_bump_groove(nullptr, 1, 0.0, 0.0, &lo, &hi), -1);
}

TEST(MsfTubeBumpGroove, ModeZeroDoesNotSample)
{
    KsCountingMemory mem;
    HeaderPtr h(plane_tube(0.5));
    ASSERT_NE(h, nullptr);
    const long before = mem.allocations();
    double lo = 7.0, hi = 8.0;
    EXPECT_EQ(as_msf_tube_bump_groove(h.get(), 0, 0.5, 0.0, &lo, &hi), 0);
    EXPECT_EQ(mem.allocations(), before);
    EXPECT_EQ(lo, 7.0);
    EXPECT_EQ(hi, 8.0);
    // Kind 0 needs no header at all.
    EXPECT_EQ(as_msf_tube_bump_groove(nullptr, 0, 0.5, 0.0, &lo, &hi), 0);
}

TEST(MsfTubeBumpGroove, RefusedAllocationsBalance)
{
    KsCountingMemory mem;
    HeaderPtr h(plane_tube(0.5));
    ASSERT_NE(h, nullptr);
    // A first run leaves the surface's cached data in place.
    double w0 = 0.0, w1 = 0.0;
    ASSERT_EQ(as_msf_tube_bump_groove(h.get(), 1, 0.5, 0.0, &w0, &w1), 1);
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        double lo = 7.0, hi = 8.0;
        const int rc = as_msf_tube_bump_groove(h.get(), 1, 0.5, 0.0, &lo, &hi);
        const bool refused = mem.refusals() > 0;
        mem.fail_once(-1);
        EXPECT_EQ(mem.live(), live) << k;
        if (rc == 1) {
            EXPECT_NEAR(lo, 50.0, 1e-4) << k;
            EXPECT_NEAR(hi, 310.0, 1e-4) << k;
        } else {
            EXPECT_EQ(rc, -1) << k;
            EXPECT_EQ(lo, 7.0) << k;
        }
        if (!refused) {
            EXPECT_EQ(rc, 1);
            break;
        }
    }
    h.reset();
    EXPECT_EQ(mem.live(), 0u);
}

TEST(MsfTubeVAtAngle, NearestArcPointAfterReset)
{
    HeaderPtr h(as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0));
    double v = 5.0;
    EXPECT_EQ(as_msf_tube_v_at_angle(h.get(), 0.0, &v), 0); // no tube yet
    EXPECT_EQ(v, -1.0);
    ASSERT_EQ(as_msf_update_tube_data(h.get(), 0.0, 0.0, 3, 2, -60.0, 200.0, 0, 0, 0, 0), 1);
    ks_spline *arc = h->tube->arc;
    // A fit may have moved the section curve; the stored points win.
    for (ks_cnode *n = arc->node0; n && n->Pw; n = n->next)
        n->Pw[0] += 3.0;
    for (double deg : {0.0, 45.0, 123.0, -30.0}) {
        ASSERT_EQ(as_msf_tube_v_at_angle(h.get(), deg, &v), 0);
        const double a = deg * M_PI / 180.0, Q[3] = {std::cos(a), std::sin(a), 0.0};
        // Dense sampling of the arc for the nearest point.
        double best = 1e300, tb = -1.0;
        for (int i = 0; i <= 20000; ++i) {
            const double t = i / 20000.0;
            double P[3];
            ASSERT_GE(ks_eval1_0(t, ob(arc), P), 0);
            const double d = dist(P, Q);
            if (d < best) {
                best = d;
                tb = t;
            }
        }
        EXPECT_NEAR(v, tb, 1e-3) << deg;
        double P[3];
        ASSERT_GE(ks_eval1_0(v, ob(arc), P), 0);
        EXPECT_LE(dist(P, Q), best + 1e-9) << deg;
    }
    EXPECT_EQ(as_msf_tube_v_at_angle(h.get(), NAN, &v), -1);
    EXPECT_EQ(as_msf_tube_v_at_angle(h.get(), 0.0, nullptr), -1);
}
