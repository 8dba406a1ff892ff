// Volumes and areas of trimmed faces loop by loop.  With g(u, v) the
// integrand on the surface and F(u, v) the integral of g from a base u* to
// u along the line v = const, Green's theorem turns the integral over the
// trimmed region into the loop integral of F dv along the p-curves (inner
// direction u; with inner direction v it is minus the loop integral of
// G du).  The base and the inner direction are chosen from the surface
// alone, so each loop's share stands on its own: the shares of a face's
// loops add up to the face's integral, and a loop measured anywhere gives
// the same bits.
//
// The inner integrals run per knot span between the base and the loop's
// point.  Where the weights do not change along the inner direction the
// volume integrand is a polynomial there and Gauss-Legendre with enough
// points is exact (the base then a knot, so that most pieces are whole
// spans, whose basis functions are kept); elsewhere Gauss-Kronrod pairs
// estimate their error (the base then mid-span).  The outer integrals run
// over every span of every p-curve, cut where the span crosses a knot line
// of the surface (the integrand's derivatives may jump there): exact Gauss
// where the integrand is a polynomial (straight p-curves on polynomial
// surfaces, polynomial p-curves on planes), else adaptive Gauss-Kronrod
// (7 points, 15 where 7 fall short).  On an affine plane F is linear in
// the inner coordinate and only the p-curves are evaluated.  Surfaces and
// p-curves are evaluated from their control points (the library's
// evaluators take those with procedural derived data, and points past a
// closed surface's seam).
#include "boolean/shell_ops/face_measure_internal.h"
#include "query/integrals/sign_change_root_internal.h"

#include <atomic>
#include <cmath>

#include "core/tolerance.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/biquadratic_patch_internal.h"
#include "eval/surface_eval.h"
#include "object/curve/curve_record.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "surface/procedural/procedural_surface_copy.h"

