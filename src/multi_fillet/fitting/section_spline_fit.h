/* The fit of one fillet piece through its cross-sections: every section,
 * its control points stacked into one vector of n = 3 (d + 1) doubles,
 * becomes a point of a B-spline over the rail parameter whose control
 * points, unstacked, are the rows of the fillet surface's control net.
 * Least squares with fixed ends and estimated end tangents, a small
 * stretch smoothing, parameter correction from the third pass on, and
 * knots inserted in the middle of every span whose deviation measures
 * fail, until all pass, nothing can be inserted or the passes are used. */
#ifndef KS_MULTI_FILLET_SECTION_SPLINE_FIT_H
#define KS_MULTI_FILLET_SECTION_SPLINE_FIT_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;

/* The end tangent handed from one fitted piece to the next. */
typedef struct as_msf_tangent_carry {
    int flag;      /* 1 when T holds a tangent */
    double T[24];  /* n doubles */
} as_msf_tangent_carry;

/* Fits sections start .. end (positions in the header's list; count is the
 * length of the list) with a spline of dimension n and degree p (lowered
 * for short runs).  start_mode 1 and end_mode 0 estimate the end tangents
 * through sections step apart (-1: none).  X, u, c, N0, N1 (3 doubles per
 * section), k0, k1 are indexed by list position; u is corrected in place
 * from the third pass on.  n_init spans to start with, at knots (n_init -
 * 1 interior values) or uniform; passes fit passes (below 1: one);
 * max_spans the span limit (0 or less: none).  per_interval with counters
 * (one per initial span) counts insertions per initial span.  maxima gets
 * the ten deviation maxima, carry the end tangents in and out, *at_limit 1
 * when a span still failed at the span limit.  The new spline, or null
 * for bad arguments, a failed fit or a refused allocation.  iso_srf and
 * iso_v start the side-0 edge on that surface's iso-curve (rail walls). */
KS_API struct ks_spline *as_msf_fit_xse_spline(
    as_msf_header *hdr, struct ks_surface *iso_srf, double iso_v, int normal_dist, int n, int p,
    int count, int start, int end, int start_mode, int end_mode, int step, double **X,
    const double *N0, const double *N1, int g2_0, int g2_1, const double *k0, const double *k1,
    int one_sided, double v_edge, struct ks_spline *xse_crv, double *u, const int *c,
    double dist_tol, double angle_tol, double min_chord, double smooth, int n_init,
    const double *knots, int passes, int max_spans, int per_interval, int *counters,
    double maxima[10], as_msf_tangent_carry *carry, int *at_limit);

KS_END_DECLS

#endif
