// Angle ranges of a tube's bumps and grooves.
#include "multi_fillet/tube_angle_range.h"

// TODO: the bump and groove ranges come later.  Until then only the plain
// arc (mode 0) is answered.
extern "C" int as_msf_tube_bump_groove(as_msf_header *, int bump_mode, double, double, double *,
                                       double *)
{
    return bump_mode == 0 ? 0 : -1;
}
