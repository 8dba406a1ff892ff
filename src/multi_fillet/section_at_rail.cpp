// The section at a rail parameter.
//
// TODO: the contact search over member pairs comes later.  Until then no
// section exists at any parameter; callers already handle that answer.
#include "multi_fillet/section_at_rail.h"

extern "C" int as_msf_xse_calc_u(as_msf_header *, as_msf_multiSrf_srf *, as_msf_multiSrf_srf *,
                                 double, int, double, as_msf_xsection *, as_msf_xsection *,
                                 as_msf_xsection **section)
{
    if (section)
        *section = nullptr;
    return 0;
}
