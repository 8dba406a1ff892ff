// Point grids: cells, builders, the class operations of KS_SP_ARRAY and its
// object-file body, including malformed grids and hostile bodies.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "object/point/box.h"
#include "object/model/class_registry.h"
#include "object/file/file_io.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/point/point.h"
#include "object/point/point_grid.h"
#include "print_capture.h"

namespace {

using Bytes = std::vector<unsigned char>;

// ------------------------------------------------------------------ helpers

// Cell (i, j): i steps along unext and j along vnext from the first cell.
ks_spoint *cell(const ks_sp_array *g, int i, int j)
{
    // The walk follows vnext only down the first column and then unext along one row, so a test
    // may cut an inner vertical link without changing which cell is found. A chain that ends
    // early, or a null sp1, gives null. Most callers use the result unchecked, so their indices
    // must lie inside the cells really linked.
    ks_spoint *c = g->sp1;
    for (int k = 0; k < j && c; ++k)
        c = c->vnext;
    for (int k = 0; k < i && c; ++k)
        c = c->unext;
    return c;
}

// A grid whose point (i, j) has coordinate k equal to 100 j + 10 i + k.
ks_sp_array *numbered_grid(int nu, int nv, int dim)
{
    // The digits tell where a value belongs: coordinate 1 of point (2, 1) is 100 + 20 + 1 = 121.
    // The expected values in later tests are worked out from this formula. Only the builder's
    // failure is handled; a grid that is returned has a cell for each index the loops visit.
    ks_sp_array *g = ks_bld_sp_ary(nu, nv, dim);
    if (!g)
        return nullptr;
    for (int j = 0; j < nv; ++j)
        for (int i = 0; i < nu; ++i)
            for (int k = 0; k < dim; ++k)
                cell(g, i, j)->P[k] = 100.0 * j + 10.0 * i + k;
    return g;
}

// ks_delete takes the address of a base pointer, so the typed pointer is copied to one first and
// the caller's own variable has to be cleared by hand. In loops over a braced list it is the loop
// variable that gets cleared, and the original pointers are left dangling.
void del(ks_sp_array *&g)
{
    ks_ob *ob = g;
    ks_delete(&ob);
    g = nullptr;
}

Bytes record_name()
{
    // sizeof counts the terminating zero, so the name takes 12 bytes in the record: 11 letters and
    // the zero.
    const char name[] = "KS_SP_ARRAY";
    return Bytes(name, name + sizeof name);
}

// A grid record with the given header, `points` doubles 0.5, 1.5, ... and
// the raw box tail.
Bytes grid_record(int dim, int nu, int nv, int points, const Bytes &tail)
{
    // Nothing ties `points` to dim * nu * nv, which lets a test claim more cells than the body
    // holds. A consistent call is dim 2, nu 2, nv 1 with 4 doubles. The tail is appended unchanged
    // and has to supply the box dimension itself, even when it is 0 for no box.
    Bytes b = record_name();
    put_int(b, dim);
    put_int(b, nu);
    put_int(b, nv);
    for (int k = 0; k < points; ++k)
        put_double(b, k + 0.5);
    b.insert(b.end(), tail.begin(), tail.end());
    return b;
}

// ------------------------------------------------------------ registration

TEST(PointGridClass, IsRegisteredUnderItsId)
{
    const ks_class_record *rec = ks_get_class_record(KS_SP_ARRAY_ID);
    ASSERT_NE(rec, nullptr);
    EXPECT_STREQ(rec->name, "KS_SP_ARRAY");
    EXPECT_EQ(rec->parent, KS_GOB_ID);
    // The registered size has to equal the struct size; ks_check compares against the class
    // record, as the test with a changed size shows.
    EXPECT_EQ(rec->size, static_cast<int>(sizeof(ks_sp_array)));
    EXPECT_EQ(ks_id("KS_SP_ARRAY"), KS_SP_ARRAY_ID);
    EXPECT_EQ(ks_child(KS_SP_ARRAY_ID, KS_GOB_ID), 1);
    EXPECT_EQ(ks_child(KS_SP_ARRAY_ID, KS_POB_ID), 0);

    // ks_create goes through the registry and not through the grid builder, so this pins the state
    // of a blank record: counts of 0 and null pointers, which is also what the check accepts as an
    // empty grid.
    ks_ob *ob = ks_create(KS_SP_ARRAY_ID);
    ASSERT_NE(ob, nullptr);
    const auto *g = static_cast<ks_sp_array *>(ob);
    EXPECT_EQ(g->id, KS_SP_ARRAY_ID);
    EXPECT_EQ(g->dim, 0);
    EXPECT_EQ(g->nu, 0);
    EXPECT_EQ(g->nv, 0);
    EXPECT_EQ(g->sp1, nullptr);
    EXPECT_EQ(g->spn, nullptr);
    EXPECT_EQ(g->box, nullptr);
    EXPECT_EQ(ks_check(ob), 0) << "an empty grid is sound";
    ks_delete(&ob);
}

TEST(PointGridClass, MessageTables)
{
    // Any grid will do here, since the messages are looked up by class. Numbers below 500 are the
    // answers of the check, while those above are the answers of the comparison, printed with 500
    // taken off: 504 becomes "4: different points".
    ks_sp_array *g = ks_bld_sp_ary(1, 1, 1);
    ASSERT_NE(g, nullptr);
    EXPECT_STREQ(ks_message(g, 1), "1: The KS_SP_ARRAY object class record is corrupt.");
    EXPECT_STREQ(ks_message(g, 11), "11: ->vprev->vnext = itself");
    EXPECT_STREQ(ks_message(g, 14), "14: ->vnext->vprev != itselt");
    EXPECT_STREQ(ks_message(g, 23), "23: ->box is bad");
    // 24 is one past the last check message and 506 one past the last comparison message, so both
    // give the fallback text, which unlike the others ends in a newline.
    EXPECT_STREQ(ks_message(g, 24), "No KS_SP_ARRAY message for number 24.\n");
    EXPECT_STREQ(ks_message(g, 504), "4: different points");
    EXPECT_STREQ(ks_message(g, 505), "5: different ->box values");
    EXPECT_STREQ(ks_message(g, 506), "No KS_SP_ARRAY message for number 6.\n");
    del(g);
}

// ------------------------------------------------------------------- cells

TEST(PointGridCells, BuildLinksBothWaysAndDeleteJoinsNeighbours)
{
    // The counter sees the library's allocations and frees while it is in scope. Equal totals at
    // the end of a test mean that no block was leaked, and this is how the tests below prove
    // ownership.
    KsCountingMemory mem;
    double *p = ks_al_dbl(1);
    ks_spoint *left = ks_bld_spt(nullptr, nullptr, nullptr, nullptr, p);
    // The arguments are unext, uprev, vnext, vprev and the coordinates. Passing `left` as uprev
    // also sets left->unext, so the builder updates the neighbour and the caller need not link
    // back.
    ks_spoint *right = ks_bld_spt(nullptr, left, nullptr, nullptr, ks_al_dbl(1));
    ks_spoint *below = ks_bld_spt(nullptr, nullptr, nullptr, nullptr, nullptr);
    ks_spoint *above = ks_bld_spt(nullptr, nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(left && right && below && above);
    EXPECT_EQ(left->P, p) << "taken over, not copied";
    EXPECT_EQ(left->unext, right);
    EXPECT_EQ(right->uprev, left);

    // A middle cell linked to all four.
    ks_spoint *mid = ks_bld_spt(right, left, above, below, ks_al_dbl(1));
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(left->unext, mid);
    EXPECT_EQ(right->uprev, mid);
    EXPECT_EQ(above->vprev, mid);
    EXPECT_EQ(below->vnext, mid);

    // The second argument is the dimension of the coordinates that the cell owns. Deleting one
    // cell nulls the caller's pointer and closes the gap in both directions; otherwise the four
    // neighbours would keep pointers to freed memory.
    ks_db_spt(&mid, 1);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(left->unext, right) << "u neighbours joined";
    EXPECT_EQ(right->uprev, left);
    EXPECT_EQ(below->vnext, above) << "v neighbours joined";
    EXPECT_EQ(above->vprev, below);

    // Both a null address and the address of a null pointer are accepted and do nothing.
    ks_db_spt(nullptr, 1);
    ks_spoint *none = nullptr;
    ks_db_spt(&none, 1);

    ks_db_spt(&left, 1);
    // With no cell on the far side, the remaining neighbour gets a null link instead of a dangling
    // one.
    EXPECT_EQ(right->uprev, nullptr);
    ks_db_spt(&right, 1);
    // These cells were built without coordinates, hence dimension 0.
    ks_db_spt(&below, 0);
    ks_db_spt(&above, 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridCells, BuildGridOfZeros)
{
    KsCountingMemory mem;
    // 3 x 2 gives six cells, each with one block for the cell and one for its coordinates, which
    // makes 12 allocations.
    ks_spoint *sp1 = ks_bld_spt_n(3, 2, 2);
    ASSERT_NE(sp1, nullptr);
    EXPECT_EQ(mem.allocations(), 12) << "six cells and their coordinates";
    EXPECT_EQ(sp1->uprev, nullptr);
    EXPECT_EQ(sp1->vprev, nullptr);
    int cells = 0;
    for (ks_spoint *row = sp1; row; row = row->vnext)
        for (ks_spoint *c = row; c; c = c->unext) {
            ++cells;
            EXPECT_EQ(c->P[0], 0.0);
            EXPECT_EQ(c->P[1], 0.0);
            // The outer loop uses only the vertical links of the first column. These checks cover
            // the links of the other columns and the backward links, which the walk itself would
            // never notice.
            if (c->vprev) {
                EXPECT_EQ(c->vprev->vnext, c);
            }
            if (c->unext) {
                EXPECT_EQ(c->unext->uprev, c);
            }
        }
    EXPECT_EQ(cells, 6);
    ks_db_spt_blk(&sp1, 2);
    EXPECT_EQ(mem.allocations(), mem.frees());

    // No coordinates for dimension 0: cells only.
    ks_spoint *bare = ks_bld_spt_n(2, 2, 0);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->P, nullptr);
    ks_db_spt_blk(&bare, 0);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridCells, BuildGridOfNoCells)
{
    KsCountingMemory mem;
    // Negative counts matter as much as zero: the product of two negative counts is positive, and
    // INT_MIN times INT_MIN overflows an int, so the sign of each count has to be judged
    // separately and before anything is allocated.
    const int counts[][2] = {{0, 3}, {3, 0}, {0, 0}, {-1, 2}, {2, -1}, {INT_MIN, INT_MIN}};
    for (const auto &n : counts)
        EXPECT_EQ(ks_bld_spt_n(n[0], n[1], 2), nullptr) << n[0] << " x " << n[1];
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(PointGridCells, BlockDeleteFreesEveryCellOnce)
{
    KsCountingMemory mem;
    ks_spoint *sp1 = ks_bld_spt_n(4, 3, 3);
    ASSERT_NE(sp1, nullptr);
    // 4 x 3 = 12 cells at two blocks each. The same figure is expected from frees() below, so a
    // cell reached along both u and v must still be freed only once.
    EXPECT_EQ(mem.allocations(), 24);
    // Unlike ks_db_spt, the block delete does not null the caller's pointer. After the call sp1
    // points to freed memory and may not be followed.
    ks_spoint *kept = sp1;
    ks_db_spt_blk(&sp1, 3);
    EXPECT_EQ(mem.frees(), 24);
    EXPECT_EQ(sp1, kept) << "the caller's pointer is left as it was";

    ks_db_spt_blk(nullptr, 3);
    ks_spoint *none = nullptr;
    ks_db_spt_blk(&none, 3);

    // One column and one row are walked as well.
    ks_spoint *column = ks_bld_spt_n(1, 5, 1);
    ks_db_spt_blk(&column, 1);
    ks_spoint *row = ks_bld_spt_n(5, 1, 1);
    ks_db_spt_blk(&row, 1);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridCells, BuildFailuresKeepNothing)
{
    // 4 x 3 cells of 2 coordinates take 24 allocations; fail each in turn.
    for (long budget = 0; budget < 24; ++budget) {
        // A new counter in each pass starts both totals at zero. fail_from(budget) lets that many
        // allocations succeed and refuses the later ones, so the loop hits each point at which the
        // half-built grid has to be undone. Refused requests are not counted, or the totals could
        // not match at budget 0.
        KsCountingMemory mem;
        mem.fail_from(budget);
        EXPECT_EQ(ks_bld_spt_n(4, 3, 2), nullptr) << budget;
        EXPECT_EQ(mem.allocations(), mem.frees()) << budget;
    }
    KsCountingMemory mem;
    // A budget of exactly 24 is enough, which confirms that the loop above stopped at the last
    // allocation the builder makes.
    mem.fail_from(24);
    ks_spoint *sp1 = ks_bld_spt_n(4, 3, 2);
    ASSERT_NE(sp1, nullptr);
    ks_db_spt_blk(&sp1, 2);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ------------------------------------------------------------------- grids

TEST(PointGridBuild, ThreeByTwoOfPlanePoints)
{
    KsCountingMemory mem;
    ks_sp_array *g = ks_bld_sp_ary(3, 2, 2);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->id, KS_SP_ARRAY_ID);
    EXPECT_EQ(g->dim, 2);
    EXPECT_EQ(g->nu, 3);
    EXPECT_EQ(g->nv, 2);
    EXPECT_EQ(g->box, nullptr);
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i) {
            ks_spoint *c = cell(g, i, j);
            ASSERT_NE(c, nullptr);
            EXPECT_EQ(c->P[0], 0.0);
            EXPECT_EQ(c->P[1], 0.0);
        }
    EXPECT_EQ(g->spn, cell(g, 2, 1)) << "third cell of the second row";
    EXPECT_EQ(g->sp1->vprev, nullptr);
    EXPECT_EQ(g->sp1->uprev, nullptr);
    EXPECT_EQ(g->spn->unext, nullptr);
    EXPECT_EQ(g->spn->vnext, nullptr);
    EXPECT_EQ(ks_check(g), 0);
    // The points are not exposed as sub-objects: the count is 0 and index 0 gives null although
    // the grid has six cells. Code that needs the points must follow the links from sp1.
    EXPECT_EQ(ks_count(g), 0);
    EXPECT_EQ(ks_dim(g), 2);
    EXPECT_EQ(ks_next(g), nullptr);
    EXPECT_EQ(ks_prev(g), nullptr);
    EXPECT_EQ(ks_owner(g), nullptr);
    EXPECT_EQ(ks_index(g, 0), nullptr);
    // The typed delete clears the caller's pointer itself, so the second call below sees null and
    // does nothing.
    ks_db_sp_ary(&g);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
    ks_db_sp_ary(&g);
    ks_db_sp_ary(nullptr);
}

TEST(PointGridBuild, EmptyGrids)
{
    KsCountingMemory mem;
    struct Case {
        int nu, nv, dim, check;
    };
    // The builder stores the counts as given, makes no cells and still returns a record; judging
    // the counts is left to ks_check. For example 0 x 4 is built but answers 6, since a grid may
    // have no columns only if it has no rows either, and a negative dimension answers 2 even with
    // no cells.
    const Case cases[] = {{0, 0, 3, 0}, {0, 4, 2, 6}, {4, 0, 2, 5}, {-1, 2, 2, 3}, {2, -1, 2, 4},
                          {0, 0, -1, 2}};
    for (const Case &c : cases) {
        ks_sp_array *g = ks_bld_sp_ary(c.nu, c.nv, c.dim);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->sp1, nullptr);
        EXPECT_EQ(g->spn, nullptr);
        EXPECT_EQ(g->nu, c.nu);
        EXPECT_EQ(g->nv, c.nv);
        EXPECT_EQ(ks_check(g), c.check) << c.nu << " x " << c.nv << " dim " << c.dim;
        EXPECT_EQ(ks_count(g), 0);
        del(g);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridBuild, CountIsZeroWhateverTheSize)
{
    const int sizes[][2] = {{0, 0}, {1, 1}, {7, 5}, {40, 30}};
    for (const auto &n : sizes) {
        ks_sp_array *g = ks_bld_sp_ary(n[0], n[1], 3);
        EXPECT_EQ(ks_count(g), 0);
        del(g);
    }
}

TEST(PointGridBuild, MemoryFailuresGiveNullAndKeepNothing)
{
    // The record, then 2 x 2 cells with coordinates: 9 allocations.
    for (long budget = 0; budget < 9; ++budget) {
        // Budget 0 refuses the record itself; budgets 1 to 8 refuse one of the eight blocks for
        // the four cells, when the record and the earlier cells have to be given back.
        KsCountingMemory mem;
        mem.fail_from(budget);
        EXPECT_EQ(ks_bld_sp_ary(2, 2, 1), nullptr) << budget;
        EXPECT_EQ(mem.allocations(), mem.frees()) << budget;
    }
}

TEST(PointGridBuild, SizeCountsRecordCellsCoordinatesAndBox)
{
    ks_sp_array *g = numbered_grid(4, 3, 3);
    // 4 x 3 = 12 cells, each counted with its struct and three doubles. The box is left out
    // because none has been made yet; the ks_box call below makes it, and the size then grows by
    // ks_box_size.
    const long bare = static_cast<long>(sizeof(ks_sp_array)) +
                      12 * static_cast<long>(sizeof(ks_spoint) + 3 * sizeof(double));
    EXPECT_EQ(ks_size(g), bare);
    ASSERT_NE(ks_box(g), nullptr);
    EXPECT_EQ(ks_size(g), bare + ks_box_size(g->box, 3));
    del(g);

    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 2);
    EXPECT_EQ(ks_size(empty), static_cast<long>(sizeof(ks_sp_array)));
    del(empty);
}

// ----------------------------------------------------------------- check

// Mutations of a sound 3 x 3 grid of 2-D points, the answer of the check and
// the numbers check_debug prints.
struct CheckCase {
    // Printed with a failing expectation to tell the table rows apart.
    const char *what;
    std::function<void(ks_sp_array *)> mutate;
    // The first number that the debug run prints, or 0 for a sound grid: the check stops at its
    // first finding, while the debug run goes on and may print further numbers caused by the same
    // mutation.
    int check;
    std::vector<int> debug;
};

// Saves the record and every cell's links so that a mutated grid can be put
// back and deleted soundly.
class GridSnapshot {
public:
    // Take the snapshot before mutating, because it finds the cells through the links. The copies
    // are shallow: the coordinate pointers are saved, but the coordinates are not. The box pointer
    // in the record is the one held at this moment, so a box made later is unknown to restore().
    explicit GridSnapshot(ks_sp_array *g) : g_(g), record_(*g)
    {
        for (ks_spoint *row = g->sp1; row; row = row->vnext)
            for (ks_spoint *c = row; c; c = c->unext)
                cells_.push_back({c, *c});
    }
    // Values go back to the saved addresses without following any link, so this works however
    // badly the links are broken, as long as no cell has been freed in between.
    void restore()
    {
        *g_ = record_;
        for (auto &s : cells_)
            *s.first = s.second;
    }

private:
    ks_sp_array *g_;
    ks_sp_array record_;
    // Each entry pairs a cell's address with a copy of its contents. The address is needed because
    // a mutated grid may no longer lead to the cell.
    std::vector<std::pair<ks_spoint *, ks_spoint>> cells_;
};

TEST(PointGridCheck, MalformedGrids)
{
    // Each mutation starts from a new sound grid. Claiming 4 rows when 3 are held prints 22 once
    // for the grid and then 13 for each of the three cells of the real top row, which is now taken
    // for an inner row and has no vnext. Claiming a fourth column prints 19 and 21 once for each
    // of the three rows.
    const CheckCase cases[] = {
        {"sound", [](ks_sp_array *) {}, 0, {}},
        {"dim < 0", [](ks_sp_array *g) { g->dim = -1; }, 2, {2}},
        {"nu < 0", [](ks_sp_array *g) { g->nu = -1; }, 3, {3}},
        {"nv < 0", [](ks_sp_array *g) { g->nv = -2; }, 4, {4}},
        {"nu > 0, nv 0", [](ks_sp_array *g) { g->nv = 0; }, 5, {5}},
        {"nu 0, nv > 0", [](ks_sp_array *g) { g->nu = 0; }, 6, {6, 7}},
        {"nu = nv = 0 with cells", [](ks_sp_array *g) { g->nu = g->nv = 0; }, 7, {7}},
        {"nu = nv = 0 with spn only",
         [](ks_sp_array *g) {
             // Only sp1 is cleared, so spn alone must be enough for the check to say that an empty
             // grid still holds cells.
             g->nu = g->nv = 0;
             g->sp1 = nullptr;
         },
         7,
         {7}},
        {"claims a row more than it holds", [](ks_sp_array *g) { g->nv = 4; }, 22,
         {22, 13, 13, 13}},
        {"claims a column more than it holds", [](ks_sp_array *g) { g->nu = 4; }, 19,
         {19, 21, 19, 21, 19, 21}},
        {"left cell with uprev", [](ks_sp_array *g) { cell(g, 0, 1)->uprev = cell(g, 0, 0); }, 8,
         {8, 15}},
        {"bottom cell with vprev", [](ks_sp_array *g) { cell(g, 1, 0)->vprev = cell(g, 1, 1); }, 9,
         {9}},
        {"top cell with vnext", [](ks_sp_array *g) { cell(g, 1, 2)->vnext = cell(g, 1, 0); }, 12,
         {12}},
        {"inner cell without vnext", [](ks_sp_array *g) { cell(g, 1, 1)->vnext = nullptr; }, 13,
         {13, 11}},
        {"inner cell without vprev", [](ks_sp_array *g) { cell(g, 1, 1)->vprev = nullptr; }, 14,
         {14, 10}},
        {"vnext not mirrored", [](ks_sp_array *g) { cell(g, 1, 1)->vnext = cell(g, 2, 2); }, 14,
         {14, 11}},
        {"uprev missing", [](ks_sp_array *g) { cell(g, 1, 0)->uprev = nullptr; }, 20, {20, 16}},
        {"uprev not mirrored", [](ks_sp_array *g) { cell(g, 2, 0)->uprev = cell(g, 0, 0); }, 20,
         {20, 17}},
        {"right cell with unext", [](ks_sp_array *g) { cell(g, 2, 0)->unext = cell(g, 0, 1); }, 18,
         {18}},
        {"row cut short", [](ks_sp_array *g) { cell(g, 1, 1)->unext = nullptr; }, 19, {19, 21}},
        {"unext not mirrored", [](ks_sp_array *g) { cell(g, 0, 2)->unext = cell(g, 2, 2); }, 20,
         {20, 19, 21}},
        {"stale box",
         [](ks_sp_array *g) {
             // ks_boxdel marks an existing box as stale and makes none, so a box has to be
             // computed first for the check to have something to reject.
             ks_box(g);
             ks_boxdel(g);
         },
         23,
         {23}},
    };
    for (const CheckCase &c : cases) {
        ks_sp_array *g = numbered_grid(3, 3, 2);
        ASSERT_NE(g, nullptr);
        // The snapshot has to come before the mutation, as it reads the grid through its links.
        GridSnapshot snap(g);
        c.mutate(g);
        EXPECT_EQ(ks_check(g), c.check) << c.what;
        // -1 is neither of the expected answers, so a run that never sets the answer is noticed.
        // The debug run answers 100 when it has printed any number and 0 when it has printed none.
        int answer = -1;
        EXPECT_EQ(debug_numbers(g, 1, &answer, "  "), c.debug) << c.what;
        EXPECT_EQ(answer, c.debug.empty() ? 0 : 100) << c.what;
        // The stale box case makes its box after the snapshot, and restore() would overwrite the
        // pointer with the saved null and leak the box. It is carried across the restore so that
        // the delete frees it.
        ks_mmbox *box = g->box;
        snap.restore();
        g->box = box;
        del(g);
    }
}

TEST(PointGridCheck, GridHoldingTwoRowsButClaimingThree)
{
    ks_sp_array *g = numbered_grid(3, 2, 1);
    // Only the count changes and the links stay sound, so the mismatch can show only when the rows
    // are counted. The true count is put back before the delete.
    g->nv = 3;
    EXPECT_EQ(ks_check(g), 22);
    g->nv = 2;
    del(g);
}

TEST(PointGridCheck, SecondRowLackingItsLastCell)
{
    ks_sp_array *g = numbered_grid(3, 2, 1);
    // Kept because the cell can no longer be reached along its row once the link is cut, and the
    // same cell has to be linked again before the delete.
    ks_spoint *last = cell(g, 2, 1);
    cell(g, 1, 1)->unext = nullptr; // the row ends one cell early
    EXPECT_EQ(ks_check(g), 19);
    cell(g, 1, 1)->unext = last;
    EXPECT_EQ(ks_check(g), 0);
    del(g);
}

TEST(PointGridCheck, CorruptClassRecord)
{
    ks_sp_array *g = numbered_grid(2, 2, 1);
    // This is the live record that ks_check reads, shared by all tests in the process. The size
    // must be put back whatever the result, which is why the checks in between are EXPECT and not
    // ASSERT: a fatal failure would leave the registry changed for the tests that follow.
    ks_class_record *rec = ks_get_class_record(KS_SP_ARRAY_ID);
    const int size = rec->size;
    rec->size = size + 8;
    EXPECT_EQ(ks_check(g), 1);
    int answer = 0;
    EXPECT_EQ(debug_numbers(g, 1, &answer, "  "), std::vector<int>{1});
    EXPECT_EQ(answer, 100);
    rec->size = size;
    EXPECT_EQ(ks_check(g), 0);
    del(g);
}

// ---------------------------------------------------------- copy, compare

TEST(PointGridCompare, Results)
{
    ks_sp_array *a = numbered_grid(3, 2, 2);
    ks_sp_array *b = numbered_grid(3, 2, 2);
    EXPECT_EQ(ks_compare(a, b), 0);

    // The coordinate is 121, so adding 1e-3 is well outside the tolerance, while the nextafter
    // step below moves it by a single representable value and still counts as equal.
    cell(b, 2, 1)->P[1] += 1e-3;
    EXPECT_EQ(ks_compare(a, b), 504);
    cell(b, 2, 1)->P[1] = std::nextafter(cell(a, 2, 1)->P[1], 1e9);
    EXPECT_EQ(ks_compare(a, b), 0) << "within the relative equality of points";

    ks_sp_array *dim3 = numbered_grid(3, 2, 3);
    ks_sp_array *wide = numbered_grid(4, 2, 2);
    ks_sp_array *tall = numbered_grid(3, 3, 2);
    // The shape is compared before the points: 501 stands for a different dimension, 502 for nu
    // and 503 for nv. The points can only be paired off once all three agree.
    EXPECT_EQ(ks_compare(a, dim3), 501);
    EXPECT_EQ(ks_compare(a, wide), 502);
    EXPECT_EQ(ks_compare(a, tall), 503);

    // Boxes are not compared.
    ASSERT_NE(ks_box(a), nullptr);
    EXPECT_EQ(ks_compare(a, b), 0);

    ks_sp_array *e1 = ks_bld_sp_ary(0, 0, 2), *e2 = ks_bld_sp_ary(0, 0, 2);
    EXPECT_EQ(ks_compare(e1, e2), 0);
    for (ks_sp_array *g : {a, b, dim3, wide, tall, e1, e2})
        del(g);
}

TEST(PointGridCopy, DeepCopyWithoutBox)
{
    KsCountingMemory mem;
    ks_sp_array *g = numbered_grid(4, 3, 2);
    // The original gets a box so that the null box of the copy shows that the box is dropped and
    // not just absent.
    ASSERT_NE(ks_box(g), nullptr);
    auto *c = static_cast<ks_sp_array *>(ks_copy(g));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(ks_compare(g, c), 0);
    EXPECT_EQ(ks_check(c), 0);
    EXPECT_EQ(c->box, nullptr);
    EXPECT_EQ(c->spn, cell(c, 3, 2));
    EXPECT_NE(c->sp1, g->sp1);
    EXPECT_NE(c->sp1->P, g->sp1->P);
    // Point (3, 2), coordinate 1: 200 + 30 + 1 = 231.
    EXPECT_EQ(cell(c, 3, 2)->P[1], 231.0);
    cell(g, 0, 0)->P[0] = -5;
    EXPECT_EQ(cell(c, 0, 0)->P[0], 0.0) << "the copy owns its coordinates";

    ks_sp_array *e = ks_bld_sp_ary(0, 0, 3);
    // An empty grid copies to an empty grid and keeps its dimension. Its null sp1 is therefore no
    // sign of a failed copy; only a null result is.
    auto *ec = static_cast<ks_sp_array *>(ks_copy(e));
    ASSERT_NE(ec, nullptr);
    EXPECT_EQ(ec->dim, 3);
    EXPECT_EQ(ec->sp1, nullptr);
    EXPECT_EQ(ks_compare(e, ec), 0);
    for (ks_sp_array *x : {g, c, e, ec})
        del(x);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridCopy, MemoryFailuresGiveNull)
{
    ks_sp_array *g = numbered_grid(2, 2, 2);
    for (long budget = 0; budget < 9; ++budget) {
        // The counter starts after the source grid is built, so it sees only the copy: one record
        // and 2 x 2 cells of two blocks, 9 in all.
        KsCountingMemory mem;
        mem.fail_from(budget);
        EXPECT_EQ(ks_copy(g), nullptr) << budget;
        EXPECT_EQ(mem.allocations(), mem.frees()) << budget;
    }
    del(g);
}

// ------------------------------------------------------------------ print

TEST(PointGridPrint, Levels)
{
    ks_sp_array *g = ks_bld_sp_ary(3, 2, 1);
    // Indexed [j][i], so the second group is the top row and is printed first. Numbers show six
    // significant digits, which turns 123456789 into 1.23457e+08.
    const double values[2][3] = {{1, 2.5, -3}, {4, 5e-7, 123456789}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 3; ++i)
            cell(g, i, j)->P[0] = values[j][i];
    const std::string head = "spary pointer: <p>\n"
                             "->dim          1\n"
                             "->nu           3\n"
                             "->nv           2\n";
    {
        // Each level is captured in its own block so that one capture ends before the next begins.
        // masked() puts the marker in place of the pointer value, which differs from run to run.
        PrintCapture out;
        EXPECT_EQ(ks_print(g, 0), 0);
        EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n");
    }
    {
        PrintCapture out;
        EXPECT_EQ(ks_print(g, 1), 0);
        EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n" + head);
    }
    {
        PrintCapture out;
        EXPECT_EQ(ks_print(g, 2), 0);
        EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n" + head +
                                          "         4      5e-07 1.23457e+08 \n"
                                          "\n"
                                          "         1        2.5         -3 \n"
                                          "     (->sp1)\n")
            << "top row first";
    }
    // The earlier prints showed no box lines, so printing does not compute a box; it shows one
    // only once it exists, and does so from level 1 on.
    ASSERT_NE(ks_box(g), nullptr);
    {
        PrintCapture out;
        EXPECT_EQ(ks_print(g, 1), 0);
        EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n" + head +
                                          "bounding box min         -3\n"
                                          "             max 1.23457e+08\n");
    }
    del(g);
}

