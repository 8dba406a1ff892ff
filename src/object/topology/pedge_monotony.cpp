// Monotony of the p-curve splines of trimming edges in u and in v.
#include "object/topology/pedge_monotony_internal.h"

#include <cmath>

#include "core/tolerance.h"
#include "object/model/layer_operations.h"

namespace ks {
namespace tedge {

namespace {

// The Euclidean coordinate k of a control point.
double coord(const ks_spline *bs, const ks_cnode *nd, int k)
{
    // The weight sits after the last coordinate, at index dim, and is read only for a rational
    // spline.
    const double w = bs->rat ? nd->Pw[bs->dim] : 1.0;
    // Only a negative rat divides by the weight: with dim 2 and Pw = (4, 2, 2), coordinate 0 is 4
    // / 2 = 2. A zero weight leaves the stored value as it is.
    return bs->rat < 0 && w != 0.0 ? nd->Pw[k] / w : nd->Pw[k];
}

// Whether the control polygon is monotone in coordinate k.
bool polygon_monotone(const ks_spline *bs, int k)
{
    bool rise = false, fall = false;
    for (const ks_cnode *nd = bs->node0; nd && nd->Pw && nd->next && nd->next->Pw; nd = nd->next) {
        const double d = coord(bs, nd->next, k) - coord(bs, nd, k);
        // Written as a negated comparison so that a NaN difference is skipped as well as a short
        // leg.
        if (!(std::fabs(d) >= KS_tol_knot))
            continue;
        (d > 0.0 ? rise : fall) = true;
        if (rise && fall)
            return false;
    }
    return true;
}

} // namespace

bool spline_monotone(ks_spline *bs, int k)
{
    // The polygon test needs no evaluation, so sampling is kept for splines whose polygon turns
    // back.
    if (polygon_monotone(bs, k))
        return true;
    if (bs->dim > 3 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    constexpr int kPerSpan = 16;
    bool rise = false, fall = false, have = false;
    double last = 0.0;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden && nd->next; nd = nd->next) {
        if (!nd->t || !nd->next->t)
            return false;
        const double a = *nd->t, b = *nd->next->t;
        // Repeated knots give spans of no length: with knots 0, 0, 1 the first span is passed
        // over.
        if (!(b > a))
            continue;
        // The span evaluator works on the span under the cursor.
        bs->node = nd;
        // Takes 17 samples with both ends included; on a span from 0 to 1 they lie 0.0625 apart.
        // The last value carries over into the next span, so a turn at the joint is noticed too.
        for (int i = 0; i <= kPerSpan; ++i) {
            double P[4] = {0, 0, 0, 0};
            double *out[1] = {P};
            if (ks__layer_operations()->ks_eval_span_n(a + (b - a) * i / kPerSpan, 0, bs, out) < 0)
                return false;
            if (have) {
                const double d = P[k] - last;
                if (std::fabs(d) >= KS_tol_knot)
                    (d > 0.0 ? rise : fall) = true;
                if (rise && fall)
                    return false;
            }
            last = P[k];
            have = true;
        }
    }
    return true;
}

bool pedge_monotone(ks_curve *pedge)
{
    if (!pedge || !pedge->bs0)
        return true;
    ks_spline *bs0 = pedge->bs0, *bs = bs0;
    int n = 0;
    // Without a positive nbs the limit is 1 << 30, leaving the links to end the walk. With nbs = 3
    // the loop stops after the third spline, even if the ring has not come back to bs0.
    const int nbs = pedge->nbs > 0 ? pedge->nbs : 1 << 30;
    do {
        if (bs->dim >= 2 && (!spline_monotone(bs, 0) || !spline_monotone(bs, 1)))
            return false;
        bs = bs->next;
    } while (bs && bs != bs0 && ++n < nbs);
    return true;
}

} // namespace tedge
} // namespace ks
