// Moving a curve's end point, and the test for uv curves that run along the
// edge of a surface's domain.
#include <cmath>

#include "eval/spline_knots.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "topology/splitting/curve_imprinting.h"

extern "C" int ks_crv_mod_soe(ks_curve *crv, int end, double tol, const double *P)
{
    if (!crv || !P || !crv->bs0 || crv->dim < 1 || crv->dim > 16 || !std::isfinite(tol))
        return -1;
    const int dim = crv->dim;
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(P[i]))
            return -1;
    double Q[16] = {0};
    ks_set_pt_soe_crv(crv, end, Q);
    double d2 = 0.0;
    for (int i = 0; i < dim; ++i)
        d2 += (Q[i] - P[i]) * (Q[i] - P[i]);
    if (std::sqrt(d2) < tol)
        return 0;
    ks_spline *bs = end ? crv->bs0->prev : crv->bs0;
    if (!bs || !bs->node0)
        return -1;
    // An unclamped end does not pass through its end control point: clamp
    // first, and give up (nothing changed) when that is refused.
    if (ks_bs_mek(bs, end ? 1 : -1) != 0)
        return -1;
    ks_cnode *node = bs->node0;
    if (end)
        while (node->next && node->next->Pw)
            node = node->next;
    double *Pw = node->Pw;
    if (!Pw)
        return -1;
    if (bs->rat < 0) {
        const double w = Pw[dim];
        for (int i = 0; i < dim; ++i)
            Pw[i] = P[i] * w;
    } else {
        for (int i = 0; i < dim; ++i)
            Pw[i] = P[i];
    }
    ks_boxdel(bs);
    ks_boxdel(crv);
    return 1;
}

namespace {

// Whether the uv point lies on domain side `side` (1 u-min, 2 v-min,
// 3 u-max, 4 v-max) within tol.
bool on_side(const double *uv, const double *dom, int side, double tol)
{
    switch (side) {
    case 1: return std::fabs(uv[0] - dom[0]) <= tol;
    case 2: return std::fabs(uv[1] - dom[1]) <= tol;
    case 3: return std::fabs(uv[0] - dom[2]) <= tol;
    case 4: return std::fabs(uv[1] - dom[3]) <= tol;
    default: return false;
    }
}

} // namespace

extern "C" int ks_q_pcrv_on_srf_bnd(ks_curve *pcrv, ks_surface *srf)
{
    if (!pcrv || !srf || pcrv->dim != 2 || !pcrv->bs0)
        return 0;
    const double tol = KS_tol_machsqrt;
    double dom[4], cd[2];
    if (ks_domain(srf, dom) != 0 || ks_domain(pcrv, cd) != 0)
        return 0;
    double lo[2], hi[2];
    if (ks_box_get(pcrv, lo, hi) == 0) {
        if (hi[0] - lo[0] < 2.0 * tol) {
            const double mid = 0.5 * (lo[0] + hi[0]);
            if (std::fabs(mid - dom[0]) <= tol)
                return 1;
            if (std::fabs(mid - dom[2]) <= tol)
                return 3;
        }
        if (hi[1] - lo[1] < 2.0 * tol) {
            const double mid = 0.5 * (lo[1] + hi[1]);
            if (std::fabs(mid - dom[1]) <= tol)
                return 2;
            if (std::fabs(mid - dom[3]) <= tol)
                return 4;
        }
    }
    double uv[2];
    if (ks_eval1_0(0.5 * (cd[0] + cd[1]), pcrv, uv) < 0)
        return 0;
    int side = 0;
    for (int s = 1; s <= 4 && !side; ++s)
        if (on_side(uv, dom, s, tol))
            side = s;
    if (!side)
        return 0;
    if (ks_eval1_0(cd[0], pcrv, uv) < 0 || !on_side(uv, dom, side, tol))
        return 0;
    // Every spline, every non-empty span, degree + 1 points spaced evenly
    // along it; the walk is bounded by the spline count and the span count.
    ks_spline *bs = pcrv->bs0;
    for (int k = 0; k < pcrv->nbs && bs; ++k, bs = bs->next) {
        if (!bs->node0 || !bs->noden)
            return 0;
        ks_cnode *node = bs->node0;
        for (int j = 0; j < bs->n && node && node->next; ++j, node = node->next) {
            const double a = *node->t, b = *node->next->t;
            if (!(b > a))
                continue;
            for (int i = 1; i <= bs->m + 1; ++i) {
                const double t = i == bs->m + 1 ? b : a + (b - a) * i / (bs->m + 1);
                if (ks_eval1_0(t, bs, uv) < 0 || !on_side(uv, dom, side, tol))
                    return 0;
            }
        }
        if (bs->next == pcrv->bs0)
            break;
    }
    return side;
}
