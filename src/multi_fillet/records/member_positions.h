/* Side members named by their position in the side list, so that files
 * and dumps can refer to a member without its address. */
#ifndef KS_MULTI_FILLET_MEMBER_POSITIONS_H
#define KS_MULTI_FILLET_MEMBER_POSITIONS_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* The member's position in list counted from the head (0 first); -1 for a
 * null member, a null or empty list, or a member that is not in it. */
KS_API int as_msf_srf_to_index(const as_msf_multiSrf_srf *member, const as_msf_multiSrf *list);
/* The member at position i from the head; null for i outside 0 .. count-1
 * (-1 included) or a null list. */
KS_API as_msf_multiSrf_srf *as_msf_index_to_srf(int i, as_msf_multiSrf *list);

KS_END_DECLS

#endif
