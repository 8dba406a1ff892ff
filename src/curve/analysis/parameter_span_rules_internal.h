/* Span rules shared by the multi-parameter iteration engines (the curve
 * engine ks_gen_iter_crv and the spline/curve/surface engine ks_gen_iter),
 * and the span walks of the one-parameter engine ks_bs_it.
 *
 * Every parameter is a slot: the object it lives on (a spline, a curve, or
 * the u or v direction of a surface), its value, the proposal, its wrap flag
 * and a side flag (-1 resting on the start of the span its object's cursor
 * selects, +1 on its end, 0 inside).  A parameter never leaves its span in
 * one trial: it first comes to rest on the boundary and crosses only when a
 * later proposal still points outward, so the callbacks always evaluate on
 * the span the cursor selects. */
#ifndef KS_CURVE_PARAMETER_SPAN_RULES_INTERNAL_H
#define KS_CURVE_PARAMETER_SPAN_RULES_INTERNAL_H

#include <cmath>

#include "eval/span_location.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace ks_span_rules {

// Two knots are the same when they share their double or their value: an
// empty span lies between them.
inline bool same_knot(const double *a, const double *b) { return a == b || *a == *b; }

// ---------------------------------------------------------------- spline walks

// A spline whose domain ends and cursor can be walked: node0, noden and their
// knots present and an increasing domain.
inline bool spline_usable(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->node0->next &&
           std::isfinite(*bs->node0->t) && std::isfinite(*bs->noden->t) &&
           *bs->node0->t < *bs->noden->t;
}

inline double spline_first(const ks_spline *bs) { return *bs->node0->t; }
inline double spline_last(const ks_spline *bs) { return *bs->noden->t; }

// The cursor, made to name a non-empty span of the domain.
inline ks_cnode *spline_cursor(ks_spline *bs)
{
    ks_cnode *c = bs->node;
    if (!c || !c->t || !c->next || !c->next->t || same_knot(c->t, c->next->t) ||
        *c->t < spline_first(bs) || *c->next->t > spline_last(bs)) {
        ks_find_cnode(spline_first(bs), bs);
        c = bs->node;
    }
    return c;
}

inline double spline_start(ks_spline *bs) { return *spline_cursor(bs)->t; }
inline double spline_end(ks_spline *bs) { return *spline_cursor(bs)->next->t; }
inline bool spline_on_first(ks_spline *bs) { return spline_start(bs) <= spline_first(bs); }
inline bool spline_on_last(ks_spline *bs) { return spline_end(bs) >= spline_last(bs); }

// Next non-empty span (the caller knows the cursor is not on the last one).
inline void spline_next(ks_spline *bs)
{
    ks_cnode *c = spline_cursor(bs)->next;
    while (c->next && c->next->t && same_knot(c->t, c->next->t))
        c = c->next;
    if (c->next && c->next->t)
        bs->node = c;
}

// Previous non-empty span (the caller knows the cursor is not on the first).
inline void spline_prev(ks_spline *bs)
{
    ks_cnode *c = spline_cursor(bs)->prev;
    while (c && c->prev && c->prev->t && same_knot(c->t, c->next->t))
        c = c->prev;
    if (c && c->t && !same_knot(c->t, c->next->t))
        bs->node = c;
}

inline void spline_to_first(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c->next && c->next->t && same_knot(c->t, c->next->t) && c->next != bs->noden)
        c = c->next;
    bs->node = c;
}

inline void spline_to_last(ks_spline *bs)
{
    ks_cnode *c = bs->noden;
    while (c->prev && c->prev->t && same_knot(c->t, bs->noden->t) && c != bs->node0)
        c = c->prev;
    bs->node = c;
}

// ----------------------------------------------------------- surface walks

inline bool surface_usable(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v && std::isfinite(*s->node0->u) && std::isfinite(*s->noden->u) &&
           std::isfinite(*s->node0->v) && std::isfinite(*s->noden->v) &&
           *s->node0->u < *s->noden->u && *s->node0->v < *s->noden->v;
}

// One direction of a surface: u (dir 0) or v (dir 1).
inline double *sknot(const ks_snode *n, int dir) { return dir == 0 ? n->u : n->v; }
inline ks_snode *snext(const ks_snode *n, int dir) { return dir == 0 ? n->unext : n->vnext; }
inline ks_snode *sprev(const ks_snode *n, int dir) { return dir == 0 ? n->uprev : n->vprev; }

inline bool surface_cursor_ok(const ks_surface *s)
{
    const ks_snode *c = s->node;
    if (!c || !c->unext || !c->vnext || !c->u || !c->v || !c->unext->u || !c->vnext->v)
        return false;
    for (int dir = 0; dir < 2; ++dir) {
        const double *a = sknot(c, dir), *b = sknot(snext(c, dir), dir);
        if (same_knot(a, b) || *a < *sknot(s->node0, dir) || *b > *sknot(s->noden, dir))
            return false;
    }
    return true;
}