TEST(PointGridPrint, OneLinePerCoordinate)
{
    // Each row of the grid takes as many lines as there are dimensions. The top row holds the
    // points (100, 101) and (110, 111), so its first line is 100 110 and its second 101 111, with
    // a blank line before the next row.
    ks_sp_array *g = numbered_grid(2, 2, 2);
    PrintCapture out;
    EXPECT_EQ(ks_print(g, 3), 0);
    EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n"
                                  "spary pointer: <p>\n"
                                  "->dim          2\n"
                                  "->nu           2\n"
                                  "->nv           2\n"
                                  "       100        110 \n"
                                  "       101        111 \n"
                                  "\n"
                                  "         0         10 \n"
                                  "         1         11 \n"
                                  "     (->sp1)\n");
    del(g);
}

TEST(PointGridPrint, UnreachableTopRow)
{
    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 2);
    {
        PrintCapture out;
        // The -1 comes only after the header has been printed, so a caller may find partial output
        // together with a failure.
        EXPECT_EQ(ks_print(empty, 2), -1) << "an empty grid has no top row";
        EXPECT_EQ(out.masked("<p>"), "CLASS: KS_SP_ARRAY\n"
                                      "spary pointer: <p>\n"
                                      "->dim          2\n"
                                      "->nu           0\n"
                                      "->nv           0\n");
    }
    ks_sp_array *g = numbered_grid(2, 2, 1);
    // The climb to the claimed third row runs off the end of the first column, which must give -1
    // and not a null dereference.
    g->nv = 3;
    {
        PrintCapture out;
        EXPECT_EQ(ks_print(g, 2), -1);
    }
    g->nv = 2;
    del(g);
    del(empty);
}

