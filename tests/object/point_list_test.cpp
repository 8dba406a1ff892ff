// Class KS_CP_LIST and its point cells: builders, list functions, class
// operations, checks, print and object file.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/point/point.h"
#include "object/point/point_list.h"
#include "core/tolerance.h"
#include "print_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;
using Points = std::vector<std::vector<double>>;

// Builds the cells in one go and then overwrites their preset coordinates. The number of points
// sets n, so an empty set gives an empty list that still has its dim. Each point must supply at
// least dim values; further ones are ignored.
ks_cp_list *make_list(int dim, const Points &pts)
{
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, static_cast<int>(pts.size()), dim);
    ks_cpoint *c = l->cp1;
    for (const auto &p : pts) {
        for (int j = 0; j < dim; ++j)
            c->P[j] = p[j];
        c = c->next;
    }
    return l;
}

// The coordinates of the first n cells from c (n < 0: to a null link).
Points points_of(const ks_cpoint *c, int dim, int n = -1)
{
    // A negative n must not be used on a ring, which has no null link to stop at. With a count,
    // the walk also ends at a null link, so a chain shorter than n gives fewer points.
    Points out;
    for (int i = 0; c && (n < 0 || i < n); ++i, c = c->next)
        out.emplace_back(c->P, c->P + dim);
    return out;
}

// Bounded by the list's own n, so it can be used on rings as well as on open chains.
Points points(const ks_cp_list *l) { return points_of(l->cp1, l->dim, l->n); }

// The pointer is passed by value, so the caller's variable is not cleared and must be set anew
// before it is used again.
void del(ks_cp_list *l) { ks_db_cpl(&l); }

// A linear chain of n one-coordinate cells holding 1, 2, ..., n.
ks_cpoint *chain(int n)
{
    ks_cpoint *first = ks_bld_cpts(nullptr, nullptr, n, 1);
    // The values rise along the chain, so after a cut, a join or a ring opened elsewhere they tell
    // where each cell came from.
    double v = 1;
    for (ks_cpoint *c = first; c; c = c->next)
        c->P[0] = v++;
    return first;
}

// Needs a non-null cell of an open chain; on a ring the loop would not end, which is why ring()
// calls it before closing the links.
ks_cpoint *last_of(ks_cpoint *c)
{
    while (c->next)
        c = c->next;
    return c;
}

// Closes a linear chain into a ring.
ks_cpoint *ring(int n)
{
    ks_cpoint *first = chain(n);
    ks_cpoint *last = last_of(first);
    // With n 1 the first and last cell are the same, and it ends up linked to itself in both
    // directions.
    last->next = first;
    first->prev = last;
    return first;
}

// A min of 1 with a max of -1 in the first coordinate marks a box whose values must be computed
// again. Looking at that coordinate is enough, and a missing box does not count as stale.
bool stale(const ks_mmbox *b) { return b && b->min[0] == 1.0 && b->max[0] == -1.0; }

// -------------------------------------------------------------- the class

TEST(PointListClass, Registration)
{
    const ks_class_record *rec = ks_get_class_record(KS_CP_LIST_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    EXPECT_STREQ(rec->name, "KS_CP_LIST");
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_cp_list)));
    EXPECT_EQ(ks_id("KS_CP_LIST"), KS_CP_LIST_ID);
    EXPECT_EQ(ks_child(KS_CP_LIST_ID, KS_GOB_ID), 1);
}

TEST(PointListClass, CreateGivesAZeroedList)
{
    auto *l = static_cast<ks_cp_list *>(ks_create(KS_CP_LIST_ID));
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->id, KS_CP_LIST_ID);
    EXPECT_EQ(l->n, 0);
    EXPECT_EQ(l->dim, 0);
    EXPECT_EQ(l->cp1, nullptr);
    EXPECT_EQ(l->cpn, nullptr);
    EXPECT_EQ(l->next, nullptr);
    EXPECT_EQ(l->prev, nullptr);
    EXPECT_EQ(l->box, nullptr);
    // A zeroed list is sound: n 0 goes with null cp1 and cpn, and the rule on dim rejects negative
    // values but not 0.
    EXPECT_EQ(ks_check(l), 0);
    del(l);
}

// ------------------------------------------------------------------ cells

TEST(PointListCells, BuildOneCellBetweenNeighbours)
{
    // Constructed before the first cell so that each block is counted. At the end live() must be
    // back at 0, and wrong_sizes() shows whether a block was freed with a size other than its own.
    KsCountingMemory mem;
    ks_cpoint *a = ks_bld_cpt(nullptr, nullptr, 2);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(points_of(a, 2), (Points{{999, 999}}));
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(a->prev, nullptr);
    // The arguments are next, then prev. First c is chained behind a, then b is put between them,
    // so the link from a to c and the one back must both be replaced.
    ks_cpoint *c = ks_bld_cpt(nullptr, a, 2);
    ks_cpoint *b = ks_bld_cpt(c, a, 2);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(c->next, nullptr);
    ks_cpoint *e = ks_bld_cpt(nullptr, nullptr, 0);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->P, nullptr) << "no coordinates for dim 0";
    // The dim given to the delete must be the one the cell was built with, as it gives the size of
    // the coordinate block; here it is 0 and there is no such block.
    ks_db_cpts(&e, 0);
    ks_db_cpts(&c, 2);
    EXPECT_EQ(c, nullptr);
    EXPECT_EQ(mem.live(), 0u) << "the whole chain goes, from any of its cells";
    EXPECT_EQ(mem.wrong_sizes(), 0);

    a = ks_bld_cpt(nullptr, nullptr, 1);
    // A cell takes two allocations, counted from 0: the cell, then its coordinates. Refusing from
    // number 1 on lets the cell through and stops at the coordinates, so the half-built cell must
    // be freed again. Passing -1 ends the refusals.
    mem.fail_from(1);
    EXPECT_EQ(ks_bld_cpt(nullptr, a, 1), nullptr) << "no coordinates";
    EXPECT_EQ(a->next, nullptr) << "the neighbour is left as it was";
    mem.fail_from(-1);
    ks_db_cpt(&a, 1);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(PointListCells, BuildSeveralCells)
{
    KsCountingMemory mem;
    ks_cpoint *a = ks_bld_cpt(nullptr, nullptr, 1);
    ks_cpoint *z = ks_bld_cpt(nullptr, a, 1);
    // Here a and z are already linked, so the three new cells go between them and make a chain of
    // five.
    ks_cpoint *first = ks_bld_cpts(z, a, 3, 1);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(a->next, first) << "the answer is the cell after prev";
    EXPECT_EQ(first->prev, a);
    EXPECT_EQ(points_of(a, 1), (Points{{999}, {999}, {999}, {999}, {999}}));
    EXPECT_EQ(z->prev->next, z);
    EXPECT_EQ(z->prev->prev->prev, first);

    // n <= 0 joins the neighbours, dropping what was between them.
    ks_cpoint *middle = a->next;
    ks_cpoint *third = z->prev;
    // The three inner cells are cut off at both ends before they are deleted. ks_db_cpts frees
    // everything it can reach in either direction, so a link left to a or z would take those
    // along.
    middle->prev = nullptr;
    third->next = nullptr;
    a->next = nullptr;
    z->prev = nullptr;
    ks_db_cpts(&middle, 1);
    EXPECT_EQ(ks_bld_cpts(z, a, 0, 1), nullptr);
    EXPECT_EQ(a->next, z);
    EXPECT_EQ(z->prev, a);
    // A null neighbour is valid here too: joining a with nothing ends the chain at a, and the call
    // below likewise leaves z without a predecessor.
    EXPECT_EQ(ks_bld_cpts(nullptr, a, -2, 1), nullptr);
    EXPECT_EQ(a->next, nullptr);
    EXPECT_EQ(ks_bld_cpts(z, nullptr, 0, 1), nullptr);
    EXPECT_EQ(z->prev, nullptr);

    // The calls above separated a and z, so they are linked again as the state that each refused
    // build has to leave untouched.
    a->next = z;
    z->prev = a;
    // Three cells take 3 x 2 = 6 allocations, so k from 0 to 5 refuses each of them in turn. The
    // new cells may be joined to the neighbours once all of them exist, not before.
    for (long k = 0; k < 6; ++k) {
        mem.fail_from(k);
        const size_t before = mem.live();
        EXPECT_EQ(ks_bld_cpts(z, a, 3, 1), nullptr) << "allocation " << k;
        EXPECT_EQ(mem.live(), before);
        EXPECT_EQ(a->next, z) << "neighbours untouched";
        EXPECT_EQ(z->prev, a);
    }
    mem.fail_from(-1);
    ks_db_cpts(&a, 1);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListCells, DeleteOneCell)
{
    KsCountingMemory mem;
    ks_cpoint *first = chain(3);
    ks_cpoint *second = first->next;
    ks_cpoint *third = second->next;
    // Unlike ks_db_cpts, this frees the one cell it is given and closes the gap, so the rest of
    // the chain lives on. The caller's pointer is set to null.
    ks_db_cpt(&second, 1);
    EXPECT_EQ(second, nullptr);
    EXPECT_EQ(first->next, third) << "the neighbours are joined";
    EXPECT_EQ(third->prev, first);
    ks_db_cpt(&first, 1);
    EXPECT_EQ(third->prev, nullptr);
    // Both a null address and the address of a null pointer are accepted and do nothing.
    ks_db_cpt(nullptr, 1);
    ks_cpoint *none = nullptr;
    ks_db_cpt(&none, 1);
    ks_db_cpt(&third, 1);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListCells, DeleteWholeChains)
{
    // The delete is started from each cell in turn, so it has to find the cells before its
    // starting point as well as those after it. In a ring it has to notice when it comes round
    // again, or it would free a cell twice.
    for (int n : {1, 2, 5}) {
        for (int from = 0; from < n; ++from) {
            for (bool closed : {false, true}) {
                KsCountingMemory mem;
                ks_cpoint *c = closed ? ring(n) : chain(n);
                for (int i = 0; i < from; ++i)
                    c = c->next;
                ks_db_cpts(&c, 1);
                EXPECT_EQ(c, nullptr);
                EXPECT_EQ(mem.live(), 0u) << n << (closed ? " ring from " : " chain from ") << from;
                EXPECT_EQ(mem.wrong_sizes(), 0);
            }
        }
    }
    ks_db_cpts(nullptr, 1);
    ks_cpoint *none = nullptr;
    ks_db_cpts(&none, 1);
}

