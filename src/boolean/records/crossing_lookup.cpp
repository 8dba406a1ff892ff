// Looking up crossing records of a boolean run and snapping the two sides'
// crossing lists together at shared vertices.
#include "boolean/records/crossing_lookup.h"

#include <cmath>
#include <functional>

#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"

namespace
{

// Records are ordered by the identity of the edge they name.
bool before(const void *a, const void *b) { return std::less<const void *>()(a, b); }

// The domain of te's 3-D curve (its twin's when it owns none); false when
// there is none.
bool edge_domain(const ks_tedge *te, double dom[2])
{
    ks_curve *crv = ks_edge_of_te(te);
    return crv && ks_domain(crv, dom) == 0;
}

bool near_an_end(double t, const double dom[2], double tol)
{
    return std::fabs(t - dom[0]) <= tol || std::fabs(t - dom[1]) <= tol;
}

double nearer_end(double t, const double dom[2])
{
    return std::fabs(t - dom[0]) <= std::fabs(t - dom[1]) ? dom[0] : dom[1];
}

// A walk from edge to edge that must end when it comes round again: back at
// its first edge, or in a cycle that misses it.  The first edge is the
// first mark; the mark moves on after 1, 2, 4 ... steps,
// so a walk that falls into a cycle meets its mark within two rounds of it.
struct CycleGuard {
    const ks_tedge *first, *mark;
    long steps = 0, span = 1;
    explicit CycleGuard(const ks_tedge *start) : first(start), mark(start) {}
    // True when te was met before.
    bool again(const ks_tedge *te)
    {
        if (te == first || te == mark)
            return true;
        if (++steps == span) {
            mark = te;
            steps = 0;
            span *= 2;
        }
        return false;
    }
};

// P's crossing points near P's point in the other list: their t and their
// boundary parameters on face snapped to the nearer ends of their edges.
void snap_near(const ks_tefxdp *P, const ks_face *face, ks_tefxdh *other)
{
    ks_tefxde *head = other->tefxde;
    ks_tefxde *e = head;
    do {
        double dom[2];
        const bool has_dom = edge_domain(e->te, dom);
        ks_tefxdp *q0 = e->tefxdp, *q = q0;
        if (q) {
            do {
                if (ks_q_dist(q->P, P->P, KS_tol_dist, 3)) {
                    if (has_dom)
                        q->t = nearer_end(q->t, dom);
                    ks_tefxd *h0 = q->tefxd, *h = h0;
                    if (h) {
                        do {
                            double bdom[2];
                            if (h->face == face && h->bte && edge_domain(h->bte, bdom))
                                h->bt = nearer_end(h->bt, bdom);
                            h = h->next;
                        } while (h != h0);
                    }
                }
                q = q->next;
            } while (q != q0);
        }
        e = e->next;
    } while (e != head);
}

// One pass of the consistency snap: crossings of first's edges at their
// ends lying on boundary edges of the other side.
void consistent_pass(ks_tefxdh *first, ks_tefxdh *other)
{
    ks_tefxde *head = first->tefxde;
    if (!head || !other->tefxde)
        return;
    ks_tefxde *e = head;
    do {
        double dom[2];
        ks_tefxdp *p0 = e->tefxdp, *p = p0;
        if (p && edge_domain(e->te, dom)) {
            const ks_face *face = ks_face_of_te(e->te);
            do {
                if (near_an_end(p->t, dom, KS_tol_knot) && p->tefxd && p->tefxd->bte) {
                    ks_tefxd *s0 = p->tefxd, *s = s0;
                    do {
                        double bdom[2];
                        // A parameter compared with the distance tolerance,
                        // as the crossings of the other side were matched.
                        if (s->bte && edge_domain(s->bte, bdom) && near_an_end(s->bt, bdom, KS_tol_dist))
                            snap_near(p, face, other);
                        s = s->next;
                    } while (s != s0);
                }
                p = p->next;
            } while (p != p0);
        }
        e = e->next;
    } while (e != head);
}

} // namespace

