// Cone/cone and cylinder/cone face pairs with rulings or circles.
#include "boolean/closed_forms/cone_pairs.h"

int ks_te_cne_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    (void)pair;
    (void)ringA;
    (void)ringB;
    (void)err;
    return 0;
}

int ks_te_cyl_cne(ks_fAfBxd *pair, KS_TEDL **ringA, KS_TEDL **ringB, int *err)
{
    (void)pair;
    (void)ringA;
    (void)ringB;
    (void)err;
    return 0;
}
