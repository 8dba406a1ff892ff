#include "object_layer/projection/surface_point_projector_span.h"

#include <algorithm>
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "eval/power_basis.h"
#include "numerics/vector.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object_layer/compact_surface/compact_surface_utilities.h"
#include "object_layer/projection/surface_point_projector_span_internal.h"
#include "object_layer/projection/surface_point_projector_span_sse2_internal.h"
#include "object_layer/projection/surface_projection_iterations.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_copy.h"

namespace zmKS {

namespace {

// Parameter of iso-curve k of the m curves across [0, 1]: the ends exact,
// a single curve at 0.
inline double isoParameter(int k, int m)
{
    if (k == 0 || m < 2)
        return 0.0;
    if (k == m - 1)
        return 1.0;
    return static_cast<double>(k) / (m - 1);
}

// Bernstein polynomials of degree M at t and, up to order ORDER (0, 1 or
// 2), their derivatives in t.
template <int M, int ORDER>
inline void bernstein(double t, double *b, double *d1, double *d2)
{
    static_assert(M >= 1, "a degree of at least 1");
    const double s = 1.0 - t;
    // The triangle, keeping the rows of degrees M - 1 and M - 2 on the way.
    double low1[M + 1] = {}, low2[M + 1] = {};
    b[0] = 1.0;
    for (int k = 1; k <= M; ++k) {
        if (k == M - 1)
            for (int i = 0; i < k; ++i)
                low2[i] = b[i];
        if (k == M)
            for (int i = 0; i < k; ++i)
                low1[i] = b[i];
        b[k] = t * b[k - 1];
        for (int i = k - 1; i > 0; --i)
            b[i] = s * b[i] + t * b[i - 1];
        b[0] = s * b[0];
    }
    if (ORDER < 1)
        return;
    for (int i = 0; i <= M; ++i) {
        const double a = i > 0 ? low1[i - 1] : 0.0, c = i < M ? low1[i] : 0.0;
        d1[i] = M * (a - c);
        d2[i] = 0.0;
        if (M >= 2 && ORDER >= 2) {
            const double x = i >= 2 ? low2[i - 2] : 0.0;
            const double y = i >= 1 && i - 1 <= M - 2 ? low2[i - 1] : 0.0;
            const double z = i <= M - 2 ? low2[i] : 0.0;
            d2[i] = M * (M - 1) * (x - 2.0 * y + z);
        }
    }
}

// ---------------------------------------------------------------- kernels
//
// The small kernels of the search that also have a register form (see the
// roads below), in plain C++.  Each is the reference of its register forms,
// which give the same bits.

// The sums of a Bezier patch of degrees MU x MV at parameters whose
// Bernstein values (and derivatives up to order ORDER) are bu, du, ddu and
// bv, dv, ddv: its homogeneous point and partials, the partials not yet
// scaled to the patch's domain, into A (K rows of H doubles: the point, then
// u, v, then uu, uv, vv).  The control points run u fastest from cvs, W
// doubles a point, rows vstride apart, the weight fourth and counted when
// RAT.
template <int MU, int MV, int W, bool RAT, int ORDER>
inline void bezierSumsPortable(const double *cvs, int vstride, const double *bu,
                               const double *du, const double *ddu, const double *bv,
                               const double *dv, const double *ddv, double *A)
{
    constexpr int H = RAT ? 4 : 3;
    constexpr int K = ORDER == 0 ? 1 : (ORDER == 1 ? 3 : 6);
    for (int k = 0; k < K * H; ++k)
        A[k] = 0.0;
    for (int j = 0; j <= MV; ++j) {
        double r0[H] = {}, r1[H] = {}, r2[H] = {};
        const double *Q = cvs + j * vstride;
        for (int i = 0; i <= MU; ++i, Q += W) {
            double h[H];
            for (int e = 0; e < 3; ++e)
                h[e] = RAT ? Q[3] * Q[e] : Q[e];
            if (RAT)
                h[H - 1] = Q[3];
            for (int e = 0; e < H; ++e) {
                r0[e] += bu[i] * h[e];
                if (ORDER >= 1)
                    r1[e] += du[i] * h[e];
                if (ORDER >= 2)
                    r2[e] += ddu[i] * h[e];
            }
        }
        for (int e = 0; e < H; ++e) {
            A[e] += bv[j] * r0[e];
            if (ORDER >= 1) {
                A[(1 % K) * H + e] += bv[j] * r1[e];
                A[(2 % K) * H + e] += dv[j] * r0[e];
            }
            if (ORDER >= 2) {
                A[(3 % K) * H + e] += bv[j] * r2[e];
                A[(4 % K) * H + e] += dv[j] * r1[e];
                A[(5 % K) * H + e] += ddv[j] * r0[e];
            }
        }
    }
}

// De Casteljau halving of one line of N 3-D points (in: step inStep; lo,
// hi: step outStep) with the size known, so that it unrolls; the same
// arithmetic as halveNet.
template <int N>
inline void halveLinePortable(const double *in, int inStep, double *lo, double *hi,
                              int outStep)
{
    double t[N][3];
    for (int k = 0; k < N; ++k)
        for (int e = 0; e < 3; ++e)
            t[k][e] = in[k * inStep + e];
    for (int r = 0; r < N; ++r) {
        for (int e = 0; e < 3; ++e) {
            lo[r * outStep + e] = t[0][e];
            hi[(N - 1 - r) * outStep + e] = t[N - 1 - r][e];
        }
        for (int k = 0; k + 1 < N - r; ++k)
            for (int e = 0; e < 3; ++e)
                t[k][e] = 0.5 * (t[k][e] + t[k + 1][e]);
    }
}

// The lesser of a and b, a when they are equal or b is not a number (and b
// when a is not), as a register's minimum takes it; likewise the greater.
inline double laneMin(double a, double b)
{
    return a < b ? a : b;
}

inline double laneMax(double a, double b)
{
    return a > b ? a : b;
}

// The least reach (P - q).w of the net's N points (N even), the points of
// even and of odd index apart, combined at the end; each reach sums x, y
// and z in that order.
template <int N>
inline double leastReachPortable(const double *net, const double *q, const double *w)
{
    double least[2] = {HUGE_VAL, HUGE_VAL};
    for (int k = 0; k < N; ++k) {
        const double *P = net + 3 * k;
        const double r = (P[0] - q[0]) * w[0] + (P[1] - q[1]) * w[1] + (P[2] - q[2]) * w[2];
        least[k % 2] = laneMin(least[k % 2], r);
    }
    return std::min(least[0], least[1]);
}

// A lower bound of the distance from q to the convex hull of the net's N
// points (N even), as netBoundOf: the larger of the distance to their box
// and their least reach along the direction from q to their centroid (and,
// with dir, along dir).  The box and the centroid gather the points of
// even and of odd index apart and combine them at the end, which is how two
// points at a time take them; the centroid only picks a direction to bound
// along, so the order of its sums does not matter to the bound.
template <int N>
inline double netBoundPairsPortable(const double *q, const double *net, double enough,
                                    const double *dir)
{
    static_assert(N % 2 == 0, "an even count of points");
    double lo[2][3], hi[2][3], s[2][3];
    for (int h = 0; h < 2; ++h)
        for (int e = 0; e < 3; ++e)
            lo[h][e] = hi[h][e] = s[h][e] = net[3 * h + e];
    for (int k = 2; k < N; ++k)
        for (int e = 0; e < 3; ++e) {
            const double x = net[3 * k + e];
            lo[k % 2][e] = laneMin(lo[k % 2][e], x);
            hi[k % 2][e] = laneMax(hi[k % 2][e], x);
            s[k % 2][e] += x;
        }
    double box = 0.0;
    for (int e = 0; e < 3; ++e) {
        const double l = std::min(lo[0][e], lo[1][e]), u = std::max(hi[0][e], hi[1][e]);
        const double g = q[e] < l ? l - q[e] : (q[e] > u ? q[e] - u : 0.0);
        box += g * g;
    }
    box = std::sqrt(box);
    if (box >= enough)
        return box;
    double w[3], len = 0.0;
    for (int e = 0; e < 3; ++e) {
        w[e] = (s[0][e] + s[1][e]) / N - q[e];
        len += w[e] * w[e];
    }
    len = std::sqrt(len);
    if (!(len > 0.0))
        return box;
    const double reach = leastReachPortable<N>(net, q, w);
    const double bound = std::max(box, reach / len);
    if (!dir || bound >= enough)
        return bound;
    const double along = leastReachPortable<N>(net, q, dir);
    return std::max(bound, along);
}

// De Casteljau halving of a line of N pairs of scalars (steps in pairs),
// its size known.
template <int N>
inline void halvePairsPortable(const double *in, int inStep, double *lo, double *hi,
                               int outStep)
{
    double t[N][2];
    for (int k = 0; k < N; ++k)
        for (int e = 0; e < 2; ++e)
            t[k][e] = in[2 * k * inStep + e];
    for (int r = 0; r < N; ++r) {
        for (int e = 0; e < 2; ++e) {
            lo[2 * r * outStep + e] = t[0][e];
            hi[2 * (N - 1 - r) * outStep + e] = t[N - 1 - r][e];
        }
        for (int k = 0; k + 1 < N - r; ++k)
            for (int e = 0; e < 2; ++e)
                t[k][e] = 0.5 * (t[k][e] + t[k + 1][e]);
    }
}

// Whether none of the count values A[2 m] - s A[2 m + 1] (a coefficient of
// N - c^2 W, or of L - c H, from its pair) falls short of 0 (a value that
// is not a number does).
inline bool noneBelowZeroPortable(const double *A, double s, int count)
{
    for (int m = 0; m < count; ++m)
        if (!(A[2 * m] - s * A[2 * m + 1] >= 0.0))
            return false;
    return true;
}

// Whether some of them falls short of 0 (one that is not a number does
// not).
inline bool anyBelowZeroPortable(const double *A, double s, int count)
{
    for (int m = 0; m < count; ++m)
        if (A[2 * m] - s * A[2 * m + 1] < 0.0)
            return true;
    return false;
}

// The count values g[k] = A[2 k] - s A[2 k + 1].
inline void pairGapsPortable(const double *A, double s, int count, double *g)
{
    for (int k = 0; k < count; ++k)
        g[k] = A[2 * k] - s * A[2 * k + 1];
}

// ---------------------------------------------------------------- roads
//
// The kernels above run on one of two roads, each giving the same bits:
//  - portable: the plain C++ above, always compiled; the road where no other
//    is built, and the reference the other is tested against;
//  - SSE2 (surface_point_projector_span_sse2_internal.h): two doubles a
//    step, inline, built wherever the compiler targets SSE2 (every x86-64
//    build).
// The choice is made here, at compile time, and nowhere else: the SSE2 road
// where it is built.  Tests run both forms of each kernel side by side on
// the same inputs through the ks__spp_* entry points at the end of this
// file.
#if defined(__SSE2__)
#define KS_SPP_ROAD(name) span_sse2::name
#else
#define KS_SPP_ROAD(name) name##Portable
#endif

template <int MU, int MV, int W, bool RAT, int ORDER>
__attribute__((always_inline))
inline void bezierSums(const double *cvs, int vstride, const double *bu, const double *du,
                       const double *ddu, const double *bv, const double *dv, const double *ddv,
                       double *A)
{
    KS_SPP_ROAD(bezierSums)<MU, MV, W, RAT, ORDER>(cvs, vstride, bu, du, ddu, bv, dv, ddv, A);
}

template <int N>
__attribute__((always_inline))
inline void halveLine(const double *in, int inStep, double *lo, double *hi, int outStep)
{
    KS_SPP_ROAD(halveLine)<N>(in, inStep, lo, hi, outStep);
}

template <int N>
__attribute__((always_inline))
inline double netBoundPairs(const zmLinear::Point &p, const double *net, double enough,
                            const double *dir)
{
    const double q[3] = {p.x, p.y, p.z};
    return KS_SPP_ROAD(netBoundPairs)<N>(q, net, enough, dir);
}

template <int N>
__attribute__((always_inline))
inline void halvePairsOf(const double *in, int inStep, double *lo, double *hi, int outStep)
{
    KS_SPP_ROAD(halvePairs)<N>(in, inStep, lo, hi, outStep);
}

__attribute__((always_inline))
inline bool noneBelowZero(const double *A, double s, int count)
{
    return KS_SPP_ROAD(noneBelowZero)(A, s, count);
}

__attribute__((always_inline))
inline bool anyBelowZero(const double *A, double s, int count)
{
    return KS_SPP_ROAD(anyBelowZero)(A, s, count);
}

__attribute__((always_inline))
inline void pairGaps(const double *A, double s, int count, double *g)
{
    KS_SPP_ROAD(pairGaps)(A, s, count, g);
}

#undef KS_SPP_ROAD

// A Bezier patch of degrees MU x MV over its domain evaluated straight from
// its control points (u fastest, W doubles a point, the weight fourth and
// counted when RAT): the point and its partial derivatives up to order
// ORDER (0, 1 or 2).
template <int MU, int MV, int W, bool RAT, int ORDER>
void bezierPoint(const ksCompactSurface &patch, double u, double v, double *P, double *Su,
                 double *Sv, double *Suu, double *Suv, double *Svv)
{
    double ua, ub, va, vb;
    patch.getUDomain(ua, ub);
    patch.getVDomain(va, vb);
    const double cu = 1.0 / (ub - ua), cv = 1.0 / (vb - va);
    double bu[MU + 1], du[MU + 1], ddu[MU + 1], bv[MV + 1], dv[MV + 1], ddv[MV + 1];
    bernstein<MU, ORDER>((u - ua) * cu, bu, du, ddu);
    bernstein<MV, ORDER>((v - va) * cv, bv, dv, ddv);
    constexpr int H = RAT ? 4 : 3; // homogeneous coordinates, the weight last
    constexpr int K = ORDER == 0 ? 1 : (ORDER == 1 ? 3 : 6);
    double A[K][H] = {};
    bezierSums<MU, MV, W, RAT, ORDER>(patch.CV(0, 0), patch.vstride, bu, du, ddu, bv, dv, ddv,
                                      &A[0][0]);
    const double scale[6] = {1.0, cu, cv, cu * cu, cu * cv, cv * cv};
    for (int k = 1; k < K; ++k)
        for (int e = 0; e < H; ++e)
            A[k][e] *= scale[k];
    double *out[6] = {P, Su, Sv, Suu, Suv, Svv};
    if (!RAT) {
        for (int k = 0; k < K; ++k)
            for (int e = 0; e < 3; ++e)
                out[k][e] = A[k][e];
        return;
    }
    // The quotient rule on the homogeneous partials.
    const int w = H - 1;
    const double iw = 1.0 / A[0][w];
    for (int e = 0; e < 3; ++e) {
        const double p = A[0][e] * iw;
        P[e] = p;
        if (ORDER < 1)
            continue;
        const double pu = (A[1 % K][e] - A[1 % K][w] * p) * iw;
        const double pv = (A[2 % K][e] - A[2 % K][w] * p) * iw;
        Su[e] = pu;
        Sv[e] = pv;
        if (ORDER < 2)
            continue;
        Suu[e] = (A[3 % K][e] - 2.0 * A[1 % K][w] * pu - A[3 % K][w] * p) * iw;
        Suv[e] = (A[4 % K][e] - A[1 % K][w] * pv - A[2 % K][w] * pu - A[4 % K][w] * p) * iw;
        Svv[e] = (A[5 % K][e] - 2.0 * A[2 % K][w] * pv - A[5 % K][w] * p) * iw;
    }
}

using BezierFn = void (*)(const ksCompactSurface &, double, double, double *, double *, double *,
                          double *, double *, double *);

// The evaluations of orders 0, 1 and 2 of one layout.
struct BezierFns {
    BezierFn order[3];
};

template <int MU, int MV, int W, bool RAT>
BezierFns bezierFns()
{
    return {{bezierPoint<MU, MV, W, RAT, 0>, bezierPoint<MU, MV, W, RAT, 1>,
             bezierPoint<MU, MV, W, RAT, 2>}};
}

template <int MU, int MV>
BezierFns bezierOfWidth(int stride, bool rational)
{
    if (stride == 3)
        return bezierFns<MU, MV, 3, false>();
    return rational ? bezierFns<MU, MV, 4, true>() : bezierFns<MU, MV, 4, false>();
}

template <int MU>
BezierFns bezierOfDegreeV(int mv, int stride, bool rational)
{
    switch (mv) {
    case 1:
        return bezierOfWidth<MU, 1>(stride, rational);
    case 2:
        return bezierOfWidth<MU, 2>(stride, rational);
    case 3:
        return bezierOfWidth<MU, 3>(stride, rational);
    default:
        return {{nullptr, nullptr, nullptr}};
    }
}

// The span's patch evaluated: straight from its Bezier points for degrees
// up to 3 each way, through its evaluation context otherwise.  The
// weights count where the compact surface's own evaluation counts them.
struct PatchEval {
    const ksCompactSurface &patch;
    ksCompactSurfaceEval *ctx;
    BezierFns fns = {{nullptr, nullptr, nullptr}};

