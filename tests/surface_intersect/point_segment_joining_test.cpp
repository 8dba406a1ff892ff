// Stringing runs of intersection points into point segments: new segments,
// continuation, precedence and merging, their choice between near and
// exact matches, and finding a segment by the ids of a start and an end.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/hooks.h"
#include "refused_allocations.h"
#include "ring_members.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/point_segment_joining.h"
#include "surface_intersect/records/segment_records.h"

namespace {

struct R {
    int id, code;
    double x = 0.0;         // V = (x, 0, 0)
    double dx = 1.0;        // dV = (dx, 0, 0)
    int tan = 0;            // ss_tan
    int lhs = 0, rhs = 0;   // side codes of both sides (B's negated)
};

ks_xssd *rec(const R &r)
{
    auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
    std::memset(x, 0, sizeof *x);
    x->next = x->prev = x;
    x->V_id = r.id;
    x->s_e_i = r.code;
    x->V[0] = r.x;
    x->dV[0] = r.dx;
    x->ss_tan = r.tan;
    x->a.lhs = r.lhs;
    x->a.rhs = r.rhs;
    x->b.lhs = -r.lhs;
    x->b.rhs = -r.rhs;
    return x;
}

// A run: the records as one ring in the order given.
ks_xssd *run(const std::vector<R> &rs)
{
    ks_xssd *head = nullptr;
    for (const R &r : rs)
        ks_xssd_insert(&head, rec(r));
    return head;
}

// A segment over a new run, linked at the end of the list (the head when
// the list was empty).
ks_xss_ptseg *seg(ks_xss_ptseg **list, const std::vector<R> &rs, int lhsA = 0)
{
    ks_xssd *h = run(rs);
    ks_xss_ptseg *s = ks_bld_xss_ptseg(*list, h, h->prev, lhsA, 0, 0, 0);
    if (!*list)
        *list = s;
    return s;
}

// Ids of a segment's chain from xssd0 to xssd1; the ring must close after
// xssd1 and be symmetric.
std::vector<int> chain(const ks_xss_ptseg *s)
{
    std::vector<int> out;
    const ks_xssd *p = s->xssd0;
    for (int i = 0; p && i < 100; ++i, p = p->next) {
        EXPECT_EQ(p->next->prev, p);
        out.push_back(p->V_id);
        if (p == s->xssd1)
            break;
    }
    EXPECT_EQ(s->xssd1->next, s->xssd0) << "the chain is the whole ring";
    return out;
}

std::vector<int> ring_ids(ks_xssd *head)
{
    std::vector<int> out;
    for (ks_xssd *x : ring_members(head))
        out.push_back(x->V_id);
    return out;
}

using Joining = BalancedMemoryTest;

TEST_F(Joining, EmptyListMakesTheHeadWithTheFirstPlainRecordsSides)
{
    ks_xss_ptseg *list = nullptr;
    // The first record is tangential with a code; the second is plain.
    ks_xssd *r = run({{1, -1, 0, 1, 1, 7, 8}, {2, 0, 1, 1, 0, 3, 4}, {3, 1, 2}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, r), 1);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(chain(list), (std::vector<int>{1, 2, 3}));
    EXPECT_EQ(list->lhsA, 3);
    EXPECT_EQ(list->rhsA, 4);
    EXPECT_EQ(list->lhsB, -3);
    EXPECT_EQ(list->rhsB, -4);
    // A tangential record of code 0 counts; only tangential records with a
    // code give zeros.
    ks_xssd *t0 = run({{4, -1, 5, 1, 1, 7, 8}, {5, 0, 6, 1, 1, 5, 6}, {6, 1, 7, 1, 1, 9, 9}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, t0), 1);
    EXPECT_EQ(list->lhsA, 5);
    ks_xssd *tt = run({{7, -1, 10, 1, 1, 7, 8}, {8, 1, 11, 1, 2, 5, 6}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, tt), 1);
    EXPECT_EQ(list->lhsA, 0);
    EXPECT_EQ(list->rhsA, 0);
    EXPECT_EQ(list->lhsB, 0);
    EXPECT_EQ(list->rhsB, 0);
    // Each new segment became the head, linked before the old head.
    std::vector<ks_xss_ptseg *> all = ring_members(list);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(chain(all[1]), (std::vector<int>{4, 5, 6}));
    EXPECT_EQ(chain(all[2]), (std::vector<int>{1, 2, 3}));
    ks_db_xss_ptsegl(&list);
}

// Segments ending in joints at 0.5e-6 and 0.2e-6 from the run's start, and
// one far off sharing its vertex id, in every list order.
TEST_F(Joining, NearerContinuationWinsAndASharedIdBeatsBoth)
{
    const R end05 = {10, 1, 0.5e-6}, end02 = {11, 1, 0.2e-6}, far_same = {99, 1, 5.0};
    for (bool with_exact : {false, true}) {
        std::vector<int> order = {0, 1, 2};
        do {
            ks_xss_ptseg *list = nullptr;
            ks_xss_ptseg *g[3] = {nullptr, nullptr, nullptr};
            for (int k : order) {
                if (k == 2 && !with_exact)
                    continue;
                const R e = k == 0 ? end05 : k == 1 ? end02 : far_same;
                g[k] = seg(&list, {{e.id - 50, -2, e.x - 1}, e});
            }
            ks_xssd *r = run({{99, -1, 0.0}, {100, 2, 1.0}});
            ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, r), 1);
            ks_xss_ptseg *winner = with_exact ? g[2] : g[1];
            EXPECT_EQ(winner->xssd1->V_id, 100);
            EXPECT_EQ(chain(winner).back(), 100);
            EXPECT_EQ(chain(winner).size(), 4u);
            EXPECT_EQ(ring_members(list).size(), with_exact ? 3u : 2u) << "no new segment";
            EXPECT_EQ(chain(g[0]).size(), 2u);
            ks_db_xss_ptsegl(&list);
        } while (std::next_permutation(order.begin(), order.end()));
    }
}

