// Building, linking and freeing the header, strips and cross-sections of a
// rolling-ball fillet under construction.
#include "fillet/rolling_ball/rolling_ball_strips.h"

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"
#include "fillet/common/fillet_records_internal.h"

namespace {

using ks_filr::give;
using ks_filr::take;

// A null source writes n zeros, which is what lets as_pfi_bld_xse take null for arrays the caller
// does not have.
void put(double *to, const double *from, int n)
{
    for (int i = 0; i < n; ++i)
        to[i] = from ? from[i] : 0.0;
}

// Links r into the ring after p.
template <class T> void link_after(T *p, T *r)
{
    // p->next is overwritten last, because the steps before it still need the old successor. When
    // p is alone its successor is p itself, and r becomes both of its neighbours.
    r->prev = p;
    r->next = p->next;
    p->next->prev = r;
    p->next = r;
}

// Unlinks r from its ring; answers the next member, null when r was alone.
template <class T> T *unlink(T *r)
{
    // The successor is read before the links change, since r ends up as a ring of one that no
    // longer knows its old neighbours.
    T *n = r->next == r ? nullptr : r->next;
    r->prev->next = r->next;
    r->next->prev = r->prev;
    r->next = r->prev = r;
    return n;
}

void free_sections(as_pfi_srf *s)
{
    // The walk counts sections instead of waiting to meet the first one again, because that one is
    // freed by then. Each successor is read before its section goes.
    as_pfi_xse *x = s->xse0;
    for (int i = 0; x && i < s->nxse; ++i) {
        as_pfi_xse *n = x->next;
        give(&x);
        x = n;
    }
    s->xse0 = nullptr;
    s->nxse = 0;
}

} // namespace

extern "C" as_pfi_h *as_pfi_bld_h(ks_surface *srfA, ks_surface *srfB, double eps, double ctol,
                                  double ang, double dA, double dB)
{
    as_pfi_h *h = take<as_pfi_h>();
    if (!h)
        return nullptr;
    // The ring and the offsets are not set here: as_pfi_bld_srf tests srf0 and nsrf, and
    // as_pfi_db_h tests offA and offB, so take has to hand out zeroed records.
    h->srfA = srfA;
    h->srfB = srfB;
    h->eps = eps;
    h->ctol = ctol;
    h->ang = ang;
    h->dA = dA;
    h->dB = dB;
    return h;
}

extern "C" as_pfi_srf *as_pfi_bld_srf(as_pfi_h *h, int n, int closed, as_pfi_xse *xse0, int key)
{
    if (!h || (n != 0 && !xse0))
        return nullptr;
    as_pfi_srf *s = take<as_pfi_srf>();
    if (!s)
        return nullptr;
    s->closed = closed;
    s->key = key;
    if (n != 0) {
        s->nxse = n;
        s->xse0 = xse0;
        // In a ring the predecessor of the first section is the last one. Nothing here counts or
        // sorts the ring, so n and the rising order of s are the caller's to get right.
        s->smin = xse0->s;
        s->smax = xse0->prev->s;
    }
    s->next = s->prev = s;
    // srf0->prev is the last strip, so linking after it appends and keeps creation order.
    if (h->srf0 && h->nsrf > 0)
        link_after(h->srf0->prev, s);
    else
        h->srf0 = s;
    ++h->nsrf;
    return s;
}

extern "C" as_pfi_xse *as_pfi_bld_xse(as_pfi_srf *strip, as_pfi_xse *prev, double s,
                                      const double *uvA, const double *uvB, const double *PA,
                                      const double *PB, const double *cen, const double *tan,
                                      const double *duvA, const double *duvB, const double *TA,
                                      const double *TB, int flag)
{
    // A NaN would fail both range comparisons below and land among the inner sections, breaking
    // the rising order.
    if (!strip || !std::isfinite(s))
        return nullptr;
    as_pfi_xse *x = take<as_pfi_xse>();
    if (!x)
        return nullptr;
    x->s = s;
    put(x->uvA, uvA, 2);
    put(x->uvB, uvB, 2);
    put(x->PA, PA, 3);
    put(x->PB, PB, 3);
    put(x->cen, cen, 3);
    put(x->tan, tan, 3);
    put(x->duvA, duvA, 2);
    put(x->duvB, duvB, 2);
    put(x->TA, TA, 3);
    put(x->TB, TB, 3);
    x->flag = flag;
    x->next = x->prev = x;
    if (!strip->xse0 || strip->nxse < 1) {
        strip->xse0 = x;
        strip->nxse = 1;
        strip->smin = strip->smax = s;
        return x;
    }
    as_pfi_xse *last = strip->xse0->prev;
    // Before the first and after the last are the same place in the ring; only moving xse0 tells
    // them apart. With sections at 0 and 5, s = -1 and s = 7 both go after 5, but -1 becomes the
    // first section.
    if (s < strip->smin) {
        link_after(last, x);
        strip->xse0 = x;
        strip->smin = s;
    } else if (s > strip->smax) {
        link_after(last, x);
        strip->smax = s;
    } else {
        if (!prev) {
            // After the last section at or before s: a section at the s of
            // the last one goes to the end, and the ring stays in order.
            prev = last;
            while (prev != strip->xse0 && prev->s > s)
                prev = prev->prev;
        }
        link_after(prev, x);
    }
    ++strip->nxse;
    return x;
}

extern "C" void as_pfi_db_xse(as_pfi_srf *strip, as_pfi_xse **xse)
{
    if (!strip || !xse || !*xse || !strip->xse0 || strip->nxse < 1)
        return;
    as_pfi_xse *x = *xse;
    as_pfi_xse *next = unlink(x);
    if (strip->xse0 == x)
        strip->xse0 = next;
    --strip->nxse;
    if (!strip->xse0 || strip->nxse < 1) {
        strip->xse0 = nullptr;
        strip->nxse = 0;
        strip->smin = strip->smax = 0.0;
    } else {
        // Both ends are read again from the ring, which covers removal of the first, the last or
        // an inner section alike.
        strip->smin = strip->xse0->s;
        strip->smax = strip->xse0->prev->s;
    }
    give(xse);
}

extern "C" void as_pfi_db_srf(as_pfi_h *h, as_pfi_srf **strip)
{
    if (!h || !strip || !*strip || !h->srf0 || h->nsrf < 1)
        return;
    as_pfi_srf *s = *strip;
    as_pfi_srf *next = unlink(s);
    if (h->srf0 == s)
        h->srf0 = next;
    if (--h->nsrf < 1) {
        h->srf0 = nullptr;
        h->nsrf = 0;
    }
    // The sections go first, as they are reached only through the strip.
    free_sections(s);
    give(strip);
}

extern "C" void as_pfi_db_h(as_pfi_h **h)
{
    if (!h || !*h)
        return;
    as_pfi_h *p = *h;
    // as_pfi_db_srf moves srf0 on and lowers nsrf, which ends the loop. It gets a local copy of
    // the pointer because it nulls the one it is given.
    while (p->srf0 && p->nsrf > 0) {
        as_pfi_srf *s = p->srf0;
        as_pfi_db_srf(p, &s);
    }
    // The header owns its offsets, so they go with it; srfA and srfB are borrowed and stay.
    ks_ob *o = reinterpret_cast<ks_ob *>(p->offA);
    if (o)
        ks_delete(&o);
    o = reinterpret_cast<ks_ob *>(p->offB);
    if (o)
        ks_delete(&o);
    give(h);
}
