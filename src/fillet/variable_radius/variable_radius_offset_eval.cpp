// Variable-radius fillets: a support surface moved along its unit normal,
// with partial derivatives from the Leibniz rule on the normal field and
// the derivatives of its normalisation.
#include "fillet/variable_radius/variable_radius_offset_eval.h"

#include <cmath>
#include <limits>

#include "eval/span_location.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "fillet/common/fillet_vectors_internal.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"

namespace {

using ks_filv::cross3;
using ks_filv::dot3;

constexpr int kMax = kVfiOffsetMaxOrder;
// Surface partials up to two orders beyond the delivered ones (a collapsed
// side needs them).
constexpr int kS = kMax + 3;

// Which normal field: Su x Sv, or its limit at a collapsed side.
enum Field { kRegular, kVStart, kVEnd, kUStart, kUEnd };

double binom(int n, int k)
{
    static const double c[kS + 1][kS + 1] = {
        {1}, {1, 1}, {1, 2, 1}, {1, 3, 3, 1}, {1, 4, 6, 4, 1}, {1, 5, 10, 10, 5, 1},
        {1, 6, 15, 20, 15, 6, 1}};
    return c[n][k];
}

struct Table {
    double S[kS][kS][3]; // S[i][j]: d^(i+j) S / du^i dv^j
    double g[kMax + 1][kMax + 1][3]; // normal field and partials
    double N[kMax + 1][kMax + 1][3]; // unit normal and partials
    double L[kMax + 1][kMax + 1];    // length of the field and partials
};

// Surface partials (i, j), i <= mu, j <= mv, i + j <= max(mu, mv).
bool surface_partials(ks_surface *srf, double u, double v, int mu, int mv, bool located,
                      Table &t)
{
    const int K = mu > mv ? mu : mv;
    double *out[kS * kS];
    int n = 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu && i <= K - j; ++i) {
            t.S[i][j][0] = t.S[i][j][1] = t.S[i][j][2] = nan;
            out[n++] = t.S[i][j];
        }
    // The orders the section solve asks for may go through the public
    // evaluators, which keep the patch located and its polynomial at hand
    // between calls; the general kernel takes the rest.
    if (located && mu == 1 && mv == 1) {
        if (ks_eval_srf_1(u, v, srf, t.S[0][0], t.S[1][0], t.S[0][1]) < 0)
            return false;
    } else if (located && mu == 2 && mv == 2) {
        if (ks_eval_srf_2(u, v, srf, t.S[0][0], t.S[1][0], t.S[0][1], t.S[2][0], t.S[1][1],
                          t.S[0][2]) < 0)
            return false;
    } else {
        ks_find_snode(u, v, srf);
        ks_eval_bisp(u, v, mu, mv, srf, out);
    }
    for (int k = 0; k < n; ++k)
        if (!std::isfinite(out[k][0] + out[k][1] + out[k][2]))
            return false;
    return true;
}

// Partial (i, j) of h = Su x Sv by the Leibniz rule.
void h_partial(const Table &t, int i, int j, double *h)
{
    h[0] = h[1] = h[2] = 0;
    for (int a = 0; a <= i; ++a)
        for (int b = 0; b <= j; ++b) {
            double c[3];
            cross3(t.S[a + 1][b], t.S[i - a][j - b + 1], c);
            const double f = binom(i, a) * binom(j, b);
            for (int e = 0; e < 3; ++e)
                h[e] += f * c[e];
        }
}

// The normal field's partials for i <= nu, j <= nv, i + j <= K.  Along a
// collapsed side h = Su x Sv vanishes identically, so h / (distance from the
// side) extends smoothly onto it; its partials there are those of h one
// order higher across the side, divided by that order.  At the end sides
// the distance is negative, hence the sign that keeps the field pointing
// like Su x Sv inside the domain.
void field(Table &t, Field f, int nu, int nv, int K)
{
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu && i + j <= K; ++i) {
            double *g = t.g[i][j];
            switch (f) {
            case kRegular:
                h_partial(t, i, j, g);
                break;
            case kVStart:
            case kVEnd:
                h_partial(t, i, j + 1, g);
                for (int e = 0; e < 3; ++e)
                    g[e] *= (f == kVEnd ? -1.0 : 1.0) / (j + 1);
                break;
            default:
                h_partial(t, i + 1, j, g);
                for (int e = 0; e < 3; ++e)
                    g[e] *= (f == kUEnd ? -1.0 : 1.0) / (i + 1);
                break;
            }
        }
}

// Unit normal N = g / |g| and its partials: from |g|^2 = g . g the partials
// of L = |g|, then from g = L N those of N, in rising total order.
bool normalise(Table &t, int nu, int nv, int K)
{
    const double l2 = dot3(t.g[0][0], t.g[0][0]);
    if (!(std::sqrt(l2) >= KS_tol_mach10))
        return false;
    for (int s = 0; s <= K; ++s)
        for (int j = 0; j <= nv && j <= s; ++j) {
            const int i = s - j;
            if (i > nu)
                continue;
            if (s == 0) {
                t.L[0][0] = std::sqrt(l2);
            } else {
                double q = 0, m = 0;
                for (int a = 0; a <= i; ++a)
                    for (int b = 0; b <= j; ++b) {
                        const double c = binom(i, a) * binom(j, b);
                        q += c * dot3(t.g[a][b], t.g[i - a][j - b]);
                        if ((a || b) && (a != i || b != j))
                            m += c * t.L[a][b] * t.L[i - a][j - b];
                    }
                t.L[i][j] = (q - m) / (2 * t.L[0][0]);
            }
            for (int e = 0; e < 3; ++e) {
                double x = t.g[i][j][e];
                for (int a = 0; a <= i; ++a)
                    for (int b = 0; b <= j; ++b)
                        if (a != i || b != j)
                            x -= binom(i, a) * binom(j, b) * t.L[i - a][j - b] * t.N[a][b][e];
                t.N[i][j][e] = x / t.L[0][0];
            }
        }
    return true;
}

