/* Surface through curves and a point: a bicubic surface fitted to samples
 * of curves (or trimming edges) and pulled towards one extra point, and the
 * per-span sample counts by length that the point-set constructions share. */
#ifndef KS_FIT_POINT_SETS_CURVE_SET_SURFACE_H
#define KS_FIT_POINT_SETS_CURVE_SET_SURFACE_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Sample counts by length along obj, a KS_CURVE or a single KS_SPLINE: one
 * int per span of positive length (spans with equal knots are skipped), in
 * the order of the curve's splines and of the spans within each, each
 * trunc(density * L) raised to the minimum, where L is the span's arc
 * length (ks_len_sp with tolerance 0.1; 1.0 when that reports an error) and
 * the minimum is 6 for a spline of degree below 3 and twice the degree
 * otherwise.  A count that does not fit an int is capped at INT_MAX / 2.
 * The new array, allocated through ks_al_mem with *n ints (null when *n is
 * 0), goes to *counts; the caller frees it with ks_dal_mem and that size.
 * Answers 0; 1, with *n 0 and *counts null, for a null argument, an object
 * that is neither a curve nor a spline, a density that is not finite or is
 * negative, or when memory runs out. */
KS_API int pset_crv_sample_counts(ks_ob *obj, double density, int *n, int **counts);

/* A bicubic surface that passes near the ncrvs curves crvs[] (each a
 * KS_CURVE, or a KS_TEDGE whose 3-D curve is used) and near the point P.
 * Each curve is sampled by length (density 5 per unit length, its start
 * point, then for each counted span its interior samples and its end); the
 * plane through the samples (margin 0.1, normal towards N when N is given)
 * is the parameter surface and, raised to degree 3, the start surface of
 * the face-from-boundary-and-shape fit of the sample sets (distance
 * tolerance tol) and of P as a set of its own (distances not tested), with
 * the given smoothing.
 *
 * Answers 0 with the new surface (owned by the caller) in *out; else *out
 * is null (when out is given) and the answer is 1 for ncrvs < 0, a null
 * crvs, P or out, or a P, N, tol or smoothing that is not finite; 2 for an
 * object that is neither a curve nor a trimming edge, a trimming edge
 * without 3-D curve, or a curve without splines or not of dimension 3 (all
 * objects are checked before anything is built); 3 when the plane through
 * the samples fails (ncrvs 0 among them), a sample cannot be evaluated, or
 * memory runs out before the fit; 4 when the fit reports an error; 5 when
 * it does not converge.  Everything built on the way is freed. */
KS_API int pset_psrf_from_crvs_pt(int ncrvs, ks_ob **crvs, const double *P, const double *N,
                                  double tol, double smoothing, ks_surface **out);

KS_END_DECLS

#endif
