// End extension of the fitted fillet surfaces and their refit.
#include "multi_fillet/fillet_end_extension.h"

// TODO: the end extensions come later.  Until then nothing asked is done
// and anything else fails.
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
