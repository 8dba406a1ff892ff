// Pools of temporary Bezier splines, Bezier patches and boxes: reuse with a
// lock hook, building and deleting without, the per-key limits, clean-up and
// the discipline of the lock hooks.
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "object/model/startup.h"
#include "object/surface/surface_record.h"
#include "object/model/temp_pools.h"
#include "core/temp_scope_internal.h"

namespace {

// ------------------------------------------------------------ lock watching

struct LockLog {
    int locks = 0;
    int unlocks = 0;
    int depth = 0;
    int misordered = 0;       // a lock inside a lock, or an unlock without one
    int memory_in_lock = 0;   // memory hook calls while the lock is held
};
LockLog g_log;

void test_lock()
{
    if (g_log.depth != 0)
        ++g_log.misordered;
    ++g_log.depth;
    ++g_log.locks;
}

void test_unlock()
{
    if (g_log.depth != 1)
        ++g_log.misordered;
    --g_log.depth;
    ++g_log.unlocks;
}

// Forwarders around the counting hooks that notice work done under the lock.
ks_al_mem_fn g_inner_al = nullptr;
ks_dal_mem_fn g_inner_dal = nullptr;

void *watching_al(size_t bytes)
{
    if (g_log.depth)
        ++g_log.memory_in_lock;
    return g_inner_al(bytes);
}

void watching_dal(void **p, size_t bytes)
{
    if (g_log.depth)
        ++g_log.memory_in_lock;
    g_inner_dal(p, bytes);
}

// Empties every pool with the default hooks, before the counting starts.
struct CleanStart {
    CleanStart()
    {
        ks_lock_init_func(nullptr, nullptr);
        ks_cleanup();
    }
};

// ------------------------------------------------------------ chain helpers

std::vector<ks_cnode *> chain(const ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    std::vector<ks_cnode *> out;
    for (; c; c = c->next)
        out.push_back(c);
    return out;
}

// Checks that bs is a one-span Bezier piece of degree m over [0, 1] with
// clamped, shared end knots and the cursor on node0.
void expect_bezier_shape(const ks_spline *bs, int m)
{
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->id, KS_SPLINE_ID);
    EXPECT_EQ(bs->m, m);
    EXPECT_EQ(bs->n, 1);
    EXPECT_EQ(bs->next, bs);
    EXPECT_EQ(bs->prev, bs);
    EXPECT_EQ(bs->node, bs->node0);
    const auto nodes = chain(bs);
    ASSERT_EQ(nodes.size(), static_cast<size_t>(2 * m));
    EXPECT_EQ(nodes[m - 1], bs->node0);
    EXPECT_EQ(nodes[m], bs->noden);
    ASSERT_NE(bs->node0->t, nullptr);
    ASSERT_NE(bs->noden->t, nullptr);
    EXPECT_EQ(*bs->node0->t, 0.0);
    EXPECT_EQ(*bs->noden->t, 1.0);
    for (int i = 0; i < m; ++i) {
        EXPECT_EQ(nodes[i]->t, bs->node0->t) << "start knot shared by node " << i;
        EXPECT_EQ(nodes[m + i]->t, bs->noden->t) << "end knot shared by node " << m + i;
        EXPECT_EQ(nodes[i]->Pw != nullptr, i == m - 1) << "control point at node " << i;
        EXPECT_NE(nodes[m + i]->Pw, nullptr);
    }
}

void fill_points(ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    int k = 0;
    for (ks_cnode *c = bs->node0; c; c = c->next)
        for (int i = 0; i < dimh; ++i)
            c->Pw[i] = ++k;
}

// A derived-data entry whose payload the list frees by its size.
void add_derived(ks_sub_str **sub)
{
    void *data = ks_al_mem(24);
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(ks_sub_str_add(sub, data, 99, 24, 3), 1);
}

// ------------------------------------------------------------ fixture

