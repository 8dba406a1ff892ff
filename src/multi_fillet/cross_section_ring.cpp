// The ring of cross-sections.
//
// TODO: building the ring comes later.  Until then stored sections (made
// by whoever filled the ring) are kept, and without them none exists.
#include "multi_fillet/cross_section_ring.h"

extern "C" int as_msf_construct_all_xses(as_msf_header *hdr, int, int)
{
    return hdr && hdr->xsections && hdr->xsections->count > 0 ? 0 : 2;
}
