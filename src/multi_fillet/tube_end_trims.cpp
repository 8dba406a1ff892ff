// Tube ends that run off their surfaces: trimming curves and the side of a
// tube contact point.
#include "multi_fillet/tube_end_trims.h"

// TODO: the side of a tube contact point comes later.  Until then the
// side is unknown.
extern "C" int as_msf_non_tan_tube_pt_LR(as_msf_header *, const double *, as_msf_xsection *)
{
    return -1;
}
