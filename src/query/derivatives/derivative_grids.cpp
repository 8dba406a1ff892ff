// Leibniz-rule algebra on grids of partial derivatives: sums, cross
// products, squared lengths, square roots, quotients, unit vectors, offsets,
// and the inverse of a plane map.
#include "query/derivatives/derivative_grids.h"

#include <cmath>

#include "numerics/linear_solvers.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

// Builds grids of partial derivatives of derived quantities from the grids of their inputs by
// solving the product rule cell by cell. cell_table flattens linked cells into pointer tables, so
// a missing cell is noticed before results are written. Unit vectors chain squared length, square
// root and quotient; offsets chain cross product, unit vector and sum; the height over a tangent
// frame uses the inverse of a plane map. Helpers answer a Fail value or false, which the exported
// functions with an error flag pass on to the error hook.
constexpr int kN = KS_D2_MAX_ORDER + 1; // cells per parameter in a table
constexpr int kSqrtRoutine = 4195;
constexpr int kQuotRoutine = 4191;

inline double binom(int n, int k)
{
    return KS_binom[n][k];
}

bool orders_ok(int nu, int nv)
{
    return nu >= 0 && nv >= 0 && nu <= KS_D2_MAX_ORDER && nv <= KS_D2_MAX_ORDER;
}

// Whether cell (i, j) belongs to the grid to the orders (nu, nv).
inline bool in_grid(int i, int j, int nu, int nv)
{
    // The set is closed downwards: with (i, j) it holds each (k, l) with k <= i and l <= j, so the
    // product-rule loops meet only filled table entries. Orders (2, 1) give (0,0), (0,1), (1,0),
    // (1,1) and (2,0); (2,1) drops out because 2 + 1 exceeds 2.
    return i <= nu && j <= nv && i + j <= (nu > nv ? nu : nv);
}

// The table of the grid's cells; false when a cell the orders need is
// missing or has no coordinates.
bool cell_table(const ks_spoint *S, double **tab, int nu, int nv)
{
    if (!S || !orders_ok(nu, nv))
        return false;
    // Entries outside the grid stay null, and the functions that walk the whole table rely on that
    // to skip them.
    for (int k = 0; k < kN * kN; ++k)
        tab[k] = nullptr;
    const ks_spoint *row = S;
    for (int i = 0; i <= nu; ++i) {
        if (!row)
            return false;
        const ks_spoint *c = row;
        for (int j = 0; j <= nv && in_grid(i, j, nu, nv); ++j) {
            if (!c || !c->P)
                return false;
            tab[i * kN + j] = c->P;
            c = c->vnext;
        }
        // Rows are reached through the unext links of the v-order 0 cells alone; unext of the
        // other cells is not followed.
        row = row->unext;
    }
    return true;
}

// A 5 x 5 square of linked cells over its own coordinates (3 each).
struct LocalGrid {
    // The links and P pointers refer to this very object, so a grid must be used where it was
    // constructed: a copy would still point into the original.
    ks_spoint cell[kN * kN];
    double data[kN * kN][3];
    LocalGrid()
    {
        for (int i = 0; i < kN; ++i)
            for (int j = 0; j < kN; ++j) {
                ks_spoint &c = cell[i * kN + j];
                c.unext = i + 1 < kN ? &cell[(i + 1) * kN + j] : nullptr;
                c.uprev = i > 0 ? &cell[(i - 1) * kN + j] : nullptr;
                c.vnext = j + 1 < kN ? &cell[i * kN + j + 1] : nullptr;
                c.vprev = j > 0 ? &cell[i * kN + j - 1] : nullptr;
                c.P = data[i * kN + j];
                data[i * kN + j][0] = data[i * kN + j][1] = data[i * kN + j][2] = 0.0;
            }
    }
    ks_spoint *root() { return &cell[0]; }
};

// A 5 x 5 scalar grid with row pointers.
struct ScalarGrid {
    double v[kN][kN] = {};
    // Points into v of the same object, so this grid must not be copied by value either.
    double *row[kN];
    ScalarGrid()
    {
        for (int i = 0; i < kN; ++i)
            row[i] = v[i];
    }
};

