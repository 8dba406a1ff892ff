// Class KS_LIST: links and cursor, ownership, index, box, transformations of
// members the list only refers to, check and compare rules, print, the
// object-file body, refused allocations; and the generic ring cells.
#include <gtest/gtest.h>

#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "core/hooks.h"
#include "object/file/object_file.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/point.h"
#include "print_capture.h"
#include "refused_allocations.h"

namespace {

using Pt = std::vector<double>;

// Builds a point whose dimension is the number of coordinates given. The caller owns it until a
// link added with the owned flag set takes it over.
ks_point *pt(const Pt &P)
{
    ks_point *p = ks_bld_pt(static_cast<int>(P.size()), nullptr);
    for (size_t i = 0; i < P.size(); ++i)
        p->array[i] = P[i];
    return p;
}

// The cast is unchecked, so ob must really be a point. The answer is a copy, which stays valid
// after the object is changed or deleted.
Pt coords(const ks_ob *ob)
{
    const auto *p = static_cast<const ks_point *>(ob);
    return Pt(p->array, p->array + p->dim);
}

ks_list *new_list() { return static_cast<ks_list *>(ks_create(KS_LIST_ID)); }

// The pointer is passed by value, so the caller's own variable still holds the old address
// afterwards and has to be assigned again before it is used.
void del(ks_list *l) { ks_delete(reinterpret_cast<ks_ob **>(&l)); }

// A list owning points at (i, 0, 0) for i = 0 .. n - 1.
ks_list *list_of(int n)
{
    ks_list *l = new_list();
    // Each new link goes in after the cursor and becomes the cursor, which is why the members end
    // up in the order of i. With n = 0 the list stays empty.
    for (int i = 0; i < n; ++i)
        ks_add_link(l, pt({double(i), 0, 0}), 1);
    return l;
}

// The links form a ring with no null at the end, so the walk is bounded by length. It starts at
// link0 and leaves the cursor alone; an empty list never touches its null link0.
std::vector<ks_ob *> members(ks_list *l)
{
    std::vector<ks_ob *> out;
    ks_list_link *k = l->link0;
    for (int i = 0; i < l->length; ++i, k = k->next)
        out.push_back(k->ob);
    return out;
}

TEST(ObjectListClass, Registration)
{
    const ks_class_record *rec = ks_get_class_record(KS_LIST_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    EXPECT_STREQ(rec->name, "KS_LIST");
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_list)));
    ks_list *l = new_list();
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->id, KS_LIST_ID);
    EXPECT_EQ(l->length, 0);
    EXPECT_EQ(l->link0, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    // The dimension is that of the first member, so a list without members has none and answers
    // -1.
    EXPECT_EQ(ks_dim(l), -1);
    EXPECT_EQ(ks_count(l), 0);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListAddLinkAppendsAndMovesTheCursor)
{
    ks_list *l = new_list();
    // The dimensions 2, 3 and 1 differ on purpose: the dim field takes the largest, 3, while
    // ks_dim goes by the first member and gives 2.
    ks_point *x = pt({1, 0}), *y = pt({2, 0, 0}), *z = pt({3});
    ks_add_link(l, x, 1);
    ks_add_link(l, y, 1);
    ks_add_link(l, z, 1);
    ASSERT_EQ(l->length, 3);
    EXPECT_EQ(l->dim, 3);
    EXPECT_EQ(l->link0->ob, x);
    EXPECT_EQ(l->link->ob, z);
    EXPECT_EQ(l->link0->prev->ob, z);
    EXPECT_EQ(l->link0->next->next->next, l->link0);
    // The call answers the member at the cursor and then steps on. The cursor was left on z, the
    // last one added, so the next answer wraps round to x.
    EXPECT_EQ(ks_ob_list(l), z);
    EXPECT_EQ(ks_ob_list(l), x);
    l->link = l->link0;
    EXPECT_EQ(ks_ob_list(l), x);
    EXPECT_EQ(ks_ob_list(l), y);
    EXPECT_EQ(ks_ob_list(l), z);
    EXPECT_EQ(ks_ob_list(l), x);
    // Insertion goes after the cursor, which is now on y.
    ks_point *w = pt({4, 0});
    ks_add_link(l, w, 1);
    EXPECT_EQ(members(l), (std::vector<ks_ob *>{x, y, w, z}));
    EXPECT_EQ(ks_check(l), 0);
    EXPECT_EQ(ks_dim(l), 2); // the first member's, not the dim field
    l->link = nullptr;
    EXPECT_EQ(ks_ob_list(l), nullptr);
    EXPECT_EQ(ks_ob_list(nullptr), nullptr);
    // With no list there is nothing to link into, and the call simply returns.
    ks_add_link(nullptr, nullptr, 1);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListOwnedFlagIsTheLowBit)
{
    ks_list *l = new_list();
    ks_point *p = pt({1});
    // Only the lowest bit counts, so negative flags follow two's complement: -1 has it set and is
    // owned, -2 has it clear and is not.
    const struct {
        int flag, owned;
    } cases[] = {{0, 0}, {1, 1}, {2, 0}, {3, 1}, {-1, 1}, {-2, 0}};
    for (const auto &c : cases) {
        ks_add_link(l, p, c.flag);
        EXPECT_EQ(l->link->owned, c.owned) << c.flag;
        // The same point hangs on six links. Clearing the flag each time keeps the list from
        // deleting p, which is still deleted by hand at the end.
        l->link->owned = 0;
    }
    del(l);
    ks_ob *ob = p;
    ks_delete(&ob);
}

