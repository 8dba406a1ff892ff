/* Construction of cross-sections along the rail of a multi-surface fillet,
 * their Bezier coefficients and the side classification of a tube contact
 * point. */
#ifndef KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H
#define KS_MULTI_FILLET_CROSS_SECTION_CONSTRUCTION_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* A new cross-section at rail parameter u (with only node0 / node1 tried
 * when given; mode 0 takes the radius from the header, 2 builds a
 * rail-only section; left and right the neighbours of a refinement):
 * 2 when interpolated between them, 1 when made otherwise, 0 with
 * *section null when no section exists at u. */
KS_API int as_msf_xse_calc_u(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                             as_msf_multiSrf_srf *node1, double u, int mode, double radius,
                             as_msf_xsection *left, as_msf_xsection *right,
                             as_msf_xsection **section);

/* Recomputes the Bezier control points of every section for the current
 * section type; answers how many were recomputed. */
KS_API int as_msf_xse_Bez_coeffs_all(as_msf_header *hdr);

/* Side of a tube contact point: 0 (side 0) or 1 (side 1); -1 when the
 * section's tangents cannot be made unit.  uv[0] is the rail parameter,
 * uv[1] the section curve's parameter. */
KS_API int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double uv[2],
                                     as_msf_xsection *section);

/* Builds the header's cross-sections along its rail (at most max_xses,
 * refined min_xses at a time).  0 when the header holds its sections after
 * the call; 2 when none could be made. */
KS_API int as_msf_construct_all_xses(as_msf_header *hdr, int max_xses, int min_xses);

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
