// Micro rows of a surface: finding knot spans whose iso-curves across are
// all shorter than the tolerance, and cutting them out so that the boundary
// stays and a middle cut is closed with tangent continuity.
#include "fillet/surface_fits/micro_rows.h"

#include <cmath>
#include <cstring>

#include "eval/surface_eval.h"
#include "core/hooks.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/knots/knot_insertion.h"
#include "surface/editing/sub_surface.h"
#include "surface/editing/surface_extension.h"
#include "surface/editing/surface_join.h"
#include "surface/editing/surface_orientation.h"

namespace {

// Grid access by direction: d 1 works on v rows (knot spans in v), d 0 on
// u rows.
ks_snode *along(ks_snode *n, int d) { return d ? n->vnext : n->unext; }
ks_snode *across(ks_snode *n, int d) { return d ? n->unext : n->vnext; }
double knot(const ks_snode *n, int d) { return d ? *n->v : *n->u; }
int spans(const ks_surface *s, int d) { return d ? s->nv : s->nu; }
int degree(const ks_surface *s, int d) { return d ? s->mv : s->mu; }

ks_snode *step(ks_snode *n, int d, int k)
{
    for (; n && k > 0; --k)
        n = along(n, d);
    return n;
}

// The distinct knots of the domain in direction d into out (room for
// spans + 1); the count.
int distinct_knots(ks_surface *s, int d, double *out)
{
    int k = 0;
    ks_snode *n = s->node0;
    for (int i = 0; i <= spans(s, d) && n; ++i, n = along(n, d)) {
        const double x = knot(n, d);
        if (k == 0 || x > out[k - 1])
            out[k++] = x;
    }
    return k;
}

// First and last node index (0 .. spans) along d holding the knot x.
void knot_run(ks_surface *s, int d, double x, int *first, int *last)
{
    *first = *last = -1;
    ks_snode *n = s->node0;
    for (int i = 0; i <= spans(s, d) && n; ++i, n = along(n, d))
        if (knot(n, d) == x) {
            if (*first < 0)
                *first = i;
            *last = i;
        }
}

bool point_at(ks_surface *s, int d, double x, double t, double *P)
{
    // x runs across the row, t along d.
    return (d ? ks_eval_srf_0(x, t, s, P) : ks_eval_srf_0(t, x, s, P)) >= 0;
}

// The row [a, b] of direction d is micro: at every sample across it the
// iso-curve over [a, b] is no longer than tol.
bool micro_row(ks_surface *s, int d, double a, double b, double tol)
{
    const int oc = 1 - d; // the direction across the row
    const int mo = degree(s, oc), md = degree(s, d);
    // The iso-curve at x over [a, b] is no longer than tol.
    auto short_at = [&](double x) {
        double A[3], B[3];
        if (!point_at(s, d, x, a, A) || !point_at(s, d, x, b, B))
            return false;
        if (!ks_q_dist(A, B, tol, 3))
            return false;
        double sum = 0.0;
        double P[3];
        std::memcpy(P, A, sizeof P);
        for (int j = 1; j <= md; ++j) {
            double Q[3];
            if (!point_at(s, d, x, a + (b - a) * j / md, Q))
                return false;
            sum += std::sqrt((Q[0] - P[0]) * (Q[0] - P[0]) + (Q[1] - P[1]) * (Q[1] - P[1]) +
                             (Q[2] - P[2]) * (Q[2] - P[2]));
            if (sum > tol)
                return false;
            std::memcpy(P, Q, sizeof P);
        }
        return true;
    };
    ks_snode *n = s->node0;
    if (!short_at(knot(n, oc)))
        return false;
    for (int i = 0; i < spans(s, oc); ++i) {
        ks_snode *m = along(n, oc);
        if (!m)
            break;
        const double xa = knot(n, oc), xb = knot(m, oc);
        if (xb > xa)
            for (int k = 1; k <= mo; ++k)
                if (!short_at(xa + k * (xb - xa) / mo))
                    return false;
        n = m;
    }
    return true;
}

// The spans of s along d from node index `from` on, count of them, as a new
// surface clamped to [lo, hi].
ks_surface *part(ks_surface *s, int d, int from, int count, double lo, double hi)
{
    if (count < 1)
        return nullptr;
    s->node = step(s->node0, d, from);
    ks_surface *p = d ? ks_srf_sub_copy(s->nu, count, s) : ks_srf_sub_copy(count, s->nv, s);
    s->node = s->node0;
    if (!p)
        return nullptr;
    if (d)
        ks_srf_knmev(lo, hi, p);
    else
        ks_srf_knmeu(lo, hi, p);
    return p;
}

// Copies the control row at along-index i of src onto row j of dst.
void copy_row(ks_surface *src, int i, ks_surface *dst, int j, int d)
{
    const size_t bytes = static_cast<size_t>(KS_SRF_DIMH(src)) * sizeof(double);
    ks_snode *a = step(src->node0, d, i), *b = step(dst->node0, d, j);
    for (; a && b; a = across(a, d), b = across(b, d))
        std::memcpy(b->Pw, a->Pw, bytes);
}

int control_rows(const ks_surface *s, int d) { return spans(s, d) + degree(s, d); }

bool shift_to(ks_surface *s, int d, double start)
{
    return (d ? ks_srf_re_par_v(start, s) : ks_srf_re_par_u(start, s)) != 0;
}

// Removes row r (between distinct knots kn[r] and kn[r + 1]) of s; the new
// surface, and in *pos the row the scan goes on from.
ks_surface *remove_row(ks_surface *s, int d, const double *kn, int nk, int r, int *pos)
{
    const double a = kn[r], b = kn[r + 1];
    const double start = kn[0], end = kn[nk - 1];
    int fa, la, fb, lb;
    knot_run(s, d, a, &fa, &la);
    knot_run(s, d, b, &fb, &lb);
    const int S = spans(s, d);
    ks_surface *before = r > 0 ? part(s, d, 0, fa, start, a) : nullptr;
    ks_surface *after = r + 2 < nk ? part(s, d, lb, S - lb, b, end) : nullptr;
    if ((r > 0 && !before) || (r + 2 < nk && !after) || (after && !shift_to(after, d, a))) {
        ks_db_srf(&before);
        ks_db_srf(&after);
        return nullptr;
    }
    if (!before) {
        // The first row: the start boundary is the input's.
        copy_row(s, 0, after, 0, d);
        *pos = 0;
        return after;
    }
    if (!after) {
        // The last row: the end boundary is the input's.
        copy_row(s, control_rows(s, d) - 1, before, control_rows(before, d) - 1, d);
        *pos = nk - 2;
        return before;
    }
    // A middle row: both parts meet at a point of the segment from J (next
    // to last of the first) to I (second of the second), placed by the
    // lengths of the two end legs, so the three stay collinear.
    const int dimh = KS_SRF_DIMH(s);
    ks_snode *L = step(before->node0, d, control_rows(before, d) - 1);
    ks_snode *J = step(before->node0, d, control_rows(before, d) - 2);
    ks_snode *F = after->node0;
    ks_snode *I = along(after->node0, d);
    for (; L && J && F && I; L = across(L, d), J = across(J, d), F = across(F, d), I = across(I, d)) {
        double d1 = 0.0, d2 = 0.0;
        for (int k = 0; k < 3; ++k) {
            d1 += (L->Pw[k] - J->Pw[k]) * (L->Pw[k] - J->Pw[k]);
            d2 += (I->Pw[k] - F->Pw[k]) * (I->Pw[k] - F->Pw[k]);
        }
        d1 = std::sqrt(d1);
        d2 = std::sqrt(d2);
        const double f = d1 + d2 > 0.0 ? d1 / (d1 + d2) : 0.0;
        for (int k = 0; k < dimh; ++k) {
            const double x = J->Pw[k] + f * (I->Pw[k] - J->Pw[k]);
            L->Pw[k] = x;
            F->Pw[k] = x;
        }
    }
    if (d)
        ks_srf_mrg_v(before, &after);
    else
        ks_srf_mrg_u(before, &after);
    if (after) {
        ks_db_srf(&before);
        ks_db_srf(&after);
        return nullptr;
    }
    *pos = r;
    return before;
}

// One scan of direction d over s: the last surface made (null when none)
// and the scan's status; *failed when a removal could not be made.
ks_surface *scan(ks_surface *input, int d, double tol, int *status, bool *failed)
{
    ks_surface *cur = input;
    int pos = 0;
    *status = 0;
    for (;;) {
        const size_t room = static_cast<size_t>(spans(cur, d)) + 1;
        double *kn = static_cast<double *>(ks_al_mem(room * sizeof(double)));
        if (!kn) {
            *failed = true;
            break;
        }
        const int nk = distinct_knots(cur, d, kn);
        int found = -1;
        for (int r = pos; r + 1 < nk; ++r)
            if (micro_row(cur, d, kn[r], kn[r + 1], tol)) {
                found = r;
                break;
            }
        ks_surface *next = nullptr;
        bool single = false;
        if (found >= 0) {
            single = spans(cur, d) == 1 || nk == 2;
            if (!single) {
                next = remove_row(cur, d, kn, nk, found, &pos);
                if (!next)
                    *failed = true;
            }
        }
        void *mem = kn;
        ks_dal_mem(&mem, room * sizeof(double));
        if (found < 0) {
            *status = 0;
            break;
        }
        if (single || !next) {
            if (single)
                *status = 2;
            if (cur != input)
                ks_db_srf(&cur);
            return nullptr;
        }
        if (cur != input)
            ks_db_srf(&cur);
        cur = next;
        *status = 1;
        if (found == nk - 2)
            break;
    }
    if (*failed) {
        if (cur != input)
            ks_db_srf(&cur);
        return nullptr;
    }
    return cur != input ? cur : nullptr;
}

} // namespace

extern "C" ks_surface *as_srf_rm_micro_rows(ks_surface *srf, double tol, int *status)
{
    int dummy = 0;
    int *st = status ? status : &dummy;
    *st = -1;
    if (!srf || srf->id != KS_SURFACE_ID || !srf->node0 || !srf->noden || srf->dim != 3 ||
        !(tol >= 0.0) || !std::isfinite(tol))
        return nullptr;
    ks_mem::RefusalWatch watch;
    ks_srf_mek(srf, 0, 0);
    bool failed = false;
    int sv = 0;
    ks_surface *res = scan(srf, 1, tol, &sv, &failed);
    int su = sv;
    if (!failed && sv != 2) {
        ks_surface *base = res ? res : srf;
        ks_surface *ures = scan(base, 0, tol, &su, &failed);
        if (ures) {
            ks_db_srf(&res);
            res = ures;
        } else if (su == 2) {
            ks_db_srf(&res);
        }
    }
    if (failed || watch.refused()) {
        ks_db_srf(&res);
        *st = -1;
        return nullptr;
    }
    *st = su;
    return res;
}
