// The surface record: grid builders, the pre-allocation hook, node functions,
// the builders of splines and surfaces from each other's knots, division and
// the minimal class operations.
#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <set>
#include <utility>
#include <vector>

#include "eval/knot_vectors.h"
#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface_fixtures.h"

using srftest::rows;

namespace {

// ------------------------------------------------------- pre-allocation hook

struct HostCall {
    // The -1 defaults can't be mistaken for real counts, so a test that reads them sees at once
    // that the hook never ran.
    int points = -1;
    int nodes = -1;
    int dimh = -1;
    bool blocks_null_on_entry = false;
    int calls = 0;
    double *point_block = nullptr;
    ks_snode *node_block = nullptr;
    // With a switch off, the hook leaves that block pointer as it came in, which stands for a host
    // that declines to supply the block.
    bool give_points = true;
    bool give_nodes = true;
};
// Shared by the hook and the tests, because the hook is a plain function pointer and has no other
// way to report back. With several builds under one hook it holds the arguments and blocks of the
// latest one, while calls keeps adding up.
HostCall g_host;

// Hands out blocks from the kernel's allocator, so the ledger sees them.
void host_pre_allocate(int points, int nodes, int dimh, double **pb, ks_snode **nb)
{
    ++g_host.calls;
    g_host.points = points;
    g_host.nodes = nodes;
    g_host.dimh = dimh;
    // This has to be read before the two assignments below overwrite the incoming pointers.
    g_host.blocks_null_on_entry = *pb == nullptr && *nb == nullptr;
    if (g_host.give_points)
        *pb = static_cast<double *>(ks_al_mem(sizeof(double) * points * dimh));
    if (g_host.give_nodes)
        *nb = static_cast<ks_snode *>(ks_al_mem(sizeof(ks_snode) * nodes));
    // For a block that was not handed out this records the null that came in, so comparing it
    // later with a real node or point address gives false.
    g_host.point_block = *pb;
    g_host.node_block = *nb;
}

// Installs the hook for one scope. The destructor sets the global to null instead of restoring an
// earlier hook, so two of these must not be nested. Tests declare it after their counting memory,
// so the hook is gone before the ledger is destroyed.
struct HookInstalled {
    explicit HookInstalled(bool points = true, bool nodes = true)
    {
        // The reset comes first because it also sets both give switches back to true; placed after
        // the next two lines it would undo the caller's choice.
        g_host = HostCall{};
        g_host.give_points = points;
        g_host.give_nodes = nodes;
        ks_bld_srf_pre_allocate = host_pre_allocate;
    }
    ~HookInstalled() { ks_bld_srf_pre_allocate = nullptr; }
};

// Tests the half-open range [base, base + bytes): the first byte counts, the one just past the end
// does not. A null base contains nothing, so the check also works when no block was handed out.
bool inside(const void *p, const void *base, size_t bytes)
{
    const auto *c = static_cast<const char *>(p);
    const auto *b = static_cast<const char *>(base);
    return base && c >= b && c < b + bytes;
}

// A bicubic surface on [0, 1] x [0, 2] with one interior knot each way.
ks_surface *bicubic(int ratu = 0, int ratv = 0, int dim = 3)
{
    // A direction has n + 2m - 1 knots for degree m and n spans. Here 7 = 2 + 2 * 3 - 1, so there
    // are 2 spans and 2 + 3 = 5 control points each way, which is where the 5 x 5 loop comes from.
    // The ends carry 3 equal knots, as many as the degree, which clamps the surface.
    const std::vector<double> uk = {0, 0, 0, 0.5, 1, 1, 1};
    const std::vector<double> vk = {0, 0, 0, 0.75, 2, 2, 2};
    const int dimh = dim + ((ratu || ratv) ? 1 : 0);
    std::vector<double> pts;
    for (int j = 0; j < 5; ++j)
        for (int i = 0; i < 5; ++i) {
            // The weights cycle through 1.0, 1.1, 1.2 and 1.3, so neighbours differ and the
            // rational cases really depend on them. For i = 1, j = 2 the remainder is 5 % 4 = 1
            // and w = 1.1.
            const double w = 1.0 + 0.1 * ((i * 3 + j) % 4);
            const double P[4] = {double(i), double(j), 0.1 * i * j - 0.2 * (i - j) * (i - j), w};
            // A flag of -1 in either direction means the coordinates are stored already multiplied
            // by the weight; with flag 1 they are stored plain beside it. The point i = 1, j = 2
            // with w = 1.1 is thus pushed as x = 1.1, y = 2.2 in the first form and as x = 1, y =
            // 2 in the second.
            for (int e = 0; e < dim; ++e)
                pts.push_back(ratu == -1 || ratv == -1 ? P[e] * w : P[e]);
            if (dimh > dim)
                pts.push_back(w);
        }
    return srftest::make_surface(dim, 3, 3, uk, vk, pts, ratu, ratv);
}

} // namespace

// ===================================================================== grid

struct SurfaceGridTest : BalancedMemoryTest {};

