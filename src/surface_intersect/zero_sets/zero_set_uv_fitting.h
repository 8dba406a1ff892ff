/* Fitting the zero lines of a derived surface function into 3-D curves with
 * their curves in the surface's parameter space.
 *
 * The twin of the 3-D fitter (zero_set_fitting.h): the same gathering and
 * resolution, then for every entry-to-exit pair a rational cubic 3-D span
 * and beside it a uv span (a line or a rational quadratic) on the same
 * parameters, each refined by halving until it passes its own acceptance
 * test.  A piece is described by a quadratic-fit record ks_fqd bound to the
 * two roots (surface-A uv members only), which also carries the piece's 3-D
 * type and uv type.  Each point segment gives a curve segment of a
 * KS_XSS_HEADER holding the 3-D curve and, as pcrvA, the uv curve.
 *
 * The middle-point search here keeps no state of its own; the zero-set grid
 * still makes a zero-set computation non-reentrant. */
#ifndef KS_SURFACE_INTERSECT_ZERO_SET_UV_FITTING_H
#define KS_SURFACE_INTERSECT_ZERO_SET_UV_FITTING_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/zero_sets/zero_set_fitting.h"
#include "surface_intersect/curves/quadratic_piece_data.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* The zero-set engine with parameter-space curves on a zero-set header
 * (srfA the derivation record, srfB the homogeneous surface): gathering,
 * resolution, ks_zero2_fit, release of the grid, always in this order;
 * when gathering or resolution fails nothing is fitted and *err is set (2
 * unless already set).  Nothing for a null header or one without both. */
KS_API void ks_srf_zero2_eps(KS_XSS_HEADER *zh, int fitflag, int *err);

/* As ks_zero_fit; each curve segment carries the uv curve as pcrvA (pcrvB
 * null).  A segment whose 3-D or uv curve is missing is dropped with both
 * curves deleted; on an error both curves of the failing segment are
 * deleted and the fit stops (segments made before stay). */
KS_API int ks_zero2_fit(KS_XSS_HEADER *zh, int fitflag, int *err);

/* The 3-D curve (dimension 3) and uv curve (dimension 2) of one point
 * segment, each made when it has a piece (merged, form marked not
 * computed).  1 only when both exist; what was made is left in *crv3d and
 * *crv2d either way (null when none). */
KS_API int ks_zero2_fit_cvseg(KS_XSS_HEADER *zh, double tol, struct ks_curve **crv3d,
                              struct ks_curve **crv2d, ks_xss_ptseg *pseg, int fitflag,
                              int *err);

/* The 3-D spline and the uv spline of the chain from x0 to x1: 1 with both
 * in *bs3d and *bs2d; 0 with both null (nothing left behind) when a piece
 * fails or on an error. */
KS_API int ks_zero2_fit_bs_to_spsp(struct ks_surface *srf, ks_xssd *x0, ks_xssd *x1, double tol,
                                   int fitflag, ks_spline **bs3d, ks_spline **bs2d, int *err);

/* The first 3-D span of a piece (as ks_zero_bs_init, middle point by
 * ks_zero2_Qm_set without a guide, type by ks_fqd_qtype). */
KS_API ks_spline *ks_zero2_bs_init(ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, double tol,
                                   int *err);

/* Appends the piece's 3-D span (as ks_zero_bs_ext); 0 only when the middle
 * point is not found or the spline cannot take the span. */
KS_API int ks_zero2_bs_ext(ks_spline *bs, ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, double tol,
                           int *err);

/* Refines the 3-D span at bs3d's cursor and the uv span at pbs's cursor of
 * one piece; a (b) non-zero says the 3-D (uv) span already fits.  1 when
 * both fit (also -1: a middle point along the uv curve was not found, the
 * spans stay as they are); 0 past depth 16, when a span cannot be refined,
 * or on an error.  Start with depth 0. */
KS_API int ks_zero2_bs_fit(int depth, ks_spline *bs3d, int a, ks_spline *pbs, int b,
                           ks_srfd *drv, ks_srfd *sd, double tol, ks_fqd *fqd, int *err);

/* One refinement step of the 3-D span at bs3d's cursor for a piece of 3-D
 * type `type` with halves left and right: middle points and types of both
 * halves (also their uv types); a straight piece is made straight and
 * answers 1; a conic piece that passes within 0.8 tol of both halves'
 * middles answers 1; otherwise the span is split (0).  -1 when a middle
 * point is missing or on an error. */
KS_API int ks_zero2_bs_refine(ks_spline *bs3d, int type, ks_fqd *left, ks_fqd *right,
                              ks_srfd *drv, ks_srfd *sd, double tol, int *err);

/* One refinement step of the uv span at pbs's cursor: with a set and both
 * halves of non-zero uv type, 1 when the span's image crosses the planes
 * through both halves' middles (normal their tangents) close to them;
 * otherwise the span is split at the piece's middle into two rational
 * quadratic spans (0).  -1 when the span is not a rational quadratic span
 * that can be split, or on an error. */
KS_API int ks_zero2_pbs_refine(ks_spline *pbs, int a, ks_fqd *left, ks_fqd *right, ks_srfd *sd,
                               int *err);

/* The first uv span of a piece (dimension 2, on [t0, t1]): a line for a
 * straight piece, else a rational quadratic (the conic through the middle
 * point for a one-arc piece, the middle point as control point otherwise).
 * Null on an error or when memory runs out (*err set). */
KS_API ks_spline *ks_zero2_pbs_init(ks_fqd *fqd, int *err);

/* The middle point of a piece: fractions 1/2, 1/4, 1/8, 1/16 of the piece;
 * with a guide uv spline the search runs square to it from its point at
 * the fraction's parameter, else along the gradient from the uv Hermite
 * estimate.  1 with Pm, Tm, uvm, duvm and tm written; 0 when no try gives a
 * point apart from the ends.  No search direction: reported (routine 4812,
 * kind 904), 0 with *err set; a tangent that cannot be normalised: 0 with
 * *err set. */
KS_API int ks_zero2_Qm_set(ks_srfd *drv, ks_srfd *sd, ks_fqd *fqd, ks_spline *guide, int *err);

/* Binds the ends of the record to the roots (3-D point and tangent, and the
 * surface-A uv and uv direction); the surface-B uv members null. */
KS_API void ks_zero2_fqd_init(ks_xssd *x0, ks_xssd *x1, ks_fqd *fqd);

/* Halves the record at its middle, carrying the uv members of both
 * surfaces; the halves' middle members are left null, their types 0. */
KS_API void ks_zero2_fqd_spl(const ks_fqd *fqd, ks_fqd *left, ks_fqd *right);

KS_END_DECLS

#endif