struct TempPoolTest : ::testing::Test {
    CleanStart clean; // before the counting hooks: no earlier object is freed under them
    KsCountingMemory mem;

    TempPoolTest()
    {
        g_log = LockLog{};
        g_inner_al = ks_al_mem;
        g_inner_dal = ks_dal_mem;
        ks_al_mem = watching_al;
        ks_dal_mem = watching_dal;
    }

    void TearDown() override
    {
        ks_cleanup();
        ks_lock_init_func(nullptr, nullptr);
        ks_al_mem = g_inner_al;
        ks_dal_mem = g_inner_dal;
        EXPECT_EQ(mem.allocations(), mem.frees()) << "clean-up frees every pooled object";
        EXPECT_EQ(g_log.misordered, 0) << "lock and unlock strictly alternate";
        EXPECT_EQ(g_log.locks, g_log.unlocks);
        EXPECT_EQ(g_log.memory_in_lock, 0) << "no building or freeing under the lock";
    }

    static void pools_on() { ks_lock_init_func(test_lock, test_unlock); }
    long outstanding() const { return mem.allocations() - mem.frees(); }

    // Creates the three pools (and their clean-up entries) so that later
    // balance checks see only the objects themselves.
    static void warm_pools()
    {
        ks_mmbox *box = ks_bld_mmbox(1);
        ks_ret_box(&box, 1);
        ks_spline *bs = ks_bld_bs_kn(1, nullptr, nullptr, 0, 1, 2, 0, 0, 1); // never pooled
        ks_Bez_ret(&bs);
        ks_surface *srf = ks_bld_srf(1, 0, 1, 1, 2, 2, 0, 0, 0, 0); // never pooled
        ks_ret_bi_Bez(&srf);
    }
};

// ================================================================ no lock

// Without both lock hooks nothing is kept and no hook is called: every get
// builds and every return deletes at once.
TEST_F(TempPoolTest, WithoutBothLockHooksEverythingIsBuiltAndDeleted)
{
    struct Hooks {
        const char *name;
        ks_lock_fn lock;
        ks_lock_fn unlock;
    };
    for (const Hooks &h : {Hooks{"none", nullptr, nullptr}, Hooks{"lock only", test_lock, nullptr},
                           Hooks{"unlock only", nullptr, test_unlock}}) {
        SCOPED_TRACE(h.name);
        ks_lock = h.lock;
        ks_unlock = h.unlock;

        ks_spline *bs = ks_Bez_get(3, 0, 0, 3);
        expect_bezier_shape(bs, 3);
        EXPECT_EQ(bs->dim, 3);
        EXPECT_EQ(bs->box, nullptr) << "a built piece gets its box on demand";
        ks_Bez_ret(&bs);
        EXPECT_EQ(bs, nullptr);
        EXPECT_EQ(outstanding(), 0) << "the spline was deleted, no pool was made";

        ks_mmbox *box = ks_get_box(2);
        ASSERT_NE(box, nullptr);
        ks_ret_box(&box, 2);
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(outstanding(), 0);

        ks_surface *srf = ks_get_bi_Bez(2, 3, 0, 0, 3);
        ASSERT_NE(srf, nullptr);
        ks_ret_bi_Bez(&srf);
        EXPECT_EQ(srf, nullptr);
        EXPECT_EQ(outstanding(), 0);
        EXPECT_EQ(g_log.locks + g_log.unlocks, 0) << "a lone hook is never called";
    }
}

TEST_F(TempPoolTest, NullArgumentsDoNothing)
{
    pools_on();
    ks_Bez_ret(nullptr);
    ks_spline *bs = nullptr;
    ks_Bez_ret(&bs);
    ks_ret_box(nullptr, 2);
    ks_mmbox *box = nullptr;
    ks_ret_box(&box, 2);
    ks_ret_bi_Bez(nullptr);
    ks_surface *srf = nullptr;
    ks_ret_bi_Bez(&srf);
    EXPECT_EQ(g_log.locks, 0);
    EXPECT_EQ(outstanding(), 0);
}

