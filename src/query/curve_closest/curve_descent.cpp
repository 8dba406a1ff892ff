// Closest point on a curve by span descent.
#include "query/curve_closest/curve_descent.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"

namespace {

using Rec = as_clsp_ct;

// Descends from a starting parameter to a local minimum of the squared distance to P. A record
// carries one position: its span, t, the value f and slope g there, and pos, which is 0 inside a
// span, 1 to 3 on the start of a span, spline or curve, 4 to 6 on the matching ends, and -1 off
// the curve. The curve entry locates the start, compares the slopes on both sides, and runs the
// span search downhill across knots until neither side falls. The spline entry samples first, then
// searches its whole domain as one span.
bool nonempty(const ks_cnode *n) { return n->next && *n->next->t > *n->t; }

// Repeated knots make spans of zero length, and the walkers step over them: on nodes at 0, 1, 1, 2
// the span after 0 to 1 is 1 to 2. Null means that no span of positive length was found.
ks_cnode *first_span(ks_spline *bs)
{
    ks_cnode *n = bs->node0;
    while (n != bs->noden && !nonempty(n))
        n = n->next;
    return n != bs->noden ? n : nullptr;
}

ks_cnode *last_span(ks_spline *bs)
{
    if (bs->noden == bs->node0)
        return nullptr;
    ks_cnode *n = bs->noden->prev;
    while (n != bs->node0 && !nonempty(n))
        n = n->prev;
    return nonempty(n) ? n : nullptr;
}

ks_cnode *next_span(ks_spline *bs, ks_cnode *node)
{
    ks_cnode *n = node->next;
    while (n != bs->noden && !nonempty(n))
        n = n->next;
    return n != bs->noden ? n : nullptr;
}

ks_cnode *prev_span(ks_spline *bs, ks_cnode *node)
{
    if (node == bs->node0)
        return nullptr;
    ks_cnode *n = node->prev;
    while (n != bs->node0 && !nonempty(n))
        n = n->prev;
    return nonempty(n) ? n : nullptr;
}

bool is_first(const Rec *r) { return !r->crv || r->bs == r->crv->bs0; }
// The splines form a ring, so bs0->prev is the last one. A record without a curve counts as both
// first and last, which gives its ends the positions 3 and 6.
bool is_last(const Rec *r) { return !r->crv || r->bs == r->crv->bs0->prev; }

void set_span(Rec *r, ks_spline *bs, ks_cnode *node)
{
    r->bs = bs;
    r->node = node;
    r->ta = *node->t;
    r->tb = *node->next->t;
}

// Position of the record's span start and end.
int start_pos(Rec *r)
{
    if (r->ta > *r->bs->node0->t)
        return 1;
    return is_first(r) ? 3 : 2;
}

int end_pos(Rec *r)
{
    if (r->tb < *r->bs->noden->t)
        return 4;
    return is_last(r) ? 6 : 5;
}

// f, g and kink at the record's t from the side its position gives; false
// when the evaluation fails.
bool eval(Rec *r)
{
    const int dim = r->bs->dim;
    double C[AS_CLSP_MAXDIM], D[AS_CLSP_MAXDIM];
    double *out[2] = {C, D};
    // At a knot the derivative may differ on the two sides, so pos picks the one belonging to the
    // record's span: ends (4 to 6) are read from the left, other positions from the right.
    const int res = ks_eval1_n(r->t, reinterpret_cast<ks_ob *>(r->bs), r->pos <= 3 ? 1 : -1, 1, out);
    if (res < 0)
        return false;
    // g is the slope of f in t, twice (C - P) . D. With C - P = (3,4) and D = (1,0), f is 25 and g
    // is 6. Values that are not finite leave the record's f and g untouched.
    double f = 0.0, g = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double e = C[c] - r->P[c];
        f += e * e;
        g += e * D[c];
    }
    if (!std::isfinite(f) || !std::isfinite(g))
        return false;
    r->f = f;
    r->g = 2.0 * g;
    r->kink = res > 0 ? 1 : 0;
    return true;
}

