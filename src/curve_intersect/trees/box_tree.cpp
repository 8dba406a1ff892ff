/*
 * Builds, splits and frees binary trees of bounding boxes, one kind over a curve's spans and one
 * over a surface's bispans. An init call makes a root from the object's own box; a split call
 * computes two halves from control points or spline boxes and links them to the node, so a second
 * split returns the same pair. Both kinds share one node record with an untyped range, so the
 * range type given when freeing must match the tree. Nodes own their range and box but only point
 * into the geometry, which must stay in place while nodes are still split.
 */
#include "curve_intersect/trees/box_tree.h"

#include "eval/span_location.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "surface/control_net/surface_nodes.h"

namespace {

template <class T> T *alloc_one()
{
    return static_cast<T *>(ks_al_mem(sizeof(T)));
}

template <class T> void free_one(T *&p)
{
    if (!p)
        return;
    // The deallocator takes the address of a void pointer, so a local copy is passed and the
    // caller's pointer is cleared separately. T must be the type that was allocated, since its
    // size is handed back.
    void *mem = p;
    ks_dal_mem(&mem, sizeof(T));
    p = nullptr;
}

// A childless, unattached node owning range (moved in) and a new empty box
// of dimension dim; null, range left with the caller, when memory is refused.
ks_box_tr *new_node(void *range, int dim, ks_box_tr *parent)
{
    ks_box_tr *nd = alloc_one<ks_box_tr>();
    if (!nd)
        return nullptr;
    nd->box = ks_bld_mmbox(dim);
    if (!nd->box) {
        free_one(nd);
        return nullptr;
    }
    nd->range = range;
    nd->parent = parent;
    nd->left = nd->right = nullptr;
    nd->refs = 0;
    return nd;
}

// Frees the node's own parts (range, box, record); the children are the
// caller's business.
template <class Range> void free_node(ks_box_tr *&nd, int dim)
{
    Range *r = static_cast<Range *>(nd->range);
    free_one(r);
    ks_db_mmbox(&nd->box, dim);
    free_one(nd);
}

template <class Range> void delete_tree(ks_box_tr *nd, int dim)
{
    // A node a search still holds, or one still hanging under its parent,
    // stays: its holder or its parent offers it again later.
    if (!nd || nd->refs != 0 || nd->parent)
        return;
    ks_box_tr *children[2] = {nd->left, nd->right};
    nd->left = nd->right = nullptr;
    for (ks_box_tr *child : children) {
        if (!child)
            continue;
        // The check above refuses a node with a parent, so the link is cut before the recursion. A
        // held child stays with its whole subtree and becomes a root that a later call can free.
        child->parent = nullptr;
        delete_tree<Range>(child, dim);
    }
    free_node<Range>(nd, dim);
}

// Widens [min, max] by the first dim coordinates of the stored point; a
// point stored weighted is divided by its (positive) weight first, so the
// box holds the curve and not its homogeneous image.
void widen(ks_mmbox *box, const double *Pw, int dim, int weighted, int wi, bool &first)
{
    // A weight of zero or below leaves w at 1, so the coordinates are taken as stored. A stored
    // point (4, 6) with weight 2 widens the box by (2, 3).
    double w = 1.0;
    if (weighted && Pw[wi] > 0.0)
        w = Pw[wi];
    for (int i = 0; i < dim; ++i) {
        const double x = Pw[i] / w;
        // The first point sets both ends, because the values in a new box are no real extent. The
        // flag is cleared after the loop so that every coordinate is set this way.
        if (first || x < box->min[i])
            box->min[i] = x;
        if (first || x > box->max[i])
            box->max[i] = x;
    }
    first = false;
}

// One step of the span walk: to the next node, then on over every node that
// shares its knot, landing on the start node of the next span.
ks_cnode *next_span_node(ks_cnode *node)
{
    if (!node || !node->next)
        return nullptr;
    node = node->next;
    // Stopping at the last node of a run makes each call cross one non-empty span: with knots 0,
    // 1, 1, 2 a start at 0 lands on the second 1, and the next call reaches 2. A start that is not
    // the last of its run only moves within that run.
    while (node->next && node->next->t == node->t)
        node = node->next;
    return node;
}

// The same walk on a surface, along u or v as the member pointers choose. The knot members are
// pointers, so two nodes share a knot when they point to the same stored value, not when two
// values happen to be equal.
ks_snode *next_span_snode(ks_snode *node, ks_snode *ks_snode::*link, double *ks_snode::*knot)
{
    if (!node || !(node->*link))
        return nullptr;
    node = node->*link;
    while (node->*link && (node->*link)->*knot == node->*knot)
        node = node->*link;
    return node;
}

// The box of a span range's control points.
void span_range_box(const ks_crv_rng *r, ks_mmbox *box, int dim)
{
    const ks_spline *bs = r->bs;
    const int npts = ks_n_node_sp(r->node, r->count, bs->m);
    // A negative rat marks points stored multiplied by their weight, which sits after the
    // coordinates at index bs->dim.
    const int weighted = bs->rat < 0 ? 1 : 0;
    bool first = true;
    int k = 0;
    for (const ks_cnode *c = r->node; c && k < npts; c = c->next, ++k) {
        if (!c->Pw)
            continue;
        widen(box, c->Pw, dim, weighted, bs->dim, first);
    }
}

// The join of the boxes of the range's whole splines; false when a spline
// has no box.
bool splines_box(const ks_crv_rng *r, ks_mmbox *box, int dim)
{
    ks_spline *s = r->bs;
    // The splines are linked in a ring, so the count has to end this walk, not a null link.
    for (int i = 0; i < r->count && s; ++i, s = s->next) {
        ks_mmbox *b = ks_box(reinterpret_cast<ks_ob *>(s));
        if (!b)
            return false;
        ks_box_box_join(i == 0 ? nullptr : box, b, box, dim);
    }
    return true;
}

// A half of one spline turns into the span range of that spline at once.
void settle_range(ks_crv_rng *r)
{
    // Left as one whole spline, the range would be neither a leaf nor divisible, since splitting
    // whole splines needs at least two of them.
    if (!r->node && r->count == 1) {
        r->node = r->bs->node0;
        r->count = ks_n_sp_in_bs(r->bs);
    }
}

// Non-empty spans between node0 and noden along one direction.
int count_spans(const ks_surface *srf, ks_snode *ks_snode::*link, double *ks_snode::*knot)
{
    const double *end = srf->noden->*knot;
    int count = 0;
    // Knots are compared by address here too. For nodes pointing to knots a, a, b, b, c with end
    // at c, only the steps from a to b and from b to c count, giving 2.
    for (const ks_snode *n = srf->node0; n && n->*knot != end; n = n->*link) {
        const ks_snode *next = n->*link;
        if (!next)
            break;
        if (next->*knot != n->*knot)
            ++count;
    }
    return count;
}

// The three-dimensional box of the block of control points of the range's
// bispans.
void patch_range_box(const ks_surface *srf, const ks_pa_rng *r, ks_mmbox *box)
{
    const int cols = ks_n_snd_in_spu(r->node, r->nu, srf->mu);
    const int rows = ks_n_snd_in_spv(r->node, r->nv, srf->mv);
    // Boxes of a surface tree have three coordinates, so at most three are read, but the weight is
    // still found at index srf->dim.
    const int dim = srf->dim < 3 ? srf->dim : 3;
    const int weighted = (srf->ratu < 0 || srf->ratv < 0) ? 1 : 0;
    bool first = true;
    ks_snode *row = r->node;
    for (int j = 0; j < rows && row; ++j, row = row->vnext) {
        ks_snode *n = row;
        for (int i = 0; i < cols && n; ++i, n = n->unext)
            if (n->Pw)
                widen(box, n->Pw, dim, weighted, srf->dim, first);
    }
    for (int i = dim; i < 3; ++i)
        box->min[i] = box->max[i] = 0.0;
}

void fail_split(int *kind, ks_box_tr **halves)
{
    // Either pointer may be null, as the callers also come here when one of these arguments is
    // missing.
    if (kind)
        *kind = 0;
    if (halves)
        halves[0] = halves[1] = nullptr;
}

} // namespace