inline ks_snode *surface_cursor(ks_surface *s)
{
    if (!surface_cursor_ok(s))
        ks_find_snode(*s->node0->u, *s->node0->v, s);
    return s->node;
}

inline double surface_first(const ks_surface *s, int dir) { return *sknot(s->node0, dir); }
inline double surface_last(const ks_surface *s, int dir) { return *sknot(s->noden, dir); }
inline double surface_start(ks_surface *s, int dir) { return *sknot(surface_cursor(s), dir); }
inline double surface_end(ks_surface *s, int dir)
{
    ks_snode *c = surface_cursor(s);
    return *sknot(snext(c, dir), dir);
}

inline void surface_next(ks_surface *s, int dir)
{
    ks_snode *c = snext(surface_cursor(s), dir);
    while (snext(c, dir) && snext(snext(c, dir), dir) &&
           same_knot(sknot(c, dir), sknot(snext(c, dir), dir)))
        c = snext(c, dir);
    if (snext(c, dir))
        s->node = c;
}

inline void surface_prev(ks_surface *s, int dir)
{
    ks_snode *c = sprev(surface_cursor(s), dir);
    while (c && sprev(c, dir) && same_knot(sknot(c, dir), sknot(snext(c, dir), dir)))
        c = sprev(c, dir);
    if (c && !same_knot(sknot(c, dir), sknot(snext(c, dir), dir)))
        s->node = c;
}

// First span along the cursor's row (u) or column (v): walking back, the
// first node holding the domain's first knot ends the run of that knot.
inline void surface_to_first(ks_surface *s, int dir)
{
    ks_snode *c = surface_cursor(s);
    const double *k0 = sknot(s->node0, dir);
    while (sprev(c, dir) && !same_knot(sknot(c, dir), k0))
        c = sprev(c, dir);
    s->node = c;
}

inline void surface_to_last(ks_surface *s, int dir)
{
    ks_snode *c = surface_cursor(s);
    const double *kn = sknot(s->noden, dir);
    while (snext(c, dir) && snext(snext(c, dir), dir) && !same_knot(sknot(snext(c, dir), dir), kn))
        c = snext(c, dir);
    s->node = c;
}

// ------------------------------------------------------------------- slots

enum slot_kind { SLOT_SPLINE = 0, SLOT_CURVE = 1, SLOT_SURF_U = 2, SLOT_SURF_V = 3 };

struct slot {
    int kind;
    ks_spline *bs;  // spline slot
    ks_curve *crv;  // curve slot
    ks_surface *srf; // surface slots
    double *t;       // the parameter in the record
    const double *T; // the proposal in the record
    int wrap;
    int side;
    // saved before each trial
    double saved_t;
    int saved_side;
    ks_spline *saved_bs;
    ks_cnode *saved_cnode;
    ks_snode *saved_snode;
};

// The spline a spline or curve slot currently walks.
inline ks_spline *slot_spline(const slot &p) { return p.kind == SLOT_SPLINE ? p.bs : p.crv->bs; }

inline double slot_start(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        return spline_start(slot_spline(p));
    return surface_start(p.srf, p.kind - SLOT_SURF_U);
}
inline double slot_end(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        return spline_end(slot_spline(p));
    return surface_end(p.srf, p.kind - SLOT_SURF_U);
}
inline double slot_first(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        return spline_first(slot_spline(p));
    return surface_first(p.srf, p.kind - SLOT_SURF_U);
}
inline double slot_last(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        return spline_last(slot_spline(p));
    return surface_last(p.srf, p.kind - SLOT_SURF_U);
}
inline void slot_next(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        spline_next(slot_spline(p));
    else
        surface_next(p.srf, p.kind - SLOT_SURF_U);
}
inline void slot_prev(slot &p)
{
    if (p.kind <= SLOT_CURVE)
        spline_prev(slot_spline(p));
    else
        surface_prev(p.srf, p.kind - SLOT_SURF_U);
}

// Every object of a slot is usable: the engines refuse the record otherwise.
inline bool slot_usable(const slot &p)
{
    switch (p.kind) {
    case SLOT_SPLINE:
        return spline_usable(p.bs);
    case SLOT_CURVE: {
        if (!p.crv || !p.crv->bs0)
            return false;
        // Every spline of the ring may be reached by passing on.
        const ks_spline *b = p.crv->bs0;
        long guard = 0;
        do {
            if (!spline_usable(b) || !b->next || !b->prev || ++guard > (1L << 24))
                return false;
            b = b->next;
        } while (b != p.crv->bs0);
        return true;
    }
    default:
        return surface_usable(p.srf);
    }
}

