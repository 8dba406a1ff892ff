/* Points of the side-0 surfaces that a tube covers, for hosts that cut the
 * surfaces where the tube sits. */
#ifndef KS_MULTI_FILLET_TUBE_TRIM_POINTS_H
#define KS_MULTI_FILLET_TUBE_TRIM_POINTS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_cpl_list;

/* *lists = a new list holding one two-dimensional point list per side-0
 * member, in member order, with the (u, v) points of that member inside the
 * tube's circle taken at the middle of each free-rail piece on it (possibly
 * none).  A tube whose centre lies within one radius of the rail gives up to
 * two points per piece on the line across the rail, each half-way to where
 * the circle meets the tangent plane but not past the middle of the face's
 * inside interval; a tube standing off the surface gives the face point
 * nearest its centre when that lies inside the circle (none on a bare
 * surface).  0; -1 with *lists null when the header is not a one-rail tube
 * with tube data, when the tube's offset runs straight along the normal,
 * when side 0 has no members or its free rail no pieces, when a piece's
 * member is not on side 0, or when memory is refused. */
KS_API int as_msf_tube_trim_pts(as_msf_header *hdr, struct ks_cpl_list **lists);

KS_END_DECLS

#endif
