// The host's side of a fillet drawn between rails: its surfaces with their
// flags and the rail pieces on them, as the initialisers receive them.
#ifndef KS_MULTI_FILLET_MSF_HOST_SIDE_INTERNAL_H
#define KS_MULTI_FILLET_MSF_HOST_SIDE_INTERNAL_H

#include "multi_fillet/records/msf_records.h"

struct ks_curve;

namespace msf {

// Whether each of the count indices lies in [0, n); true when there are none.
inline bool indices_valid(int count, const int *idx, int n)
{
    if (count <= 0)
        return true;
    if (!idx)
        return false;
    for (int i = 0; i < count; ++i)
        if (idx[i] < 0 || idx[i] >= n)
            return false;
    return true;
}

struct HostSide {
    int n;
    ks_ob **srfs;
    const int *flips;
    int npc;
    const int *pc_index;
    ks_curve **pcrvs;

    bool valid() const
    {
        if (n > 0 && (!srfs || !flips))
            return false;
        if (!indices_valid(npc, pc_index, n) || (npc > 0 && !pcrvs))
            return false;
        for (int i = 0; i < npc; ++i)
            if (!pcrvs[i])
                return false;
        return true;
    }
    // A rail piece on a surface left out cannot be carried.
    bool rail_on_left_out() const
    {
        for (int i = 0; i < npc; ++i)
            if (flips[pc_index[i]] == 2)
                return true;
        return false;
    }
};

} // namespace msf

#endif
