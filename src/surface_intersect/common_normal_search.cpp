// The iterative common-normal search of general bispan pairs is not part of
// this build; the entry answers its failure result.
#include "surface_intersect/common_normal_search.h"

extern "C" int ks_find_cnorm(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid,
                             int *err)
{
    (void)hspsp;
    (void)spAspB;
    (void)vid;
    if (list)
        *list = nullptr;
    if (err)
        *err = 1;
    return 0;
}
