// Extremes of a spline in a direction.  Spans whose projected control
// values are strictly monotone are classified from the values alone; the
// others are put into Bezier form and the zeros of the derivative of the
// height function solved as a polynomial.
#include "query/curve_closest/spline_extremes.h"

#include <cmath>
#include <cstdlib>

#include "curve/records/curve_records_internal.h"
#include "eval/span_conversion.h"
#include "curve/records/spline_records.h"
#include "eval/power_basis_poly.h"
#include "numerics/roots.h"
#include "core/hooks.h"
#include "core/scratch_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"

namespace {

// Exact sign without a tolerance, for comparing heights at neighbouring points; a NaN passes
// neither test and gives 0.
int sgn(double x) { return x > 0.0 ? 1 : (x < 0.0 ? -1 : 0); }

// True for the codes with zero slope at the point. The slopes 1 and -1 and the markers 3, -3 and
// -4 give false, so ks_ext_dir_bs can use this to decide where a record must be kept.
bool stationary(int code) { return code == 0 || code == 2 || code == -2; }

// Value of the rational (or plain) Bezier function with numerators h and
// weights w (null: plain) at u on [0, 1]; work holds 2 (m + 1) doubles.
double bez_eval(const double *h, const double *w, int m, double u, double *work)
{
    // De Casteljau's scheme runs on numerators and weights separately and divides once at the end.
    // With m = 2, h = 0, 1, 0 and u = 0.5 the first pass leaves 0.5, 0.5 and the second 0.5.
    // Working on copies keeps h and w intact for the next root.
    double *a = work, *b = work + (m + 1);
    for (int i = 0; i <= m; ++i) {
        a[i] = h[i];
        b[i] = w ? w[i] : 1.0;
    }
    const double v = 1.0 - u;
    for (int r = m; r >= 1; --r)
        for (int i = 0; i < r; ++i) {
            a[i] = v * a[i] + u * a[i + 1];
            b[i] = v * b[i] + u * b[i + 1];
        }
    return a[0] / b[0];
}

// The growing list of records.
struct recs {
    // Copied into each new record, so it has to be set before the first add.
    ks_spline *bs = nullptr;
    ks_bs_pt *head = nullptr;
    ks_bs_pt *tail = nullptr;
    // Stays set once an allocation fails. Callers test it in their loop conditions and again at
    // the end rather than after each add.
    bool failed = false;

