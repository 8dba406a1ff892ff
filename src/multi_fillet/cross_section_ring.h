/* The ring of cross-sections along the rail of a multi-surface fillet. */
#ifndef KS_MULTI_FILLET_CROSS_SECTION_RING_H
#define KS_MULTI_FILLET_CROSS_SECTION_RING_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* Builds the header's cross-sections along its rail (at most max_xses,
 * refined min_xses at a time).  0 when the header holds its sections after
 * the call; 2 when none could be made. */
KS_API int as_msf_construct_all_xses(as_msf_header *hdr, int max_xses, int min_xses);

KS_END_DECLS

#endif