// ------------------------------------------------------------ object file

TEST(PointGridFile, BodyBytes)
{
    // The body is dim, nu, nv, the points row by row and an int that is 0 for no box or else the
    // dimension of the box.
    ks_sp_array *g = ks_bld_sp_ary(2, 1, 1);
    cell(g, 0, 0)->P[0] = 1.0;
    cell(g, 1, 0)->P[0] = -2.0;
    MemoryStream ms;
    EXPECT_EQ(ks_write(g, ms.stream()), 0);
    Bytes expected = record_name();
    put_int(expected, 1);
    put_int(expected, 2);
    put_int(expected, 1);
    put_double(expected, 1.0);
    put_double(expected, -2.0);
    put_int(expected, 0);
    EXPECT_EQ(hex(ms.bytes()), hex(expected)) << "dim, nu, nv, points, no box";

    // With a box: its dimension, min and max.
    ASSERT_NE(ks_box(g), nullptr);
    MemoryStream boxed;
    EXPECT_EQ(ks_write(g, boxed.stream()), 0);
    // Drops the final 4-byte 0 that said there is no box. What replaces it is the dimension 1,
    // then min -2 and max 1, taken from the two points 1 and -2.
    expected.resize(expected.size() - 4);
    put_int(expected, 1);
    put_double(expected, -2.0);
    put_double(expected, 1.0);
    EXPECT_EQ(hex(boxed.bytes()), hex(expected));
    del(g);
}