inline double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int e = 0; e < dim; ++e)
        s += a[e] * b[e];
    return s;
}

// A null err is replaced by a local, so callers may omit it and the hook still runs. It is reached
// on failure only: a success leaves *err as the caller set it.
void report(int routine, int location, int *err)
{
    int local = 0;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, err ? err : &local);
}

bool len2_grid(const ks_spoint *A, double **f, int nu, int nv, int dim)
{
    double *a[kN * kN];
    if (!f || dim < 1 || !cell_table(A, a, nu, nv))
        return false;
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv && in_grid(i, j, nu, nv); ++j) {
            // Terms (k, l) and (i - k, j - l) are equal: take each pair once,
            // from the lexicographically smaller member, counted twice.
            double s = 0.0;
            for (int k = 0; k <= i; ++k)
                for (int l = 0; l <= j; ++l) {
                    const int k2 = i - k, l2 = j - l;
                    if (k > k2 || (k == k2 && l > l2))
                        continue;
                    // For order (2, 0), k = 0 gives 2 A.Auu and k = 1, its own partner, gives
                    // binom(2, 1) Au.Au = 2 Au.Au; k = 2 is skipped as the mirror of k = 0.
                    const double t = binom(i, k) * binom(j, l) * dot(a[k * kN + l], a[k2 * kN + l2], dim);
                    s += (k == k2 && l == l2) ? t : 2.0 * t;
                }
            f[i][j] = s;
        }
    return true;
}

// g = sqrt(f); false (g untouched) when f(0, 0) is too small.  The caller
// reports.
enum class Fail { none, order, value };

Fail sqrt_grid(double **f, double **g, int nu, int nv)
{
    if (!f || !g || !orders_ok(nu, nv))
        return Fail::order;
    const double f00 = f[0][0];
    // The negated comparison also refuses NaN. The root of this value divides each higher cell, so
    // it has to stay clear of zero.
    if (!(f00 >= KS_tol_mach) || !std::isfinite(f00))
        return Fail::value;
    const double g00 = std::sqrt(f00);
    g[0][0] = g00;
    const int top = nu > nv ? nu : nv;
    // Rising total order matters: a cell needs the finished g of all lower orders. Each f[i][j] is
    // read just before g[i][j] is stored, which is what lets g be f.
    for (int t = 1; t <= top; ++t)
        for (int i = 0; i <= t; ++i) {
            const int j = t - i;
            if (!in_grid(i, j, nu, nv))
                continue;
            double s = f[i][j];
            for (int k = 0; k <= i; ++k)
                for (int l = 0; l <= j; ++l) {
                    // In g g = f the two end terms both contain the unknown g[i][j], together 2
                    // g00 g[i][j]; they are left out here and divided out below. For f = 4, f_u =
                    // 4, f_uu = 2: g = 2, g_u = 4 / 4 = 1, g_uu = (2 - 2 * 1 * 1) / 4 = 0.
                    if ((k == 0 && l == 0) || (k == i && l == j))
                        continue;
                    s -= binom(i, k) * binom(j, l) * g[k][l] * g[i - k][j - l];
                }
            g[i][j] = s / (2.0 * g00);
        }
    return Fail::none;
}