    PatchEval(const ksCompactSurface &s, ksCompactSurfaceEval *c) : patch(s), ctx(c)
    {
        if (!s.block || s.dim != 3 || (s.dimh != 3 && s.dimh != 4) || s.nu != 1 || s.nv != 1 ||
            s.formu != 0 || s.formv != 0)
            return;
        const bool rational = s.dimh == 4 && s.reallyRat;
        switch (s.mu) {
        case 1:
            fns = bezierOfDegreeV<1>(s.mv, s.dimh, rational);
            break;
        case 2:
            fns = bezierOfDegreeV<2>(s.mv, s.dimh, rational);
            break;
        case 3:
            fns = bezierOfDegreeV<3>(s.mv, s.dimh, rational);
            break;
        default:
            break;
        }
    }
    bool at(double u, double v, double *P) const
    {
        if (!fns.order[0])
            return patch.eval(ctx, u, v, P);
        if (!std::isfinite(u) || !std::isfinite(v))
            return false;
        fns.order[0](patch, u, v, P, nullptr, nullptr, nullptr, nullptr, nullptr);
        return true;
    }
    bool at(double u, double v, double *P, double *Su, double *Sv, double *Suu, double *Suv,
            double *Svv) const
    {
        if (!fns.order[2])
            return patch.eval(ctx, u, v, P, Su, Sv, Suu, Suv, Svv);
        if (!std::isfinite(u) || !std::isfinite(v))
            return false;
        fns.order[2](patch, u, v, P, Su, Sv, Suu, Suv, Svv);
        return true;
    }
    // As the compact surface's evalNormal: 0 with the unit normal, negative
    // without; degenerate points go to its fallback.
    int normal(double u, double v, double *P, double *Su, double *Sv, double *N) const
    {
        if (fns.order[1] && std::isfinite(u) && std::isfinite(v)) {
            double Pl[4], U[4], V[4];
            fns.order[1](patch, u, v, P ? P : Pl, U, V, nullptr, nullptr, nullptr);
            if (!patch.atPole(u, v) && ks_V_AxB_ok(U, V, N) == 0 && ks_V_norm(N, 3)) {
                for (int e = 0; e < 3; ++e) {
                    if (Su)
                        Su[e] = U[e];
                    if (Sv)
                        Sv[e] = V[e];
                }
                return 0;
            }
        }
        return patch.evalNormal(ctx, u, v, P, Su, Sv, N);
    }
};

int normalOf(void *data, double u, double v, double *P, double *Su, double *Sv, double *N)
{
    return static_cast<const PatchEval *>(data)->normal(u, v, P, Su, Sv, N);
}

// Box-constrained Newton descent on f = |S(u, v) - p|^2 / 2 over the
// patch, with the full Hessian (the second derivatives weighted by the
// residual), so that it also converges where the point lies beyond the
// centres of curvature; a coordinate held at a bound the gradient pushes
// against stays there.  Every accepted step lowers f.  False when the patch
// cannot be evaluated; (u, v) and P (the surface point) at the last iterate.
// With a known valley (its centre, the half-widths of the box around it
// that holds no other valley, and its squared distance), the descent stops
// early once a step lands in that box no nearer than the valley: from there
// it can only run down into the same valley; *joined tells.  Several known
// valleys (count of them) are tried in turn.  *settled tells whether the
// descent came to rest before its passes ran out; *stalled whether it came
// to rest on a step that no longer lowered the distance (rather than on one
// too small to matter).
struct KnownValley {
    double u, v, hu, hv, f;
};

bool descend(const PatchEval &patch, const zmLinear::Point &p, double &u, double &v, double *P,
             const KnownValley *known = nullptr, bool *joined = nullptr, int count = 1,
             bool *settled = nullptr, bool *stalled = nullptr)
{
    if (joined)
        *joined = false;
    if (settled)
        *settled = false;
    if (stalled)
        *stalled = false;
    double ua, ub, va, vb;
    patch.patch.getUDomain(ua, ub);
    patch.patch.getVDomain(va, vb);
    double S[4], Su[4], Sv[4], Suu[4], Suv[4], Svv[4];
    if (!patch.at(u, v, S, Su, Sv, Suu, Suv, Svv))
        return false;
    double f = zmLinear::distance2(p, zmLinear::Point(S));
    int pass = 0;
    for (; pass < 40; ++pass) {
        const zmLinear::Vector r = zmLinear::Point(S) - p, U(Su), V(Sv);
        const double g[2] = {U.dot(r), V.dot(r)};
        const double H[3] = {U.dot(U) + zmLinear::Vector(Suu).dot(r),
                             U.dot(V) + zmLinear::Vector(Suv).dot(r),
                             V.dot(V) + zmLinear::Vector(Svv).dot(r)};
        // Coordinates held at a bound the descent pushes against.
        const bool holdU = (u <= ua && g[0] > 0) || (u >= ub && g[0] < 0);
        const bool holdV = (v <= va && g[1] > 0) || (v >= vb && g[1] < 0);
        double du = 0.0, dv = 0.0;
        if (!holdU && !holdV) {
            const double det = H[0] * H[2] - H[1] * H[1];
            if (H[0] > 0 && det > 1e-12 * H[0] * H[2]) {
                du = -(H[2] * g[0] - H[1] * g[1]) / det;
                dv = -(H[0] * g[1] - H[1] * g[0]) / det;
            }
        } else if (!holdU && H[0] > 0) {
            du = -g[0] / H[0];
        } else if (!holdV && H[2] > 0) {
            dv = -g[1] / H[2];
        }
        if (du == 0.0 && dv == 0.0) {
            // No convex model: steepest descent scaled by the first
            // fundamental form's diagonal.
            const double a = U.dot(U), b = V.dot(V);
            if (!holdU && a > 0)
                du = -g[0] / a;
            if (!holdV && b > 0)
                dv = -g[1] / b;
        }
        if (!(std::fabs(du) > 1e-15 * (ub - ua)) && !(std::fabs(dv) > 1e-15 * (vb - va)))
            break;
        // Halve the step until the distance falls.  Without known valleys
        // to stop at, the full step, mostly taken, is evaluated with the
        // derivatives the next pass needs (the same point as alone).
        double t = 1.0, nu = u, nv = v, fn = f;
        double Tu[4], Tv[4], Tuu[4], Tuv[4], Tvv[4];
        bool lower = false, derived = false;
        for (int half = 0; half < 30 && !lower; ++half, t *= 0.5) {
            nu = std::min(ub, std::max(ua, u + t * du));
            nv = std::min(vb, std::max(va, v + t * dv));
            derived = half == 0 && !known && patch.fns.order[2];
            if (!(derived ? patch.at(nu, nv, S, Tu, Tv, Tuu, Tuv, Tvv) : patch.at(nu, nv, S)))
                return false;
            fn = zmLinear::distance2(p, zmLinear::Point(S));
            lower = fn < f;
        }
        if (!lower || (nu == u && nv == v)) {
            if (stalled)
                *stalled = true;
            if (!patch.at(u, v, S))
                return false;
            break;
        }
        const bool small = f - fn <= 1e-15 * f;
        u = nu;
        v = nv;
        f = fn;
        for (int k = 0; known && k < count; ++k)
            if (f >= known[k].f && std::fabs(u - known[k].u) < known[k].hu &&
                std::fabs(v - known[k].v) < known[k].hv) {
                *joined = true;
                for (int e = 0; e < 3; ++e)
                    P[e] = S[e];
                return true;
            }
        if (derived) {
            for (int e = 0; e < 3; ++e) {
                Su[e] = Tu[e];
                Sv[e] = Tv[e];
                Suu[e] = Tuu[e];
                Suv[e] = Tuv[e];
                Svv[e] = Tvv[e];
            }
        } else if (!patch.at(u, v, S, Su, Sv, Suu, Suv, Svv)) {
            return false;
        }
        if (small)
            break;
    }
    if (settled)
        *settled = pass < 40;
    for (int e = 0; e < 3; ++e)
        P[e] = S[e];
    return true;
}


// Levels of halving (each level halves both directions) of the search that
// proves a span's answer.
constexpr int kNetLevels = 4;
// Most halvings of the search on the distance's polynomials in one
// direction, and the share of the distance by which a piece must be able
// to come nearer than the answer to be searched.
constexpr int kDistDepth = 14;
constexpr double kDistTie = 1e-12;

// De Casteljau halving of a net of rows x cols points (dim doubles each:
// 3, or 4 for homogeneous points; columns fastest) along the columns
// (step dim) or the rows (step dim * cols).
void halveNet(const double *net, int count, int lines, int stride, int step, double *lo,
              double *hi, double *tmp, int dim = 3)
{
    // count: points along the halved direction; lines: lines across it;
    // stride: doubles between lines.
    for (int l = 0; l < lines; ++l) {
        for (int k = 0; k < count; ++k)
            for (int e = 0; e < dim; ++e)
                tmp[dim * k + e] = net[l * stride + k * step + e];
        for (int r = 0; r < count; ++r) {
            for (int e = 0; e < dim; ++e) {
                lo[l * stride + r * step + e] = tmp[e];
                hi[l * stride + (count - 1 - r) * step + e] = tmp[dim * (count - 1 - r) + e];
            }
            for (int k = 0; k + 1 < count - r; ++k)
                for (int e = 0; e < dim; ++e)
                    tmp[dim * k + e] = 0.5 * (tmp[dim * k + e] + tmp[dim * (k + 1) + e]);
        }
    }
}

// A lower bound of the distance from p to the convex hull of the net's n
// points: the larger of the distance to their box and their least reach
// along the direction from p to their centroid.  A box at least `enough`
// away is bound enough: the reach is then left out.
template <int N>
inline double netBoundOf(const zmLinear::Point &p, const double *net, int n,
                         double enough = HUGE_VAL, const double *dir = nullptr)
{
    const int count = N > 0 ? N : n;
    double lo[3] = {net[0], net[1], net[2]}, hi[3] = {net[0], net[1], net[2]};
    double c[3] = {0, 0, 0};
    for (int k = 0; k < count; ++k)
        for (int e = 0; e < 3; ++e) {
            const double x = net[3 * k + e];
            lo[e] = std::min(lo[e], x);
            hi[e] = std::max(hi[e], x);
            c[e] += x;
        }
    double box = 0.0;
    const double q[3] = {p.x, p.y, p.z};
    for (int e = 0; e < 3; ++e) {
        const double g = q[e] < lo[e] ? lo[e] - q[e] : (q[e] > hi[e] ? q[e] - hi[e] : 0.0);
        box += g * g;
    }
    box = std::sqrt(box);
    if (box >= enough)
        return box;
    double w[3], len = 0.0;
    for (int e = 0; e < 3; ++e) {
        w[e] = c[e] / count - q[e];
        len += w[e] * w[e];
    }
    len = std::sqrt(len);
    if (!(len > 0.0))
        return box;
    double reach = HUGE_VAL;
    for (int k = 0; k < count; ++k) {
        double t = 0.0;
        for (int e = 0; e < 3; ++e)
            t += (net[3 * k + e] - q[e]) * w[e];
        reach = std::min(reach, t);
    }
    const double bound = std::max(box, reach / len);
    if (!dir || bound >= enough)
        return bound;
    double along = HUGE_VAL;
    for (int k = 0; k < count; ++k) {
        double t = 0.0;
        for (int e = 0; e < 3; ++e)
            t += (net[3 * k + e] - q[e]) * dir[e];
        along = std::min(along, t);
    }
    return std::max(bound, along);
}

inline double netBound(const zmLinear::Point &p, const double *net, int n,
                       double enough = HUGE_VAL, const double *dir = nullptr)
{
    return netBoundOf<0>(p, net, n, enough, dir);
}

// Halves a net of C x R points both ways into its four children (u low
// v low, u low v high, u high v low, u high v high; 3 C R doubles each) and
// gives each child's bound.  Sized at compile time for the common degrees.
template <int C, int R>
void splitNet(const zmLinear::Point &p, const double *net, double *kids, double *bound,
              double enough, const double *dir)
{
    constexpr int size = 3 * C * R;
    double halfLo[size], halfHi[size];
    for (int j = 0; j < R; ++j)
        halveLine<C>(net + 3 * C * j, 3, halfLo + 3 * C * j, halfHi + 3 * C * j, 3);
    for (int i = 0; i < C; ++i) {
        halveLine<R>(halfLo + 3 * i, 3 * C, kids + 3 * i, kids + size + 3 * i, 3 * C);
        halveLine<R>(halfHi + 3 * i, 3 * C, kids + 2 * size + 3 * i, kids + 3 * size + 3 * i,
                     3 * C);
    }
    for (int k = 0; k < 4; ++k)
        bound[k] = netBoundPairs<C * R>(p, kids + k * size, enough, dir);
}

// The squared distance from p to a patch of degrees up to 3 each way, as a
// ratio of two Bezier polynomials of twice the degrees: with the weights
// w_i (1 for a polynomial patch) and a_i = w_i (P_i - p),
//   |S - p|^2 = |sum B_i a_i|^2 / (sum B_i w_i)^2 = N / W,
// each product of two Bernstein polynomials being a multiple of one of
// twice the degree.  With positive weights every coefficient of W is
// positive, so N / W is a weighted mean of the ratios of the coefficients
// and their least is a lower bound of the squared distance over the
// patch; halving N and W halves the patch.  Unlike the hull of the net,
// which lies short of a curved patch by its sagitta wherever the point
// faces the hollow side, this bound follows the distance itself: where
// the distance barely changes along the patch (a point near the axis of a
// surface of revolution) it barely underestimates.
constexpr int kDistDegree = 3;                    // the largest patch degree
constexpr int kDistSide = 2 * kDistDegree + 1;    // coefficients each way
constexpr int kDistSize = kDistSide * kDistSide;  // coefficients of each
// A piece of the search holds N and W side by side (N_0, W_0, N_1, W_1, ...)
// and after them L and H likewise, so that each halving step works on both
// at once.

constexpr double binomial(int n, int k)
{
    double c = 1.0;
    for (int i = 1; i <= k; ++i)
        c = c * (n - k + i) / i;
    return c;
}

// The factor that turns the product of the Bernstein polynomials i and k
// of degree M into the one of degree 2 M at i + k.
template <int M>
struct BernsteinProducts {
    double c[M + 1][M + 1];
    constexpr BernsteinProducts() : c()
    {
        for (int i = 0; i <= M; ++i)
            for (int k = 0; k <= M; ++k)
                c[i][k] = binomial(M, i) * binomial(M, k) / binomial(2 * M, i + k);
    }
};

// The unordered pairs of control points of a patch of degrees MU x MV
// (u index fastest), each with the coefficient of N and W it adds to and
// its factor (doubled off the diagonal), in the order of the nested loops
// over the first point and the second from it on.
template <int MU, int MV>
struct DistancePairs {
    static constexpr int CU = MU + 1, CV = MV + 1, SU = 2 * MU + 1, n = CU * CV;
    static constexpr int count = n * (n + 1) / 2;
    int first[count], second[count], target[count];
    double factor[count];
    constexpr DistancePairs() : first(), second(), target(), factor()
    {
        const BernsteinProducts<MU> cu{};
        const BernsteinProducts<MV> cv{};
        int q = 0;
        for (int m1 = 0; m1 < n; ++m1) {
            const int i1 = m1 % CU, j1 = m1 / CU;
            for (int m2 = m1; m2 < n; ++m2, ++q) {
                const int i2 = m2 % CU, j2 = m2 / CU;
                first[q] = m1;
                second[q] = m2;
                target[q] = (j1 + j2) * SU + i1 + i2;
                factor[q] = (m2 == m1 ? 1.0 : 2.0) * cu.c[i1][i2] * cv.c[j1][j2];
            }
        }
    }
};

// N and W of a patch of degrees MU x MV (u index fastest, 2 MU + 1 by
// 2 MV + 1 each) and, with dir, the reach of its points along dir from p
// (L) over their weights (H).  Each unordered pair of control points
// counts once, doubled off the diagonal.
template <int MU, int MV>
void distanceNetsOf(const ksCompactSurface &patch, const zmLinear::Point &p, double *NW,
                    const double *dir, double *LH)
{
    constexpr int CU = MU + 1, CV = MV + 1, SU = 2 * MU + 1, SV = 2 * MV + 1;
    const bool rational = patch.dimh != 3;
    double a[CU * CV][4];
    for (int j = 0; j < CV; ++j)
        for (int i = 0; i < CU; ++i) {
            const double *Q = patch.CV(i, j);
            const double w = rational ? Q[3] : 1.0;
            double *x = a[j * CU + i];
            x[0] = w * (Q[0] - p.x);
            x[1] = w * (Q[1] - p.y);
            x[2] = w * (Q[2] - p.z);
            x[3] = w;
            if (dir) {
                LH[2 * (j * CU + i)] = x[0] * dir[0] + x[1] * dir[1] + x[2] * dir[2];
                LH[2 * (j * CU + i) + 1] = w;
            }
        }
    for (int k = 0; k < 2 * SU * SV; ++k)
        NW[k] = 0.0;
    // The pairs from a table made at compile time: the same sums in the
    // same order as the nested loops, without their index arithmetic.
    static constexpr DistancePairs<MU, MV> pairs{};
    for (int q = 0; q < pairs.count; ++q) {
        const double *x = a[pairs.first[q]], *y = a[pairs.second[q]];
        const double c = pairs.factor[q];
        double *k = NW + 2 * pairs.target[q];
        k[0] += c * (x[0] * y[0] + x[1] * y[1] + x[2] * y[2]);
        k[1] += c * (x[3] * y[3]);
    }
}

// The same for degrees up to kDistDegree each way: the root piece of the
// search (with L and H when dir is given).
void distanceNets(const ksCompactSurface &patch, const zmLinear::Point &p, double *piece,
                  const double *dir = nullptr)
{
    using Fn = void (*)(const ksCompactSurface &, const zmLinear::Point &, double *,
                        const double *, double *);
    static const Fn fns[kDistDegree][kDistDegree] = {
        {distanceNetsOf<1, 1>, distanceNetsOf<1, 2>, distanceNetsOf<1, 3>},
        {distanceNetsOf<2, 1>, distanceNetsOf<2, 2>, distanceNetsOf<2, 3>},
        {distanceNetsOf<3, 1>, distanceNetsOf<3, 2>, distanceNetsOf<3, 3>}};
    fns[patch.mu - 1][patch.mv - 1](patch, p, piece, dir, piece + 2 * kDistSize);
}

// L and H alone (see distanceNetsOf) of a patch of degrees MU x MV.
template <int MU, int MV>
void reachNetsOf(const ksCompactSurface &patch, const zmLinear::Point &p, const double *dir,
                 double *LH)
{
    constexpr int CU = MU + 1, CV = MV + 1;
    const bool rational = patch.dimh != 3;
    for (int j = 0; j < CV; ++j)
        for (int i = 0; i < CU; ++i) {
            const double *Q = patch.CV(i, j);
            const double w = rational ? Q[3] : 1.0;
            const double x0 = w * (Q[0] - p.x), x1 = w * (Q[1] - p.y), x2 = w * (Q[2] - p.z);
            LH[2 * (j * CU + i)] = x0 * dir[0] + x1 * dir[1] + x2 * dir[2];
            LH[2 * (j * CU + i) + 1] = w;
        }
}

// The same for degrees up to kDistDegree: L and H of the root piece for a
// new direction, its N and W left as they are.
void reachNets(const ksCompactSurface &patch, const zmLinear::Point &p, double *piece,
               const double *dir)
{
    using Fn = void (*)(const ksCompactSurface &, const zmLinear::Point &, const double *,
                        double *);
    static const Fn fns[kDistDegree][kDistDegree] = {
        {reachNetsOf<1, 1>, reachNetsOf<1, 2>, reachNetsOf<1, 3>},
        {reachNetsOf<2, 1>, reachNetsOf<2, 2>, reachNetsOf<2, 3>},
        {reachNetsOf<3, 1>, reachNetsOf<3, 2>, reachNetsOf<3, 3>}};
    fns[patch.mu - 1][patch.mv - 1](patch, p, dir, piece + 2 * kDistSize);
}

// Whether a piece of the search on the distance's polynomials (N and W
// and, with plane, L and H) may still come nearer than c.  Over the piece
// the squared distance is at least the least ratio of the coefficients of
// N and W, and the distance at least the least ratio of those of L and H
// (L / H, of the patch's degrees, is the reach of the piece along a fixed
// unit direction from the point, which no point of the piece exceeds in
// distance; towards the answer it is the tangent plane there, which holds
// off the whole neighbourhood of the answer where the patch curves away
// from the point).  With positive W and H, neither bound reaches c
// exactly when some coefficient of N - c^2 W and some of L - c H is
// negative: no division needed.
inline bool mayUndercut(const double *piece, bool plane, double c, int count, int planeCount)
{
    if (!(c > 0.0))
        return false;
    const bool open = anyBelowZero(piece, c * c, count);
    if (open && plane)
        return !noneBelowZero(piece + 2 * kDistSize, c, planeCount);
    return open;
}

// One step of the search on the distance's polynomials for a patch of
// degrees MU x MV: picks the direction to halve (where N - c^2 W bends the
// most, c the distance a piece must be able to undercut; forced when one
// direction has been halved enough), halves the piece into lo and hi, and
// tells for each half whether it may still come nearer than c, with the
// least corner of N - c^2 W as the order to search them in (see
// mayUndercut).
struct DistanceSplit {
    bool acrossU;
    bool open[2];
    double order[2];
};

template <int MU, int MV>
DistanceSplit splitDistancePiece(const double *piece, bool plane, double c, int force,
                                 double *lo, double *hi)
{
    constexpr int SU = 2 * MU + 1, SV = 2 * MV + 1, CU = MU + 1, CV = MV + 1;
    const double c2 = c * c;
    DistanceSplit out;
    if (force) {
        out.acrossU = force > 0;
    } else {
        double g[SU * SV];
        pairGaps(piece, c2, SU * SV, g);
        // Along the edges and through the middle is enough to tell.
        double bendU = 0.0, bendV = 0.0;
        for (int j : {0, SV / 2, SV - 1})
            for (int i = 1; i + 1 < SU; ++i)
                bendU = std::max(bendU, std::fabs(g[j * SU + i - 1] - 2.0 * g[j * SU + i] +
                                                  g[j * SU + i + 1]));
        for (int j = 1; j + 1 < SV; ++j)
            for (int i : {0, SU / 2, SU - 1})
                bendV = std::max(bendV, std::fabs(g[(j - 1) * SU + i] - 2.0 * g[j * SU + i] +
                                                  g[(j + 1) * SU + i]));
        out.acrossU = bendU >= bendV;
    }
    for (int b = 0; b < (plane ? 2 : 1); ++b) {
        const double *in = piece + 2 * b * kDistSize;
        double *l = lo + 2 * b * kDistSize, *h = hi + 2 * b * kDistSize;
        if (b == 0) {
            if (out.acrossU)
                for (int j = 0; j < SV; ++j)
                    halvePairsOf<SU>(in + 2 * j * SU, 1, l + 2 * j * SU, h + 2 * j * SU, 1);
            else
                for (int i = 0; i < SU; ++i)
                    halvePairsOf<SV>(in + 2 * i, SU, l + 2 * i, h + 2 * i, SU);
        } else {
            if (out.acrossU)
                for (int j = 0; j < CV; ++j)
                    halvePairsOf<CU>(in + 2 * j * CU, 1, l + 2 * j * CU, h + 2 * j * CU, 1);
            else
                for (int i = 0; i < CU; ++i)
                    halvePairsOf<CV>(in + 2 * i, CU, l + 2 * i, h + 2 * i, CU);
        }
    }
    const double *kid[2] = {lo, hi};
    for (int k = 0; k < 2; ++k) {
        const double *K = kid[k];
        const auto g = [&](int m) { return K[2 * m] - c2 * K[2 * m + 1]; };
        // The corners are exact values of N - c^2 W: the least of them
        // orders the halves.
        out.order[k] = std::min(std::min(g(0), g(SU - 1)), std::min(g(SU * SV - SU), g(SU * SV - 1)));
        bool shut = c <= 0.0 || out.order[k] >= 0.0;
        if (shut && c > 0.0)
            shut = noneBelowZero(K, c2, SU * SV);
        if (!shut && plane)
            shut = noneBelowZero(K + 2 * kDistSize, c, CU * CV);
        out.open[k] = !shut;
    }
    return out;
}

using DistanceSplitFn = DistanceSplit (*)(const double *, bool, double, int, double *, double *);

template <int MU>
DistanceSplitFn distanceSplitOfV(int mv)
{
    switch (mv) {
    case 1:
        return splitDistancePiece<MU, 1>;
    case 2:
        return splitDistancePiece<MU, 2>;
    case 3:
        return splitDistancePiece<MU, 3>;
    default:
        return nullptr;
    }
}

// The step for degrees mu x mv up to kDistDegree.
DistanceSplitFn distanceSplit(int mu, int mv)
{
    switch (mu) {
    case 1:
        return distanceSplitOfV<1>(mv);
    case 2:
        return distanceSplitOfV<2>(mv);
    case 3:
        return distanceSplitOfV<3>(mv);
    default:
        return nullptr;
    }
}

} // namespace

ksCompactSurfacePointProjectorSpan::~ksCompactSurfacePointProjectorSpan()
{
    for (int k = 0; k < isoCurves.size(); ++k)
        ks_Bez_ret(&isoCurves[k]);
    isoCurves.release();
    returnSurfaceEvalCtx(patchCtx);
    patchCtx = nullptr;
    ks_ret_bi_Bez(&power);
    grid.release();
    nets.release();
}

void ksCompactSurfacePointProjectorSpan::setBBox(const ksCompactSurface &s)
{
    if (boxSet || spanU < 0 || spanV < 0 || spanU >= s.nu || spanV >= s.nv || !s.block)
        return;
    double lo[3], hi[3];
    extractSpanBBox(s, spanU, spanV, lo, hi);
    box.set(zmLinear::Point(lo), zmLinear::Point(hi));
    boxSet = true;
}

bool ksCompactSurfacePointProjectorSpan::setBez(const ksCompactSurface &s,
                                                ksCompactSurface &scratch)
{
    if (prepared)
        return false;
    if (spanU < 0 || spanV < 0 || spanU >= s.nu || spanV >= s.nv || !s.block || s.dim != 3)
        return false;
    extractSpan(s, spanU, spanV, scratch);
    if (!scratch.block)
        return false; // memory refused: stays unprepared
    double ua, ub, va, vb;
    scratch.getUDomain(ua, ub);
    scratch.getVDomain(va, vb);
    if (!(ub > ua) || !(vb > va)) {
        prepared = isNull = true;
        return false;
    }

    ks_surface *tmp = scratch.toKS();
    if (!tmp)
        return false;
    tmp->node = tmp->node0;
    int err = 0;
    ks_surface *bez = ks_srf_sp_to_Bez(tmp, nullptr, &err);
    ks_db_srf(&tmp);
    if (!bez) {
        // An empty span is null for good; anything else (memory) may work
        // next time.
        if (err == 0)
            prepared = isNull = true;
        return false;
    }
    const bool loaded = patch.fromKS(bez);
    ks_ret_bi_Bez(&bez);
    if (!loaded)
        return false;
    if (!patchCtx)
        patchCtx = getSurfaceEvalCtx(&patch);
    if (!patchCtx)
        return false;

    double lo[4], hi[4];
    patch.getBoundingBox(lo, hi);
    box.set(zmLinear::Point(lo), zmLinear::Point(hi));
    boxSet = true;

    const double diagonal = zmLinear::distance(zmLinear::Point(lo), zmLinear::Point(hi));
    isSrfEdgeAlmostPole(patch, 0.05 * diagonal, true, poleU, poleV);
    if (s.formu > 0)
        poleU = 0;
    if (s.formv > 0)
        poleV = 0;
    prepared = true;
    return true;
}

ks_surface *ksCompactSurfacePointProjectorSpan::getPowerBasis()
{
    if (power)
        return power;
    ks_surface *tmp = patch.toKS();
    if (!tmp)
        return nullptr;
    ks_surface *pw = ks_get_bi_Bez(tmp->mu, tmp->mv, tmp->ratu, tmp->ratv, tmp->dim);
    if (pw && !ks_srf_copy(tmp, pw))
        ks_ret_bi_Bez(&pw);
    ks_db_srf(&tmp);
    if (pw && !ks_srf_Bez_to_pow(pw))
        ks_ret_bi_Bez(&pw);
    if (!pw)
        return nullptr;
    pw->stype = KS_POWER01;
    power = pw;
    return power;
}

bool ksCompactSurfacePointProjectorSpan::initSpanPower()
{
    if (!isoCurves.empty())
        return true;
    ks_surface *pw = getPowerBasis();
    if (!pw || !isoCurves.reserve(patch.mu + patch.mv))
        return false;
    for (int k = 0; k < patch.mu; ++k) {
        ks_spline *c = ks_bs_pow_u(isoParameter(k, patch.mu), pw, nullptr);
        if (!c)
            break;
        isoCurves.push_back(c);
    }
    for (int k = 0; k < patch.mv && isoCurves.size() == patch.mu + k; ++k) {
        ks_spline *c = ks_bs_pow_v(isoParameter(k, patch.mv), pw, nullptr);
        if (!c)
            break;
        isoCurves.push_back(c);
    }
    if (isoCurves.size() == patch.mu + patch.mv)
        return true;
    for (int k = 0; k < isoCurves.size(); ++k)
        ks_Bez_ret(&isoCurves[k]);
    isoCurves.clear();
    return false;
}

int ksCompactSurfacePointProjectorSpan::projectSpanPower(const zmLinear::Point &p, double &u,
                                                         double &v, double &d2)
{
    double best = 1e30, bs = 0.0, bt = 0.0;
    bool kept = false;
    double Q[4];
    ks_cpoint cell = {nullptr, nullptr, Q};
    for (int k = 0; k < isoCurves.size(); ++k) {
        const bool fixedU = k < patch.mu;
        const double fixed = fixedU ? isoParameter(k, patch.mu) : isoParameter(k - patch.mu, patch.mv);
        // Neither fails on a well-formed iso-curve but for want of memory.
        double t = 0.0;
        if (!ks_cls_pt_pow(isoCurves[k], p.data(), &t) || ks_eval_pow(t, 0, isoCurves[k], &cell) < 0)
            return -1;
        const double d = zmLinear::distance2(p, zmLinear::Point(Q));
        if (!kept || d < best) {
            best = d;
            bs = fixedU ? fixed : t;
            bt = fixedU ? t : fixed;
            kept = true;
        }
    }
    if (!kept)
        return 0;
    double ua, ub, va, vb;
    patch.getUDomain(ua, ub);
    patch.getVDomain(va, vb);
    u = ua + (ub - ua) * bs;
    v = va + (vb - va) * bt;
    d2 = best;
    return 1;
}

bool ksCompactSurfacePointProjectorSpan::initSpanGrid()
{
    if (!grid.empty())
        return true;
    const int nu = patch.mu + 2, nv = patch.mv + 2;
    if (!grid.reserve(nu * nv))
        return false;
    double ua, ub, va, vb;
    patch.getUDomain(ua, ub);
    patch.getVDomain(va, vb);
    const double du = (ub - ua) / (patch.mu + 1), dv = (vb - va) / (patch.mv + 1);
    for (int a = 0; a < nu; ++a) {
        const double u = a == nu - 1 ? ub : ua + a * du;
        for (int b = 0; b < nv; ++b) {
            const double v = b == nv - 1 ? vb : va + b * dv;
            double P[4];
            if (!patch.eval(patchCtx, u, v, P)) {
                grid.clear();
                return false;
            }
            grid.push_back(zmLinear::Point(P));
        }
    }
    return true;
}

double ksCompactSurfacePointProjectorSpan::projectSpanGrid(const zmLinear::Point &p, double &u,
                                                           double &v)
{
    const int nu = patch.mu + 2, nv = patch.mv + 2;
    int bestK = 0;
    double best = zmLinear::distance2(p, grid[0]);
    for (int k = 1; k < nu * nv; ++k) {
        const double d = zmLinear::distance2(p, grid[k]);
        if (d < best) {
            best = d;
            bestK = k;
        }
    }
    const int a = bestK / nv, b = bestK % nv;
    double ua, ub, va, vb;
    patch.getUDomain(ua, ub);
    patch.getVDomain(va, vb);
    u = a == nu - 1 ? ub : ua + a * ((ub - ua) / (patch.mu + 1));
    v = b == nv - 1 ? vb : va + b * ((vb - va) / (patch.mv + 1));
    return best;
}

bool ksCompactSurfacePointProjectorSpan::refine(const zmLinear::Point &p, bool powerPath,
                                                double &su, double &sv, double startD, double *P)
{
    PatchEval at(patch, patchCtx);
    if (!powerPath) {
        // From a grid sample the first-order iteration on the tangent plane
        // seldom settles (a point far off the patch, beyond its centres of
        // curvature or with its foot beyond an edge): the descent with the
        // full Hessian goes first.  It judges a step by the squared
        // distance, which stops changing in the last digits well before
        // the parameters settle where the point lies far off.  Where it
        // came to rest so, short of a negligible step, the iteration on the
        // tangent plane, which works on the parameters themselves, settles
        // from its end within a pass or two and finishes them.
        bool stalled = false;
        if (!descend(at, p, su, sv, P, nullptr, nullptr, 1, nullptr, &stalled))
            return false;
        if (!stalled)
            return true;
        double nu = su, nv = sv, Q[4], N[4];
        const int r = newtonIterationSrfProjection(patch, normalOf, &at, p, nu, nv);
        if (r == 0 && at.normal(nu, nv, Q, nullptr, nullptr, N) >= 0 &&
            zmLinear::distance2(p, zmLinear::Point(Q)) <= zmLinear::distance2(p, zmLinear::Point(P))) {
            su = nu;
            sv = nv;
            for (int e = 0; e < 3; ++e)
                P[e] = Q[e];
        }
        return true;
    }
    const double startU = su, startV = sv;
    const int r = newtonIterationSrfProjection(patch, normalOf, &at, p, su, sv);
    double N[4];
    const bool normal = at.normal(su, sv, P, nullptr, nullptr, N) >= 0;
    // Newton's steps are not bounded: far from the patch, or on a strongly
    // curved one, a step can leap across the patch and the iteration settle
    // in another corner, farther than where it started.  Then the start is
    // the better seed.
    const bool worse = !normal || zmLinear::distance2(p, zmLinear::Point(P)) > startD;
    if (worse) {
        su = startU;
        sv = startV;
    }
    // Code 1 also ends a slow but sound approach: the run used up its passes
    // with the residual still shrinking.  What counts is whether the point
    // now lies on the normal within the distance tolerance.
    bool settled = r == 0;
    if (r == 1 && !worse) {
        const zmLinear::Vector w = p - zmLinear::Point(P);
        const zmLinear::Vector n(N);
        const zmLinear::Vector tangential = w - n * w.dot(n);
        settled = tangential.length2() < KS_tol_dist * KS_tol_dist;
    }
    if (!settled || worse) {
        // The kernel's alternating iso-curve iteration on the power patch:
        // each half-step takes the nearest point of a whole iso-curve, so it
        // never moves away from the point and keeps to the patch.  Newton
        // gives up on the grid path too, chiefly when the foot lies beyond
        // an edge of the patch: clamped onto the edge it stalls wherever the
        // first outward step left it.
        if (!getPowerBasis())
            return false;
        double ua, ub, va, vb;
        patch.getUDomain(ua, ub);
        patch.getVDomain(va, vb);
        double st[2] = {(su - ua) / (ub - ua), (sv - va) / (vb - va)};
        // Untouched unless the iteration ran: it could not have its
        // iso-curves (memory).
        double dd = -1.0;
        if (!ks_dm_pows_pt_it(power, p.data(), KS_tol_dist, 16, st, &dd) && dd == -1.0)
            return false;
        su = ua + (ub - ua) * st[0];
        sv = va + (vb - va) * st[1];
        if (!patch.eval(patchCtx, su, sv, P))
            return false;
    }
    return true;
}

bool ksCompactSurfacePointProjectorSpan::searchNet(const zmLinear::Point &p, int level,
                                                   const double *net, double u0, double u1,
                                                   double v0, double v1, double &best,
                                                   double &bu, double &bv, double *BP)
{
    const int cols = patch.mu + 1, rows = patch.mv + 1, n = cols * rows, size = netDim * n;
    // After the root, each level holds the four children of the net being
    // halved there; the next level halves a child in place.  The halves and
    // the line buffer of the general halving come last.
    double *const root = nets.data() + netRoot;
    double *kids = root + size + level * 4 * size;
    // Besides the direction to each piece's centroid, the one to the
    // answer (or, before there is one, to the nearest point found
    // elsewhere): the tangent plane there holds off most pieces around it.
    double dir[3];
    bool toAnswer = std::isfinite(BP[0]) && std::isfinite(BP[1]) && std::isfinite(BP[2]);
    if (toAnswer) {
        double len = 0.0;
        for (int e = 0; e < 3; ++e) {
            dir[e] = BP[e] - p[e];
            len += dir[e] * dir[e];
        }
        len = std::sqrt(len);
        toAnswer = len > 0.0;
        for (int e = 0; e < 3 && toAnswer; ++e)
            dir[e] /= len;
    }
    const double *along = toAnswer ? dir : nullptr;
    double bound[4];
    if (netDim == 3 && cols == 4 && rows == 4) {
        splitNet<4, 4>(p, net, kids, bound, best, along);
    } else {
        const int d = netDim;
        double *halfLo = root + size + kNetLevels * 4 * size, *halfHi = halfLo + size;
        double *tmp = halfHi + size;
        // Halve across u (along each row), then each half across v.
        halveNet(net, cols, rows, d * cols, d, halfLo, halfHi, tmp, d);
        halveNet(halfLo, rows, cols, d, d * cols, kids, kids + size, tmp, d);
        halveNet(halfHi, rows, cols, d, d * cols, kids + 2 * size, kids + 3 * size, tmp, d);
        for (int k = 0; k < 4; ++k) {
            const double *kid = kids + k * size;
            if (d == 4) {
                // A piece of a rational patch with positive weights lies
                // in the hull of its points: the homogeneous points over
                // their weights (the halving keeps the weights positive).
                double points[3 * 64] = {};
                for (int i = 0; i < n; ++i)
                    for (int e = 0; e < 3; ++e)
                        points[3 * i + e] = kid[4 * i + e] / kid[4 * i + 3];
                bound[k] = netBound(p, points, n, best, along);
            } else {
                bound[k] = netBound(p, kid, n, best, along);
            }
        }
    }
    const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
    const double ranges[4][4] = {{u0, um, v0, vm}, {u0, um, vm, v1}, {um, u1, v0, vm}, {um, u1, vm, v1}};
    // Nearest first; equal bounds keep their order.
    int order[4] = {0, 1, 2, 3};
    for (int i = 1; i < 4; ++i) {
        const int k = order[i];
        int j = i;
        for (; j > 0 && bound[k] < bound[order[j - 1]]; --j)
            order[j] = order[j - 1];
        order[j] = k;
    }
    for (int o = 0; o < 4; ++o) {
        const int k = order[o];
        if (!(bound[k] < best))
            break; // the rest lie at least as far
        const double *r = ranges[k];
        if (level + 1 < kNetLevels) {
            if (!searchNet(p, level + 1, kids + k * size, r[0], r[1], r[2], r[3], best, bu, bv,
                           BP))
                return false;
            continue;
        }
        if (!finishPiece(p, r, best, bu, bv, BP))
            return false;
    }
    return true;
}

bool ksCompactSurfacePointProjectorSpan::finishPiece(const zmLinear::Point &p, const double *r,
                                                     double &best, double &bu, double &bv,
                                                     double *BP)
{
    // A small piece holding the answer: its valley is the answer's.
    if (bu >= r[0] && bu <= r[1] && bv >= r[2] && bv <= r[3])
        return true;
    // A piece this small that could still hold a nearer point: finish
    // from its middle.
    double tu = 0.5 * (r[0] + r[1]), tv = 0.5 * (r[2] + r[3]), Q[4];
    // Most such pieces border the answer's and their descent runs
    // straight into the answer's valley: a box the size of a piece
    // around the answer holds that valley alone, as a piece holding the
    // answer does, so a descent reaching it no nearer ends there.
    // The valleys where earlier descents of this search came to rest no
    // nearer hold nothing nearer either: a descent reaching one of them no
    // nearer than its end ends there too.  Where the distance barely
    // changes along the patch (a point near the axis of a surface of
    // revolution), most pieces survive and their descents all run
    // into the same few valleys.
    const double hu = 0.5 * (r[1] - r[0]), hv = 0.5 * (r[3] - r[2]);
    KnownValley known[1 + kValleys];
    known[0] = {bu, bv, hu, hv, best * best};
    for (int k = 0; k < valleyCount; ++k)
        known[1 + k] = {valleys[3 * k], valleys[3 * k + 1], hu, hv, valleys[3 * k + 2]};
    bool joined = false, settled = false;
    if (!descend(PatchEval(patch, patchCtx), p, tu, tv, Q, known, &joined, 1 + valleyCount,
                 &settled))
        return false;
    if (joined)
        return true;
    const double d = zmLinear::distance(p, zmLinear::Point(Q));
    if (settled && d >= best && valleyCount < kValleys) {
        valleys[3 * valleyCount] = tu;
        valleys[3 * valleyCount + 1] = tv;
        valleys[3 * valleyCount + 2] = d * d;
        ++valleyCount;
    }
    if (d < best) {
        best = d;
        bu = tu;
        bv = tv;
        for (int e = 0; e < 3; ++e)
            BP[e] = Q[e];
    }
    return true;
}

bool ksCompactSurfacePointProjectorSpan::searchDistance(const zmLinear::Point &p, int depthU,
                                                        int depthV, const double *piece,
                                                        bool plane, double u0, double u1,
                                                        double v0, double v1, double &best,
                                                        double &bu, double &bv, double *BP)
{
    // Halve across the direction in which the squared distance less the
    // answer's bends the most: that is where the bound falls short of the
    // distance.  Across a valley of the distance (a point near the axis of
    // a surface of revolution: the valley runs round the ring) the bound
    // falls short by the valley's bend times the square of the piece's
    // width, while along it the distance barely changes; halving across it
    // first lets the slight rise along the valley away from the answer
    // show.  A piece that cannot come nearer than the answer by more than
    // a rounding's worth of the distance holds nothing better: where many
    // points lie as near as the answer, any of them is right.
    const DistanceSplitFn split = distanceSplit(patch.mu, patch.mv);
    if (!split)
        return false;
    const int force = depthU >= kDistDepth ? -1 : (depthV >= kDistDepth ? 1 : 0);
    double kids[2][4 * kDistSize];
    const DistanceSplit s =
        split(piece, plane, best - kDistTie * (1.0 + best), force, kids[0], kids[1]);
    const double um = 0.5 * (u0 + u1), vm = 0.5 * (v0 + v1);
    const double ranges[2][4] = {{u0, s.acrossU ? um : u1, v0, s.acrossU ? v1 : vm},
                                 {s.acrossU ? um : u0, u1, s.acrossU ? v0 : vm, v1}};
    const int du = depthU + (s.acrossU ? 1 : 0), dv = depthV + (s.acrossU ? 0 : 1);
    const int first = s.order[1] < s.order[0] ? 1 : 0;
    const double splitBest = best;
    for (int o = 0; o < 2; ++o) {
        const int k = o == 0 ? first : 1 - first;
        // Whether the half may still come nearer, against the answer as it
        // stands now: the first half's search may have lowered it.
        if (!s.open[k])
            continue;
        if (o == 1 && best < splitBest &&
            !mayUndercut(kids[k], plane, best - kDistTie * (1.0 + best),
                         (2 * patch.mu + 1) * (2 * patch.mv + 1), (patch.mu + 1) * (patch.mv + 1)))
            continue;
        const double *r = ranges[k];
        if (du < kNetLevels || dv < kNetLevels) {
            if (!searchDistance(p, du, dv, kids[k], plane, r[0], r[1], r[2], r[3], best, bu, bv,
                                BP))
                return false;
            continue;
        }
        if (!finishPiece(p, r, best, bu, bv, BP))
            return false;
    }
    return true;
}

bool ksCompactSurfacePointProjectorSpan::project(const zmLinear::Point &p, double &u, double &v,
                                                 double &distance, bool kernelProjection)
{
    return project(p, u, v, distance, kernelProjection, HUGE_VAL);
}

bool ksCompactSurfacePointProjectorSpan::project(const zmLinear::Point &p, double &u, double &v,
                                                 double &distance, bool kernelProjection,
                                                 double limit)
{
    return project(p, u, v, distance, kernelProjection, limit, nullptr);
}

// The unit direction from p to q; false when they coincide.
static bool directionTo(const zmLinear::Point &p, const double *q, double *dir)
{
    double len = 0.0;
    for (int e = 0; e < 3; ++e) {
        dir[e] = q[e] - p[e];
        len += dir[e] * dir[e];
    }
    len = std::sqrt(len);
    if (!(len > 0.0))
        return false;
    for (int e = 0; e < 3; ++e)
        dir[e] /= len;
    return true;
}

bool ksCompactSurfacePointProjectorSpan::project(const zmLinear::Point &p, double &u, double &v,
                                                 double &distance, bool kernelProjection,
                                                 double limit, const double *nearest)
{
    if (!prepared || isNull)
        return false;
    const bool powerPath = kernelProjection || poleU || poleV;
    double su = 0.0, sv = 0.0, startD = 0.0;
    bool started = false;
    if (powerPath) {
        if (!initSpanPower())
            return false;
        const int got = projectSpanPower(p, su, sv, startD);
        if (got < 0)
            return false;
        started = got > 0;
    }
    const bool gridPath = !started;
    // The proof below covers patches of at most 64 control points on the
    // grid path, polynomial or rational with positive weights.
    const int n = (patch.mu + 1) * (patch.mv + 1);
    const bool netsFit = gridPath && patch.dim == 3 && n <= 64;
    if (gridPath) {
        if (!initSpanGrid())
            return false;
        startD = projectSpanGrid(p, su, sv);
    }
    if (netsFit && !initSpanNets())
        return false;
    const bool proof = netsFit && netSearch;
    // The distance as a ratio of polynomials, for the bound that follows
    // the distance itself; built for this point on first need.
    // (For a polynomial patch the hull of the net is as tight and cheaper.)
    const bool distFits = proof && patch.dimh != 3 && patch.mu <= kDistDegree &&
                          patch.mv <= kDistDegree;
    // N and W, then L and H once a nearest point gives the direction (see
    // mayUndercut).
    double root[4 * kDistSize];
    bool distReady = false, towardNearest = false;
    const auto distNets = [&]() {
        if (distReady)
            return;
        double dir[3];
        towardNearest = nearest && directionTo(p, nearest, dir);
        distanceNets(patch, p, root, towardNearest ? dir : nullptr);
        distReady = true;
    };
    if (netsFit && limit < HUGE_VAL) {
        // A patch whose hull lies no nearer than the limit holds nothing
        // that matters: its nearest sample stands for it.  (A rational
        // patch lies in the hull of its points while its weights are
        // positive.)
        // Besides its box and its reach towards its centroid, the net's
        // reach towards the nearest point found: the tangent plane there
        // holds off a neighbouring patch that curves away from the point.
        double toNearest[3];
        const bool nearestDir = nearest && directionTo(p, nearest, toNearest);
        bool far = hullHolds && netBound(p, nets.data(), n, limit,
                                         nearestDir ? toNearest : nullptr) >= limit;
        if (!far && distFits) {
            distNets();
            far = !mayUndercut(root, towardNearest, limit - kDistTie * (1.0 + limit),
                               (2 * patch.mu + 1) * (2 * patch.mv + 1), n);
        }
        if (far) {
            u = su;
            v = sv;
            distance = std::sqrt(startD);
            return true;
        }
        if (proof && startD >= limit * limit) {
            // No sample comes nearer than the answer found elsewhere: most
            // often the patch holds nothing nearer.  Only the pieces whose
            // hull comes nearer get a look, each finished from its middle
            // as below; the nearest sample stands for the patch when none
            // of them holds a nearer point.
            // The search bounds its pieces by their reach towards the
            // nearest point found (Q) until it finds a nearer one.
            double d = limit, bu = std::nan(""), bv = std::nan(""), Q[4];
            for (int e = 0; e < 3; ++e)
                Q[e] = nearestDir ? nearest[e] : std::nan("");
            double ua, ub, va, vb;
            patch.getUDomain(ua, ub);
            patch.getVDomain(va, vb);
            valleyCount = 0;
            const bool searched =
                distFits ? searchDistance(p, 0, 0, root, towardNearest, ua, ub, va, vb, d, bu,
                                          bv, Q)
                         : searchNet(p, 0, nets.data() + netRoot, ua, ub, va, vb, d, bu, bv, Q);
            if (!searched)
                return false;
            if (d < limit) {
                u = bu;
                v = bv;
                distance = zmLinear::distance(p, zmLinear::Point(Q));
            } else {
                u = su;
                v = sv;
                distance = std::sqrt(startD);
            }
            return true;
        }
    }
    double P[4];
    if (!refine(p, powerPath, su, sv, startD, P))
        return false;
    double best = zmLinear::distance2(p, zmLinear::Point(P));
    if (proof) {
        // Prove the answer: halve the patch's control net while a piece's
        // hull could still come nearer than the answer, and finish from the
        // middle of every small piece that still could.
        // Pieces that cannot come nearer than the limit need no look.
        double d = std::min(std::sqrt(best), limit);
        double ua, ub, va, vb;
        patch.getUDomain(ua, ub);
        patch.getVDomain(va, vb);
        valleyCount = 0;
        bool plane = false;
        if (distFits) {
            // The direction to the nearer of the answer and the nearest
            // point elsewhere bounds its neighbourhood.
            double dir[3];
            plane = directionTo(p, nearest && limit * limit < best ? nearest : P, dir);
            // N and W depend on the point alone: built for the limit above,
            // they stand.
            if (!distReady)
                distanceNets(patch, p, root, plane ? dir : nullptr);
            else if (plane)
                reachNets(patch, p, root, dir);
        }
        const bool searched =
            distFits ? searchDistance(p, 0, 0, root, plane, ua, ub, va, vb, d, su, sv, P)
                     : searchNet(p, 0, nets.data() + netRoot, ua, ub, va, vb, d, su, sv, P);
        if (!searched)
            return false;
    }
    u = su;
    v = sv;
    distance = zmLinear::distance(p, zmLinear::Point(P));
    return true;
}

bool ksCompactSurfacePointProjectorSpan::pointAt(double u, double v, double *P) const
{
    if (!prepared || isNull)
        return false;
    double Q[4];
    if (!PatchEval(patch, patchCtx).at(u, v, Q))
        return false;
    for (int e = 0; e < 3; ++e)
        P[e] = Q[e];
    return true;
}

bool ksCompactSurfacePointProjectorSpan::initSpanNets()
{
    const int cols = patch.mu + 1, rows = patch.mv + 1, n = cols * rows;
    if (!nets.empty())
        return true; // the patch does not change once prepared
    const bool rational = patch.dimh != 3;
    hullHolds = true;
    for (int j = 0; j < rows && rational; ++j)
        for (int i = 0; i < cols; ++i)
            if (!(patch.CV(i, j)[3] > 0.0))
                hullHolds = false;
    // The points' coordinates first (the hull of the patch while it
    // holds).  A rational patch with positive weights is halved as its
    // homogeneous net (the points times their weights, then the weights),
    // kept after them; with other weights the hull proves nothing and the
    // points stand alone.
    netSearch = hullHolds;
    netDim = rational ? 4 : 3;
    netRoot = rational ? 3 * n : 0;
    const int size = netDim * n;
    const int total = netSearch ? netRoot + size + kNetLevels * 4 * size + 3 * size : 3 * n;
    if (!nets.reserve(total))
        return false;
    for (int k = 0; k < total; ++k)
        nets.push_back(0.0);
    double *points = nets.data(), *homogeneous = nets.data() + netRoot;
    for (int j = 0; j < rows; ++j)
        for (int i = 0; i < cols; ++i) {
            const double *Q = patch.CV(i, j);
            const int k = j * cols + i;
            for (int e = 0; e < 3; ++e)
                points[3 * k + e] = Q[e];
            if (rational && netSearch) {
                for (int e = 0; e < 3; ++e)
                    homogeneous[4 * k + e] = Q[3] * Q[e];
                homogeneous[4 * k + 3] = Q[3];
            }
        }
    return true;
}

// ---------------------------------------------------------------- tests
//
// The forms of each kernel by name, for the tests that pin the SSE2 road to
// the portable reference.  The search itself never comes through here.

namespace {

// Runs the kernel of a form, F(portable) or F(sse2); false when the form is
// not built.
template <class P, class S>
bool runForm(int form, P portable, S sse2)
{
    (void)sse2;
    if (form == ks__spp_portable) {
        portable();
        return true;
    }
#if defined(__SSE2__)
    if (form == ks__spp_sse2) {
        sse2();
        return true;
    }
#endif
    return false;
}

template <int MU, int MV, int W, bool RAT, int ORDER>
int bezierSumsForm(const double *cvs, int vstride, const double *const *b, int form, double *A)
{
    (void)b;
    return runForm(
               form,
               [&] {
                   bezierSumsPortable<MU, MV, W, RAT, ORDER>(cvs, vstride, b[0], b[1], b[2], b[3],
                                                             b[4], b[5], A);
               },
               [&] {
#if defined(__SSE2__)
                   span_sse2::bezierSums<MU, MV, W, RAT, ORDER>(cvs, vstride, b[0], b[1], b[2],
                                                                b[3], b[4], b[5], A);
#endif
               })
               ? 0
               : -1;
}

template <int MU, int MV, int W, bool RAT>
int bezierSumsOrder(int order, const double *cvs, int vstride, const double *const *b, int form,
                    double *A)
{
    switch (order) {
    case 0:
        return bezierSumsForm<MU, MV, W, RAT, 0>(cvs, vstride, b, form, A);
    case 1:
        return bezierSumsForm<MU, MV, W, RAT, 1>(cvs, vstride, b, form, A);
    case 2:
        return bezierSumsForm<MU, MV, W, RAT, 2>(cvs, vstride, b, form, A);
    }
    return -1;
}

template <int MU, int MV>
int bezierSumsLayout(int stride, int rational, int order, const double *cvs, int vstride,
                     const double *const *b, int form, double *A)
{
    if (stride == 3 && !rational)
        return bezierSumsOrder<MU, MV, 3, false>(order, cvs, vstride, b, form, A);
    if (stride == 4)
        return rational ? bezierSumsOrder<MU, MV, 4, true>(order, cvs, vstride, b, form, A)
                        : bezierSumsOrder<MU, MV, 4, false>(order, cvs, vstride, b, form, A);
    return -1;
}

template <int MU>
int bezierSumsV(int mv, int stride, int rational, int order, const double *cvs, int vstride,
                const double *const *b, int form, double *A)
{
    switch (mv) {
    case 1:
        return bezierSumsLayout<MU, 1>(stride, rational, order, cvs, vstride, b, form, A);
    case 2:
        return bezierSumsLayout<MU, 2>(stride, rational, order, cvs, vstride, b, form, A);
    case 3:
        return bezierSumsLayout<MU, 3>(stride, rational, order, cvs, vstride, b, form, A);
    }
    return -1;
}

template <int N>
int halveLineForm(const double *in, int inStep, double *lo, double *hi, int outStep, int form)
{
    return runForm(
               form, [&] { halveLinePortable<N>(in, inStep, lo, hi, outStep); },
               [&] {
#if defined(__SSE2__)
                   span_sse2::halveLine<N>(in, inStep, lo, hi, outStep);
#endif
               })
               ? 0
               : -1;
}

template <int N>
int netBoundForm(const double *q, const double *net, double enough, const double *dir, int form,
                 double *bound)
{
    return runForm(
               form, [&] { *bound = netBoundPairsPortable<N>(q, net, enough, dir); },
               [&] {
#if defined(__SSE2__)
                   *bound = span_sse2::netBoundPairs<N>(q, net, enough, dir);
#endif
               })
               ? 0
               : -1;
}

template <int N>
int halvePairsForm(const double *in, int inStep, double *lo, double *hi, int outStep, int form)
{
    return runForm(
               form, [&] { halvePairsPortable<N>(in, inStep, lo, hi, outStep); },
               [&] {
#if defined(__SSE2__)
                   span_sse2::halvePairs<N>(in, inStep, lo, hi, outStep);
#endif
               })
               ? 0
               : -1;
}

} // namespace

} // namespace zmKS

