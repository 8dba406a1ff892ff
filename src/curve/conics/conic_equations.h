/* Implicit equations of planar conics: a x^2 + b x y + c y^2 + d x + e y + f
 * = 0 in the x-y plane.  Conversions from the geometric description
 * (centre or vertex, axes, semi-axes or focal distance) to the six
 * coefficients and back, and the arc of an implicitly given conic between
 * two points as a spline.
 *
 * Points and axis vectors have dim coordinates (2 or 3); in three
 * dimensions the conic lies in the plane z = 0 and axis vectors have a zero
 * third component.  Kind codes: 0 none, 1 line, 2 parabola, 3 circle,
 * 4 ellipse, 5 hyperbola. */
#ifndef KS_CURVE_CONIC_EQUATIONS_H
#define KS_CURVE_CONIC_EQUATIONS_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Coefficients of the ellipse (hyp = 0) or hyperbola (hyp != 0) with centre
 * Z, semi-axis r1 along U1 and r2 along U2 (for the hyperbola U1 is the
 * transverse axis): r2^2 s1^2 + r1^2 s2^2 - r1^2 r2^2 (ellipse) or
 * -r2^2 s1^2 + r1^2 s2^2 + r1^2 r2^2 (hyperbola) with s1, s2 the coordinates
 * of X - Z along the unit axes.  Returns 0; 1 with all six coefficients 0
 * when |U1|, r1, |U2| or r2 is below KS_tol_dist, an input is not finite or
 * dim is not 2 or 3; 1 with the coefficients untouched when, after U1 and
 * U2 have been normalised in place, |U1.U2| > KS_tol_ortho. */
KS_API int ks_coef_ell_hyp(const double *Z, double *U1, double r1, double *U2, double r2,
                           int hyp, int dim, double *a, double *b, double *c, double *d,
                           double *e, double *f);

/* Coefficients of the parabola with vertex V, axis U (the side it opens
 * towards, normalised in place) and focal distance p.  All six are first
 * set to 0.  Returns 1 when |U| < KS_tol_dist, an input is not finite or
 * dim is not 2 or 3; 2 when p < KS_tol_dist, with the line through V along
 * U instead (d = U.y, e = -U.x, f = V.y U.x - V.x U.y); otherwise 0. */
KS_API int ks_coef_parab(double *U, const double *V, double p, int dim, double *a, double *b,
                         double *c, double *d, double *e, double *f);

/* Classifies the equation and returns its kind with its geometry (dim
 * coordinates each, third components 0):
 *  - 3 circle: centre Z, radius s1 (also written to s2), Q1 and Q2 the
 *    frame that removes the x y term;
 *  - 4 ellipse, 5 hyperbola: centre Z, Q1 the axis of the larger signed
 *    squared semi-axis (major axis; transverse axis of the hyperbola) with
 *    semi-axis s1, Q2 the other with s2;
 *  - 2 parabola: vertex Z, Q1 the axis (either way along it), Q2 the vertex
 *    tangent, s1 the focal distance; s2 not written;
 *  - 1 line: a point Z of it and its unit direction Q1; Q2, s1, s2 not
 *    written;
 *  - 0 none (no real curve, a point, a pair of lines, all coefficients
 *    vanishing, a coefficient not finite or dim not 2 or 3): nothing
 *    written. */
KS_API int ks_coef_type(double a, double b, double c, double d, double e, double f, int dim,
                        double *Z, double *Q1, double *s1, double *Q2, double *s2);

/* The arc of the conic a x^2 + ... + f = 0 from P0 to P1 as a new spline,
 * or null.  Lines join the projections of P0 and P1; a parabola arc lies on
 * the side the parabola opens to; a hyperbola arc lies on the branch that
 * holds P0 and P1 (null when they lie on different branches); circle arcs
 * run counter-clockwise from P0 to P1; ellipse arcs from the angle of P0 to
 * the angle of P1 (the whole ellipse when the two agree).  *status is 0 when
 * the spline's own conic kind equals the kind of the equation, otherwise
 * that spline's kind (0 when nothing was built); -1 when the ellipse
 * construction reported an error and the kinds agree.  Null also when P0
 * or P1 is not finite or dim is not 2 or 3. */
KS_API ks_spline *ks_bs_conic_coef(double a, double b, double c, double d, double e, double f,
                                   const double *P0, const double *P1, int dim, int *status);

KS_END_DECLS

#endif