// -------------------------------------------------------------- building

TEST(PointListBuild, ThreeFreshPoints)
{
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 3, 2);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->n, 3);
    EXPECT_EQ(l->dim, 2);
    EXPECT_EQ(points(l), (Points{{999, 999}, {999, 999}, {999, 999}}));
    EXPECT_EQ(l->cp1->prev, nullptr);
    EXPECT_EQ(l->cpn->next, nullptr);
    EXPECT_EQ(l->cpn, l->cp1->next->next);
    EXPECT_EQ(l->box, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    l = ks_bld_cpl(nullptr, nullptr, 0, 3);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->cp1, nullptr);
    EXPECT_EQ(l->cpn, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    // A negative n or dim is refused with null, whereas n 0, as above, gives a valid list that
    // keeps its dim.
    EXPECT_EQ(ks_bld_cpl(nullptr, nullptr, -1, 2), nullptr);
    EXPECT_EQ(ks_bld_cpl(nullptr, nullptr, 1, -1), nullptr);
}

TEST(PointListBuild, SiblingsAreLinkedBackAndJoinedOnDelete)
{
    KsCountingMemory mem;
    ks_cp_list *a = ks_bld_cpl(nullptr, nullptr, 1, 2);
    ks_cp_list *c = ks_bld_cpl(nullptr, a, 1, 2);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);
    // The order is again next, then prev: b is put between two lists that are already linked.
    ks_cp_list *b = ks_bld_cpl(c, a, 2, 2);
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(b->next, c);
    EXPECT_EQ(c->prev, b);
    EXPECT_EQ(ks_next(b), c);
    EXPECT_EQ(ks_prev(b), a);
    del(b);
    EXPECT_EQ(a->next, c);
    EXPECT_EQ(c->prev, a);

    // A list of one point takes three allocations: the record, the cell and its coordinates.
    // Whichever is refused, the call must free what it has and leave the link from a to c alone.
    for (long k = 0; k < 3; ++k) {
        mem.fail_from(k);
        const size_t before = mem.live();
        EXPECT_EQ(ks_bld_cpl(c, a, 1, 2), nullptr) << "allocation " << k;
        EXPECT_EQ(mem.live(), before);
        EXPECT_EQ(a->next, c);
    }
    mem.fail_from(-1);
    // Deleting a list does not delete its siblings: c merely loses its predecessor and needs its
    // own delete.
    del(a);
    EXPECT_EQ(c->prev, nullptr);
    del(c);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListBuild, TakeOverAChain)
{
    KsCountingMemory mem;
    // The list takes over the cells without copying them and counts n itself, so deleting the list
    // frees the chain.
    ks_cp_list *l = ks_cpl_cpt(chain(4), 1);
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(l->n, 4);
    EXPECT_EQ(l->dim, 1);
    EXPECT_EQ(points(l), (Points{{1}, {2}, {3}, {4}}));
    EXPECT_EQ(l->cpn, last_of(l->cp1));
    EXPECT_EQ(l->next, nullptr);
    EXPECT_EQ(l->box, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    ks_cpoint *r = ring(3)->next; // start at the cell holding 2
    // The ring 1, 2, 3 is entered at 2 and cut between 1 and 2. The cell holding 1 therefore
    // becomes cpn, and the order is 2, 3, 1.
    l = ks_cpl_cpt(r, 1);
    EXPECT_EQ(l->n, 3);
    EXPECT_EQ(points(l), (Points{{2}, {3}, {1}})) << "a ring is opened before the given cell";
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    l = ks_cpl_cpt(nullptr, 2);
    EXPECT_EQ(l->n, 0);
    EXPECT_EQ(l->dim, 2);
    EXPECT_EQ(ks_check(l), 0);
    del(l);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// ------------------------------------------------------- list functions

TEST(PointListFunctions, RecountCells)
{
    ks_cp_list *l = make_list(1, {{1}, {2}, {3}});
    // n is set to a false value on purpose, since the recount has to rely on the links alone.
    l->n = 7;
    EXPECT_EQ(ks_cpl_set_n(l), 3);
    EXPECT_EQ(l->n, 3);
    // As a ring the walk stops on returning to cp1.
    l->cpn->next = l->cp1;
    l->cp1->prev = l->cpn;
    EXPECT_EQ(ks_cpl_set_n(l), 3);
    l->cpn->next = nullptr;
    l->cp1->prev = nullptr;
    del(l);
    EXPECT_EQ(ks_cpl_set_n(nullptr), 0);
    ks_cp_list *e = ks_bld_cpl(nullptr, nullptr, 0, 1);
    // Without cells the recount corrects the false 2 to 0; a null list also answers 0.
    e->n = 2;
    EXPECT_EQ(ks_cpl_set_n(e), 0);
    del(e);
}

TEST(PointListFunctions, AppendPoints)
{
    KsCountingMemory mem;
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, 2);
    // R has one coordinate more than the list, so its 7 is dropped when it is appended.
    const double P[2] = {1, 2}, Q[2] = {3, 4}, R[3] = {5, 6, 7};
    ks_cpl_app_pt(l, P, 2);
    EXPECT_EQ(l->n, 1);
    EXPECT_EQ(l->cp1, l->cpn);
    ks_cpl_app_pt(l, Q, 2);
    ks_cpl_app_pt(l, R, 3);
    EXPECT_EQ(points(l), (Points{{1, 2}, {3, 4}, {5, 6}})) << "a point keeps the list's dim";
    EXPECT_EQ(ks_check(l), 0);
    ks_cpl_app_pt(l, P, 1);
    EXPECT_EQ(points(l).back(), (std::vector<double>{1, 0})) << "missing coordinates are 0";
    EXPECT_EQ(l->n, 4);

    // A ring stays a ring.
    l->cpn->next = l->cp1;
    l->cp1->prev = l->cpn;
    // In a ring the new cell goes between cpn and cp1, so both closing links have to move to it
    // along with cpn.
    ks_cpl_app_pt(l, Q, 2);
    EXPECT_EQ(l->n, 5);
    EXPECT_EQ(l->cpn->next, l->cp1);
    EXPECT_EQ(l->cp1->prev, l->cpn);
    l->cpn->next = nullptr;
    l->cp1->prev = nullptr;
    EXPECT_EQ(ks_check(l), 0);

    // The box is not touched.
    ASSERT_NE(ks_box(l), nullptr);
    const double far[2] = {100, 100};
    // After this append the stored box no longer covers the points: max[0] stays at 5 although a
    // point at 100 was added. Code that needs a true box must call ks_boxdel after appending.
    ks_cpl_app_pt(l, far, 2);
    EXPECT_EQ(l->box->max[0], 5.0);

    ks_cpl_app_pt(nullptr, P, 2);
    ks_cpl_app_pt(l, nullptr, 2);
    EXPECT_EQ(l->n, 6) << "nothing appended without coordinates";
    del(l);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0) << "cells of a mismatched dim are freed with their size";
}