TEST_F(SurfaceGridTest, BicubicTwoByOneSpanGrid)
{
    // The arguments are dimension, stype, the degrees in u and v, the span counts in u and v, the
    // two rational flags and the two form flags. Degrees 3 and 3 with 2 and 1 spans give 2 + 6 - 1
    // = 7 columns and 1 + 6 - 1 = 6 rows.
    ks_surface *s = ks_bld_srf(3, 0, 3, 3, 2, 1, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, KS_SURFACE_ID);
    EXPECT_EQ(s->poleu, 0);
    EXPECT_EQ(s->polev, 0);
    EXPECT_EQ(s->box, nullptr);
    EXPECT_EQ(s->sub, nullptr);
    const auto g = rows(s);
    ASSERT_EQ(g.size(), 6u) << "nv + 2mv - 1 rows";
    for (const auto &row : g)
        ASSERT_EQ(row.size(), 7u) << "nu + 2mu - 1 columns";
    EXPECT_EQ(s->node0, g[2][2]) << "two knot-only rows and columns before node0";
    EXPECT_EQ(s->noden, g[3][4]) << "column nu, row nv";
    EXPECT_EQ(s->node, s->node0);
    int points = 0;
    for (size_t j = 0; j < g.size(); ++j)
        for (size_t i = 0; i < g[j].size(); ++i) {
            const ks_snode *n = g[j][i];
            EXPECT_EQ(n->u, nullptr);
            EXPECT_EQ(n->v, nullptr);
            // Control points sit on columns 2 to 6 and rows 2 to 5, that is 5 * 4 = 20 nodes. The
            // other 22 nodes of the 42 carry knots alone, and a reader of Pw must expect null
            // there.
            EXPECT_EQ(n->Pw != nullptr, i >= 2 && j >= 2) << i << "," << j;
            points += n->Pw != nullptr;
            // Going right then up must reach the same node as going up then right, and each
            // forward link needs its backward partner. The last column and row are skipped because
            // they have no neighbour to compare.
            if (n->unext && n->vnext) {
                EXPECT_EQ(n->unext->vnext, n->vnext->unext);
                EXPECT_EQ(n->unext->uprev, n);
                EXPECT_EQ(n->vnext->vprev, n);
            }
        }
    EXPECT_EQ(points, 20) << "(nu + mu)(nv + mv) control points";
    EXPECT_EQ(srftest::grid_fault(s), "");
    ks_db_srf(&s);
    EXPECT_EQ(s, nullptr);
}

TEST_F(SurfaceGridTest, ShapesAndFlags)
{
    struct Case {
        int dim, mu, mv, nu, nv, ratu, ratv, formu, formv;
    };
    // The cases include degree 1, where no knot-only row or column comes before node0, and zero
    // spans in both directions, which the builder accepts. Any nonzero rational flag, -1 included,
    // adds one stored coordinate, so the third case has dimension 4 but 5 doubles per point.
    const Case cases[] = {{3, 1, 1, 1, 1, 0, 0, 0, 0}, {2, 1, 4, 3, 2, 1, 0, 1, 0},
                          {4, 2, 3, 1, 5, 0, -1, 2, 2}, {3, 3, 3, 0, 0, 1, 1, 0, 0},
                          {1, 5, 2, 2, 1, 0, 0, 0, 1}};
    for (const Case &c : cases) {
        ks_surface *s = ks_bld_srf(c.dim, 7, c.mu, c.mv, c.nu, c.nv, c.ratu, c.ratv, c.formu,
                                   c.formv);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(srftest::grid_fault(s), "") << c.mu << c.mv << c.nu << c.nv;
        EXPECT_EQ(s->stype, 7);
        EXPECT_EQ(s->ratu, c.ratu);
        EXPECT_EQ(s->ratv, c.ratv);
        EXPECT_EQ(s->formu, c.formu);
        EXPECT_EQ(s->formv, c.formv);
        EXPECT_EQ(KS_SRF_DIMH(s), c.dim + ((c.ratu || c.ratv) ? 1 : 0));
        ks_db_srf(&s);
    }
}

// Two surfaces of different shape live at the same time under each mix of host and kernel blocks.
// Deleting the first must therefore release just its own blocks and leave the second intact.
TEST_F(SurfaceGridTest, BuildAndDeleteWithHostBlocksBalances)
{
    for (const bool points : {true, false})
        for (const bool nodes : {true, false}) {
            HookInstalled hook(points, nodes);
            ks_surface *a = ks_bld_srf(3, 0, 3, 3, 2, 1, 1, 0, 0, 0);
            ks_surface *b = ks_bld_srf(2, 0, 1, 2, 4, 3, 0, 0, 0, 0);
            ASSERT_NE(a, nullptr);
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(g_host.calls, 2);
            EXPECT_EQ(srftest::grid_fault(a), "");
            EXPECT_EQ(srftest::grid_fault(b), "");
            ks_db_srf(&a);
            ks_db_srf(&b);
        }
}

