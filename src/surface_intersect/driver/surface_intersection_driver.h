/* Intersection of two surfaces into 3D curves, isolated points and the
 * curves that bound regions where they coincide. */
#ifndef KS_SURFACE_INTERSECT_SURFACE_INTERSECTION_DRIVER_H
#define KS_SURFACE_INTERSECT_SURFACE_INTERSECTION_DRIVER_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Intersects the header's srfA and srfB and appends to its lists: x_crvs
 * the intersection curves, x_pts isolated points, x_crvs_ov overlap
 * boundaries.  Nothing happens for a null header, srfA == srfB or eps < 0;
 * any other eps only lets the call run: the work is done with KS_tol_dist.
 * A header whose srfA or srfB is null is a bad argument: *err set to 1
 * (when still 0), the lists left as they are.
 * opt is not used; fitopt goes to the fitting of point segments.  Closed
 * forms first, then two surfaces in one plane, then the general pipeline;
 * at the end the curves of x_crvs and of x_crvs_ov are regrouped into one
 * curve per chain of splines.  *err set when a stage failed: what closed
 * forms appended before stays, and when only the regrouping failed the
 * curves stay as they were found. */
KS_API void ks_x_srf_srf_eps(KS_XSS_3D_HEADER *ssxh, double eps, int opt, int fitopt,
                             int *err);

/* The general pipeline with tolerance tol: bispan trees, edge points,
 * distribution, resolution into point segments, fitting, free-edge
 * reference points; the curves are copied into the header and, when there
 * are reference points, x_pts is replaced by them.  The work records are
 * freed on every exit.  Nothing for a null header; a header without both
 * surfaces sets *err to 1 (when still 0). */
KS_API void ks_x_srfsrf_eps(KS_XSS_3D_HEADER *ssxh, double tol, int opt, int fitopt,
                            int *err);

/* 1 when the boxes meet, srfA is planar within KS_tol_dist and srfB lies in
 * its plane: the overlap curves were then made (whatever they found).  0
 * otherwise, also for a null header. */
KS_API int ks_xss_plnr_ovl(KS_XSS_3D_HEADER *ssxh, double tol, int *err);

/* Adds to hsegs->refpt0 the inactive points of span pairs on a free
 * (open, not singular) domain edge of either surface where the surfaces
 * cross (|nA.nB| < 0.999) within hsegs->eps away from every traced point;
 * of two such points within eps the nearer pair of surface points stays.
 * Memory refused drops the point. */
KS_API void ks_xss_near_pts(KS_XSS_HEADER *hsegs, ks_Hspsp *hspsp);

/* Moves (copy 0: the segment's crv is nulled) or copies the 3D curves of
 * hsegs->cseg0 into the header: to x_crvs_ov when a side code is 10 or
 * -10, else to x_crvs.  With reference points, x_pts is replaced by a new
 * three-dimensional list of their Va. */
KS_API void ks_xss_extr_seg_cvs_pts(KS_XSS_3D_HEADER *ssxh, KS_XSS_HEADER *hsegs, int copy);

KS_END_DECLS

#endif
