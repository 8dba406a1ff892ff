#include "numerics/linear_solvers.h"

#include <cfloat>
#include <cmath>

#include "numerics/vector.h"
#include "object/core/hooks.h"
#include "object/core/tolerance.h"

namespace {

constexpr int kTriDiagCpRoutine = 9075;
constexpr int kCtriDiagCpRoutine = 9095;

// The right-hand side carried by a chain cell: knot nodes hold it in their
// control point, point cells in their coordinates.
inline double *vec(ks_cnode *cell) { return cell->Pw; }
inline double *vec(ks_cpoint *cell) { return cell->P; }

// True for a pivot too small to divide by (NaN included).
inline bool small_pivot(double p) { return !(std::fabs(p) >= KS_tol_mach); }

// The divisor actually used for a pivot: a small one is replaced by 1.
inline double usable_pivot(double p) { return small_pivot(p) ? 1.0 : p; }

// V += f W.
inline void add_scaled(double *V, double f, const double *W, int dim)
{
    for (int k = 0; k < dim; ++k)
        V[k] += f * W[k];
}

inline void divide(double *V, double p, int dim)
{
    for (int k = 0; k < dim; ++k)
        V[k] /= p;
}

// How a small pivot is met: the node-chain solvers replace it by 1, record
// the code and go on; the point-cell solvers report through the error hook
// under their routine id and stop.
struct pivot_policy {
    int routine; // 0 for the lenient solvers
    int *err;

    // The divisor to use for pivot p, or false when the solve must stop.
    bool take(double &p, int code) const
    {
        if (!small_pivot(p))
            return true;
        if (routine) {
            ks_error(routine, 1, KS_ERR_KIND_FAIL, 2, err);
            return false;
        }
        p = 1.0;
        *err = code;
        return true;
    }
};

template <class Cell>
void solve_tri_diag(int n, double *sub, double *diag, double *sup, Cell *cell, int dim,
                    const pivot_policy &policy)
{
    *policy.err = 0;
    if (n < 1)
        return;
    Cell *c = cell;
    for (int i = 0; i < n - 1; ++i) {
        double p = diag[i];
        if (!policy.take(p, 1))
            return;
        const double f = -sub[i + 1] / p;
        diag[i + 1] += f * sup[i];
        add_scaled(vec(c->next), f, vec(c), dim);
        c = c->next;
    }
    double p = diag[n - 1];
    if (!policy.take(p, 2))
        return;
    divide(vec(c), p, dim);
    // Every pivot met here was met in the forward sweep; a small one is
    // replaced by 1 again, so the result solves the system with that pivot
    // taken as 1 throughout.
    for (int i = n - 2; i >= 0; --i) {
        Cell *below = c;
        c = c->prev;
        double *V = vec(c);
        add_scaled(V, -sup[i], vec(below), dim);
        divide(V, usable_pivot(diag[i]), dim);
    }
}

template <class Cell>
void solve_ctri_diag(int n, double *sub, double *diag, double *sup, Cell *cell, int dim,
                     const pivot_policy &policy)
{
    *policy.err = 0;
    if (n < 3)
        return;
    Cell *last = cell;
    for (int i = 0; i < n - 1; ++i)
        last = last->next;
    double *Vl = vec(last);

    // Elimination down to row n - 2, keeping two fill-ins: sub[i] becomes
    // row i's coefficient of x[n - 1], and c the last row's coefficient of
    // the current variable.
    double c = sup[n - 1];
    Cell *ci = cell;
    for (int i = 0; i <= n - 3; ++i) {
        double p = diag[i];
        if (!policy.take(p, 1))
            return;
        const double e = -1.0 / p;
        const double ec = e * c;
        diag[n - 1] += ec * sub[i];
        add_scaled(Vl, ec, vec(ci), dim);
        c = ec * sup[i];
        const double g = e * sub[i + 1];
        diag[i + 1] += g * sup[i];
        sub[i + 1] = g * sub[i];
        add_scaled(vec(ci->next), g, vec(ci), dim);
        ci = ci->next;
    }
    // Row n - 2: its coefficient of x[n - 1] is sup plus the fill-in.
    sup[n - 2] += sub[n - 2];
    double p = diag[n - 2];
    if (!policy.take(p, 2))
        return;
    const double h = -(c + sub[n - 1]) / p;
    diag[n - 1] += h * sup[n - 2];
    add_scaled(Vl, h, vec(ci), dim);

    p = diag[n - 1];
    if (!policy.take(p, 3))
        return;
    divide(Vl, p, dim);
    p = diag[n - 2];
    if (!policy.take(p, 4))
        return;
    double *V = vec(ci);
    add_scaled(V, -sup[n - 2], Vl, dim);
    divide(V, p, dim);

    // Rows n - 3 .. 0, each pivot already met (and replaced by 1 when small)
    // in the elimination.
    for (int i = n - 3; i >= 0; --i) {
        Cell *below = ci;
        ci = ci->prev;
        V = vec(ci);
        add_scaled(V, -sup[i], vec(below), dim);
        add_scaled(V, -sub[i], Vl, dim);
        divide(V, usable_pivot(diag[i]), dim);
    }
}

void set2(double *r, double x, double y)
{
    r[0] = x;
    r[1] = y;
}

} // namespace

