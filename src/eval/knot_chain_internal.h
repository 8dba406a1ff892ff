// Helpers shared by the code that edits a spline's knot chain: owning and
// releasing stored knot doubles, keeping runs of shared doubles consistent,
// control points in homogeneous form, and the caches an edit invalidates.
// C++ only, not exported.
#ifndef KS_EVAL_KNOT_CHAIN_INTERNAL_H
#define KS_EVAL_KNOT_CHAIN_INTERNAL_H

#include "numerics/vector.h"
#include "object/box.h"
#include "object/derived_data.h"
#include "object/hooks.h"
#include "object/spline_record.h"

namespace ks {
namespace knots {

// A fresh stored knot, or null when memory runs out.
inline double *new_double(double value)
{
    auto *d = static_cast<double *>(ks_al_mem(sizeof(double)));
    if (d)
        *d = value;
    return d;
}

inline void free_double(double *d)
{
    void *mem = d;
    ks_dal_mem(&mem, sizeof(double));
}

// An edited spline keeps no cache that may no longer hold: the derived data
// go (an arc-length table points at nodes an edit may have freed), the box
// becomes stale and, when the shape or the parametrisation changed, the
// form is left to be computed again.
inline void mark_changed(ks_spline *bs, bool shape)
{
    ks_sub_str_clr(&bs->sub);
    if (bs->box && bs->box->min && bs->box->max) {
        bs->box->min[0] = 1.0;
        bs->box->max[0] = -1.0;
    }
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

// When the node after a shares a's double, that node and every following
// holder get one new double with the same value.  false when memory runs out.
inline bool split_after(ks_cnode *a)
{
    ks_cnode *b = a->next;
    if (!b || !a->t || b->t != a->t)
        return true;
    double *d = new_double(*a->t);
    if (!d)
        return false;
    for (ks_cnode *c = b; c && c->t == a->t; c = c->next)
        c->t = d;
    return true;
}

// The mirror of split_after towards the start of the chain.
inline bool split_before(ks_cnode *a)
{
    ks_cnode *b = a->prev;
    if (!b || !a->t || b->t != a->t)
        return true;
    double *d = new_double(*a->t);
    if (!d)
        return false;
    for (ks_cnode *c = b; c && c->t == a->t; c = c->prev)
        c->t = d;
    return true;
}

// When the node after a holds another double, that double is released and
// every following node that held it takes a's.
inline void merge_after(ks_cnode *a)
{
    ks_cnode *b = a->next;
    if (!b || b->t == a->t)
        return;
    double *old = b->t;
    if (!old) {
        b->t = a->t;
        return;
    }
    for (ks_cnode *c = b; c && c->t == old; c = c->next)
        c->t = a->t;
    free_double(old);
}

inline void merge_before(ks_cnode *a)
{
    ks_cnode *b = a->prev;
    if (!b || b->t == a->t)
        return;
    double *old = b->t;
    if (!old) {
        b->t = a->t;
        return;
    }
    for (ks_cnode *c = b; c && c->t == old; c = c->prev)
        c->t = a->t;
    free_double(old);
}

// Gives t the knot value v: sharing its predecessor's double when share,
// else in a double of its own (split from the predecessor's first).  The
// predecessor is final; the nodes after t are rewritten afterwards.
inline bool set_knot_forward(ks_cnode *t, double v, bool share)
{
    ks_cnode *a = t->prev;
    if (share && a && a->t) {
        merge_after(a);
        return true;
    }
    if (!t->t)
        return ks_cnode_bld_t(t, v) != nullptr;
    if (a && !split_after(a))
        return false;
    *t->t = v;
    return true;
}

// The mirror of set_knot_forward: the successor is final and the nodes
// before t are rewritten afterwards.
inline bool set_knot_backward(ks_cnode *t, double v, bool share)
{
    ks_cnode *a = t->next;
    if (share && a && a->t) {
        merge_before(a);
        return true;
    }
    if (!t->t)
        return ks_cnode_bld_t(t, v) != nullptr;
    if (a && !split_before(a))
        return false;
    *t->t = v;
    return true;
}

// A stored control point in homogeneous form (rat 1 converted; rat -1 and
// plain points as stored), dimh doubles.
inline void to_hom(const double *Pw, double *out, int dim, int rat)
{
    if (rat == 1) {
        ks_V_Pw_to_hom(Pw, out, dim);
    } else {
        const int dimh = dim + (rat ? 1 : 0);
        for (int i = 0; i < dimh; ++i)
            out[i] = Pw[i];
    }
}

// Back from homogeneous form into the spline's storage form.
inline void from_hom(const double *H, double *Pw, int dim, int rat)
{
    if (rat == 1) {
        ks_V_Pw_to_real(H, Pw, dim);
    } else {
        const int dimh = dim + (rat ? 1 : 0);
        for (int i = 0; i < dimh; ++i)
            Pw[i] = H[i];
    }
}

} // namespace knots
} // namespace ks

#endif