TEST(PointListFunctions, AppendChains)
{
    struct Case {
        const char *what;
        int list_n;
        bool list_ring;
        int chain_n;
        bool chain_ring;
        bool ring_after;
    } cases[] = {
        {"chain to empty list", 0, false, 2, false, false},
        {"ring to empty list", 0, false, 3, true, true},
        {"chain to list", 2, false, 2, false, false},
        {"ring to list", 2, false, 2, true, false},
        {"chain to ring", 2, true, 2, false, false},
        {"ring to ring", 2, true, 3, true, true},
        {"single cell to list", 3, false, 1, false, false},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        Points expected;
        Points list_pts;
        // The list's own points count from 10 and those of the chain from 1, so the expected order
        // shows which part comes first and whether a ring was opened at the right cell.
        for (int i = 0; i < c.list_n; ++i)
            list_pts.push_back({10.0 + i});
        ks_cp_list *l = make_list(1, list_pts);
        if (c.list_ring) {
            l->cpn->next = l->cp1;
            l->cp1->prev = l->cpn;
        }
        ks_cpoint *ch = c.chain_ring ? ring(c.chain_n) : chain(c.chain_n);
        ks_cpoint *answer = ks_cpl_app_cpt(l, ch);
        EXPECT_EQ(l->n, c.list_n + c.chain_n) << c.what;
        expected = list_pts;
        for (int i = 0; i < c.chain_n; ++i)
            expected.push_back({1.0 + i});
        EXPECT_EQ(points(l), expected) << c.what;
        // The result is a ring if the appended cells form one and the list is empty or a ring
        // itself; in the other cases it is opened. The answer is cp1 for a ring and cpn for an
        // open chain. ks_check reports a ring as 5, because cp1 then has a predecessor.
        if (c.ring_after) {
            EXPECT_EQ(answer, l->cp1) << c.what;
            EXPECT_EQ(l->cpn->next, l->cp1) << c.what;
            EXPECT_EQ(l->cp1->prev, l->cpn) << c.what;
            EXPECT_EQ(ks_check(l), 5) << c.what;
        } else {
            EXPECT_EQ(answer, l->cpn) << c.what;
            EXPECT_EQ(l->cpn->next, nullptr) << c.what;
            EXPECT_EQ(l->cp1->prev, nullptr) << c.what;
            EXPECT_EQ(ks_check(l), 0) << c.what;
        }
        del(l);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }

    ks_cp_list *l = make_list(1, {{1}});
    // A null on either side answers null and leaves the list with its one point.
    EXPECT_EQ(ks_cpl_app_cpt(l, nullptr), nullptr);
    EXPECT_EQ(ks_cpl_app_cpt(nullptr, l->cp1), nullptr);
    EXPECT_EQ(l->n, 1);
    del(l);
}

TEST(PointListFunctions, RemoveConsecutiveDuplicates)
{
    // Each point is compared with the last point kept: 0.0000016 is kept
    // although its removed predecessor lies within the tolerance of it.
    ks_cp_list *l = make_list(1, {{0}, {0.0000008}, {0.0000016}});
    EXPECT_EQ(ks_cpl_rem_dup(l), 1);
    EXPECT_EQ(points(l), (Points{{0}, {0.0000016}}));
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(ks_check(l), 0);
    del(l);

    struct Case {
        const char *what;
        Points in;
        Points out;
    } cases[] = {
        {"runs", {{0, 0}, {0, 0}, {1, 0}, {1, 1e-7}, {1, 0}, {2, 2}}, {{0, 0}, {1, 0}, {2, 2}}},
        {"last removed", {{0, 0}, {3, 3}, {3, 3}}, {{0, 0}, {3, 3}}},
        {"all the same", {{5, 5}, {5, 5}, {5, 5}, {5, 5}}, {{5, 5}}},
        {"no duplicates", {{0, 0}, {1, 0}, {0, 0}}, {{0, 0}, {1, 0}, {0, 0}}},
        {"just above the tolerance", {{0, 0}, {0, 1.0000001e-6}}, {{0, 0}, {0, 1.0000001e-6}}},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        ks_cp_list *m = make_list(2, c.in);
        // The answer is the number of cells removed. In the first case six points shrink to three,
        // as (1, 1e-7) lies within the tolerance of the kept (1, 0), so 3 is expected.
        EXPECT_EQ(ks_cpl_rem_dup(m), static_cast<int>(c.in.size() - c.out.size())) << c.what;
        EXPECT_EQ(points(m), c.out) << c.what;
        EXPECT_EQ(ks_check(m), 0) << c.what;
        // When the last cell is removed, cpn must move back to the last one kept, or it would
        // point to freed memory.
        EXPECT_EQ(m->cpn, last_of(m->cp1)) << c.what;
        del(m);
        EXPECT_EQ(mem.live(), 0u) << c.what;
    }

    // The last point is not compared with the first, also in a ring.
    ks_cp_list *r = make_list(1, {{0}, {1}, {0}});
    r->cpn->next = r->cp1;
    r->cp1->prev = r->cpn;
    EXPECT_EQ(ks_cpl_rem_dup(r), 0);
    r->cpn->next = nullptr;
    r->cp1->prev = nullptr;
    del(r);

    ks_cp_list *one = make_list(1, {{0}});
    EXPECT_EQ(ks_cpl_rem_dup(one), 0);
    EXPECT_EQ(ks_cpl_rem_dup(nullptr), 0);
    del(one);
}

