// Exact parameter-space line on a planar bilinear patch.
#include "boolean/closed_forms/planar_patch_pcurve.h"

#include <cmath>

#include "boolean/closed_forms/planar_patch_pcurve_internal.h"
#include "curve/conics/conic_arcs.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "eval/surface_normals.h"
#include "core/tolerance.h"
#include "query/point_on/point_inversion.h"

namespace {

// Writes the patch as P00 + a s + b t + c s t, with s and t the parameters scaled by the domain,
// and turns lying on the line AB into one equation, al s + be t + ga s t = de. Solved for t or for
// s, it is a fraction with a linear denominator; form_of rates both denominators and the better
// one shapes a one-span quadratic, which is then reparametrised and wrapped as a curve. Where
// neither form serves, a uv line may still do. ks_pcrv_lin_plnq_st does this work and
// ks_pcrv_lin_plnq forwards to it.
double dot3(const double *A, const double *B) { return A[0] * B[0] + A[1] * B[1] + A[2] * B[2]; }

// Euclidean control point of a surface node.
bool node_point(const ks_surface *srf, const ks_snode *n, double *P)
{
    // Null nodes fail here, which lets the caller pass the neighbours of node0 without testing
    // them first.
    if (!n || !n->Pw)
        return false;
    const bool rat = srf->ratu || srf->ratv;
    const double w = rat ? n->Pw[3] : 1.0;
    if (!(w != 0.0) || !std::isfinite(w))
        return false;
    for (int i = 0; i < 3; ++i)
        P[i] = n->Pw[i] / w;
    return true;
}

// The three denominators of one form (f0 + g x at x0, the middle, x1),
// negated together when the first is negative; usable when all three are
// then positive, with the smallest as measure.
struct Form {
    double d[3];
    bool usable;
    double measure;
};

// The function is linear, so positive values at both ends leave no zero between them. With f = -3,
// g = 1 on [0, 2] the values -3, -2, -1 become 3, 2, 1 and the measure is 1; with f = -1, g = 2 on
// [0, 1] they become 1, 0, -1, a pole inside, and the form is not usable.
Form form_of(double f, double g, double x0, double x1)
{
    Form F;
    F.d[0] = f + g * x0;
    F.d[1] = f + g * 0.5 * (x0 + x1);
    F.d[2] = f + g * x1;
    if (F.d[0] < 0.0)
        for (double &x : F.d)
            x = -x;
    F.usable = F.d[0] > 0.0 && F.d[1] > 0.0 && F.d[2] > 0.0;
    F.measure = std::fmin(F.d[0], std::fmin(F.d[1], F.d[2]));
    return F;
}

} // namespace