TEST_F(BalancedMemoryTest, ObjectListHoldingAnObjectTwiceDeletesItOnce)
{
    ks_list *l = new_list();
    ks_point *p = pt({1, 2, 3});
    // The first link owns p and the second only refers to it. Deleting the list has to free p
    // through the owner alone and must not follow the other link into freed memory.
    ks_add_link(l, p, 1);
    ks_add_link(l, p, 0);
    ks_add_link(l, pt({0}), 0 + 1);
    const long frees_before = mem.frees();
    del(l);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    EXPECT_GT(mem.frees(), frees_before);
    EXPECT_EQ(mem.live(), 0u); // p went once: no double free, no leak
}

TEST_F(BalancedMemoryTest, ObjectListDelLinkAnswers)
{
    EXPECT_EQ(ks_del_link(nullptr), -1);
    ks_list *l = new_list();
    EXPECT_EQ(ks_del_link(l), 0); // empty, null cursor
    // A cursor without links contradicts the empty list, so this is an error, where the null
    // cursor before it was merely nothing to do. It has to be cleared again before the add below,
    // which inserts after the cursor.
    ks_list_link stray{};
    l->link = &stray;
    EXPECT_EQ(ks_del_link(l), -1); // empty with a cursor
    l->link = nullptr;
    ks_add_link(l, pt({1}), 1);
    // Removing the only link must clear link0 and the cursor, as there is no neighbour for them to
    // move to.
    EXPECT_EQ(ks_del_link(l), 0);
    EXPECT_EQ(l->length, 0);
    EXPECT_EQ(l->link0, nullptr);
    EXPECT_EQ(l->link, nullptr);
    del(l);

    l = list_of(3);
    // These addresses serve for comparison. The links own their members, so a removed one must not
    // be read through m afterwards.
    std::vector<ks_ob *> m = members(l);
    l->link = nullptr;
    EXPECT_EQ(ks_del_link(l), -1); // links but no cursor
    EXPECT_EQ(l->length, 3);
    l->link = l->link0; // remove the first: link0 and the cursor move on
    EXPECT_EQ(ks_del_link(l), 0);
    EXPECT_EQ(l->length, 2);
    EXPECT_EQ(l->link0->ob, m[1]);
    EXPECT_EQ(l->link->ob, m[1]);
    EXPECT_EQ(ks_check(l), 0);
    l->link = l->link0->next; // the last: the cursor wraps to link0
    EXPECT_EQ(ks_del_link(l), 0);
    EXPECT_EQ(l->link, l->link0);
    EXPECT_EQ(members(l), (std::vector<ks_ob *>{m[1]}));
    EXPECT_EQ(ks_check(l), 0);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListIndexWrapsBothWays)
{
    ks_list *l = list_of(3);
    std::vector<ks_ob *> m = members(l);
    // The index is taken modulo the length and brought into 0 .. 2: 7 leaves 1, and -4 leaves -1,
    // which becomes 2 when 3 is added.
    const struct {
        int i, want;
    } cases[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {4, 1}, {-1, 2}, {-2, 1}, {-3, 0}, {-4, 2}, {7, 1}};
    for (const auto &c : cases)
        EXPECT_EQ(ks_index(l, c.i), m[c.want]) << c.i;
    del(l);
    l = new_list();
    // An empty list must be caught before the wrap, which would otherwise divide by a length of
    // zero.
    EXPECT_EQ(ks_index(l, 0), nullptr);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListScaleCopiesMembersItDoesNotOwn)
{
    ks_point *outside = pt({1, 2, 3});
    ks_list *l = new_list();
    ks_add_link(l, outside, 0);
    ks_add_link(l, pt({1, 1, 1}), 1);
    const double origin[3] = {0, 0, 0};
    // Scaling must not alter an object that belongs to someone else. The link to outside therefore
    // gets its own copy, becomes its owner, and the copy is scaled to (2, 4, 6).
    EXPECT_EQ(ks_scale(l, origin, 2.0), 0);
    EXPECT_EQ(coords(outside), (Pt{1, 2, 3}));
    ASSERT_NE(l->link0->ob, outside);
    EXPECT_EQ(l->link0->owned, 1);
    EXPECT_EQ(coords(l->link0->ob), (Pt{2, 4, 6}));
    EXPECT_EQ(coords(l->link0->next->ob), (Pt{2, 2, 2}));
    const double V[3] = {1, 0, 0};
    // The link now owns its member, so the move acts on that same copy: (2, 4, 6) becomes (3, 4,
    // 6).
    EXPECT_EQ(ks_translate(l, V), 0);
    EXPECT_EQ(coords(l->link0->ob), (Pt{3, 4, 6}));
    del(l);
    ks_ob *ob = outside;
    ks_delete(&ob);
}

