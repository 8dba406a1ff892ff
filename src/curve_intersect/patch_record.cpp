/*
 * Keeps one Bezier patch in up to three interchangeable forms, plain, homogeneous and power basis,
 * and builds a quadtree over its parameter range. A form is derived when first asked for and
 * cached in the record, which owns it; the plain and homogeneous slots may hold the same surface.
 * The tree root comes from the plain form, and each split cuts a copy of the patch into quarters,
 * giving each new node its own cake. Reference counts on record and root decide whether the tree
 * goes with the record or outlives it.
 */
#include "curve_intersect/patch_record.h"

#include "object/core/hooks.h"
#include "object/core/temp_pools.h"
#include "surface/span_patch.h"
#include "surface/surface_copy.h"
#include "surface/surface_split.h"
#include "surface/surface_weights.h"

#include <cstdlib>
#include <utility>

namespace {

bool rational(const ks_surface *s) { return s->ratu != 0 || s->ratv != 0; }
// A negative ratu or ratv marks control points stored already multiplied by their weight; a
// positive one marks a rational patch whose weights are kept apart.
bool weighted(const ks_surface *s) { return s->ratu < 0 || s->ratv < 0; }

// The parameter range of a one-patch surface: its corner knots.
void patch_range(const ks_surface *s, double *ua, double *ub, double *va, double *vb)
{
    *ua = *s->node0->u;
    *ub = *s->noden->u;
    *va = *s->node0->v;
    *vb = *s->noden->v;
}

// Node and cake are allocated together or not at all, so the other functions can fill node->cake
// without a test.
ks_sp2_tr *new_node(double ua, double ub, double va, double vb, ks_sp2_tr *parent)
{
    auto *n = static_cast<ks_sp2_tr *>(ks_al_mem(sizeof(ks_sp2_tr)));
    if (!n)
        return nullptr;
    auto *cake = static_cast<ks_cake *>(ks_al_mem(sizeof(ks_cake)));
    if (!cake) {
        void *mem = n;
        ks_dal_mem(&mem, sizeof(ks_sp2_tr));
        return nullptr;
    }
    *cake = ks_cake{};
    *n = ks_sp2_tr{};
    n->ua = ua;
    n->ub = ub;
    n->va = va;
    n->vb = vb;
    n->parent = parent;
    n->cake = cake;
    return n;
}

// Cuts the patch at t in u (dir 0) or v (dir 1) and keeps the part below t
// (keep_below) or above it.  False when no scratch patch can be had.
bool cut(ks_surface **patch, int dir, double t, bool keep_below)
{
    ks_surface *p = *patch;
    ks_surface *low = ks_get_bi_Bez(p->mu, p->mv, std::abs(p->ratu), std::abs(p->ratv), p->dim);
    if (!low)
        return false;
    if (dir == 0)
        ks_Bezs_spl_u(p, t, low);
    else
        ks_Bezs_spl_v(p, t, low);
    // After the split low holds the part below t and p the part above. Swapping makes *patch the
    // wanted part and low the unwanted one, so the same return call serves both cases.
    if (keep_below)
        std::swap(*patch, low);
    ks_ret_bi_Bez(&low);
    return true;
}

} // namespace

