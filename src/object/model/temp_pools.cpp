// Pools of temporary Bezier splines, Bezier patches and min/max boxes.
//
// Each pool is a static table of free lists with a count per list.  The
// lists are threaded through the pooled objects themselves, so keeping an
// object costs no allocation: a box through its first min coordinate, a
// spline through its next pointer, a patch through its box pointer.
//
// The lock hooks bracket only the reads and writes of a table; building,
// deleting, clearing derived data and moving boxes happen outside, so a
// host's lock is never held across a memory hook or a nested pool call.
#include "object/model/temp_pools.h"

#include <cstring>

#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/model/startup.h"
#include "core/temp_scope_internal.h"

namespace {

constexpr int kMaxDegree = 32;     // degrees 0 .. 32 have lists
constexpr int kMaxF = 4;           // f = dim (+ 1 with a weight), 0 .. 4
constexpr int kBoxesPerKey = 660;  // boxes kept per dimension
constexpr int kPiecesPerKey = 10;  // splines or patches kept per shape

// The lock hooks as one pool operation found them.  Both are read once, so a
// host that changes them meanwhile never gets a null hook called, and a lock
// without an unlock counts as no lock at all: the pools stay off.
struct pool_lock {
    ks_lock_fn lock_fn = ks_lock;
    ks_lock_fn unlock_fn = ks_unlock;
    bool on() const { return lock_fn && unlock_fn; }
    void lock() const { lock_fn(); }
    void unlock() const { unlock_fn(); }
};

struct box_pool {
    bool created;
    ks_mmbox *head[kMaxF + 1];
    int count[kMaxF + 1];
};

struct spline_pool {
    bool created;
    ks_spline *head[kMaxDegree + 1][kMaxF + 1];
    int count[kMaxDegree + 1][kMaxF + 1];
};

struct patch_pool {
    bool created;
    ks_surface *head[kMaxDegree + 1][kMaxDegree + 1][kMaxF + 1];
    int count[kMaxDegree + 1][kMaxDegree + 1][kMaxF + 1];
};

box_pool g_boxes;
spline_pool g_splines;
patch_pool g_patches;

// The calling thread's call-long lists (temp_scope_internal.h): in use
// while depth > 0 and the shared pools are off.
// Patches only up to this degree in each direction: the lists of every
// degree would make the thread's storage large for shapes seldom met.
constexpr int kScopePatchDegree = 7;

struct scope_pool {
    int depth;
    ks_mmbox *box_head[kMaxF + 1];
    int box_count[kMaxF + 1];
    ks_spline *head[kMaxDegree + 1][kMaxF + 1];
    int count[kMaxDegree + 1][kMaxF + 1];
    ks_surface *patch_head[kScopePatchDegree + 1][kScopePatchDegree + 1][kMaxF + 1];
    int patch_count[kScopePatchDegree + 1][kScopePatchDegree + 1][kMaxF + 1];
};

thread_local scope_pool t_scope;

bool scope_on(const pool_lock &pl) { return !pl.on() && t_scope.depth > 0; }

// -------------------------------------------------------------- list links

static_assert(sizeof(ks_mmbox *) <= sizeof(double), "a box link must fit in one coordinate");

ks_mmbox *box_link(const ks_mmbox *box)
{
    ks_mmbox *next;
    std::memcpy(&next, box->min, sizeof next);
    return next;
}

void set_box_link(ks_mmbox *box, ks_mmbox *next)
{
    std::memcpy(box->min, &next, sizeof next);
}

ks_surface *patch_link(const ks_surface *srf)
{
    return reinterpret_cast<ks_surface *>(srf->box);
}

void set_patch_link(ks_surface *srf, ks_surface *next)
{
    srf->box = reinterpret_cast<ks_mmbox *>(next);
}

// -------------------------------------------------------------- keys

bool degree_ok(int m) { return m >= 0 && m <= kMaxDegree; }

// Doubles per control point, or -1 when the shape has no list.  A dimension
// below 1 is never pooled: no builder makes such a piece, and a box of it
// would have no coordinate to thread the box list through.
int pooled_f(int d, bool weighted)
{
    if (d < 1 || d > kMaxF)
        return -1;
    const int f = d + (weighted ? 1 : 0);
    return f <= kMaxF ? f : -1;
}

// Puts a one-span piece in the neutral state a pool keeps (its box and
// derived data detached: the caller releases them) in front of a pool
// list.
void push_neutral(ks_spline *bs, int f, ks_spline *&head, int &count)
{
    bs->box = nullptr;
    bs->sub = nullptr;
    bs->dim = f;
    bs->rat = 0;
    bs->ctype = 0;
    bs->form = 0;
    bs->prev = nullptr;
    bs->next = head;
    head = bs;
    ++count;
}

// Only a true one-span spline may be pooled: a later get reshapes just the
// header and the two end knots, so any other chain would come back as a
// malformed Bezier piece.
bool one_span(const ks_spline *bs)
{
    return bs->n == 1 && bs->node0 && bs->noden;
}

bool one_patch(const ks_surface *srf)
{
    return srf->nu == 1 && srf->nv == 1 && srf->node0 && srf->noden;
}

bool scope_patch_degree_ok(int m) { return m >= 0 && m <= kScopePatchDegree; }

// Puts a one-patch surface in the neutral state a pool keeps (its box and
// derived data detached: the caller releases them) in front of a pool
// list.  The pole flags are cleared too: a patch handed out again must not
// claim a collapsed edge it lacks.
void push_neutral_patch(ks_surface *srf, int f, ks_surface *&head, int &count)
{
    srf->sub = nullptr;
    srf->dim = f;
    srf->ratu = 0;
    srf->ratv = 0;
    srf->stype = 0;
    srf->formu = 0;
    srf->formv = 0;
    srf->poleu = 0;
    srf->polev = 0;
    set_patch_link(srf, head);
    head = srf;
    ++count;
}

} // namespace

