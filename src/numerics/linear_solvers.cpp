/*
 * Solves small linear systems and quadratics directly in the caller's arrays. The two elimination
 * solvers share one scheme: each pivot row is divided by its pivot and subtracted from the rows
 * below, so the backward pass needs no division. The quadratic solvers sort out negligible
 * coefficients first, because the general formulas divide by values that would then be near zero.
 * Several range tests are written as a negated comparison, which sends a NaN down the refusing
 * branch.
 */
#include "numerics/linear_solvers.h"

#include <cfloat>
#include <cmath>

#include "numerics/elimination_internal.h"
#include "numerics/vector.h"
#include "core/tolerance.h"

namespace {

using namespace ks::elimination;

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
    // All three quotients are formed before x is written, so x may share storage with A, B, E or
    // R.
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
    // The strict comparison also covers g = 0: lim is then 0, neither test can hold, and the
    // divisions are never reached. For 2x + y = 5, x + 3y = 10, g = 5, x = 5 and y = 15, giving
    // out = (1, 3).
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
        // After this scaling the entries of different rows are comparable, which both the pivot
        // search and the fixed pivot tolerance below rely on.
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
        // Only the row pointers are exchanged, together with their right-hand sides; the unknowns
        // keep their order, so x needs no reordering.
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
        // b[i] is read before x[i] is stored, and lower indices of b are still untouched, which is
        // what allows x and b to be the same array.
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
    // The sign is chosen so that b and s add in magnitude, avoiding cancellation. The other root
    // follows from the product of the roots, c / a; r1 cannot be 0 here since s > 0. For 1, -3, 2:
    // s = 1, r1 = 2, r2 = 2 / 2 = 1, stored as 1, 2.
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
    // A discriminant between -tol and 0 counts as 0 and leads to a double root.
    const double t = D > 0.0 ? std::sqrt(D) : 0.0;
    // As in ks_quad_zero, u adds magnitudes. The roots have x : y equal to u : 2a and 2c : u, so
    // no quotient is needed. For 1, -3, 2 divided by 6, t = 1/6 and u = 2/3, giving the directions
    // 2 : 1 and 1 : 1.
    const double u = b > 0.0 ? -(t + b) : t - b;
    set2(r1, u, 2.0 * a);
    // Negating both components keeps the root, because the equation is homogeneous.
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

void ks_slv_diag(int n, double **D, int L, int U, double **R, int dim, int *err)
{
    *err = 0;
    if (L < 0 || U < 0) {
        *err = 1;
        return;
    }
    // Forward elimination: without row exchanges no entry ever arises outside the band, so D's
    // layout suffices throughout.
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
            // Row r's coefficient of column i. It is not cleared afterwards, since later steps
            // read only columns to the right of i.
            const double h = D[L - k][r];
            // Column i + j lies j - k places from the diagonal of row r, hence the index L + j -
            // k. With L = U = 1 this updates just the diagonal entry D[1][r].
            for (int j = 1; j <= uc; ++j)
                D[L + j - k][r] -= h * D[L + j][i];
            add_scaled(R[r], -h, R[i], dim);
        }
    }
    // Back substitution by columns: R[r] is final when reached, and its share is taken out of the
    // up to U rows above it. Row 0 has none above, so the loop ends at 1.
    for (int r = n - 1; r >= 1; --r)
        for (int j = 1; j <= U && r - j >= 0; ++j)
            add_scaled(R[r - j], -D[L + j][r - j], R[r], dim);
}

} // extern "C"
