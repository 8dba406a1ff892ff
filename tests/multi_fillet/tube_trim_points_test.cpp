// Points of the side-0 surfaces covered by a tube over planes z = 0, where
// the circle's reach on the plane is known exactly: a centre on the rail
// meets the plane r to either side, so the points lie r/2 from the rail
// unless the face's edge is nearer.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "../support/ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "multi_fillet/tubes/tube_trim_points.h"
#include "object/list/point_list_list.h"
#include "object/point/point_list.h"
#include "object/topology/topology_records.h"
#include "topology/edits/face_shell_edits.h"

using namespace msftest;

namespace {

constexpr double kR = 0.5;

struct HeaderDel {
    void operator()(as_msf_header *h) const { as_msf_header_dbl(&h); }
};
using HeaderPtr = std::unique_ptr<as_msf_header, HeaderDel>;

// A tube of radius kR with offset (cx, cy) over side-0 members: per member a
// face (or bare surface) on the plane z = 0 over [x0, x0 + 4] x [0, 4]
// (parameters from (0, 0) at (x0, 0)); rails along x at height y from
// u = 0.25 to 3.75 on the members listed in `railed`.
as_msf_header *tube_over(double cx, double cy, bool faces, const double (*spans)[2], int n,
                         const bool *railed, double y)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
    h->rail_kind = 1;
    h->radius = kR;
    as_msf_update_tube_data(h, 0.0, 0.0, 3, 2, 0.0, 360.0, 0, 0, 0.0, 0.0);
    h->tube->dir[0] = cx; // stored directly: the offset may leave [-1, 1]
    h->tube->dir[1] = cy;
    double t = 0.0;
    for (int i = 0; i < n; ++i) {
        ks_surface *s = plane_patch(spans[i][0], spans[i][1], 0, 4);
        ks_ob *o = faces ? ob(ks_face_srf(s)) : ob(s);
        as_msf_add_srf_to_multiSrf(h, o, 0, 1, 0);
        if (railed[i]) {
            const double a[2] = {0.25, y}, b[2] = {3.75, y};
            add_rail_piece(h, 0, last_member(h, 0), t, t + 1.0, a, b);
            t += 1.0;
        }
    }
    h->freeRail->u0 = 0.0;
    h->freeRail->u1 = t;
    return h;
}

struct ListsDel {
    void operator()(ks_cpl_list *l) const { ks_db_cpl_l(&l); }
};
using ListsPtr = std::unique_ptr<ks_cpl_list, ListsDel>;

} // namespace

TEST(MsfTubeTrimPts, CentreOnRailGivesPointsEitherSide)
{
    const double spans[2][2] = {{0, 4}, {4, 8}};
    struct Case {
        double y, lo, hi; // rail height; expected y of the two points
    } cases[] = {{2.0, 1.75, 2.25}, {0.3, 0.15, 0.55}, {3.9, 3.65, 3.95}};
    for (const Case &c : cases) {
        const bool railed[2] = {true, true};
        HeaderPtr h(tube_over(0.0, 0.0, true, spans, 2, railed, c.y));
        ks_cpl_list *raw = nullptr;
        ASSERT_EQ(as_msf_tube_trim_pts(h.get(), &raw), 0);
        ListsPtr lists(raw);
        ASSERT_EQ(lists->n, 2);
        int m = 0;
        for (ks_cp_list *l = lists->cpl1; l; l = l->next, ++m) {
            ASSERT_EQ(l->n, 2) << c.y << " " << m;
            ASSERT_EQ(l->dim, 2);
            double ys[2], xs[2];
            int i = 0;
            for (ks_cpoint *p = l->cp1; p && i < 2; p = p->next, ++i) {
                xs[i] = p->P[0];
                ys[i] = p->P[1];
                EXPECT_TRUE(std::isfinite(xs[i]) && std::isfinite(ys[i]));
            }
            // At the middle of the piece, across the rail.
            EXPECT_NEAR(xs[0], 2.0, 1e-9);
            EXPECT_NEAR(xs[1], xs[0], 1e-12);
            EXPECT_NEAR(std::fmin(ys[0], ys[1]), c.lo, 1e-9) << c.y;
            EXPECT_NEAR(std::fmax(ys[0], ys[1]), c.hi, 1e-9) << c.y;
        }
    }
}

