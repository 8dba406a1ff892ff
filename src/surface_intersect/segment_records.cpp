// Freeing the contents of a surface/surface segment record.
#include "surface_intersect/intersection_records.h"

#include "object/core/hooks.h"
#include "object/curve/curve_record.h"
#include "object/intersection/result_rings_internal.h"

// Empties the three rings of a segment header, releasing what a segment holds before the segment
// itself. The header record is not freed here.
extern "C" void ks_db_Hsegs_contents(KS_XSS_HEADER *hsegs)
{
    if (!hsegs)
        return;
    ks::free_result_ring(hsegs->pseg0, [](ks_xss_ptseg *seg) {
        ks::free_result_ring(seg->xssd0, ks::free_result_record<ks_xssd>);
        // Only cleared, since the records are freed once, through the ring at xssd0.
        seg->xssd1 = nullptr;
        ks::free_result_record(seg);
    });
    ks::free_result_ring(hsegs->cseg0, [](ks_xss_crvseg *seg) {
        // The curves go first because their pointers lie inside the segment record.
        ks_db_crv(&seg->crv);
        ks_db_crv(&seg->pcrvA);
        ks_db_crv(&seg->pcrvB);
        ks::free_result_record(seg);
    });
    ks::free_result_ring(hsegs->refpt0, ks::free_result_record<ks_xss_refpt>);
}