TEST(PointListFunctions, FarthestPair)
{
    ks_cp_list *l = make_list(1, {{0}, {3}, {0}, {1}});
    double *P = nullptr, *Q = nullptr;
    // The points are taken in separate pairs, here 0 with 3 and 0 with 1, and x is compared with
    // the squared distance. The squares are 9 and 1, so 4 and 9 are reached and 10 is not,
    // although the distance itself is 3.
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 4.0), 1);
    EXPECT_EQ(P, l->cp1->P);
    EXPECT_EQ(Q, l->cp1->next->P);
    P = Q = nullptr;
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 10.0), 0);
    EXPECT_EQ(P, l->cp1->P) << "the pair is reported even below x";
    EXPECT_EQ(Q, l->cp1->next->P);
    EXPECT_EQ(ks_cpl_max_rng(l, nullptr, nullptr, 9.0), 1) << "exactly x";
    del(l);

    // Equal pairs: the first wins; a later strictly farther one replaces it.
    l = make_list(2, {{0, 0}, {1, 0}, {5, 5}, {5, 6}, {0, 0}, {0, 2}});
    // The squared distances of the three pairs are 1, 1 and 4, so the last pair replaces the
    // first. The step from (1, 0) to (5, 5) is longer but joins two different pairs and does not
    // count.
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 0.0), 1);
    EXPECT_EQ(P, l->cpn->prev->P);
    del(l);
    l = make_list(2, {{0, 0}, {1, 0}, {5, 5}, {5, 6}});
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 0.0), 1);
    EXPECT_EQ(P, l->cp1->P) << "the first of equal pairs";
    del(l);

    double sentinel = 0;
    P = Q = &sentinel;
    l = make_list(2, {{1, 1}, {1, 1}});
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 1e-30), 0);
    EXPECT_EQ(P, &sentinel) << "no pair lies apart: nothing written";
    // A distance of 0 still reaches an x of 0, so the answer is 1 even though no pair lies apart.
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 0.0), 1);
    del(l);

    l = make_list(1, {{0}, {1}, {2}});
    // Three points cannot be split into pairs, so the answer is 0 even for an x that any distance
    // would reach.
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, 0.0), 0) << "odd count";
    del(l);
    l = make_list(1, {{0}});
    EXPECT_EQ(ks_cpl_max_rng(l, &P, &Q, -1.0), 0) << "one point";
    del(l);
    EXPECT_EQ(ks_cpl_max_rng(nullptr, &P, &Q, 0.0), 0);
}

TEST(PointListFunctions, CopyBetweenDimensions)
{
    KsCountingMemory mem;
    ks_cp_list *src = make_list(2, {{1, 2}, {3, 4}});
    // With a null destination a new list of the requested dim is made. Coordinates that the source
    // lacks become 0, and when going down the surplus ones are dropped.
    ks_cp_list *up = ks_cpl_copy(src, nullptr, 3);
    ASSERT_NE(up, nullptr);
    EXPECT_EQ(up->dim, 3);
    EXPECT_EQ(points(up), (Points{{1, 2, 0}, {3, 4, 0}}));
    EXPECT_EQ(ks_check(up), 0);

    ks_cp_list *down = ks_cpl_copy(up, nullptr, 1);
    EXPECT_EQ(points(down), (Points{{1}, {3}}));

    // Into a larger destination: its n and dim stay, its box goes stale.
    ks_cp_list *dst = make_list(3, {{9, 9, 9}, {9, 9, 9}, {9, 9, 9}});
    // The box is made first so that the copy has something to mark as stale.
    ASSERT_NE(ks_box(dst), nullptr);
    // Two coordinates of two points are written, so the third coordinate and the third point keep
    // their 9. The next call asks for three coordinates and therefore sets the third to the 0 that
    // the source lacks.
    EXPECT_EQ(ks_cpl_copy(src, dst, 2), dst);
    EXPECT_EQ(points(dst), (Points{{1, 2, 9}, {3, 4, 9}, {9, 9, 9}}));
    EXPECT_EQ(dst->n, 3);
    EXPECT_EQ(dst->dim, 3);
    EXPECT_TRUE(stale(dst->box));
    EXPECT_EQ(ks_cpl_copy(src, dst, 3), dst);
    EXPECT_EQ(points(dst), (Points{{1, 2, 0}, {3, 4, 0}, {9, 9, 9}}));

    // A destination too small is refused untouched.
    ks_cp_list *small = make_list(2, {{7, 7}});
    EXPECT_EQ(ks_cpl_copy(src, small, 2), nullptr) << "too few points";
    EXPECT_EQ(ks_cpl_copy(src, dst, 4), nullptr) << "too few coordinates";
    ks_cp_list *flat = make_list(1, {{7}, {7}});
    EXPECT_EQ(ks_cpl_copy(src, flat, 2), nullptr);
    EXPECT_EQ(points(flat), (Points{{7}, {7}}));
    EXPECT_EQ(ks_cpl_copy(nullptr, dst, 2), nullptr);

    for (ks_cp_list *l : {src, up, down, dst, small, flat})
        del(l);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListFunctions, CopyOfABrokenSourceFails)
{
    KsCountingMemory mem;
    ks_cp_list *src = make_list(2, {{1, 2}, {3, 4}});
    src->n = 3; // one point more than the chain holds
    EXPECT_EQ(ks_cpl_copy(src, nullptr, 2), nullptr);
    src->n = 2;
    // The pointer is put back after the test, because the list has to free this block when it is
    // deleted.
    double *saved = src->cpn->P;
    src->cpn->P = nullptr;
    EXPECT_EQ(ks_cpl_copy(src, nullptr, 2), nullptr) << "a point without coordinates";
    src->cpn->P = saved;
    // The copy takes five allocations, the record and two cells of two blocks each, and a refusal
    // of any one must leave nothing behind.
    for (long k = 0; k < 5; ++k) {
        mem.fail_from(k);
        EXPECT_EQ(ks_cpl_copy(src, nullptr, 2), nullptr) << "allocation " << k;
    }
    mem.fail_from(-1);
    del(src);
    EXPECT_EQ(mem.live(), 0u);
}

// ------------------------------------------------------------ check rules

TEST(PointListCheck, RulesInOrder)
{
    // Three one-coordinate cells c[0] -> c[1] -> c[2] and a spare.
    ks_cpoint *c[3];
    c[0] = chain(3);
    c[1] = c[0]->next;
    c[2] = c[1]->next;
    // The first range, 0 to 1, is in order and the second, 5 to 4, is not, so the rule has to look
    // at more than the first coordinate.
    double lo[2] = {0, 5}, hi[2] = {1, 4};
    ks_mmbox crossed{lo, hi};
    struct Case {
        const char *what;
        int dim, n;
        ks_cpoint *cp1, *cpn;
        ks_mmbox *box;
        int expected;
    } cases[] = {
        {"sound", 1, 3, c[0], c[2], nullptr, 0},
        {"cp1 with a predecessor", 1, 2, c[1], c[2], nullptr, 5},
        {"empty", 1, 0, nullptr, nullptr, nullptr, 0},
        {"negative dim", -1, 0, nullptr, nullptr, nullptr, 2},
        {"negative n", 1, -1, nullptr, nullptr, nullptr, 3},
        {"no first", 1, 2, nullptr, c[2], nullptr, 10},
        {"no last", 1, 2, c[0], nullptr, nullptr, 11},
        {"n 2, cpn the third cell", 1, 2, c[0], c[2], nullptr, 4},
        {"n 3, cpn met early", 1, 3, c[0], c[1], nullptr, 4},
        {"n 4, a null link", 1, 4, c[0], c[2], nullptr, 4},
        {"n 2, a third cell after cpn", 1, 2, c[0], c[1], nullptr, 6},
        {"n 0 with cp1", 1, 0, c[0], nullptr, nullptr, 7},
        {"n 0 with cpn", 1, 0, nullptr, c[2], nullptr, 8},
        {"box crossed in a later coordinate", 2, 0, nullptr, nullptr, &crossed, 9},
    };
    // The walk over n cells has to end at cpn. With n 2 and cpn at c[2] it ends at c[1], which is
    // rule 4. With cpn at c[1] the count fits, but c[1] still has a successor, which is rule 6.
    for (const Case &k : cases) {
        ks_cp_list l{KS_CP_LIST_ID, nullptr, nullptr, k.dim, k.n, k.cp1, k.cpn, k.box};
        EXPECT_EQ(ks_check(&l), k.expected) << k.what;
        // The record lives on the stack, so a box that the check added is freed by hand. The box
        // of the case itself must not be, since its corners are local arrays.
        if (l.box != k.box) // made by the check's box request
            ks_db_mmbox(&l.box, l.dim);
    }
    ks_db_cpts(&c[0], 1);
}

