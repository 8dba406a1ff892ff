// The vertex/edge cache: keys, lookup, freeing, and the cached sub-results
// that edge/bispan crossings rest on (corner on edge, corner on bispan, edge
// crossing edge).
#include "surface_intersect/bispan/vertex_edge_cache.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "curve/procedural/procedural_spline.h"
#include "curve_intersect/trees/bounding_cake.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/span_pairs/span_pair_general.h"
#include "curve_intersect/span_pairs/span_pair_intersection.h"
#include "curve_intersect/trees/span_record.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "query/point_on/point_on_curve.h"
#include "query/point_on/point_on_surface_tolerance.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/bispan/edge_bispan_points.h"
#include "surface_intersect/bispan/vertex_edge_cache_internal.h"

namespace {

// Answers to corner-on-edge, corner-on-bispan and edge-crossing-edge questions between surfaces A
// and B are kept in a tree of four ring levels, keyed by the addresses of A's u and v knots and
// then B's. ve_key turns a corner, edge or bispan into two knot addresses, and ve_lookup walks or
// extends the tree with them. A two-bit state in the leaf record tells an answered question with
// no result from one not yet asked. Results belong to the tree until ks_xss_db_ve frees it, so
// callers must not free what they get. For edge crossings the A-side query has to come before the
// B-side one, which takes over its ring.
std::uintptr_t addr(const double *k) { return reinterpret_cast<std::uintptr_t>(k); }

// The zero fill matters: a new record must start with null child rings and result slots, and with
// every question state unanswered.
template <class T> T *alloc_zeroed()
{
    T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
    if (p)
        std::memset(p, 0, sizeof(T));
    return p;
}

// The size handed back is that of T, so p must have the type it was allocated with. Just the local
// copy of the pointer is passed on, so the caller's own pointer still holds the old address.
template <class T> void free_block(T *p)
{
    void *b = p;
    ks_dal_mem(&b, sizeof(T));
}

// Find-or-make in one ring of sibling records held by owner's first-child
// pointer first.  Equal keys are one record.  A key outside the ring's range
// goes after the last record; a key inside after the last smaller one.
template <class R, class O>
R *ring_find(R *&first, O *owner, const double *key, bool find_only, int *err)
{
    const std::uintptr_t k = addr(key);
    R *place = nullptr;
    if (first) {
        R *last = first->prev;
        if (addr(first->knot) == k)
            return first;
        if (addr(last->knot) == k)
            return last;
        if (k < addr(first->knot) || k > addr(last->knot)) {
            place = last;
        } else {
            // The ring ascends by address from first, so the walk stops at the last key not above
            // k. With keys 10, 20, 30 and k = 25 it stops at 20 and the new record goes between 20
            // and 30.
            R *p = first;
            while (p->next != first && addr(p->next->knot) <= k) {
                p = p->next;
                if (addr(p->knot) == k)
                    return p;
            }
            place = p;
        }
    }
    if (find_only)
        return nullptr;
    R *r = alloc_zeroed<R>();
    if (!r) {
        *err = 1;
        return nullptr;
    }
    r->owner = owner;
    r->knot = key;
    if (!place) {
        r->next = r->prev = r;
        first = r;
        return r;
    }
    r->prev = place;
    r->next = place->next;
    place->next->prev = r;
    place->next = r;
    // A key below the range was linked after the last record, which in a ring is also just before
    // the first. Moving first onto it restores the ascending order that the range test relies on.
    if (k < addr(first->knot))
        first = r;
    return r;
}

bool is_pole_min(int pole) { return pole == 1 || pole == 3; }
bool is_pole_max(int pole) { return pole == 2 || pole == 3; }

uint32_t qmask(int shift) { return 3u << shift; }
// Each question owns two bits of q, and the value 1 means answered. With shift 4 and q = 0x10, (q
// >> 4) & 3 is 1, so the slot can be trusted even when it holds null.
bool qset(uint32_t q, int shift) { return ((q >> shift) & 3u) == 1u; }
void qmark(uint32_t &q, int shift) { q = (q & ~qmask(shift)) | (1u << shift); }

// The copy is bytewise, so a pointer inside src would be shared with the copy, not duplicated.
template <class T> T *copy_of(const T &src, int *err)
{
    T *p = static_cast<T *>(ks_al_mem(sizeof(T)));
    if (!p) {
        *err = 1;
        return nullptr;
    }
    std::memcpy(p, &src, sizeof(T));
    return p;
}

} // namespace

