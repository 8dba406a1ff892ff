// Span builders and the hand-over of fitted curves and surfaces to a fillet
// segment.
#include "fillet/constant_distance/fillet_spans.h"

#include "curve/editing/curve_merge.h"
#include "curve/forms/spline_reparam.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"

// Supplies the point walk, the span builders and the ownership steps that the rail fits use. A fit
// walks the segment's points, builds a cubic curve or patch for each stretch, and adds its five
// curves and surface to an accumulator, which joins them end to end along u. Pieces must therefore
// arrive in rising u order. The segment receives the result only when the accumulator is stored.
ks_xood *ks_fil_walk(ks_xood *p, ks_xood *last)
{
    if (!p || p == last)
        return nullptr;
    // The test against last comes before the flag is read, so a flagged run reaching the end
    // yields null.
    if (p->s_e_i > 0) {
        do
            p = p->next;
        while (p != last && p->s_e_i > 0);
    }
    return p == last ? nullptr : p;
}

// D0 and D1 are derivatives over a unit parameter, hence the thirds: Q0 = 0 and D0 = 6 put the
// second control point at 2. Stretched to [0, 2], the span starts with derivative 3.
ks_spline *ks_fil_hermite(const double *Q0, const double *D0, const double *Q1,
                          const double *D1, double ta, double tb, int dim)
{
    if (!(tb > ta))
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_cnode *n = bs->node0;
    for (int k = 0; k < dim; ++k) {
        n->Pw[k] = Q0[k];
        n->next->Pw[k] = Q0[k] + D0[k] / 3.0;
        n->next->next->Pw[k] = Q1[k] - D1[k] / 3.0;
        n->next->next->next->Pw[k] = Q1[k];
    }
    ks_bs_chv_ln(bs, ta, tb);
    return bs;
}

ks_surface *ks_fil_patch(int mv, int rat, double ua, double ub)
{
    ks_surface *s = ks_bld_srf_Bez(3, 0, 3, mv, rat, rat, 0, 0);
    if (s && !ks_srf_chv_lnu(s, ua, ub))
        ks_db_srf(&s);
    return s;
}

// Unchecked: i must stay within 0 to 3 and j within 0 to mv.
double *ks_fil_net(ks_surface *srf, int i, int j)
{
    ks_snode *n = srf->node0;
    for (; i > 0; --i)
        n = n->unext;
    for (; j > 0; --j)
        n = n->vnext;
    return n->Pw;
}

// Takes ownership of the pieces and srf, even on failure.
bool ks_fil_accum_add(ks_fil_accum *acc, ks_spline *const pieces[5], ks_surface *srf)
{
    bool ok = srf != nullptr;
    for (int k = 0; k < 5; ++k)
        ok = ok && pieces[k] && pieces[k]->next == pieces[k];
    // The surface joins first because its failure is detected here, before the accumulated curves
    // change.
    if (ok && acc->srf) {
        ks_srf_mrg_u(acc->srf, &srf);
        ok = srf == nullptr;
    }
    if (!ok) {
        for (int k = 0; k < 5; ++k) {
            ks_spline *b = pieces[k];
            if (b)
                ks_db_bs_loop(&b);
        }
        if (srf)
            ks_db_srf(&srf);
        return false;
    }
    if (!acc->srf)
        acc->srf = srf;
    for (int k = 0; k < 5; ++k) {
        ks_spline *b = pieces[k];
        if (!acc->bs[k])
            acc->bs[k] = b;
        else
            ks_bs_merge(acc->bs[k], &b);
    }
    return true;
}

void ks_fil_accum_free(ks_fil_accum *acc)
{
    for (ks_spline *&b : acc->bs)
        if (b)
            ks_db_bs(&b);
    if (acc->srf)
        ks_db_srf(&acc->srf);
}

void ks_fil_seg_clear(ks_xoo_seg *seg)
{
    for (ks_spline *&b : seg->bs)
        if (b)
            ks_db_bs(&b);
    if (seg->srf)
        ks_db_srf(&seg->srf);
}

bool ks_fil_accum_store(ks_fil_accum *acc, ks_xoo_seg *seg)
{
    if (!acc->srf) {
        ks_fil_accum_free(acc);
        return false;
    }
    ks_fil_seg_clear(seg);
    for (int k = 0; k < 5; ++k) {
        // Ownership moves, so the accumulator is left empty.
        seg->bs[k] = acc->bs[k];
        acc->bs[k] = nullptr;
        ks_boxdel(reinterpret_cast<ks_ob *>(seg->bs[k]));
    }
    seg->srf = acc->srf;
    acc->srf = nullptr;
    ks_boxdel(reinterpret_cast<ks_ob *>(seg->srf));
    return true;
}