TEST(PointListCheck, RulesWithoutTextAndCorruptRecord)
{
    ks_cp_list l{KS_CP_LIST_ID, nullptr, nullptr, 1, 2, nullptr, nullptr, nullptr};
    EXPECT_EQ(ks_check(&l), 10);
    EXPECT_STREQ(ks_message(&l, 10), "No KS_CP_LIST message for number 10.\n");
    EXPECT_STREQ(ks_message(&l, 11), "No KS_CP_LIST message for number 11.\n");
    EXPECT_STREQ(ks_message(&l, 9), "9: ->box is incorrectly set");
    // Numbers from 501 up are answers of ks_compare, and their texts count from 1 again: 504 reads
    // as 4 and is not the check rule of that number.
    EXPECT_STREQ(ks_message(&l, 504), "4: NULL cpoint found");
    EXPECT_STREQ(ks_message(&l, 505), "5: Different bounding boxes");
    ks_db_mmbox(&l.box, 1);

    ks_cp_list e{KS_CP_LIST_ID, nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr};
    ks_class_record *rec = ks_get_class_record(KS_CP_LIST_ID);
    const ks_class_id saved = rec->parent;
    // The class record is shared by the whole program, so the parent is put back before anything
    // is tested. The answer is kept in r until then.
    rec->parent = KS_OB_ID;
    const int r = ks_check(&e);
    rec->parent = saved;
    EXPECT_EQ(r, 1);
    EXPECT_STREQ(ks_message(&e, 1), "1: The KS_CP_LIST object class record is corrupt.");
    ks_db_mmbox(&e.box, 1);
}

TEST(PointListCheck, DebugPrintsEveryFailedRule)
{
    ks_cpoint *c0 = chain(3);
    ks_cpoint *c1 = c0->next;
    ks_cpoint *c2 = c1->next;
    c0->prev = c2; // a ring whose list claims two points
    c2->next = c0;
    // The walk over two cells ends at c1 and not at cpn, cp1 has a predecessor and cpn a
    // successor, so three rules fail at once. ks_check would answer with the first of them, 4.
    ks_cp_list l{KS_CP_LIST_ID, nullptr, nullptr, 1, 2, c0, c2, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&l, 0), 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "\t4: ->n != number of cpoints in list\n"
                                                      "\t5: ->cp1->prev is not NULL\n"
                                                      "\t6: ->cpn->next is not NULL\n");
    ks_db_mmbox(&l.box, 1);

    ks_cp_list ends{KS_CP_LIST_ID, nullptr, nullptr, -1, 3, nullptr, nullptr, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&ends, 1), 100);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "  \t2: ->dim < 0\n"
              "  \tNo KS_CP_LIST message for number 10.\n"
              "  \tNo KS_CP_LIST message for number 11.\n");

    ks_cp_list sound{KS_CP_LIST_ID, nullptr, nullptr, 1, 0, nullptr, nullptr, nullptr};
    testing::internal::CaptureStdout();
    EXPECT_EQ(ks_check_debug(&sound, 0), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ks_db_mmbox(&sound.box, 1);
    c2->next = nullptr;
    c0->prev = nullptr;
    ks_db_cpts(&c0, 1);
}

// ----------------------------------------------------------------- compare

TEST(PointListCompare, Results)
{
    ks_cp_list *a = make_list(2, {{1, 2}, {3, 4}});
    // The last value is the next double above 4, so it differs from 4 in its last bit. The result
    // 0 shows that coordinates are compared with a tolerance.
    ks_cp_list *same = make_list(2, {{1, 2}, {3, 4.0000000000000009}});
    ks_cp_list *other = make_list(2, {{1, 2}, {3, 4.5}});
    ks_cp_list *longer = make_list(2, {{1, 2}, {3, 4}, {5, 6}});
    ks_cp_list *flat = make_list(1, {{1}, {3}});
    EXPECT_EQ(ks_compare(a, same), 0);
    EXPECT_EQ(ks_compare(a, flat), 501);
    EXPECT_EQ(ks_compare(a, longer), 502);
    EXPECT_EQ(ks_compare(a, other), 503);

    // Chains that end before n: together 0, one alone 4.
    a->n = 3;
    longer->n = 3;
    ks_cp_list *short_too = make_list(2, {{1, 2}, {3, 4}});
    short_too->n = 3;
    EXPECT_EQ(ks_compare(a, short_too), 0);
    EXPECT_EQ(ks_compare(a, longer), 504);
    EXPECT_EQ(ks_compare(longer, a), 504);
    a->n = 2;
    longer->n = 3;

    double *saved = same->cpn->P;
    same->cpn->P = nullptr;
    EXPECT_EQ(ks_compare(a, same), 504) << "a cell without coordinates";
    same->cpn->P = saved;
    for (ks_cp_list *l : {a, same, other, longer, flat, short_too})
        del(l);
}

// ---------------------------------------------------- copy and the queries

TEST(PointListClassOps, CopyNavigationAndSize)
{
    KsCountingMemory mem;
    ks_cp_list *a = make_list(2, {{1, 2}, {3, 4}, {5, 6}});
    ks_cp_list *sib = ks_bld_cpl(a, nullptr, 0, 2);
    ASSERT_NE(ks_box(a), nullptr);
    auto *c = static_cast<ks_cp_list *>(ks_copy(a));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(points(c), points(a));
    EXPECT_EQ(ks_compare(a, c), 0);
    EXPECT_EQ(c->prev, nullptr) << "sibling links are not copied";
    EXPECT_EQ(c->box, nullptr) << "nor is the box";
    EXPECT_EQ(ks_prev(a), sib);
    EXPECT_EQ(ks_next(sib), a);
    EXPECT_EQ(ks_owner(a), nullptr);
    EXPECT_EQ(ks_index(a, 0), nullptr);
    EXPECT_EQ(ks_count(a), 3);
    EXPECT_EQ(ks_dim(a), 2);
    // The size of a cell includes its coordinate block, here two doubles. A box adds its record
    // and four doubles, two for each corner.
    const long cell = static_cast<long>(sizeof(ks_cpoint) + 2 * sizeof(double));
    EXPECT_EQ(ks_size(c), static_cast<long>(sizeof(ks_cp_list)) + 3 * cell);
    EXPECT_EQ(ks_size(a), static_cast<long>(sizeof(ks_cp_list)) + 3 * cell +
                              static_cast<long>(sizeof(ks_mmbox) + 4 * sizeof(double)));
    EXPECT_EQ(ks_check(c), 0);
    del(c);

    ks_cp_list empty{KS_CP_LIST_ID, nullptr, nullptr, 2, 0, nullptr, nullptr, nullptr};
    c = static_cast<ks_cp_list *>(ks_copy(&empty));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 0);
    EXPECT_EQ(c->dim, 2);
    del(c);
    ks_cp_list flat{KS_CP_LIST_ID, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    ks_cp_list negative{KS_CP_LIST_ID, nullptr, nullptr, 2, -1, nullptr, nullptr, nullptr};
    // An empty list can be copied as long as its dim is above 0; dim 0 or a negative n is refused.
    EXPECT_EQ(ks_copy(&flat), nullptr);
    EXPECT_EQ(ks_copy(&negative), nullptr);
    a->n = 4;
    EXPECT_EQ(ks_copy(a), nullptr) << "a chain shorter than n";
    a->n = 3;
    del(sib);
    del(a);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListClassOps, Display)
{
    ks_cp_list *a = make_list(2, {{1, 2}});
    EXPECT_EQ(ks_display(a), -1) << "a point has no display hook";
    del(a);
    ks_cp_list *e = ks_bld_cpl(nullptr, nullptr, 0, 2);
    // With no points no display hook is asked for, so the empty list succeeds where the list with
    // a point fails.
    EXPECT_EQ(ks_display(e), 0);
    del(e);
}