// Keys are compared as addresses, not as knot values, so whatever is geometrically the same corner
// or edge has to end on the same two pointers. A bispan keeps its own lower knots (u0, v0). A node
// with no next node in a direction uses its own knot for the upper one.
void ks::ve_key(const ks_surface *S, const ks_snode *n, int index, int kind, const double **ku,
                const double **kv)
{
    const double *umin = S->node0->u, *vmin = S->node0->v;
    const double *umax = S->noden->u, *vmax = S->noden->v;
    const double *u0 = n->u, *v0 = n->v;
    const double *u1 = n->unext ? n->unext->u : u0;
    const double *v1 = n->vnext ? n->vnext->v : v0;
    const bool closed_u = S->formu > 0, closed_v = S->formv > 0;
    const double *u = u0, *v = v0;
    if (kind == VE_VERTEX) {
        // Corners run 0 (u0,v0), 1 (u1,v0), 2 (u1,v1), 3 (u0,v1). On a surface closed in u, corner
        // 1 of the last bispan is moved from umax to umin and so shares its key with corner 0 of
        // the first bispan in that row.
        u = (index == 0 || index == 3) ? u0 : u1;
        v = (index == 0 || index == 1) ? v0 : v1;
        if (closed_u && u == umax)
            u = umin;
        if (closed_v && v == vmax)
            v = vmin;
        // All corners on a collapsed edge are one point.
        if (is_pole_min(S->poleu) && u == umin) {
            u = umin;
            v = vmin;
        } else if (is_pole_min(S->polev) && v == vmin) {
            u = umin;
            v = vmin;
        } else if (is_pole_max(S->poleu) && u == umax) {
            u = umax;
            v = vmin;
        } else if (is_pole_max(S->polev) && v == vmax) {
            u = umin;
            v = vmax;
        }
    } else if (kind == VE_EDGE) {
        const int d = ve_edge_dir(index);
        // Edge 1 is keyed by the upper u knot and edge 2 by the upper v knot, so each gets the key
        // of the facing edge 3 or 0 of the neighbour. Edges 0 and 3 both keep (u0, v0), as the
        // bispan itself does; results stay apart because they are stored per direction and per
        // kind.
        switch (index) {
        case 0: break;
        case 1:
            u = (closed_u && u1 == umax) ? umin : u1;
            break;
        case 2:
            v = (closed_v && v1 == vmax) ? vmin : v1;
            break;
        default: break;
        }
        // Every piece of a collapsed edge is the same edge.
        if (d == 1 && u == umin && is_pole_min(S->poleu))
            v = vmin;
        else if (d == 0 && v == vmin && is_pole_min(S->polev))
            u = umin;
        else if (d == 1 && u == umax && is_pole_max(S->poleu))
            v = vmin;
        else if (d == 0 && v == vmax && is_pole_max(S->polev))
            u = umin;
    }
    *ku = u;
    *kv = v;
}

// Returns null both for a record not found under find_only and for a failed allocation; *err is
// set just for the latter. A failure part way down leaves the upper records in place with empty
// child rings, which later lookups and the freeing accept.
ks_xss_ve_vb *ks::ve_lookup(int find_only, ks_xss_ve *root, const ks_surface *A,
                            const ks_surface *B, const ks_xss_tnode *LA, int indexA, int kindA,
                            const ks_xss_tnode *LB, int indexB, int kindB, int *err)
{
    if (!root)
        return nullptr;
    const double *kuA, *kvA, *kuB, *kvB;
    ve_key(A, LA->snode, indexA, kindA, &kuA, &kvA);
    ve_key(B, LB->snode, indexB, kindB, &kuB, &kvB);
    const bool fo = find_only != 0;
    // Reuse as much of the current record's path as matches: the usual run
    // of lookups stays on one bispan of A.
    ks_xss_ve_ua *ua = nullptr;
    ks_xss_ve_va *va = nullptr;
    ks_xss_ve_ub *ub = nullptr;
    ks_xss_ve_vb *vb = nullptr;
    // Levels must match from the top down: a kvA match under a different kuA belongs to another
    // branch. If A's two knots and kuB agree but kvB differs, only the last ring is searched.
    if (ks_xss_ve_vb *cur = root->cur) {
        ks_xss_ve_ub *cub = cur->owner;
        ks_xss_ve_va *cva = cub->owner;
        ks_xss_ve_ua *cua = cva->owner;
        if (cua->knot == kuA) {
            ua = cua;
            if (cva->knot == kvA) {
                va = cva;
                if (cub->knot == kuB) {
                    ub = cub;
                    if (cur->knot == kvB)
                        vb = cur;
                }
            }
        }
    }
    if (!ua)
        ua = ring_find(root->ua0, static_cast<void *>(root), kuA, fo, err);
    if (ua && !va)
        va = ring_find(ua->va0, ua, kvA, fo, err);
    if (va && !ub)
        ub = ring_find(va->ub0, va, kuB, fo, err);
    if (ub && !vb)
        vb = ring_find(ub->vb0, ub, kvB, fo, err);
    // Found records become current as well as new ones. The pointer stays valid because records
    // are not removed before the whole tree is freed.
    if (vb)
        root->cur = vb;
    return vb;
}

