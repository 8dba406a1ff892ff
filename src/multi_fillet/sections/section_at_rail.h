/* The cross-section of a multi-surface fillet at a rail parameter. */
#ifndef KS_MULTI_FILLET_SECTION_AT_RAIL_H
#define KS_MULTI_FILLET_SECTION_AT_RAIL_H

#include "multi_fillet/records/msf_records.h"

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

KS_END_DECLS

#endif
