/* The ring of cross-sections along the rail of a multi-surface fillet and
 * its two end sections. */
#ifndef KS_MULTI_FILLET_CROSS_SECTION_RING_H
#define KS_MULTI_FILLET_CROSS_SECTION_RING_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Builds the header's cross-sections along its rail when it has none: the
 * start and end sections, then the densification with the given count of
 * regular intervals and halving depth (the preview fit type 5 takes its
 * count from fit_mode).  0 when the header holds its sections after the
 * call (an existing ring is left as it is); 2 when an end section cannot
 * be made (the ring may then hold the start section alone). */
KS_API int as_msf_construct_all_xses(as_msf_header *hdr, int count, int depth);

/* Computes the section at the start (end 0) or the end (end 1) of the
 * rail and links it into the ring (a start section becomes its head).
 * node0 / node1, when given, restrict the contact search to those members;
 * ext is the extension of a one-rail construction's ends (negative: twice
 * the radius).  Where no section exists at the rail's end, the section is
 * placed at the nearest rail parameter inside the rail where one exists,
 * to within KS_tol_dist.  1 when a section was inserted, 0 when none could
 * be made. */
KS_API int as_msf_xse_add_end_xsect(as_msf_header *hdr, as_msf_multiSrf_srf *node0,
                                    as_msf_multiSrf_srf *node1, double ext, int end);

KS_END_DECLS

#endif
