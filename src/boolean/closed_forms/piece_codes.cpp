// Tangency and side codes of an intersection piece.
#include "boolean/closed_forms/piece_codes.h"

extern "C" {
int ks_xff_spx_data(ks_spline *, ks_face *, ks_face *, int *, int *, int *, int *, int *, int *err)
{
    *err = 1;
    return 0;
}
int ks_xff_edge_data(double, double, ks_pcrv_fn, void *, ks_face *, ks_face *, int *, int *, int *, int *, int *,
                     int *err)
{
    *err = 1;
    return 0;
}
}
