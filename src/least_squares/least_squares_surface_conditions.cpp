// Conditions of the least-squares system against reference surfaces, links
// between spline and surface points, and the perpendicular-foot searches.
#include "least_squares/least_squares_surface_conditions.h"

#include <climits>
#include <cmath>
#include <utility>

#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_conditions_internal.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/surface_deviation.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/surface_closest/surface_closest_point.h"

using ks::mvls::finite;
using ks::mvls::fixed_set;
using ks::mvls::kMaxStackTerms;
using ks::mvls::set_err;
using ks::mvls::worst;

namespace {

// The present point of set o at params (and, for a two-parameter set with
// Su and Sv given, its first partials); false when it cannot be evaluated.
bool present(const ks_mvs *s, const double *params, double *P, double *Su = nullptr,
             double *Sv = nullptr)
{
    // A set with an object is evaluated through that object, which covers one and two parameters
    // only; any other count falls through to the refusal below.
    if (s->object && s->npar == 1)
        return ks_eval1_0(params[0], s->object, P) >= 0;
    if (s->object && s->npar == 2) {
        if (Su)
            return ks_eval2_1(params[0], params[1], s->object, P, Su, Sv) >= 0;
        return ks_eval2_0(params[0], params[1], s->object, P) >= 0;
    }
    // Only a free-standing set that is not rational goes on to ks_mvls_eval_mvs, with no more
    // parameters than the array of orders holds.
    if (s->object || s->rat || s->npar > ks::mvls::kMaxPar)
        return false;
    const int zeros[ks::mvls::kMaxPar] = {0, 0, 0, 0};
    int st = 0;
    ks_mvls_eval_mvs(s, params, zeros, P, &st);
    // The partials are computed only after the point succeeded, and Sv only after Su, so st keeps
    // the first failure.
    if (st == 0 && Su && s->npar == 2) {
        const int du[2] = {1, 0}, dv[2] = {0, 1};
        ks_mvls_eval_mvs(s, params, du, Su, &st);
        if (st == 0)
            ks_mvls_eval_mvs(s, params, dv, Sv, &st);
    }
    return st == 0;
}

// A surface set of dimension 3 of a fixed system (the reference searches
// work in space), or null with err 1.
const ks_mvs *surface_set(ks_mvls *sys, int o, int *err)
{
    // Callers use fixed arrays of three coordinates and two parameters, so this test must precede
    // every evaluation.
    const ks_mvs *s = fixed_set(sys, o);
    if (!s || s->npar != 2 || s->dim != 3) {
        set_err(err, 1);
        return nullptr;
    }
    return s;
}

// The point row P(uv) = F of set o; 0 or 1.
int point_row(ks_mvls *sys, int o, const double *uv, const double *F, bool hard, double w)
{
    // All failures are folded into 1, so the detailed code of the point condition does not reach
    // the caller.
    int e = 0;
    if (hard)
        ks_mvls_at_pt_h(sys, F, o, uv, &e);
    else
        ks_mvls_at_pt_s(sys, F, o, uv, w, &e);
    return e ? 1 : 0;
}

// The row N . D^orders * x = 0; its code.
int scaled_row(ks_mvls *sys, int o, const double *uv, const int *orders, const double *N, double x,
               bool hard, double w)
{
    // x scales the whole row. As the right-hand side is zero, it changes the size of the residual
    // but not what the row demands.
    int e = 0;
    ks_mvls_peq_V_dot_D(sys, x, N, o, uv, orders, &e);
    return ks::mvls::finish_row(sys, hard, w, e);
}

// ref only supplies parameters for Q: those of its foot become the parameters of set o, and the
// row asks P(uv) = Q, not P(uv) = foot. The set and ref therefore need matching parametrisations.
void fit_point(ks_mvls *sys, int o, const double *Q, ks_surface *ref, bool hard, double w,
               int *err)
{
    if (!surface_set(sys, o, err))
        return;
    if (!finite(Q, 3) || !std::isfinite(w))
        return set_err(err, 1);
    double uv[2];
    int e = 0;
    ks_cls_pt_srf_perp(Q, ref, uv, nullptr, &e);
    if (e)
        return set_err(err, 1);
    set_err(err, point_row(sys, o, uv, Q, hard, w));
}

// Submits the point row first and then the two normal rows, all at the parameters of Q's foot on
// ref. Without a foot nothing is submitted.
void fit_normal(ks_mvls *sys, int o, const double *Q, const double *N, ks_surface *ref, bool hard,
                double w_normal, double w_point, int *err)
{
    if (!surface_set(sys, o, err))
        return;
    if (sys->model != 0)
        return set_err(err, -1);
    if (!finite(Q, 3) || !finite(N, 3) || !std::isfinite(w_normal) || !std::isfinite(w_point))
        return set_err(err, 1);
    double uv[2];
    int e = 0;
    ks_cls_pt_srf_perp(Q, ref, uv, nullptr, &e);
    if (e || point_row(sys, o, uv, Q, hard, w_point))
        return set_err(err, 1);
    double P[3], Su[3], Sv[3];
    // The point row is already in the system here, so err 1 from this line does not mean that the
    // system is unchanged.
    if (ks_eval2_1(uv[0], uv[1], reinterpret_cast<ks_ob *>(ref), P, Su, Sv) < 0)
        return set_err(err, 1);
    // Dividing by the length of the reference partial takes the parametrisation's speed out of the
    // residual: for a length of 50 the factor is about 0.02. Adding KS_tol_dist keeps the factor
    // finite where a partial vanishes.
    const int du[2] = {1, 0}, dv[2] = {0, 1};
    int code = scaled_row(sys, o, uv, du, N, 1.0 / (ks_v_len(Su, 3) + KS_tol_dist), hard, w_normal);
    code = worst(code,
                 scaled_row(sys, o, uv, dv, N, 1.0 / (ks_v_len(Sv, 3) + KS_tol_dist), hard, w_normal));
    set_err(err, code);
}

// The perpendicular foot F (with its parameters Fuv) of the present point
// of set o at uv on ref; false when there is none.
bool present_foot(const ks_mvs *s, const double *uv, ks_surface *ref, double *F, double *Fuv,
                  double *Su = nullptr, double *Sv = nullptr)
{
    // Su and Sv, when asked for, are the partials of the set itself at uv, while F and Fuv belong
    // to ref.
    double P0[3];
    if (!present(s, uv, P0, Su, Sv))
        return false;
    int e = 0;
    ks_cls_pt_srf_perp(P0, ref, Fuv, F, &e);
    return e == 0;
}

// The target F is the foot of the point as it stands now. It is a constant in the row and does not
// follow the surface when a solve moves it.
void match_point(ks_mvls *sys, int o, const double *uv, ks_surface *ref, bool hard, double w,
                 int *err)
{
    const ks_mvs *s = surface_set(sys, o, err);
    if (!s)
        return;
    if (!finite(uv, 2) || !std::isfinite(w))
        return set_err(err, 1);
    double F[3], Fuv[2];
    if (!present_foot(s, uv, ref, F, Fuv))
        return set_err(err, 1);
    set_err(err, point_row(sys, o, uv, F, hard, w));
}

// Ties the spline point at t to the mean of n surface points through the terms C(t) - (1/n) sum
// S(uv_i). A null w makes the condition hard, otherwise *w is its weight.
void link(ks_mvls *sys, int o_bs, int n, double t, int o_srf, const double *uvs, const double *w,
          int *err)
{
    const ks_mvs *b = fixed_set(sys, o_bs), *s = fixed_set(sys, o_srf);
    // Both sets must have the same dimension, though not necessarily 3. The bound on n keeps 2 * n
    // within an int in the next test and in the indexing of uvs.
    if (!b || !s || b->npar != 1 || s->npar != 2 || b->dim != s->dim || n <= 0 ||
        n > INT_MAX / 2 || !std::isfinite(t) || !uvs || (w && !std::isfinite(*w)))
        return set_err(err, 1);
    if (!finite(uvs, 2 * n))
        return set_err(err, 1);
    const int dim = b->dim;
    double B0[ks::mvls::kMaxBasis], S0[ks::mvls::kMaxBasis];
    // The dimension is tested first because present writes dim coordinates into buffers of fixed
    // size.
    if (dim > ks::mvls::kMaxBasis || !present(b, &t, B0))
        return set_err(err, 1);
    double V[ks::mvls::kMaxBasis];
    // V ends as the present offset between the spline point and the mean. In one coordinate, a
    // spline point at 5 and surface points at 1 and 3 give 5 - 0.5 - 1.5 = 3.
    for (int c = 0; c < dim; ++c)
        V[c] = B0[c];
    for (int i = 0; i < n; ++i) {
        if (!present(s, uvs + 2 * i, S0))
            return set_err(err, 1);
        for (int c = 0; c < dim; ++c)
            V[c] -= S0[c] / n;
    }
    // Terms: the surface points first, the spline point last.
    const long long terms = static_cast<long long>(n) + 1;
    double coef_stack[kMaxStackTerms + 1];
    int obs_stack[kMaxStackTerms + 1];
    double *params_stack[kMaxStackTerms + 1];
    int *orders_stack[kMaxStackTerms + 1];
    double *coef = coef_stack;
    int *obs = obs_stack;
    double **params = params_stack;
    int **orders = orders_stack;
    // The stack arrays take kMaxStackTerms surface points and the spline point; beyond that all
    // four arrays come from the heap.
    const bool heap = terms > kMaxStackTerms + 1;
    if (heap) {
        coef = static_cast<double *>(ks_al_mem(static_cast<size_t>(terms) * sizeof(double)));
        obs = static_cast<int *>(ks_al_mem(static_cast<size_t>(terms) * sizeof(int)));
        params = static_cast<double **>(ks_al_mem(static_cast<size_t>(terms) * sizeof(double *)));
        orders = static_cast<int **>(ks_al_mem(static_cast<size_t>(terms) * sizeof(int *)));
    }
    int zeros[2] = {0, 0};
    // Stays 1 when an allocation fails, since the condition is then never called.
    int code = 1;
    if (coef && obs && params && orders) {
        for (int i = 0; i < n; ++i) {
            coef[i] = -1.0 / n;
            obs[i] = o_srf;
            // The entries point into the caller's uvs, and the last one at the local t, so these
            // arrays are valid only during this call.
            params[i] = const_cast<double *>(uvs + 2 * i);
            orders[i] = zeros;
        }
        coef[n] = 1.0;
        obs[n] = o_bs;
        params[n] = &t;
        orders[n] = zeros;
        // The spline's set leads: its dimension counts the rows.
        std::swap(coef[0], coef[n]);
        // All arrays swap the same two places so that each term stays together. orders needs no
        // swap, as every entry points to the same zeros. For n = 2 the coefficients become 1,
        // -0.5, -0.5.
        std::swap(obs[0], obs[n]);
        std::swap(params[0], params[n]);
        if (w)
            ks_mvls_sc_deq(sys, n + 1, coef, obs, params, orders, V, *w, &code);
        else
            ks_mvls_hc_deq(sys, n + 1, coef, obs, params, orders, V, &code);
    }
    // Each array is tested on its own, because some may have been obtained before another failed.
    if (heap) {
        if (coef)
            ks_dal_mem(reinterpret_cast<void **>(&coef), static_cast<size_t>(terms) * sizeof(double));
        if (obs)
            ks_dal_mem(reinterpret_cast<void **>(&obs), static_cast<size_t>(terms) * sizeof(int));
        if (params)
            ks_dal_mem(reinterpret_cast<void **>(&params),
                       static_cast<size_t>(terms) * sizeof(double *));
        if (orders)
            ks_dal_mem(reinterpret_cast<void **>(&orders), static_cast<size_t>(terms) * sizeof(int *));
    }
    set_err(err, code);
}

} // namespace