ks_curve *ks_pcrv_lin_plnq_st(ks_surface *srf, const double *A, const double *B, double t0, double t1,
                              const double *uvA, const double *uvB, bool *refused)
{
    *refused = false;
    if (!srf || !A || !B || !uvA || !uvB || srf->dim != 3 || !srf->node0 || !srf->noden || !srf->node0->u ||
        !srf->node0->v || !srf->noden->u || !srf->noden->v)
        return nullptr;
    for (int i = 0; i < 3; ++i)
        if (!std::isfinite(A[i]) || !std::isfinite(B[i]))
            return nullptr;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !std::isfinite(uvA[0]) || !std::isfinite(uvA[1]) ||
        !std::isfinite(uvB[0]) || !std::isfinite(uvB[1]))
        return nullptr;
    const ks_snode *n00 = srf->node0;
    const ks_snode *n10 = n00->unext, *n01 = n00->vnext;
    const ks_snode *n11 = n10 ? n10->vnext : nullptr;
    double P00[3], P10[3], P01[3], P11[3];
    if (!node_point(srf, n00, P00) || !node_point(srf, n10, P10) || !node_point(srf, n01, P01) ||
        !node_point(srf, n11, P11))
        return nullptr;
    const double umin = *srf->node0->u, vmin = *srf->node0->v;
    const double umax = *srf->noden->u, vmax = *srf->noden->v;
    const double du = umax - umin, dv = vmax - vmin;
    if (!(du > 0.0) || !(dv > 0.0))
        return nullptr;
    double a[3], b[3], c[3];
    for (int i = 0; i < 3; ++i) {
        a[i] = P10[i] - P00[i];
        b[i] = P01[i] - P00[i];
        // The twist term: zero when the four corners form a parallelogram, and then the equation
        // has no s t product.
        c[i] = P11[i] - P01[i] - P10[i] + P00[i];
    }
    double Pc[3], N[3];
    if (ks_eval_srf_0_n(0.5 * (umin + umax), 0.5 * (vmin + vmax), srf, Pc, N) != 0)
        return nullptr;
    const double AB[3] = {A[0] - B[0], A[1] - B[1], A[2] - B[2]};
    // m lies in the patch's plane at right angles to AB, so a point X of the plane is on the line
    // exactly when (X - A) . m = 0. Dotting the patch formula with m gives al, be, ga and de.
    const double m[3] = {N[1] * AB[2] - N[2] * AB[1], N[2] * AB[0] - N[0] * AB[2], N[0] * AB[1] - N[1] * AB[0]};
    const double AP[3] = {A[0] - P00[0], A[1] - P00[1], A[2] - P00[2]};
    const double al = dot3(a, m), be = dot3(b, m), ga = dot3(c, m), de = dot3(AP, m);
    const double s0 = (uvA[0] - umin) / du, tt0 = (uvA[1] - vmin) / dv;
    const double s1 = (uvB[0] - umin) / du, tt1 = (uvB[1] - vmin) / dv;
    const Form Ft = form_of(be, ga, s0, s1); // t(s): D = beta + gamma s
    const Form Fs = form_of(al, ga, tt0, tt1); // s(t): E = alpha + gamma t
    ks_spline *bs = nullptr;
    const double pt0 = t0, pt1 = t1;
    if (!Ft.usable && !Fs.usable) {
        // The equation times ga reads (ga s + be)(ga t + al) = de ga + al be. When the right side
        // vanishes, the hyperbola falls apart into two lines of constant s or t, so a straight uv
        // line is the answer; otherwise no curve is made.
        if (!(std::fabs(de * ga + al * be) < KS_tol_machsqrt && std::fabs(ga) > KS_tol_dist))
            return nullptr;
        bs = ks_bs_line_t2pt(t0, t1, uvA, uvB, 2);
        if (!bs) {
            *refused = true;
            return nullptr;
        }
    } else {
        // The form whose smallest denominator is larger stays further from its pole; a tie goes to
        // t(s).
        const bool use_t = Ft.usable && (!Fs.usable || Ft.measure >= Fs.measure);
        double M[2], wm, wend;
        bool end_at_B;
        if (use_t) {
            const double Dm = Ft.d[1];
            // The absolute value undoes the sign change form_of may have made in Dm. With be = 1,
            // ga = 1, s0 = 0, s1 = 1, the denominators are 1, 1.5, 2 and M[0] lies 0.5 / 1.5 = 1/3
            // of the way across u.
            M[0] = umin + std::fabs(be * 0.5 * (s0 + s1) + ga * s0 * s1) * du / Dm;
            M[1] = vmin + std::fabs(de - al * 0.5 * (s0 + s1)) * dv / Dm;
            wm = Dm / Ft.d[0];
            wend = Ft.d[2] / Ft.d[0];
            end_at_B = s0 < s1;
        } else {
            const double Em = Fs.d[1];
            M[0] = umin + std::fabs(de - be * 0.5 * (tt0 + tt1)) * du / Em;
            M[1] = vmin + std::fabs(al * 0.5 * (tt0 + tt1) + ga * tt0 * tt1) * dv / Em;
            wm = Em / Fs.d[0];
            wend = Fs.d[2] / Fs.d[0];
            end_at_B = tt0 < tt1;
        }
        if (!std::isfinite(M[0]) || !std::isfinite(M[1]) || !std::isfinite(wm) || !std::isfinite(wend))
            return nullptr;
        bs = ks_bs_conic_w1(uvA, M, uvB, wm, &pt0, &pt1, 2, 2);
        if (!bs) {
            *refused = true;
            return nullptr;
        }
        ks_cnode *c0 = bs->node0, *c2 = c0->next->next;
        (end_at_B ? c2 : c0)->Pw[2] = wend;
        // The 3-D midpoint goes to the middle parameter.
        double Q[3] = {0.5 * (A[0] + B[0]), 0.5 * (A[1] + B[1]), 0.5 * (A[2] + B[2])};
        double u = 0.0, v = 0.0;
        if (ks_pnt_on_plq(srf, Q, &u, &v, KS_tol_dist) == 0) {
            ks_db_bs(&bs);
            return nullptr;
        }
        const double den = use_t ? uvB[0] - uvA[0] : uvB[1] - uvA[1];
        // Only the coordinate that drives the chosen form is compared. Equal end values make den
        // zero and r non-finite, which the test below catches.
        const double r = use_t ? (u - uvA[0]) / den : (v - uvA[1]) / den;
        // The fractional linear change of ks_bs_s_to_t, done here so that a
        // refused allocation is seen.
        const double sp = t0 + r * (t1 - t0), tp = 0.5 * (t0 + t1);
        // As tp is the middle, x reduces to r / (1 - r): r = 1/3 gives 0.5, and r = 1/2 gives 1.
        const double x = (sp - t0) * (t1 - tp) / ((t1 - sp) * (tp - t0));
        // An unusable r or x merely skips the change and the curve keeps its parameters; only a
        // zero answer from ks_bs_chv_fln counts as refused memory.
        if (std::isfinite(r) && std::isfinite(x) && x > 0.0 && ks_bs_chv_fln(bs, x) == 0) {
            ks_db_bs(&bs);
            *refused = true;
            return nullptr;
        }
    }
    ks_curve *crv = ks_crv_bs(bs);
    if (!crv) {
        // Without a curve to hold it the spline is still owned here.
        ks_db_bs(&bs);
        *refused = true;
    }
    return crv;
}

extern "C" {

ks_curve *ks_pcrv_lin_plnq(ks_surface *srf, const double *A, const double *B, double t0, double t1,
                           const double *uvA, const double *uvB)
{
    bool refused = false;
    return ks_pcrv_lin_plnq_st(srf, A, B, t0, t1, uvA, uvB, &refused);
}
}
