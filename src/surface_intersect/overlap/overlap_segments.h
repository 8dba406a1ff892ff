/* Curve segments along the domain boundaries of two surfaces that coincide
 * or meet along a boundary piece: the boundary pieces that lie on the other
 * surface become segments with a 3-D curve, a parameter-space curve on each
 * surface, end records and side codes. */
#ifndef KS_SURFACE_INTERSECT_OVERLAP_SEGMENTS_H
#define KS_SURFACE_INTERSECT_OVERLAP_SEGMENTS_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Adds to the header the boundary pieces of srfA and srfB (within eps) along
 * which the surfaces are tangent, each as a point segment of two end
 * records and a curve segment (overlap side codes 10 or -10), and a
 * reference point wherever a boundary piece of A ends at the end of one of
 * B's.  A boundary piece of A counts when a shared piece names it or, with
 * shared_only 0, when its middle lies on srfB (its curve on B is then
 * fitted within ftol); B's pieces no shared piece names count when their
 * middles lie on srfA.  Every candidate must pass five tangent samples
 * within ftol.  *err is set (and the call ends, what was added staying) when
 * the boundary pieces cannot be found, a point test or a fit fails, or
 * memory is refused (1). */
KS_API void ks_xss_ovl_3cvs(KS_XSS_HEADER *hsegs, int shared_only, int *err);

/* Makes the two end records of the 3-D curve crv and its curves pcrvA on
 * srfA and pcrvB on srfB (all three over one parameter range), links them
 * into a point segment added at the end of the header's point segments and
 * adds a curve segment holding the three curves at the end of its curve
 * segments.  edgeA and edgeB are the domain edges (0 v-min, 1 u-max, 2
 * v-max, 3 u-min) the curve lies on, or -1; an end takes the vertex id of a
 * point-segment end of the header within eps, else ++*counter; reversed is
 * the orientation flag of the boundary pieces (end tangency 2 when 1, else
 * -2).  Returns the new curve segment.  The three curves are taken over in
 * every case: when memory is refused they are freed, nothing is added and
 * the answer is null (also for a null header, crv or counter). */
KS_API ks_xss_crvseg *ks_xss_ovl_seg(KS_XSS_HEADER *hsegs, struct ks_curve *crv,
                                     struct ks_curve *pcrvA, struct ks_curve *pcrvB, int edgeA,
                                     int edgeB, int *counter, int reversed);

/* For a pair that meets along one boundary piece across which the surfaces
 * cross: 0 when the surfaces' boxes are apart by more than eps; 1 when
 * exactly one such boundary segment was made (it stays in the header, with
 * the reference points); 2 otherwise, also when the surfaces turn out to be
 * tangent along a boundary piece (the header's rings are then freed); -1
 * when a step failed (what was added stays). */
KS_API int ks_xss_3cvs_bibez_e(KS_XSS_HEADER *hsegs);

KS_END_DECLS

#endif
