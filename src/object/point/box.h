/* Min/max boxes: the axis-aligned bounding box every geometric object caches.
 *
 * A box is two separately allocated arrays of d doubles, min and max.  The
 * dimension d is not stored: every function takes it from the caller.  A box
 * is empty or stale when min[0] > max[0]; a new box is built in that state
 * (every min 1, every max -1), and classes put their cached box back into it
 * when the object changes, so the next ks_box computes it again.
 *
 * Box file record, inside a class body: int d, then d doubles of min, then d
 * doubles of max, all big-endian; d = 0 stands for "no box" and is followed by
 * nothing.
 *
 * The tests and measures do not check for null boxes or null arrays unless
 * their description says so. */
#ifndef KS_OBJECT_BOX_H
#define KS_OBJECT_BOX_H

#include <stdio.h>
#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

typedef struct ks_mmbox {
    double *min;
    double *max;
} ks_mmbox;

/* Largest dimension ks_box_read accepts from a stream.  Boxes are 2-D to 4-D
 * in practice; a larger count in a file is treated as corrupt data rather
 * than as a request to allocate that much. */
#define KS_BOX_MAX_DIM 64

/* ------------------------------------------------------ building and freeing */

/* A new empty box (min all 1, max all -1); null for d <= 0 or when memory
 * runs out. */
KS_API ks_mmbox *ks_bld_mmbox(int d);
/* Frees both arrays and the record and nulls *box; nothing for a null
 * address or a null box. */
KS_API void ks_db_mmbox(ks_mmbox **box, int d);
/* Must not be called: prints a warning on standard output and returns what
 * the print returned.  Sets nothing. */
KS_API int ks_set_box_init(void);

/* ---------------------------------------- copying, joining and meeting boxes */
/* Output boxes must exist with arrays of d doubles; an output may be one of
 * the inputs. */

/* out = A; nothing when either is null. */
KS_API void ks_box_copy(const ks_mmbox *A, ks_mmbox *out, int d);
/* out = the smallest box containing A and B; a null A or B gives a copy of
 * the other; both null or a null out: nothing. */
KS_API void ks_box_box_join(const ks_mmbox *A, const ks_mmbox *B, ks_mmbox *out, int d);
/* out = the smallest box containing A and the point P; a null A gives the
 * box min = max = P, a null P a copy of A; both null or a null out: nothing. */
KS_API void ks_box_V_join(const ks_mmbox *A, const double *P, ks_mmbox *out, int d);
/* 1 when A and B meet, with out (when not null) set to their intersection;
 * 0 when they do not (out then keeps the coordinates already written) or
 * when A or B is null; 1 for d <= 0. */
KS_API int ks_box_box_meet(const ks_mmbox *A, const ks_mmbox *B, ks_mmbox *out, int d);
/* Sets the 3-D box of an assembly to the join of its parts' boxes.  Nothing
 * for a null assembly or one without parts. */
KS_API void ks_set_box_assy(ks_ob *assembly);

/* ---------------------------------------------------- point and box tests */

/* 1 when min[i] <= P[i] <= max[i] in every coordinate (no tolerance), else 0;
 * 1 for d <= 0. */
KS_API int ks_box_Vin(const double *P, const ks_mmbox *box, int d);
/* 1 when A and B overlap once widened by eps: B.min[i] - A.max[i] <= eps and
 * A.min[i] - B.max[i] <= eps for every i; else 0; 1 for d <= 0. */
KS_API int ks_box_Xover(const ks_mmbox *A, const ks_mmbox *B, double eps, int d);
/* 1 when A lies inside B (B.min <= A.min and A.max <= B.max), else 0; 1 for
 * d <= 0. */
KS_API int ks_box_Xin(const ks_mmbox *A, const ks_mmbox *B, int d);
/* 1 when the min corners and the max corners are each within eps in the L1
 * measure, else 0. */
KS_API int ks_box_Xeq(const ks_mmbox *A, const ks_mmbox *B, double eps, int d);
/* 1 when the squared distance from P to the box is at most eps2, else 0. */
KS_API int ks_box_pt_eps2(const ks_mmbox *box, const double *P, double eps2, int d);
/* 1 when the plane through P with normal N meets the 3-D box widened by eps,
 * else 0.  N need not be a unit vector; with a unit N, eps is a distance. */
