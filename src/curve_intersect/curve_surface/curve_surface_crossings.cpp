/*
 * Intersects a curve with a surface and leaves the crossing records in the header's ring. The
 * driver first rejects pairs whose boxes lie apart, then picks a route: spans near an analytic
 * surface are cut out as Bezier pieces for the closed forms, and if no span took that route the
 * tree descent handles the whole curve. Only the descent's records need their side codes
 * translated afterwards. Both routes share the header, its ring and its tolerance, and end in the
 * same pass over the ring.
 */
#include "curve_intersect/curve_surface/curve_surface_crossings.h"

#include <cmath>

#include "curve/procedural/procedural_spline.h"
#include "eval/span_conversion.h"
#include "curve_intersect/closed_forms/analytic_span_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "curve_intersect/curve_surface/surface_tree_descent.h"
#include "eval/curve_eval.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_eval.h"
#include "surface/recognition/surface_properties.h"

namespace {

ks_mmbox *box_of(void *ob) { return ks_box(static_cast<ks_ob *>(ob)); }

// Boxes can be compared only in coordinates both objects have: a curve of dimension 2 against a
// surface of dimension 3 gives 2.
int box_dim(const ks_curve *crv, const ks_surface *srf)
{
    const int d = crv->dim < srf->dim ? crv->dim : srf->dim;
    return d < 3 ? d : 3;
}

bool analytic_type(int type)
{
    return (type >= KS_PLANE && type <= KS_TORUS) || type == KS_PLNQUAD;
}

// Codes already final map to themselves, so records that were in the ring before the call pass
// through unchanged.
int final_code(int c)
{
    switch (c) {
    case 3:
        return 1;
    case -3:
        return -1;
    case 4:
        return 0;
    case -4:
        return -2;
    default:
        return c;
    }
}

// A field becomes 2 (beyond the domain edge) only where it does not already
// say above or below.
void mark_beyond(int *code)
{
    if (*code != 1 && *code != -1)
        *code = 2;
}

// Working codes of the general stage become final ones, and a tangential
// point on a domain edge records whether the curve enters or leaves the
// domain there.
void finish_sides(KS_XCS_HEADER *hdr)
{
    ks_csxd_eps *first = hdr->csxd0;
    if (!first)
        return;
    double dom[4] = {0, 0, 0, 0};
    const bool have_dom = ks_domain(reinterpret_cast<ks_ob *>(hdr->srf), dom) == 0;
    const double tau = KS_tol_machsqrt;
    ks_csxd_eps *r = first;
    do {
        r->from = final_code(r->from);
        r->to = final_code(r->to);
        // Records without the parallel flag get only the code translation above.
        if (have_dom && r->parallel) {
            const bool on_umin = std::fabs(r->uv[0] - dom[0]) <= KS_tol_knot;
            const bool on_vmin = std::fabs(r->uv[1] - dom[1]) <= KS_tol_knot;
            const bool on_umax = std::fabs(r->uv[0] - dom[2]) <= KS_tol_knot;
            const bool on_vmax = std::fabs(r->uv[1] - dom[3]) <= KS_tol_knot;
            if (on_umin || on_vmin || on_umax || on_vmax) {
                double T[3] = {0, 0, 0};
                double S[3], Su[3], Sv[3];
                double *out[3] = {S, Su, Sv};
                const bool okT =
                    ks_eval_crv_t(r->t, reinterpret_cast<ks_ob *>(hdr->crv), T) >= 0;
                const bool okS =
                    ks_eval2_n(r->uv[0], r->uv[1], reinterpret_cast<ks_ob *>(hdr->srf), 1, 1,
                               out) >= 0;
                // The signs of a and b tell which way the curve runs across the edge. With T =
                // (1,0,0) and Su = (2,0,0) at the lower u end, a = 2, so the curve is entering and
                // the side it came from lies beyond the domain: from 0 becomes 2, but from 1
                // stays. At the upper ends the signs swap. In a corner both edges contribute, so
                // both fields may be marked.
                if (okT && okS) {
                    const double a = T[0] * Su[0] + T[1] * Su[1] + T[2] * Su[2];
                    const double b = T[0] * Sv[0] + T[1] * Sv[1] + T[2] * Sv[2];
                    bool from2 = false, to2 = false;
                    if (on_umin) {
                        from2 = from2 || a > tau;
                        to2 = to2 || a < -tau;
                    }
                    if (on_vmin) {
                        from2 = from2 || b > tau;
                        to2 = to2 || b < -tau;
                    }
                    if (on_umax) {
                        from2 = from2 || a < -tau;
                        to2 = to2 || a > tau;
                    }
                    if (on_vmax) {
                        from2 = from2 || b < -tau;
                        to2 = to2 || b > tau;
                    }
                    if (from2)
                        mark_beyond(&r->from);
                    if (to2)
                        mark_beyond(&r->to);
                }
            }
        }
        r = r->next;
    } while (r && r != first);
}

} // namespace

