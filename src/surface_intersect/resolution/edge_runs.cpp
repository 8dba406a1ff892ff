// Edge runs between inactive points.
#include "surface_intersect/resolution/edge_runs_internal.h"

#include <cmath>
#include <initializer_list>

#include "eval/span_location.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/bispan/bispan_neighbourhood.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/bispan/edge_point_distribution.h"
#include "surface_intersect/records/point_record_adjustment.h"
#include "surface_intersect/resolution/point_segment_joining.h"
#include "surface_intersect/records/ring_walk_internal.h"

namespace {

// Records of a ring to visit once: its length, or up to a null link when
// its links are broken (a loop that misses the head gives nothing).
template <typename T> long visit_count(const T *head)
{
    const long n = ks_ringwalk::length(head);
    return n >= 0 ? n : ks_ringwalk::chain_length(head) > 0 ? ks_ringwalk::chain_length(head) : 0;
}

// Per corner: the two edges meeting there and whether the corner is the
// high end of each along its running coordinate.
const int kCornerEdge[4][2] = {{0, 3}, {0, 1}, {1, 2}, {2, 3}};
const bool kCornerHigh[4][2] = {{false, false}, {true, false}, {true, true}, {false, true}};

// Per collapsed edge: the two neighbouring edges and whether the collapsed
// edge touches their high end.
const bool kCollapsedHigh[4] = {false, true, true, false};

void count_as_end(ks_edgerun::EdgeTables *t, int side, int e, const ks_xss_inact *p, bool high)
{
    if (t->count[side][e]++ == 0) {
        t->low[side][e] = t->high[side][e] = p;
        return;
    }
    (high ? t->high : t->low)[side][e] = p;
}

void count_on_edge(ks_edgerun::EdgeTables *t, int side, int e, const ks_xss_inact *p)
{
    if (t->count[side][e]++ == 0) {
        t->low[side][e] = t->high[side][e] = p;
        return;
    }
    const int k = (e == 0 || e == 2) ? 0 : 1;
    const double x = ks_get_uorv_srfno_inact(p, side, k);
    if (x < ks_get_uorv_srfno_inact(t->low[side][e], side, k))
        t->low[side][e] = p;
    else if (x > ks_get_uorv_srfno_inact(t->high[side][e], side, k))
        t->high[side][e] = p;
}

int corner_of(const ks_xss_inact *p, int side) { return side == 0 ? p->cornerA : p->cornerB; }
int edge_of(const ks_xss_inact *p, int side) { return side == 0 ? p->edgeA : p->edgeB; }
int sing_of(const ks_xss_inact *p, int side) { return side == 0 ? p->singA : p->singB; }

// Walks a ring of intersection points once, calling f on each until it
// answers true; the successor is read before f runs, so f may not move the
// record it is given.  Answers the record f accepted, or null.
template <typename F> ks_xssd *find_in(ks_xssd *head, F f)
{
    const long n = visit_count(head);
    ks_xssd *x = head;
    for (long i = 0; i < n && x; ++i, x = x->next)
        if (f(x))
            return x;
    return nullptr;
}

void put_back(ks_Hspsp *h, ks_xssd **X, ks_xssd **Y)
{
    ks_xssd_insert(&h->xssd0, *X);
    ks_xssd_insert(&h->xssd0, *Y);
    *X = *Y = nullptr;
}

// A run from a start of id0 directly followed by an end of id1 in the list,
// its start carrying an iso code on either surface.
bool iso_run_listed(ks_xss_ptseg *psegs, int id0, int id1)
{
    ks_xss_ptseg *seg = nullptr;
    ks_xssd *x0 = nullptr, *x1 = nullptr;
    ks_xss_pseg_f_xd0_xd1(psegs, id0, id1, &seg, &x0, &x1);
    return seg && x0 && x1 && x0->next == x1 && (x0->a.pc_on_s != 0 || x0->b.pc_on_s != 0);
}

} // namespace

