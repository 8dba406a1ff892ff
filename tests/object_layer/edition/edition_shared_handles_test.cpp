// The 32-bit edition's shared kernel objects: one counted record per object,
// typed handles on it, copies into new handles (mapped or not) and the live
// count hosts read to find leaks.

#include <gtest/gtest.h>

#include <type_traits>

#include "object_layer/handles/shared_handles.h"

#ifdef PNKS_EDITION_32

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object_layer/handles/object_casts.h"
#include "object_layer/handles/shared_object_handles.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "topology_fixtures.h"

using zmKS::KSShared;
using zmKS::KSSharedHandle;
using zmKS::number_of_active_ks_entities;

namespace {

static_assert(!std::is_copy_constructible<KSShared>::value && !std::is_copy_assignable<KSShared>::value,
              "a copy of a shared record would delete its object a second time");

// A degree 1 line on [0, 1] from the origin to (1, 2, 3). Each call builds a new spline, which the
// caller owns until a handle takes it.
ks_spline *fresh_spline() { return make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 2, 3}}); }

// The lock hooks are plain functions without arguments, so what they count has to live outside
// them.
int g_locks = 0, g_unlocks = 0;
void count_lock() { ++g_locks; }
void count_unlock() { ++g_unlocks; }

} // namespace

struct Edition32SharedHandles : BalancedMemoryTest {};