// Either a foot point or a curve end within tol is enough. The comparison is strict, so a distance
// equal to tol does not hold.
bool ks::ve_pt_on_crv_holds(const ks_pt_on_res *r, double tol)
{
    return r && ((r->foot_ok && tol > std::fabs(r->foot_d)) || (r->end_ok && tol > std::fabs(r->end_d)));
}

// A hit on a u or v curve counts first, by the same curve test; otherwise the surface point itself
// must be flagged on and lie within tol. Null counts as a miss.
bool ks::ve_pt_on_srf_holds(const ks_pt_on_srf_res *r, double tol)
{
    if (!r)
        return false;
    if (r->u_hit && ve_pt_on_crv_holds(&r->u_res, tol))
        return true;
    if (r->v_hit && ve_pt_on_crv_holds(&r->v_res, tol))
        return true;
    return r->on && tol > std::fabs(r->d);
}

// Null means either a miss or a failure, so callers have to check *err. The result stays owned by
// the cache. tol is not part of the key: a stored answer is the one found with the tolerance of
// the call that stored it.
ks_pt_on_res *ks::ve_corner_on_edge(ks_Hspsp *h, double tol, int cornerOnA, ks_xss_tnode *Lc,
                                    int c, ks_xss_tnode *Le, int j, int *err)
{
    ks_ply *ply = Le->edge[j];
    ks_spline *bz = ply ? ks_Bez_ply(ply) : nullptr;
    const double *P = Lc->corner[c];
    if (!bz || !P)
        return nullptr;
    // Cheap rejections: the curve's box, then the root capsule.
    if (const ks_mmbox *box = ks_box(reinterpret_cast<ks_ob *>(bz)))
        if (!ks_box_pt_eps2(box, P, tol * tol, 3))
            return nullptr;
    int e = 0;
    ks_ss_tr *tree = ks_tree_ply(ply, &e);
    if (e || !tree) {
        *err = e ? e : 1;
        return nullptr;
    }
    if (tree->cap && !ks_q_pt_on_cap(tree->cap, P, tol, 3))
        return nullptr;

    const int d = ve_edge_dir(j);
    const ks_surface *A = h->srfA, *B = h->srfB;
    auto lookup = [&](int find_only, int *ep) {
        return cornerOnA ? ve_lookup(find_only, h->ve, A, B, Lc, c, VE_VERTEX, Le, j, VE_EDGE, ep)
                         : ve_lookup(find_only, h->ve, A, B, Le, j, VE_EDGE, Lc, c, VE_VERTEX, ep);
    };
    const int shift = cornerOnA ? KS_XSS_VE_Q_VAEB(d) : KS_XSS_VE_Q_VBEA(d);
    // A find-only lookup allocates nothing, so its error goes to the local e. The record may exist
    // already because another question with the same keys made it, hence the separate test of this
    // question's bits.
    ks_xss_ve_vb *rec = lookup(1, &e);
    if (rec && qset(rec->q, shift))
        return cornerOnA ? rec->VAonEB[d] : rec->VBonEA[d];

    ks_pt_on_res res;
    std::memset(&res, 0, sizeof(res));
    // The search runs with the wider KS_tol_dist + tol, but its result is accepted below only
    // within tol itself.
    ks_pt_on_Bez_eps(const_cast<double *>(P), bz, KS_tol_dist + tol, &res);
    if (!ve_pt_on_crv_holds(&res, tol)) {
        // A negative answer is kept only on a record that exists anyway.
        if (rec)
            qmark(rec->q, shift);
        return nullptr;
    }
    if (!rec && !(rec = lookup(0, err)))
        return nullptr;
    ks_pt_on_res *copy = copy_of(res, err);
    if (!copy)
        return nullptr;
    // Marked only once the copy exists. Had the copy failed, the question would stay unanswered
    // and be worked out again at the next call.
    qmark(rec->q, shift);
    (cornerOnA ? rec->VAonEB[d] : rec->VBonEA[d]) = copy;
    return copy;
}

