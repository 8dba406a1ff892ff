// One constrained least-squares solve for the control points of a spline:
// data points (soft), end points and directions, tangent directions and
// normals, optional smoothing of the first and second derivative.
#include "least_squares/spline_fit.h"

#include <cmath>
#include <cstring>

#include "least_squares/allocation_watch_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/sample_spreading.h"
#include "core/hooks.h"
#include "object/curve/curve_predicates.h"
#include "object/model/attributes.h"

namespace {

// A smoothing weight at or below this adds no smoothing.
constexpr double kSmoothOn = 1e-20;
// Scale of the smoothing terms against the data terms.
constexpr double kSmoothScale = 0.0001;

// The engine reports a refused allocation as the same error as a condition
// that is met already, and several steps of the fits deliberately accept
// such errors.  A refusal must still fail the fit, so the allocations made
// while a fit runs are watched.  The fits are not re-entrant anyway (the
// engine's soft-condition work array is shared), so one watch suffices.
using ks_fit::AllocationWatch;

bool finite_vec(const double *v, int dim)
{
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(v[i]))
            return false;
    return true;
}

// A usable spline: a record with a domain and a degree of at least 1.
bool usable(const ks_spline *bs)
{
    return bs && bs->id == KS_SPLINE_ID && bs->node0 && bs->noden && bs->m >= 1 && bs->n >= 1 &&
           bs->dim >= 1;
}

// Either a null vector or dim finite values.
bool finite_opt(const double *v, int dim) { return !v || finite_vec(v, dim); }

// Entries i < n of an optional array of optional vectors are finite, and the
// parameter of every present entry is finite.
bool data_sound(int n, double **A, const double *t, int dim)
{
    if (!A)
        return true;
    for (int i = 0; i < n; ++i) {
        if (!A[i])
            continue;
        if (!t || !std::isfinite(t[i]) || !finite_vec(A[i], dim))
            return false;
    }
    return true;
}

// A copy of every control point, taken before the fit touches any and put
// back when it fails.
class ControlPoints {
public:
    explicit ControlPoints(ks_spline *bs) : bs_(bs)
    {
        count_ = static_cast<size_t>(bs->n + bs->m) * static_cast<size_t>(KS_BS_DIMH(bs));
        copy_ = static_cast<double *>(ks_al_mem(count_ * sizeof(double)));
        if (!copy_)
            return;
        const size_t dimh = static_cast<size_t>(KS_BS_DIMH(bs));
        size_t k = 0;
        for (ks_cnode *c = bs->node0; c && k < count_; c = c->next, k += dimh)
            std::memcpy(copy_ + k, c->Pw, dimh * sizeof(double));
    }
    ~ControlPoints()
    {
        if (copy_) {
            void *mem = copy_;
            ks_dal_mem(&mem, count_ * sizeof(double));
        }
    }
    ControlPoints(const ControlPoints &) = delete;
    ControlPoints &operator=(const ControlPoints &) = delete;
    bool ok() const { return copy_ != nullptr; }
    void restore()
    {
        const size_t dimh = static_cast<size_t>(KS_BS_DIMH(bs_));
        size_t k = 0;
        for (ks_cnode *c = bs_->node0; c && k < count_; c = c->next, k += dimh)
            std::memcpy(c->Pw, copy_ + k, dimh * sizeof(double));
    }

private:
    ks_spline *bs_;
    size_t count_ = 0;
    double *copy_ = nullptr;
};

// Soft conditions X'(s) = 0 and X''(s) = 0 at m samples of every non-empty
// span, weighted by the sample's share of the span so that together they
// approximate the integrals of the squared derivatives.  npts is the number
// of data points: the smoothing grows with it and shrinks with the spans and
// the degree.  Errors of single conditions are accepted.
void add_smoothing(ks_mvls *sys, ks_spline *bs, int npts, double w1, double w2)
{
    const int m = bs->m;
    const bool first = w1 > kSmoothOn;
    const bool second = w2 > kSmoothOn && m >= 2;
    if (!first && !second)
        return;
    const double spans = static_cast<double>(bs->n);
    const double base = kSmoothScale * (static_cast<double>(npts) + 1.0) / (spans * m * m);
    ks_haze_bs_it it;
    ks_haze_bs_init(bs, m, &it, 1);
    const int d1 = 1, d2 = 2;
    while (ks_haze_bs(&it) != 0) {
        const double s = it.t;
        const double h = it.dt;
        int e = 0;
        if (first)
            ks_mvls_sc_dp(sys, 1.0, nullptr, 0, &s, &d1, h * w1 * base, &e);
        if (second)
            ks_mvls_sc_dp(sys, 1.0, nullptr, 0, &s, &d2, h * w2 * base / m, &e);
    }
}

