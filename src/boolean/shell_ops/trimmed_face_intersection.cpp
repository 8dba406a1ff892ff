// Trimmed face/face intersection through the untrimmed surfaces: curve
// segments of the two surfaces cut at both faces' trimming, the pieces kept
// by their position on both faces turned into new trimming edges.
#include "boolean/shell_ops/trimmed_face_intersection.h"

#include <cmath>
#include <new>

#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve_intersect/curve_surface/crossing_thinning.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "mapping/pullback/curve_pullback.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "surface_intersect/curves/surface_segments.h"
#include "surface_intersect/records/intersection_records.h"
#include "topology/crossings/curve_boundary_crossings.h"
#include "object/topology/ring_walk_internal.h"
#include "topology/splitting/curve_imprinting.h"

namespace {

const double kUnset = KS_2CVXBND_UNSET;

// Codes of the crossings while they are combined: the mark of a crossing
// of face A that also stands for one of face B rides in by_uv, which the
// cutting of the curves does not read.
const int kMerged = 2;

// One curve of a run: the 3-D curve with its curves on both surfaces, all
// of the same parametrisation and owned by the node.
struct ks_ffi_node {
    ks_curve *crv, *pcA, *pcB;
    ks_ffi_node *next, *prev;
};

template <typename T> long long closed_count(T *first)
{
    bool closed = false;
    const long long n = ks_topo::members_along(first, &T::next, &closed);
    return closed ? n : -1;
}

void delete_curve(ks_curve **c)
{
    if (*c) {
        ks_ob *o = *c;
        ks_delete(&o);
    }
    *c = nullptr;
}

void free_tedls(KS_TEDL **ring)
{
    if (*ring)
        ks_db_tedl(ring);
    *ring = nullptr;
}

// Appends the ring b after the last record of the ring *a.
void tedl_concat(KS_TEDL **a, KS_TEDL *b)
{
    if (!b)
        return;
    if (!*a) {
        *a = b;
        return;
    }
    KS_TEDL *alast = (*a)->prev, *blast = b->prev;
    alast->next = b;
    b->prev = alast;
    blast->next = *a;
    (*a)->prev = blast;
}

// A node taking over the three curves, linked at the end of *ring; null
// (the curves still the caller's) when the memory is refused.
ks_ffi_node *ks_ffi_node_add(ks_ffi_node **ring, ks_curve *crv, ks_curve *pcA, ks_curve *pcB)
{
    auto *n = static_cast<ks_ffi_node *>(ks_al_mem(sizeof(ks_ffi_node)));
    if (!n)
        return nullptr;
    n->crv = crv;
    n->pcA = pcA;
    n->pcB = pcB;
    if (!*ring) {
        n->next = n->prev = n;
        *ring = n;
    } else {
        ks_ffi_node *last = (*ring)->prev;
        n->prev = last;
        n->next = *ring;
        last->next = n;
        (*ring)->prev = n;
    }
    return n;
}

// Frees every node with the curves it still holds.
void ks_db_ffi_nodes(ks_ffi_node **ring)
{
    ks_ffi_node *n = *ring;
    if (!n)
        return;
    n->prev->next = nullptr;
    while (n) {
        ks_ffi_node *nx = n->next;
        delete_curve(&n->crv);
        delete_curve(&n->pcA);
        delete_curve(&n->pcB);
        ks_dal_mem(reinterpret_cast<void **>(&n), sizeof(ks_ffi_node));
        n = nx;
    }
    *ring = nullptr;
}

// Every curve segment of the record with both parameter-space curves
// becomes a node that takes its three curves over.  false when the memory
// is refused (the nodes made stay in *ring, the rest in the record);
// *skipped is set when a segment lacks a curve.
bool ks_ffi_nodes_from_segs(KS_XSS_HEADER *segs, ks_ffi_node **ring, bool *skipped)
{
    ks_xss_crvseg *c = segs->cseg0;
    const long long n = c ? closed_count(c) : 0;
    if (n < 0) {
        *skipped = true;
        return true;
    }
    for (long long i = 0; i < n; ++i, c = c->next) {
        if (!c->crv || !c->pcrvA || !c->pcrvB) {
            *skipped = true;
            continue;
        }
        if (!ks_ffi_node_add(ring, c->crv, c->pcrvA, c->pcrvB))
            return false;
        c->crv = c->pcrvA = c->pcrvB = nullptr;
    }
    return true;
}

// The combined code of a piece with code a on face A and b on face B.
int combined(int a, int b) { return (a == -1 || b == -1) ? -1 : 2 * a + b; }

// The code of the piece after a crossing as the crossing ring was made:
// every from-code is still the one the successor was given.
int raw_after(const ks_2cvxbnd *c) { return c->next->from; }

// A crossing on face X's curve pcX made from the crossing s of the other
// face: s's 3-D point, its closest point on X's surface and the parameter
// of that point on pcX near s's parameter; no crossed edge.  Linked before
// *before (at the end of its ring).  Null when the memory is refused.
ks_2cvxbnd *ks_2cvx_transfer(const ks_2cvxbnd *s, ks_face *face, ks_curve *pcX,
                             ks_2cvxbnd **before)
{
    double uv[2] = {0.0, 0.0}, t = s->t, puv[2];
    if (rma_clspt_srf(face->srf, s->P3d, 0, uv) >= 0) {
        double tt = s->t;
        if (rma_clspt_crv(pcX, uv, 5, &tt) == 0 && std::isfinite(tt))
            t = tt;
    }
    double d[2];
    if (ks_domain(pcX, d) == 0)
        t = std::fmin(std::fmax(t, d[0]), d[1]);
    if (ks_eval1_0(t, pcX, puv) < 0) {
        puv[0] = uv[0];
        puv[1] = uv[1];
    }
    const double unset_uv[2] = {kUnset, kUnset};
    return ks_bld_2cvxbnd(before, face, nullptr, s->t3d, s->P3d, t, puv, kUnset, nullptr, kUnset,
                          nullptr, kUnset, unset_uv, kUnset, kUnset, s->from, s->to, 1);
}

// Makes crossA hold every crossing of both rings, each with the combined
// code of the piece after it (see the header of the file for the codes).
// false when the memory is refused (crossA then holds what was merged).
bool ks_2cvx_merge_codes(ks_2cvxbnd *crossA, ks_2cvxbnd *crossB, ks_face *fA, ks_curve *pcA,
                         ks_curve *crv, double tol)
{
    ks_2cvxbnd *lastA = crossA->prev, *lastB = crossB->prev;
    crossA->to = combined(raw_after(crossA), raw_after(crossB));
    crossA->from = -5;
    ks_2cvxbnd *c = crossA->next, *matched = nullptr;
    const double half = tol / 2.0;
    for (ks_2cvxbnd *s = crossB->next; s != lastB; s = s->next) {
        double P[3], D[3], e = half;
        if (ks_eval1_1(s->t3d, crv, P, D) >= 0) {
            const double speed = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
            if (std::isfinite(speed) && speed >= KS_tol_machsqrt * half)
                e = half / speed;
        }
        // The crossings of A passed lie in B's piece before s.
        while (c != lastA && c->t < s->t - e) {
            if (c != matched)
                c->to = combined(raw_after(c), s->from);
            c = c->next;
        }
        // A crossing of B at A's end (or at one already matched) is kept as
        // a crossing of its own, so that both rings stay in step.
        if (std::fabs(c->t - s->t) > e || c == matched || c == lastA) {
            const int before = c->from;
            ks_2cvxbnd *n = ks_2cvx_transfer(s, fA, pcA, &c);
            if (!n)
                return false;
            n->from = before; // the piece of A is split, its code stays
            n->to = combined(before, raw_after(s));
            n->by_uv = kMerged;
        } else {
            c->to = combined(raw_after(c), raw_after(s));
            c->by_uv = kMerged;
            matched = c;
        }
    }
    for (; c != lastA; c = c->next)
        if (c != matched)
            c->to = combined(raw_after(c), lastB->from);
    lastA->to = 5;
    for (ks_2cvxbnd *r = crossA->next; r != crossA; r = r->next)
        r->from = r->prev->to;
    return true;
}

// Gives crossB the crossings and combined codes of crossA.  false when
// the memory is refused.
bool ks_2cvx_copy_codes(ks_2cvxbnd *crossA, ks_2cvxbnd *crossB, ks_face *fB, ks_curve *pcB)
{
    ks_2cvxbnd *lastA = crossA->prev, *lastB = crossB->prev;
    crossB->to = crossA->to;
    lastB->from = lastA->from;
    ks_2cvxbnd *b = crossB->next;
    for (ks_2cvxbnd *a = crossA->next; a != lastA; a = a->next) {
        if (a->by_uv == kMerged && b != lastB) {
            b->from = a->from;
            b->to = a->to;
            b = b->next;
            continue;
        }
        ks_2cvxbnd *n = ks_2cvx_transfer(a, fB, pcB, &b);
        if (!n)
            return false;
        n->from = a->from;
        n->to = a->to;
    }
    return true;
}

// The keep code of a combined code in a mode.
int keep_code(int code, int mode)
{
    if (code == -1)
        return -1;
    switch (mode) {
    case 0:
        return code == 3 ? 1 : -1;
    case 1:
        return (code == 3 || code == 2) ? 1 : -1;
    case 2:
        return (code == 3 || code == 1) ? 1 : -1;
    case 4:
        if (code == 2 || code == 3)
            return 1;
        return (code == 0 || code == 1) ? 0 : -1;
    default:
        return 1;
    }
}

// Rewrites the combined codes of the ring into keep codes.
void ks_2cvx_keep(ks_2cvxbnd *ring, int mode)
{
    ks_2cvxbnd *last = ring->prev;
    ring->from = -2;
    for (ks_2cvxbnd *r = ring; r != last; r = r->next) {
        r->to = keep_code(r->to, mode);
        r->next->from = r->to;
    }
    last->to = 2;
}

// Combines the crossings of the node's curve with both faces into keep
// codes on both rings.  A lone ring is freed.  false when the memory is
// refused.
bool ks_2cvx_combine(ks_2cvxbnd **crossA, ks_2cvxbnd **crossB, ks_face *fA, ks_face *fB,
                     ks_ffi_node *node, int modeA, int modeB, double tol)
{
    if (!*crossA || !*crossB) {
        ks_db_2cvxbnd(crossA);
        ks_db_2cvxbnd(crossB);
        return true;
    }
    if (!ks_2cvx_merge_codes(*crossA, *crossB, fA, node->pcA, node->crv, tol) ||
        !ks_2cvx_copy_codes(*crossA, *crossB, fB, node->pcB))
        return false;
    ks_2cvx_keep(*crossA, modeA);
    ks_2cvx_keep(*crossB, modeB);
    return true;
}

// Cuts the node's curves at both crossing rings (consumed) and appends the
// new trimming edges of each face to its ring.  The node's curves are
// consumed.  *problem is set when a piece could not be made; false when
// the memory is refused.
bool ks_ffi_clip_node(ks_face *fA, ks_face *fB, ks_ffi_node *node, ks_2cvxbnd **crossA,
                      ks_2cvxbnd **crossB, double tol, int modeA, int modeB, KS_TEDL **nteA,
                      KS_TEDL **nteB, bool *problem)
{
    if (!ks_2cvx_combine(crossA, crossB, fA, fB, node, modeA, modeB, tol)) {
        ks_db_2cvxbnd(crossA);
        ks_db_2cvxbnd(crossB);
        return false;
    }
    ks_curve *crv = node->crv, *pcA = node->pcA, *pcB = node->pcB;
    node->crv = node->pcA = node->pcB = nullptr;
    ks_curve *copy = ks_crv_copy(crv, nullptr);
    if (!copy) {
        delete_curve(&crv);
        delete_curve(&pcA);
        delete_curve(&pcB);
        ks_db_2cvxbnd(crossA);
        ks_db_2cvxbnd(crossB);
        return false;
    }
    int stA = 0, stB = 0;
    KS_TEDL *ra = ks_2cvxbnd_to_tedls(crossA, fA, &pcA, &crv, tol / 2.0, 1, &stA);
    KS_TEDL *rb = ks_2cvxbnd_to_tedls(crossB, fB, &pcB, &copy, tol / 2.0, 1, &stB);
    // A ring the imprinting could not take (it never does for a ring it
    // built itself) is freed here.
    ks_db_2cvxbnd(crossA);
    ks_db_2cvxbnd(crossB);
    tedl_concat(nteA, ra);
    tedl_concat(nteB, rb);
    if (stA || stB)
        *problem = true;
    return true;
}

// The two-record ring of a curve that runs along face A's boundary: a
// crossing at each end of crv, no crossed edge, the piece between along
// the boundary.  Null when the curves cannot be read or the memory is
// refused.
ks_2cvxbnd *ks_2cvx_ends(ks_face *fA, ks_curve *pcA, ks_curve *crv)
{
    double pd[2], cd[2], uv0[2], uv1[2], P0[3], P1[3];
    if (ks_domain(pcA, pd) != 0 || ks_domain(crv, cd) != 0 || ks_eval1_0(pd[0], pcA, uv0) < 0 ||
        ks_eval1_0(pd[1], pcA, uv1) < 0 || ks_eval1_0(cd[0], crv, P0) < 0 ||
        ks_eval1_0(cd[1], crv, P1) < 0)
        return nullptr;
    const double unset_uv[2] = {kUnset, kUnset};
    ks_2cvxbnd *ring = nullptr;
    ring = ks_bld_2cvxbnd(&ring, fA, nullptr, cd[0], P0, pd[0], uv0, kUnset, nullptr, kUnset,
                          nullptr, kUnset, unset_uv, kUnset, kUnset, -2, 0, 1);
    if (!ring)
        return nullptr;
    if (!ks_bld_2cvxbnd(&ring, fA, nullptr, cd[1], P1, pd[1], uv1, kUnset, nullptr, kUnset, nullptr,
                        kUnset, unset_uv, kUnset, kUnset, 0, 2, 1)) {
        ks_db_2cvxbnd(&ring);
        return nullptr;
    }
    return ring;
}

// The parameter step on crv that stands for the 3-D distance dist at t:
// dist over the speed, small when the curve barely moves.
double param_step(ks_curve *crv, double t, double dist, double slow)
{
    double P[3], D[3];
    if (ks_eval1_1(t, crv, P, D) < 0)
        return slow;
    const double speed = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!std::isfinite(speed) || speed < KS_tol_mach10)
        return slow;
    return dist / speed;
}

