// Dropping fillet segments whose ball-centre path turns back.
#include "fillet/constant_distance/fillet_turn_back.h"

#include "fillet/common/fillet_vectors_internal.h"
#include "fillet/rolling_ball/offset_segments.h"

namespace {

bool turns_back(const ks_xoo_seg *seg)
{
    const ks_xood *p = seg->xood0;
    if (!p)
        return false;
    long walked = 0;
    do {
        // For unit tangents, -0.9 is a turn of about 154 degrees, so a right-angle corner (dot 0)
        // passes. The step cap ends a walk that never meets either stop condition, and such a
        // segment counts as turning back.
        if (ks_filv::dot(p->dV, p->next->dV, 3) < -0.9 || ++walked > 100000)
            return true;
        p = p->next;
    } while (p->next != seg->xoodn && p != seg->xood0);
    return false;
}

} // namespace

void ks_fil_drop_turning(ks_fil_header *hdr)
{
    ks_xoo_seg *s = hdr ? hdr->segs : nullptr;
    if (!s)
        return;
    // Counted before anything is freed: the head may be dropped below, so it cannot mark the end
    // of the second pass.
    int count = 0;
    do {
        ++count;
        s = s->next;
    } while (s != hdr->segs);
    for (int k = 0; k < count; ++k) {
        // Read before the free, since s may be gone afterwards; next == s means s is alone in the
        // ring.
        ks_xoo_seg *next = s->next;
        if (turns_back(s)) {
            if (next == s)
                hdr->segs = nullptr;
            else if (hdr->segs == s)
                hdr->segs = next;
            ks_db_xoo_seg(&s);
        }
        s = next;
    }
}
