// A common parametrisation of the two free rails of a fillet.
#include "multi_fillet/rails/free_rail_sync.h"

#include <cmath>
#include <utility>

#include "curve/editing/curve_division.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "curve/records/curve_records.h"
#include "curve/forms/spline_reparam.h"
#include "curve/records/spline_records.h"
#include "curve/editing/spline_split.h"
#include "eval/span_location.h"
#include "least_squares/spline_fit.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/records/msf_alloc_internal.h"
#include "multi_fillet/common/msf_vectors_internal.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "numerics/vector.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/list/curve_surface_lists.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"

namespace {

using msf::as_ob;
using msf::dist3;
using msf::dot;

// Puts the two free rails of a fillet on one parameter range, so that side 1 can be read at the
// parameters of side 0. Each rail is a circular ring of pieces, reached through pointers to its
// head and count, so that a split or a new first piece is written straight into the shared
// as_msf_freeRail_data. The entry points first settle u0 and u1 from side 0; the closest-point
// searches, seam moves, reversal and mapping then work in those parameters and change the curves
// in place. A failure part way can therefore leave pieces already split or laid out anew.
struct Ring {
    as_msf_freeRail_piece **head;
    int *count;
};

Ring ring_of(as_msf_freeRail_data *f, int side)
{
    return side == 0 ? Ring{&f->pieces0, &f->count0} : Ring{&f->pieces1, &f->count1};
}

bool domain_of(const as_msf_freeRail_piece *p, double d[2])
{
    // False for a piece without a curve as well as for a domain that cannot be read; some callers
    // skip such a piece, others give up.
    return p->pcrv && ks::curve_domain(as_ob(p->pcrv), d) >= 0;
}

bool spline_range(const ks_spline *bs, double d[2])
{
    if (!bs->node0 || !bs->node0->t || !bs->noden || !bs->noden->t)
        return false;
    d[0] = *bs->node0->t;
    d[1] = *bs->noden->t;
    return true;
}

// Lays the pieces end to end from start keeping their lengths; with
// exact_end the last one ends exactly there.  Answers the end.
double lay_keep(const Ring &r, double start, bool exact_end, double end)
{
    as_msf_freeRail_piece *p = *r.head;
    double s = start;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        double d[2];
        if (!domain_of(p, d))
            continue;
        // Taking end itself for the last piece keeps rounding in the running sum from leaving the
        // rail short of u1. Lengths 2 and 3 laid from 0 give [0, 2] and [2, 5].
        const double e = exact_end && i == *r.count - 1 ? end : s + (d[1] - d[0]);
        ks_crv_chv_ln(p->pcrv, s, e);
        s = e;
    }
    return s;
}

// Spreads the pieces over [a, b], each in proportion to its own length.
void lay_share(const Ring &r, double a, double b)
{
    double total = 0.0, d[2];
    as_msf_freeRail_piece *p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next)
        if (domain_of(p, d))
            total += d[1] - d[0];
    // The total divides below, so a rail with no measurable length is left as it was; the negated
    // test also stops a NaN.
    if (!(total > 0.0))
        return;
    double s = a;
    p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        if (!domain_of(p, d))
            continue;
        // Lengths 1 and 3 spread over [0, 8] give [0, 2] and [2, 8]. The last piece takes b
        // exactly, whatever rounding the shares carry.
        const double e = i == *r.count - 1 ? b : s + (b - a) * (d[1] - d[0]) / total;
        ks_crv_chv_ln(p->pcrv, s, e);
        s = e;
    }
}

