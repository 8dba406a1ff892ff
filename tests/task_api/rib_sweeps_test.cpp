// Sweeping rib splines along rails into a list of faces: the swept faces
// lie on the exact cylinder, null ribs are skipped, the given splines stay
// as they were, and failing sweeps hand out nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "task_api/common/result_lists.h"
#include "task_api/surface_build/rib_sweeps.h"
#include "object/topology/topology_records.h"

namespace {

using RibSweeps = BalancedMemoryTest;

// Holds the input splines and deletes them when the test body ends, including when a failed ASSERT
// returns early. Results of a sweep are not added here; they are freed through their own list. add
// hands back its argument, so a spline can be made, registered and named in one expression.
struct Splines {
    std::vector<ks_spline *> s;
    ks_spline *add(ks_spline *x)
    {
        s.push_back(x);
        return x;
    }
    ~Splines()
    {
        for (ks_spline *x : s)
            ks_delete(reinterpret_cast<ks_ob **>(&x));
    }
};

ks_spline *circle(std::vector<double> Z, double r, std::vector<double> N)
{
    int err = 0;
    ks_spline *bs = ks_bs_cir_CrN(Z.data(), r, N.data(), 3, &err);
    EXPECT_EQ(err, 0);
    return bs;
}

// Copies the face pointers out by taking exactly length steps, so it does not depend on what the
// last link's next holds. The faces still belong to the list and go with it.
std::vector<ks_face *> members(ks_list *l)
{
    std::vector<ks_face *> out;
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next)
        out.push_back(static_cast<ks_face *>(k->ob));
    return out;
}

TEST_F(RibSweeps, CircleBetweenParallelRailsGivesCylinderFaces)
{
    Splines in;
    ks_spline *r1 = in.add(plain_bezier(3, {{1, 0, 0}, {1, 0, 10}}));
    ks_spline *r2 = in.add(plain_bezier(3, {{-1, 0, 0}, {-1, 0, 10}}));
    ks_spline *rib = in.add(circle({0, 0, 4}, 1, {0, 0, 1}));
    // A copy of the values taken ahead of the sweep, so the comparison afterwards shows any point
    // the sweep moved.
    const auto before = control_points(rib);
    // The count passed is 3, nulls included. With the only rib in the middle, a sweep that stopped
    // at the first null would find nothing.
    ks_spline *ribs[] = {nullptr, rib, nullptr};
    ks_list *faces = reinterpret_cast<ks_list *>(&in);
    ASSERT_EQ(KSI_sweepShapesAlongRails(r1, r2, 3, ribs, &faces), 0);
    ASSERT_NE(faces, nullptr);
    ASSERT_GT(faces->length, 0);
    // Both bounds start far outside the rails' 0 to 10, so the first sample replaces them.
    double zmin = 1e9, zmax = -1e9;
    for (ks_face *f : members(faces)) {
        ASSERT_EQ(ks_id_object(f), KS_FACE_ID);
        EXPECT_EQ(f->owner, nullptr);
        double dom[4]; // umin, vmin, umax, vmax
        ASSERT_EQ(ks_domain(f->srf, dom), 0);
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j) {
                double P[3];
                // The product with i is a double before the division by 8, so nothing truncates: a
                // domain of 0 to 2 is sampled at 0, 0.25 and so on up to 2. Both ends are
                // included, which the height check below needs in order to meet 0 and 10 exactly.
                ASSERT_GE(ks_eval2_0(dom[0] + (dom[2] - dom[0]) * i / 8, dom[1] + (dom[3] - dom[1]) * j / 8, f->srf,
                                     P),
                          0);
                // The rails stand at x = 1 and x = -1 and the rib has radius 1 about the z axis,
                // so the distance from that axis is 1 at every height.
                EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-9);
                zmin = std::fmin(zmin, P[2]);
                zmax = std::fmax(zmax, P[2]);
            }
    }
    // The rib sits at height 4 while the rails run from 0 to 10, so these bounds show that the
    // faces cover the whole rails and do not start at the rib.
    EXPECT_NEAR(zmin, 0.0, 1e-9);
    EXPECT_NEAR(zmax, 10.0, 1e-9);
    EXPECT_EQ(control_points(rib), before);
    // A spline on its own links to itself; had the sweep left it chained into a curve, next would
    // point elsewhere.
    EXPECT_EQ(rib->next, rib) << "the rib is still a lone spline";
    EXPECT_EQ(r1->next, r1);
    EXPECT_EQ(KSI_deleteListAndObjects(&faces), 0);
}

