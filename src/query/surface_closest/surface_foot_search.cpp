// Local foot searches on surfaces: the Newton foot iteration from a start
// inside a parameter box, the signed distance along the normal, the foot
// error of a parameter pair, the foot of a point on a curve lying in a
// surface, and the search of a surface list for a true perpendicular foot.
#include "query/surface_closest/surface_closest_point.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/roots.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/eval_records.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/spline/spline_record.h"
#include "query/surface_closest/surface_foot.h"

namespace {

bool finite3(const double *x)
{
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

ks_ob *as_ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// The surface point at (u, v): bi-power surfaces through their own
// evaluator, others located and evaluated.
bool surface_point(ks_surface *srf, double u, double v, double *S)
{
    // No status is taken from this evaluator, so S is filled with NaN first and a point that was
    // not written shows up in finite3.
    if (srf->stype == KS_POWER || srf->stype == KS_POWER01) {
        ks_spoint cell{nullptr, nullptr, nullptr, nullptr, S};
        S[0] = S[1] = S[2] = NAN;
        ks_eval_bipow(u, v, 0, 0, srf, &cell);
        return finite3(S);
    }
    return ks_eval_srf_0(u, v, srf, S) >= 0 && finite3(S);
}

// X = S(c(t)) with its first two derivatives.
bool curve_on_surface(double t, ks_spline *c, ks_surface *srf, double *X, double *X1, double *X2)
{
    double *out[3] = {X, X1, X2};
    return ks_eval_bs_srf(t, as_ob(c), srf, X2 ? 2 : 1, 0, out) >= 0 && finite3(X) &&
           finite3(X1) && (!X2 || finite3(X2));
}

// Carried through the root finder's void pointer to foot_function; it borrows its pointers, which
// must outlive the search.
struct FootData {
    ks_spline *c;
    ks_surface *srf;
    const double *P;
};

// (P - X).X' / |X'|: zero at a foot of P on the curve.
double foot_function(double t, void *data)
{
    const auto *d = static_cast<const FootData *>(data);
    double X[3], X1[3];
    if (!curve_on_surface(t, d->c, d->srf, X, X1, nullptr))
        return 0.0;
    const double D[3] = {d->P[0] - X[0], d->P[1] - X[1], d->P[2] - X[2]};
    // Dividing by |X'| turns f into a length, the part of P - X along the tangent, without moving
    // its zeros. With P - X = (3, 4, 0) and X' = (2, 0, 0), f is 6 and the result 3.
    const double len = std::sqrt(dot3(X1, X1));
    const double f = dot3(D, X1);
    return len > 0.0 ? f / len : f;
}

} // namespace

extern "C" {

// Wraps the caller's start and box in a record on the stack and runs ks_d_pt_srf_it on it.
// Rejected arguments leave the outputs alone; after that *u, *v and F are written even when the
// answer is 0, and then hold the last iterate.
int ks_cls_pt_srf_pbox(ks_surface *srf, const double *P, double *u, double *v,
                       const double boxmin[2], const double boxmax[2], double F[3], double tol)
{
    if (!srf || !P || !u || !v || !boxmin || !boxmax || !F || srf->dim != 3 || !finite3(P) ||
        !std::isfinite(*u) || !std::isfinite(*v) || std::isnan(tol))
        return 0;
    double uv[2] = {*u, *v};
    double S[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0}, N[3] = {0, 0, 0};
    ks_spoint c0, c1, c2;
    ks_set_sp1(&c0, &c1, &c2, S, Su, Sv);
    double lo[2] = {boxmin[0], boxmin[1]}, hi[2] = {boxmax[0], boxmax[1]};
    ks_mmbox box{lo, hi};
    ks_srfd sd;
    ks_set_srfdat(srf, uv, S, Su, Sv, N, &c0, &box, &sd);
    double Q[3];
    const int passes = ks_d_pt_srf_it(P, &sd, Q, tol);
    *u = uv[0];
    *v = uv[1];
    // F is the surface point at the final parameters (the iteration's own Q
    // is P projected onto a tangent plane, never farther from P than the
    // surface point, which would let a refinement look closer than it is).
    if (passes > 0 && finite3(S)) {
        F[0] = S[0];
        F[1] = S[1];
        F[2] = S[2];
    } else if (!surface_point(srf, uv[0], uv[1], F)) {
        F[0] = Q[0];
        F[1] = Q[1];
        F[2] = Q[2];
    }
    return passes > 0 ? 1 : 0;
}

int ks_cls_pt_srf_uv(ks_surface *srf, const double *P, double *u, double *v, double F[3],
                     double tol)
{
    if (!srf)
        return 0;
    double dom[4];
    if (ks_domain(as_ob(srf), dom) != 0)
        return 0;
    // ks_domain puts both lower bounds first: u in [0, 1] and v in [2, 5] arrive as (0, 2, 1, 5),
    // giving corners (0, 2) and (1, 5).
    const double lo[2] = {dom[0], dom[1]}, hi[2] = {dom[2], dom[3]};
    return ks_cls_pt_srf_pbox(srf, P, u, v, lo, hi, F, tol);
}

// Signed distance along the normal at the foot. As 0.0 is also a valid distance, *flag has to be
// read: 1 means no foot, 2 no usable normal, and 3 that the evaluator answered 1, with the
// distance still returned.
double ks_dm_pt_srf_uv(ks_surface *srf, const double *P, double F[3], double *u, double *v,
                       double tol, int *flag)
{
    int local = 0;
    int *fl = flag ? flag : &local;
    *fl = 0;
    if (!ks_cls_pt_srf_uv(srf, P, u, v, F, tol)) {
        *fl = 1;
        return 0.0;
    }
    double N[3];
    // F is written again together with N, so both come from one evaluation at the final
    // parameters.
    const int r = ks_eval_srf_0_n(*u, *v, srf, F, N);
    if (r != 0 && r != 1) {
        *fl = 2;
        return 0.0;
    }
    if (r == 1)
        *fl = 3;
    return (P[0] - F[0]) * N[0] + (P[1] - F[1]) * N[1] + (P[2] - F[2]) * N[2];
}

double ks_pt_to_srf_error(const double *P, ks_surface *srf, const double uv[2], double S[3],
                          double N[3])
{
    if (!P || !srf || !uv || srf->dim != 3)
        return NAN;
    double Sl[3] = {0, 0, 0}, Nl[3] = {0, 0, 0};
    const int r = ks_eval2_0normal(uv[0], uv[1], as_ob(srf), 0, Sl, Nl);
    if (r < 0 && ks_eval2_0(uv[0], uv[1], as_ob(srf), Sl) < 0)
        return NAN;
    if (S)
        for (int i = 0; i < 3; ++i)
            S[i] = Sl[i];
    if (N)
        for (int i = 0; i < 3; ++i)
            N[i] = Nl[i];
    const double D[3] = {P[0] - Sl[0], P[1] - Sl[1], P[2] - Sl[2]};
    // |D x N| is the part of D lying in the tangent plane, which vanishes at a foot however far
    // away P is. With D = (3, 0, 4) and N = (0, 0, 1) it is 3; without a normal the full distance
    // 5 is returned instead.
    if (r == 0) {
        double C[3];
        ks_V_AxB(D, Nl, C);
        return std::sqrt(dot3(C, C));
    }
    return std::sqrt(dot3(D, D));
}

// Looks for a zero of (P - X).X' from *t by damped Newton steps until both signs have been seen,
// then hands the bracket to ks_zeroin2. Answers 0 for a foot, 1 when the search is held at an end
// of the curve's domain and -1 on failure, with *t and Q then unchanged.
int ks_dext_pt_cos_t(ks_spline *pcrv, ks_surface *srf, const double *P, double tol, double *t,
                     double Q[3])
{
    if (!pcrv || !srf || !P || !t || !Q || srf->dim != 3 || !finite3(P) ||
        !std::isfinite(tol) || !std::isfinite(*t))
        return -1;
    double dom[4];
    if (ks_domain(as_ob(pcrv), dom) != 0 || !std::isfinite(dom[0]) || !std::isfinite(dom[1]))
        return -1;
    const double ta = dom[0], tb = dom[1];
    double x = *t < ta ? ta : (*t > tb ? tb : *t);
    // Step factor, doubled after each pass: 1/16, 1/8 and so on, a full Newton step on the fifth
    // pass and 16 on the ninth. Small early steps stay near the start, and later ones reach out
    // for a sign change.
    double s = 1.0 / 16.0;
    bool have_p = false, have_n = false;
    double tp = 0.0, gp = 0.0, tn = 0.0, gn = 0.0;
    int result = -1;
    bool decided = false;
    FootData fd{pcrv, srf, P};
    for (int pass = 1; pass <= 9 && !decided; ++pass) {
        double X[3], X1[3], X2[3];
        if (!curve_on_surface(x, pcrv, srf, X, X1, X2))
            return -1;
        const double D[3] = {P[0] - X[0], P[1] - X[1], P[2] - X[2]};
        const double f = dot3(D, X1);
        // Derivative of f by t, since the derivative of P - X is -X'.
        const double fd1 = dot3(D, X2) - dot3(X1, X1);
        const double len = std::sqrt(dot3(X1, X1));
        const double g = len > 0.0 ? f / len : f;
        // f is minus half the slope of the squared distance, so f > 0 means P gets nearer as t
        // grows. The first parameter of each sign is kept; f = 0 on the first pass fills both, and
        // x is then the answer.
        if (f >= 0.0 && !have_p) {
            have_p = true;
            tp = x;
            gp = g;
        }
        if (f <= 0.0 && !have_n) {
            have_n = true;
            tn = x;
            gn = g;
        }
        if (have_p && have_n) {
            // The root is bracketed.
            if (tp == tn)
                x = tn;
            else if (tp < tn)
                x = ks_zeroin2(tp, tn, gp, gn, tol, foot_function, &fd);
            else
                x = ks_zeroin2(tn, tp, gn, gp, tol, foot_function, &fd);
            result = 0;
            decided = true;
            break;
        }
        if (fd1 != 0.0) {
            const double step = -s * f / fd1;
            double t1 = x + step;
            t1 = t1 < ta ? ta : (t1 > tb ? tb : t1);
            if (t1 != x) {
                x = t1;
            } else {
                // The clamp cancelled a step that pointed out of the domain, so the end itself is
                // the answer.
                if ((x == ta && step < 0.0) || (x == tb && step > 0.0))
                    result = 1; // held at the end
                else
                    result = tol > std::sqrt(fd1) * (-f / fd1) ? 0 : -1;
                decided = true;
                break;
            }
        }
        s *= 2.0;
    }
    // Nine passes without a bracket or a standstill count as failure.
    if (!decided || result < 0 || !std::isfinite(x))
        return -1;
    double X[3], X1[3];
    if (!curve_on_surface(x, pcrv, srf, X, X1, nullptr))
        return -1;
    Q[0] = X[0];
    Q[1] = X[1];
    Q[2] = X[2];
    *t = x;
    return result;
}

// Returns the first surface in list order that has a perpendicular foot, which need not be the
// nearest one. Q and N are written on a hit and otherwise left alone.
int ks_cls_pnt_srfl(const double *P, ks_srfs_list *list, double Q[3], double N[3], double tol)
{
    if (!P || !list || !Q || !N || !finite3(P) || list->n <= 0)
        return 0;
    int seen = 0;
    // Skipped entries count towards n too, because continue still runs the increment.
    for (ks_srfs *c = list->srfs0; c && seen < list->n; c = c->next, ++seen) {
        ks_surface *srf = c->srf;
        if (!srf || srf->dim != 3)
            continue;
        int err = 0;
        double uv[2] = {0.0, 0.0};
        if (!ks_cls_pt_srf(srf, P, uv, &err) || err)
            continue;
        double F[3], Nf[3];
        const int r = ks_eval_srf_0_n(uv[0], uv[1], srf, F, Nf);
        if (r < 0)
            continue;
        const double D[3] = {P[0] - F[0], P[1] - F[1], P[2] - F[2]};
        double Du[3];
        // P closer to F than KS_tol_dist gives no usable direction and is accepted as lying on the
        // surface.
        bool hit = !ks_V_unit_eps(D, Du, 3, KS_tol_dist);
        if (!hit) {
            // Both signs are tried because P may lie on either side. The difference of two unit
            // vectors is about their angle in radians, so tol acts as an angle here: a tilt of
            // 0.01 gives a length of about 0.01. A closest point on a surface edge usually fails
            // this test.
            const double a[3] = {Nf[0] - Du[0], Nf[1] - Du[1], Nf[2] - Du[2]};
            const double b[3] = {Nf[0] + Du[0], Nf[1] + Du[1], Nf[2] + Du[2]};
            hit = std::sqrt(dot3(a, a)) <= tol || std::sqrt(dot3(b, b)) <= tol;
        }
        if (hit) {
            for (int i = 0; i < 3; ++i) {
                Q[i] = F[i];
                N[i] = Nf[i];
            }
            return 1;
        }
    }
    return 0;
}

} // extern "C"