bool rail_point(as_msf_header *hdr, int side, double u, double P[3], double T[3])
{
    // The point is preset to an infinite value so that an evaluation which does not fill it in
    // fails the finite test at the end. Only the point decides success; a tangent left unset stays
    // zero.
    P[0] = P[1] = P[2] = HUGE_VAL;
    T[0] = T[1] = T[2] = 0.0;
    as_msf_eval_freeRail(hdr, u, side, P, T);
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

bool rail_closed(as_msf_header *hdr, int side, double tol)
{
    double P0[3], P1[3], T[3];
    const as_msf_freeRail_data *f = hdr->freeRail;
    // The ends are read at u0 and u1, so the pieces must already be laid over that range. An end
    // that cannot be evaluated counts as open.
    return rail_point(hdr, side, f->u0, P0, T) && rail_point(hdr, side, f->u1, P1, T) &&
           dist3(P0, P1) <= tol;
}

// Reverses every curve of side 1 and the order of its ring, then lays the
// pieces end to end over [u0, u1].
void reverse_side1(as_msf_freeRail_data *f)
{
    Ring r = ring_of(f, 1);
    as_msf_freeRail_piece *h = *r.head;
    if (!h)
        return;
    as_msf_freeRail_piece *p = h;
    for (int i = 0; i < *r.count; ++i) {
        // The old successor is saved because the swap of links overwrites p->next. The count ends
        // the loop, since a ring has no null end.
        as_msf_freeRail_piece *next = p->next;
        ks_crv_rev_dir(p->pcrv);
        p->next = p->prev;
        p->prev = next;
        p = next;
    }
    *r.head = h->next; // the old last piece
    // The curves keep their old domains in a new order, so they no longer join up. Pieces of
    // length 2 and 3 over [0, 5] now come as 3 then 2 and are laid at [0, 3] and [3, 5].
    lay_keep(r, f->u0, true, f->u1);
}

// 1 when side 1 runs against side 0 over six facing samples.
bool runs_against(as_msf_header *hdr)
{
    const as_msf_freeRail_data *f = hdr->freeRail;
    const double h = (f->u1 - f->u0) / 5.0;
    double dist_same = 0.0, dist_rev = 0.0, dot_same = 0.0, dot_rev = 0.0;
    for (int k = 0; k <= 5; ++k) {
        double P[3], T[3], Q[3], U[3], R[3], V[3];
        // A single sample that cannot be evaluated answers false, which leaves side 1 in its
        // present direction.
        if (!rail_point(hdr, 0, f->u0 + k * h, P, T) || !rail_point(hdr, 1, f->u0 + k * h, Q, U) ||
            !rail_point(hdr, 1, f->u1 - k * h, R, V))
            return false;
        dist_same += dist3(P, Q);
        dot_same += dot(T, U);
        dist_rev += dist3(P, R);
        // Subtracted because reversing side 1 would also turn its tangent round.
        dot_rev -= dot(T, V);
    }
    // Both measures must favour the reversed reading: the points lie nearer and the tangents agree
    // better. Distance alone could mislead where the rails curl close to each other.
    return dist_rev < dist_same && dot_rev > dot_same;
}

// Inserts after p a new piece on the same member holding p's curve beyond
// x; p keeps the part before x.  False when the curve does not divide
// there or memory is refused (nothing changed but knots).
bool split_piece(as_msf_freeRail_data *f, int side, as_msf_freeRail_piece *p, double x)
{
    as_msf_freeRail_piece *q = msf::new_record<as_msf_freeRail_piece>();
    if (!q)
        return false;
    // The returned curve is taken as the part before x, while the curve passed in is left with the
    // part beyond it. That is why q receives the old pointer and p the new one.
    ks_curve *before = ks_crv_div(p->pcrv, x);
    if (!before || before == p->pcrv) {
        msf::free_record(&q);
        return false;
    }
    q->srf = p->srf;
    q->pcrv = p->pcrv;
    p->pcrv = before;
    q->prev = p;
    q->next = p->next;
    // The old successor is relinked before p->next changes. In a ring of one piece p->next is p
    // itself, so this also sets p->prev to q and the ring stays closed.
    p->next->prev = q;
    p->next = q;
    ++*ring_of(f, side).count;
    return true;
}

// Makes the piece holding x the first of side's ring (splitting it at x
// when x lies inside) and lays the ring out over [u0, u1].
bool move_seam(as_msf_freeRail_data *f, int side, double x)
{
    Ring r = ring_of(f, side);
    as_msf_freeRail_piece *p = *r.head, *first = nullptr;
    for (int i = 0; i < *r.count && p && !first; ++i, p = p->next) {
        double d[2];
        if (!domain_of(p, d))
            return false;
        // An x within the knot tolerance of a piece's end uses the existing joint, so no sliver is
        // split off. At the far end of the last piece p->next wraps round to the first one.
        if (std::fabs(d[0] - x) <= KS_tol_knot) {
            first = p;
        } else if (d[0] + KS_tol_knot <= x && x <= d[1] - KS_tol_knot) {
            if (!split_piece(f, side, p, x))
                return false;
            first = p->next;
        } else if (std::fabs(d[1] - x) <= KS_tol_knot) {
            first = p->next;
        }
    }
    if (!first)
        return false;
    *r.head = first;
    // The count is read through the ring, so it includes a piece just split off. After this the
    // old parameters of this side no longer name the same points, and x must not be used again.
    lay_keep(r, f->u0, true, f->u1);
    return true;
}

// Closest point on the other side to side's rail point at x: the pair's
// parameter there and the distance.
bool facing(as_msf_header *hdr, int side, double x, double *y, double *dist)
{
    double P[3], T[3], Q[3], U[3];
    if (!rail_point(hdr, side, x, P, T))
        return false;
    // The tangent is passed along to guide the closest-point search unless close_mode is 1, which
    // asks for the search by point alone.
    const double *D = hdr->freeRail->close_mode == 1 ? nullptr : T;
    if (!as_msf_freeRail_close_pt(hdr, 1 - side, P, D, y) || !rail_point(hdr, 1 - side, *y, Q, U))
        return false;
    *dist = dist3(P, Q);
    return true;
}

// Moves both seams of two closed rails to a facing pair.
int align_seams(as_msf_header *hdr)
{
    as_msf_freeRail_data *f = hdr->freeRail;
    const int L = f->lead_side;
    // Returning 0 here means there is nothing to align: lead_side is 0 or one of the rails is
    // open.
    if (L == 0 || !rail_closed(hdr, 0, hdr->dist_tol) || !rail_closed(hdr, 1, hdr->dist_tol))
        return 0;
    // The sampled side is side 1 for lead_side 2 and side 0 otherwise, the same side that
    // correspond17 then samples as the leading one.
    const int sampled = L == 2 ? 1 : 0;
    Ring r = ring_of(f, sampled);
    double best = -1.0, bx = 0.0, by = 0.0;
    auto consider = [&](double x) {
        double y, d;
        if (facing(hdr, sampled, x, &y, &d) && (best < 0.0 || d < best)) {
            best = d;
            bx = x;
            by = y;
        }
    };
    // A wider try is made only while nothing has been found: first u0, then the start of each
    // piece, then the starts and midpoints together. A facing point found at u0 therefore ends the
    // search, even if another place lies closer.
    for (int attempt = 0; attempt < 3 && best < 0.0; ++attempt) {
        if (attempt == 0) {
            consider(f->u0);
            continue;
        }
        as_msf_freeRail_piece *p = *r.head;
        for (int i = 0; i < *r.count && p; ++i, p = p->next) {
            double d[2];
            if (!domain_of(p, d))
                continue;
            consider(d[0]);
            if (attempt == 2)
                consider(0.5 * (d[0] + d[1]));
        }
    }
    if (best < 0.0)
        return -1;
    // Both parameters were found before either seam moved. Moving the sampled side renumbers that
    // side alone, so by still holds for the other one.
    if (!move_seam(f, sampled, bx) || !move_seam(f, 1 - sampled, by))
        return -1;
    return 0;
}

// Replaces the splines of a piece by one spline where they merge into one.
void join_splines(ks_curve *c)
{
    if (!c || c->nbs < 2)
        return;
    ks_spline *one = ks_bs_crv(c);
    if (!one)
        return;
    // More than one spline left in the loop means the curve did not merge into one; the result is
    // discarded and the curve keeps its own splines.
    if (one->next != one) {
        ks_db_bs_loop(&one);
        return;
    }
    ks_spline *old = c->bs0;
    c->bs0 = c->bs = one;
    c->nbs = 1;
    // The old loop is released only after the curve points at the new spline. The stored form and
    // box describe the old splines, so both are dropped.
    ks_db_bs_loop(&old);
    ks_set_form_crv_invalid(c);
    ks_boxdel(as_ob(c));
}

// Splits a spline of side's rail at y when y lies strictly inside one of
// its pieces; false when y is in no piece or memory is refused.
bool break_at(const Ring &r, double y)
{
    as_msf_freeRail_piece *p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        double d[2];
        // Only a y strictly inside a piece, clear of its ends by the knot tolerance, is looked up
        // among the splines; the second loop below deals with the ends.
        if (!domain_of(p, d) || !(y > d[0] + KS_tol_knot && y < d[1] - KS_tol_knot))
            continue;
        ks_curve *c = p->pcrv;
        ks_spline *bs = c->bs0;
        do {
            double e[2];
            if (spline_range(bs, e) && y > e[0] + KS_tol_knot && y < e[1] - KS_tol_knot) {
                ks_spline *left = ks_bs_div(bs, y);
                if (!left || left == bs)
                    return false;
                // The returned spline is the part before y, so if the first spline was divided the
                // curve must now start at that part.
                if (bs == c->bs0)
                    c->bs0 = left;
                ++c->nbs;
                c->bs = c->bs0;
                ks_set_form_crv_invalid(c);
                ks_boxdel(as_ob(c));
                return true;
            }
            bs = bs->next;
        } while (bs != c->bs0);
        return true; // y already falls on a break
    }
    // At a piece's end: nothing to split.
    p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        double d[2];
        if (domain_of(p, d) && y >= d[0] - KS_tol_knot && y <= d[1] + KS_tol_knot)
            return true;
    }
    return false;
}