extern "C" {

ks_box_tr *ks_scv_tr_init(ks_curve *crv)
{
    if (!crv || !crv->bs0 || crv->dim < 1)
        return nullptr;
    ks_mmbox *cbox = ks_box(reinterpret_cast<ks_ob *>(crv));
    if (!cbox)
        return nullptr;
    ks_crv_rng *r = alloc_one<ks_crv_rng>();
    if (!r)
        return nullptr;
    r->bs = crv->bs0;
    r->index = 1;
    // A single spline starts as a span range at once. With several, node stays null and count
    // means splines until splitting gets down to one.
    if (crv->nbs < 2) {
        r->node = crv->bs0->node0;
        r->count = ks_n_sp_in_bs(crv->bs0);
    } else {
        r->node = nullptr;
        r->count = crv->nbs;
    }
    ks_box_tr *nd = new_node(r, crv->dim, nullptr);
    if (!nd) {
        free_one(r);
        return nullptr;
    }
    ks_box_copy(cbox, nd->box, crv->dim);
    return nd;
}

int ks_scv_tr_spl(ks_box_tr *nd, int *kind, ks_box_tr **halves, int dim)
{
    ks_crv_rng *r = nd ? static_cast<ks_crv_rng *>(nd->range) : nullptr;
    if (!r || !r->bs || dim != r->bs->dim || !kind || !halves) {
        fail_split(kind, halves);
        return -1;
    }
    if (r->node && r->count <= 1) {
        *kind = 1;
        halves[0] = nd;
        halves[1] = nullptr;
        return 1;
    }
    if (!nd->left || !nd->right) {
        const int c = r->count;
        // Only a range of whole splines can get here with a count below 2; a span range that short
        // was returned as a leaf above.
        if (c < 2) {
            fail_split(kind, halves);
            return -1;
        }
        // The left half takes the odd one, so 5 spans become 3 and 2. With c at least 2 neither
        // half is empty.
        const int h = (c + 1) / 2;
        ks_crv_rng lr = {r->bs, r->node, h, r->index};
        ks_crv_rng rr = {r->bs, nullptr, c - h, r->index};
        if (!r->node) {
            ks_spline *s = r->bs;
            // For three splines from index 1, h is 2: rr begins at the third spline with index 3
            // and count 1, which settle_range turns into that spline's spans, while lr keeps two
            // whole splines.
            for (int i = 0; i < h; ++i)
                s = s->next;
            rr.bs = s;
            rr.index = r->index + h;
            settle_range(&lr);
            settle_range(&rr);
        } else {
            ks_cnode *n = r->node;
            for (int i = 0; i < h && n; ++i)
                n = next_span_node(n);
            if (!n) {
                fail_split(kind, halves);
                return -1;
            }
            rr.node = n;
        }
        ks_crv_rng *lp = alloc_one<ks_crv_rng>();
        ks_crv_rng *rp = alloc_one<ks_crv_rng>();
        ks_box_tr *L = lp ? new_node(lp, dim, nd) : nullptr;
        ks_box_tr *R = rp && L ? new_node(rp, dim, nd) : nullptr;
        bool ok = L && R;
        if (ok) {
            *lp = lr;
            *rp = rr;
            ks_box_tr *both[2] = {L, R};
            for (ks_box_tr *half : both) {
                const ks_crv_rng *hr = static_cast<ks_crv_rng *>(half->range);
                if (hr->node)
                    span_range_box(hr, half->box, dim);
                else if (!splines_box(hr, half->box, dim))
                    ok = false;
            }
        }
        if (!ok) {
            // A range already attached to a node is freed with it and a loose one by itself, so
            // neither is freed twice. The halves are not yet linked to nd, which therefore stays
            // unsplit.
            if (L)
                free_node<ks_crv_rng>(L, dim);
            else
                free_one(lp);
            if (R)
                free_node<ks_crv_rng>(R, dim);
            else
                free_one(rp);
            fail_split(kind, halves);
            return -1;
        }
        nd->left = L;
        nd->right = R;
    }
    *kind = 2;
    halves[0] = nd->left;
    halves[1] = nd->right;
    return 0;
}

void ks_scv_tr_del(ks_box_tr *nd, int dim)
{
    delete_tree<ks_crv_rng>(nd, dim);
}

ks_box_tr *ks_spa_tr_init(ks_surface *srf)
{
    if (!srf || !srf->node0 || !srf->noden || srf->dim < 1)
        return nullptr;
    ks_mmbox *sbox = ks_box(reinterpret_cast<ks_ob *>(srf));
    if (!sbox)
        return nullptr;
    ks_pa_rng *r = alloc_one<ks_pa_rng>();
    if (!r)
        return nullptr;
    r->node = srf->node0;
    // Only non-empty spans are counted, to match the steps next_span_snode takes when the range is
    // halved.
    r->nu = count_spans(srf, &ks_snode::unext, &ks_snode::u);
    r->nv = count_spans(srf, &ks_snode::vnext, &ks_snode::v);
    ks_box_tr *nd = new_node(r, 3, nullptr);
    if (!nd) {
        free_one(r);
        return nullptr;
    }
    for (int i = 0; i < 3; ++i) {
        nd->box->min[i] = i < srf->dim ? sbox->min[i] : 0.0;
        nd->box->max[i] = i < srf->dim ? sbox->max[i] : 0.0;
    }
    return nd;
}

int ks_spa_tr_spl(ks_surface *srf, ks_box_tr *nd, int *kind, ks_box_tr **halves)
{
    ks_pa_rng *r = nd ? static_cast<ks_pa_rng *>(nd->range) : nullptr;
    if (!srf || !r || !r->node || !kind || !halves) {
        fail_split(kind, halves);
        return -1;
    }
    if (r->nu <= 1 && r->nv <= 1) {
        *kind = 1;
        halves[0] = nd;
        halves[1] = nullptr;
        return 1;
    }
    if (!nd->left || !nd->right) {
        ks_pa_rng lr = *r, ur = *r;
        ks_snode *n = r->node;
        // The direction with more spans is halved and a tie goes to u, so the halved count is at
        // least 2. With nu 2 and nv 5, lr gets nv 3 and ur gets nv 2, both keep nu 2, and ur
        // starts three v spans further on.
        if (r->nu < r->nv) {
            const int h = (r->nv + 1) / 2;
            lr.nv = h;
            ur.nv = r->nv - h;
            for (int i = 0; i < h && n; ++i)
                n = next_span_snode(n, &ks_snode::vnext, &ks_snode::v);
        } else {
            const int h = (r->nu + 1) / 2;
            lr.nu = h;
            ur.nu = r->nu - h;
            for (int i = 0; i < h && n; ++i)
                n = next_span_snode(n, &ks_snode::unext, &ks_snode::u);
        }
        if (!n) {
            fail_split(kind, halves);
            return -1;
        }
        ur.node = n;
        ks_pa_rng *lp = alloc_one<ks_pa_rng>();
        ks_pa_rng *up = alloc_one<ks_pa_rng>();
        ks_box_tr *L = lp ? new_node(lp, 3, nd) : nullptr;
        ks_box_tr *U = up && L ? new_node(up, 3, nd) : nullptr;
        if (!L || !U) {
            if (L)
                free_node<ks_pa_rng>(L, 3);
            else
                free_one(lp);
            if (U)
                free_node<ks_pa_rng>(U, 3);
            else
                free_one(up);
            fail_split(kind, halves);
            return -1;
        }
        *lp = lr;
        *up = ur;
        patch_range_box(srf, lp, L->box);
        patch_range_box(srf, up, U->box);
        nd->left = L;
        nd->right = U;
    }
    *kind = 2;
    halves[0] = nd->left;
    halves[1] = nd->right;
    return 0;
}

void ks_spa_tr_del(ks_box_tr *nd)
{
    delete_tree<ks_pa_rng>(nd, 3);
}

} // extern "C"
