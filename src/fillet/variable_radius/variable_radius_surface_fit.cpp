// Variable-radius fillets: the fillet surface from the cross-sections.
#include "fillet/variable_radius/variable_radius_surface_fit.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "eval/surface_normals.h"
#include "fillet/variable_radius/variable_radius_internal.h"
#include "fillet/variable_radius/variable_radius_sections.h"
#include "mapping/closest/surface_closest_point_map.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "eval/surface_eval.h"
#include "query/surface_closest/surface_foot.h"
#include "surface/editing/surface_join.h"
#include "surface/control_net/surface_weights.h"
#include "object/topology/topology_records.h"

namespace {

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Maps the u knots of srf linearly from [a, b] onto [c, d].
void map_u_knots(ks_surface *srf, double c, double d)
{
    ks_snode *n = srf->node0;
    while (n->uprev)
        n = n->uprev;
    const double a = *srf->node0->u, b = *srf->noden->u;
    const double *last = nullptr;
    for (; n; n = n->unext) {
        if (!n->u || n->u == last)
            continue;
        last = n->u;
        *n->u = (b > a) ? c + (*n->u - a) * (d - c) / (b - a) : c;
    }
}

// The arc's middle control point M with weight w for one section and
// their derivatives along the span.  False when the arc is degenerate.
bool arc_middle(const as_vfi_xse &s, double M[3], double *w, double dM[3], double *dw)
{
    double m[3], B[3], W[3], Bd[3], Wd[3];
    for (int i = 0; i < 3; ++i) {
        m[i] = 0.5 * (s.PA[i] + s.PB[i]);
        B[i] = m[i] - s.cen[i];
        W[i] = s.PA[i] - s.cen[i];
        Bd[i] = 0.5 * (s.TA[i] + s.TB[i]) - s.dcen[i];
        Wd[i] = s.TA[i] - s.dcen[i];
    }
    // The radius's rate must be per the same span parameter as the contact
    // and centre tangents, which are scaled to the span's centre speed, not
    // per unit of the spine parameter as the law gives it: cen = P + r N
    // with N = (cen - P) / r and P' along the support makes r' = cen' . N.
    const double r = s.r;
    const double bl = std::sqrt(dot(B, B)), bw = dot(B, W);
    if (bl * r < KS_tol_mach10 || bw < KS_tol_mach10)
        return false;
    const double rd = -dot(s.dcen, W) / r;
    const double k = r * r / bw;
    *w = bl / r;
    const double f = (dot(Bd, W) + dot(B, Wd)) / bw;
    for (int i = 0; i < 3; ++i) {
        M[i] = s.cen[i] + k * B[i];
        dM[i] = s.dcen[i] + k * (Bd[i] - f * B[i]) + (2 * r * rd / bw) * B[i];
    }
    *dw = dot(B, Bd) / (bl * r) - *w * rd / r;
    return true;
}

// The homogeneous control net of a span patch (rows along u, columns
// across: A, middle, B) over [u0, u1], kept beside the surface so that its
// contact edges can be evaluated straight from the net: the check samples
// them densely, and the general evaluation of a rational patch with its
// normal costs many times this.
struct SpanNet {
    double h[4][3][4];
    double u0 = 0, u1 = 0;

