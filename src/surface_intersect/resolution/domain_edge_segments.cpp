#include "surface_intersect/resolution/domain_edge_segments.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "surface_intersect/records/ring_walk_internal.h"
#include "surface_intersect/records/segment_records.h"

namespace {

double dist3(const double *a, const double *b)
{
    const double d0 = a[0] - b[0], d1 = a[1] - b[1], d2 = a[2] - b[2];
    return std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
}

// Edge of srf on which the iso line of code c (1 u constant, 2 v constant)
// through pV lies: the parameter within a thousandth of the domain of its
// first or last knot, and the surface point on the line within KS_tol_dist
// of the point on the knot line.
int iso_edge(ks_surface *srf, const double pV[2], int c, const double du[2], const double dv[2])
{
    if (c != 1 && c != 2)
        return -1;
    const int k = c == 1 ? 0 : 1;
    const double *dom = c == 1 ? du : dv;
    const double t = pV[k], other = pV[1 - k];
    if (!std::isfinite(t) || !std::isfinite(other))
        return -1;
    const double span = dom[1] - dom[0];
    const int edge_min = c == 1 ? 3 : 0, edge_max = c == 1 ? 1 : 2;
    for (int end = 0; end < 2; ++end) {
        if (!(std::fabs(dom[end] - t) < 0.001 * span))
            continue;
        double P[4] = {0, 0, 0, 0}, Q[4] = {0, 0, 0, 0};
        const int ok1 = c == 1 ? ks_eval_srf_0(t, other, srf, P) : ks_eval_srf_0(other, t, srf, P);
        const int ok2 = c == 1 ? ks_eval_srf_0(dom[end], other, srf, Q)
                               : ks_eval_srf_0(other, dom[end], srf, Q);
        if (ok1 < 0 || ok2 < 0)
            continue;
        if (dist3(P, Q) < KS_tol_dist)
            return end == 0 ? edge_min : edge_max;
    }
    return -1;
}

// Edge of a surface from the counts of steps on each of its edges.
int edge_from_counts(const ks_surface *srf, const int cnt[4], int total)
{
    if (total == 0)
        return -1;
    const bool cu = srf->formu > 0, cv = srf->formv > 0;
    if (cnt[0] == total)
        return 0;
    if (cnt[1] == total)
        return cu ? 3 : 1;
    if (cnt[2] == total)
        return cv ? 0 : 2;
    if (cnt[3] == total)
        return 3;
    if (cnt[1] + cnt[3] == total)
        return cu ? 3 : -1;
    if (cnt[0] + cnt[2] == total)
        return cv ? 0 : -1;
    return -1;
}

ks_xssd_side *side_of(ks_xssd *x, int side) { return side ? &x->b : &x->a; }

// The node reached from n by the walk toward the given domain edge; the
// walk is bounded by the grid's size along that direction.
ks_snode *node_on_edge(const ks_surface *srf, ks_snode *n, int edge, const double du[2],
                       const double dv[2])
{
    const long bound = 2L * (static_cast<long>(srf->nu) + srf->nv + srf->mu + srf->mv) + 8;
    for (long k = 0; n && k < bound; ++k) {
        ks_snode *m = nullptr;
        switch (edge) {
        case 0:
            if (!(*n->v > dv[0]))
                return n;
            m = n->vprev;
            break;
        case 1:
            if (!n->unext || !(*n->unext->u < du[1]))
                return n;
            m = n->unext;
            break;
        case 2:
            if (!n->vnext || !(*n->vnext->v < dv[1]))
                return n;
            m = n->vnext;
            break;
        default:
            if (!(*n->u > du[0]))
                return n;
            m = n->uprev;
            break;
        }
        if (!m)
            return n;
        n = m;
    }
    return n;
}

// Moves the segment onto the edge.  1 when done (*last the span pair of
// the last point), 0 when an argument is bad or the segment's links are
// broken (nothing changed), -1 when the pair index cannot grow (nothing
// changed but for empty pairs left in the index).
int to_edge(ks_Hspsp *hspsp, ks_xss_ptseg *pseg, int side, int edge, ks_xss_spAspB **last)
{
    *last = nullptr;
    if (!hspsp || !pseg || (side != 0 && side != 1) || edge < 0 || edge > 3 || !pseg->xssd0)
        return 0;
    ks_surface *srf = side ? hspsp->srfB : hspsp->srfA;
    if (!srf || !srf->node0 || !srf->noden)
        return 0;
    const long n = ks_ringwalk::length(pseg->xssd0);
    if (n <= 0)
        return 0;
    double du[2], dv[2];
    ks_dom_def_srf(srf, du, dv);
    // Every new pair is found (or made) first, so that a refusal leaves the
    // points as they were.
    for (int pass = 0; pass < 2; ++pass) {
        ks_xssd *x = pseg->xssd0;
        for (long k = 0; k < n; ++k, x = x->next) {
            ks_xss_spAspB *pair = x->spAspB;
            if (pass == 1) {
                double *pV = side_of(x, side)->pV;
                switch (edge) {
                case 0: pV[1] = dv[0]; break;
                case 1: pV[0] = du[1]; break;
                case 2: pV[1] = dv[1]; break;
                default: pV[0] = du[0]; break;
                }
            }
            if (!pair || !pair->owner)
                continue;
            ks_snode *nA = pair->owner->nodeA, *nB = pair->nodeB;
            ks_snode *&moved = side ? nB : nA;
            moved = node_on_edge(srf, moved, edge, du, dv);
            ks_xss_spAspB *np = nullptr;
            if (!ks_xss_find_AB(hspsp, nA, nB, &np) || !np)
                return -1;
            if (pass == 1) {
                x->spAspB = np;
                side_of(x, side)->node = moved;
            }
        }
    }
    *last = pseg->xssd0->prev ? pseg->xssd0->prev->spAspB : nullptr;
    return 1;
}

bool points_match(const ks_xssd *p, const ks_xssd *q)
{
    if (p->V_id != q->V_id || p->ss_tan != 0 || q->ss_tan != 0)
        return false;
    if (!(dist3(p->V, q->V) <= KS_tol_dist))
        return false;
    const double *a = p->dV, *b = q->dV;
    const double cx = a[1] * b[2] - a[2] * b[1], cy = a[2] * b[0] - a[0] * b[2],
                 cz = a[0] * b[1] - a[1] * b[0];
    const double dot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    if (!(std::sqrt(cx * cx + cy * cy + cz * cz) <= KS_tol_ortho) || !(dot > 0.0))
        return false;
    const double tol = 10.0 * KS_tol_knot;
    for (int k = 0; k < 2; ++k)
        if (!(std::fabs(p->a.pV[k] - q->a.pV[k]) <= tol) ||
            !(std::fabs(p->b.pV[k] - q->b.pV[k]) <= tol))
            return false;
    return true;
}

// A segment whose last point closes its ring onto its first one, as the
// joining needs.
bool joinable(const ks_xss_ptseg *s)
{
    return s->xssd0 && s->xssd1 && s->xssd0->prev == s->xssd1 && s->xssd1->next == s->xssd0;
}

// Joins into x every segment of the bucket that continues or precedes it.
void join_bucket(ks_xss_ptseg *x, ks_xss_ptseg **bucket)
{
    if (!joinable(x))
        return;
    for (bool joined = true; joined && *bucket;) {
        joined = false;
        const long n = ks_ringwalk::length(*bucket);
        ks_xss_ptseg *y = *bucket;
        for (long k = 0; k < n; ++k, y = y->next) {
            if (!joinable(y) || ks_ringwalk::length(y->xssd0) <= 0)
                continue;
            const bool after = points_match(x->xssd1, y->xssd0);
            const bool before = !after && points_match(y->xssd1, x->xssd0);
            if (!after && !before)
                continue;
            ks_pseg_extract(y, bucket);
            // Splicing y's ring before x's first point puts it after x's
            // last one; which end of x moves tells the two cases apart.
            ks_xssd *head = x->xssd0;
            ks_xssd_insert(&head, y->xssd0);
            if (after)
                x->xssd1 = y->xssd1;
            else
                x->xssd0 = y->xssd0;
            ks_dal_mem(reinterpret_cast<void **>(&y), sizeof(ks_xss_ptseg));
            joined = true;
            break;
        }
    }
}

} // namespace