extern "C" {

// ================================================================== boxes

ks_mmbox *ks_get_box(int d)
{
    ks_mmbox *box = nullptr;
    const pool_lock pl;
    if (pl.on() && pooled_f(d, false) >= 0) {
        pl.lock();
        if (g_boxes.created && g_boxes.head[d]) {
            box = g_boxes.head[d];
            g_boxes.head[d] = box_link(box);
            --g_boxes.count[d];
        }
        pl.unlock();
    } else if (scope_on(pl) && pooled_f(d, false) >= 0 && t_scope.box_head[d]) {
        box = t_scope.box_head[d];
        t_scope.box_head[d] = box_link(box);
        --t_scope.box_count[d];
    }
    if (!box)
        return ks_bld_mmbox(d);
    box->min[0] = 1.0; // overwrites the list link
    box->max[0] = -1.0;
    return box;
}

void ks_ret_box(ks_mmbox **box, int d)
{
    if (!box || !*box)
        return;
    ks_mmbox *b = *box;
    *box = nullptr;
    const pool_lock pl;
    bool kept = false;
    if (scope_on(pl)) {
        if (pooled_f(d, false) >= 0 && b->min && b->max && t_scope.box_count[d] < kBoxesPerKey) {
            set_box_link(b, t_scope.box_head[d]);
            t_scope.box_head[d] = b;
            ++t_scope.box_count[d];
            return;
        }
    } else if (pl.on()) {
        const bool poolable = pooled_f(d, false) >= 0 && b->min && b->max;
        pl.lock();
        const bool fresh = !g_boxes.created;
        g_boxes.created = true;
        if (poolable && g_boxes.count[d] < kBoxesPerKey) {
            set_box_link(b, g_boxes.head[d]);
            g_boxes.head[d] = b;
            ++g_boxes.count[d];
            kept = true;
        }
        pl.unlock();
        if (fresh)
            ks_ws_log(ks_free_box_store);
    }
    if (!kept)
        ks_db_mmbox(&b, d);
}

void ks_free_box_store(void)
{
    ks_mmbox *lists[kMaxF + 1];
    const pool_lock pl;
    if (pl.on())
        pl.lock();
    for (int d = 0; d <= kMaxF; ++d) {
        lists[d] = g_boxes.head[d];
        g_boxes.head[d] = nullptr;
        g_boxes.count[d] = 0;
    }
    g_boxes.created = false;
    if (pl.on())
        pl.unlock();
    for (int d = 0; d <= kMaxF; ++d) {
        while (ks_mmbox *b = lists[d]) {
            lists[d] = box_link(b);
            ks_db_mmbox(&b, d);
        }
    }
}

// ================================================================== splines

ks_spline *ks_bld_bs_Bez(int d, int ctype, int m, int rat, int form)
{
    ks_spline *bs = ks_bld_bs(d, nullptr, nullptr, ctype, m, 1, rat, form);
    if (!bs)
        return nullptr;
    double *t0 = ks_cnode_bld_t(bs->node0, 0.0);
    double *t1 = t0 ? ks_cnode_bld_t(bs->noden, 1.0) : nullptr;
    if (!t1) {
        ks_db_bs(&bs);
        return nullptr;
    }
    // Clamped at both ends whatever the form: a Bezier span is one span.
    for (ks_cnode *c = bs->node0->prev; c; c = c->prev)
        c->t = t0;
    for (ks_cnode *c = bs->noden->next; c; c = c->next)
        c->t = t1;
    return bs;
}

ks_spline *ks_Bez_get(int m, int rat, int ctype, int d)
{
    ks_spline *bs = nullptr;
    const pool_lock pl;
    const int f = pooled_f(d, rat != 0);
    if (pl.on() && f >= 0 && degree_ok(m)) {
        pl.lock();
        if (g_splines.created && g_splines.head[m][f]) {
            bs = g_splines.head[m][f];
            g_splines.head[m][f] = bs->next;
            --g_splines.count[m][f];
        }
        pl.unlock();
    } else if (scope_on(pl) && f >= 0 && degree_ok(m) && t_scope.head[m][f]) {
        bs = t_scope.head[m][f];
        t_scope.head[m][f] = bs->next;
        --t_scope.count[m][f];
    }
    if (bs) {
        bs->next = bs;
        bs->prev = bs;
        bs->rat = rat;
        bs->dim = d;
        bs->ctype = ctype;
        bs->sub = nullptr;
        bs->box = ks_get_box(d);
    } else {
        bs = ks_bld_bs_Bez(d, ctype, m, rat, 0);
        if (!bs)
            return nullptr;
    }
    if (bs->node0->t)
        *bs->node0->t = 0.0;
    if (m > 0 && bs->noden->t)
        *bs->noden->t = 1.0;
    bs->node = bs->node0;
    return bs;
}

void ks_Bez_ret(ks_spline **bsp)
{
    if (!bsp || !*bsp)
        return;
    ks_spline *bs = *bsp;
    *bsp = nullptr;
    const pool_lock pl;
    if (scope_on(pl)) {
        const int d = bs->dim;
        const int m = bs->m;
        const int f = pooled_f(d, bs->rat != 0);
        if (f >= 0 && degree_ok(m) && one_span(bs) && t_scope.count[m][f] < kPiecesPerKey) {
            ks_mmbox *box = bs->box;
            ks_sub_str *sub = bs->sub;
            push_neutral(bs, f, t_scope.head[m][f], t_scope.count[m][f]);
            ks_sub_str_clr(&sub);
            ks_ret_box(&box, d);
            return;
        }
    } else if (pl.on()) {
        const int d = bs->dim;
        const int m = bs->m;
        const int f = pooled_f(d, bs->rat != 0);
        const bool poolable = f >= 0 && degree_ok(m) && one_span(bs);
        ks_mmbox *box = bs->box;
        ks_sub_str *sub = bs->sub;
        bool kept = false;
        pl.lock();
        const bool fresh = !g_splines.created;
        g_splines.created = true;
        if (poolable && g_splines.count[m][f] < kPiecesPerKey) {
            push_neutral(bs, f, g_splines.head[m][f], g_splines.count[m][f]);
            kept = true;
        }
        pl.unlock();
        if (fresh)
            ks_ws_log(ks_Bez_free);
        if (kept) {
            ks_sub_str_clr(&sub);
            ks_ret_box(&box, d);
            return;
        }
    }
    // The caller's ring is not relinked: a temporary piece is expected to be
    // alone, and its old neighbours may already be gone.
    bs->next = nullptr;
    bs->prev = nullptr;
    ks_db_bs(&bs);
}

void ks_Bez_free(void)
{
    ks_spline *all = nullptr;
    const pool_lock pl;
    if (pl.on())
        pl.lock();
    for (int m = 0; m <= kMaxDegree; ++m) {
        for (int f = 0; f <= kMaxF; ++f) {
            ks_spline *head = g_splines.head[m][f];
            if (head) {
                ks_spline *tail = head;
                while (tail->next)
                    tail = tail->next;
                tail->next = all;
                all = head;
            }
            g_splines.head[m][f] = nullptr;
            g_splines.count[m][f] = 0;
        }
    }
    g_splines.created = false;
    if (pl.on())
        pl.unlock();
    while (ks_spline *bs = all) {
        all = bs->next;
        bs->next = nullptr; // the delete must not relink pooled neighbours
        ks_db_bs(&bs);
    }
}

// ================================================================== patches

ks_surface *ks_get_bi_Bez(int mu, int mv, int ratu, int ratv, int d)
{
    ks_surface *srf = nullptr;
    const pool_lock pl;
    const int f = pooled_f(d, ratu != 0 || ratv != 0);
    if (pl.on() && f >= 0 && degree_ok(mu) && degree_ok(mv)) {
        pl.lock();
        if (g_patches.created && g_patches.head[mu][mv][f]) {
            srf = g_patches.head[mu][mv][f];
            g_patches.head[mu][mv][f] = patch_link(srf);
            set_patch_link(srf, nullptr);
            --g_patches.count[mu][mv][f];
        }
        pl.unlock();
    } else if (scope_on(pl) && f >= 0 && scope_patch_degree_ok(mu) && scope_patch_degree_ok(mv) &&
               t_scope.patch_head[mu][mv][f]) {
        srf = t_scope.patch_head[mu][mv][f];
        t_scope.patch_head[mu][mv][f] = patch_link(srf);
        set_patch_link(srf, nullptr);
        --t_scope.patch_count[mu][mv][f];
    }
    if (srf) {
        srf->dim = d;
        srf->ratu = ratu;
        srf->ratv = ratv;
        srf->sub = nullptr;
        srf->box = ks_get_box(d);
    } else {
        srf = ks_bld_srf_Bez(d, 0, mu, mv, ratu, ratv, 0, 0);
        if (!srf)
            return nullptr;
    }
    if (srf->node0->u)
        *srf->node0->u = 0.0;
    if (srf->node0->v)
        *srf->node0->v = 0.0;
    if (srf->noden->u)
        *srf->noden->u = 1.0;
    if (srf->noden->v)
        *srf->noden->v = 1.0;
    srf->node = srf->node0; // a reused patch's cursor stays where its last user left it
    return srf;
}

void ks_ret_bi_Bez(ks_surface **srfp)
{
    if (!srfp || !*srfp)
        return;
    ks_surface *srf = *srfp;
    *srfp = nullptr;
    const pool_lock pl;
    if (scope_on(pl)) {
        const int d = srf->dim;
        const int mu = srf->mu;
        const int mv = srf->mv;
        const int f = pooled_f(d, srf->ratu != 0 || srf->ratv != 0);
        if (f >= 0 && scope_patch_degree_ok(mu) && scope_patch_degree_ok(mv) && one_patch(srf) &&
            t_scope.patch_count[mu][mv][f] < kPiecesPerKey) {
            ks_mmbox *box = srf->box;
            ks_sub_str *sub = srf->sub;
            push_neutral_patch(srf, f, t_scope.patch_head[mu][mv][f], t_scope.patch_count[mu][mv][f]);
            ks_sub_str_clr(&sub);
            ks_ret_box(&box, d);
            return;
        }
    } else if (pl.on()) {
        const int d = srf->dim;
        const int mu = srf->mu;
        const int mv = srf->mv;
        const int f = pooled_f(d, srf->ratu != 0 || srf->ratv != 0);
        const bool poolable = f >= 0 && degree_ok(mu) && degree_ok(mv) && one_patch(srf);
        ks_mmbox *box = srf->box;
        ks_sub_str *sub = srf->sub;
        bool kept = false;
        pl.lock();
        const bool fresh = !g_patches.created;
        g_patches.created = true;
        if (poolable && g_patches.count[mu][mv][f] < kPiecesPerKey) {
            push_neutral_patch(srf, f, g_patches.head[mu][mv][f], g_patches.count[mu][mv][f]);
            kept = true;
        }
        pl.unlock();
        if (fresh)
            ks_ws_log(ks_bi_Bez_free);
        if (kept) {
            ks_sub_str_clr(&sub);
            ks_ret_box(&box, d);
            return;
        }
    }
    ks_db_srf(&srf);
}

void ks_bi_Bez_free(void)
{
    ks_surface *all = nullptr;
    const pool_lock pl;
    if (pl.on())
        pl.lock();
    for (int mu = 0; mu <= kMaxDegree; ++mu) {
        for (int mv = 0; mv <= kMaxDegree; ++mv) {
            for (int f = 0; f <= kMaxF; ++f) {
                ks_surface *head = g_patches.head[mu][mv][f];
                if (head) {
                    ks_surface *tail = head;
                    while (patch_link(tail))
                        tail = patch_link(tail);
                    set_patch_link(tail, all);
                    all = head;
                }
                g_patches.head[mu][mv][f] = nullptr;
                g_patches.count[mu][mv][f] = 0;
            }
        }
    }
    g_patches.created = false;
    if (pl.on())
        pl.unlock();
    while (ks_surface *srf = all) {
        all = patch_link(srf);
        set_patch_link(srf, nullptr); // the link is not a box to free
        ks_db_srf(&srf);
    }
}

} // extern "C"

