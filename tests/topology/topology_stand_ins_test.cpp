// Iso-lines clipped to a face are made (face_iso_curves_test.cpp); on this
// face, whose one edge runs along v = 0 without closing, they find no
// stretch inside.
#include <gtest/gtest.h>

#include "ks_test.h"
#include "topology/crossings/face_iso_curves.h"
#include "topology_fixtures.h"

TEST(TopologyStandIns, IsoLinesOffTheLoopFindNothing)
{
    KsCountingMemory mem;
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}));
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te);
    int err = 0;
    // The one edge lies along v = 0: the line u = 0.5 meets the loop once,
    // so no stretch lies inside; the line v = 0.5 misses it.
    err = 7;
    EXPECT_EQ(ks_crv_uface(0.5, face->srf, face->ob, &err), nullptr);
    EXPECT_EQ(err, 0);
    err = 7;
    EXPECT_EQ(ks_crv_vface(0.5, face->srf, face->ob, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_crv_uface(0.5, nullptr, nullptr, nullptr), nullptr);

    topotest::free_hand_face(face);
    EXPECT_EQ(mem.allocations(), mem.frees());
}
