/*
 * Samples a spline, or the image of a straight parameter segment on a surface, by halving
 * intervals until their inner points lie close to the chord. Both entry points check their input,
 * wrap the object in a Source and pass it to sample_piece, which keeps pending right ends on a
 * fixed stack and sorts the parameters at the end. The spline entry first cuts the range at kinks
 * and writes the pieces one after another into the same array.
 */
#include "curve/analysis/chord_height.h"

#include <cmath>
#include <limits>

#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/sorting.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace {

// Pending right ends the subdivision keeps at most.
constexpr int kMaxStack = 100;
// Largest dimension sampled (fixed point buffers).
constexpr int kMaxDim = 16;
// Cosine of the tangent turn above which a knot breaks the sampling.
constexpr double kKinkCos = 0.998;

// The curve being sampled: a non-null bs selects the spline, otherwise srf is evaluated along the
// segment from uv0 to uv1. The pointers are borrowed and must outlive the sampling.
struct Source {
    ks_spline *bs = nullptr;
    ks_surface *srf = nullptr;
    const double *uv0 = nullptr;
    const double *uv1 = nullptr;
    int dim = 0;

    bool eval(double s, double *P) const
    {
        // The NaN fill makes a coordinate that the evaluator leaves unwritten fail the finiteness
        // test below. For a surface that test alone decides, as the return code is ignored.
        for (int i = 0; i < dim; ++i)
            P[i] = std::numeric_limits<double>::quiet_NaN();
        int r;
        if (bs) {
            r = ks_eval_bs_0(s, reinterpret_cast<ks_ob *>(bs), P);
            if (r < 0)
                return false;
        } else {
            const double u = (1.0 - s) * uv0[0] + s * uv1[0];
            const double v = (1.0 - s) * uv0[1] + s * uv1[1];
            r = ks_eval_srf_0(u, v, srf, P);
            (void)r;
        }
        for (int i = 0; i < dim; ++i)
            if (!std::isfinite(P[i]))
                return false;
        return true;
    }
};

double length(const double *A, const double *B, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (B[i] - A[i]) * (B[i] - A[i]);
    return std::sqrt(s);
}

// Distance of P from the line A + s W, W a unit vector.
double line_dist(const double *P, const double *A, const double *W, int dim)
{
    // d is the part of P - A along W; what remains after removing it is perpendicular to the line.
    // With A = (0, 0), W = (1, 0) and P = (3, 4), d is 3 and the distance 4.
    double d = 0.0;
    for (int i = 0; i < dim; ++i)
        d += (P[i] - A[i]) * W[i];
    double s = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double e = P[i] - A[i] - d * W[i];
        s += e * e;
    }
    return std::sqrt(s);
}

// Samples [a, b] into t (room for cap values): the number of intervals, or
// 0 with *err set.
int sample_piece(const Source &src, double a, double b, double rel_tol, double abs_tol, double *t,
                 int cap, int *err)
{
    if (cap <= 1) {
        *err = 1;
        return 0;
    }
    const int dim = src.dim;
    double stack_t[kMaxStack];
    double stack_P[kMaxStack][kMaxDim];
    double L[kMaxDim], M[kMaxDim], Q[kMaxDim];
    if (!src.eval(a, L) || !src.eval(b, stack_P[0])) {
        *err = 3;
        return 0;
    }
    // Both ends are stored at once and midpoints are appended as they arise, so t is out of order
    // until the final sort.
    t[0] = a;
    t[1] = b;
    int count = 2;
    stack_t[0] = b;
    int depth = 1;
    double l = a;
    for (;;) {
        // The current interval runs from l to the top of the stack; the entries below are right
        // ends still to be reached.
        const double r = stack_t[depth - 1];
        const double *R = stack_P[depth - 1];
        const double u = 0.5 * (l + r);
        if (!src.eval(u, M)) {
            *err = 3;
            return 0;
        }
        bool accept;
        const double chord = length(L, R, dim);
        // So short a chord gives no reliable direction to divide out. The midpoint's distance from
        // L is tested instead, which still splits a closed loop whose ends coincide.
        if (chord <= KS_tol_dist) {
            accept = length(L, M, dim) <= KS_tol_dist;
        } else {
            double W[kMaxDim];
            for (int i = 0; i < dim; ++i)
                W[i] = (R[i] - L[i]) / chord;
            const double E = line_dist(M, L, W, dim);
            accept = E / chord < rel_tol && E < abs_tol;
            if (accept) {
                // The midpoint of an S-shaped arc can lie on the chord while the arc bulges on
                // both sides; the quarter points catch that. They are held to abs_tol only.
                if (!src.eval(0.5 * (l + u), Q)) {
                    *err = 3;
                    return 0;
                }
                accept = line_dist(Q, L, W, dim) < abs_tol;
            }
            if (accept) {
                if (!src.eval(0.5 * (u + r), Q)) {
                    *err = 3;
                    return 0;
                }
                accept = line_dist(Q, L, W, dim) < abs_tol;
            }
        }
        if (accept) {
            // The accepted right end becomes the next left end. R still points at the popped
            // entry, which stays intact until the next push.
            --depth;
            l = r;
            for (int i = 0; i < dim; ++i)
                L[i] = R[i];
            if (depth == 0) {
                ks_heap_sort_d(t, count);
                return count - 1;
            }
        } else {
            // A split pushes the midpoint as the new right end, so the left half is handled first.
            // This limit and cap also end the subdivision of a curve that never becomes flat
            // enough.
            if (depth + 1 > kMaxStack) {
                *err = 2;
                return 0;
            }
            if (count >= cap) {
                *err = 1;
                return 0;
            }
            stack_t[depth] = u;
            for (int i = 0; i < dim; ++i)
                stack_P[depth][i] = M[i];
            ++depth;
            t[count++] = u;
        }
    }
}