// Locates t on the curve (snapping to knots), sets the span and position.
void locate(Rec *r, double t)
{
    ks_curve *crv = r->crv;
    ks_spline *first = crv->bs0, *last = crv->bs0->prev;
    const double ts = *first->node0->t, te = *last->noden->t;
    const double tk = KS_tol_knot;
    r->t = t;
    if (t >= te + KS_tol_machsqrt || t <= ts - KS_tol_machsqrt) {
        r->pos = -1;
        return;
    }
    if (std::fabs(t - te) <= tk) {
        set_span(r, last, last_span(last));
        r->t = te;
        r->pos = 6;
        return;
    }
    if (std::fabs(t - ts) <= tk) {
        set_span(r, first, first_span(first));
        r->t = ts;
        r->pos = 3;
        return;
    }
    ks_spline *bs = first;
    // The walk stops at the first spline whose end reaches t, so a joint is seen as the end of the
    // earlier spline; other_view builds the view from the later one when it is needed.
    for (int i = 0; i < crv->nbs - 1 && t > *bs->noden->t + tk; ++i)
        bs = bs->next;
    if (std::fabs(t - *bs->noden->t) <= tk) {
        set_span(r, bs, last_span(bs));
        r->t = r->tb;
        r->pos = 5;
        return;
    }
    if (std::fabs(t - *bs->node0->t) <= tk) {
        set_span(r, bs, first_span(bs));
        r->t = r->ta;
        r->pos = 2;
        return;
    }
    ks_cnode *n = first_span(bs);
    for (ks_cnode *m = n; m; m = next_span(bs, m)) {
        n = m;
        if (t <= *m->next->t + tk)
            break;
    }
    set_span(r, bs, n);
    if (std::fabs(t - r->tb) <= tk) {
        r->t = r->tb;
        r->pos = 4;
    } else if (std::fabs(t - r->ta) <= tk) {
        r->t = r->ta;
        r->pos = 1;
    } else {
        r->pos = 0;
    }
}

// Moves the record to t inside its span (snapping onto its ends) and
// evaluates.
bool move_to(Rec *r, double t)
{
    // Targets outside the span are clamped to its ends, so a step cannot leave the span. Crossing
    // a knot is left to other_view.
    if (t >= r->tb - KS_tol_knot) {
        r->t = r->tb;
        r->pos = end_pos(r);
    } else if (t <= r->ta + KS_tol_knot) {
        r->t = r->ta;
        r->pos = start_pos(r);
    } else {
        r->t = t;
        r->pos = 0;
    }
    return eval(r);
}

int degree_of(const Rec *r) { return r->bs->m > 0 ? r->bs->m : 1; }

// Sign of the change of f in the direction of increasing t over a probe
// step forward (dir 1) or backward (dir -1); -2 when not allowed, -3 when
// the evaluation fails.
int probe(const Rec *r, int dir)
{
    if (dir > 0 ? r->pos > 3 : (r->pos >= 1 && r->pos <= 3))
        return -2;
    Rec q = *r;
    // The step is a tenth of the span divided by the degree, 1/30 for a cubic on 0 to 1. It is
    // taken on a copy, so r stays where it is.
    const double step = (r->tb - r->ta) / (10.0 * degree_of(r));
    if (!move_to(&q, r->t + dir * step))
        return -3;
    const double change = dir > 0 ? q.f - r->f : r->f - q.f;
    if (std::fabs(change) <= KS_tol_machsqrt)
        return 0;
    return change > 0.0 ? 1 : -1;
}

int left_sign(const Rec *r)
{
    // A clear slope decides at once. The probe is for a flat point, where g cannot tell a minimum
    // from a maximum or an inflection.
    if (r->g > KS_tol_machsqrt)
        return 1;
    if (r->g < -KS_tol_machsqrt)
        return -1;
    return probe(r, -1);
}

int right_sign(const Rec *r)
{
    if (r->g > KS_tol_machsqrt)
        return 1;
    if (r->g < -KS_tol_machsqrt)
        return -1;
    return probe(r, 1);
}