    // Appends a record at the tail. Callers add in increasing parameter, which gives the list its
    // order; the returned pointer lets them fill in an undecided code_out later.
    ks_bs_pt *add(double t, ks_cnode *node, int in, int out)
    {
        ks_bs_pt *r = static_cast<ks_bs_pt *>(ks_al_mem(sizeof(ks_bs_pt)));
        if (!r) {
            failed = true;
            return nullptr;
        }
        r->next = nullptr;
        r->prev = tail;
        r->bs = bs;
        r->code_in = in;
        r->code_out = out;
        r->node = node;
        r->t = t;
        if (tail)
            tail->next = r;
        else
            head = r;
        tail = r;
        return r;
    }
    // A record before the first.
    ks_bs_pt *add_front(double t, ks_cnode *node, int in, int out)
    {
        ks_bs_pt *old = head;
        ks_bs_pt *r = static_cast<ks_bs_pt *>(ks_al_mem(sizeof(ks_bs_pt)));
        if (!r) {
            failed = true;
            return nullptr;
        }
        r->prev = nullptr;
        r->next = old;
        r->bs = bs;
        r->code_in = in;
        r->code_out = out;
        r->node = node;
        r->t = t;
        // In an empty list the new record becomes the tail too, so that close_ring finds both
        // ends.
        if (old)
            old->prev = r;
        else
            tail = r;
        head = r;
        return r;
    }
    // Unlinks and frees one record of the open list. Other pointers to it, such as a caller's
    // pending, are left dangling and have to be reset by the caller.
    void remove(ks_bs_pt *r)
    {
        if (r->prev)
            r->prev->next = r->next;
        else
            head = r->next;
        if (r->next)
            r->next->prev = r->prev;
        else
            tail = r->prev;
        void *p = r;
        ks_dal_mem(&p, sizeof(ks_bs_pt));
    }
    // Works on the open list and on the closed ring alike, because ks_db_bs_pt stops at a null
    // link or at the first record.
    void free_all()
    {
        ks_bs_pt *h = head;
        ks_db_bs_pt(&h);
        head = tail = nullptr;
    }
    // Has to be the last change to the list: add, add_front and remove expect null links at both
    // ends.
    void close_ring()
    {
        if (head) {
            tail->next = head;
            head->prev = tail;
        }
    }
};

// Projected value of a control point: Euclidean height for comparisons
// (euclid) and the height in storage form for the Bezier window.
double stored_height(const ks_spline *bs, const ks_cnode *c, const double *D)
{
    double s = 0.0;
    for (int i = 0; i < bs->dim; ++i)
        s += c->Pw[i] * D[i];
    return s;
}

double euclid_height(const ks_spline *bs, const ks_cnode *c, const double *D)
{
    const double s = stored_height(bs, c, D);
    // A negative rat means the stored coordinates are already multiplied by the weight, so the
    // weight is divided out. Heights 2 and 4 with weights 1 and 2 are equal in Euclidean terms
    // although the stored values differ.
    return bs->rat < 0 ? s / c->Pw[bs->dim] : s;
}

bool finite_input(const ks_spline *bs, const double *D)
{
    for (int i = 0; i < bs->dim; ++i)
        if (!std::isfinite(D[i]))
            return false;
    return bs->n >= 1 && ks::spline_values_sound(bs);
}

// The control polygon of a degree-1 spline.
void polyline(const double *D, ks_spline *bs, bool open, recs &out)
{
    const double tol = KS_tol_dist;
    ks_cnode *v0 = bs->node0;
    if (!v0->next)
        return;
    const double t_start = *bs->node0->t;
    // Sign of the first leg, kept to the end because a closed polygon compares it with the last
    // leg. A sign of 0 under the distance tolerance counts as flat.
    int d = ks_sign_tol(euclid_height(bs, v0->next, D) - euclid_height(bs, v0, D), tol);
    // The record ending the flat stretch now being followed, with its leaving code still
    // undecided; null outside a flat stretch.
    ks_bs_pt *pending = nullptr;
    if (d == 0) {
        out.add(t_start, v0, 3, 0);
        pending = out.add(*v0->next->t, v0, 0, -4);
    } else if (open) {
        out.add(t_start, v0, 3, d);
    }
    int prev = d;
    // Looks at the leg from a to b against the one before it and records changes only. Heights 0,
    // 1, 1, 0 of an open spline give the codes (3, 1), (1, 0), (0, -1) and (-1, 3).
    for (ks_cnode *a = v0->next; a && a->next && !out.failed; a = a->next) {
        ks_cnode *b = a->next;
        const int s = ks_sign_tol(euclid_height(bs, b, D) - euclid_height(bs, a, D), tol);
        if (s == 0 && prev == 0) {
            // The flat stretch goes on, so its end record moves along instead of a new one being
            // added for each leg.
            if (pending) {
                pending->t = *b->t;
                pending->node = a;
            }
        } else if (prev == 0) {
            if (pending)
                pending->code_out = s;
            pending = nullptr;
        } else if (s != prev) {
            out.add(*a->t, a, prev, s);
            if (s == 0)
                pending = out.add(*b->t, a, 0, -4);
        }
        prev = s;
    }
    if (out.failed)
        return;
    const int last = prev;
    if (open) {
        if (pending)
            pending->code_out = 3;
        else
            out.add(*bs->noden->t, bs->noden->prev, last, 3);
        return;
    }
    // Flat on both sides of the junction: the stretch is left split into two records, each marked
    // as meeting the other end.
    if (d == 0 && last == 0) {
        out.tail->code_out = -3;
        out.head->code_in = -3;
    } else if (d == 0) {
        // The start record was made with the open-end code 3; in a closed spline the last leg is
        // what arrives there.
        out.head->code_in = last;
    } else if (last == 0) {
        // The flat stretch runs into the junction: say so rather than leave
        // its leaving side undecided.
        out.tail->code_out = -3;
    } else if (last != d) {
        // The direction turns at the junction itself, which the loop does not examine, so the
        // record goes in front. If first and last leg agree, no record is needed there.
        out.add_front(t_start, v0, last, d);
    }
    if (!out.failed)
        out.close_ring();
}

} // namespace