KS_API int ks_q_box_x_pln(const double *P, const double *N, const ks_mmbox *box, double eps);
/* 1 when the segment P0 P1 may meet the box widened by eps, 0 when it cannot;
 * 1 for d <= 0. */
KS_API int ks_q_box_line(const ks_mmbox *box, const double *P0, const double *P1, int d,
                         double eps);

/* ---------------------------------------------------------------- distances */

/* Least squared distance from P to the box (0 inside); 0 for d <= 0. */
KS_API double ks_box_Vld2(const ks_mmbox *box, const double *P, int d);
/* Least squared distance between two boxes (0 when they meet); 0 for d <= 0. */
KS_API double ks_box_Xld2(const ks_mmbox *A, const ks_mmbox *B, int d);
/* Greatest squared distance between a point of A and a point of B; 0 for
 * d <= 0. */
KS_API double ks_box_Xgd2(const ks_mmbox *A, const ks_mmbox *B, int d);
/* For d = 2 or 3: writes into out the corner of the box farthest from P.
 * Corners are visited with the first coordinate outermost, max before min in
 * each coordinate; on ties the first visited wins.  When every corner
 * coincides with P, out is left unwritten.  Other d: nothing. */
KS_API void ks_box_vtx_pt_max(const ks_mmbox *box, const double *P, double *out, int d);
/* out = (min + max) / 2. */
KS_API void ks_pt_mid_box(const ks_mmbox *box, double *out, int d);

/* --------------------------------------------------------------------- maps */

/* Adds V to min and max.  -1 for a null box, a null V, d <= 0 or a missing
 * array; else 0. */
KS_API int ks_tr_box_trn(ks_mmbox *box, const double *V, int d);
/* Scales the box about P by s: each bound b becomes s*b + (1 - s)*P.  For
 * negative s the images of min and max change roles, so an ordered box stays
 * ordered and an empty one stays empty.  -1 for a null box, a null P, d <= 0
 * or a missing array; else 0. */
KS_API int ks_tr_box_scl(ks_mmbox *box, const double *P, double s, int d);

/* ---------------------------------------------- helpers of class operations */

/* 0 for a valid or null box; 1 for d < 0; d = 0: 2 when min is present, 3
 * when max is present; d > 0: 4 when min is missing, 5 when max is missing,
 * 6 when min[i] > max[i] for some i (so an empty box fails). */
KS_API int ks_box_check(const ks_mmbox *box, int d);
/* 0 when either box is null, d = 0, or the boxes agree; 3 for d < 0; else,
 * with tol2 = 1e-4 * |A.max - A.min|^2, 4 when the min corners are farther
 * apart than that (squared distance), 5 when the max corners are. */
KS_API int ks_box_compare(const ks_mmbox *A, const ks_mmbox *B, int d);
/* Bytes held by the box: the record plus 8*d for each array present; 0 for a
 * null box.  A negative d counts as 0. */
KS_API long ks_box_size(const ks_mmbox *box, int d);
/* Prints the box through the print hook; returns 0. */
KS_API int ks_box_print(const ks_mmbox *box, int d);
/* Writes the box file record; d is written as 0 (and nothing follows) when
 * d < 0, the box is null or an array is missing.  -1 for a null stream, a
 * short write, or corners that are not finite (nothing is written then),
 * else 0. */
KS_API int ks_box_write(const ks_mmbox *box, int d, FILE *stream);
/* Reads a box file record; null for a null stream, a failed or short read,
 * d <= 0 (no box), d > KS_BOX_MAX_DIM or corners that are not finite.  The
 * caller owns the box. */
KS_API ks_mmbox *ks_box_read(FILE *stream);
/* Reads the box record that ends an object body of dimension dim: 0 with
 * *out null for a record of an absent box, 0 with *out a new box for a
 * record of dimension dim, -1 (nothing allocated) for a short read, corners
 * that are not finite, or a record of any other dimension, which the body
 * could not use. */
KS_API int ks_box_read_dim(FILE *stream, int dim, ks_mmbox **out);

KS_END_DECLS

#endif
