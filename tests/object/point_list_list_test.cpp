// Class KS_CPL_LIST: appending and removing member point lists, box of 3
// coordinates, check and compare rules, print, copy, the object-file body
// and refused allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/file/object_file.h"
#include "object/list/point_list_list.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/point/point.h"
#include "print_capture.h"
#include "refused_allocations.h"

namespace {

using Pt = std::vector<double>;

// A point list of the given points (all of one dimension).
ks_cp_list *cpl(const std::vector<Pt> &P)
{
    // The dimension is read from the first point, so P must hold at least one; a list without
    // points has to be built directly with ks_bld_cpl.
    const int dim = static_cast<int>(P[0].size());
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, dim);
    for (const Pt &p : P)
        ks_cpl_app_pt(l, p.data(), dim);
    return l;
}

// ks_delete gets the address of this function's own copy of the pointer, so the caller's variable
// keeps the old address and must be given a new list before it is used again.
void del(ks_cpl_list *l) { ks_delete(reinterpret_cast<ks_ob **>(&l)); }

// Two members of two points each, the first with three coordinates and the second with two. The
// tests build on these values: the box of both is (-1, 0, 0) to (2, 5, 3). The caller deletes the
// list with del.
ks_cpl_list *two_members()
{
    auto *l = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    ks_cpll_app_cpl(l, cpl({{0, 0, 0}, {1, 2, 3}}));
    ks_cpll_app_cpl(l, cpl({{-1, 5}, {2, 2}}));
    return l;
}

// Follows the next links from cpl1 and ignores n and cpln, so the result shows the real chain
// whatever those fields claim. The pointers stay owned by the list.
std::vector<ks_cp_list *> members(const ks_cpl_list *l)
{
    std::vector<ks_cp_list *> out;
    for (ks_cp_list *c = l->cpl1; c; c = c->next)
        out.push_back(c);
    return out;
}

TEST(PointListList, Registration)
{
    const ks_class_record *rec = ks_get_class_record(KS_CPL_LIST_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    EXPECT_STREQ(rec->name, "KS_CPL_LIST");
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_cpl_list)));
    auto *l = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->id, KS_CPL_LIST_ID);
    EXPECT_EQ(l->n, 0);
    EXPECT_EQ(ks_check(l), 0);
    // Without members there is nothing to bound, so the box request answers null and the dimension
    // is 0.
    EXPECT_EQ(ks_box(l), nullptr);
    EXPECT_EQ(ks_dim(l), 0);
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListAppendOneAndChains)
{
    auto *l = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    ks_cp_list *a = cpl({{0, 0}}), *b = cpl({{1, 1}});
    ks_cpll_app_cpl(l, a);
    EXPECT_EQ(l->n, 1);
    EXPECT_EQ(l->cpl1, a);
    EXPECT_EQ(l->cpln, a);
    b->next = a; // stale link, cleared by the append
    ks_cpll_app_cpl(l, b);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, nullptr);
    EXPECT_EQ(l->cpln, b);
    EXPECT_EQ(ks_check(l), 0);
    // A null on either side makes the append do nothing: n stays 2 and a is not chained a second
    // time.
    ks_cpll_app_cpl(l, nullptr);
    ks_cpll_app_cpl(nullptr, a);
    EXPECT_EQ(l->n, 2);

    // A chain of three.
    ks_cp_list *x = cpl({{2, 2}});
    // ks_bld_cpl links each new list behind the one given as its second argument, so x, y and z
    // already form a chain before the append.
    ks_cp_list *y = ks_bld_cpl(nullptr, x, 1, 2);
    ks_cp_list *z = ks_bld_cpl(nullptr, y, 1, 2);
    // This function takes the whole chain that starts at x, while ks_cpll_app_cpl takes one member
    // and cuts its next link. So n goes from 2 to 2 + 3 = 5 and cpln moves to z.
    ks_cpl_l_app_cpl(l, x);
    EXPECT_EQ(l->n, 5);
    EXPECT_EQ(l->cpln, z);
    EXPECT_EQ(x->prev, b);
    EXPECT_EQ(b->next, x);
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    // Onto an empty list of lists.
    l = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    x = cpl({{2, 2}});
    y = ks_bld_cpl(nullptr, x, 1, 2);
    ks_cpl_l_app_cpl(l, x);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(l->cpl1, x);
    EXPECT_EQ(l->cpln, y);
    EXPECT_EQ(ks_check(l), 0);
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListRemove)
{
    ks_cpl_list *l = two_members();
    ks_cpll_app_cpl(l, cpl({{7, 7}}));
    std::vector<ks_cp_list *> m = members(l);
    ks_cp_list *stranger = cpl({{0, 0}});
    // The removal answers 2 for a list that is not a member, 1 for a null argument and 0 when the
    // member is taken out.
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, stranger), 2);
    EXPECT_EQ(ks_cpl_l_rem_cpl(nullptr, stranger), 1);
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, nullptr), 1);
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, m[1]), 0);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(members(l), (std::vector<ks_cp_list *>{m[0], m[2]}));
    EXPECT_EQ(ks_check(l), 0);
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, m[0]), 0);
    EXPECT_EQ(l->cpl1, m[2]);
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, m[2]), 0);
    EXPECT_EQ(l->n, 0);
    EXPECT_EQ(l->cpl1, nullptr);
    EXPECT_EQ(l->cpln, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    EXPECT_EQ(ks_cpl_l_rem_cpl(l, stranger), 2);
    del(l);
    // The refused removals left the stranger outside the list, so it needs its own delete.
    ks_db_cpl(&stranger);
}

