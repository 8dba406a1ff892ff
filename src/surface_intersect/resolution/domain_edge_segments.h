/* Point segments that run along an edge of a surface's parameter domain.
 *
 * The last step of the resolution into point segments looks at every
 * segment lying on a domain edge (two surfaces sharing a boundary curve, or
 * meeting along a seam).  On a surface closed in a direction a segment
 * found at the last knot is moved to the first knot, so that a seam curve is
 * always found on the same side, and segments on the same pair of edges are
 * joined end to end where one continues the other.
 *
 * Edges of a domain: 0 v-minimum, 1 u-maximum, 2 v-maximum, 3 u-minimum;
 * -1 means none. */
#ifndef KS_SURFACE_INTERSECT_DOMAIN_EDGE_SEGMENTS_H
#define KS_SURFACE_INTERSECT_DOMAIN_EDGE_SEGMENTS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The edge of srfA and of srfB along which the step from x1 to x2 runs
 * (-1 for none): the step must keep one parameter of the surface constant
 * (ks_xssd_const_pc) at that parameter's first or last knot, within a
 * thousandth of the domain and with the surface point there within
 * KS_tol_dist of the point on the knot line.  A side found on an edge has
 * x1's pc_on_s set from its parameter direction.  *err set by the
 * constant-parameter test leaves both -1. */
KS_API void ks_xssds_on_edge(struct ks_surface *srfA, struct ks_surface *srfB, ks_xssd *x1,
                             ks_xssd *x2, int *edgeA, int *edgeB, int *err);

/* The edge of srfA and of srfB along which the whole segment runs (-1 for
 * none), from the steps between its points; the zero-length step from the
 * end of one run to the start of the next is passed over.  A surface closed
 * in u reports a segment on u-minimum or u-maximum as 3, one closed in v a
 * segment on v-minimum or v-maximum as 0.  A start code that does not
 * follow an end code inside the segment, broken links, *err set or a null
 * argument give -1, -1.  The return value carries no meaning (0). */
KS_API int ks_ptseg_on_edge(struct ks_surface *srfA, struct ks_surface *srfB, ks_xss_ptseg *pseg,
                            int *edgeA, int *edgeB, int *err);

/* Moves the parameters of every point of the segment on side 0 (A) or 1 (B)
 * onto domain edge `edge` (0 v to the first v knot, 1 u to the last u knot,
 * 2 v to the last v knot, 3 u to the first u knot) and re-attaches every
 * point that belongs to a span pair to the pair of the bispan on that edge
 * (created in the pair index when missing).  Returns the span pair of the
 * last point.  Null with nothing changed for a bad argument, broken links,
 * or when the pair index cannot grow (memory refused). */
KS_API ks_xss_spAspB *ks_pseg_to_e_no(ks_Hspsp *hspsp, ks_xss_ptseg *pseg, int side, int edge);

/* Unlinks pseg from the ring held at *ring: the ring becomes null when pseg
 * was its only member, the head moves on when pseg was the head.  pseg
 * becomes a ring of its own.  Nothing for a null argument. */
KS_API void ks_pseg_extract(ks_xss_ptseg *pseg, ks_xss_ptseg **ring);

/* Links the lone segment pseg into the ring held at *ring before its head
 * (at its end), or makes it the ring when *ring is null.  Nothing for a
 * null argument. */
KS_API void ks_pseg_insert(ks_xss_ptseg *pseg, ks_xss_ptseg **ring);

/* The whole step over the segment record's ring pseg0: every segment is
 * classified by its edges (ks_ptseg_on_edge); one on the v-minimum edge of
 * a surface closed in v, or on the u-minimum edge of one closed in u, is
 * snapped onto that edge (ks_pseg_to_e_no); segments on the same pair of
 * edges are joined where the last point of one matches the first point of
 * another (same V_id, neither tangential, 3-D points within KS_tol_dist,
 * tangents within KS_tol_ortho, parameters within 10 KS_tol_knot on both
 * surfaces).  The new ring holds the segments on no edge first, then the
 * others grouped by edge pair.  On *err (set by the classification, or 9
 * when memory is refused while snapping) the segments already classified
 * are freed and pseg0 holds those not yet classified. */
KS_API void ks_psegs_to_edge(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, int *err);

KS_END_DECLS

#endif