// A NaN tolerance would make the comparisons fail for good and split without end. Infinity is let
// through and switches its own test off.
bool tolerances_ok(double rel_tol, double abs_tol)
{
    return !std::isnan(rel_tol) && !std::isnan(abs_tol);
}

} // namespace

extern "C" {

int ks_nchd_bs(ks_spline *bs, double t0, double t1, double rel_tol, double abs_tol, double *t,
               int cap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!bs)
        return 0;
    if (!t || !std::isfinite(t0) || !std::isfinite(t1) || !tolerances_ok(rel_tol, abs_tol) ||
        !bs->node0 || !bs->noden || bs->dim < 1 || bs->dim > kMaxDim) {
        *err = 3;
        return 0;
    }
    // Also catches a reversed range, which yields 0 with *err left at 0.
    if (t1 - t0 < KS_tol_knot)
        return 0;
    if (cap <= 1) {
        *err = 1;
        return 0;
    }
    Source src;
    src.bs = bs;
    src.dim = bs->dim;
    // The first node whose knot is not below t0 (the last of its run).
    ks_cnode *c = bs->node0;
    while (c && c->t && *c->t < t0)
        c = c->next;
    while (c && c->next && c->next->t == c->t)
        c = c->next;
    int pos = 0;
    double a = t0;
    double prev_knot = t0;
    for (; c && c->t; c = c->next) {
        const double g = *c->t;
        if (g >= t1)
            break;
        // Only knots strictly inside the range can break it, and a repeated knot value is tried
        // once.
        if (!(g > t0) || g == prev_knot)
            continue;
        prev_knot = g;
        double Tr[kMaxDim], Tl[kMaxDim];
        ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
        // A knot where either one-sided tangent cannot be had does not break the sampling; it
        // stays inside a piece.
        if (ks_eval1_t(g, ob, Tr) < 0 || ks_evalb1_t(g, ob, Tl) < 0)
            continue;
        double d = 0.0;
        for (int i = 0; i < src.dim; ++i)
            d += Tr[i] * Tl[i];
        if (!(d < kKinkCos))
            continue;
        // Each piece starts on the slot holding the previous piece's last parameter and rewrites
        // the same value there. Pieces of 3 and 2 intervals fill t[0..3] and t[3..5]: six
        // parameters, and 5 is returned.
        const int k = sample_piece(src, a, g, rel_tol, abs_tol, t + pos, cap - pos, err);
        if (*err)
            return 0;
        pos += k;
        a = g;
    }
    const int k = sample_piece(src, a, t1, rel_tol, abs_tol, t + pos, cap - pos, err);
    if (*err)
        return 0;
    return pos + k;
}

int ks_nchd_srf(ks_surface *srf, const double *uv0, const double *uv1, double rel_tol,
                double abs_tol, double *t, int cap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!srf)
        return 0;
    if (!t || !uv0 || !uv1 || !std::isfinite(uv0[0]) || !std::isfinite(uv0[1]) ||
        !std::isfinite(uv1[0]) || !std::isfinite(uv1[1]) || !tolerances_ok(rel_tol, abs_tol) ||
        srf->dim < 1 || srf->dim > kMaxDim) {
        *err = 3;
        return 0;
    }
    Source src;
    src.srf = srf;
    src.uv0 = uv0;
    src.uv1 = uv1;
    src.dim = srf->dim;
    // The segment is sampled as one piece, with no search for kinks where it crosses knot lines.
    return sample_piece(src, 0.0, 1.0, rel_tol, abs_tol, t, cap, err);
}

} // extern "C"