// ================================================================ builder

TEST_F(TempPoolTest, BezierBuilderClampsBothEndsForEveryForm)
{
    struct Case {
        int d, ctype, m, rat, form;
    };
    for (const Case &c : {Case{3, 0, 1, 0, 0}, Case{3, KS_BEZIER, 3, 0, 0}, Case{2, 0, 3, 0, 2},
                          Case{4, 0, 5, -1, 1}}) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << " form " << c.form);
        ks_spline *bs = ks_bld_bs_Bez(c.d, c.ctype, c.m, c.rat, c.form);
        expect_bezier_shape(bs, c.m);
        EXPECT_EQ(bs->dim, c.d);
        EXPECT_EQ(bs->ctype, c.ctype);
        EXPECT_EQ(bs->rat, c.rat);
        EXPECT_EQ(bs->form, c.form);
        std::set<double *> values;
        for (ks_cnode *n : chain(bs))
            values.insert(n->t);
        EXPECT_EQ(values.size(), 2u) << "one stored value per end";
        ks_db_bs(&bs);
    }
    EXPECT_EQ(ks_bld_bs_Bez(0, 0, 3, 0, 0), nullptr);
    EXPECT_EQ(ks_bld_bs_Bez(3, 0, 0, 0, 0), nullptr);
    EXPECT_EQ(outstanding(), 0);
}

// ================================================================ splines

// The piece returned is kept in its neutral state and handed out again, as
// the same object, to the next get of its shape.
TEST_F(TempPoolTest, ReturnedCubicComesBackAsTheSameNeutralObject)
{
    pools_on();
    ks_spline *bs = ks_Bez_get(3, 0, 0, 3);
    expect_bezier_shape(bs, 3);
    fill_points(bs);
    bs->ctype = KS_CIRCLE;
    bs->form = 1;
    bs->box = ks_bld_mmbox(3);
    ks_mmbox *old_box = bs->box;
    bs->box->min[0] = 5;
    bs->box->max[0] = 7;
    add_derived(&bs->sub);
    *bs->node0->t = 2.0; // an edited parametrisation must not survive the pool
    *bs->noden->t = 5.0;
    bs->node = bs->noden;
    ks_cnode *const node0 = bs->node0;
    double *const P0 = node0->Pw;

    ks_spline *const raw = bs;
    ks_Bez_ret(&bs);
    EXPECT_EQ(bs, nullptr);

    // Waiting in the pool.
    EXPECT_EQ(raw->dim, 3);
    EXPECT_EQ(raw->rat, 0);
    EXPECT_EQ(raw->ctype, 0);
    EXPECT_EQ(raw->form, 0);
    EXPECT_EQ(raw->sub, nullptr);
    EXPECT_EQ(raw->box, nullptr);
    EXPECT_EQ(raw->prev, nullptr);
    EXPECT_EQ(raw->next, nullptr) << "alone on its list";

    bs = ks_Bez_get(3, 0, KS_BEZIER, 3);
    ASSERT_EQ(bs, raw);
    expect_bezier_shape(bs, 3);
    EXPECT_EQ(bs->dim, 3);
    EXPECT_EQ(bs->rat, 0);
    EXPECT_EQ(bs->ctype, KS_BEZIER);
    EXPECT_EQ(bs->form, 0);
    EXPECT_EQ(bs->sub, nullptr);
    EXPECT_EQ(bs->node0, node0) << "the node chain is kept";
    EXPECT_EQ(bs->node0->Pw, P0) << "the control-point storage is kept";
    ASSERT_EQ(bs->box, old_box) << "its box went through the box pool";
    EXPECT_EQ(bs->box->min[0], 1.0);
    EXPECT_EQ(bs->box->max[0], -1.0);
    ks_Bez_ret(&bs);
}

