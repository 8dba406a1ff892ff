// Segment finding for a pair of bispan pieces.
#include "surface_intersect/resolution/segment_finding.h"

#include <cmath>
#include <initializer_list>

#include "numerics/distance.h"
#include "object/model/generic.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/bispan/common_normal_distribution.h"
#include "surface_intersect/bispan/common_normal_search.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/resolution/edge_runs_internal.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "surface_intersect/resolution/point_segment_joining.h"
#include "surface_intersect/records/ring_walk_internal.h"
#include "surface_intersect/resolution/split_line_choice.h"

namespace {

// Weight above which a separated common normal inside both pieces means a
// closed loop may hide there: such a pair is always split.
const double kLoopWeight = 0.001;

struct Ctx {
    int depth, limit;
    ks_Hspsp *h;
    ks_xss_piece *pA, *pB;
    ks_xssd **ring;
    double tol;
    ks_xss_spAspB *sp;
    ks_xss_ptseg **psegs;
    int *err;
};

// Visits each record of a ring once (up to a null link on broken links; a
// loop that misses its head gives nothing); f answers true to stop.  The
// successor is read after f, so f must not move the record it is given.
template <typename T, typename F> T *find_in(T *head, F f)
{
    long n = ks_ringwalk::length(head);
    if (n < 0)
        n = ks_ringwalk::chain_length(head) > 0 ? ks_ringwalk::chain_length(head) : 0;
    T *x = head;
    for (long i = 0; i < n && x; ++i, x = x->next)
        if (f(x))
            return x;
    return nullptr;
}

bool in_both(const ks_cnormd *c, const Ctx &k)
{
    const int w = ks_q_cnorm_nodes_overlap(c, k.pA->bez->node0, k.pB->bez->node0);
    return w == 3 || w == 4;
}

bool touching(const ks_cnormd *c, const Ctx &k)
{
    return c->dist < KS_tol_dist && c->dist > -KS_tol_dist && in_both(c, k);
}

ks_cnormd *first_touching(const Ctx &k)
{
    return find_in(k.sp->cnormd0, [&](ks_cnormd *c) { return touching(c, k); });
}

ks_xss_inact *first_inactive(const Ctx &k)
{
    return find_in(k.sp->inact0,
                   [&](ks_xss_inact *p) { return ks_q_inact_in_spsp(p, k.pA, k.pB) != 0; });
}

bool loop_inside(const Ctx &k)
{
    int side = -1, dir = -1;
    double w = 0;
    const ks_cnormd *c = ks_get_cnorm_spsp_interior(k.sp, *k.ring, k.pA->bez, k.pB->bez, &side,
                                                    &dir, &w);
    return c && w > kLoopWeight;
}

// Moves x from the ring at *from to the end of the ring at *to.
void move(ks_xssd *x, ks_xssd **from, ks_xssd **to)
{
    ks_xssd_extract(from, x, x);
    ks_xssd_insert(to, x);
}

void take(const Ctx &k, ks_xssd *x) { move(x, &k.h->xssd0, k.ring); }
void give_back(const Ctx &k, ks_xssd *x) { move(x, k.ring, &k.h->xssd0); }

// Makes first .. last a point segment; a refused segment is a failure.
bool new_run(const Ctx &k, ks_xssd *first, ks_xssd *last)
{
    if (ks_new_seg(k.ring, first, last, k.psegs))
        return true;
    if (!*k.err)
        *k.err = 1;
    return false;
}

// Cosine of the angle between the directions of two records; NaN when
// either is degenerate.
double direction_cos(const ks_xssd *s, const ks_xssd *t)
{
    const double ls = std::sqrt(s->dV[0] * s->dV[0] + s->dV[1] * s->dV[1] + s->dV[2] * s->dV[2]);
    const double lt = std::sqrt(t->dV[0] * t->dV[0] + t->dV[1] * t->dV[1] + t->dV[2] * t->dV[2]);
    if (!(ls > KS_tol_mach10 && lt > KS_tol_mach10) || !std::isfinite(ls) || !std::isfinite(lt))
        return std::nan("");
    return (s->dV[0] * t->dV[0] + s->dV[1] * t->dV[1] + s->dV[2] * t->dV[2]) / (ls * lt);
}

double distance(const double *a, const double *b)
{
    const double d[3] = {a[0] - b[0], a[1] - b[1], a[2] - b[2]};
    return std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
}

// The pair connector: the ring of two records, one start and one end, joined
// into a run when they meet at one point with one direction, lie on one iso
// line of both pieces in the run's sense, or their tangents run along the
// chord (only checked with check_tangents; at the depth limit any pair that
// is not degenerate is joined).
int connect_pair(const Ctx &k, bool check_tangents)
{
    ks_xssd *s = *k.ring;
    if (!s || !s->next || s->next == s || s->next->next != s)
        return 0;
    ks_xssd *t = s->next;
    const int ss = ks_q_xssd_soe(s), st = ks_q_xssd_soe(t);
    if (ss == 0 || st != -ss)
        return 0;
    ks_xssd *S = ss < 0 ? s : t, *E = ss < 0 ? t : s;
    bool join = distance(s->V, t->V) < 10 * KS_tol_dist && direction_cos(s, t) > 0.99999;
    if (!join) {
        int pcA = 0, pcB = 0;
        const int r = ks_xssd_const_pc(k.pA->bez, k.pB->bez, s, t, &pcA, &pcB, k.err);
        if (*k.err)
            return 0;
        join = (r == 1 && ss < 0) || (r == -1 && ss > 0);
    }
    if (!join) {
        double c0 = 0, c1 = 0, c01 = 0;
        if (ks_xssd2_cos(S, E, &c0, &c1, &c01) != 0)
            return 0;
        if (check_tangents && !(c0 > 0.25 && c1 > 0.25))
            return 0;
    }
    return new_run(k, S, E) ? 1 : 0;
}

// The matcher pairs two or four starts with as many ends.
const int kMaxPairs = 4;

struct Candidate {
    bool ok = false;
    double c[3] = {0, 0, 0};
};

bool dominates(const Candidate &a, const Candidate &b)
{
    // Two candidates whose cosines lie this close are too alike to choose.
    const double m = 1 - std::sqrt(0.9695382580213291);
    return a.c[0] > b.c[0] + m && a.c[1] > b.c[1] + m && a.c[2] > b.c[2] + m;
}

// Thins the candidates of one record (the pointers of one row or column):
// of every pair the dominated one goes, both when neither dominates.
void thin(Candidate *const *row, int n)
{
    Candidate *live[kMaxPairs];
    bool drop[kMaxPairs] = {false, false, false, false};
    int m = 0;
    for (int i = 0; i < n; ++i)
        if (row[i]->ok)
            live[m++] = row[i];
    for (int a = 0; a < m; ++a)
        for (int b = a + 1; b < m; ++b) {
            if (dominates(*live[a], *live[b]))
                drop[b] = true;
            else if (dominates(*live[b], *live[a]))
                drop[a] = true;
            else
                drop[a] = drop[b] = true;
        }
    for (int a = 0; a < m; ++a)
        if (drop[a])
            live[a]->ok = false;
}

// The start/end matcher: n starts and n ends of the ring paired one to one
// by the quality of their tangents along the chord; with tangency set each
// pair runs between a touching point and an ordinary one.
int match_starts_ends(const Ctx &k, int n, bool tangency)
{
    ks_xssd *head = *k.ring;
    if (!head || n < 1 || n > kMaxPairs)
        return 0;
    ks_xss_spAspB *sp = head->spAspB;
    ks_xssd *starts[kMaxPairs], *ends[kMaxPairs];
    int ns = 0, ne = 0;
    find_in(head, [&](ks_xssd *x) {
        const int q = ks_q_xssd_soe(x);
        if (q < 0 && ns < n)
            starts[ns++] = x;
        else if (q > 0 && ne < n)
            ends[ne++] = x;
        return false;
    });
    if (ns < n || ne < n)
        return 0;

    const double least = tangency ? 0.25 : 0.71;
    Candidate cand[kMaxPairs * kMaxPairs];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            Candidate &c = cand[i * n + j];
            if (tangency && (starts[i]->ss_tan != 0) == (ends[j]->ss_tan != 0))
                continue;
            if (ks_xssd2_cos(starts[i], ends[j], &c.c[0], &c.c[1], &c.c[2]) != 0)
                continue;
            c.ok = c.c[0] > least && c.c[1] > least;
        }
    for (int i = 0; i < n; ++i) {
        Candidate *row[kMaxPairs];
        for (int j = 0; j < n; ++j)
            row[j] = &cand[i * n + j];
        thin(row, n);
    }
    for (int j = 0; j < n; ++j) {
        Candidate *col[kMaxPairs];
        for (int i = 0; i < n; ++i)
            col[i] = &cand[i * n + j];
        thin(col, n);
    }
    int mate[kMaxPairs] = {-1, -1, -1, -1};
    bool used[kMaxPairs] = {false, false, false, false};
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j)
            if (cand[i * n + j].ok) {
                if (mate[i] >= 0)
                    return 0;
                mate[i] = j;
            }
        if (mate[i] < 0 || used[mate[i]])
            return 0;
        used[mate[i]] = true;
    }

    if (!tangency) {
        // Matched chords must be real and keep clear of each other, or the
        // pairing is a guess between crossing branches.
        double len[kMaxPairs], dir[3 * kMaxPairs];
        for (int i = 0; i < n; ++i) {
            const ks_xssd *S = starts[i], *E = ends[mate[i]];
            len[i] = distance(S->V, E->V);
            if (!(len[i] >= KS_tol_dist) || !std::isfinite(len[i]))
                return 0;
            for (int d = 0; d < 3; ++d)
                dir[3 * i + d] = (E->V[d] - S->V[d]) / len[i];
        }
        for (int a = 0; a < n; ++a)
            for (int b = a + 1; b < n; ++b) {
                double s0 = 0, t0 = 0, s1 = 0, t1 = 0;
                int par = 0, single = 0;
                const double d2 = ks_d2_linlin(starts[a]->V, &dir[3 * a], len[a], starts[b]->V,
                                               &dir[3 * b], len[b], &s0, &t0, &s1, &t1, &par,
                                               &single, 3);
                if (!(std::sqrt(d2) >= 0.25 * 0.5 * (len[a] + len[b])))
                    return 0;
            }
    }

    // Relink the matched records as start, its end, start, its end ... ahead
    // of whatever else the ring holds, then make each pair a run.
    ks_xssd *chain = nullptr;
    for (int i = 0; i < n; ++i)
        for (ks_xssd *x : {starts[i], ends[mate[i]]}) {
            ks_xssd_extract(k.ring, x, x);
            ks_xssd_insert(&chain, x);
        }
    ks_xssd_insert(&chain, *k.ring);
    *k.ring = chain;
    for (int i = 0; i < n; ++i)
        if (!new_run(k, starts[i], ends[mate[i]]))
            return 0;
    for (int i = 0; i < n; ++i)
        for (ks_xssd *x : {starts[i], ends[mate[i]]})
            if (!x->spAspB)
                ks_xssd_adj_to_spsp(k.h->srfA, k.h->srfB, k.pA->bez, k.pB->bez, x, sp,
                                    KS_tol_dist, k.err);
    return *k.err ? 0 : 1;
}

