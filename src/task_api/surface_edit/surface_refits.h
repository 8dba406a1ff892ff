/* Surface refits and surface skeletons at the task level.
 *
 * Hosts that need a simpler, non-rational or uniformly knotted replacement
 * of a surface build skeletons (knot structure set, control points left to
 * a fitter), respace knots, remove knots within a tolerance, or sample the
 * surface (0.5 / sqrt(tolerance) samples per unit length) and fit a new
 * surface to the samples.  Every output is a new object owned by the
 * caller; the input is never changed.  The sides of a domain are numbered
 * 0 v-min, 1 u-max, 2 v-max, 3 u-min. */
#ifndef KS_TASK_API_SURFACE_REFITS_H
#define KS_TASK_API_SURFACE_REFITS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A spline of the input's dimension, degree, rationality and form with one
 * simple knot per distinct knot value of the input's domain (its empty
 * spans dropped; a periodic spline's knots beyond the ends continued
 * periodically); control points zero.  0; -1 null argument; -2 the spline
 * could not be made. */
KS_API int KSI_buildSplineWithSimpleKnots(ks_spline *spline, ks_spline **out);
/* A non-rational 3D surface of nu x nv spans, degrees mu, mv and the given
 * forms, knots 0, 1, ..., n each way; control points zero.  0 (*out null
 * when it could not be made). */
KS_API int KSI_buildUniformSurface(int nu, int nv, int mu, int mv, int formu, int formv,
                                   ks_surface **out);
/* A non-rational 3D surface whose u (v) structure is that of the iso-curve
 * at the first v (u) knot, with simple knots on the iso-curve's distinct
 * values, or with uniform knots over its domain when uniform is set.  0
 * (*out null when it could not be made). */
KS_API int KSI_buildNonRationalSurface(ks_surface *surface, int uniform, ks_surface **out);
/* A one-patch clamped surface gives a bi-Bezier patch of its degrees,
 * dimension, forms and type on its domain; any other a non-rational
 * surface of its dimension, type, degrees, spans, forms and knots.  Pole
 * flags copied.  0 (*out null when it could not be made). */
KS_API int KSI_buildSurfaceToMatch(ks_surface *surface, ks_surface **out);
/* A copy whose knots in u (in_u set) and v (in_v set) are respaced evenly
 * over the domain, knots within the task-level knot tolerance of each other
 * staying together; control points unchanged.  0 (*out null when the copy
 * could not be made). */
KS_API int KSI_forceUniformSurface(ks_surface *surface, int in_u, int in_v, ks_surface **out);
/* A copy with every interior knot of the given directions (0 u, 1 v, 2
 * both) removed whose removal deviates less than tolerance.  0; -1 the
 * removal failed (or no copy; *out null). */
KS_API int KSI_refitSurfaceReduce(ks_surface *surface, int direction, double tolerance,
                                  ks_surface **out);
/* The kernel's simple-knot refit called with (surface, tolerance, b, a,
 * out); its answer. */
KS_API int KSI_refitSurfaceNoMults(ks_surface *surface, double tolerance, int a, int b,
                                   ks_surface **out);
/* A non-rational surface fitted to surface within tolerance.  0; -1 the
 * fit failed or gave nothing. */
KS_API int KSI_refitSurfaceToTolerance(ks_surface *surface, double tolerance, ks_surface **out);
/* surface sampled and fitted on the knot structure of template (one
 * fitting round), the result on template's domain.  0; 1 a bad argument
 * (a null or empty surface, a surface that is not three-dimensional, a
 * tolerance not above 0); or the fitter's code with nothing handed out. */
KS_API int KSI_refitSurfaceMatch(ks_surface *surface, ks_surface *templ, double tolerance,
                                 ks_surface **out);
/* surface sampled and fitted from the start of KSI_buildNonRationalSurface
 * (up to 20 rounds; uniform: spans split evenly), with corners set also
 * meeting the four corner points and normals.  1 for a bad argument (as
 * for KSI_refitSurfaceMatch); else the fitter's code (0 on success). */
KS_API int KSI_refitSurfaceNonRational(ks_surface *surface, double tolerance, int uniform,
                                       int corners, ks_surface **out);
/* surface fitted on a uniform nu x nv span structure of degrees mu, mv:
 * poles kept, boundary curves fitted first and kept, then the interior
 * fitted to a grid of samples (mu by mv per span, both lowered together
 * while the grid exceeds 10000 points).  A direction whose span count is
 * the input's gets no further knots.  0; 1 a bad argument (as for
 * KSI_refitSurfaceMatch, or a span count or degree below 1) or a boundary
 * fit failed; else the fitter's code (nothing handed out). */
KS_API int KSI_refitSurfaceUniform(ks_surface *surface, int nu, int nv, int mu, int mv,
                                   double tolerance, ks_surface **out);

KS_END_DECLS

#endif