// The interval [y_k, y_(k+1)] that holds the spline, -1 for none.
int interval_of(const double e[2], const double *y, int n)
{
    for (int k = 0; k < n; ++k)
        if (e[0] >= y[k] - KS_tol_knot && e[1] <= y[k + 1] + KS_tol_knot)
            return k;
    return -1;
}

// Maps the following side onto the leading one at 17 facing points.
int correspond17(as_msf_header *hdr)
{
    constexpr int n = 16;
    as_msf_freeRail_data *f = hdr->freeRail;
    // With lead_side 1 side 1 follows side 0; with any other value side 0 follows side 1.
    const int fs = f->lead_side == 1 ? 1 : 0, os = 1 - fs;
    double x[n + 1], y[n + 1];
    for (int k = 0; k <= n; ++k)
        x[k] = k == n ? f->u1 : f->u0 + k * (f->u1 - f->u0) / n;
    // The ends are pinned rather than searched for, so the following rail keeps the range [u0,
    // u1]. On a closed rail a search could land on either end of the seam.
    y[0] = f->u0;
    y[n] = f->u1;
    for (int k = 1; k < n; ++k) {
        double d;
        // The facing parameters must rise by at least the knot tolerance. Otherwise the map would
        // fold back, or the slope below would divide by almost nothing.
        if (!facing(hdr, os, x[k], &y[k], &d) || y[k] < y[k - 1] + KS_tol_knot)
            return -1;
    }
    if (y[n] < y[n - 1] + KS_tol_knot)
        return -1;
    Ring r = ring_of(f, fs);
    // The map changes slope at each y_k, and a spline can take only one linear change of variable,
    // so the splines must first be divided there.
    for (int k = 1; k < n; ++k)
        if (!break_at(r, y[k]))
            return -1;
    // Every spline must fall in one interval before any is mapped.
    as_msf_freeRail_piece *p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        ks_spline *bs = p->pcrv->bs0;
        do {
            double e[2];
            if (!spline_range(bs, e) || interval_of(e, y, n) < 0)
                return -1;
            bs = bs->next;
        } while (bs != p->pcrv->bs0);
    }
    p = *r.head;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        ks_spline *bs = p->pcrv->bs0;
        do {
            // Read and placed in an interval by the loop above.
            double e[2] = {0.0, 0.0};
            spline_range(bs, e);
            const int k = interval_of(e, y, n);
            // With x_3 = 3, x_4 = 4, y_3 = 3 and y_4 = 5, b is 0.5, and a spline over [3, 4] goes
            // to [3, 3.5].
            const double b = (x[k + 1] - x[k]) / (y[k + 1] - y[k]);
            ks_bs_chv_ln(bs, x[k] + b * (e[0] - y[k]), x[k] + b * (e[1] - y[k]));
            ks_set_form_bs_invalid(bs);
            bs = bs->next;
        } while (bs != p->pcrv->bs0);
        ks_set_form_crv_invalid(p->pcrv);
        ks_boxdel(as_ob(p->pcrv));
        // The divisions made for the mapping leave several splines in a curve; they are joined
        // again where they merge into one.
        join_splines(p->pcrv);
    }
    return 0;
}

