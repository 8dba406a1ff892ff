// Cross-sections of a multi-surface fillet: single sections and the ring
// of them along the rail.
#include <cstring>

#include "multi_fillet/records/msf_records.h"

#include "multi_fillet/records/msf_alloc_internal.h"

// Creates cross-sections, keeps them in a circular doubly linked ring held by the header, and
// frees them. A new section is linked to itself until it is added; from then on it is freed with
// the ring. The ring's first pointer marks the start, and the prev of that section is the last
// one.
extern "C" as_msf_xsection *as_msf_new_xsection(double u, double r, int deg,
                                                as_msf_multiSrf_srf *srf0,
                                                as_msf_multiSrf_srf *srf1, const double uv0[2],
                                                const double uv1[2], const double aux[3],
                                                const double ctrl[])
{
    // ctrl holds at most eight points: a larger degree would write past it.
    if (deg < 0 || deg > 7)
        return nullptr;
    as_msf_xsection *x = msf::new_record<as_msf_xsection>();
    if (!x)
        return nullptr;
    x->next = x->prev = x;
    x->u = u;
    x->r = r;
    x->deg = deg;
    x->srf0 = srf0;
    x->srf1 = srf1;
    for (int k = 0; k < 2; ++k) {
        x->uv0[k] = uv0 ? uv0[k] : 0.0;
        x->uv1[k] = uv1 ? uv1[k] : 0.0;
    }
    for (int k = 0; k < 3; ++k)
        x->aux[k] = aux ? aux[k] : 0.0;
    if (ctrl)
        std::memcpy(x->ctrl, ctrl, static_cast<size_t>(deg + 1) * 3 * sizeof(double));
    return x;
}

// Inserts x behind after, or at the ring's end when after is null. On a null answer x still
// belongs to the caller.
extern "C" as_msf_xsection *as_msf_add_xsection(as_msf_header *hdr, as_msf_xsection *x,
                                                as_msf_xsection *after)
{
    if (!hdr || !x)
        return nullptr;
    if (!hdr->xsections) {
        hdr->xsections = msf::new_record<as_msf_xsections>();
        if (!hdr->xsections)
            return nullptr;
        x->next = x->prev = x;
        hdr->xsections->count = 1;
        hdr->xsections->first = x;
        return x;
    }
    as_msf_xsections *l = hdr->xsections;
    if (!after)
        after = l->first ? l->first->prev : nullptr;
    if (!after) {
        x->next = x->prev = x;
        l->first = x;
        l->count = 1;
        return x;
    }
    // The old neighbour is reached through after->next, so that link must be overwritten last.
    x->prev = after;
    x->next = after->next;
    after->next->prev = x;
    after->next = x;
    ++l->count;
    // Between the last and the first section a smaller u makes x the new start: 0.5 added behind
    // 1, 2 comes first.
    if (x->next == l->first && l->first->u > x->u)
        l->first = x;
    return x;
}

extern "C" void as_msf_xsections_dbl(as_msf_header *hdr)
{
    if (!hdr || !hdr->xsections)
        return;
    as_msf_xsections *l = hdr->xsections;
    while (l->first) {
        // Freeing from the end keeps first valid until it is the one left.
        as_msf_xsection *x = l->first->prev;
        if (x == l->first) {
            l->first = nullptr;
        } else {
            x->prev->next = x->next;
            x->next->prev = x->prev;
        }
        msf::free_record(&x);
    }
    msf::free_record(&hdr->xsections);
}

// Does not unlink x, so x must not be in a ring.
extern "C" void as_msf_xsection_dbl(as_msf_xsection **x) { msf::free_record(x); }
