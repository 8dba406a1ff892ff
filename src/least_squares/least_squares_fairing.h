/* Fairing of a least-squares system: soft conditions that regularise a fit
 * which its data conditions leave under-determined.  All of them add soft
 * rows to a fixed system (ks_mvls_fix done) and report through err: 0
 * success, 1 for a set of the wrong kind, a set or system that does not
 * exist or is not fixed, a weight that is not finite or a refused
 * allocation, otherwise the largest submission code of the rows added
 * (911: the host's abort hook stopped it; no rows are added after that). */
#ifndef KS_NUMERICS_LEAST_SQUARES_FAIRING_H
#define KS_NUMERICS_LEAST_SQUARES_FAIRING_H

#include "least_squares/least_squares.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Set o holds a spline: at every sample of the spline iterator (default
 * count, mode 1) the soft condition B''(t) = 0 with weight w / degree. */
KS_API void ks_haze_bs_smooth(ks_mvls *sys, int o, double w, int *err);
/* Set o holds a surface: at every sample of the surface iterator (mode 1,
 * default counts) Suu = 0 (weight c), Suv = 0 (2c) and Svv = 0 (c), with
 * c = w / (mu mv). */
KS_API void ks_haze_srf_smooth(ks_mvls *sys, int o, double w, int *err);
/* Control-polygon fairing of order n of set o: every window of n + 1
 * consecutive control points gives sum_k c_k P_k = 0, c the binomial
 * differences (chord 0) or the divided-difference weights of the window's
 * chord lengths (chord non-zero), scaled to length 1.  One-parameter sets:
 * windows along the polygon, weight w / npw.  Two-parameter sets: windows
 * along v, along the diagonal and along u, weight w / (npw_u npw_v).  Other
 * sets and n < 0: err 1.  Nothing when w = 0. */
KS_API void ks_mvls_haze_pgon(ks_mvls *sys, int o, double w, int n, int chord, int *err);
/* Every unknown of set o pulled toward its present value with weight w.
 * Nothing when w = 0. */
KS_API void ks_mvls_haze_same(ks_mvls *sys, int o, double w, int *err);

KS_END_DECLS

#endif
