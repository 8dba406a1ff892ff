// The answer check's test for faces lying on each other with opposite
// normals over a region (ks::holds_overlapping_walls), on shells made by
// joining the face rings of two blocks: blocks stacked on a common face or
// on part of one (their touching faces lie on each other), blocks touching
// along an edge or apart only by a gap wider than the tolerance (no wall),
// a block whose touching face lies on the other's only along a strip
// within the tolerance of its edge (no region), and a lone block.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/new_shell_internal.h"
#include "host_solids.h"
#include "../support/ks_test.h"

namespace {

using Box = std::array<double, 6>; // x0, y0, z0, x1, y1, z1

ks_shell *block(const Box &b)
{
    const double H[12] = {b[3] - b[0], 0, 0, b[0], 0, b[4] - b[1], 0, b[1], 0, 0, b[5] - b[2], b[2]};
    return kss_box(H);
}

struct WallCase {
    std::string label;
    Box a, b;
    int walls; // 1: the joined shell holds a wall, 0: none
};

class OverlappingWalls : public ::testing::TestWithParam<WallCase> {};

TEST_P(OverlappingWalls, FoundWhereTwoFacesLieOnEachOther)
{
    const WallCase &c = GetParam();
    ks_shell *A = block(c.a), *B = block(c.b);
    ASSERT_TRUE(A && B);
    int err = 0;
    ks_shell *S = ks::join_shells(A, B, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(ks::holds_overlapping_walls(S), c.walls) << c.label;
    // The test reads the shell only: both its answers stay the same.
    EXPECT_EQ(ks::holds_overlapping_walls(S), c.walls) << c.label;
    for (ks_shell *s : {S, A, B}) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Blocks, OverlappingWalls,
    ::testing::Values(
        WallCase{"stacked on a whole common face", {0, 0, 0, 1, 1, 1}, {0, 0, 1, 1, 1, 2}, 1},
        WallCase{"a small block standing inside the top", {0, 0, 0, 4, 4, 1}, {1, 1, 1, 2, 3, 2}, 1},
        WallCase{"a wide block on a small one", {1, 1, 1, 2, 3, 2}, {0, 0, 0, 4, 4, 1}, 1},
        WallCase{"overlapping faces, neither inside the other", {0, 0, 0, 2, 2, 1}, {1, 1, 1, 3, 3, 2}, 1},
        WallCase{"touching along an edge", {0, 0, 0, 1, 1, 1}, {1, 0, 1, 2, 1, 2}, 0},
        WallCase{"apart by a hundred tolerances", {0, 0, 0, 1, 1, 1}, {0, 0, 1.0001, 1, 1, 2}, 0},
        WallCase{"overlapping by a strip within the tolerance", {0, 0, 0, 1, 1, 1}, {0.9999995, 0, 1, 2, 1, 2},
                 0},
        WallCase{"side by side, faces facing the same way", {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 2}, 0}),
    [](const ::testing::TestParamInfo<WallCase> &info) { return "case" + std::to_string(info.index); });

TEST(OverlappingWalls, NoneInAClosedBlock)
{
    const double H[12] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0};
    ks_shell *S = kss_box(H);
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(ks::holds_overlapping_walls(S), 0);
    EXPECT_EQ(ks::holds_overlapping_walls(nullptr), 0);
    ks_ob *o = reinterpret_cast<ks_ob *>(S);
    ks_delete(&o);
}

// Refusing each allocation the test makes in turn: it answers -1 (never 0,
// as if no wall were there), leaves nothing allocated and the shell as it
// was (the run without a refusal still finds the wall).
TEST(OverlappingWalls, RefusedAllocationsAnswerMinusOne)
{
    ks_shell *A = block({0, 0, 0, 4, 4, 1}), *B = block({1, 1, 1, 2, 3, 2});
    ASSERT_TRUE(A && B);
    int err = 0;
    ks_shell *S = ks::join_shells(A, B, &err);
    ASSERT_EQ(err, 0);
    ASSERT_NE(S, nullptr);
    // The faces' and loops' boxes are cached on the first call and stay;
    // what the search allocates besides must all come back.
    ASSERT_EQ(ks::holds_overlapping_walls(S), 1);
    long k = 0;
    for (;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int r = ks::holds_overlapping_walls(S);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(mem.live(), 0u) << k;
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    EXPECT_GT(k, 0) << "the search allocated nothing to refuse";
    EXPECT_EQ(ks::holds_overlapping_walls(S), 1);
    for (ks_shell *s : {S, A, B}) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

} // namespace