namespace {

constexpr int kMaxDegree = 12;    // of the surface and of a p-curve
constexpr int kMaxGauss = 18;     // (3 kMaxDegree + 1) / 2
constexpr int kMaxDepth = 8;      // halvings of an outer piece
constexpr int kMaxCuts = 64;      // knot-line crossings taken per p-curve span
constexpr long kMaxEdges = 1L << 20;
constexpr long kMaxLoopSpans = 1L << 22;
constexpr long kMaxSplines = 1L << 20;

// ------------------------------------------------------------ rules

// Gauss-Legendre rules of 1 .. kMaxGauss points on [-1, 1], by Newton's
// method on the Legendre polynomials: the same bits on every run.
struct GaussRules {
    double x[kMaxGauss + 1][kMaxGauss];
    double w[kMaxGauss + 1][kMaxGauss];
    GaussRules()
    {
        for (int n = 1; n <= kMaxGauss; ++n)
            for (int i = 0; i < n; ++i) {
                double z = std::cos(M_PI * (i + 0.75) / (n + 0.5)), dp = 1.0;
                for (int it = 0; it < 100; ++it) {
                    double p0 = 1.0, p1 = z;
                    for (int k = 2; k <= n; ++k) {
                        const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                        p0 = p1;
                        p1 = p2;
                    }
                    dp = n * (z * p1 - p0) / (z * z - 1.0);
                    const double dz = p1 / dp;
                    z -= dz;
                    if (std::fabs(dz) <= 1e-16)
                        break;
                }
                // Recompute the derivative at the converged node.
                double p0 = 1.0, p1 = z;
                for (int k = 2; k <= n; ++k) {
                    const double p2 = ((2.0 * k - 1.0) * z * p1 - (k - 1.0) * p0) / k;
                    p0 = p1;
                    p1 = p2;
                }
                dp = n * (z * p1 - p0) / (z * z - 1.0);
                x[n][i] = -z; // ascending
                w[n][i] = 2.0 / ((1.0 - z * z) * dp * dp);
            }
    }
};

const GaussRules &gauss_rules()
{
    static const GaussRules rules;
    return rules;
}

// Kronrod's 15 points (8 from the middle out: the Gauss 7-point nodes are
// the odd ones) with their weights and the Gauss 7-point weights.
constexpr double kK15x[8] = {0.991455371120812639206854697526329, 0.949107912342758524526189684047851,
                             0.864864423359769072789712788640926, 0.741531185599394439863864773280788,
                             0.586087235467691130294144845693013, 0.405845151377397166906606412076961,
                             0.207784955007898467600689403773245, 0.0};
constexpr double kK15w[8] = {0.022935322010529224963732008058970, 0.063092092629978553290700663189204,
                             0.104790010322250183839876322541518, 0.140653259715525918745189590510238,
                             0.169004726639267902826583426598550, 0.190350578064785409913256402421014,
                             0.204432940075298892414161999234649, 0.209482141084727828012999174891714};
constexpr double kG7w[4] = {0.129484966168869693270611432679082, 0.279705391489276667901467771423780,
                            0.381830050505118944950369775488975, 0.417959183673469387755102040816327};
// Kronrod's 7 points extending Gauss's 3 (the odd ones), with their
// weights and the Gauss 3-point weights.
constexpr double kK7x[4] = {0.9604912687080202, 0.7745966692414834, 0.4342437493468026, 0.0};
constexpr double kK7w[4] = {0.1046562260264673, 0.2684880898683334, 0.4013974147759622, 0.4509165386584741};
constexpr double kG3w[2] = {0.5555555555555556, 0.8888888888888888};

// A Kronrod rule of 7 or 15 points over [c - h, c + h] on point(x, f),
// f[0] the integrand the pair's difference watches and f[1 .. n - 1] riding
// along: the Kronrod sums (times h) into K, the error estimate of K[0]
// into *err, the sum of |f[0]| (times |h|) into *mag.
constexpr int kMaxRiders = 8; // integrands a Kronrod rule carries at most

template <int N, class Point> bool kronrod(double c, double h, Point point, int n, double *K, double *err, double *mag)
{
    constexpr int half = N == 7 ? 3 : 7;
    const double *x = N == 7 ? kK7x : kK15x, *w = N == 7 ? kK7w : kK15w;
    const double *gw = N == 7 ? kG3w : kG7w;
    double f0[N], k[kMaxRiders] = {}, g = 0.0, m = 0.0;
    for (int j = 0; j <= half; ++j) {
        double a[kMaxRiders], b[kMaxRiders];
        if (j == half) {
            if (!point(c, a))
                return false;
            f0[N - 1] = a[0];
            for (int e = 0; e < n; ++e)
                k[e] += w[j] * a[e];
            g += gw[half / 2] * a[0];
            m += w[j] * std::fabs(a[0]);
            continue;
        }
        if (!point(c - h * x[j], a) || !point(c + h * x[j], b))
            return false;
        f0[2 * j] = a[0];
        f0[2 * j + 1] = b[0];
        for (int e = 0; e < n; ++e)
            k[e] += w[j] * (a[e] + b[e]);
        m += w[j] * (std::fabs(a[0]) + std::fabs(b[0]));
        if (j % 2 == 1)
            g += gw[j / 2] * (a[0] + b[0]);
    }
    const double mean = 0.5 * k[0];
    double asc = w[half] * std::fabs(f0[N - 1] - mean);
    for (int j = 0; j < half; ++j)
        asc += w[j] * (std::fabs(f0[2 * j] - mean) + std::fabs(f0[2 * j + 1] - mean));
    // QUADPACK's estimate: the pair's difference scaled by how well the
    // rule resolves the integrand, never below the rounding of the sum.
    double e = std::fabs(k[0] - g);
    if (asc > 0.0 && e > 0.0)
        e = asc * std::fmin(1.0, std::pow(200.0 * e / asc, 1.5));
    e = std::fmax(e, 50.0 * KS_tol_mach * m);
    const double ah = std::fabs(h);
    for (int i = 0; i < n; ++i)
        K[i] = h * k[i];
    *err = ah * e;
    *mag = ah * m;
    return std::isfinite(*err) && std::isfinite(K[0]);
}

// ------------------------------------------------------------ de Boor

// The point (and, with D, the derivative) at x of the span whose knots
// t_(k-m+1) .. t_(k+m) are kn[0 .. 2m - 1] and whose control points
// (dimh doubles each, stride apart) start at pts: de Boor's algorithm, the
// derivative from the last level but one.  inv holds the reciprocals of
// the knot differences the levels divide by (de_boor_reciprocals): a span
// takes several points, its knots only once.
template <int M, int H>
inline void de_boor_fixed(const double *pts, int stride, const double *kn, const double (*inv)[kMaxDegree + 1],
                          double x, double *V, double *D)
{
    double d[M + 1][H];
    for (int i = 0; i <= M; ++i)
        for (int c = 0; c < H; ++c)
            d[i][c] = pts[i * stride + c];
    for (int r = 1; r <= M; ++r) {
        if (r == M && D) {
            const double s = M * inv[0][0];
            for (int c = 0; c < H; ++c)
                D[c] = s * (d[M][c] - d[M - 1][c]);
        }
        for (int i = M; i >= r; --i) {
            const double a = (x - kn[i - 1]) * inv[r][i], b = 1.0 - a;
            for (int c = 0; c < H; ++c)
                d[i][c] = b * d[i - 1][c] + a * d[i][c];
        }
    }
    for (int c = 0; c < H; ++c)
        V[c] = d[M][c];
}

// The reciprocals de_boor_fixed takes for the span of degree m with knots
// kn: inv[r][i] = 1 / (kn[i + m - r] - kn[i - 1]) for level r and inv[0][0]
// = 1 / (kn[m] - kn[m - 1]).
inline void de_boor_reciprocals(int m, const double *kn, double (*inv)[kMaxDegree + 1])
{
    inv[0][0] = 1.0 / (kn[m] - kn[m - 1]);
    for (int r = 1; r <= m; ++r)
        for (int i = r; i <= m; ++i)
            inv[r][i] = 1.0 / (kn[i + m - r] - kn[i - 1]);
}

// de_boor_fixed for a degree known at run time only (NaN out of range).
template <int H, int M = 1>
inline void de_boor_any(const double *pts, int stride, int m, const double *kn, const double (*inv)[kMaxDegree + 1],
                        double x, double *V, double *D)
{
    if (m == M) {
        de_boor_fixed<M, H>(pts, stride, kn, inv, x, V, D);
    } else if constexpr (M < kMaxDegree) {
        de_boor_any<H, M + 1>(pts, stride, m, kn, inv, x, V, D);
    } else {
        for (int c = 0; c < H; ++c)
            V[c] = D ? (D[c] = NAN) : NAN;
    }
}

// The B-spline basis functions of degree m (N[0 .. m]) and their
// derivatives (D) at x in the span whose knots t_(k-m+1) .. t_(k+m) are
// kn[0 .. 2m - 1]: the control points P_k .. P_(k+m) weigh in with them.
template <int M> inline void basis_fixed(const double *kn, double x, double *N, double *D)
{
    double left[M + 1], right[M + 1], temp[M + 1] = {};
    N[0] = 1.0;
    for (int j = 1; j <= M; ++j) {
        left[j] = x - kn[M - j];
        right[j] = kn[M - 1 + j] - x;
        double saved = 0.0;
        for (int r = 0; r < j; ++r) {
            // The last pass divides the degree M - 1 functions by the
            // differences the derivatives divide by too.
            const double t = N[r] / (right[r + 1] + left[j - r]);
            if (j == M)
                temp[r] = t;
            N[r] = saved + right[r + 1] * t;
            saved = left[j - r] * t;
        }
        N[j] = saved;
    }
    for (int a = 0; a <= M; ++a)
        D[a] = M * ((a >= 1 ? temp[a - 1] : 0.0) - (a < M ? temp[a] : 0.0));
}

// basis_fixed for a degree known at run time only (NaN out of range).
template <int M = 1> inline void basis(const double *kn, int m, double x, double *N, double *D)
{
    if (m == M) {
        basis_fixed<M>(kn, x, N, D);
    } else if constexpr (M < kMaxDegree) {
        basis<M + 1>(kn, m, x, N, D);
    } else {
        N[0] = D[0] = NAN;
    }
}

// ------------------------------------------------------------ the surface

constexpr int kMaxSpans = 256;                       // a way
constexpr int kMaxFull = kMaxSpans + 2 * kMaxDegree; // stored knots a way
constexpr int kMaxCols = kMaxSpans + kMaxDegree + 1; // control lines a way
constexpr int kCache = 1024;                         // doubles of cached basis values

// A small surface's homogeneous control points, row by row (v), read once
// for the many points a loop takes.
struct Grid {
    static constexpr int kMax = 256;
    int cols = 0, rows = 0; // 0: not kept
    bool bezier = false;    // one biquadratic patch, its ends clamped: held in patch
    ks::BiquadraticPatch patch;
    double H[kMax][4];
};

// What the measure needs of a face's surface, chosen from the surface alone.
struct Frame {
    ks_surface *srf = nullptr;
    int in = 0;                  // inner direction: 0 u, 1 v
    int m[2] = {0, 0}, n[2] = {0, 0};
    double full[2][kMaxFull];    // knot i at full[d][i + m - 1], i = 1 - m .. n + m - 1
    double dk[2][kMaxSpans + 1]; // distinct knots of the domain, ascending
    int dspan[2][kMaxSpans + 1]; // the span that starts at dk (the last one for the domain's end)
    int nd[2] = {0, 0};
    double bval = 0.0;           // the inner integrals' base
    int bq = 0;                  // dk[in][bq] <= bval < dk[in][bq + 1] (or bval the knot dk[in][bq])
    int npts = 0;                // Gauss points per inner span; 0: the Kronrod pair
    bool rational = false;       // weights vary somewhere
    bool weighted = false;       // stored coordinates already weighted
    bool poly_in = false;        // a polynomial in the inner direction
    bool direct = false;         // evaluated here from the control points
    bool plane = false;          // an affine plane: constant integrands
    double plane_vol = 0.0, plane_area = 0.0, plane_n[3] = {0.0, 0.0, 0.0};
    int form[2] = {0, 0};
    // Basis functions (and derivatives) of the inner direction at the Gauss
    // points of whole inner spans, for the spans whose slots fit: span I at
    // basis_n[(I * npts + i) * (m + 1) + a].  The same bits as computed on
    // the spot.
    double basis_n[kCache], basis_d[kCache];
    int cached_spans = 0;
    int bc = 0;                                 // the inner index of basecol
    const ks_snode *basecol[kMaxCols] = {};     // node (bc, j) on each outer line j
    double O[3] = {0, 0, 0};
    Grid grid;                                  // the control points, when few and direct
};

inline const ks_snode *step(const ks_snode *nd, int dir, bool forward)
{
    return dir == 0 ? (forward ? nd->unext : nd->uprev) : (forward ? nd->vnext : nd->vprev);
}

inline const double *knot_ptr(const ks_snode *nd, int dir)
{
    return dir == 0 ? nd->u : nd->v;
}

bool collect_knots(Frame *f, int dir)
{
    const ks_surface *srf = f->srf;
    const int m = dir == 0 ? srf->mu : srf->mv, n = dir == 0 ? srf->nu : srf->nv;
    if (n < 1 || n > kMaxSpans || m < 1 || m > kMaxDegree)
        return false;
    f->m[dir] = m;
    f->n[dir] = n;
    const ks_snode *nd = srf->node0;
    for (int i = 0; i < m - 1; ++i) {
        nd = step(nd, dir, false);
        if (!nd)
            return false;
    }
    for (int i = 0; i < n + 2 * m - 1; ++i) {
        if (!nd || !knot_ptr(nd, dir) || !std::isfinite(*knot_ptr(nd, dir)))
            return false;
        f->full[dir][i] = *knot_ptr(nd, dir);
        if (i > 0 && f->full[dir][i] < f->full[dir][i - 1])
            return false;
        nd = step(nd, dir, true);
    }
    int q = 0;
    for (int i = 0; i <= n; ++i) {
        const double k = f->full[dir][i + m - 1];
        if (q == 0 || k > f->dk[dir][q - 1]) {
            f->dk[dir][q] = k;
            f->dspan[dir][q] = i < n ? i : n - 1;
            ++q;
        } else {
            f->dspan[dir][q - 1] = i < n ? i : n - 1;
        }
    }
    f->nd[dir] = q;
    // The domain's end starts no span: extrapolation past it takes the last.
    if (q >= 2)
        f->dspan[dir][q - 1] = f->dspan[dir][q - 2];
    return q >= 2;
}

// Whether the weights stay the same along direction dir (each row, for u;
// each column, for v): the surface is then a polynomial that way, divided
// by a weight of the other coordinate alone.  Every control point must be
// finite.
bool check_points(const ks_surface *srf, bool rational, bool constant[2])
{
    constant[0] = constant[1] = true;
    const int rows = srf->nv + srf->mv, cols = srf->nu + srf->mu;
    const int wi = srf->dim, dimh = srf->dim + (rational ? 1 : 0);
    const ks_snode *row = srf->node0, *first_row = srf->node0;
    for (int j = 0; j < rows; ++j) {
        if (!row || !row->Pw)
            return false;
        const ks_snode *nd = row, *below = first_row;
        for (int i = 0; i < cols; ++i) {
            if (!nd || !nd->Pw || !below || !below->Pw)
                return false;
            for (int k = 0; k < dimh; ++k)
                if (!std::isfinite(nd->Pw[k]))
                    return false;
            if (rational) {
                if (!(nd->Pw[wi] > 0.0))
                    return false;
                if (nd->Pw[wi] != row->Pw[wi])
                    constant[0] = false;
                if (nd->Pw[wi] != below->Pw[wi])
                    constant[1] = false;
            }
            nd = nd->unext;
            below = below->unext;
        }
        row = row->vnext;
    }
    return true;
}

// An affine plane: one bilinear patch whose corners make a parallelogram
// (to a few units of rounding).  Its integrands are constants.
bool affine_plane(Frame *f)
{
    const ks_surface *srf = f->srf;
    if (f->rational || srf->mu != 1 || srf->mv != 1 || srf->nu != 1 || srf->nv != 1)
        return false;
    const ks_snode *a = srf->node0, *b = a->unext, *c = a->vnext;
    const ks_snode *d = b ? b->vnext : nullptr;
    if (!b || !c || !d || !d->Pw)
        return false;
    const double du = f->dk[0][1] - f->dk[0][0], dv = f->dk[1][1] - f->dk[1][0];
    double Su[3], Sv[3], size = 0.0, twist = 0.0;
    for (int k = 0; k < 3; ++k) {
        Su[k] = (b->Pw[k] - a->Pw[k]) / du;
        Sv[k] = (c->Pw[k] - a->Pw[k]) / dv;
        size = std::fmax(size, std::fmax(std::fabs(a->Pw[k]), std::fabs(d->Pw[k])));
        twist = std::fmax(twist, std::fabs(a->Pw[k] + d->Pw[k] - b->Pw[k] - c->Pw[k]));
    }
    if (!(twist <= 16.0 * KS_tol_mach * size))
        return false;
    const double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
    // The middle of the patch stands for every point: the corners' rounding
    // averages out.
    double vol = 0.0;
    for (int k = 0; k < 3; ++k)
        vol += (0.25 * (a->Pw[k] + b->Pw[k] + c->Pw[k] + d->Pw[k]) - f->O[k]) * N[k];
    f->plane_vol = vol;
    for (int k = 0; k < 3; ++k)
        f->plane_n[k] = N[k];
    f->plane_area = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    return std::isfinite(f->plane_vol) && std::isfinite(f->plane_area);
}

bool make_frame(ks_face *face, const double O[3], Frame *f)
{
    ks_surface *srf = face->srf;
    if (!srf || srf->id != KS_SURFACE_ID || srf->dim != 3 || !srf->node0)
        return false;
    if ((long)(srf->nu + srf->mu) * (long)(srf->nv + srf->mv) > (1L << 26))
        return false;
    f->srf = srf;
    for (int k = 0; k < 3; ++k) {
        if (!std::isfinite(O[k]))
            return false;
        f->O[k] = O[k];
    }
    if (!collect_knots(f, 0) || !collect_knots(f, 1))
        return false;
    const bool has_weight = srf->ratu || srf->ratv;
    f->weighted = srf->ratu == -1 || srf->ratv == -1;
    bool poly[2];
    if (!check_points(srf, has_weight, poly))
        return false;
    f->rational = !(poly[0] && poly[1]);
    f->form[0] = srf->formu;
    f->form[1] = srf->formv;
    // Inner integrals where they are exact; otherwise, and between equals,
    // across fewer spans, then of the lower degree.
    if (poly[0] != poly[1]) {
        f->in = poly[0] ? 0 : 1;
    } else {
        const int su = f->nd[0], sv = f->nd[1];
        f->in = sv < su ? 1 : (su < sv ? 0 : (srf->mv < srf->mu ? 1 : 0));
    }
    f->poly_in = poly[f->in];
    const int m = f->m[f->in];
    // (S - O) . (Su x Sv) has degree 3m - 1 in the inner direction.
    f->npts = f->poly_in ? (3 * m + 1) / 2 : 0;
    // The base: the knot nearest the middle of the inner domain (the lower
    // of two as near), where the inner rules are exact: whole spans then
    // make most pieces.  Where they are not, the middle of the span about
    // the domain's middle: the inner pieces are shorter.
    const double *K = f->dk[f->in];
    const int nk = f->nd[f->in];
    const double mid = 0.5 * (K[0] + K[nk - 1]);
    int best = 0;
    if (f->poly_in) {
        for (int i = 1; i < nk; ++i)
            if (std::fabs(K[i] - mid) < std::fabs(K[best] - mid))
                best = i;
        f->bval = K[best];
    } else {
        while (best + 2 < nk && K[best + 1] <= mid)
            ++best;
        f->bval = 0.5 * (K[best] + K[best + 1]);
    }
    f->bq = best;
    f->plane = affine_plane(f);
    // Surfaces with derived data may evaluate otherwise than their control
    // points say: the library's evaluator takes them.
    f->direct = !(srf->sub && ks_q_srf_prc(srf));
    if (f->direct) {
        const int in = f->in, out = 1 - in;
        f->bc = f->dspan[in][best];
        const ks_snode *nd = srf->node0;
        for (int i = 0; i < f->bc && nd; ++i)
            nd = step(nd, in, true);
        const int lines = f->n[out] + f->m[out];
        for (int j = 0; j < lines; ++j) {
            if (!nd || !nd->Pw)
                return false;
            f->basecol[j] = nd;
            nd = step(nd, out, true);
        }
        // The basis at the Gauss points of whole spans, computed as the
        // inner integrals compute it (the same nodes, the same bits).
        if (f->npts > 0) {
            const int mi = f->m[in], per = f->npts * (mi + 1);
            const GaussRules &g = gauss_rules();
            const double *K = f->dk[in];
            for (int q = 0; q + 1 < f->nd[in]; ++q) {
                const int I = f->dspan[in][q];
                if ((I + 1) * per > kCache)
                    break;
                const double lo = K[q], hi = K[q + 1], h = 0.5 * (hi - lo), c = 0.5 * (lo + hi);
                for (int i = 0; i < f->npts; ++i)
                    basis(f->full[in] + I, mi, c + h * g.x[f->npts][i], f->basis_n + (I * f->npts + i) * (mi + 1),
                          f->basis_d + (I * f->npts + i) * (mi + 1));
                f->cached_spans = I + 1;
            }
        }
    }
    return true;
}

// The integrands from a point and its partials: {volume, area, normal
// Su x Sv (three)}, the normal's integral being the vector area.
constexpr int kIntegrands = 5;

inline void integrands(const Frame &f, const double P[3], const double Su[3], const double Sv[3], double *v)
{
    const double n0 = Su[1] * Sv[2] - Su[2] * Sv[1], n1 = Su[2] * Sv[0] - Su[0] * Sv[2],
                 n2 = Su[0] * Sv[1] - Su[1] * Sv[0];
    v[0] = (P[0] - f.O[0]) * n0 + (P[1] - f.O[1]) * n1 + (P[2] - f.O[2]) * n2;
    v[1] = std::sqrt(n0 * n0 + n1 * n1 + n2 * n2);
    v[2] = n0;
    v[3] = n1;
    v[4] = n2;
}

// The surface along the inner direction at the outer coordinate o: the
// homogeneous control points of that line (R) and their derivatives in o
// (Ro), for the inner control indices c0 ..
// How often the 7-point pair was tried and fell short: from its first
// shortfall in a loop on, the 15-point pair goes first (where one piece
// needs it, its neighbours mostly do).
struct Pairs {
    long tries = 0, misses = 0;
    bool wide() const { return misses > 0; }
    void note(bool miss)
    {
        ++tries;
        misses += miss ? 1 : 0;
    }
};

struct Line {
    // The inner rules' tolerance for the point at hand (their errors over
    // the whole inner range) and how the 7-point pair fared in the loop.
    double tol = INFINITY;
    Pairs pairs;
    int c0 = 0;
    double R[kMaxCols][4], Ro[kMaxCols][4];
};

inline void homogeneous(const Frame &f, const double *Pw, double *H)
{
    if (!f.rational && !f.weighted && !(f.srf->ratu || f.srf->ratv)) {
        H[0] = Pw[0];
        H[1] = Pw[1];
        H[2] = Pw[2];
        H[3] = 1.0;
        return;
    }
    const double w = Pw[3];
    if (f.weighted) {
        H[0] = Pw[0];
        H[1] = Pw[1];
        H[2] = Pw[2];
    } else {
        H[0] = Pw[0] * w;
        H[1] = Pw[1] * w;
        H[2] = Pw[2] * w;
    }
    H[3] = w;
}

// Keeps the surface's control points when they are few.
void keep_grid(const Frame &f, Grid *g)
{
    g->cols = g->rows = 0;
    const ks_surface *srf = f.srf;
    const long cols = srf->nu + srf->mu, rows = srf->nv + srf->mv;
    if (!f.direct || cols * rows > Grid::kMax)
        return;
    const ks_snode *row = srf->node0;
    for (int j = 0; j < rows; ++j, row = row->vnext) {
        const ks_snode *nd = row;
        for (int i = 0; i < cols; ++i, nd = nd->unext)
            homogeneous(f, nd->Pw, g->H[j * cols + i]);
    }
    g->cols = static_cast<int>(cols);
    g->rows = static_cast<int>(rows);
    // A single clamped span has the Bernstein polynomials for its basis.
    g->bezier = srf->mu == 2 && srf->mv == 2 && srf->nu == 1 && srf->nv == 1;
    for (int d = 0; d < 2 && g->bezier; ++d) {
        const double *K = f.full[d];
        g->bezier = K[0] == K[1] && K[1] == f.dk[d][0] && K[2] == K[3] && K[2] == f.dk[d][1];
    }
    if (g->bezier) {
        g->patch.set_box(f.dk[0][0], f.dk[0][1], f.dk[1][0], f.dk[1][1]);
        for (int j = 0; j < 3; ++j)
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 4; ++k)
                    g->patch.H[j][i][k] = g->H[j * 3 + i][k];
    }
}

