#include "curve/editing/point_direction_edit.h"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "curve/conics/lines_circles.h"
#include "eval/span_conversion.h"
#include "curve/records/spline_records.h"
#include "eval/knot_chain_internal.h"
#include "eval/knot_insertion.h"
#include "eval/span_location.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "object/model/attributes.h"
#include "core/tolerance.h"

namespace {

// Largest dimension the edit works in (fixed scratch vectors).
constexpr int kMaxDim = 16;
// Largest degree whose inflections are sought (fixed polynomial buffers).
constexpr int kMaxInflecDegree = 20;
constexpr int kPolyCap = 3 * kMaxInflecDegree;

bool finite_all(const double *v, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

double dist(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// The Euclidean point of a stored control point.
void read_point(const ks_spline *bs, const double *Pw, double *X)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        X[i] = Pw[i] / w;
}

// Writes the Euclidean point X into a stored control point, keeping its weight.
void write_point(const ks_spline *bs, double *Pw, const double *X)
{
    const double w = bs->rat == -1 ? Pw[bs->dim] : 1.0;
    for (int i = 0; i < bs->dim; ++i)
        Pw[i] = X[i] * w;
}

ks_cnode *chain_start(ks_cnode *c)
{
    while (c && c->prev)
        c = c->prev;
    return c;
}

// Nodes sharing the knot double of c.
int run_length(const ks_cnode *c)
{
    int k = 1;
    for (const ks_cnode *p = c->prev; p && p->t == c->t; p = p->prev)
        ++k;
    for (const ks_cnode *p = c->next; p && p->t == c->t; p = p->next)
        ++k;
    return k;
}

// The last node of the run of knots within KS_tol_knot of t; its run length
// goes to *mult.  Null when no knot is that close.
ks_cnode *run_end(const ks_spline *bs, double t, int *mult)
{
    ks_cnode *c = chain_start(bs->node0);
    for (; c; c = c->next)
        if (c->t && std::fabs(*c->t - t) <= KS_tol_knot)
            break;
    if (!c)
        return nullptr;
    int k = 1;
    while (c->next && c->next->t && std::fabs(*c->next->t - t) <= KS_tol_knot) {
        c = c->next;
        ++k;
    }
    *mult = k;
    return c;
}

ks_cnode *step(ks_cnode *c, int k)
{
    for (; c && k > 0; --k)
        c = c->next;
    for (; c && k < 0; ++k)
        c = c->prev;
    return c;
}

struct Edit {
    ks_spline *bs; // the copy being edited
    int kind;
    double t;
    int m, dim;
    const double *P;
    double O[kMaxDim]; // the old point of K
};

// The node whose control point lies on the curve at t.
ks_cnode *node_K(const Edit &ed)
{
    if (ed.kind == 1)
        return ed.bs->node0;
    if (ed.kind == 2)
        return ks_f_bs_cnd_k(ed.bs);
    int mult = 0;
    ks_cnode *K = run_end(ed.bs, ed.t, &mult);
    return K && mult >= ed.m ? K : nullptr;
}

// The node beyond the run of t on side dir (+1 outgoing, -1 incoming).
ks_cnode *node_beyond(const Edit &ed, ks_cnode *K, int dir)
{
    return dir > 0 ? K->next : step(K, -ed.m);
}

bool strictly_inside(const ks_spline *bs, double x)
{
    return x > *bs->node0->t + KS_tol_knot && x < *bs->noden->t - KS_tol_knot;
}

// Length of the two new legs when the first one ends at P + x D.
double legs(const Edit &ed, const double *D, const double *C2, double x)
{
    double Q[kMaxDim];
    for (int i = 0; i < ed.dim; ++i)
        Q[i] = ed.P[i] + x * D[i];
    return dist(Q, C2, ed.dim) + x;
}

// The distance along D of the new first control point by the ratio rule.
double general_rule(const Edit &ed, const double *D, const double *C1, const double *C2)
{
    const int dim = ed.dim;
    const double e = dist(C1, ed.O, dim);
    const double next_leg = dist(C2, C1, dim);
    double C2P[kMaxDim];
    for (int i = 0; i < dim; ++i)
        C2P[i] = C2[i] - ed.P[i];
    const double l = dot(C2P, C2P, dim);
    const double s = dot(D, C2P, dim);
    // A degenerate old leg carries no ratio: a third of the way to the next
    // point gives the direction a handle of the usual Bezier size.
    if (e <= KS_tol_dist)
        return std::sqrt(l) / 3.0;
    const double q = next_leg / e;
    const double r = 1.0 - q * q;
    double cand[2];
    int nc = 0;
    if (std::fabs(r) > KS_tol_dist) {
        const double disc = 4.0 * s * s - 4.0 * r * l;
        if (disc < 0.0)
            return e;
        const double sq = std::sqrt(disc);
        const double x1 = (sq + 2.0 * s) / (2.0 * r);
        const double x2 = (2.0 * s - sq) / (2.0 * r);
        const bool big1 = x1 >= e / 4.0;
        const bool big2 = x2 >= e / 4.0;
        if (big1 != big2) {
            cand[nc++] = big1 ? x1 : x2;
        } else {
            cand[nc++] = x1;
            cand[nc++] = x2;
        }
    } else if (std::fabs(2.0 * s) > KS_tol_dist) {
        cand[nc++] = l / (2.0 * s);
    } else {
        return e;
    }
    // A leg of non-positive length would turn the direction round.
    int keep = 0;
    for (int i = 0; i < nc; ++i)
        if (cand[i] > 0.0)
            cand[keep++] = cand[i];
    nc = keep;
    if (nc == 0)
        return e;
    const double We = legs(ed, D, C2, e);
    const double W1 = legs(ed, D, C2, cand[0]);
    if (nc == 1)
        return We >= W1 ? cand[0] : e;
    const double W2 = legs(ed, D, C2, cand[1]);
    if (We < W1 && We < W2)
        return e;
    if (We <= W2)
        return std::fabs(We - W1) <= std::fabs(We - W2) ? cand[0] : e;
    return std::fabs(We - W1) >= std::fabs(We - W2) ? cand[1] : e;
}

// Places the first control point of one side along D (unit, pointing away
// from P).  False when memory runs out.
bool edit_side(Edit &ed, int dir, const double *D)
{
    ks_spline *bs = ed.bs;
    ks_cnode *K = node_K(ed);
    if (!K)
        return false;
    ks_cnode *B = node_beyond(ed, K, dir);
    if (!B || !B->t)
        return true;
    const double kb = *B->t;
    if (run_length(B) < 2 && strictly_inside(bs, kb)) {
        ks_bs_add_knot(kb, 2, bs, KS_tol_knot);
        K = node_K(ed);
        if (!K)
            return false;
        B = node_beyond(ed, K, dir);
        if (!B || run_length(B) < 2)
            return false; // refused memory
    }
    ks_cnode *N1 = dir > 0 ? K->next : K->prev;
    ks_cnode *N2 = N1 ? (dir > 0 ? N1->next : N1->prev) : nullptr;
    if (!N1 || !N1->Pw || !N2 || !N2->Pw)
        return true;
    const int dim = ed.dim;
    double C1[kMaxDim], C2[kMaxDim];
    read_point(bs, N1->Pw, C1);
    read_point(bs, N2->Pw, C2);
    if (ed.m == 2) {
        double U[kMaxDim];
        for (int i = 0; i < dim; ++i)
            U[i] = C1[i] - C2[i];
        const double len = std::sqrt(dot(U, U, dim));
        if (len <= KS_tol_mach)
            return true;
        const double e = dist(C1, ed.O, dim);
        if (e <= KS_tol_mach)
            return true;
        for (int i = 0; i < dim; ++i)
            U[i] /= len;
        double X[kMaxDim];
        if (ks_x_ray_ray(ed.P, D, C2, U, X, dim) == 1) {
            double XC2[kMaxDim], XP[kMaxDim];
            for (int i = 0; i < dim; ++i) {
                XC2[i] = X[i] - C2[i];
                XP[i] = X[i] - ed.P[i];
            }
            if (dot(XC2, U, dim) > len / 4.0 && dot(XP, D, dim) > e / 4.0) {
                write_point(bs, N1->Pw, X);
                return true;
            }
        }
        const double mid = 0.5 * (kb + ed.t);
        if (ks_bs_add_knot(mid, 1, bs, KS_tol_knot) != 1)
            return false;
        K = node_K(ed);
        if (!K)
            return false;
        N1 = dir > 0 ? K->next : K->prev;
        N2 = N1 ? (dir > 0 ? N1->next : N1->prev) : nullptr;
        if (!N1 || !N1->Pw || !N2 || !N2->Pw)
            return true;
        read_point(bs, N1->Pw, C1);
        read_point(bs, N2->Pw, C2);
    }
    const double x = general_rule(ed, D, C1, C2);
    double Q[kMaxDim];
    for (int i = 0; i < dim; ++i)
        Q[i] = ed.P[i] + x * D[i];
    write_point(bs, N1->Pw, Q);
    return true;
}

// Run of the end knot at the start (dir -1 from node0) or the end.
bool clamped_end(const ks_spline *bs, int kind)
{
    const ks_cnode *c = kind == 1 ? bs->node0 : bs->noden;
    return run_length(c) >= bs->m;
}

// Resolves kind and *t against the spline's domain; false when the edit
// cannot be made there.
bool resolve(const ks_spline *bs, int &kind, double &t)
{
    const double a = *bs->node0->t;
    const double b = *bs->noden->t;
    if (kind == 1) {
        t = a;
    } else if (kind == 2) {
        t = b;
    } else if (kind == 0) {
        if (t < a - KS_tol_knot || t > b + KS_tol_knot)
            return false;
        if (std::fabs(t - a) <= KS_tol_knot) {
            kind = 1;
            t = a;
        } else if (std::fabs(t - b) <= KS_tol_knot) {
            kind = 2;
            t = b;
        } else {
            int mult = 0;
            if (run_end(bs, t, &mult))
                t = *run_end(bs, t, &mult)->t;
        }
    } else {
        if (t < a || t > b)
            return false;
        if (t == a)
            kind = 1;
        else if (t == b)
            kind = 2;
    }
    if ((kind == 1 || kind == 2) && !clamped_end(bs, kind))
        return false;
    return true;
}

// The edited copy of bs, or null (bs untouched) when the edit cannot be made.
// Dout and Din are unit vectors (only the sides edited are read).
ks_spline *edited_copy(ks_spline *bs, int kind, double *t, const double *P, const double *Din,
                       const double *Dout)
{
    double tt = *t;
    if (!resolve(bs, kind, tt))
        return nullptr;
    ks_spline *c = ks_bs_copy(bs, nullptr, nullptr);
    if (!c)
        return nullptr;
    Edit ed;
    ed.bs = c;
    ed.kind = kind;
    ed.t = tt;
    ed.m = c->m;
    ed.dim = c->dim;
    ed.P = P;
    bool ok = true;
    if (kind != 1 && kind != 2) {
        ks_bs_add_knot(tt, ed.m, c, KS_tol_knot);
        int mult = 0;
        ks_cnode *K = run_end(c, tt, &mult);
        ok = K && mult >= ed.m;
        if (ok)
            ed.t = tt = *K->t;
    }
    ks_cnode *K = ok ? node_K(ed) : nullptr;
    ok = ok && K && K->Pw;
    if (ok) {
        read_point(c, K->Pw, ed.O);
        if (ed.m > 1) {
            double back[kMaxDim];
            for (int i = 0; i < ed.dim && Din; ++i)
                back[i] = -Din[i];
            if (kind != 2)
                ok = edit_side(ed, +1, Dout);
            if (ok && kind != 1)
                ok = edit_side(ed, -1, back);
        }
    }
    if (ok) {
        K = node_K(ed);
        ok = K && K->Pw;
        if (ok)
            write_point(c, K->Pw, P);
    }
    if (!ok) {
        ks_db_bs(&c);
        return nullptr;
    }
    ks::knots::mark_changed(c, true);
    c->node = c->node0;
    *t = tt;
    return c;
}

bool unit_copy(const double *D, double *U, int dim)
{
    if (!D || !finite_all(D, dim))
        return false;
    for (int i = 0; i < dim; ++i)
        U[i] = D[i];
    return ks_V_norm(U, dim) != 0;
}

bool spline_usable(const ks_spline *bs)
{
    return bs && bs->node0 && bs->noden && bs->node0->t && bs->noden->t && bs->m >= 1 &&
           bs->dim >= 1 && bs->dim <= kMaxDim;
}

// One stored polynomial operation result: c = a * b.
int poly_mul(const double *a, int na, const double *b, int nb, double *c)
{
    for (int k = 0; k <= na + nb; ++k)
        c[k] = 0.0;
    for (int i = 0; i <= na; ++i)
        for (int j = 0; j <= nb; ++j)
            c[i + j] += a[i] * b[j];
    return na + nb;
}

int poly_der(const double *a, int na, double *d)
{
    if (na == 0) {
        d[0] = 0.0;
        return 0;
    }
    for (int k = 1; k <= na; ++k)
        d[k - 1] = k * a[k];
    return na - 1;
}

double abs_sum(const double *a, int n)
{
    double s = 0.0;
    for (int k = 0; k <= n; ++k)
        s += std::fabs(a[k]);
    return s;
}

// Adds f * a (degree na) into acc (degree nacc, padded with zeros), and
// the absolute size of the term into *size.
void poly_acc(double *acc, const double *a, int na, double f, double *size)
{
    for (int k = 0; k <= na; ++k)
        acc[k] += f * a[k];
    *size += std::fabs(f) * abs_sum(a, na);
}

// The zeros in [0, 1] of the polynomial whose second derivative of V . c
// (V . c / w when rational) vanishes on the power-form span pw; their number,
// written into u.  0 when that function vanishes identically.
int inflections_of_span(const ks_spline *pw, const double *V, int rat, double *u)
{
    const int m = pw->m;
    const int dim = pw->dim;
    double f[kPolyCap + 2] = {0}, w[kPolyCap + 2] = {0};
    ks_cnode *c = pw->node0;
    for (int k = 0; k <= m; ++k, c = c->next) {
        f[k] = dot(V, c->Pw, dim);
        w[k] = rat ? c->Pw[dim] : 1.0;
    }
    double g[kPolyCap + 2] = {0};
    double size = 0.0;
    int deg;
    double f1[kPolyCap + 2], f2[kPolyCap + 2];
    const int n1 = poly_der(f, m, f1);
    const int n2 = poly_der(f1, n1, f2);
    if (!rat) {
        deg = n2;
        for (int k = 0; k <= deg; ++k)
            g[k] = f2[k];
        size = m * m * abs_sum(f, m);
    } else {
        double w1[kPolyCap + 2], w2[kPolyCap + 2], a[kPolyCap + 2], b[kPolyCap + 2];
        const int nw1 = poly_der(w, m, w1);
        const int nw2 = poly_der(w1, nw1, w2);
        deg = 3 * m;
        // w^2 f''
        int na = poly_mul(w, m, w, m, a);
        int nb = poly_mul(a, na, f2, n2, b);
        poly_acc(g, b, nb, 1.0, &size);
        // - w f w''
        na = poly_mul(w, m, f, m, a);
        nb = poly_mul(a, na, w2, nw2, b);
        poly_acc(g, b, nb, -1.0, &size);
        // - 2 w f' w'
        na = poly_mul(w, m, f1, n1, a);
        nb = poly_mul(a, na, w1, nw1, b);
        poly_acc(g, b, nb, -2.0, &size);
        // + 2 f w'^2
        na = poly_mul(w1, nw1, w1, nw1, a);
        nb = poly_mul(f, m, a, na, b);
        poly_acc(g, b, nb, 2.0, &size);
    }
    while (deg > 0 && g[deg] == 0.0)
        --deg;
    // Round-off of a function that vanishes identically (a straight piece)
    // must not be taken for zeros.
    if (abs_sum(g, deg) <= 1e-11 * size || deg < 1)
        return 0;
    const int nr = ks_ply_zero(g, deg, 0.0, 0, 1.0, 0, u);
    return nr > 0 ? nr : 0;
}

bool knot_near(const ks_spline *bs, double t)
{
    for (ks_cnode *c = chain_start(bs->node0); c; c = c->next)
        if (c->t && std::fabs(*c->t - t) <= KS_tol_knot)
            return true;
    return false;
}

} // namespace

extern "C" {

int ks_bs_mod_ptdir(ks_spline *bs, int kind, double *t, const double *P, const double *Din,
                    const double *Dout)
{
    if (!spline_usable(bs) || !t || !P || !std::isfinite(*t) || !finite_all(P, bs->dim))
        return -1;
    if (ks_get_form_bs(bs) == 2)
        return -1;
    const int dim = bs->dim;
    double ui[kMaxDim] = {0}, uo[kMaxDim] = {0};
    int k = kind;
    double tt = *t;
    if (!resolve(bs, k, tt))
        return -1;
    if (bs->m > 1) {
        if (k != 1 && !unit_copy(Din, ui, dim))
            return -1;
        if (k != 2 && !unit_copy(Dout, uo, dim))
            return -1;
    }
    ks_spline *c = edited_copy(bs, kind, t, P, ui, uo);
    if (!c)
        return -1;
    ks_bs_transfer(bs, &c);
    ks::knots::mark_changed(bs, true);
    return 0;
}

int ks_crv_mod_ptdir(ks_curve *crv, double *t, const double *P, const double *Din,
                     const double *Dout)
{
    if (!crv || !t || !P || !Din || !Dout || !crv->bs0 || crv->dim < 1 || crv->dim > kMaxDim)
        return -1;
    const int dim = crv->dim;
    if (!std::isfinite(*t) || !finite_all(P, dim) || !finite_all(Din, dim) ||
        !finite_all(Dout, dim))
        return -1;
    const int form = ks_get_form_crv(crv);
    if (form == 2 || form == -1)
        return 2;
    double ui[kMaxDim], uo[kMaxDim];
    for (int i = 0; i < dim; ++i) {
        ui[i] = Din[i];
        uo[i] = Dout[i];
    }
    if (!ks_V_norm(ui, dim) || !ks_V_norm(uo, dim))
        return 0;
    if (!ks_find_bs(*t, crv))
        return 1;
    ks_spline *S = crv->bs;
    if (!spline_usable(S))
        return -1;
    ks_spline *first = nullptr, *second = nullptr;
    int kind1 = 0, kind2 = 0;
    double tt = *t;
    const double a = *S->node0->t;
    const double b = *S->noden->t;
    if (std::fabs(tt - a) <= KS_tol_knot) {
        tt = a;
        if (S != crv->bs0) {
            first = S->prev;
            kind1 = 2;
            second = S;
            kind2 = 1;
        } else {
            first = S;
            kind1 = 1;
        }
    } else if (std::fabs(tt - b) <= KS_tol_knot) {
        tt = b;
        first = S;
        kind1 = 2;
        if (S->next != crv->bs0) {
            second = S->next;
            kind2 = 1;
        }
    } else {
        first = S;
        kind1 = 0;
    }
    if (!spline_usable(first) || (second && !spline_usable(second)))
        return -1;
    if (ks_get_form_bs(first) == 2 || (second && ks_get_form_bs(second) == 2))
        return -1;
    // Both splines are edited as copies and only put in place once both
    // edits succeeded, so a failure leaves the curve as it was.
    double t1 = tt, t2 = tt;
    ks_spline *c1 = edited_copy(first, kind1, &t1, P, ui, uo);
    if (!c1)
        return -1;
    ks_spline *c2 = nullptr;
    if (second) {
        c2 = edited_copy(second, kind2, &t2, P, ui, uo);
        if (!c2) {
            ks_db_bs(&c1);
            return -1;
        }
    }
    ks_bs_transfer(first, &c1);
    ks::knots::mark_changed(first, true);
    if (second) {
        ks_bs_transfer(second, &c2);
        ks::knots::mark_changed(second, true);
    }
    *t = t1;
    crv->form = -2;
    ks_set_box_crv(crv);
    return 0;
}

int ks_bs_dV_inflec(ks_spline *bs, const double *V)
{
    if (!spline_usable(bs) || !V || !finite_all(V, bs->dim) || bs->m > kMaxInflecDegree)
        return -1;
    const int m = bs->m;
    if (m < 2)
        return 0;
    const int per_span = 3 * m + 1;
    const int64_t count = static_cast<int64_t>(bs->n) * per_span;
    if (bs->n < 1 || count > INT32_MAX / static_cast<int64_t>(sizeof(double)))
        return bs->n < 1 ? 0 : -1;
    auto *roots = static_cast<double *>(ks_al_mem(sizeof(double) * static_cast<size_t>(count)));
    if (!roots)
        return -1;
    const size_t roots_size = sizeof(double) * static_cast<size_t>(count);
    ks_spline *pool = ks_Bez_get(m, bs->rat, 0, bs->dim);
    if (!pool) {
        ks_dal_mem(reinterpret_cast<void **>(&roots), roots_size);
        return -1;
    }
    ks_cnode *saved = bs->node;
    int nroots = 0;
    bool ok = true;
    for (ks_cnode *c = bs->node0; ok && c && c != bs->noden; c = c->next) {
        if (!c->next || !c->next->t || c->next->t == c->t || !(*c->next->t > *c->t))
            continue;
        const double t0 = *c->t;
        const double t1 = *c->next->t;
        bs->node = c;
        int err = 0;
        ks_spline *pw = ks_bs_sp_to_pow(bs, pool, &err);
        if (!pw) {
            ok = false;
            break;
        }
        double u[kPolyCap + 2];
        const int nu = inflections_of_span(pw, V, bs->rat != 0, u);
        for (int i = 0; i < nu && nroots < count; ++i) {
            if (u[i] < 0.0 || u[i] > 1.0)
                continue;
            roots[nroots++] = (1.0 - u[i]) * t0 + u[i] * t1;
        }
    }
    bs->node = saved;
    ks_Bez_ret(&pool);
    int inserted = 0;
    if (ok && nroots > 0) {
        ks_spline *cp = ks_bs_copy(bs, nullptr, nullptr);
        ok = cp != nullptr;
        for (int i = 0; ok && i < nroots; ++i) {
            const bool expect = strictly_inside(cp, roots[i]) && !knot_near(cp, roots[i]);
            const int r = ks_bs_add_kn(roots[i], 1, cp);
            if (expect && r != 1)
                ok = false;
            else
                inserted += r > 0 ? r : 0;
        }
        if (ok && inserted > 0) {
            cp->node = cp->node0;
            ks_bs_transfer(bs, &cp);
            ks::knots::mark_changed(bs, false);
        } else if (cp) {
            ks_db_bs(&cp);
        }
    }
    ks_dal_mem(reinterpret_cast<void **>(&roots), roots_size);
    return ok ? inserted : -1;
}

} // extern "C"