TEST(PointGridFile, RoundTripThroughBuffer)
{
    KsCountingMemory mem;
    // The shapes include a single point, a single column and a single row, where the reader has no
    // neighbours to link in one or both directions.
    const int shapes[][3] = {{1, 1, 1}, {3, 2, 2}, {4, 3, 3}, {1, 5, 2}, {6, 1, 4}};
    for (const auto &s : shapes) {
        for (bool with_box : {false, true}) {
            ks_sp_array *g = numbered_grid(s[0], s[1], s[2]);
            if (with_box) {
                ASSERT_NE(ks_box(g), nullptr);
            }
            // The caller owns the buffer and frees it with ks_db_databuffer. The grid read back
            // does not depend on it for its own storage, which is deleted separately.
            ks_databuffer *buf = ks_write_buffer(g);
            ASSERT_NE(buf, nullptr);
            auto *back = static_cast<ks_sp_array *>(ks_read_buffer(buf));
            ASSERT_NE(back, nullptr);
            EXPECT_EQ(ks_id_object(back), KS_SP_ARRAY_ID);
            EXPECT_EQ(ks_compare(g, back), 0);
            EXPECT_EQ(ks_check(back), 0);
            EXPECT_EQ(back->spn, cell(back, s[0] - 1, s[1] - 1)) << "spn at the far corner";
            EXPECT_EQ(back->spn->P[0], g->spn->P[0]);
            if (with_box) {
                ASSERT_NE(back->box, nullptr);
                EXPECT_EQ(ks_box_compare(g->box, back->box, s[2]), 0);
                EXPECT_EQ(back->box->min[0], g->box->min[0]);
                EXPECT_EQ(back->box->max[s[2] - 1], g->box->max[s[2] - 1]);
            } else {
                EXPECT_EQ(back->box, nullptr);
            }
            ks_db_databuffer(&buf);
            del(back);
            del(g);
        }
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridFile, RecordsFollowingAGridAreReadInTurn)
{
    ks_sp_array *a = numbered_grid(2, 3, 2);
    ks_sp_array *b = numbered_grid(3, 1, 1);
    // Only the first grid has a box, so its record is longer than dim, nu and nv alone would tell.
    // A reader that misjudged the tail would start the second record at the wrong byte.
    ASSERT_NE(ks_box(a), nullptr);
    MemoryStream ms;
    ASSERT_EQ(ks_write(a, ms.stream()), 0);
    ASSERT_EQ(ks_write(b, ms.stream()), 0);
    ks_ob *ra = ks_read(ms.stream());
    ks_ob *rb = ks_read(ms.stream());
    EXPECT_EQ(ks_compare(a, ra), 0);
    EXPECT_EQ(ks_compare(b, rb), 0);
    // The reader takes exactly the bytes of its record and reads nothing ahead, which is what
    // allows records to follow each other in one stream.
    EXPECT_EQ(ms.position(), ms.bytes().size());
    EXPECT_EQ(ks_read(ms.stream()), nullptr) << "end of stream";
    for (ks_ob *ob : {static_cast<ks_ob *>(a), static_cast<ks_ob *>(b), ra, rb})
        ks_delete(&ob);
}

TEST(PointGridFile, WriteRefusals)
{
    // One stream serves all the refusals, so the later check that it is empty covers every refused
    // write above it.
    MemoryStream ms;
    const int shapes[][3] = {{0, 0, 2}, {2, 2, 0}, {0, 3, 1}, {3, 0, 1}, {-1, 2, 1}};
    for (const auto &s : shapes) {
        ks_sp_array *g = ks_bld_sp_ary(s[0], s[1], s[2]);
        EXPECT_EQ(ks_write(g, ms.stream()), -1) << s[0] << " x " << s[1] << " dim " << s[2];
        del(g);
    }

    ks_sp_array *g = numbered_grid(3, 2, 2);
    g->nu = 4; // a row ends early
    EXPECT_EQ(ks_write(g, ms.stream()), -1);
    g->nu = 3;
    g->nv = 3; // the top row is missing
    EXPECT_EQ(ks_write(g, ms.stream()), -1);
    g->nv = 2;
    // Kept so that the block can be put back; otherwise the delete could not free it.
    double *P = cell(g, 1, 1)->P;
    cell(g, 1, 1)->P = nullptr; // a point without coordinates
    EXPECT_EQ(ks_write(g, ms.stream()), -1);
    cell(g, 1, 1)->P = P;
    EXPECT_TRUE(ms.bytes().empty()) << "every cell is checked before the first byte";
    EXPECT_EQ(ks_write(g, ms.stream()), 0);
    del(g);
}

// What the reader refuses, the writer refuses too, writing nothing; what the
// reader takes, the writer writes and it reads back equal.
TEST(PointGridFile, WriterAndReaderRefuseTheSameGrids)
{
    const double nan = std::nan(""), inf = INFINITY;
    struct Case {
        // `value` goes into the first coordinate of the second point and `box_corner` into max[0]
        // of the box. Each refused case has just one fault, so the refusal can be traced to it.
        const char *what;
        int dim;
        double value, box_corner;
        bool readable;
    };
    const Case cases[] = {
        {"dim at the read limit", KS_POINT_MAX_READ_DIM, 3, 3, true},
        {"dim above the read limit", KS_POINT_MAX_READ_DIM + 1, 3, 3, false},
        {"NaN coordinate", 2, nan, 3, false},
        {"infinite coordinate", 2, -inf, 3, false},
        {"infinite box corner", 2, 3, inf, false},
    };
    KsCountingMemory mem;
    for (const Case &c : cases) {
        ks_sp_array *g = ks_bld_sp_ary(2, 1, c.dim);
        ASSERT_NE(g, nullptr) << c.what;
        cell(g, 1, 0)->P[0] = c.value;
        // A box is made only if the coordinate is finite, which leaves the NaN and infinity cases
        // to fail on the coordinate alone. For the value 3 the computed max[0] is already 3, so
        // writing the corner 3 changes nothing; only the infinite corner spoils the box.
        if (std::isfinite(c.value))
            ks_box(g)->max[0] = c.box_corner;
        MemoryStream written;
        EXPECT_EQ(ks_write(g, written.stream()), c.readable ? 0 : -1) << c.what;
        if (c.readable) {
            ks_ob *back = ks_read(written.stream());
            ASSERT_NE(back, nullptr) << c.what;
            EXPECT_EQ(ks_compare(g, back), 0) << c.what;
            ks_delete(&back);
        } else {
            EXPECT_TRUE(written.bytes().empty()) << c.what;
        }
        // The body is put together by hand because the writer refuses these grids and so cannot
        // supply the bytes for the reader. The layout is the header, two points, the box
        // dimension, then min and max.
        FileBytes body;
        body.name("KS_SP_ARRAY").i(c.dim).i(2).i(1);
        for (int i = 0; i < 2; ++i)
            for (int k = 0; k < c.dim; ++k)
                body.d(i == 1 && k == 0 ? c.value : 0);
        body.i(c.dim);
        for (int k = 0; k < c.dim; ++k)
            body.d(0);
        for (int k = 0; k < c.dim; ++k)
            body.d(k == 0 ? c.box_corner : 0);
        MemoryStream hand(body.b);
        ks_ob *read = ks_read(hand.stream());
        EXPECT_EQ(read != nullptr, c.readable) << c.what;
        // In the refused cases `read` is null, and ks_delete accepts that.
        ks_delete(&read);
        del(g);
    }
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridFile, ShortWritesFailAtEveryByte)
{
    ks_sp_array *g = numbered_grid(2, 2, 2);
    ASSERT_NE(ks_box(g), nullptr);
    size_t full = 0;
    {
        MemoryStream ms;
        ASSERT_EQ(ks_write(g, ms.stream()), 0);
        full = ms.bytes().size();
    }
    // 12 bytes of name, three 4-byte ints, 8 doubles of points, the 4-byte box dimension and 4
    // doubles of box: 12 + 12 + 64 + 4 + 32 = 124.
    EXPECT_EQ(full, 12u + 12 + 8 * 8 + 4 + 2 * 2 * 8);
    for (size_t limit = 0; limit < full; ++limit) {
        MemoryStream ms;
        // The stream takes `limit` bytes and refuses the rest, so each length from 0 to 123 is
        // tried and no failed write may be reported as a success.
        ms.fail_after(static_cast<long>(limit));
        EXPECT_NE(ks_write(g, ms.stream()), 0) << "limit " << limit;
    }
    // In particular a box record that cannot be written fails the record.
    MemoryStream ms;
    ms.fail_after(static_cast<long>(full - 1));
    EXPECT_EQ(ks_write(g, ms.stream()), -1);
    del(g);
}

TEST(PointGridFile, TruncatedBodiesFailCleanly)
{
    ks_sp_array *g = numbered_grid(3, 2, 2);
    ASSERT_NE(ks_box(g), nullptr);
    MemoryStream whole;
    ASSERT_EQ(ks_write(g, whole.stream()), 0);
    // The bytes are copied out once, and each pass below reads a prefix of them. The 3 x 2 grid
    // has 12 + 12 + 96 + 4 + 32 = 156 bytes, so the cuts fall inside the name, the header, the
    // points and the box in turn.
    const Bytes bytes = whole.bytes();
    del(g);
    // From one byte on: the empty stream is the reader's own end-of-stream case.
    for (size_t len = 1; len < bytes.size(); ++len) {
        KsCountingMemory mem;
        MemoryStream ms(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(len)));
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << "length " << len;
        EXPECT_EQ(mem.allocations(), mem.frees()) << "length " << len;
    }
    KsCountingMemory mem;
    MemoryStream ms(bytes);
    ks_ob *ob = ks_read(ms.stream());
    ASSERT_NE(ob, nullptr);
    // The complete body reads to its last byte, which shows that the failures above came from the
    // cuts and not from the record.
    EXPECT_EQ(ms.position(), bytes.size());
    ks_delete(&ob);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridFile, HostileBodiesFailCleanly)
{
    struct Case {
        const char *what;
        Bytes bytes;
        // A bound of 1 allows the record only: bad header values must be refused before any cell
        // is made. Where the counts pass but the data runs out, the bound grows with the points
        // really present.
        long max_allocations; // the reader may not allocate more than this
    };
    const Bytes no_box = int_bytes(0);
    Bytes box1 = int_bytes(1);
    put_double(box1, 0.0);
    put_double(box1, 1.0);
    // Dimension 3 with its three min and three max values, complete in itself but wrong for the
    // 2-D grids it is attached to.
    Bytes box3 = int_bytes(3);
    for (int k = 0; k < 6; ++k)
        put_double(box3, k);
    // The reader must build cells as the points arrive and not reserve nu * nv of them at once.
    // The grid of 2^20 x 2^20 holds 8 doubles, that is four 2-D points: one record, four cells of
    // two blocks, and one more block begun for the fifth point before the end is noticed. A box of
    // the wrong dimension must be refused before any of its three blocks is allocated.
    const Case cases[] = {
        {"dim 0", grid_record(0, 2, 2, 0, no_box), 1},
        {"nu 0", grid_record(2, 0, 2, 0, no_box), 1},
        {"nv 0", grid_record(2, 2, 0, 0, no_box), 1},
        {"negative dim", grid_record(-2, 2, 2, 8, no_box), 1},
        {"negative nu", grid_record(2, -2, 2, 8, no_box), 1},
        {"negative nv", grid_record(2, 2, INT_MIN, 8, no_box), 1},
        {"huge dim", grid_record(INT_MAX, 1, 1, 4, no_box), 1},
        {"dim beyond the point limit", grid_record(2000, 1, 1, 4, no_box), 1},
        {"counts beyond any memory", grid_record(1, INT_MAX, INT_MAX, 4, no_box), 1},
        {"huge grid with four points", grid_record(2, 1 << 20, 1 << 20, 8, no_box), 1 + 2 * 4 + 1},
        {"a full row short", grid_record(1, 3, 1 << 30, 3, no_box), 1 + 2 * 3 + 1},
        {"box of another dimension", grid_record(2, 2, 1, 4, box3), 1 + 2 * 2},
        {"box of a smaller dimension", grid_record(2, 2, 1, 4, box1), 1 + 2 * 2},
        {"negative box dimension", grid_record(2, 2, 1, 4, int_bytes(-1)), 1 + 2 * 2},
        {"box record missing", grid_record(2, 2, 1, 4, {}), 1 + 2 * 2},
        {"box doubles missing", grid_record(2, 2, 1, 4, int_bytes(2)), 1 + 2 * 2 + 3},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        MemoryStream ms(c.bytes);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        EXPECT_LE(mem.allocations(), c.max_allocations) << c.what;
    }

    // The same bodies with sound counts are read.
    Bytes box2 = int_bytes(2);
    // Min (0.5, 1.5) and max (2.5, 3.5), which is the true box of the two points that grid_record
    // writes here, so the check passes with it.
    for (double v : {0.5, 1.5, 2.5, 3.5})
        put_double(box2, v);
    for (const Bytes &tail : {no_box, box2}) {
        KsCountingMemory mem;
        MemoryStream ms(grid_record(2, 2, 1, 4, tail));
        ks_ob *ob = ks_read(ms.stream());
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(ks_check(ob), 0);
        ks_delete(&ob);
        EXPECT_EQ(mem.allocations(), mem.frees());
    }
}