TEST_F(SurfaceGridTest, RefusedArguments)
{
    EXPECT_EQ(ks_bld_srf(0, 0, 3, 3, 1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_srf(3, 0, 0, 3, 1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_srf(3, 0, 3, 0, 1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_srf(3, 0, 3, 3, -1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_srf(3, 0, 3, 3, 1, -1, 0, 0, 0, 0), nullptr);
    // Counts that do not fit an int are refused before anything is built or
    // handed to the host.
    HookInstalled hook;
    // Here the column count, 1 + 2 * 1073741823 - 1 = 2147483646, still fits an int, but
    // multiplied by 4 rows it does not. In the next call even the control points overflow: 60001 *
    // 60001 is about 3.6e9. The products must be checked, not just each factor.
    EXPECT_EQ(ks_bld_srf(3, 0, INT_MAX / 2, 2, 1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_srf(3, 0, 60000, 60000, 1, 1, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(g_host.calls, 0);
    // The ledger covers the whole test, so this shows that the five refusals above the hook
    // allocated nothing either.
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(SurfaceGridFailure, EveryAllocationFailureIsCleanedUp)
{
    // A successful build first tells how many allocations there are. The loop then repeats the
    // same arguments, so that index k hits the same step of the build, from the first allocation
    // (k = 0) to the last.
    long needed = 0;
    {
        KsCountingMemory mem;
        ks_surface *whole = ks_bld_srf(3, 0, 2, 3, 2, 1, 1, 0, 0, 0);
        ASSERT_NE(whole, nullptr);
        needed = mem.allocations();
        ks_db_srf(&whole);
    }
    for (long k = 0; k < needed; ++k) {
        // A fresh ledger for each round, so one failure leaves no counts behind for the next.
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *s = ks_bld_srf(3, 0, 2, 3, 2, 1, 1, 0, 0, 0);
        EXPECT_EQ(s, nullptr) << "allocation " << k << " failed";
        EXPECT_EQ(mem.allocations(), mem.frees()) << "allocation " << k << " failed";
    }
}

// ====================================================== pre-allocation hook

TEST(SurfacePreAllocate, CountsAndBlocksUsedInOrder)
{
    KsCountingMemory mem;
    HookInstalled hook;
    ks_surface *s = ks_bld_srf(3, 0, 3, 3, 2, 1, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(g_host.calls, 1);
    EXPECT_EQ(g_host.points, 20);
    EXPECT_EQ(g_host.nodes, 42);
    EXPECT_EQ(g_host.dimh, 3);
    EXPECT_TRUE(g_host.blocks_null_on_entry);
    const auto g = rows(s);
    int k = 0;
    int p = 0;
    for (const auto &row : g)
        for (ks_snode *n : row) {
            // The builder takes nodes row by row from the bottom, left to right, and points in
            // that same order without gaps. node0, at row 2 and column 2, is therefore node 2 * 7
            // + 2 = 16 of its block and owns point 0.
            EXPECT_EQ(n, g_host.node_block + k) << "node " << k << " in build order";
            ++k;
            if (n->Pw) {
                EXPECT_EQ(n->Pw, g_host.point_block + 3 * p) << "point " << p;
                ++p;
            }
        }
    EXPECT_EQ(srftest::grid_fault(s), "");

    // Deleting hands each block back once, whole, and none of its pieces.
    const double *pb = g_host.point_block;
    const ks_snode *nb = g_host.node_block;
    // Empties the list of releases so that what follows is the work of the deletion alone.
    mem.forget_released();
    ks_db_srf(&s);
    int whole_points = 0, whole_nodes = 0;
    for (const auto &r : mem.released()) {
        if (r.first == pb) {
            ++whole_points;
            // The first point and the block start at the same address, so the address alone can't
            // tell a whole release from a piece. The size settles it: 20 points of 3 doubles.
            EXPECT_EQ(r.second, sizeof(double) * 20 * 3);
        } else if (r.first == nb) {
            ++whole_nodes;
            EXPECT_EQ(r.second, sizeof(ks_snode) * 42);
        } else {
            EXPECT_FALSE(inside(r.first, pb, sizeof(double) * 60)) << "piece of the point block";
            EXPECT_FALSE(inside(r.first, nb, sizeof(ks_snode) * 42)) << "piece of the node block";
        }
    }
    EXPECT_EQ(whole_points, 1);
    EXPECT_EQ(whole_nodes, 1);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SurfacePreAllocate, OneBlockOnlyOrNone)
{
    struct Case {
        bool points, nodes;
    };
    for (const Case c : {Case{true, false}, Case{false, true}, Case{false, false}}) {
        KsCountingMemory mem;
        HookInstalled hook(c.points, c.nodes);
        ks_surface *s = ks_bld_srf(2, 0, 2, 1, 3, 2, 0, 1, 0, 0);
        ASSERT_NE(s, nullptr);
        // Degree 2 with 3 spans in u and degree 1 with 2 spans in v give 5 * 3 = 15 points and 6 *
        // 3 = 18 nodes. The v rational flag raises the 2 coordinates to 3.
        EXPECT_EQ(g_host.points, 15);
        EXPECT_EQ(g_host.nodes, 18);
        EXPECT_EQ(g_host.dimh, 3);
        EXPECT_EQ(srftest::grid_fault(s), "");
        // When the host declined, the recorded block is null while the surface still has its own
        // point here, so the comparison is false exactly when expected.
        EXPECT_EQ(s->node0->Pw == g_host.point_block, c.points);
        EXPECT_EQ(rows(s)[0][0] == g_host.node_block, c.nodes);
        ks_db_srf(&s);
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.points << c.nodes;
    }
}

TEST(SurfacePreAllocate, NodeFunctionsLeaveHostPiecesAlone)
{
    KsCountingMemory mem;
    HookInstalled hook;
    ks_surface *s = ks_bld_srf(3, 0, 2, 2, 2, 2, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    const size_t point_bytes = sizeof(double) * 16 * 3;
    const size_t node_bytes = sizeof(ks_snode) * 25;
    // Cut the top row off and free it, then free one inner node: the pieces
    // stay in the host's blocks.
    auto g = rows(s);
    for (ks_snode *n : g[3])
        n->vnext = nullptr;
    // The second argument selects the direction: 1 releases a row, 0 a column. The last one is the
    // number of doubles per point. The node passed in lies inside the row, not at its start, so
    // the release can't simply walk to the right.
    ks_row_snd(g[4][2], 1, 3);
    ks_snode *lone = g[0][0];
    ks_db_snode(&lone, 3);
    EXPECT_EQ(lone, nullptr);
    // This check has to come before the surface is deleted, because the deletion does release the
    // two blocks, and their start addresses count as inside.
    for (const auto &r : mem.released()) {
        EXPECT_FALSE(inside(r.first, g_host.point_block, point_bytes));
        EXPECT_FALSE(inside(r.first, g_host.node_block, node_bytes));
    }
    s->node0 = g[1][1];
    s->noden = nullptr;
    // The grid now lacks its top row and a corner node, and noden is null. Deletion must still
    // hand back what is left, and the two host blocks with it, for the counts below to match.
    ks_db_srf(&s);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SurfacePreAllocate, FailedBuildReleasesHostBlocksOnce)
{
    KsCountingMemory mem;
    HookInstalled hook(true, false);
    // Allocations: record, host points, bookkeeping, then the nodes.
    mem.fail_once(6);
    ks_surface *s = ks_bld_srf(3, 0, 2, 2, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(s, nullptr);
    int whole = 0;
    for (const auto &r : mem.released())
        whole += r.first == g_host.point_block;
    EXPECT_EQ(whole, 1);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ================================================================= nodes

struct SurfaceNodeTest : BalancedMemoryTest {};

TEST_F(SurfaceNodeTest, BuildLinksBothWaysAndDeleteBridges)
{
    ks_snode *left = ks_bld_snode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    // The first four arguments are the neighbours: next and previous in u, then next and previous
    // in v. The builder also sets the link back from the neighbour, so left learns about right
    // without a second call.
    ks_snode *right = ks_bld_snode(nullptr, left, nullptr, nullptr, nullptr, nullptr, nullptr);
    ks_snode *below = ks_bld_snode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ks_snode *above = ks_bld_snode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(left->unext, right);
    EXPECT_EQ(right->uprev, left);
    const double P[4] = {1, 2, 3, 0.5};
    ks_snode *mid = ks_bld_snode_Pw(right, left, above, below, 4, P);
    ASSERT_NE(mid, nullptr);
    EXPECT_EQ(left->unext, mid);
    EXPECT_EQ(right->uprev, mid);
    EXPECT_EQ(above->vprev, mid);
    EXPECT_EQ(below->vnext, mid);
    ASSERT_NE(mid->Pw, nullptr);
    EXPECT_NE(mid->Pw, P) << "a copy";
    EXPECT_EQ(mid->Pw[3], 0.5);
    EXPECT_EQ(mid->u, nullptr);
    // These doubles belong to mid alone, since no neighbour points to them. Deleting mid must free
    // them together with its copied point.
    ks_snode_bld_u(mid, 4.0);
    ks_snode_bld_v(mid, 5.0);
    ks_db_snode(&mid, 4);
    EXPECT_EQ(mid, nullptr);
    // Removing the middle node joins its neighbours in both directions, so neither the row nor the
    // column is left with a pointer to freed memory.
    EXPECT_EQ(left->unext, right);
    EXPECT_EQ(right->uprev, left);
    EXPECT_EQ(above->vprev, below);
    EXPECT_EQ(below->vnext, above);
    ks_snode *bare = ks_bld_snode_Pw(nullptr, nullptr, nullptr, nullptr, 3, nullptr);
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(bare->Pw, nullptr) << "no point for a null P";
    ks_db_snode(&bare, 3);
    // left and right are joined again, so one row release frees both. below and above form a
    // column and are freed one by one.
    ks_row_snd(left, 1, 4);
    ks_db_snode(&below, 4);
    ks_db_snode(&above, 4);
}

TEST_F(SurfaceNodeTest, KnotPointerFunctions)
{
    ks_snode *a = ks_bld_snode(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    ks_snode *b = ks_bld_snode(nullptr, a, nullptr, nullptr, nullptr, nullptr, nullptr);
    double *u = ks_snode_bld_u(b, 2.5);
    double *v = ks_snode_bld_v(b, -1.0);
    EXPECT_EQ(*b->u, 2.5);
    EXPECT_EQ(*b->v, -1.0);
    // Merging copies the pointer, not the value: afterwards a and b share one double, and the
    // returned address is that of b.
    EXPECT_EQ(ks_snode_merge_u(a, b), u);
    EXPECT_EQ(ks_snode_merge_v(a, b), v);
    // Clearing drops the pointer and frees nothing, so b still owns valid knots and can be merged
    // into a again below.
    ks_snode_clr_uv(a);
    EXPECT_EQ(a->u, nullptr);
    EXPECT_EQ(a->v, nullptr);
    ks_snode_merge_u(a, b);
    ks_snode_clr_u(a);
    EXPECT_EQ(a->u, nullptr);
    ks_snode_merge_v(a, b);
    ks_snode_clr_v(a);
    EXPECT_EQ(a->v, nullptr);
    // This is the freeing counterpart of clearing. It must wait until a no longer shares the
    // doubles, or a would be left pointing to released memory.
    ks_snode_db_u(b);
    ks_snode_db_v(b);
    EXPECT_EQ(b->u, nullptr);
    EXPECT_EQ(b->v, nullptr);
    EXPECT_EQ(ks_snode_bld_u(nullptr, 1.0), nullptr);
    EXPECT_EQ(ks_snode_merge_u(nullptr, b), nullptr);
    ks_row_snd(a, 1, 3);
}

TEST_F(SurfaceNodeTest, RowAndColumnRelease)
{
    ks_surface *s = ks_bld_srf(3, 0, 2, 2, 2, 1, 0, 0, 0, 0);
    ASSERT_NE(s, nullptr);
    auto g = rows(s);
    ASSERT_EQ(g.size(), 4u);
    ASSERT_EQ(g[0].size(), 5u);
    // Drop the top row and the rightmost column: a sound 4 x 3 grid remains.
    for (ks_snode *n : g[3])
        n->vprev->vnext = nullptr;
    ks_row_snd(g[3][1], 1, 3);
    // The top row is already freed, so just the lower three rows may be touched here. Cutting the
    // links first keeps the column release from running into the part that stays.
    for (size_t j = 0; j < 3; ++j)
        g[j][4]->uprev->unext = nullptr;
    ks_row_snd(g[0][4], 0, 3);
    // The record must be brought in line with the smaller grid by hand. With degree 2, 4 columns
    // mean 4 - 3 = 1 span and 3 rows mean 0 spans, and noden moves to column 1 + 1 and row 1 + 0.
    s->nu = 1;
    s->nv = 0;
    s->noden = g[1][2];
    EXPECT_EQ(srftest::grid_fault(s), "");
    ks_db_srf(&s);
}

// ========================================================== knot builders

struct SurfaceKnotTest : BalancedMemoryTest {};

// Counts different addresses, not different values: two knots of equal value in separate doubles
// count twice. The member pointer picks u or v, so one function serves both directions.
size_t distinct(const std::vector<ks_snode *> &line, double *ks_snode::*knot)
{
    std::set<const double *> s;
    for (ks_snode *n : line)
        s.insert(n->*knot);
    return s.size();
}

std::vector<ks_snode *> column(const srftest::Rows &g, size_t i)
{
    std::vector<ks_snode *> c;
    for (const auto &row : g)
        c.push_back(row[i]);
    return c;
}

TEST_F(SurfaceKnotTest, BezierPatchHasClampedIntegerKnots)
{
    ks_surface *s = ks_bld_srf_Bez(3, 103, 3, 2, 0, 1, 0, 0);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(s->nv, 1);
    EXPECT_EQ(s->stype, 103);
    EXPECT_EQ(KS_SRF_DIMH(s), 4);
    // A Bezier patch has one span, so each end knot is repeated as often as the degree: three
    // times for u, twice for v.
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(srftest::v_knots(s), (std::vector<double>{0, 0, 1, 1}));
    const auto g = rows(s);
    EXPECT_EQ(distinct(g[0], &ks_snode::u), 2u) << "clamped ends share one double each";
    EXPECT_EQ(distinct(column(g, 0), &ks_snode::v), 2u);
    EXPECT_EQ(srftest::grid_fault(s), "");
    ks_db_srf(&s);
}

TEST_F(SurfaceKnotTest, PeriodicIntegerKnotsEachInOwnDouble)
{
    ks_surface *s = ks_bld_srf(3, 0, 3, 2, 2, 3, 0, 0, 2, 0);
    ASSERT_NE(s, nullptr);
    ks_set_srf_sim_knu(s);
    ks_set_srf_sim_knv(s);
    // Form 2 makes the knots run on past the domain [0, 2] by degree - 1 = 2 steps on either side,
    // which gives 7 separate values. In v, with form 0, the ends repeat instead: 6 knots but 4
    // doubles.
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
    EXPECT_EQ(srftest::v_knots(s), (std::vector<double>{0, 0, 1, 2, 3, 3}));
    const auto g = rows(s);
    EXPECT_EQ(distinct(g[0], &ks_snode::u), 7u);
    EXPECT_EQ(distinct(column(g, 0), &ks_snode::v), 4u);
    EXPECT_EQ(srftest::grid_fault(s), "");
    ks_db_srf(&s);
}

TEST_F(SurfaceKnotTest, DuplicateKnotsKeepSharing)
{
    ks_surface *a = srftest::make_surface(2, 2, 1, {0, 1, 1, 3, 4}, {5, 6, 6, 7},
                                          std::vector<double>(4 * 4 * 2, 0.0));
    ASSERT_NE(a, nullptr);
    // b gets the degrees and span counts of a, so that the columns and rows of the two grids
    // correspond one to one when the knots are copied.
    ks_surface *b = ks_bld_srf(2, 0, 2, 1, 2, 3, 0, 0, 0, 0);
    ks_set_srf_dup_knu(a, b);
    ks_set_srf_dup_knv(a, b);
    EXPECT_EQ(srftest::u_knots(b), srftest::u_knots(a));
    EXPECT_EQ(srftest::v_knots(b), srftest::v_knots(a));
    const auto ga = rows(a), gb = rows(b);
    // Compares sharing between neighbours, not addresses across surfaces. In a, knots 1 and 2 of u
    // are both 1 and the copy must share a double in the same places, since a span between
    // separate doubles is treated differently from an empty one.
    for (size_t i = 1; i < ga[0].size(); ++i)
        EXPECT_EQ(gb[0][i]->u == gb[0][i - 1]->u, ga[0][i]->u == ga[0][i - 1]->u) << i;
    for (size_t j = 1; j < ga.size(); ++j)
        EXPECT_EQ(gb[j][0]->v == gb[j - 1][0]->v, ga[j][0]->v == ga[j - 1][0]->v) << j;
    EXPECT_NE(gb[0][0]->u, ga[0][0]->u) << "fresh doubles";
    EXPECT_EQ(srftest::grid_fault(b), "");
    ks_db_srf(&a);
    ks_db_srf(&b);
}

TEST_F(SurfaceKnotTest, SurfaceFromTwoSplines)
{
    ks_spline *su = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 3, 1, 0, 1); // 0 0 1 2 3 3
    ks_spline *sv = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 2, 0, 2, 1); // -2 -1 0 1 2 3 4
    ASSERT_NE(su, nullptr);
    ASSERT_NE(sv, nullptr);
    // A double interior knot in su: its third node shares the second's value.
    ks_cnode *c = su->node0->next;
    void *old = c->next->t;
    // The old double has to be freed before the pointer is redirected, as nothing else refers to
    // it. The knots turn from 0 0 1 2 3 3 into 0 0 1 1 3 3.
    ks_dal_mem(&old, sizeof(double));
    c->next->t = c->t;
    ks_surface *s = ks_bld_srf_uv_bs(4, su, sv);
    ASSERT_NE(s, nullptr);
    // The dimension comes from the argument, not from the splines, which have 3. Degrees, spans,
    // rational flags and forms are taken from su for u and from sv for v.
    EXPECT_EQ(s->dim, 4);
    EXPECT_EQ(s->stype, 0);
    EXPECT_EQ(s->mu, 2);
    EXPECT_EQ(s->mv, 3);
    // The span count keeps the empty span between the two equal knots.
    EXPECT_EQ(s->nu, 3);
    EXPECT_EQ(s->nv, 2);
    EXPECT_EQ(s->ratu, 1);
    EXPECT_EQ(s->ratv, 0);
    EXPECT_EQ(s->formv, 2);
    EXPECT_EQ(srftest::u_knots(s), (std::vector<double>{0, 0, 1, 1, 3, 3}));
    EXPECT_EQ(srftest::v_knots(s), (std::vector<double>{-2, -1, 0, 1, 2, 3, 4}));
    const auto g = rows(s);
    EXPECT_EQ(g[0][2]->u, g[0][3]->u) << "the double knot shares one value";
    EXPECT_EQ(distinct(g[0], &ks_snode::u), 3u);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_EQ(ks_bld_srf_uv_bs(3, nullptr, sv), nullptr);
    EXPECT_EQ(ks_bld_srf_uv_bs(3, su, nullptr), nullptr);
    ks_db_srf(&s);
    ks_db_bs(&su);
    ks_db_bs(&sv);
}

TEST_F(SurfaceKnotTest, SplinesWithTheSurfaceKnots)
{
    ks_surface *s = srftest::make_surface(3, 3, 2, {1, 1, 2, 3, 4, 4, 4}, {0, 0, 0.5, 1, 1},
                                          std::vector<double>(6 * 4 * 4, 0.0), 0, 1, 0, 1);
    ASSERT_NE(s, nullptr);
    // A dimension of 0 means that of the surface; a positive one, as in the v call below, replaces
    // it, and a negative one is refused.
    ks_spline *bu = ks_bld_bs_srf_u(s, 0);
    ASSERT_NE(bu, nullptr);
    EXPECT_EQ(bu->dim, 3);
    EXPECT_EQ(bu->m, 3);
    EXPECT_EQ(bu->n, 2);
    EXPECT_EQ(bu->rat, 0);
    EXPECT_EQ(bu->form, 0);
    EXPECT_EQ(bu->next, bu) << "a lone spline";
    std::vector<double> t;
    // Degree 3 puts two knot-only nodes before node0, so two steps back reach the first knot. The
    // node chain ends with null, unlike the ring that next forms for a lone spline.
    ks_cnode *c = bu->node0->prev->prev;
    EXPECT_EQ(c->t, c->next->t) << "the first two columns share one u pointer";
    for (; c; c = c->next)
        t.push_back(*c->t);
    EXPECT_EQ(t, (std::vector<double>{1, 1, 2, 3, 4, 4, 4}));
    EXPECT_NE(bu->node0->t, s->node0->u) << "fresh doubles";

    ks_spline *bv = ks_bld_bs_srf_v(s, 2);
    ASSERT_NE(bv, nullptr);
    EXPECT_EQ(bv->dim, 2);
    EXPECT_EQ(bv->m, 2);
    EXPECT_EQ(bv->n, 2);
    EXPECT_EQ(bv->rat, 1);
    EXPECT_EQ(bv->form, 1);
    EXPECT_EQ(bv->node0->prev->t, bv->node0->t);
    EXPECT_EQ(*bv->noden->t, 1.0);
    EXPECT_EQ(ks_bld_bs_srf_u(s, -1), nullptr);
    EXPECT_EQ(ks_bld_bs_srf_v(nullptr, 0), nullptr);
    ks_db_bs(&bu);
    ks_db_bs(&bv);
    ks_db_srf(&s);
}

TEST(SurfaceKnotFailure, BuildersFreeEverythingWhenMemoryRunsOut)
{
    KsCountingMemory mem;
    ks_spline *su = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 3, 0, 0, 1);
    ks_spline *sv = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 2, 0, 0, 1);
    ks_surface *ref = srftest::make_surface(3, 2, 2, {0, 1, 2, 3}, {0, 1, 2},
                                            std::vector<double>(9 * 3, 0.0));
    for (int which = 0; which < 4; ++which) {
        // Each builder is retried with the failure one allocation later, until a round passes
        // without a refusal. The limit of 200 merely keeps the loop finite.
        for (long k = 0; k < 200; ++k) {
            const long before_allocs = mem.allocations(), before_frees = mem.frees();
            mem.fail_once(k);
            void *made = nullptr;
            if (which == 0)
                made = ks_bld_srf_uv_bs(3, su, sv);
            else if (which == 1)
                made = ks_bld_srf_Bez(3, 0, 3, 2, 1, 0, 0, 0);
            else if (which == 2)
                made = ks_bld_bs_srf_u(ref, 0);
            else
                made = ks_bld_bs_srf_v(ref, 0);
            const bool failed = mem.refusals() > 0;
            // Failures are switched off before anything is deleted, so that the cleanup itself
            // can't be refused memory.
            mem.fail_from(-1);
            // Null exactly when an allocation was refused: a builder may neither return a partial
            // object nor fail for another reason.
            EXPECT_EQ(made == nullptr, failed) << which << " " << k;
            // Both splines and surfaces come through this untyped pointer, so the deletion has to
            // go by the object's class. After a failed build the pointer is null.
            ks_delete(&made);
            // Differences are compared because the two splines and the reference surface stay
            // alive during the loop.
            EXPECT_EQ(mem.allocations() - before_allocs, mem.frees() - before_frees)
                << which << " " << k;
            if (!failed)
                break;
        }
    }
    ks_db_bs(&su);
    ks_db_bs(&sv);
    ks_db_srf(&ref);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ================================================================= class

TEST(SurfaceClass, Registered)
{
    const ks_class_record *r = ks_get_class_record(KS_SURFACE_ID);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->parent, KS_POB2_ID);
    EXPECT_STREQ(ks_name(KS_SURFACE_ID), "KS_SURFACE");
    EXPECT_EQ(ks_check_class_rec(KS_SURFACE_ID, KS_POB2_ID, "KS_SURFACE", sizeof(ks_surface)), 0);
    EXPECT_NE(r->compare, nullptr);
    EXPECT_EQ(r->nparams, 2);

    KsCountingMemory mem;
    // Creation through the class yields an empty record without a grid, and ks_db_srf at the end
    // must cope with that.
    auto *s = static_cast<ks_surface *>(ks_create(KS_SURFACE_ID));
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->id, KS_SURFACE_ID);
    EXPECT_EQ(s->dim, 0);
    EXPECT_EQ(s->node0, nullptr);
    EXPECT_EQ(s->box, nullptr);
    EXPECT_EQ(ks_next(s), nullptr);
    EXPECT_EQ(ks_prev(s), nullptr);
    EXPECT_EQ(ks_owner(s), nullptr);
    s->dim = 3;
    EXPECT_EQ(ks_dim(s), 3);
    // Nothing to read from, and no grid to write.
    EXPECT_EQ(r->read(nullptr, s), -1);
    EXPECT_EQ(r->write(s, nullptr), -1);
    ks_db_srf(&s);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SurfaceClass, DeleteFreesSharedKnotsOnceWithBoxAndDerivedData)
{
    KsCountingMemory mem;
    ks_surface *s = bicubic(1, 0);
    ASSERT_NE(s, nullptr);
    // The surface takes ownership of the box, so deleting the surface has to free it; the test
    // never does so itself.
    s->box = ks_bld_mmbox(3);
    ks_ob *ob = s;
    // Called through a base class pointer, the deletion must find the surface's own routine. Many
    // nodes share one knot double, which must be freed once; s is dangling from here on.
    EXPECT_EQ(ks_delete(&ob), 0);
    EXPECT_EQ(ob, nullptr);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(SurfaceClass, CopyThroughTheClass)
{
    KsCountingMemory mem;
    // With -1 flags the points are stored multiplied by their weights, so an exact match shows
    // that the copy keeps the stored form.
    ks_surface *s = bicubic(-1, -1);
    ASSERT_NE(s, nullptr);
    auto *c = static_cast<ks_surface *>(ks_copy(s));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(srftest::points(c), srftest::points(s));
    EXPECT_EQ(srftest::u_knots(c), srftest::u_knots(s));
    EXPECT_EQ(srftest::v_knots(c), srftest::v_knots(s));
    EXPECT_EQ(srftest::grid_fault(c), "");
    ks_db_srf(&c);
    ks_db_srf(&s);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// ============================================================== division

struct SurfaceDivTest : BalancedMemoryTest {};

TEST_F(SurfaceDivTest, RefusedArguments)
{
    ks_surface *s = bicubic();
    ks_surface *right = nullptr;
    const auto before = srftest::points(s);
    // The return codes separate the causes: -1 for a direction other than 1 or 2 or a missing
    // domain, -2 for a null pointer argument, -3 when the object is null or not a surface.
    EXPECT_EQ(ks_srf_div(0.3, 3, &s, &right), -1);
    EXPECT_EQ(ks_srf_div(0.3, 0, &s, &right), -1);
    EXPECT_EQ(ks_srf_div(0.3, 1, nullptr, &right), -2);
    EXPECT_EQ(ks_srf_div(0.3, 1, &s, nullptr), -2);
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 2, 2, 0, 0, 1);
    // The spline is passed under a false type on purpose, so the object's kind has to be checked
    // before any surface field is read.
    auto *not_surface = reinterpret_cast<ks_surface *>(bs);
    EXPECT_EQ(ks_srf_div(0.3, 1, &not_surface, &right), -3);
    ks_surface *none = nullptr;
    EXPECT_EQ(ks_srf_div(0.3, 1, &none, &right), -3);
    ks_surface *bare = ks_bld_srf(3, 0, 2, 2, 1, 1, 0, 0, 0, 0);
    EXPECT_EQ(ks_srf_div(0.3, 1, &bare, &right), -1) << "no knots, no domain";
    EXPECT_EQ(right, nullptr);
    EXPECT_EQ(srftest::points(s), before);
    EXPECT_EQ(s->nu, 2);
    ks_db_srf(&bare);
    ks_db_bs(&bs);
    ks_db_srf(&s);
}

TEST_F(SurfaceDivTest, AtTheEndsNothingIsCut)
{
    struct Case {
        double t;
        int dir;
        bool whole_to_right;
    };
    const double tol = 1e-10;
    const Case cases[] = {{0.0, 1, true},           {0.5 * tol, 1, true}, {-3.0, 1, true},
                          {1.0 - 0.5 * tol, 1, false}, {1.0, 1, false},   {7.0, 1, false},
                          {0.0, 2, true},           {2.0, 2, false}};
    for (const Case &c : cases) {
        ks_surface *s = bicubic();
        // Keeps the address, because a division at or before the start hands the whole surface to
        // the right and sets s to null.
        ks_surface *keep = s;
        ks_surface sentinel{};
        ks_surface *right = &sentinel; // must be overwritten
        EXPECT_EQ(ks_srf_div(c.t, c.dir, &s, &right), 0);
        if (c.whole_to_right) {
            EXPECT_EQ(right, keep) << c.t;
            EXPECT_EQ(s, nullptr) << c.t;
        } else {
            EXPECT_EQ(right, nullptr) << c.t;
            EXPECT_EQ(s, keep) << c.t;
        }
        EXPECT_EQ(keep->nu, 2) << "untouched";
        EXPECT_EQ(keep->nv, 2);
        ks_db_srf(&keep);
    }
}

TEST_F(SurfaceDivTest, ToleranceScalesWithLongDomains)
{
    // Domain [0, 1000] in u: the tolerance is 1000 * KS_tol_knot.
    std::vector<double> pts(3 * 3 * 3, 1.0);
    ks_surface *s = srftest::make_surface(3, 2, 2, {0, 0, 1000, 1000}, {0, 0, 1, 1}, pts);
    ks_surface *right = nullptr;
    // With a knot tolerance of 1e-10, the scaled one is 1e-7. The cut at 5e-8 is within it and
    // counts as the start, although it would be an interior cut on a unit domain.
    EXPECT_EQ(ks_srf_div(5e-8, 1, &s, &right), 0);
    EXPECT_EQ(s, nullptr);
    ASSERT_NE(right, nullptr);
    ks_db_srf(&right);
}

TEST_F(SurfaceDivTest, InteriorSplitKeepsShapeAndSplitsPoles)
{
    struct Case {
        int dir;
        double t;
        int pole, left_pole, right_pole;
        int ratu, ratv;
    };
    // Pole bit 1 stands for the start side and bit 2 for the end side. The left part keeps the
    // start bit and the right part the end bit, so 3 splits into 1 and 2, while 1 gives 1 and 0.
    // The cuts at u = 0.5 and v = 0.75 fall on existing knots, the others inside a span.
    const Case cases[] = {{1, 0.3, 3, 1, 2, 0, 0},   {1, 0.5, 3, 1, 2, 1, 1},
                          {1, 0.7, 1, 1, 0, -1, -1}, {1, 0.2, 2, 0, 2, 0, 1},
                          {2, 1.1, 3, 1, 2, 0, 0},   {2, 0.75, 0, 0, 0, 1, 0},
                          {2, 0.4, 2, 0, 2, -1, -1}};
    for (const Case &c : cases) {
        ks_surface *s = bicubic(c.ratu, c.ratv);
        // A second identical surface is needed for comparison, as the division changes s in place
        // into the left part.
        ks_surface *orig = bicubic(c.ratu, c.ratv);
        if (c.dir == 1) {
            s->poleu = c.pole;
            s->polev = 3;
        } else {
            s->polev = c.pole;
            s->poleu = 3;
        }
        ks_surface *right = nullptr;
        ASSERT_EQ(ks_srf_div(c.t, c.dir, &s, &right), 0);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(right, nullptr);
        EXPECT_EQ(srftest::grid_fault(s), "") << c.t;
        EXPECT_EQ(srftest::grid_fault(right), "") << c.t;
        const int lp = c.dir == 1 ? s->poleu : s->polev;
        const int rp = c.dir == 1 ? right->poleu : right->polev;
        EXPECT_EQ(lp, c.left_pole) << c.t;
        EXPECT_EQ(rp, c.right_pole) << c.t;
        // The trim recomputes the other direction's flag from the geometry,
        // in which no side collapses.
        EXPECT_EQ(c.dir == 1 ? s->polev : s->poleu, 0);
        // Domains meet at t; each part is the original over its range.
        const double hi = c.dir == 1 ? 1.0 : 2.0;
        // Exact equality is intended: the cut knot must be t itself on both parts, so that their
        // domains meet without a gap.
        EXPECT_EQ(c.dir == 1 ? *s->noden->u : *s->noden->v, c.t);
        EXPECT_EQ(c.dir == 1 ? *right->node0->u : *right->node0->v, c.t);
        EXPECT_EQ(c.dir == 1 ? *right->noden->u : *right->noden->v, hi);
        EXPECT_EQ(c.dir == 1 ? *s->node0->u : *s->node0->v, 0.0);
        for (int a = 1; a < 8; ++a)
            for (int b = 1; b < 8; ++b) {
                const double f = a / 8.0, g = b / 8.0;
                // Seven fractions from 1/8 to 7/8 are spread over each part's own range. For t =
                // 0.3 in u, a = 4 gives 0.15 on the left and 0.3 + 0.5 * 0.7 = 0.65 on the right.
                // The original is evaluated at the same values because division does not
                // reparametrize.
                const double lo_t = f * c.t, hi_t = c.t + f * (hi - c.t);
                const double other = g * (c.dir == 1 ? 2.0 : 1.0);
                const double ul = c.dir == 1 ? lo_t : other, vl = c.dir == 1 ? other : lo_t;
                const double ur = c.dir == 1 ? hi_t : other, vr = c.dir == 1 ? other : hi_t;
                EXPECT_LT(srftest::dist(srftest::eval(s, ul, vl), srftest::eval(orig, ul, vl)),
                          1e-12);
                EXPECT_LT(srftest::dist(srftest::eval(right, ur, vr), srftest::eval(orig, ur, vr)),
                          1e-12);
            }
        ks_db_srf(&s);
        ks_db_srf(&right);
        ks_db_srf(&orig);
    }
}

TEST(SurfaceDivFailure, CopyFailureIsReported)
{
    KsCountingMemory mem;
    // Fail one allocation after another: a failed insertion still divides
    // soundly (the trim clamps the cut), a failed copy answers -4 with the
    // surface whole and *right null.
    bool seen = false, succeeded = false;
    for (long k = 0; k < 2000 && !succeeded; ++k) {
        ks_surface *t = bicubic();
        ks_surface *orig = bicubic();
        ks_surface sentinel{};
        ks_surface *right = &sentinel;
        // Armed after both surfaces are built, so the refusal hits the division and not the setup.
        mem.fail_once(k);
        const int r = ks_srf_div(0.3, 1, &t, &right);
        succeeded = mem.refusals() == 0;
        mem.fail_from(-1);
        ASSERT_NE(t, nullptr);
        EXPECT_EQ(srftest::grid_fault(t), "") << k;
        if (r == -4) {
            seen = true;
            EXPECT_EQ(right, nullptr);
            EXPECT_EQ(*t->noden->u, 1.0) << "still whole";
            // u = 0.6 lies beyond the cut at 0.3, so this compares the part that would have gone
            // to the right.
            EXPECT_LT(srftest::dist(srftest::eval(t, 0.6, 0.5), srftest::eval(orig, 0.6, 0.5)),
                      1e-12);
        } else {
            EXPECT_EQ(r, 0) << k;
            ASSERT_NE(right, nullptr);
            ASSERT_NE(right, &sentinel);
            EXPECT_EQ(*t->noden->u, 0.3);
            EXPECT_EQ(*right->node0->u, 0.3);
            EXPECT_LT(srftest::dist(srftest::eval(right, 0.6, 0.5), srftest::eval(orig, 0.6, 0.5)),
                      1e-12);
            ks_db_srf(&right);
        }
        ks_db_srf(&t);
        ks_db_srf(&orig);
    }
    // Both outcomes must have occurred: at least one reported copy failure, and one round without
    // any refusal before the limit of 2000.
    EXPECT_TRUE(seen);
    EXPECT_TRUE(succeeded);
    EXPECT_EQ(mem.allocations(), mem.frees());
}

// =============================================================== display

TEST(SurfaceDisplay, MissingDomainOrBoundaryFails)
{
    KsCountingMemory mem;
    EXPECT_EQ(ks_display_srf(nullptr), -1);
    ks_surface *bare = ks_bld_srf(3, 0, 2, 2, 1, 1, 0, 0, 0, 0);
    // The grid exists but its nodes carry no knots, so there is no domain to display.
    EXPECT_EQ(ks_display_srf(bare), -1);
    ks_db_srf(&bare);
    EXPECT_EQ(mem.allocations(), mem.frees());
}