// N . X'(s) = 0 as one row, hard or soft; the engine's error.
int normal_row(ks_mvls *sys, const double *N, double s, bool hard)
{
    const int d1 = 1;
    int e = 0;
    ks_mvls_peq_V_dot_D(sys, 1.0, N, 0, &s, &d1, &e);
    if (e != 0) {
        ks_lseq_clear_cond(sys->coll, nullptr);
        return e;
    }
    if (hard)
        ks_mvls_submit_hc(sys, &e);
    else
        ks_mvls_submit_sc(sys, 1.0, &e);
    return e;
}

// Writes the point P into the control point Pw of bs; a spline that stores
// weighted coordinates keeps the point's weight, so its end lies on P.
void set_end_point(const ks_spline *bs, double *Pw, const double *P, int dim)
{
    const double w = bs->rat < 0 ? Pw[dim] : 1.0;
    for (int i = 0; i < dim; ++i)
        Pw[i] = P[i] * w;
}

} // namespace

extern "C" int ks_bs_lsq_fit_1(ks_spline *bs, int np, double **points, double *params,
                               double *start, double *start_dir, double *end, double *end_dir,
                               double smooth1, double smooth2)
{
    if (!usable(bs) || np < 0 || (np > 0 && (!points || !params)))
        return 1;
    const int dim = bs->dim;
    for (int i = 0; i < np; ++i)
        if (!points[i] || !std::isfinite(params[i]) || !finite_vec(points[i], dim))
            return 1;
    if (!finite_opt(start, dim) || !finite_opt(end, dim) || !finite_opt(start_dir, dim) ||
        !finite_opt(end_dir, dim) || !std::isfinite(smooth1) || !std::isfinite(smooth2))
        return 1;

    const int m = bs->m;
    const int S = bs->n;
    const bool clamped0 = ks_q_bs_msek(bs, 0) != 0;
    const bool clamped1 = ks_q_bs_msek(bs, 1) != 0;
    const int form = ks_get_form_bs(bs);
    const double t0 = *bs->node0->t;
    const double t1 = *bs->noden->t;
    const int model = start_dir || end_dir ? 0 : 1;

    // Clamped end points are written into the control points before the
    // solve, and ties to them copy them on: everything is put back when the
    // fit fails.
    ControlPoints saved(bs);
    if (!saved.ok())
        return 1;
    AllocationWatch watch;
    int e = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(bs), model, &e);
    if (!sys)
        return 1;

    // Errors of the set-up, of the end points and of the single data and
    // smoothing conditions are accepted: a tie that conflicts with a held
    // end or a condition met by held control points already changes nothing
    // that the solve could mend.
    if (start && clamped0) {
        set_end_point(bs, bs->node0->Pw, start, dim);
        const int mx = 0;
        ks_mvls_con_mx(sys, 0, &mx, &e);
    }
    if (end && clamped1) {
        ks_cnode *last = bs->noden;
        while (last->next)
            last = last->next;
        set_end_point(bs, last->Pw, end, dim);
        const int mx = S + m - 1;
        ks_mvls_con_mx(sys, 0, &mx, &e);
    }
    if (form == 2) {
        const int coords = model == 0 ? sys->sets[0]->dim : 1;
        for (int i = 0; i < m; ++i)
            for (int c = 0; c < coords; ++c) {
                const int a[2] = {i, c}, b[2] = {S + i, c};
                ks_mvls_eq_mxi(sys, 0, a, 0, b, &e);
            }
    }
    ks_mvls_fix(sys, &e);
    bool ok = e == 0;
    if (ok && start && !clamped0)
        ks_mvls_at_pt_h(sys, start, 0, &t0, &e);
    if (ok && end && !clamped1 && !(start && form == 2))
        ks_mvls_at_pt_h(sys, end, 0, &t1, &e);
    const int d1 = 1;
    if (ok && start_dir) {
        ks_mvls_parallel_h(sys, 0, &t0, &d1, start_dir, &e);
        ok = e == 0;
    }
    if (ok && end_dir) {
        ks_mvls_parallel_h(sys, 0, &t1, &d1, end_dir, &e);
        ok = e == 0;
    }
    if (ok) {
        add_smoothing(sys, bs, np, smooth1, smooth2);
        for (int i = 0; i < np; ++i)
            ks_mvls_at_pt_s(sys, points[i], 0, &params[i], 1.0, &e);
        ok = !watch.refused();
    }
    if (ok) {
        ks_mvls_solve(sys, &e);
        ok = e == 0;
    }
    ks_mvls_db(&sys, &e);
    if (!ok)
        saved.restore();
    return ok ? 0 : 1;
}

