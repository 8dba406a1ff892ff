/* Clean-up of toleranced curve/curve results and coincidence tests of two
 * splines.
 *
 * The three clean-up operations work on the ring of a KS_XCC_HEADER
 * (crossing_ring.h) after or instead of ks_x_crv_crv_eps: ks_clean_Hcc_eps1
 * drops the inner records of overlap pieces, ks_improve_Hcc moves records
 * that lie apart toward true closest pairs, and ks_clean_Hcc_eps2 settles a
 * ring that holds close records and sample records farther than eps apart.
 * The coincidence tests decide whether two splines are one curve within a
 * tolerance, running the toleranced intersection on the two splines wrapped
 * in temporary curves (the splines' ring links are restored afterwards; the
 * splines' cached boxes, forms and span cursors may be filled in). */
#ifndef KS_CURVE_INTERSECT_CROSSING_CLEANUP_H
#define KS_CURVE_INTERSECT_CROSSING_CLEANUP_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Removes every record other than the first and the last that lies inside
 * an overlap piece: from and to both 0, s farther than KS_tol_knot from the
 * ends of crvA's domain and t from the ends of crvB's, the next record with
 * from 0 and the previous one with to 0, both with their md flags set.
 * Nothing for a null header or a ring of fewer than three records. */
KS_API void ks_clean_Hcc_eps1(KS_XCC_HEADER *header);

/* Moves each record whose dist exceeds KS_tol_dist toward a closest pair:
 * A is projected onto crvB's first spline and that point back onto crvA's
 * first spline; the record takes the new pair when it lies closer, and is
 * worked on again while a pass gains at least a quarter of the distance.  A
 * projection that fails (refused work memory, a spline beyond the
 * closest-point limits) leaves the record as it was. */
KS_API void ks_improve_Hcc(KS_XCC_HEADER *header);

/* Sorts the ring, merges records that are the same point, decides from and
 * to from the distances of the neighbouring records, removes every record
 * farther than the header's eps (taken as KS_tol_dist when smaller, not
 * stored; ccxd0 NULL when no record remains) and fills the remaining flags
 * with ks_ccxd_prop.  *err: 0; 1 from ks_ccxd_prop (a record whose curve
 * direction vanishes); 2 a missing curve or current spline or an
 * eps that is not finite (nothing changed).  A ring of fewer than two
 * records is left as it is. */
KS_API void ks_clean_Hcc_eps2(KS_XCC_HEADER *header, int *err);

/* 1 when the splines A and B are one curve within eps running the same way,
 * -1 when they run opposite ways, 0 when they are not one curve (eps below
 * KS_tol_dist counts as KS_tol_dist).  *err: 0; the code of the toleranced
 * intersection when it fails (1 to 4, as ks_x_crv_crv_eps); 1 a null spline
 * or an eps that is not finite; 4 splines of different dimensions or of a
 * dimension other than 2 or 3; 5 the closest point on B could not be found
 * (refused work memory or a spline beyond the closest-point limits).  The
 * result is 0 whenever *err is set. */
KS_API int ks_bs_eq_dir_eps(ks_spline *A, ks_spline *B, double eps, int *err);

/* As ks_bs_eq_dir_eps with the tolerance tol; *maxd (may be null) receives
 * the largest deviation met: the mid-point and end distances as they are
 * measured, and the dist of every record examined with an md flag set.  It
 * keeps the largest value reached also when the result is 0. */
KS_API int ks_bs_bs_max_d(ks_spline *A, ks_spline *B, double tol, double *maxd, int *err);

KS_END_DECLS

#endif
