#include "curve/fitting/cubic_interpolation.h"

#include <cmath>
#include <cstdint>

#include "numerics/linear_solvers.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

// A denominator too small to divide by (NaN included) is taken as 1 and
// recorded under code.
double denominator(double d, int code, int *err)
{
    if (std::fabs(d) >= KS_tol_mach)
        return d;
    *err = code;
    return 1.0;
}

inline double knot(const ks_cnode *node) { return *node->t; }

// V = d A + (1 - d) B.
void blend(double *V, double d, const double *A, const double *B, int dim)
{
    for (int k = 0; k < dim; ++k)
        V[k] = d * A[k] + (1.0 - d) * B[k];
}

// The weight d of a natural end: the neighbour V of the end control point E
// goes to d E + (1 - d) I, I the control point beyond V, which makes the
// second derivative vanish at that end; d = far/(near + far) with near the
// knot gap of the end span and far that of the two end spans.
double natural_weight(double near_gap, double far_gap, int *err)
{
    int code = 0;
    const double o = denominator(near_gap + far_gap, 1, &code);
    if (code && !*err)
        *err = 1;
    return far_gap / o;
}

// The three scratch arrays of the interpolation system, all or none.
struct tri_arrays {
    int n;
    double *sub = nullptr, *diag = nullptr, *sup = nullptr;
    explicit tri_arrays(int count) : n(count)
    {
        // Counts are checked in 64 bits before any allocation.
        if (static_cast<std::uint64_t>(count) > SIZE_MAX / sizeof(double))
            return;
        sub = ks_al_dbl(n);
        diag = sub ? ks_al_dbl(n) : nullptr;
        sup = diag ? ks_al_dbl(n) : nullptr;
    }
    ~tri_arrays()
    {
        if (sup)
            ks_dal_dbl(&sup, n);
        if (diag)
            ks_dal_dbl(&diag, n);
        if (sub)
            ks_dal_dbl(&sub, n);
    }
    tri_arrays(const tri_arrays &) = delete;
    tri_arrays &operator=(const tri_arrays &) = delete;
    bool ok() const { return sup != nullptr; }
};

} // namespace