TEST_F(BalancedMemoryTest, ObjectListScaleOfAnObjectHeldTwiceScalesEachHolderOnce)
{
    ks_point *p = pt({1, 1, 1});
    ks_list *l = new_list();
    ks_add_link(l, p, 1); // owned first: scaled in place
    ks_add_link(l, p, 0); // then referred to: replaced by a copy
    const double origin[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(l, origin, 3.0), 0);
    ASSERT_NE(l->link0->next->ob, p);
    EXPECT_EQ(coords(l->link0->ob), (Pt{3, 3, 3}));
    // The second holder must also show 3 times the original. Copying p after its scaling and then
    // scaling the copy would give 9 in place of 3.
    EXPECT_EQ(coords(l->link0->next->ob), (Pt{3, 3, 3}));
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListTransformOfAnUncopyableMemberLeavesItAlone)
{
    ks_point *outside = pt({1, 2, 3});
    ks_list *l = new_list();
    ks_add_link(l, outside, 0);
    const double origin[3] = {0, 0, 0};
    mem.refuse_allocations(true);
    // The copy cannot be made, so the call reports -1. Both the member and its owned flag must
    // stay as they were, or the list would later delete an object it does not own.
    EXPECT_EQ(ks_scale(l, origin, 2.0), -1);
    mem.refuse_allocations(false);
    EXPECT_EQ(l->link0->ob, outside);
    EXPECT_EQ(l->link0->owned, 0);
    EXPECT_EQ(coords(outside), (Pt{1, 2, 3}));
    del(l);
    ks_ob *ob = outside;
    ks_delete(&ob);
}

