// The evaluation context of compact splines: its storage, the reduction
// kernel, the conversion of weighted results and the writing of results.
//
// The span's control points sit in the context's rows; de Boor's reduction
// runs in place, after which row r holds the span's polar value with the
// parameter repeated degree - r times, and the derivatives follow as
// divided differences of the rows.  The local knots run away from the end
// of the span the parameter is nearer to, so the differences divide by knot
// distances of at least half a span; reversed local knots need no sign
// correction since every quotient divides by (local knot - parameter).

#include <cmath>
#include <cstdint>
#include <cstring>

#include "numerics/binomial_internal.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object_layer/compact_spline/compact_spline_eval.h"

namespace zmKS {

namespace {

bool sizes_held(int n, int dim, int dimh)
{
    return n >= 1 && n <= kCompactSplineMaxOrder + 1 && dim >= 1 && dim <= kCompactSplineMaxDim &&
           (dimh == dim || dimh == dim + 1);
}

// The kernel on W doubles a row and degree P (0: the context's width or
// degree, read at run time; fixed ones let the loops unroll).
template <int W, int P>
void reduce_rows(double *const *rows, const double *loc, int degree, int a, int order, double x,
                 int width)
{
    const int w = W > 0 ? W : width;
    const int p = P > 0 ? P : degree;
    const double eps = KS_tol_mach;
    for (int s = 0; s < p; ++s)
        for (int r = 0; r < p - s; ++r) {
            const double lo = loc[r - p + s + 1];
            const double den = loc[r + 1] - lo;
            const double al = std::fabs(den) > eps ? (x - lo) / den : 1.0;
            const double be = 1.0 - al;
            double *A = rows[r];
            const double *B = rows[r + 1];
            for (int e = 0; e < w; ++e)
                A[e] = be * A[e] + al * B[e];
        }
    for (int s = 1; s <= a; ++s)
        for (int r = a; r >= s; --r) {
            const double d = loc[r - s + 1] - x;
            const double f = std::fabs(d) > eps ? (p - s + 1) / d : 0.0;
            double *A = rows[r];
            const double *B = rows[r - 1];
            for (int e = 0; e < w; ++e)
                A[e] = (A[e] - B[e]) * f;
        }
    // Derivatives above the degree vanish (in homogeneous form).
    for (int r = a + 1; r <= order; ++r)
        std::memset(rows[r], 0, static_cast<std::size_t>(w) * sizeof(double));
}

} // namespace

ksCompactSplineEval::~ksCompactSplineEval() { freeContents(); }

void ksCompactSplineEval::freeContents()
{
    if (block) {
        void *p = block;
        ks_dal_mem(&p, blockDoubles * sizeof(double));
    }
    if (rows) {
        void *p = rows;
        ks_dal_mem(&p, static_cast<std::size_t>(capacity) * sizeof(double *));
    }
    block = loc = rowData = nullptr;
    rows = nullptr;
    blockDoubles = 0;
    capacity = 0;
}

bool ksCompactSplineEval::resize(int n, int dim_, int dimh_)
{
    if (capacity >= n && dim_ == dim && dimh_ == dimh)
        return true;
    if (!sizes_held(n, dim_, dimh_))
        return false;
    if (n < capacity)
        n = capacity; // a narrower or wider row keeps the rows already held
    const std::size_t doubles =
        static_cast<std::size_t>(n) * (static_cast<std::size_t>(dimh_) + 2);
    // The new storage first, so that a refusal leaves the context usable as
    // it was.
    void *b = ks_al_mem(doubles * sizeof(double));
    if (!b)
        return false;
    void *r = ks_al_mem(static_cast<std::size_t>(n) * sizeof(double *));
    if (!r) {
        ks_dal_mem(&b, doubles * sizeof(double));
        return false;
    }
    freeContents();
    capacity = n;
    block = static_cast<double *>(b);
    blockDoubles = doubles;
    loc = block + (n - 1);
    rowData = block + 2 * n;
    rows = static_cast<double **>(r);
    for (int k = 0; k < n; ++k)
        rows[k] = rowData + static_cast<std::size_t>(k) * static_cast<std::size_t>(dimh_);
    dim = dim_;
    dimh = dimh_;
    rational = dim < dimh;
    return true;
}

bool ksCompactSplineEval::setup(int degree_, int dim_, int dimh_)
{
    if (degree_ < 1 || degree_ > kCompactSplineMaxDegree)
        return false;
    if (!resize(degree_ + 1, dim_, dimh_))
        return false;
    degree = degree_;
    spanHint = 0;
    rational = dim < dimh;
    return true;
}

void ksCompactSplineEval::eval(int order)
{
    const int p = degree;
    const int a = order < p ? order : p;
    if (dimh == 3 && p == 3)
        reduce_rows<3, 3>(rows, loc, p, a, order, t, dimh);
    else if (dimh == 3)
        reduce_rows<3, 0>(rows, loc, p, a, order, t, dimh);
    else if (dimh == 4 && p == 3)
        reduce_rows<4, 3>(rows, loc, p, a, order, t, dimh);
    else if (dimh == 4)
        reduce_rows<4, 0>(rows, loc, p, a, order, t, dimh);
    else
        reduce_rows<0, 0>(rows, loc, p, a, order, t, dimh);
}

bool ksCompactSplineEval::createNonRationalDerivatives(int order)
{
    const double w = rows[0][dim];
    if (w == 0.0 || !std::isfinite(w))
        return false;
    double *P = rows[0];
    for (int e = 0; e < dim; ++e)
        P[e] /= w;
    for (int k = 1; k <= order; ++k) {
        double *A = rows[k];
        for (int j = 1; j <= k; ++j) {
            const double f = ks::binom(k, j) * rows[j][dim];
            const double *C = rows[k - j];
            for (int e = 0; e < dim; ++e)
                A[e] -= f * C[e];
        }
        for (int e = 0; e < dim; ++e)
            A[e] /= w;
    }
    return true;
}

void ksCompactSplineEval::loadResult(int order, double **out) const
{
    for (int k = 0; k <= order; ++k)
        if (double *o = out[k])
            std::memcpy(o, rows[k], static_cast<std::size_t>(dim) * sizeof(double));
}

bool ksCompactSplineEval::doEvaluation(int order, double **out)
{
    if (!out || order < 0 || order >= capacity || degree < 1 || degree >= capacity)
        return false;
    eval(order);
    if (rational && !createNonRationalDerivatives(order))
        return false;
    loadResult(order, out);
    return true;
}

} // namespace zmKS
