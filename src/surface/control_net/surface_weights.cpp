/*
 * Converts a control net in place between polynomial, coordinates-with-weight and homogeneous
 * storage, told apart by the two rational flags. Each conversion tests the flags first and changes
 * them along with the points, so a repeated call does not scale the net twice. A polynomial
 * surface becomes homogeneous by gaining unit weights first and being multiplied through
 * afterwards. Procedural data is dropped once a net has been converted.
 */
#include "surface/control_net/surface_weights.h"

#include <cstring>

#include "core/hooks.h"
#include "object/surface/surface_internal.h"
#include "surface/recognition/surface_properties_internal.h"

namespace {

// Calls f on every control point of the net, rows from node0 up, each row
// from node0's column to the right.
template <class F> void each_point(ks_surface *srf, F f)
{
    for (ks_snode *row = srf->node0; row; row = row->vnext)
        for (ks_snode *n = row; n; n = n->unext)
            if (n->Pw)
                f(n);
}

} // namespace

extern "C" {

void ks_srf_to_real(ks_surface *srf)
{
    if (!srf || (srf->ratu != -1 && srf->ratv != -1))
        return;
    // Negation leaves a zero flag at zero, so a surface rational in one direction only stays so:
    // (-1, 0) becomes (1, 0).
    srf->ratu = -srf->ratu;
    srf->ratv = -srf->ratv;
    const int dim = srf->dim;
    each_point(srf, [dim](ks_snode *n) {
        const double w = n->Pw[dim];
        // A zero weight cannot be divided by, so those coordinates stay as stored. Otherwise (4,
        // 6, 2) with weight 2 becomes (2, 3, 1), and the weight itself is kept.
        if (w == 1.0 || w == 0.0)
            return;
        for (int i = 0; i < dim; ++i)
            n->Pw[i] /= w;
    });
    ks__srf_box_stale(srf);
    ks__srf_drop_pro(srf);
}

void ks_srf_to_hom(ks_surface *srf)
{
    if (!srf)
        return;
    if (srf->ratu == 1 || srf->ratv == 1) {
        srf->ratu = -srf->ratu;
        srf->ratv = -srf->ratv;
        const int dim = srf->dim;
        each_point(srf, [dim](ks_snode *n) {
            const double w = n->Pw[dim];
            if (w == 1.0)
                return;
            for (int i = 0; i < dim; ++i)
                n->Pw[i] *= w;
        });
    }
    ks__srf_box_stale(srf);
    ks__srf_drop_pro(srf);
}

void ks_srf_to_rat(ks_surface *srf)
{
    if (!srf || srf->ratu || srf->ratv || srf->dim < 1)
        return;
    const int dim = srf->dim;
    // Every new block is had before any old one is given up, so that running
    // out of memory leaves a sound polynomial surface.
    size_t count = 0;
    // Counts with the same walk that later hands out the blocks, so k stays within count.
    each_point(srf, [&count](ks_snode *) { ++count; });
    if (count == 0)
        return;
    auto **blocks = static_cast<double **>(ks_al_mem(count * sizeof(double *)));
    if (!blocks)
        return;
    const size_t bytes = sizeof(double) * static_cast<size_t>(dim + 1);
    size_t made = 0;
    for (; made < count; ++made) {
        blocks[made] = static_cast<double *>(ks_al_mem(bytes));
        if (!blocks[made])
            break;
    }
    if (made == count) {
        size_t k = 0;
        each_point(srf, [&](ks_snode *n) {
            double *P = blocks[k++];
            std::memcpy(P, n->Pw, sizeof(double) * static_cast<size_t>(dim));
            P[dim] = 1.0;
            // The old block is released with the polynomial size dim, after its coordinates have
            // been copied out.
            ks__srf_free_Pw(&n->Pw, dim);
            n->Pw = P;
        });
        srf->ratu = 1;
        srf->ratv = 1;
        ks__srf_drop_pro(srf);
    } else {
        // Only the first made entries hold blocks; the rest of the array was never filled.
        for (size_t k = 0; k < made; ++k) {
            void *mem = blocks[k];
            ks_dal_mem(&mem, bytes);
        }
    }
    // Only the pointer array goes here; after success the blocks belong to the nodes.
    void *mem = blocks;
    ks_dal_mem(&mem, count * sizeof(double *));
}

} // extern "C"