TEST_F(Joining, JointsThatDoNotMatchGiveANewSegment)
{
    struct Case {
        const char *what;
        R seg_end, run_first;
    } cases[] = {
        {"beyond the distance tolerance", {10, 1, 1.5e-6}, {99, -1, 0.0}},
        {"heading back", {10, 1, 0.2e-6, -1.0}, {99, -1, 0.0}},
        {"tangential end", {10, 1, 0.2e-6, 1.0, 1}, {99, -1, 0.0}},
        {"tangential start", {99, 1, 0.0}, {99, -1, 0.0, 1.0, 1}},
        {"segment ends truly", {99, 2, 0.0}, {99, -1, 0.0}},
        {"run starts truly", {99, 1, 0.0}, {99, -2, 0.0}},
        {"undecided start", {99, 1, 0.0}, {99, -3, 0.0}},
    };
    for (const Case &c : cases) {
        ks_xss_ptseg *list = nullptr;
        ks_xss_ptseg *g = seg(&list, {{1, -2, -1.0}, c.seg_end});
        ks_xssd *r = run({c.run_first, {100, 1, 1.0}});
        ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, r), 1) << c.what;
        EXPECT_EQ(ring_members(list).size(), 2u) << c.what;
        EXPECT_NE(list, g) << c.what;
        EXPECT_EQ(list->xssd0, r) << c.what;
        EXPECT_EQ(chain(g).size(), 2u) << c.what;
        ks_db_xss_ptsegl(&list);
    }
}