// The outer span holding o (the one above a knot o lies on; the end spans
// past the domain).
inline int span_of(const Frame &f, int dir, double o)
{
    const double *K = f.dk[dir];
    int lo = 0, hi = f.nd[dir];
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (K[mid] > o)
            hi = mid;
        else
            lo = mid + 1;
    }
    int q = lo - 1;
    if (q < 0)
        q = 0;
    if (q > f.nd[dir] - 2)
        q = f.nd[dir] - 2;
    return f.dspan[dir][q];
}

// Fills the line at o for the inner spans Ia .. Ib.
bool line_at(const Frame &f, double o, int Ia, int Ib, Line *L)
{
    const int in = f.in, out = 1 - in, mo = f.m[out], mi = f.m[in];
    const int J = span_of(f, out, o);
    const double *kn = f.full[out] + J;
    L->c0 = Ia;
    // The outer basis at o weighs every inner control line alike.
    double N[kMaxDegree + 1], D[kMaxDegree + 1];
    basis(kn, mo, o, N, D);
    if (f.grid.cols > 0) {
        // The same sums from the kept control points.
        const int cols = f.grid.cols, step_in = in == 0 ? 1 : cols, step_out = in == 0 ? cols : 1;
        for (int c = Ia; c <= Ib + mi; ++c) {
            double *R = L->R[c - Ia], *Ro = L->Ro[c - Ia];
            R[0] = R[1] = R[2] = R[3] = Ro[0] = Ro[1] = Ro[2] = Ro[3] = 0.0;
            const double(*H)[4] = f.grid.H + c * step_in + J * step_out;
            for (int b = 0; b <= mo; ++b)
                for (int k = 0; k < 4; ++k) {
                    R[k] += N[b] * H[b * step_out][k];
                    Ro[k] += D[b] * H[b * step_out][k];
                }
        }
        return true;
    }
    const ks_snode *cur[kMaxDegree + 1];
    for (int b = 0; b <= mo; ++b) {
        const ks_snode *nd = f.basecol[J + b];
        const bool fwd = Ia > f.bc;
        for (int i = f.bc; i != Ia && nd; i += fwd ? 1 : -1)
            nd = step(nd, in, fwd);
        if (!nd)
            return false;
        cur[b] = nd;
    }
    for (int c = Ia; c <= Ib + mi; ++c) {
        double *R = L->R[c - Ia], *Ro = L->Ro[c - Ia];
        R[0] = R[1] = R[2] = R[3] = Ro[0] = Ro[1] = Ro[2] = Ro[3] = 0.0;
        for (int b = 0; b <= mo; ++b) {
            if (!cur[b] || !cur[b]->Pw)
                return false;
            double H[4];
            homogeneous(f, cur[b]->Pw, H);
            for (int k = 0; k < 4; ++k) {
                R[k] += N[b] * H[k];
                Ro[k] += D[b] * H[k];
            }
            cur[b] = step(cur[b], in, true);
        }
    }
    return true;
}