// The view on the other side of a knot: the end of the previous span (side
// -1) or the start of the next (side 1).  false when there is none (curve
// end, or a gap to the neighbouring spline); *bad when an evaluation fails.
bool other_view(const Rec *r, int side, Rec *o, bool *bad)
{
    *o = *r;
    ks_spline *bs = r->bs;
    if (side < 0) {
        ks_cnode *n = prev_span(bs, r->node);
        if (n) {
            set_span(o, bs, n);
            o->pos = 4;
        } else {
            if (is_first(r))
                return false;
            ks_spline *pb = bs->prev;
            ks_cnode *pn = last_span(pb);
            if (!pn)
                return false;
            set_span(o, pb, pn);
            o->t = o->tb;
            o->pos = 5;
        }
    } else {
        ks_cnode *n = next_span(bs, r->node);
        if (n) {
            set_span(o, bs, n);
            o->pos = 1;
        } else {
            if (is_last(r))
                return false;
            ks_spline *nb = bs->next;
            ks_cnode *nn = first_span(nb);
            if (!nn)
                return false;
            set_span(o, nb, nn);
            o->t = o->ta;
            o->pos = 2;
        }
    }
    if (o->bs != bs) {
        // A neighbouring spline counts only when it meets this one.
        double A[AS_CLSP_MAXDIM], B[AS_CLSP_MAXDIM];
        double *pa[1] = {A}, *pb[1] = {B};
        if (ks_eval1_n(r->t, reinterpret_cast<ks_ob *>(bs), r->pos <= 3 ? 1 : -1, 0, pa) < 0 ||
            ks_eval1_n(o->t, reinterpret_cast<ks_ob *>(o->bs), o->pos <= 3 ? 1 : -1, 0, pb) < 0) {
            *bad = true;
            return false;
        }
        double d2 = 0.0;
        for (int c = 0; c < bs->dim; ++c)
            d2 += (A[c] - B[c]) * (A[c] - B[c]);
        if (!(d2 <= KS_tol_dist * KS_tol_dist))
            return false;
        if (!eval(o)) {
            *bad = true;
            return false;
        }
        return true;
    }
    // Without a kink the copied f and g hold on both sides of the knot, so no second evaluation is
    // needed.
    if (r->kink && !eval(o)) {
        *bad = true;
        return false;
    }
    return true;
}

} // namespace

namespace {

// Replaces a bracket end by the evaluated point x by its slope.
void take(Rec *A, Rec *B, const Rec &x)
{
    // A is kept on the falling side and B on the rising side. A flat x shows no side, so the part
    // next to the lower end is kept, or the part next to A when the two ends are level.
    const double ms = KS_tol_machsqrt;
    if (x.g < -ms)
        *A = x;
    else if (x.g > ms)
        *B = x;
    else if (B->f < A->f - ms)
        *A = x;
    else
        *B = x;
}

// The stationary point (a minimum) inside (tA, tB) of the cubic through
// fA, gA, fB, gB; the mid-point when there is none.
double cubic_min(const Rec &A, const Rec &B)
{
    // Slopes are scaled by h so that the cubic runs over s from 0 to 1. With A at t 0, f 1, g -2
    // and B at t 2, f 1, g 2: h = 2, c1 = -4, c2 = 4, c3 = 0, and the linear case gives s = 0.5
    // and t = 1.
    const double h = B.t - A.t;
    const double c1 = A.g * h;
    const double c2 = 3.0 * (B.f - A.f) - 2.0 * A.g * h - B.g * h;
    const double c3 = 2.0 * (A.f - B.f) + A.g * h + B.g * h;
    // p'(s) = c1 + 2 c2 s + 3 c3 s^2, minimum where p''(s) = 2 c2 + 6 c3 s > 0.
    double roots[2];
    int n = 0;
    const double qa = 3.0 * c3, qb = 2.0 * c2, qc = c1;
    if (std::fabs(qa) <= 1e-14 * (std::fabs(qb) + std::fabs(qc))) {
        if (qb != 0.0)
            roots[n++] = -qc / qb;
    } else {
        const double disc = qb * qb - 4.0 * qa * qc;
        if (disc >= 0.0) {
            const double sq = std::sqrt(disc);
            // Adding terms of equal sign avoids cancellation; the other root then follows from the
            // product of the roots, qc / qa.
            const double q = -0.5 * (qb + (qb >= 0.0 ? sq : -sq));
            if (q != 0.0) {
                roots[n++] = q / qa;
                roots[n++] = qc / q;
            } else {
                roots[n++] = 0.0;
            }
        }
    }
    for (int i = 0; i < n; ++i) {
        const double s = roots[i];
        if (s > 0.0 && s < 1.0 && 2.0 * c2 + 6.0 * c3 * s >= 0.0)
            return A.t + s * h;
    }
    return 0.5 * (A.t + B.t);
}

enum Step { kGo, kMid, kDoneA, kDoneB, kScan };

} // namespace

