/* Making similar splines compatible by refitting them onto their averaged
 * knot vector.  Parameters are matched by normal planes rather than by chord
 * length, so that equal knot values keep marking corresponding places of
 * the inputs.  The splines must be 3-D; tolerances must be finite. */
#ifndef KS_FIT_SIMILAR_SPLINE_REFIT_H
#define KS_FIT_SIMILAR_SPLINE_REFIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Refits the n >= 2 splines in[0 .. n-1] (3-D, one degree, the same span
 * count and no empty span; all periodic when in[0] is) within tol onto one
 * knot vector, the mean of theirs, plus the knots any refit needed; the new
 * splines go to out[0 .. n-1] (the caller's) and share one knot vector.  On
 * success the inputs are mapped in place onto the averaged domain (their
 * shapes unchanged).  out[] is cleared first.  0 ok; 1 bad or mismatched
 * input (n < 2, in or out null, a missing input, another dimension, degree
 * or periodicity than in[0], a spline that is not 3-D, a tol that is not
 * finite); 2 a span count that differs or an empty span; 3 a refit failed.
 * On failure out[] stays null and the inputs are unchanged. */
KS_API int ks_bs_cmp_lsq_fit_sim_bs(int n, ks_spline **in, double tol, ks_spline **out);

/* Refits the 3-D spline bs onto the knot vector K (one value per distinct
 * knot of bs from its start to its end knot, rising): *out receives a new
 * spline whose distinct knots start as K (outer knots of a periodic spline
 * continued periodically) and gain knots in the middle of spans that miss;
 * it is fitted to bs by normal planes and knots are added until it lies
 * within tol (below KS_tol_dist: 1000 KS_tol_dist) of bs or has 128 times
 * bs's span count plus one spans.  Where the point of bs at its own knot i
 * and the result's point at K[i] lie farther apart than tol2 (below
 * KS_tol_dist: twice the tolerance), knots go in on both sides of K[i].
 * -1 bad arguments (bs, K or out null, bs not 3-D or without spans, K not
 * rising, a value that is not finite; *out untouched); -2 failure (*out
 * null); 0 the span limit was reached (or no knot helped) before the
 * tolerance was met; 1 within tolerance; 2 within tolerance and every
 * knot image within tol2 (below KS_tol_dist: 0), also when no knot of bs
 * had to move: the result is then a copy of bs on K. */
KS_API int ks_bs_refit_kn(ks_spline *bs, double *K, double tol, double tol2, ks_spline **out);

/* Fits the control points of A (its knots kept, refined where needed) to
 * the shape of B: B is sampled by arc length, each sample's parameter on A
 * is where A crosses B's normal plane there, and A's ends are held at B's
 * end points and tangent directions.  A and B must be 3-D splines of one
 * span structure; a span of B missing tol gets a knot at its middle, and
 * so does the corresponding span of A.  1 within tol, 0 not, -1 a plane
 * crossing was not found, -2 the solve failed or the arguments are not
 * usable. */
KS_API int ks_bs_lsq_fit_bs_pln(ks_spline *A, ks_spline *B, double tol);

KS_END_DECLS

#endif
