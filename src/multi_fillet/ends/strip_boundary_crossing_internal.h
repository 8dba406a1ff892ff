/* Where a strip continuing a tube or fillet surface crosses the trimming
 * edges of the side-0 members. */
#ifndef KS_MULTI_FILLET_STRIP_BOUNDARY_CROSSING_INTERNAL_H
#define KS_MULTI_FILLET_STRIP_BOUNDARY_CROSSING_INTERNAL_H

#include "multi_fillet/records/msf_records.h"

struct ks_surface;
struct ks_tedge;

namespace msf {

struct msf_boundary_hit {
    double uv[2];              /* on the strip */
    as_msf_multiSrf_srf *node; /* the member crossed */
    struct ks_tedge *edge;     /* its trimming edge; null for a bare surface */
    int side_index;            /* bare surface: position of the crossed side in
                                  its untrimmed boundary loop; else -1 */
};

/* The crossing of strip with the 3-D trimming edges of the side-0 members
 * farthest from the joint (smallest u for end 0, largest for end 1).  Mode
 * 2 takes every hit; modes 0 and 1 only hits whose section side
 * (as_msf_non_tan_tube_pt_LR on the strip's u-iso-curve through the hit)
 * equals the mode, and along one edge every hit after the first such one.
 * False when there is none or something cannot be evaluated. */
bool msf_srf_boundary_crossing(as_msf_header *hdr, struct ks_surface *strip, int mode, int end,
                               msf_boundary_hit *hit);

} // namespace msf

#endif