// Takes the closest point on srf and accepts it only when Q - P runs along the normal there. A
// closest point on the border fails when Q lies off to the side of the normal.
void ks_cls_pt_srf_perp(const double *Q, ks_surface *srf, double *uv, double *F, int *err)
{
    // Failure is assumed from the start and cleared on the last line only, so every early return
    // reports 1.
    set_err(err, 1);
    if (!Q || !srf || !uv || srf->dim != 3 || !finite(Q, 3))
        return;
    int e = 0;
    double st[2] = {0.0, 0.0};
    if (ks_cls_pt_srf(srf, Q, st, &e) != 1 || e)
        return;
    double dom[4];
    ks_ob *ob = reinterpret_cast<ks_ob *>(srf);
    if (ks_domain(ob, dom) != 0)
        return;
    // Written before the remaining tests, so uv can hold the closest point's parameters even when
    // err is 1. F is written on success only.
    uv[0] = st[0];
    uv[1] = st[1];
    // Written as a negated "inside" test so that a parameter that is not a number is refused too.
    if (!(st[0] >= dom[0] && st[0] <= dom[2] && st[1] >= dom[1] && st[1] <= dom[3]))
        return;
    double P[3], N[3];
    if (ks_eval2_0normal(st[0], st[1], ob, 1, P, N) < 0)
        return;
    // The cross product vanishes when D is parallel to N, and also when Q lies on the surface. D =
    // (0.3, 0, 2) and N = (0, 0, 1) give a length of 0.3, the distance by which Q misses the
    // normal line.
    double D[3] = {Q[0] - P[0], Q[1] - P[1], Q[2] - P[2]}, X[3];
    ks_V_AxB(D, N, X);
    if (!(ks_v_len2(X, 3) <= KS_tol_dist2))
        return;
    if (F)
        for (int c = 0; c < 3; ++c)
            F[c] = P[c];
    set_err(err, 0);
}

