/*
 * Returns null without reading the shell, so nothing is allocated or changed.
 */
#include "boolean/shell_copy.h"

extern "C" ks_shell *ks_sh_copy(ks_shell *)
{
    return nullptr;
}