// A piece of crv on [a, b], its curves on both surfaces, as a node of
// *nodes: 1 made, 0 when a mapping failed, -1 when the memory is refused.
int piece_node(ks_curve *crv, ks_curve *pcA, ks_surface *srfA, ks_surface *srfB,
               const ks_csxd_eps *r1, const ks_csxd_eps *r2, double eps, ks_ffi_node **nodes)
{
    const double a = r1->t, b = r2->t;
    ks_curve *p3 = ks_crv_trim(crv, a, b);
    if (!p3)
        return -1;
    ks_spline *bs = nullptr;
    ks_curve *pb = nullptr, *pa = nullptr;
    int res = 1;
    if (rma_pullback(srfB, p3, a, r1->uv, nullptr, b, r2->uv, nullptr, eps, 8, &bs) < 0 || !bs) {
        res = 0;
    } else if (!(pb = ks_crv_bs(bs))) {
        ks_ob *o = bs;
        ks_delete(&o);
        res = -1;
    }
    double sa = a, sb = b;
    if (res == 1) {
        double P[3], uv[2] = {0.0, 0.0};
        for (int e = 0; e < 2 && res == 1; ++e) {
            double *s = e ? &sb : &sa;
            if (ks_eval1_0(e ? b : a, p3, P) < 0 || rma_clspt_srf(srfA, P, 0, uv) < 0 ||
                rma_clspt_crv(pcA, uv, 5, s) != 0 || !std::isfinite(*s))
                res = 0;
        }
        if (res == 1 && !(sb > sa))
            res = 0;
    }
    if (res == 1 && !(pa = ks_crv_trim(pcA, sa, sb)))
        res = -1;
    if (res == 1) {
        ks_crv_chv_ln(pa, a, b);
        ks_crv_chv_ln(pb, a, b);
        if (!ks_ffi_node_add(nodes, p3, pa, pb))
            res = -1;
    }
    if (res != 1) {
        delete_curve(&p3);
        delete_curve(&pa);
        delete_curve(&pb);
    }
    return res;
}

