// Surface sets of a two-sided fillet: joins and kinks of a set against the
// planes' own normals and shared edges, the offset sides that meet for a
// corner whose offsets can meet only one way, and the radius search
// against the largest radius whose offsets still meet over the patches.
#include <gtest/gtest.h>

#include <cmath>

#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/surface_sets.h"
#include "object/point/point_list.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::ob;
using msftest::plane_patch;

struct Objects {
    ks_ob *o[3] = {nullptr, nullptr, nullptr};
    ~Objects()
    {
        for (auto &x : o)
            ks_delete(&x);
    }
};

TEST(MsfSurfaceSets, SingleAndDisjointObjects)
{
    Objects s;
    s.o[0] = ob(plane_patch(0, 1, 0, 1));
    s.o[1] = ob(plane_patch(5, 6, 0, 1, 3.0));
    int flags[2] = {-7, -7};
    EXPECT_EQ(as_msf_validate_multisrf(1, s.o, 10, 1e-3, 0.01, flags), nullptr);
    EXPECT_EQ(flags[0], 0);
    EXPECT_EQ(as_msf_validate_multisrf(1, s.o, 1, 1e-3, 0.01, flags), nullptr);
    EXPECT_EQ(flags[0], 1);
    EXPECT_EQ(as_msf_validate_multisrf(0, s.o, 1, 1e-3, 0.01, flags), nullptr);
    EXPECT_EQ(as_msf_validate_multisrf(2, s.o, 0, 1e-3, 0.01, flags), nullptr);
    EXPECT_EQ(flags[0], 2);
    EXPECT_EQ(flags[1], 2);
    flags[0] = flags[1] = 0;
    EXPECT_EQ(as_msf_validate_multisrf(2, s.o, 0, NAN, 0.01, flags), nullptr);
    EXPECT_EQ(flags[0], 2);
}

// Two planes sharing an edge: at a right angle one kink sample per shared
// edge side, on the edge, with perpendicular unit normals; flat, none.
TEST(MsfSurfaceSets, KinksAlongSharedEdges)
{
    Objects s;
    s.o[0] = ob(plane_patch(0, 2, 0, 2));
    s.o[1] = ob(corner_wall(0, 2, 2));
    int flags[2] = {-1, -1};
    ks_cp_list *k = as_msf_validate_multisrf(2, s.o, 0, 1e-3, 0.01, flags);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(flags[0], 0);
    EXPECT_TRUE(flags[1] == 0 || flags[1] == 1);
    EXPECT_EQ(k->dim, 14);
    EXPECT_EQ(k->n, 2); // the edge seen from each face
    for (ks_cpoint *c = k->cp1; c; c = c->next) {
        const double *p = c->P;
        for (int j = 0; j < 2; ++j) {
            EXPECT_NEAR(p[3 * j + 0], 0.0, 1e-9); // on the line x = z = 0
            EXPECT_NEAR(p[3 * j + 2], 0.0, 1e-9);
            EXPECT_GE(p[3 * j + 1], -1e-9);
            EXPECT_LE(p[3 * j + 1], 2 + 1e-9);
            const double *n = p + 6 + 3 * j;
            EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1.0, 1e-12);
        }
        EXPECT_NEAR(p[6] * p[9] + p[7] * p[10] + p[8] * p[11], 0.0, 1e-9);
        const int a = static_cast<int>(p[12]), b = static_cast<int>(p[13]);
        EXPECT_TRUE((a == 0 && b == 1) || (a == 1 && b == 0));
        if (c == k->cpn)
            break;
    }
    ks_ob *o = ob(k);
    ks_delete(&o);

    // orient 10: every sample of both sides of the edge.
    k = as_msf_validate_multisrf(2, s.o, 10, 1e-3, 0.01, flags);
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->n, 22);
    o = ob(k);
    ks_delete(&o);

    // orient 1 asks object 0 to read 1; the other flag turns with it.
    int f0[2], f1[2];
    k = as_msf_validate_multisrf(2, s.o, 0, 1e-3, 0.01, f0);
    o = ob(k);
    ks_delete(&o);
    k = as_msf_validate_multisrf(2, s.o, 1, 1e-3, 0.01, f1);
    o = ob(k);
    ks_delete(&o);
    EXPECT_EQ(f1[0], 1);
    EXPECT_EQ(f1[1], 1 - f0[1]);

    // A kink tolerance above the right angle's measure (1) keeps none.
    EXPECT_EQ(as_msf_validate_multisrf(2, s.o, 0, 1e-3, 1.5, flags), nullptr);
    EXPECT_NE(flags[1], 2);

    // Flat neighbours: joined, no kink.
    Objects f;
    f.o[0] = ob(plane_patch(0, 2, 0, 2));
    f.o[1] = ob(plane_patch(2, 4, 0, 2));
    f.o[2] = ob(plane_patch(9, 10, 0, 2));
    int g[3] = {-1, -1, -1};
    EXPECT_EQ(as_msf_validate_multisrf(3, f.o, 0, 1e-3, 0.01, g), nullptr);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], 0);
    EXPECT_EQ(g[2], 2);
}