int empty_pair(const Ctx &k, int n_cnorm, int n_inact)
{
    // The overlap test answers "apart" for a surface without a box; a box
    // refused for memory must not settle the pair as holding nothing.
    if (!ks_box(reinterpret_cast<ks_ob *>(k.pA->bez)) ||
        !ks_box(reinterpret_cast<ks_ob *>(k.pB->bez))) {
        *k.err = 1;
        return 0;
    }
    if (!ks_xss_q_srf2_ov(k.pA->bez, k.pB->bez, k.tol))
        return 1;
    if (n_inact == 0 && n_cnorm == 0) {
        if (k.depth != 1)
            return 0;
        ks_xss_tnode *leafA =
            ks_xss_tree_find_Anode(k.h->treeA, k.sp->owner ? k.sp->owner->nodeA : nullptr, nullptr);
        ks_xss_tnode *leafB = ks_xss_tree_find_Anode(k.h->treeB, k.sp->nodeB, nullptr);
        if (!leafA || !leafB || !leafA->bsp || !leafB->bsp)
            return 0;
        if (ks_xss_q_cnorm(leafA->bsp, leafB->bsp, k.err) == 0)
            return *k.err ? 0 : 1;
        return 0;
    }
    if (n_inact + n_cnorm < 2) {
        if (k.depth == 1 && k.sp->cnormd0)
            return 0;
        if (*k.err || loop_inside(k))
            return 0;
        return 1;
    }
    if (k.depth == 1 && ks_edgerun::edge_run(k.h, k.pA, k.pB, k.sp, k.psegs, k.err) != 0)
        return 1;
    return 0;
}

