// The evaluation context of compact surfaces: its storage, the choice of
// kernel, the conversion of weighted results and the writing of results.

#include <cmath>
#include <cstring>

#include "core/hooks.h"
#include "eval/compact/compact_surface_eval.h"

namespace zmKS {

namespace {

// Each direction's knot window takes 2n doubles and the grid n rows of n four-double points,
// together 4n(n + 1): 80 doubles for n = 4. A release has to pass the n of the allocation, since
// the memory hook is given the size again.
std::size_t block_bytes(int n)
{
    return static_cast<std::size_t>(4) * static_cast<std::size_t>(n) *
           static_cast<std::size_t>(n + 1) * sizeof(double);
}

bool sizes_held(int mu, int mv, int dim, int dimh)
{
    if (mu < 1 || mv < 1 || mu > 64 || mv > 64)
        return false;
    return (dim == 3 && (dimh == 3 || dimh == 4)) || (dim == 4 && dimh == 4);
}

} // namespace

ksCompactSurfaceEval::~ksCompactSurfaceEval() { freeContents(); }

void ksCompactSurfaceEval::freeContents()
{
    if (block) {
        void *p = block;
        ks_dal_mem(&p, block_bytes(capacity));
    }
    if (rows) {
        void *p = rows;
        ks_dal_mem(&p, static_cast<std::size_t>(capacity) * sizeof(double *));
    }
    block = uloc = vloc = grid = nullptr;
    rows = nullptr;
    capacity = 0;
    rowStride = pointStride = 0;
}

bool ksCompactSurfaceEval::resize(int n)
{
    if (capacity >= n)
        return true;
    if (n > 65)
        return false;
    // The new storage first, so that a refusal leaves the context usable
    // at its old capacity.
    void *b = ks_al_mem(block_bytes(n));
    if (!b)
        return false;
    void *r = ks_al_mem(static_cast<std::size_t>(n) * sizeof(double *));
    if (!r) {
        ks_dal_mem(&b, block_bytes(n));
        return false;
    }
    freeContents();
    capacity = n;
    block = static_cast<double *>(b);
    // Each window pointer sits n - 1 doubles into its 2n, which leaves room for negative indices:
    // the kernels read local knots from 1 - p to p, and the degree p is at most n - 1.
    uloc = block + (n - 1);
    vloc = block + 2 * n + (n - 1);
    grid = block + 4 * n;
    rows = static_cast<double **>(r);
    rowStride = 4 * n;
    pointStride = 4;
    for (int k = 0; k < n; ++k)
        rows[k] = grid + 4 * n * k;
    return true;
}

bool ksCompactSurfaceEval::setup(int mu_, int mv_, int dim_, int dimh_)
{
    if (!sizes_held(mu_, mv_, dim_, dimh_))
        return false;
    // A degree m reduces m + 1 points, so degrees 3 and 5 ask for 6. Storage left from larger
    // degrees is kept.
    if (!resize((mu_ > mv_ ? mu_ : mv_) + 1))
        return false;
    mu = mu_;
    mv = mv_;
    dim = dim_;
    dimh = dimh_;
    rational = dim < dimh;
    uspanHint = vspanHint = 0;
    return true;
}

// Applies the quotient rule in place: products of weight derivatives with lower derivatives of the
// result are subtracted, then the rest is divided by the weight. The loops reach (r, c) after
// every (r - i, c - k), so T is already converted, while the fourth doubles keep the weight's
// derivatives. With x = 6, w = 2, x_u = 5 and w_u = 1 the point is 3 and its u derivative (5 - 1 *
// 3) / 2 = 1.
bool ksCompactSurfaceEval::convertRational(int order)
{
    static const double binom[5][5] = {
        {1, 0, 0, 0, 0}, {1, 1, 0, 0, 0}, {1, 2, 1, 0, 0}, {1, 3, 3, 1, 0}, {1, 4, 6, 4, 1}};
    const double w = rows[0][3];
    if (w == 0.0 || !std::isfinite(w))
        return false;
    const int D = order < 4 ? order : 4;
    for (int c = 0; c <= D; ++c)
        for (int r = 0; r <= D - c; ++r) {
            double *S = rows[r] + 4 * c;
            double A[3] = {S[0], S[1], S[2]};
            for (int i = 0; i <= r; ++i)
                for (int k = 0; k <= c; ++k) {
                    if (i == 0 && k == 0)
                        continue;
                    const double f = binom[r][i] * binom[c][k] * rows[i][4 * k + 3];
                    const double *T = rows[r - i] + 4 * (c - k);
                    A[0] -= f * T[0];
                    A[1] -= f * T[1];
                    A[2] -= f * T[2];
                }
            S[0] = A[0] / w;
            S[1] = A[1] / w;
            S[2] = A[2] / w;
        }
    return true;
}

void ksCompactSurfaceEval::loadResult3(int order, double **out) const
{
    // Order t starts at slot t(t + 1) / 2 and c counts the v derivatives: Suv has t = 2 and c = 1,
    // so it goes to slot 4 from row 1, column 1.
    for (int t = 0; t <= order; ++t)
        for (int c = 0; c <= t; ++c)
            if (double *o = out[t * (t + 1) / 2 + c]) {
                const double *S = rows[t - c] + 4 * c;
                o[0] = S[0];
                o[1] = S[1];
                o[2] = S[2];
            }
}

void ksCompactSurfaceEval::loadResult4(int order, double **out) const
{
    for (int t = 0; t <= order; ++t)
        for (int c = 0; c <= t; ++c)
            if (double *o = out[t * (t + 1) / 2 + c])
                std::memcpy(o, rows[t - c] + 4 * c, 4 * sizeof(double));
}

bool ksCompactSurfaceEval::doEvaluation(int order, double **out)
{
    // The kernels write zeros up to row and column order even above the degree, so the grid needs
    // order + 1 of each; capacity 2 covers order 1 at most.
    if (order < 0 || order >= capacity || order > kCompactMaxOrder ||
        (rational && order > kCompactMaxRationalOrder))
        return false;
    if (dimh == 3) {
        if (mu == 3 && mv == 3)
            doEvaluation_3_3x3(order);
        else if (mu == 5 && mv == 5)
            doEvaluation_3_5x5(order);
        else
            doEvaluation_3(order);
    } else {
        doEvaluation_4(order);
    }
    // Conversion comes before any write to out, so a zero or non-finite weight leaves the caller's
    // arrays untouched.
    if (rational && !convertRational(order))
        return false;
    if (dim == 4)
        loadResult4(order, out);
    else
        loadResult3(order, out);
    return true;
}

} // namespace zmKS