TEST_F(BalancedMemoryTest, PointListListBoxIsThreeDimensional)
{
    auto *l = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    ks_cpll_app_cpl(l, cpl({{-1, 5}, {2, 2}}));
    const ks_mmbox *b = ks_box(l);
    ASSERT_NE(b, nullptr);
    // The points (-1, 5) and (2, 2) give the ranges -1 to 2 and 2 to 5. Nothing fills the third
    // coordinate, so its min stays above its max.
    EXPECT_EQ(Pt(b->min, b->min + 3), (Pt{-1, 2, 1}));  // third keeps 1
    EXPECT_EQ(Pt(b->max, b->max + 3), (Pt{2, 5, -1})); // and -1
    ks_cpll_app_cpl(l, cpl({{0, 0, 0}, {1, 2, 3}}));  // marks it stale
    double mn[3], mx[3];
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{-1, 0, 0}));
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{2, 5, 3}));
    const double V[3] = {1, 1, 1};
    EXPECT_EQ(ks_translate(l, V), 0);
    ASSERT_EQ(ks_box_get(l, mn, mx), 0); // moved, not recomputed
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{0, 1, 1}));
    EXPECT_EQ(ks_boxdel(l), 0);
    // After ks_boxdel the box is computed afresh from the moved points. That it equals the
    // translated one, (2, 5, 3) + (1, 1, 1) = (3, 6, 4), shows that box and points were moved
    // alike.
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{0, 1, 1}));
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{3, 6, 4}));
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListCheckRules)
{
    ks_cpl_list *l = two_members();
    EXPECT_EQ(ks_check(l), 0);
    // ks_check answers with one rule number, so each fault is set alone and repaired before the
    // next. A chain shorter than n gives 5, a longer one 8, a negative n 2, and n 0 with members
    // still chained 3.
    l->n = 3; // three claimed, two chained
    EXPECT_EQ(ks_check(l), 5);
    l->n = 1;
    EXPECT_EQ(ks_check(l), 8);
    l->n = -2;
    EXPECT_EQ(ks_check(l), 2);
    l->n = 0;
    EXPECT_EQ(ks_check(l), 3);
    l->n = 2;
    ks_cp_list *last = l->cpln;
    l->cpln = l->cpl1;
    EXPECT_EQ(ks_check(l), 9);
    l->cpln = last;
    l->cpl1->prev = last;
    EXPECT_EQ(ks_check(l), 7);
    l->cpl1->prev = nullptr;
    // A member with a negative n fails its own class check, which the outer list reports as its
    // rule 6.
    last->n = -1;
    EXPECT_EQ(ks_check(l), 6);
    int answer = 0;
    l->n = 3;
    // The debug check goes on after a failure: it reports the unsound member and then the chain
    // that ends before n 3, and answers 100 rather than a rule number.
    EXPECT_EQ(debug_numbers(l, 0, &answer), (std::vector<int>{6, 5}));
    EXPECT_EQ(answer, 100);
    l->n = 2;
    last->n = 2;
    EXPECT_EQ(ks_check(l), 0);
    del(l);
    auto *e = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    ks_cp_list *p = cpl({{0, 0}});
    // The list e does not own p, so the link is cleared before e is deleted and p is deleted
    // separately.
    e->cpln = p;
    EXPECT_EQ(ks_check(e), 4);
    e->cpln = nullptr;
    del(e);
    ks_db_cpl(&p);
}

TEST_F(BalancedMemoryTest, PointListListCompareAndCopy)
{
    ks_cpl_list *a = two_members();
    ks_box(a);
    auto *c = static_cast<ks_cpl_list *>(ks_copy(a));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 2);
    EXPECT_EQ(ks_check(c), 0);
    EXPECT_EQ(ks_compare(a, c), 0);
    ASSERT_NE(c->box, nullptr);
    EXPECT_EQ(Pt(c->box->min, c->box->min + 3), Pt(a->box->min, a->box->min + 3));
    EXPECT_EQ(Pt(c->box->max, c->box->max + 3), Pt(a->box->max, a->box->max + 3));
    c->cpln->cp1->P[0] = 42;
    EXPECT_EQ(ks_compare(a, c), 502);
    c->cpln->cp1->P[0] = -1;
    ks_cpll_app_cpl(c, cpl({{0, 0}}));
    EXPECT_EQ(ks_compare(a, c), 501);
    // Now both claim three members but a chains two. 503 says that the chain of the first argument
    // ends early, 504 that of the second, so swapping the arguments swaps the answer.
    a->n = 3;
    EXPECT_EQ(ks_compare(a, c), 503);
    EXPECT_EQ(ks_compare(c, a), 504);
    a->n = 2;
    del(c);
    del(a);
}

