// Segment finding for a pair of bispan pieces.
#include "surface_intersect/segment_finding.h"

extern "C" int ks_find_segs(int, int, ks_Hspsp *, ks_xss_piece *, ks_xss_piece *, ks_xssd **,
                            double, ks_xss_spAspB *, ks_xss_ptseg **, int *err)
{
    // Not settled yet: the caller splits further and reads the flag.
    if (err)
        *err = 1;
    return 0;
}
