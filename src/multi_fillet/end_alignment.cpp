// End alignment.
//
// TODO: the aligned construction comes later.  Until then every request
// fails as a failed construction step would.
#include "multi_fillet/end_alignment.h"

extern "C" int as_msf_eAlign(as_msf_header *, const int *, int, int, struct ks_srfs_list **out)
{
    if (out)
        *out = nullptr;
    return -1;
}
