// The walk of class KS_CURVE's evaluation to the spline holding a
// parameter, shared by the class and by the evaluators that take its road
// directly.  Not exported.
#ifndef KS_OBJECT_CURVE_CURVE_WALK_INTERNAL_H
#define KS_OBJECT_CURVE_CURVE_WALK_INTERNAL_H

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"

namespace ks::curve_walk {

// The spline of a curve of two or more splines (bs0 and its predecessor
// present) that holds x, already shifted into the period of a closed curve:
// the first when x lies before its end, else the last when x lies in it,
// else (more than two) the walk from the cursor; lo, hi its domain.  range(s,
// &lo, &hi) reads a spline's domain (false when it cannot be had); null when
// a domain cannot be had.
template <class Range>
inline ks_spline *spline_at(const ks_curve *c, double x, Range range, double *lo, double *hi)
{
    ks_spline *const first = c->bs0, *const last = first->prev;
    if (!range(first, lo, hi))
        return nullptr;
    if (x < *hi)
        return first;
    if (!range(last, lo, hi))
        return nullptr;
    if (x >= *lo)
        return last;
    if (c->nbs == 2)
        return range(first, lo, hi) ? first : nullptr;
    ks_spline *s = c->bs;
    if (!s || s == first)
        s = first->next;
    else if (s == last)
        s = last->prev;
    if (!s || !range(s, lo, hi))
        return nullptr;
    while (x >= *hi && s != last) {
        s = s->next;
        if (!s || !range(s, lo, hi))
            return nullptr;
    }
    while (x < *lo && s != first) {
        s = s->prev;
        if (!s || !range(s, lo, hi))
            return nullptr;
    }
    return s;
}

} // namespace ks::curve_walk

#endif