TEST(PointListClassOps, DeleteFreesRingsAndStaysBalanced)
{
    KsCountingMemory mem;
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, 1);
    // Appended to an empty list the ring stays closed, so the delete below has to stop after four
    // cells without a null link to end on.
    ks_cpl_app_cpt(l, ring(4));
    ASSERT_EQ(l->cpn->next, l->cp1);
    ks_box(l);
    del(l);
    EXPECT_EQ(mem.live(), 0u);
    for (int n = 0; n < 5; ++n) {
        for (int dim = 0; dim < 4; ++dim) {
            ks_cp_list *m = ks_bld_cpl(nullptr, nullptr, n, dim);
            ks_box(m);
            // The copy can be null, as for dim 0 with no points, so the ks_delete below must also
            // accept a pointer to null.
            ks_ob *c = ks_copy(m);
            del(m);
            ks_delete(&c);
        }
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// -------------------------------------------------------------------- box

TEST(PointListBox, MadeOnRequestAndCached)
{
    ks_cp_list *l = make_list(3, {{1, 5, -1}, {-2, 0, 4}, {0, 7, 0}});
    ks_mmbox *b = ks_box(l);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(std::vector<double>(b->min, b->min + 3), (std::vector<double>{-2, 0, -1}));
    EXPECT_EQ(std::vector<double>(b->max, b->max + 3), (std::vector<double>{1, 7, 4}));
    // A coordinate changed directly goes unnoticed by the box. Whoever writes to the cells must
    // call ks_boxdel before the next box request can show the change.
    l->cp1->P[0] = 50;
    EXPECT_EQ(ks_box(l)->max[0], 1.0) << "a current box is the answer as it is";
    EXPECT_EQ(ks_boxdel(l), 0);
    EXPECT_TRUE(stale(b));
    EXPECT_EQ(ks_box(l), b) << "storage kept";
    EXPECT_EQ(b->max[0], 50.0);

    double lo[3] = {}, hi[3] = {};
    EXPECT_EQ(ks_box_get(l, lo, nullptr), 0);
    EXPECT_EQ(lo[1], 0.0);
    EXPECT_EQ(ks_box_get(l, nullptr, hi), 0);
    EXPECT_EQ(hi[0], 50.0);
    const double s_lo[3] = {-9, -9, -9};
    // A null corner leaves that side alone: min becomes -9 throughout while max keeps its computed
    // values.
    EXPECT_EQ(ks_box_set(l, s_lo, nullptr), 0);
    EXPECT_EQ(b->min[2], -9.0);
    EXPECT_EQ(b->max[2], 4.0);
    del(l);
}

TEST(PointListBox, AFlatFirstRangeIsRecomputedOnEveryRequest)
{
    // Both points have the first coordinate 1, so min[0] equals max[0]. A box counts as current
    // when min[0] lies below max[0], which a flat first range cannot meet, so each request
    // computes it again.
    ks_cp_list *l = make_list(2, {{1, 0}, {1, 5}});
    ks_mmbox *b = ks_box(l);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->max[1], 5.0);
    EXPECT_EQ(ks_box(l), b);
    EXPECT_EQ(b->min[0], 1.0);
    EXPECT_EQ(b->max[0], 1.0);
    EXPECT_EQ(b->max[1], 5.0) << "the same result each time";
    l->cpn->P[1] = 8;
    EXPECT_EQ(ks_box(l)->max[1], 8.0) << "recomputed, not cached";
    del(l);
}

TEST(PointListBox, NoneWithoutPoints)
{
    KsCountingMemory mem;
    ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, 0, 2);
    EXPECT_EQ(ks_box(l), nullptr);
    ASSERT_NE(l->box, nullptr) << "the box made for the request stays";
    EXPECT_TRUE(stale(l->box));
    // The 7s show that a failed request leaves the caller's arrays as they were.
    double lo[2] = {7, 7}, hi[2] = {7, 7};
    EXPECT_EQ(ks_box_get(l, lo, hi), -1);
    EXPECT_EQ(lo[0], 7.0);
    const double s_lo[2] = {0, 0}, s_hi[2] = {1, 1};
    // A box set by hand has min[0] 0 below max[0] 1 and so counts as current, even for a list
    // without points to compute it from.
    EXPECT_EQ(ks_box_set(l, s_lo, s_hi), 0);
    EXPECT_EQ(ks_box(l), l->box) << "a set box is current";
    del(l);

    ks_cp_list *fresh = ks_bld_cpl(nullptr, nullptr, 0, 2);
    EXPECT_EQ(ks_box_set(fresh, s_lo, s_hi), 0) << "made when missing";
    ASSERT_NE(fresh->box, nullptr);
    EXPECT_EQ(fresh->box->max[1], 1.0);
    del(fresh);

    ks_cp_list *flat = ks_bld_cpl(nullptr, nullptr, 2, 0);
    EXPECT_EQ(ks_box(flat), nullptr);
    EXPECT_EQ(ks_box_set(flat, s_lo, s_hi), -1) << "no box of no coordinates";
    del(flat);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// -------------------------------------------------------- transformations

TEST(PointListMaps, ScaleAndTranslateMoveTheBox)
{
    ks_cp_list *l = make_list(2, {{1, 1}, {3, 2}});
    ASSERT_NE(ks_box(l), nullptr);
    const double P[2] = {1, 0};
    // Scaling by 2 about (1, 0) takes (3, 2) to (1 + 2 x 2, 0 + 2 x 2) = (5, 4). The box is read
    // straight from l->box, since a call of ks_box could compute it anew and hide a corner that
    // was not moved.
    EXPECT_EQ(ks_scale(l, P, 2.0), 0);
    EXPECT_EQ(points(l), (Points{{1, 2}, {5, 4}}));
    EXPECT_EQ(std::vector<double>(l->box->min, l->box->min + 2), (std::vector<double>{1, 2}));
    EXPECT_EQ(std::vector<double>(l->box->max, l->box->max + 2), (std::vector<double>{5, 4}));
    const double V[2] = {-1, 0.5};
    EXPECT_EQ(ks_translate(l, V), 0);
    EXPECT_EQ(points(l), (Points{{0, 2.5}, {4, 4.5}}));
    EXPECT_EQ(std::vector<double>(l->box->min, l->box->min + 2), (std::vector<double>{0, 2.5}));
    EXPECT_EQ(std::vector<double>(l->box->max, l->box->max + 2), (std::vector<double>{4, 4.5}));

    ks_cp_list *plain = make_list(2, {{1, 1}});
    EXPECT_EQ(ks_translate(plain, V), 0);
    EXPECT_EQ(plain->box, nullptr) << "no box is made";
    del(plain);
    del(l);
}