namespace ks_edgerun {

void sort_inactive(const ks_xss_inact *inact0, EdgeTables *t)
{
    *t = EdgeTables{};
    const long n = visit_count(inact0);
    const ks_xss_inact *p = inact0;
    for (long i = 0; i < n && p; ++i, p = p->next) {
        for (int s = 0; s < 2; ++s) {
            const int c = corner_of(p, s), e = edge_of(p, s);
            if (c >= 0 && c <= 3) {
                for (int j = 0; j < 2; ++j)
                    count_as_end(t, s, kCornerEdge[c][j], p, kCornerHigh[c][j]);
            } else if (c == -1 && e >= 0 && e <= 3 && sing_of(p, s)) {
                count_as_end(t, s, (e + 1) % 4, p, kCollapsedHigh[e]);
                count_as_end(t, s, (e + 3) % 4, p, kCollapsedHigh[e]);
            }
        }
        for (int s = 0; s < 2; ++s) {
            const int e = edge_of(p, s);
            if (e >= 0 && e <= 3 && !sing_of(p, s))
                count_on_edge(t, s, e, p);
        }
    }
}

void drop_lone_corners(EdgeTables *t)
{
    for (int s = 0; s < 2; ++s)
        for (int e = 0; e < 4; ++e) {
            const ks_xss_inact *p = t->low[s][e];
            if (t->count[s][e] != 1 || !p)
                continue;
            const int c = corner_of(p, s);
            if (c == e || c == (e + 1) % 4 || sing_of(p, s))
                t->count[s][e] = 0;
        }
}

bool choose_edge(const EdgeTables &t, int *side, int *edge)
{
    for (int s = 0; s < 2; ++s) {
        long sum = 0;
        for (int e = 0; e < 4; ++e)
            sum += t.count[s][e];
        if (sum < (s == 0 ? 2 : 1))
            continue;
        int found = -1;
        for (int e = 0; e < 4; ++e)
            if (t.count[s][e] == sum)
                found = e;
        if (found >= 0) {
            *side = s;
            *edge = found;
            return true;
        }
    }
    return false;
}

int edge_run(ks_Hspsp *h, ks_xss_piece *pieceA, ks_xss_piece *pieceB, ks_xss_spAspB *spAspB,
             ks_xss_ptseg **psegs, int *err)
{
    if (!h || !pieceA || !pieceB || !pieceA->bez || !pieceB->bez || !spAspB || !psegs || !err) {
        if (err)
            *err = 1;
        return 0;
    }
    EdgeTables t;
    sort_inactive(spAspB->inact0, &t);
    drop_lone_corners(&t);
    int side = -1, edge = -1;
    if (!choose_edge(t, &side, &edge))
        return 0;
    const int g = t.low[side][edge]->V_id, hid = t.high[side][edge]->V_id;

    ks_xssd *X = nullptr, *Y = nullptr;
    ks_extract_xssds_Vid(g, 1, &h->xssd0, &X);
    ks_extract_xssds_Vid(hid, 1, &h->xssd0, &Y);

    ks_surface *srfA = h->srfA, *srfB = h->srfB;
    ks_surface *bezA = pieceA->bez, *bezB = pieceB->bez;
    ks_xssd *S = nullptr, *E = nullptr;
    bool failed = false;
    find_in(X, [&](ks_xssd *x) {
        const int placed = ks_xssd_adj_to_spsp(srfA, srfB, bezA, bezB, x, nullptr, KS_tol_dist, err);
        x->spAspB = nullptr;
        if (!placed)
            return false;
        const int sx = ks_q_xssd_soe(x);
        return find_in(Y, [&](ks_xssd *y) {
                   const int py = ks_xssd_adj_to_spsp(srfA, srfB, bezA, bezB, y, nullptr,
                                                      KS_tol_dist, err);
                   y->spAspB = nullptr;
                   if (!py || sx == 0 || ks_q_xssd_soe(y) != -sx)
                       return false;
                   int pcA = 0, pcB = 0;
                   const int r = ks_xssd_const_pc(srfA, srfB, x, y, &pcA, &pcB, err);
                   if (*err) {
                       failed = true;
                       return true;
                   }
                   if (r == -1 && sx == 1) {
                       S = y;
                       E = x;
                   } else if (r == 1 && sx == -1) {
                       S = x;
                       E = y;
                   } else {
                       return false;
                   }
                   ks_xssd_set_pcons(S, 0, pcA);
                   ks_xssd_set_pcons(S, 1, pcB);
                   return true;
               }) != nullptr;
    });
    if (failed || !S) {
        put_back(h, &X, &Y);
        if (failed)
            return 0;
        if (iso_run_listed(*psegs, g, hid) || iso_run_listed(*psegs, hid, g))
            return -1;
        return 0;
    }

    // Take the pair out of X and Y (each lies in one of them) into a ring
    // of its own.
    for (ks_xssd *x : {S, E}) {
        ks_xssd **from = (find_in(X, [&](ks_xssd *r) { return r == x; })) ? &X : &Y;
        ks_xssd_extract(from, x, x);
    }
    ks_xssd *two = S;
    ks_xssd_insert(&two, E);

    // The run belongs to the span pair of the bispans holding its middle.
    ks_find_snode(0.5 * (S->a.pV[0] + E->a.pV[0]), 0.5 * (S->a.pV[1] + E->a.pV[1]), srfA);
    ks_find_snode(0.5 * (S->b.pV[0] + E->b.pV[0]), 0.5 * (S->b.pV[1] + E->b.pV[1]), srfB);
    ks_spAspB *pair = nullptr;
    if (!ks_xss_find_AB(h, srfA->node, srfB->node, &pair) || !pair) {
        *err = 1;
        ks_xssd_insert(&X, two);
        put_back(h, &X, &Y);
        return 0;
    }
    S->spAspB = E->spAspB = pair;
    if (!ks_new_seg(&two, S, E, psegs)) {
        // The segment's memory was refused: the pair goes back unplaced.
        *err = 1;
        S->spAspB = E->spAspB = nullptr;
        ks_xssd_insert(&X, two);
        put_back(h, &X, &Y);
        return 0;
    }

    // Points of other inactive points along the chosen edge lie on the run
    // just made; their records would only duplicate it.
    const long n = visit_count(spAspB->inact0);
    const ks_xss_inact *p = spAspB->inact0;
    for (long i = 0; i < n && p; ++i, p = p->next) {
        if (p->V_id == g || p->V_id == hid || edge_of(p, side) != edge)
            continue;
        ks_xssd *dup = nullptr;
        ks_extract_xssds_Vid(p->V_id, 1, &h->xssd0, &dup);
        ks_db_xssdl(&dup);
    }
    put_back(h, &X, &Y);
    return 1;
}

} // namespace ks_edgerun