TEST_F(RibSweeps, FailuresHandOutNothing)
{
    Splines in;
    ks_spline *r1 = in.add(plain_bezier(3, {{1, 0, 0}, {1, 0, 10}}));
    ks_spline *r2 = in.add(plain_bezier(3, {{-1, 0, 0}, {-1, 0, 10}}));
    ks_spline *ring = in.add(circle({0, 0, 5}, 1, {0, 0, 1}));
    ks_spline *rib = in.add(plain_bezier(3, {{1, 0, 5}, {-1, 0, 5}}));
    ks_spline *one[] = {rib};
    ks_spline *none[] = {nullptr, nullptr};
    // Each row spoils one thing. The first passes a usable rib array with a count of 0, so only
    // the count can cause the refusal.
    struct Case {
        const char *what;
        ks_spline *r1, *r2;
        int n;
        ks_spline **ribs;
    } cases[] = {
        {"no ribs", r1, r2, 0, one},
        {"null rib array", r1, r2, 1, nullptr},
        {"every rib null", r1, r2, 2, none},
        {"closed rail 1, open rail 2", ring, r2, 1, one},
        {"no rail 1", nullptr, r2, 1, one},
    };
    for (const Case &c : cases) {
        // Set to a non-null value again for each case, so a null afterwards must have been written
        // by the call.
        ks_list *faces = reinterpret_cast<ks_list *>(&in);
        EXPECT_EQ(KSI_sweepShapesAlongRails(c.r1, c.r2, c.n, c.ribs, &faces), -5) << c.what;
        EXPECT_EQ(faces, nullptr) << c.what;
    }
    EXPECT_EQ(KSI_sweepShapesAlongRails(r1, r2, 1, one, nullptr), -5);
}

// The kernel's temporary pools keep blocks for reuse; empty them so that
// only what the sweep itself left counts.
void drain_pools()
{
    ks_free_box_store();
    ks_Bez_free();
    ks_bi_Bez_free();
}

TEST_F(RibSweeps, RefusedAllocationsLeaveNothing)
{
    Splines in;
    ks_spline *r1 = in.add(plain_bezier(3, {{1, 0, 0}, {1, 0, 10}}));
    ks_spline *r2 = in.add(plain_bezier(3, {{-1, 0, 0}, {-1, 0, 10}}));
    ks_spline *rib = in.add(circle({0, 0, 4}, 1, {0, 0, 1}));
    ks_spline *ribs[] = {rib};
    // The sweep may leave boxes cached on the given splines: have them now.
    for (ks_spline *x : in.s)
        ks_box(x);
    // k moves the refusal one step further on each pass, until a sweep finishes without meeting
    // it. This relies on fail_once starting the refusal count afresh, since a count carried over
    // would keep the loop from ending.
    for (long k = 0;; ++k) {
        drain_pools();
        // Taken after draining, and compared only after draining again, so pooled blocks do not
        // show up as a difference.
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_list *faces = nullptr;
        const int code = KSI_sweepShapesAlongRails(r1, r2, 1, ribs, &faces);
        if (mem.refusals() == 0) {
            ASSERT_EQ(code, 0);
            KSI_deleteListAndObjects(&faces);
            break;
        }
        if (code == 0) {
            // A refusal the sweep could work around: still a whole result.
            ASSERT_NE(faces, nullptr) << k;
            KSI_deleteListAndObjects(&faces);
        } else {
            EXPECT_EQ(faces, nullptr) << k;
        }
        drain_pools();
        EXPECT_EQ(mem.live(), live) << k << " code " << code;
    }
    mem.fail_once(-1);
}

} // namespace
