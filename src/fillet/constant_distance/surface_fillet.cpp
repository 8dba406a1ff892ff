// Constant-distance fillets between two surfaces: offsets, the offset/offset
// intersection, rail fits, the finish of the blend surfaces and the joining
// of surfaces that continue one another along the rails.
#include "fillet/constant_distance/surface_fillet.h"

#include <cmath>

#include "eval/knot_vectors.h"
#include "fillet/constant_distance/fillet_merge.h"
#include "fillet/constant_distance/fillet_rails.h"
#include "fillet/constant_distance/fillet_turn_back.h"
#include "fillet/constant_distance/surface_fillet_answer_check.h"
#include "fillet/constant_distance/surface_fillet_feasibility.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_attributes.h"
#include "object/surface/surface_record.h"
#include "surface_construction/offset_surface.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "fillet/rolling_ball/offset_segments.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_contents.h"

namespace {

// The error of an answer the check refuses.
constexpr int kAnswerRefused = 3133;

// The error of an argument the fillet cannot be made from, as the rail fits
// and the offset intersection report a missing header or surface and a
// tolerance that is not finite.
constexpr int kBadArgument = 1;

// Distances, tolerances and surfaces a fillet can be made from: both
// surfaces given, non-zero finite distances, a positive finite fitting
// tolerance and a finite tangency tolerance of at least 0.
bool usable_arguments(const ks_surface *srf1, const ks_surface *srf2, double r1, double r2,
                      double ftol, double sintol)
{
    return srf1 && srf2 && std::isfinite(r1) && std::isfinite(r2) && r1 != 0.0 && r2 != 0.0 &&
           std::isfinite(ftol) && ftol > 0.0 && std::isfinite(sintol) && sintol >= 0.0;
}

// The remaining surfaces, in ring order, moved into a new list; null when
// there are none or memory is refused (the surfaces then stay in their
// segments, freed with them).
ks_srfs_list *collect(ks_fil_header *hdr)
{
    ks_srfs_list *list = nullptr;
    ks_srfs *last = nullptr;
    ks_xoo_seg *s = hdr->segs;
    do {
        if (s->srf) {
            if (!list) {
                list = ks_bld_srfl(s->srf);
                if (!list)
                    return nullptr;
                last = list->srfs0;
            } else {
                ks_srfs *cell = ks_bld_srfs(nullptr, last, s->srf);
                if (!cell) {
                    // Give the surfaces back to their segments, so that one
                    // owner frees each.
                    for (ks_srfs *c = list->srfs0; c; c = c->next)
                        c->srf = nullptr;
                    ks_delete(reinterpret_cast<ks_ob **>(&list));
                    return nullptr;
                }
                last = cell;
                ++list->n;
            }
        }
        s = s->next;
    } while (s != hdr->segs);
    if (list) {
        s = hdr->segs;
        do {
            s->srf = nullptr;
            s = s->next;
        } while (s != hdr->segs);
    }
    return list;
}

bool has_surface(const ks_fil_header *hdr)
{
    const ks_xoo_seg *s = hdr->segs;
    do {
        if (s->srf)
            return true;
        s = s->next;
    } while (s != hdr->segs);
    return false;
}

// A surface of usable sections measures a cross length; one that cannot
// be measured (its iso-curves were refused memory) is not finished.
bool usable_length(double L) { return L > 0.0 && std::isfinite(L); }

} // namespace

