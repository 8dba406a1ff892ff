// Division of a curve at a parameter.
#include "curve/curve_division.h"

#include <cmath>

#include "curve/spline_split.h"
#include "eval/span_location.h"
#include "object/model/attributes.h"
#include "object/model/cached_box_internal.h"
#include "object/core/tolerance.h"

extern "C" ks_curve *ks_crv_div(ks_curve *crv, double t)
{
    if (!crv || !crv->bs0 || !crv->bs0->prev)
        return nullptr;
    ks_spline *last = crv->bs0->prev;
    if (!crv->bs0->node0 || !crv->bs0->node0->t || !last->noden || !last->noden->t)
        return nullptr;
    const double a = *crv->bs0->node0->t, b = *last->noden->t;
    if (ks_find_bs(t, crv) != 1) {
        if (std::fabs(t - b) < KS_tol_knot)
            crv->bs = last;
        else if (std::fabs(t - a) < KS_tol_knot)
            crv->bs = crv->bs0;
        else
            return nullptr;
    }
    ks_spline *s = crv->bs;
    const bool s_first = s == crv->bs0, s_last = s == last;
    ks_spline *left = ks_bs_div(s, t);
    ks::mark_box_stale(crv->box);

    // The first spline of each part, in parameter order.
    ks_spline *l_first = crv->bs0, *r_first;
    if (!left) {
        if (s_first)
            return nullptr;
        r_first = s;
    } else if (left == s) {
        if (s_last)
            return crv;
        r_first = s->next;
    } else {
        r_first = s;
        if (s_first)
            l_first = left; // the new piece went in before the first spline
    }
    ks_curve *before = ks_bld_crv(crv->dim);
    if (!before) {
        // The spline was divided in place: the curve still holds all of it.
        ks_set_nbs(crv);
        ks_set_form_crv_invalid(crv);
        return nullptr;
    }
    ks_spline *l_last = r_first->prev, *r_last = l_first->prev;
    l_last->next = l_first;
    l_first->prev = l_last;
    r_last->next = r_first;
    r_first->prev = r_last;

    before->bs0 = before->bs = l_first;
    crv->bs0 = crv->bs = r_first;
    ks_set_nbs(before);
    ks_set_nbs(crv);
    ks_set_form_crv_invalid(before);
    ks_set_form_crv_invalid(crv);
    return before;
}
