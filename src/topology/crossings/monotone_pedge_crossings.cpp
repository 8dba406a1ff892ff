// Crossings of axis-parallel lines with monotone pedge splines.
#include "topology/crossings/monotone_pedge_crossings.h"
#include "topology/crossings/monotone_pedge_crossings_internal.h"

#include <cmath>

#include "eval/span_conversion.h"
#include "eval/curve_eval.h"
#include "numerics/roots.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

constexpr int kRayRoutine = 7770;
constexpr int kSideRoutine = 6004;
constexpr int kMaxBezDegree = 50;

// How a failure is told: through the error hook (with routine and kind) or
// by the flag alone.
struct Report {
    int routine; // 0: flag only
    int kind;
};

int fail(const Report &rep, int location, int *flag)
{
    if (rep.routine) {
        int code = location;
        ks_error(rep.routine, location, rep.kind, 2, &code);
    }
    *flag = location;
    return 0;
}

// Euclidean point (x, y) and weight of a node's control point.
void node_point(const ks_spline *bs, const ks_cnode *nd, double P[2], double *w)
{
    const double *Pw = nd->Pw;
    double wt = 1.0;
    if (bs->rat)
        wt = Pw[bs->dim];
    if (bs->rat < 0 && wt != 0.0) {
        P[0] = Pw[0] / wt;
        P[1] = Pw[1] / wt;
    } else {
        P[0] = Pw[0];
        P[1] = Pw[1];
    }
    if (w)
        *w = wt;
}

const ks_cnode *last_cp_node(const ks_spline *bs)
{
    const ks_cnode *nd = bs->noden;
    while (nd && nd->next && nd->next->Pw)
        nd = nd->next;
    return nd;
}

bool valid_spline(const ks_spline *bs)
{
    return bs && bs->dim == 2 && bs->m >= 1 && bs->node0 && bs->node0->Pw && bs->noden &&
           bs->node0->t && bs->noden->t;
}

// Homogeneous blend (a * PA + b * PB) / (a + b) of two control points, given
// back as a Euclidean point with its weight.
void blend(const ks_spline *bs, const ks_cnode *A, double a, const ks_cnode *B, double b,
           double P[2], double *w)
{
    double PA[2], PB[2], wa, wb;
    node_point(bs, A, PA, &wa);
    node_point(bs, B, PB, &wb);
    const double s = a + b;
    const double wt = (a * wa + b * wb) / s;
    for (int k = 0; k < 2; ++k)
        P[k] = (a * wa * PA[k] + b * wb * PB[k]) / s / wt;
    *w = wt;
}

// The quadratic span whose middle Bezier point is the control point of node
// nb: end points A (at ta) and E (at tc) with their weights.  False when a
// node needed is missing.
struct QuadSpan {
    double A[2], B[2], E[2];
    double wa, wb, we;
    double ta, tc;
};

bool quad_span(const ks_spline *bs, const ks_cnode *nb, QuadSpan *q)
{
    if (!nb || !nb->Pw || !nb->prev || !nb->prev->Pw || !nb->prev->prev || !nb->t ||
        !nb->prev->t || !nb->prev->prev->t || !nb->next || !nb->next->Pw || !nb->next->t)
        return false;
    const ks_cnode *pa = nb->prev;
    const ks_cnode *nn = nb->next;
    const double uj = *pa->prev->t;
    q->ta = *pa->t;
    q->tc = *nb->t;
    const double u3 = *nn->t;
    node_point(bs, nb, q->B, &q->wb);
    if (q->ta == q->tc) {
        q->A[0] = q->B[0];
        q->A[1] = q->B[1];
        q->wa = q->wb;
    } else if (uj == q->ta) {
        node_point(bs, pa, q->A, &q->wa);
    } else {
        blend(bs, pa, q->tc - q->ta, nb, q->ta - uj, q->A, &q->wa);
    }
    if (u3 == q->tc)
        node_point(bs, nn, q->E, &q->we);
    else if (q->ta == q->tc) {
        q->E[0] = q->B[0];
        q->E[1] = q->B[1];
        q->we = q->wb;
    } else
        blend(bs, nb, u3 - q->tc, nn, q->tc - q->ta, q->E, &q->we);
    return true;
}

// Solves the quadratic span for the line x[k] = x; s in [0, 1] mapped to t.
void quad_solve(const QuadSpan &q, int k, double x, bool incr, double w, double *y, double *t)
{
    const int o = 1 - k;
    const double al = (q.A[k] - x) * q.wa;
    const double be = (q.B[k] - x) * q.wb;
    const double ga = (q.E[k] - x) * q.we;
    const double a = al - 2.0 * be + ga;
    double s;
    if (std::fabs(a) < w) {
        s = al / (al - ga);
    } else {
        double disc = be * be - al * ga;
        if (disc < 0.0)
            disc = 0.0;
        const double r = std::sqrt(disc);
        const double qq = incr ? al - be + r : al - be - r;
        s = qq / a;
        if (std::fabs(a) < 1.0)
            s = ((s - 1.0) * qq + al) / (al - ga);
    }
    const double s1 = 1.0 - s;
    const double b0 = q.wa * s1 * s1, b1 = 2.0 * q.wb * s * s1, b2 = q.we * s * s;
    *y = (b0 * q.A[o] + b1 * q.B[o] + b2 * q.E[o]) / (b0 + b1 + b2);
    *t = q.ta + (q.tc - q.ta) * s;
}