// Lists are keyed by degree and by the doubles of a control point, so a
// rational 3-D piece and a plain 4-D one trade places; shapes outside the
// table are deleted on return.
TEST_F(TempPoolTest, SplineKeysAndTheirLimits)
{
    pools_on();
    warm_pools();
    struct Case {
        int m, rat, d;
        bool pooled;
    };
    for (const Case &c : {Case{32, 0, 1, true}, Case{33, 0, 1, false}, Case{1, 0, 4, true},
                          Case{1, 1, 4, false}, Case{2, -1, 4, false}, Case{3, 1, 3, true},
                          Case{2, 0, 5, false}}) {
        SCOPED_TRACE(testing::Message() << "m " << c.m << " rat " << c.rat << " d " << c.d);
        const long base = outstanding();
        ks_spline *bs = ks_Bez_get(c.m, c.rat, 0, c.d);
        expect_bezier_shape(bs, c.m);
        ks_spline *const raw = bs;
        ks_Bez_ret(&bs);
        if (!c.pooled) {
            EXPECT_EQ(outstanding(), base) << "deleted on return";
            continue;
        }
        EXPECT_GT(outstanding(), base) << "kept on return";
        bs = ks_Bez_get(c.m, c.rat, 0, c.d);
        EXPECT_EQ(bs, raw);
        ks_Bez_ret(&bs);
    }

    ks_spline *bs = ks_Bez_get(2, 1, 0, 3);
    ks_spline *const raw = bs;
    ks_Bez_ret(&bs);
    bs = ks_Bez_get(1, 1, 0, 3);
    EXPECT_NE(bs, raw) << "another degree, another list";
    ks_Bez_ret(&bs);
    bs = ks_Bez_get(2, 0, 0, 3);
    EXPECT_NE(bs, raw) << "f = 3 is another list than f = 4";
    ks_Bez_ret(&bs);
    bs = ks_Bez_get(2, 0, 0, 4);
    ASSERT_EQ(bs, raw) << "rational 3-D and plain 4-D share f = 4";
    EXPECT_EQ(bs->dim, 4);
    EXPECT_EQ(bs->rat, 0);
    ks_Bez_ret(&bs);
    bs = ks_Bez_get(2, -1, 0, 3);
    ASSERT_EQ(bs, raw);
    EXPECT_EQ(bs->dim, 3);
    EXPECT_EQ(bs->rat, -1);
    EXPECT_EQ(KS_BS_DIMH(bs), 4);
    ks_Bez_ret(&bs);

    EXPECT_EQ(ks_Bez_get(3, 0, 0, 0), nullptr) << "no dimension, no spline";
    EXPECT_EQ(ks_Bez_get(0, 0, 0, 3), nullptr) << "no degree, no spline";
}

TEST_F(TempPoolTest, EleventhSplineOfOneKeyIsDeleted)
{
    pools_on();
    std::vector<ks_spline *> pieces;
    for (int i = 0; i < 11; ++i)
        pieces.push_back(ks_Bez_get(3, 0, 0, 3));
    for (int i = 0; i < 11; ++i) {
        const long frees = mem.frees();
        ks_spline *bs = pieces[i];
        ks_Bez_ret(&bs);
        if (i < 10)
            EXPECT_EQ(mem.frees(), frees) << "return " << i + 1 << " is kept";
        else
            EXPECT_GT(mem.frees(), frees) << "the eleventh is deleted";
    }
    for (int i = 9; i >= 0; --i) {
        ks_spline *bs = ks_Bez_get(3, 0, 0, 3);
        EXPECT_EQ(bs, pieces[i]) << "last in, first out";
        pieces[i] = bs;
    }
    ks_spline *fresh = ks_Bez_get(3, 0, 0, 3);
    for (int i = 0; i < 10; ++i)
        EXPECT_NE(fresh, pieces[i]);
    ks_Bez_ret(&fresh);
    for (int i = 0; i < 10; ++i)
        ks_Bez_ret(&pieces[i]);
}