extern "C" {

int ks_slv_eqn3(const double *A, const double *B, const double *E, const double *R, double *x,
                double *det)
{
    double BxE[3];
    ks_V_AxB(B, E, BxE);
    const double d = ks_v_dot(A, BxE, 3);
    *det = d;
    if (d == 0.0) {
        x[0] = x[1] = x[2] = 0.0;
        return 1;
    }
    double RxE[3], BxR[3];
    ks_V_AxB(R, E, RxE);
    ks_V_AxB(B, R, BxR);
    const double x0 = ks_v_dot(R, BxE, 3) / d;
    const double x1 = ks_v_dot(A, RxE, 3) / d;
    const double x2 = ks_v_dot(A, BxR, 3) / d;
    x[0] = x0;
    x[1] = x1;
    x[2] = x2;
    return 0;
}

int ks_slv_2x2(double *out, double a, double b, double c, double d, double e, double f)
{
    const double g = a * e - b * d;
    const double x = c * e - b * f;
    const double y = a * f - c * d;
    const double lim = 1e10 * std::fabs(g);
    if (std::fabs(x) < lim && std::fabs(y) < lim) {
        out[0] = x / g;
        out[1] = y / g;
        return 1;
    }
    out[0] = out[1] = 0.0;
    return 0;
}

int ks_slv_nxn(double **A, double *b, double *x, int n)
{
    if (n < 0)
        return 0;
    const double tol = KS_tol_mach;
    // Equilibrate: every row to an absolute sum of n.  A row that is
    // negligible against its right-hand side, or not finite, is refused.
    for (int j = 0; j < n; ++j) {
        double *row = A[j];
        double e = 0.0;
        for (int k = 0; k < n; ++k)
            e += std::fabs(row[k]);
        if (!(e >= tol && e <= DBL_MAX && std::fabs(b[j]) * tol <= e))
            return 0;
        const double s = n / e;
        for (int k = 0; k < n; ++k)
            row[k] *= s;
        b[j] *= s;
    }
    for (int k = 0; k < n; ++k) {
        int c = k;
        double big = std::fabs(A[k][k]);
        for (int r = k + 1; r < n; ++r) {
            const double v = std::fabs(A[r][k]);
            if (v > big) {
                big = v;
                c = r;
            }
        }
        if (c != k) {
            double *t = A[k];
            A[k] = A[c];
            A[c] = t;
            const double tb = b[k];
            b[k] = b[c];
            b[c] = tb;
        }
        if (!(big >= tol))
            return 0;
        double *pk = A[k];
        const double f = pk[k];
        pk[k] = 1.0;
        for (int m = k + 1; m < n; ++m)
            pk[m] /= f;
        b[k] /= f;
        for (int q = k + 1; q < n; ++q) {
            double *rq = A[q];
            const double h = rq[k];
            b[q] -= h * b[k];
            for (int m = k + 1; m < n; ++m)
                rq[m] -= h * pk[m];
            rq[k] = 0.0;
        }
    }
    for (int i = n - 1; i >= 0; --i) {
        double s = b[i];
        for (int m = i + 1; m < n; ++m)
            s -= A[i][m] * x[m];
        x[i] = s;
    }
    return 1;
}

int ks_quad_zero(double a, double b, double c, double *roots)
{
    const double e = KS_tol_mach;
    const double fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    if ((fc + fb + e) * e > fa) {
        if (fb < (e + fc) * e)
            return fc < e ? -1 : 0;
        roots[0] = -c / b;
        return 1;
    }
    const double h = b * b - 4.0 * a * c;
    if (!(h > 0.0)) {
        if (std::sqrt(std::fabs(h)) <= KS_tol_mach10 * fa) {
            roots[0] = -b / (2.0 * a);
            return 1;
        }
        return 0;
    }
    const double s = std::sqrt(h);
    const double r1 = b > 0.0 ? -(b + s) / (2.0 * a) : -(b - s) / (2.0 * a);
    const double r2 = c / (r1 * a);
    roots[0] = r1 < r2 ? r1 : r2;
    roots[1] = r1 < r2 ? r2 : r1;
    return 2;
}

int ks_slv_quad_hom_tol(double a, double b, double c, double tol, double *r1, double *r2)
{
    if (!(tol >= KS_tol_mach))
        tol = KS_tol_mach;
    const double fa = std::fabs(a), fb = std::fabs(b), fc = std::fabs(c);
    const double s = fa + fb + fc;
    if (s < KS_tol_mach2) {
        set2(r1, 0.0, 0.0);
        set2(r2, 0.0, 0.0);
        return -1;
    }
    if (fb * tol > fa + fc) {
        set2(r1, 1.0, 0.0);
        set2(r2, 0.0, 1.0);
        return 2;
    }
    if (fa * tol > fb + fc) {
        set2(r1, 0.0, 1.0);
        set2(r2, 0.0, 1.0);
        return 1;
    }
    if (fc * tol > fa + fb) {
        set2(r1, 1.0, 0.0);
        set2(r2, 1.0, 0.0);
        return 1;
    }
    a /= s;
    b /= s;
    c /= s;
    const double m = 4.0 * a * c;
    double D = b * b - m;
    // A discriminant near 0 is taken again as a product of two factors to
    // spare it the cancellation of b^2 - 4ac.  That only arises for 4ac > 0;
    // with 4ac < 0 both terms add and D is already accurate (the product form
    // b^2 - |4ac| would then be wrong, even in sign).
    if (m > 0.0 && -tol <= D && D <= tol) {
        const double q = std::sqrt(m);
        D = (b - q) * (b + q);
    }
    if (D < -tol) {
        set2(r1, 0.0, 0.0);
        set2(r2, 0.0, 0.0);
        return 0;
    }
    const double t = D > 0.0 ? std::sqrt(D) : 0.0;
    const double u = b > 0.0 ? -(t + b) : t - b;
    set2(r1, u, 2.0 * a);
    if (u < 0.0)
        set2(r1, -r1[0], -r1[1]);
    ks_V_norm(r1, 2);
    if (std::fabs(b) * tol > t) {
        set2(r2, r1[0], r1[1]);
        return 1;
    }
    set2(r2, 2.0 * c, u);
    if (2.0 * c < 0.0)
        set2(r2, -r2[0], -r2[1]);
    ks_V_norm(r2, 2);
    if (r1[1] > r2[1]) {
        const double x = r1[0], y = r1[1];
        set2(r1, r2[0], r2[1]);
        set2(r2, x, y);
    }
    return 2;
}

int ks_slv_quad_hom(double a, double b, double c, double *r1, double *r2)
{
    return ks_slv_quad_hom_tol(a, b, c, 5.0 * KS_tol_mach, r1, r2);
}

void ks_slv_tri_diag_cn(int n, double *sub, double *diag, double *sup, ks_cnode *node, int dim,
                        int *err)
{
    solve_tri_diag(n, sub, diag, sup, node, dim, pivot_policy{0, err});
}

void ks_slv_ctri_diag_cn(int n, double *sub, double *diag, double *sup, ks_cnode *node, int dim,
                         int *err)
{
    solve_ctri_diag(n, sub, diag, sup, node, dim, pivot_policy{0, err});
}

void ks_slv_tri_diag_cp(int n, double *sub, double *diag, double *sup, ks_cpoint *cell, int dim,
                        int *err)
{
    solve_tri_diag(n, sub, diag, sup, cell, dim, pivot_policy{kTriDiagCpRoutine, err});
}

void ks_slv_ctri_diag_cp(int n, double *sub, double *diag, double *sup, ks_cpoint *cell, int dim,
                         int *err)
{
    solve_ctri_diag(n, sub, diag, sup, cell, dim, pivot_policy{kCtriDiagCpRoutine, err});
}

void ks_slv_diag(int n, double **D, int L, int U, double **R, int dim, int *err)
{
    *err = 0;
    if (L < 0 || U < 0) {
        *err = 1;
        return;
    }
    for (int i = 0; i < n; ++i) {
        const double p = D[L][i];
        if (small_pivot(p)) {
            *err = 1;
            return;
        }
        const double inv = 1.0 / p;
        // Columns i + 1 .. i + U of row i that lie inside the matrix.
        const int uc = U < n - 1 - i ? U : n - 1 - i;
        for (int j = 1; j <= uc; ++j)
            D[L + j][i] *= inv;
        for (int k = 0; k < dim; ++k)
            R[i][k] *= inv;
        for (int k = 1; k <= L && i + k < n; ++k) {
            const int r = i + k;
            const double h = D[L - k][r];
            for (int j = 1; j <= uc; ++j)
                D[L + j - k][r] -= h * D[L + j][i];
            add_scaled(R[r], -h, R[i], dim);
        }
    }
    for (int r = n - 1; r >= 1; --r)
        for (int j = 1; j <= U && r - j >= 0; ++j)
            add_scaled(R[r - j], -D[L + j][r - j], R[r], dim);
}

} // extern "C"
