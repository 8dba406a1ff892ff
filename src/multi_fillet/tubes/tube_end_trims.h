/* Tube ends that run off their surfaces: trimming curves and the side of
 * a tube contact point. */
#ifndef KS_MULTI_FILLET_TUBE_END_TRIMS_H
#define KS_MULTI_FILLET_TUBE_END_TRIMS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* Side of a tube contact point: 0 when the section point at uv[1] lies
 * from the section's centre toward B = N x T (N the side-0 member's normal,
 * T the side-0 rail's tangent at the rail parameter uv[0]), else 1; -1
 * when the rail cannot be evaluated or the section's tangents cannot be
 * made unit. */
KS_API int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double uv[2],
                                     as_msf_xsection *section);

/* Trimming curves in the (u, v) of the first and the last tube surface for
 * tube ends whose rail runs off the side-0 surfaces.  Status per end: -1
 * not applicable (no header or surfaces, not a tube, a wrapping tube); -2
 * the rail does not run off there; -3 no usable trimming curve, or memory
 * was refused (both ends -3 when the refusal came while telling whether
 * they run off); 1 a curve is returned; 0 the trim falls on the surface's
 * own end (no curve); -10 stopped.  The surfaces are either left as they
 * were (always so after a refusal or a stop) or have an end replaced by
 * its extension, kept only where the returned curve reaches past the
 * unextended surface; ext_ends is left as it was. */
KS_API void as_msf_non_tan_tube_end_trim(as_msf_header *hdr, struct ks_curve **start_curve,
                                         struct ks_curve **end_curve, int *start_status,
                                         int *end_status);

KS_END_DECLS

#ifdef __cplusplus
namespace msf {

/* Whether side's free rail runs off its members at end (0 start, 1 end):
 * the rail's end point lies within x of its member's edge and the point
 * moved outward by x * 10 / 3 along the rail is on no member of the side
 * (tolerance x, normal distance at most 2 x). */
bool msf_rail_runs_off(as_msf_header *hdr, int side, int end, double x);

/* How far the side's rail edge of strip (v-min for side 0, v-max for side
 * 1) stays on the side's members, going from the joint (u-min for end 1,
 * u-max for end 0) to the far end: false when the joint point is not on
 * them; else true with *u the last u found (the far end when it is found,
 * else narrowed by 20 bisections), its member and (u, v) there. */
bool msf_rail_edge_reach(as_msf_header *hdr, struct ks_surface *strip, int end, int side,
                         double x, double max_dist, double *u, as_msf_multiSrf_srf **node,
                         double uv[2]);

} // namespace msf
#endif

#endif