    // Point and unit normal (the direction of Su x Sv, as the surface's own
    // evaluation gives it) on the edge v = 0 (side 0) or v = 1 (side 1).
    // The outer columns have weight 1, so the edge is the cubic of its
    // column and Sv there is 2 w1 (P1 - P0) at v = 0, 2 w1 (P2 - P1) at
    // v = 1, with w1 P1 the middle column's homogeneous cubic.  False
    // when the normal is too short to trust (the caller evaluates
    // generally, which knows collapsed edges).
    bool edge(int side, double u, double P[3], double N[3]) const
    {
        if (!(u1 > u0))
            return false;
        const double t = (u - u0) / (u1 - u0), s = 1 - t;
        const double B[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        const double D[4] = {-s * s, s * s - 2 * t * s, 2 * t * s - t * t, t * t};
        const int j = side ? 2 : 0;
        double dP[3], H[3], w = 0;
        for (int c = 0; c < 3; ++c) {
            P[c] = dP[c] = H[c] = 0;
            for (int i = 0; i < 4; ++i) {
                P[c] += B[i] * h[i][j][c];
                dP[c] += D[i] * h[i][j][c];
                H[c] += B[i] * h[i][1][c];
            }
        }
        for (int i = 0; i < 4; ++i)
            w += B[i] * h[i][1][3];
        double Sv[3];
        for (int c = 0; c < 3; ++c)
            Sv[c] = side ? w * P[c] - H[c] : H[c] - w * P[c];
        const double n[3] = {dP[1] * Sv[2] - dP[2] * Sv[1], dP[2] * Sv[0] - dP[0] * Sv[2],
                             dP[0] * Sv[1] - dP[1] * Sv[0]};
        const double l = std::sqrt(dot(n, n));
        if (!(w > 0) || !(l > 1e-8 * std::sqrt(dot(dP, dP) * dot(Sv, Sv))))
            return false;
        for (int c = 0; c < 3; ++c)
            N[c] = n[c] / l;
        return true;
    }

    // Point and first partials of the patch at (u, v), v over [v0, v1],
    // straight from the net; false where the weight is not positive.
    bool eval1(double u, double v, double v0, double v1, double P[3], double Su[3],
               double Sv[3]) const
    {
        if (!(u1 > u0) || !(v1 > v0))
            return false;
        const double t = (u - u0) / (u1 - u0), s = 1 - t;
        const double a = (v - v0) / (v1 - v0), b = 1 - a;
        const double Bu[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
        const double Du[4] = {-3 * s * s, 3 * (s * s - 2 * t * s), 3 * (2 * t * s - t * t),
                              3 * t * t};
        const double Bv[3] = {b * b, 2 * a * b, a * a};
        const double Dv[3] = {-2 * b, 2 * (b - a), 2 * a};
        double H[4] = {0, 0, 0, 0}, Hu[4] = {0, 0, 0, 0}, Hv[4] = {0, 0, 0, 0};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 3; ++j) {
                const double *x = h[i][j];
                const double bb = Bu[i] * Bv[j], bu = Du[i] * Bv[j], bv = Bu[i] * Dv[j];
                for (int c = 0; c < 4; ++c) {
                    H[c] += bb * x[c];
                    Hu[c] += bu * x[c];
                    Hv[c] += bv * x[c];
                }
            }
        if (!(H[3] > 0))
            return false;
        const double du = 1 / (u1 - u0), dv = 1 / (v1 - v0);
        for (int c = 0; c < 3; ++c) {
            P[c] = H[c] / H[3];
            Su[c] = du * (Hu[c] - P[c] * Hu[3]) / H[3];
            Sv[c] = dv * (Hv[c] - P[c] * Hv[3]) / H[3];
        }
        return std::isfinite(P[0] + P[1] + P[2] + Su[0] + Su[1] + Su[2] + Sv[0] + Sv[1] + Sv[2]);
    }

    // The foot of X on the patch by tangent-plane steps from uv, as
    // as_vfi_follow_foot takes them on the patch's surface (dom its
    // domain), evaluated from the net: false when the steps do not settle
    // within a few or would leave the domain.  Only the point Q is given.
    bool follow(const double *X, const double dom[4], double uv[2], double Q[3]) const
    {
        double t[2] = {uv[0], uv[1]}, Su[3], Sv[3];
        const double settle = 1e-3 * KS_tol_dist;
        bool settled = false;
        for (int it = 0; it < 6 && !settled; ++it) {
            double duv[2];
            if (!eval1(t[0], t[1], dom[1], dom[3], Q, Su, Sv) || !ks_tanpl_duv(X, Q, Su, Sv, duv))
                return false;
            const double nu = t[0] + duv[0], nv = t[1] + duv[1];
            if (!(nu >= dom[0] - KS_tol_knot && nu <= dom[2] + KS_tol_knot &&
                  nv >= dom[1] - KS_tol_knot && nv <= dom[3] + KS_tol_knot))
                return false;
            t[0] = nu;
            t[1] = nv;
            settled = duv[0] * duv[0] * dot(Su, Su) + duv[1] * duv[1] * dot(Sv, Sv) <= settle * settle;
        }
        const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                             Su[0] * Sv[1] - Su[1] * Sv[0]};
        if (!settled || !(std::sqrt(dot(c, c)) > KS_tol_mach10))
            return false;
        uv[0] = t[0];
        uv[1] = t[1];
        return true;
    }
};

// The one-patch rational surface of degree 3 x 2 between two sections,
// with its homogeneous net in *kept.
ks_surface *span_patch(const as_vfi_xse &s0, const as_vfi_xse &s1, SpanNet *kept)
{
    double M0[3], M1[3], dM0[3], dM1[3], w0, w1, dw0, dw1;
    if (!arc_middle(s0, M0, &w0, dM0, &dw0) || !arc_middle(s1, M1, &w1, dM1, &dw1))
        return nullptr;
    const double wa = w0 + dw0 / 3, wb = w1 - dw1 / 3;
    if (!(wa > KS_tol_mach10) || !(wb > KS_tol_mach10))
        return nullptr;
    // Homogeneous net, rows along u (i), columns across (j: A, middle, B).
    double(&net)[4][3][4] = kept->h;
    kept->u0 = s0.u;
    kept->u1 = s1.u;
    for (int c = 0; c < 3; ++c) {
        net[0][0][c] = s0.PA[c];
        net[0][2][c] = s0.PB[c];
        net[1][0][c] = s0.PA[c] + s0.TA[c] / 3;
        net[1][2][c] = s0.PB[c] + s0.TB[c] / 3;
        net[2][0][c] = s1.PA[c] - s1.TA[c] / 3;
        net[2][2][c] = s1.PB[c] - s1.TB[c] / 3;
        net[3][0][c] = s1.PA[c];
        net[3][2][c] = s1.PB[c];
        net[0][1][c] = w0 * M0[c];
        net[3][1][c] = w1 * M1[c];
        // (wM)' = w' M + w M'
        net[1][1][c] = w0 * M0[c] + (dw0 * M0[c] + w0 * dM0[c]) / 3;
        net[2][1][c] = w1 * M1[c] - (dw1 * M1[c] + w1 * dM1[c]) / 3;
    }
    for (int i = 0; i < 4; ++i)
        net[i][0][3] = net[i][2][3] = 1;
    net[0][1][3] = w0;
    net[1][1][3] = wa;
    net[2][1][3] = wb;
    net[3][1][3] = w1;
    ks_surface *srf = ks_bld_srf_Bez(3, 0, 3, 2, -1, -1, 0, 0);
    if (!srf)
        return nullptr;
    int j = 0;
    for (ks_snode *row = srf->node0; row && j < 3; row = row->vnext, ++j) {
        int i = 0;
        for (ks_snode *n = row; n && i < 4; n = n->unext, ++i)
            std::memcpy(n->Pw, net[i][j], sizeof net[i][j]);
    }
    ks_srf_to_real(srf);
    map_u_knots(srf, s0.u, s1.u);
    return srf;
}

} // namespace

