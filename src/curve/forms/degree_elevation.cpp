/*
 * Raises the degree of splines and splits them into Bezier pieces, keeping the curve's shape, and
 * cuts single Bezier spans. The general route is ks_set_deg_bs, which repeats ks_bs_deg_up; that
 * clamps a copy and hands it to raise_clamped, which builds a new spline from blossoms. A spline
 * already made of Bezier pieces, the state ks_bs_Bez_spans produces, can instead be raised in
 * place by ks_bs_Bez_up_deg. In a clamped spline here the nodes of a multiple knot share one
 * double, node0 is the last node of the start run and noden the first node of the end run.
 */
#include "curve/forms/degree_elevation.h"

#include <cmath>

#include "eval/spline_extend_internal.h"
#include "eval/spline_rational.h"
#include "curve/records/spline_records.h"
#include "eval/knot_chain_internal.h"
#include "eval/knot_insertion.h"
#include "eval/spline_knots.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/model/generic.h"

namespace {

using namespace ks::knots;

void delete_spline(ks_spline **bs) { ks_delete(reinterpret_cast<ks_ob **>(bs)); }

// Back from homogeneous form; a point of weight 0 keeps its coordinates.
void store_point(const double *H, double *Pw, int dim, int rat)
{
    // Leaving homogeneous form divides by the weight, which gives nothing usable at weight 0, so
    // the tuple is copied as it stands, weight included.
    if (rat == 1 && H[dim] == 0.0)
        ks_V_copy(H, Pw, dim + 1);
    else
        from_hom(H, Pw, dim, rat);
}

// The blossom of one polynomial piece at the m arguments v: W holds the
// piece's m + 1 control points (dimh doubles each) and is used up, K its
// 2m knots; the value is left in W[0 .. dimh-1].
void blossom(double *W, const double *K, const double *v, int m, int dimh)
{
    // Works in place: A[j] is overwritten only after its last use as a right neighbour, so j must
    // ascend. Each round r consumes one argument and one point.
    for (int r = 1; r <= m; ++r)
        for (int j = 0; j <= m - r; ++j) {
            const double lo = K[j + r - 1];
            const double hi = K[j + m];
            // The piece's own span is K[m-1] .. K[m], and every lo lies at or before it and every
            // hi at or after it, so the divisor is at least the span's length. The caller must
            // therefore pick a span of positive length. For m = 1, K = {0, 1} and v = 0.25 the
            // result is 0.75 A + 0.25 B.
            const double a = (v[r - 1] - lo) / (hi - lo);
            double *A = W + j * dimh;
            const double *B = A + dimh;
            for (int c = 0; c < dimh; ++c)
                A[c] = (1.0 - a) * A[c] + a * B[c];
        }
}

// The degree-raised copy of a clamped spline, or null.
ks_spline *raise_clamped(const ks_spline *bs)
{
    const int m = bs->m;
    const int n = bs->n;
    const int dim = bs->dim;
    const int rat = bs->rat;
    const int dimh = KS_BS_DIMH(bs);
    const long long old_nodes = static_cast<long long>(n) + 2LL * m - 1;
    ks_cnode *first = first_node(bs->node0);
    // Old knots (chain order) and the number of runs.
    ks::scratch<64> uk(static_cast<int>(old_nodes));
    if (!uk)
        return nullptr;
    double *u = uk.get();
    long long runs = 0;
    long long count = 0;
    for (ks_cnode *c = first; c; c = c->next, ++count) {
        if (!c->t || count >= old_nodes)
            return nullptr;
        u[count] = *c->t;
        // Runs are told apart by the address of the double, not its value: neighbours with equal
        // values in separate doubles count as two runs.
        if (c == first || c->t != c->prev->t)
            ++runs;
    }
    if (count != old_nodes)
        return nullptr;
    // Each interior run gains one node and so adds one span, while the two end runs add none. A
    // cubic with n = 2 and one simple interior knot has 7 nodes in 3 runs, which gives n2 = 3, 10
    // new nodes and 7 new points.
    const long long n2 = static_cast<long long>(n) + runs - 2;
    const long long new_nodes = old_nodes + runs;
    const long long new_points = n2 + m + 1;
    // The sizes are computed in 64 bits and bounded here, before they are narrowed to int for the
    // allocations below.
    if (n2 < 1 || new_nodes > 0x3fffffffLL || new_points * dimh > 0x3fffffffLL ||
        static_cast<long long>(n + m) * dimh > 0x3fffffffLL)
        return nullptr;

    ks_spline *nb = ks_bld_bs(dim, nullptr, nullptr, 0, m + 1, static_cast<int>(n2), rat, bs->form);
    if (!nb)
        return nullptr;
    // New knots: each run once more, sharing one double.
    ks::scratch<64> tk(static_cast<int>(new_nodes));
    ks::scratch<64> pk(static_cast<int>((n + m) * dimh));
    // One block holds four areas in turn: W and S with (m + 1) * dimh doubles each, K with 2m and
    // v with the rest.
    ks::scratch<64> wk(2 * (m + 1) * dimh + 2 * m + m + 1);
    if (!tk || !pk || !wk) {
        delete_spline(&nb);
        return nullptr;
    }
    double *t = tk.get();
    {
        ks_cnode *d = first_node(nb->node0);
        ks_cnode *c = first;
        long long j = 0;
        while (c) {
            const double *run = c->t;
            long long len = 0;
            for (; c && c->t == run; c = c->next)
                ++len;
            double *shared = nullptr;
            // The bound is inclusive, so a run of len nodes is written len + 1 times, which is
            // what raises the multiplicity along with the degree.
            for (long long k = 0; k <= len; ++k, d = d->next, ++j) {
                if (!d) {
                    delete_spline(&nb);
                    return nullptr;
                }
                if (!shared) {
                    shared = ks_cnode_bld_t(d, *run);
                    if (!shared) {
                        delete_spline(&nb);
                        return nullptr;
                    }
                } else {
                    // Pointing at the same double is what makes these nodes one multiple knot for
                    // code that compares addresses, such as clamped_run.
                    d->t = shared;
                }
                t[j] = *run;
            }
        }
    }
    // Old control points in homogeneous form.
    double *P = pk.get();
    {
        int i = 0;
        for (ks_cnode *c = bs->node0; c; c = c->next, ++i)
            to_hom(c->Pw, P + i * dimh, dim, rat);
    }
    double *W = wk.get();
    double *S = W + (m + 1) * dimh;
    double *K = S + (m + 1) * dimh;
    double *v = K + 2 * m;
    // New point i (from node0) has the blossom arguments t'(i-m) .. t'(i),
    // t'(k) being t[k + m]; it is the average of the old blossom at those
    // arguments with one left out, on any piece it influences: the longest
    // of the new spans i-m-1 .. i inside the domain is taken.
    ks_cnode *out = nb->node0;
    for (long long i = 0; i < new_points; ++i, out = out->next) {
        long long best = -1;
        double len = 0.0;
        // Point i of degree m + 1 acts on spans i-m-1 .. i, cut here to the domain's 0 .. n2-1.
        // With m = 3, n2 = 3 and i = 5 that leaves spans 1 and 2.
        const long long k_lo = i - m - 1 > 0 ? i - m - 1 : 0;
        const long long k_hi = i < n2 - 1 ? i : n2 - 1;
        for (long long k = k_lo; k <= k_hi; ++k) {
            const double l = t[k + 1 + m] - t[k + m];
            if (l > len) {
                len = l;
                best = k;
            }
        }
        if (best < 0) {
            delete_spline(&nb);
            return nullptr;
        }
        // The old span with the same start value: old t(s) is u[s + m - 1].
        const double a = t[best + m];
        long long s = -1;
        // Exact comparison works because the new knots are copies of the old ones. Requiring the
        // next knot to be greater skips the empty spans inside a multiple knot.
        for (long long q = 0; q < n; ++q)
            if (u[q + m - 1] == a && u[q + m] > a) {
                s = q;
                break;
            }
        if (s < 0) {
            delete_spline(&nb);
            return nullptr;
        }
        // The piece on old span s is fixed by the 2m knots u[s] .. u[s+2m-1] and the points P(s)
        // .. P(s+m); for a cubic with s = 1, knots u[1] .. u[6] and points P1 .. P4.
        for (int q = 0; q < 2 * m; ++q)
            K[q] = u[s + q];
        for (int c = 0; c < dimh; ++c)
            S[c] = 0.0;
        // For a line from P0 to P1 over [0, 1] the middle new point has arguments 0 and 1. Leaving
        // out each in turn gives P1 and P0, whose average is the midpoint.
        for (int leave = 0; leave <= m; ++leave) {
            int r = 0;
            for (int q = 0; q <= m; ++q)
                if (q != leave)
                    v[r++] = t[i + q];
            // The points are copied afresh for each argument left out, since the blossom before
            // has overwritten W.
            ks_V_copy(P + s * dimh, W, (m + 1) * dimh);
            blossom(W, K, v, m, dimh);
            for (int c = 0; c < dimh; ++c)
                S[c] += W[c];
        }
        for (int c = 0; c < dimh; ++c)
            S[c] /= (m + 1);
        store_point(S, out->Pw, dim, rat);
    }
    nb->node = nb->node0;
    return nb;
}

// Counts the nodes sharing c's double from c outward and wants exactly m; a longer run fails as
// well as a shorter one. c must have a knot.
bool clamped_run(const ks_cnode *c, int m, bool forward)
{
    const double *t = c->t;
    int run = 1;
    for (const ks_cnode *d = forward ? c->next : c->prev; d && d->t == t;
         d = forward ? d->next : d->prev)
        ++run;
    return run == m;
}

// Both ends clamped and every interior run of exactly m nodes.
bool piecewise_bezier(const ks_spline *bs)
{
    const int m = bs->m;
    if (m < 1 || bs->n < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return false;
    if (!clamped_run(bs->node0, m, false) || !clamped_run(bs->noden, m, true))
        return false;
    int segments = 0;
    const ks_cnode *c = bs->node0;
    while (c != bs->noden) {
        // c is the last node of its run: the next run is interior or the end.
        const ks_cnode *d = c->next;
        // Written as a negated comparison so that a NaN knot is refused too.
        if (!d || !d->t || !(*d->t > *c->t))
            return false;
        ++segments;
        if (d == bs->noden)
            break;
        int run = 0;
        const ks_cnode *last = d;
        for (const ks_cnode *e = d; e && e->t == d->t; e = e->next) {
            ++run;
            last = e;
            if (e == bs->noden)
                return false;
        }
        if (run != m)
            return false;
        c = last;
    }
    // n counts the empty spans inside multiple knots as well: three cubic segments give n = 2 * 3
    // + 1 = 7.
    return bs->n == (segments - 1) * m + 1;
}

void casteljau(ks_spline *bez, double x, bool keep_right)
{
    const int m = bez->m;
    const int dimh = KS_BS_DIMH(bez);
    if (keep_right) {
        for (int i = 0; i < m; ++i) {
            ks_cnode *c = bez->node0;
            for (int k = 0; k < m - i; ++k, c = c->next)
                for (int j = 0; j < dimh; ++j)
                    c->Pw[j] = x * c->next->Pw[j] + (1.0 - x) * c->Pw[j];
        }
    } else {
        ks_cnode *last = step(bez->node0, m);
        for (int i = 0; i < m; ++i) {
            ks_cnode *c = last;
            for (int k = 0; k < m - i; ++k, c = c->prev)
                for (int j = 0; j < dimh; ++j)
                    c->Pw[j] = x * c->Pw[j] + (1.0 - x) * c->prev->Pw[j];
        }
    }
    ks::mark_box_stale(bez->box);
}

bool one_span(const ks_spline *bez)
{
    return bez && bez->n == 1 && bez->m >= 1 && bez->node0 && bez->noden && bez->node0->t &&
           bez->noden->t && step(bez->node0, bez->m) && step(bez->node0, bez->m)->Pw;
}

// Moves one end of the span to t. The fraction is taken from the old knots, so they are read
// before the end knot is overwritten. Over [0, 2], keep_right with t = -1 gives x = -0.5, which
// extends the piece to the left.
void cut(ks_spline *bez, double t, bool keep_right)
{
    if (!one_span(bez) || !std::isfinite(t))
        return;
    const double a = *bez->node0->t;
    const double b = *bez->noden->t;
    if (!(b > a))
        return;
    const double x = (t - a) / (b - a);
    if (!std::isfinite(x))
        return;
    const bool euclid = bez->rat == 1;
    // Points with separate weights cannot be blended linearly, so they go to homogeneous form for
    // the subdivision and back afterwards.
    if (euclid)
        ks_bs_to_hom(bez);
    *(keep_right ? bez->node0 : bez->noden)->t = t;
    casteljau(bez, x, keep_right);
    if (euclid)
        ks_bs_to_real(bez);
    ks_sub_str_clr(&bez->sub);
}

} // namespace

extern "C" {

// Returns a new spline one degree higher, owned by the caller, or null on failure; bs is not
// modified. raise_clamped relies on clamped ends, hence the conversion on a private copy.
ks_spline *ks_bs_deg_up(ks_spline *bs)
{
    if (!bs || bs->m < 1 || bs->n < 1 || !bs->node0 || !bs->noden)
        return nullptr;
    ks_spline *w = ks_bs_copy(bs, nullptr, nullptr);
    if (!w)
        return nullptr;
    if (!ks_q_bs_mek(w) && ks_bs_mek(w, 0) != 0) {
        delete_spline(&w);
        return nullptr;
    }
    ks_spline *up = raise_clamped(w);
    delete_spline(&w);
    return up;
}

// Returns 0 when the degree is reached or already held, -1 when m is lower than the present
// degree, 2 for a null spline and 1 when a raise fails. Going from degree 2 to 5 takes three
// raises, each intermediate spline being deleted once its successor exists. bs is replaced only
// after the last one succeeds.
int ks_set_deg_bs(ks_spline *bs, int m)
{
    if (!bs)
        return 2;
    if (m < bs->m)
        return -1;
    if (m == bs->m)
        return 0;
    ks_spline *cur = ks_bs_deg_up(bs);
    while (cur && cur->m < m) {
        ks_spline *next = ks_bs_deg_up(cur);
        delete_spline(&cur);
        cur = next;
    }
    if (!cur)
        return 1;
    ks_bs_transfer(bs, &cur);
    ks_set_flags_bs(bs);
    return 0;
}

// Raises the degree in place and returns 0, or 1 with bez unchanged: the shape is checked and all
// memory obtained before the first link is altered.
int ks_bs_Bez_up_deg(ks_spline *bez)
{
    if (!bez || !piecewise_bezier(bez))
        return 1;
    const int m = bez->m;
    const int dim = bez->dim;
    const int rat = bez->rat;
    const int dimh = KS_BS_DIMH(bez);
    const int segments = (bez->n - 1) / m + 1;
    // Everything new is had first: the knot-only node at the far left and
    // one node with a control point per segment.
    ks::scratch<64> wk((m + 2) * dimh);
    if (!wk)
        return 1;
    double *H = wk.get();
    for (int j = 0; j < (m + 2) * dimh; ++j)
        H[j] = 0.0;
    ks_cnode *plain = ks_bld_cnd(nullptr, nullptr, nullptr, nullptr);
    if (!plain)
        return 1;
    ks_cnode *spare = nullptr;
    for (int s = 0; s < segments; ++s) {
        ks_cnode *c = ks_bld_cnd_Pw(spare, nullptr, dimh, H);
        if (!c) {
            ks_db_cnd_l(&spare, dimh);
            ks_db_cnd(&plain, dimh);
            return 1;
        }
        spare = c;
    }
    // The start run grows at its far left, so node0 stays the last node of that run.
    ks_cnode *left = first_node(bez->node0);
    plain->next = left;
    left->prev = plain;
    plain->t = left->t;

    ks_cnode *start = bez->node0;
    for (int s = 0; s < segments; ++s) {
        ks_cnode *endn = step(start, m); // last node of the end knot's run
        for (int i = 0; i <= m; ++i)
            to_hom(step(start, i)->Pw, H + i * dimh, dim, rat);
        ks_cnode *ins = spare;
        spare = spare->next;
        if (spare)
            spare->prev = nullptr;
        ins->t = endn->t;
        ins->next = endn->next;
        ins->prev = endn;
        if (endn->next)
            endn->next->prev = ins;
        endn->next = ins;
        // The segment's last point moves to the inserted node first, because the loop below
        // overwrites endn with Q_m. The start node keeps its point, as both end points are
        // unchanged by the raise.
        ks_V_copy(endn->Pw, ins->Pw, dimh);
        // Q_i = i/(m+1) P_(i-1) + (m+1-i)/(m+1) P_i for i = 1 .. m.
        ks_cnode *c = start->next;
        for (int i = 1; i <= m; ++i, c = c->next) {
            double *Q = H + (m + 1) * dimh;
            // For m = 2 and points 0, 3, 12 this gives 2 and 6, so the segment becomes 0, 2, 6,
            // 12.
            const double f = static_cast<double>(i) / (m + 1);
            for (int j = 0; j < dimh; ++j)
                Q[j] = f * H[(i - 1) * dimh + j] + (1.0 - f) * H[i * dimh + j];
            store_point(Q, c->Pw, dim, rat);
        }
        start = ins;
    }
    // Adds one empty span per interior knot, using the old degree: three cubic segments go from n
    // = 7 to 9, which is 2 * 4 + 1.
    bez->n += (bez->n - 1) / m;
    bez->m = m + 1;
    bez->ctype = 0;
    bez->node = bez->node0;
    mark_changed(bez, false);
    return 0;
}

// Gives every interior knot at least multiplicity m and clamps the ends, so that each span has its
// own Bezier points. The work is done on a copy that replaces the contents of bs only when every
// insertion succeeded; on a return of 1 bs is unchanged.
int ks_bs_Bez_spans(ks_spline *bs)
{
    if (!bs || bs->m < 1 || !bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t)
        return 1;
    if (piecewise_bezier(bs)) {
        ks::mark_box_stale(bs->box);
        return 0;
    }
    ks_spline *w = ks_bs_copy(bs, nullptr, nullptr);
    if (!w)
        return 1;
    const int m = w->m;
    bool ok = ks::extend::move_ends(w, true, *w->node0->t, true, *w->noden->t) == 2;
    // Every distinct interior knot raised to multiplicity m.
    for (ks_cnode *c = w->node0->next; ok && c && c != w->noden;) {
        const int have = ks_mlt_kn_bs(c);
        const double t = *c->t;
        // The insertion must report exactly the number of copies still lacking; a cubic knot of
        // multiplicity 1 needs 2. Anything else abandons the copy.
        if (have < m && ks_bs_add_knot(t, m, w, KS_tol_knot) != m - have)
            ok = false;
        if (!ok)
            break;
        // On to the node after the (now full) run of t.
        c = w->node0;
        // Searching again from node0 by knot value avoids relying on c still being in the chain
        // after the insertion.
        while (c != w->noden && !(*c->t > t))
            c = c->next;
    }
    if (!ok) {
        delete_spline(&w);
        return 1;
    }
    ks_bs_transfer(bs, &w);
    bs->ctype = 0;
    ks::mark_box_stale(bs->box);
    bs->node = bs->node0;
    return 0;
}

// Here x is a fraction of the span, not a knot value. Only the control points are recomputed and
// the knots keep their values, unlike in ks_Bez_spl_r.
void ks_Bez01_spl_r(ks_spline *bez, double x)
{
    if (one_span(bez) && std::isfinite(x))
        casteljau(bez, x, true);
}

void ks_Bez01_spl_l(ks_spline *bez, double x)
{
    if (one_span(bez) && std::isfinite(x))
        casteljau(bez, x, false);
}

void ks_Bez_spl_r(ks_spline *bez, double t) { cut(bez, t, true); }

void ks_Bez_spl_l(ks_spline *bez, double t) { cut(bez, t, false); }

} // extern "C"
