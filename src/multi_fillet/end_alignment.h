/* End alignment: a finished fillet rebuilt so that its ends are cut along
 * a face edge or the chord between its contact curves. */
#ifndef KS_MULTI_FILLET_END_ALIGNMENT_H
#define KS_MULTI_FILLET_END_ALIGNMENT_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* Rebuilds the header's fillet with aligned ends; req holds the start cut,
 * the extent and the end cut.  0 aligned, 2 aligned with a refit at the
 * span limit, negative on failure; *out a new fillet surface list owned by
 * the caller (null on failure). */
KS_API int as_msf_eAlign(as_msf_header *hdr, const int req[3], int fit_deg, int fit_cont,
                         struct ks_srfs_list **out);

KS_END_DECLS

#endif
