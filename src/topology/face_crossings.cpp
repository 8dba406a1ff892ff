// Crossings of a 3-D curve with the edges of a face, classified piece by
// piece.
#include "topology/face_crossings.h"

#include <cmath>

#include "object/core/hooks.h"
#include "topology/topology_builders.h"

extern "C" {

ks_cvxbnd *ks_bld_cvxbnd(ks_cvxbnd *next, ks_cvxbnd *prev, double t, double te_t, ks_tedge *te,
                         double dist, int kind)
{
    // Checked before the allocation and any linking, so a NaN or infinite value leaves the
    // neighbours untouched.
    if (!std::isfinite(t) || !std::isfinite(te_t) || !std::isfinite(dist))
        return nullptr;
    ks_cvxbnd *r = static_cast<ks_cvxbnd *>(ks_al_mem(sizeof(ks_cvxbnd)));
    if (!r)
        return nullptr;
    r->t = t;
    r->te_t = te_t;
    r->te = te;
    r->dist = dist;
    r->kind = kind;
    r->bnd = nullptr;
    // With both neighbours null the record links to itself, a ring of one. Given both, p and n
    // become p, r, n.
    r->next = next ? next : r;
    r->prev = prev ? prev : r;
    if (next)
        next->prev = r;
    if (prev)
        prev->next = r;
    return r;
}

void ks_dbl_cvxbnd(ks_cvxbnd **ring)
{
    if (!ring || !*ring)
        return;
    ks_cvxbnd *head = *ring;
    *ring = nullptr;
    ks_cvxbnd *c = head;
    do {
        // Read before the record is released, since c cannot be followed afterwards.
        ks_cvxbnd *next = c->next;
        // The record owns its boundary, which goes with it; the trimming edge te is left alone.
        if (c->bnd)
            ks_db_bnd(&c->bnd);
        void *mem = c;
        ks_dal_mem(&mem, sizeof(ks_cvxbnd));
        c = next;
    } while (c && c != head);
}

ks_cvxbnd *ks_crv_x_bnds(ks_face *, ks_curve *, double, int *err)
{
    if (err)
        *err = 1;
    return nullptr;
}

} // extern "C"