// Solves A = f Q for the quotient Q: the product-rule term with k = l = 0 is f00 Q(i, j), so the
// other terms are subtracted from A(i, j) and the rest is divided by f00. With A = 6, A_u = 5, f =
// 2, f_u = 1: Q = 3 and Q_u = (5 - 1 * 3) / 2 = 1.
Fail quot_grid(const ks_spoint *A, double **f, ks_spoint *out, int nu, int nv, int dim)
{
    double *a[kN * kN], *o[kN * kN];
    if (!f || dim < 1 || !cell_table(A, a, nu, nv) || !cell_table(out, o, nu, nv))
        return Fail::order;
    const double f00 = f[0][0];
    double norm1 = 0.0;
    for (int e = 0; e < dim; ++e)
        norm1 += std::fabs(a[0][e]);
    // The bound grows with the vector's size, so the test is on the size of the quotient, not of f
    // alone; NaN fails it as well.
    if (!(std::fabs(f00) >= (norm1 + KS_tol_mach) * KS_tol_mach))
        return Fail::value;
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv && in_grid(i, j, nu, nv); ++j)
            for (int e = 0; e < dim; ++e) {
                double s = a[i * kN + j][e];
                for (int k = 0; k <= i; ++k)
                    for (int l = 0; l <= j; ++l) {
                        if (k == 0 && l == 0)
                            continue;
                        // Reads quotient cells of lower or equal orders, already stored by the
                        // ascending loops; a cell of A is no longer needed once its quotient has
                        // replaced it, so out may be A.
                        s -= binom(i, k) * binom(j, l) * f[k][l] * o[(i - k) * kN + (j - l)][e];
                    }
                o[i * kN + j][e] = s / f00;
            }
    return Fail::none;
}

// The length grid is turned into its own square root in place. Nothing reaches out before
// quot_grid has passed its checks, so after a failure A is intact even when out is A; report_unit
// depends on that.
Fail unit_grid(const ks_spoint *A, ks_spoint *out, int nu, int nv, int dim)
{
    ScalarGrid f;
    double *o[kN * kN];
    if (!cell_table(out, o, nu, nv) || !len2_grid(A, f.row, nu, nv, dim))
        return Fail::order;
    const Fail r = sqrt_grid(f.row, f.row, nu, nv);
    if (r != Fail::none)
        return r;
    return quot_grid(A, f.row, out, nu, nv, dim);
}

} // namespace

// Unlike cell_table, this accepts short chains: it stops quietly where a link ends and does not
// clear tab, so a caller who must detect missing cells has to null the table first.
void ks_set_spt_ary(const ks_spoint *S, double **tab, int nu, int nv)
{
    if (!S || !tab || !orders_ok(nu, nv))
        return;
    const ks_spoint *row = S;
    for (int i = 0; i <= nu && row; ++i, row = row->unext) {
        const ks_spoint *c = row;
        for (int j = 0; j <= nv && c && in_grid(i, j, nu, nv); ++j, c = c->vnext)
            tab[i * kN + j] = c->P;
    }
}

void ks_D2_ApbB(const ks_spoint *A, double b, const ks_spoint *B, ks_spoint *out, int nu, int nv,
                int dim)
{
    double *a[kN * kN], *bb[kN * kN], *o[kN * kN];
    if (dim < 1 || !cell_table(A, a, nu, nv) || !cell_table(B, bb, nu, nv) ||
        !cell_table(out, o, nu, nv))
        return;
    for (int k = 0; k < kN * kN; ++k)
        if (o[k])
            for (int e = 0; e < dim; ++e)
                o[k][e] = a[k][e] + b * bb[k][e];
}

void ks_D2_AxB(const ks_spoint *A, const ks_spoint *B, ks_spoint *out, int nu, int nv)
{
    double *a[kN * kN], *b[kN * kN], *o[kN * kN];
    if (!cell_table(A, a, nu, nv) || !cell_table(B, b, nu, nv) || !cell_table(out, o, nu, nv))
        return;
    // Into local storage first, so that out may be A or B.
    double r[kN * kN][3] = {};
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv && in_grid(i, j, nu, nv); ++j) {
            double *s = r[i * kN + j];
            for (int k = 0; k <= i; ++k)
                for (int l = 0; l <= j; ++l) {
                    // The factors keep their order, A's derivative on the left, because the cross
                    // product changes sign when swapped; the pairing used for squared lengths
                    // would not work here.
                    const double c = binom(i, k) * binom(j, l);
                    const double *x = a[k * kN + l], *y = b[(i - k) * kN + (j - l)];
                    s[0] += c * (x[1] * y[2] - x[2] * y[1]);
                    s[1] += c * (x[2] * y[0] - x[0] * y[2]);
                    s[2] += c * (x[0] * y[1] - x[1] * y[0]);
                }
        }
    for (int k = 0; k < kN * kN; ++k)
        if (o[k])
            for (int e = 0; e < 3; ++e)
                o[k][e] = r[k][e];
}