TEST(PointListMaps, MirrorAndTransformLeaveTheBoxStale)
{
    ks_cp_list *l = make_list(3, {{1, 2, 3}, {0, 0, 0}});
    ASSERT_NE(ks_box(l), nullptr);
    const double P[3] = {0, 0, 1}, N[3] = {0, 0, 1};
    // The plane passes through z = 1 and is normal to the z axis, so z becomes 2 - z: 3 goes to -1
    // and 0 to 2.
    EXPECT_EQ(ks_mirror(l, P, N), 0);
    EXPECT_EQ(points(l), (Points{{1, 2, -1}, {0, 0, 2}}));
    EXPECT_TRUE(stale(l->box));
    // This request also makes the box current again, without which the stale box after the
    // transform below would prove nothing.
    EXPECT_EQ(ks_box(l)->max[2], 2.0);

    double r0[4] = {0, -1, 0, 1}, r1[4] = {1, 0, 0, 0}, r2[4] = {0, 0, 1, 0}, r3[4] = {0, 0, 0, 1};
    double *H[4] = {r0, r1, r2, r3};
    // The rows give x' = 1 - y, y' = x and z' = z, with the shift in the last column. So (1, 2,
    // -1) goes to (-1, 1, -1) and (0, 0, 2) to (1, 0, 2).
    EXPECT_EQ(ks_transform(l, H), 0);
    EXPECT_EQ(points(l), (Points{{-1, 1, -1}, {1, 0, 2}}));
    EXPECT_TRUE(stale(l->box));

    EXPECT_EQ(ks_rotate(l, P, N, 180.0), 0);
    // The half turn is compared with a small tolerance because the sine of 180 degrees does not
    // come out as exactly 0 in floating point.
    for (int j = 0; j < 3; ++j)
        EXPECT_NEAR(l->cp1->P[j], (std::vector<double>{1, -1, -1})[j], 1e-15);
    del(l);
}

TEST(PointListMaps, FailuresAnswerMinusOne)
{
    const ks_class_record *rec = ks_get_class_record(KS_CP_LIST_ID);
    const double P[2] = {0, 0}, N[2] = {1, 0};
    double r0[3] = {1, 0, 0}, r1[3] = {0, 1, 0}, r2[3] = {0, 0, 1};
    double *H[3] = {r0, r1, r2};
    ks_cp_list *empty = ks_bld_cpl(nullptr, nullptr, 0, 2);
    // The hooks are called through the class record, so the -1 is the answer of the class itself
    // and not of the general functions around it.
    EXPECT_EQ(rec->mirror(empty, P, N), -1);
    EXPECT_EQ(rec->scale(empty, P, 2), -1);
    EXPECT_EQ(rec->transform(empty, H), -1);
    EXPECT_EQ(rec->translate(empty, P), -1);
    del(empty);

    // A one-coordinate point cannot be mirrored, so neither can the list.
    ks_cp_list *line = make_list(1, {{1}, {2}});
    EXPECT_EQ(rec->mirror(line, P, N), -1);
    del(line);

    // A point mapped to infinity fails the list; the others are still mapped.
    ks_cp_list *l = make_list(2, {{1, 0}, {-1, 0}, {2, 0}});
    // The last row makes the divisor x + 1. It is 2 for the first point, 0 for the second, which
    // therefore fails, and 3 for the last, whose x still becomes 2/3.
    double h0[3] = {1, 0, 0}, h1[3] = {0, 1, 0}, h2[3] = {1, 0, 1};
    double *G[3] = {h0, h1, h2};
    EXPECT_EQ(ks_transform(l, G), -1);
    EXPECT_EQ(l->cpn->P[0], 2.0 / 3.0);

    // A chain shorter than n.
    l->n = 4;
    EXPECT_EQ(ks_translate(l, P), -1);
    l->n = 3;
    del(l);
}

// ------------------------------------------------------------------- print

TEST(PointListPrint, Levels)
{
    ks_cp_list *l = make_list(2, {{1, 2.5}, {-3, 1e-7}});
    const std::string head = "CLASS: KS_CP_LIST\n"
                             "cpl pointer: PTR\n"
                             "->next       PTR\n"
                             "->prev       PTR\n"
                             "->dim        2\n"
                             "->n          2\n";
    const std::string pts = "  1: ( 1 2.5 )\n"
                            "  2: ( -3 1e-07 )\n";
    {
        PrintCapture cap;
        // Level 0 prints the class line alone, level 1 adds the fields of the record and level 2
        // the numbered points.
        EXPECT_EQ(ks_print(l, 0), 0);
        EXPECT_EQ(cap.masked("PTR"), "CLASS: KS_CP_LIST\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 1), 0);
        EXPECT_EQ(cap.masked("PTR"), head);
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 2), 0);
        EXPECT_EQ(cap.masked("PTR"), head + pts);
    }
    ASSERT_NE(ks_box(l), nullptr);
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 2), 0);
        // When a box exists, level 2 puts it between the fields and the points.
        EXPECT_EQ(cap.masked("PTR"), head +
                                            "bounding box min         -3      1e-07\n"
                                            "             max          1        2.5\n" +
                                            pts);
    }
    del(l);
}

// ------------------------------------------------------------- object file

TEST(PointListFile, BodyBytes)
{
    ks_cp_list *l = make_list(2, {{1, 2}, {3, -4}});
    MemoryStream ms;
    EXPECT_EQ(ks_write(l, ms.stream()), 0);
    // The body holds n, dim, the coordinates point by point and then the dimension of the box,
    // where 0 stands for no box. With a box the min corner follows that dimension and then the max
    // corner, so below it reads 2, (1, -4), (3, 2).
    EXPECT_EQ(ms.bytes(), FileBytes().name("KS_CP_LIST").i(2).i(2).d(1).d(2).d(3).d(-4).i(0).b);
    ASSERT_NE(ks_box(l), nullptr);
    MemoryStream withBox;
    EXPECT_EQ(ks_write(l, withBox.stream()), 0);
    EXPECT_EQ(withBox.bytes(), FileBytes()
                                   .name("KS_CP_LIST")
                                   .i(2)
                                   .i(2)
                                   .d(1)
                                   .d(2)
                                   .d(3)
                                   .d(-4)
                                   .i(2)
                                   .d(1)
                                   .d(-4)
                                   .d(3)
                                   .d(2)
                                   .b);
    del(l);
}