TEST_F(Joining, ClosedOrCompleteRunsAlwaysStartANewSegment)
{
    ks_xss_ptseg *list = nullptr;
    ks_xss_ptseg *g = seg(&list, {{6, -1, -1.0}, {7, 1, 0.0}});
    ks_xss_ptseg *h = seg(&list, {{7, -1, 1.0}, {8, 2, 2.0}});
    // Closed: its ends share id 7, which g ends at and h starts at.
    ks_xssd *closed = run({{7, -1, 0.0}, {20, 0, 0.5}, {7, 1, 0.0}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, closed), 1);
    EXPECT_EQ(list->xssd0, closed);
    // Complete: a true start and a true end.
    ks_xssd *whole = run({{7, -2, 0.0}, {8, 2, 1.0}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, whole), 1);
    EXPECT_EQ(list->xssd0, whole);
    EXPECT_EQ(ring_members(list).size(), 4u);
    EXPECT_EQ(chain(g), (std::vector<int>{6, 7}));
    EXPECT_EQ(chain(h), (std::vector<int>{7, 8}));
    ks_db_xss_ptsegl(&list);
}

TEST_F(Joining, RunBetweenTwoSegmentsMergesThem)
{
    for (bool t_is_head : {false, true}) {
        ks_xss_ptseg *list = nullptr;
        ks_xss_ptseg *s = nullptr, *t = nullptr, *u = nullptr;
        if (t_is_head) {
            t = seg(&list, {{3, -1, 2.0}, {4, 2, 3.0}}, 30);
            u = seg(&list, {{50, -2, 9.0}, {51, 2, 9.5}});
            s = seg(&list, {{1, -2, 0.0}, {2, 1, 1.0}}, 10);
        } else {
            s = seg(&list, {{1, -2, 0.0}, {2, 1, 1.0}}, 10);
            u = seg(&list, {{50, -2, 9.0}, {51, 2, 9.5}});
            t = seg(&list, {{3, -1, 2.0}, {4, 2, 3.0}}, 30);
        }
        ks_xssd *last_of_t = t->xssd1;
        ks_xssd *r = run({{2, -1, 1.0}, {60, 0, 1.5}, {3, 1, 2.0}});
        ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, r), 1);
        // s stays the head, or replaces t as the head.
        EXPECT_EQ(list, s);
        std::vector<ks_xss_ptseg *> all = ring_members(list);
        ASSERT_EQ(all.size(), 2u);
        EXPECT_TRUE(std::find(all.begin(), all.end(), u) != all.end());
        EXPECT_EQ(chain(s), (std::vector<int>{1, 2, 2, 60, 3, 3, 4}));
        EXPECT_EQ(s->xssd1, last_of_t);
        EXPECT_EQ(s->lhsA, 10) << "s keeps its side codes";
        ks_db_xss_ptsegl(&list);
    }
}

TEST_F(Joining, AppendingAndPrepending)
{
    ks_xss_ptseg *list = nullptr;
    ks_xss_ptseg *t = seg(&list, {{5, -1, 2.0}, {6, 2, 3.0}}, 7);
    t->rhsB = 8;
    ks_xssd *t_end = t->xssd1;
    // Only precedence: the run goes before t's chain.
    ks_xssd *r = run({{4, -2, 1.0}, {5, 1, 2.0}});
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list, r), 1);
    EXPECT_EQ(t->xssd0, r);
    EXPECT_EQ(t->xssd1, t_end);
    EXPECT_EQ(chain(t), (std::vector<int>{4, 5, 5, 6}));
    EXPECT_EQ(t->lhsA, 7);
    EXPECT_EQ(t->rhsB, 8);
    // A run continuing and preceding one segment closes it: appended.
    ks_xss_ptseg *list2 = nullptr;
    ks_xss_ptseg *s = seg(&list2, {{1, -1, 0.0}, {2, 1, 1.0}});
    ks_xssd *loop = run({{2, -1, 1.0}, {1, 1, 0.0}});
    ks_xssd *loop_last = loop->prev;
    ASSERT_EQ(ks_xssdl_add_to_xss_segs(&list2, loop), 1);
    EXPECT_EQ(ring_members(list2).size(), 1u);
    EXPECT_EQ(chain(s), (std::vector<int>{1, 2, 2, 1}));
    EXPECT_EQ(s->xssd1, loop_last);
    ks_db_xss_ptsegl(&list);
    ks_db_xss_ptsegl(&list2);
}

