/*
 * Newton searches for the parameters at which the line from a point to a spline or surface is
 * normal or tangent to it, or at which one line touches two splines. Most searches are a pair of
 * callbacks driven by a shared iteration routine: the measure or merit callback evaluates the
 * geometry, rates the present parameters and leaves the Newton data in a struct on the entry
 * function's stack, and the step callback turns that into new parameters. A step is therefore only
 * meaningful after a measure at the same parameters. The surface search with a parameter window
 * runs its own loop instead and also delivers a normal and a residual. Entry functions check their
 * arguments first and answer -1 for those they refuse.
 */
#include "query/iterations/foot_iteration.h"

#include <cmath>

#include "curve/analysis/parameter_iteration.h"
#include "eval/curve_eval.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/linear_solvers.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/spline/spline_class.h"
#include "query/iterations/generic_iteration.h"
#include "query/iterations/spline_pair_iteration_internal.h"

namespace {

double dot(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += a[i] * b[i];
    return s;
}

// The output must not overlap a or b, because c[0] is stored before a[0] and b[0] are read.
void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite_all(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// A NaN t fails both comparisons and comes back as NaN.
double clamp(double t, double lo, double hi)
{
    return t < lo ? lo : (t > hi ? hi : t);
}

// ---------------------------------------------------------------- normal foot on a spline

struct NrmBsData {
    int dim;
    const double *P;
    double tol;
    double f;   // (P - c).c'
    double d1;  // c'.c'
    double dd;  // |P - c|^2
    double dc2; // (P - c).c''
};

// The measure is the squared cosine of the angle between P - c and the tangent, divided by tol, so
// it equals 1 when the squared cosine equals tol. It also stores the products that nrm_bs_step
// needs. A vanishing or NaN tangent is an error, since no angle exists there.
double nrm_bs_measure(ks_spline *bs, double t, void *vd, int *err)
{
    NrmBsData *d = static_cast<NrmBsData *>(vd);
    double c[KS_BS_MAX_DIM], c1[KS_BS_MAX_DIM], c2[KS_BS_MAX_DIM], D[KS_BS_MAX_DIM];
    if (ks_eval_span_2(t, bs, c, c1, c2) != 0) {
        *err = 1;
        return 0.0;
    }
    for (int i = 0; i < d->dim; ++i)
        D[i] = d->P[i] - c[i];
    d->f = dot(D, c1, d->dim);
    d->d1 = dot(c1, c1, d->dim);
    d->dd = dot(D, D, d->dim);
    d->dc2 = dot(D, c2, d->dim);
    if (!(d->d1 > 0.0)) {
        *err = 1;
        return 0.0;
    }
    const double den = d->d1 * d->dd * d->tol;
    if (!(den > 0.0))
        return 0.0; // P lies on the curve
    return d->f * d->f / den;
}

// Newton on f(t) = (P - c).c', whose derivative is (P - c).c'' - c'.c', hence the denominator d1 -
// dc2 and the plus sign. For the line c = (t, 0) and P = (3, 4) at t = 0, f = 3, d1 = 1 and dc2 =
// 0, so the step lands on t = 3 at once. A zero denominator leaves t where it is and reports an
// error.
double nrm_bs_step(ks_spline *, double t, void *vd, int *err)
{
    const NrmBsData *d = static_cast<const NrmBsData *>(vd);
    const double den = d->d1 - d->dc2;
    if (den == 0.0) {
        *err = 1;
        return t;
    }
    return t + d->f / den;
}

// --------------------------------------------------------------- tangent foot on a spline

struct TanBsData {
    int dim;
    const double *P;
    const double *V;
    double tol;
    // Set by tan_bs_measure and handed out unchanged by tan_bs_step.
    double t_next;
};

// Position and first two derivatives as 3-D vectors (third coordinates 0 for
// a 2-D spline) on the cursor span.
bool eval3_span(ks_spline *bs, double t, double *c, double *c1, double *c2)
{
    double a[3] = {0.0, 0.0, 0.0}, b[3] = {0.0, 0.0, 0.0}, e[3] = {0.0, 0.0, 0.0};
    if (ks_eval_span_2(t, bs, a, b, e) != 0)
        return false;
    for (int i = 0; i < 3; ++i) {
        c[i] = i < bs->dim ? a[i] : 0.0;
        c1[i] = i < bs->dim ? b[i] : 0.0;
        c2[i] = i < bs->dim ? e[i] : 0.0;
    }
    // A NaN or infinite component counts as a failed evaluation, even when the evaluator itself
    // reported success.
    return finite_all(c, 3) && finite_all(c1, 3) && finite_all(c2, 3);
}

// The root sought is g = (P - c).(c' x V) = 0, where P - c lies in the plane of c' and V. In g'
// the term -c'.(c' x V) vanishes, which leaves (P - c).(c'' x V) = db, so the Newton step is t - g
// / db. It is worked out here because all its parts are at hand.
double tan_bs_measure(ks_spline *bs, double t, void *vd, int *err)
{
    TanBsData *d = static_cast<TanBsData *>(vd);
    double c[3], c1[3], c2[3], D[3], A[3], B[3];
    if (!eval3_span(bs, t, c, c1, c2)) {
        *err = 1;
        return 0.0;
    }
    for (int i = 0; i < 3; ++i)
        D[i] = d->P[i] - c[i];
    cross(c1, d->V, A);
    cross(c2, d->V, B);
    const double g = dot(D, A, 3);
    const double db = dot(D, B, 3);
    const double den = dot(A, A, 3) * dot(D, D, 3) * d->tol;
    // den is zero when P lies on the curve or c' is parallel to V, and db is zero where Newton has
    // no slope. Each of these ends in an error, unlike the normal foot, which accepts a P on the
    // curve with measure 0.
    if (db != 0.0 && den > 0.0) {
        d->t_next = t - g / db;
        return g * g / den;
    }
    *err = 1;
    return 0.0;
}

double tan_bs_step(ks_spline *, double, void *vd, int *)
{
    return static_cast<const TanBsData *>(vd)->t_next;
}

// ------------------------------------------------------ normal foot on a surface (engine)

struct NrmSrfData {
    const double *P;
    // Newton increments left by nrm_srf_merit for nrm_srf_step.
    double du, dv;
    double inv_tol;
};

// Solves a du + c dv = g and c du + b dv = h by Cramer's rule, where g and h are the products of D
// = P - S with Su and Sv, and a, b, c are their derivatives with the sign reversed.
void nrm_srf_merit(ks_gen_iter_rec *rec)
{
    NrmSrfData *d = static_cast<NrmSrfData *>(rec->data);
    // Kernel order for (2, 2): S, Su, Suu, Sv, Suv, Svv.  Pre-filled with NaN
    // so a patch the kernel could not evaluate shows as an error.
    double buf[6][3];
    double *out[6];
    for (int k = 0; k < 6; ++k) {
        for (int i = 0; i < 3; ++i)
            buf[k][i] = NAN;
        out[k] = buf[k];
    }
    ks_eval_bisp(rec->u[0], rec->v[0], 2, 2, rec->srf[0], out);
    for (int k = 0; k < 6; ++k)
        if (!finite_all(buf[k], 3)) {
            rec->err = 1;
            return;
        }
    const double *S = buf[0], *Su = buf[1], *Suu = buf[2], *Sv = buf[3], *Suv = buf[4],
                 *Svv = buf[5];
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = d->P[i] - S[i];
    const double uu = dot(Su, Su, 3), vv = dot(Sv, Sv, 3);
    const double a = uu - dot(D, Suu, 3);
    const double b = vv - dot(D, Svv, 3);
    const double c = dot(Su, Sv, 3) - dot(D, Suv, 3);
    const double det = a * b - c * c;
    // Besides a singular system, a vanishing Su or Sv is refused, because the merit divides by uu
    // and vv.
    if (det == 0.0 || !(uu > 0.0) || !(vv > 0.0)) {
        rec->err = 1;
        return;
    }
    const double g = dot(D, Su, 3), h = dot(D, Sv, 3);
    d->du = (g * b - h * c) / det;
    d->dv = (h * a - g * c) / det;
    // Sum of the squared cosines between D and the two tangents, scaled by the inverse tolerance.
    // KS_tol_dist2 keeps the quotient finite when P lies on the surface and D is zero.
    rec->merit = (h * h / vv + g * g / uu) * d->inv_tol / (KS_tol_dist2 + dot(D, D, 3));
}

void nrm_srf_step(ks_gen_iter_rec *rec)
{
    const NrmSrfData *d = static_cast<const NrmSrfData *>(rec->data);
    rec->u_new[0] = rec->u[0] + d->du;
    rec->v_new[0] = rec->v[0] + d->dv;
}

// --------------------------------------------------------- common tangent of two splines

struct TanBs2Data {
    int dim;
    const double *V;
    double inv_tol;
    // Caller's arrays for the two contact points, dim doubles each.
    double *c1;
    double *c2;
    double t1_new, t2_new;
};

// w x V in 3-D; in 2-D the perpendicular (y, -x), written as a 3-D vector.
void cross_v(const double *w, const double *V, int dim, double *out)
{
    // This equals w x (0, 0, 1), so a 2-D spline behaves as if V were the unit z axis, and V is
    // not read and may be null.
    if (dim == 2) {
        out[0] = w[1];
        out[1] = -w[0];
        out[2] = 0.0;
    } else {
        cross(w, V, out);
    }
}

// Two conditions are solved together: G = c1'.(c2' x V) = 0 makes the tangents parallel as seen
// along V, and F2 = c2'.(h x V) = 0 puts the chord h = c1 - c2 along the second tangent. The merit
// instead rates the chord against both tangents, through H and F2.
void tan_bs2_merit(ks_gen_iter_crv_rec *rec)
{
    TanBs2Data *d = static_cast<TanBs2Data *>(rec->data);
    double a[3] = {0.0, 0.0, 0.0}, a1[3] = {0.0, 0.0, 0.0}, a2[3] = {0.0, 0.0, 0.0};
    double b[3] = {0.0, 0.0, 0.0}, b1[3] = {0.0, 0.0, 0.0}, b2[3] = {0.0, 0.0, 0.0};
    const int dim = d->dim;
    if (ks_eval_span_2(rec->t_bs[0], rec->bs[0], a, a1, a2) != 0 ||
        ks_eval_span_2(rec->t_bs[1], rec->bs[1], b, b1, b2) != 0) {
        rec->err = 1;
        return;
    }
    // The contact points are stored before the solvability test, so they are overwritten even when
    // this evaluation ends in an error.
    for (int i = 0; i < dim; ++i) {
        d->c1[i] = a[i];
        d->c2[i] = b[i];
    }
    double h[3];
    for (int i = 0; i < 3; ++i)
        h[i] = a[i] - b[i];
    double X2d[3], X1d[3], Xh[3];
    cross_v(b1, d->V, dim, X2d); // c2' x V
    cross_v(a1, d->V, dim, X1d); // c1' x V
    cross_v(h, d->V, dim, Xh);   // h x V
    const double G = dot(a1, X2d, 3);
    const double F2 = dot(b1, Xh, 3);
    double dt[2];
    // Rows are the Newton equations for G and F2 with signs turned. G serves both as the first
    // right-hand side and as a coefficient in the second row, since dF2/dt1 = c2'.(c1' x V) = -G.
    const int solved = ks_slv_2x2(dt, -dot(a2, X2d, 3), dot(b2, X1d, 3), G, G, -dot(b2, Xh, 3), F2);
    const double n1 = dot(a1, a1, 3), n2 = dot(b1, b1, 3), nh = dot(h, h, 3);
    const double prod = n1 * n2 * nh;
    // The product is zero when a tangent vanishes or the two points coincide; the merit would then
    // divide by zero.
    if (!solved || !(prod > 0.0) || !std::isfinite(prod)) {
        rec->err = 1;
        return;
    }
    d->t1_new = rec->t_bs[0] + dt[0];
    d->t2_new = rec->t_bs[1] + dt[1];
    const double H = dot(a1, Xh, 3);
    rec->merit = (H * H / n1 + F2 * F2 / n2) / nh * d->inv_tol;
}

void tan_bs2_step(ks_gen_iter_crv_rec *rec)
{
    const TanBs2Data *d = static_cast<const TanBs2Data *>(rec->data);
    rec->t_bs_new[0] = d->t1_new;
    rec->t_bs_new[1] = d->t2_new;
}

bool dim_ok(const ks_spline *bs, int lo, int hi)
{
    return bs->dim >= lo && bs->dim <= hi;
}

} // namespace

int ks_pt_nrm_bs_it(ks_spline *bs, const double *P, double *t)
{
    if (!bs || !P || !t || !dim_ok(bs, 1, KS_BS_MAX_DIM) || !std::isfinite(*t) ||
        !finite_all(P, bs->dim))
        return -1;
    // The span cursor is saved and put back so that the caller finds the spline as it was,
    // whatever the outcome.
    ks_cnode *const entry = bs->node;
    NrmBsData d = {bs->dim, P, KS_tol_machsqrt, 0.0, 0.0, 0.0, 0.0};
    const int r = ks_bs_it(bs, t, nrm_bs_step, nrm_bs_measure, &d, 20, 2);
    bs->node = entry;
    return r;
}

int ks_pt_tan_bs_it(ks_spline *bs, const double *P, const double *V, double *t)
{
    // P and V need three finite components even for a 2-D spline, because the measure works in 3-D
    // throughout.
    if (!bs || !P || !V || !t || !dim_ok(bs, 2, 3) || !std::isfinite(*t) || !finite_all(P, 3) ||
        !finite_all(V, 3))
        return -1;
    TanBsData d = {bs->dim, P, V, KS_tol_machsqrt, *t};
    return ks_bs_it(bs, t, tan_bs_step, tan_bs_measure, &d, 15, 1);
}

// Newton on half the squared distance, with each iterate held inside the window, by default the
// whole domain. D is S - P here, the reverse of the callbacks above. For S = (u, v, 0) and P = (2,
// 3, 5) from (0, 0), the first step gives (2, 3), the next two steps are zero, and the fourth pass
// stops with ferr 0 and answer 0, if the window holds (2, 3).
int ks_pt_nrm_srf_it3(ks_surface *srf, const double *P, const double *uv0, const double *uvmin,
                      const double *uvmax, double *uv, double *F, double *N, double *ferr)
{
    if (!srf || !P || !uv0 || !uv || !N || !ferr || srf->dim != 3 || !srf->node0 ||
        !srf->noden || !finite_all(P, 3) || !finite_all(uv0, 2))
        return -1;
    const double lo[2] = {uvmin ? uvmin[0] : *srf->node0->u, uvmin ? uvmin[1] : *srf->node0->v};
    const double hi[2] = {uvmax ? uvmax[0] : *srf->noden->u, uvmax ? uvmax[1] : *srf->noden->v};
    if (!finite_all(lo, 2) || !finite_all(hi, 2))
        return -1;
    double Floc[3];
    double *S = F ? F : Floc;
    *ferr = 0.0;
    double s1 = 1.0, s0 = 1.0;
    // The start is copied before uv is written, so uv0 and uv may be the same array, as
    // ks_pt_nrm_srf_it2 passes them.
    double u = uv0[0], v = uv0[1];
    double Sprev[3] = {0.0, 0.0, 0.0};
    double Su[3], Sv[3], Suu[3], Suv[3], Svv[3], D[3];
    for (int step = 1;; ++step) {
        if (ks_eval_srf_2(u, v, srf, S, Su, Sv, Suu, Suv, Svv) < 0)
            return -1;
        for (int i = 0; i < 3; ++i)
            D[i] = S[i] - P[i];
        if (step >= 3) {
            double m[3];
            for (int i = 0; i < 3; ++i)
                m[i] = S[i] - Sprev[i];
            // A small move in space is not enough: while the last parameter step is under a
            // quarter of the one before, the iteration is still gaining quickly and goes on. With
            // s0 = 0.5, s1 = 0.1 continues and s1 = 0.2 may stop.
            if (dot(m, m, 3) <= KS_tol_dist2 && 4.0 * s1 >= s0)
                break;
        }
        const double a = dot(Su, Su, 3) + dot(D, Suu, 3);
        const double b = dot(Su, Sv, 3) + dot(D, Suv, 3);
        const double c = dot(Sv, Sv, 3) + dot(D, Svv, 3);
        const double gu = dot(Su, D, 3), gv = dot(Sv, D, 3);
        double nu = u, nv = v;
        double duv[2];
        if (ks_slv_2x2(duv, a, b, -gu, b, c, -gv)) {
            // The previous step was longer than the one before it, a sign of overshooting, so this
            // one is halved.
            if (s1 > s0) {
                duv[0] *= 0.5;
                duv[1] *= 0.5;
            }
            nu = clamp(u + duv[0], lo[0], hi[0]);
            nv = clamp(v + duv[1], lo[1], hi[1]);
        } else if (srf->poleu != 0 && a != 0.0) {
            // Near a collapsed u side Sv vanishes: only u can move.
            nu = clamp(u - gu / a, lo[0], hi[0]);
        } else if (srf->polev != 0 && c != 0.0) {
            // The mirror case of a collapsed v side: u is held and v alone takes a one-variable
            // Newton step.
            nv = clamp(v - gv / c, lo[1], hi[1]);
        } else {
            return 1;
        }
        for (int i = 0; i < 3; ++i)
            Sprev[i] = S[i];
        // Stored before the step limit is tested, so uv holds the latest iterate even when the
        // answer is -1.
        uv[0] = nu;
        uv[1] = nv;
        if (step >= 10)
            return -1;
        s0 = s1;
        s1 = std::fabs(nu - u) + std::fabs(nv - v);
        u = nu;
        v = nv;
    }
    cross(Su, Sv, N);
    const double len = std::sqrt(dot(N, N, 3));
    // Su x Sv is too short to give a reliable direction, as at a pole, so the evaluator supplies
    // the normal.
    if (len < KS_tol_dist) {
        double Q[3];
        if (ks_eval_srf_0_n(u, v, srf, Q, N) < 0)
            return 1;
    } else {
        for (int i = 0; i < 3; ++i)
            N[i] /= len;
    }
    double X[3];
    // With a unit N, |D x N| is the part of D lying across the normal, zero at a true foot. A foot
    // held at the window's edge can thus settle and still answer 1.
    cross(D, N, X);
    *ferr = std::sqrt(dot(X, X, 3));
    const double l1 = std::fabs(D[0]) + std::fabs(D[1]) + std::fabs(D[2]);
    // P on the surface counts as success whatever the direction of D, which means nothing at that
    // length.
    return (l1 < KS_tol_dist || *ferr < KS_tol_dist) ? 0 : 1;
}

// The parameters are written back for each result of the search, including failures, and F may be
// null.
int ks_pt_nrm_srf_it2(ks_surface *srf, const double *P, double *u, double *v, double *F)
{
    if (!u || !v)
        return -1;
    double uv[2] = {*u, *v};
    double N[3], ferr;
    const int r = ks_pt_nrm_srf_it3(srf, P, uv, nullptr, nullptr, uv, F, N, &ferr);
    *u = uv[0];
    *v = uv[1];
    return r;
}

int ks_pt_nrm_srf_it(ks_surface *srf, const double *P, double *u, double *v, double *F)
{
    if (!srf || !P || !u || !v || !F || srf->dim != 3 || !finite_all(P, 3) ||
        !std::isfinite(*u) || !std::isfinite(*v))
        return -1;
    NrmSrfData d = {P, 0.0, 0.0, 1.0 / KS_tol_machsqrt};
    ks_gen_iter_rec rec;
    rec.merit = 0.0;
    rec.err = 0;
    rec.n_bs = 0;
    rec.n_crv = 0;
    rec.n_srf = 1;
    rec.srf[0] = srf;
    // Wrapping from one end of the domain to the other only makes sense on
    // a closed or periodic direction; an open one holds the parameter.
    rec.u_wrap[0] = srf->formu > 0 ? 1 : 0;
    rec.v_wrap[0] = srf->formv > 0 ? 1 : 0;
    rec.u[0] = *u;
    rec.v[0] = *v;
    rec.u_new[0] = *u;
    rec.v_new[0] = *v;
    rec.step_fn = nrm_srf_step;
    rec.merit_fn = nrm_srf_merit;
    rec.data = &d;
    rec.max_iter = 20;
    rec.extra_iter = 2;
    const int r = ks_gen_iter(&rec);
    if (r == -1)
        return -1;
    // The point is evaluated afresh at the final parameters. u, v and F are written only after
    // that succeeds, so an answer of -1 leaves them untouched.
    double S[3];
    if (ks_eval_srf_0(rec.u[0], rec.v[0], srf, S) < 0)
        return -1;
    *u = rec.u[0];
    *v = rec.v[0];
    for (int i = 0; i < 3; ++i)
        F[i] = S[i];
    return r;
}

int ks_tan_bs2_it(ks_spline *bs1, double *t1, ks_spline *bs2, double *t2, const double *V,
                  double *c1, double *c2)
{
    if (!bs1 || !bs2 || !t1 || !t2 || !c1 || !c2 || !dim_ok(bs1, 2, 3) ||
        bs2->dim != bs1->dim || !std::isfinite(*t1) || !std::isfinite(*t2))
        return -1;
    // V is needed in 3-D only, as the direction along which the tangents are compared.
    if (bs1->dim == 3 && (!V || !finite_all(V, 3)))
        return -1;
    TanBs2Data d = {bs1->dim, V, 1.0 / KS_tol_machsqrt, c1, c2, *t1, *t2};
    ks_gen_iter_crv_rec rec;
    const int r = ks_run_spline_pair(rec, bs1, *t1, ks_get_form_bs(bs1), bs2, *t2,
                                     ks_get_form_bs(bs2), tan_bs2_step, tan_bs2_merit, &d);
    // On -1 the starting parameters are kept, though c1 and c2 may already hold points from the
    // iteration.
    if (r != -1) {
        *t1 = rec.t_bs[0];
        *t2 = rec.t_bs[1];
    }
    return r;
}
