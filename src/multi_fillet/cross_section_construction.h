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

KS_END_DECLS

#endif