namespace {

// The foot of P on a planar bilinear patch whose corners make a
// parallelogram: the patch is then an affine map of its parameters, and the
// foot with its parameters follows in closed form (the steps below would
// reach it in one and spend a second evaluation to see it settled).  1
// found, 0 when it lies outside the domain (as the steps would find), -1
// when the patch is not such a one or is degenerate.
int affine_foot(ks_surface *srf, const double *P, double uv[2], double Q[3], double n[3])
{
    if (srf->dim != 3 || !ks_q_pln(srf))
        return -1;
    const ks_snode *n00 = srf->node0, *n10 = n00 ? n00->unext : nullptr,
                   *n01 = n00 ? n00->vnext : nullptr, *n11 = n10 ? n10->vnext : nullptr;
    if (!n00 || !n10 || !n01 || !n11 || !n00->Pw || !n10->Pw || !n01->Pw || !n11->Pw ||
        !n00->u || !n10->u || !n00->v || !n01->v)
        return -1;
    const double u0 = *n00->u, u1 = *n10->u, v0 = *n00->v, v1 = *n01->v;
    if (!(u1 > u0) || !(v1 > v0))
        return -1;
    const double *O = n00->Pw;
    double A[3], B[3], w[3];
    for (int i = 0; i < 3; ++i) {
        A[i] = n10->Pw[i] - O[i];
        B[i] = n01->Pw[i] - O[i];
        w[i] = n11->Pw[i] - n10->Pw[i] - B[i]; // the twist: zero for a parallelogram
    }
    const double aa = dot(A, A), bb = dot(B, B), ab = dot(A, B);
    if (!(dot(w, w) <= 1e-24 * (aa + bb)))
        return -1;
    const double det = aa * bb - ab * ab;
    const double c[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2],
                         A[0] * B[1] - A[1] * B[0]};
    const double l = std::sqrt(dot(c, c));
    if (!(det > KS_tol_mach10 * aa * bb) || !(l > KS_tol_mach10))
        return -1;
    const double e[3] = {P[0] - O[0], P[1] - O[1], P[2] - O[2]};
    const double ea = dot(e, A), eb = dot(e, B);
    const double s = (bb * ea - ab * eb) / det, r = (aa * eb - ab * ea) / det;
    const double u = u0 + s * (u1 - u0), v = v0 + r * (v1 - v0);
    if (!std::isfinite(u) || !std::isfinite(v))
        return -1;
    if (u < u0 - KS_tol_knot || u > u1 + KS_tol_knot || v < v0 - KS_tol_knot ||
        v > v1 + KS_tol_knot)
        return 0;
    for (int i = 0; i < 3; ++i) {
        Q[i] = O[i] + s * A[i] + r * B[i];
        n[i] = c[i] / l;
    }
    uv[0] = u;
    uv[1] = v;
    return 1;
}

} // namespace

