/*
 * Reduces caller-owned double arrays to sums, distances, products and angles, and writes formula
 * results back element by element. The dimension-dependent sums switch to direct bodies for small
 * sizes, while the element-wise formulas pass a lambda to each4, which drives the index.
 * Normalisation sits on top of both: ks_V_unit and ks_V_basis_3d copy their input and hand the
 * copy to ks_V_norm, whose 0 result tells them that there is no direction to use. Tolerances from
 * core/tolerance.h decide what counts as too short or parallel, except in ks_V_unit1, which tests
 * for an exact zero.
 */
#include "numerics/vector.h"

#include <cmath>

#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

// Applies f to every index below n, four indices per step.  Each element is
// handled on its own, so an output that is also an input sees element i read
// before it is written.
template <class F>
inline void each4(int n, F f)
{
    // The index outlives the first loop so the second can finish the remainder: for n = 7 the
    // first covers 0 to 3 and the second 4, 5 and 6. Indices rise strictly one by one, and a zero
    // or negative n enters neither loop.
    int i = 0;
    for (; i + 4 <= n; i += 4) {
        f(i);
        f(i + 1);
        f(i + 2);
        f(i + 3);
    }
    for (; i < n; ++i)
        f(i);
}

// Error reported by ks_V_unit1 on a vector with no length in the L1 norm.
constexpr int kUnit1Routine = 7122;
constexpr int kUnit1Location = 1;
constexpr int kSeverity = 2;

} // namespace

extern "C" {

/* ------------------------------------------------------------ scalar results */
// The most called code of the kernel: straight-line bodies for the common
// dimensions 2, 3 and 4, summing left to right like the general loop, so a
// result does not depend on which path computed it.

double ks_v_dist2(const double *A, const double *B, int n)
{
    // For A = (1, 2) and B = (4, 6) the differences are 3 and 4 and the result is 25. The general
    // loop also serves n = 1, and returns its initial 0 for n <= 0.
    switch (n) {
    case 2: {
        const double d0 = B[0] - A[0], d1 = B[1] - A[1];
        return d0 * d0 + d1 * d1;
    }
    case 3: {
        const double d0 = B[0] - A[0], d1 = B[1] - A[1], d2 = B[2] - A[2];
        return d0 * d0 + d1 * d1 + d2 * d2;
    }
    case 4: {
        const double d0 = B[0] - A[0], d1 = B[1] - A[1], d2 = B[2] - A[2], d3 = B[3] - A[3];
        return d0 * d0 + d1 * d1 + d2 * d2 + d3 * d3;
    }
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i) {
            const double d = B[i] - A[i];
            s += d * d;
        }
        return s;
    }
    }
}

double ks_v_dist(const double *A, const double *B, int n)
{
    // Comparing two distances needs no root; ks_v_dist2 orders them the same way and costs less.
    return std::sqrt(ks_v_dist2(A, B, n));
}

double ks_v_dist1(const double *A, const double *B, int n)
{
    switch (n) {
    case 2:
        return std::fabs(B[0] - A[0]) + std::fabs(B[1] - A[1]);
    case 3:
        return std::fabs(B[0] - A[0]) + std::fabs(B[1] - A[1]) + std::fabs(B[2] - A[2]);
    case 4:
        return std::fabs(B[0] - A[0]) + std::fabs(B[1] - A[1]) + std::fabs(B[2] - A[2]) +
               std::fabs(B[3] - A[3]);
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += std::fabs(B[i] - A[i]);
        return s;
    }
    }
}

double ks_v_dot(const double *A, const double *B, int n)
{
    switch (n) {
    case 2:
        return A[0] * B[0] + A[1] * B[1];
    case 3:
        return A[0] * B[0] + A[1] * B[1] + A[2] * B[2];
    case 4:
        return A[0] * B[0] + A[1] * B[1] + A[2] * B[2] + A[3] * B[3];
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += A[i] * B[i];
        return s;
    }
    }
}

// Subtracting before multiplying spares the caller a temporary difference vector. With D of unit
// length this is the signed distance of A from the plane through B with normal D: A = (5, 1), B =
// (2, 1), D = (1, 0) gives 3.
double ks_v_difdot(const double *A, const double *B, const double *D, int n)
{
    switch (n) {
    case 2:
        return (A[0] - B[0]) * D[0] + (A[1] - B[1]) * D[1];
    case 3:
        return (A[0] - B[0]) * D[0] + (A[1] - B[1]) * D[1] + (A[2] - B[2]) * D[2];
    case 4:
        return (A[0] - B[0]) * D[0] + (A[1] - B[1]) * D[1] + (A[2] - B[2]) * D[2] +
               (A[3] - B[3]) * D[3];
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += (A[i] - B[i]) * D[i];
        return s;
    }
    }
}

