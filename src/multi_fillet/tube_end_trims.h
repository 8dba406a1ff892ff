/* Tube ends that run off their surfaces: trimming curves and the side of
 * a tube contact point. */
#ifndef KS_MULTI_FILLET_TUBE_END_TRIMS_H
#define KS_MULTI_FILLET_TUBE_END_TRIMS_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* Side of a tube contact point: 0 (side 0) or 1 (side 1); -1 when the
 * section's tangents cannot be made unit.  uv[0] is the rail parameter,
 * uv[1] the section curve's parameter. */
KS_API int as_msf_non_tan_tube_pt_LR(as_msf_header *hdr, const double uv[2],
                                     as_msf_xsection *section);

KS_END_DECLS

#endif