bool as_vfi_follow_foot(ks_surface *srf, const double *P, double uv[2], double Q[3], double n[3])
{
    if (!srf)
        return false;
    const int affine = affine_foot(srf, P, uv, Q, n);
    if (affine >= 0)
        return affine == 1;
    double t[2] = {uv[0], uv[1]}, Su[3], Sv[3];
    const double settle = 1e-3 * KS_tol_dist;
    bool settled = false;
    for (int it = 0; it < 6 && !settled; ++it) {
        double duv[2];
        if (ks_eval_srf_1(t[0], t[1], srf, Q, Su, Sv) < 0 || !ks_tanpl_duv(P, Q, Su, Sv, duv))
            return false;
        const double was[2] = {t[0], t[1]};
        ks_set_duv(t, duv, nullptr, srf);
        if (t[0] != was[0] + duv[0] || t[1] != was[1] + duv[1])
            return false; // clamped or wrapped: leave it to a search
        settled = duv[0] * duv[0] * dot(Su, Su) + duv[1] * duv[1] * dot(Sv, Sv) <= settle * settle;
    }
    // The last step was below the settling size: the point and partials it
    // started from stand for the foot.
    const double c[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                         Su[0] * Sv[1] - Su[1] * Sv[0]};
    const double l = std::sqrt(dot(c, c));
    if (!settled || !(l > KS_tol_mach10))
        return false;
    for (int i = 0; i < 3; ++i)
        n[i] = c[i] / l;
    uv[0] = t[0];
    uv[1] = t[1];
    return true;
}

bool as_vfi_follow_foot_on(ks_surface *srf, const double *P, double uv[2], const double *before,
                           double Q[3], double n[3])
{
    return as_vfi_follow_foot_in(srf, nullptr, P, uv, before, Q, n);
}

bool as_vfi_follow_foot_in(ks_surface *srf, const double *dom, const double *P, double uv[2],
                           const double *before, double Q[3], double n[3])
{
    double own[4];
    const double *d = dom;
    if (before && !d && ks_domain(srf, own) == 0)
        d = own;
    if (before && d) {
        double t[2];
        bool ok = true;
        for (int i = 0; i < 2 && ok; ++i) {
            const double step = uv[i] - before[i];
            t[i] = uv[i] + step;
            ok = std::fabs(step) <= 0.25 * (d[i + 2] - d[i]) && t[i] >= d[i] && t[i] <= d[i + 2];
        }
        if (ok && as_vfi_follow_foot(srf, P, t, Q, n)) {
            uv[0] = t[0];
            uv[1] = t[1];
            return true;
        }
    }
    return as_vfi_follow_foot(srf, P, uv, Q, n);
}

namespace {

// The point at share f (0 at PA, 1 at PB) of the exact arc of a section:
// PA turned about the arc's normal at cen by f times the arc's angle; the
// chord's point for a straight or vanishing arc.
void arc_point(const as_vfi_xse &s, double f, double X[3])
{
    const double OP[3] = {s.PA[0] - s.cen[0], s.PA[1] - s.cen[1], s.PA[2] - s.cen[2]};
    const double OQ[3] = {s.PB[0] - s.cen[0], s.PB[1] - s.cen[1], s.PB[2] - s.cen[2]};
    const double n[3] = {OP[1] * OQ[2] - OP[2] * OQ[1], OP[2] * OQ[0] - OP[0] * OQ[2],
                         OP[0] * OQ[1] - OP[1] * OQ[0]};
    const double nl = std::sqrt(dot(n, n)), pp = dot(OP, OP), qq = dot(OQ, OQ);
    if (!(nl >= KS_tol_mach10) || !(pp > 0) || !(qq > 0)) {
        for (int c = 0; c < 3; ++c)
            X[c] = s.PA[c] + f * (s.PB[c] - s.PA[c]);
        return;
    }
    // e = n x OP / |n| has the length of OP and runs towards OQ.
    const double e[3] = {(n[1] * OP[2] - n[2] * OP[1]) / nl, (n[2] * OP[0] - n[0] * OP[2]) / nl,
                         (n[0] * OP[1] - n[1] * OP[0]) / nl};
    double c = dot(OP, OQ) / std::sqrt(pp * qq);
    c = c < -1 ? -1 : (c > 1 ? 1 : c);
    const double t = f * std::acos(c);
    for (int k = 0; k < 3; ++k)
        X[k] = s.cen[k] + std::cos(t) * OP[k] + std::sin(t) * e[k];
}

// What one sample of a contact edge found on its side's supports: the
// support and parameters of the nearest accepted foot, its distance and the
// sine of the angle between patch and support normals.
struct Foot {
    ks_ob *obj = nullptr;
    double uv[2] = {0, 0};
    double dist = 0, sine = 0;

    // The foot at uv on obj's surface, whose point is Q with unit normal Ns,
    // measured from P with the patch normal N.
    void set(ks_ob *o, const double *at, const double *P, const double *Q, const double *N,
             const double *Ns)
    {
        const double e[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]};
        const double c = dot(N, Ns);
        obj = o;
        uv[0] = at[0];
        uv[1] = at[1];
        dist = std::sqrt(dot(e, e));
        sine = std::sqrt(std::fabs(1 - c * c));
    }
};

