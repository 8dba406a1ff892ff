#include "topology/splitting/face_merging.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "topology/boundary/boundary_orientation.h"
#include "topology/classification/edge_continuity.h"
#include "core/growing_table_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_join.h"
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

// Domains and boxes are (umin, vmin, umax, vmax), as ks_domain gives them.
bool covers(const double *outer, const double *inner, double tol)
{
    return inner[0] >= outer[0] - tol && inner[1] >= outer[1] - tol && inner[2] <= outer[2] + tol &&
           inner[3] <= outer[3] + tol;
}

// What F's surface must cover once G's loops are F's: F's domain joined
// with the parameter box of G's p-curves (their control hulls, held to G's
// domain).  False when a p-curve gives no box.
bool needed_box(ks_face *G, const double *fd, const double *gd, double *D)
{
    for (int k = 0; k < 4; ++k)
        D[k] = fd[k];
    bool ok = true;
    if (G->ob)
        each_loop(G->ob, [&](ks_boundary *b) {
            each_edge(b, [&](ks_tedge *te) {
                const ks_mmbox *box = te->pedge ? ks_box(te->pedge) : nullptr;
                if (!box || !box->min || !box->max) {
                    ok = false;
                    return;
                }
                for (int k = 0; k < 2; ++k) {
                    D[k] = std::min(D[k], std::max(box->min[k], gd[k]));
                    D[k + 2] = std::max(D[k + 2], std::min(box->max[k], gd[k + 2]));
                }
            });
        });
    return ok;
}

// Whether the two surfaces are one geometry over the box (sampled on a
// small grid; the box may be flat in one direction).
bool same_geometry(ks_surface *A, ks_surface *B, const double *box)
{
    constexpr int kSteps = 4;
    for (int i = 0; i <= kSteps; ++i)
        for (int j = 0; j <= kSteps; ++j) {
            const double u = box[0] + (box[2] - box[0]) * i / kSteps;
            const double v = box[1] + (box[3] - box[1]) * j / kSteps;
            double P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0};
            if (ks_eval2_0(u, v, A, P) < 0 || ks_eval2_0(u, v, B, Q) < 0)
                return false;
            const double d = std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                       (P[2] - Q[2]) * (P[2] - Q[2]));
            if (!(d <= KS_tol_dist))
                return false;
        }
    return true;
}

void free_surface(ks_surface *&srf)
{
    ks_ob *ob = srf;
    if (ob)
        ks_delete(&ob);
    srf = nullptr;
}

// The surface F takes so that its domain covers D, the box G's loops
// bring along.  Splitting with shrinking leaves each face a copy of the
// surface cut to its own part, so F's may no longer reach G's loops.  The
// two copies must be one geometry where they overlap; then either G's
// copy covers D and F takes it over (*from_G), or the two cover D side by
// side, each spanning D across, and their pieces are joined along the
// direction they follow each other in (a new surface).  Null when F's
// surface covers D already, and also, with *refused set, when no surface
// can be had (nothing changed).
ks_surface *widened_surface(ks_face *F, ks_face *G, bool *from_G, bool *refused)
{
    *from_G = false;
    *refused = false;
    double fd[4], gd[4], D[4];
    if (ks_domain(F->srf, fd) != 0 || ks_domain(G->srf, gd) != 0 || !needed_box(G, fd, gd, D)) {
        *refused = true;
        return nullptr;
    }
    const double tk = KS_tol_knot;
    if (covers(fd, D, tk))
        return nullptr;
    // The overlap of the two copies, where they must agree.
    const double lap[4] = {std::max(fd[0], gd[0]), std::max(fd[1], gd[1]), std::min(fd[2], gd[2]),
                           std::min(fd[3], gd[3])};
    if (!(lap[2] >= lap[0] - tk && lap[3] >= lap[1] - tk) || !same_geometry(F->srf, G->srf, lap)) {
        *refused = true;
        return nullptr;
    }
    if (covers(gd, D, tk)) {
        *from_G = true;
        return G->srf;
    }
    // Side by side in direction k (0 u, 1 v): both span D in the other
    // direction, and the lower ends where the upper begins or further on.
    for (int k = 0; k < 2; ++k) {
        const int o = 1 - k;
        if (!(fd[o] <= D[o] + tk && fd[o + 2] >= D[o + 2] - tk && gd[o] <= D[o] + tk && gd[o + 2] >= D[o + 2] - tk))
            continue;
        ks_surface *lo = fd[k] <= gd[k] ? F->srf : G->srf, *hi = lo == F->srf ? G->srf : F->srf;
        const double *ld = lo == F->srf ? fd : gd, *hd = lo == F->srf ? gd : fd;
        if (!(ld[k + 2] >= hd[k] - tk) || !(D[k] >= ld[k] - tk) || !(D[k + 2] <= hd[k + 2] + tk))
            continue;
        const double cut = hd[k];
        double a0[2], a1[2], b0[2], b1[2];
        a0[o] = b0[o] = D[o];
        a1[o] = b1[o] = D[o + 2];
        a0[k] = ld[k];
        a1[k] = cut;
        b0[k] = cut;
        b1[k] = hd[k + 2];
        // A lower piece thinner than the knot tolerance is none: the upper
        // copy then reaches D alone, which the test above has seen.
        ks_surface *a = ks_srf_sub_uvbox(a0, a1, lo);
        ks_surface *b = a ? ks_srf_sub_uvbox(b0, b1, hi) : nullptr;
        const bool fits = a && b && (k == 0 ? ks_srf_srf_chku(a, b) : ks_srf_srf_chkv(a, b)) == 1;
        if (!fits) {
            free_surface(a);
            free_surface(b);
            break;
        }
        if (k == 0)
            ks_srf_mrg_u(a, &b);
        else
            ks_srf_mrg_v(a, &b);
        free_surface(b);
        double wd[4];
        const double gin[4] = {std::max(gd[0], D[0]), std::max(gd[1], D[1]), std::min(gd[2], D[2]),
                               std::min(gd[3], D[3])};
        if (ks_domain(a, wd) != 0 || !covers(wd, D, tk) || !same_geometry(a, F->srf, fd) ||
            !same_geometry(a, G->srf, gin)) {
            free_surface(a);
            break;
        }
        return a;
    }
    *refused = true;
    return nullptr;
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
    // G's loops live in G's copy of the surface; merged into F they must lie
    // in F's domain, which is widened to take them where it falls short.
    bool from_G = false, no_surface = false;
    ks_surface *wide = widened_surface(F, G, &from_G, &no_surface);
    if (no_surface)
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
            if (!from_G)
                free_surface(wide);
            return 0;
        }
    }
    // Nothing can fail from here on.  F's old surface goes with G (taking
    // G's own) or is freed; the loop boxes, made again below, are held to
    // the new domain.
    if (wide) {
        ks_surface *old = F->srf;
        F->srf = wide;
        if (from_G)
            G->srf = old;
        else
            free_surface(old);
        ks_boxdel(F);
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