TEST_F(Joining, RefusedSegmentLeavesRunAndListAsTheyWere)
{
    ks_xss_ptseg *list = nullptr;
    ks_xss_ptseg *g = seg(&list, {{1, -2, 0.0}, {2, 2, 1.0}});
    ks_xssd *r = run({{3, -2, 5.0}, {4, 0, 5.5}, {5, 2, 6.0}});
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const long live = static_cast<long>(mem.live());
        const int added = ks_xssdl_add_to_xss_segs(&list, r);
        if (mem.refusals() == 0) {
            EXPECT_EQ(added, 1);
            EXPECT_EQ(list->xssd0, r);
            break;
        }
        EXPECT_EQ(added, 0) << k;
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
        EXPECT_EQ(list, g) << k;
        EXPECT_EQ(g->next, g) << k;
        EXPECT_EQ(ring_ids(r), (std::vector<int>{3, 4, 5})) << k;
    }
    mem.fail_from(-1);
    ks_db_xss_ptsegl(&list);
}

TEST_F(Joining, NullAndBrokenArguments)
{
    ks_xss_ptseg *list = nullptr;
    ks_xssd *r = run({{1, -2, 0.0}, {2, 2, 1.0}});
    EXPECT_EQ(ks_xssdl_add_to_xss_segs(nullptr, r), 0);
    EXPECT_EQ(ks_xssdl_add_to_xss_segs(&list, nullptr), 0);
    EXPECT_EQ(list, nullptr);
    // A run whose links loop past its head is refused whole.
    ks_xssd *b = run({{3, -2, 0.0}, {4, 0, 1.0}, {5, 2, 2.0}});
    ks_xssd *b2 = b->next, *b3 = b2->next;
    b3->next = b2;
    EXPECT_EQ(ks_xssdl_add_to_xss_segs(&list, b), 0);
    EXPECT_EQ(list, nullptr);
    b3->next = b;
    ks_db_xssdl(&b);
    ks_db_xssdl(&r);
}

// ------------------------------------------------------------ new segment

TEST_F(Joining, NewSegmentCutsTheRunOut)
{
    ks_xssd *head = run({{1, 0}, {2, -2, 1.0}, {3, 2, 2.0}, {4, 0}, {5, 0}});
    std::vector<ks_xssd *> r = ring_members(head);
    ks_xss_ptseg *list = nullptr;
    ASSERT_EQ(ks_new_seg(&head, r[1], r[2], &list), 1);
    EXPECT_EQ(head, r[0]);
    EXPECT_EQ(ring_ids(head), (std::vector<int>{1, 4, 5}));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(chain(list), (std::vector<int>{2, 3}));
    // A run holding the head: the head moves past it.
    r[4]->s_e_i = -2;
    r[0]->s_e_i = 2;
    ASSERT_EQ(ks_new_seg(&head, r[4], r[0], &list), 1);
    EXPECT_EQ(head, r[3]);
    EXPECT_EQ(chain(list), (std::vector<int>{5, 1}));
    // last not on first's ring: nothing happens.
    ks_xssd *other = run({{9, 2}});
    EXPECT_EQ(ks_new_seg(&head, r[3], other, &list), 0);
    EXPECT_EQ(head, r[3]);
    EXPECT_EQ(ring_members(list).size(), 2u);
    EXPECT_EQ(ks_new_seg(nullptr, r[3], r[3], &list), 0);
    EXPECT_EQ(ks_new_seg(&head, r[3], r[3], nullptr), 0);
    ks_db_xssdl(&other);
    ks_db_xssdl(&head);
    ks_db_xss_ptsegl(&list);
}