TEST(MsfTubeTrimPts, OffsetsAndMembersWithoutRail)
{
    const double spans[3][2] = {{0, 4}, {4, 8}, {8, 12}};
    const bool railed[3] = {true, false, true};
    // Straight along the normal: refused.
    {
        HeaderPtr h(tube_over(1.0, 0.0, true, spans, 3, railed, 2.0));
        ks_cpl_list *raw = reinterpret_cast<ks_cpl_list *>(&raw);
        EXPECT_EQ(as_msf_tube_trim_pts(h.get(), &raw), -1);
        EXPECT_EQ(raw, nullptr);
    }
    // Two radii to the side in the tangent plane: the face point under the
    // centre, y = 2 + 2 r (Y = T x -N = +y); the unrailed member stays empty.
    {
        HeaderPtr h(tube_over(0.0, 2.0, true, spans, 3, railed, 2.0));
        ks_cpl_list *raw = nullptr;
        ASSERT_EQ(as_msf_tube_trim_pts(h.get(), &raw), 0);
        ListsPtr lists(raw);
        ASSERT_EQ(lists->n, 3);
        const ks_cp_list *l = lists->cpl1;
        for (int m = 0; m < 3; ++m, l = l->next) {
            if (!railed[m]) {
                EXPECT_EQ(l->n, 0);
                continue;
            }
            ASSERT_EQ(l->n, 1) << m;
            EXPECT_NEAR(l->cp1->P[0], 2.0, 1e-6);
            EXPECT_NEAR(l->cp1->P[1], 2.0 + 2.0 * kR, 1e-6);
        }
    }
    // The same over bare surfaces: nothing.
    {
        HeaderPtr h(tube_over(0.0, 2.0, false, spans, 3, railed, 2.0));
        ks_cpl_list *raw = nullptr;
        ASSERT_EQ(as_msf_tube_trim_pts(h.get(), &raw), 0);
        ListsPtr lists(raw);
        for (const ks_cp_list *l = lists->cpl1; l; l = l->next)
            EXPECT_EQ(l->n, 0);
    }
    // Bare surfaces with the centre on the rail still give the two points.
    {
        HeaderPtr h(tube_over(0.0, 0.0, false, spans, 3, railed, 2.0));
        ks_cpl_list *raw = nullptr;
        ASSERT_EQ(as_msf_tube_trim_pts(h.get(), &raw), 0);
        ListsPtr lists(raw);
        const ks_cp_list *l = lists->cpl1;
        for (int m = 0; m < 3; ++m, l = l->next)
            EXPECT_EQ(l->n, railed[m] ? 2 : 0) << m;
    }
    // Not a tube.
    {
        HeaderPtr h(tube_over(0.0, 0.0, true, spans, 3, railed, 2.0));
        h->rail_kind = 2;
        ks_cpl_list *raw = nullptr;
        EXPECT_EQ(as_msf_tube_trim_pts(h.get(), &raw), -1);
        EXPECT_EQ(raw, nullptr);
        EXPECT_EQ(as_msf_tube_trim_pts(nullptr, &raw), -1);
    }
}

TEST(MsfTubeTrimPts, RefusedAllocationsBalance)
{
    KsCountingMemory mem;
    const double spans[2][2] = {{0, 4}, {4, 8}};
    const bool railed[2] = {true, true};
    for (bool faces : {true, false}) {
        HeaderPtr h(tube_over(0.0, 0.0, faces, spans, 2, railed, 2.0));
        {
            ks_cpl_list *raw = nullptr;
            ASSERT_EQ(as_msf_tube_trim_pts(h.get(), &raw), 0);
            ks_db_cpl_l(&raw);
        }
        for (long k = 0;; ++k) {
            const size_t live = mem.live();
            mem.fail_once(k);
            ks_cpl_list *raw = nullptr;
            const int rc = as_msf_tube_trim_pts(h.get(), &raw);
            const bool refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (rc == 0) {
                ASSERT_NE(raw, nullptr);
                ks_db_cpl_l(&raw);
            } else {
                EXPECT_EQ(raw, nullptr) << k;
            }
            EXPECT_EQ(mem.live(), live) << faces << " " << k;
            if (!refused) {
                EXPECT_EQ(rc, 0);
                break;
            }
        }
    }
}