// A spline of more than one span would come back as a malformed Bezier
// piece, so it is deleted; a spline of a ring is deleted without touching
// its old neighbours.
TEST_F(TempPoolTest, ASplineOfSeveralSpansIsDeletedNotKept)
{
    pools_on();
    warm_pools();
    const long base = outstanding();
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 2, 0, 0, 1);
    ks_Bez_ret(&bs);
    EXPECT_EQ(bs, nullptr);
    EXPECT_EQ(outstanding(), base);
    bs = ks_Bez_get(3, 0, 0, 3);
    expect_bezier_shape(bs, 3);
    ks_Bez_ret(&bs);
}

// ================================================================ boxes

TEST_F(TempPoolTest, BoxesAreKeptPerDimension)
{
    pools_on();
    for (int d = 1; d <= 4; ++d) {
        SCOPED_TRACE(d);
        ks_mmbox *box = ks_get_box(d);
        ASSERT_NE(box, nullptr);
        for (int i = 0; i < d; ++i) {
            box->min[i] = -i;
            box->max[i] = i;
        }
        ks_mmbox *const raw = box;
        ks_ret_box(&box, d);
        EXPECT_EQ(box, nullptr);
        box = ks_get_box(d);
        ASSERT_EQ(box, raw);
        EXPECT_EQ(box->min[0], 1.0) << "marked empty";
        EXPECT_EQ(box->max[0], -1.0);
        ks_ret_box(&box, d);
    }
    ks_mmbox *b4 = ks_get_box(4);
    ks_mmbox *b3 = ks_get_box(3);
    EXPECT_NE(b4, b3);
    ks_ret_box(&b4, 4);
    ks_ret_box(&b3, 3);

    EXPECT_EQ(ks_get_box(0), nullptr);
    EXPECT_EQ(ks_get_box(-1), nullptr);
}

TEST_F(TempPoolTest, BoxesOutsideThePoolAreFreed)
{
    pools_on();
    warm_pools();
    const long base = outstanding();
    ks_mmbox *box = ks_get_box(5);
    ks_ret_box(&box, 5);
    EXPECT_EQ(outstanding(), base) << "d = 5 has no list";

    // A wrong or missing dimension must not index the table.
    for (int d : {0, -1}) {
        box = ks_bld_mmbox(2);
        ks_ret_box(&box, d);
        EXPECT_EQ(box, nullptr);
        EXPECT_EQ(outstanding(), base) << "d " << d;
    }

    box = ks_bld_mmbox(2);
    ks_dal_dbl(&box->max, 2);
    ks_ret_box(&box, 2);
    EXPECT_EQ(outstanding(), base) << "a box without a max array is freed";
}

TEST_F(TempPoolTest, BoxListHoldsAtMost660)
{
    pools_on();
    std::vector<ks_mmbox *> boxes;
    for (int i = 0; i < 661; ++i)
        boxes.push_back(ks_get_box(2));
    for (int i = 0; i < 661; ++i) {
        const long frees = mem.frees();
        ks_ret_box(&boxes[i], 2);
        if (i < 660)
            ASSERT_EQ(mem.frees(), frees) << "box " << i + 1 << " is kept";
        else
            EXPECT_EQ(mem.frees(), frees + 3) << "the 661st is freed: two arrays and the record";
    }
}

// ================================================================ patches