TEST_F(Joining, RefusedNewSegmentPutsTheRunBack)
{
    ks_xssd *head = run({{1, 0}, {2, -2, 1.0}, {3, 2, 2.0}, {4, 0}});
    std::vector<ks_xssd *> r = ring_members(head);
    ks_xss_ptseg *list = nullptr;
    struct Cut {
        int first, last;
    } cuts[] = {{1, 2}, {3, 1}, {0, 3}};
    for (const Cut &c : cuts) {
        mem.fail_once(0);
        EXPECT_EQ(ks_new_seg(&head, r[c.first], r[c.last], &list), 0);
        EXPECT_EQ(mem.refusals(), 1);
        EXPECT_EQ(list, nullptr);
        EXPECT_EQ(head, r[0]);
        EXPECT_EQ(ring_ids(head), (std::vector<int>{1, 2, 3, 4}));
        for (ks_xssd *x : r)
            EXPECT_EQ(x->next->prev, x);
    }
    mem.fail_from(-1);
    ks_db_xssdl(&head);
}

// ------------------------------------------------------------ search

TEST_F(Joining, SegmentByStartAndEndIds)
{
    ks_xss_ptseg *list = nullptr;
    ks_xss_ptseg *g1 = seg(&list, {{10, -1}, {11, 0}, {20, 1}});
    ks_xss_ptseg *g2 = seg(&list, {{30, -1}, {31, 1}});
    ks_xss_ptseg *g3 = seg(&list, {{5, -2}, {30, -3}, {32, 0}, {40, 3}});
    ks_xss_ptseg *g4 = seg(&list, {{50, 1}, {60, -1}});
    ks_xss_ptseg *g5 = seg(&list, {{70, -1}, {71, 1}, {70, -1}, {72, 1}});
    ks_xss_ptseg *g = nullptr;
    ks_xssd *x0 = nullptr, *x1 = nullptr;
    ks_xss_pseg_f_xd0_xd1(list, 10, 20, &g, &x0, &x1);
    EXPECT_EQ(g, g1);
    EXPECT_EQ(x0, g1->xssd0);
    EXPECT_EQ(x1, g1->xssd1);
    // g2 starts at 30 but has no end 40 after it: passed over for g3.
    ks_xss_pseg_f_xd0_xd1(list, 30, 40, &g, &x0, &x1);
    EXPECT_EQ(g, g3);
    EXPECT_EQ(x0, g3->xssd0->next);
    EXPECT_EQ(x1, g3->xssd1);
    // Only the first start of an id is tried, and the end may lie later.
    ks_xss_pseg_f_xd0_xd1(list, 70, 72, &g, &x0, &x1);
    EXPECT_EQ(g, g5);
    EXPECT_EQ(x0, g5->xssd0);
    EXPECT_EQ(x1, g5->xssd1);
    struct Miss {
        int id0, id1;
    } misses[] = {
        {60, 50}, // the start is g4's last record; its end lies before it
        {20, 10}, // ends and starts swapped
        {11, 20}, // 11 is not a start
        {10, 11}, // 11 is not an end
        {31, 30}, // neither
        {99, 20},
    };
    for (const Miss &m : misses) {
        g = g1;
        x0 = x1 = g1->xssd0;
        ks_xss_pseg_f_xd0_xd1(list, m.id0, m.id1, &g, &x0, &x1);
        EXPECT_EQ(g, nullptr) << m.id0 << " " << m.id1;
        EXPECT_EQ(x0, nullptr);
        EXPECT_EQ(x1, nullptr);
    }
    ks_xss_pseg_f_xd0_xd1(nullptr, 10, 20, &g, &x0, &x1);
    EXPECT_EQ(g, nullptr);
    ks_xss_pseg_f_xd0_xd1(list, 10, 20, nullptr, nullptr, nullptr);
    // A chain looping past its start: the walk ends.
    ks_xssd *c1 = g2->xssd0->next;
    c1->next = c1;
    ks_xss_pseg_f_xd0_xd1(list, 30, 32, &g, &x0, &x1);
    EXPECT_EQ(g, nullptr);
    c1->next = g2->xssd0;
    (void)g4;
    ks_db_xss_ptsegl(&list);
}

} // namespace