// Samples A at count even parameters and looks for a perpendicular foot of each sample on B. Each
// row of the result holds the parameter on A and then the one on B; samples without a foot are
// left out.
int ks_corsp_pts_bs(ks_spline *A, ks_spline *B, int count, double ***pairs, int *n)
{
    // The outputs are reset before any test, so every failure leaves a null matrix and a count of
    // 0.
    if (pairs)
        *pairs = nullptr;
    if (n)
        *n = 0;
    // The dimension is limited to 3 by the local point P, and count by the 2 * count doubles
    // allocated below.
    if (!A || !B || !pairs || !n || count <= 0 || count > INT_MAX / 2 || A->dim != B->dim || A->dim < 1 || A->dim > 3)
        return 1;
    double dom[2];
    if (ks_domain(reinterpret_cast<ks_ob *>(A), dom) != 0)
        return 1;
    // Every sample's foot first (1 and the parameter), then the matrix.
    double *found = ks_al_dbl(2 * count);
    if (!found)
        return 1;
    const double step = count > 1 ? (dom[1] - dom[0]) / (count - 1) : 0.0;
    int hits = 0;
    for (int i = 0; i < count; ++i) {
        // The last sample takes the end of the domain directly, so rounding in i * step cannot
        // push it outside. On [0, 1] with count 5 the step is 0.25; with count 1 only the start is
        // sampled.
        const double t = i == count - 1 && count > 1 ? dom[1] : dom[0] + i * step;
        double P[3], s = 0.0;
        int e = 0;
        found[2 * i] = 0.0;
        // A sample that cannot be evaluated counts as one without a foot; the search goes on.
        if (ks_eval1_0(t, reinterpret_cast<ks_ob *>(A), P) < 0)
            continue;
        if (ks_cls_nrm_bs(B, P, P, &s, &e) == 1 && !e) {
            found[2 * i] = 1.0;
            found[2 * i + 1] = s;
            ++hits;
        }
    }
    int code = 0;
    // Finding no foot at all is not an error: the code is 0, with the null matrix and the count of
    // 0 set above.
    if (hits > 0) {
        double **M = ks_al_pdps(hits, 2);
        if (!M) {
            code = 1;
        } else {
            int r = 0;
            for (int i = 0; i < count; ++i) {
                if (found[2 * i] == 0.0)
                    continue;
                // Must repeat the expression of the first loop exactly, because only the foot's
                // parameter was stored. The rows keep the order of the samples on A.
                M[r][0] = i == count - 1 && count > 1 ? dom[1] : dom[0] + i * step;
                M[r][1] = found[2 * i + 1];
                ++r;
            }
            *pairs = M;
            *n = hits;
        }
    }
    // The work array is freed whether or not the matrix could be made; the matrix itself passes to
    // the caller.
    ks_dal_dbl(&found, 2 * count);
    return code;
}