void ks_D2_len2(const ks_spoint *A, double **f, int nu, int nv, int dim)
{
    len2_grid(A, f, nu, nv, dim);
}

void ks_D2_sqrt(double **f, double **g, int nu, int nv, int *err)
{
    const Fail r = sqrt_grid(f, g, nu, nv);
    if (r != Fail::none)
        report(kSqrtRoutine, r == Fail::value ? 1 : 2, err);
}

void ks_D2_Adf(const ks_spoint *A, double **f, ks_spoint *out, int nu, int nv, int dim, int *err)
{
    const Fail r = quot_grid(A, f, out, nu, nv, dim);
    if (r != Fail::none)
        report(kQuotRoutine, r == Fail::value ? 1 : 2, err);
}

namespace {

// Reports a failure of unit_grid on A as the step that failed.
void report_unit(Fail r, const ks_spoint *A, int nu, int nv, int dim, int *err)
{
    if (r == Fail::order) {
        report(kSqrtRoutine, 2, err);
    } else if (r == Fail::value) {
        // A vanishing length is the square root's failure; a divisor too
        // small for the vector is the quotient's.
        ScalarGrid f;
        // The length has to be computed again, since unit_grid's own scalar grid is gone by now.
        len2_grid(A, f.row, nu, nv, dim);
        report(f.v[0][0] >= KS_tol_mach ? kQuotRoutine : kSqrtRoutine, 1, err);
    }
}

} // namespace

void ks_D2_unit(const ks_spoint *A, ks_spoint *out, int nu, int nv, int dim, int *err)
{
    report_unit(unit_grid(A, out, nu, nv, dim), A, nu, nv, dim, err);
}

void ks_D2_off(const ks_spoint *S, double d, int flag, ks_spoint *out, int nu, int nv, int *err)
{
    double *s[kN * kN], *o[kN * kN];
    if (!orders_ok(nu, nv) || !S || !S->unext || !S->vnext || !cell_table(S, s, nu, nv) ||
        !cell_table(out, o, nu, nv)) {
        report(kSqrtRoutine, 2, err);
        return;
    }
    LocalGrid N;
    double *n[kN * kN];
    // The grids of Su and Sv are rooted at S's (1, 0) and (0, 1) cells.
    if (!cell_table(S->unext, n, nu, nv) || !cell_table(S->vnext, n, nu, nv)) {
        report(kSqrtRoutine, 2, err);
        return;
    }
    // The normal is completed in local storage before out is touched, because S's first and higher
    // derivatives are still needed and out may be S.
    ks_D2_AxB(S->unext, S->vnext, N.root(), nu, nv);
    const Fail r = unit_grid(N.root(), N.root(), nu, nv, 3);
    if (r != Fail::none) {
        report_unit(r, N.root(), nu, nv, 3, err); // N is unchanged by the failure
        return;
    }
    ks_D2_ApbB(S, flag ? -d : d, N.root(), out, nu, nv, 3);
}

int ks_D2_inv1(const ks_spoint *F, ks_spoint *out)
{
    if (!F || !F->unext || !F->vnext || !F->unext->P || !F->vnext->P || !out || !out->unext ||
        !out->vnext || !out->unext->P || !out->vnext->P)
        return 1;
    const double a = F->unext->P[0], b = F->unext->P[1];
    const double c = F->vnext->P[0], d = F->vnext->P[1];
    // Determinant of the matrix with columns F_u = (a, b) and F_v = (c, d). For x = 2u + v, y = v
    // it is 2, giving u_x = 1/2, v_x = 0, u_y = -1/2, v_y = 1.
    const double e = a * d - c * b;
    if (e == 0.0 || !std::isfinite(e))
        return 1;
    double *x = out->unext->P, *y = out->vnext->P;
    x[0] = d / e;
    x[1] = -b / e;
    y[0] = -c / e;
    y[1] = a / e;
    return 0;
}