// Side flag of t within [s, e].
inline int classify(double t, double s, double e)
{
    if (t < s + KS_tol_knot)
        return -1;
    if (t > e - KS_tol_knot)
        return 1;
    return 0;
}

// Start: the span holding the parameter becomes the cursor's, and the
// parameter is clamped to the domain.  Surface slots are located in pairs
// (u first, v next) by the caller through locate_surface.
inline void locate_curve_like(slot &p)
{
    if (p.kind == SLOT_CURVE && !p.crv->bs)
        p.crv->bs = p.crv->bs0;
    ks_spline *bs = slot_spline(p);
    const double t = *p.t;
    if (t > spline_last(bs)) {
        spline_to_last(bs);
        *p.t = spline_last(bs);
        p.side = 1;
    } else if (t < spline_first(bs)) {
        spline_to_first(bs);
        *p.t = spline_first(bs);
        p.side = -1;
    } else {
        ks_find_cnode(t, bs);
        p.side = classify(t, spline_start(bs), spline_end(bs));
    }
}

inline void locate_surface(slot &pu, slot &pv)
{
    ks_surface *s = pu.srf;
    ks_find_snode(*pu.t, *pv.t, s);
    slot *both[2] = {&pu, &pv};
    for (int dir = 0; dir < 2; ++dir) {
        slot &p = *both[dir];
        if (*p.t > surface_last(s, dir)) {
            *p.t = surface_last(s, dir);
            p.side = 1;
        } else if (*p.t < surface_first(s, dir)) {
            *p.t = surface_first(s, dir);
            p.side = -1;
        } else {
            p.side = classify(*p.t, surface_start(s, dir), surface_end(s, dir));
        }
    }
}

inline void save(slot &p)
{
    p.saved_t = *p.t;
    p.saved_side = p.side;
    p.saved_bs = p.kind == SLOT_CURVE ? p.crv->bs : nullptr;
    p.saved_cnode = p.kind <= SLOT_CURVE ? slot_spline(p)->node : nullptr;
    p.saved_snode = p.kind >= SLOT_SURF_U ? p.srf->node : nullptr;
}

// A rejected trial is undone with the cursors too: the retried trial must
// start from the span its restored parameter and side flag belong to, or a
// parameter that had crossed (or wrapped) would be carried over a whole span.
inline void restore(slot &p)
{
    *p.t = p.saved_t;
    p.side = p.saved_side;
    if (p.kind == SLOT_CURVE)
        p.crv->bs = p.saved_bs;
    if (p.kind <= SLOT_CURVE)
        slot_spline(p)->node = p.saved_cnode;
    else
        p.srf->node = p.saved_snode;
}

// Shortens f so that no proposal passes its span boundary by more than a
// thousandth of the span length.
inline double fraction(slot &p, double f)
{
    const double t = *p.t, T = *p.T;
    const double s = slot_start(p), e = slot_end(p), L = e - s;
    if (T > e)
        f = std::fmin(f, (e - t + 0.001 * L) / (T - t));
    else if (T < s)
        f = std::fmin(f, (t - s + 0.001 * L) / (t - T));
    return f;
}

// Moves one parameter by the fraction f of its proposal.
inline void move(slot &p, double f)
{
    const double t = *p.t, T = *p.T;
    const double s = slot_start(p), e = slot_end(p);
    const double x = t + f * (T - t);
    if (T > e) {
        if (p.side != 1) {
            if (x > e - KS_tol_knot) {
                *p.t = e;
                p.side = 1;
            } else {
                *p.t = x;
                p.side = 0;
            }
        } else if (e < slot_last(p)) {
            slot_next(p);
            *p.t = slot_start(p);
            p.side = -1;
        } else if (p.wrap > 0) {
            if (p.kind == SLOT_CURVE) {
                p.crv->bs = p.crv->bs->next;
                spline_to_first(p.crv->bs);
            } else if (p.kind == SLOT_SPLINE) {
                spline_to_first(p.bs);
            } else {
                surface_to_first(p.srf, p.kind - SLOT_SURF_U);
            }
            *p.t = slot_first(p);
            p.side = -1;
        } else {
            *p.t = slot_last(p);
        }
    } else if (T < s) {
        if (p.side != -1) {
            if (x < s + KS_tol_knot) {
                *p.t = s;
                p.side = -1;
            } else {
                *p.t = x;
            }
        } else if (s > slot_first(p)) {
            slot_prev(p);
            *p.t = slot_end(p);
            p.side = 1;
        } else if (p.wrap > 0) {
            if (p.kind == SLOT_CURVE) {
                p.crv->bs = p.crv->bs->prev;
                spline_to_last(p.crv->bs);
            } else if (p.kind == SLOT_SPLINE) {
                spline_to_last(p.bs);
            } else {
                surface_to_last(p.srf, p.kind - SLOT_SURF_U);
            }
            *p.t = slot_last(p);
            p.side = 1;
        } else {
            *p.t = slot_first(p);
        }
    } else {
        *p.t = x;
    }
}

