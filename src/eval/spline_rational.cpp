/*
 * Moves a spline between three storage states told by rat: 0 for plain coordinates, 1 for
 * coordinates followed by a weight, -1 for coordinates already multiplied by that weight.
 * ks_bs_make_rat lengthens the stored points by one double; ks_bs_to_hom and ks_bs_to_real then
 * convert them in place, in opposite directions. The three test rat on entry and set it last, so a
 * call in an unsuitable state changes nothing.
 */
#include "eval/spline_rational.h"

#include <cmath>
#include <cstring>

#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/model/node_storage_internal.h"

namespace {

// Every stored value of the spline's control points is finite: a weight or
// coordinate that is not would spread through the conversion.
bool finite_points(const ks_spline *bs)
{
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            for (int i = 0; i < dimh; ++i)
                if (!std::isfinite(c->Pw[i]))
                    return false;
    return true;
}

} // namespace

extern "C" {

int ks_bs_make_rat(ks_spline *bs)
{
    if (!bs || bs->rat)
        return 0;
    const int dim = bs->dim;
    size_t count = 0;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        if (c->Pw)
            ++count;
    // Every longer point is made before one is replaced, so that a refused
    // allocation leaves the spline as it was.
    double **fresh = nullptr;
    // A spline without stored points allocates nothing, leaves fresh null and still becomes rat 1
    // below.
    if (count) {
        fresh = static_cast<double **>(ks_al_mem(count * sizeof(double *)));
        if (!fresh)
            return 1;
        size_t made = 0;
        for (; made < count; ++made) {
            fresh[made] = ks::new_point(dim + 1, nullptr);
            if (!fresh[made])
                break;
        }
        // made is the index that was refused, so exactly the points before it are given back.
        if (made < count) {
            for (size_t i = 0; i < made; ++i)
                ks::free_point(&fresh[i], dim + 1);
            void *mem = fresh;
            ks_dal_mem(&mem, count * sizeof(double *));
            return 1;
        }
    }
    // Derived data goes only here, past the last step that can fail.
    ks_sub_str_clr(&bs->sub);
    size_t i = 0;
    for (ks_cnode *c = bs->node0; c && i < count; c = c->next) {
        if (!c->Pw)
            continue;
        double *Pw = fresh[i++];
        std::memcpy(Pw, c->Pw, ks::point_bytes(dim));
        // With dim 3, (x, y, z) becomes (x, y, z, 1).
        Pw[dim] = 1.0;
        ks::free_point(&c->Pw, dim);
        c->Pw = Pw;
    }
    if (fresh) {
        void *mem = fresh;
        ks_dal_mem(&mem, count * sizeof(double *));
    }
    bs->rat = 1;
    return 0;
}

void ks_bs_to_hom(ks_spline *bs)
{
    if (!bs || bs->rat != 1 || !finite_points(bs))
        return;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        const double w = c->Pw[bs->dim];
        // The weight itself stays: with dim 2, (3, 4, 2) becomes (6, 8, 2).
        for (int i = 0; i < bs->dim; ++i)
            c->Pw[i] *= w;
    }
    bs->rat = -1;
}

void ks_bs_to_real(ks_spline *bs)
{
    if (!bs || bs->rat != -1 || !finite_points(bs))
        return;
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        if (!c->Pw)
            continue;
        const double w = c->Pw[bs->dim];
        // Weight 0 has no quotient, and weight 1 would give back the same values.
        if (w == 0.0 || w == 1.0)
            continue;
        for (int i = 0; i < bs->dim; ++i)
            c->Pw[i] /= w;
    }
    bs->rat = 1;
}

} // extern "C"
