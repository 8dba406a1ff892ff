// Class KS_SURFACE: evaluation with one-sided limits at knot lines.
#include <cmath>

#include "object/surface/bispan_workspace.h"
#include "numerics/scalar.h"
#include "object/surface/surface_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace {

// Moves the node onto the last node of its run of equal u (v) knots, the
// lower-left node of a non-empty patch.
ks_snode *run_end_u(ks_snode *n)
{
    while (n->unext && n->unext->u == n->u)
        n = n->unext;
    return n;
}

ks_snode *run_end_v(ks_snode *n)
{
    while (n->vnext && n->vnext->v == n->v)
        n = n->vnext;
    return n;
}

} // namespace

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

    // The patch holding (u, v), right-hand at knot lines: start from the
    // cursor brought into the control region (or from node0), walk right and
    // up while the next knot line is not beyond the parameter, left and down
    // while the node's own knot is, and settle on the last node of a run of
    // equal knots.
    const double *const last_u = noden->uprev->u;
    const double *const last_v = noden->vprev->v;
    ks_snode *n = srf->node ? srf->node : node0;
    if (!n->u || !n->v)
        n = node0;
    while (n->unext && n->unext->u && *n->u < umin)
        n = n->unext;
    while (n->uprev && n->uprev->u && *n->u > *last_u)
        n = n->uprev;
    while (n->vnext && n->vnext->v && *n->v < vmin)
        n = n->vnext;
    while (n->vprev && n->vprev->v && *n->v > *last_v)
        n = n->vprev;
    while (n->u != last_u && n->unext && n->unext->u && u >= *n->unext->u)
        n = n->unext;
    while (n->v != last_v && n->vnext && n->vnext->v && v >= *n->vnext->v)
        n = n->vnext;
    while (n->u != node0->u && n->uprev && n->uprev->u && *n->u > u)
        n = n->uprev;
    while (n->v != node0->v && n->vprev && n->vprev->v && *n->v > v)
        n = n->vprev;
    n = run_end_v(run_end_u(n));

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