TEST_F(TempPoolTest, ReturnedPatchComesBackAsTheSameNeutralObject)
{
    pools_on();
    ks_surface *srf = ks_get_bi_Bez(2, 3, 0, 0, 3);
    ASSERT_NE(srf, nullptr);
    EXPECT_EQ(srf->mu, 2);
    EXPECT_EQ(srf->mv, 3);
    EXPECT_EQ(srf->nu, 1);
    EXPECT_EQ(srf->nv, 1);
    EXPECT_EQ(*srf->node0->u, 0.0);
    EXPECT_EQ(*srf->node0->v, 0.0);
    EXPECT_EQ(*srf->noden->u, 1.0);
    EXPECT_EQ(*srf->noden->v, 1.0);
    srf->stype = KS_PLANE;
    srf->formu = 1;
    srf->poleu = 1;
    srf->polev = 3;
    srf->box = ks_bld_mmbox(3);
    ks_mmbox *const old_box = srf->box;
    add_derived(&srf->sub);
    *srf->node0->u = -4.0;
    *srf->noden->v = 9.0;

    ks_surface *const raw = srf;
    ks_ret_bi_Bez(&srf);
    EXPECT_EQ(srf, nullptr);
    EXPECT_EQ(raw->dim, 3);
    EXPECT_EQ(raw->ratu, 0);
    EXPECT_EQ(raw->ratv, 0);
    EXPECT_EQ(raw->stype, 0);
    EXPECT_EQ(raw->formu, 0);
    EXPECT_EQ(raw->formv, 0);
    EXPECT_EQ(raw->poleu, 0);
    EXPECT_EQ(raw->polev, 0);
    EXPECT_EQ(raw->sub, nullptr);
    EXPECT_EQ(raw->box, nullptr) << "alone on its list, and its box went to the box pool";

    srf = ks_get_bi_Bez(2, 3, 0, 0, 3);
    ASSERT_EQ(srf, raw);
    EXPECT_EQ(srf->dim, 3);
    EXPECT_EQ(srf->sub, nullptr);
    ASSERT_EQ(srf->box, old_box);
    EXPECT_EQ(srf->box->min[0], 1.0);
    EXPECT_EQ(srf->box->max[0], -1.0);
    EXPECT_EQ(*srf->node0->u, 0.0);
    EXPECT_EQ(*srf->node0->v, 0.0);
    EXPECT_EQ(*srf->noden->u, 1.0);
    EXPECT_EQ(*srf->noden->v, 1.0);
    ks_ret_bi_Bez(&srf);
}

TEST_F(TempPoolTest, PatchKeysAndTheirLimits)
{
    pools_on();
    ks_surface *srf = ks_get_bi_Bez(2, 3, 1, 0, 3);
    ks_surface *const raw = srf;
    ks_ret_bi_Bez(&srf);
    srf = ks_get_bi_Bez(3, 2, 0, 0, 4);
    EXPECT_NE(srf, raw) << "the degrees are not interchangeable";
    ks_ret_bi_Bez(&srf);
    srf = ks_get_bi_Bez(2, 3, 0, 0, 4);
    ASSERT_EQ(srf, raw) << "rational 3-D and plain 4-D share f = 4";
    EXPECT_EQ(srf->dim, 4);
    EXPECT_EQ(KS_SRF_DIMH(srf), 4);
    ks_ret_bi_Bez(&srf);
    srf = ks_get_bi_Bez(2, 3, 0, -1, 3);
    ASSERT_EQ(srf, raw);
    EXPECT_EQ(srf->ratu, 0);
    EXPECT_EQ(srf->ratv, -1);
    ks_ret_bi_Bez(&srf);

    warm_pools();
    const long base = outstanding();
    for (int d : {4, 5}) {
        srf = ks_get_bi_Bez(1, 1, 1, 0, d); // f = 5 and 6: no list
        ASSERT_NE(srf, nullptr);
        ks_ret_bi_Bez(&srf);
        EXPECT_EQ(outstanding(), base) << "d " << d;
    }
    srf = ks_get_bi_Bez(33, 1, 0, 0, 1);
    ASSERT_NE(srf, nullptr);
    ks_ret_bi_Bez(&srf);
    EXPECT_EQ(outstanding(), base) << "degree 33 has no list";
    srf = ks_bld_srf(2, 0, 2, 2, 2, 1, 0, 0, 0, 0);
    ks_ret_bi_Bez(&srf);
    EXPECT_EQ(outstanding(), base) << "two patches are not one";

    std::vector<ks_surface *> patches;
    for (int i = 0; i < 11; ++i)
        patches.push_back(ks_get_bi_Bez(1, 2, 0, 0, 2));
    for (int i = 0; i < 11; ++i) {
        const long frees = mem.frees();
        ks_ret_bi_Bez(&patches[i]);
        if (i < 10)
            EXPECT_EQ(mem.frees(), frees) << "return " << i + 1 << " is kept";
        else
            EXPECT_GT(mem.frees(), frees) << "the eleventh is deleted";
    }
}