// The integrands at s in the inner span I of the line, N and D the inner
// basis functions there and their derivatives; M the inner degree (0: mi,
// known at run time only).
template <int M, bool Rational>
inline void line_point(const Frame &f, const Line &L, int I, int mi, const double *N, const double *D, double *v)
{
    constexpr int H = Rational ? 4 : 3;
    const int m = M > 0 ? M : mi;
    double A[4] = {0, 0, 0, 0}, As[4] = {0, 0, 0, 0}, Ao[4] = {0, 0, 0, 0};
    const double(*R)[4] = L.R + (I - L.c0), (*Ro)[4] = L.Ro + (I - L.c0);
    for (int a = 0; a <= m; ++a)
        for (int k = 0; k < H; ++k) {
            A[k] += N[a] * R[a][k];
            As[k] += D[a] * R[a][k];
            Ao[k] += N[a] * Ro[a][k];
        }
    double P[3], Ss[3], So[3];
    if (Rational) {
        const double iw = 1.0 / A[3];
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k] * iw;
            Ss[k] = (As[k] - P[k] * As[3]) * iw;
            So[k] = (Ao[k] - P[k] * Ao[3]) * iw;
        }
    } else {
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k];
            Ss[k] = As[k];
            So[k] = Ao[k];
        }
    }
    if (f.in == 0)
        integrands(f, P, Ss, So, v);
    else
        integrands(f, P, So, Ss, v);
}

// The integrands at inner s, outer o through the library's evaluator.
inline bool library_point(const Frame &f, double s, double o, double *out)
{
    double P[3], Su[3], Sv[3];
    const double u = f.in == 0 ? s : o, v = f.in == 0 ? o : s;
    if (ks_eval_srf_1(u, v, f.srf, P, Su, Sv) < 0)
        return false;
    integrands(f, P, Su, Sv, out);
    return true;
}

// Whether the coordinate lies where the control points evaluate it: inside
// the domain, or past an open end (the end patch's polynomial goes on).
inline bool direct_reach(const Frame &f, int dir, double x)
{
    if (f.form[dir] == 0)
        return true;
    const double lo = f.dk[dir][0], hi = f.dk[dir][f.nd[dir] - 1];
    const double e = 4.0 * KS_tol_mach * (std::fabs(lo) + std::fabs(hi));
    return x >= lo - e && x <= hi + e;
}

// The integrals over [lo, hi] (within the inner span I) at outer o, added
// to acc {volume, area, error bound, magnitude, vector area (three)}.
constexpr int kMaxInnerDepth = 4; // halvings of an inner piece

// The integrals over [lo, hi] on a rational line, added to acc: the 7-point
// pair where it meets the piece's share of the tolerance (unless it has
// been falling short), else the 15-point one, halving the piece where that
// falls short too.
template <class Point>
bool inner_kronrod(double lo, double hi, double sign, Line &rule, double tol, int depth, Point pt, double acc[7])
{
    const double h = 0.5 * (hi - lo), c = 0.5 * (lo + hi);
    double K[kIntegrands] = {}, err = INFINITY, m = 0.0;
    if (!rule.pairs.wide()) {
        if (!kronrod<7>(c, h, pt, kIntegrands, K, &err, &m))
            return false;
        rule.pairs.note(!(err <= tol));
    }
    if (!(err <= tol)) {
        if (!kronrod<15>(c, h, pt, kIntegrands, K, &err, &m))
            return false;
        if (!(err <= tol) && depth < kMaxInnerDepth && c > lo && c < hi)
            return inner_kronrod(lo, c, sign, rule, 0.5 * tol, depth + 1, pt, acc) &&
                   inner_kronrod(c, hi, sign, rule, 0.5 * tol, depth + 1, pt, acc);
    }
    acc[0] += sign * K[0];
    acc[1] += sign * K[1];
    acc[2] += err;
    acc[3] += m;
    for (int k = 0; k < 3; ++k)
        acc[4 + k] += sign * K[2 + k];
    return true;
}

template <class Point>
bool inner_piece(const Frame &f, double lo, double hi, double sign, Line &rule, double tol, Point point, double acc[7])
{
    const double h = 0.5 * (hi - lo), c = 0.5 * (lo + hi);
    double sum[kIntegrands] = {}, mag = 0.0;
    if (f.npts > 0) {
        const GaussRules &g = gauss_rules();
        const double *x = g.x[f.npts], *w = g.w[f.npts];
        for (int i = 0; i < f.npts; ++i) {
            double a[kIntegrands];
            if (!point(c + h * x[i], i, a))
                return false;
            for (int k = 0; k < kIntegrands; ++k)
                sum[k] += w[i] * a[k];
            mag += w[i] * std::fabs(a[0]);
        }
        acc[2] += 50.0 * KS_tol_mach * std::fabs(h) * mag;
    } else {
        auto pt = [&](double x, double *v) { return point(x, -1, v); };
        return inner_kronrod(lo, hi, sign, rule, tol, 0, pt, acc);
    }
    acc[0] += sign * h * sum[0];
    acc[1] += sign * h * sum[1];
    acc[3] += std::fabs(h) * mag;
    for (int k = 0; k < 3; ++k)
        acc[4 + k] += sign * h * sum[2 + k];
    return true;
}

// inner_piece on the line's inner span I, M the inner degree (0: any).
template <int M, bool Rational>
bool direct_piece_of(const Frame &f, Line &line, int I, bool whole, double lo, double hi, double sign, double tol,
                     double acc[7])
{
    const int mi = f.m[f.in];
    const double *kn = f.full[f.in] + I;
    return inner_piece(
        f, lo, hi, sign, line, tol,
        [&](double x, int i, double *a) {
            if (whole && i >= 0) {
                const int at = (I * f.npts + i) * (mi + 1);
                line_point<M, Rational>(f, line, I, mi, f.basis_n + at, f.basis_d + at, a);
            } else {
                double N[kMaxDegree + 1], D[kMaxDegree + 1];
                if (M > 0)
                    basis_fixed<(M > 0 ? M : 1)>(kn, x, N, D);
                else
                    basis(kn, mi, x, N, D);
                line_point<M, Rational>(f, line, I, mi, N, D, a);
            }
            return true;
        },
        acc);
}

template <int M>
bool direct_piece(const Frame &f, Line &line, int I, bool whole, double lo, double hi, double sign, double tol,
                  double acc[7])
{
    return f.rational || f.weighted ? direct_piece_of<M, true>(f, line, I, whole, lo, hi, sign, tol, acc)
                                    : direct_piece_of<M, false>(f, line, I, whole, lo, hi, sign, tol, acc);
}

// F at the inner coordinate s and outer o: {volume, area, error bound,
// magnitude, vector area (three)} from the base to s, cut at the knots
// between; line is room for the surface's line at o.
bool inner_integral(const Frame &f, double s, double o, Line *line, double out[7])
{
    for (int k = 0; k < 7; ++k)
        out[k] = 0.0;
    const double *K = f.dk[f.in];
    const int nk = f.nd[f.in];
    const double b = f.bval;
    if (!std::isfinite(s) || !std::isfinite(o))
        return false;
    if (f.plane) {
        out[0] = f.plane_vol * (s - b);
        out[1] = f.plane_area * (s - b);
        out[3] = std::fabs(out[0]);
        out[2] = 4.0 * KS_tol_mach * out[3];
        for (int k = 0; k < 3; ++k)
            out[4 + k] = f.plane_n[k] * (s - b);
        return true;
    }
    if (s == b)
        return true;
    // The pieces lie between distinct knots q and q + 1 from the base up to
    // s (or down to s), the last one ending at s; past the domain's ends
    // (q = -1 before its start, q = nk - 1 after its end) the end spans go
    // on.
    const bool up = s > b;
    const double sign = up ? 1.0 : -1.0;
    auto upper = [&](int q) { return q + 1 < nk && K[q + 1] < s ? K[q + 1] : s; };
    auto lower = [&](int q) { return q >= 0 && K[q] > s ? K[q] : s; };
    const int q0 = up || b != K[f.bq] ? f.bq : f.bq - 1;
    int q1 = q0;
    if (up)
        while (upper(q1) != s)
            ++q1;
    else
        while (lower(q1) != s)
            --q1;
    auto span = [&](int q) { return f.dspan[f.in][q < 0 ? 0 : q]; };
    const bool direct = f.direct && direct_reach(f, f.in, s) && direct_reach(f, 1 - f.in, o);
    if (direct) {
        const int Ia = span(up ? q0 : q1), Ib = span(up ? q1 : q0);
        if (!line_at(f, o, Ia, Ib, line))
            return false;
    }
    for (int q = q0;; q += up ? 1 : -1) {
        const double lo = up ? (q == q0 ? b : K[q]) : lower(q), hi = up ? upper(q) : (q == q0 ? b : K[q + 1]);
        if (hi > lo) {
            const double tol = line->tol * ((hi - lo) / std::fabs(s - b));
            bool ok;
            if (direct) {
                const int I = span(q);
                // Whole spans at the Gauss points take the cached basis.
                const bool whole = q >= 0 && q + 1 < nk && lo == K[q] && hi == K[q + 1] && I < f.cached_spans;
                switch (f.m[f.in]) {
                case 1:
                    ok = direct_piece<1>(f, *line, I, whole, lo, hi, sign, tol, out);
                    break;
                case 2:
                    ok = direct_piece<2>(f, *line, I, whole, lo, hi, sign, tol, out);
                    break;
                case 3:
                    ok = direct_piece<3>(f, *line, I, whole, lo, hi, sign, tol, out);
                    break;
                default:
                    ok = direct_piece<0>(f, *line, I, whole, lo, hi, sign, tol, out);
                    break;
                }
            } else {
                ok = inner_piece(
                    f, lo, hi, sign, *line, tol,
                    [&](double x, int, double *a) { return library_point(f, x, o, a); },
                    out);
            }
            if (!ok)
                return false;
        }
        if (q == q1)
            break;
    }
    return std::isfinite(out[0]) && std::isfinite(out[1]) && std::isfinite(out[2]);
}