// Moves side 1's domain by x -> (x (s - q) + (q r - p s)) / (r - p), piece
// by piece, each piece starting where the previous one ends.
void map_side1(as_msf_freeRail_data *f, double p0, double q0, double r0, double s0)
{
    Ring r = ring_of(f, 1);
    // b and c solve b p0 + c = q0 and b r0 + c = s0, so p0 goes to q0 and r0 to s0. The two must
    // differ; match_ends tests this before calling.
    const double b = (s0 - q0) / (r0 - p0), c = (q0 * r0 - p0 * s0) / (r0 - p0);
    as_msf_freeRail_piece *p = *r.head;
    double start = 0.0;
    for (int i = 0; i < *r.count && p; ++i, p = p->next) {
        double d[2];
        if (!domain_of(p, d))
            continue;
        if (i == 0)
            start = b * d[0] + c;
        // Only the first start comes from the map. Adding scaled lengths from there keeps the
        // joints exact, where mapping both ends of each piece could open rounding gaps.
        const double end = start + b * (d[1] - d[0]);
        ks_crv_chv_ln(p->pcrv, start, end);
        start = end;
    }
}

// Range of side 1's rail.
bool side1_range(as_msf_freeRail_data *f, double *s1, double *e1)
{
    double d[2];
    if (!f->pieces1 || !domain_of(f->pieces1, d))
        return false;
    *s1 = d[0];
    // The ring is circular, so the piece before the head is the last one.
    if (!domain_of(f->pieces1->prev, d))
        return false;
    *e1 = d[1];
    return true;
}

// Chooses the common range from side 0's range and side 1's [s1, e1]. With [0, 10] and [-2, 9],
// ext_ends 0 gives the overlap [0, 9], 2 gives [-2, 9] and 3 gives [0, 10]. Any other value leaves
// u0 and u1 alone.
void range_by_ends(as_msf_header *hdr, double s1, double e1)
{
    as_msf_freeRail_data *f = hdr->freeRail;
    const int M = hdr->ext_ends;
    if (M == 0) {
        f->u0 = std::fmax(f->u0, s1);
        f->u1 = std::fmin(f->u1, e1);
    } else if (M == 2) {
        f->u0 = std::fmin(f->u0, s1);
        f->u1 = std::fmin(f->u1, e1);
    } else if (M == 3) {
        f->u0 = std::fmax(f->u0, s1);
        f->u1 = std::fmax(f->u1, e1);
    }
}

// Matches the ends of two open rails as ext_ends asks.
void match_ends(as_msf_header *hdr)
{
    as_msf_freeRail_data *f = hdr->freeRail;
    const int M = hdr->ext_ends;
    double A0[3], TA0[3], A1[3], TA1[3], B0[3], TB0[3], B1[3], TB1[3];
    if (!rail_point(hdr, 0, f->u0, A0, TA0) || !rail_point(hdr, 0, f->u1, A1, TA1) ||
        !rail_point(hdr, 1, f->u0, B0, TB0) || !rail_point(hdr, 1, f->u1, B1, TB1))
        return;
    const bool dirs = f->end_close_mode != 1;
    double g = 0, a = 0, m = 0, b = 0;
    bool sA = false, tA = false, sB = false, tB = false;
    // The start is searched for ext_ends 0 and 3, the end for 0 and 2, which are the ends that
    // range_by_ends trims. g and m are parameters on side 1, a and b on side 0.
    if (M == 0 || M == 3) {
        sA = as_msf_freeRail_close_pt(hdr, 1, A0, dirs ? TA0 : nullptr, &g) == 1;
        tA = as_msf_freeRail_close_pt(hdr, 0, B0, dirs ? TB0 : nullptr, &a) == 1;
    }
    if (M == 0 || M == 2) {
        sB = as_msf_freeRail_close_pt(hdr, 1, A1, dirs ? TA1 : nullptr, &m) == 1;
        tB = as_msf_freeRail_close_pt(hdr, 0, B1, dirs ? TB1 : nullptr, &b) == 1;
    }
    // An end counts only when exactly one of its two searches succeeds; when both or neither do,
    // it stays put. With ext_ends 1 no search runs, so the function returns here.
    if (sA == tA && sB == tB)
        return;
    // p and r are side-1 parameters, q and s the values they go to. If over [0, 10] only side 0's
    // start is found on side 1, at g = 2, then p = 2, q = 0 and r = s = 10. That gives b = 1.25
    // and c = -2.5, and side 1 goes from [0, 10] to [-2.5, 10].
    double p = f->u0, q = f->u0, r = f->u1, s = f->u1;
    if (sA && !tA)
        p = g;
    else if (tA && !sA)
        q = a;
    if (sB && !tB)
        r = m;
    else if (tB && !sB)
        s = b;
    // map_side1 divides by r - p, so ends that fall together leave the rails as they are.
    if (std::fabs(r - p) < KS_tol_mach10)
        return;
    map_side1(f, p, q, r, s);
    double s1, e1;
    if (side1_range(f, &s1, &e1))
        range_by_ends(hdr, s1, e1);
}