TEST(MsfSurfaceSets, ValidationUnderRefusedAllocations)
{
    Objects s;
    s.o[0] = ob(plane_patch(0, 2, 0, 2));
    s.o[1] = ob(corner_wall(0, 2, 2));
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int flags[2] = {-1, -1};
        ks_cp_list *l = as_msf_validate_multisrf(2, s.o, 0, 1e-3, 0.01, flags);
        if (mem.refusals() == 0) {
            ASSERT_NE(l, nullptr);
            EXPECT_EQ(l->n, 2);
            ks_ob *o = ob(l);
            ks_delete(&o);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(l, nullptr) << k;
        EXPECT_EQ(flags[0], 2) << k;
        EXPECT_EQ(flags[1], 2) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
        ks_ob *o = ob(l);
        ks_delete(&o);
    }
}

// The floor and the wall over [0, 2]: the offsets' meeting line x = z = r
// lies over both patches only with both normals into the corner.
TEST(MsfSurfaceSets, GuessSidesTurnsFlagsToTheMeetingPair)
{
    Objects s;
    s.o[0] = ob(corner_floor(2.0));
    s.o[1] = ob(corner_wall(0, 2, 2));
    struct Case {
        int f0, f1, result, g0, g1;
    };
    const Case cases[] = {{0, 0, 0, 0, 0}, {1, 0, 1, 0, 0}, {0, 1, 2, 0, 0}, {1, 1, 3, 0, 0}};
    for (const Case &c : cases) {
        int f0[2] = {c.f0, c.f0}, f1[1] = {c.f1};
        EXPECT_EQ(as_msf_guess_multisrfs_side(1, s.o, f0, 1, s.o + 1, f1, 1.0), c.result);
        EXPECT_EQ(f0[0], c.g0);
        EXPECT_EQ(f1[0], c.g1);
    }
    int f0[1] = {1}, f1[1] = {1};
    EXPECT_EQ(as_msf_guess_multisrfs_side(0, s.o, f0, 1, s.o + 1, f1, 1.0), -1);
    EXPECT_EQ(f0[0], 1);
    EXPECT_EQ(f1[0], 1);
    // Too large a radius: the meeting line runs off the patches.
    EXPECT_EQ(as_msf_guess_multisrfs_side(1, s.o, f0, 1, s.o + 1, f1, 3.0), -1);
    EXPECT_EQ(f0[0], 1);
    EXPECT_EQ(as_msf_offsets_meet(s.o[0], 0, s.o[1], 0, 1.9), 1);
    EXPECT_EQ(as_msf_offsets_meet(s.o[0], 0, s.o[1], 0, 2.1), 0);
}

TEST(MsfSurfaceSets, RadiusSearch)
{
    // Offsets meet up to radius 2: doubling from 0.1 first fails at 3.2,
    // the answer is (1.6 + 0.1) / 2.
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_floor(2.0)), 0, 1, 0), 0);
    EXPECT_EQ(as_msf_find_radius(h), -1.0); // one side only
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(corner_wall(0, 2, 2)), 1, 1, 0), 0);
    EXPECT_NEAR(as_msf_find_radius(h), 0.85, 1e-12);
    as_msf_header_dbl(&h);

    // Parallel sides never meet.
    h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 2)), 0, 1, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 2, 5.0)), 1, 1, 0), 0);
    EXPECT_EQ(as_msf_find_radius(h), -1.0);
    as_msf_header_dbl(&h);
    EXPECT_EQ(as_msf_find_radius(nullptr), -1.0);
}

} // namespace