namespace ks {

void temp_scope_open() { ++t_scope.depth; }

void temp_scope_close()
{
    if (t_scope.depth <= 0 || --t_scope.depth > 0)
        return;
    for (int m = 0; m <= kMaxDegree; ++m)
        for (int f = 0; f <= kMaxF; ++f) {
            while (ks_spline *bs = t_scope.head[m][f]) {
                t_scope.head[m][f] = bs->next;
                bs->next = nullptr; // the delete must not relink kept neighbours
                ks_db_bs(&bs);
            }
            t_scope.count[m][f] = 0;
        }
    for (int mu = 0; mu <= kScopePatchDegree; ++mu)
        for (int mv = 0; mv <= kScopePatchDegree; ++mv)
            for (int f = 0; f <= kMaxF; ++f) {
                while (ks_surface *srf = t_scope.patch_head[mu][mv][f]) {
                    t_scope.patch_head[mu][mv][f] = patch_link(srf);
                    set_patch_link(srf, nullptr); // the link is not a box to free
                    ks_db_srf(&srf);
                }
                t_scope.patch_count[mu][mv][f] = 0;
            }
    for (int d = 0; d <= kMaxF; ++d) {
        while (ks_mmbox *b = t_scope.box_head[d]) {
            t_scope.box_head[d] = box_link(b);
            ks_db_mmbox(&b, d);
        }
        t_scope.box_count[d] = 0;
    }
}

} // namespace ks
