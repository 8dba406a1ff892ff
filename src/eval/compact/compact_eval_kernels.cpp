// The reduction kernels of compact surface evaluation.  The span's control
// points sit in the context's grid (row r along u, column c along v, four
// doubles a point); de Boor's reduction runs in place, first along u, then
// along v on the rows that derivatives need, and the derivatives follow as
// divided differences of the reduced rows and columns.  Afterwards point
// (r, c) with r + c <= order holds d^(r+c) S / du^r dv^c.
//
// The local knots run away from the end of the span the parameter is
// nearer to, so the differences divide by knot distances of at least half
// a span; reversed local knots need no sign correction since every quotient
// divides by (local knot - parameter).

#include <cmath>

#include "core/tolerance.h"
#include "eval/compact/compact_surface_eval.h"

// The unroll hints serve the fixed-degree instances; clang reports every
// instance whose bounds it cannot fix (degrees from the context) as a failed
// transformation, a warning about a hint, not about the code.
#if defined(__clang__)
#pragma clang diagnostic ignored "-Wpass-failed"
#endif

namespace zmKS {

namespace {

// D coordinates per point; P and Q the degrees, or -1 to take them from the
// context.  With fixed degrees every loop over rows and columns has fixed
// bounds and unrolls.
// Grid access through the context's row pointers.
struct RowGrid {
    double *const *rows;
    double *operator[](int r) const { return rows[r]; }
};

template <int D, int PF, int QF, int S, class Grid>
inline void reduce_on(Grid &rows, const ksCompactSurfaceEval &ctx, int d)
{
    const int p = PF >= 0 ? PF : ctx.mu;
    const int q = QF >= 0 ? QF : ctx.mv;
    const double x = ctx.u, y = ctx.v;
    const double *uloc = ctx.uloc;
    const double *vloc = ctx.vloc;
    const double tol2 = KS_tol_knot2;

    // 1. u reduction over all columns.
#pragma GCC unroll 8
    for (int s = 0; s < p; ++s) {
#pragma GCC unroll 8
        for (int r = 0; r < p - s; ++r) {
            const double lo = uloc[r - p + s + 1];
            const double den = uloc[r + 1] - lo;
            const double a = std::fabs(den) < tol2 ? 1.0 : (x - lo) / den;
            const double b = 1.0 - a;
            double *A = rows[r];
            const double *B = rows[r + 1];
#pragma GCC unroll 8
            for (int c = 0; c <= q; ++c)
#pragma GCC unroll 4
                for (int e = 0; e < D; ++e)
                    A[S * c + e] = b * A[S * c + e] + a * B[S * c + e];
        }
    }

    // 2. v reduction on the rows that derivatives need.
    const int rmax = p < d ? p : d;
#pragma GCC unroll 8
    for (int s = 0; s < q; ++s) {
#pragma GCC unroll 8
        for (int c = 0; c < q - s; ++c) {
            const double lo = vloc[c - q + s + 1];
            const double den = vloc[c + 1] - lo;
            const double a = std::fabs(den) < tol2 ? 1.0 : (y - lo) / den;
            const double b = 1.0 - a;
#pragma GCC unroll 8
            for (int r = 0; r <= rmax; ++r) {
                double *A = rows[r] + S * c;
#pragma GCC unroll 4
                for (int e = 0; e < D; ++e)
                    A[e] = b * A[e] + a * A[4 + e];
            }
        }
    }
    if (d == 0)
        return;

    // 3. u derivatives as divided differences down the rows.
    for (int s = 1; s <= rmax; ++s) {
        for (int r = rmax; r >= s; --r) {
            const double den = uloc[r - s + 1] - x;
            const double f = std::fabs(den) < tol2 ? 0.0 : (p - s + 1) / den;
            double *A = rows[r];
            const double *B = rows[r - 1];
            const int cmax = q < d - r ? q : d - r;
            for (int c = 0; c <= cmax; ++c)
#pragma GCC unroll 4
                for (int e = 0; e < D; ++e)
                    A[S * c + e] = (A[S * c + e] - B[S * c + e]) * f;
        }
    }
    // 4. u orders beyond the degree vanish.
    for (int r = p + 1; r <= d; ++r)
        for (int c = 0; c <= d - r; ++c)
            for (int e = 0; e < D; ++e)
                rows[r][S * c + e] = 0.0;

    // 5. v derivatives along the columns.
    const int cmax = q < d ? q : d;
    for (int s = 1; s <= cmax; ++s) {
        for (int c = cmax; c >= s; --c) {
            const double den = vloc[c - s + 1] - y;
            const double g = std::fabs(den) < tol2 ? 0.0 : (q - s + 1) / den;
            const int rtop = p < d - c ? p : d - c;
            for (int r = 0; r <= rtop; ++r) {
                double *A = rows[r] + S * c;
#pragma GCC unroll 4
                for (int e = 0; e < D; ++e)
                    A[e] = (A[e] - A[e - S]) * g;
            }
        }
    }
    // 6. v orders beyond the degree vanish.
    for (int c = q + 1; c <= d; ++c)
        for (int r = 0; r <= d - c; ++r)
            for (int e = 0; e < D; ++e)
                rows[r][S * c + e] = 0.0;
}

// A local grid for fixed degrees: nothing the compiler must assume
// aliased, so the reduction keeps its points in registers.
template <int D> struct LocalGrid {
    double g[kCompactMaxOrder + 1][4 * (kCompactMaxOrder + 1)];
    double *operator[](int r) { return g[r]; }
};

// Fixed degrees on three coordinates: the span's points straight from the
// surface (or from the grid when no source was left by the load), the
// reduction in a local grid, the derivative triangle into the context's.
template <int P, int Q>
inline void reduce_fixed(ksCompactSurfaceEval &ctx, int d)
{
    LocalGrid<3> grid;
    if (const double *src = ctx.source) {
        const int su = ctx.sourceStepU, sv = ctx.sourceStepV;
#pragma GCC unroll 8
        for (int r = 0; r <= P; ++r)
#pragma GCC unroll 8
            for (int c = 0; c <= Q; ++c) {
                const double *X = src + r * su + c * sv;
                grid.g[r][4 * c] = X[0];
                grid.g[r][4 * c + 1] = X[1];
                grid.g[r][4 * c + 2] = X[2];
            }
    } else {
#pragma GCC unroll 8
        for (int r = 0; r <= P; ++r)
#pragma GCC unroll 8
            for (int c = 0; c <= Q; ++c)
                for (int e = 0; e < 3; ++e)
                    grid.g[r][4 * c + e] = ctx.rows[r][4 * c + e];
    }
    reduce_on<3, P, Q, 4>(grid, ctx, d);
    for (int r = 0; r <= d; ++r)
        for (int c = 0; c <= d - r; ++c)
            for (int e = 0; e < 3; ++e)
                ctx.rows[r][4 * c + e] = grid.g[r][4 * c + e];
}

template <int D, int PF, int QF>
inline void reduce(ksCompactSurfaceEval &ctx, int d)
{
    RowGrid grid{ctx.rows};
    reduce_on<D, PF, QF, 4>(grid, ctx, d);
}

} // namespace

void ksCompactSurfaceEval::doEvaluation_3_3x3(int order) { reduce_fixed<3, 3>(*this, order); }

void ksCompactSurfaceEval::doEvaluation_3_5x5(int order) { reduce_fixed<5, 5>(*this, order); }

void ksCompactSurfaceEval::doEvaluation_3(int order) { reduce<3, -1, -1>(*this, order); }

void ksCompactSurfaceEval::doEvaluation_4(int order) { reduce<4, -1, -1>(*this, order); }

} // namespace zmKS