extern "C" {

ks_biply *ks_bld_biply(void)
{
    auto *rec = static_cast<ks_biply *>(ks_al_mem(sizeof(ks_biply)));
    if (!rec)
        return nullptr;
    rec->Bez = nullptr;
    rec->hom = nullptr;
    rec->pow = nullptr;
    rec->tree = nullptr;
    // A non-zero count makes ks_tree_biply keep the tree in the record; with zero it hands the
    // tree over to the caller.
    rec->refs = 1;
    return rec;
}

void ks_db_biply(ks_biply **rec)
{
    if (!rec || !*rec)
        return;
    ks_biply *r = *rec;
    // hom can be the same surface as Bez, which must be given back only once.
    if (r->hom && r->hom != r->Bez)
        ks_ret_bi_Bez(&r->hom);
    r->hom = nullptr;
    ks_ret_bi_Bez(&r->Bez);
    ks_ret_bi_Bez(&r->pow);
    if (r->tree) {
        // Withdraws the share that ks_tree_biply put on the root. A root at 1 drops to 0 and is
        // freed; one raised to 2 by another holder stays at 1 and survives the record.
        r->tree->refs -= r->refs;
        if (r->tree->refs < 0)
            r->tree->refs = 0;
        ks_db_sp2_tr(&r->tree);
    }
    void *mem = r;
    ks_dal_mem(&mem, sizeof(ks_biply));
    *rec = nullptr;
}

void ks_db_sp2_tr(ks_sp2_tr **node)
{
    // Only an unreferenced root can be freed; a node still hanging from a parent is refused.
    if (!node || !*node || (*node)->refs != 0 || (*node)->parent)
        return;
    ks_sp2_tr *n = *node;
    for (ks_sp2_tr *&child : n->child) {
        if (!child)
            continue;
        // Without this the recursive call would refuse the child because of its parent link.
        child->parent = nullptr;
        ks_db_sp2_tr(&child);
    }
    if (n->cake) {
        void *mem = n->cake;
        ks_dal_mem(&mem, sizeof(ks_cake));
    }
    void *mem = n;
    ks_dal_mem(&mem, sizeof(ks_sp2_tr));
    *node = nullptr;
}

ks_surface *ks_Bez_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->Bez)
        return rec->Bez;
    if (!rec->hom && rec->pow) {
        // Power coefficients of the homogeneous patch: back to Bezier basis,
        // which leaves them weighted.
        ks_surface *h = ks_srf_copy(rec->pow, nullptr);
        if (!h)
            return nullptr;
        // The conversion marks its result as Bezier; a patch left unmarked
        // could not be converted (memory ran out) and must not pass for one.
        h->stype = 0;
        ks_srf_pow_to_Bez(h);
        if (h->stype != 103) {
            ks_ret_bi_Bez(&h);
            return nullptr;
        }
        // The negative sign sends a rational patch through the conversion to real coordinates
        // below: 1 becomes -1. A polynomial patch keeps 0, so it counts as unweighted and Bez
        // simply shares hom.
        h->ratu = -std::abs(h->ratu);
        h->ratv = -std::abs(h->ratv);
        rec->hom = h;
    }
    if (!rec->hom)
        return nullptr;
    if (!weighted(rec->hom)) {
        rec->Bez = rec->hom;
    } else {
        ks_surface *b = ks_srf_copy(rec->hom, nullptr);
        if (!b)
            return nullptr;
        ks_srf_to_real(b);
        rec->Bez = b;
    }
    return rec->Bez;
}

ks_surface *ks_Bezh_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->hom)
        return rec->hom;
    if (!rec->Bez) {
        if (!rec->pow)
            return nullptr;
        // The return value is not needed: hom is stored before Bez is derived from it, so it can
        // be present even when that second step runs out of memory.
        ks_Bez_biply(rec); // derives hom on the way
        return rec->hom;
    }
    // A polynomial or already weighted patch is its own homogeneous form, so the slot shares the
    // surface instead of copying it.
    if (!rational(rec->Bez) || weighted(rec->Bez)) {
        rec->hom = rec->Bez;
    } else {
        ks_surface *h = ks_srf_copy(rec->Bez, nullptr);
        if (!h)
            return nullptr;
        ks_srf_to_hom(h);
        rec->hom = h;
    }
    return rec->hom;
}

ks_surface *ks_pow_biply(ks_biply *rec)
{
    if (!rec)
        return nullptr;
    if (rec->pow)
        return rec->pow;
    if (!rec->hom && !ks_Bezh_biply(rec))
        return nullptr;
    // The conversion weights the coordinates of a patch stored with its
    // weights apart, so either form gives the homogeneous coefficients.
    ks_surface *p = ks_srf_copy(rec->Bez ? rec->Bez : rec->hom, nullptr);
    if (!p)
        return nullptr;
    if (!ks_srf_Bez_to_pow(p)) {
        ks_ret_bi_Bez(&p); // not converted: memory ran out
        return nullptr;
    }
    rec->pow = p;
    return rec->pow;
}

ks_sp2_tr *ks_sub_pat_init(ks_surface *patch)
{
    // Without a patch the root covers the unit square and its cake is left unfilled.
    double ua = 0.0, ub = 1.0, va = 0.0, vb = 1.0;
    if (patch)
        patch_range(patch, &ua, &ub, &va, &vb);
    ks_sp2_tr *root = new_node(ua, ub, va, vb, nullptr);
    if (root && patch)
        ks_cake_Bez(patch, root->cake);
    return root;
}

ks_sp2_tr *ks_tree_biply(ks_biply *rec, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (*err || !rec)
        return nullptr;
    if (rec->tree) {
        ks_sp2_tr *tree = rec->tree;
        // An uncounted record gives the tree away and forgets it, so ks_db_biply will not touch it
        // and the caller must free it.
        if (rec->refs == 0)
            rec->tree = nullptr;
        return tree;
    }
    ks_sp2_tr *root = ks_sub_pat_init(ks_Bez_biply(rec));
    if (!root) {
        *err = 1;
        return nullptr;
    }
    if (rec->refs != 0) {
        root->refs = rec->refs;
        rec->tree = root;
    }
    return root;
}

