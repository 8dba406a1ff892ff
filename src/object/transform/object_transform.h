/* Point maps applied in place to the control points of splines, curves, the
 * 3-D edges of boundaries, surfaces, faces and shells, with the objects'
 * cached boxes brought up to date afterwards.
 *
 * A point map receives a scratch point of three coordinates (four places)
 * holding the object's first d coordinates of a control point in Euclidean
 * form (the third 0 for a 2-D object) and replaces it in place; the first d
 * coordinates are then stored back.  Objects of dimension 1 to 3 are mapped;
 * others are left alone.
 *
 * The box map decides what happens to each cached box after the mapping: a
 * null box map marks it stale, so the next ks_box recomputes it; a box map
 * equal to the point map (KS_TR_BOX_AS_POINT(fn)) maps both corners like
 * points, which is exact for translations and non-negative scale factors;
 * any other box map is called with the box and the context. */
#ifndef KS_OBJECT_TRANSFORM_OBJECT_TRANSFORM_H
#define KS_OBJECT_TRANSFORM_OBJECT_TRANSFORM_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A point map: replaces the point P in place; its result is not used. */
typedef int (*ks_tr_pt_fn)(double *P, void *ctx);
/* A box map: updates the box in place; its result is not used. */
typedef int (*ks_tr_box_fn)(ks_mmbox *box, void *ctx);

/* The box map that stands for "map the corners with the point map". */
#define KS_TR_BOX_AS_POINT(fn) ((ks_tr_box_fn)(fn))

/* Context of the standard point maps: the dimension and the map's data. */
typedef struct ks_tr_ctx {
    int d;
    const void *data;
} ks_tr_ctx;

/* P <- P + V, V the context's data (d doubles). */
KS_API int ks_tr_pt_trn(double *P, void *ctx);
/* P[i] <- S[i] * P[i] for i < d, S the context's data. */
KS_API int ks_tr_pt_scl(double *P, void *ctx);
/* P <- M (P, 1), M the context's data: a homogeneous (d + 1) x (d + 1)
 * matrix given as d + 1 row pointers (double **). */
KS_API int ks_tr_pt_rot(double *P, void *ctx);
/* Projection onto the plane through Q with unit normal N: the whole context
 * is the six doubles Q, N; P <- P + ((Q - P) . N) N in 3-D. */
KS_API int ks_tr_pt_pln(double *P, void *ctx);

/* Maps the max corner, then the min corner, in place with fn (the corners
 * are handed over as they are, so they must have the places fn writes); the
 * corners are not reordered.  Nothing for a null box. */
KS_API void ks_tr_mmbox(ks_mmbox *box, ks_tr_pt_fn fn, void *ctx);

/* The walkers; each does nothing for a null object. */
KS_API void ks_tr_bs(ks_spline *spline, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);
KS_API void ks_tr_crv(ks_curve *curve, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);
/* Maps the 3-D edge curve of each trimming edge of the loop that holds one
 * (of two twins only one holds the shared curve, so it moves once); the
 * parameter-plane curves and the loop's box are not touched. */
KS_API void ks_tr_bnd(ks_boundary *bnd, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);
KS_API void ks_tr_srf(ks_surface *srf, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);
KS_API void ks_tr_face(ks_face *face, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);
KS_API void ks_tr_sh(ks_shell *shell, ks_tr_pt_fn fn, void *ctx, ks_tr_box_fn box_fn);

/* Convenience forms: the context is built from the object's dimension (3
 * for a shell).  Translations and scalings map the boxes too; rotations and
 * projections leave them stale. */
KS_API void ks_tr_bs_trn(ks_spline *spline, const double *V);
KS_API void ks_tr_bs_scl(ks_spline *spline, const double *S);
KS_API void ks_tr_crv_scl(ks_curve *curve, const double *S);
KS_API void ks_tr_srf_scl(ks_surface *srf, const double *S);
KS_API void ks_tr_sh_trn(ks_shell *shell, const double *V);
KS_API void ks_tr_srf_rot(ks_surface *srf, double **M);
KS_API void ks_tr_bs_pln(ks_spline *spline, const double *Q, const double *N);
KS_API void ks_tr_crv_pln(ks_curve *curve, const double *Q, const double *N);

KS_END_DECLS

#endif