// The entry points reach the forms above from outside the namespace.
using namespace zmKS;

int ks__spp_bezier_sums(int mu, int mv, int stride, int rational, int order, const double *cvs,
                        int vstride, const double *bu, const double *du, const double *ddu,
                        const double *bv, const double *dv, const double *ddv, int form,
                        double *A)
{
    const double *const b[6] = {bu, du, ddu, bv, dv, ddv};
    switch (mu) {
    case 1:
        return bezierSumsV<1>(mv, stride, rational, order, cvs, vstride, b, form, A);
    case 2:
        return bezierSumsV<2>(mv, stride, rational, order, cvs, vstride, b, form, A);
    case 3:
        return bezierSumsV<3>(mv, stride, rational, order, cvs, vstride, b, form, A);
    }
    return -1;
}

int ks__spp_halve_line(int n, const double *in, int inStep, double *lo, double *hi, int outStep,
                       int form)
{
    switch (n) {
    case 2:
        return halveLineForm<2>(in, inStep, lo, hi, outStep, form);
    case 3:
        return halveLineForm<3>(in, inStep, lo, hi, outStep, form);
    case 4:
        return halveLineForm<4>(in, inStep, lo, hi, outStep, form);
    }
    return -1;
}

int ks__spp_net_bound(int n, const double *q, const double *net, double enough,
                      const double *dir, int form, double *bound)
{
    switch (n) {
    case 2:
        return netBoundForm<2>(q, net, enough, dir, form, bound);
    case 4:
        return netBoundForm<4>(q, net, enough, dir, form, bound);
    case 16:
        return netBoundForm<16>(q, net, enough, dir, form, bound);
    }
    return -1;
}