// The pieces of crv (with its curve pcA on srfA, of the same
// parametrisation) that lie on srfB, each as a node of *nodes.  *status:
// the number of nodes made; -1 for missing input, -2 when the curve/surface
// intersection failed, -3 when a piece could not be mapped (no further
// piece is tried).  false when the memory is refused.
bool ks_te_on_srf_pieces(ks_curve *crv, ks_curve *pcA, ks_surface *srfA, ks_surface *srfB,
                         double tol, ks_ffi_node **nodes, int *status)
{
    *status = 0;
    const double eps = std::fmax(KS_tol_dist, tol);
    if (!crv || !pcA || !srfA || !srfB) {
        *status = -1;
        return true;
    }
    KS_XCS_HEADER *h = ks_bld_csxh_eps(crv, srfB, eps, nullptr);
    if (!h)
        return false;
    int err = 0;
    ks_x_crv_srf_eps(h, &err);
    if (err) {
        ks_db_csxh_eps(&h);
        *status = -2;
        return true;
    }
    ks_thin_Hcs(h);
    bool ok = true;
    int made = 0;
    ks_csxd_eps *first = h->csxd0;
    const long long n = first ? closed_count(first) : 0;
    ks_csxd_eps *r1 = first;
    for (long long i = 0; i + 1 < n && ok && *status >= 0; ++i, r1 = r1->next) {
        if (r1->to != 0)
            continue;
        const double skip =
            param_step(crv, r1->t, 10.0 * KS_tol_dist, KS_tol_machsqrt);
        ks_csxd_eps *r2 = r1->next;
        long long j = i + 1;
        while (j + 1 < n && r2->t - r1->t < skip) {
            r2 = r2->next;
            ++j;
        }
        if (r2->from != 0 || r2->t - r1->t < skip)
            continue;
        if (r2->t - r1->t < param_step(crv, r1->t, eps, eps))
            continue;
        const int res = piece_node(crv, pcA, srfA, srfB, r1, r2, eps, nodes);
        if (res < 0)
            ok = false;
        else if (res == 0)
            *status = -3;
        else
            ++made;
    }
    ks_db_csxh_eps(&h);
    if (ok && *status >= 0)
        *status = made;
    return ok;
}

