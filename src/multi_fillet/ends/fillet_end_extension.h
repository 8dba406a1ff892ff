/* End extension of the fitted fillet surfaces and their refit. */
#ifndef KS_MULTI_FILLET_FILLET_END_EXTENSION_H
#define KS_MULTI_FILLET_FILLET_END_EXTENSION_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Lengthens the first and the last fitted fillet surface past the rail ends
 * the header's ext_ends asks for (prev_ext the extension mode the surfaces
 * already carry, 0 after a fresh fit): to where the extension leaves the
 * two side sets (ext_type non-zero) or by ext_dist.  Each extension is
 * re-fitted as a fillet between the sides from sections of its raw strip,
 * then merged into its surface (mode 0) or added as a surface of its own
 * (mode non-zero); without mode an end surface the merge left with empty
 * knot spans is refitted (deg, tolerances and fit controls).  Answers 0
 * when nothing was to be done or nothing extended; 1, 2 or 3 the ends now
 * extended (both, start, end); -1 without fitted surfaces, for a request
 * that contradicts prev_ext (nothing changed) or when memory is refused
 * (surfaces extended so far are kept).  *at_limit is 1 when a refit
 * stayed at its span limit. */
KS_API int as_msf_extend_and_refit(as_msf_header *hdr, int prev_ext, int mode, int ext_type,
                                   double ext_dist, int deg, double dist_tol, double angle_tol,
                                   int fit_type, int fit_mode, double fit_tol, int n_min,
                                   int n_max, int *at_limit);

/* Extends one end (0 the rail start, 1 its end) of the fitted surfaces:
 * merged into the end surface, or as a new first or last surface when
 * separate is set; to the boundary of the side sets or by length.  1 when
 * an extension was added, 0 when none was needed or possible (also for a
 * fillet closing on itself), -1 without fitted surfaces, for a bad
 * argument or when memory is refused (the surfaces then as they were). */
KS_API int as_msf_xtd_filSrf(as_msf_header *hdr, int end, int separate, int to_boundary,
                             double length);

KS_END_DECLS

#endif