// Works like ve_corner_on_edge, with null for both a miss and a failure. The bispan side of the
// key is its lower corner, so the index 0 passed for it has no effect.
ks_pt_on_srf_res *ks::ve_corner_on_bispan(ks_Hspsp *h, double tol, int cornerOnA,
                                          ks_xss_tnode *Lc, int c, ks_xss_tnode *Lp, int *err)
{
    const double *P = Lc->corner[c];
    if (!P || !Lp->bsp)
        return nullptr;
    const ks_surface *A = h->srfA, *B = h->srfB;
    auto lookup = [&](int find_only, int *ep) {
        return cornerOnA ? ve_lookup(find_only, h->ve, A, B, Lc, c, VE_VERTEX, Lp, 0, VE_BISPAN, ep)
                         : ve_lookup(find_only, h->ve, A, B, Lp, 0, VE_BISPAN, Lc, c, VE_VERTEX, ep);
    };
    const int shift = cornerOnA ? KS_XSS_VE_Q_VASB : KS_XSS_VE_Q_VBSA;
    int e = 0;
    ks_xss_ve_vb *rec = lookup(1, &e);
    if (rec && qset(rec->q, shift))
        return cornerOnA ? rec->VAonSB : rec->VBonSA;

    ks_surface *patch = ks_Bez_biply(Lp->bsp);
    if (!patch) {
        *err = 1;
        return nullptr;
    }
    ks_pt_on_srf_res res;
    std::memset(&res, 0, sizeof(res));
    const int type = ks_get_srf_type(patch);
    // The listed surface types are tested directly against the patch. The others first get the
    // corner's result on each of the four sides, null where it misses, for the general routine to
    // build on; those side results are cached too.
    if ((type >= 1 && type <= 5) || type == 21) {
        double uv[2] = {0.0, 0.0};
        ks_pt_on_srf_eps(const_cast<double *>(P), patch, tol, uv, &res, &e);
    } else {
        const ks_pt_on_res *side[4];
        for (int k = 0; k < 4; ++k) {
            side[k] = ve_corner_on_edge(h, tol, cornerOnA, Lc, c, Lp, k, err);
            // A null side is a normal miss, so only *err can tell that the step failed.
            if (*err)
                return nullptr;
        }
        ks_pt_on_sply_ge(P, Lp->bsp, tol, side[0], side[1], side[2], side[3], &res, &e);
        // The side results may have made this very record (an edge key can
        // equal the bispan key): look again.
        int unused = 0;
        // Sides 0 and 3 have the bispan's own key unless a pole changes it. Without this second
        // look a miss would not be marked on a record they had just made.
        rec = lookup(1, &unused);
    }
    if (e) {
        *err = e;
        return nullptr;
    }
    if (!ve_pt_on_srf_holds(&res, tol)) {
        if (rec)
            qmark(rec->q, shift);
        return nullptr;
    }
    if (!rec && !(rec = lookup(0, err)))
        return nullptr;
    ks_pt_on_srf_res *copy = copy_of(res, err);
    if (!copy)
        return nullptr;
    qmark(rec->q, shift);
    (cornerOnA ? rec->VAonSB : rec->VBonSA) = copy;
    return copy;
}