void ks_mvls_fit_psrf_P_h(ks_mvls *sys, int o, const double *Q, ks_surface *ref, int *err)
{
    fit_point(sys, o, Q, ref, true, 0.0, err);
}

void ks_mvls_fit_psrf_P_s(ks_mvls *sys, int o, const double *Q, ks_surface *ref, double w,
                          int *err)
{
    fit_point(sys, o, Q, ref, false, w, err);
}

void ks_mvls_fit_srf_N_h(ks_mvls *sys, int o, const double *Q, const double *N, ks_surface *ref,
                         int *err)
{
    fit_normal(sys, o, Q, N, ref, true, 0.0, 0.0, err);
}

void ks_mvls_fit_srf_N_s(ks_mvls *sys, int o, const double *Q, const double *N, ks_surface *ref,
                         double w_normal, double w_point, int *err)
{
    fit_normal(sys, o, Q, N, ref, false, w_normal, w_point, err);
}

void ks_mvls_match_srf_P_h(ks_mvls *sys, int o, const double *uv, ks_surface *ref, int *err)
{
    match_point(sys, o, uv, ref, true, 0.0, err);
}

void ks_mvls_match_srf_P_s(ks_mvls *sys, int o, const double *uv, ks_surface *ref, double w,
                           int *err)
{
    match_point(sys, o, uv, ref, false, w, err);
}