TEST(PointGridFile, ReadMemoryFailuresKeepNothing)
{
    ks_sp_array *g = numbered_grid(2, 2, 2);
    ASSERT_NE(ks_box(g), nullptr);
    MemoryStream whole;
    ASSERT_EQ(ks_write(g, whole.stream()), 0);
    // The bytes are made before memory starts to fail, so that only the reader meets the refusals.
    const Bytes bytes = whole.bytes();
    del(g);
    // Record, 4 cells with coordinates, a box of three blocks: 12.
    for (long budget = 0; budget < 12; ++budget) {
        KsCountingMemory mem;
        mem.fail_from(budget);
        MemoryStream ms(bytes);
        EXPECT_EQ(ks_read(ms.stream()), nullptr) << budget;
        EXPECT_EQ(mem.allocations(), mem.frees()) << budget;
    }
}

// -------------------------------------------------------------------- box

TEST(PointGridBox, ComputedStaleAndSet)
{
    KsCountingMemory mem;
    ks_sp_array *g = numbered_grid(3, 2, 2);
    ks_mmbox *box = ks_box(g);
    ASSERT_NE(box, nullptr);
    // The returned pointer is the grid's own storage and not a copy, so `box` shows the later
    // changes without another call.
    EXPECT_EQ(box, g->box);
    EXPECT_EQ(box->min[0], 0.0);
    EXPECT_EQ(box->min[1], 1.0);
    EXPECT_EQ(box->max[0], 120.0);
    EXPECT_EQ(box->max[1], 121.0);
    EXPECT_EQ(ks_check(g), 0);

    // A current box is kept as it is, even when the points have moved.
    cell(g, 1, 1)->P[0] = 500;
    EXPECT_EQ(ks_box(g)->max[0], 120.0);
    // The box is not freed but turned inside out, with min greater than max. That is the mark by
    // which the check and the next ks_box call know it is stale.
    EXPECT_EQ(ks_boxdel(g), 0);
    EXPECT_GT(box->min[0], box->max[0]);
    EXPECT_EQ(ks_check(g), 23) << "a stale box fails the check";
    EXPECT_EQ(ks_box(g), box) << "the storage is kept";
    EXPECT_EQ(box->max[0], 500.0);
    EXPECT_EQ(ks_check(g), 0);

    double lo[2] = {}, hi[2] = {};
    EXPECT_EQ(ks_box_get(g, lo, hi), 0);
    EXPECT_EQ(lo[0], 0.0);
    EXPECT_EQ(hi[0], 500.0);
    // Either output may be null when the caller wants only the other one.
    EXPECT_EQ(ks_box_get(g, nullptr, hi), 0);

    const double set_lo[2] = {-1, -2}, set_hi[2] = {7, 8};
    // The box is taken as given without looking at the points: max[0] becomes 7 although one point
    // lies at 500. From then on it counts as current and is not recomputed.
    EXPECT_EQ(ks_box_set(g, set_lo, set_hi), 0);
    EXPECT_EQ(box->min[1], -2.0);
    EXPECT_EQ(box->max[0], 7.0);
    EXPECT_EQ(ks_box_get(g, lo, hi), 0);
    EXPECT_EQ(hi[1], 8.0);
    del(g);

    // box_set allocates a missing box.
    ks_sp_array *h = numbered_grid(2, 2, 2);
    // A new box starts with min 1 and max -1, the stale state. Setting only the lower corner makes
    // min[0] -1 and leaves max[0] at -1.
    EXPECT_EQ(ks_box_set(h, set_lo, nullptr), 0);
    ASSERT_NE(h->box, nullptr);
    EXPECT_EQ(h->box->min[0], -1.0);
    EXPECT_EQ(h->box->max[0], -1.0) << "max left as allocated";
    del(h);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointGridBox, EmptyAndDimensionlessGrids)
{
    KsCountingMemory mem;
    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 3);
    // With no points to widen it, the box keeps its initial min 1 and max -1. A non-null answer
    // therefore does not mean the box is usable; callers have to look for min greater than max.
    ks_mmbox *box = ks_box(empty);
    ASSERT_NE(box, nullptr) << "allocated, stale";
    EXPECT_EQ(box->min[0], 1.0);
    EXPECT_EQ(box->max[0], -1.0);
    double lo[3], hi[3];
    // The corners are copied out even though the box is stale, and the answer is 0 all the same.
    EXPECT_EQ(ks_box_get(empty, lo, hi), 0);
    EXPECT_EQ(lo[2], 1.0);
    del(empty);

    // This grid has four cells but no coordinates, so no box can be made and both get and set
    // fail. Marking a box stale still succeeds, as there is nothing to mark.
    ks_sp_array *flat = ks_bld_sp_ary(2, 2, 0);
    EXPECT_EQ(ks_box(flat), nullptr);
    EXPECT_EQ(ks_box_get(flat, lo, hi), -1);
    EXPECT_EQ(ks_box_set(flat, lo, hi), -1) << "no box can be made";
    EXPECT_EQ(ks_boxdel(flat), 0);
    del(flat);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ------------------------------------------------------- transformations