// Crossings of edge i of LA with edge j of LB, as a ring owned by the cache. Null stands for no
// crossing or, with *err set, for a failure.
ks_ccxd_eps *ks::ve_edge_x_edge_A(ks_Hspsp *h, double tol, ks_xss_tnode *LA, int i,
                                  ks_xss_tnode *LB, int j, int *err)
{
    ks_surface *A = h->srfA, *B = h->srfB;
    const int dA = ve_edge_dir(i), dB = ve_edge_dir(j);
    const int shift = KS_XSS_VE_Q_EAEB(dA, dB);
    int e = 0;

    // The neighbour of LB across edge j shares that edge: when it came
    // first in LA's touching list, this pair of edges was met already.
    ks_snode *nbr = nullptr;
    int nbr_side = -1;
    ks_get_neighbor_snode(B, LB->snode, j, &nbr, &nbr_side);
    bool met = false;
    // Only links ahead of LB count, so the result depends on the order of LA's touching list,
    // which has to stay the same between calls.
    for (ks_xss_ovref *ov = LA->tnode; ov; ov = ov->next) {
        if (ov->leaf == LB)
            break;
        if (nbr && ov->leaf && ov->leaf->snode == nbr) {
            met = true;
            break;
        }
    }
    if (met) {
        // The shared edge has the same key from either side. Since a pair without crossings makes
        // no record, finding none here means the earlier visit found no crossing.
        ks_xss_ve_vb *rec = ve_lookup(1, h->ve, A, B, LA, i, VE_EDGE, LB, j, VE_EDGE, &e);
        if (!rec)
            return nullptr;
        if (qset(rec->q, shift))
            return rec->EAxEB[dA][dB];
        qmark(rec->q, shift);
        return nullptr;
    }

    ks_ply *pA = LA->edge[i], *pB = LB->edge[j];
    ks_spline *bzA = pA ? ks_Bez_ply(pA) : nullptr;
    ks_spline *bzB = pB ? ks_Bez_ply(pB) : nullptr;
    if (!bzA || !bzB) {
        *err = 1;
        return nullptr;
    }
    const bool prcA = ks_q_bs_prc(bzA) != 0, prcB = ks_q_bs_prc(bzB) != 0;
    if (!prcA)
        ks_Bez_from_biBez_set_type(bzA, dA == 0, ks_get_srf_type(A));
    if (!prcB)
        ks_Bez_from_biBez_set_type(bzB, dB == 0, ks_get_srf_type(B));

    // The order is start and end of LA's edge on LB's, then start and end of LB's edge on LA's,
    // and the general routine receives them in that order. The entries point into the cache and
    // may be null.
    ks_pt_on_res *ends[4] = {nullptr, nullptr, nullptr, nullptr};
    ends[0] = ve_corner_on_edge(h, tol, 1, LA, ve_edge_start(i), LB, j, err);
    if (!*err)
        ends[1] = ve_corner_on_edge(h, tol, 1, LA, ve_edge_end(i), LB, j, err);
    if (!*err)
        ends[2] = ve_corner_on_edge(h, tol, 0, LB, ve_edge_start(j), LA, i, err);
    if (!*err)
        ends[3] = ve_corner_on_edge(h, tol, 0, LB, ve_edge_end(j), LA, i, err);
    if (*err)
        return nullptr;

    ks_plyd X{KS_tol_dist + tol, pA, pB, nullptr};
    // An answer of 1 settles the pair. After -1, two non-procedural edges are also tested for
    // being the same curve, and whatever remains unsettled goes to the general intersection.
    const int r = ks_x_ply_ply_end_on(&X, &e);
    bool done = !e && r == 1;
    if (!e && !done && r == -1 && !prcA && !prcB)
        done = ks_x_ply_ply_q_same(&X, &e) != 0;
    if (!e && !done)
        ks_x_ply_ply_ge(&X, ends[0], ends[1], ends[2], ends[3], &e);
    if (e) {
        // A step may fail after some crossings were already linked, so the partial ring is
        // released before returning.
        ks_db_ccxdl_eps(&X.ccxd0);
        *err = e;
        return nullptr;
    }
    if (!X.ccxd0)
        return nullptr;
    ks_xss_ve_vb *rec = ve_lookup(0, h->ve, A, B, LA, i, VE_EDGE, LB, j, VE_EDGE, err);
    if (!rec) {
        ks_db_ccxdl_eps(&X.ccxd0);
        return nullptr;
    }
    // Wrapping on a closed surface or the collapse at a pole can give different pieces one key.
    // The ring just built is then dropped, as overwriting the slot would leak the stored one.
    if (qset(rec->q, shift)) {
        // Another pair of pieces with the same keys got here first: keep
        // its answer.
        ks_db_ccxdl_eps(&X.ccxd0);
        return rec->EAxEB[dA][dB];
    }
    rec->EAxEB[dA][dB] = X.ccxd0;
    qmark(rec->q, shift);
    return X.ccxd0;
}

