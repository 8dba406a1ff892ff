// Side members by position in their list.
#include "multi_fillet/records/member_positions.h"

extern "C" int as_msf_srf_to_index(const as_msf_multiSrf_srf *member, const as_msf_multiSrf *list)
{
    if (!member || !list || !list->head || list->count < 1)
        return -1;
    // The count bounds the walk, so a ring that closes early ends it too.
    const as_msf_multiSrf_srf *m = list->head;
    for (int i = 0; i < list->count && m; ++i) {
        if (m == member)
            return i;
        m = m->next;
        if (m == list->head)
            break;
    }
    return -1;
}

extern "C" as_msf_multiSrf_srf *as_msf_index_to_srf(int i, as_msf_multiSrf *list)
{
    if (!list || !list->head || i < 0 || i >= list->count)
        return nullptr;
    as_msf_multiSrf_srf *m = list->head;
    for (int k = 0; k < i && m; ++k)
        m = m->next;
    return m;
}
