// The result shell of a boolean from the trimmed faces of both operands.
#include "boolean/shell_ops/new_shell.h"

#include "object/core/hooks.h"

ks_shell *ks_sh_new_te_t(ks_shell *A, ks_shell *B, ks_ftes **lA, ks_ftes **lB, int shrink, int *err)
{
    (void)A;
    (void)B;
    (void)lA;
    (void)lB;
    (void)shrink;
    int code = 0;
    ks_error(6124, 1, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = 1;
    return nullptr;
}