// ================================================================ call scope

// Without lock hooks, a call-long scope keeps the patches given back on its
// thread and hands them out again, neutral; degrees above 7 and an
// eleventh patch of one key are deleted at once, and closing the scope
// deletes every kept patch.
TEST_F(TempPoolTest, CallScopeKeepsPatchesUntilItCloses)
{
    const long base = outstanding();
    {
        ks::temp_scope scope;
        ks_surface *srf = ks_get_bi_Bez(3, 3, 0, -1, 3);
        ASSERT_NE(srf, nullptr);
        ks_surface *const raw = srf;
        srf->stype = KS_PLANE;
        srf->poleu = 1;
        add_derived(&srf->sub);
        ks_ret_bi_Bez(&srf);
        EXPECT_EQ(srf, nullptr);
        EXPECT_EQ(raw->stype, 0);
        EXPECT_EQ(raw->poleu, 0);
        EXPECT_EQ(raw->sub, nullptr);

        srf = ks_get_bi_Bez(3, 3, 0, 0, 4);
        ASSERT_EQ(srf, raw) << "a rational 3-D patch and a plain 4-D one share a list";
        EXPECT_EQ(srf->dim, 4);
        EXPECT_EQ(srf->ratv, 0);
        ASSERT_NE(srf->box, nullptr);
        EXPECT_EQ(*srf->node0->u, 0.0);
        EXPECT_EQ(*srf->noden->v, 1.0);
        ks_ret_bi_Bez(&srf);

        {
            ks::temp_scope inner; // an inner scope closing keeps the lists
            srf = ks_get_bi_Bez(8, 1, 0, 0, 3);
            ASSERT_NE(srf, nullptr);
            const long frees = mem.frees();
            ks_ret_bi_Bez(&srf);
            EXPECT_GT(mem.frees(), frees) << "degree 8 has no call-long list";
        }
        srf = ks_get_bi_Bez(3, 3, 0, 0, 4);
        EXPECT_EQ(srf, raw);
        ks_ret_bi_Bez(&srf);

        std::vector<ks_surface *> patches;
        for (int i = 0; i < 11; ++i)
            patches.push_back(ks_get_bi_Bez(1, 2, 0, 0, 2));
        for (int i = 0; i < 11; ++i) {
            const long frees = mem.frees();
            ks_ret_bi_Bez(&patches[i]);
            if (i < 10)
                EXPECT_EQ(mem.frees(), frees) << "return " << i + 1 << " is kept";
            else
                EXPECT_GT(mem.frees(), frees) << "the eleventh is deleted";
        }
        EXPECT_GT(outstanding(), base);
    }
    EXPECT_EQ(outstanding(), base) << "the outermost scope deletes what it kept";
    EXPECT_EQ(g_log.locks, 0);
}

// ================================================================ clean-up

