// KS_TEDL records: the rings of new trimming edges with their end data.
#include "topology/records/new_edge_records.h"

#include <utility>

#include "curve/editing/curve_merge.h"
#include "core/hooks.h"
#include "topology/records/topology_builders.h"

namespace {

// Reverses a curve and gives it back its parameter range.
void reverse_keeping_range(ks_curve *crv)
{
    if (!crv)
        return;
    ks_crv_rev_dir(crv);
    ks_crv_rev_par(crv);
}

} // namespace

extern "C" {

KS_TEDL *ks_bld_tedl_data(KS_TEDL *next, KS_TEDL *prev, int V_id0, int V_id1, ks_tedge *te,
                          int ff_tan0, int ff_tan1, int lhs, int rhs)
{
    auto *d = static_cast<KS_TEDL *>(ks_al_mem(sizeof(KS_TEDL)));
    if (!d)
        return nullptr;
    *d = KS_TEDL{};
    d->V_id0 = V_id0;
    d->V_id1 = V_id1;
    d->te = te;
    d->ff_tan0 = ff_tan0;
    d->ff_tan1 = ff_tan1;
    d->lhs = lhs;
    d->rhs = rhs;
    // One neighbour alone names its place in its ring: the record goes next
    // to it without cutting the ring's other members off.
    if (next && !prev)
        prev = next->prev ? next->prev : next;
    else if (prev && !next)
        next = prev->next ? prev->next : prev;
    if (!next) {
        d->next = d->prev = d;
        return d;
    }
    d->next = next;
    d->prev = prev;
    next->prev = d;
    prev->next = d;
    return d;
}

void ks_db_tedl_one(KS_TEDL **rec)
{
    if (!rec || !*rec)
        return;
    KS_TEDL *d = *rec;
    if (d->next && d->next != d)
        d->next->prev = d->prev != d ? d->prev : nullptr;
    if (d->prev && d->prev != d)
        d->prev->next = d->next != d ? d->next : nullptr;
    ks_db_te(&d->te);
    void *block = d;
    ks_dal_mem(&block, sizeof(KS_TEDL));
    *rec = nullptr;
}

void ks_db_tedl(KS_TEDL **ring)
{
    if (!ring || !*ring)
        return;
    // Each record leaves the ring joined behind it, so the walk ends with
    // the record that is left alone (or at the end of an open chain).
    KS_TEDL *p = *ring;
    while (p) {
        KS_TEDL *next = p->next != p ? p->next : nullptr;
        ks_db_tedl_one(&p);
        p = next;
    }
}

void ks_xff_tedl_rev(KS_TEDL *ringA, KS_TEDL *ringB)
{
    if (!ringA || !ringB)
        return;
    KS_TEDL *a = ringA, *b = ringB;
    do {
        ks_curve *edge = a->te && a->te->edge ? a->te->edge : (b->te ? b->te->edge : nullptr);
        reverse_keeping_range(edge);
        if (a->te)
            reverse_keeping_range(a->te->pedge);
        if (b->te)
            reverse_keeping_range(b->te->pedge);
        std::swap(a->V_id0, a->V_id1);
        std::swap(a->ff_tan0, a->ff_tan1);
        b->V_id0 = a->V_id0;
        b->V_id1 = a->V_id1;
        b->ff_tan0 = a->ff_tan0;
        b->ff_tan1 = a->ff_tan1;
        a = a->next;
        b = b->next;
    } while (a && b && a != ringA && b != ringB);
}

void ks_tedl_rev_pe(KS_TEDL *rec)
{
    if (!rec)
        return;
    if (rec->te) {
        if (rec->te->pedge)
            ks_crv_rev_dir(rec->te->pedge);
        rec->te->revedge ^= 1;
    }
    std::swap(rec->V_id0, rec->V_id1);
    std::swap(rec->eonf0, rec->eonf1);
    std::swap(rec->ff_tan0, rec->ff_tan1);
    std::swap(rec->ote0, rec->ote1);
    std::swap(rec->t0, rec->t1);
    // The parameters and uv on the existing edges belong to those edges, so
    // they follow them to the other end.
    std::swap(rec->pe_t0, rec->pe_t1);
    std::swap(rec->tw_t0, rec->tw_t1);
    std::swap(rec->tw_uv0, rec->tw_uv1);
}

} // extern "C"
