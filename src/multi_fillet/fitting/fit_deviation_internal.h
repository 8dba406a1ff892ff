/* The span deviation of the fit with one work curve per side: each side's
 * edge of a span stays in its own work curve while the span's sections are
 * measured, so that the closest-point search keeps what it prepared for it
 * instead of preparing it again for every section and side. */
#ifndef KS_MULTI_FILLET_FIT_DEVIATION_INTERNAL_H
#define KS_MULTI_FILLET_FIT_DEVIATION_INTERNAL_H

#include "multi_fillet/fitting/fit_deviation.h"

namespace msf {

/* as_msf_span_deviation with side 0 read through work0 and side 1 through
 * work1 (two 3-D Beziers of the fit's degree; the same answers).  With
 * until_failure set, the sections after the first that fails the span are
 * counted into *found but not measured: the verdict and the count are the
 * same, the maxima only those of the sections measured (a failing span's
 * maxima are then short of its full measure). */
int span_deviation_by_side(struct ks_spline *span, struct ks_spline *prev, struct ks_spline *next,
                           struct ks_spline *work0, struct ks_spline *work1,
                           const as_msf_fit_data *fd, double maxima[10], int *found,
                           bool until_failure = false);

} // namespace msf

#endif
