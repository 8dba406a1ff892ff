/* Pushforward of a parameter-space curve: the 3-D image of a uv curve on a
 * surface fitted by a cubic B-spline within a tolerance. */
#ifndef KS_MAPPING_PUSHFORWARD_H
#define KS_MAPPING_PUSHFORWARD_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The image on srf (a two-parameter object of dimension 3) of the uv curve
 * pcrv (a one-parameter object of dimension 2) over [t0, t1], fitted by the
 * adaptive cubic fitter within the 3-D tolerance tol.  P0, T0, P1, T1
 * (3 doubles each, any may be null) replace the start and end points and
 * tangents; only the direction of a given tangent is used.  Surface
 * derivatives are taken as one-sided limits in the uv curve's direction of
 * travel.  max_depth is the fitter's recursion limit.  A fitted result is
 * thinned of interior knots within tol, and a result straight within tol
 * becomes a degree-1 line over the same parameter range.
 *
 * Answers -1, with nothing written to out, for a null argument, a domain of
 * pcrv that cannot be read, an interval outside it or not strictly
 * increasing, a tolerance or end datum that is not finite, a failed
 * evaluation of the start, middle or end sample, or when memory runs out;
 * otherwise the status of rma_fitter (0 when every piece met tol, 1 to 10
 * when some piece was kept without meeting it), with the new spline, owned
 * by the caller, in *out. */
KS_API int rma_pushforward(ks_ob *pcrv, ks_ob *srf, double t0, const double *P0,
                           const double *T0, double t1, const double *P1, const double *T1,
                           double tol, int max_depth, ks_spline **out);

KS_END_DECLS

#endif