// Gives the same crossings seen from B's edge, without intersecting again. It moves the A-side
// ring instead of copying it, so A's queries for this pair must be finished: afterwards that slot
// is marked answered but empty. Nothing is allocated, hence no err argument.
ks_ccxd_eps *ks::ve_edge_x_edge_B(ks_Hspsp *h, ks_xss_tnode *LA, int i, ks_xss_tnode *LB, int j)
{
    const int dA = ve_edge_dir(i), dB = ve_edge_dir(j);
    int e = 0;
    ks_xss_ve_vb *rec = ve_lookup(1, h->ve, h->srfA, h->srfB, LA, i, VE_EDGE, LB, j, VE_EDGE, &e);
    if (!rec)
        return nullptr;
    const int shift = KS_XSS_VE_Q_EBEA(dB, dA);
    if (qset(rec->q, shift))
        return rec->EBxEA[dB][dA];
    // Marking before the move lets a pair without crossings answer null directly next time, and
    // keeps a ring from being swapped twice.
    qmark(rec->q, shift);
    if (qset(rec->q, KS_XSS_VE_Q_EAEB(dA, dB)) && rec->EAxEB[dA][dB]) {
        ks_ccxd_eps *ring = rec->EAxEB[dA][dB];
        // Clearing the old slot leaves the ring with one owner; otherwise ks_xss_db_ve would free
        // it twice.
        rec->EAxEB[dA][dB] = nullptr;
        ks_ccxd_eps *p = ring;
        do {
            // Parameters, points and knot flags change roles together: a crossing with s = 0.2 on
            // A's edge and t = 0.7 on B's becomes s = 0.7, t = 0.2.
            std::swap(p->s, p->t);
            for (int k = 0; k < 3; ++k)
                std::swap(p->A[k], p->B[k]);
            std::swap(p->at_s_knot, p->at_t_knot);
            p = p->next;
        } while (p && p != ring);
        // The indices swap with the roles: for dA = 0 and dB = 1 the ring goes from EAxEB[0][1] to
        // EBxEA[1][0].
        rec->EBxEA[dB][dA] = ring;
    }
    return rec->EBxEA[dB][dA];
}

extern "C" void ks_xss_db_ve(ks_xss_ve **ve)
{
    if (!ve || !*ve)
        return;
    ks_xss_ve *root = *ve;
    // Each ring is opened at its first record and freed along next.
    auto each = [](auto *first, auto fn) {
        if (!first)
            return;
        // Cutting the link from the last record back to the first turns the ring into a null-ended
        // list, so the loop never has to compare against a first record that is already freed.
        first->prev->next = nullptr;
        for (auto *p = first; p;) {
            // next is read before fn because fn frees p.
            auto *n = p->next;
            fn(p);
            p = n;
        }
    };
    // Children go before their owner at each level, since the owner holds the pointer to their
    // ring. A record left without children by a failed allocation passes through as an empty ring.
    each(root->ua0, [&](ks_xss_ve_ua *ua) {
        each(ua->va0, [&](ks_xss_ve_va *va) {
            each(va->ub0, [&](ks_xss_ve_ub *ub) {
                each(ub->vb0, [&](ks_xss_ve_vb *vb) {
                    if (vb->VAonSB)
                        free_block(vb->VAonSB);
                    if (vb->VBonSA)
                        free_block(vb->VBonSA);
                    for (int d = 0; d < 2; ++d) {
                        if (vb->VAonEB[d])
                            free_block(vb->VAonEB[d]);
                        if (vb->VBonEA[d])
                            free_block(vb->VBonEA[d]);
                        for (int k = 0; k < 2; ++k) {
                            ks_db_ccxdl_eps(&vb->EAxEB[d][k]);
                            ks_db_ccxdl_eps(&vb->EBxEA[d][k]);
                        }
                    }
                    free_block(vb);
                });
                free_block(ub);
            });
            free_block(va);
        });
        free_block(ua);
    });
    free_block(root);
    *ve = nullptr;
}
