#include "topology/tedge_division.h"

extern "C" void ks_te_div_cof(double t, ks_tedge *te, int *err)
{
    (void)t;
    (void)te;
    if (err)
        *err = 1;
}