TEST_F(BalancedMemoryTest, ObjectListBoxTakesTheFirstMembersDimension)
{
    ks_list *l = new_list();
    ks_add_link(l, pt({1, 2, 3}), 1);
    ks_add_link(l, pt({5, -1}), 1);
    ks_add_link(l, pt({0, 0, 9, 9}), 0 + 1);
    EXPECT_EQ(ks_dim(l), 3);
    double mn[3], mx[3];
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    // The box has the first member's 3 dimensions. The 2-D point counts in x and y only, so z runs
    // from 3 to 9, and the fourth coordinate of the 4-D point is left out.
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{0, -1, 3}));
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{5, 2, 9}));
    // A current box is the answer until boxdel.
    ks_add_link(l, pt({-7, -7, -7}), 1);
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    // The new member reaches down to -7, yet the stored box still answers 0: adding a link does
    // not refresh it, so ks_boxdel has to be called after a change.
    EXPECT_EQ(mn[0], 0);
    EXPECT_EQ(ks_boxdel(l), 0);
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{-7, -7, -7}));
    // The first member changes to a 4-D one: the box keeps working over 4.
    l->link = l->link0;
    // Each removal moves the cursor to the next link, so two calls drop the 3-D and the 2-D point
    // and leave the 4-D one first.
    ks_del_link(l);
    ks_del_link(l);
    ASSERT_EQ(ks_dim(l), 4);
    ks_boxdel(l);
    double mn4[4], mx4[4];
    ASSERT_EQ(ks_box_get(l, mn4, mx4), 0);
    // Only the 4-D point has a fourth coordinate, so the lower bound there is its 9; the other
    // three come from the point at -7.
    EXPECT_EQ(Pt(mn4, mn4 + 4), (Pt{-7, -7, -7, 9}));
    const double lo[4] = {-1, -1, -1, -1}, hi[4] = {1, 1, 1, 1};
    // A box that has been set is the answer from here on, whatever the members' coordinates are.
    EXPECT_EQ(ks_box_set(l, lo, hi), 0);
    ASSERT_EQ(ks_box_get(l, mn4, mx4), 0);
    EXPECT_EQ(Pt(mx4, mx4 + 4), (Pt{1, 1, 1, 1}));
    del(l);
    // The box went from 3 to 4 dimensions along the way, so its storage must be released with the
    // size it was allocated with and not the size it would need now.
    EXPECT_EQ(mem.wrong_sizes(), 0);

    l = new_list();
    // Without a first member there is no dimension, and so no box to build or hand out.
    EXPECT_EQ(ks_box(l), nullptr);
    EXPECT_EQ(ks_box_get(l, mn, mx), -1);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListCheckRules)
{
    // Each case damages one thing and mends it before the next, so each number has a single cause
    // and del meets whole lists at the end.
    ks_list *l = list_of(3);
    ks_list *other = list_of(2);
    EXPECT_EQ(ks_check(l), 0);
    l->link = other->link0; // a cursor into another list
    EXPECT_EQ(ks_check(l), 12);
    int answer = 0;
    // The same fault is asked for in a second way: the list of numbers reported holds 12 alone,
    // and the separate answer is 100.
    EXPECT_EQ(debug_numbers(l, 0, &answer), (std::vector<int>{12}));
    EXPECT_EQ(answer, 100);
    l->link = l->link0;

    // The ring has three links, so a length of 4 and a length of 2 both disagree with it and give
    // the same number. A negative length, and a zero length with links present, have numbers of
    // their own.
    l->length = 4;
    EXPECT_EQ(ks_check(l), 11);
    l->length = 2;
    EXPECT_EQ(ks_check(l), 11);
    l->length = -1;
    EXPECT_EQ(ks_check(l), 2);
    l->length = 0;
    EXPECT_EQ(ks_check(l), 3);
    l->length = 3;

    ks_list_link *second = l->link0->next;
    second->next->prev = l->link0; // third's back link broken
    EXPECT_EQ(ks_check(l), 9);
    second->next->prev = second;
    ks_list_link *saved = second->next;
    second->next = nullptr;
    EXPECT_EQ(ks_check(l), 7);
    second->next = saved;
    second->prev = nullptr; // seen first from link0, whose next no longer points back
    EXPECT_EQ(ks_check(l), 9);
    second->prev = l->link0;
    // A clean answer here proves that the pointers were all put back, so the next number can only
    // come from the damaged member.
    EXPECT_EQ(ks_check(l), 0);

    auto *bad = static_cast<ks_point *>(l->link0->ob);
    bad->dim = -1;
    EXPECT_EQ(ks_check(l), 6);
    bad->dim = 3;

    ks_list *empty = new_list();
    empty->link = l->link0;
    EXPECT_EQ(ks_check(empty), 4);
    empty->link = nullptr;
    // The reverse of a zero length with links: a count of 2 but no first link.
    empty->length = 2;
    EXPECT_EQ(ks_check(empty), 5);
    empty->length = 0;
    del(empty);
    del(other);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListCompare)
{
    // ks_compare answers a class's compare number plus 500.
    ks_list *a = list_of(3), *b = list_of(3), *c = list_of(2);
    EXPECT_EQ(ks_compare(a, b), 0);
    // The lengths 3 and 2 differ, class number 1, giving 501. A changed coordinate in lists of
    // equal length is class number 2, giving 502.
    EXPECT_EQ(ks_compare(a, c), 501);
    static_cast<ks_point *>(b->link0->next->ob)->array[1] = 5;
    EXPECT_EQ(ks_compare(a, b), 502);
    del(a);
    del(b);
    del(c);
}