// The callbacks and settings of one run, whatever the record.
struct driver {
    void (*step)(void *rec);
    void (*merit)(void *rec);
    void *rec;
    const double *merit_value;
    int *err;
    int max_iter;
    int extra_iter;
};

// The damped Newton loop shared by the multi-parameter engines, on slots
// already checked by the caller.  0 when |merit| <= 1 at the end (or no step
// was made), 1 when not, -1 when a callback set the error flag.
inline int run(slot *slots, int count, const driver &d)
{
    *d.err = 0;
    for (int i = 0; i < count; ++i) {
        if (slots[i].kind == SLOT_SURF_U) {
            locate_surface(slots[i], slots[i + 1]);
            ++i;
        } else {
            locate_curve_like(slots[i]);
        }
    }
    d.merit(d.rec);
    if (*d.err)
        return -1;
    double best = *d.merit_value;
    double last = 0.0;
    int steps = d.max_iter;
    int extra = d.extra_iter;
    while (extra > 0 && steps-- > 0) {
        d.step(d.rec);
        if (*d.err)
            return -1;
        double f = 1.0;
        for (int i = 0; i < count; ++i) {
            // A broken proposal would poison the parameters and cursors.
            if (!std::isfinite(*slots[i].T)) {
                *d.err = 1;
                return -1;
            }
            f = fraction(slots[i], f);
        }
        for (int i = 0; i < count; ++i)
            save(slots[i]);
        for (;;) {
            for (int i = 0; i < count; ++i)
                move(slots[i], f);
            d.merit(d.rec);
            if (*d.err)
                return -1;
            last = *d.merit_value;
            if (best < 1.0)
                --extra;
            if (last >= best && f > 0.1 && extra > 0) {
                for (int i = 0; i < count; ++i)
                    restore(slots[i]);
                f *= 0.5;
                continue;
            }
            break;
        }
        best = std::fmin(best, last);
    }
    return std::fabs(last) <= 1.0 ? 0 : 1;
}

// ------------------------------------------------------------ engine records
// The engine records share the names of their spline and curve fields, so
// one piece of code gathers their slots and runs them.

// The record's callbacks, called through the driver's untyped pointer.
template <class Rec> void call_record_step(void *rec)
{
    Rec *r = static_cast<Rec *>(rec);
    r->step_fn(r);
}
template <class Rec> void call_record_merit(void *rec)
{
    Rec *r = static_cast<Rec *>(rec);
    r->merit_fn(r);
}

// A fresh slot appended to the list: its kind, parameter, proposal and wrap.
inline slot &add_slot(slot *slots, int &count, int kind, double *t, const double *T, int wrap)
{
    slot &p = slots[count++];
    p = slot();
    p.kind = kind;
    p.t = t;
    p.T = T;
    p.wrap = wrap;
    return p;
}

// Appends the spline slots, then the curve slots, of a record.
template <class Rec> void add_curve_slots(Rec *rec, slot *slots, int &count)
{
    for (int i = 0; i < rec->n_bs; ++i)
        add_slot(slots, count, SLOT_SPLINE, &rec->t_bs[i], &rec->t_bs_new[i], rec->bs_wrap[i])
            .bs = rec->bs[i];
    for (int i = 0; i < rec->n_crv; ++i)
        add_slot(slots, count, SLOT_CURVE, &rec->t_crv[i], &rec->t_crv_new[i], rec->crv_wrap[i])
            .crv = rec->crv[i];
}

// Refuses the record (err 1, -1, no callback called) unless every slot's
// object is usable and its parameter finite, then runs the record.
template <class Rec> int run_record(Rec *rec, slot *slots, int count)
{
    for (int i = 0; i < count; ++i) {
        if (!slot_usable(slots[i]) || !std::isfinite(*slots[i].t)) {
            rec->err = 1;
            return -1;
        }
    }
    driver d;
    d.step = call_record_step<Rec>;
    d.merit = call_record_merit<Rec>;
    d.rec = rec;
    d.merit_value = &rec->merit;
    d.err = &rec->err;
    d.max_iter = rec->max_iter;
    d.extra_iter = rec->extra_iter;
    return run(slots, count, d);
}

} // namespace ks_span_rules

#endif