// Side 0 laid end to end from 0; u0 and u1 its ends.
void lay_out_side0(as_msf_freeRail_data *f)
{
    Ring r0 = ring_of(f, 0);
    f->u0 = 0.0;
    f->u1 = lay_keep(r0, 0.0, false, 0.0);
}

// Copies the first coordinate of each point. out must have room for l->n values, and a list
// holding fewer points than n is refused.
bool read_values(const ks_cp_list *l, double *out)
{
    int i = 0;
    for (const ks_cpoint *c = l->cp1; c && i < l->n; c = c->next, ++i) {
        if (!c->P || !std::isfinite(c->P[0]))
            return false;
        out[i] = c->P[0];
    }
    return i == l->n;
}

// Accepts only a non-empty list of one-dimensional points, since read_values takes one number from
// each.
bool point_list(const ks_cp_list *l)
{
    return l && ks_id_object(as_ob(const_cast<ks_cp_list *>(l))) == KS_CP_LIST_ID && l->dim == 1 &&
           l->n >= 1;
}

// Side 1 split at every B_k inside a piece and mapped piecewise linearly
// so that B_k goes to A_k (a single pair shifts it); every piece after the
// first starts where the previous one ends.  The maps are found for all
// pieces before any is applied.
int sync_side1_to_pairs(as_msf_header *hdr, const double *A, const double *B, int n)
{
    as_msf_freeRail_data *f = hdr->freeRail;
    double d[2];
    // A single pair is a plain shift with no change of slope, so it needs no split. Each lookup is
    // made afresh because an earlier split changes the ring.
    for (int k = 0; k < n && n >= 2; ++k) {
        int where;
        double uc, uv[2], duv[2], d2uv[2], P[3], D1[3], D2[3], N[3];
        as_msf_freeRail_piece *p =
            as_msf_find_srfRail_u(hdr, 1, B[k], &where, &uc, uv, duv, d2uv, P, D1, D2, N);
        if (!p || !domain_of(p, d))
            return -1;
        if (B[k] > d[0] + KS_tol_knot && B[k] < d[1] - KS_tol_knot && !split_piece(f, 1, p, B[k]))
            return -1;
    }
    Ring r = ring_of(f, 1);
    // Pass 0 only checks that each piece has a domain and an interval; pass 1 repeats the choice
    // and applies it. A piece that fits nowhere thus stops the work before any domain moves.
    for (int pass = 0; pass < 2; ++pass) {
        as_msf_freeRail_piece *p = *r.head;
        double start = 0.0;
        for (int i = 0; i < *r.count && p; ++i, p = p->next) {
            if (!domain_of(p, d))
                return -1;
            double b = 1.0, c = A[0] - B[0];
            if (n >= 2) {
                int k = -1;
                // Pieces before B_0 or after the last B carry on with the slope of the nearest
                // interval, so the rail may reach beyond the pairs.
                if (d[1] < B[0] + KS_tol_knot)
                    k = 0;
                else if (d[0] > B[n - 1] - KS_tol_knot)
                    k = n - 2;
                else
                    for (int j = 0; j + 1 < n; ++j)
                        if (d[0] > B[j] - KS_tol_knot && d[1] < B[j + 1] + KS_tol_knot)
                            k = j;
                if (k < 0)
                    return -1;
                // With A = 0, 10 and B = 0, 5, b is 2 and c is 0: a piece over [2, 5] goes to [4,
                // 10], and one over [5, 6] beyond the last pair to [10, 12]. Neighbouring B must
                // differ.
                b = (A[k + 1] - A[k]) / (B[k + 1] - B[k]);
                c = A[k] - b * B[k];
            }
            if (pass == 1) {
                if (i == 0)
                    start = b * d[0] + c;
                const double end = start + b * (d[1] - d[0]);
                ks_crv_chv_ln(p->pcrv, start, end);
                start = end;
            }
        }
    }
    return 0;
}

// ------------------------------------------------------------ profiles

ks_curve *nth_profile(ks_crvs_list *l, int i)
{
    ks_crvs *c = l->crvs0;
    for (int k = 0; k < i && c; ++k)
        c = c->next;
    return c ? c->crv : nullptr;
}

// Evaluates the curve at the start of its domain for end 0 and at its finish otherwise.
// Throughout, a profile's start belongs to side 0 and its finish to side 1.
bool crv_end_point(ks_curve *c, int end, double P[3])
{
    double d[2];
    return c && ks_domain(as_ob(c), d) >= 0 && ks_eval1_0(end ? d[1] : d[0], as_ob(c), P) >= 0;
}

// The rail parameter on side nearest the point (no direction).
bool nearest_on(as_msf_header *hdr, int side, const double P[3], double *u)
{
    return as_msf_freeRail_close_pt(hdr, side, P, nullptr, u) == 1;
}

