/* The frame of a free rail at a rail parameter: the rail point with the
 * unit rail tangent, the surface normal and the binormal between them,
 * carried on past the rail's ends by a quadratic extrapolation. */
#ifndef KS_MULTI_FILLET_RAIL_FRAMES_H
#define KS_MULTI_FILLET_RAIL_FRAMES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* piece and member: the free-rail piece and its side member at u (the end
 * piece beyond the rail's ends); end -1 before the rail's start, 1 beyond
 * its end, 0 on the rail; uv the member's parameters at u (at the rail's
 * end beyond it); P the rail point, T the unit tangent, N the unit surface
 * normal oriented by the member's offset sign and B = N x T. */
typedef struct as_msf_rail_frame {
    as_msf_freeRail_piece *piece;
    as_msf_multiSrf_srf *member;
    int end;
    double uv[2];
    double P[3], T[3], B[3], N[3];
} as_msf_rail_frame;

/* The frame of side's free rail (0 or 1) at rail parameter u.  1 with *f
 * filled; 0 (*f zeroed) without such a rail, for a u that is not finite,
 * when an evaluation fails or the rail has no tangent there. */
KS_API int as_msf_get_rail_frame(as_msf_header *hdr, int side, double u, as_msf_rail_frame *f);

KS_END_DECLS

#endif
