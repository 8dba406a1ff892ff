// The distance from a point to a 3-D segment as ks_d_pt_to_ln gives it (the
// same operations in the same order, so the same bits, status and
// parameter), written out for three coordinates so that the tessellator's
// edge tests, which ask it for every edge they judge, need no call and no
// loops over a run-time dimension.
#ifndef KS_TESSELLATE_TSS_LINE_DISTANCE_INTERNAL_H
#define KS_TESSELLATE_TSS_LINE_DISTANCE_INTERNAL_H

#include <cmath>

#include "core/tolerance.h"

namespace tss_geom {

// F = E; the distance from P to E.
inline double foot_at_end3(const double *E, const double *P, double *F)
{
    const double d0 = P[0] - E[0], d1 = P[1] - E[1], d2 = P[2] - E[2];
    const double d = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
    F[0] = E[0];
    F[1] = E[1];
    F[2] = E[2];
    return d;
}

// ks_d_pt_to_ln(A, B, P, F, t, 3, status); F must not be A, B or P.
inline double pt_to_ln3(const double *A, const double *B, const double *P, double *F, double *t, int *status)
{
    const double b0 = B[0] - A[0], b1 = B[1] - A[1], b2 = B[2] - A[2];
    const double len2 = b0 * b0 + b1 * b1 + b2 * b2;
    const double len = std::sqrt(len2);
    if (len2 < KS_tol_mach2 || len < KS_tol_mach10) {
        *status = 1;
        *t = 0.0;
        return foot_at_end3(A, P, F);
    }
    const double inv_len = 1.0 / len;
    double s = 0.0;
    s += (P[0] - A[0]) * (b0 * inv_len);
    s += (P[1] - A[1]) * (b1 * inv_len);
    s += (P[2] - A[2]) * (b2 * inv_len);
    const double tt = s / len;
    if (tt < 0.0) {
        *status = 2;
        *t = 0.0;
        return foot_at_end3(A, P, F);
    }
    if (tt > 1.0) {
        *status = 2;
        *t = 1.0;
        return foot_at_end3(B, P, F);
    }
    *status = 0;
    *t = tt;
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i) {
        const double f = A[i] + s * ((B[i] - A[i]) * inv_len);
        const double d = P[i] - f;
        d2 += d * d;
        F[i] = f;
    }
    return std::sqrt(d2);
}

// True when ks_2dx_segment_segment(A0, A1, B0, B1, tol, ...) answers 0 at
// its first test, the boxes of the planar segments apart by more than tol
// in some coordinate (the same comparisons of the same values, a negative
// or NaN tol taken as 0 as there).  The tessellator's polygon and diagonal tests
// meet mostly such far pairs and then need no call.
inline bool segment_boxes_apart2(const double *A0, const double *A1, const double *B0, const double *B1,
                                 double tol)
{
    if (!(tol >= 0.0))
        tol = 0.0;
    for (int c = 0; c < 2; ++c) {
        const double lo = (A0[c] < A1[c] ? A0[c] : A1[c]) - tol;
        const double hi = (A0[c] < A1[c] ? A1[c] : A0[c]) + tol;
        if ((B0[c] < lo && B1[c] < lo) || (B0[c] > hi && B1[c] > hi))
            return true;
    }
    return false;
}