extern "C" {

void ks_pow_select_coeff(ks_spline *bs, int index, double *out, int *count)
{
    if (!bs) {
        if (count)
            *count = -1;
        return;
    }
    // The count reported is the degree, one less than the number of coefficients: a cubic fills
    // out[0] to out[3] and reports 3.
    int k = 0;
    for (ks_cnode *c = bs->node0; c && k <= bs->m; c = c->next, ++k)
        out[k] = c->Pw[index];
    if (count)
        *count = bs->m;
}

void ks_db_bs_pt(ks_bs_pt **ring)
{
    if (!ring || !*ring)
        return;
    ks_bs_pt *start = *ring;
    ks_bs_pt *r = start;
    do {
        // The link is read before the record is freed. For a ring the loop ends on the address of
        // the first record, which is compared but no longer read.
        ks_bs_pt *next = r->next;
        void *p = r;
        ks_dal_mem(&p, sizeof(ks_bs_pt));
        r = next;
    } while (r && r != start);
}

void ks_ext_Bez(ks_spline *bez, double *t, int *code_in, int *code_out, int *count)
{
    *count = -1;
    if (!bez || bez->m < 1 || !bez->node0 || !bez->noden || !bez->node0->t || !bez->noden->t)
        return;
    const int m = bez->m;
    const int rat = bez->rat;
    const double t0 = *bez->node0->t, t1 = *bez->noden->t;
    // c: Euclidean values; h, w: numerators and weights.
    ks::scratch<160> work(3 * (m + 1) + 2 * (m + 1) + 14 * m + 10);
    if (!work)
        return;
    double *c = work.get();
    double *h = c + (m + 1);
    double *w = h + (m + 1);
    double *ev = w + (m + 1);     // 2 (m + 1)
    double *poly = ev + 2 * (m + 1); // P, W, P', W', products, roots, work
    {
        int i = 0;
        for (ks_cnode *n = bez->node0; n && i <= m; n = n->next, ++i) {
            if (!n->Pw)
                return;
            // Whatever the storage form, c ends up Euclidean and h weighted: a stored 6 with
            // weight 2 gives c = 3, h = 6 for negative rat and c = 6, h = 12 for positive rat.
            const double wt = rat ? n->Pw[1] : 1.0;
            c[i] = rat < 0 ? n->Pw[0] / wt : n->Pw[0];
            h[i] = c[i] * wt;
            w[i] = wt;
        }
        if (i <= m)
            return;
    }
    const double tol = KS_tol_dist;
    int b = 0, a = 0;
    int first_nonflat = -1, last_nonflat = -1;
    for (int i = 0; i < m; ++i) {
        if (ks_sign_tol(c[i + 1] - c[i], tol) != 0) {
            if (first_nonflat < 0)
                first_nonflat = i;
            last_nonflat = i;
        }
    }
    // The first and last legs that are not flat give the end codes. If the outermost leg is flat
    // the slope vanishes at that end and the code is doubled: values 0, 0, 1 give b = 2 and a = 1.
    // With flat legs throughout, both codes stay 0.
    if (first_nonflat >= 0) {
        const int sb = ks_sign_tol(c[first_nonflat + 1] - c[first_nonflat], tol);
        b = first_nonflat == 0 ? sb : 2 * sb;
        const int sa = ks_sign_tol(c[last_nonflat + 1] - c[last_nonflat], tol);
        a = last_nonflat == m - 1 ? sa : 2 * sa;
    }
    int k = 0;
    t[k] = t0;
    code_in[k] = -4;
    code_out[k] = b;
    ++k;
    // Degree 1 has constant direction and an all-flat span no isolated turning point, so both go
    // straight to the end record.
    if (first_nonflat >= 0 && m > 1) {
        ks_spline *pw = ks_Bez_copy(bez, nullptr);
        if (!pw)
            return;
        if (!ks_bs_Bez_to_pow(pw)) {
            ks_Bez_ret(&pw);
            return;
        }
        double *P = poly, *W = P + (m + 1), *dP = W + (m + 1), *dW = dP + m;
        double *A = dW + m, *B = A + 2 * m; // each 2m doubles
        int degP = -1, degW = -1, ddP = -1, ddW = -1;
        ks_pow_select_coeff(pw, 0, P, &degP);
        ks_pow_wts(pw, W, &degW);
        ks_Bez_ret(&pw);
        ks_pow_der(P, degP, dP, &ddP);
        int degN = -1;
        double *N = A;
        if (rat) {
            int dA = -1, dB = -1;
            ks_pow_der(W, degW, dW, &ddW);
            ks_pow_PQ(dP, ddP, W, degW, A, &dA);
            ks_pow_PQ(P, degP, dW, ddW, B, &dB);
            // The numerator of (P / W)' is P' W - P W'; the squared denominator does not move its
            // zeros and is dropped.
            ks_pow_PmQ(A, dA, B, dB, A, &degN);
        } else {
            ks_pow_copy(dP, ddP, N, &degN);
        }
        double *roots = B + 2 * m; // room for 2m
        int nr = degN >= 1 ? ks_ply_zero(N, degN, 0.0, 0, 1.0, 0, roots) : 0;
        if (nr < 0)
            nr = 0; // a vanishing derivative: the span is constant
        // A doubled end code means the derivative vanishes at that end, and rounding can report
        // that zero slightly inside, say at 3e-7. The end record already stands for it, so one
        // such root is dropped; hi > lo keeps a single root from being dropped twice.
        int lo = 0, hi = nr;
        if ((b == 2 || b == -2) && hi > lo && roots[lo] < 1e-5)
            ++lo;
        if ((a == 2 || a == -2) && hi > lo && roots[hi - 1] > 0.99999)
            --hi;
        for (int i = lo; i < hi; ++i) {
            const double r = roots[i];
            if (!(r > 0.0 && r < 1.0))
                continue;
            t[k] = t0 + r * (t1 - t0);
            // Heights are stored under the index of their record, so that the code loop below can
            // compare neighbours.
            ev[k] = bez_eval(h, w, m, r, roots + 2 * m);
            ++k;
        }
    }
    t[k] = t1;
    code_in[k] = a;
    code_out[k] = -4;
    // Codes of the interior points from the values at their neighbours.
    ev[0] = c[0];
    ev[k] = c[m];
    for (int i = 1; i < k; ++i) {
        // Comparing heights also covers a stationary inflection: heights 0, 0.5, 1 give (2, 2),
        // while 0, 0.5, 0 give the maximum (2, -2).
        code_in[i] = 2 * sgn(ev[i] - ev[i - 1]);
        code_out[i] = 2 * sgn(ev[i + 1] - ev[i]);
    }
    *count = k + 1;
}

void ks_ext_dir_bs(const double *D, ks_spline *bs, ks_bs_pt **result, int *err)
{
    if (!err)
        return;
    *err = 1;
    if (!D || !bs || !result || bs->m < 1 || bs->dim < 1 || !finite_input(bs, D))
        return;
    const int m = bs->m;
    const int form = ks_get_form_bs(bs);
    const bool open = form == 0;
    recs out;
    out.bs = bs;
    if (m == 1) {
        polyline(D, bs, open, out);
        if (out.failed) {
            out.free_all();
            return;
        }
        *result = out.head;
        *err = 0;
        return;
    }

    // Window of projected control values and the work of one span.
    ks::scratch<96> work(2 * (m + 1) + (m + 1) + 3 * (2 * m + 2));
    if (!work)
        return;
    double *win = work.get();              // (v, w) pairs in storage form
    double *ev = win + 2 * (m + 1);        // Euclidean heights
    double *pt = ev + (m + 1);             // points of one span
    int *cin = reinterpret_cast<int *>(pt + (2 * m + 2));
    int *cout = cin + (2 * m + 2);

    // bs->node is moved to select the span to convert; the old value is put back after the loop,
    // which all exits from the loop pass through.
    ks_cnode *cursor = bs->node;
    const double t_start = *bs->node0->t;
    ks_spline *bez = nullptr;
    // Code with which the height arrives at the current span's start: the end marker at first,
    // then the arrival code of the span before.
    int p = open ? 3 : -3;
    // Leaving code of the first span if it is 1 or -1. A stationary start leaves it at 0, which
    // stationary() accepts too.
    int F = 0;
    int A = 0;
    bool first_span = true;
    ks_bs_pt *pending = nullptr;
    const double tol = KS_tol_dist;

    for (ks_cnode *span = bs->node0; span && span != bs->noden && !out.failed; span = span->next) {
        ks_cnode *nx = span->next;
        // Skips spans of no length at repeated knots, whether the nodes share one knot value or
        // hold equal ones.
        if (!nx || span->t == nx->t || !(*span->t < *nx->t))
            continue;
        // Leg signs of the window.
        ks_cnode *c = span;
        int i = 0;
        for (; c && i <= m; c = c->next, ++i)
            ev[i] = euclid_height(bs, c, D);
        if (i <= m) {
            out.failed = true;
            break;
        }
        bool examine = false;
        const int common = ks_sign_tol(ev[1] - ev[0], tol);
        for (int j = 0; j < m; ++j) {
            const int s = ks_sign_tol(ev[j + 1] - ev[j], tol);
            // One flat or opposite leg is enough to need the exact treatment: heights 0, 1, 2, 4
            // pass as rising, 0, 1, 1, 2 are examined.
            if (s == 0 || s != common)
                examine = true;
        }
        int L, Ain, np;
        if (!examine) {
            L = Ain = common;
            np = 0;
        } else {
            // The span as a scalar Bezier: the window points at local pairs
            // while the conversion reads it.
            const int olddim = bs->dim;
            const int stride = bs->rat ? 2 : 1;
            ks_cnode *n = span;
            double *old_pw[64];
            ks::scratch<64> old_big(m + 1 > 64 ? 2 * (m + 1) : 0);
            double **old = m + 1 > 64 ? reinterpret_cast<double **>(old_big.get()) : old_pw;
            if (!old) {
                out.failed = true;
                break;
            }
            // Heights go in storage form with their weights beside them, since the conversion
            // reads them according to bs->rat, which is unchanged.
            for (int j = 0; j <= m; ++j, n = n->next) {
                win[j * stride] = stored_height(bs, n, D);
                if (bs->rat)
                    win[j * stride + 1] = n->Pw[olddim];
                old[j] = n->Pw;
                n->Pw = win + j * stride;
            }
            bs->dim = 1;
            bs->node = span;
            ks_spline *got = ks_bs_sp_to_Bez(bs, bez);
            n = span;
            // The nodes get their own points back before the result is tested, so a failed
            // conversion leaves no node pointing into the window.
            for (int j = 0; j <= m; ++j, n = n->next)
                n->Pw = old[j];
            bs->dim = olddim;
            if (!got) {
                out.failed = true;
                break;
            }
            bez = got;
            int cnt = -1;
            ks_ext_Bez(bez, pt, cin, cout, &cnt);
            if (cnt < 2) {
                out.failed = true;
                break;
            }
            L = cout[0];
            Ain = cin[cnt - 1];
            np = cnt - 2;
        }
        const double t0 = *span->t, t1 = *nx->t;
        if (pending) {
            // A flat stretch continuing across the knot needs no record there; its end is recorded
            // again further on.
            if (pending->code_in == 0 && L == 0)
                out.remove(pending);
            else
                pending->code_out = L;
            // Other joins get a record at a stationary start or a corner where the slope changes
            // sign. Arriving and leaving with the same slope adds nothing.
            pending = nullptr;
        } else if (stationary(L) || (p == -1 && L == 1) || (p == 1 && L == -1)) {
            out.add(t0, span, p, L);
        } else if (first_span) {
            F = L;
            // For a closed spline this start record is provisional and may be removed at the
            // junction below.
            if (examine || open)
                out.add(t0, span, p, L);
        }
        for (int j = 1; j <= np && !out.failed; ++j)
            out.add(pt[j], span, cin[j], cout[j]);
        // How the height leaves this point depends on the next span of positive length, or on the
        // junction or open end after the last one.
        if (stationary(Ain))
            pending = out.add(t1, span, Ain, -4);
        p = A = Ain;
        first_span = false;
    }
    if (bez)
        ks_Bez_ret(&bez);
    bs->node = cursor;
    // first_span still true means that no span had positive length, which is reported as an error.
    if (out.failed || first_span) {
        out.free_all();
        return;
    }
    if (open) {
        if (pending)
            pending->code_out = 3;
        else
            out.add(*bs->noden->t, bs->noden, A, 3);
    } else {
        if (out.head && stationary(F)) {
            if (stationary(A)) {
                out.tail->code_out = -3;
                out.head->code_in = -3;
            } else {
                out.head->code_in = A;
            }
        } else if ((F == 1 || F == -1) && stationary(A)) {
            out.tail->code_out = -3;
        } else if ((A == -1 && F == 1) || (A == 1 && F == -1)) {
            out.add_front(t_start, bs->node0, A, -3);
        } else if (out.head && !stationary(out.head->code_out) && out.head->code_in == -3 &&
                   out.head->t == t_start) {
            // The slope keeps its sign through the junction, so the provisional start record marks
            // no extreme and goes.
            out.remove(out.head);
        }
        if (!out.failed)
            out.close_ring();
    }
    if (out.failed) {
        out.free_all();
        return;
    }
    *result = out.head;
    *err = 0;
}

} // extern "C"
