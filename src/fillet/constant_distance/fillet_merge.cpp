// Joining the fillet surfaces of segments that continue one another along
// the rail.
#include "fillet/constant_distance/fillet_merge.h"

#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"
#include "fillet/rolling_ball/offset_segments.h"

namespace {

// The lower v bound is slot 1 of the four domain values and the upper is slot 3; a non-zero status
// from ks_domain yields 0.0.
double v_min(ks_surface *s)
{
    double d[4];
    return ks_domain(reinterpret_cast<ks_ob *>(s), d) == 0 ? d[1] : 0.0;
}
double v_max(ks_surface *s)
{
    double d[4];
    return ks_domain(reinterpret_cast<ks_ob *>(s), d) == 0 ? d[3] : 0.0;
}

} // namespace

void ks_fil_merge_u(ks_fil_header *hdr)
{
    ks_xoo_seg *head = hdr ? hdr->segs : nullptr;
    if (!head)
        return;
    // Another pass is needed after a join because A's u end has moved, so a pair already rejected
    // may now fit. Each join empties one surface slot, which bounds the number of passes.
    for (bool merged = true; merged;) {
        merged = false;
        ks_xoo_seg *a = head;
        do {
            ks_xoo_seg *b = head;
            do {
                // Emptied segments stay in the ring, so both surfaces are tested again for each
                // pair.
                if (a != b && a->srf && b->srf && (a->srf->poleu == 0 || a->srf->poleu == 1) &&
                    (b->srf->poleu == 0 || b->srf->poleu == 2)) {
                    const double bv0 = v_min(b->srf), bv1 = v_max(b->srf);
                    const double av0 = v_min(a->srf), av1 = v_max(a->srf);
                    ks_srf_chv_lnv(b->srf, av0, av1);
                    if (ks_srf_srf_chku(a->srf, b->srf)) {
                        ks_srf_mrg_u(a->srf, &b->srf);
                        // Only a null slot counts as a join; otherwise control falls through and
                        // B's v range is restored.
                        if (!b->srf) {
                            // For example, B over [0, 2] and A over [1, 4] give [0.5, 3].
                            ks_srf_chv_lnv(a->srf, 0.5 * (bv0 + av0), 0.5 * (bv1 + av1));
                            merged = true;
                            // In a do-while, continue jumps to the loop test, so b must advance
                            // here first; it also skips the restore, which would use the null
                            // surface.
                            b = b->next;
                            continue;
                        }
                    }
                    ks_srf_chv_lnv(b->srf, bv0, bv1);
                }
                b = b->next;
            } while (b != head);
            a = a->next;
        } while (a != head);
    }
}