TEST_F(TempPoolTest, CleanupFreesEveryPooledObjectAndThePoolsComeBack)
{
    pools_on();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        std::vector<ks_spline *> splines;
        for (int m = 1; m <= 4; ++m)
            for (int d = 1; d <= 4; ++d)
                splines.push_back(ks_Bez_get(m, 0, 0, d));
        ks_surface *srf = ks_get_bi_Bez(3, 3, 1, 1, 3);
        ks_mmbox *box = ks_get_box(4);
        for (ks_spline *&bs : splines)
            ks_Bez_ret(&bs);
        ks_spline *reused = ks_Bez_get(2, 0, 0, 2); // takes a box from the box pool
        ks_Bez_ret(&reused);
        ks_ret_bi_Bez(&srf);
        ks_ret_box(&box, 4);
        ASSERT_GT(outstanding(), 0);

        EXPECT_EQ(ks_cleanup(), 0);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "every pool emptied, every entry freed";

        // The next return makes the pool anew; it is usable and cleaned again.
        ks_spline *bs = ks_Bez_get(3, 0, 0, 3);
        ks_spline *const raw = bs;
        ks_Bez_ret(&bs);
        bs = ks_Bez_get(3, 0, 0, 3);
        EXPECT_EQ(bs, raw);
        ks_Bez_ret(&bs);
        srf = ks_get_bi_Bez(1, 1, 0, 0, 2);
        ks_surface *const raw_srf = srf;
        ks_ret_bi_Bez(&srf);
        srf = ks_get_bi_Bez(1, 1, 0, 0, 2);
        EXPECT_EQ(srf, raw_srf);
        ks_ret_bi_Bez(&srf);
        EXPECT_EQ(ks_cleanup(), 0);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "the recreated pools were registered again";
    }
}

TEST_F(TempPoolTest, ReleaseFunctionsMayBeCalledDirectly)
{
    pools_on();
    ks_spline *bs = ks_Bez_get(2, 0, 0, 2);
    ks_surface *srf = ks_get_bi_Bez(2, 2, 0, 0, 2);
    ks_mmbox *box = ks_get_box(2);
    ks_Bez_ret(&bs);
    ks_ret_bi_Bez(&srf);
    ks_ret_box(&box, 2);
    ks_Bez_free();
    ks_bi_Bez_free();
    ks_free_box_store();
    ks_Bez_free(); // an empty pool
    // Only the three clean-up entries are left.
    EXPECT_EQ(outstanding(), 3);

    bs = ks_Bez_get(2, 0, 0, 2);
    ks_spline *const raw = bs;
    ks_Bez_ret(&bs);
    EXPECT_EQ(ks_Bez_get(2, 0, 0, 2), raw) << "the pool came back with the next return";
    bs = raw;
    ks_Bez_ret(&bs);
    // Tear-down's clean-up runs the spline release twice; the second finds
    // an empty pool.
}

// ================================================================ locking

// The hooks bracket the table access only: every lock is followed by its
// unlock before anything else locks, and no memory hook runs in between
// (the fixture checks both after every test).  Here nested pool use - the
// box moved by a spline return - and a clean-up under the lock.
TEST_F(TempPoolTest, LockHooksBracketListAccessOnly)
{
    pools_on();
    ks_spline *bs = ks_Bez_get(3, 1, 0, 3);
    EXPECT_EQ(g_log.locks, 1) << "a get looks at its list once";
    bs->box = ks_bld_mmbox(3);
    add_derived(&bs->sub);
    ks_Bez_ret(&bs);
    EXPECT_EQ(g_log.locks, 3) << "the return and the box it hands on";
    bs = ks_Bez_get(3, 1, 0, 3);
    EXPECT_EQ(g_log.locks, 5) << "the get and the box it takes";
    ks_Bez_ret(&bs);
    ks_surface *srf = ks_get_bi_Bez(1, 1, 0, 0, 3);
    ks_ret_bi_Bez(&srf);
    const int before = g_log.locks;
    ks_cleanup();
    EXPECT_EQ(g_log.locks - before, 3) << "each release empties its pool under the lock";
    EXPECT_EQ(g_log.depth, 0);
    EXPECT_EQ(g_log.locks, g_log.unlocks);
}

} // namespace
