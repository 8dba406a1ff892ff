/*
 * Walks a surface's node grid and blends its control points, with the direction passed in as a
 * table of member pointers so that one routine serves u and v. The two tables mirror each other:
 * what is along in one is across in the other. Line lookup starts from node0 and follows a table's
 * links, and the blend is told the storage form that the rational flags give.
 */
#include "surface/control_net/surface_grid_internal.h"

const ks_grid_axis ks_grid_u{&ks_snode::unext,  &ks_snode::uprev,   &ks_snode::vnext,
                             &ks_snode::vprev,  &ks_snode::u,       &ks_snode::v,
                             &ks_surface::mu,   &ks_surface::nu,    &ks_surface::ratu,
                             &ks_surface::ratv, &ks_surface::formu, &ks_surface::mv,
                             &ks_surface::nv};
const ks_grid_axis ks_grid_v{&ks_snode::vnext,  &ks_snode::vprev,   &ks_snode::unext,
                             &ks_snode::uprev,  &ks_snode::v,       &ks_snode::u,
                             &ks_surface::mv,   &ks_surface::nv,    &ks_surface::ratv,
                             &ks_surface::ratu, &ks_surface::formv, &ks_surface::mu,
                             &ks_surface::nu};

ks_snode *ks_grid_steps(ks_snode *n, ks_snode *ks_snode::*link, int count)
{
    // Stops on the last node when the grid ends early, whereas ks_grid_line walks off the end and
    // answers null.
    for (int i = 0; i < count && n && n->*link; ++i)
        n = n->*link;
    return n;
}

ks_snode *ks_grid_line(const ks_surface *srf, const ks_grid_axis &axis, int index)
{
    if (!srf || !srf->node0)
        return nullptr;
    ks_snode *n = srf->node0;
    ks_snode *ks_snode::*link = index >= 0 ? axis.next : axis.prev;
    for (int i = index >= 0 ? index : -index; i > 0 && n; --i)
        n = n->*link;
    return n;
}

ks_snode *ks_grid_line_start(ks_snode *n, const ks_grid_axis &axis)
{
    while (n && n->*axis.down)
        n = n->*axis.down;
    return n;
}

void ks_grid_combine(double *out, const double *A, const double *B, double alpha, int dim,
                     int dimh, bool euclidean)
{
    if (euclidean && dimh > dim) {
        const double wA = A[dim];
        const double wB = B[dim];
        const double W = (1.0 - alpha) * wA + alpha * wB;
        if (W != 0.0) {
            // With alpha 0.5 and weights 1 and 3, W is 2 and a is 0.75, so B's coordinates count
            // three times as much as A's.
            const double a = alpha * wB / W;
            for (int i = 0; i < dim; ++i)
                out[i] = (1.0 - a) * A[i] + a * B[i];
            out[dim] = W;
            return;
        }
    }
    for (int i = 0; i < dimh; ++i)
        out[i] = (1.0 - alpha) * A[i] + alpha * B[i];
}

bool ks_grid_euclidean(const ks_surface *s)
{
    return s->ratu != -1 && s->ratv != -1 && (s->ratu == 1 || s->ratv == 1);
}