// Both rails closed within the distance tolerance and smooth across their
// seams.
bool rails_closed_smooth(as_msf_header *hdr)
{
    const as_msf_freeRail_data *f = hdr->freeRail;
    for (int side = 0; side < 2; ++side) {
        double P0[3], T0[3], P1[3], T1[3];
        if (!rail_point(hdr, side, f->u0, P0, T0) || !rail_point(hdr, side, f->u1, P1, T1) ||
            dist3(P0, P1) > KS_tol_dist)
            return false;
        const double d = dot(T0, T1);
        // For unit tangents the root is the sine of the angle between them. A dot of 0.999999
        // gives about 0.0014 and passes; 0.99999 gives about 0.0045 and fails. The absolute value
        // covers a dot rounded just above 1, and d > 0 rules out a seam that doubles back.
        if (!(d > 0.0) || !(std::sqrt(std::fabs(1.0 - d * d)) < 0.001754))
            return false;
    }
    return true;
}

// A least-squares fit of a degree-d Bezier to the profile's first spline:
// its end points and unit end tangents held, samples evenly over its
// domain.  Null on failure.
ks_curve *bezier_profile(ks_curve *prof, ks_spline *tmpl)
{
    ks_spline *src = prof ? prof->bs0 : nullptr;
    if (!src || !src->node0 || !src->node0->t || !src->noden || !src->noden->t)
        return nullptr;
    const double a = *src->node0->t, b = *src->noden->t;
    if (!(b > a))
        return nullptr;
    // Ten samples for each unit ks_n_sp_in_bs counts, held between 100 and 500: a count of 3 gives
    // 100, 20 gives 200 and 80 gives 500.
    int N = 10 * ks_n_sp_in_bs(src);
    N = N < 100 ? 100 : (N > 500 ? 500 : N);
    // One block holds 3N coordinates followed by N parameters; rows points into its first part and
    // par is its tail, so a single release covers both.
    double *block = msf::new_array<double>(4L * N);
    double **rows = msf::new_array<double *>(N);
    ks_spline *fit = ks_bs_copy(tmpl, nullptr, nullptr);
    bool ok = block && rows && fit;
    double P0[3], T0[3], P1[3], T1[3], D0[3], D1[3];
    if (ok)
        ok = ks_eval1_1(a, as_ob(src), P0, D0) >= 0 && ks_eval1_1(b, as_ob(src), P1, D1) >= 0 &&
             ks_V_unit_eps(D0, T0, 3, KS_tol_mach10) && ks_V_unit_eps(D1, T1, 3, KS_tol_mach10);
    double *par = block ? block + 3L * N : nullptr;
    for (int i = 0; i < N && ok; ++i) {
        // The last sample is b itself, so rounding cannot push it outside the domain. The
        // parameters handed to the fit run from 0 to 1, whatever the profile's own domain.
        const double t = i == N - 1 ? b : a + (b - a) * i / (N - 1);
        rows[i] = block + 3L * i;
        ok = ks_eval1_0(t, as_ob(src), rows[i]) >= 0;
        par[i] = (t - a) / (b - a);
    }
    if (ok)
        ok = ks_bs_lsq_fit_1(fit, N, rows, par, P0, T0, P1, T1, 0.02, 0.0) == 0;
    msf::free_array(&block, 4L * N);
    msf::free_array(&rows, N);
    ks_curve *out = ok ? ks_crv_bs(fit) : nullptr;
    // Once ks_crv_bs succeeds the curve holds the fitted spline; it is released here only if no
    // curve was made.
    if (!out && fit)
        ks_db_bs(&fit);
    return out;
}

// The degree the placed profiles share, from the end conditions and the
// profiles' first splines; at most 7.
int profile_degree(const as_msf_profile_data *pd, ks_crvs_list *l)
{
    int d = pd->end_cond[0] == 2 || pd->end_cond[1] == 2 ? 5
            : pd->end_cond[0] || pd->end_cond[1]          ? 3
                                                          : 1;
    for (ks_crvs *c = l->crvs0; c; c = c->next)
        if (c->crv && c->crv->bs0) {
            // A spline with m 3 and a count of 3 asks for degree 5. One that asks for more than 7
            // is capped, so profiles_compatible then refuses it and the profiles are refitted.
            const int k = ks_n_sp_in_bs(c->crv->bs0) + c->crv->bs0->m - 1;
            d = k > d ? k : d;
        }
    return d > 7 ? 7 : d;
}

// 1 when the profiles' first splines already share degree d, spans and
// knots with clamped ends.
bool profiles_compatible(ks_crvs_list *l, int d)
{
    const ks_spline *prev = nullptr;
    for (ks_crvs *c = l->crvs0; c; c = c->next) {
        const ks_spline *s = c->crv ? c->crv->bs0 : nullptr;
        if (!s || ks_n_sp_in_bs(s) + s->m != d + 1 || !ks_q_bs_msek(s, 0) || !ks_q_bs_msek(s, 1))
            return false;
        if (prev) {
            if (s->m != prev->m || s->n != prev->n)
                return false;
            // Knots are compared only when there is more than one span, so single-span profiles
            // may have different domains and still count as alike.
            if (ks_n_sp_in_bs(s) > 1) {
                const ks_cnode *x = s->node0, *y = prev->node0;
                for (; x && y; x = x->next, y = y->next)
                    if (!x->t || !y->t || std::fabs(*x->t - *y->t) > KS_tol_knot)
                        return false;
                if (x || y)
                    return false;
            }
        }
        prev = s;
    }
    return true;
}

