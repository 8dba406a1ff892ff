/*
 * Decides whether a parameter point sits on a side of the domain that the surface's pole codes
 * mark as collapsed. The object form picks the surface out of a surface or face and hands it to
 * the surface form, which compares u and v with the knots of the first and last nodes. The surface
 * is only read.
 */
#include "query/point_on/pole_test.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/topology/topology_records.h"

extern "C" {

int ks_q_srf_singular_pt(const ks_surface *srf, const double *uv, int *flags)
{
    if (!srf || !uv || (srf->poleu == 0 && srf->polev == 0))
        return 0;
    const ks_snode *first = srf->node0;
    const ks_snode *last = srf->noden;
    // This exit also leaves flags unwritten, so a caller who reads them after a 0 must have
    // cleared them first.
    if (!first || !last || !first->u || !first->v || !last->u || !last->v)
        return 0; // no knots to place the sides
    int local[4];
    int *f = flags ? flags : local;
    for (int i = 0; i < 4; ++i)
        f[i] = 0;
    const double u = uv[0], v = uv[1];
    const int pu = srf->poleu, pv = srf->polev;
    // Code 1 marks the low side, 2 the high side and 3 both.
    if ((pv == 1 || pv == 3) && std::fabs(v - *first->v) < KS_tol_knot)
        f[0] = 1;
    if ((pu == 2 || pu == 3) && std::fabs(u - *last->u) < KS_tol_knot)
        f[1] = 1;
    if ((pv == 2 || pv == 3) && std::fabs(v - *last->v) < KS_tol_knot)
        f[2] = 1;
    if ((pu == 1 || pu == 3) && std::fabs(u - *first->u) < KS_tol_knot)
        f[3] = 1;
    // On a closed direction the two opposite sides are one line.
    if (f[0] && srf->formv > 0)
        f[2] = 1;
    if (f[1] && srf->formu > 0)
        f[3] = 1;
    if (f[2] && srf->formv > 0)
        f[0] = 1;
    if (f[3] && srf->formu > 0)
        f[1] = 1;
    return f[0] || f[1] || f[2] || f[3] ? 1 : 0;
}

int ks_q_ob_singular_pt(const ks_ob *ob, double u, double v, int *flags)
{
    const ks_surface *srf = nullptr;
    switch (ks_id_object(ob)) {
    case KS_SURFACE_ID:
        srf = static_cast<const ks_surface *>(ob);
        break;
    case KS_FACE_ID:
        // A face without a surface passes null on, which the surface form answers with 0.
        srf = static_cast<const ks_face *>(ob)->srf;
        break;
    default:
        return 0;
    }
    const double uv[2] = {u, v};
    return ks_q_srf_singular_pt(srf, uv, flags);
}

} // extern "C"
