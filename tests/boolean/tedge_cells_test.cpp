// Ring lists of trimming-edge cells: adding and deleting cells, deleting the
// loops they name, dropping cells of one loop and checking lists before a
// delete.
#include <gtest/gtest.h>

#include <vector>

#include "topology/records/tedge_cells.h"
#include "ks_test.h"
#include "ring_members.h"
#include "topology_fixtures.h"

namespace {

using topotest::polygon_ring;

// The edges a list's cells name, from the head.
std::vector<ks_tedge *> named(ks_tel *list)
{
    std::vector<ks_tedge *> out;
    for (ks_tel *c : ring_members(list)) {
        EXPECT_EQ(c->next->prev, c);
        out.push_back(c->te);
    }
    return out;
}

// The edges of the loop of te along next.
std::vector<ks_tedge *> loop_of(ks_tedge *te) { return ring_members(te); }

void free_list(ks_tel **list)
{
    while (*list)
        ks_tel_delete((*list)->te, list);
}

const std::vector<std::vector<double>> kTriangle = {{0, 0}, {1, 0}, {0, 1}};
const std::vector<std::vector<double>> kSquare = {{2, 0}, {3, 0}, {3, 1}, {2, 1}};

struct TedgeCells : BalancedMemoryTest {
    ks_tedge *tri = nullptr, *sq = nullptr;
    void SetUp() override
    {
        tri = polygon_ring(kTriangle);
        sq = polygon_ring(kSquare);
    }
    void TearDown() override
    {
        ks_db_te_l(&tri);
        ks_db_te_l(&sq);
        BalancedMemoryTest::TearDown();
    }
};

TEST_F(TedgeCells, AddingGoesRightAfterTheHead)
{
    ks_tel *list = nullptr;
    const std::vector<ks_tedge *> t = loop_of(tri);
    ks_tel_add(t[0], &list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{t[0]}));
    EXPECT_EQ(list->next, list);
    ks_tel_add(t[1], &list);
    ks_tel_add(t[2], &list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{t[0], t[2], t[1]}));
    free_list(&list);
    EXPECT_EQ(mem.wrong_sizes(), 0) << "cells are freed with their own size";
}

TEST_F(TedgeCells, RefusedCellLeavesTheListUnchanged)
{
    ks_tel *list = nullptr;
    mem.fail_once(0);
    ks_tel_add(tri, &list);
    EXPECT_EQ(mem.refusals(), 1);
    EXPECT_EQ(list, nullptr);
    ks_tel_add(tri, &list);
    ks_tel_add(sq, &list);
    ks_tel *head = list;
    mem.fail_once(0);
    ks_tel_add(tri->next, &list);
    EXPECT_EQ(mem.refusals(), 1);
    EXPECT_EQ(list, head);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{tri, sq}));
    mem.fail_from(-1);
    free_list(&list);
}

TEST_F(TedgeCells, DeletingCells)
{
    ks_tel *list = nullptr;
    // Adding to an empty list and deleting the same edge empties it.
    ks_tel_add(tri, &list);
    ks_tel_delete(tri, &list);
    EXPECT_EQ(list, nullptr);
    ks_tel_delete(tri, &list);
    EXPECT_EQ(list, nullptr) << "nothing to delete in an empty list";

    // Deleting the head of two cells makes the other the head.
    ks_tel_add(tri, &list);
    ks_tel_add(sq, &list);
    ks_tel_delete(tri, &list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{sq}));
    EXPECT_EQ(list->next, list);
    EXPECT_EQ(list->prev, list);

    // An edge no cell names changes nothing; of two cells naming one edge
    // the first from the head goes.
    ks_tel_add(tri, &list);
    ks_tel_add(tri, &list);
    ks_tel_add(sq->next, &list);
    const std::vector<ks_tedge *> before = named(list);
    ks_tel_delete(tri->next, &list);
    EXPECT_EQ(named(list), before);
    ks_tel_delete(tri, &list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{sq, sq->next, tri}));
    ks_tel_delete(nullptr, &list);
    EXPECT_EQ(named(list).size(), 3u);
    free_list(&list);
}