// ------------------------------------------------------------ the loop

// One span of a p-curve under integration.
struct Span {
    const Frame *f;
    ks_spline *bs;
    const ks_cnode *nd; // the span's first node
    double t0, t1;
    bool direct;        // evaluated here from its control points
    Line *line;
    mutable double inner_tol; // the inner rules' tolerance per unit of the outer derivative
    // The span's knots and homogeneous control points, read from the chain
    // on the first point the span takes (not cleared before: a span is
    // made for every piece of every loop).
    struct Cache {
        Cache() {}
        double kn[2 * kMaxDegree], pts[kMaxDegree + 1][4], inv[kMaxDegree + 1][kMaxDegree + 1];
    };
    mutable bool ready = false;
    mutable Cache cache{};
};

// The p-curve's point and derivative at t (in the span).
bool curve_point(const Span &sp, double t, double P[2], double D[2])
{
    if (sp.direct) {
        const ks_spline *bs = sp.bs;
        const int m = bs->m;
        double *kn = sp.cache.kn;
        double(*pts)[4] = sp.cache.pts;
        if (!sp.ready) {
            const ks_cnode *k = sp.nd;
            for (int i = 0; i < m - 1; ++i)
                k = k->prev;
            for (int i = 0; i < 2 * m; ++i, k = k->next)
                kn[i] = *k->t;
            const ks_cnode *c = sp.nd;
            for (int i = 0; i <= m; ++i, c = c->next) {
                const double *Pw = c->Pw;
                if (bs->rat == 0) {
                    pts[i][0] = Pw[0];
                    pts[i][1] = Pw[1];
                    pts[i][2] = 1.0;
                } else if (bs->rat == -1) {
                    pts[i][0] = Pw[0];
                    pts[i][1] = Pw[1];
                    pts[i][2] = Pw[2];
                } else {
                    pts[i][0] = Pw[0] * Pw[2];
                    pts[i][1] = Pw[1] * Pw[2];
                    pts[i][2] = Pw[2];
                }
            }
            if (m >= 1 && m <= kMaxDegree)
                de_boor_reciprocals(m, kn, sp.cache.inv);
            sp.ready = true;
        }
        double V[4] = {0, 0, 0, 0}, W[4] = {0, 0, 0, 0};
        de_boor_any<3>(&pts[0][0], 4, m, kn, sp.cache.inv, t, V, W);
        if (bs->rat == 0) {
            P[0] = V[0];
            P[1] = V[1];
            D[0] = W[0];
            D[1] = W[1];
        } else {
            P[0] = V[0] / V[2];
            P[1] = V[1] / V[2];
            D[0] = (W[0] - P[0] * W[2]) / V[2];
            D[1] = (W[1] - P[1] * W[2]) / V[2];
        }
    } else {
        double Q[3] = {0, 0, 0}, E[3] = {0, 0, 0};
        double *out[2] = {Q, E};
        if (ks_eval1_n(t, reinterpret_cast<ks_ob *>(sp.bs), t >= sp.t1 ? -1 : 1, 1, out) < 0)
            return false;
        P[0] = Q[0];
        P[1] = Q[1];
        D[0] = E[0];
        D[1] = E[1];
    }
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(D[0]) && std::isfinite(D[1]);
}

// The outer integrand at t: {volume, area, inner error bound, magnitude,
// vector area (three)}, each times the outer coordinate's derivative with
// Green's sign.
bool outer_value(const Span &sp, double t, double out[7])
{
    double P[2], D[2];
    if (!curve_point(sp, t, P, D))
        return false;
    const Frame &f = *sp.f;
    const double factor = f.in == 0 ? D[1] : -D[0];
    sp.line->tol = std::fabs(factor) > 0.0 ? sp.inner_tol / std::fabs(factor) : INFINITY;
    if (!inner_integral(f, P[f.in], P[1 - f.in], sp.line, out))
        return false;
    out[0] *= factor;
    out[1] *= factor;
    out[2] *= std::fabs(factor);
    out[3] *= std::fabs(factor);
    for (int k = 4; k < 7; ++k)
        out[k] *= factor;
    return true;
}

struct Sums {
    double vol = 0.0, area = 0.0, err = 0.0, varea[3] = {0.0, 0.0, 0.0};
};

// Gauss-Legendre with n points over [a, b]: exact for the polynomial
// integrands (the error is the rounding).
bool outer_gauss(const Span &sp, double a, double b, int n, Sums &sums)
{
    sp.inner_tol = INFINITY; // exact inner rules
    const GaussRules &g = gauss_rules();
    const double h = 0.5 * (b - a), c = 0.5 * (a + b);
    double vol = 0.0, area = 0.0, ie = 0.0, mag = 0.0, na[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        double v[7];
        if (!outer_value(sp, c + h * g.x[n][i], v))
            return false;
        vol += g.w[n][i] * v[0];
        area += g.w[n][i] * v[1];
        ie += g.w[n][i] * v[2];
        mag += g.w[n][i] * v[3];
        for (int k = 0; k < 3; ++k)
            na[k] += g.w[n][i] * v[4 + k];
    }
    sums.vol += h * vol;
    sums.area += h * area;
    for (int k = 0; k < 3; ++k)
        sums.varea[k] += h * na[k];
    sums.err += std::fabs(h) * (ie + 50.0 * KS_tol_mach * mag);
    return std::isfinite(sums.vol) && std::isfinite(sums.area) && std::isfinite(sums.err);
}

// Adaptive Gauss-Kronrod 7/15 over [a, b] to tol; the error estimate of
// the accepted pieces and the inner rules' bounds go to sums.err.  The
// inner rules' error does not shrink with the piece, so it does not drive
// the halving.
bool outer_gk(const Span &sp, double a, double b, double tol, int depth, Pairs *pairs, Sums &sums)
{
    const double h = 0.5 * (b - a), c = 0.5 * (a + b);
    // f: {volume, area, inner error bound, vector area (three)}; the inner
    // magnitude rides in the inner error's rounding already.
    auto pt = [&](double x, double *f) {
        double v[7];
        if (!outer_value(sp, x, v))
            return false;
        f[0] = v[0];
        f[1] = v[1];
        f[2] = v[2];
        for (int k = 0; k < 3; ++k)
            f[3 + k] = v[4 + k];
        return true;
    };
    // The inner integrals' errors add up over the piece: they take a
    // quarter of its tolerance.
    sp.inner_tol = 0.25 * tol / std::fabs(b - a);
    // The 7-point pair first, unless it has been falling short in the
    // loop; the 15-point one where it does.
    double K[6] = {0, 0, 0, 0, 0, 0}, err = INFINITY, mag = 0.0;
    if (!pairs->wide()) {
        if (!kronrod<7>(c, h, pt, 6, K, &err, &mag))
            return false;
        pairs->note(err > tol);
    }
    if (err > tol) {
        if (!kronrod<15>(c, h, pt, 6, K, &err, &mag))
            return false;
        if (err > tol && depth < kMaxDepth && c > a && c < b)
            return outer_gk(sp, a, c, 0.5 * tol, depth + 1, pairs, sums) &&
                   outer_gk(sp, c, b, 0.5 * tol, depth + 1, pairs, sums);
    }
    sums.vol += K[0];
    sums.area += K[1];
    sums.err += err + std::fabs(K[2]);
    for (int k = 0; k < 3; ++k)
        sums.varea[k] += K[3 + k];
    return std::isfinite(sums.vol) && std::isfinite(sums.area) && std::isfinite(sums.err);
}

// The control point from node nd, Euclidean.
inline bool control_point(const ks_spline *bs, const ks_cnode *nd, double X[2])
{
    if (!nd || !nd->Pw)
        return false;
    const double w = bs->rat == -1 ? nd->Pw[2] : 1.0;
    X[0] = nd->Pw[0] / w;
    X[1] = nd->Pw[1] / w;
    return std::isfinite(X[0]) && std::isfinite(X[1]);
}