int ks_D2_inv2(const ks_spoint *F, ks_spoint *out)
{
    double *f[kN * kN], *o[kN * kN];
    if (!cell_table(F, f, 2, 2) || !cell_table(out, o, 2, 2))
        return 1;
    // Writes out's first-order cells, while F's are read again below, so out must not share
    // storage with F.
    if (ks_D2_inv1(F, out))
        return 1;
    const double xu = f[1 * kN][0], yu = f[1 * kN][1];
    const double xv = f[1][0], yv = f[1][1];
    const double *Fuu = f[2 * kN], *Fuv = f[1 * kN + 1], *Fvv = f[2];
    for (int comp = 0; comp < 2; ++comp) {
        const double gx = o[1 * kN][comp], gy = o[1][comp];
        // Differentiating g(x(u, v), y(u, v)) = u (or v) twice gives three linear equations, for
        // uu, uv and vv, in g_xx, g_xy, g_yy; the terms with F's second derivatives move to the
        // right-hand side. The matrix's determinant is the cube of the Jacobian's, so a small
        // Jacobian is felt much more strongly here.
        double r0[3] = {xu * xu, 2.0 * xu * yu, yu * yu};
        double r1[3] = {xu * xv, xu * yv + xv * yu, yu * yv};
        double r2[3] = {xv * xv, 2.0 * xv * yv, yv * yv};
        double *M[3] = {r0, r1, r2};
        double rhs[3] = {-(gx * Fuu[0] + gy * Fuu[1]), -(gx * Fuv[0] + gy * Fuv[1]),
                         -(gx * Fvv[0] + gy * Fvv[1])};
        double sol[3];
        if (!ks_slv_nxn(M, rhs, sol, 3))
            return 1;
        o[2 * kN][comp] = sol[0];
        o[1 * kN + 1][comp] = sol[1];
        o[2][comp] = sol[2];
    }
    return 0;
}

void ks_der2_srf_tan_fr(const ks_spoint *S, const double *t1, const double *t2, const double *n,
                        double **out)
{
    double *s[kN * kN];
    if (!t1 || !t2 || !n || !out || !out[0] || !out[1] || !out[2] || !cell_table(S, s, 2, 2))
        return;
    LocalGrid F, inv;
    double *f[kN * kN];
    cell_table(F.root(), f, 2, 2);
    // The map (u, v) -> (x, y, z) in the frame; the normal part of the first
    // derivatives is taken as 0 (the frame is tangent at the point).
    for (int k = 0; k < kN * kN; ++k) {
        // s and f were filled to the same orders, so a null in one is a null in the other.
        if (!f[k])
            continue;
        f[k][0] = dot(t1, s[k], 3);
        f[k][1] = dot(t2, s[k], 3);
        f[k][2] = dot(n, s[k], 3);
    }
    f[1 * kN][2] = 0.0;
    f[1][2] = 0.0;
    // A singular frame leaves the zeros of the local grid.
    (void)ks_D2_inv2(F.root(), inv.root());
    const double ux = inv.data[1 * kN][0], vx = inv.data[1 * kN][1];
    const double uy = inv.data[1][0], vy = inv.data[1][1];
    const double zuu = f[2 * kN][2], zuv = f[1 * kN + 1][2], zvv = f[2][2];
    // Chain rule for z(u(x, y), v(x, y)). The terms with second derivatives of u and v are
    // multiplied by z_u and z_v, set to 0 above, and so drop out.
    const double zxx = zuu * ux * ux + 2.0 * zuv * ux * vx + zvv * vx * vx;
    const double zxy = zuu * ux * uy + zuv * (ux * vy + vx * uy) + zvv * vx * vy;
    const double zyy = zuu * uy * uy + 2.0 * zuv * uy * vy + zvv * vy * vy;
    // Rows are indexed by x-order, columns by y-order, and only the order-2 triangle is written:
    // the rows need room for 3, 2 and 1 values.
    out[0][0] = 0.0;
    out[0][1] = 0.0;
    out[0][2] = zyy;
    out[1][0] = 0.0;
    out[1][1] = zxy;
    out[2][0] = zxx;
}
