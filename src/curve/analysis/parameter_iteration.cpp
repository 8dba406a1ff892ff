// Parameter iteration engines on splines and curves.
#include "curve/analysis/parameter_iteration.h"

#include <cmath>

#include "curve/analysis/parameter_span_rules_internal.h"
#include "object/model/attributes.h"

int ks_bs_it(ks_spline *bs, double *t, ks_bs_it_fn step_fn, ks_bs_it_fn measure_fn, void *data,
             int max_iter, int extra_iter)
{
    using namespace ks_span_rules;
    if (!t || !step_fn || !measure_fn || !spline_usable(bs) || !std::isfinite(*t))
        return -1;
    const bool wrap = ks_get_form_bs(bs) > 0;
    // Puts the cursor on a non-empty span first, so initial names the span held on entry, before
    // the move to the span of *t. The budget rule below compares against it.
    spline_cursor(bs);
    const ks_cnode *const initial = bs->node;
    const double first = spline_first(bs), last = spline_last(bs);

    double e;
    int side;
    if (*t > last) {
        spline_to_last(bs);
        side = 1;
        e = last;
    } else if (*t < first) {
        spline_to_first(bs);
        side = -1;
        e = first;
    } else {
        ks_find_cnode(*t, bs);
        side = 0;
        e = *t;
    }
    int err = 0;
    double g = measure_fn(bs, e, data, &err);
    if (err)
        return -1;

    int budget = max_iter;
    // Counts down only while the measure is below 1: with extra_iter = 2, up to three trials
    // follow once that is reached.
    int remaining = extra_iter + 1;
    int crossing = 2; // 2 no span crossed yet, 1 a crossing may renew the budget, 0 not
    bool has_lo = false, has_hi = false;
    double lo = 0.0, hi = 0.0;
    while (remaining > 0 && budget-- > 0) {
        double T = step_fn(bs, e, data, &err);
        if (err)
            return -1;
        ks_cnode *const hint = bs->node;
        // A broken proposal ends the iteration where it stands.
        if (!std::isfinite(T))
            break;
        // A step down makes e an upper bound of the bracket, any other step a lower one. Steps
        // from 1 to 3 and then to 0 give the bracket [1, 3], and the second proposal is replaced
        // by 2.
        if (T < e) {
            hi = has_hi ? std::fmin(hi, e) : e;
            has_hi = true;
        } else {
            lo = has_lo ? std::fmax(lo, e) : e;
            has_lo = true;
        }
        if (has_lo && has_hi && (T < lo || T > hi)) {
            // Oscillating steps: bisect the bracket, within the current span.
            T = 0.5 * (lo + hi);
            side = 0;
        } else if (T > e) {
            if (side == 1) {
                // The bracket belongs to the span being left and would wrongly confine steps in
                // the next one.
                has_lo = has_hi = false;
                if (spline_end(bs) < last) {
                    spline_next(bs);
                    // Crossing uses up a trial without changing the parameter: the same knot value
                    // is measured again, now with the cursor on the neighbouring span.
                    T = e;
                } else if (wrap) {
                    spline_to_first(bs);
                    T = first;
                } else {
                    break;
                }
                side = -1;
                // Only forward crossings can renew the budget, and not one that lands on the
                // initial span. Once crossing is 0 it stays 0, so a walk round a closed spline
                // cannot renew it forever.
                if (crossing == 2) {
                    crossing = 1;
                } else if (crossing == 1 && bs->node != initial) {
                    budget = max_iter;
                } else {
                    crossing = 0;
                }
            } else {
                const double end = spline_end(bs);
                if (T >= end) {
                    // An overshoot rests on the boundary with the cursor unchanged; the span is
                    // left only if the next proposal still points outward.
                    T = end;
                    side = 1;
                } else {
                    side = 0;
                }
                if (crossing)
                    crossing = 1;
            }
        } else {
            if (side == -1) {
                has_lo = has_hi = false;
                if (spline_start(bs) > first) {
                    spline_prev(bs);
                    T = e;
                } else if (wrap) {
                    spline_to_last(bs);
                    T = last;
                } else {
                    break;
                }
                side = 1;
                crossing = crossing == 2 ? 1 : 0;
            } else {
                const double start = spline_start(bs);
                if (T <= start) {
                    T = start;
                    side = -1;
                } else {
                    side = 0;
                }
                if (crossing)
                    crossing = 1;
            }
        }
        const double u = measure_fn(bs, T, data, &err);
        if (err)
            return -1;
        // Below tolerance a worse trial is dropped: with g = 0.4 and u = 0.6, e and g stay and the
        // cursor returns to the span of e. At 1 or above, a worse trial is accepted, so the
        // iteration can pass through a rise.
        if (g < 1.0) {
            if (u > g) {
                bs->node = hint;
                break;
            }
            --remaining;
        }
        e = T;
        g = u;
    }
    *t = e;
    return g <= 1.0 ? 0 : 1;
}

int ks_gen_iter_crv(ks_gen_iter_crv_rec *rec)
{
    using namespace ks_span_rules;
    if (!rec)
        return -1;
    // The side flags and saved state live in arrays of KS_GEN_ITER_CRV_MAX
    // entries per kind: larger counts are refused before any callback runs.
    if (!rec->step_fn || !rec->merit_fn || rec->n_bs < 0 || rec->n_bs > KS_GEN_ITER_CRV_MAX ||
        rec->n_crv < 0 || rec->n_crv > KS_GEN_ITER_CRV_MAX) {
        rec->err = 1;
        return -1;
    }
    // Room for both kinds at their maximum. The slots point into rec, so the parameters are
    // updated there directly and need no copying back.
    slot slots[2 * KS_GEN_ITER_CRV_MAX];
    int count = 0;
    add_curve_slots(rec, slots, count);
    return run_record(rec, slots, count);
}
