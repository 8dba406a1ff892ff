// The result shell of a boolean from the trimmed faces of both operands.
#include "boolean/shell_ops/new_shell.h"

#include "boolean/classification/shell_containment.h"
#include "boolean/shell_ops/face_trimming.h"
#include "object/core/hooks.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kShell = 6124;

void report(int location)
{
    int code = 0;
    ks_error(kShell, location, KS_ERR_KIND_FAIL, 2, &code);
}

} // namespace

ks_shell *ks_sh_new_te_t(ks_shell *A, ks_shell *B, ks_ftes **lA, ks_ftes **lB, int shrink, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    const bool hasA = lA && *lA, hasB = lB && *lB;
    if (hasA) {
        ks_sh_trim_t(lA, shrink, err);
        if (*err)
            return nullptr;
    }
    if (hasB) {
        ks_sh_trim_t(lB, shrink, err);
        if (*err)
            return nullptr;
    }
    if (!hasA && !hasB)
        return nullptr;

    int loc = 0;
    if (!A || !B || !A->face0 || !B->face0)
        loc = 1;
    else if (!A->face0->prev || !B->face0->prev)
        loc = 2;
    if (!loc) {
        // Join the rings: A's faces, then B's.
        ks_face *a0 = A->face0, *aL = a0->prev, *b0 = B->face0, *bL = b0->prev;
        const int A_outer = A->outer, B_outer = B->outer;
        aL->next = b0;
        b0->prev = aL;
        bL->next = a0;
        a0->prev = bL;
        ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, a0);
        if (!sh) {
            // Part the rings again: the operands keep their faces.
            aL->next = a0;
            a0->prev = aL;
            bL->next = b0;
            b0->prev = bL;
            loc = 3;
        } else {
            ks_sh_set_outer(sh);
            // Every cast may be spoiled by the symmetry of a result (on a
            // lens of two spheres each normal runs through a pole of the
            // other sphere).  Operands oriented alike give a result
            // oriented as they are, so their flag settles it then.
            if (sh->outer == 2 && A_outer == B_outer && (A_outer == 1 || A_outer == -1))
                sh->outer = A_outer;
            A->face0 = nullptr;
            B->face0 = nullptr;
            return sh;
        }
    }
    ks_db_ftes(lA, 0);
    ks_db_ftes(lB, 0);
    report(loc);
    *err = 1;
    return nullptr;
}