TEST_F(BalancedMemoryTest, ObjectListPrint)
{
    ks_list *l = new_list();
    ks_add_link(l, pt({1, 2}), 1);
    ks_add_link(l, pt({3, 4, 5}), 1);
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 0), 0);
        EXPECT_EQ(cap.text(), "CLASS: KS_LIST\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 1), 0);
        // The printed dimension is the dim field, the largest of the members' dimensions, and not
        // the 2 that belongs to the first member.
        EXPECT_EQ(cap.text(), "CLASS: KS_LIST\nThe list has 2 links and dimension 3.\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 2), 0);
        const std::string &t = cap.text();
        // rfind with position 0 can match only at the very start, so this is a prefix test. It
        // leaves open how the point prints its own lines.
        EXPECT_EQ(t.rfind("CLASS: KS_LIST\nThe list has 2 links and dimension 3.\nList 0 CLASS: KS_POINT\n", 0), 0u) << t;
        EXPECT_NE(t.find("List 1 CLASS: KS_POINT\n"), std::string::npos) << t;
    }
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListCopyOwnsCopiesOfEveryMember)
{
    ks_point *outside = pt({9, 9});
    ks_list *l = list_of(2);
    ks_add_link(l, outside, 0);
    auto *c = static_cast<ks_list *>(ks_copy(l));
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->length, 3);
    // The copy's cursor stands on its last link, as it would after adding the members one by one.
    EXPECT_EQ(c->link, c->link0->prev);
    EXPECT_EQ(c->box, nullptr);
    // A ring has no end to stop at, so the loop runs up to the last link and that one is checked
    // separately below.
    for (ks_list_link *k = c->link0; k != c->link0->prev; k = k->next)
        EXPECT_EQ(k->owned, 1);
    EXPECT_EQ(c->link0->prev->owned, 1);
    EXPECT_NE(c->link0->prev->ob, outside);
    EXPECT_EQ(ks_compare(l, c), 0);
    del(c);
    // The copy is deleted first; outside must still hold its values, which shows that the copy had
    // a point of its own.
    EXPECT_EQ(coords(outside), (Pt{9, 9}));
    del(l);
    ks_ob *ob = outside;
    ks_delete(&ob);
}

TEST(ObjectListMemory, CopyFailsWholeWhenAnyAllocationIsRefused)
{
    ks_list *l = list_of(3);
    // The list is built outside the lambda, so the refusals fall on the copying alone.
    expect_refusals_fail_whole([&] { return ks_copy(l); }, 0);
    del(l);
}

TEST(ObjectListMemory, AddLinkRefusedChangesNothing)
{
    ks_list *l = list_of(1);
    ks_point *p = pt({1, 2, 3, 4});
    {
        // The refusing memory is put in place after the list and the point exist and is gone again
        // before they are deleted, so only the add runs under it.
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        ks_add_link(l, p, 1);
        EXPECT_EQ(l->length, 1);
        // The refused point has dimension 4, so a dim field raised before the link was secured
        // would show here as 4.
        EXPECT_EQ(l->dim, 3);
    }
    EXPECT_EQ(ks_check(l), 0);
    del(l);
    // Although it was offered with the owned flag, p was not taken over by the failed add, so the
    // caller still has to delete it.
    ks_ob *ob = p;
    ks_delete(&ob);
}

