/* Adaptive fitting of one or several curves, known only through an
 * evaluation callback, by a chain of cubic Bezier pieces with C1 joins where
 * the handles are collinear.  Several curves (channels) are fitted as one
 * vector so that they share their subdivision and their knots.
 *
 * Channels: n curves of dimensions dims[0] .. dims[n-1], g their sum.  Every
 * point and tangent argument is a vector of g doubles (the channels one
 * after the other), every parameter argument an array of n doubles (one per
 * channel).  lo and hi (g doubles each, either null) bound the inner control
 * points coordinate by coordinate.
 *
 * Each call keeps its pieces in a store of its own, so a callback may call
 * the fitter again. */
#ifndef KS_MAPPING_CUBIC_FITTER_H
#define KS_MAPPING_CUBIC_FITTER_H

#include "core/api.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

typedef struct rma_fitter_rec rma_fitter_rec;

/* Writes the point P_s and unit tangent T_s of every channel at the sample
 * parameters t_s; (t_a, P_a, T_a) and (t_b, P_b, T_b) are the known samples
 * on either side.  A negative result is a failure. */
typedef int (*rma_fitter_eval_fn)(rma_fitter_rec *rec, int depth, int max_depth, void *data,
                                  int n, const int *dims, const double *t_a, const double *P_a,
                                  const double *T_a, const double *t_b, const double *P_b,
                                  const double *T_b, const double *t_s, double *P_s,
                                  double *T_s);
/* Compares the true sample vector with the fitted one; non-zero rejects. */
typedef int (*rma_fitter_accept_fn)(rma_fitter_rec *rec, int depth, int max_depth, void *data,
                                    int n, const int *dims, const double *P_true,
                                    const double *P_fit);

/* The same callbacks without the record, for rma_fitter. */
typedef int (*rma_fitter_eval_plain_fn)(int depth, int max_depth, void *data, int n,
                                        const int *dims, const double *t_a, const double *P_a,
                                        const double *T_a, const double *t_b, const double *P_b,
                                        const double *T_b, const double *t_s, double *P_s,
                                        double *T_s);
typedef int (*rma_fitter_accept_plain_fn)(int depth, int max_depth, void *data, int n,
                                          const int *dims, const double *P_true,
                                          const double *P_fit);

/* The callback record; the callbacks receive the record itself, so callers
 * may embed it as the first member of a record of their own. */
struct rma_fitter_rec {
    rma_fitter_eval_fn eval;
    rma_fitter_accept_fn accept;
};

/* Clears both functions; answers 0 (-1 for a null record). */
KS_API int rma_fitter_record_init(rma_fitter_rec *rec);

/* Fits the channels between the samples (t0, P0, T0) and (t1, P1, T1), with
 * (tm, Pm, Tm) a sample in between (the middle of the interval).  max_depth
 * is the recursion limit (negative counts as 0); depth is 0 for a call from
 * outside, -3 for the face/face mode (n = 3, dims = 3, 2, 2), any other
 * negative value counts as 0.  out receives one cubic KS_SPLINE per channel
 * (all with the same knots in the general mode), owned by the caller.
 *
 * Answers 0 when every piece passed all its samples; 1 when subdivision
 * happened and some piece was kept without passing; with max_depth 0, 1 to 7
 * when the single piece failed sample i (i + 1: 1 the middle sample, then
 * 1/4, 3/4, 3/8, 5/8, 1/8, 7/8) and was kept; 8 when the single piece's
 * construction failed and it was kept with chord-third handles; 10 when the
 * evaluation callback failed for the single piece, which was kept (a NaN
 * or infinite value from the callback counts as a failed evaluation); -1
 * when aborted through ks_check_abort, when no piece was produced, for bad
 * arguments (null callbacks, samples, dims or out; n < 1; a dimension below
 * 1; a NaN or infinite value among the given samples or bounds), or when
 * memory ran out.  On -1 nothing is written to out. */
KS_API int rma_fitter(rma_fitter_accept_plain_fn accept, rma_fitter_eval_plain_fn eval,
                      void *data, int n, const int *dims, const double *lo, const double *hi,
                      const double *t0, const double *P0, const double *T0, const double *tm,
                      const double *Pm, const double *Tm, const double *t1, const double *P1,
                      const double *T1, int max_depth, int depth, ks_spline **out);

/* As rma_fitter with the caller's callback record. */
KS_API int rma_fitter_guts(rma_fitter_rec *rec, void *data, int n, const int *dims,
                           const double *lo, const double *hi, const double *t0,
                           const double *P0, const double *T0, const double *tm,
                           const double *Pm, const double *Tm, const double *t1,
                           const double *P1, const double *T1, int max_depth, int depth,
                           ks_spline **out);

KS_END_DECLS

#endif
