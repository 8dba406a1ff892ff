/*
 * Maps 3-D splines lying on a surface into its parameter space. For a plane, each control point is
 * solved for its uv by one shared routine, which also serves the single-point entry, so both give
 * the same answer for a point. For other surfaces the whole spline goes to the pullback over its
 * full knot range. The plane routes report a failed solve through the error hook, while the
 * pullback route answers only through its status.
 */
#include "surface_intersect/curves/edge_spline_uv.h"

#include <cmath>

#include "eval/knot_chain_internal.h"
#include "mapping/pullback/curve_pullback.h"
#include "numerics/linear_solvers.h"
#include "core/hooks.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

namespace {

const int kPlaneRoutine = 6095;

bool finite3(const double *x)
{
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The plane's uv of sd->P; false (nothing written) when it cannot be had.
bool plane_uv(const ks_srfd *sd)
{
    if (!sd || !sd->srf || !sd->uv || !sd->P || !sd->Su || !sd->Sv)
        return false;
    const ks_snode *n00 = sd->srf->node0;
    if (!n00 || !n00->Pw || !n00->u || !n00->v || sd->srf->dim != 3)
        return false;
    const double *P00 = n00->Pw;
    if (!finite3(sd->P) || !finite3(sd->Su) || !finite3(sd->Sv) || !finite3(P00) ||
        !std::isfinite(*n00->u) || !std::isfinite(*n00->v))
        return false;
    // The first control point serves as origin, with its knots as the uv there. The normal
    // equations of D = du*Su + dv*Sv are then solved, so a point off the plane gets the uv of its
    // foot on it. With Su = (2,0,0), Sv = (0,1,0) and D = (4,3,0) the system is 4du = 8, dv = 3,
    // giving (2, 3).
    const double D[3] = {sd->P[0] - P00[0], sd->P[1] - P00[1], sd->P[2] - P00[2]};
    const double a = dot3(sd->Su, sd->Su), b = dot3(sd->Su, sd->Sv), e = dot3(sd->Sv, sd->Sv);
    double duv[2];
    if (!ks_slv_2x2(duv, a, b, dot3(D, sd->Su), b, e, dot3(D, sd->Sv)))
        return false;
    // Tested before the first write, so a failure leaves sd->uv as it was.
    if (!std::isfinite(duv[0]) || !std::isfinite(duv[1]))
        return false;
    sd->uv[0] = *n00->u + duv[0];
    sd->uv[1] = *n00->v + duv[1];
    return true;
}

// The error hook, and a failure left in the flag even by a hook that
// writes nothing there.
void report(int *err)
{
    ks_error(kPlaneRoutine, 1, KS_ERR_KIND_FAIL, 2, err);
    if (err && *err == 0)
        *err = kPlaneRoutine;
}

} // namespace

extern "C" {

int ks_pVofV_pl(ks_srfd *sd, int *err)
{
    if (plane_uv(sd))
        return 1;
    report(err);
    return 0;
}

ks_spline *ks_pebs_ebs_pl(ks_spline *ebs, ks_srfd *sd, int *err)
{
    if (!ebs || !sd || ebs->dim != 3 || !ebs->node0) {
        report(err);
        return nullptr;
    }
    ks_spline *bs = ks_bld_bs(2, nullptr, nullptr, ebs->ctype, ebs->m, ebs->n, ebs->rat, ebs->form);
    if (!bs)
        return nullptr;
    // The knots can stay the same because an affine map of the control points maps the whole
    // curve.
    if (!ks::knots::dup_knots(ebs, bs)) {
        ks_db_bs(&bs);
        return nullptr;
    }
    // The loop points the record at its own locals, so the caller's pointers must be back before
    // any return below.
    double *const keep_P = sd->P;
    double *const keep_uv = sd->uv;
    bool ok = true;
    const ks_cnode *s = ebs->node0;
    ks_cnode *d = bs->node0;
    for (; s && d; s = s->next, d = d->next) {
        if (!s->Pw || !d->Pw)
            break;
        // With weighted coordinates the Euclidean point is mapped (the
        // plane's map is affine, not linear) and weighted again.
        const double w = ebs->rat ? s->Pw[3] : 1.0;
        double E[3] = {s->Pw[0], s->Pw[1], s->Pw[2]};
        // Only -1 stores coordinates multiplied by the weight. There (8, 6, 0) with weight 2 is
        // the point (4, 3, 0), and a uv of (4, 3) is stored as (8, 6, 2).
        if (ebs->rat == -1) {
            if (!(w != 0.0) || !std::isfinite(w)) {
                ok = false;
                break;
            }
            for (double &c : E)
                c /= w;
        }
        double uv[2];
        sd->P = E;
        sd->uv = uv;
        if (!plane_uv(sd)) {
            ok = false;
            break;
        }
        const double f = ebs->rat == -1 ? w : 1.0;
        d->Pw[0] = f * uv[0];
        d->Pw[1] = f * uv[1];
        if (ebs->rat)
            d->Pw[2] = w;
    }
    sd->P = keep_P;
    sd->uv = keep_uv;
    if (!ok) {
        ks_db_bs(&bs);
        report(err);
        return nullptr;
    }
    bs->node = bs->node0;
    return bs;
}

ks_spline *ks_pebs_ebs_fit(ks_spline *ebs, ks_srfd *sd, double tol, int *status)
{
    ks_spline *out = nullptr;
    if (ebs && sd && sd->srf && ebs->node0 && ebs->noden && ebs->node0->t && ebs->noden->t) {
        const int r = rma_pullback(reinterpret_cast<ks_ob *>(sd->srf), reinterpret_cast<ks_ob *>(ebs),
                                   *ebs->node0->t, nullptr, nullptr, *ebs->noden->t, nullptr,
                                   nullptr, tol, 8, &out);
        // A negative code is a failure even when a spline was left behind.
        if (r < 0 && out)
            ks_db_bs(&out);
    }
    if (status)
        *status = out ? 1 : -1;
    return out;
}

} // extern "C"
