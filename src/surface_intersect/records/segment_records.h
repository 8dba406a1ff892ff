/* Building and freeing the result records of surface/surface intersection:
 * the list header KS_XSS_3D_HEADER, the segment header KS_XSS_HEADER with
 * its rings of point segments, curve segments and reference points, and the
 * start of a pipeline run's two work records.
 *
 * Rings are circular and doubly linked; a builder given a ring member links
 * the new record before it (at the end of the ring), given null it makes a
 * ring of one, and the caller stores it as the head when the ring was
 * empty.  Every builder answers null when memory runs out and then leaves
 * the ring, and whatever it was given, as it was.  Ring destructors take the
 * address of the head pointer and do nothing for a null address or an empty
 * ring. */
#ifndef KS_SURFACE_INTERSECT_SEGMENT_RECORDS_H
#define KS_SURFACE_INTERSECT_SEGMENT_RECORDS_H

#include "core/api.h"
#include "object/list/curve_surface_lists.h"
#include "object/point/point_list.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* ------------------------------------------------------------ list header */

/* A new KS_XSS_3D_HEADER naming both surfaces (borrowed) and holding the
 * three lists and ftol as given.  A list given as null is made empty: the
 * curve lists with no curves, the point list with no points and the larger
 * dimension of the two surfaces, or 3 when either surface is null (a
 * header for the zero-set functions; ks_x_srf_srf_eps refuses one without
 * both surfaces through its *err).  ftol is
 * stored as given (ks_check reports a negative one).  Null when memory runs
 * out: nothing made is left behind and the given lists stay with the
 * caller. */
KS_API KS_XSS_3D_HEADER *ks_bld_ssxh(struct ks_surface *srfA, struct ks_surface *srfB,
                                     ks_crvs_list *x_crvs, ks_cp_list *x_pts,
                                     ks_crvs_list *x_crvs_ov, double ftol);

/* Deletes the header with its three lists (its surfaces stay) and nulls the
 * pointer; answers what ks_delete answers.  0 for a null address. */
KS_API int ks_db_ssxh(KS_XSS_3D_HEADER **h);

/* --------------------------------------------------------- segment header */

/* A new KS_XSS_HEADER holding the seven values as given; any ring may be
 * null and becomes the header's.  Null when memory runs out (the rings then
 * stay with the caller). */
KS_API KS_XSS_HEADER *ks_bld_xss_Hsegs(struct ks_surface *srfA, struct ks_surface *srfB,
                                       double eps, double ftol, ks_xss_ptseg *pseg0,
                                       ks_xss_crvseg *cseg0, ks_xss_refpt *refpt0);

/* A point segment over the run xssd0 .. xssd1 of one ring of intersection
 * points, with the four side codes, linked before `before` or a ring of its
 * own.  The segment takes the point ring over.  Null when memory runs out. */
KS_API ks_xss_ptseg *ks_bld_xss_ptseg(ks_xss_ptseg *before, ks_xssd *xssd0, ks_xssd *xssd1,
                                      int lhsA, int rhsA, int lhsB, int rhsB);

/* A curve segment with its end vertex ids, the 3-D curve and the two
 * parameter-space curves (either may be null), the end tangency codes and
 * the side codes, linked before `before` or a ring of its own.  The segment
 * takes the curves over; when memory runs out it answers null and the
 * curves stay with the caller. */
KS_API ks_xss_crvseg *ks_bld_xss_crvseg(ks_xss_crvseg *before, int V_id0, int V_id1,
                                        struct ks_curve *crv, struct ks_curve *pcrvA,
                                        struct ks_curve *pcrvB, int tan0, int tan1, int lhsA,
                                        int rhsA, int lhsB, int rhsB);

/* Unlinks the segment from its ring (its neighbours are joined), frees its
 * ring of intersection points (through xssd0) and the segment, and nulls
 * *seg.  The rest of the ring must be held through another member. */
KS_API void ks_db_xss_ptseg(ks_xss_ptseg **seg);

/* ks_db_xss_ptseg on every segment of the ring; nulls the head. */
KS_API void ks_db_xss_ptsegl(ks_xss_ptseg **pseg0);

/* Frees every curve segment of the ring with its three curves; nulls the
 * head. */
KS_API void ks_db_xss_crvsegl(ks_xss_crvseg **cseg0);

/* Frees every reference point of the ring; nulls the head. */
KS_API void ks_db_xss_refptl(ks_xss_refpt **refpt0);

/* ks_db_Hsegs_contents, then frees the record itself as a plain block (not
 * through its class) and nulls the pointer. */
KS_API void ks_db_Hsegs(KS_XSS_HEADER **hsegs);

/* ------------------------------------------------------------ work records */

/* Starts a pipeline run: the bispan-pair record gets the surfaces and ftol of
 * the list header and eps; every ring, tree, cache and header pointer of it
 * is null.  The segment record gets the same surfaces, eps and ftol and
 * three empty rings; its class id is left as it was.  0; -1 (nothing
 * written) for a null argument. */
KS_API int ks_init_Hspsp_Hsegs(const KS_XSS_3D_HEADER *ssxh, double eps, ks_Hspsp *hspsp,
                               KS_XSS_HEADER *hsegs);

KS_END_DECLS

#endif