extern "C" {

void ks_xssds_on_edge(ks_surface *srfA, ks_surface *srfB, ks_xssd *x1, ks_xssd *x2, int *edgeA,
                      int *edgeB, int *err)
{
    int eA = -1, eB = -1;
    if (edgeA)
        *edgeA = -1;
    if (edgeB)
        *edgeB = -1;
    if (!srfA || !srfB || !x1 || !x2)
        return;
    double duA[2] = {0, 0}, dvA[2] = {0, 0}, duB[2] = {0, 0}, dvB[2] = {0, 0};
    ks_dom_def_srf(srfA, duA, dvA);
    ks_dom_def_srf(srfB, duB, dvB);
    int cA = 0, cB = 0, e = 0;
    const int r = ks_xssd_const_pc(srfA, srfB, x1, x2, &cA, &cB, &e);
    if (e) {
        if (err)
            *err = e;
        return;
    }
    if (r != 1)
        return;
    eA = iso_edge(srfA, x1->a.pV, cA < 0 ? -cA : cA, duA, dvA);
    eB = iso_edge(srfB, x1->b.pV, cB < 0 ? -cB : cB, duB, dvB);
    if (eA >= 0)
        ks_xssd_set_pcons(x1, 0, 1);
    if (eB >= 0)
        ks_xssd_set_pcons(x1, 1, 1);
    if (edgeA)
        *edgeA = eA;
    if (edgeB)
        *edgeB = eB;
}

int ks_ptseg_on_edge(ks_surface *srfA, ks_surface *srfB, ks_xss_ptseg *pseg, int *edgeA,
                     int *edgeB, int *err)
{
    if (edgeA)
        *edgeA = -1;
    if (edgeB)
        *edgeB = -1;
    if (!srfA || !srfB || !pseg || !pseg->xssd0 || !pseg->xssd1)
        return 0;
    const long n = ks_ringwalk::length(pseg->xssd0);
    if (n <= 0)
        return 0;
    int cntA[4] = {0, 0, 0, 0}, cntB[4] = {0, 0, 0, 0}, i = 0, j = 0;
    ks_xssd *first = pseg->xssd0, *s = first;
    // Every step passes at least one record, so n steps reach any end.
    for (long k = 0; k < n; ++k) {
        if (s == pseg->xssd1)
            break;
        ks_xssd *succ = s->next;
        if (succ == first)
            break;
        if (ks_q_xssd_soe(succ) < 0)
            return 0; // a start that follows no end: the walk cannot go on
        int eA = -1, eB = -1, e = 0;
        ks_xssds_on_edge(srfA, srfB, s, succ, &eA, &eB, &e);
        if (e) {
            if (err)
                *err = e;
            return 0;
        }
        if (eA < 0 && eB < 0)
            return 0;
        if (eA >= 0) {
            ++cntA[eA];
            ++i;
        }
        if (eB >= 0) {
            ++cntB[eB];
            ++j;
        }
        if (succ == pseg->xssd1)
            break;
        // The end of one run and the start of the next are one point: the
        // step between them has no length.
        s = ks_q_xssd_soe(succ) > 0 ? succ->next : succ;
        if (s == first)
            break;
    }
    if (edgeA)
        *edgeA = edge_from_counts(srfA, cntA, i);
    if (edgeB)
        *edgeB = edge_from_counts(srfB, cntB, j);
    return 0;
}

ks_xss_spAspB *ks_pseg_to_e_no(ks_Hspsp *hspsp, ks_xss_ptseg *pseg, int side, int edge)
{
    ks_xss_spAspB *last = nullptr;
    return to_edge(hspsp, pseg, side, edge, &last) == 1 ? last : nullptr;
}

void ks_pseg_extract(ks_xss_ptseg *pseg, ks_xss_ptseg **ring)
{
    if (!pseg || !ring || !*ring)
        return;
    if (pseg->next == pseg || !pseg->next || !pseg->prev) {
        if (*ring == pseg)
            *ring = nullptr;
    } else {
        if (*ring == pseg)
            *ring = pseg->next;
        pseg->prev->next = pseg->next;
        pseg->next->prev = pseg->prev;
    }
    pseg->next = pseg->prev = pseg;
}

void ks_pseg_insert(ks_xss_ptseg *pseg, ks_xss_ptseg **ring)
{
    if (!pseg || !ring)
        return;
    if (!*ring) {
        pseg->next = pseg->prev = pseg;
        *ring = pseg;
        return;
    }
    ks_xss_ptseg *head = *ring, *tail = head->prev;
    pseg->next = head;
    pseg->prev = tail;
    tail->next = pseg;
    head->prev = pseg;
}

void ks_psegs_to_edge(ks_Hspsp *hspsp, KS_XSS_HEADER *segs, int *err)
{
    if (!hspsp || !segs || !segs->pseg0)
        return;
    ks_surface *srfA = hspsp->srfA, *srfB = hspsp->srfB;
    if (!srfA || !srfB)
        return;
    const long n = ks_ringwalk::length(segs->pseg0);
    if (n <= 0)
        return; // a broken ring is left as it is
    ks_xss_ptseg *bucket[25] = {};
    for (long k = 0; k < n && segs->pseg0; ++k) {
        ks_xss_ptseg *p = segs->pseg0;
        ks_pseg_extract(p, &segs->pseg0);
        int eA = -1, eB = -1, e = 0, st = 1;
        ks_xss_spAspB *last = nullptr;
        ks_ptseg_on_edge(srfA, srfB, p, &eA, &eB, &e);
        if (!e && eA == 0 && srfA->formv > 0)
            st = to_edge(hspsp, p, 0, 0, &last);
        else if (!e && eA == 3 && srfA->formu > 0)
            st = to_edge(hspsp, p, 0, 3, &last);
        if (!e && st >= 0) {
            if (eB == 0 && srfB->formv > 0)
                st = to_edge(hspsp, p, 1, 0, &last);
            else if (eB == 3 && srfB->formu > 0)
                st = to_edge(hspsp, p, 1, 3, &last);
        }
        if (!e && st < 0)
            e = 9;
        if (e) {
            // The segment in hand was not classified: it goes back to the
            // front of the ring of those still waiting.
            ks_pseg_insert(p, &segs->pseg0);
            segs->pseg0 = p;
            for (auto &b : bucket)
                ks_db_xss_ptsegl(&b);
            if (err)
                *err = e;
            return;
        }
        ks_pseg_insert(p, &bucket[((eA + 5) % 5) * 5 + (eB + 5) % 5]);
    }
    segs->pseg0 = bucket[24];
    bucket[24] = nullptr;
    for (int b = 0; b < 24; ++b) {
        while (bucket[b]) {
            ks_xss_ptseg *x = bucket[b];
            ks_pseg_extract(x, &bucket[b]);
            join_bucket(x, &bucket[b]);
            ks_pseg_insert(x, &segs->pseg0);
        }
    }
}
}
