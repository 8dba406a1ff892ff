// Span-wise parameter-space curve fit.
#include "boolean/closed_forms/span_pcurve_fit.h"

#include <cmath>

#include "curve/curve_merge.h"
#include "curve/curve_records.h"
#include "curve/span_conversion.h"
#include "eval/span_location.h"
#include "object/core/temp_pools.h"
#include "object/core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/point_on_surface.h"
#include "query/surface_closest_point.h"
#include "surface/span_patch.h"
#include "surface_intersect/curves/edge_spline_uv.h"

namespace {

// uv of the 3-D point P on srf (closed form or local search, else the
// global closest point).  False when neither finds it.
bool locate(ks_surface *srf, const double *P, double uv[2])
{
    double Q[3] = {P[0], P[1], P[2]};
    double u = 0.5 * (*srf->node0->u + *srf->noden->u), v = 0.5 * (*srf->node0->v + *srf->noden->v);
    int e = 0;
    if (ks_pt_on_srf_uv(srf, Q, &u, &v, KS_tol_dist, &e) == 1 && std::isfinite(u) && std::isfinite(v)) {
        uv[0] = u;
        uv[1] = v;
        return true;
    }
    e = 0;
    return ks_cls_pt_srf(srf, P, uv, &e) == 1 && std::isfinite(uv[0]) && std::isfinite(uv[1]);
}

// Whether uv lies inside the surface's current span by more than
// KS_tol_knot on all four sides.
bool well_inside(const ks_surface *srf, const double uv[2])
{
    const ks_snode *n = srf->node;
    if (!n || !n->unext || !n->vnext || !n->u || !n->v || !n->unext->u || !n->vnext->v)
        return false;
    return uv[0] > *n->u + KS_tol_knot && uv[0] < *n->unext->u - KS_tol_knot && uv[1] > *n->v + KS_tol_knot &&
           uv[1] < *n->vnext->v - KS_tol_knot;
}

// Puts the surface's cursor on the span holding the span Bezier bez (its
// quarter point, else its three-quarter point).  False when not located.
bool hold_span(ks_surface *srf, ks_spline *bez)
{
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    double P[3], uv[2];
    if (ks_eval1_0(0.75 * t0 + 0.25 * t1, reinterpret_cast<ks_ob *>(bez), P) < 0 || !locate(srf, P, uv))
        return false;
    ks_find_snode(uv[0], uv[1], srf);
    if (well_inside(srf, uv))
        return true;
    if (ks_eval1_0(0.25 * t0 + 0.75 * t1, reinterpret_cast<ks_ob *>(bez), P) < 0 || !locate(srf, P, uv))
        return false;
    ks_find_snode(uv[0], uv[1], srf);
    return true;
}

} // namespace

extern "C" {

ks_curve *ks_xff_ez_pe_fit(double ftol, ks_surface *srf, ks_srfd *srfdat, ks_curve *crv, int *err)
{
    if (!err)
        return nullptr;
    if (!srf || !srfdat || !crv || !crv->bs0 || !std::isfinite(ftol) || !(ftol > 0.0) || !srf->node0 ||
        !srf->noden || !srf->node0->u || !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return nullptr;
    ks_spline *bs = crv->bs0;
    if (!bs->node0 || !bs->noden || bs->dim != 3)
        return nullptr;
    ks_surface *const kept_srf = srfdat->srf;
    ks_cnode *const kept_cursor = bs->node;
    ks_spline *first = nullptr; // ring of the fitted uv spans
    bool ok = true;
    for (ks_cnode *nd = bs->node0; ok && nd != bs->noden && nd->next; nd = nd->next) {
        if (!nd->t || !nd->next->t || !(*nd->next->t > *nd->t))
            continue;
        bs->node = nd;
        ks_spline *bez = ks_bs_sp_to_Bez(bs, nullptr);
        if (!bez) {
            *err = 1;
            ok = false;
            break;
        }
        ks_surface *patch = nullptr;
        ks_spline *uv = nullptr;
        if (hold_span(srf, bez)) {
            int e = 0;
            patch = ks_srf_sp_to_Bez(srf, nullptr, &e);
            if (patch) {
                patch->stype = srf->stype;
                srfdat->srf = patch;
                int status = -1;
                uv = ks_pebs_ebs_fit(bez, srfdat, ftol, &status);
                srfdat->srf = kept_srf;
                if (status < 0 && uv)
                    ks_db_bs(&uv);
            } else if (e) {
                *err = e;
            } else {
                *err = 1;
            }
        }
        if (patch) {
            patch->stype = 0;
            ks_ret_bi_Bez(&patch);
        }
        ks_Bez_ret(&bez);
        if (!uv) {
            ok = false;
            break;
        }
        if (!first) {
            first = uv;
        } else {
            uv->next = uv->prev = uv;
            ks_bs_app_bsl(first, uv);
        }
    }
    bs->node = kept_cursor;
    srfdat->srf = kept_srf;
    if (!ok || !first) {
        if (first)
            ks_db_bs_loop(&first);
        return nullptr;
    }
    ks_spline *joined = nullptr;
    if (first->next == first) {
        joined = first;
    } else {
        ks_curve *chain = ks_crv_bs(first);
        if (!chain) {
            ks_db_bs_loop(&first);
            *err = 1;
            return nullptr;
        }
        joined = ks_bs_crv(chain);
        ks_db_crv(&chain);
        if (!joined) {
            *err = 1;
            return nullptr;
        }
    }
    ks_curve *out = ks_crv_bs(joined);
    if (!out) {
        ks_db_bs_loop(&joined);
        *err = 1;
    }
    return out;
}
}
