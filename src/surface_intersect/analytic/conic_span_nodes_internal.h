// Control-node work shared by the fitters that build rational cubic
// splines of conic spans and split them by inserting a span: the shape
// test, dropping derived data after an edit, and three new nodes linked in
// behind a node.  C++ only, not exported.
#ifndef PNKS_SURFACE_INTERSECT_CONIC_SPAN_NODES_INTERNAL_H
#define PNKS_SURFACE_INTERSECT_CONIC_SPAN_NODES_INTERNAL_H

#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"

namespace ks_conic_nodes {

// A rational cubic 3D spline of one span (four control nodes).
inline bool rational_cubic(const ks_spline *bs)
{
    return bs && bs->dim == 3 && bs->m == 3 && bs->rat == 1 && bs->node0 && bs->noden &&
           bs->noden->next && bs->noden->next->next && !bs->noden->next->next->next;
}

// Drops what was derived from the spline's nodes after they were edited.
inline void changed(ks_spline *bs)
{
    ks_sub_str_clr(&bs->sub);
    ks_boxdel(reinterpret_cast<ks_ob *>(bs));
}

// Three unlinked control nodes of 4 doubles each (P0, P1, P2) sharing one new
// knot of value t, chained n[0] -> n[1] -> n[2].  False, with nothing kept,
// when memory runs out.
inline bool build_three(const double *P0, const double *P1, const double *P2, double t,
                        ks_cnode *n[3])
{
    const double *P[3] = {P0, P1, P2};
    n[0] = n[1] = n[2] = nullptr;
    bool ok = true;
    for (int i = 0; i < 3 && ok; ++i) {
        n[i] = ks_bld_cnd_Pw(nullptr, i ? n[i - 1] : nullptr, 4, P[i]);
        ok = n[i] != nullptr;
    }
    if (ok)
        ok = ks_cnode_bld_t(n[0], t) != nullptr;
    if (!ok) {
        for (int i = 2; i >= 0; --i)
            if (n[i]) {
                n[i]->t = nullptr;
                ks_db_cnd(&n[i], 4);
            }
        return false;
    }
    n[1]->t = n[2]->t = n[0]->t;
    return true;
}

// Links the chain first -> .. -> last after node.
inline void link_after(ks_cnode *node, ks_cnode *first, ks_cnode *last)
{
    last->next = node->next;
    if (node->next)
        node->next->prev = last;
    node->next = first;
    first->prev = node;
}

} // namespace ks_conic_nodes

#endif
