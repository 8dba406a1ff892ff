/* Point tables of the closed-form face/face builders: the crossings of a
 * face pair as points, directions and vertex ids, the vertex ids of new
 * piece ends, and small numeric helpers shared by the builders.
 *
 * Tables are the caller's arrays; each filling routine takes the number of
 * entries they have room for (cap) and never writes past it: when a point
 * would need an entry beyond cap the routine stops and answers 1, the
 * entries written so far staying counted.  Two points are the same point
 * when their squared distance is below 1e-12 (1e-6 apart). */
#ifndef KS_BOOLEAN_CLOSED_FORMS_CROSSING_TABLES_H
#define KS_BOOLEAN_CLOSED_FORMS_CROSSING_TABLES_H

#include "topology/crossings/face_edge_records.h"
#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/curves/traced_curve_fit.h"

KS_BEGIN_DECLS

/* Unit normal N of srf at (u, v) (ks_eval_srf_0_n), negated when flip is
 * non-zero and the evaluation succeeded; answers the evaluator's result
 * (0 success). */
KS_API int ks_eval_srf_flipn(double u, double v, struct ks_surface *srf, int flip, double *N);

/* Appends the 3-D point of every crossing of pair to P at index *n, keeping
 * it (*n incremented) only when no point P[0] .. P[*n - 1] is the same
 * point.  0; 1 when a new point finds *n already at cap (stopped there).
 * Nothing for a null pair, table or count. */
KS_API int ks_pts_fAfBxd(ks_fAfBxd *pair, double (*P)[3], int *n, int cap);

/* Sets *n to 0, then for every crossing of pair in ring order writes its
 * point into P[*n], its direction into D[*n] (negated when the faces'
 * flipnorm flags differ) and its vertex id (face A's) into Vid[*n]; the
 * entry counts (*n incremented) only when its point is not the same as an
 * earlier entry's, so a repeated point is overwritten by the next crossing.
 * 0; 1 when an entry would go beyond cap (stopped there). */
KS_API int ks_list_PTVid(ks_fAfBxd *pair, double (*P)[3], double (*D)[3], int *Vid, int *n,
                         int cap);

/* Vertex ids *V_id0 and *V_id1 of the start and end of the piece given by
 * the point-and-tangent evaluator eval (data its argument) on [a, b]
 * (tangents negated when a > b): an end whose point is in the table P
 * (*n entries) takes that entry's id; otherwise *V_count is incremented,
 * its new value is the end's id, and point, tangent and id are appended to
 * P, D and Vid (*n incremented).  The start is looked up and added before
 * the end, so a piece whose ends coincide gets one id.  0; 1 when the
 * evaluator fails, a value is not finite or a new entry would go beyond
 * cap (ids then 0, entries made for the start stay). */
KS_API int ks_xff_Vid_calc(double a, double b, ks_pcrv_fn eval, void *data, double (*P)[3],
                           double (*D)[3], int *Vid, int *n, int cap, int *V_count, int *V_id0,
                           int *V_id1);

/* The largest of KS_tol_dist and the e_tol and pe_tol of X's teA and teB
 * (those present); KS_tol_dist for null. */
KS_API double ks_ffxd_dtol(const ks_ffxd *X);

/* Compacts the ascending array values[0 .. *n - 1]: the first value stays,
 * each later one only when it exceeds the last kept value by more than
 * 1e-7; *n becomes the number kept.  Nothing for null or *n <= 0. */
KS_API void ks_rem_dup_reals(double *values, int *n);

KS_END_DECLS

#endif
