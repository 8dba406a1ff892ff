#include "topology/splitting/face_merging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "topology/boundary/boundary_orientation.h"
#include "topology/classification/edge_continuity.h"
#include "object/core/growing_table_internal.h"
#include "object/core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "topology/boundary/loop_operations.h"
#include "topology/records/topology_builders.h"

namespace {

using TedgeTable = ks_core::GrowingTable<ks_tedge *>;
using LoopTable = ks_core::GrowingTable<ks_boundary *>;

// Hands each loop of the ring at b0 to visit, in ring order.  The next loop
// is taken before the visit, and the walk stops after the ring's last loop
// as it was when the walk began: a visit may unlink its loop, and loops
// added at the ring's end are not visited.
template <typename Visit> void each_loop(ks_boundary *b0, Visit visit)
{
    if (!b0)
        return;
    ks_boundary *const last = b0->prev;
    for (ks_boundary *b = b0; b;) {
        ks_boundary *const next = b->next;
        visit(b);
        if (b == last || next == b0)
            break;
        b = next;
    }
}

// Hands each edge of the loop b to visit, in ring order (the visit must
// leave the ring as it is).
template <typename Visit> void each_edge(ks_boundary *b, Visit visit)
{
    for (ks_tedge *te = b->te0; te;) {
        visit(te);
        te = te->next;
        if (te == b->te0)
            break;
    }
}

struct PointerOrder {
    bool operator()(const ks_tedge *a, const ks_tedge *b) const
    {
        return reinterpret_cast<std::uintptr_t>(a) < reinterpret_cast<std::uintptr_t>(b);
    }
};

// Whether te is in the table sorted by PointerOrder.
bool among(const TedgeTable &sorted, const ks_tedge *te)
{
    const ks_tedge *const *at = std::lower_bound(sorted.begin(), sorted.end(), te, PointerOrder());
    return at != sorted.end() && *at == te;
}

void uv_end(ks_tedge *te, int end, double P[2])
{
    double Q[3] = {NAN, NAN, NAN};
    if (te->pedge)
        ks_set_pt_soe_crv(te->pedge, end, Q);
    P[0] = Q[0];
    P[1] = Q[1];
}

// Whether the pcurve of a ends where that of b starts (within KS_tol_knot).
bool meets(ks_tedge *a, ks_tedge *b)
{
    double A[2], B[2];
    uv_end(a, 1, A);
    uv_end(b, 0, B);
    return std::hypot(A[0] - B[0], A[1] - B[1]) <= KS_tol_knot;
}

bool qualifies(ks_tedge *te, ks_face *F, ks_face *G)
{
    if (!te->twin || !te->twin->owner || te->twin->owner->owner != G)
        return false;
    int err = 0;
    return ks_gcon_of_te(te, &err) > 0 && ks_te_on_srf_e(te, F->srf) == -1;
}

// Unlinks te from its loop ring.
void unlink_te(ks_tedge *te)
{
    ks_boundary *b = te->owner;
    if (b && b->te0 == te)
        b->te0 = te->next != te ? te->next : nullptr;
    te->prev->next = te->next;
    te->next->prev = te->prev;
    te->next = te->prev = te;
    te->owner = nullptr;
}

// The chains the ring of b falls into once the edges of `gone` are
// removed: 0 for no edge left, 1 for a closed loop or a single run.
int chains_after(ks_boundary *b, const TedgeTable &gone)
{
    // Each edge left is checked against the next one left, the last
    // against the first.
    ks_tedge *first = nullptr, *prev = nullptr;
    int breaks = 0;
    each_edge(b, [&](ks_tedge *te) {
        if (among(gone, te))
            return;
        if (prev)
            breaks += !meets(prev, te);
        else
            first = te;
        prev = te;
    });
    if (!first)
        return 0;
    breaks += !meets(prev, first);
    return breaks < 2 ? 1 : breaks;
}

// Splits every loop of the ring at b0 into its chains; the new loops come
// from pool.
void split_chains(ks_boundary *b0, LoopTable &pool)
{
    each_loop(b0, [&](ks_boundary *q) {
        while (q->te0) {
            ks_tedge *start = q->te0, *first = start;
            bool closed = false;
            while (meets(first->prev, first)) {
                first = first->prev;
                if (first == start) {
                    closed = true;
                    break;
                }
            }
            if (closed)
                break;
            ks_tedge *last = start;
            while (meets(last, last->next) && last->next != first)
                last = last->next;
            if (last->next == first)
                break;
            ks_tedge *rest_first = last->next, *rest_last = first->prev;
            last->next = first;
            first->prev = last;
            rest_last->next = rest_first;
            rest_first->prev = rest_last;
            ks_boundary *n = pool.pop();
            // Before the ring's first loop: at the ring's end.
            n->next = b0;
            n->prev = b0->prev;
            b0->prev->next = n;
            b0->prev = n;
            n->owner = q->owner;
            n->btype = 0;
            n->te0 = first;
            each_edge(n, [&](ks_tedge *te) { te->owner = n; });
            q->te0 = rest_first;
        }
    });
}

} // namespace

