// Chains of new trimming edges joined at the vertices of their face.
#include "boolean/shell_ops/segment_combination.h"

#include "object/core/hooks.h"

int ks_te_segs_comb(ks_ftes **list, int *open_ends, int *err)
{
    (void)list;
    (void)open_ends;
    int code = 0;
    ks_error(7732, 1, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = 1;
    return 0;
}
