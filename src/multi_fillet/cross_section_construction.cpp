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
