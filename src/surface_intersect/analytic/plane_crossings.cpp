// Plane crossings of curves on surfaces and of two surfaces.
#include "surface_intersect/analytic/plane_crossings.h"

#include <cmath>
#include <utility>

#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "numerics/roots.h"
#include "numerics/scalar.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/point/box.h"
#include "query/surface_closest/surface_foot.h"

namespace {

constexpr int kMaxSteps = 16;      // curve iterations: more steps than this fail
constexpr int kBracketAfter = 5;   // sign changes bracket only after this many steps
constexpr int kMaxIterations = 17; // surface/surface/plane iterations

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

bool power_type(const ks_surface *s)
{
    return s->stype == KS_POWER || s->stype == KS_POWER01;
}

// S, Su, Sv of srf at (u, v): bi-power surfaces on their current bispan,
// others through the general evaluator.  False when it cannot evaluate.
bool eval_srf1(ks_surface *srf, double u, double v, double *S, double *Su, double *Sv)
{
    ks_spoint c00, c10, c01;
    ks_spoint *grid = ks_set_sp1(&c00, &c10, &c01, S, Su, Sv);
    if (power_type(srf)) {
        // The kernel writes nothing when it cannot evaluate.
        S[0] = S[1] = S[2] = NAN;
        ks_eval_bipow(u, v, 1, 1, srf, grid);
        return std::isfinite(S[0]) && std::isfinite(S[1]) && std::isfinite(S[2]);
    }
    return ks_eval_srf(u, v, 1, 1, srf, grid) >= 0;
}

bool surface_ok(const ks_surface *srf)
{
    return srf && srf->dim == 3 && srf->node0 && srf->noden;
}

bool spline_ok(const ks_spline *bs)
{
    return bs && bs->dim == 2 && bs->node0 && bs->noden && bs->node0->t && bs->noden->t;
}

// One evaluation of the curve and its image: parameter-space point and
// derivative, surface point, residual (P - S) . N and its derivative.
struct Pass {
    double uv[2], duv[2];
    double S[3], Su[3], Sv[3];
    double r, dr;
};

// The residual of the curve (or spline) ob at t.
struct Problem {
    ks_surface *srf;
    ks_ob *ob;
    const double *P, *N;
    bool spline; // a single spline rather than a curve

    bool eval(double t, Pass &p) const
    {
        if ((spline ? ks_eval_bs_1(t, ob, p.uv, p.duv) : ks_eval_crv_1(t, ob, p.uv, p.duv)) < 0)
            return false;
        if (!eval_srf1(srf, p.uv[0], p.uv[1], p.S, p.Su, p.Sv))
            return false;
        double D[3];
        for (int i = 0; i < 3; ++i)
            D[i] = p.duv[0] * p.Su[i] + p.duv[1] * p.Sv[i];
        p.r = ks_v_difdot(P, p.S, N, 3);
        p.dr = dot3(D, N);
        return true;
    }
    // eval with a usable residual: a plane or point that is not finite
    // gives none.
    bool step(double t, Pass &p) const
    {
        return eval(t, p) && std::isfinite(p.r) && std::isfinite(p.dr);
    }
};

double residual_cb(double t, void *data)
{
    const Problem *pb = static_cast<const Problem *>(data);
    Pass p;
    if (!pb->step(t, p))
        return NAN;
    return p.r;
}

bool sign_change(double r0, double r1)
{
    return (r0 < 0.0 && r1 > 0.0) || (r0 > 0.0 && r1 < 0.0);
}

} // namespace

int ks_x_pecrv_pln_it(ks_surface *srf, ks_curve *pcrv, double *t, const double *P,
                      const double *N, double *uv, double *X, double tol)
{
    if (!surface_ok(srf) || !pcrv || pcrv->dim != 2 || !pcrv->bs0 || !spline_ok(pcrv->bs0) ||
        !spline_ok(pcrv->bs0->prev) || !t || !P || !N || !uv || !X)
        return 0;
    const double t0 = *pcrv->bs0->node0->t;
    const double t1 = *pcrv->bs0->prev->noden->t;
    Problem pb{srf, reinterpret_cast<ks_ob *>(pcrv), P, N, false};

    double g = *t;
    double g_prev = g, r_prev = 0.0;
    bool left_once = false;
    int steps = 0;
    int result = 0;
    for (;;) {
        // Late in the iteration each domain end is tried once.
        if (steps == 14)
            g = t1;
        else if (steps == 15)
            g = t0;
        Pass p;
        if (!pb.step(g, p) || std::fabs(p.dr) < KS_tol_machsqrt)
            break;
        double g_new = g + p.r / p.dr;
        ++steps;
        bool done = false;
        if (std::fabs(p.r) < tol) {
            done = true;
            g_new = ks_fn_rlimit(g_new, t0, t1);
        } else if (g_new < t0 || g_new > t1) {
            const bool below = g_new < t0;
            const double near_end = below ? t0 : t1, far_end = below ? t1 : t0;
            const bool inside = below ? g > t0 : g < t1;
            if (inside) {
                g_new = near_end;
            } else if (left_once || ks_get_form_crv(pcrv) == 0) {
                g = near_end;
                break;
            } else {
                g_new = far_end;
                left_once = true;
            }
        }
        if (!done && steps > kBracketAfter && sign_change(r_prev, p.r)) {
            double a = g_prev, b = g, fa = r_prev, fb = p.r;
            if (a > b) {
                std::swap(a, b);
                std::swap(fa, fb);
            }
            g_new = ks_zeroin2(a, b, fa, fb, tol, residual_cb, &pb);
            done = true;
        }
        g_prev = g;
        r_prev = p.r;
        g = g_new;
        if (done) {
            result = steps;
            break;
        }
        if (steps > kMaxSteps)
            break;
    }
    *t = g;
    Pass p;
    if (pb.eval(g, p)) {
        uv[0] = p.uv[0];
        uv[1] = p.uv[1];
        for (int i = 0; i < 3; ++i)
            X[i] = p.S[i];
    } else {
        // Beyond evaluation the last iterate is all there is to report.
        uv[0] = uv[1] = NAN;
        X[0] = X[1] = X[2] = NAN;
        result = 0;
    }
    return result;
}