// The profile pass: facing parameter pairs from the profiles' ends, side 1
// mapped onto them, the sorted stations and profiles stored, the profiles
// made Bezier curves of one degree when they are not alike already.
int profile_pass(as_msf_header *hdr, double *s1, double *e1)
{
    as_msf_freeRail_data *f = hdr->freeRail;
    as_msf_profile_data *pd = hdr->profile;
    ks_crvs_list *src = reinterpret_cast<ks_crvs_list *>(pd->profiles);
    const bool closed = pd->closed != 0;
    double P[3], u;
    // On closed rails the seams go to the first profile, side 0 at its start and side 1 at its
    // finish, so the first pair sits at u0 on both sides. Each search is made just before its own
    // side moves.
    if (closed) {
        if (!crv_end_point(nth_profile(src, 0), 0, P) || !nearest_on(hdr, 0, P, &u) ||
            !move_seam(f, 0, u))
            return -1;
        if (!crv_end_point(nth_profile(src, 0), 1, P) || !nearest_on(hdr, 1, P, &u) ||
            !move_seam(f, 1, u))
            return -1;
    }
    // The work is done on a copy, so the caller's profiles keep their order and shape through the
    // sorting and refitting below.
    ks_crvs_list *list = reinterpret_cast<ks_crvs_list *>(ks_copy(as_ob(src)));
    if (!list)
        return -1;
    auto fail = [&list]() {
        ks_db_crvl(&list);
        return -1;
    };
    if (closed) {
        ks_crvs *last = list->crvs0;
        while (last && last->next)
            last = last->next;
        // A closed fillet returns to its first profile, so a copy of it is appended to stand at
        // u1. Until a list cell holds that copy it must be released separately.
        ks_curve *first = ks_crv_copy(list->crvs0->crv, nullptr);
        ks_crvs *cell = first ? ks_bld_crvs(nullptr, last, first) : nullptr;
        if (!cell) {
            if (first)
                ks_db_crv(&first);
            return fail();
        }
        ++list->n;
    }
    const int n = list->n;
    double *x = msf::new_array<double>(2L * n);
    if (!x)
        return fail();
    double *y = x + n;
    int i = 0;
    bool ok = true;
    for (ks_crvs *c = list->crvs0; c && ok; c = c->next, ++i) {
        if (closed && (i == 0 || i == n - 1)) {
            // The first and last profiles lie on the seam, where a closest-point search could
            // answer either end of the range, so their parameters are set directly.
            x[i] = y[i] = i == 0 ? f->u0 : f->u1;
            continue;
        }
        ok = crv_end_point(c->crv, 0, P) && nearest_on(hdr, 0, P, &x[i]) &&
             crv_end_point(c->crv, 1, P) && nearest_on(hdr, 1, P, &y[i]);
    }
    // Exchange sort by the side-0 parameter; the curves move with the pairs.
    ks_crvs *ci = list->crvs0;
    // ci and cj advance in step with a and b, so exchanging values and curves keeps each profile
    // beside its own pair. The mapping needs the side-0 values in rising order.
    for (int a = 0; a < n && ok; ++a, ci = ci->next) {
        ks_crvs *cj = ci->next;
        for (int b = a + 1; b < n; ++b, cj = cj->next)
            if (x[a] > x[b]) {
                std::swap(x[a], x[b]);
                std::swap(y[a], y[b]);
                std::swap(ci->crv, cj->crv);
            }
    }
    ks_cp_list *stations = ok ? ks_bld_cpl(nullptr, nullptr, n, 1) : nullptr;
    ok = ok && stations && sync_side1_to_pairs(hdr, x, y, n) == 0 && side1_range(f, s1, e1);
    if (ok) {
        i = 0;
        for (ks_cpoint *c = stations->cp1; c && i < n; c = c->next, ++i)
            c->P[0] = x[i];
    }
    msf::free_array(&x, 2L * n);
    if (!ok) {
        // The rails are not restored here: side 1 may already carry new splits or new seams.
        ks_ob *o = as_ob(stations);
        ks_delete(&o);
        return fail();
    }
    // The old results are released only now that the new ones are complete. From here the header
    // holds both lists, so the failures below return without releasing them.
    ks_ob *old = as_ob(pd->stations);
    ks_delete(&old);
    pd->stations = stations;
    old = pd->prof_crvs;
    ks_delete(&old);
    pd->prof_crvs = as_ob(list);

    const int d = profile_degree(pd, list);
    if (profiles_compatible(list, d))
        return 0;
    ks_spline *tmpl = ks_Bez_get(d, 0, 0, 3);
    if (!tmpl)
        return -1;
    for (ks_cnode *c = tmpl->node0; c && c->Pw; c = c->next)
        c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
    int rc = 0;
    // When one profile differs, all of them are refitted, each from its first spline only. A
    // failure stops the loop with the earlier profiles already replaced.
    for (ks_crvs *c = list->crvs0; c && rc == 0; c = c->next) {
        ks_curve *fitted = bezier_profile(c->crv, tmpl);
        if (!fitted) {
            rc = -1;
            break;
        }
        ks_db_crv(&c->crv);
        c->crv = fitted;
    }
    ks_Bez_ret(&tmpl);
    return rc;
}

} // namespace

