// Spans, division, trimming and iso-curves of parametric objects through
// their classes.
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"

#include <cmath>

#include "object/model/generic.h"
#include "object/parametric/parametric_internal.h"
#include "core/tolerance.h"

namespace {

using ks_parametric::record_below;

} // namespace

extern "C" {

int ks_span_count(ks_ob *ob)
{
    const ks_class_record *rec = record_below(ob, KS_POB1_ID);
    if (!rec || !rec->span_count.one)
        return -1;
    return rec->span_count.one(ob);
}

// The class fills buf without being told its size, so the caller makes room for ks_span_count(ob)
// + 1 doubles: 3 spans have 4 breaks.
int ks_span_vector(ks_ob *ob, double *buf)
{
    if (!buf)
        return -1;
    const ks_class_record *rec = record_below(ob, KS_POB1_ID);
    if (!rec || !rec->span_vector.one)
        return -1;
    return rec->span_vector.one(ob, buf);
}

int ks_active1(ks_ob *ob, double t)
{
    const ks_class_record *rec = record_below(ob, KS_POB1_ID);
    if (!rec || !rec->active)
        return -1;
    return rec->active(ob, t);
}

// Splits ob at t and answers the part before t, while ob keeps the part after it; ks_trim1 relies
// on this. Answering ob itself means that no cut was needed, so callers compare the pointers
// before freeing either one.
ks_ob *ks_divide1(ks_ob *ob, double t)
{
    const ks_class_record *rec = record_below(ob, KS_POB1_ID);
    if (!rec || !rec->domain)
        return nullptr;
    double dom[2];
    if (rec->domain(ob, dom) != 0)
        return nullptr;
    // The margin scales with the domain: over [0, 10] it is 10 * KS_tol_knot, so no sliver shorter
    // than that is cut off.
    const double a = std::fabs((dom[1] - dom[0]) * KS_tol_knot);
    if (t <= dom[0] + a)
        return nullptr; // nothing lies before t
    if (t >= dom[1] - a)
        return ob; // everything lies before t
    return rec->divide1 ? rec->divide1(ob, t) : nullptr;
}

ks_ob *ks_trim1(ks_ob *ob, double a, double b)
{
    if (!record_below(ob, KS_POB1_ID))
        return nullptr;
    double dom[2];
    if (ks::curve_domain(ob, dom) != 0)
        return nullptr;
    const double t0 = dom[0], t1 = dom[1];
    const double c = std::fabs((t1 - t0) * KS_tol_knot);
    // Also refuses a reversed interval, since b - a is then negative and c is not.
    if (c >= b - a)
        return nullptr;
    ks_ob *copy = ks_copy(ob);
    if (!copy)
        return nullptr;

    // With domain [0, 10], a = 2 and b = 5, this cut frees [0, 2] and leaves [2, 10] in copy; the
    // next one answers [2, 5] and frees [5, 10]. An a at the start skips the cut, because
    // ks_divide1 would answer null there, which reads as failure.
    if (t0 + c < a && a < t1 - c) {
        ks_ob *front = ks_divide1(copy, a);
        if (!front) {
            // The copy still holds the part before a: no trimmed result.
            ks_delete(&copy);
            return nullptr;
        }
        if (front != copy)
            ks_delete(&front);
    }
    if (t0 + c < b && b < t1 - c) {
        ks_ob *front = ks_divide1(copy, b);
        if (!front) {
            ks_delete(&copy);
            return nullptr;
        }
        if (front != copy)
            ks_delete(&copy); // the part after b
        return front;
    }
    return copy;
}

int ks_span2_count(ks_ob *ob, int *nu, int *nv)
{
    const ks_class_record *rec = record_below(ob, KS_POB2_ID);
    if (!rec || !rec->span_count.two)
        return -1;
    return rec->span_count.two(ob, nu, nv);
}

// ubuf needs nu + 1 doubles and vbuf nv + 1, with the counts from ks_span2_count.
int ks_span2_vector(ks_ob *ob, double *ubuf, double *vbuf)
{
    const ks_class_record *rec = record_below(ob, KS_POB2_ID);
    if (!rec || !rec->span_vector.two)
        return -1;
    return rec->span_vector.two(ob, ubuf, vbuf);
}

ks_ob *ks_onetwo(ks_ob *ob, double t, int dir)
{
    if (dir != 1 && dir != 2)
        return nullptr;
    const ks_class_record *rec = record_below(ob, KS_POB2_ID);
    if (!rec || !rec->domain)
        return nullptr;
    double dom[4];
    if (rec->domain(ob, dom) != 0)
        return nullptr;
    // dir 1 fixes u: t runs over the u range (umin, umax) = dom[0], dom[2].
    const double lo = dir == 1 ? dom[0] : dom[1];
    const double hi = dir == 1 ? dom[2] : dom[3];
    const double c = (hi - lo) * KS_tol_knot;
    // Written as a negated range test so that a NaN t is refused too.
    if (!(t >= lo - c && t <= hi + c))
        return nullptr;
    return rec->onetwo ? rec->onetwo(ob, t, dir) : nullptr;
}

} // extern "C"