TEST(PointListListMemory, CopyAndReadFailWholeWhenAnyAllocationIsRefused)
{
    ks_cpl_list *l = two_members();
    ks_box(l);
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    expect_refusals_fail_whole([&] { return ks_copy(l); }, 0);
    expect_refusals_fail_whole(
        [&] {
            // Each try must start at the first byte, since a read that failed part way leaves the
            // stream in the middle.
            ms.rewind();
            return ks_read(ms.stream());
        },
        1);
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListRoundTrip)
{
    ks_cpl_list *l = two_members();
    // The order matters: the box made in the second pass stays on l, so the pass without a box has
    // to come first.
    for (bool with_box : {false, true}) {
        if (with_box)
            ks_box(l);
        MemoryStream ms;
        ASSERT_EQ(ks_write(l, ms.stream()), 0);
        ms.rewind();
        auto *r = static_cast<ks_cpl_list *>(ks_read(ms.stream()));
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(ms.position(), ms.bytes().size());
        EXPECT_EQ(ks_compare(l, r), 0);
        EXPECT_EQ(ks_check(r), 0);
        EXPECT_EQ(r->box != nullptr, with_box);
        const std::vector<unsigned char> whole = ms.bytes();
        // Each proper prefix is tried, from no bytes to one byte short of the whole, and must give
        // null instead of a partly filled list.
        for (size_t cut = 0; cut < whole.size(); ++cut) {
            MemoryStream in(std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
            EXPECT_EQ(ks_read(in.stream()), nullptr) << cut;
        }
        del(r);
    }
    del(l);

    auto *e = static_cast<ks_cpl_list *>(ks_create(KS_CPL_LIST_ID));
    MemoryStream es;
    ASSERT_EQ(ks_write(e, es.stream()), 0);
    EXPECT_EQ(hex(es.bytes()), hex(FileBytes().name("KS_CPL_LIST").i(0).i(0).b));
    del(e);
}

TEST_F(BalancedMemoryTest, PointListListHostileBodiesFail)
{
    // A member of another class cannot be chained as a point list.
    ks_point *p = ks_bld_pt(2, nullptr);
    MemoryStream pw;
    ASSERT_EQ(ks_write(p, pw.stream()), 0);
    std::vector<unsigned char> b = FileBytes().name("KS_CPL_LIST").i(1).b;
    b.insert(b.end(), pw.bytes().begin(), pw.bytes().end());
    put_int(b, 0);
    put_int(b, 0);
    {
        MemoryStream in(b);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
    }
    ks_ob *ob = p;
    ks_delete(&ob);
    // The three bodies claim three members but hold none, carry a box of 2 coordinates where the
    // class needs 3, and have a NaN in the max corner.
    for (const std::vector<unsigned char> &bad :
         {FileBytes().name("KS_CPL_LIST").i(3).b, FileBytes().name("KS_CPL_LIST").i(0).i(2).b,
          FileBytes().name("KS_CPL_LIST").i(0).i(3).d(0).d(0).d(0).d(NAN).d(1).d(1).b}) {
        MemoryStream in(bad);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
    }
}

TEST_F(BalancedMemoryTest, PointListListWriteRefusesABoxTheReaderWould)
{
    ks_cpl_list *l = two_members();
    const double lo[3] = {0, 0, 0}, hi[3] = {1, INFINITY, 1};
    ks_box_set(l, lo, hi);
    MemoryStream ms;
    EXPECT_EQ(ks_write(l, ms.stream()), -1);
    EXPECT_TRUE(ms.bytes().empty());
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListPrint)
{
    ks_cpl_list *l = two_members();
    {
        PrintCapture cap;
        // At level 2 each member shows just its class line, which is what a KS_CP_LIST prints at
        // level 0.
        EXPECT_EQ(ks_print(l, 2), 0);
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_CPL_LIST\ncpoint list list pointer: P\n->n                2\n"
                                   "->cpl1             P\n->cpln             P\n"
                                   "CLASS: KS_CP_LIST\nCLASS: KS_CP_LIST\n");
    }
    del(l);
}

TEST_F(BalancedMemoryTest, PointListListIndexAndSize)
{
    ks_cpl_list *l = two_members();
    std::vector<ks_cp_list *> m = members(l);
    EXPECT_EQ(ks_index(l, 0), m[0]);
    // The index wraps around the two members: 3 leads to 3 - 2 = 1, and -1 counts back from the
    // end to the last one.
    EXPECT_EQ(ks_index(l, 3), m[1]);
    EXPECT_EQ(ks_index(l, -1), m[1]);
    EXPECT_EQ(ks_count(l), 2);
    EXPECT_EQ(ks_dim(l), 3);
    EXPECT_EQ(ks_size(l), static_cast<int>(sizeof(ks_cpl_list)) + ks_size(m[0]) + ks_size(m[1]));
    del(l);
}

} // namespace
