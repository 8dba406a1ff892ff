// Bounding cakes and bispan patch records.
#include <gtest/gtest.h>

#include <cmath>

#include "curve_intersect/bounding_cake.h"
#include "curve_intersect/patch_record.h"
#include "ks_test.h"
#include "object/core/hooks.h"
#include "object/core/temp_pools.h"

namespace {

// The unit square in the xy plane, 0.1 thick.
ks_cake square(double half = 0.05)
{
    ks_cake c{};
    c.e1[0] = 1;
    c.e2[1] = 1;
    c.N[2] = 1;
    c.len1 = 1;
    c.len2 = 1;
    c.half = half;
    return c;
}

// A parallelogram with edges along x and at 45 degrees in the xy plane.
ks_cake slanted()
{
    ks_cake c = square(0.0);
    c.e2[0] = std::sqrt(0.5);
    c.e2[1] = std::sqrt(0.5);
    c.len2 = 2;
    return c;
}

TEST(BoundingCake, PointsOverTheParallelogram)
{
    const ks_cake c = square();
    double ab[2];
    const double above[3] = {0.25, 0.75, 0.3};
    EXPECT_EQ(ks_q_pt_on_cake(&c, above, 0.26, ab), 1) << "0.3 <= 0.26 + 0.05";
    EXPECT_DOUBLE_EQ(ab[0], 0.25);
    EXPECT_DOUBLE_EQ(ab[1], 0.75);
    EXPECT_EQ(ks_q_pt_on_cake(&c, above, 0.2, nullptr), 0);
    // Beside an edge: the in-plane distance to the nearest edge point.
    const double beside[3] = {1.3, 0.5, 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, beside, 0.26, ab), 1);
    EXPECT_DOUBLE_EQ(ab[0], 1.0);
    EXPECT_DOUBLE_EQ(ab[1], 0.5);
    EXPECT_EQ(ks_q_pt_on_cake(&c, beside, 0.2, nullptr), 0);
    // Off a corner, in the plane and above it.
    const double corner[3] = {-0.3, -0.4, 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, corner, 0.46, ab), 1); // 0.5 <= 0.46 + 0.05
    EXPECT_DOUBLE_EQ(ab[0], 0.0);
    EXPECT_DOUBLE_EQ(ab[1], 0.0);
    EXPECT_EQ(ks_q_pt_on_cake(&c, corner, 0.44, nullptr), 0);
    EXPECT_EQ(ks_q_pt_on_cake(nullptr, corner, 1.0, nullptr), 0);
}

TEST(BoundingCake, ObliqueCoordinates)
{
    const ks_cake c = slanted();
    double ab[2];
    // P0 + 0.5 e1 + 1 e2.
    const double P[3] = {0.5 + std::sqrt(0.5), std::sqrt(0.5), 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, P, 0.0, ab), 1);
    EXPECT_NEAR(ab[0], 0.5, 1e-15);
    EXPECT_NEAR(ab[1], 1.0, 1e-15);
    // Straight below the start of the slanted edge, outside the shape: its
    // nearest point lies on the edge a = 0, not on the bottom edge.
    const double Q[3] = {-1.0, 1.0, 0.0};
    EXPECT_EQ(ks_q_pt_on_cake(&c, Q, 0.0, ab), 0);
    EXPECT_NEAR(ab[0], 0.0, 1e-15);
    EXPECT_NEAR(ab[1], 0.0, 1e-15); // the foot (0,0) is nearest: |Q| = sqrt 2
}

TEST(BoundingCake, CakesOfPatchesAreNotAvailableYet)
{
    ks_cake c = square();
    EXPECT_NE(ks_cake_Bez(nullptr, &c), 0);
    EXPECT_EQ(c.len1, 1.0) << "left alone";
}

TEST(PatchRecord, RecordsAndTreesAreFreedWithTheirParts)
{
    KsCountingMemory mem;
    ks_biply *rec = ks_bld_biply();
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->refs, 1);
    EXPECT_EQ(rec->Bez, nullptr);
    rec->Bez = ks_get_bi_Bez(2, 2, 0, 0, 3);
    rec->hom = rec->Bez; // not rational: the same form
    rec->pow = ks_get_bi_Bez(2, 2, 0, 0, 3);
    // A root with one split: four children, each with its cake.
    auto *root = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *root = ks_sp2_tr{};
    root->refs = 1;
    for (auto &child : root->child) {
        child = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
        *child = ks_sp2_tr{};
        child->parent = root;
        child->cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    }
    root->cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    rec->tree = root;
    ks_db_biply(&rec);
    EXPECT_EQ(rec, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
    ks_db_biply(nullptr);
    ks_db_biply(&rec);
}

TEST(PatchRecord, ReferencedNodesSurvive)
{
    KsCountingMemory mem;
    auto *root = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *root = ks_sp2_tr{};
    auto *held = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    *held = ks_sp2_tr{};
    held->parent = root;
    held->refs = 1;
    root->child[0] = held;
    ks_sp2_tr *r = root;
    root->refs = 1;
    ks_db_sp2_tr(&r);
    EXPECT_EQ(r, root) << "a referenced root stays";
    root->refs = 0;
    ks_db_sp2_tr(&r);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(held->parent, nullptr) << "the held child is a root of its own now";
    ks_sp2_tr *h = held;
    ks_db_sp2_tr(&h);
    EXPECT_EQ(h, held);
    held->refs = 0;
    ks_db_sp2_tr(&h);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

} // namespace
