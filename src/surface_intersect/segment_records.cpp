// Freeing the contents of a surface/surface segment record.
#include "surface_intersect/intersection_records.h"

#include "object/core/hooks.h"
#include "object/curve/curve_record.h"

namespace {

// Frees every record of the ring (or null-ended chain) at head with free_one
// and nulls head.  The ring is opened before the walk, so the walk ends at
// the null link whatever form the links take.
template <typename T, typename F> void free_ring(T *&head, F free_one)
{
    if (!head)
        return;
    if (head->prev)
        head->prev->next = nullptr;
    T *p = head;
    head = nullptr;
    while (p) {
        T *next = p->next;
        free_one(p);
        p = next;
    }
}

template <typename T> void free_record(T *p)
{
    void *block = p;
    ks_dal_mem(&block, sizeof(T));
}

} // namespace

extern "C" void ks_db_Hsegs_contents(KS_XSS_HEADER *hsegs)
{
    if (!hsegs)
        return;
    free_ring(hsegs->pseg0, [](ks_xss_ptseg *seg) {
        free_ring(seg->xssd0, free_record<ks_xssd>);
        seg->xssd1 = nullptr;
        free_record(seg);
    });
    free_ring(hsegs->cseg0, [](ks_xss_crvseg *seg) {
        ks_db_crv(&seg->crv);
        ks_db_crv(&seg->pcrvA);
        ks_db_crv(&seg->pcrvB);
        free_record(seg);
    });
    free_ring(hsegs->refpt0, free_record<ks_xss_refpt>);
}
