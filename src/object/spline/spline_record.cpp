/*
 * Builds, links and frees spline records and the node chains that hold their knots and control
 * points. Construction runs in layers: a bare record is made and linked into its ring, the nodes
 * are hung on it, and the knots are then left null, numbered or copied from a template. Equal
 * knots are shared by pointer, so whoever frees, clears or merges one must mind the neighbouring
 * nodes. Records are deleted through the class dispatcher, which unlinks them and frees their
 * chain with the node functions here. The display hook and the G1 flag are process-wide settings
 * that other code reads through small accessors.
 */
#include "object/spline/spline_record.h"

#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_internal.h"

namespace {

ks_display_bez_fn g_display_bez = nullptr;
int g_G1_check = 1;

// ks_dal_mem wants the address of a pointer, so a local copy is handed over; clearing the caller's
// own pointer is left to ks_db_cnd.
void free_node_only(ks_cnode *node)
{
    void *mem = node;
    ks_dal_mem(&mem, sizeof(ks_cnode));
}

} // namespace

extern "C" {

int ks__bs_G1_check_on(void) { return g_G1_check; }
ks_display_bez_fn ks__display_bez_hook(void) { return g_display_bez; }

// In a complete chain the head lies m - 1 steps before node0. The walk ends at a null prev, so the
// nodes must form a straight chain and not a ring.
ks_cnode *ks__bs_first_node(const ks_spline *bs)
{
    if (!bs || !bs->node0)
        return nullptr;
    ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    return c;
}

// ---------------------------------------------------------------- nodes

ks_cnode *ks_bld_cnd(ks_cnode *next, ks_cnode *prev, double *Pw, double *t)
{
    // The node takes over Pw and t as they are, without copying. Just the neighbours' links that
    // face the new node are rewritten, so an insertion between two nodes must pass both of them.
    auto *c = static_cast<ks_cnode *>(ks_al_mem(sizeof(ks_cnode)));
    if (!c)
        return nullptr;
    c->next = next;
    c->prev = prev;
    c->Pw = Pw;
    c->t = t;
    if (next)
        next->prev = c;
    if (prev)
        prev->next = c;
    return c;
}

// A null P gives a knot-only node. When the node cannot be made, the new point has no owner yet
// and is released here.
ks_cnode *ks_bld_cnd_Pw(ks_cnode *next, ks_cnode *prev, int dimh, const double *P)
{
    double *Pw = nullptr;
    if (P) {
        Pw = ks::new_point(dimh, P);
        if (!Pw)
            return nullptr;
    }
    ks_cnode *c = ks_bld_cnd(next, prev, Pw, nullptr);
    if (!c)
        ks::free_point(&Pw, dimh);
    return c;
}

void ks_db_cnd(ks_cnode **node, int dimh)
{
    if (!node || !*node)
        return;
    ks_cnode *c = *node;
    // Looking at the direct neighbours is enough because the nodes of a multiple knot stand side
    // by side. In a run of three, the first two deletions leave the double alone and the third
    // frees it.
    const bool shared = c->t && ((c->next && c->next->t == c->t) || (c->prev && c->prev->t == c->t));
    if (c->next)
        c->next->prev = c->prev;
    if (c->prev)
        c->prev->next = c->next;
    ks::free_point(&c->Pw, dimh);
    if (!shared)
        ks::free_knot(&c->t);
    free_node_only(c);
    *node = nullptr;
}

void ks_db_cnd_l(ks_cnode **node, int dimh)
{
    if (!node || !*node)
        return;
    ks_cnode *c = *node;
    // Each deletion relinks c, so c->next is already the following node on the next round. Other
    // pointers into the chain, such as noden or the cursor, are dead afterwards.
    while (c->next && c->next != c) {
        ks_cnode *victim = c->next;
        ks_db_cnd(&victim, dimh);
    }
    while (c->prev && c->prev != c) {
        ks_cnode *victim = c->prev;
        ks_db_cnd(&victim, dimh);
    }
    ks_db_cnd(node, dimh);
}

double *ks_cnode_bld_t(ks_cnode *node, double value)
{
    if (!node)
        return nullptr;
    // A previous knot pointer is overwritten and not freed, so the node should hold none, or one
    // that another node still owns.
    node->t = ks::new_knot(value);
    return node->t;
}

// Unlike ks_db_cnd this frees the double without looking at the neighbours; nodes sharing it must
// be cleared first with ks_cnode_clr_t.
void ks_cnode_db_t(ks_cnode *node)
{
    if (node)
        ks::free_knot(&node->t);
}

void ks_cnode_clr_t(ks_cnode *node)
{
    if (node)
        node->t = nullptr;
}

double *ks_cnode_merge_t(ks_cnode *a, ks_cnode *b)
{
    if (!a || !b)
        return nullptr;
    a->t = b->t;
    return a->t;
}

void ks_cnode_bld_Pw(ks_cnode *node, int dimh, const double *P)
{
    if (!node)
        return;
    node->Pw = ks::new_point(dimh, P);
}

void ks_cnode_db_Pw(ks_cnode *node, int dimh)
{
    if (node)
        ks::free_point(&node->Pw, dimh);
}

// ---------------------------------------------------------------- splines

ks_spline *ks_bld_bs_won(int dim, ks_spline *next, ks_spline *prev, int ctype, int m, int n,
                         int rat, int form)
{
    auto *bs = static_cast<ks_spline *>(ks_create(KS_SPLINE_ID));
    if (!bs)
        return nullptr;
    bs->ctype = ctype;
    bs->dim = dim;
    bs->m = m;
    bs->n = n;
    bs->rat = rat;
    bs->form = form;
    if (!next && !prev)
        return bs; // a ring of one, as created
    // One neighbour is enough to find the place: prev alone puts the record right after it, next
    // alone right before it.
    if (!next)
        next = prev->next;
    else if (!prev)
        prev = next->prev;
    bs->next = next;
    bs->prev = prev;
    if (prev)
        prev->next = bs;
    if (next)
        next->prev = bs;
    return bs;
}

ks_spline *ks_bld_bs_kn(int dim, ks_spline *next, ks_spline *prev, int ctype, int m, int n,
                        int rat, int form, int flag)
{
    if (dim < 1 || m < 1 || n < 0)
        return nullptr;
    ks_spline *bs = ks_bld_bs_won(dim, next, prev, ctype, m, n, rat, form);
    if (!bs)
        return nullptr;
    const int dimh = KS_BS_DIMH(bs);

    // n + m nodes with control points, then m - 1 knot-only nodes in front.
    ks_cnode *last = nullptr;
    bool ok = true;
    // With m = 3 and n = 2 this makes five nodes, noden being the third, and the next loop puts
    // two in front: seven in all, n + 2m - 1.
    for (int i = 0; i < n + m && ok; ++i) {
        double *Pw = ks::new_point(dimh, nullptr);
        ks_cnode *c = Pw ? ks_bld_cnd(nullptr, last, Pw, nullptr) : nullptr;
        if (!c) {
            ks::free_point(&Pw, dimh);
            ok = false;
            break;
        }
        if (i == 0)
            bs->node0 = c;
        if (i == n)
            bs->noden = c;
        last = c;
    }
    for (int i = 0; i < m - 1 && ok; ++i) {
        ks_cnode *first = ks__bs_first_node(bs);
        if (!ks_bld_cnd(first, nullptr, nullptr, nullptr))
            ok = false;
    }
    bs->node = bs->node0;

    // For m = 3 and n = 2 the knots become 0 0 0 1 2 2 2, the outer ones sharing the end doubles;
    // form 2 gives -2 -1 0 1 2 3 4.
    if (ok && flag) {
        ks_cnode *c = bs->node0;
        for (int i = 0; i <= n && ok; ++i, c = c->next)
            ok = ks_cnode_bld_t(c, i) != nullptr;
        if (ok && m > 1) {
            ks_cnode *before = bs->node0->prev;
            ks_cnode *after = bs->noden->next;
            for (int k = 1; k < m && ok; ++k) {
                if (form == 2) {
                    ok = ks_cnode_bld_t(before, -k) && ks_cnode_bld_t(after, n + k);
                } else {
                    ks_cnode_merge_t(before, bs->node0);
                    ks_cnode_merge_t(after, bs->noden);
                }
                before = before->prev;
                after = after->next;
            }
        }
    }
    // The record may already be in the caller's ring, so it is deleted as a whole, which unlinks
    // it and frees the nodes made so far.
    if (!ok) {
        ks_spline *dead = bs;
        ks_delete(reinterpret_cast<ks_ob **>(&dead));
        return nullptr;
    }
    return bs;
}

ks_spline *ks_bld_bs(int dim, ks_spline *next, ks_spline *prev, int ctype, int m, int n, int rat,
                     int form)
{
    return ks_bld_bs_kn(dim, next, prev, ctype, m, n, rat, form, 0);
}

ks_spline *ks_bld_bskn(const ks_spline *tmpl, int dim, ks_spline *next, ks_spline *prev,
                       int ctype, int rat, int form, double eps)
{
    if (!tmpl)
        return nullptr;
    ks_spline *bs = ks_bld_bs(dim, next, prev, ctype, tmpl->m, tmpl->n, rat, form);
    if (!bs)
        return nullptr;
    const ks_cnode *src = ks__bs_first_node(tmpl);
    ks_cnode *dst = ks__bs_first_node(bs);
    double *run = nullptr;
    for (; src && dst; src = src->next, dst = dst->next) {
        if (!src->t)
            continue;
        const double v = *src->t;
        // The gap is measured from the run's first value, so small steps cannot drift: with knots
        // at 0, 0.6 eps and 1.2 eps, the third opens a new run.
        if (run && v - *run <= eps && *run - v <= eps) {
            dst->t = run;
        } else {
            run = ks_cnode_bld_t(dst, v);
            if (!run) {
                ks_delete(reinterpret_cast<ks_ob **>(&bs));
                return nullptr;
            }
        }
    }
    bs->node = bs->node0;
    return bs;
}

int ks_db_bs(ks_spline **bs)
{
    return ks_delete(reinterpret_cast<ks_ob **>(bs));
}

int ks_db_bs_loop(ks_spline **bs)
{
    if (!bs || !*bs)
        return 0;
    ks_spline *s = *bs;
    // Cutting the link that leads back to s turns a ring into a chain with an end, which is what
    // stops the loop below.
    if (s->prev)
        s->prev->next = nullptr;
    int result = 0;
    while (s) {
        ks_spline *next = s->next;
        if (next == s)
            next = nullptr;
        s->next = nullptr;
        s->prev = nullptr;
        if (next)
            next->prev = nullptr;
        ks_ob *ob = s;
        if (ks_delete(&ob) != 0)
            result = -1;
        s = next;
    }
    *bs = nullptr;
    return result;
}

void ks_db_bs_lpn(ks_spline **bs, int count)
{
    if (!bs || !*bs)
        return;
    ks_spline *s = *bs;
    for (int i = 1; i < count; ++i) {
        // Deleting a successor joins s to the one after it, so s->next is read anew each time. A
        // count of 1 or less deletes bs alone.
        ks_spline *victim = s->next;
        if (!victim || victim == s)
            break;
        ks_db_bs(&victim);
    }
    ks_db_bs(bs);
}

// ---------------------------------------------------------------- switches

ks_display_bez_fn ks_display_bez_set(ks_display_bez_fn hook)
{
    // The old hook is returned so that a caller can put it back later; a null hook uninstalls the
    // display.
    ks_display_bez_fn previous = g_display_bez;
    g_display_bez = hook;
    return previous;
}

int ks_display_bez(int count, double *points)
{
    return g_display_bez ? g_display_bez(count, points) : -1;
}

void ks_o_check_bs_G1_off(void) { g_G1_check = 0; }
void ks_o_check_bs_G1_on(void) { g_G1_check = 1; }

} // extern "C"
