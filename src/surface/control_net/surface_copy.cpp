#include "surface/control_net/surface_copy.h"

#include <cstring>

#include "eval/knot_vectors.h"
#include "object/point/box.h"
#include "object/surface/surface_internal.h"
#include "object/model/temp_pools.h"
#include "surface/procedural/procedural_surface_copy.h"

namespace {

// Every node of the grid has both knot pointers.
bool knots_complete(const ks_surface *s)
{
    for (const ks_snode *row = ks__srf_corner(s); row; row = row->vnext)
        for (const ks_snode *n = row; n; n = n->unext)
            if (!n->u || !n->v)
                return false;
    return true;
}

// Writes the knot values of the line of src through `from` into dst's line
// through `to`, node by node along link.
void copy_values(const ks_snode *from, ks_snode *to, ks_snode *ks_snode::*link,
                 double *ks_snode::*knot)
{
    for (; from && to; from = from->*link, to = to->*link)
        if (from->*knot && to->*knot)
            *(to->*knot) = *(from->*knot);
}

// Control points of the net, row by row from node0, dimh doubles each.
void copy_points(const ks_surface *src, ks_surface *dst)
{
    const size_t bytes = sizeof(double) * static_cast<size_t>(KS_SRF_DIMH(src));
    const ks_snode *srow = src->node0;
    ks_snode *drow = dst->node0;
    for (; srow && drow; srow = srow->vnext, drow = drow->vnext) {
        const ks_snode *s = srow;
        ks_snode *d = drow;
        for (; s && d; s = s->unext, d = d->unext)
            if (s->Pw && d->Pw)
                std::memcpy(d->Pw, s->Pw, bytes);
    }
}

// Both ends of a direction clamped: the m - 1 lines beyond each end share
// its knot pointer.
bool clamped(const ks_surface *s, ks_snode *ks_snode::*prev, ks_snode *ks_snode::*next,
             double *ks_snode::*knot, int m)
{
    const ks_snode *a = s->node0;
    const ks_snode *b = s->noden;
    for (int i = 0; i < m - 1; ++i) {
        a = a ? a->*prev : nullptr;
        b = b ? b->*next : nullptr;
        if (!a || !b || a->*knot != s->node0->*knot || b->*knot != s->noden->*knot)
            return false;
    }
    return true;
}

// The lines through a and b along link have one length and share knot
// pointers between neighbours at the same places.
bool same_sharing(const ks_snode *a, const ks_snode *b, ks_snode *ks_snode::*link,
                  double *ks_snode::*knot)
{
    for (; a && b; a = a->*link, b = b->*link) {
        const ks_snode *na = a->*link;
        const ks_snode *nb = b->*link;
        if (!na != !nb || !(a->*knot) != !(b->*knot))
            return false;
        if (na && ((na->*knot == a->*knot) != (nb->*knot == b->*knot)))
            return false;
    }
    return !a && !b;
}

bool has_domain(const ks_surface *s)
{
    return s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

} // namespace

extern "C" ks_surface *ks_srf_copy(ks_surface *src, ks_surface *dst)
{
    if (!src)
        return nullptr;
    ks_surface *t = dst;
    const int old_dim = t ? t->dim : 0;
    if (t) {
        // The target's grid is reused as it is, so it must have the source's
        // shape and room for the source's points.
        if (t->mu != src->mu || t->mv != src->mv || t->nu != src->nu || t->nv != src->nv ||
            KS_SRF_DIMH(t) != KS_SRF_DIMH(src) || !t->node0 || !src->node0)
            return nullptr;
        // Knot values are written through the target's own pointers: a run
        // structure other than the source's would merge or split its knots.
        const ks_snode *scorner = ks__srf_corner(src);
        const ks_snode *tcorner = ks__srf_corner(t);
        if (!same_sharing(scorner, tcorner, &ks_snode::unext, &ks_snode::u) ||
            !same_sharing(scorner, tcorner, &ks_snode::vnext, &ks_snode::v))
            return nullptr;
        t->dim = src->dim;
        t->ratu = src->ratu;
        t->ratv = src->ratv;
        t->formu = src->formu;
        t->formv = src->formv;
        t->stype = src->stype;
        const ks_snode *sc = ks__srf_corner(src);
        ks_snode *tc = ks__srf_corner(t);
        copy_values(sc, tc, &ks_snode::unext, &ks_snode::u);
        copy_values(sc, tc, &ks_snode::vnext, &ks_snode::v);
    } else if (src->nu == 1 && src->nv == 1 && has_domain(src) &&
               clamped(src, &ks_snode::uprev, &ks_snode::unext, &ks_snode::u, src->mu) &&
               clamped(src, &ks_snode::vprev, &ks_snode::vnext, &ks_snode::v, src->mv)) {
        // A one-patch clamped copy is a temporary Bezier patch.
        t = ks_get_bi_Bez(src->mu, src->mv, src->ratu, src->ratv, src->dim);
        if (!t)
            return nullptr;
        t->formu = src->formu;
        t->formv = src->formv;
        t->stype = src->stype;
        *t->node0->u = *src->node0->u;
        *t->node0->v = *src->node0->v;
        *t->noden->u = *src->noden->u;
        *t->noden->v = *src->noden->v;
    } else {
        t = ks_bld_srf(src->dim, src->stype, src->mu, src->mv, src->nu, src->nv, src->ratu,
                       src->ratv, src->formu, src->formv);
        if (!t)
            return nullptr;
        ks_set_srf_dup_knu(src, t);
        ks_set_srf_dup_knv(src, t);
        if (!knots_complete(t)) {
            ks_db_srf(&t);
            return nullptr;
        }
    }
    t->poleu = src->poleu;
    t->polev = src->polev;
    copy_points(src, t);

    const bool valid_box = src->box && src->box->min && src->box->max && src->dim > 0 &&
                           src->box->max[0] > src->box->min[0];
    // A target's box of another dimension cannot be refilled in place.
    if (t->box && (!valid_box || (dst && old_dim != src->dim)))
        ks_db_mmbox(&t->box, dst ? old_dim : t->dim);
    if (valid_box) {
        if (!t->box)
            t->box = ks_bld_mmbox(t->dim);
        if (!t->box) {
            // A copy is whole or nothing.
            if (!dst)
                ks_db_srf(&t);
            return nullptr;
        }
        ks_box_copy(src->box, t->box, t->dim);
    }

    if (ks_q_srf_prc(src) && ks_srf_copy_prc(src, t, 0) < 0) {
        // A copy that lost its evaluator would pass for the exact surface.
        if (!dst)
            ks_db_srf(&t);
        return nullptr;
    }
    return t;
}