double ks_v_len2(const double *A, int n)
{
    switch (n) {
    case 2:
        return A[0] * A[0] + A[1] * A[1];
    case 3:
        return A[0] * A[0] + A[1] * A[1] + A[2] * A[2];
    case 4:
        return A[0] * A[0] + A[1] * A[1] + A[2] * A[2] + A[3] * A[3];
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += A[i] * A[i];
        return s;
    }
    }
}

double ks_v_len(const double *A, int n)
{
    return std::sqrt(ks_v_len2(A, n));
}

double ks_v_len1(const double *A, int n)
{
    switch (n) {
    case 2:
        return std::fabs(A[0]) + std::fabs(A[1]);
    case 3:
        return std::fabs(A[0]) + std::fabs(A[1]) + std::fabs(A[2]);
    case 4:
        return std::fabs(A[0]) + std::fabs(A[1]) + std::fabs(A[2]) + std::fabs(A[3]);
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += std::fabs(A[i]);
        return s;
    }
    }
}

double ks_v_sum(const double *A, int n)
{
    switch (n) {
    case 2:
        return A[0] + A[1];
    case 3:
        return A[0] + A[1] + A[2];
    case 4:
        return A[0] + A[1] + A[2] + A[3];
    default: {
        double s = 0.0;
        for (int i = 0; i < n; ++i)
            s += A[i];
        return s;
    }
    }
}

// Expanded along A, so each bracket is one component of B x C. The sign carries orientation: the
// x, y and z axes in that order give 1, and exchanging any two arguments negates the result.
double ks_v_trip(const double *A, const double *B, const double *C)
{
    return A[0] * (B[1] * C[2] - B[2] * C[1]) + A[1] * (B[2] * C[0] - B[0] * C[2]) +
           A[2] * (B[0] * C[1] - B[1] * C[0]);
}

// Positive when B lies counter-clockwise of A: (1, 0) and (0, 1) give 1, and the reverse order
// gives -1.
double ks_v_wedge(const double *A, const double *B)
{
    return A[0] * B[1] - A[1] * B[0];
}

// When N is the unit normal of the plane holding A and B, the 3-D branch yields the same signed
// area as the 2-D wedge, so planar code can serve both dimensions. N is not read for dim 2.
double ks_v_gwedge(const double *N, const double *A, const double *B, int dim)
{
    if (dim == 2)
        return ks_v_wedge(A, B);
    return ks_v_trip(N, A, B);
}

// Works out the same three components as ks_V_AxB but keeps them in locals, so no output array is
// needed.
double ks_v_xnorm2(const double *A, const double *B)
{
    const double x = A[1] * B[2] - A[2] * B[1];
    const double y = A[2] * B[0] - A[0] * B[2];
    const double z = A[0] * B[1] - A[1] * B[0];
    return x * x + y * y + z * z;
}

double ks_v_xnorm(const double *A, const double *B)
{
    return std::sqrt(ks_v_xnorm2(A, B));
}

double ks_v_ang2(const double *A, const double *B, int n)
{
    const double a2 = ks_v_len2(A, n);
    const double la = std::sqrt(a2);
    // Each length is tested before the division below, which would otherwise become 0 / 0 for a
    // zero vector.
    if (la < KS_tol_mach10)
        return 0.0;
    const double b2 = ks_v_len2(B, n);
    const double lb = std::sqrt(b2);
    if (lb < KS_tol_mach10)
        return 0.0;
    // |A| |B| taken as sqrt(|A|^2 |B|^2): for B = -A this is exactly -A.B,
    // so opposite vectors give c = -1 and the angle exactly pi, whereas the
    // product of the two rounded roots misses -1 for about a quarter of all
    // such pairs and the angle then falls short of pi by some 2e-8.  The
    // product of the roots serves only where the squares would overflow.
    const double p = a2 * b2;
    // With both lengths 1e80 the squares are 1e160 each and p overflows to infinity, while la * lb
    // is still a finite 1e160.
    const double len_product = std::isfinite(p) ? std::sqrt(p) : la * lb;
    const double c = ks_v_dot(A, B, n) / len_product;
    // Rounding can push the cosine of (anti)parallel vectors past +-1, where
    // acos has no value; those answer the exact end angles.
    if (c >= 1.0)
        return 0.0;
    if (c <= -1.0)
        return 3.141592653589793;
    // For A = (1, 0) and B = (1, 1), a2 * b2 is 2, c is 1 / sqrt(2) and the angle is pi / 4.
    return std::acos(c);
}

