/*
 * Moves a spline's ends by passing the requested parameters to ks::extend::move_ends, whose answer
 * counts the ends it moved. Reaching a point builds on the same call: the end is evaluated,
 * distance over speed gives the new end parameter, and the move and the knot insertion run on a
 * copy. That copy goes back into the caller's spline after every step has succeeded.
 */
#include "curve/editing/spline_extend.h"

#include <cmath>

#include "eval/spline_extend_internal.h"
#include "curve/records/spline_records.h"
#include "eval/knot_chain_internal.h"
#include "eval/knot_insertion.h"
#include "numerics/vector.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

extern "C" {

int ks_bs_xtd_left(ks_spline *bs, double x)
{
    // An answer of -1, given when memory runs out, becomes 0 here, so callers see one value for
    // every refusal.
    return ks::extend::move_ends(bs, true, x, false, 0.0) == 1 ? 1 : 0;
}

int ks_bs_xtd_right(ks_spline *bs, double x)
{
    return ks::extend::move_ends(bs, false, 0.0, true, x) == 1 ? 1 : 0;
}

int ks_bs_end_trim(double t0, double t1, ks_spline *bs)
{
    if (!bs)
        return 0;
    return ks::extend::move_ends(bs, true, t0, true, t1);
}

int ks_bs_xtd_to_pt(ks_spline *bs, const double *P, int end)
{
    if (!bs || !P || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || bs->dim < 1 ||
        bs->m < 1)
        return 0;
    const int dim = bs->dim;
    for (int k = 0; k < dim; ++k)
        if (!std::isfinite(P[k]))
            return 0;
    const double a = end ? *bs->noden->t : *bs->node0->t;
    ks::scratch<32> work(2 * dim);
    if (!work)
        return 0;
    double *E = work.get();
    double *D = E + dim;
    if (ks_eval1_1(a, reinterpret_cast<ks_ob *>(bs), E, D) != 0)
        return 0;
    const double dist = ks_v_dist(E, P, dim);
    const double speed = ks_v_len(D, dim);
    // A standing end gives no rate at which to continue it.
    if (!std::isfinite(dist) || !std::isfinite(speed) || !(speed > KS_tol_mach))
        return 0;
    // With a = 2, distance 3 and speed 1.5 the step is 2, so the end moves to 4, or the start to
    // 0.
    const double b = end ? a + dist / speed : a - dist / speed;
    if (!std::isfinite(b))
        return 0;

    // Worked on a copy so that a refusal leaves bs as it was.
    ks_spline *w = ks_bs_copy(bs, nullptr, nullptr);
    if (!w)
        return 0;
    bool ok = true;
    // The end weight: that of the end control point once the end is
    // clamped, which clamping at a does without changing the curve.
    if (!ks_q_bs_msek(w, end ? 1 : 0))
        ok = ks::extend::move_ends(w, !end, a, end != 0, a) == 1;
    ks_cnode *last = end ? ks_cnd_bs_right(w) : w->node0;
    const double weight = ok && w->rat ? last->Pw[dim] : 1.0;
    if (ok)
        ok = ks::extend::move_ends(w, !end, b, end != 0, b) == 1;
    // With a a knot again, the end control point acts on the span between a and b alone, so
    // setting it below leaves the old curve as it was. When b is within KS_tol_knot of a there is
    // no such span to separate.
    if (ok && std::fabs(b - a) > KS_tol_knot)
        ok = ks_bs_add_kn(a, 1, w) == 1;
    if (!ok) {
        ks_delete(reinterpret_cast<ks_ob **>(&w));
        return 0;
    }
    last = end ? ks_cnd_bs_right(w) : w->node0;
    // Under rat -1 the stored coordinates are already multiplied by the weight.
    if (w->rat == -1)
        for (int k = 0; k < dim; ++k)
            last->Pw[k] = P[k] * weight;
    else
        ks_V_copy(P, last->Pw, dim);
    if (w->rat)
        last->Pw[dim] = weight;
    ks_bs_transfer(bs, &w);
    ks::knots::mark_changed(bs, true);
    bs->node = bs->node0;
    return 1;
}

} // extern "C"
