/* Points, derivatives, curvature and normals of curves and surfaces for the
 * simplified interface, without the kernel's evaluation records.  Nothing is
 * built, so nothing is checked.
 *
 * Curve evaluators take any one-parameter object (spline, curve, trimming
 * edge) and write arrays of its dimension; only a negative answer of the
 * kernel evaluator counts as failure, so a parameter outside the domain
 * gives whatever the kernel extrapolates.  Surface evaluators take a
 * surface or face and treat any non-zero answer of the kernel evaluator as
 * failure (what it wrote stays in the outputs).  A parameter that is not
 * finite fails like the evaluation. */
#ifndef KS_SIMPLE_API_SIMPLIFIED_EVALUATION_H
#define KS_SIMPLE_API_SIMPLIFIED_EVALUATION_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* The point at t.  0; -1 P null; -2 crv null; -3 evaluation failed. */
KS_API int Ks_evaluate_crv_pt(ks_ob *crv, double t, double *P);
/* The first derivative at t, not normalised.  Codes as above. */
KS_API int Ks_evaluate_crv_tangent(ks_ob *crv, double t, double *T);
/* The curvature vector at t.  Codes as above. */
KS_API int Ks_evaluate_crv_curvature(ks_ob *crv, double t, double *K);
/* Point, first derivative and curvature vector.  0; -1 any output null;
 * -2 crv null; -3 point, -4 derivative, -5 curvature failed. */
KS_API int Ks_evaluate_crv(ks_ob *crv, double t, double *P, double *T, double *K);

/* The point at (u, v).  0; -1 P null; -2 srf null; -3 evaluation failed. */
KS_API int Ks_evaluate_srf_pt(ks_ob *srf, double u, double v, double *P);
/* The first partials Su and Sv.  0; -1 either null; -2; -3 as above. */
KS_API int Ks_evaluate_srf_tangent(ks_ob *srf, double u, double v, double *Su, double *Sv);
/* The unit normal from the first quadrant, negated for a face whose normal
 * is flipped.  0; -1 N null; -2; -3 as above (a singular point, where the
 * kernel answers 1, counts as failure). */
KS_API int Ks_evaluate_srf_normal(ks_ob *srf, double u, double v, double *N);
/* P, Su, Sv and N.  0; -1 any output null; -2 srf null; -3 point,
 * -4 partials, -5 normal failed. */
KS_API int Ks_evaluate_srf(ks_ob *srf, double u, double v, double *P, double *Su, double *Sv,
                           double *N);

KS_END_DECLS

#endif
