// Crossings of curves with face edges (the intersector is not available in
// this build).
#include "topology/face_crossings.h"

#include "object/core/hooks.h"

extern "C" {

ks_cvxbnd *ks_crv_x_bnds(ks_face *, ks_curve *, double, int *err)
{
    if (err)
        *err = KS_CRV_X_BNDS_NOT_AVAILABLE;
    return nullptr;
}

void ks_dbl_cvxbnd(ks_cvxbnd **ring)
{
    if (!ring || !*ring)
        return;
    ks_cvxbnd *head = *ring;
    *ring = nullptr;
    ks_cvxbnd *c = head;
    do {
        ks_cvxbnd *next = c->next;
        void *mem = c;
        ks_dal_mem(&mem, sizeof(ks_cvxbnd));
        c = next;
    } while (c && c != head);
}

} // extern "C"