TEST_F(Edition32SharedHandles, EmptyHandlesCountNothing)
{
    // Later counts are compared with this one, so records held elsewhere do not disturb the
    // result.
    const int before = number_of_active_ks_entities();
    // The live count alone would miss a record made and dropped again; an unchanged number of
    // allocations shows that none was made even briefly.
    const long allocations = mem.allocations();
    {
        KSSharedHandle<ks_face> empty(nullptr);
        KSSharedHandle<ks_face> copy = empty;
        KSSharedHandle<ks_face> assigned;
        assigned = copy;
        EXPECT_FALSE(empty);
        EXPECT_EQ(copy.get(), nullptr);
        EXPECT_EQ(assigned.shared(), nullptr);
        EXPECT_EQ(number_of_active_ks_entities(), before);
        EXPECT_FALSE(zmKS::copyShell(nullptr));
        EXPECT_FALSE(zmKS::copySpline(nullptr, zmLinear::AffineMatrix()));
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
    EXPECT_EQ(mem.allocations(), allocations);
}

TEST_F(Edition32SharedHandles, CopiesShareOneRecordThatDeletesOnce)
{
    const int before = number_of_active_ks_entities();
    ks_spline *bs = fresh_spline();
    {
        // From here the record owns the spline, so the test must not delete bs itself.
        KSSharedHandle<ks_spline> a(bs);
        ASSERT_TRUE(a);
        EXPECT_EQ(a.get(), bs);
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
        KSSharedHandle<ks_spline> b = a;
        EXPECT_EQ(b.shared(), a.shared());
        EXPECT_EQ(a.shared()->refCount(), 2);
        EXPECT_TRUE(a.shared()->isSpline());
        EXPECT_FALSE(a.shared()->isCurve() || a.shared()->isSurface() || a.shared()->isFace() ||
                     a.shared()->isShell() || a.shared()->isTEdge() || a.shared()->isBoundary());
        // Assignment to itself keeps the record; over another handle it
        // lets the other record go.
        b = b;
        EXPECT_EQ(a.shared()->refCount(), 2);
        KSSharedHandle<ks_spline> c(fresh_spline());
        EXPECT_EQ(number_of_active_ks_entities(), before + 2);
        // c was the only holder of the second record, so that record and its spline go here and
        // the live count falls from before + 2 to before + 1. The first record is then held by a,
        // b and c.
        c = a;
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
        EXPECT_EQ(a.shared()->refCount(), 3);
    }
    // The spline went once: the fixture checks every block came back once.
    EXPECT_EQ(number_of_active_ks_entities(), before);
}

TEST_F(Edition32SharedHandles, ReleasedObjectsOutliveTheirHandle)
{
    const int before = number_of_active_ks_entities();
    ks_ob *kept = nullptr;
    {
        KSSharedHandle<ks_surface> h(topotest::plane());
        ASSERT_TRUE(h);
        // The object goes back to the caller and the record stays behind empty, so the handle
        // shows null as well.
        kept = h.shared()->release();
        EXPECT_EQ(h.get(), nullptr);
        EXPECT_EQ(h.shared()->get(), nullptr);
        // An empty record still counts until it goes.
        EXPECT_EQ(number_of_active_ks_entities(), before + 1);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
    // The record is gone by now. Reading the class and evaluating the surface show that the object
    // survived it, and deleting it is the test's duty.
    ASSERT_EQ(ks_id_object(kept), KS_SURFACE_ID);
    double P[3];
    EXPECT_EQ(ks_eval2_0(0.5, 0.5, kept, P), 0);
    ks_delete(&kept);
}

TEST_F(Edition32SharedHandles, CopiesAreNewObjectsMappedWhenAsked)
{
    shelltest::Box box({0, 0, 0}, {1, 2, 3});
    zmLinear::AffineMatrix shift;
    // A default matrix is the identity; elements 9 to 11 hold the translation.
    shift.m[9] = 10;
    shift.m[10] = -5;
    shift.m[11] = 0.5;
    const int before = number_of_active_ks_entities();
    {
        KSSharedHandle<ks_shell> copy = zmKS::copyShell(box.shell);
        KSSharedHandle<ks_shell> moved = zmKS::copyShell(box.shell, shift);
        ASSERT_TRUE(copy && moved);
        EXPECT_NE(copy.get(), box.shell);
        EXPECT_EQ(ks_compare(copy.get(), box.shell), 0);
        EXPECT_EQ(number_of_active_ks_entities(), before + 2);
        const ks_mmbox *b0 = ks_box(box.shell);
        const ks_mmbox *b1 = ks_box(moved.get());
        ASSERT_TRUE(b0 && b1);
        const double d[3] = {10, -5, 0.5};
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(b1->min[k], b0->min[k] + d[k], 1e-12) << k;
            EXPECT_NEAR(b1->max[k], b0->max[k] + d[k], 1e-12) << k;
        }
        // The original stays where it was.
        EXPECT_NEAR(ks_box(box.shell)->max[1], 2.0, 1e-12);

        // A projective matrix that only scales by 2 (through w = 1/2).
        zmLinear::ProjMatrix half;
        // Dividing by w = 1/2 doubles each coordinate, so the line's vector (1, 2, 3) becomes (2,
        // 4, 6).
        half.m[15] = 0.5;
        ks_spline *bs = fresh_spline();
        KSSharedHandle<ks_spline> big = zmKS::copySpline(bs, half);
        ASSERT_TRUE(big);
        expect_near_all(spline_derivative(big.get(), 1.0), {2, 4, 6}, 1e-14);
        // Copying leaves the source with its owner, so the test still has to delete it.
        ks_ob *o = bs;
        ks_delete(&o);

        KSSharedHandle<ks_face> face = zmKS::copyFace(box.shell->face0, shift);
        ASSERT_TRUE(face);
        EXPECT_TRUE(face.shared()->isFace());
        KSSharedHandle<ks_surface> srf = zmKS::copySurface(box.shell->face0->srf);
        ASSERT_TRUE(srf);
        EXPECT_EQ(ks_compare(srf.get(), box.shell->face0->srf), 0);
    }
    EXPECT_EQ(number_of_active_ks_entities(), before);
}

TEST(Edition32SharedHandlesMemory, RefusedRecordsLeaveNothingBehind)
{
    // Made before any counting memory exists, so live() below tells about the copy alone.
    ks_spline *bs = fresh_spline();
    const int before = number_of_active_ks_entities();
    // Run k refuses one allocation, counted from 0. The loop ends at the first k that the copy
    // does not reach, so by then each of its allocations has been refused once.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        bool refused = false;
        {
            KSSharedHandle<ks_spline> h = zmKS::copySpline(bs, zmLinear::AffineMatrix());
            refused = mem.refusals() != 0;
            EXPECT_EQ(bool(h), !refused) << k;
            if (h) {
                EXPECT_EQ(ks_compare(h.get(), bs), 0);
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(number_of_active_ks_entities(), before) << k;
        if (!refused)
            break;
    }
    ks_ob *o = bs;
    ks_delete(&o);
}

TEST(Edition32SharedHandlesLocks, CountChangesUnderTheLockHooks)
{
    // The hooks are global; the ones found here are put back at the end so that later tests do not
    // run with the counters.
    ks_lock_fn lock = ks_lock, unlock = ks_unlock;
    ks_lock_init_func(count_lock, count_unlock);
    g_locks = g_unlocks = 0;
    {
        KSSharedHandle<ks_spline> h(fresh_spline());
        EXPECT_EQ(g_locks, 1);
        EXPECT_EQ(g_unlocks, 1);
        ks_ob *o = h.shared()->release();
        EXPECT_EQ(g_locks, 2);
        EXPECT_EQ(g_unlocks, 2);
        ks_lock_init_func(count_lock, count_unlock);
        // Cleared before and after ks_delete, so that the last two checks see the end of the
        // record and not the deletion of the spline.
        g_locks = g_unlocks = 0;
        ks_delete(&o);
        ks_lock_init_func(count_lock, count_unlock);
        g_locks = g_unlocks = 0;
    }
    // The record's end: one more pair.
    EXPECT_EQ(g_locks, 1);
    EXPECT_EQ(g_unlocks, 1);
    ks_lock_init_func(lock, unlock);
}

#endif // PNKS_EDITION_32