struct Fit {
    as_vfi_ve *ve;
    ks_ob *law;
    double tol, ang_tol;

    // The derivatives of the last few sections at unit centre speed: a
    // section ends one span and starts the next, a span that fails is tried
    // again in halves, and the derivatives only scale with the speed.
    struct Derivs {
        const as_vfi_xse *s = nullptr;
        double r = 0, dr = 0, dcen[3] = {0, 0, 0}, duvA[2] = {0, 0}, TA[3] = {0, 0, 0},
               duvB[2] = {0, 0}, TB[3] = {0, 0, 0};
    };
    static constexpr int kKept = 4;
    mutable Derivs kept[kKept];
    mutable int next_kept = 0;

    // as_vfi_xse_set_derivs(s, law, speed), from the kept ones when s is
    // among them.
    bool derivs(as_vfi_xse *s, double speed) const
    {
        const Derivs *k = nullptr;
        for (const Derivs &d : kept)
            if (d.s == s)
                k = &d;
        if (!k) {
            // One that fails leaves the section partly scaled: it is not
            // kept, and each call makes it afresh.
            if (!as_vfi_xse_set_derivs(s, law, 1.0))
                return as_vfi_xse_set_derivs(s, law, speed) != 0;
            Derivs &d = kept[next_kept];
            next_kept = (next_kept + 1) % kKept;
            d.s = s;
            d.r = s->r;
            d.dr = s->dr;
            std::memcpy(d.dcen, s->dcen, sizeof d.dcen);
            std::memcpy(d.duvA, s->duvA, sizeof d.duvA);
            std::memcpy(d.TA, s->TA, sizeof d.TA);
            std::memcpy(d.duvB, s->duvB, sizeof d.duvB);
            std::memcpy(d.TB, s->TB, sizeof d.TB);
            k = &d;
        }
        s->r = k->r;
        s->dr = k->dr;
        for (int i = 0; i < 3; ++i) {
            s->dcen[i] = speed * k->dcen[i];
            s->TA[i] = speed * k->TA[i];
            s->TB[i] = speed * k->TB[i];
        }
        for (int i = 0; i < 2; ++i) {
            s->duvA[i] = speed * k->duvA[i];
            s->duvB[i] = speed * k->duvB[i];
        }
        return true;
    }

    // Samples between two globally searched ones along an edge: enough
    // that the worst deviation of a smooth edge cannot hide between them.
    static constexpr int kBetween = 7;

    // Distance and sine of P (patch normal N) against the surface of obj at
    // the foot found by the search with use_start (the start in f.uv);
    // false when the search fails or the foot is outside a face support.
    static bool foot_on(ks_ob *obj, const double *P, const double *N, int use_start, Foot *f)
    {
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        as_vfi_obj_get_fsrf(obj, 1, &face, &srf);
        double uv[2] = {f->uv[0], f->uv[1]}, Q[3], Ns[3];
        if (!srf || rma_clspt_srf(srf, P, use_start, uv) < 0 ||
            (face && !as_vfi_f_uv_act(face, uv, KS_tol_dist)) ||
            ks_eval_srf_0_n(uv[0], uv[1], srf, Q, Ns) < 0)
            return false;
        f->set(obj, uv, P, Q, N, Ns);
        return true;
    }

    // The foot of P on obj's surface followed from f->uv, the foot of a
    // sample close by; false (so that a search takes over) when the steps
    // do not settle inside the domain or the foot is outside a face.
    // The surface, face and domain behind the support last asked for.
    struct Support {
        ks_ob *obj = nullptr;
        bool known = false, have_dom = false;
        ks_face *face = nullptr;
        ks_surface *srf = nullptr;
        double dom[4] = {0, 0, 0, 0};

        void of(ks_ob *o)
        {
            if (known && o == obj)
                return;
            known = true;
            obj = o;
            face = nullptr;
            srf = nullptr;
            as_vfi_obj_get_fsrf(o, 1, &face, &srf);
            have_dom = srf && ks_domain(srf, dom) == 0;
        }
    };

    static bool follow(Support *sup, ks_ob *obj, const double *P, const double *N,
                       const double *before, Foot *f)
    {
        sup->of(obj);
        ks_face *face = sup->face;
        ks_surface *srf = sup->srf;
        double uv[2] = {f->uv[0], f->uv[1]}, Q[3], n[3];
        if (!srf ||
            !as_vfi_follow_foot_in(srf, sup->have_dom ? sup->dom : nullptr, P, uv, before, Q, n) ||
            (face && !as_vfi_f_uv_act(face, uv, KS_tol_dist)))
            return false;
        f->set(obj, uv, P, Q, N, n);
        return true;
    }

