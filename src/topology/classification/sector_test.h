/* Whether a curve leaving a vertex points into the corner between the two
 * boundary curves that meet there. */
#ifndef KS_BOOLEAN_SECTOR_TEST_H
#define KS_BOOLEAN_SECTOR_TEST_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Whether curve A, leaving a vertex, points into the wedge between B0, the
 * boundary curve arriving at the vertex, and B1, the one leaving it: the
 * region to the left of B0 then B1 (the inside of a counter-clockwise loop)
 * turning about N.
 *
 * Each curve is any one-parameter object, taken at its parameter (tA, tB0,
 * tB1) from the side that touches the vertex.  A is taken leaving the
 * vertex: a_rev set runs it against its curve, and a_end tells that A (so
 * run) ends at the vertex rather than starting there.  b0_start is set when
 * the vertex is B0's start (B0 then arrives running backwards), b1_end when
 * it is B1's end (B1 then leaves running backwards).  The
 * curves are all 2-D (parameter-plane curves; N is then ignored and the
 * turn is about +z) or all 3-D, turning about N (any length; null means
 * +z), to which every 3-D tangent must be perpendicular within
 * min(KS_tol_ortho, 0.01) in the cosine.
 *
 * Where A runs along B0 or B1, or B0 and B1 leave the vertex along one
 * direction, the tie is broken by the curvatures about N: a curve turning
 * further to the left lies further inside.  Equal curvatures (to about
 * half the digits) make A coincide with that curve.
 *
 * Answers 1 inside (also when A coincides with B0 or B1: *on_b0, *on_b1 set
 * for the one or both it coincides with), 0 outside (both flags 0), -1 on
 * failure with *err:
 *   1 the curves differ in dimension, 2 the dimension is below 2, 3 above 3;
 *   11, 21, 31 no tangent of A, B0, B1 (evaluation failed or not finite);
 *   15, 25, 35 the 3-D tangent of A, B0, B1 is not perpendicular to N (also
 *       when N has no length or is not finite);
 *   113 no decision could be made.
 * *err is 0 otherwise.  The error hook is never called.  on_b0, on_b1 and
 * err may be null. */
KS_API int ks_eA_betw_eB0_eB1(int a_end, const double *N, int a_rev, double tA, ks_ob *A, int b0_start,
                              double tB0, ks_ob *B0, int b1_end, double tB1, ks_ob *B1, int *on_b0,
                              int *on_b1, int *err);

KS_END_DECLS

#endif