// First index in the ascending K[0 .. n) above x.
inline int first_above(const double *K, int n, double x)
{
    int lo = 0, hi = n;
    while (lo < hi) {
        const int mid = (lo + hi) / 2;
        if (K[mid] > x)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The parameter in (a, b) where coordinate k of the span crosses the value
// x, ga and gb the coordinate minus x at the ends (of opposite signs):
// regula falsi (Illinois), bisection where it stalls.
double crossing(const Span &sp, int k, double x, double a, double b, double ga, double gb)
{
    const auto coordinate = [&](double t, double *v) {
        double P[2], D[2];
        if (!curve_point(sp, t, P, D))
            return false;
        *v = P[k] - x;
        return true;
    };
    return ks::sign_change_root(coordinate, a, b, ga, gb, 100);
}

// The parameters in (t0, t1) where the span crosses a knot line of the
// surface, ascending, into cuts; *flat[k] tells whether coordinate k is
// the same at all the span's control points.
bool span_cuts(const Span &sp, double *cuts, int *ncuts, bool flat[2])
{
    *ncuts = 0;
    const Frame &f = *sp.f;
    const ks_spline *bs = sp.bs;
    double lo[2] = {INFINITY, INFINITY}, hi[2] = {-INFINITY, -INFINITY};
    const ks_cnode *nd = sp.nd;
    for (int i = 0; i <= bs->m; ++i, nd = nd->next) {
        double X[2];
        if (!control_point(bs, nd, X))
            return false;
        for (int k = 0; k < 2; ++k) {
            lo[k] = std::fmin(lo[k], X[k]);
            hi[k] = std::fmax(hi[k], X[k]);
        }
    }
    flat[0] = lo[0] == hi[0];
    flat[1] = lo[1] == hi[1];
    if (f.plane)
        return true; // one patch: nothing to cut
    // The span lies in its control points' hull: no knot strictly inside
    // their box, no crossing.
    bool any = false;
    for (int k = 0; k < 2 && !any; ++k) {
        const int i = first_above(f.dk[k], f.nd[k], lo[k]);
        any = i < f.nd[k] && f.dk[k][i] < hi[k];
    }
    if (!any)
        return true;
    const double t0 = sp.t0, t1 = sp.t1;
    const int samples = bs->m <= 1 ? 1 : 4 * bs->m;
    double a = t0, A[2], D[2];
    if (!curve_point(sp, a, A, D))
        return false;
    for (int j = 1; j <= samples; ++j) {
        const double b = j == samples ? t1 : t0 + (t1 - t0) * j / samples;
        double B[2];
        if (!curve_point(sp, b, B, D))
            return false;
        for (int k = 0; k < 2; ++k) {
            const double *K = f.dk[k];
            const double l = std::fmin(A[k], B[k]), h = std::fmax(A[k], B[k]);
            for (int i = first_above(K, f.nd[k], l); i < f.nd[k] && K[i] < h; ++i) {
                if (*ncuts >= kMaxCuts)
                    break; // the adaptive rule copes with the rest
                cuts[(*ncuts)++] = crossing(sp, k, K[i], a, b, A[k] - K[i], B[k] - K[i]);
            }
        }
        a = b;
        A[0] = B[0];
        A[1] = B[1];
    }
    for (int i = 1; i < *ncuts; ++i)
        for (int j = i; j > 0 && cuts[j] < cuts[j - 1]; --j) {
            const double t = cuts[j];
            cuts[j] = cuts[j - 1];
            cuts[j - 1] = t;
        }
    return true;
}

// Whether the outer coordinate is the same at every control point: the
// spline then adds nothing.
bool flat_in_outer(const ks_spline *bs, int out)
{
    const ks_cnode *nd = bs->node0;
    double first = 0.0;
    for (int k = 0; k < bs->n + bs->m; ++k, nd = nd->next) {
        double X[2];
        if (!control_point(bs, nd, X))
            return false;
        if (k == 0)
            first = X[out];
        else if (X[out] != first)
            return false;
    }
    return true;
}

// Calls visit(bs) for each spline of each trimming edge of the loop; false
// when an edge has no 2-D p-curve, a spline is malformed, a ring does not
// close within the limits, or visit answers false.
template <class Visit> bool each_spline(ks_boundary *loop, Visit visit)
{
    ks_tedge *te = loop->te0;
    if (!te)
        return false;
    long edges = 0, splines = 0;
    do {
        if (++edges > kMaxEdges)
            return false;
        ks_curve *pc = te->pedge;
        if (!pc || pc->dim != 2 || !pc->bs0)
            return false;
        ks_spline *bs = pc->bs0;
        do {
            if (++splines > kMaxSplines)
                return false;
            if (bs->dim != 2 || !bs->node0 || bs->m < 1 || bs->m > kMaxDegree || bs->n < 0 ||
                bs->n > kMaxLoopSpans || (bs->rat != 0 && bs->rat != 1 && bs->rat != -1))
                return false;
            if (!visit(bs))
                return false;
            bs = bs->next;
        } while (bs && bs != pc->bs0);
        te = te->next;
    } while (te && te != loop->te0);
    return true;
}

// Calls visit(nd, t0, t1) for each non-empty span of the spline (nd its
// first node); false on a malformed chain or when visit answers false.
template <class Visit> bool each_span(const ks_spline *bs, Visit visit)
{
    const ks_cnode *nd = bs->node0;
    for (int k = 0; k < bs->n; ++k, nd = nd->next) {
        const double t0 = *nd->t, t1 = *nd->next->t;
        if (t1 > t0 && !visit(nd, t0, t1))
            return false;
    }
    return true;
}

// Whether the chain holds every node, knot and control point the spans
// reach, the knots finite and ascending, the control points finite (and
// weights positive).
bool chain_complete(const ks_spline *bs)
{
    const ks_cnode *nd = bs->node0;
    for (int i = 0; i < bs->m - 1; ++i) {
        if (!nd->prev)
            return false;
        nd = nd->prev;
    }
    double last = -INFINITY;
    for (int k = 0; k < bs->n + 2 * bs->m - 1; ++k, nd = nd->next) {
        if (!nd || !nd->t || !std::isfinite(*nd->t) || *nd->t < last)
            return false;
        last = *nd->t;
    }
    nd = bs->node0;
    const int dimh = bs->rat ? 3 : 2;
    for (int k = 0; k < bs->n + bs->m; ++k, nd = nd->next) {
        if (!nd || !nd->Pw)
            return false;
        for (int c = 0; c < dimh; ++c)
            if (!std::isfinite(nd->Pw[c]))
                return false;
        if (bs->rat && !(nd->Pw[2] > 0.0))
            return false;
    }
    return true;
}

// Gauss points that integrate the outer integrand of a span exactly, 0
// when it is not a polynomial (a rational surface or p-curve, a curved
// p-curve whose knot-line crossings are found by sampling, derived data).
int exact_points(const Frame &f, const Span &sp, bool along_inner_const)
{
    const ks_spline *bs = sp.bs;
    if (bs->rat != 0 || !sp.direct)
        return 0;
    // Curved p-curves may cross a knot line between the samples that find
    // the crossings: only lines are cut for sure (a plane has no cut).
    if (!f.plane && (f.rational || f.weighted || !f.direct || f.srf->ratu || f.srf->ratv || bs->m != 1))
        return 0;
    // F has degree du in the inner coordinate and dv in the outer one.
    const int du = f.plane ? 1 : 3 * f.m[f.in], dv = f.plane ? 0 : 3 * f.m[1 - f.in] - 1;
    const int mc = bs->m;
    const int d = (along_inner_const ? dv : du + dv) * mc + mc - 1;
    const int n = d / 2 + 1;
    return n <= kMaxGauss ? n : 0;
}


// ------------------------------------------------------------ spheres

// On a sphere of centre c and radius r both integrands have primitives
// along the loop, so a loop's share is a single integral over its
// p-curves instead of one inner integral per outer point.  With Q = S - c
// and N = Su x Sv:
//   (S - O) . N = r sigma |N| + (c - O) . N,  sigma = +-1 the side N
//   points to; the integral of N over the loop's region is half the loop
//   integral of Q x dQ; and the area form, oriented by the outward normal,
//   is d of  r (x dy - y dx) / (r + z)  with (x, y, z) the coordinates of
//   Q in a right-handed frame (e1, e2, p): a form that is smooth
//   everywhere but at the point c - r p.  With that point off the surface
//   (the surface's control points, whose hull holds it, all keep well
//   away from it) the loop integrals are exactly the region's integrals.
// A surface is taken for a sphere only when it meets one at (2 mu + 1) x
// (2 mv + 1) points of every patch: |S - c|^2 w^2 - r^2 w^2 is a
// polynomial of that many coefficients a patch, so it vanishes everywhere.
struct Sphere {
    double c[3], r;
    double e1[3], e2[3], p[3];
    double sigma;
    double lever[3]; // (c - O) / 2
};

inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

inline void cross3(const double *a, const double *b, double *r)
{
    r[0] = a[1] * b[2] - a[2] * b[1];
    r[1] = a[2] * b[0] - a[0] * b[2];
    r[2] = a[0] * b[1] - a[1] * b[0];
}

// The point and partials at (u, v) from the kept control points; MU, MV
// the degrees (0: known at run time only).
template <int MU, int MV>
inline void grid_point(const Frame &f, const Grid &g, double u, double v, double P[3], double Su[3], double Sv[3])
{
    const int I = span_of(f, 0, u), J = span_of(f, 1, v);
    const int mu = MU > 0 ? MU : f.m[0], mv = MV > 0 ? MV : f.m[1];
    double Nu[kMaxDegree + 1], Du[kMaxDegree + 1], Nv[kMaxDegree + 1], Dv[kMaxDegree + 1];
    if (MU > 0)
        basis_fixed<(MU > 0 ? MU : 1)>(f.full[0] + I, u, Nu, Du);
    else
        basis(f.full[0] + I, mu, u, Nu, Du);
    if (MV > 0)
        basis_fixed<(MV > 0 ? MV : 1)>(f.full[1] + J, v, Nv, Dv);
    else
        basis(f.full[1] + J, mv, v, Nv, Dv);
    double A[4] = {0, 0, 0, 0}, Au[4] = {0, 0, 0, 0}, Av[4] = {0, 0, 0, 0};
    for (int b = 0; b <= mv; ++b) {
        double R[4] = {0, 0, 0, 0}, Ru[4] = {0, 0, 0, 0};
        const double(*H)[4] = g.H + (J + b) * g.cols + I;
        for (int a = 0; a <= mu; ++a)
            for (int k = 0; k < 4; ++k) {
                R[k] += Nu[a] * H[a][k];
                Ru[k] += Du[a] * H[a][k];
            }
        for (int k = 0; k < 4; ++k) {
            A[k] += Nv[b] * R[k];
            Au[k] += Nv[b] * Ru[k];
            Av[k] += Dv[b] * R[k];
        }
    }
    const double iw = 1.0 / A[3];
    for (int k = 0; k < 3; ++k) {
        P[k] = A[k] * iw;
        Su[k] = (Au[k] - P[k] * Au[3]) * iw;
        Sv[k] = (Av[k] - P[k] * Av[3]) * iw;
    }
}

// The surface's point and partials at (u, v): from the control points
// where they reach (kept in g, when it holds them), else through the
// library's evaluator.
bool surface_point(const Frame &f, const Grid *g, Line *line, double u, double v, double P[3], double Su[3],
                   double Sv[3])
{
    const int in = f.in;
    const double s = in == 0 ? u : v, o = in == 0 ? v : u;
    const bool reach = f.direct && direct_reach(f, in, s) && direct_reach(f, 1 - in, o);
    if (reach && g && g->cols > 0) {
        if (g->bezier)
            g->patch.partials(u, v, P, Su, Sv);
        else if (f.m[0] == 2 && f.m[1] == 2)
            grid_point<2, 2>(f, *g, u, v, P, Su, Sv);
        else
            grid_point<0, 0>(f, *g, u, v, P, Su, Sv);
    } else if (reach) {
        const int I = span_of(f, in, s), mi = f.m[in];
        if (!line_at(f, o, I, I, line))
            return false;
        double N[kMaxDegree + 1], D[kMaxDegree + 1];
        basis(f.full[in] + I, mi, s, N, D);
        double A[4] = {0, 0, 0, 0}, As[4] = {0, 0, 0, 0}, Ao[4] = {0, 0, 0, 0};
        for (int a = 0; a <= mi; ++a)
            for (int k = 0; k < 4; ++k) {
                A[k] += N[a] * line->R[a][k];
                As[k] += D[a] * line->R[a][k];
                Ao[k] += N[a] * line->Ro[a][k];
            }
        const double iw = 1.0 / A[3];
        double *Ss = in == 0 ? Su : Sv, *So = in == 0 ? Sv : Su;
        for (int k = 0; k < 3; ++k) {
            P[k] = A[k] * iw;
            Ss[k] = (As[k] - P[k] * As[3]) * iw;
            So[k] = (Ao[k] - P[k] * Ao[3]) * iw;
        }
    } else if (ks_eval_srf_1(u, v, f.srf, P, Su, Sv) < 0) {
        return false;
    }
    for (int k = 0; k < 3; ++k)
        if (!std::isfinite(P[k]) || !std::isfinite(Su[k]) || !std::isfinite(Sv[k]))
            return false;
    return true;
}

// Whether the face's surface is a sphere this road can take, and its frame.
bool sphere_of(const Frame &f, Line *line, Sphere *sp)
{
    const ks_surface *srf = f.srf;
    if (!f.rational && !(srf->ratu || srf->ratv))
        return false;
    const Grid *g = &f.grid;
    const int per_u = 2 * f.m[0] + 1, per_v = 2 * f.m[1] + 1;
    const int patches_u = f.nd[0] - 1, patches_v = f.nd[1] - 1;
    constexpr int kMaxSamples = 1024;
    if (static_cast<long>(patches_u) * per_u * patches_v * per_v > kMaxSamples)
        return false;
    double X[kMaxSamples][3];
    int n = 0;
    for (int a = 0; a < patches_u; ++a)
        for (int b = 0; b < patches_v; ++b)
            for (int i = 0; i < per_u; ++i)
                for (int j = 0; j < per_v; ++j) {
                    const double u = f.dk[0][a] + (f.dk[0][a + 1] - f.dk[0][a]) * i / (per_u - 1);
                    const double v = f.dk[1][b] + (f.dk[1][b + 1] - f.dk[1][b]) * j / (per_v - 1);
                    double Su[3], Sv[3];
                    if (!surface_point(f, g, line, u, v, X[n], Su, Sv))
                        return false;
                    ++n;
                }
    // Four samples spanning the most room: the first, the farthest from it,
    // the farthest from their line, the farthest from their plane.
    auto far_from = [&](auto distance) {
        int best = 0;
        double d = -1.0;
        for (int i = 0; i < n; ++i) {
            const double e = distance(X[i]);
            if (e > d) {
                d = e;
                best = i;
            }
        }
        return best;
    };
    const double *A = X[0];
    const double *B = X[far_from([&](const double *Y) {
        const double d[3] = {Y[0] - A[0], Y[1] - A[1], Y[2] - A[2]};
        return dot3(d, d);
    })];
    const double AB[3] = {B[0] - A[0], B[1] - A[1], B[2] - A[2]};
    const double *C = X[far_from([&](const double *Y) {
        const double d[3] = {Y[0] - A[0], Y[1] - A[1], Y[2] - A[2]};
        double e[3];
        cross3(AB, d, e);
        return dot3(e, e);
    })];
    const double AC[3] = {C[0] - A[0], C[1] - A[1], C[2] - A[2]};
    double nrm[3];
    cross3(AB, AC, nrm);
    const double *D = X[far_from([&](const double *Y) {
        const double d[3] = {Y[0] - A[0], Y[1] - A[1], Y[2] - A[2]};
        return std::fabs(dot3(nrm, d));
    })];
    const double AD[3] = {D[0] - A[0], D[1] - A[1], D[2] - A[2]};
    // 2 (Y - A) . (c - A) = |Y - A|^2 for Y = B, C, D, by Cramer's rule.
    const double size = std::sqrt(dot3(AB, AB));
    double m[3][3] = {{AB[0], AB[1], AB[2]}, {AC[0], AC[1], AC[2]}, {AD[0], AD[1], AD[2]}};
    const double rhs[3] = {0.5 * dot3(AB, AB), 0.5 * dot3(AC, AC), 0.5 * dot3(AD, AD)};
    double c0[3];
    cross3(m[1], m[2], c0);
    const double det = dot3(m[0], c0);
    // Samples in one plane, or nearly: no sphere to speak of.
    if (!(std::fabs(det) > 1e-6 * size * size * size))
        return false;
    double x[3];
    for (int k = 0; k < 3; ++k) {
        double col[3][3];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                col[i][j] = j == k ? rhs[i] : m[i][j];
        double t[3];
        cross3(col[1], col[2], t);
        x[k] = dot3(col[0], t) / det;
    }
    for (int k = 0; k < 3; ++k)
        sp->c[k] = A[k] + x[k];
    const double r = std::sqrt(dot3(x, x));
    if (!std::isfinite(r) || !(r > 0.0))
        return false;
    const double reach = r + std::fabs(sp->c[0]) + std::fabs(sp->c[1]) + std::fabs(sp->c[2]);
    const double slack = 256.0 * KS_tol_mach * reach;
    double sum = 0.0;
    for (int i = 0; i < n; ++i) {
        const double d[3] = {X[i][0] - sp->c[0], X[i][1] - sp->c[1], X[i][2] - sp->c[2]};
        const double e = std::sqrt(dot3(d, d));
        if (!(std::fabs(e - r) <= slack))
            return false;
        sum += e;
    }
    sp->r = sum / n;
    // The pole p: towards the middle of the domain; every control point
    // must stay a quarter of the radius off the far point c - r p.
    const double um = 0.5 * (f.dk[0][0] + f.dk[0][f.nd[0] - 1]), vm = 0.5 * (f.dk[1][0] + f.dk[1][f.nd[1] - 1]);
    double M[3], Su[3], Sv[3], N[3];
    if (!surface_point(f, g, line, um, vm, M, Su, Sv))
        return false;
    double q[3] = {M[0] - sp->c[0], M[1] - sp->c[1], M[2] - sp->c[2]};
    const double ql = std::sqrt(dot3(q, q));
    cross3(Su, Sv, N);
    const double nl = std::sqrt(dot3(N, N)), side = dot3(q, N);
    // The side the normal points to, from a point where it is clearly
    // defined.
    if (!(ql > 0.0) || !(std::fabs(side) > 0.5 * ql * nl))
        return false;
    sp->sigma = side > 0.0 ? 1.0 : -1.0;
    for (int k = 0; k < 3; ++k)
        sp->p[k] = q[k] / ql;
    const bool weighted = f.weighted;
    const ks_snode *row = srf->node0;
    const int rows = srf->nv + srf->mv, cols = srf->nu + srf->mu;
    for (int j = 0; j < rows; ++j, row = row->vnext) {
        const ks_snode *nd = row;
        for (int i = 0; i < cols; ++i, nd = nd->unext) {
            const double w = weighted ? nd->Pw[3] : 1.0;
            const double d[3] = {nd->Pw[0] / w - sp->c[0], nd->Pw[1] / w - sp->c[1], nd->Pw[2] / w - sp->c[2]};
            if (!(dot3(d, sp->p) >= -0.75 * sp->r))
                return false;
        }
    }
    // e1 along the axis least aligned with p, then e2 = p x e1.
    int k0 = 0;
    for (int k = 1; k < 3; ++k)
        if (std::fabs(sp->p[k]) < std::fabs(sp->p[k0]))
            k0 = k;
    double a[3] = {0, 0, 0};
    a[k0] = 1.0;
    double e[3];
    cross3(a, sp->p, e);
    const double el = std::sqrt(dot3(e, e));
    for (int k = 0; k < 3; ++k)
        sp->e2[k] = e[k] / el;
    cross3(sp->e2, sp->p, sp->e1); // (e1, e2, p) right-handed
    for (int k = 0; k < 3; ++k)
        sp->lever[k] = 0.5 * (sp->c[k] - f.O[k]);
    return true;
}

// The sphere road's integrands at t of a p-curve span: {volume, area,
// vector area (three)}, each times dt.  The vector area of a region is half
// the integral of Q x dQ around its boundary, Q from any fixed point.
constexpr int kSphereIntegrands = 5;

bool sphere_value(const Span &sp, const Sphere &s, double t, double out[kSphereIntegrands])
{
    double P[2], D[2], S[3], Q[3], dQ[3];
    if (!curve_point(sp, t, P, D))
        return false;
    const Frame &f = *sp.f;
    if (f.grid.bezier && f.form[0] == 0 && f.form[1] == 0) {
        f.grid.patch.along(P[0], P[1], D[0], D[1], S, dQ);
    } else {
        double Su[3], Sv[3];
        if (!surface_point(f, &f.grid, sp.line, P[0], P[1], S, Su, Sv))
            return false;
        for (int k = 0; k < 3; ++k)
            dQ[k] = Su[k] * D[0] + Sv[k] * D[1];
    }
    for (int k = 0; k < 3; ++k)
        Q[k] = S[k] - s.c[k];
    const double x = dot3(Q, s.e1), y = dot3(Q, s.e2), z = dot3(Q, s.p);
    const double dx = dot3(dQ, s.e1), dy = dot3(dQ, s.e2);
    const double omega = s.r * (x * dy - y * dx) / (s.r + z);
    double QdQ[3];
    cross3(Q, dQ, QdQ);
    out[0] = s.r * omega + dot3(s.lever, QdQ);
    out[1] = s.sigma * omega;
    for (int k = 0; k < 3; ++k)
        out[2 + k] = 0.5 * QdQ[k];
    return std::isfinite(out[0]) && std::isfinite(out[1]);
}

// Lobatto's 5-point rule over [c - h, c + h] with Simpson's rule on three
// of its points, for the sphere road's two integrands: the Lobatto sums
// (times h) into K, Simpson's error (the pair's difference, far above
// Lobatto's own) into *err.  The integrands at the left end come from
// known_left when it is given (the end a piece shares with the one before
// it); those at the right end go to right.  A shared end that were wrong
// would move Simpson's sum more than Lobatto's (weights 1/3 and 1/10), so
// the estimate would still exceed the error it makes.
bool lobatto5(const Span &sp, const Sphere &s, double c, double h, const double *known_left, double *right,
              double *K, double *err)
{
    constexpr double x = 0.6546536707079771; // sqrt(3 / 7)
    constexpr double w0 = 32.0 / 45.0, w1 = 49.0 / 90.0, w2 = 0.1;
    constexpr int n = kSphereIntegrands;
    double l[n], m[n], r[n], a[n], b[n];
    if (known_left) {
        for (int e = 0; e < n; ++e)
            l[e] = known_left[e];
    } else if (!sphere_value(sp, s, c - h, l)) {
        return false;
    }
    if (!sphere_value(sp, s, c - x * h, a) || !sphere_value(sp, s, c, m) || !sphere_value(sp, s, c + x * h, b) ||
        !sphere_value(sp, s, c + h, r))
        return false;
    for (int e = 0; e < n; ++e)
        K[e] = h * (w2 * (l[e] + r[e]) + w1 * (a[e] + b[e]) + w0 * m[e]);
    const double mag = std::fabs(h) * (w2 * (std::fabs(l[0]) + std::fabs(r[0])) + w1 * (std::fabs(a[0]) + std::fabs(b[0])) +
                          w0 * std::fabs(m[0]));
    const double simpson = h * (l[0] + 4.0 * m[0] + r[0]) / 3.0;
    *err = std::fmax(std::fabs(K[0] - simpson), 50.0 * KS_tol_mach * mag);
    for (int e = 0; e < n; ++e)
        right[e] = r[e];
    return std::isfinite(*err) && std::isfinite(K[0]) && std::isfinite(K[1]);
}

// Adaptive quadrature of the sphere road over [a, b] to tol: Lobatto's
// 5 points first (four new ones when known_left gives the left end's
// integrands), then Gauss-Kronrod 15, then halves.  *right_known says
// whether right holds the integrands at b on return.
bool sphere_gk(const Span &sp, const Sphere &s, double a, double b, double tol, int depth, Sums &sums,
               const double *known_left, double *right, bool *right_known)
{
    const double h = 0.5 * (b - a), c = 0.5 * (a + b);
    auto pt = [&](double x, double *v) { return sphere_value(sp, s, x, v); };
    double K[kSphereIntegrands] = {}, err = INFINITY, mag = 0.0;
    *right_known = false;
    if (!lobatto5(sp, s, c, h, known_left, right, K, &err))
        return false;
    if (err <= tol) {
        *right_known = true;
    } else {
        if (!kronrod<15>(c, h, pt, kSphereIntegrands, K, &err, &mag))
            return false;
        bool known = false;
        if (err > tol && depth < kMaxDepth && c > a && c < b)
            return sphere_gk(sp, s, a, c, 0.5 * tol, depth + 1, sums, nullptr, right, &known) &&
                   sphere_gk(sp, s, c, b, 0.5 * tol, depth + 1, sums, known ? right : nullptr, right, right_known);
    }
    sums.vol += K[0];
    sums.area += K[1];
    sums.err += err;
    for (int k = 0; k < 3; ++k)
        sums.varea[k] += K[2 + k];
    return std::isfinite(sums.vol) && std::isfinite(sums.area) && std::isfinite(sums.err);
}


std::atomic<bool> sphere_road{true};

// The loop's measure from the raw sums (both integrals times 3 in volume).
ks::LoopMeasure finish(const Sums &sums, double sign)
{
    ks::LoopMeasure result;
    result.volume = sign * sums.vol / 3.0;
    result.area = sums.area;
    result.error = sums.err / 3.0;
    for (int k = 0; k < 3; ++k)
        result.varea[k] = sign * sums.varea[k];
    result.known = std::isfinite(result.volume) && std::isfinite(result.area) && std::isfinite(result.error) &&
                   std::isfinite(result.varea[0]) && std::isfinite(result.varea[1]) && std::isfinite(result.varea[2]);
    if (!result.known)
        result = ks::LoopMeasure();
    return result;
}

// The loop on a sphere: every span of every p-curve, cut where it crosses
// a knot line of the surface.
ks::LoopMeasure sphere_loop(const Frame &f, const Sphere &sphere, ks_boundary *loop, double sign, double abs_tol,
                            Line *line)
{
    long spans = 0;
    if (!each_spline(loop, [&](ks_spline *bs) {
            return chain_complete(bs) &&
                   each_span(bs, [&](const ks_cnode *, double, double) { return ++spans <= kMaxLoopSpans; });
        }))
        return {};
    const double span_tol = spans > 0 ? abs_tol / static_cast<double>(spans) : abs_tol;
    Sums sums;
    const bool ok = each_spline(loop, [&](ks_spline *bs) {
        // The integrands at the end of the piece before, while it is
        // known: a span starts where the one before ends, and where the
        // p-curve's derivative runs on across the knot (fewer than m knots
        // there) the integrands are the same.
        double carry[kSphereIntegrands] = {};
        bool carried = false;
        double carried_at = 0.0;
        return each_span(bs, [&](const ks_cnode *nd, double t0, double t1) {
            int multiplicity = 1;
            for (const ks_cnode *k = nd->prev; k && k->t && *k->t == t0 && multiplicity < bs->m; k = k->prev)
                ++multiplicity;
            bool share = carried && carried_at == t0 && multiplicity < bs->m;
            Span sp{&f, bs, nd, t0, t1, bs->id == KS_SPLINE_ID && !(bs->sub && ks_q_bs_prc(bs)), line, INFINITY};
            double cuts[kMaxCuts];
            int ncuts = 0;
            bool flat[2];
            // One patch has no knot line to cut at.
            if (!(f.nd[0] == 2 && f.nd[1] == 2) && !span_cuts(sp, cuts, &ncuts, flat))
                return false;
            const double gap = 16.0 * KS_tol_mach * (std::fabs(t0) + std::fabs(t1) + (t1 - t0));
            double from = t0;
            for (int i = 0; i <= ncuts; ++i) {
                const double to = i < ncuts ? cuts[i] : t1;
                if (i < ncuts && (to - from <= gap || t1 - to <= gap))
                    continue;
                if (!sphere_gk(sp, sphere, from, to, span_tol * (to - from) / (t1 - t0), 0, sums,
                               share ? carry : nullptr, carry, &carried))
                    return false;
                carried_at = to;
                // A surface's knot line may join its patches with a turn
                // of the parameters: the next piece starts afresh.
                share = false;
                from = to;
            }
            return true;
        });
    });
    return ok ? finish(sums, sign) : ks::LoopMeasure{};
}

} // namespace

namespace ks {

LoopMeasure measure_loop(ks_face *face, ks_boundary *loop, const double O[3], double abs_tol)
{
    LoopMeasure result;
    if (!face || !loop || !O || !std::isfinite(abs_tol) || abs_tol < 0.0)
        return result;
    Frame f;
    if (!make_frame(face, O, &f))
        return result;
    keep_grid(f, &f.grid);
    const int out = 1 - f.in;
    Line line;
    Sums sums;
    Pairs pairs;
    const double sign = face->flipnorm ? -1.0 : 1.0;
    Sphere sphere;
    if (sphere_road.load(std::memory_order_relaxed) && sphere_of(f, &line, &sphere))
        return sphere_loop(f, sphere, loop, sign, abs_tol, &line);
    // The spans that add something share the tolerance.
    long spans = 0;
    if (!each_spline(loop, [&](ks_spline *bs) {
            if (!chain_complete(bs))
                return false;
            if (flat_in_outer(bs, out))
                return true;
            return each_span(bs, [&](const ks_cnode *, double, double) { return ++spans <= kMaxLoopSpans; });
        }))
        return result;
    const double span_tol = spans > 0 ? abs_tol / static_cast<double>(spans) : abs_tol;
    const bool ok = each_spline(loop, [&](ks_spline *bs) {
        if (flat_in_outer(bs, out))
            return true;
        return each_span(bs, [&](const ks_cnode *nd, double t0, double t1) {
            Span sp{&f, bs, nd, t0, t1, bs->id == KS_SPLINE_ID && !(bs->sub && ks_q_bs_prc(bs)), &line, INFINITY};
            double cuts[kMaxCuts];
            int ncuts = 0;
            bool flat[2];
            if (!span_cuts(sp, cuts, &ncuts, flat))
                return false;
            if (flat[out])
                return true; // along a line of constant outer coordinate
            const int exact = exact_points(f, sp, flat[f.in]);
            const double gap = 16.0 * KS_tol_mach * (std::fabs(t0) + std::fabs(t1) + (t1 - t0));
            double from = t0;
            for (int i = 0; i <= ncuts; ++i) {
                const double to = i < ncuts ? cuts[i] : t1;
                if (i < ncuts && (to - from <= gap || t1 - to <= gap))
                    continue;
                const bool piece_ok = exact > 0 ? outer_gauss(sp, from, to, exact, sums)
                                                : outer_gk(sp, from, to, span_tol * (to - from) / (t1 - t0), 0, &pairs, sums);
                if (!piece_ok)
                    return false;
                from = to;
            }
            return true;
        });
    });
    if (!ok)
        return result;
    return finish(sums, sign);
}

bool sphere_loops_along_curves(bool on)
{
    return sphere_road.exchange(on, std::memory_order_relaxed);
}

} // namespace ks
