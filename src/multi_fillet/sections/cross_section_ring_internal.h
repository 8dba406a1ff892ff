// The ring construction with the section maker given.
#ifndef KS_MULTI_FILLET_CROSS_SECTION_RING_INTERNAL_H
#define KS_MULTI_FILLET_CROSS_SECTION_RING_INTERNAL_H

#include "multi_fillet/sections/section_densification_internal.h"

namespace msf {

int add_end_section(as_msf_header *hdr, as_msf_multiSrf_srf *node0, as_msf_multiSrf_srf *node1,
                    double ext, int end, SectionMaker make);
int construct_ring(as_msf_header *hdr, int count, int depth, SectionMaker make);

} // namespace msf

#endif