// Cuts the trimming edges of fA that lie on fB's surface at fB's trimming
// and appends the pieces kept by the modes to the rings.  *problem as
// above; false when the memory is refused.
bool ks_ff_te_on_face(ks_face *fA, ks_face *fB, double tol, int modeA, int modeB, KS_TEDL **nteA,
                      KS_TEDL **nteB, bool *problem)
{
    ks_ffi_node *nodes = nullptr;
    bool ok = true;
    const long long nb = fA->ob ? closed_count(fA->ob) : 0;
    if (nb < 0) {
        *problem = true;
        return true;
    }
    ks_boundary *bnd = fA->ob;
    for (long long i = 0; i < nb && ok; ++i, bnd = bnd->next) {
        const long long ne = bnd->te0 ? closed_count(bnd->te0) : 0;
        if (ne < 0) {
            *problem = true;
            continue;
        }
        ks_tedge *te = bnd->te0;
        for (long long j = 0; j < ne && ok; ++j, te = te->next) {
            if (!te->edge || !te->pedge)
                continue;
            ks_curve *pc = ks_crv_copy(te->pedge, nullptr);
            if (!pc) {
                ok = false;
                break;
            }
            if (te->revedge)
                ks_crv_rev_dir(pc);
            int status = 0;
            ok = ks_te_on_srf_pieces(te->edge, pc, fA->srf, fB->srf, tol, &nodes, &status);
            delete_curve(&pc);
            if (status < 0)
                *problem = true;
        }
    }
    const long long nn = nodes ? closed_count(nodes) : 0;
    ks_ffi_node *node = nodes;
    for (long long i = 0; i < nn && ok; ++i, node = node->next) {
        ks_2cvxbnd *crossA = ks_2cvx_ends(fA, node->pcA, node->crv);
        if (!crossA) {
            ok = false;
            break;
        }
        ks_2cvxbnd *crossB = ks_2crv_x_bnd(fB, node->pcB, node->crv, tol / 2.0);
        if (!crossB) {
            ks_db_2cvxbnd(&crossA);
            ok = false;
            break;
        }
        ok = ks_ffi_clip_node(fA, fB, node, &crossA, &crossB, tol, modeA, modeB, nteA, nteB,
                              problem);
    }
    ks_db_ffi_nodes(&nodes);
    return ok;
}