extern "C" {

void ks_set_lin_coef(ks_spline *bs, int n, ks_cpoint *pts)
{
    if (!bs || n <= 0)
        return;
    const int dim = bs->dim;
    ks_cnode *node = bs->node;
    ks_cpoint *cell = pts;
    for (int i = 0; i < n && node && cell; ++i) {
        for (int k = 0; k < dim; ++k)
            node->Pw[k] = cell->P[k];
        node = node->next;
        cell = cell->next;
    }
}

void ks_set_cub_end_coef_soe(ks_spline *bs, const double *P0, const double *T0, const double *P1,
                             const double *T1, int type)
{
    if (!bs)
        return;
    const int dim = bs->dim;
    ks_cnode *first = bs->node0, *second = first->next;
    ks_cnode *end = bs->noden, *before_last = end->next, *last = before_last->next;

    const bool start_tangent = type == 1 || type == 3;
    const double s0 = start_tangent ? (knot(second) - knot(first)) / 3.0 : 0.0;
    for (int k = 0; k < dim; ++k) {
        first->Pw[k] = P0[k];
        second->Pw[k] = start_tangent ? P0[k] + s0 * T0[k] : P0[k];
    }
    const bool end_tangent = type == 2 || type == 3;
    const double s1 = end_tangent ? (knot(end) - knot(end->prev)) / 3.0 : 0.0;
    for (int k = 0; k < dim; ++k) {
        last->Pw[k] = P1[k];
        before_last->Pw[k] = end_tangent ? P1[k] - s1 * T1[k] : P1[k];
    }
}

void ks_set_cub_end_coef(ks_spline *bs, const double *P0, const double *T0, const double *P1,
                         const double *T1)
{
    ks_set_cub_end_coef_soe(bs, P0, T0, P1, T1, 3);
}

void ks_set_tri_diag_soe(int n, ks_cnode *node, double *sub, double *diag, double *sup, int end0,
                         int end1, int *err)
{
    *err = 0;
    if (n <= 0 || !node)
        return;
    ks_cnode *c = node;
    for (int i = 0; i < n; ++i, c = c->next) {
        // The knots u(i - 1) .. u(i + 3) around row i's knot u(i + 1).
        const double um = knot(c->prev), u0 = knot(c), u1 = knot(c->next);
        const double u2 = knot(c->next->next), u3 = knot(c->next->next->next);
        const double l = denominator((u2 - um) * (u2 - u0), 1, err);
        const double m = denominator((u3 - u0) * (u2 - u0), 2, err);
        sub[i] = (u2 - u1) * (u2 - u1) / l;
        diag[i] = (u3 - u1) * (u1 - u0) / m + (u1 - um) * (u2 - u1) / l;
        sup[i] = (u1 - u0) * (u1 - u0) / m;
        // A natural end: the neighbour of the end control point is a blend
        // of the end point and the next one, folded into this row.
        if (i == 0 && end0 == 3) {
            const double o = denominator((u1 - u0) + (u2 - u0), 3, err);
            diag[0] += (u1 - u0) * sub[0] / o;
            sub[0] = (u2 - u0) * sub[0] / o;
        }
        if (i == n - 1 && end1 == 3) {
            const double o = denominator((u2 - u0) + (u2 - u1), 4, err);
            diag[i] += (u2 - u1) * sup[i] / o;
            sup[i] = (u2 - u0) * sup[i] / o;
        }
    }
}

void ks_set_tri_diag(int n, ks_cnode *node, double *sub, double *diag, double *sup, int *err)
{
    ks_set_tri_diag_soe(n, node, sub, diag, sup, 1, 1, err);
}

void ks_set_cub_int_coef_soe(ks_spline *bs, int n, ks_cpoint *pts, int end0, int end1, int *err)
{
    *err = 0;
    if (!bs)
        return;
    const int dim = bs->dim;
    ks_cnode *N = bs->node ? bs->node : bs->node0;
    ks_cnode *N1 = N->next, *N2 = N1->next;

    if (n > 0) {
        tri_arrays a(n);
        if (!a.ok()) {
            *err = 1;
            return;
        }
        int code = 0;
        ks_set_tri_diag_soe(n, N, a.sub, a.diag, a.sup, end0, end1, &code);
        if (code)
            *err = 1;
        if (n == 1) {
            const double *Q = pts->P, *A = N1->Pw, *B = N2->next->Pw;
            int solve = 0;
            const double p = denominator(a.diag[0], 2, &solve);
            if (solve)
                *err = 2;
            for (int k = 0; k < dim; ++k)
                N2->Pw[k] = (Q[k] - a.sub[0] * A[k] - a.sup[0] * B[k]) / p;
        } else {
            // Right-hand sides into the free nodes, the known neighbours of
            // the first and the last moved across.
            ks_cnode *c = N2;
            ks_cpoint *q = pts;
            for (int i = 0; i < n; ++i, c = c->next, q = q->next) {
                for (int k = 0; k < dim; ++k)
                    c->Pw[k] = q->P[k];
                if (i == 0)
                    for (int k = 0; k < dim; ++k)
                        c->Pw[k] -= a.sub[0] * N1->Pw[k];
                if (i == n - 1)
                    for (int k = 0; k < dim; ++k)
                        c->Pw[k] -= a.sup[n - 1] * c->next->Pw[k];
            }
            int solve = 0;
            ks_slv_tri_diag_cn(n, a.sub, a.diag, a.sup, N2, dim, &solve);
            if (solve)
                *err = 2;
        }
    }
    ks_cnode *E = bs->noden;
    double d0 = 0.0, d1 = 0.0;
    if (end0 == 3) {
        const double u0 = knot(N), u1 = knot(N1), u2 = knot(N2);
        d0 = natural_weight(u1 - u0, u2 - u0, err);
    }
    if (end1 == 3) {
        const double uE = knot(E), uE1 = knot(E->prev), uE2 = knot(E->prev->prev);
        d1 = natural_weight(uE - uE1, uE - uE2, err);
    }
    double *V0 = N1->Pw, *V1 = E->next->Pw;
    if (end0 == 3 && end1 == 3 && N2 == E->next) {
        // A single span: the two moved control points lie beyond each other,
        // so both conditions are met together:
        // V0 = d0 P0 + (1 - d0) V1 and V1 = d1 P3 + (1 - d1) V0.
        int code = 0;
        const double q = denominator(d0 + d1 - d0 * d1, 1, &code);
        if (code && !*err)
            *err = 1;
        const double *P0 = N->Pw, *P3 = E->next->next->Pw;
        for (int k = 0; k < dim; ++k) {
            V0[k] = (d0 * P0[k] + (1.0 - d0) * d1 * P3[k]) / q;
            V1[k] = d1 * P3[k] + (1.0 - d1) * V0[k];
        }
        return;
    }
    if (end0 == 3)
        blend(V0, d0, N->Pw, N2->Pw, dim);
    if (end1 == 3)
        blend(V1, d1, E->next->next->Pw, E->Pw, dim);
}

} // extern "C"