// Span code of x against a span with end coordinates xs, xe.
int span_code(double x, double xs, double xe, bool incr, double w)
{
    if (incr) {
        if (x < xs - w)
            return -2;
        if (x < xs + w)
            return -1;
        if (x > xe + w)
            return 2;
        if (x > xe - w)
            return 1;
        return 0;
    }
    if (x > xs + w)
        return -2;
    if (x > xs - w)
        return -1;
    if (x < xe - w)
        return 2;
    if (x < xe + w)
        return 1;
    return 0;
}

// The previous / next span start node of non-zero length, or null.
const ks_cnode *prev_span(const ks_spline *bs, const ks_cnode *s)
{
    while (s != bs->node0) {
        s = s->prev;
        if (*s->t != *s->next->t)
            return s;
    }
    return nullptr;
}

const ks_cnode *next_span(const ks_spline *bs, const ks_cnode *s)
{
    for (s = s->next; s && s != bs->noden; s = s->next)
        if (*s->t != *s->next->t)
            return s;
    return nullptr;
}

// The crossing of the line x[k] = x with the spline: 1 with the other
// coordinate *y and the parameter *t; 0 when it does not reach the line or
// on failure (*flag 1, 2 or 3, reported as rep says).
int locate(int k, double x, ks_spline *bs, double w, const Report &rep, double *y, double *t,
           int *flag)
{
    *flag = 0;
    if (!valid_spline(bs) || !std::isfinite(x))
        return 0;
    const int o = 1 - k;
    const ks_cnode *first = bs->node0;
    const ks_cnode *last = last_cp_node(bs);
    double P0[2], P1[2];
    node_point(bs, first, P0, nullptr);
    node_point(bs, last, P1, nullptr);
    const bool incr = P1[k] > P0[k];
    // Before the start of the polygon the line misses the spline; a
    // degree-1 spline is still checked for a first segment running along
    // the line's direction, which can meet no line at all and is told.
    const bool before = incr ? x < P0[k] - w : x > P0[k] + w;
    if (before && bs->m != 1)
        return 0;
    if (first == last)
        return 0;
    const ks_cnode *nd = first->next;
    double Pc[2];
    for (; nd && nd->Pw; nd = nd->next) {
        node_point(bs, nd, Pc, nullptr);
        if (incr ? x <= Pc[k] : x >= Pc[k])
            break;
    }
    if (!nd || !nd->Pw) {
        // At the last point within w: that end.
        if (std::fabs(P1[k] - x) <= w) {
            *y = P1[o];
            *t = *bs->noden->t;
            return 1;
        }
        return 0;
    }
    if (bs->m == 1) {
        double Pp[2], wp, wc;
        node_point(bs, nd->prev, Pp, &wp);
        node_point(bs, nd, Pc, &wc);
        if (std::fabs(Pc[k] - x) <= w) {
            *y = Pc[o];
            *t = *nd->t;
            return 1;
        }
        if (std::fabs(Pc[k] - Pp[k]) <= w)
            return fail(rep, 2, flag);
        if (before)
            return 0;
        const double al = (Pp[k] - x) * wp, ga = (Pc[k] - x) * wc;
        const double s = al / (al - ga);
        const double b0 = wp * (1.0 - s), b1 = wc * s;
        *y = (b0 * Pp[o] + b1 * Pc[o]) / (b0 + b1);
        *t = *nd->prev->t + (*nd->t - *nd->prev->t) * s;
        return 1;
    }
    if (bs->m == 2) {
        QuadSpan q;
        // The span ending at the last control point's knot has A = B: the
        // span whose middle point is the one before is then the one to solve.
        const bool have = quad_span(bs, nd, &q);
        if (!have && nd->next) // a missing knot node inside the chain
            return fail(rep, 1, flag);
        if (have && std::fabs(q.A[k] - x) <= w) {
            *y = q.A[o];
            *t = q.ta;
            return 1;
        }
        if (have && (incr ? x > q.A[k] : x < q.A[k])) {
            quad_solve(q, k, x, incr, w, y, t);
            return 1;
        }
        if (!quad_span(bs, nd->prev, &q))
            return fail(rep, 1, flag);
        if (std::fabs(q.E[k] - x) <= w) {
            *y = q.E[o];
            *t = q.tc;
            return 1;
        }
        quad_solve(q, k, x, incr, w, y, t);
        return 1;
    }
    // Degree 3 and more: walk the spans from the one before the located
    // control point's node.
    const ks_cnode *s = bs->noden->prev;
    for (const ks_cnode *c = bs->node0; c && c != bs->noden; c = c->next)
        if (c == nd->prev) {
            s = c;
            break;
        }
    while (s != bs->node0 && *s->t == *s->next->t)
        s = s->prev;
    if (*s->t == *s->next->t) {
        const ks_cnode *n2 = next_span(bs, s);
        if (!n2)
            return 0;
        s = n2;
    }
    int last_dir = 0, changes = 0;
    for (;;) {
        ks_spline *sb = bs;
        sb->node = const_cast<ks_cnode *>(s);
        const double ts = *s->t, te = *s->next->t;
        double Ps[2], Pe[2];
        if (ks_eval_span_0(ts, sb, Ps) != 0 || ks_eval_span_0(te, sb, Pe) != 0)
            return fail(rep, 2, flag);
        const int c = span_code(x, Ps[k], Pe[k], incr, w);
        if (c == -2 || c == 2) {
            const int dir = c < 0 ? -1 : 1;
            if (last_dir != 0 && dir != last_dir && ++changes >= 3) {
                *flag = 3;
                return 0;
            }
            last_dir = dir;
            s = dir < 0 ? prev_span(bs, s) : next_span(bs, s);
            if (!s)
                return 0;
            continue;
        }
        if (c == -1) {
            *y = Ps[o];
            *t = ts;
            return 1;
        }
        if (c == 1) {
            *y = Pe[o];
            *t = te;
            return 1;
        }
        const int m = bs->m;
        if (m > kMaxBezDegree)
            return fail(rep, 2, flag);
        const int dh = bs->rat ? 3 : 2;
        double pts[(kMaxBezDegree + 1) * 3];
        if (ks_bs_sp_to_Bez_ary(sb, pts, 0) != 0)
            return fail(rep, 2, flag);
        double b[kMaxBezDegree + 1], roots[kMaxBezDegree + 1];
        for (int i = 0; i <= m; ++i) {
            const double *p = pts + i * dh;
            const double wt = bs->rat ? p[2] : 1.0;
            // Storage form of rat 1 is Euclidean; of rat -1 weighted.
            b[i] = bs->rat < 0 ? p[k] - x * wt : (p[k] - x) * wt;
        }
        const int nr = ks_Bez_zero(b, m, 0.0, 1, 1.0, 1, roots);
        if (nr != 1)
            return fail(rep, 2, flag);
        *t = ts + (te - ts) * roots[0];
        sb->node = const_cast<ks_cnode *>(s);
        double P[2];
        if (ks_eval_span_0(*t, sb, P) != 0)
            return fail(rep, 2, flag);
        *y = P[o];
        return 1;
    }
}

} // namespace