// The mate of p among the undistributed records through the one touching
// common normal: kept only when a common normal of the pair with its id
// lies in both pieces.
ks_xssd *mate_by_cnorm(const Ctx &k, ks_xssd *p)
{
    ks_xssd *m = ks_find_xssd_mate(p, k.h->xssd0);
    if (!m)
        return nullptr;
    const bool near = find_in(k.sp->cnormd0, [&](ks_cnormd *c) {
                          return c->V_id == m->V_id && in_both(c, k);
                      }) != nullptr;
    return near ? m : nullptr;
}

int one_point(const Ctx &k, int n_cnorm, int n_inact)
{
    ks_xssd *p = *k.ring;
    ks_xssd *mate = nullptr;
    if (n_inact == 1 && n_cnorm == 0) {
        const ks_xss_inact *q = first_inactive(k);
        const int want = -ks_q_xssd_soe(p);
        if (!q || want == 0)
            return 0;
        int found = 0;
        find_in(k.h->xssd0, [&](ks_xssd *x) {
            if (x->V_id == q->V_id && ks_q_xssd_soe(x) == want) {
                mate = x;
                ++found;
            }
            return found > 1;
        });
        if (found != 1)
            return 0;
    } else if (n_inact == 0 && n_cnorm == 1) {
        mate = mate_by_cnorm(k, p);
    }
    if (!mate)
        return 0;
    take(k, mate);
    if (connect_pair(k, k.depth < k.limit)) {
        ks_xssd_adj_to_spsp(k.h->srfA, k.h->srfB, k.pA->bez, k.pB->bez, mate, p->spAspB,
                            KS_tol_dist, k.err);
        return *k.err ? 0 : 1;
    }
    give_back(k, mate);
    return 0;
}

