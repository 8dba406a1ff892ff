/* The section fit for a caller that takes its answer only with fewer
 * spans than a limit: the fit is given up as soon as a knot insertion
 * reaches the limit, since knots are never taken out again and every pass
 * after it would be thrown away. */
#ifndef KS_MULTI_FILLET_SECTION_SPLINE_FIT_INTERNAL_H
#define KS_MULTI_FILLET_SECTION_SPLINE_FIT_INTERNAL_H

#include "multi_fillet/fitting/section_spline_fit.h"

namespace msf {

/* as_msf_fit_xse_spline, but when abandon_at > 0 and abandoned is given,
 * null with *abandoned set once an insertion leaves the spline with at
 * least abandon_at spans of positive length (the spline it would have
 * returned has at least as many).  Until then the same passes on the same
 * data: u, counters, carry and *at_limit as far as it got.  Unless g2_0 or
 * g2_1 is set (all ten maxima are then the public fit's), its checks
 * measure a failing span only up to its first failing section (the same
 * verdicts), and the last check's failing spans are measured in full
 * after: maxima[0], [1], [5] and [6] (the last check's) are the public
 * fit's, the other six, gathered over every check, may fall short.
 *
 * With knots_only, for a caller that reads only the spline returned, every
 * check stops at a span's first failing section: the same spline, maxima
 * short of the public fit's. */
struct ks_spline *fit_xse_spline_below(
    as_msf_header *hdr, struct ks_surface *iso_srf, double iso_v, int normal_dist, int n, int p,
    int count, int start, int end, int start_mode, int end_mode, int step, double **X,
    const double *N0, const double *N1, int g2_0, int g2_1, const double *k0, const double *k1,
    int one_sided, double v_edge, struct ks_spline *xse_crv, double *u, const int *c,
    double dist_tol, double angle_tol, double min_chord, double smooth, int n_init,
    const double *knots, int passes, int max_spans, int per_interval, int *counters,
    double maxima[10], as_msf_tangent_carry *carry, int *at_limit, int abandon_at,
    bool *abandoned, bool knots_only = false);

} // namespace msf

#endif