extern "C" int ks_te_on_srf_e(ks_tedge *te, ks_surface *srf)
{
    if (!te || !te->pedge || !srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return -1;
    const double dom[4] = {*srf->node0->v, *srf->noden->u, *srf->noden->v, *srf->node0->u};
    const int coord[4] = {1, 0, 1, 0};
    ks_curve *pc = te->pedge;
    for (int side = 0; side < 4; ++side) {
        bool on = true;
        for (ks_spline *bs = pc->bs0; bs && on;) {
            for (ks_cnode *nd = bs->node0; nd && nd->Pw && on; nd = nd->next) {
                double x = nd->Pw[coord[side]];
                if (bs->rat < 0)
                    x /= nd->Pw[bs->dim];
                on = std::fabs(x - dom[side]) <= KS_tol_mach10;
            }
            bs = bs->next;
            if (bs == pc->bs0)
                break;
        }
        if (on)
            return side;
    }
    return -1;
}

extern "C" int ks_f_merge_f_srf(ks_face *F, ks_face **Gp)
{
    ks_face *G = Gp ? *Gp : nullptr;
    if (!F || !G || F == G || !F->ob || !F->srf || !G->srf)
        return 0;
    // G's trimming lives in G's copy of the surface; merged into F it must
    // lie in F's domain, else the merged face would be unsound.
    double fd[4], gd[4];
    if (ks_domain(F->srf, fd) != 0 || ks_domain(G->srf, gd) != 0)
        return 0;
    const double tk = KS_tol_knot;
    if (gd[0] < fd[0] - tk || gd[1] < fd[1] - tk || gd[2] > fd[2] + tk || gd[3] > fd[3] + tk)
        return 0;
    TedgeTable gone, order;
    bool refused = false;
    each_loop(F->ob, [&](ks_boundary *b) {
        each_edge(b, [&](ks_tedge *te) {
            if (!refused && qualifies(te, F, G))
                refused = gone.push(te) != 0 || gone.push(te->twin) != 0 || order.push(te) != 0;
        });
    });
    if (refused || order.empty())
        return 0;
    std::sort(gone.begin(), gone.end(), PointerOrder());
    // The loops that splitting the chains needs are made first, so that
    // nothing is changed when that memory is refused.
    long needed = 0;
    for (ks_face *f : {F, G})
        if (f->ob)
            each_loop(f->ob, [&](ks_boundary *b) {
                const int k = chains_after(b, gone);
                needed += k > 1 ? k - 1 : 0;
            });
    LoopTable pool;
    for (long i = 0; i < needed; ++i) {
        ks_boundary *n = ks_bld_bnd(nullptr, nullptr, nullptr, 0, nullptr);
        if (!n || pool.push(n) != 0) {
            ks_db_bnd(&n);
            for (ks_boundary *p : pool)
                ks_db_bnd(&p);
            return 0;
        }
    }
    for (ks_tedge *te : order) {
        ks_tedge *tw = te->twin;
        unlink_te(te);
        unlink_te(tw);
        te->twin = tw->twin = nullptr;
        ks_ob *a = te, *b = tw;
        ks_delete(&a);
        ks_delete(&b);
    }
    split_chains(F->ob, pool);
    if (G->ob)
        split_chains(G->ob, pool);
    for (ks_boundary *p : pool)
        ks_db_bnd(&p);
    if (G->ob) {
        ks_boundary *gf = G->ob, *gl = gf->prev, *ff = F->ob, *fl = ff->prev;
        fl->next = gf;
        gf->prev = fl;
        gl->next = ff;
        ff->prev = gl;
        G->ob = nullptr;
    }
    each_loop(F->ob, [&](ks_boundary *b) {
        while (b->te0) {
            ks_tedge *first = b->te0, *last = first->prev;
            if (meets(last, first))
                break;
            ks_boundary *c = nullptr;
            for (ks_boundary *x = b->next; x != b; x = x->next)
                if (x->te0 && meets(last, x->te0)) {
                    c = x;
                    break;
                }
            if (!c)
                break;
            ks_te_splice(c->te0, c->te0->prev, first, last);
            c->te0 = nullptr;
        }
    });
    ks_boundary *keep = nullptr;
    each_loop(F->ob, [&](ks_boundary *b) {
        if (b->te0) {
            if (!keep)
                keep = b;
            return;
        }
        b->prev->next = b->next;
        b->next->prev = b->prev;
        b->next = b->prev = b;
        b->owner = nullptr;
        ks_db_bnd(&b);
    });
    F->ob = keep;
    if (keep) {
        ks_boundary *outer = nullptr;
        each_loop(keep, [&](ks_boundary *b) {
            b->owner = F;
            each_edge(b, [&](ks_tedge *te) { te->owner = b; });
            ks_boxdel(b);
            ks_box(b);
            b->btype = ks_q_bnd_type(b);
            if (b->btype == 0)
                outer = b;
        });
        if (outer)
            F->ob = outer;
    }
    // G leaves its shell's ring and goes with its surface.
    if (G->owner && G->owner->face0 == G)
        G->owner->face0 = G->next != G ? G->next : nullptr;
    G->prev->next = G->next;
    G->next->prev = G->prev;
    G->next = G->prev = G;
    G->owner = nullptr;
    ks_ob *o = G;
    ks_delete(&o);
    *Gp = nullptr;
    return 1;
}