int ks_v_max(const double *A, int n)
{
    if (n < 1)
        return -1;
    int best = 0;
    // The strict comparison keeps the earlier index on equal values: (2, 5, 5) answers 1. A NaN
    // after index 0 never wins, but a NaN at index 0 is never replaced, since comparisons with it
    // are false.
    for (int i = 1; i < n; ++i)
        if (A[i] > A[best])
            best = i;
    return best;
}

int ks_v_min(const double *A, int n)
{
    if (n < 1)
        return -1;
    int best = 0;
    for (int i = 1; i < n; ++i)
        if (A[i] < A[best])
            best = i;
    return best;
}

/* ---------------------------------------------------------- vector formulas */

void ks_V_copy(const double *A, double *out, int n)
{
    // Because elements are copied in rising order, out may also start below A within the same
    // array. Starting above A inside the copied range would read elements already overwritten.
    each4(n, [=](int i) { out[i] = A[i]; });
}

void ks_V_zero(double *V, int n)
{
    each4(n, [=](int i) { V[i] = 0.0; });
}

void ks_V_con(double *V, double c, int n)
{
    each4(n, [=](int i) { V[i] = c; });
}

void ks_V_set2(double *V, double x, double y)
{
    V[0] = x;
    V[1] = y;
}

void ks_V_set3(double *V, double x, double y, double z)
{
    V[0] = x;
    V[1] = y;
    V[2] = z;
}

void ks_V_set4(double *V, double x, double y, double z, double w)
{
    V[0] = x;
    V[1] = y;
    V[2] = z;
    V[3] = w;
}

void ks_V_neg(const double *A, double *out, int n)
{
    each4(n, [=](int i) { out[i] = -A[i]; });
}

void ks_V_swap(double *A, double *B, int n)
{
    each4(n, [=](int i) {
        const double t = A[i];
        A[i] = B[i];
        B[i] = t;
    });
}

void ks_V_AmB(const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] - B[i]; });
}

void ks_V_ApB(const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] + B[i]; });
}

void ks_V_AmbB(const double *A, double b, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] - b * B[i]; });
}

void ks_V_ApbB(const double *A, double b, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] + b * B[i]; });
}

void ks_V_aA(double a, const double *A, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i]; });
}

void ks_V_apA(double a, const double *A, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a + A[i]; });
}

void ks_V_aApB(double a, const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + B[i]; });
}

void ks_V_aAmB(double a, const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] - B[i]; });
}

void ks_V_aApbB(double a, const double *A, double b, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + b * B[i]; });
}

void ks_V_aAmbB(double a, const double *A, double b, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] - b * B[i]; });
}

void ks_V_ApbBpcC(const double *A, double b, const double *B, double c, const double *C,
                  double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] + b * B[i] + c * C[i]; });
}

void ks_V_aApbBpC(double a, const double *A, double b, const double *B, const double *C,
                  double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + b * B[i] + C[i]; });
}

void ks_V_aApbBmC(double a, const double *A, double b, const double *B, const double *C,
                  double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + b * B[i] - C[i]; });
}

void ks_V_aApbBpcC(double a, const double *A, double b, const double *B, double c,
                   const double *C, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + b * B[i] + c * C[i]; });
}

void ks_V_aA_4sum(double a, const double *A, double b, const double *B, double c,
                  const double *C, double d, const double *D, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] + b * B[i] + c * C[i] + d * D[i]; });
}

void ks_V_ApaBmA(const double *A, double a, const double *B, double *out, int n)
{
    // With A = 2, B = 10 and a = 0.25 the result is 2 + 0.25 * 8 = 4. The parameter is not
    // clamped, so values outside 0 to 1 extrapolate along the line.
    each4(n, [=](int i) { out[i] = A[i] + a * (B[i] - A[i]); });
}

void ks_V_mid(const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = (A[i] + B[i]) * 0.5; });
}

void ks_V_AB(const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = A[i] * B[i]; });
}

