// The result shell of a boolean from the faces of both operands, trimmed or
// (where the operands touch across whole faces only) as they are.
#include "boolean/shell_ops/new_shell.h"
#include "boolean/shell_ops/new_shell_internal.h"

#include <algorithm>
#include <cmath>

#include "object/parametric/curve_domain_internal.h"
#include "topology/classification/shell_containment.h"
#include "boolean/shell_ops/face_trimming.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/tedge_queries.h"
#include "topology/records/topology_builders.h"

namespace {

constexpr int kShell = 6124;

void report(int location)
{
    int code = 0;
    ks_error(kShell, location, KS_ERR_KIND_FAIL, 2, &code);
}

// How far the 3-D ends of te lie from its surface's points at the ends of
// its p-curve, less its p-curve tolerance (and with a few units of
// rounding): what its e_tol must reach for the ends to be within the
// tolerance.  0 when nothing can be measured or nothing is needed.  *apart
// tells whether an end misses its surface point by more than rounding, as
// the check of an edge of tolerance 0 measures it.
double end_need(ks_tedge *te, bool *apart)
{
    ks_face *f = te ? ks_face_of_te(te) : nullptr;
    double d[2];
    if (!f || !f->srf || !te->pedge || ks_dim(reinterpret_cast<ks_ob *>(te)) != 3 ||
        ks::curve_domain(reinterpret_cast<ks_ob *>(te->pedge), d) != 0)
        return 0.0;
    double need = 0.0, size = 1.0;
    for (double t : d) {
        double uv[3], X[3], P[3];
        if (ks_eval1_0(t, reinterpret_cast<ks_ob *>(te->pedge), uv) < 0 ||
            ks_eval1_0(t, reinterpret_cast<ks_ob *>(te), X) < 0 || ks_eval2_0(uv[0], uv[1], f->srf, P) < 0)
            continue;
        const double g = std::sqrt((X[0] - P[0]) * (X[0] - P[0]) + (X[1] - P[1]) * (X[1] - P[1]) +
                                   (X[2] - P[2]) * (X[2] - P[2]));
        if (!ks_q_V_equal(X, P, 3))
            *apart = true;
        if (std::isfinite(g) && g > te->pe_tol) {
            need = std::max(need, g - te->pe_tol);
            size = std::max({size, std::fabs(X[0]), std::fabs(X[1]), std::fabs(X[2])});
        }
    }
    // A few units of rounding more: the checks measure the ends anew.
    return need > 0.0 ? need + 8.0 * KS_tol_mach * size : 0.0;
}

// An edge whose tolerance is above rounding (the joints of the trimming
// give rounding gaps to e_tol) is held to it at its ends: where its 3-D
// ends lie farther from its surface than that, but within the distance
// tolerance, the pair of twins gets the tolerance its ends need.  An edge
// of tolerance 0 is measured as exact up to rounding: one whose ends meet
// so is left alone, but one whose end was joined to a crossing within the
// distance tolerance of it (an operand's face passing that near its
// vertex) misses by more, and gets the tolerance that covers it too.
void settle_end_tolerances(ks_shell *sh)
{
    ks_face *f = sh->face0;
    do {
        ks_boundary *b = f->ob;
        while (b) {
            ks_tedge *te = b->te0;
            while (te) {
                ks_tedge *tw = te->twin;
                const bool strict = te->e_tol + te->pe_tol > KS_tol_mach ||
                                    (tw && tw->e_tol + tw->pe_tol > KS_tol_mach);
                bool apart = false;
                const double need = std::max(end_need(te, &apart), tw ? end_need(tw, &apart) : 0.0);
                if (strict || apart) {
                    if (need > te->e_tol || (tw && need > tw->e_tol)) {
                        if (need <= KS_tol_dist) {
                            te->e_tol = std::max(te->e_tol, need);
                            if (tw)
                                tw->e_tol = std::max(tw->e_tol, need);
                        }
                    }
                }
                te = te->next == b->te0 ? nullptr : te->next;
            }
            b = b->next == f->ob ? nullptr : b->next;
        }
        f = f->next;
    } while (f && f != sh->face0);
}

// A new shell over the faces of A followed by those of B; 0 with the shell
// in *out, or the failure location (the operands keep their faces).
int join_rings(ks_shell *A, ks_shell *B, ks_shell **out)
{
    *out = nullptr;
    if (!A || !B || !A->face0 || !B->face0)
        return 1;
    if (!A->face0->prev || !B->face0->prev)
        return 2;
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
        return 3;
    }
    settle_end_tolerances(sh);
    ks_sh_set_outer(sh);
    // Every cast may be spoiled by the symmetry of a result (on a
    // lens of two spheres each normal runs through a pole of the
    // other sphere).  Operands oriented alike give a result
    // oriented as they are, so their flag settles it then.
    if (sh->outer == 2 && A_outer == B_outer && (A_outer == 1 || A_outer == -1))
        sh->outer = A_outer;
    A->face0 = nullptr;
    B->face0 = nullptr;
    *out = sh;
    return 0;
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

    ks_shell *sh = nullptr;
    const int loc = join_rings(A, B, &sh);
    if (sh)
        return sh;
    ks_db_ftes(lA, 0);
    ks_db_ftes(lB, 0);
    report(loc);
    *err = 1;
    return nullptr;
}

ks_shell *ks::join_shells(ks_shell *A, ks_shell *B, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    ks_shell *sh = nullptr;
    const int loc = join_rings(A, B, &sh);
    if (sh)
        return sh;
    report(loc);
    *err = 1;
    return nullptr;
}