extern "C" {

// Expects t, pos, f and g in rec to be evaluated already. Answers 1 when the search settles, 0
// when its rounds run out and -1 on failure. Reaching a span end while f still falls counts as
// settled, and crossing the knot is up to the caller.
int as_clsp_span_it(as_clsp_ct *rec)
{
    if (!rec || !rec->bs || !rec->node)
        return -1;
    const double ms = KS_tol_machsqrt;
    const double tk = KS_tol_knot;
    Rec A = *rec, B = *rec;

    // Bracket the minimum by marching downhill.
    if (std::fabs(rec->g) <= ms)
        return 1;
    const double step = (rec->tb - rec->ta) / (2.0 * degree_of(rec));
    const int dir = rec->g < 0.0 ? 1 : -1;
    Rec prev = *rec;
    for (;;) {
        if (dir > 0 ? prev.t >= rec->tb : prev.t <= rec->ta) {
            *rec = prev;
            return 1;
        }
        Rec x = prev;
        const double tn = prev.t + dir * step;
        const bool at_end = dir > 0 ? tn >= rec->tb - tk : tn <= rec->ta + tk;
        if (!move_to(&x, at_end ? (dir > 0 ? rec->tb : rec->ta) : tn))
            return -1;
        const bool falls = dir > 0 ? (x.g < -ms && x.f < prev.f - KS_tol_mach10)
                                   : (x.g > ms && x.f < prev.f - KS_tol_mach10);
        // The search stops here with f still falling, and the curve entry then looks across the
        // knot.
        if (falls && at_end) {
            *rec = x;
            return 1;
        }
        if (!falls) {
            if (dir > 0) {
                A = prev;
                B = x;
            } else {
                A = x;
                B = prev;
            }
            break;
        }
        prev = x;
    }

    for (int round = 0; round < 40; ++round) {
        const bool A_end = A.pos >= 4, B_start = B.pos >= 1 && B.pos <= 3;
        Step st;
        if (!(B.t > A.t + tk) || A_end || B_start) {
            st = kDoneA;
        } else if (A.f < B.f - ms) {
            // A is the lower end. If f still falls at A, the minimum lies further in, and the
            // cubic is used where f also rises at B; otherwise A is the answer.
            if (A.g < -ms)
                st = B.g > ms ? kGo : kMid;
            else
                st = kDoneA;
        } else if (A.f > B.f + ms) {
            if (B.g <= ms)
                st = kDoneB;
            else
                st = A.g < -ms ? kGo : kMid;
        } else {
            const bool Aflat = std::fabs(A.g) <= ms, Bflat = std::fabs(B.g) <= ms;
            if (Aflat && Bflat)
                st = kScan;
            else if (Aflat && A.f <= B.f && B.g > ms)
                st = kDoneA;
            else if (Bflat && B.f <= A.f && A.g < -ms)
                st = kDoneB;
            else
                st = kMid;
        }
        if (st == kDoneA || st == kDoneB) {
            *rec = st == kDoneA ? A : B;
            return 1;
        }
        if (st == kScan) {
            // Four probes at the fifths look for a slope or height that the flat ends do not show,
            // and the first one found shrinks the bracket. If there is none, f is taken as
            // constant here and A is the answer.
            const double h = (B.t - A.t) / 5.0;
            bool changed = false;
            for (int i = 1; i <= 4 && !changed; ++i) {
                Rec x = A;
                if (!move_to(&x, A.t + i * h))
                    return -1;
                x.pos = 0;
                if (x.g > ms) {
                    B = x;
                    changed = true;
                } else if (x.g < -ms) {
                    A = x;
                    changed = true;
                } else if (std::fabs(x.f - A.f) > ms) {
                    // The shorter part is kept: on 0 to 1 a probe at 0.6 leaves 0.6 to 1, and one
                    // at 0.4 leaves 0 to 0.4.
                    if (x.t - A.t > B.t - x.t)
                        A = x;
                    else
                        B = x;
                    changed = true;
                }
            }
            if (!changed) {
                *rec = A;
                return 1;
            }
            continue;
        }
        const double tn = st == kGo ? cubic_min(A, B) : 0.5 * (A.t + B.t);
        Rec x = A;
        if (!move_to(&x, tn))
            return -1;
        if (std::fabs(tn - A.t) <= tk || std::fabs(tn - B.t) <= tk) {
            // Converged onto an end: keep the smaller of the two evaluations.
            Rec *end = std::fabs(tn - A.t) <= tk ? &A : &B;
            x.t = end->t;
            x.pos = end->pos;
            if (!move_to(&x, end->t))
                return -1;
            if (x.f < end->f)
                *end = x;
            *rec = *end;
            return 1;
        }
        const double len = B.t - A.t;
        take(&A, &B, x);
        // A cubic that keeps landing near one end would shrink the bracket in tiny steps. On 0 to
        // 1 with tn = 0.004 replacing A, the length is still 0.996, so a second probe goes to
        // 0.004 + 0.0996 = 0.1036.
        if (B.t - A.t > 0.99 * len) {
            // Barely any progress: probe a tenth in from the nearer end.
            const double tp = tn - A.t < B.t - tn ? A.t + 0.1 * (B.t - A.t)
                                                  : B.t - 0.1 * (B.t - A.t);
            Rec y = A;
            if (!move_to(&y, tp))
                return -1;
            take(&A, &B, y);
        }
    }
    // Out of rounds: the record keeps the better end.
    *rec = A.f <= B.f ? A : B;
    return 0;
}

// The descent follows f downhill from *t, so it can end in a local minimum rather than at the
// nearest point of the whole curve. *t and *dist are written on success and left alone on -1.
int as_clsp_crv_it(double *P, ks_curve *crv, double *t, double *dist)
{
    if (!P || !crv || !t || !dist || !crv->bs0 || crv->nbs < 1 || crv->dim < 1 ||
        crv->dim > AS_CLSP_MAXDIM || !std::isfinite(*t))
        return -1;
    for (ks_spline *bs = crv->bs0;;) {
        // locate uses the first and last spans without testing for null, so each spline must have
        // a span of positive length.
        if (bs->dim != crv->dim || !first_span(bs))
            return -1;
        bs = bs->next;
        if (bs == crv->bs0)
            break;
    }
    Rec *rec = static_cast<Rec *>(ks_al_mem(sizeof(Rec)));
    if (!rec)
        return -1;
    *rec = Rec();
    for (int c = 0; c < crv->dim; ++c)
        rec->P[c] = P[c];
    rec->crv = crv;
    const double t0 = *t;
    int result = -1;
    locate(rec, t0);
    if (rec->pos >= 0 && eval(rec)) {
        // Every knot is crossed at most once per direction of travel; the
        // bound only guards against cycling on flat stretches.
        long budget = 16;
        for (ks_spline *bs = crv->bs0;;) {
            budget += 4L * (bs->n + 1);
            bs = bs->next;
            if (bs == crv->bs0)
                break;
        }
        for (;;) {
            Rec L = *rec, R = *rec;
            bool bad = false;
            bool hasL = true, hasR = true;
            // On a knot the record covers one side, so the other view is built: L from before a
            // start, R from after an end. Inside a span both stay copies of the record.
            if (rec->pos >= 1 && rec->pos <= 3)
                hasL = other_view(rec, -1, &L, &bad);
            else if (rec->pos >= 4)
                hasR = other_view(rec, 1, &R, &bad);
            if (bad)
                break;
            const int a = hasL ? left_sign(&L) : -2;
            const int b = hasR ? right_sign(&R) : -2;
            if (a == -3 || b == -3)
                break;
            Rec *from = nullptr;
            // Where f falls both ways, the descent turns back towards the starting parameter t0;
            // at t0 itself it goes right unless the left view is lower.
            if (a <= 0) {
                if (b == -1)
                    from = &R;
            } else if (b == -2 || b >= 0) {
                from = &L;
            } else if (t0 > rec->t + KS_tol_machsqrt ||
                       (std::fabs(t0 - rec->t) <= KS_tol_machsqrt && R.f <= L.f)) {
                from = &R;
            } else {
                from = &L;
            }
            if (!from || --budget < 0) {
                result = 1;
                break;
            }
            Rec next = *from;
            const int r = as_clsp_span_it(&next);
            if (r != 1)
                break;
            // A probe can see a fall where |g| is within tolerance, but the span search returns at
            // once there without moving. Without this test the loop would repeat that until the
            // budget ran out.
            if (next.t == rec->t && next.bs == rec->bs && next.f >= rec->f) {
                // No progress from this view: a flat minimum.
                result = 1;
                break;
            }
            *rec = next;
        }
    }
    if (result == 1) {
        *t = rec->t;
        *dist = std::sqrt(rec->f);
    }
    ks_dal_mem(reinterpret_cast<void **>(&rec), sizeof(Rec));
    return result;
}

int as_clsp_Bez(double *P, ks_spline *bs, double *t, double *dist)
{
    if (!P || !bs || !t || !dist || bs->dim < 1 || bs->dim > AS_CLSP_MAXDIM || !bs->node0 ||
        !first_span(bs))
        return -1;
    Rec *rec = static_cast<Rec *>(ks_al_mem(sizeof(Rec)));
    if (!rec)
        return -1;
    *rec = Rec();
    for (int c = 0; c < bs->dim; ++c)
        rec->P[c] = P[c];
    const double a = *bs->node0->t, b = *bs->noden->t;
    const int m = bs->m > 0 ? bs->m : 1;
    // The whole domain is the one span of the descent.
    rec->bs = bs;
    rec->node = bs->node0;
    rec->ta = a;
    rec->tb = b;
    int result = -1;
    double best_t = a, best_f = 0.0;
    bool ok = true;
    // The m + 1 even samples pick the start of the descent: 0, 1/3, 2/3 and 1 for a cubic on 0 to
    // 1. The last one uses b as it stands, so rounding cannot miss the end. A tie keeps the
    // smaller t.
    for (int i = 0; i <= m && ok; ++i) {
        rec->t = i == m ? b : a + i * (b - a) / m;
        rec->pos = i == 0 ? 3 : (i == m ? 6 : 0);
        ok = eval(rec);
        if (ok && (i == 0 || rec->f < best_f)) {
            best_f = rec->f;
            best_t = rec->t;
        }
    }
    if (ok) {
        // rec still holds the last sample, so the best one is evaluated again before the search,
        // which needs its f and g.
        rec->t = best_t;
        rec->pos = best_t == a ? 3 : (best_t == b ? 6 : 0);
        if (eval(rec)) {
            result = as_clsp_span_it(rec);
            if (result >= 0) {
                *t = rec->t;
                *dist = std::sqrt(rec->f);
            }
        }
    }
    ks_dal_mem(reinterpret_cast<void **>(&rec), sizeof(Rec));
    return result;
}

} // extern "C"
