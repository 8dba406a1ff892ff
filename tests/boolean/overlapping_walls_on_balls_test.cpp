// The answer check's test for faces lying on each other with opposite
// normals (ks::holds_overlapping_walls) on faces of one sphere: the eight
// octants of a ball lie on one surface and meet only along their edges
// (no wall); a ball joined with its copy faces alike over every octant (no
// wall), with its copy turned inside out it holds eight walls, and a turned
// copy moved a hundred tolerances off lies on another sphere (no wall).
#include <gtest/gtest.h>

#include <string>

#include "boolean/records/orientation_edits.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/double_walls_internal.h"
#include "boolean/shell_ops/new_shell_internal.h"
#include "object/model/generic.h"
#include "topology/records/shell_copy.h"

namespace {

void drop(ks_shell *s)
{
    if (s) {
        ks_ob *o = reinterpret_cast<ks_ob *>(s);
        ks_delete(&o);
    }
}

ks_shell *ball()
{
    double C[3] = {0.2, -0.1, 0.3};
    int err = 0;
    ks_shell *S = ks_sh_sph_wop(C, 0.8, 1e-6, &err);
    EXPECT_EQ(err, 0);
    return S;
}

TEST(OverlappingWallsOnBalls, NoneAmongTheOctantsOfOneBall)
{
    ks_shell *S = ball();
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(ks::holds_overlapping_walls(S), 0);
    drop(S);
}

TEST(OverlappingWallsOnBalls, FoundWhereACopyLiesOnTheBallTurnedInsideOut)
{
    struct Case {
        const char *what;
        bool turned;
        double shift; // along x
        int walls;
    } const cases[] = {
        {"its copy, facing alike", false, 0.0, 0},
        {"its copy turned inside out", true, 0.0, 1},
        {"its copy turned inside out, a hundred tolerances off", true, 1e-4, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_shell *A = ball();
        ks_shell *B = A ? ks_sh_copy(A) : nullptr;
        ASSERT_TRUE(A && B);
        if (c.turned)
            ks_sh_flipnrm(B);
        if (c.shift != 0.0) {
            const double H[16] = {1, 0, 0, c.shift, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
            ASSERT_EQ(ks_transform_4x4(reinterpret_cast<ks_ob *>(B), H), 0);
            ks_boxdel(reinterpret_cast<ks_ob *>(B));
        }
        int err = 0;
        ks_shell *S = ks::join_shells(A, B, &err);
        ASSERT_EQ(err, 0);
        ASSERT_NE(S, nullptr);
        EXPECT_EQ(ks::holds_overlapping_walls(S), c.walls);
        drop(S);
        drop(A);
        drop(B);
    }
}

} // namespace
