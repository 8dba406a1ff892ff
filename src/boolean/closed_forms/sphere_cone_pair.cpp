// Sphere/cone face pairs touching along a circle.
#include "boolean/closed_forms/sphere_cone_pair.h"

int ks_te_sph_cne(int *V_count, ks_fAfBxd *pair, double ftol, KS_TEDL **ringA, KS_TEDL **ringB,
                  int *err)
{
    (void)V_count;
    (void)pair;
    (void)ftol;
    (void)ringA;
    (void)ringB;
    (void)err;
    return 0;
}
