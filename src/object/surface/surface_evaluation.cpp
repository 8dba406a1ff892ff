// Class KS_SURFACE: evaluation with one-sided limits at knot lines.
#include <cmath>

#include "object/surface/bispan_workspace.h"
#include "object/surface/patch_walk_internal.h"
#include "numerics/scalar.h"
#include "object/surface/surface_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

using ks::patch_walk::run_end_u;
using ks::patch_walk::run_end_v;

extern "C" int ks__srf_eval_n_op(double u, double v, ks_ob *ob, int quadrant, int nd,
                                 double **P)
{
    auto *srf = static_cast<ks_surface *>(ob);
    if (!srf || !P || nd < 0)
        return -1;

    if (nd == 0 && ks__layer_operations()->ks_q_pln(srf)) {
        ks__layer_operations()->ks_eval_pln(u, v, srf, P[0]);
        return 0;
    }

    ks_snode *const node0 = srf->node0;
    ks_snode *const noden = srf->noden;
    if (!node0 || !noden || !node0->u || !node0->v || !noden->u || !noden->v || !noden->uprev ||
        !noden->vprev || !noden->uprev->u || !noden->vprev->v)
        return -1;
    const double umin = *node0->u, vmin = *node0->v;
    const double umax = *noden->u, vmax = *noden->v;
    if (srf->formu > 0)
        ks_period_shift(umin, umax, &u);
    if (srf->formv > 0)
        ks_period_shift(vmin, vmax, &v);

    // The patch holding (u, v), right-hand at knot lines.
    const double *const last_u = noden->uprev->u;
    const double *const last_v = noden->vprev->v;
    ks_snode *n = ks::patch_walk::to_patch(srf, u, v);

    // On a knot line (within the knot tolerance of the domain's width) the
    // quadrant may ask for the patch before it; across the seam of a closed
    // direction that is the last patch, at the far end of the domain.
    const bool fu = (umax - umin) * KS_tol_knot > std::fabs(u - *n->u);
    const bool fv = (vmax - vmin) * KS_tol_knot > std::fabs(v - *n->v);
    if ((quadrant == 2 || quadrant == 3) && fu) {
        if (n->u != node0->u) {
            const double *run = n->u;
            while (n->uprev && n->u == run)
                n = n->uprev;
        } else if (srf->formu > 0) {
            while (n->u != last_u && n->unext)
                n = n->unext;
            n = run_end_u(n);
            u += umax - umin;
        }
    }
    if ((quadrant == 3 || quadrant == 4) && fv) {
        if (n->v != node0->v) {
            const double *run = n->v;
            while (n->vprev && n->v == run)
                n = n->vprev;
        } else if (srf->formv > 0) {
            while (n->v != last_v && n->vnext)
                n = n->vnext;
            n = run_end_v(n);
            v += vmax - vmin;
        }
    }
    srf->node = n;

    // The caller's pointers in total order, rearranged into the kernel's
    // rows of rising v-order: total order j, v-order k goes to
    // k (nd + 1) - k (k - 1) / 2 + (j - k).
    ks_bisp_ws ws;
    int r = ks__layer_operations()->ks__bisp_ws_open(&ws, nd, nd, srf);
    if (r == 0) {
        int idx = 0;
        for (int j = 0; j <= nd; ++j)
            for (int k = 0; k <= j; ++k)
                ws.out[k * (nd + 1) - k * (k - 1) / 2 + (j - k)] = P[idx++];
        r = ks__layer_operations()->ks_eval_bisp_ws(u, v, nd, nd, srf, ws.out, &ws);
    }
    ks__layer_operations()->ks__bisp_ws_close(&ws);
    if (r < 0)
        return -1;
    return (fu && srf->mu == 1) || (fv && srf->mv == 1) ? 1 : 0;
}