int two_points(const Ctx &k, int n_cnorm, int n_inact)
{
    if (n_inact != 0)
        return 0;
    if (n_cnorm == 0)
        return connect_pair(k, k.depth < k.limit);
    if (n_cnorm != 1)
        return 0;
    ks_xssd *p0 = *k.ring, *p1 = p0->next;
    ks_xssd *m0 = mate_by_cnorm(k, p0), *m1 = mate_by_cnorm(k, p1);
    if (!m0 || !m1 || m0 == m1)
        return 0;
    take(k, m0);
    take(k, m1);
    if (match_starts_ends(k, 2, true))
        return 1;
    // Give the mates back unless they already went into a run.
    for (ks_xssd *m : {m0, m1})
        if (find_in(*k.ring, [&](ks_xssd *x) { return x == m; }))
            give_back(k, m);
    return 0;
}

// Strictly inside a piece's domain in u and v by more than the knot
// tolerance.
bool strictly_inside(const double pV[2], const ks_xss_piece *piece)
{
    const ks_snode *a = piece->bez->node0, *b = piece->bez->noden;
    if (!a || !b || !a->u || !a->v || !b->u || !b->v)
        return false;
    return pV[0] > *a->u + KS_tol_knot && pV[0] < *b->u - KS_tol_knot &&
           pV[1] > *a->v + KS_tol_knot && pV[1] < *b->v - KS_tol_knot;
}