TEST(PointGridTransform, ScaleMovesTheBoxAlong)
{
    ks_sp_array *g = numbered_grid(2, 2, 2);
    ASSERT_NE(ks_box(g), nullptr);
    const double P[2] = {10, 0};
    // Each point moves to P + 2 (x - P): point (1, 1) goes from (110, 111) to (10 + 2 * 100, 2 *
    // 111) = (210, 222). The corners of the box go through the same step, so it stays current
    // without a pass over the points.
    EXPECT_EQ(ks_scale(g, P, 2.0), 0);
    EXPECT_EQ(cell(g, 1, 1)->P[0], 210.0);
    EXPECT_EQ(cell(g, 1, 1)->P[1], 222.0);
    EXPECT_EQ(cell(g, 0, 0)->P[0], -10.0);
    EXPECT_EQ(g->box->min[0], -10.0);
    EXPECT_EQ(g->box->max[1], 222.0);
    EXPECT_EQ(ks_check(g), 0) << "the box is current";
    // A copy carries no box, so ks_box has to compute one from the scaled points. The comparison
    // then shows that moving the corners gave the same box.
    ks_sp_array *fresh = static_cast<ks_sp_array *>(ks_copy(g));
    ASSERT_NE(ks_box(fresh), nullptr);
    EXPECT_EQ(ks_box_compare(g->box, fresh->box, 2), 0);
    del(fresh);
    del(g);
}

