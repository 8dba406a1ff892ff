#include "fit/similar_spline_refit.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "curve/forms/spline_reparam.h"
#include "curve/analysis/plane_crossing_iterations.h"
#include "eval/arc_length.h"
#include "eval/knot_insertion.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/span_sampling_internal.h"
#include "least_squares/spline_fit.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

// One block of doubles from the memory hooks, given back when the holder goes.
struct Doubles {
    double *p = nullptr;
    size_t count = 0;
    Doubles() = default;
    Doubles(const Doubles &) = delete;
    Doubles &operator=(const Doubles &) = delete;
    ~Doubles()
    {
        if (p) {
            void *v = p;
            ks_dal_mem(&v, count * sizeof(double));
        }
    }
    bool get(long long n)
    {
        if (n < 1 || n > LLONG_MAX / 16)
            return false;
        p = static_cast<double *>(ks_al_mem(static_cast<size_t>(n) * sizeof(double)));
        if (!p)
            return false;
        count = static_cast<size_t>(n);
        std::memset(p, 0, count * sizeof(double));
        return true;
    }
};

void drop(ks_spline *&bs)
{
    ks_ob *ob = bs;
    if (ob)
        ks_delete(&ob);
    bs = nullptr;
}

ks_spline *copy_of(ks_spline *bs) { return static_cast<ks_spline *>(ks_copy(bs)); }

bool is_periodic(ks_spline *bs) { return ks_get_form_bs(bs) == 2; }

bool empty_span(const ks_cnode *nd) { return nd->t == nd->next->t || *nd->t == *nd->next->t; }

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// A 3-D spline with a full chain and finite knots and control points.
bool usable(const ks_spline *bs)
{
    if (!bs || bs->dim != 3 || bs->m < 1 || bs->n < 1 || !bs->node0 || !bs->noden)
        return false;
    const int dimh = KS_BS_DIMH(bs);
    const ks_cnode *nd = bs->node0;
    while (nd->prev)
        nd = nd->prev;
    for (; nd; nd = nd->next) {
        if (!nd->t || !std::isfinite(*nd->t) || (nd->Pw && !ks::all_finite(nd->Pw, dimh)))
            return false;
    }
    return true;
}

// Non-empty spans between node0 and noden.
int full_spans(const ks_spline *bs)
{
    int c = 0;
    for (const ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next)
        c += empty_span(nd) ? 0 : 1;
    return c;
}

// The i-th distinct knot value from the start knot.
double distinct_knot(const ks_spline *bs, int i)
{
    const ks_cnode *nd = bs->node0;
    double v = *nd->t;
    for (int c = 0; c < i && nd != bs->noden;) {
        nd = nd->next;
        if (*nd->t != v) {
            v = *nd->t;
            ++c;
        }
    }
    return v;
}

// The node starting the span of bs that holds x ([a, b) from the left;
// the last span for x at or beyond its start).
ks_cnode *span_at(const ks_spline *bs, double x)
{
    ks_cnode *nd = bs->node0;
    while (nd != bs->noden && nd->next != bs->noden && *nd->next->t <= x)
        nd = nd->next;
    while (nd != bs->noden && empty_span(nd) && nd->next != bs->noden)
        nd = nd->next;
    return nd;
}

int point_at(ks_spline *bs, double t, double *P, int side = 1)
{
    return ks_eval1_0tk(t, bs, side, P, nullptr, nullptr);
}

// Copies the control points of src into dst (same span structure).
bool copy_points(ks_spline *dst, const ks_spline *src)
{
    if (dst->n != src->n || dst->m != src->m || KS_BS_DIMH(dst) != KS_BS_DIMH(src))
        return false;
    const size_t bytes = sizeof(double) * static_cast<size_t>(KS_BS_DIMH(dst));
    ks_cnode *d = dst->node0;
    const ks_cnode *s = src->node0;
    for (; d && s; d = d->next, s = s->next) {
        if (d->Pw && s->Pw)
            std::memcpy(d->Pw, s->Pw, bytes);
    }
    ks_sub_str_clr(&dst->sub);
    return true;
}

// Inserts one knot into A at ta and one into B at tb, the two spans having
// corresponded; false when either insertion failed or the structures no
// longer agree.
bool split_both(ks_spline *A, double ta, ks_spline *B, double tb)
{
    if (ks_bs_add_knot(ta, 1, A, KS_tol_knot) < 1 || ks_bs_add_knot(tb, 1, B, KS_tol_knot) < 1)
        return false;
    return A->n == B->n;
}

// Samples in a non-empty span: arc length times the density, clamped to
// [a, 100a] (a = 6 below degree 3, else twice the degree).
long span_samples(ks_spline *bs, ks_cnode *nd, double dens) { return ks_fit::span_samples(bs, nd, dens, 100); }