void ks_V_aAB(double a, const double *A, const double *B, double *out, int n)
{
    each4(n, [=](int i) { out[i] = a * A[i] * B[i]; });
}

void ks_V_peq(double a, const double *A, double *B, int n)
{
    each4(n, [=](int i) { B[i] = B[i] + a * A[i]; });
}

void ks_V_meq(double a, const double *A, double *B, int n)
{
    each4(n, [=](int i) { B[i] = B[i] - a * A[i]; });
}

void ks_V_AxB(const double *A, const double *B, double *out)
{
    // Local copies make in-place use work: with out equal to A, writing out[0] would destroy A[0],
    // which the other two components still need.
    const double a0 = A[0], a1 = A[1], a2 = A[2];
    const double b0 = B[0], b1 = B[1], b2 = B[2];
    out[0] = a1 * b2 - a2 * b1;
    out[1] = a2 * b0 - a0 * b2;
    out[2] = a0 * b1 - a1 * b0;
}

void ks_V_true_up(const double *A, double *out, int n)
{
    const double tol = KS_tol_mach;
    // The threshold is absolute, not relative to the vector's size. Small negatives become a
    // positive zero, and a NaN passes through because its comparison is false.
    each4(n, [=](int i) { out[i] = std::fabs(A[i]) < tol ? 0.0 : A[i]; });
}

void ks_V_prp(const double *A, int flag, const double *B, double *out, int dim)
{
    // Negating A x B gives B x A, so flag picks the side in 3-D just as it does in 2-D.
    if (dim == 3) {
        ks_V_AxB(A, B, out);
        if (flag) {
            out[0] = -out[0];
            out[1] = -out[1];
            out[2] = -out[2];
        }
        return;
    }
    // Both components are saved first so out may be B. Flag 0 is a quarter turn counter-clockwise,
    // taking (1, 0) to (0, 1); any other flag turns clockwise, to (0, -1).
    const double b0 = B[0], b1 = B[1];
    if (flag == 0) {
        out[0] = -b1;
        out[1] = b0;
    } else {
        out[0] = b1;
        out[1] = -b0;
    }
}

/* ---------------------------------------------------------- rational points */
// The weight is read before any coordinate is written, so out may be the
// input point.

void ks_V_Pw_to_real(const double *Pw, double *out, int dim)
{
    // A negative dim would index before the start of the array. A dim of 0 is accepted and
    // transfers just the weight.
    if (dim < 0)
        return;
    // The weight must be non-zero for finite coordinates. The point (6, 8, 2) with dim 2 becomes
    // (3, 4, 2), and ks_V_Pw_to_hom takes it back.
    const double w = Pw[dim];
    each4(dim, [=](int i) { out[i] = Pw[i] / w; });
    out[dim] = w;
}

void ks_V_Pw_to_hom(const double *P, double *out, int dim)
{
    if (dim < 0)
        return;
    const double w = P[dim];
    each4(dim, [=](int i) { out[i] = P[i] * w; });
    out[dim] = w;
}

void ks_V_Pw_copy(const double *src, int rat_src, double *dst, int rat_dst, int dim)
{
    if (dim < 0)
        return;
    // This case comes before the weight is read because a plain source has no entry at [dim].
    if (rat_src == 0) {
        ks_V_copy(src, dst, dim);
        if (rat_dst != 0)
            dst[dim] = 1.0;
        return;
    }
    const double w = src[dim];
    // Arithmetic is needed only when the coordinates change between multiplied and unmultiplied;
    // otherwise they are copied. Any source form other than 0 and 1 is taken as multiplied by the
    // weight. For example (6, 8, 2) in form -1 converted to form 0 gives (3, 4), with the division
    // done although the weight itself is dropped.
    if (rat_src == 1) {
        if (rat_dst == -1)
            each4(dim, [=](int i) { dst[i] = src[i] * w; });
        else
            ks_V_copy(src, dst, dim);
    } else {
        if (rat_dst >= 0)
            each4(dim, [=](int i) { dst[i] = src[i] / w; });
        else
            ks_V_copy(src, dst, dim);
    }
    // A form 0 target may have just dim entries, so nothing may be written at [dim] for it.
    if (rat_dst != 0)
        dst[dim] = w;
}

/* ------------------------------------------- normalisation and cross products */

