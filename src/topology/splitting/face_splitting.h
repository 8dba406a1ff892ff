/* Face splitting along curves: a curve (3-D, uv or both) is cut at its
 * tangent kinks, every kink-free piece is imprinted on the face as new
 * trimming edges and the face is split along them.  Variants split a ring
 * of faces, apply a list of curve pairs in turn, take curve lists in 3-D or
 * uv, split a face living in its own parameter plane, and find the
 * orientation of a closed 2-D curve.
 *
 * Results are those of ks_f_split_tedl_t: the number of new faces (also in
 * *nnew), -1 when nothing changed (no new face and no slot), -2 on an error
 * with *err set.  Output addresses may be null.  New faces follow the split
 * face in its ring; the split face keeps the region left of each new edge.
 * Failures of imprinting (a piece that cannot be mapped, a division at a
 * kink that fails) drop the affected pieces without a result code. */
#ifndef KS_TOPOLOGY_FACE_SPLITTING_H
#define KS_TOPOLOGY_FACE_SPLITTING_H

#include "core/api.h"
#include "object/topology/topology_records.h"
#include "topology/records/two_curve_lists.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_crvs_list;

/* Splits face along the 3-D curve crv, the uv curve pcrv, or both (same
 * parametrisation); the inputs are not changed.  shrink non-zero trims the
 * new faces' surfaces to their outer loops; tol is the 3-D tolerance; mode
 * is the keep-3-D switch of the imprinting.  A curve whose splines are not
 * joined is imprinted spline by spline.  -1 also when both curves are null,
 * when the two curves have different numbers of splines while one of them
 * is broken, and when no piece could be imprinted. */
KS_API int ks_f_split_t(ks_face *face, struct ks_curve *crv, struct ks_curve *pcrv, int shrink,
                        double tol, int mode, int *nnew, int *nslot, int *err);

/* ks_f_split_t with shrink 1. */
KS_API int ks_f_split(ks_face *face, struct ks_curve *crv, struct ks_curve *pcrv, double tol,
                      int mode, int *nnew, int *nslot, int *err);

/* Splits a face that lives in its own parameter plane along the uv curve
 * pcrv; the new edges' 3-D curves are the uv pieces with third coordinate
 * 0.  -1 for a null face or curve. */
KS_API int ks_f_2Dsplit(ks_face *face, struct ks_curve *pcrv, int shrink, double tol, int *nnew,
                        int *nslot, int *err);

/* ks_f_split_t without shrinking on every face of the ring that starts at
 * face (faces made by the splits are not visited); totals in *nnew and
 * *nslot.  -2 as soon as one split sets *err; else the total of new faces,
 * or -1 when both totals are 0. */
KS_API int ks_flist_split(ks_face *face, struct ks_curve *crv, struct ks_curve *pcrv, double tol,
                          int mode, int *nnew, int *nslot, int *err);

/* Splits face, and the faces split off it, along every entry (uv curve, 3-D
 * curve) of the two-curve list in order.  -1 for a null face or list, -2
 * when an entry sets *err (the entries after it are not used), else *nnew,
 * or -1 when nothing changed. */
KS_API int ks_f_split_2crvl(ks_face *face, ks_2crvl *list, double tol, int *nnew, int *err);

/* Projects the curves of crvs onto the face's surface (mode: keep the 3-D
 * pieces) and splits with ks_f_split_2crvl.  -2 when the projection
 * reports a failure (its code in *err), -1 when it gives no pairs. */
KS_API int ks_f_split_3dcrvl(ks_face *face, struct ks_crvs_list *crvs, double tol, int mode,
                             int *nnew, int *err);

/* The same for uv curves; the list's curves are split at their tangent
 * breaks in place. */
KS_API int ks_f_split_2dcrvl(ks_face *face, struct ks_crvs_list *crvs, double tol, int *nnew,
                             int *err);

/* For a closed 2-D curve: 1 when it runs counter-clockwise, 0 clockwise, 2
 * undecided.  P (2 doubles) receives a point on the curve's left side
 * (inside a counter-clockwise curve, outside a clockwise one), or the
 * middle of the curve's box when undecided. */
KS_API int ks_crv_pt_and_ori(struct ks_curve *crv, double *P);

KS_END_DECLS

#endif