extern "C" {

ks_tefxde *ks_tefxde_find(ks_tedge *te, ks_tefxdh *list)
{
    if (!te || !list || !list->tefxde)
        return nullptr;
    const ks_tedge *key = (te->twin && !te->edge) ? te->twin : te;
    ks_tefxde *head = list->tefxde, *e = head;
    do {
        if (e->te == key)
            return e;
        if (before(key, e->te))
            return nullptr;
        e = e->next;
    } while (e != head);
    return nullptr;
}

ks_tefxdp *ks_tefxdp_find_end(int which, ks_tedge *te, ks_tefxdh *list)
{
    ks_tefxde *e = ks_tefxde_find(te, list);
    if (!e || !e->tefxdp)
        return nullptr;
    const ks_face *face = ks_face_of_te(te);
    const bool flip = face && face->flipnorm != 0;
    const bool same = (te->revedge != 0) == flip;
    const bool last = same ? which == 0 : which == 1;
    return last ? e->tefxdp->prev : e->tefxdp;
}

ks_tefxdp *ks_tefxdp_find(ks_tedge *teA, ks_tefxdp *P, ks_tefxdh *list)
{
    if (!P || !P->tefxd || !P->tefxd->bte)
        return nullptr;
    const ks_tefxd *S = P->tefxd;
    ks_tefxde *e = ks_tefxde_find(S->bte, list);
    if (!e || !e->tefxdp)
        return nullptr;
    ks_tefxdp *q0 = e->tefxdp, *q = q0;
    do {
        if (std::fabs(q->t - S->bt) <= KS_tol_knot && q->tefxd &&
            std::fabs(q->tefxd->bt - P->t) <= 1000.0 * KS_tol_knot) {
            ks_tefxd *h0 = q->tefxd, *h = h0;
            do {
                if (h->bte == teA) {
                    q->tefxd = h;
                    return q;
                }
                h = h->next;
            } while (h != h0);
        }
        q = q->next;
    } while (q != q0);
    return nullptr;
}

ks_tefxdp *ks_tefxdp_find_near(ks_tedge *teA, ks_tefxdp *P, ks_tefxdh *list)
{
    if (!P || !P->tefxd || !P->tefxd->bte)
        return nullptr;
    const ks_tefxd *S = P->tefxd;
    ks_tefxde *e = ks_tefxde_find(S->bte, list);
    if (!e || !e->tefxdp)
        return nullptr;
    const double tk = 1000.0 * KS_tol_knot;
    ks_tefxdp *best = nullptr, *q0 = e->tefxdp, *q = q0;
    ks_tefxd *best_hit = nullptr;
    double best_d2 = 0.0;
    do {
        double d2 = 0.0;
        for (int k = 0; k < 3; ++k)
            d2 += (q->P[k] - P->P[k]) * (q->P[k] - P->P[k]);
        if (std::fabs(q->t - S->bt) <= tk && d2 <= KS_tol_dist2 && q->tefxd && (!best || d2 < best_d2)) {
            ks_tefxd *h0 = q->tefxd, *h = h0;
            do {
                if (h->bte == teA && std::fabs(h->bt - P->t) <= tk) {
                    best = q;
                    best_hit = h;
                    best_d2 = d2;
                    break;
                }
                h = h->next;
            } while (h != h0);
        }
        q = q->next;
    } while (q != q0);
    if (best)
        best->tefxd = best_hit;
    return best;
}

ks_tefxd *ks_tefxd_find(ks_face *face, const double *uv, ks_tefxdp *P)
{
    if (!P || !P->tefxd)
        return nullptr;
    const ks_surface *srf = face ? face->srf : nullptr;
    const bool closed = srf && (srf->formu != 0 || srf->formv != 0);
    ks_tefxd *h0 = P->tefxd, *h = h0;
    do {
        if (h->face == face && (!closed || (uv && ks_q_dist1(h->uv, uv, KS_tol_knot, 2))))
            return h;
        h = h->next;
    } while (h != h0);
    return nullptr;
}

int ks_find_V_id(ks_tedge *te0, ks_tefxdp *P0, ks_tedge *te1, ks_tefxdp *P1, ks_tefxdh *list)
{
    if (P0 && P0->code != 0)
        return P0->code;
    if (P1 && P1->code != 0)
        return P1->code;
    if (te0 == te1 || (P0 && P1 && P1->next == P0) || !te0 || !te1)
        return 0;
    // Round the vertex one way: the edges arriving there in the faces
    // beyond te0's twin, until te1's face is reached.
    ks_tedge *a = ks_te_prev_true(te0->twin);
    CycleGuard round_a(a);
    bool first = true;
    while (a && a->twin != te1) {
        if (!first && round_a.again(a))
            return 0;
        first = false;
        const ks_tefxdp *R = ks_tefxdp_find_end(0, a, list);
        if (R && R->code != 0)
            return R->code;
        a = ks_te_prev_true(a->twin);
    }
    if (a)
        return 0;
    // The fan is open: round the other way from te1's twin.
    ks_tedge *b = ks_te_next_true(te1->twin);
    CycleGuard round_b(b);
    first = true;
    while (b && b->twin != te0) {
        if (!first && round_b.again(b))
            return 0;
        first = false;
        const ks_tefxdp *R = ks_tefxdp_find_end(1, b, list);
        if (R && R->code != 0)
            return R->code;
        b = ks_te_next_true(b->twin);
    }
    return 0;
}

int ks_tefxhs_consistent(ks_tefxdh *listA, ks_tefxdh *listB)
{
    if (!listA || !listB)
        return 0;
    consistent_pass(listA, listB);
    consistent_pass(listB, listA);
    return 0;
}

} // extern "C"
