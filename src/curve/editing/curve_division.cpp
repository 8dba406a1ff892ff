// Division of a curve at a parameter.
#include "curve/editing/curve_division.h"

#include <cmath>

#include "curve/editing/spline_split.h"
#include "eval/span_location.h"
#include "object/model/attributes.h"
#include "object/model/cached_box_internal.h"
#include "core/tolerance.h"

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
    if (!s->node0 || !s->node0->t || !s->noden || !s->noden->t)
        return nullptr;
    const bool s_first = s == crv->bs0, s_last = s == last;
    // Whether the spline must be cut: t strictly inside its domain, as the
    // spline division tells ends. A null from a due cut is refused memory,
    // not "t at this spline's start".
    const double sa = *s->node0->t, sb = *s->noden->t;
    const bool due = std::fabs(t - sa) > KS_tol_knot && std::fabs(t - sb) > KS_tol_knot &&
                     t > sa && t < sb;
    // The new curve is had first: once the spline is cut there is no way back.
    ks_curve *before = due || !s_first ? ks_bld_crv(crv->dim) : nullptr;
    if ((due || !s_first) && !before)
        return nullptr;
    ks_spline *left = ks_bs_div(s, t);
    ks::mark_box_stale(crv->box);
    if (due && (!left || left == s)) {
        ks_db_crv(&before);
        return nullptr; // knots may have gone in, but the shape is as it was
    }

    // The first spline of each part, in parameter order.
    ks_spline *l_first = crv->bs0, *r_first;
    if (!left) {
        if (s_first)
            return nullptr;
        r_first = s;
    } else if (left == s) {
        if (s_last) {
            ks_db_crv(&before);
            return crv;
        }
        r_first = s->next;
    } else {
        r_first = s;
        if (s_first)
            l_first = left; // the new piece went in before the first spline
    }
    if (!before && !(before = ks_bld_crv(crv->dim))) // t at the first spline's end
        return nullptr;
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