// What ks_2dx_segment_segment(A0, A1, B0, B1, tol, ...) answers, without
// the parameters it also gives: 0 apart, 1 crossing (or touching end to
// end), 2 overlapping along a common line.  The same operations in the same
// order on the same values (the numerics' length, wedge, dot and
// normalising written out for two coordinates), so the same answer; the
// tessellator's polygon and diagonal tests ask it for nearly every pair of
// segments whose boxes meet and use nothing else.
// OVERLAP_ONLY: whether that answer is 2, the crossing test of pairs that
// are not near parallel (which can only answer 0 or 1) left out.
template <bool OVERLAP_ONLY>
inline int segment_pair_kind2_t(const double *A0, const double *A1, const double *B0, const double *B1, double tol)
{
    if (!(tol >= 0.0))
        tol = 0.0;
    if (segment_boxes_apart2(A0, A1, B0, B1, tol))
        return 0;
    const double A[2] = {A1[0] - A0[0], A1[1] - A0[1]};
    const double B[2] = {B1[0] - B0[0], B1[1] - B0[1]};
    const double W[2] = {B0[0] - A0[0], B0[1] - A0[1]};
    const double v = B[0] * B[0] + B[1] * B[1], w = A[0] * A[0] + A[1] * A[1];
    const double BxA = B[0] * A[1] - B[1] * A[0];
    const double tol2 = tol * tol;
    if (tol2 * w * v >= BxA * BxA * (v + w)) {
        double D;
        if (v == 0.0 && w == 0.0) {
            D = W[0] * W[0] + W[1] * W[1];
        } else if (v <= w) {
            const double x = W[0] * A[1] - W[1] * A[0];
            D = x * x / w;
        } else {
            const double x = W[0] * B[1] - W[1] * B[0];
            D = x * x / v;
        }
        if (!(D <= tol2))
            return 0;
        const bool same = A[0] * B[0] + A[1] * B[1] >= 0.0;
        double U[2] = {same ? A[0] + B[0] : A[0] - B[0], same ? A[1] + B[1] : A[1] - B[1]};
        const double s = U[0] * U[0] + U[1] * U[1];
        if (s < KS_tol_mach2) {
            U[0] = U[0] * 0.0;
            U[1] = U[1] * 0.0;
        } else {
            const double f = 1.0 / std::sqrt(s);
            U[0] = U[0] * f;
            U[1] = U[1] * f;
        }
        const double O[2] = {(A0[0] + A1[0] + B0[0] + B1[0]) / 4.0, (A0[1] + A1[1] + B0[1] + B1[1]) / 4.0};
        const auto along = [&](const double *X) { return (X[0] - O[0]) * U[0] + (X[1] - O[1]) * U[1]; };
        const double pa0 = along(A0), pa1 = along(A1), pb0 = along(B0), pb1 = along(B1);
        const auto coincide = [tol](double x, double y) { return std::fabs(x - y) <= tol; };
        const double pb_lo = same ? pb0 : pb1, pb_hi = same ? pb1 : pb0;
        if (!coincide(pa0, pb_lo) && !coincide(pa1, pb_hi)) {
            if (same ? coincide(pa1, pb0) : coincide(pa0, pb0))
                return 1;
            if (same ? coincide(pa0, pb1) : coincide(pa1, pb1))
                return 1;
            if (!((pa0 > pb_lo ? pa0 : pb_lo) <= (pa1 < pb_hi ? pa1 : pb_hi)))
                return 0;
        }
        return 2;
    }
    if (OVERLAP_ONLY)
        return 0;
    const double AxB = -BxA;
    const double s = (W[0] * B[1] - W[1] * B[0]) / AxB;
    const double t = (W[0] * A[1] - W[1] * A[0]) / AxB;
    const double ea = tol / std::sqrt(w), eb = tol / std::sqrt(v);
    return s >= -ea && s <= 1.0 + ea && t >= -eb && t <= 1.0 + eb ? 1 : 0;
}

inline int segment_pair_kind2(const double *A0, const double *A1, const double *B0, const double *B1, double tol)
{
    return segment_pair_kind2_t<false>(A0, A1, B0, B1, tol);
}

// segment_pair_kind2(A0, A1, B0, B1, tol) == 2: the planar segments overlap
// along a common line.
inline bool segment_pair_overlap2(const double *A0, const double *A1, const double *B0, const double *B1,
                                  double tol)
{
    return segment_pair_kind2_t<true>(A0, A1, B0, B1, tol) == 2;
}

} // namespace tss_geom

#endif
