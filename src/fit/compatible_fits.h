/* Compatible least-squares fits: several splines of one knot vector fitted
 * to several targets. */
#ifndef KS_FIT_COMPATIBLE_FITS_H
#define KS_FIT_COMPATIBLE_FITS_H

#include "object/core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

struct ks_tedge;

/* Fits n compatible splines (one knot vector) of the given degree by least
 * squares to the n splines in[0 .. n-1] within tol, into out[0 .. n-1]
 * (each slot null, or a start spline to be refitted).  0 ok; 1 bad
 * arguments (n < 1, degree < 1, in or out null, a null or missing input,
 * dimensions that differ, a tol that is not finite); 2 start splines given
 * that are not compatible (degree, span count, rational flag and knots);
 * 3 or 4 the fit failed.
 *
 * Not available in this build: arguments that pass the checks answer 3,
 * nothing written. */
KS_API int ks_bs_cmp_lsq_fit_bs(int n, ks_spline **in, double tol, int degree, ks_spline **out);

/* Fits one spline, or two compatible ones (same knots), of the given
 * degree by least squares to the 3-D curves of the trimming edges tes[0]
 * and tes[1] (null for a single edge) within tol, into out[0] and out[1]
 * (each null or a start spline).  0 ok; 1 bad arguments (degree < 1, tes,
 * tes[0] or out null, a tol that is not finite); 2 start splines given
 * that are not compatible; 3 or 4 the fit failed.
 *
 * Not available in this build: arguments that pass the checks answer 3,
 * nothing written. */
KS_API int ks_bs_pair_cmp_lsq_fit_te(struct ks_tedge **tes, double tol, int degree,
                                     ks_spline **out);

KS_END_DECLS

#endif
