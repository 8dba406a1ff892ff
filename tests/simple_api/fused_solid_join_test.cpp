// Joining the faces of a solid read from IGES: the box [0, 2]^3 fused with
// the cylinder of radius 0.5 about x = y = 1 from z = -0.5 to 2.5
// (bench/data/fused_box_cyl.igs).  Each cylinder wall comes as a face on the
// closed cylinder with both sides of its seam as free edges; joined, the
// solid must be one closed shell (the seams twinned to themselves), of
// volume 8 + pi/4, that the booleans take.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "iges_files.h"
#include "ks_test.h"
#include "simple_api_objects.h"
#include "boolean/shell_construction/sphere_shells.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "simple_api/joins.h"
#include "topology/records/topology_queries.h"

namespace {

using apitest::drop;

constexpr double kVolume = 8.0 + M_PI / 4.0;

std::string fused_solid_path()
{
    std::string f = __FILE__; // <checkout>/tests/simple_api/<this file>
    for (int i = 0; i < 3; ++i)
        f.erase(f.rfind('/'));
    return f + "/bench/data/fused_box_cyl.igs";
}

// The faces of the file as a list owning them.
ks_ob *read_faces()
{
    IgesRead r = read_iges(std::fopen(fused_solid_path().c_str(), "rb"));
    EXPECT_EQ(r.code, 10) << r.log;
    if (r.code != 10 || !r.ob || ks_id_object(r.ob) != KS_LIST_ID || ks_count(r.ob) != 10) {
        drop(r.ob);
        return nullptr;
    }
    return r.ob;
}

// Every edge of the shell twinned, and each edge of a face on the seam of
// its closed surface twinned to an edge of the same face.
void expect_closed_with_seams_twinned(ks_shell *s)
{
    EXPECT_EQ(ks_check(s), 0);
    EXPECT_EQ(ks_n_sh_null_twin(s, 0), 0);
    ks_sh_set_outer(s);
    EXPECT_NE(s->outer, 0);
    int seams = 0;
    for (ks_face *f : booltest::faces_of(s)) {
        for (ks_tedge *te : topotest::loop_edges(f)) {
            ASSERT_NE(te->twin, nullptr);
            EXPECT_EQ(te->twin->twin, te);
            if (te->twin->owner->owner == f)
                ++seams;
        }
    }
    EXPECT_EQ(seams, 4) << "the two walls' seams, each a pair of edges";
    EXPECT_NEAR(booltest::volume(s), kVolume, 1e-9);
}

// A ball of radius 0.3 about the centre of the top disc takes half of
// itself out of the solid.
void expect_ball_cut(ks_shell *s)
{
    double centre[3] = {1, 1, 2.5};
    int err = 0;
    ks_shell *ball = ks_sh_sph_wop(centre, 0.3, 1e-6, &err);
    ASSERT_NE(ball, nullptr);
    err = 0;
    ks_shell *cut = ks_sh_diff(s, ball, 1e-6, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(cut, nullptr);
    EXPECT_NEAR(booltest::volume(cut), kVolume - 2.0 / 3.0 * M_PI * 0.027, 1e-6);
    drop(cut);
    drop(ball);
}

TEST(FusedSolidJoin, ListJoinsIntoOneClosedShellWithItsSeamsTwinned)
{
    KsCountingMemory mem;
    {
        ks_ob *ob = read_faces();
        ASSERT_NE(ob, nullptr);
        // The walls come with their seams free: four open edges each.
        int walls = 0;
        for (int i = 0; i < 10; ++i) {
            auto *f = static_cast<ks_face *>(ks_index(ob, i));
            if (f->srf->formu != 0 && ks_n_face_null_twin(f, 0) == 4)
                ++walls;
        }
        EXPECT_EQ(walls, 2);
        ASSERT_EQ(Ks_join_list(&ob), 0);
        ASSERT_EQ(ks_id_object(ob), KS_SHELL_ID);
        auto *s = static_cast<ks_shell *>(ob);
        EXPECT_EQ(ks_count(s), 10);
        expect_closed_with_seams_twinned(s);
        expect_ball_cut(s);
        drop(ob);
    }
    EXPECT_EQ(mem.live(), 0u);
}

// The same faces taken in one at a time, each into the shell made so far.
TEST(FusedSolidJoin, FacesTakenInOneByOneCloseTheShell)
{
    KsCountingMemory mem;
    {
        ks_ob *faces = read_faces();
        ASSERT_NE(faces, nullptr);
        std::vector<ks_ob *> left;
        for (int i = 1; i < 10; ++i)
            left.push_back(ks_index(faces, i));
        ks_shell *s = nullptr;
        ASSERT_EQ(Ks_convert_to_sh(ks_index(faces, 0), &s), 0);
        // A face joins once a neighbour is in: a pass takes at least one.
        for (int pass = 0; pass < 10 && !left.empty(); ++pass)
            for (size_t k = 0; k < left.size();)
                if (Ks_join_face_sh(left[k], s, &s) == 0)
                    left.erase(left.begin() + static_cast<long>(k));
                else
                    ++k;
        EXPECT_TRUE(left.empty());
        ASSERT_EQ(ks_count(s), 10);
        expect_closed_with_seams_twinned(s);
        drop(s);
        drop(faces);
    }
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
