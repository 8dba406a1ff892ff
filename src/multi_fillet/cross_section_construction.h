/* Construction of cross-sections along the rail of a multi-surface fillet
 * (the ring, the section at a rail parameter and its shape) and the tube
 * and extension services built on them. */
#ifndef KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H
#define KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H

#include "multi_fillet/msf_records.h"
#include "multi_fillet/cross_section_ring.h"
#include "multi_fillet/section_at_rail.h"
#include "multi_fillet/section_shapes.h"

KS_BEGIN_DECLS

/* Side of a tube contact point: 0 (side 0) or 1 (side 1); -1 when the
 * section's tangents cannot be made unit.  uv[0] is the rail parameter,
 * uv[1] the section curve's parameter. */
KS_API int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double uv[2],
                                     as_msf_xsection *section);

/* Extends the fitted surfaces at the ends the header's ext_ends names and
 * refits them (prev_ext the mode already applied to them).  0 when nothing
 * was to be done; 1 when extended; -1 on failure.  *at_limit is 1 when a
 * refitted piece stayed at the span limit. */
KS_API int as_msf_extend_and_refit(as_msf_header *hdr, int prev_ext, int mode, int ext_type,
                                   double ext_dist, int deg, double dist_tol, double angle_tol,
                                   int fit_type, int fit_mode, double fit_tol, int n_min,
                                   int n_max, int *at_limit);

/* Shapes a tube's arc as a bump or groove (bump_mode non-zero), adjusting
 * its start and end angles.  0 when done (nothing to do for mode 0); -1
 * on failure. */
KS_API int as_msf_tube_bump_groove(as_msf_header *hdr, int bump_mode, double dir_c,
                                   double dir_s, double *ang_start, double *ang_end);

KS_END_DECLS

#endif