namespace ks {

bool bs_end_points(const ks_spline *bs, double P0[2], double P1[2])
{
    if (!valid_spline(bs))
        return false;
    node_point(bs, bs->node0, P0, nullptr);
    node_point(bs, last_cp_node(bs), P1, nullptr);
    return true;
}

int x_bs_ray_side(double u, double v, ks_spline *bs, int *flag)
{
    int f = 0;
    double y = 0.0, t = 0.0;
    const int r = locate(0, u, bs, KS_tol_knot, Report{kSideRoutine, KS_ERR_KIND_910}, &y, &t, &f);
    if (flag)
        *flag = f;
    if (!r)
        return 0;
    if (y - v > KS_tol_knot)
        return 1;
    if (y - v >= -KS_tol_knot)
        return -1;
    return 0;
}

} // namespace ks

extern "C" {

int ks_x_bs_rayu_v(double u, ks_spline *bs, double *v, double *t, int *flag)
{
    int f = 0;
    double y = 0.0, tt = 0.0;
    const double w = KS_tol_mach10 * std::fmax(1.0, std::fabs(u));
    const int r = locate(0, u, bs, w, Report{kRayRoutine, KS_ERR_KIND_FAIL}, &y, &tt, &f);
    if (flag)
        *flag = f;
    if (r) {
        if (v)
            *v = y;
        if (t)
            *t = tt;
    }
    return r;
}

int ks_x_bs_rayv_u(double v, ks_spline *bs, double *u, double *t, int *flag)
{
    int f = 0;
    double y = 0.0, tt = 0.0;
    const double w = KS_tol_mach10 * std::fmax(1.0, std::fabs(v));
    const int r = locate(1, v, bs, w, Report{0, 0}, &y, &tt, &f);
    if (flag)
        *flag = f;
    if (r) {
        if (u)
            *u = y;
        if (t)
            *t = tt;
    }
    return r;
}

} // extern "C"