// ------------------------------------------------------------- object file

TEST_F(BalancedMemoryTest, ObjectListRoundTripOwnsEveryMember)
{
    ks_point *outside = pt({4, 5});
    ks_list *l = list_of(2);
    ks_add_link(l, outside, 0);
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    // Class name, count 3, then three nested point records.
    const std::vector<unsigned char> &b = ms.bytes();
    ASSERT_GE(b.size(), 12u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(b.data())), "KS_LIST");
    // "KS_LIST" and its NUL fill bytes 0 to 7, so the count is the 4-byte int at 8 to 11.
    EXPECT_EQ(hex(std::vector<unsigned char>(b.begin() + 8, b.begin() + 12)), hex(int_bytes(3)));
    ms.rewind();
    auto *r = static_cast<ks_list *>(ks_read(ms.stream()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(ms.position(), b.size());
    EXPECT_EQ(r->length, 3);
    EXPECT_EQ(r->link, r->link0->prev);
    ks_list_link *k = r->link0;
    for (int i = 0; i < 3; ++i, k = k->next)
        EXPECT_EQ(k->owned, 1);
    EXPECT_EQ(ks_compare(l, r), 0);
    EXPECT_EQ(ks_check(r), 0);
    del(r);
    del(l);
    ks_ob *ob = outside;
    ks_delete(&ob);
}

TEST_F(BalancedMemoryTest, ObjectListEmptyRoundTrip)
{
    ks_list *l = new_list();
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    ms.rewind();
    auto *r = static_cast<ks_list *>(ks_read(ms.stream()));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->length, 0);
    EXPECT_EQ(ks_check(r), 0);
    del(r);
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListTruncatedOrHostileBodiesFail)
{
    ks_list *l = list_of(3);
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    const std::vector<unsigned char> whole = ms.bytes();
    // The cuts run from the empty stream to one byte short of the whole. Those that end between
    // two points must fail too, since the count still promises more members.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        MemoryStream in(std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(ks_read(in.stream()), nullptr) << cut;
    }
    // A count larger than the members that follow, and a negative count.
    for (int count : {4, -1, 1 << 30}) {
        std::vector<unsigned char> b = whole;
        set_int(b, 8, count);
        MemoryStream in(b);
        EXPECT_EQ(ks_read(in.stream()), nullptr) << count;
    }
    del(l);
}

TEST_F(BalancedMemoryTest, ObjectListWriteRefusesANullMemberBeforeWriting)
{
    ks_list *l = list_of(2);
    ks_add_link(l, nullptr, 0);
    MemoryStream ms;
    EXPECT_EQ(ks_write(l, ms.stream()), -1);
    // The two good members come before the null one, so an empty stream shows that the members are
    // examined before any output.
    EXPECT_TRUE(ms.bytes().empty());
    l->length = -1;
    EXPECT_EQ(ks_write(l, ms.stream()), -1);
    // The true length is put back, two points and the null link, so that del works on a consistent
    // list.
    l->length = 3;
    del(l);
}