// Works from side 0 outwards: side 0 is laid from 0, side 1 is spread over the same range, then
// direction, seams and correspondence are settled. Without side 1 only the first step is done.
extern "C" void as_msf_freeRail_sync(as_msf_header *hdr)
{
    if (!hdr || !hdr->freeRail || !hdr->freeRail->pieces0 || hdr->freeRail->count0 < 1)
        return;
    as_msf_freeRail_data *f = hdr->freeRail;
    lay_out_side0(f);
    if (!f->pieces1 || f->count1 < 1)
        return;
    lay_share(ring_of(f, 1), f->u0, f->u1);
    const bool c0 = rail_closed(hdr, 0, hdr->dist_tol), c1 = rail_closed(hdr, 1, hdr->dist_tol);
    // With one rail open and the other closed there are no matching ends or seams, so the
    // proportional layout stands.
    if (c0 != c1)
        return;
    if (!c0) {
        if (runs_against(hdr))
            reverse_side1(f);
        if (f->match_ends == 1)
            match_ends(hdr);
        return;
    }
    // Seams come before direction because runs_against compares points at equal parameters, which
    // tell little while the seams lie apart. Reversing a closed rail afterwards keeps its seam
    // point.
    align_seams(hdr);
    if (runs_against(hdr))
        reverse_side1(f);
    // The result is not read. If the correspondence fails, side 1 and side 0 keep the layout they
    // have, apart from any splines divided on the way.
    correspond17(hdr);
}

// Maps side 1 so that each value of uPairs1 goes to the value at the same place in uPairs0. Side 0
// is not changed; u0 and u1 are read from its pieces.
extern "C" int as_msf_freeRail_sync_to_uPairs(as_msf_header *hdr, ks_cp_list *uPairs0,
                                              ks_cp_list *uPairs1)
{
    if (!hdr || !hdr->freeRail || !hdr->freeRail->pieces0 || !hdr->freeRail->pieces1 ||
        !point_list(uPairs0) || !point_list(uPairs1) || uPairs0->n != uPairs1->n)
        return -1;
    as_msf_freeRail_data *f = hdr->freeRail;
    const int n = uPairs0->n;
    double *A = msf::new_array<double>(2L * n);
    if (!A)
        return -1;
    double *B = A + n;
    int rc = 0;
    if (!read_values(uPairs0, A) || !read_values(uPairs1, B))
        rc = -1;
    // Both lists must rise strictly, since the mapping divides by the differences of B and must
    // not fold the rail back.
    for (int k = 1; k < n && rc == 0; ++k)
        if (!(A[k] > A[k - 1]) || !(B[k] > B[k - 1]))
            rc = -1;
    double d[2];
    if (rc == 0 && domain_of(f->pieces0, d)) {
        f->u0 = d[0];
        if (domain_of(f->pieces0->prev, d))
            f->u1 = d[1];
    }
    if (rc == 0)
        rc = sync_side1_to_pairs(hdr, A, B, n);
    msf::free_array(&A, 2L * n);
    return rc;
}

// Takes the correspondence from the profile curves instead of from closest points along the rails.
// The rails are laid out first, because the searches for the profiles' ends answer parameters of
// that layout.
extern "C" int as_msf_freeRail_sync_to_profiles(as_msf_header *hdr)
{
    if (!hdr || !hdr->freeRail || !hdr->profile || !hdr->freeRail->pieces0 ||
        !hdr->freeRail->pieces1 || !hdr->profile->profiles ||
        ks_id_object(hdr->profile->profiles) != KS_CRVS_LIST_ID)
        return -1;
    ks_crvs_list *profiles = reinterpret_cast<ks_crvs_list *>(hdr->profile->profiles);
    if (profiles->n < 1 || !profiles->crvs0 || !profiles->crvs0->crv)
        return -1;
    as_msf_freeRail_data *f = hdr->freeRail;
    lay_out_side0(f);
    lay_share(ring_of(f, 1), f->u0, f->u1);
    hdr->profile->closed = rails_closed_smooth(hdr) ? 1 : 0;
    double P[3], a, b, T0[3], T1[3], Q[3];
    ks_curve *first = profiles->crvs0->crv;
    if (!crv_end_point(first, 0, P) || !nearest_on(hdr, 0, P, &a) || !crv_end_point(first, 1, P) ||
        !nearest_on(hdr, 1, P, &b) || !rail_point(hdr, 0, a, Q, T0) || !rail_point(hdr, 1, b, Q, T1))
        return -1;
    // The direction is judged from the rail tangents where the first profile meets each side. a
    // and b are not used again, so the reversal cannot leave them stale; profile_pass searches
    // anew.
    if (dot(T0, T1) < 0.0)
        reverse_side1(f);
    double s1, e1;
    if (profile_pass(hdr, &s1, &e1) != 0)
        return -1;
    if (hdr->ext_ends == 1) {
        // ext_ends 1 takes the union of both ranges: [0, 10] with side 1 over [-2, 9] gives [-2,
        // 10].
        f->u0 = std::fmin(f->u0, s1);
        f->u1 = std::fmax(f->u1, e1);
    } else {
        range_by_ends(hdr, s1, e1);
    }
    return 0;
}
