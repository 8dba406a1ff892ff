/* Integrals of functions of (u, v) over the region a trimming boundary
 * encloses in its surface's parameter plane, and over whole trimmed faces.
 *
 * A boundary is integrated as a fan from a reference point R: each span of
 * its parameter-space curves B(t) sweeps the curved triangle
 * X(t, s) = (1 - s) R + s B(t), s in [0, 1], whose signed Jacobian is
 * s ((B_u - R_u) B'_v - (B_v - R_v) B'_u); outer loops run counter-clockwise
 * and holes clockwise, so holes subtract themselves.  A boundary that is an
 * axis-aligned rectangle is integrated over its box patch by patch instead.
 *
 * The integrand is smooth only patch by patch (its derivatives may jump on
 * the knot lines), so a boundary on a surface of several patches whose
 * control box crosses a knot line is integrated by Green's theorem in
 * strips: with F(u, v) the integral of the integrand from a base u0 (the
 * middle one of the knots inside the loop's box) to u at fixed v, the
 * region's integral is the loop
 * integral of F dv.  The inner integrals are cut at the knots between u0
 * and the loop's point, and the loop's spans at their crossings with the
 * knot lines (searched between four samples per degree of each span), so
 * that each piece integrated (ks_integ_fn3 in (t, s), 20 rows) is smooth.
 * The inner direction is v instead (minus the loop integral of G du) when
 * the loop's box holds fewer v knots than u knots.
 *
 * Each function writes the surface of the face (owning the boundary) to
 * *srf when srf is given, before integrating, so that the caller's data may
 * point at that slot.  Results: 0 when the totals meet the tolerances (error
 * <= absolute, or error <= |value| relative), 1 when not, 2 when the host
 * asked to stop.  A piece that misses its own share does not stop the
 * summation. */
#ifndef KS_QUERY_FACE_INTEGRALS_H
#define KS_QUERY_FACE_INTEGRALS_H

#include "core/api.h"
#include "eval/integration.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* 1 when some component c has err[c] > abs_tol[c] and
 * err[c] > |value[c]| rel_tol[c] (a NaN fails), else 0. */
KS_API int ks_vinteg_bad_tol(const double *value, const double *err, const double *abs_tol,
                             const double *rel_tol, int n);

/* The integral of fn over the boundary's region.  A rectangle boundary
 * (four one-span straight pcurves on the sides of its box, all counter-
 * clockwise or all clockwise) goes to the patch walk of ks_intgr_srf over its
 * box with the tolerances as given, negated when clockwise; a walk stopped
 * by a patch that did not converge answers 1.  Any other boundary is
 * integrated by the fan from the first control point of its first pcurve,
 * span by span (ks_integ_fn3, 2 variables, 20 rows), a positive absolute
 * tolerance shared out over the spans; the host's abort check is polled
 * before the first span and every tenth.  On a surface of several patches
 * a boundary whose control box crosses a knot line is integrated in strips
 * instead, each smooth piece given the absolute tolerance of its span in
 * proportion to its parameter length.  1 with zeros for a null boundary,
 * a trimming edge without a 2-D pcurve, a NaN tolerance, or a rectangle
 * boundary without surface. */
KS_API int ks_integ_bnd_rgn(ks_boundary *bnd, ks_box_integrand_fn fn, void *data,
                            struct ks_surface **srf, double abs_tol, double rel_tol,
                            double *value, double *err);

/* The same for an integrand of n components (at most KS_INTEG_MAX_COMPS);
 * the absolute tolerances are always shared out over the spans and the error
 * estimates summed in absolute value.  The result is ks_vinteg_bad_tol of the
 * sums (1 also for a stopped patch walk and the refusals above), or 2. */
KS_API int ks_vintgr_bndry_rgn(ks_boundary *bnd, ks_box_vintegrand_fn fn, void *data,
                               struct ks_surface **srf, const double *abs_tol,
                               const double *rel_tol, double *value, double *err, int n);

/* The integral of fn over the trimmed face: each boundary is integrated by
 * ks_integ_bnd_rgn (patch walk, fan or strips) with an even share of a
 * positive absolute tolerance and the results summed; with orient set and
 * the face's flipnorm set the value is negated.  1 when a boundary could
 * not be integrated (its share is then missing from the value) or the
 * totals miss the tolerances. */
KS_API int ks_integ_face(ks_face *face, ks_box_integrand_fn fn, void *data,
                         struct ks_surface **srf, double abs_tol, double rel_tol, int orient,
                         double *value, double *err);

/* The same for an integrand of n components (the absolute tolerances always
 * shared out over the boundaries). */
KS_API int ks_vintgr_face(ks_face *face, ks_box_vintegrand_fn fn, void *data,
                          struct ks_surface **srf, const double *abs_tol, const double *rel_tol,
                          int orient, double *value, double *err, int n);

KS_END_DECLS

#endif