extern "C" {

// Sets *err to 1 on failure but never clears it, so the caller must initialise it.
int ks_x_bs_srf_spec_eps(ks_spline *bs, KS_XCS_HEADER *hdr, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    if (!bs || !hdr || !hdr->srf)
        return 0;
    if (!bs->node0 || bs->node0 == bs->noden) {
        bs->node = bs->node0;
        return 0;
    }
    // A negative eps counts as zero, so the margin never drops below KS_tol_dist.
    const double m = KS_tol_dist + (hdr->eps > 0.0 ? hdr->eps : 0.0);
    ks_mmbox *sbox = box_of(hdr->srf);
    const int d = bs->dim < 3 ? bs->dim : 3;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        ks_cnode *nx = nd->next;
        // A node of a repeated knot starts no span.
        if (!nx || nx->t == nd->t || !nd->t || !nx->t || !(*nx->t > *nd->t))
            continue;
        // The conversion gets no span argument; the cursor selects the span and must be set first.
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            *err = 1;
            continue;
        }
        bez->ctype = KS_BEZIER;
        ks_mmbox *bbox = box_of(bez);
        // A missing box is reported as a failure, not taken as a miss.
        if (!bbox || !sbox) {
            *err = 1;
        } else if (ks_box_Xover(bbox, sbox, m, d)) {
            int e = 0;
            ks_x_Bez_srf_spec_eps(bez, hdr, &e);
            if (e != 0)
                *err = 1;
        }
        ks_Bez_ret(&bez);
    }
    bs->node = bs->node0;
    return 0;
}

int ks_x_crv_srf_eps(KS_XCS_HEADER *hdr, int *err)
{
    return ks_x_crv_srf_dat(hdr, err, nullptr, nullptr);
}

int ks_x_crv_srf_dat(KS_XCS_HEADER *hdr, int *err, ks_box_tr **crvtree, ks_box_tr **srftree)
{
    if (!err)
        return 0;
    *err = 0;
    if (!hdr || !hdr->srf || !hdr->crv)
        return 0;
    ks_curve *crv = hdr->crv;
    ks_surface *srf = hdr->srf;
    // A tolerance that is not a number would let every box test pass or
    // fail at random: refused as a failure of the general stage.
    if (!std::isfinite(hdr->eps)) {
        *err = 2;
        return *err;
    }
    const double m = KS_tol_dist + (hdr->eps > 0.0 ? hdr->eps : 0.0);
    const int d = box_dim(crv, srf);
    ks_mmbox *cbox = box_of(crv);
    ks_mmbox *sbox = box_of(srf);
    if (!cbox || !sbox) {
        *err = 2;
        return *err;
    }
    // This exit leaves the ring exactly as it was received.
    if (!ks_box_Xover(cbox, sbox, m, d))
        return 0;

    // One plain straight segment that misses the surface's box.
    ks_spline *bs0 = crv->bs0;
    // Overlapping boxes are a coarse test: the segment (0,0) to (10,10) overlaps a box spanning
    // 8..10 by 0..2, yet passes more than 4 units from it. The rat test matters because Pw is read
    // as plain coordinates.
    if (crv->nbs == 1 && bs0 && bs0->next == bs0 && bs0->m == 1 && bs0->n == 1 &&
        bs0->rat == 0 && !ks_q_bs_prc(bs0) && bs0->node0 && bs0->node0->next &&
        bs0->node0->Pw && bs0->node0->next->Pw &&
        !ks_q_box_line(sbox, bs0->node0->Pw, bs0->node0->next->Pw, d, m))
        return 0;

    bool analytic = false;
    if (analytic_type(ks_get_srf_type(srf))) {
        ks_spline *bs = bs0;
        for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next) {
            ks_mmbox *bbox = box_of(bs);
            if (!bbox) {
                *err = 1;
                continue;
            }
            if (!ks_box_Xover(bbox, sbox, m, d))
                continue;
            // Set by a span that reaches the closed form, not by the surface type alone.
            analytic = true;
            int e = 0;
            ks_x_bs_srf_spec_eps(bs, hdr, &e);
            if (e != 0)
                *err = 1;
            if (bs->next == bs0)
                break;
        }
    }
    if (!analytic) {
        int e = 0;
        // The caller's trees are used only here, so after the closed-form route a NULL tree is
        // still NULL.
        ks_crvsrf_x_eps(hdr, crvtree, srftree, crvtree ? 1 : 0, srftree ? 1 : 0, &e);
        // Replaces a 1 left by a span without a box.
        if (e != 0)
            *err = 2;
        // Runs even after a failure, because the records found so far stay in the ring.
        finish_sides(hdr);
    }
    ks_csxd_set_lr(hdr);
    return *err;
}

} // extern "C"