int ks_V_norm(double *V, int n)
{
    // Testing the squared length postpones the root until it is needed. For (3, 4), s is 25, f is
    // 0.2 and V becomes (0.6, 0.8).
    const double s = ks_v_len2(V, n);
    if (s < KS_tol_mach2) {
        // Multiplying (rather than storing 0) keeps the sign of each
        // component on its zero.
        each4(n, [=](int i) { V[i] = V[i] * 0.0; });
        return 0;
    }
    const double f = 1.0 / std::sqrt(s);
    each4(n, [=](int i) { V[i] = V[i] * f; });
    return 1;
}

void ks_V_unit(const double *A, double *out, int n, int *err)
{
    *err = 0;
    if (n < 1)
        return;
    // Normalising works in place, so the input is copied first and A stays unchanged unless the
    // caller passed it as out.
    if (out != A)
        ks_V_copy(A, out, n);
    if (ks_V_norm(out, n) == 0) {
        // Callers need some unit vector to carry on with; the last axis is
        // the conventional stand-in, flagged through err.
        ks_V_zero(out, n - 1);
        // For n = 1 there is nothing to clear before this entry, and the result is simply (1).
        out[n - 1] = 1.0;
        *err = -1;
    }
}

int ks_V_unit_eps(const double *A, double *out, int n, double eps)
{
    const double len = ks_v_len(A, n);
    // The second test protects the division below when the caller passes an eps of zero or less.
    // Unlike ks_V_norm, a short vector is handed back unscaled, not zeroed.
    if (len < eps || len < KS_tol_mach) {
        if (out != A)
            ks_V_copy(A, out, n);
        return 0;
    }
    each4(n, [=](int i) { out[i] = A[i] / len; });
    return 1;
}

void ks_V_unit1(const double *A, double *out, int n, int *err)
{
    const double s = ks_v_len1(A, n);
    // An n below 1 also gives a sum of 0 and so takes this path. On success err is not touched,
    // unlike in ks_V_unit, so the caller must set it beforehand.
    if (s == 0.0) {
        ks_error(kUnit1Routine, kUnit1Location, KS_ERR_KIND_DEGENERATE, kSeverity, err);
        return;
    }
    // Signs survive because only the divisor uses absolute values: (1, -3) has s = 4 and gives
    // (0.25, -0.75).
    each4(n, [=](int i) { out[i] = A[i] / s; });
}

int ks_V_AxB_ok(const double *A, const double *B, double *out)
{
    // Both lengths are taken before out, which may be A or B, is written.
    const double a = ks_v_len(A, 3);
    const double b = ks_v_len(B, 3);
    ks_V_AxB(A, B, out);
    const double c = ks_v_len(out, 3);
    int code = 0;
    // The lengths are compared with each other, so scaling both vectors alike does not change the
    // code. Two zero vectors satisfy both tests and give 3.
    if (a <= KS_tol_mach10 * b)
        code += 1;
    if (b <= KS_tol_mach10 * a)
        code += 2;
    if (code != 0)
        return code;
    // Since c is a b times the sine of the angle, this bounds the sine whatever the lengths.
    // Opposite vectors therefore count as parallel too.
    if (c <= a * b * KS_tol_machsqrt)
        return 4;
    return 0;
}

void ks_V_basis_3d(const double *V, double *U, double *W1, double *W2)
{
    if (U != V)
        ks_V_copy(V, U, 3);
    if (ks_V_norm(U, 3) == 0)
        return;
    // Pairing the largest component with its successor keeps r away from 0.
    int k = 0;
    if (std::fabs(U[1]) > std::fabs(U[k]))
        k = 1;
    if (std::fabs(U[2]) > std::fabs(U[k]))
        k = 2;
    // The successor wraps round, so k = 2 pairs with 0. The largest component of a unit vector is
    // at least 1 / sqrt(3), which bounds r from below by about 0.577.
    const int j = (k + 1) % 3;
    const double r = std::sqrt(U[k] * U[k] + U[j] * U[j]);
    // W1 is U's (k, j) part turned a quarter and divided by its length, so its product with U
    // cancels to 0. U is read again after W1 is written, so the two arrays must not overlap. For U
    // = (0, 0, 1), k is 2, j is 0, r is 1 and W1 is (1, 0, 0).
    W1[k] = -U[j] / r;
    W1[j] = U[k] / r;
    W1[(k + 2) % 3] = 0.0;
    // U and W1 are perpendicular unit vectors, so the product needs no normalising. The operand
    // order makes the frame right-handed: (0, 0, 1) x (1, 0, 0) is (0, 1, 0).
    ks_V_AxB(U, W1, W2);
}

} // extern "C"