// The collapsed side (by the pole flags) that (u, v) lies on or next to, in
// the order v start, u end, v end, u start.
Field pole_side(const ks_surface *srf, const double *dom, double u, double v)
{
    if (!srf->poleu && !srf->polev)
        return kRegular;
    const double wu = dom[2] - dom[0], wv = dom[3] - dom[1];
    const double bu = std::fmax(KS_tol_knot, 1e-5 * wu), bv = std::fmax(KS_tol_knot, 1e-5 * wv);
    if ((srf->polev & 1) && v - dom[1] <= bv)
        return kVStart;
    if ((srf->poleu & 2) && dom[2] - u <= bu)
        return kUEnd;
    if ((srf->polev & 2) && dom[3] - v <= bv)
        return kVEnd;
    if ((srf->poleu & 1) && u - dom[0] <= bu)
        return kUStart;
    return kRegular;
}

// The orders (1, 1) away from collapsed sides, straight from the point and
// the partials of the first two orders: with h = Su x Sv, L = |h| and
// N = h / L, the partials of N are (h' - (N . h') N) / L.  False (nothing
// written) when the evaluation fails or h is too short, for the general
// path to judge.
bool first_order(ks_surface *srf, double d, double u, double v, double **out)
{
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (ks_eval_srf_2(u, v, srf, S, Su, Sv, Suu, Suv, Svv) < 0)
        return false;
    double h[3], a[3], b[3], hu[3], hv[3];
    cross3(Su, Sv, h);
    const double L = std::sqrt(dot3(h, h));
    if (!(L >= KS_tol_mach10))
        return false;
    cross3(Suu, Sv, a);
    cross3(Su, Suv, b);
    for (int e = 0; e < 3; ++e)
        hu[e] = a[e] + b[e];
    cross3(Suv, Sv, a);
    cross3(Su, Svv, b);
    for (int e = 0; e < 3; ++e)
        hv[e] = a[e] + b[e];
    double N[3];
    for (int e = 0; e < 3; ++e)
        N[e] = h[e] / L;
    const double Lu = dot3(N, hu), Lv = dot3(N, hv);
    double P[3][3];
    for (int e = 0; e < 3; ++e) {
        P[0][e] = S[e] + d * N[e];
        P[1][e] = Su[e] + d * (hu[e] - Lu * N[e]) / L;
        P[2][e] = Sv[e] + d * (hv[e] - Lv * N[e]) / L;
    }
    if (!std::isfinite(P[0][0] + P[0][1] + P[0][2] + P[1][0] + P[1][1] + P[1][2] + P[2][0] +
                       P[2][1] + P[2][2]))
        return false;
    for (int k = 0; k < 3; ++k)
        if (out[k])
            for (int e = 0; e < 3; ++e)
                out[k][e] = P[k][e];
    return true;
}

} // namespace

int as_vfi_offset_eval(ks_surface *srf, double d, double u, double v, int nu, int nv,
                       double **out, bool located)
{
    if (nu < 0 || nv < 0 || nu > kMax || nv > kMax)
        return 0;
    double dom[4];
    if (!srf || !out || !std::isfinite(d) || !std::isfinite(u) || !std::isfinite(v) ||
        ks_domain(srf, dom) != 0)
        return -1;
    u = u < dom[0] ? dom[0] : (u > dom[2] ? dom[2] : u);
    v = v < dom[1] ? dom[1] : (v > dom[3] ? dom[3] : v);
    Field f = pole_side(srf, dom, u, v);
    if (nu == 0 && nv == 0 && f == kRegular) {
        double P[3], N[3];
        if (ks_eval_srf_0_n(u, v, srf, P, N) >= 0) {
            for (int e = 0; e < 3; ++e)
                out[0][e] = P[e] + d * N[e];
            return 1;
        }
        // No normal there: the general path below looks for the limit.
    }
    if (located && nu == 1 && nv == 1 && f == kRegular && first_order(srf, d, u, v, out))
        return 1;
    const int K = nu > nv ? nu : nv;
    Table t;
    for (int attempt = 0; attempt < 2; ++attempt) {
        const int extra = f == kRegular ? 1 : 2;
        if (!surface_partials(srf, u, v, nu + extra, nv + extra, located, t))
            return -1;
        field(t, f, nu, nv, K);
        if (normalise(t, nu, nv, K)) {
            int k = 0;
            for (int j = 0; j <= nv; ++j)
                for (int i = 0; i <= nu && i + j <= K; ++i, ++k)
                    if (out[k])
                        for (int e = 0; e < 3; ++e)
                            out[k][e] = t.S[i][j][e] + d * t.N[i][j][e];
            return 1;
        }
        if (f != kRegular)
            return -1;
        // Su x Sv vanishes without a pole flag: the shorter first partial
        // marks the collapsed direction, the nearer end its side.
        if (dot3(t.S[1][0], t.S[1][0]) <= dot3(t.S[0][1], t.S[0][1]))
            f = v - dom[1] <= dom[3] - v ? kVStart : kVEnd;
        else
            f = u - dom[0] <= dom[2] - u ? kUStart : kUEnd;
    }
    return -1;
}