bool usable_face(const ks_face *f) { return f && f->id == KS_FACE_ID && f->srf; }

} // namespace

extern "C" int ks_ff_intersect(ks_face *fA, ks_face *fB, double tol, int type, KS_TEDL **nteA,
                               KS_TEDL **nteB)
{
    if (nteA)
        *nteA = nullptr;
    if (nteB)
        *nteB = nullptr;
    if (!fA || !fB)
        return 0;
    if (!nteA || !nteB || nteA == nteB || !usable_face(fA) || !usable_face(fB) ||
        std::isnan(tol) || std::isinf(tol) || type < 0 || type > 2)
        return 1;
    tol = std::fmax(tol, KS_tol_dist);
    // Refused memory must leave both rings empty; a refusal below may read
    // as a piece that merely could not be made, and the others would stay.
    ks_mem::RefusalWatch watch;

    KS_XSS_HEADER segs{};
    segs.id = KS_XSS_HEADER_ID;
    segs.srfA = fA->srf;
    segs.srfB = fB->srf;
    segs.eps = tol;
    segs.ftol = tol;
    int err = 0;
    ks_xss_3cvs_ll(&segs, 0, 0, &err);
    if (err) {
        ks_db_Hsegs_contents(&segs);
        return 1;
    }
    ks_ffi_node *nodes = nullptr;
    bool problem = false;
    bool ok = ks_ffi_nodes_from_segs(&segs, &nodes, &problem);
    ks_db_Hsegs_contents(&segs);

    const int modeA = type == 0 ? 1 : (type == 1 ? 3 : 0);
    const int modeB = type == 0 ? 2 : (type == 1 ? 3 : 0);
    const long long nn = nodes ? closed_count(nodes) : 0;
    ks_ffi_node *node = nodes;
    for (long long i = 0; i < nn && ok; ++i, node = node->next) {
        ks_2cvxbnd *crossA = ks_2crv_x_bnd(fA, node->pcA, node->crv, tol / 2.0);
        ks_2cvxbnd *crossB = ks_2crv_x_bnd(fB, node->pcB, node->crv, tol / 2.0);
        if (!crossA || !crossB) {
            // The crossings cannot be made for this curve (its curves do not
            // fit the faces, or the memory was refused): no piece from it.
            ks_db_2cvxbnd(&crossA);
            ks_db_2cvxbnd(&crossB);
            problem = true;
            continue;
        }
        ok = ks_ffi_clip_node(fA, fB, node, &crossA, &crossB, tol, modeA, modeB, nteA, nteB,
                              &problem);
    }
    ks_db_ffi_nodes(&nodes);

    if (ok && type != 2 && !*nteA && !*nteB) {
        const int mA = type == 0 ? 1 : 3;
        ok = ks_ff_te_on_face(fA, fB, tol, mA, 2, nteA, nteB, &problem) &&
             ks_ff_te_on_face(fB, fA, tol, mA, 2, nteB, nteA, &problem);
    }
    if (!ok || watch.refused()) {
        free_tedls(nteA);
        free_tedls(nteB);
        return 1;
    }
    return problem ? 1 : 0;
}

