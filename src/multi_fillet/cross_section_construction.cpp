// Tube and extension services of the cross-section construction.
//
// TODO: the tube side classification, the end extensions and the bump and
// groove shapes come later.  Until then these answer with their documented
// failures; callers already handle them.
#include "multi_fillet/cross_section_construction.h"

extern "C" int as_msf_non_tan_tube_pt_LR(as_msf_header *, const double *, as_msf_xsection *)
{
    return -1;
}

// The end extensions are not built yet either: nothing asked is done, anything else fails.
extern "C" int as_msf_extend_and_refit(as_msf_header *hdr, int prev_ext, int, int, double, int,
                                       double, double, int fit_type, int, double, int, int,
                                       int *at_limit)
{
    if (at_limit)
        *at_limit = 0;
    if (!hdr)
        return -1;
    if (fit_type == 5 || (hdr->ext_ends == 0 && prev_ext == 0))
        return 0;
    return -1;
}

// Nor the bump and groove shapes of a tube: only the plain arc (mode 0).
extern "C" int as_msf_tube_bump_groove(as_msf_header *, int bump_mode, double, double, double *,
                                       double *)
{
    return bump_mode == 0 ? 0 : -1;
}