TEST(ObjectListMemory, ReadFailsCleanlyWhenAnyAllocationIsRefused)
{
    ks_list *l = list_of(3);
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    for (long k = 0;; ++k) {
        ms.rewind();
        KsCountingMemory mem;
        // Each round refuses one allocation, numbered k, and starts with a fresh counter and a
        // rewound stream. Once k lies beyond the last allocation nothing is refused, the read
        // succeeds and the loop ends.
        mem.fail_once(k);
        ks_ob *r = ks_read(ms.stream());
        if (mem.refusals() == 0) {
            ASSERT_NE(r, nullptr);
            ks_delete(&r);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(r, nullptr) << k;
        // Whatever had been built before the refusal must be gone again, with no block left for
        // the caller to free.
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    del(l);
}

// ------------------------------------------------------------ ring cells

struct ring_cell {
    // ks_al_loop is told only the size of a cell, so it relies on the two link pointers standing
    // first, next before prev. The payload comes after them.
    ring_cell *next;
    ring_cell *prev;
    int tag;
};

// The release callback receives nothing but the record, so the order of the calls is noted in this
// global; it has to be cleared before each pass.
std::vector<int> released_tags;

// Takes the cell out of its ring or line, then frees it. The neighbours are mended first, as their
// new links are read from the cell. With two cells left the survivor ends up pointing at itself.
// For a cell alone in its ring the first step sets its own next to null, so the second step is
// skipped.
void release_cell(void **record)
{
    auto *c = static_cast<ring_cell *>(*record);
    released_tags.push_back(c->tag);
    if (c->prev)
        c->prev->next = c->next == c ? nullptr : c->next;
    if (c->next)
        c->next->prev = c->prev == c ? nullptr : c->prev;
    ks_dal_mem(record, sizeof(ring_cell));
}

TEST_F(BalancedMemoryTest, LoopCellsLinkAndRelease)
{
    auto *a = static_cast<ring_cell *>(ks_al_loop(nullptr, nullptr, sizeof(ring_cell)));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    a->tag = 1;
    // The first argument is the cell that will follow the new one, the second the cell that will
    // precede it. One of them is enough, as the other neighbour is found through the ring.
    auto *b = static_cast<ring_cell *>(ks_al_loop(nullptr, a, sizeof(ring_cell))); // after a
    b->tag = 2;
    auto *c = static_cast<ring_cell *>(ks_al_loop(a, nullptr, sizeof(ring_cell))); // before a
    c->tag = 3;
    auto *d = static_cast<ring_cell *>(ks_al_loop(b, a, sizeof(ring_cell))); // between a and b
    d->tag = 4;
    // Ring: a -> d -> b -> c -> a.
    EXPECT_EQ(a->next, d);
    EXPECT_EQ(d->next, b);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->next, a);
    EXPECT_EQ(a->prev, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(b->prev, d);
    EXPECT_EQ(d->prev, a);
    released_tags.clear();
    void *start = d;
    // The cell in d->prev is released each time, and release_cell then puts the next one back in
    // its place: a, c, b. When d is left alone it goes last, and start is cleared.
    ks_db_loop(&start, release_cell);
    EXPECT_EQ(start, nullptr);
    // Predecessors of d first (a, then c, then b), then d itself.
    EXPECT_EQ(released_tags, (std::vector<int>{1, 3, 2, 4}));

    // A line: predecessors one by one, then forward from the given record.
    ring_cell *p = static_cast<ring_cell *>(ks_al_loop(nullptr, nullptr, sizeof(ring_cell)));
    ring_cell *q = static_cast<ring_cell *>(ks_al_loop(nullptr, nullptr, sizeof(ring_cell)));
    ring_cell *r = static_cast<ring_cell *>(ks_al_loop(nullptr, nullptr, sizeof(ring_cell)));
    p->tag = 1, q->tag = 2, r->tag = 3;
    // Each of the three cells came as a ring of its own. The links are set by hand to p, q, r with
    // null at both ends, a shape that ks_al_loop does not produce here.
    p->prev = nullptr, p->next = q, q->prev = p, q->next = r, r->prev = q, r->next = nullptr;
    released_tags.clear();
    void *mid = q;
    ks_db_loop(&mid, release_cell);
    EXPECT_EQ(released_tags, (std::vector<int>{1, 2, 3}));
    // A null handle and a handle to a null pointer are both accepted, and nothing is released.
    ks_db_loop(nullptr, release_cell);
    void *none = nullptr;
    ks_db_loop(&none, release_cell);

    mem.refuse_allocations(true);
    EXPECT_EQ(ks_al_loop(nullptr, nullptr, sizeof(ring_cell)), nullptr);
    mem.refuse_allocations(false);
}

TEST_F(BalancedMemoryTest, ObjectListSizeCountsLinksAndMembers)
{
    ks_list *l = new_list();
    ks_point *p = pt({1, 2});
    ks_add_link(l, p, 1);
    ks_add_link(l, nullptr, 0);
    // Both links count, but the null member adds nothing of its own, so only the size of p is
    // added on top.
    EXPECT_EQ(ks_size(l), static_cast<int>(sizeof(ks_list) + 2 * sizeof(ks_list_link)) + ks_size(p));
    del(l);
}

} // namespace
