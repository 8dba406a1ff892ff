// The densification with the section maker given, so that the placement
// and halving rules can be driven by any construction of sections.
#ifndef KS_MULTI_FILLET_SECTION_DENSIFICATION_INTERNAL_H
#define KS_MULTI_FILLET_SECTION_DENSIFICATION_INTERNAL_H

#include "multi_fillet/records/msf_records.h"

namespace msf {

// Makes the section at rail parameter u: the signature and answers of
// as_msf_xse_calc_u (above 0 with *section set on success).
using SectionMaker = int (*)(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                             as_msf_multiSrf_srf *node1, double u, int mode, double radius,
                             as_msf_xsection *left, as_msf_xsection *right,
                             as_msf_xsection **section);

// A section from make at u, or null when it gives none or one holding a
// value that is not finite (then freed).
as_msf_xsection *make_section(SectionMaker make, as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                              as_msf_multiSrf_srf *node1, double u, int mode,
                              as_msf_xsection *left, as_msf_xsection *right);

// as_msf_xse_densify with the sections made by make.
int densify_sections(as_msf_header *hdr, int count, double tol, int depth, SectionMaker make);

} // namespace msf

#endif
