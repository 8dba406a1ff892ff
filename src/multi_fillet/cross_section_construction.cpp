// Cross-section construction entry points.
//
// TODO: the full construction of sections from the side surfaces (contact
// iterations, end frames and the section shapes of every type) comes later.
// Until then these answer with their documented failures: no section, no
// coefficients recomputed, no side for a tube point.  Callers already
// handle those answers, so transitions come from the strip estimate alone.
#include "multi_fillet/cross_section_construction.h"

extern "C" int as_msf_xse_calc_u(as_msf_header *, as_msf_multiSrf_srf *, as_msf_multiSrf_srf *,
                                 double, int, double, as_msf_xsection *, as_msf_xsection *,
                                 as_msf_xsection **section)
{
    if (section)
        *section = nullptr;
    return 0;
}

extern "C" int as_msf_xse_Bez_coeffs_all(as_msf_header *) { return 0; }

extern "C" int as_msf_non_tan_tube_pt_LR(as_msf_header *, const double *, as_msf_xsection *)
{
    return -1;
}

// The section construction is not built yet: stored sections (made by
// whoever filled the ring) are kept, and without them no section exists.
extern "C" int as_msf_construct_all_xses(as_msf_header *hdr, int, int)
{
    return hdr && hdr->xsections && hdr->xsections->count > 0 ? 0 : 2;
}

// Nor are the end extensions: nothing asked is done, anything else fails.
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
