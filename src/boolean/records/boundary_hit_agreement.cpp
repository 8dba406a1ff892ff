// A crossing read on a face's boundary edge by that face alone is read
// inside it.
#include "boolean/records/boundary_hit_agreement_internal.h"

#include "core/tolerance.h"
#include "object/topology/tedge_accessors.h"

namespace {

// Whether point P has a hit on face g.
bool has_hit_on(const ks_tefxdp *P, const ks_face *g)
{
    const ks_tefxd *h0 = P->tefxd, *h = h0;
    if (!h)
        return false;
    do {
        if (h->face == g)
            return true;
        h = h->next;
    } while (h != h0);
    return false;
}

// Whether any point of the edge's ring p0 has a hit on face g.
bool edge_meets(const ks_tefxdp *p0, const ks_face *g)
{
    const ks_tefxdp *p = p0;
    if (!p)
        return false;
    do {
        if (has_hit_on(p, g))
            return true;
        p = p->next;
    } while (p != p0);
    return false;
}

// The face holding te, or null.
ks_face *face_holding(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

} // namespace

namespace ks {

int boundary_hits_agree(ks_tefxdh *list)
{
    if (!list || !list->tefxde)
        return 0;
    int n = 0;
    ks_tefxde *e = list->tefxde;
    do {
        ks_tefxdp *p0 = e->tefxdp, *p = p0;
        if (p) {
            do {
                ks_tefxd *h0 = p->tefxd, *h = h0;
                if (h) {
                    do {
                        ks_face *g = h->bte ? face_holding(h->bte->twin) : nullptr;
                        if (g && g != h->face && h->dist > 0.5 * KS_tol_dist && !edge_meets(p0, g)) {
                            h->bte = nullptr;
                            h->bt = KS_TEFX_TODO;
                            ++n;
                        }
                        h = h->next;
                    } while (h != h0);
                }
                p = p->next;
            } while (p != p0);
        }
        e = e->next;
    } while (e != list->tefxde);
    return n;
}

} // namespace ks