extern "C" int ks_bs_lsq_fit_3(ks_spline *bs, int n, double **P, double **D, double **N, double *t,
                               int nh, double **Ph, double **Dh, double **Nh, double *th, double w1,
                               double w2)
{
    if (!usable(bs) || n < 0 || nh < 0 || !std::isfinite(w1) || !std::isfinite(w2))
        return 1;
    const int dim = bs->dim;
    if (!data_sound(n, P, t, dim) || !data_sound(n, D, t, dim) || !data_sound(n, N, t, dim) ||
        !data_sound(nh, Ph, th, dim) || !data_sound(nh, Dh, th, dim) ||
        !data_sound(nh, Nh, th, dim))
        return 1;

    const int model = D || N || Dh || Nh ? 0 : 1;
    const int form = ks_get_form_bs(bs);
    AllocationWatch watch;
    int e = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(bs), model, &e);
    if (!sys)
        return -1;
    int result = 0;
    if (form == 2) {
        ks_mvls_eq_per(sys, 0, 0, &e);
        if (e != 0)
            result = 4;
    }
    if (result == 0) {
        ks_mvls_fix(sys, &e);
        if (e != 0)
            result = -1;
    }
    const int d1 = 1;
    if (result == 0) {
        // The soft data: a condition that cannot be added is left out.
        for (int i = 0; P && i < n; ++i)
            if (P[i])
                ks_mvls_at_pt_s(sys, P[i], 0, &t[i], 1.0, &e);
        for (int i = 0; D && i < n; ++i)
            if (D[i])
                ks_mvls_parallel_s(sys, 0, &t[i], &d1, D[i], 1.0, &e);
        for (int i = 0; N && i < n; ++i)
            if (N[i])
                normal_row(sys, N[i], t[i], false);
    }
    // The hard data; one that repeats a condition met already (error 1) is
    // accepted for points and normals.
    for (int i = 0; result == 0 && Ph && i < nh; ++i) {
        if (!Ph[i])
            continue;
        ks_mvls_at_pt_h(sys, Ph[i], 0, &th[i], &e);
        if (e >= 2)
            result = e == 3 ? 10 : 1;
    }
    for (int i = 0; result == 0 && Nh && i < nh; ++i) {
        if (!Nh[i])
            continue;
        e = normal_row(sys, Nh[i], th[i], true);
        if (e >= 2)
            result = e == 3 ? 10 : 3;
    }
    for (int i = 0; result == 0 && Dh && i < nh; ++i) {
        if (!Dh[i])
            continue;
        ks_mvls_parallel_h(sys, 0, &th[i], &d1, Dh[i], &e);
        if (e != 0)
            result = e == 3 ? 10 : 2;
    }
    if (result == 0) {
        add_smoothing(sys, bs, n, w1, w2);
        // Memory refused on the way dropped a condition: the engine's code
        // for a memory failure.
        if (watch.refused())
            result = -1;
    }
    if (result == 0) {
        ks_mvls_solve(sys, &e);
        if (e != 0)
            result = -e;
    }
    ks_mvls_db(&sys, &e);
    return result;
}

extern "C" int ks_bs_lsq_fit_2(ks_spline *bs, int n, double **P, double **N, double *t, int nh,
                               double **Ph, double **Nh, double *th, double w1, double w2)
{
    return ks_bs_lsq_fit_3(bs, n, P, nullptr, N, t, nh, Ph, nullptr, Nh, th, w1, w2);
}