int ks_x_pebs_pln_it(ks_surface *srf, ks_spline *pbs, double *t, const double *P,
                     const double *N, double *uv, double *X, double tol)
{
    if (!surface_ok(srf) || !spline_ok(pbs) || !t || !P || !N || !uv || !X)
        return 0;
    const double t0 = *pbs->node0->t;
    const double t1 = *pbs->noden->t;
    Problem pb{srf, reinterpret_cast<ks_ob *>(pbs), P, N, true};

    double g = *t;
    double g_prev = g, r_prev = 0.0;
    int steps = 0;
    for (;;) {
        if (steps == 14)
            g = t1;
        else if (steps == 15)
            g = t0;
        Pass p;
        if (!pb.step(g, p) || std::fabs(p.dr) < KS_tol_machsqrt)
            return 0;
        double g_new = g + p.r / p.dr;
        ++steps;
        bool done = std::fabs(p.r) < tol;
        if (g_new < t0)
            g_new = (g <= t0 && !done) ? t1 : t0;
        else if (g_new > t1)
            g_new = (g >= t1 && !done) ? t0 : t1;
        if (!done && steps > kBracketAfter && sign_change(r_prev, p.r)) {
            g_new = ks_zeroin2(g_prev, g, r_prev, p.r, tol, residual_cb, &pb);
            done = true;
        }
        g_prev = g;
        r_prev = p.r;
        g = g_new;
        if (done)
            break;
        if (steps > kMaxSteps)
            return 0;
    }
    Pass p;
    if (!pb.eval(g, p))
        return 0;
    *t = g;
    uv[0] = p.uv[0];
    uv[1] = p.uv[1];
    for (int i = 0; i < 3; ++i)
        X[i] = p.S[i];
    return steps;
}

int ks_x_sspl_it(ks_srfd *sdA, ks_srfd *sdB, const double *P, const double *N, double *X,
                 double tol)
{
    ks_srfd *sd[2] = {sdA, sdB};
    for (ks_srfd *d : sd)
        if (!d || !surface_ok(d->srf) || !d->uv || !d->P || !d->Su || !d->Sv)
            return 0;
    if (!P || !N || !X)
        return 0;
    const double tol2 = tol * tol;
    for (int it = 1; it <= kMaxIterations; ++it) {
        double n[2][3];
        for (int k = 0; k < 2; ++k) {
            ks_srfd *d = sd[k];
            if (!eval_srf1(d->srf, d->uv[0], d->uv[1], d->P, d->Su, d->Sv))
                return 0;
            double c[3];
            ks_V_AxB(d->Su, d->Sv, c);
            if (!ks_V_unit_eps(c, n[k], 3, KS_tol_mach10))
                return 0;
            if (d->N)
                ks_V_copy(n[k], d->N, 3);
        }
        const double *SA = sdA->P, *SB = sdB->P;
        const double *nA = n[0], *nB = n[1];
        // The line common to the two tangent planes: direction tv, reached
        // from SA along b inside A's tangent plane.  Normals too close to
        // parallel for a direction are parallel tangent planes.
        double c[3], tv[3], b[3];
        ks_V_AxB(nB, nA, c);
        if (!ks_V_unit_eps(c, tv, 3, KS_tol_mach10))
            return -1;
        ks_V_AxB(tv, nA, c);
        if (!ks_V_unit_eps(c, b, 3, KS_tol_mach10))
            return 0;
        const double h = dot3(b, nB);
        if (std::fabs(h) < KS_tol_machsqrt)
            return -1;
        double O[3];
        ks_V_ApbB(SA, ks_v_difdot(SB, SA, nB, 3) / h, b, O, 3);
        const double tn = dot3(tv, N);
        if (std::fabs(tn) < KS_tol_machsqrt)
            return -2;
        ks_V_ApbB(O, ks_v_difdot(P, O, N, 3) / tn, tv, X, 3);

        double duv[2][2];
        for (int k = 0; k < 2; ++k)
            if (!ks_tanpl_duv(X, sd[k]->P, sd[k]->Su, sd[k]->Sv, duv[k]))
                return -3;
        // Convergence is judged on the points of this iteration's start.
        const bool converged = ks_v_dist2(X, SA, 3) <= tol2 && ks_v_dist2(X, SB, 3) <= tol2;
        for (int k = 0; k < 2; ++k)
            ks_set_duv(sd[k]->uv, duv[k], static_cast<const ks_mmbox *>(sd[k]->aux),
                       sd[k]->srf);
        if (converged)
            return it;
    }
    return 0;
}
