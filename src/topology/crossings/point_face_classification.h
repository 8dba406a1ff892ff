/* Whether a point belongs to a trimmed face: point in loop, point in face,
 * a point well inside a face, the fine classification of a surface point
 * against the face's trimming edges, and the nearest point of a face and of
 * a shell to a point in space.
 *
 * Every test works in the surface's parameter plane with upward and
 * axis-parallel rays through the pedges of the loops, which must be prepared
 * (mono = 1: every pedge spline monotone in u and in v). */
#ifndef KS_TOPOLOGY_POINT_FACE_CLASSIFICATION_H
#define KS_TOPOLOGY_POINT_FACE_CLASSIFICATION_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Codes of ks_act_pt_face. */
#define KS_ACT_IN_NEAR 1      /* inside, within tol of the nearest trimming edge */
#define KS_ACT_IN_FAR 2       /* inside, farther than tol (but measured) */
#define KS_ACT_IN_NONE 3      /* inside, no trimming edge near */
#define KS_ACT_OUT_NEAR (-1)  /* outside, within tol of the nearest trimming edge */
#define KS_ACT_OUT_FAR (-2)   /* outside, farther than tol */
#define KS_ACT_OUT_NONE (-3)  /* outside, no trimming edge near */
#define KS_ACT_UNDECIDED 4    /* on a loop as far as the parameter plane tells */
#define KS_ACT_NO_SURFACE (-4) /* the surface cannot be evaluated at the point */

/* The point (u, v) against the loop holding tedge te (any tedge of it).
 * outer non-zero: 1 inside the loop, 0 outside.  outer 0 (a hole): 1 outside
 * the loop (in the material around it), 0 inside.  -1 when the point lies on
 * the loop.  *flag becomes 1 when a ray solve was uncertain and is otherwise
 * left as it was.  A point outside the loop's box is answered without any
 * ray. */
KS_API int ks_q_uv_bnd(double u, double v, ks_tedge *te, int outer, int *flag);

/* The point against a ring of loops whose first member is the outer loop and
 * the rest holes: 1 in the material, 0 outside, negative on a loop.  A null
 * ring answers 1.  *flag is set to 0, then 1 when a ray solve was
 * uncertain. */
KS_API int ks_bnd_active(double u, double v, ks_boundary *bnd, int *flag);

/* ks_bnd_active on the face's loops. */
KS_API int ks_q_f_uv_act(ks_face *face, double u, double v, int *flag);

/* A point inside the face, in the middle (48 : 52) of an inside interval of
 * a u = const or v = const line whose squared length is at least m: 1 with
 * (*u, *v), 0 when none was found.  *flag 1 when a ray solve was uncertain.
 * 0 also when a crossing list cannot be allocated. */
KS_API int ks_uv_f_act(ks_face *face, double *u, double *v, double m, int *flag);

/* Classifies the surface point at uv against the face:
 *    1 inside, within tol of the nearest trimming edge
 *    2 inside, farther than tol from it (but near enough to measure)
 *    3 inside, no trimming edge near
 *   -1 outside, within tol of the nearest trimming edge
 *   -2 outside, farther than tol
 *   -3 outside, no trimming edge near
 *    4 undecided (on a loop as far as the parameter-plane test can tell)
 *   -4 the surface cannot be evaluated at uv
 * When a trimming edge was measured, *te is the nearest one, *t the
 * parameter of the nearest point of its 3-D curve, *tp the matching pedge
 * parameter, P that nearest point, and *dist the signed distance (positive
 * inside) within +-tol, else +-1.  Without a measurement *dist is 1 (code 3),
 * -1 (code -3) or 0 (code 4) and te, t, tp, P are left alone.
 * *flag: 0; 1 parameter-plane test undecided; 2 a point/tedge measurement
 * was uncertain; 3 a ray solve was uncertain.  Any output pointer except
 * code may be null. */
KS_API void ks_act_pt_face(ks_face *face, const double uv[2], double tol, int *code, double P[3],
                           ks_tedge **te, double *t, double *tp, double *dist, int *flag);

/* 1 with the parameters uv of the point of the trimmed face nearest to the
 * 3-D point P; 0 when none could be found. */
KS_API int ks_cls_pt_face(ks_face *face, const double P[3], double uv[2]);

/* The face of the shell nearest to P (*face, when it belongs to the shell,
 * is tried first) with its parameters uv, the 3-D point Q and the distance:
 * 1 when a face was found, 0 otherwise.  Stops at the first face found
 * within the distance tolerance. */
KS_API int ks_cls_pt_sh(ks_shell *shell, const double P[3], ks_face **face, double uv[2],
                        double Q[3], double *dist);

KS_END_DECLS

#endif
