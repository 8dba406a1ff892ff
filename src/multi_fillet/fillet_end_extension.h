/* End extension of the fitted fillet surfaces and their refit. */
#ifndef KS_MULTI_FILLET_FILLET_END_EXTENSION_H
#define KS_MULTI_FILLET_FILLET_END_EXTENSION_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* Extends the fitted surfaces at the ends the header's ext_ends names and
 * refits them (prev_ext the mode already applied to them).  0 when nothing
 * was to be done; 1 when extended; -1 on failure.  *at_limit is 1 when a
 * refitted piece stayed at the span limit. */
KS_API int as_msf_extend_and_refit(as_msf_header *hdr, int prev_ext, int mode, int ext_type,
                                   double ext_dist, int deg, double dist_tol, double angle_tol,
                                   int fit_type, int fit_mode, double fit_tol, int n_min,
                                   int n_max, int *at_limit);

KS_END_DECLS

#endif