TEST(PointListFile, RoundTrips)
{
    KsCountingMemory mem;
    // The last set mixes very large and very small values and repeats a point, which must come
    // back as two points and not be merged.
    const Points sets[] = {{}, {{1.5, -2}}, {{0, 0}, {1e300, -1e-300}, {3, 4}, {3, 4}}};
    for (bool with_box : {false, true}) {
        for (const Points &pts : sets) {
            ks_cp_list *l = make_list(2, pts);
            // The box is set by hand because an empty list cannot compute one. It does not fit the
            // points, so finding it again after the read shows that it came from the file. The
            // temporary vectors live until the call has returned.
            if (with_box)
                ks_box_set(l, std::vector<double>{-1, -2}.data(), std::vector<double>{5, 6}.data());
            ks_databuffer *buf = ks_write_buffer(l);
            ASSERT_NE(buf, nullptr);
            auto *r = static_cast<ks_cp_list *>(ks_read_buffer(buf));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(ks_compare(l, r), 0);
            EXPECT_EQ(points(r), pts);
            EXPECT_EQ(r->box != nullptr, with_box);
            EXPECT_EQ(ks_check(r), 0);
            if (with_box) {
                EXPECT_EQ(ks_box_compare(l->box, r->box, 2), 0);
            }
            ks_db_databuffer(&buf);
            del(l);
            del(r);
        }
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(PointListFile, HostileAndTruncatedBodiesFailCleanly)
{
    const Bytes good = FileBytes().name("KS_CP_LIST").i(2).i(1).d(1).d(2).i(1).d(1).d(2).b;
    auto head = [](int n, int dim) { return FileBytes().name("KS_CP_LIST").i(n).i(dim); };
    struct Case {
        const char *what;
        Bytes bytes;
    } cases[] = {
        {"negative n", head(-1, 2).i(0).b},
        {"most negative n", head(INT_MIN, 2).b},
        {"dim 0", head(0, 0).i(0).b},
        {"negative dim", head(1, -3).d(1).i(0).b},
        {"dim above the read limit", head(1, KS_POINT_MAX_READ_DIM + 1).b},
        {"n x dim above the read limit", head(INT_MAX, KS_POINT_MAX_READ_DIM).b},
        {"n x dim just above the read limit",
         head(KS_CP_LIST_MAX_READ_COORDS / 2 + 1, 2).b},
        {"huge n, few points", head(1000000, 3).d(1).d(2).d(3).d(4).b},
        {"box of another dimension", head(1, 2).d(1).d(2).i(1).d(0).d(0).b},
        {"box of a larger dimension", head(1, 1).d(1).i(3).d(0).d(0).d(0).d(1).d(1).d(1).b},
        {"negative box dimension", head(1, 1).d(1).i(-1).b},
        {"box cut short", head(1, 1).d(1).i(1).d(0).b},
    };
    KsCountingMemory mem;
    // Of the two limits on n x dim, the second is passed by just one or two coordinates: the limit
    // is halved, 1 is added and the result is doubled again by dim 2.
    for (const Case &c : cases) {
        MemoryStream ms(c.bytes);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << c.what;
    }
    for (size_t len = 1; len < good.size(); ++len) {
        MemoryStream ms(Bytes(good.begin(), good.begin() + static_cast<long>(len)));
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << "cut after " << len << " bytes";
    }
    // As many frees as allocations means that no failed read kept a block, wherever it stopped.
    EXPECT_EQ(mem.allocations(), mem.frees());

    // The whole body must be readable, or the failures above would say nothing about the cuts.
    MemoryStream ms(good);
    ks_ob *ok = ks_read(ms.stream());
    EXPECT_NE(ok, nullptr) << "the uncut body reads";
    ks_delete(&ok);
}

TEST(PointListFile, ReadOutOfMemoryFailsCleanly)
{
    const Bytes good = FileBytes().name("KS_CP_LIST").i(2).i(1).d(1).d(2).i(1).d(1).d(2).b;
    KsCountingMemory mem;
    // One allocation more is allowed on each turn until the read succeeds. That takes 1 for the
    // record, 2 x 2 for the cells and 3 for the box, so k 8 is the first to get through, with 8
    // blocks live.
    for (long k = 0;; ++k) {
        mem.fail_from(k);
        MemoryStream ms(good);
        ks_ob *l = ks_read(ms.stream());
        EXPECT_EQ(mem.live(), l ? 8u : 0u) << "allocation " << k;
        if (l) {
            EXPECT_EQ(k, 8) << "record, two cells with coordinates, box of three blocks";
            ks_delete(&l);
            break;
        }
        // Ends the loop if the read should not succeed with any number of allocations.
        ASSERT_LT(k, 20);
    }
    mem.fail_from(-1);
    EXPECT_EQ(mem.live(), 0u);
}

// What the reader refuses, the writer refuses too, writing nothing; what the
// reader takes, the writer writes and it reads back equal.
TEST(PointListFile, WriterAndReaderRefuseTheSameLists)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        const char *what;
        int dim;
        double value, box_corner;
        bool readable;
    };
    const Case cases[] = {
        {"dim at the read limit", KS_POINT_MAX_READ_DIM, 2, 2, true},
        {"dim above the read limit", KS_POINT_MAX_READ_DIM + 1, 2, 2, false},
        {"NaN coordinate", 2, nan, 2, false},
        {"infinite coordinate", 2, inf, 2, false},
        {"infinite box corner", 2, 2, inf, false},
        {"NaN box corner", 2, 2, nan, false},
    };
    KsCountingMemory mem;
    for (const Case &c : cases) {
        const Points pts = {std::vector<double>(static_cast<size_t>(c.dim), 1.0),
                            std::vector<double>(static_cast<size_t>(c.dim), c.value)};
        ks_cp_list *l = make_list(c.dim, pts);
        ASSERT_NE(l, nullptr) << c.what;
        ks_box(l);
        // The computed max is 2 here, so the corner changes the box just in the two cases where it
        // is infinite or NaN, and there it is the single fault.
        if (std::isfinite(c.value))
            l->box->max[0] = c.box_corner;
        MemoryStream written;
        EXPECT_EQ(ks_write(l, written.stream()), c.readable ? 0 : -1) << c.what;
        if (c.readable) {
            ks_ob *back = ks_read(written.stream());
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(ks_compare(l, back), 0) << c.what;
            ks_delete(&back);
        } else {
            EXPECT_TRUE(written.bytes().empty()) << c.what;
        }
        // The same list is put together byte by byte, because for the refused cases the writer
        // produces nothing that the reader could be tried on.
        FileBytes body;
        body.name("KS_CP_LIST").i(2).i(c.dim);
        for (const auto &P : pts)
            for (double x : P)
                body.d(x);
        body.i(c.dim);
        for (int k = 0; k < c.dim; ++k)
            body.d(1);
        for (int k = 0; k < c.dim; ++k)
            body.d(k == 0 ? c.box_corner : 2);
        MemoryStream hand(body.b);
        ks_ob *read = ks_read(hand.stream());
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        ks_delete(&read);
        del(l);
    }
    // More coordinates in all than the reader takes: refused before any
    // point is looked at.
    const int n = KS_CP_LIST_MAX_READ_COORDS / 1000 + 1;
    ks_cp_list many{KS_CP_LIST_ID, nullptr, nullptr, 1000, n, nullptr, nullptr, nullptr};
    MemoryStream ms;
    EXPECT_EQ(ks_write(&many, ms.stream()), -1);
    EXPECT_TRUE(ms.bytes().empty());
    MemoryStream hand(FileBytes().name("KS_CP_LIST").i(n).i(1000).d(0).b);
    EXPECT_EQ(ks_read(hand.stream()), nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointListFile, WriteFailures)
{
    ks_cp_list negative{KS_CP_LIST_ID, nullptr, nullptr, 2, -1, nullptr, nullptr, nullptr};
    ks_cp_list flat{KS_CP_LIST_ID, nullptr, nullptr, 0, 0, nullptr, nullptr, nullptr};
    ks_cp_list *shorter = make_list(2, {{1, 2}});
    shorter->n = 2;
    ks_cp_list *hollow = make_list(2, {{1, 2}, {3, 4}});
    double *saved = hollow->cpn->P;
    hollow->cpn->P = nullptr;
    // In the last two lists the first point is sound and the fault comes after it. Leaving the
    // stream empty therefore requires the whole list to be checked before the first byte is
    // written.
    for (ks_cp_list *l : {&negative, &flat, shorter, hollow}) {
        MemoryStream ms;
        EXPECT_EQ(ks_write(l, ms.stream()), -1);
        EXPECT_TRUE(ms.bytes().empty()) << "nothing of the record is written, not even the name";
    }
    hollow->cpn->P = saved;
    shorter->n = 1;

    ASSERT_NE(ks_box(hollow), nullptr);
    const size_t name = FileBytes().name("KS_CP_LIST").b.size();
    const FileBytes body = FileBytes().name("KS_CP_LIST").i(2).i(2).d(1).d(2).d(3).d(4);
    const size_t full = FileBytes(body).i(2).d(1).d(2).d(3).d(4).b.size();
    // The stream runs full at each byte after the name in turn, up to one short of the whole, so
    // an error in any write has to reach the caller. With room for exactly all bytes the write
    // succeeds.
    for (size_t limit = name; limit < full; ++limit) {
        MemoryStream ms;
        ms.fail_after(static_cast<long>(limit));
        EXPECT_EQ(ks_write(hollow, ms.stream()), -1) << "room for " << limit << " bytes";
    }
    MemoryStream ms;
    ms.fail_after(static_cast<long>(full));
    EXPECT_EQ(ks_write(hollow, ms.stream()), 0);
    EXPECT_EQ(ks_write_buffer(&flat), nullptr);
    del(shorter);
    del(hollow);
}

} // namespace