// Requires the set's normal at uv to agree with the normal of ref at the foot of the present
// point. with_point also pins the point to that foot.
void ks_mvls_match_srf_N_h(ks_mvls *sys, int o, const double *uv, ks_surface *ref, int with_point,
                           int *err)
{
    const ks_mvs *s = surface_set(sys, o, err);
    if (!s)
        return;
    if (sys->model != 0)
        return set_err(err, -1);
    if (!finite(uv, 2))
        return set_err(err, 1);
    double F[3], Fuv[2], N[3];
    if (!present_foot(s, uv, ref, F, Fuv))
        return set_err(err, 1);
    // Taken at Fuv, the foot's own parameters on ref, which need not equal uv. Foot and normal are
    // both found before the first row, so a failed search adds nothing.
    if (ks_eval2_normal(Fuv[0], Fuv[1], reinterpret_cast<ks_ob *>(ref), 1, N) < 0)
        return set_err(err, 1);
    if (with_point && point_row(sys, o, uv, F, true, 0.0))
        return set_err(err, 1);
    // These rows are not scaled by the partials, unlike the soft form, and any failure in them is
    // reported as 1.
    int e = 0;
    ks_mvls_normal_h(sys, o, uv, N, &e);
    set_err(err, e ? 1 : 0);
}

// The weights come as point, then normal, the reverse of ks_mvls_fit_srf_N_s; all four arguments
// around them keep their usual order, so a mix-up compiles silently.
void ks_mvls_match_srf_N_s(ks_mvls *sys, int o, const double *uv, ks_surface *ref, double w_point,
                           double w_normal, int *err)
{
    const ks_mvs *s = surface_set(sys, o, err);
    if (!s)
        return;
    if (sys->model != 0)
        return set_err(err, -1);
    if (!finite(uv, 2) || !std::isfinite(w_point) || !std::isfinite(w_normal))
        return set_err(err, 1);
    double F[3], Fuv[2], N[3], Su[3], Sv[3];
    if (!present_foot(s, uv, ref, F, Fuv, Su, Sv))
        return set_err(err, 1);
    if (ks_eval2_normal(Fuv[0], Fuv[1], reinterpret_cast<ks_ob *>(ref), 1, N) < 0)
        return set_err(err, 1);
    if (point_row(sys, o, uv, F, false, w_point))
        return set_err(err, 1);
    const int du[2] = {1, 0}, dv[2] = {0, 1};
    // The scale comes from the set's own present partials, whereas fit_normal uses those of the
    // reference surface. It is fixed when the row is built.
    int code = scaled_row(sys, o, uv, du, N, 1.0 / (ks_v_len(Su, 3) + KS_tol_dist), false, w_normal);
    code = worst(code,
                 scaled_row(sys, o, uv, dv, N, 1.0 / (ks_v_len(Sv, 3) + KS_tol_dist), false, w_normal));
    set_err(err, code);
}

void ks_mvls_link_bs_srf_pt(ks_mvls *sys, int o_bs, double t, int o_srf, const double *uv,
                            const double *w, int *err)
{
    // A single surface point is the mean over n = 1, so its coefficient is simply -1.
    link(sys, o_bs, 1, t, o_srf, uv, w, err);
}

void ks_mvls_link_bs_srf_pt_cen(ks_mvls *sys, int o_bs, int n, double t, int o_srf,
                                const double *uvs, const double *w, int *err)
{
    link(sys, o_bs, n, t, o_srf, uvs, w, err);
}
