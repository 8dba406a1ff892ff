// Faces of a shell cut along their chains of new trimming edges.
#include "boolean/shell_ops/face_trimming.h"

#include "object/core/hooks.h"

void ks_sh_trim_t(ks_ftes **list, int shrink, int *err)
{
    (void)list;
    (void)shrink;
    int code = 0;
    ks_error(6125, 1, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = 1;
}
