#include "mapping/edges/pedge_parameter.h"

#include <algorithm>
#include <cmath>

#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

// The parameter of e's parameter-space curve whose surface point is P, the
// 3-D curve's point at t.  False on failure.
bool match_on(ks_tedge *e, double t, const double P[3], double *out)
{
    ks_ob *pcrv = e->pedge;
    if (!pcrv || !e->owner || !e->owner->owner || !e->owner->owner->srf)
        return false;
    ks_surface *srf = e->owner->owner->srf;
    const double s0 = e->revedge ? -t : t;
    double uvg[2];
    if (ks_eval1_0(s0, pcrv, uvg) < 0 || !std::isfinite(uvg[0]) || !std::isfinite(uvg[1]))
        return false;

    double uv[2] = {uvg[0], uvg[1]};
    const int code = rma_clspt_srf(srf, P, 40, uv);
    if (code < 0)
        return false;
    // On a collapsed side one coordinate of the answer is taken from the
    // curve's own point instead: u on a u-side pole, v on a v-side pole.
    double target[2] = {uv[0], uv[1]};
    if (code == 1 || code == 3)
        target[0] = uvg[0];
    else if (code == 2 || code == 4)
        target[1] = uvg[1];

    double s = s0;
    bool found = rma_clspt_crv(pcrv, target, 40, &s) == 0 && std::isfinite(s);
    if (found) {
        // A local answer that maps far from P has run to another branch of
        // the curve.
        double q[2], Q[3];
        const double lim = std::max(KS_tol_dist, e->pe_tol + e->e_tol);
        found = ks_eval1_0(s, pcrv, q) >= 0 && ks_eval2_0(q[0], q[1], srf, Q) >= 0;
        if (found) {
            const double d2 = (Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                              (Q[2] - P[2]) * (Q[2] - P[2]);
            found = d2 <= lim * lim;
        }
    }
    if (!found) {
        s = s0;
        if (rma_clspt_crv(pcrv, target, 0, &s) != 0 || !std::isfinite(s))
            return false;
    }
    *out = s;
    return true;
}

} // namespace

extern "C" int rma_pedge_t_at_edge_t(struct ks_tedge *te, double t, double *tp, double *tp_twin)
{
    if (!te || !std::isfinite(t))
        return -1;
    ks_ob *crv = ks_edge_of_te(te);
    if (!crv) {
        if (tp)
            *tp = t;
        if (tp_twin)
            *tp_twin = -t;
        return tp_twin ? -1 : 0;
    }
    double P[3];
    if (ks_eval1_0(t, crv, P) < 0 || !std::isfinite(P[0]) || !std::isfinite(P[1]) ||
        !std::isfinite(P[2]))
        return -1;
    if (tp && !match_on(te, t, P, tp))
        return -1;
    if (tp_twin && te->twin && !match_on(te->twin, t, P, tp_twin))
        return -1;
    return 0;
}

extern "C" int rma_tedge_t_at_P3D(struct ks_tedge *te, const double *P, double *t, double *tp,
                                  double *tp_twin)
{
    if (!te || !P)
        return -1;
    ks_ob *crv = ks_edge_of_te(te);
    if (!crv)
        return -1;
    double s = 0.0;
    if (rma_clspt_crv(crv, P, 0, &s) != 0 || !std::isfinite(s))
        return -1;
    if (t)
        *t = s;
    if (tp || tp_twin)
        return rma_pedge_t_at_edge_t(te, s, tp, tp_twin);
    return 0;
}
