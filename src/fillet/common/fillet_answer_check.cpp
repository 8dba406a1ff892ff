// The measures the fillet calls check their answers by.
#include "fillet/common/fillet_answer_check_internal.h"

#include <atomic>
#include <cmath>

#include "core/tolerance.h"
#include "curve/procedural/procedural_spline.h"
#include "eval/curve_eval.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "query/surface_closest/surface_closest_point.h"

namespace {

// Relaxed ordering is enough for this switch because no other data is published through it.
std::atomic<bool> check_answers{true};

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

} // namespace

namespace ks {

bool fillet_answer_check_on()
{
    return check_answers.load(std::memory_order_relaxed);
}

void set_fillet_answer_check_for_bench(bool on)
{
    check_answers.store(on, std::memory_order_relaxed);
}

// Accepts S as a foot when r = P - S is square to both partials, the cosine of each angle being at
// most 1e-6. With |r| = 2 and |Su| = 3, r . Su may reach 6e-6. A very short r passes at once,
// since its direction is mostly rounding; the tests on uu and vv keep a vanished partial from
// passing as square.
bool fillet_is_foot(const double P[3], const double S[3], const double Su[3], const double Sv[3])
{
    const double r[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
    const double rr = dot3(r, r), uu = dot3(Su, Su), vv = dot3(Sv, Sv);
    const double ru = dot3(r, Su), rv = dot3(r, Sv);
    constexpr double kSine = 1e-6;
    return rr <= KS_tol_dist2 ||
           (uu > 0.0 && vv > 0.0 && ru * ru <= kSine * kSine * rr * uu && rv * rv <= kSine * kSine * rr * vv);
}

// Newton-like search from the given (*u, *v) that uses first partials only. It answers the
// distance, or -1 when it does not settle, and writes *u, *v, F and N only on success, so a caller
// can fall back on its old values.
double fillet_quick_foot(ks_surface *srf, const double P[3], double *u, double *v, double F[3], double N[3])
{
    if (!srf || !P || !u || !v || !finite3(P) || !std::isfinite(*u) || !std::isfinite(*v))
        return -1.0;
    ks_ob *so = reinterpret_cast<ks_ob *>(srf);
    double dom[4];
    if (ks_domain(so, dom) != 0)
        return -1.0;
    double pu = *u, pv = *v;
    if (pu < dom[0] || pu > dom[2] || pv < dom[1] || pv > dom[3])
        return -1.0;
    constexpr int kSteps = 4;
    constexpr double kSine = 1e-6;
    for (int it = 0; it <= kSteps; ++it) {
        double S[3], Su[3], Sv[3];
        if (ks_eval2_1(pu, pv, so, S, Su, Sv) < 0 || !finite3(S))
            return -1.0;
        const double r[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
        const double rr = dot3(r, r), a = dot3(Su, Su), b = dot3(Su, Sv), c = dot3(Sv, Sv);
        const double gu = dot3(r, Su), gv = dot3(r, Sv);
        const double n[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2], Su[0] * Sv[1] - Su[1] * Sv[0]};
        const double nn = dot3(n, n);
        // nn equals a c times the squared sine between Su and Sv, which is also the determinant
        // divided by below. Nearly parallel partials, with a sine of 1e-12 or less, are refused
        // here.
        if (!(a > 0.0) || !(c > 0.0) || !(nn > 1e-24 * a * c) || !std::isfinite(rr + nn))
            return -1.0;
        if (rr <= KS_tol_dist2 * 1e-6 || (gu * gu <= kSine * kSine * rr * a && gv * gv <= kSine * kSine * rr * c)) {
            const double k = 1.0 / std::sqrt(nn);
            for (int i = 0; i < 3; ++i) {
                F[i] = S[i];
                N[i] = n[i] * k;
            }
            *u = pu;
            *v = pv;
            return std::sqrt(rr);
        }
        // The last pass only tests the point reached: four steps need five evaluations.
        if (it == kSteps)
            break;
        const double det = a * c - b * b;
        // Solves a du + b dv = gu and b du + c dv = gv: a = 4, b = 0, c = 1, gu = 2, gv = 3 give
        // the step (0.5, 3).
        const double du = (c * gu - b * gv) / det, dv = (a * gv - b * gu) / det;
        pu += du;
        pv += dv;
        // A step out of the domain ends the attempt instead of being clamped to a side.
        if (!std::isfinite(pu + pv) || pu < dom[0] || pu > dom[2] || pv < dom[1] || pv > dom[3])
            return -1.0;
    }
    return -1.0;
}

// Tries the cheapest search first: the quick foot from the hint, then ks_cls_pt_srf_uv from the
// same hint, then ks_cls_pt_srf without one. uv is written only on success, while F may already be
// overwritten when -1 is returned.
double fillet_foot_distance(ks_surface *srf, const double P[3], const double *uv_hint, double uv[2], double F[3])
{
    if (!srf || !P || !uv || !F || !finite3(P))
        return -1.0;
    ks_ob *so = reinterpret_cast<ks_ob *>(srf);
    if (uv_hint && std::isfinite(uv_hint[0]) && std::isfinite(uv_hint[1])) {
        double u = uv_hint[0], v = uv_hint[1], G[3], Gu[3], Gv[3];
        const double quick = fillet_quick_foot(srf, P, &u, &v, F, G);
        if (quick >= 0.0) {
            uv[0] = u;
            uv[1] = v;
            return quick;
        }
        u = uv_hint[0];
        v = uv_hint[1];
        // A point found from the hint counts only if it passes fillet_is_foot; otherwise the
        // search without a hint decides.
        if (ks_cls_pt_srf_uv(srf, P, &u, &v, G, KS_tol_dist) == 1 && ks_eval2_1(u, v, so, G, Gu, Gv) >= 0 &&
            finite3(G) && fillet_is_foot(P, G, Gu, Gv)) {
            uv[0] = u;
            uv[1] = v;
            F[0] = G[0];
            F[1] = G[1];
            F[2] = G[2];
            const double r[3] = {P[0] - G[0], P[1] - G[1], P[2] - G[2]};
            return std::sqrt(dot3(r, r));
        }
    }
    double w[2] = {0.0, 0.0};
    int err = 0;
    // No foot test here: the closest point may lie on a side of the domain, where P - F need not
    // be normal to the surface.
    if (ks_cls_pt_srf(srf, P, w, &err) != 1 || ks_eval2_0(w[0], w[1], so, F) < 0 || !finite3(F))
        return -1.0;
    uv[0] = w[0];
    uv[1] = w[1];
    const double r[3] = {P[0] - F[0], P[1] - F[1], P[2] - F[2]};
    return std::sqrt(dot3(r, r));
}

// The centre is the midpoint between the closest points of the two normal lines, and the radius is
// the mean of its distances to A and B. A = (0, 0, 0), NA = (0, 1, 0), B = (2, 2, 0), NB = (-1, 0,
// 0) give s = t = 2, centre (0, 2, 0), radius 2 and gap 0. The normals need not be unit.
bool fillet_contact_circle(const double A[3], const double NA[3], const double B[3], const double NB[3],
                           double centre[3], double *radius, double *gap)
{
    if (!finite3(A) || !finite3(NA) || !finite3(B) || !finite3(NB))
        return false;
    // A + s NA and B + t NB closest where (A + s NA - B - t NB) is normal
    // to both directions.
    const double w[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    const double a = dot3(NA, NA), b = dot3(NA, NB), c = dot3(NB, NB), d = dot3(NA, w), e = dot3(NB, w);
    const double den = a * c - b * b;
    // den is a c times the squared sine between the normals, so lines within a sine of 1e-6 of
    // parallel have no usable centre.
    if (!(a > 0.0) || !(c > 0.0) || !(den > 1e-12 * a * c))
        return false;
    const double s = (b * e - c * d) / den, t = (a * e - b * d) / den;
    double X[3], Y[3];
    for (int k = 0; k < 3; ++k) {
        X[k] = A[k] + s * NA[k];
        Y[k] = B[k] + t * NB[k];
        centre[k] = 0.5 * (X[k] + Y[k]);
    }
    const double xa[3] = {centre[0] - A[0], centre[1] - A[1], centre[2] - A[2]};
    const double xb[3] = {centre[0] - B[0], centre[1] - B[1], centre[2] - B[2]};
    const double xy[3] = {X[0] - Y[0], X[1] - Y[1], X[2] - Y[2]};
    *radius = 0.5 * (std::sqrt(dot3(xa, xa)) + std::sqrt(dot3(xb, xb)));
    if (gap)
        *gap = std::sqrt(dot3(xy, xy));
    return finite3(centre) && std::isfinite(*radius);
}

// De Boor's scheme on the span in hand at t: the homogeneous point into H.
// M the degree, known when the code is made (the common low degrees), or
// 0 for the spline's own.
template <int M> void SplineWalker::de_boor(double t, double H[4]) const
{
    const int m = M > 0 ? M : bs_->m;
    double d[(M > 0 ? M : kMaxDegree) + 1][4];
    for (int i = 0; i <= m; ++i)
        for (int c = 0; c < 4; ++c)
            d[i][c] = pts_[i][c];
    // i runs downwards so that d[i - 1] still holds the previous level when d[i] is overwritten;
    // the result gathers in d[m].
    for (int r = 1; r <= m; ++r)
        for (int i = m; i >= r; --i) {
            const double a = (t - kn_[i - 1]) * inv_[r][i], b = 1.0 - a;
            for (int c = 0; c < 4; ++c)
                d[i][c] = b * d[i - 1][c] + a * d[i][c];
        }
    for (int c = 0; c < 4; ++c)
        H[c] = d[m][c];
}

SplineWalker::SplineWalker(ks_spline *bs) : bs_(bs)
{
    // Only a plain spline that fits the fixed arrays is walked here: at most three coordinates,
    // the fourth slot being the weight. Everything else goes through ks_eval_bs_0.
    direct_ = bs && bs->id == KS_SPLINE_ID && !(bs->sub && ks_q_bs_prc(bs)) && bs->m >= 1 &&
              bs->m <= kMaxDegree && bs->dim >= 1 && bs->dim <= 3 && bs->n >= 1 && bs->node0 && bs->noden;
}

// The span starting at nd: its 2m knots and m + 1 control points, made
// homogeneous (x w, w); false when the chain does not hold them.
bool SplineWalker::load(const ks_cnode *nd)
{
    const int m = bs_->m, dim = bs_->dim;
    const ks_cnode *k = nd;
    // Stepping back m - 1 nodes puts nd's knot at kn_[m - 1]. For a cubic the six knots are kn_[0]
    // to kn_[5] and the span runs from kn_[2] to kn_[3].
    for (int i = 0; i < m - 1; ++i) {
        k = k->prev;
        if (!k)
            return false;
    }
    for (int i = 0; i < 2 * m; ++i, k = k->next) {
        if (!k || !k->t)
            return false;
        kn_[i] = *k->t;
    }
    const ks_cnode *c = nd;
    for (int i = 0; i <= m; ++i, c = c->next) {
        if (!c || !c->Pw)
            return false;
        const double w = bs_->rat ? c->Pw[dim] : 1.0;
        // With rat 1 the stored coordinates are multiplied by the weight: (2, 0) with weight 3
        // becomes (6, 0) and 3. Other values of rat take them as they stand.
        for (int d = 0; d < dim; ++d)
            pts_[i][d] = bs_->rat == 1 ? c->Pw[d] * w : c->Pw[d];
        pts_[i][3] = w;
    }
    // Inverting once per span spares de_boor the divisions at every t. Each difference covers the
    // whole span from kn_[m - 1] to kn_[m], so none is zero as long as nd starts a non-empty span.
    for (int r = 1; r <= m; ++r)
        for (int i = r; i <= m; ++i)
            inv_[r][i] = 1.0 / (kn_[i + m - r] - kn_[i - 1]);
    span_ = nd;
    t0_ = kn_[m - 1];
    t1_ = kn_[m];
    return true;
}

// Keeps the loaded span between calls, so rising parameters load each span once, while a t before
// it starts over at node0. A t before the domain is answered by the first non-empty span's
// polynomial. Calls change the object, so threads must not share one.
bool SplineWalker::at(double t, double *P)
{
    if (!bs_ || !std::isfinite(t))
        return false;
    const int dim = bs_->dim;
    if (!direct_) {
        double Q[4];
        if (ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs_), Q) < 0)
            return false;
        bool ok = true;
        for (int d = 0; d < dim; ++d) {
            P[d] = Q[d];
            ok = ok && std::isfinite(P[d]);
        }
        return ok;
    }
    // The span holding t: walked forward from the one in hand (from the
    // first when t lies before it), the last non-empty span for t at or
    // past the domain's end.
    if (!span_ || t < t0_) {
        span_ = nullptr;
        const ks_cnode *nd = bs_->node0;
        for (int i = 0; i < bs_->n && nd && nd->next; ++i, nd = nd->next)
            if (nd->t && nd->next->t && *nd->next->t > *nd->t) {
                if (!load(nd)) {
                    // Switching direct_ off is permanent and sends the repeated call to
                    // ks_eval_bs_0, so the recursion goes one level deep and half-loaded arrays
                    // are not evaluated.
                    direct_ = false;
                    return at(t, P);
                }
                break;
            }
        if (!span_)
            return false;
    }
    // A t on an inner knot belongs to the span that starts there: with spans [0, 1] and [1, 2], t
    // = 1 loads the second, and t = 2 stays in it.
    while (t >= t1_) {
        const ks_cnode *nd = span_->next;
        // Repeated knots make spans of no length, which load cannot invert, so they are stepped
        // over.
        while (nd && nd != bs_->noden && nd->next && nd->t && nd->next->t && !(*nd->next->t > *nd->t))
            nd = nd->next;
        if (!nd || nd == bs_->noden || !nd->next)
            break; // the last span answers at and past the end
        if (!load(nd)) {
            direct_ = false;
            return at(t, P);
        }
    }
    double H[4];
    // The degree becomes a compile-time constant for 1 to 3, which fixes loop bounds and array
    // size; de_boor<0> reads it from the spline.
    switch (bs_->m) {
    case 1:
        de_boor<1>(t, H);
        break;
    case 2:
        de_boor<2>(t, H);
        break;
    case 3:
        de_boor<3>(t, H);
        break;
    default:
        de_boor<0>(t, H);
        break;
    }
    const double iw = 1.0 / H[3];
    double sum = 0.0;
    for (int c = 0; c < dim; ++c) {
        P[c] = H[c] * iw;
        sum += P[c];
    }
    // A weight of 0 or a coordinate that is not finite leaves the sum so.
    return std::isfinite(sum);
}

} // namespace ks