TEST(PointGridTransform, TranslateMovesTheBoxAlong)
{
    ks_sp_array *g = numbered_grid(3, 2, 3);
    ASSERT_NE(ks_box(g), nullptr);
    const double V[3] = {1, -2, 0.5};
    // Point (2, 1) goes from (120, 121, 122) to (121, 119, 122.5), and the box corners shift by
    // the same vector: min[1] is 1 - 2 = -1.
    EXPECT_EQ(ks_translate(g, V), 0);
    EXPECT_EQ(cell(g, 2, 1)->P[0], 121.0);
    EXPECT_EQ(cell(g, 2, 1)->P[1], 119.0);
    EXPECT_EQ(cell(g, 2, 1)->P[2], 122.5);
    EXPECT_EQ(g->box->min[1], -1.0);
    EXPECT_EQ(g->box->max[2], 122.5);
    EXPECT_EQ(ks_check(g), 0);

    // Without a box nothing is made.
    ks_sp_array *h = numbered_grid(2, 1, 1);
    const double W[1] = {3};
    EXPECT_EQ(ks_translate(h, W), 0);
    EXPECT_EQ(h->box, nullptr);
    EXPECT_EQ(cell(h, 1, 0)->P[0], 13.0);
    del(h);
    del(g);
}

TEST(PointGridTransform, TransformAndMirrorLeaveTheBoxStale)
{
    ks_sp_array *g = numbered_grid(2, 2, 2);
    ASSERT_NE(ks_box(g), nullptr);
    // x' = -y + 1, y' = x
    double r0[3] = {0, -1, 1}, r1[3] = {1, 0, 0}, r2[3] = {0, 0, 1};
    // The matrix is an array of row pointers, one row and one column larger than the dimension;
    // the last column holds the shift. Point (1, 1) is (110, 111) and goes to (-111 + 1, 110) =
    // (-110, 110).
    double *M[3] = {r0, r1, r2};
    EXPECT_EQ(ks_transform(g, M), 0);
    EXPECT_EQ(cell(g, 1, 1)->P[0], -110.0);
    EXPECT_EQ(cell(g, 1, 1)->P[1], 110.0);
    // A general matrix need not map the corners of a box to the corners of the new box, so the box
    // is marked stale here and not moved along.
    EXPECT_GT(g->box->min[0], g->box->max[0]);
    EXPECT_EQ(ks_check(g), 23) << "stale until the next box request";
    ASSERT_NE(ks_box(g), nullptr);
    EXPECT_EQ(ks_check(g), 0);
    EXPECT_EQ(g->box->min[0], -110.0);

    // Mirror in the plane x = 0.
    const double P[2] = {0, 0}, N[2] = {1, 0};
    // P is a point in the mirror plane and N its normal. With N along x only the sign of x
    // changes, so -110 becomes 110, and the box that was just recomputed is stale again.
    EXPECT_EQ(ks_mirror(g, P, N), 0);
    EXPECT_EQ(cell(g, 1, 1)->P[0], 110.0);
    EXPECT_EQ(ks_check(g), 23);
    del(g);
}

