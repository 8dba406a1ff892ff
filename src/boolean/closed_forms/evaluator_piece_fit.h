/* One intersection piece known only through evaluators turned into its
 * 3-D curve and its uv curves on both surfaces, refined together. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_EVALUATOR_PIECE_FIT_H
#define KS_BOOLEAN_CLOSED_FORMS_EVALUATOR_PIECE_FIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/curves/traced_curve_fit.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* uv point and uv direction of the piece at parameter t on one surface;
 * a failure sets *err. */
typedef void (*ks_xff_uv_fn)(double t, void *data, double *uv, double *uvdir, int *err);

/* The 3-D spline *crv (the conic-segment fitter within ftol) and the uv
 * splines *pcrvA and *pcrvB (straight uv lines or conic uv segments) of the
 * piece on the range from a to b (a > b runs it backwards), refined by
 * bisection until the 3-D curve fits and each uv curve's image stays
 * within ftol of the 3-D curve at the quarter points of every segment.
 * Failures only through *err; a uv curve whose plane crossing does not
 * converge is reported to the error hook (6754, location 1, kind 909).
 * The splines made before a failure stay the caller's. */
KS_API void ks_ff_fit_peab(double a, double b, ks_pcrv_fn eval3, void *data3, ks_xff_uv_fn evalA,
                           void *dataA, ks_xff_uv_fn evalB, void *dataB, ks_spline **crv,
                           ks_spline **pcrvA, ks_spline **pcrvB, ks_face *faceA, ks_face *faceB,
                           double ftol, int *err);

KS_END_DECLS

#endif