TEST_F(TedgeCells, DeletingTheLoopsOfAList)
{
    const size_t live = mem.live();
    ks_tedge *x = polygon_ring(kTriangle), *y = polygon_ring(kSquare);
    std::vector<ks_tedge *> edges = loop_of(x);
    for (ks_tedge *te : loop_of(y))
        edges.push_back(te);
    ks_tel *list = nullptr;
    ks_tel_add(x, &list);
    ks_tel_add(y->next, &list);
    mem.forget_released();
    EXPECT_EQ(ks_tedl_del(&list), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem.live(), live) << "every edge of both loops and every cell freed";
    for (ks_tedge *te : edges) {
        size_t times = 0;
        for (const auto &r : mem.released())
            times += r.first == static_cast<void *>(te) ? 1 : 0;
        EXPECT_EQ(times, 1u) << "each edge freed once";
    }
    EXPECT_EQ(ks_tedl_del(&list), nullptr);
    EXPECT_EQ(ks_tedl_del(nullptr), nullptr);
}

TEST_F(TedgeCells, ALoopNamedByTwoCellsIsDeletedOnce)
{
    ks_tel *list = nullptr;
    ks_tel_add(tri, &list);
    ks_tel_add(tri->next->next, &list);
    ks_tel_add(tri->next, &list);
    EXPECT_EQ(ks_tedl_del(&list), nullptr);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(mem.wrong_sizes(), 0);
    tri = nullptr;
}

TEST_F(TedgeCells, CleaningKeepsTheFirstCellOfEachLoop)
{
    ks_tel *list = nullptr;
    const std::vector<ks_tedge *> t = loop_of(tri);
    ks_tel_add(t[0], &list); // head
    ks_tel_add(t[2], &list);
    ks_tel_add(t[1], &list); // list: t0, t1, t2
    ks_tes_clean(&list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{t[0]}));
    free_list(&list);

    // Cells of another loop, and of a loop of one edge, stay.
    ks_tedge *single = topotest::efx_free_edge({0, 0, 0}, {1, 0, 0});
    ks_tel_add(sq, &list);
    ks_tel_add(single, &list);
    ks_tel_add(t[1], &list);
    ks_tel_add(sq->next->next, &list);
    ks_tel_add(t[2], &list); // list: sq, t2, sq+2, t1, single
    ks_tes_clean(&list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{sq, t[2], single}));
    free_list(&list);
    topotest::efx_free_tedge(single);
}

// A broken loop whose next links run into a cycle that misses its first
// edge: cleaning ends and keeps the other cells.
TEST_F(TedgeCells, CleaningEndsOnALoopThatNeverComesBack)
{
    const std::vector<ks_tedge *> t = loop_of(sq); // s0 -> s1 -> s2 -> s3 -> s0
    t[3]->next = t[1];                             // s0 -> s1 -> s2 -> s3 -> s1 ...
    ks_tel *list = nullptr;
    ks_tel_add(t[0], &list);
    ks_tel_add(tri, &list); // list: s0, tri
    ks_tes_clean(&list);
    EXPECT_EQ(named(list), (std::vector<ks_tedge *>{t[0], tri}));
    free_list(&list);
    t[3]->next = t[0];
}

TEST_F(TedgeCells, CheckingListsBeforeADelete)
{
    ks_tel *a = nullptr, *b = nullptr;
    int result = -1;
    ks_tel_add(tri, &a);
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 0) << "empty B";
    ks_check_delete_start(&b, &a, &result);
    EXPECT_EQ(result, 0) << "empty A";

    ks_tel_add(sq, &b);
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 0) << "separate loops";

    ks_tel_add(tri->next->next, &b);
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 1) << "A's loop holds the edge of a cell of B";
    ks_tel_delete(tri->next->next, &b);

    ks_tel_add(sq, &a);
    ks_tedge *second = sq->next->next;
    ks_tedge *saved = second->prev;
    second->prev = second;
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 1) << "the first finding: sq itself is in B";
    ks_tel_delete(sq, &b);
    ks_tel_add(tri->next, &b);
    ks_tel_delete(tri, &a);
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 2) << "a broken prev link";
    second->prev = saved;
    ks_check_delete_start(&a, &b, &result);
    EXPECT_EQ(result, 0);
    free_list(&a);
    free_list(&b);
}

} // namespace