TEST(PointGridTransform, FailuresAndEmptyGrids)
{
    // Points under a singular homogeneous row fail; the box is marked stale
    // all the same.
    ks_sp_array *g = numbered_grid(2, 1, 1);
    ASSERT_NE(ks_box(g), nullptr);
    // For 1-D points the matrix is 2 x 2. The zero second row gives the divisor 0 * x + 0 = 0 for
    // each point.
    double r0[2] = {1, 0}, r1[2] = {0, 0};
    double *M[2] = {r0, r1};
    EXPECT_EQ(ks_transform(g, M), -1) << "homogeneous divisor 0";
    EXPECT_GT(g->box->min[0], g->box->max[0]);

    // A point without coordinates fails its operation; the others move.
    ks_sp_array *h = numbered_grid(2, 2, 2);
    // Kept so that the coordinates can be put back before the delete. Without them this cell fails
    // each of the three operations below.
    double *P = cell(h, 0, 1)->P;
    cell(h, 0, 1)->P = nullptr;
    const double V[2] = {1, 1}, O[2] = {0, 0}, N[2] = {0, 1};
    EXPECT_EQ(ks_translate(h, V), -1);
    EXPECT_EQ(ks_scale(h, O, 2.0), -1);
    EXPECT_EQ(ks_mirror(h, O, N), -1);
    // Point (1, 1) shows that the rest of the grid went through all three steps: (110, 111) is
    // shifted to (111, 112), doubled to (222, 224) and mirrored in y to (222, -224). A failed
    // operation is therefore not undone, and the grid is left partly moved.
    EXPECT_EQ(cell(h, 1, 1)->P[0], 222.0);
    EXPECT_EQ(cell(h, 1, 1)->P[1], -224.0);
    cell(h, 0, 1)->P = P;

    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 2);
    double e0[3] = {1, 0, 0}, e1[3] = {0, 1, 0}, e2[3] = {0, 0, 1};
    double *I[3] = {e0, e1, e2};
    // With no points there is nothing that could fail, so each operation answers 0.
    EXPECT_EQ(ks_mirror(empty, O, N), 0);
    EXPECT_EQ(ks_scale(empty, O, 2.0), 0);
    EXPECT_EQ(ks_transform(empty, I), 0);
    EXPECT_EQ(ks_translate(empty, V), 0);
    for (ks_sp_array *x : {g, h, empty})
        del(x);
}

TEST(PointGridDisplay, PointsAnswerMinusOne)
{
    ks_sp_array *g = numbered_grid(2, 2, 3);
    // The -1 comes from the points: the empty grid below, which has none to display, answers 0.
    EXPECT_EQ(ks_display(g), -1);
    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 3);
    EXPECT_EQ(ks_display(empty), 0);
    del(g);
    del(empty);
}

} // namespace