int three_points(const Ctx &k, int n_cnorm, int n_inact)
{
    if (n_inact != 1 || n_cnorm != 1)
        return 0;
    ks_cnormd *c = find_in(k.sp->cnormd0, [&](ks_cnormd *q) {
        return q->dist < KS_tol_dist && q->dist > -KS_tol_dist && strictly_inside(q->pVa, k.pA) &&
               strictly_inside(q->pVb, k.pB);
    });
    if (!c)
        return 0;
    ks_xssd *Q = nullptr;
    if (ks_extract_xssds_Vid(c->V_id, 1, &k.h->xssd0, &Q) != 4) {
        ks_xssd_insert(&k.h->xssd0, Q);
        return 0;
    }
    int starts = 0, ends = 0;
    find_in(*k.ring, [&](ks_xssd *x) {
        const int q = ks_q_xssd_soe(x);
        starts += q < 0;
        ends += q > 0;
        return false;
    });
    if (!((starts == 2 && ends == 1) || (starts == 1 && ends == 2))) {
        ks_xssd_insert(&k.h->xssd0, Q);
        return 0;
    }
    const ks_xss_inact *q = first_inactive(k);
    ks_xssd *R = nullptr;
    if (q)
        ks_extract_xssds_Vid(q->V_id, 1, &k.h->xssd0, &R);
    const int want = starts == 2 ? 1 : -1;
    ks_xssd *pick = find_in(R, [&](ks_xssd *x) { return ks_q_xssd_soe(x) == want; });
    if (!pick) {
        ks_xssd_insert(&k.h->xssd0, Q);
        ks_xssd_insert(&k.h->xssd0, R);
        return 0;
    }
    move(pick, &R, k.ring);
    ks_xssd_insert(&k.h->xssd0, R);
    ks_xssd_insert(k.ring, Q);
    if (match_starts_ends(k, 4, true))
        return 1;
    ks_transfer_orphan_xssds(k.ring, &k.h->xssd0);
    return 0;
}

int four_points(const Ctx &k, int n_cnorm, int n_inact)
{
    if (n_cnorm > 0) {
        if (n_cnorm != 1 || n_inact != 0)
            return 0;
        const ks_cnormd *c = first_touching(k);
        if (!c)
            return 0;
        ks_xssd *Q = nullptr;
        if (ks_extract_xssds_Vid(c->V_id, 1, &k.h->xssd0, &Q) != 4) {
            ks_xssd_insert(&k.h->xssd0, Q);
            return 0;
        }
        ks_xssd_insert(k.ring, Q);
        if (match_starts_ends(k, 4, true))
            return 1;
        ks_transfer_orphan_xssds(k.ring, &k.h->xssd0);
        return 0;
    }
    if (n_inact != 0)
        return 0;
    if (k.depth == 1 || k.depth == 2) {
        const double near = 10 * k.h->ftol;
        if (find_in(k.sp->cnormd0,
                    [&](ks_cnormd *c) { return c->dist < near && c->dist > -near; }))
            return 0;
    }
    // A common normal inside both pieces (none touches here) marks where the
    // surfaces come closest without meeting: a branch may run up to it and
    // turn back on either side of the gap, so that the tangents at the
    // pieces' edges pair a start with the end of the other branch.  Below
    // the depth limit the halves tell.
    if (k.depth < k.limit && find_in(k.sp->cnormd0, [&](ks_cnormd *c) { return in_both(c, k); }))
        return 0;
    return match_starts_ends(k, 2, false);
}

} // namespace

extern "C" int ks_find_segs(int depth, int limit, ks_Hspsp *hspsp, ks_xss_piece *pieceA,
                            ks_xss_piece *pieceB, ks_xssd **ring, double tol,
                            ks_xss_spAspB *spAspB, ks_xss_ptseg **psegs, int *err)
{
    if (!err)
        return 0;
    if (!hspsp || !pieceA || !pieceB || !pieceA->bez || !pieceB->bez || !ring || !spAspB ||
        !psegs || !std::isfinite(tol) || tol < 0 || ks_ringwalk::length(*ring) < 0 ||
        ks_ringwalk::length(hspsp->xssd0) < 0) {
        *err = 1;
        return 0;
    }
    const Ctx k{depth, limit, hspsp, pieceA, pieceB, ring, tol, spAspB, psegs, err};
    int n = 0, n_cnorm = 0, n_inact = 0;
    ks_num_xssd_cnorm_inact(pieceA, pieceB, ring, spAspB, &n, &n_cnorm, &n_inact);
    if (n == 0)
        return empty_pair(k, n_cnorm, n_inact);
    if (*err || loop_inside(k))
        return 0;
    switch (n) {
    case 1:
        return one_point(k, n_cnorm, n_inact);
    case 2:
        return two_points(k, n_cnorm, n_inact);
    case 3:
        return three_points(k, n_cnorm, n_inact);
    case 4:
        return four_points(k, n_cnorm, n_inact);
    default:
        return 0;
    }
}
