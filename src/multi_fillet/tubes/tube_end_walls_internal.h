/* Walls raised along the boundary edges that a running-off tube end
 * crosses, and the trimming curves they cut from the tube. */
#ifndef KS_MULTI_FILLET_TUBE_END_WALLS_INTERNAL_H
#define KS_MULTI_FILLET_TUBE_END_WALLS_INTERNAL_H

#include "multi_fillet/records/msf_records.h"

struct ks_curve;
struct ks_surface;
struct ks_tedge;

namespace msf {

/* A wall of height d standing on member node along its crossed trimming
 * edge (or, for a bare surface, along the side side_index of its natural
 * boundary), its foot pushed one row spacing through the member so that
 * it cuts a tube lying on the member.  Null when the wall cannot be built
 * or memory is refused. */
struct ks_surface *msf_end_wall(as_msf_header *hdr, double d, as_msf_multiSrf_srf *node,
                                struct ks_tedge *edge, int side_index);

/* Appends to *crv (made when null) the (u, v) curves on the tube half H of
 * every intersection of H and the wall W whose 3-D curve is longer than
 * KS_tol_dist, each made one spline.  The number of pieces added; -1 when
 * the intersection fails or memory is refused (*crv may then hold the
 * pieces appended before). */
int msf_wall_trim_curves(as_msf_header *hdr, struct ks_surface *H, struct ks_surface *W,
                         struct ks_curve **crv);

/* Tidies a trimming curve on the tube surface S at its end e (0 the u-min
 * end, 1 the u-max end) whose unextended end lies at u_end: 0 the curve is
 * unusable; 1 *crv is one spline running from one v edge of S to the
 * other, monotone in v; 2 it is the constant-u line at u_end itself.  *crv
 * may be replaced. */
int msf_tidy_trim_curve(struct ks_surface *S, int e, double u_end, struct ks_curve **crv);

} // namespace msf

#endif