double usable_tol(double tol) { return tol < KS_tol_dist ? 1000.0 * KS_tol_dist : tol; }

// Sets the distinct knots of bs from its start to its end knot to K in order
// (S + 1 values, S its non-empty span count); the outer knots of a periodic
// spline follow periodically, other outer knots move with their end.  The
// largest move of a domain knot goes to *moved.  False when memory runs out.
bool set_knots(ks_spline *bs, const double *K, double *moved)
{
    ks_cnode *first = bs->node0;
    int before = 0;
    while (first->prev) {
        first = first->prev;
        ++before;
    }
    long long count = 0;
    for (ks_cnode *nd = first; nd; nd = nd->next)
        ++count;
    Doubles old, nv;
    if (!old.get(count) || !nv.get(count))
        return false;
    long long i = 0;
    for (ks_cnode *nd = first; nd; nd = nd->next)
        old.p[i++] = *nd->t;
    const long long i0 = before, in = before + bs->n;
    int idx = 0;
    *moved = 0.0;
    for (i = i0; i <= in; ++i) {
        if (i > i0 && old.p[i] != old.p[i - 1])
            ++idx;
        nv.p[i] = K[idx];
        const double d = std::fabs(nv.p[i] - old.p[i]);
        if (d > *moved)
            *moved = d;
    }
    const double period = nv.p[in] - nv.p[i0];
    const bool periodic = is_periodic(bs) && bs->n >= bs->m - 1;
    for (i = i0 - 1; i >= 0; --i)
        nv.p[i] = periodic ? nv.p[i + bs->n] - period : old.p[i] + (nv.p[i0] - old.p[i0]);
    for (i = in + 1; i < count; ++i)
        nv.p[i] = periodic ? nv.p[i - bs->n] + period : old.p[i] + (nv.p[in] - old.p[in]);
    i = 0;
    for (ks_cnode *nd = first; nd; nd = nd->next)
        *nd->t = nv.p[i++];
    ks_sub_str_clr(&bs->sub);
    return true;
}

} // namespace