extern "C" {

ks_surface *ks_fil_blend(ks_xoo_seg *seg, int reverse)
{
    if (!seg || !seg->srf)
        return nullptr;
    ks_surface *s = seg->srf;
    seg->srf = nullptr;
    if (reverse) {
        for (ks_snode *col = s->node0; col && col->Pw; col = col->unext) {
            ks_snode *lo = col, *hi = col;
            while (hi->vnext && hi->vnext->Pw)
                hi = hi->vnext;
            while (lo != hi) {
                double *t = lo->Pw;
                lo->Pw = hi->Pw;
                hi->Pw = t;
                if (lo->vnext == hi)
                    break;
                lo = lo->vnext;
                hi = hi->vprev;
            }
        }
    }
    ks_boxdel(reinterpret_cast<ks_ob *>(s));
    ks_set_formuv(s);
    ks_set_poleuv(s);
    s->node = s->node0;
    return s;
}

// Finishes every segment's blend surface (ks_fil_fit); false when the
// cross length of one could not be measured, whose surface is then freed
// rather than handed on with another v range than it should have.
static bool finish_surfaces(ks_fil_header *hdr, int reverse)
{
    if (!hdr || !hdr->segs)
        return true;
    bool whole = true;
    ks_xoo_seg *seg = hdr->segs;
    do {
        if (seg->xood0 && seg->srf) {
            ks_surface *S = ks_fil_blend(seg, reverse);
            const double L = ks_d_chd_srf(S, 1, 4);
            if (usable_length(L)) {
                ks_srf_chv_lnv(S, 0.0, L);
                seg->srf = S;
            } else {
                ks_db_srf(&S);
                whole = false;
            }
        }
        seg = seg->next;
    } while (seg != hdr->segs);
    return whole;
}

void ks_fil_fit(ks_fil_header *hdr, int reverse)
{
    finish_surfaces(hdr, reverse);
}

int ks_fil_srf_srf(ks_fil_header *hdr, int reverse, double sintol, int variant, int *err)
{
    if (!err)
        return 0;
    if (!hdr) {
        *err = 1;
        return 0;
    }
    int flag = 1;
    ks_Hspsp spsp;
    KS_XSS_HEADER segs;
    ks_xoo_segs(hdr, &flag, &spsp, &segs, err);
    if (*err) {
        ks_db_Hspsp_contents(&spsp);
        ks_db_Hsegs_contents(&segs);
        return *err;
    }
    ks_fil_drop_turning(hdr);
    ks_db_Hspsp_contents(&spsp);
    ks_db_Hsegs_contents(&segs);
    ks_fil_fit_rails(hdr, 1, sintol, variant, err);
    if (*err)
        return 0;
    if (!finish_surfaces(hdr, reverse))
        *err = 1;
    return 0;
}

ks_srfs_list *ks_flt_srf_srf(ks_surface *srf1, ks_surface *srf2, double r1, double r2,
                             int reverse, double ftol, double sintol, int variant, int *err)
{
    if (!err)
        return nullptr;
    if (!usable_arguments(srf1, srf2, r1, r2, ftol, sintol)) {
        *err = kBadArgument;
        return nullptr;
    }
    ks_fil_header hdr{};
    hdr.srf1 = srf1;
    hdr.srf2 = srf2;
    hdr.off1 = ks_srf_prc_off(srf1, r1, 1);
    hdr.off2 = ks_srf_prc_off(srf2, r2, 1);
    hdr.eps = KS_tol_dist;
    hdr.ftol = ftol;
    ks_srfs_list *list = nullptr;
    // Both surfaces have offsets; one that is missing was refused memory.
    if ((!hdr.off1 || !hdr.off2) && srf1->dim == 3 && srf2->dim == 3 && srf1->node0 &&
        srf1->noden && srf2->node0 && srf2->noden)
        *err = 1;
    if (hdr.off1 && hdr.off2 &&
        (std::fabs(std::fabs(r1) - std::fabs(r2)) <= KS_tol_dist ||
         ks_rbf_srf_srf_chk(srf1, srf2, hdr.off1, hdr.off2, 4, 4) != 1)) {
        ks_fil_srf_srf(&hdr, reverse, sintol, variant, err);
        if (!*err && hdr.segs) {
            ks_fil_merge_u(&hdr);
            list = collect(&hdr);
            // Surfaces that could not be handed out were refused memory.
            if (!list && has_surface(&hdr))
                *err = 1;
        }
    }
    // No answer is handed out unchecked: a surface off the filleted
    // surfaces, off the ball or not tangent to the surfaces within sintol
    // is refused with the whole list.
    if (list && ks::fillet_answer_check_on()) {
        const int where =
            ks_fil_answer_check_tangent(list, srf1, srf2, r1, r2, reverse, ftol, sintol);
        if (where != KS_FIL_CHECK_HOLDS) {
            ks_db_srfl(&list);
            ks_error(kAnswerRefused, where, KS_ERR_KIND_FAIL, 2, err);
            *err = kAnswerRefused;
        }
    }
    ks_db_xoo_segl(&hdr.segs);
    if (hdr.off1)
        ks_db_srf(&hdr.off1);
    if (hdr.off2)
        ks_db_srf(&hdr.off2);
    return list;
}

ks_srfs_list *ks_rbf_srf_srf(ks_surface *srf1, ks_surface *srf2, double r1, double r2,
                             int reverse, double ftol, double sintol, int *err)
{
    return ks_flt_srf_srf(srf1, srf2, r1, r2, reverse, ftol, sintol, 0, err);
}

ks_srfs_list *ks_nrf_srf_srf(ks_surface *srf1, ks_surface *srf2, double r1, double r2,
                             int reverse, double ftol, double sintol, int *err)
{
    return ks_flt_srf_srf(srf1, srf2, r1, r2, reverse, ftol, sintol, 1, err);
}

} // extern "C"
