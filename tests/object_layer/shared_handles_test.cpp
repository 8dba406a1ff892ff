// Shared handles of kernel objects: the live count, ownership of the kernel
// object, copies and assignment, and records refused by the memory hooks.

#include <gtest/gtest.h>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object_layer/handles/shared_handles.h"
#include "surface_fixtures.h"

// The 32-bit edition shares objects through its single KSShared record
// instead (edition_shared_handles_test.cpp).
#ifndef PNKS_EDITION_32

using zmKS::KSShared;
using zmKS::KSSharedBase;
using zmKS::number_of_active_ks_entities;
using SharedSurface = KSShared<ks_surface>;
using SurfaceRef = zm::Reference<SharedSurface>;

namespace {

// A surface built through the counting hooks, handed over raw.
ks_surface *fresh_surface() { return srftest::unit_grid(2, 1).release(); }

// A record derived outside the library, as hosts derive them.
struct Tagged : KSSharedBase {
    int tag = 0;
    explicit Tagged(int t) : tag(t) {}
};

} // namespace

TEST(SharedHandles, LiveCountFollowsRecordsAndReleaseDeletesTheObject)
{
    KsCountingMemory mem;
    const int before = number_of_active_ks_entities();
    {
        SurfaceRef a(new SharedSurface(fresh_surface()));
        SurfaceRef b(new SharedSurface(fresh_surface()));
        SurfaceRef c(new SharedSurface(fresh_surface()));
        ASSERT_TRUE(a && b && c);
        EXPECT_EQ(number_of_active_ks_entities(), before + 3);
        EXPECT_EQ(ks_id_object(a->get()), KS_SURFACE_ID);

        // A second reference to one record adds a count, not a record.
        SurfaceRef again = a;
        EXPECT_EQ(a->refCount(), 2);
        EXPECT_EQ(number_of_active_ks_entities(), before + 3);
        again.reset();
        EXPECT_EQ(a->refCount(), 1);

        const size_t live_with_three = mem.live();
        a.reset();
        b.reset();
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
        // The two records and their surfaces went back to the hooks.
        EXPECT_LT(mem.live(), live_with_three);
        EXPECT_EQ(ks_id_object(c->get()), KS_SURFACE_ID);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(SharedHandles, RecordAroundNullDeletesNothing)
{
    KsCountingMemory mem;
    const int before = number_of_active_ks_entities();
    {
        SurfaceRef r(new SharedSurface(nullptr));
        ASSERT_TRUE(r);
        EXPECT_EQ(r->get(), nullptr);
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
        // Only the record itself was taken.
        EXPECT_EQ(mem.allocations(), 1);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
    EXPECT_EQ(mem.frees(), 1);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(SharedHandles, CopiesCountAssignmentDoesNot)
{
    const int before = number_of_active_ks_entities();
    {
        // On the heap, as a record counted down to its end must be.
        Tagged *one = new Tagged(1);
        ASSERT_NE(one, nullptr);
        Tagged two(2);
        one->ref();
        EXPECT_EQ(number_of_active_ks_entities(), before + 2);

        // A copy is a record of its own, held by nobody yet.
        Tagged copy(*one);
        EXPECT_EQ(number_of_active_ks_entities(), before + 3);
        EXPECT_EQ(copy.tag, 1);
        EXPECT_EQ(copy.refCount(), 0);
        EXPECT_EQ(one->refCount(), 1);

        // Assignment takes the value, not the count, and makes no record.
        two = *one;
        EXPECT_EQ(number_of_active_ks_entities(), before + 3);
        EXPECT_EQ(two.tag, 1);
        EXPECT_EQ(two.refCount(), 0);
        EXPECT_EQ(one->refCount(), 1);
        one->ref();
        EXPECT_EQ(one->refCount(), 2);
        EXPECT_FALSE(one->unref()); // still held: not destroyed
        EXPECT_EQ(one->refCount(), 1);
        EXPECT_TRUE(one->unref()); // the last count: destroyed
        EXPECT_EQ(number_of_active_ks_entities(), before + 2);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
}

TEST(SharedHandles, RefusedRecordLeavesTheObjectToTheCaller)
{
    KsCountingMemory mem;
    const int before = number_of_active_ks_entities();
    ks_surface *s = fresh_surface();
    const size_t live = mem.live();
    mem.refuse_allocations(true);
    SharedSurface *r = new SharedSurface(s);
    mem.refuse_allocations(false);
    EXPECT_EQ(r, nullptr);
    EXPECT_EQ(number_of_active_ks_entities(), before);
    EXPECT_EQ(mem.live(), live); // the surface is still there, still the caller's
    ks_ob *ob = s;
    ks_delete(&ob);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SharedHandles, ReferencesMoveAndSelfAssignKeepTheRecord)
{
    KsCountingMemory mem;
    const int before = number_of_active_ks_entities();
    {
        SurfaceRef a(new SharedSurface(fresh_surface()));
        SurfaceRef &same = a;
        a = same;
        ASSERT_TRUE(a);
        EXPECT_EQ(a->refCount(), 1);
        SurfaceRef moved(std::move(a));
        EXPECT_FALSE(a);
        EXPECT_EQ(moved->refCount(), 1);
        SurfaceRef other;
        other = std::move(moved);
        EXPECT_EQ(other->refCount(), 1);
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
    EXPECT_EQ(mem.live(), 0u);
}

#endif // PNKS_EDITION_32