    // The nearest accepted support of one side to P over all pieces, each
    // searched globally; false when no support accepts the point.
    bool nearest_support(int side, const double *P, const double *N, Foot *best) const
    {
        bool found = false;
        as_vfi_ve *p = ve;
        do {
            Foot f;
            if (foot_on(side ? p->objB : p->objA, P, N, 0, &f) && (!found || f.dist < best->dist)) {
                found = true;
                *best = f;
            }
            p = p->next;
        } while (p != ve);
        return found;
    }

    bool within(const Foot &f) const { return f.dist <= tol && f.sine <= ang_tol; }

    static double peak(double a, double b, double c) { return as_vfi_parabola_peak(a, b, c); }

    // Points across the exact arc of a section checked against a patch.
    static constexpr int kAcross = 8;

    // The largest distance of the interior of the exact section x's arc
    // from the patch, or infinity when a point cannot be placed: the
    // contact edges are checked on the supports, but the arc between them
    // is only as good as the patch's middle row, which interpolates the end
    // sections' arcs and strays from the rolling ball between them where
    // the supports curve.  Each arc point's foot on the patch is followed
    // from the patch parameters where a circular arc's rational quadratic
    // puts that share of its angle (the rows across are close to such arcs,
    // so a step or two settles it; a surface point, so its distance bounds
    // the nearest one's from above), evaluated straight from the net, and
    // searched for globally only when that fails or finds it out of
    // tolerance.  Between the points the parabola through three of them
    // bounds a smooth deviation.
    double interior_dist(ks_surface *srf, const SpanNet &net, const as_vfi_xse &x,
                         const double dom[4]) const
    {
        double d[kAcross + 1];
        d[0] = d[kAcross] = 0; // the contact edges, checked on the supports
        double worst = 0;
        // Half the arc's angle: a rational quadratic arc of angle 2a with
        // end weights 1 runs tan(phi / 2) = tan(a / 2) (2 t - 1) for the
        // angle phi from its middle.
        double half = 0;
        {
            const double OP[3] = {x.PA[0] - x.cen[0], x.PA[1] - x.cen[1], x.PA[2] - x.cen[2]};
            const double OQ[3] = {x.PB[0] - x.cen[0], x.PB[1] - x.cen[1], x.PB[2] - x.cen[2]};
            const double pq = std::sqrt(dot(OP, OP) * dot(OQ, OQ));
            if (pq > 0) {
                double c = dot(OP, OQ) / pq;
                c = c < -1 ? -1 : (c > 1 ? 1 : c);
                half = 0.5 * std::acos(c);
            }
        }
        const double th = std::tan(0.5 * half);
        for (int i = 1; i < kAcross; ++i) {
            double X[3], Q[3];
            const double f = double(i) / kAcross;
            arc_point(x, f, X);
            double share = f;
            if (th > 1e-3 && half < 1.5)
                share = 0.5 + 0.5 * std::tan((f - 0.5) * half) / th;
            double uv[2] = {x.u, dom[1] + (dom[3] - dom[1]) * share};
            d[i] = INFINITY;
            if (net.follow(X, dom, uv, Q)) {
                const double e[3] = {Q[0] - X[0], Q[1] - X[1], Q[2] - X[2]};
                d[i] = std::sqrt(dot(e, e));
            }
            // The global search first, the local one from the same share
            // across when it finds nothing.
            for (int start = 0; start < 2 && !(d[i] <= tol); ++start) {
                uv[0] = x.u;
                uv[1] = dom[1] + (dom[3] - dom[1]) * i / kAcross;
                if (rma_clspt_srf(srf, X, start, uv) < 0 || ks_eval2_0(uv[0], uv[1], srf, Q) < 0)
                    continue;
                const double e[3] = {Q[0] - X[0], Q[1] - X[1], Q[2] - X[2]};
                d[i] = std::fmin(d[i], std::sqrt(dot(e, e)));
                break;
            }
            if (!(d[i] <= tol))
                return d[i];
        }
        worst = std::fmax(d[1], d[kAcross - 1]);
        for (int i = 2; i < kAcross - 1; ++i)
            worst = std::fmax(worst, peak(d[i - 1], d[i], d[i + 1]));
        return worst;
    }

    // Share of the tolerance above which the deviation found at the middle
    // of a span is looked at more closely.
    static constexpr double kClose = 0.8;