extern "C" KS_TEDL *ks_3cvs_to_fa_tedls(ks_face *fA, ks_face *fB, struct ks_curve *crv,
                                        struct ks_curve *pcA, struct ks_curve *pcB, double tol,
                                        KS_TEDL **inside, KS_TEDL **along, int *status)
{
    int dummy = 0;
    if (!status)
        status = &dummy;
    *status = 1;
    if (inside)
        *inside = nullptr;
    if (along)
        *along = nullptr;
    if (!inside || !along || inside == along || !usable_face(fA) || !usable_face(fB) || !crv ||
        !pcA || !pcB || crv->dim != 3 || pcA->dim != 2 || pcB->dim != 2 || !std::isfinite(tol))
        return nullptr;
    tol = std::fmax(tol, KS_tol_dist);
    // A refusal below may read as an ordinary answer (a piece that cannot
    // be mapped, a point not found); the pieces made around it would pass
    // for the whole cut, so any refusal fails the call whole.
    ks_mem::RefusalWatch watch;
    ks_ffi_node node{};
    node.crv = crv;
    node.pcA = pcA;
    node.pcB = pcB;
    ks_2cvxbnd *crossA = ks_2crv_x_bnd(fA, pcA, crv, tol);
    ks_2cvxbnd *crossB = ks_2crv_x_bnd(fB, pcB, crv, tol);
    ks_2cvxbnd *copy = nullptr;
    ks_curve *c1 = nullptr, *p1 = nullptr, *c2 = nullptr, *p2 = nullptr;
    bool ok = crossA && crossB && ks_2cvx_combine(&crossA, &crossB, fA, fB, &node, 4, 4, tol);
    ks_db_2cvxbnd(&crossB);
    if (ok) {
        copy = ks_2cvxbnd_list_copy(crossA);
        c1 = ks_crv_copy(crv, nullptr);
        p1 = ks_crv_copy(pcA, nullptr);
        c2 = ks_crv_copy(crv, nullptr);
        p2 = ks_crv_copy(pcA, nullptr);
        ok = copy && c1 && p1 && c2 && p2;
    }
    KS_TEDL *in = nullptr, *al = nullptr;
    int st1 = 0, st2 = 0;
    if (ok) {
        // Inside face A: keep code 1; along its boundary: keep code 0,
        // which the copy turns into 1.
        ks_2cvxbnd *last = crossA->prev, *r = crossA;
        ks_2cvxbnd *q = copy;
        for (;; r = r->next, q = q->next) {
            if (r != last) {
                q->to = r->to == 1 ? -1 : (r->to == 0 ? 1 : r->to);
                r->to = r->to == 0 ? -1 : r->to;
            }
            if (r != crossA) {
                q->from = q->prev->to;
                r->from = r->prev->to;
            }
            if (r == last)
                break;
        }
        in = ks_2cvxbnd_to_tedls(&crossA, fA, &p1, &c1, tol / 2.0, 1, &st1);
        al = ks_2cvxbnd_to_tedls(&copy, fA, &p2, &c2, tol / 2.0, 1, &st2);
    }
    ks_db_2cvxbnd(&crossA);
    ks_db_2cvxbnd(&copy);
    delete_curve(&c1);
    delete_curve(&p1);
    delete_curve(&c2);
    delete_curve(&p2);
    if (ok && watch.refused()) {
        free_tedls(&in);
        free_tedls(&al);
        ok = false;
    }
    if (!ok)
        return nullptr;
    *inside = in;
    *along = al;
    *status = (st1 || st2) ? 1 : 0;
    return al;
}