// Returns 0 when the node has children afterwards, including when it was split before, and 1 on
// failure. A null node also gives 1, but leaves *err alone.
int ks_sp2_spl(ks_sp2_tr *node, ks_surface *patch, int *err)
{
    if (!node)
        return 1;
    if (node->child[0] || node->child[1] || node->child[2] || node->child[3])
        return 0;
    const double um = 0.5 * (node->ua + node->ub), vm = 0.5 * (node->va + node->vb);
    ks_sp2_tr *kids[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_surface *work = nullptr, *low = nullptr, *q0 = nullptr, *q1 = nullptr;
    bool ok = patch != nullptr;
    if (ok) {
        // Children run round the node from its low corner: for the unit square, child 0 is [0,
        // 0.5] x [0, 0.5], child 1 lies beside it in u, child 2 is [0.5, 1] x [0.5, 1] and child 3
        // lies above child 0 in v.
        kids[0] = new_node(node->ua, um, node->va, vm, node);
        kids[1] = new_node(um, node->ub, node->va, vm, node);
        kids[2] = new_node(um, node->ub, vm, node->vb, node);
        kids[3] = new_node(node->ua, um, vm, node->vb, node);
        ok = kids[0] && kids[1] && kids[2] && kids[3];
    }
    if (ok) {
        work = ks_srf_copy(patch, nullptr);
        ok = work != nullptr;
    }
    if (ok) {
        // Splitting combines control points linearly, which is exact for a rational patch only in
        // homogeneous coordinates.
        if (rational(work) && !weighted(work))
            ks_srf_to_hom(work);
        double pua, pub, pva, pvb;
        // Sides shared with the patch need no cut. For a node [0.25, 0.5] of a patch [0, 1], the
        // cut at 0.25 leaves [0.25, 1] and the cut at 0.5 leaves [0.25, 0.5].
        patch_range(work, &pua, &pub, &pva, &pvb);
        // Down to the node's range, then the four quarters.
        if (ok && node->ua > pua)
            ok = cut(&work, 0, node->ua, false);
        if (ok && node->ub < pub)
            ok = cut(&work, 0, node->ub, true);
        if (ok && node->va > pva)
            ok = cut(&work, 1, node->va, false);
        if (ok && node->vb < pvb)
            ok = cut(&work, 1, node->vb, true);
        if (ok) {
            low = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                                work->dim);
            q0 = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                               work->dim);
            q1 = ks_get_bi_Bez(work->mu, work->mv, std::abs(work->ratu), std::abs(work->ratv),
                               work->dim);
            ok = low && q0 && q1;
        }
        if (ok) {
            ks_Bezs_spl_u(work, um, low); // low [ua, um], work [um, ub]
            ks_Bezs_spl_v(low, vm, q0);   // q0 [ua, um] x [va, vm], low above vm
            ks_Bezs_spl_v(work, vm, q1);  // q1 [um, ub] x [va, vm], work above vm
            // This order must match kids, or a cake would describe another child's quarter.
            ks_surface *quarter[4] = {q0, q1, work, low};
            for (int i = 0; i < 4; ++i) {
                if (weighted(quarter[i]))
                    ks_srf_to_real(quarter[i]);
                ks_cake_Bez(quarter[i], kids[i]->cake);
            }
        }
    }
    ks_ret_bi_Bez(&work);
    ks_ret_bi_Bez(&low);
    ks_ret_bi_Bez(&q0);
    ks_ret_bi_Bez(&q1);
    if (!ok) {
        for (ks_sp2_tr *&kid : kids) {
            // Detached first, since ks_db_sp2_tr frees nothing that has a parent.
            if (kid)
                kid->parent = nullptr;
            ks_db_sp2_tr(&kid);
        }
        if (err)
            *err = 1;
        return 1;
    }
    // Linked only once every cake is filled, so a failed split leaves the node a leaf that can be
    // split again.
    for (int i = 0; i < 4; ++i)
        node->child[i] = kids[i];
    return 0;
}

// Builds the record for the span at srf's cursor. *err is written only on failure, so the caller
// clears it beforehand. After a failed extraction the record stays in *rec and is the caller's to
// free.
void ks_pdat_srf(ks_surface *srf, ks_biply **rec, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!rec)
        return;
    *rec = ks_bld_biply();
    if (!*rec) {
        *err = 1;
        return;
    }
    // The extraction gives the patch the span's own knots, so its points keep
    // the parameters they have on the whole surface.
    int e = 0;
    (*rec)->Bez = ks_srf_sp_to_Bez(srf, nullptr, &e);
    if (!(*rec)->Bez || e)
        *err = e ? e : 1;
}

} // extern "C"
