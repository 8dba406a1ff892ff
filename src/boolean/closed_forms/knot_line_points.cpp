// Points where the knot lines of one surface cross the other.
#include "boolean/closed_forms/knot_line_points.h"

extern "C" {
int ks_x_ss_knot_crvs(ks_surface *, ks_surface *, double (*)[3], double (*)[2], double (*)[2], int, ks_fAfBxd *,
                      int *)
{
    return -1;
}
}
