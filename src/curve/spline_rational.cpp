/*
 * Changes a spline's control points in place between plain, weighted (rat 1) and homogeneous (rat
 * -1) storage, walking the chain from node0 on; each function does nothing unless rat holds its
 * starting form, and sets the new rat only after the walk.
 */
#include "curve/spline_rational.h"

#include <cstring>

#include "object/derived_data.h"
#include "object/hooks.h"

extern "C" {

void ks_bs_make_rat(ks_spline *bs)
{
    if (!bs || bs->rat)
        return;
    ks_sub_str_clr(&bs->sub);
    const size_t old_bytes = sizeof(double) * static_cast<size_t>(bs->dim);
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        auto *Pw = static_cast<double *>(ks_al_mem(old_bytes + sizeof(double)));
        if (!Pw)
            return; // the points converted so far stay valid only with rat set
        std::memcpy(Pw, c->Pw, old_bytes);
        // The weight sits at index dim, right after the coordinates, hence the one extra double.
        Pw[bs->dim] = 1.0;
        void *old = c->Pw;
        ks_dal_mem(&old, old_bytes);
        c->Pw = Pw;
    }
    bs->rat = 1;
}

void ks_bs_to_hom(ks_spline *bs)
{
    if (!bs || bs->rat != 1)
        return;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        const double w = c->Pw[bs->dim];
        // The weight itself stays as it is: (2, 3) with weight 0.5 becomes (1, 1.5), still with
        // 0.5, so ks_bs_to_real can divide it out.
        for (int i = 0; i < bs->dim; ++i)
            c->Pw[i] *= w;
    }
    bs->rat = -1;
}

void ks_bs_to_real(ks_spline *bs)
{
    if (!bs || bs->rat != -1)
        return;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        const double w = c->Pw[bs->dim];
        // A zero weight has no Euclidean point, so its coordinates stay undivided.
        if (w == 0.0 || w == 1.0)
            continue;
        for (int i = 0; i < bs->dim; ++i)
            c->Pw[i] /= w;
    }
    bs->rat = 1;
}

} // extern "C"