    // The interior check of a patch over [s0, s1] at the exact section
    // halfway along; close to the tolerance, where a skewed deviation could
    // peak higher elsewhere, also at the quarters, the deviation between
    // them bounded by parabolas as across (it vanishes at the end sections,
    // which the patch holds exactly).  The middle section goes into *mid
    // (*have_mid says whether it could be computed) for a split.  A
    // section that cannot be computed fails the check: the patch cannot be
    // vouched for there.
    bool interior(ks_surface *p, const SpanNet &net, const as_vfi_xse *s0, const as_vfi_xse *s1,
                  as_vfi_xse *mid, bool *have_mid) const
    {
        double dom[4], d[5] = {0, 0, 0, 0, 0};
        *have_mid = as_vfi_xse_calc_between(ve, law, 0.5 * (s0->u + s1->u), s0, s1, mid) != 0;
        if (!*have_mid || ks_domain(p, dom) != 0 || !((d[2] = interior_dist(p, net, *mid, dom)) <= tol))
            return false;
        if (d[2] <= kClose * tol)
            return true;
        for (int k : {1, 3}) {
            as_vfi_xse q = *s0;
            if (!as_vfi_xse_calc_between(ve, law, s0->u + 0.25 * k * (s1->u - s0->u), s0, s1, &q) ||
                !((d[k] = interior_dist(p, net, q, dom)) <= tol))
                return false;
        }
        for (int k = 1; k < 4; ++k)
            if (!(peak(d[k - 1], d[k], d[k + 1]) <= tol))
                return false;
        return true;
    }

    // The patch check with k interior samples, each matched globally to
    // the nearest support of its side among all pieces when the chain has
    // more than one.  Between them the
    // edge is followed densely by tangent-plane steps from the previous
    // foot on the same support, starting from the end section's contact
    // (where the edge passes through it, so that is its nearest support
    // point); a sample found out of tolerance that way is searched globally
    // before it counts, so only real deviations fail the patch.  The dense
    // pass runs first: a straying patch costs no global search of the
    // interior samples.
    bool check(ks_surface *srf, const SpanNet &net, int k, const as_vfi_xse &s0) const
    {
        double dom[4];
        if (ks_domain(srf, dom) != 0)
            return false;
        const int steps = (k + 1) * (kBetween + 1);
        // Both edges advance together, each from its own previous foot: a
        // patch that strays on either side is given up at its first bad
        // sample, not after the whole other edge.
        // The global matches look for a nearer support among the pieces:
        // with one piece there is none, and the followed foot of every
        // sample (a point of the only support, so its distance bounds the
        // nearest one's from above) has been checked by the dense pass.
        const int passes = ve->next == ve ? 1 : 2;
        Support sup[2];
        for (int pass = 0; pass < passes; ++pass) {
            Foot prev[2], before[2];
            double d2[2] = {0, 0}, s2[2] = {0, 0}; // the samples before prev
            for (int side = 0; side < 2; ++side) {
                prev[side].obj = side ? s0.objB : s0.objA;
                prev[side].uv[0] = side ? s0.uvB[0] : s0.uvA[0];
                prev[side].uv[1] = side ? s0.uvB[1] : s0.uvA[1];
            }
            for (int i = pass ? kBetween + 1 : 0; i <= steps; i += pass ? kBetween + 1 : 1) {
                if (pass && i == steps)
                    break;
                const double u = dom[0] + (dom[2] - dom[0]) * i / steps;
                for (int side = 0; side < 2; ++side) {
                    const double v = side ? dom[3] : dom[1];
                    double P[3], N[3];
                    if (!net.edge(side, u, P, N) && ks_eval_srf_0_n(u, v, srf, P, N) < 0)
                        return false;
                    // The foot moves smoothly along the edge: the step
                    // of the last two samples on one support leads the
                    // next one's start.
                    Foot f = prev[side];
                    const double *lead = i >= 2 && before[side].obj == f.obj ? before[side].uv : nullptr;
                    if (pass || !follow(&sup[side], prev[side].obj, P, N, lead, &f) || !within(f)) {
                        if (!nearest_support(side, P, N, &f))
                            return false;
                    }
                    if (!within(f))
                        return false;
                    // Between equally spaced samples a smooth deviation can
                    // peak higher than either neighbour: the parabola
                    // through three samples bounds it.
                    if (!pass && i >= 2 && (peak(d2[side], prev[side].dist, f.dist) > tol ||
                                            peak(s2[side], prev[side].sine, f.sine) > ang_tol))
                        return false;
                    d2[side] = prev[side].dist;
                    s2[side] = prev[side].sine;
                    before[side] = prev[side];
                    prev[side] = f;
                }
            }
        }
        return true;
    }

