// Face splitting along curves: this build answers with its failure result,
// leaving every input alone.
#include <gtest/gtest.h>

#include "ks_test.h"
#include "topology/face_splitting.h"
#include "topology_fixtures.h"

TEST(FaceSplitStandIn, SplitReportsAnErrorAndLeavesTheFace)
{
    KsCountingMemory mem;
    ks_tedge *te = topotest::tedge(topotest::line({0, 0}, {1, 0}), topotest::line({0, 0, 0}, {1, 0, 0}));
    ks_face *face = topotest::hand_face(topotest::plane(), 0, te);
    ks_curve *cut = topotest::line({0.5, -1, 0}, {0.5, 2, 0});
    // Counted once the inputs exist, so the later comparison covers only the two split calls.
    const long before = mem.allocations();
    // The counts start at 7 so that the zeros expected below must come from the call; err starts
    // at 0 so that a nonzero value must too.
    int nnew = 7, nslot = 7, err = 0;
    EXPECT_EQ(ks_f_split(face, cut, nullptr, 1e-3, 1, &nnew, &nslot, &err), -2);
    EXPECT_EQ(nnew, 0);
    EXPECT_EQ(nslot, 0);
    EXPECT_NE(err, 0);
    EXPECT_EQ(face->next, face);
    // All three outputs may be null; the result is still -2.
    EXPECT_EQ(ks_f_split(face, cut, nullptr, 1e-3, 1, nullptr, nullptr, nullptr), -2);
    EXPECT_EQ(mem.allocations(), before);
    // The cut still belongs to the test after both calls.
    ks_ob *c = cut;
    ks_delete(&c);
    topotest::free_hand_face(face);
    EXPECT_EQ(mem.allocations(), mem.frees());
}
