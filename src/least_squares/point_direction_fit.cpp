/*
 * Refits a spline in place by alternating a constrained least-squares fit with a pass that tests
 * the spans and splits those that miss the tolerances. Both entry points pack their arguments into
 * one record, have it checked before anything is changed, and hand it to the same loop. They
 * differ only in the span limit and in whether the number of passes is bounded.
 */
#include "least_squares/point_direction_fit.h"

#include <climits>
#include <cmath>

#include "least_squares/span_refinement_internal.h"
#include "least_squares/spline_fit.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"

namespace {

using ks::refine::PassEnd;
using ks::refine::Pieces;

// Borrowed views of the caller's arrays, nothing here is freed. The plain members hold the n
// points fitted by least squares, those ending in h the nh hard constraints.
struct Data {
    int n;
    double **P, **D, **N;
    double *t;
    int nh;
    double **Ph, **Dh, **Nh;
    double *th;
};

bool finite_vec(const double *V, int dim)
{
    for (int c = 0; c < dim; ++c)
        if (!std::isfinite(V[c]))
            return false;
    return true;
}

// A null array or a null entry counts as absent and passes; only vectors that exist are read.
bool entries_sound(double *const *V, int n, int dim)
{
    if (V)
        for (int i = 0; i < n; ++i)
            if (V[i] && !finite_vec(V[i], dim))
                return false;
    return true;
}

bool values_sound(const double *t, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(t[i]))
            return false;
    return true;
}

// The argument checks shared by both entry points: 0 when the fit may run.
int check(ks_spline *bs, const Data &d, double tol, double atol, double ctol, double w)
{
    // P is required even when n is 0, a case that passes if there are at least two constraints.
    if (!bs || !d.P || d.n < 0 || (d.n < 2 && d.nh < 2))
        return 1;
    // The span test finds closest points in up to three coordinates.
    if (bs->dim < 1 || bs->dim > 3 || !bs->node0 || !bs->noden || !bs->node0->t ||
        !bs->noden->t || !(*bs->noden->t > *bs->node0->t))
        return 1;
    if ((d.n > 0 && !d.t) || (d.nh > 0 && !d.th))
        return 1;
    // Comparisons with a NaN are false, so one must not reach the span test. Negative values are
    // finite and pass.
    if (!std::isfinite(tol) || !std::isfinite(atol) || !std::isfinite(ctol) || !std::isfinite(w))
        return 1;
    const int dim = bs->dim;
    // Runs after the null checks on t and th, which these loops read without testing.
    if (!values_sound(d.t, d.n) || !values_sound(d.th, d.nh) || !entries_sound(d.P, d.n, dim) ||
        !entries_sound(d.D, d.n, dim) || !entries_sound(d.N, d.n, dim) ||
        !entries_sound(d.Ph, d.nh, dim) || !entries_sound(d.Dh, d.nh, dim) ||
        !entries_sound(d.Nh, d.nh, dim))
        return 1;
    return 0;
}

// Fits and refines until every span passes (0), the span count exceeds
// limit or a span cannot be split (4), a fit fails (2), or maxp passes
// were made (0; maxp < 0 for no such bound).
int refine(ks_spline *bs, const Data &d, long long limit, long long maxp, double tol,
           double atol, double ctol, double w)
{
    for (long long pass = 0;; ++pass) {
        // Tested before the fit, so maxp 0 changes no control point and maxp 1 gives one fit
        // followed by one span pass.
        if (maxp >= 0 && pass >= maxp)
            break;
        const int r = ks_bs_lsq_fit_3(bs, d.n, d.P, d.D, d.N, d.t, d.nh, d.Ph, d.Dh, d.Nh, d.th,
                                      0.1 * w, 0.0);
        // 10 is not a failure here: it makes the pass below split without testing.
        if (r != 0 && r != 10)
            return 2;
        // More hard conditions than free control points: every span is
        // split untested, the next fit has twice the freedom.
        const PassEnd end = ks::refine::span_pass(bs, true, limit, r == 10, [&](const Pieces &p) {
            return ks::refine::power_span(p, d.n, d.P, d.D, d.N, d.t, bs->dim, tol, atol, ctol);
        });
        bs->node = bs->node0;
        if (end == PassEnd::Clean)
            break;
        if (end == PassEnd::Limit || end == PassEnd::Stuck)
            return 4;
        if (end == PassEnd::Broken)
            return 2;
    }
    ks_set_form_bs_invalid(bs);
    (void)ks_boxdel(bs);
    // Also reached when the passes run out, so 0 alone does not prove that the tolerances are met.
    return 0;
}

// Examples: 49 and 50 both give 100, 51 gives 102. The long long product cannot overflow for a
// large n.
long long point_limit(int n) { return n >= 50 ? 2LL * n : 100LL; }

} // namespace

extern "C" {

int ks_bs_fit_lsq_pts_dirs_nmls(ks_spline *bs, int n, double **points, double **dirs,
                                double **nmls, double *params, int m, double **cpoints,
                                double **cdirs, double **cnmls, double *cparams, double tol,
                                double dir_tol, double nml_tol, double weight)
{
    const Data d{n, points, dirs, nmls, params, m < 0 ? 0 : m, cpoints, cdirs, cnmls, cparams};
    if (const int e = check(bs, d, tol, dir_tol, nml_tol, weight))
        return e;
    // With n = 10 the limit is 100, but a spline arriving with 150 spans gets 150.
    long long limit = point_limit(n);
    if (bs->n > limit)
        limit = bs->n;
    return refine(bs, d, limit, -1, tol, dir_tol, nml_tol, weight);
}

int ks_bs_fit_lsq_pts_dirs_nmls1(ks_spline *bs, int maxp, int n, double **points, double **dirs,
                                 double **nmls, double *params, int m, double **cpoints,
                                 double **cdirs, double **cnmls, double *cparams, double tol,
                                 double dir_tol, double nml_tol, double weight)
{
    const Data d{n, points, dirs, nmls, params, m < 0 ? 0 : m, cpoints, cdirs, cnmls, cparams};
    if (const int e = check(bs, d, tol, dir_tol, nml_tol, weight))
        return e;
    // refine takes a negative maxp as unbounded, so it is raised to 0 here to mean no fit.
    return refine(bs, d, point_limit(n), maxp < 0 ? 0 : maxp, tol, dir_tol, nml_tol, weight);
}

} // extern "C"
