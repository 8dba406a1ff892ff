#include "query/curve_closest/spline_closest_approach.h"

#include <cmath>

#include "curve/analysis/parameter_iteration.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/spline/spline_class.h"
#include "query/iterations/spline_pair_iteration_internal.h"

namespace {

struct ApproachData {
    int err;
    double t1, t2;         // parameters of the last successful evaluation
    double t1_new, t2_new; // proposals of the last Newton step
    double *P1;            // caller's points, written by every successful evaluation
    double *P2;
    int dim;
    bool evaluated;
};

double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

void approach_merit(ks_gen_iter_crv_rec *rec)
{
    ApproachData *d = static_cast<ApproachData *>(rec->data);
    const int n = d->dim;
    const double t1 = rec->t_bs[0], t2 = rec->t_bs[1];
    double P1[KS_BS_MAX_DIM], D1[KS_BS_MAX_DIM], E1[KS_BS_MAX_DIM];
    double P2[KS_BS_MAX_DIM], D2[KS_BS_MAX_DIM], E2[KS_BS_MAX_DIM], r[KS_BS_MAX_DIM];
    if (ks_eval_span_2(t1, rec->bs[0], P1, D1, E1) != 0 ||
        ks_eval_span_2(t2, rec->bs[1], P2, D2, E2) != 0) {
        d->err = rec->err = 1;
        return;
    }
    for (int i = 0; i < n; ++i)
        r[i] = P1[i] - P2[i];
    const double l1 = dot(D1, D1, n), l2 = dot(D2, D2, n);
    // A vanishing tangent leaves the residual (and the direction to step)
    // undefined: stop with an error rather than divide by zero.
    if (!(l1 > 0.0) || !(l2 > 0.0) || !std::isfinite(l1) || !std::isfinite(l2)) {
        d->err = rec->err = 1;
        return;
    }
    const double o = l1 + dot(r, E1, n);
    const double g = dot(r, E2, n) - l2;
    const double u = dot(D1, D2, n);
    const double e1 = -dot(r, D1, n);
    const double e2 = -dot(r, D2, n);
    const double J = o * g + u * u;
    double d1, d2;
    if (std::fabs(J) > (u * u + std::fabs(o * g)) * KS_tol_mach10) {
        d1 = (g * e1 + u * e2) / J;
        d2 = (o * e2 - u * e1) / J;
    } else {
        // Singular system (parallel tangents): half a one-dimensional
        // Newton step on each parameter.  When a second-order derivative is
        // exactly 0 the first-order one takes its place; for the second
        // spline that is -|P2'|^2, the derivative of r.P2' along t2 without
        // curvature, so the step still points towards the foot.
        d1 = 0.5 * e1 / (o != 0.0 ? o : l1);
        d2 = 0.5 * e2 / (g != 0.0 ? g : -l2);
    }
    d->err = 0;
    d->t1 = t1;
    d->t2 = t2;
    d->t1_new = t1 + d1;
    d->t2_new = t2 + d2;
    for (int i = 0; i < n; ++i) {
        d->P1[i] = P1[i];
        d->P2[i] = P2[i];
    }
    d->evaluated = true;
    rec->err = d->err;
    const double a = dot(r, D2, n), b = dot(r, D1, n);
    rec->merit = (a * a / l2 + b * b / l1) / KS_tol_dist2;
}

void approach_step(ks_gen_iter_crv_rec *rec)
{
    const ApproachData *d = static_cast<const ApproachData *>(rec->data);
    rec->t_bs_new[0] = d->t1_new;
    rec->t_bs_new[1] = d->t2_new;
}

} // namespace

int ks_extr_bs_bs_it(ks_spline *bs1, ks_spline *bs2, double *t1, double *t2, double *P1,
                     double *P2)
{
    if (!bs1 || !bs2 || !t1 || !t2 || !P1 || !P2 || bs1->dim < 1 || bs1->dim > KS_BS_MAX_DIM ||
        bs2->dim != bs1->dim || !std::isfinite(*t1) || !std::isfinite(*t2))
        return -1;
    ApproachData d = {0, *t1, *t2, *t1, *t2, P1, P2, bs1->dim, false};
    ks_gen_iter_crv_rec rec;
    // A spline whose ends meet lets its parameter run across the seam.
    const int r = ks_run_spline_pair(rec, bs1, *t1, ks_q_bs_clsd(bs1), bs2, *t2,
                                     ks_q_bs_clsd(bs2), approach_step, approach_merit, &d);
    // The parameters of the last evaluation, which after a rejected trial
    // need not be the ones the engine restored.
    if (d.evaluated) {
        *t1 = d.t1;
        *t2 = d.t2;
    }
    return r;
}