    // The span between s0 and s1 (consecutive), split where the patch
    // fails its check; null on failure.
    ks_surface *span(as_vfi_xse *s0, as_vfi_xse *s1, int depth) const
    {
        if (depth > 10)
            return nullptr;
        const double c[3] = {s1->cen[0] - s0->cen[0], s1->cen[1] - s0->cen[1],
                             s1->cen[2] - s0->cen[2]};
        // The end tangents' length: the chord of the centres, lengthened
        // by the turn of the centre's tangent over the span.  A circular
        // arc turning by t is matched by a cubic whose tangents are its
        // chord over cos^2(t / 4) long (its handles (4/3) tan(t / 4)
        // times the radius), with an error of the sixth order in t; the
        // bare chord leaves one of the second order, and the span is
        // split until that fits.  A straight span keeps the chord.
        double speed = std::sqrt(dot(c, c));
        ks_surface *p = nullptr;
        SpanNet net;
        bool ok = derivs(s0, 1.0) && derivs(s1, 1.0);
        if (ok) {
            double turn = dot(s0->dcen, s1->dcen); // cos t, both unit
            turn = turn > 1 ? 1 : (turn < -1 ? -1 : turn);
            speed *= 2 / (1 + std::sqrt(0.5 * (1 + turn)));
            ok = std::isfinite(speed) && derivs(s0, speed) && derivs(s1, speed);
        }
        if (ok)
            p = span_patch(*s0, *s1, &net);
        as_vfi_xse mid = *s0;
        bool have_mid = false;
        if (p && check(p, net, 1, *s0) && interior(p, net, s0, s1, &mid, &have_mid))
            return p;
        if (p)
            ks_db_srf(&p);
        if (!have_mid && !as_vfi_xse_calc_between(ve, law, 0.5 * (s0->u + s1->u), s0, s1, &mid))
            return nullptr;
        as_vfi_xse *m = as_vfi_bld_xse_from_xse(s0, &mid);
        if (!m)
            return nullptr;
        ks_surface *left = span(s0, m, depth + 1);
        if (!left)
            return nullptr;
        ks_surface *right = span(m, s1, depth + 1);
        if (!right) {
            ks_db_srf(&left);
            return nullptr;
        }
        ks_srf_mrg_u(left, &right);
        if (right) {
            ks_db_srf(&left);
            ks_db_srf(&right);
            return nullptr;
        }
        return left;
    }

    // The patch stretch from a to b (inclusive, along next).
    ks_surface *patches(as_vfi_xse *a, as_vfi_xse *b) const
    {
        ks_surface *out = nullptr;
        for (as_vfi_xse *s = a; s != b;) {
            as_vfi_xse *nxt = s->next;
            ks_surface *p = span(s, nxt, 0);
            if (!p) {
                if (out)
                    ks_db_srf(&out);
                return nullptr;
            }
            if (!out) {
                out = p;
            } else {
                ks_srf_mrg_u(out, &p);
                if (p) {
                    ks_db_srf(&p);
                    ks_db_srf(&out);
                    return nullptr;
                }
            }
            s = nxt;
        }
        return out;
    }

    ks_surface *stretch(int method, as_vfi_xse *a, as_vfi_xse *b, int *status) const;
};

ks_surface *Fit::stretch(int method, as_vfi_xse *a, as_vfi_xse *b, int *status) const
{
    *status = 0;
    if (method == 1) {
        ks_surface *s = patches(a, b);
        if (!s)
            *status = -1;
        return s;
    }
    return as_vfi_lsq_stretch(ve, law, a, b, tol, ang_tol, status);
}

} // namespace

ks_surface *as_vfi_fit_srf(as_vfi_ve *ve, ks_ob *law, int count, int method, as_vfi_xse *head,
                           as_vfi_xse *first, as_vfi_xse *last, double tol, double ang_tol,
                           double spare, int *status)
{
    (void)spare;
    (void)count;
    int st = 0;
    if (status)
        *status = 0;
    if (!ve || !head || !first || !last || !std::isfinite(tol) || !std::isfinite(ang_tol)) {
        if (status)
            *status = method == 1 ? -1 : 1;
        return nullptr;
    }
    Fit f{ve, law, tol, ang_tol, {}, 0};
    ks_surface *main = f.stretch(method, first, last, &st);
    if (!main || st != 0) {
        if (main)
            ks_db_srf(&main);
        if (status)
            *status = st ? st : (method == 1 ? -1 : 1);
        return nullptr;
    }
    ks_surface *out = main;
    if (first != head) {
        int s2 = 0;
        ks_surface *pre = f.stretch(method, head, first, &s2);
        if (pre && s2 == 0) {
            ks_srf_mrg_u(pre, &main);
            if (main)
                ks_db_srf(&pre); // the join was refused: the main surface alone
            else
                out = pre;
        } else if (pre) {
            ks_db_srf(&pre);
        }
    }
    if (last != head->prev) {
        int s3 = 0;
        ks_surface *post = f.stretch(method, last, head->prev, &s3);
        if (post && s3 == 0) {
            ks_srf_mrg_u(out, &post);
            if (post)
                ks_db_srf(&post);
        } else if (post) {
            ks_db_srf(&post);
        }
    }
    return out;
}
