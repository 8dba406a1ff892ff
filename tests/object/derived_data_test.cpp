// Derived data lists: add, get, remove, clear, and the release of each key.
#include <gtest/gtest.h>

#include "curve/procedural/procedural_spline.h"
#include "eval/arc_length.h"
#include "ks_test.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "surface/procedural/procedural_surface.h"

namespace {

// Payloads come from ks_al_mem, the allocator the tests count, so a payload that is never
// released, or released twice, shows as unequal totals at the end of a test.
void *block(size_t bytes) { return ks_al_mem(bytes); }

TEST(DerivedData, EmptyAndNullLists)
{
    ks_sub_str *list = nullptr;
    EXPECT_EQ(ks_sub_str_get(&list, 21), nullptr);
    EXPECT_EQ(ks_sub_str_get(nullptr, 21), nullptr);
    EXPECT_EQ(ks_sub_str_rem(nullptr, 21), nullptr);
    EXPECT_EQ(ks_sub_str_rem(&list, 21), nullptr);
    // A null list address is refused with 0 even in mode 3, which otherwise adds without a search.
    EXPECT_EQ(ks_sub_str_add(nullptr, nullptr, 21, 0, 3), 0);
    ks_sub_str_clr(nullptr);
    ks_sub_str_clr(&list);
    EXPECT_EQ(list, nullptr);
}

TEST(DerivedData, ModeOneRefusesASecondEntry)
{
    // The counter is set up before the first allocation, so the totals compared at the end cover
    // the list, its data and whatever the test frees itself.
    KsCountingMemory mem;
    ks_sub_str *list = nullptr;
    ks_lbs *first = ks_bld_lbs(1e-6);
    ks_lbs *second = ks_bld_lbs(1e-3);
    EXPECT_EQ(ks_sub_str_add(&list, first, KS_SUB_ARC_LENGTH, 0, 1), 1);
    EXPECT_EQ(ks_sub_str_add(&list, second, KS_SUB_ARC_LENGTH, 0, 1), 0);
    EXPECT_EQ(ks_sub_str_get(&list, KS_SUB_ARC_LENGTH), first);
    // A refused add leaves the data with the caller. Without this release the block behind second
    // would stay allocated and the final totals would differ.
    ks_db_lbs(&second);
    EXPECT_EQ(second, nullptr);
    ks_sub_str_clr(&list);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(DerivedData, ModesZeroAndTwoReplaceAndRelease)
{
    for (int mode : {0, 2}) {
        KsCountingMemory mem;
        ks_sub_str *list = nullptr;
        void *a = block(48);
        void *b = block(48);
        ASSERT_EQ(ks_sub_str_add(&list, a, KS_SUB_PRO_PLANE, 48, mode), 1);
        // Read after the first add and before the second, so that the difference counts just what
        // the replacement frees. The check below asks for at least one, as it does not fix how
        // many further blocks go with it.
        const long frees_before = mem.frees();
        ASSERT_EQ(ks_sub_str_add(&list, b, KS_SUB_PRO_PLANE, 48, mode), 1);
        EXPECT_GE(mem.frees(), frees_before + 1) << "the first data was released";
        EXPECT_EQ(ks_sub_str_get(&list, KS_SUB_PRO_PLANE), b);
        // Neither a nor b is freed by the test: a went when b replaced it, and b goes with the
        // list here.
        ks_sub_str_clr(&list);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "mode " << mode;
    }
}

TEST(DerivedData, ModeThreeAddsWithoutSearching)
{
    KsCountingMemory mem;
    ks_sub_str *list = nullptr;
    void *a = block(8);
    void *b = block(8);
    EXPECT_EQ(ks_sub_str_add(&list, a, 40, 8, 3), 1);
    EXPECT_EQ(ks_sub_str_add(&list, b, 40, 8, 3), 1);
    EXPECT_EQ(ks_sub_str_get(&list, 40), b) << "newest first";
    // With two entries under key 40, one removal takes the newest alone, and the older one becomes
    // visible to the next get.
    EXPECT_EQ(ks_sub_str_rem(&list, 40), b);
    EXPECT_EQ(ks_sub_str_get(&list, 40), a);
    // Removed data belongs to the caller again, so b is freed by hand, while a is still in the
    // list and goes with the clear.
    ks_dal_mem(&b, 8);
    ks_sub_str_clr(&list);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(DerivedData, RemoveHandsTheDataOver)
{
    KsCountingMemory mem;
    ks_sub_str *list = nullptr;
    void *a = block(8), *b = block(8), *c = block(8);
    // New entries go to the front, so the order is 3, 2, 1. Key 3 is therefore the head, key 1 the
    // tail, and key 2 the entry that has to survive both removals.
    ks_sub_str_add(&list, a, 1, 8, 3);
    ks_sub_str_add(&list, b, 2, 8, 3);
    ks_sub_str_add(&list, c, 3, 8, 3);
    ks_sub_str *head = list;
    EXPECT_EQ(ks_sub_str_rem(&list, 9), nullptr);
    EXPECT_EQ(list, head) << "an absent key leaves the list unchanged";
    // Taken before the removal, because afterwards the old head is no longer in the list to lead
    // to it.
    ks_sub_str *second = list->next;
    EXPECT_EQ(ks_sub_str_rem(&list, 3), c);
    EXPECT_EQ(list, second) << "removing the head makes the second the head";
    EXPECT_EQ(ks_sub_str_rem(&list, 1), a) << "removing the tail";
    EXPECT_EQ(ks_sub_str_get(&list, 2), b);
    ks_dal_mem(&a, 8);
    ks_dal_mem(&c, 8);
    ks_sub_str_clr(&list);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// The callbacks are plain function pointers without a context argument, so they count in globals.
// A test that reads the counts must reset them first.
int g_bs_frees = 0;
int g_srf_frees = 0;
void bs_free(ks_prc_bs *, int, int) { ++g_bs_frees; }
void srf_free(ks_prc_srf **, int, int) { ++g_srf_frees; }

// Builds a record and its table of operations as two separate blocks, both value-initialised so
// that unset members are zero. An owning record names itself as owner; otherwise owner stays null
// until the test sets it. Whoever releases the record must release the table too.
template <class Record, class Ops> Record *make_prc(bool own)
{
    auto *r = static_cast<Record *>(ks_al_mem(sizeof(Record)));
    auto *ops = static_cast<Ops *>(ks_al_mem(sizeof(Ops)));
    *ops = Ops{};
    *r = Record{};
    r->ops = ops;
    r->owner = own ? r : nullptr;
    return r;
}

TEST(DerivedData, ClearCallsEachSpecificReleaseOnce)
{
    KsCountingMemory mem;
    g_bs_frees = g_srf_frees = 0;
    ks_sub_str *list = nullptr;

    ks_lbs *lbs = ks_bld_lbs(1e-6);
    ks_lsp *cell = ks_bld_lsp(nullptr, nullptr);
    // The returned pointer is dropped, so this second cell can be reached only through the first.
    // The equal totals at the end thus require the release of lbs to follow the chain of cells.
    ks_bld_lsp(cell, nullptr);
    lbs->lsp0 = cell;
    auto *pbs = make_prc<ks_prc_bs, ks_prc_bs_ops>(true);
    pbs->ops->free_fn = bs_free;
    auto *psrf = make_prc<ks_prc_srf, ks_prc_srf_ops>(true);
    psrf->ops->free_fn = srf_free;

    ks_sub_str_add(&list, lbs, KS_SUB_ARC_LENGTH, 0, 2);
    ks_sub_str_add(&list, pbs, KS_SUB_PRC_SPLINE, 0, 1);
    ks_sub_str_add(&list, psrf, KS_SUB_PRC_SURFACE, 0, 1);
    ks_sub_str_clr(&list);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(g_bs_frees, 1);
    EXPECT_EQ(g_srf_frees, 1);
    // The two callbacks free nothing, so equal totals mean the clear itself released both records,
    // their operation tables and the arc length data.
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(DerivedData, CopiedProceduralRecordsLeaveTheDataToTheirOwner)
{
    KsCountingMemory mem;
    g_bs_frees = g_srf_frees = 0;
    auto *owner = make_prc<ks_prc_bs, ks_prc_bs_ops>(true);
    owner->ops->free_fn = bs_free;
    auto *copy = make_prc<ks_prc_bs, ks_prc_bs_ops>(false);
    copy->owner = owner;
    copy->ops->free_fn = bs_free;
    // The owner is another record, so releasing the copy frees the copy and its table and clears
    // the pointer, but does not call free_fn. The call on the owner below raises the count to 1.
    EXPECT_EQ(ks_bs_db_prc(&copy, 0, 0), 0);
    EXPECT_EQ(copy, nullptr);
    EXPECT_EQ(g_bs_frees, 0);
    EXPECT_EQ(ks_bs_db_prc(&owner, 0, 0), 0);
    EXPECT_EQ(g_bs_frees, 1);

    // A null owner counts as not owning as well: the record goes, and the callback is not run.
    auto *s = make_prc<ks_prc_srf, ks_prc_srf_ops>(false);
    s->ops->free_fn = srf_free;
    EXPECT_EQ(ks_srf_db_prc(&s, 1, 0), 0);
    EXPECT_EQ(g_srf_frees, 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

} // namespace