int ks__spp_halve_pairs(int n, const double *in, int inStep, double *lo, double *hi,
                        int outStep, int form)
{
    switch (n) {
    case 2:
        return halvePairsForm<2>(in, inStep, lo, hi, outStep, form);
    case 3:
        return halvePairsForm<3>(in, inStep, lo, hi, outStep, form);
    case 4:
        return halvePairsForm<4>(in, inStep, lo, hi, outStep, form);
    case 5:
        return halvePairsForm<5>(in, inStep, lo, hi, outStep, form);
    case 7:
        return halvePairsForm<7>(in, inStep, lo, hi, outStep, form);
    }
    return -1;
}

int ks__spp_below_zero(int any, const double *A, double s, int count, int form)
{
    bool r = false;
    if (!runForm(
            form,
            [&] {
                r = any ? anyBelowZeroPortable(A, s, count) : noneBelowZeroPortable(A, s, count);
            },
            [&] {
#if defined(__SSE2__)
                r = any ? span_sse2::anyBelowZero(A, s, count)
                        : span_sse2::noneBelowZero(A, s, count);
#endif
            }))
        return -1;
    return r ? 1 : 0;
}

int ks__spp_pair_gaps(const double *A, double s, int count, double *g, int form)
{
    return runForm(
               form, [&] { pairGapsPortable(A, s, count, g); },
               [&] {
#if defined(__SSE2__)
                   span_sse2::pairGaps(A, s, count, g);
#endif
               })
               ? 0
               : -1;
}
