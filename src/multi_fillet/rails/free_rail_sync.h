/* One common parameter for the two free rails of a fillet: after it equal
 * rail parameters mean facing points.  Side 0 keeps the shape of its
 * parametrisation and side 1 is mapped onto it, except where the lead side
 * of two closed rails says otherwise. */
#ifndef KS_MULTI_FILLET_FREE_RAIL_SYNC_H
#define KS_MULTI_FILLET_FREE_RAIL_SYNC_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_cp_list;

/* The general case: side 0's pieces laid end to end from 0 keeping their
 * lengths, side 1's spread over the same range in proportion; then, for
 * two open rails, side 1 reversed when it runs against side 0 and (with
 * match_ends 1) its ends matched to side 0's as ext_ends asks; for two
 * closed rails the seams moved to a facing pair (lead_side 1 or 2), side 1
 * reversed when needed and the following side mapped onto the leading one
 * at 17 points.  Nothing without side-0 pieces.  A step that fails (no
 * closest point, refused memory) leaves the rails valid as far as it got. */
KS_API void as_msf_freeRail_sync(as_msf_header *hdr);

/* Maps side 1 onto side 0 through matching rail parameters: uPairs0 and
 * uPairs1 are one-dimensional point lists of equal length (at least 1),
 * ascending.  One pair shifts side 1; more pairs map it piecewise linearly
 * after splitting its pieces at the side-1 values.  0; -1 for bad lists or
 * when a piece cannot be split (pieces split so far stay split, the
 * parameters unchanged). */
KS_API int as_msf_freeRail_sync_to_uPairs(as_msf_header *hdr, struct ks_cp_list *uPairs0,
                                          struct ks_cp_list *uPairs1);

/* Synchronises the rails through the profile curves of the header's
 * profile record, each running from side 0 at its start to side 1 at its
 * end: both rails laid out, side 1 reversed when it runs against side 0,
 * the profiles' end parameters paired and side 1 mapped onto them, then
 * the record's closed flag, stations (side-0 parameters, ascending) and
 * prof_crvs (the profiles in that order, made one-span Bezier curves of a
 * common degree unless already alike) set.  0; -1 without both rails or
 * profiles, when a profile end has no nearest rail point, a seam cannot be
 * moved, a piece cannot be split, a profile cannot be fitted or memory is
 * refused. */
KS_API int as_msf_freeRail_sync_to_profiles(as_msf_header *hdr);

KS_END_DECLS

#endif