extern "C" int ks_bs_lsq_fit_bs_pln(ks_spline *A, ks_spline *B, double tol)
{
    if (!usable(A) || !usable(B) || A->n != B->n || A->m != B->m || !std::isfinite(tol) || tol < 0)
        return -2;
    ks_fit::AllocationWatch watch;
    const double dens = tol > 1.0 ? 5.0 : 0.5 / std::sqrt(tol > KS_tol_dist ? tol : KS_tol_dist);
    // Sample counts per non-empty span of B as it is now; the walk splits
    // spans behind it, so it reads them from here.
    Doubles counts;
    if (!counts.get(B->n))
        return -2;
    long long ns = 1;
    int nspan = 0;
    for (ks_cnode *nd = B->node0; nd != B->noden; nd = nd->next) {
        if (empty_span(nd))
            continue;
        const long k = span_samples(B, nd, dens);
        counts.p[nspan++] = static_cast<double>(k);
        ns += k;
        if (ns > INT_MAX / 8)
            return -2;
    }
    // Per sample: the point of B and its unit tangent (3 + 3), the
    // parameter on A; plus the point pointers.
    Doubles data;
    if (!data.get(ns * 7 + 2 * ns))
        return -2;
    double *Pb = data.p, *Tb = Pb + 3 * ns, *par = Tb + 3 * ns;
    auto **Pp = reinterpret_cast<double **>(par + ns);
    int span_no = 0;
    const double a0 = *A->node0->t, a1 = *A->noden->t;
    if (ks_eval1_0tk(*B->node0->t, B, 1, Pb, Tb, nullptr) < 0)
        return -2;
    par[0] = a0;
    Pp[0] = Pb;
    double Xa_prev[3];
    if (point_at(A, a0, Xa_prev) < 0)
        return -2;
    const double *Pb_prev = Pb;
    double step = (a1 - a0) / static_cast<double>(ns);
    long long i = 1;
    // The spans of B walked with their counterparts in A; a failing pair is
    // split, and the walk goes on where the next span started.
    double b_start = *B->node0->t, a_start = a0;
    while (true) {
        ks_cnode *nb = span_at(B, b_start);
        ks_cnode *na = span_at(A, a_start);
        if (nb == B->noden || na == A->noden)
            break;
        const double b0 = *nb->t, b1 = *nb->next->t;
        const double sa0 = *na->t, sa1 = *na->next->t;
        if (span_no >= nspan)
            break;
        const long k = static_cast<long>(counts.p[span_no++]);
        bool fails = false;
        for (long j = 1; j <= k && i < ns; ++j, ++i) {
            const double u = j == k ? b1 : b0 + static_cast<double>(j) * (b1 - b0) / static_cast<double>(k);
            double *P = Pb + 3 * i, *T = Tb + 3 * i;
            if (ks_eval1_0tk(u, B, j == k ? -1 : 1, P, T, nullptr) < 0 || !ks::all_finite(T, 3))
                return -2;
            double s = par[i - 1] + step, X[3];
            if (ks_x_ebs_pln_it(A, &s, P, T, X, 0.1 * KS_tol_dist) <= 0)
                return -1;
            if (dist3(X, Xa_prev) > 1.5 * dist3(P, Pb_prev) || s < par[i - 1]) {
                par[i] = par[i - 1] + step;
                Pp[i] = nullptr;
                fails = true;
                continue;
            }
            Pp[i] = P;
            if (dist3(P, X) > tol)
                fails = true;
            step = s - par[i - 1];
            par[i] = s;
            std::memcpy(Xa_prev, X, sizeof X);
            Pb_prev = P;
        }
        if (fails && !split_both(A, 0.5 * (sa0 + sa1), B, 0.5 * (b0 + b1)))
            return -2;
        if (b1 >= *B->noden->t || sa1 >= *A->noden->t)
            break;
        b_start = b1;
        a_start = sa1;
    }
    const long long used = i;
    par[used - 1] = a1;
    Pp[used - 1] = Pb + 3 * (used - 1);
    double *Ph[2] = {Pb, Pb + 3 * (used - 1)};
    double *Dh[2] = {Tb, Tb + 3 * (used - 1)};
    double th[2] = {a0, a1};
    if (ks_bs_lsq_fit_3(A, static_cast<int>(used), Pp, nullptr, nullptr, par, 2, Ph, Dh, nullptr, th, 0.0001,
                        0.0) != 0)
        return -2;
    double worst = 0.0;
    for (long long q = 1; q + 1 < used; ++q) {
        if (!Pp[q])
            continue;
        double X[3];
        if (point_at(A, par[q], X) < 0)
            return -2;
        const double *P = Pp[q], *T = Tb + 3 * q;
        double d[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
        const double along = d[0] * T[0] + d[1] * T[1] + d[2] * T[2];
        for (int c = 0; c < 3; ++c)
            d[c] -= along * T[c];
        const double e = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        if (!(e <= worst))
            worst = e;
    }
    if (watch.refused())
        return -2;
    return worst <= tol ? 1 : 0;
}

extern "C" int ks_bs_refit_kn(ks_spline *bs, double *K, double tol, double tol2, ks_spline **out)
{
    if (!bs || !K || !out || !usable(bs) || !std::isfinite(tol) || !std::isfinite(tol2))
        return -1;
    const int S = full_spans(bs);
    for (int i = 0; i <= S; ++i) {
        if (!std::isfinite(K[i]) || (i > 0 && !(K[i] > K[i - 1])))
            return -1;
    }
    *out = nullptr;
    ks_fit::AllocationWatch watch;
    tol = usable_tol(tol);
    double match = tol2, final_test = tol2;
    if (tol2 < KS_tol_dist) {
        match = 2.0 * tol;
        final_test = 0.0;
    }
    ks_spline *target = copy_of(bs);
    double moved = 0.0;
    if (!target || !set_knots(target, K, &moved)) {
        drop(target);
        return -2;
    }
    if (moved <= KS_tol_knot) {
        if (watch.refused()) {
            drop(target);
            return -2;
        }
        *out = target;
        return 2;
    }
    ks_spline *work = copy_of(bs);
    if (!work) {
        drop(target);
        return -2;
    }
    const bool periodic = is_periodic(bs);
    const int last_knot = periodic ? S : S - 1;
    const long long limit = 128LL * bs->n + 1;
    int fit = 0;
    bool failed = false;
    while (target->n < limit) {
        const int n_before = target->n;
        if (!copy_points(target, work)) {
            failed = true;
            break;
        }
        bool inserted = false;
        double prev_split_end = NAN;
        for (int i = 1; i <= last_knot && !failed; ++i) {
            const double ki = distinct_knot(bs, i);
            double Pb[3], Pt[3];
            if (point_at(bs, ki, Pb) < 0 || point_at(target, K[i], Pt) < 0) {
                failed = true;
                break;
            }
            if (dist3(Pb, Pt) <= match)
                continue;
            // The span before the knot, unless the previous mismatch split it
            // already, then the span after it (the first span after the end
            // of a periodic spline).
            ks_cnode *tb = span_at(target, K[i] - KS_tol_knot);
            ks_cnode *wb = span_at(work, ki - KS_tol_knot);
            const double mid_t = 0.5 * (*tb->t + *tb->next->t);
            if (!(prev_split_end == K[i])) {
                if (!split_both(target, mid_t, work, 0.5 * (*wb->t + *wb->next->t))) {
                    failed = true;
                    break;
                }
                inserted = true;
            }
            const double after_t = i == S ? *target->node0->t : K[i];
            const double after_w = i == S ? *work->node0->t : ki;
            ks_cnode *ta = span_at(target, after_t + KS_tol_knot);
            ks_cnode *wa = span_at(work, after_w + KS_tol_knot);
            const double a_hi = *ta->next->t;
            if (!split_both(target, 0.5 * (*ta->t + a_hi), work, 0.5 * (*wa->t + *wa->next->t))) {
                failed = true;
                break;
            }
            inserted = true;
            prev_split_end = a_hi;
        }
        if (failed)
            break;
        if (inserted && !copy_points(target, work)) {
            failed = true;
            break;
        }
        fit = ks_bs_lsq_fit_bs_pln(target, work, tol);
        if (fit < 0) {
            failed = true;
            break;
        }
        if (fit == 1)
            break;
        // Nothing was refined: another round would repeat this one.
        if (target->n == n_before)
            break;
    }
    drop(work);
    if (failed || watch.refused()) {
        drop(target);
        return -2;
    }
    int rc = fit == 1 ? 1 : 0;
    if (rc == 1) {
        double worst = 0.0;
        for (int i = 1; i <= last_knot; ++i) {
            double Pb[3], Pt[3];
            if (point_at(bs, distinct_knot(bs, i), Pb) < 0 || point_at(target, K[i], Pt) < 0) {
                worst = INFINITY;
                break;
            }
            const double d = dist3(Pb, Pt);
            if (!(d <= worst))
                worst = d;
        }
        if (worst <= final_test)
            rc = 2;
    }
    *out = target;
    return rc;
}

namespace {

// Merges the knot vectors of the n splines (one domain): every spline gets
// the knots of the others.
bool merge_knots(int n, ks_spline **r)
{
    double c = *r[0]->node0->t;
    const double end = *r[0]->noden->t;
    while (c < end - KS_tol_knot) {
        double next = end;
        for (int k = 0; k < n; ++k) {
            ks_cnode *nd = span_at(r[k], c + KS_tol_knot);
            const double e = *nd->next->t;
            if (e < next)
                next = e;
        }
        if (!(next > c))
            return false;
        for (int k = 0; k < n; ++k) {
            ks_cnode *nd = span_at(r[k], c + KS_tol_knot);
            if (*nd->next->t > next + KS_tol_knot && ks_bs_add_knot(next, 1, r[k], KS_tol_knot) < 1)
                return false;
        }
        c = next;
    }
    return true;
}

} // namespace

extern "C" int ks_bs_cmp_lsq_fit_sim_bs(int n, ks_spline **in, double tol, ks_spline **out)
{
    if (!out)
        return 1;
    for (int k = 0; k < n; ++k)
        out[k] = nullptr;
    if (n < 2 || !in || !std::isfinite(tol))
        return 1;
    for (int k = 0; k < n; ++k) {
        if (!usable(in[k]) || in[k]->dim != in[0]->dim || in[k]->m != in[0]->m)
            return 1;
    }
    if (is_periodic(in[0])) {
        for (int k = 1; k < n; ++k) {
            if (!is_periodic(in[k]))
                return 1;
        }
    }
    const int S = in[0]->n;
    for (int k = 0; k < n; ++k) {
        if (in[k]->n != S || full_spans(in[k]) != S)
            return 2;
    }
    ks_fit::AllocationWatch watch;
    Doubles K;
    if (!K.get(S + 1))
        return 3;
    for (int j = 0; j <= S; ++j) {
        double s = 0.0;
        for (int k = 0; k < n; ++k)
            s += distinct_knot(in[k], j);
        K.p[j] = s / n;
    }
    // The refits run on mapped copies, so that a failure leaves the inputs
    // as they were.
    bool ok = true;
    for (int k = 0; k < n && ok; ++k) {
        ks_spline *mapped = copy_of(in[k]);
        ok = mapped != nullptr;
        if (ok) {
            ks_bs_chv_ln(mapped, K.p[0], K.p[S]);
            ok = ks_bs_refit_kn(mapped, K.p, tol, 100.0 * tol, &out[k]) >= 0 && out[k];
        }
        drop(mapped);
    }
    if (ok)
        ok = merge_knots(n, out) && !watch.refused();
    if (!ok) {
        for (int k = 0; k < n; ++k)
            drop(out[k]);
        return 3;
    }
    for (int k = 0; k < n; ++k)
        ks_bs_chv_ln(in[k], K.p[0], K.p[S]);
    return 0;
}
