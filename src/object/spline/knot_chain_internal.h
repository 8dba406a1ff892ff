// Helpers shared by the code that edits a spline's knot chain: owning and
// releasing stored knot doubles, keeping runs of shared doubles consistent,
// control points in homogeneous form, and the caches an edit invalidates.
// C++ only, not exported.
#ifndef KS_OBJECT_KNOT_CHAIN_INTERNAL_H
#define KS_OBJECT_KNOT_CHAIN_INTERNAL_H

#include "numerics/vector.h"
#include "object/point/box.h"
#include "object/model/cached_box_internal.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"
#include "object/spline/spline_record.h"

namespace ks {
namespace knots {

// A fresh stored knot, or null when memory runs out.
inline double *new_double(double value) { return new_knot(value); }

inline void free_double(double *d) { free_knot(&d); }

// An edited spline keeps no cache that may no longer hold: the derived data
// go (an arc-length table points at nodes an edit may have freed), the box
// becomes stale and, when the shape or the parametrisation changed, the
// form is left to be computed again.
inline void mark_changed(ks_spline *bs, bool shape)
{
    ks_sub_str_clr(&bs->sub);
    mark_box_stale(bs->box);
    if (shape)
        bs->form = -2;
}

// Frees the stored knots held only by the nodes from .. to (inclusive,
// forward) and nulls their pointers; a double also held by the node before
// from or after to stays with that node.
inline void release_range(ks_cnode *from, ks_cnode *to)
{
    const double *keep1 = from->prev ? from->prev->t : nullptr;
    const double *keep2 = to->next ? to->next->t : nullptr;
    for (ks_cnode *c = from; c; c = c->next) {
        double *t = c->t;
        const bool last_holder = c == to || !c->next || c->next->t != t;
        c->t = nullptr;
        if (t && last_holder && t != keep1 && t != keep2)
            free_double(t);
        if (c == to)
            break;
    }
}

// The first node of the chain.
inline ks_cnode *first_node(ks_cnode *c)
{
    while (c && c->prev)
        c = c->prev;
    return c;
}

// The node k places after c (before it for negative k), or null.
inline ks_cnode *step(ks_cnode *c, int k)
{
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

// A direction along the chain: &ks_cnode::next or &ks_cnode::prev.
using chain_link = ks_cnode *ks_cnode::*;

// When the node beyond a (in direction link) shares a's double, that node
// and every further holder get one new double with the same value.  false
// when memory runs out.
inline bool split_beyond(ks_cnode *a, chain_link link)
{
    ks_cnode *b = a->*link;
    if (!b || !a->t || b->t != a->t)
        return true;
    double *d = new_double(*a->t);
    if (!d)
        return false;
    for (ks_cnode *c = b; c && c->t == a->t; c = c->*link)
        c->t = d;
    return true;
}

inline bool split_after(ks_cnode *a) { return split_beyond(a, &ks_cnode::next); }
inline bool split_before(ks_cnode *a) { return split_beyond(a, &ks_cnode::prev); }

// When the node beyond a (in direction link) holds another double, that
// double is released and every further node that held it takes a's.
inline void merge_beyond(ks_cnode *a, chain_link link)
{
    ks_cnode *b = a->*link;
    if (!b || b->t == a->t)
        return;
    double *old = b->t;
    if (!old) {
        b->t = a->t;
        return;
    }
    for (ks_cnode *c = b; c && c->t == old; c = c->*link)
        c->t = a->t;
    free_double(old);
}

inline void merge_after(ks_cnode *a) { merge_beyond(a, &ks_cnode::next); }
inline void merge_before(ks_cnode *a) { merge_beyond(a, &ks_cnode::prev); }

// Gives t the knot value v: sharing the double of its neighbour against
// direction link when share, else in a double of its own (split from that
// neighbour's first).  That neighbour is final; the nodes beyond t in
// direction link are rewritten afterwards.
inline bool set_knot_toward(ks_cnode *t, double v, bool share, chain_link link, chain_link back)
{
    ks_cnode *a = t->*back;
    if (share && a && a->t) {
        merge_beyond(a, link);
        return true;
    }
    if (!t->t)
        return ks_cnode_bld_t(t, v) != nullptr;
    if (a && !split_beyond(a, link))
        return false;
    *t->t = v;
    return true;
}

// The predecessor is final; the nodes after t are rewritten afterwards.
inline bool set_knot_forward(ks_cnode *t, double v, bool share)
{
    return set_knot_toward(t, v, share, &ks_cnode::next, &ks_cnode::prev);
}

// The successor is final; the nodes before t are rewritten afterwards.
inline bool set_knot_backward(ks_cnode *t, double v, bool share)
{
    return set_knot_toward(t, v, share, &ks_cnode::prev, &ks_cnode::next);
}

// A stored control point in homogeneous form (rat 1 converted; rat -1 and
// plain points as stored), dimh doubles.
inline void to_hom(const double *Pw, double *out, int dim, int rat)
{
    if (rat == 1)
        ks_V_Pw_to_hom(Pw, out, dim);
    else
        ks_V_copy(Pw, out, dim + (rat ? 1 : 0));
}

// Back from homogeneous form into the spline's storage form.
inline void from_hom(const double *H, double *Pw, int dim, int rat)
{
    if (rat == 1)
        ks_V_Pw_to_real(H, Pw, dim);
    else
        ks_V_copy(H, Pw, dim + (rat ? 1 : 0));
}

} // namespace knots
} // namespace ks

#endif
