/*
 * Finds the parameter of a one-parameter object nearest a point, trying a local search before a
 * global one. Newton steps walk from span to span; once two consecutive parameters enclose a
 * minimum, a derivative-free minimiser finishes the job. If the local search fails, the global
 * search runs on the spline or curve underneath. The local search works in the object's own
 * parametrisation and the global one in the curve's, so a reversed edge has its sign flipped
 * before the seam check compares the answer with the start value.
 */
#include "mapping/closest/curve_closest_point_map.h"

#include <climits>
#include <cmath>
#include <utility>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/curve_closest_point.h"
#include "query/curve_closest/spline_closest_point.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/topology_records.h"

namespace {

bool finite_point(const double *P, int dim)
{
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

// The domain of the object in its own parametrisation.
bool own_domain(ks_ob *obj, ks_curve *edge, bool reversed, double *t0, double *t1)
{
    double d[2];
    if (ks::curve_domain(edge ? static_cast<ks_ob *>(edge) : obj, d) != 0)
        return false;
    // Negation swaps the ends: a curve domain [2, 5] becomes [-5, -2], which keeps t0 below t1.
    if (reversed) {
        *t0 = -d[1];
        *t1 = -d[0];
    } else {
        *t0 = d[0];
        *t1 = d[1];
    }
    return std::isfinite(*t0) && std::isfinite(*t1) && *t0 < *t1;
}

// Position and first derivative at x, from the side of x's span that holds
// it (the left-hand limit in the span's upper half).
bool eval_in_span(ks_ob *obj, double x, double mid, double *R, double *D)
{
    // At a span's upper break the right-hand derivative belongs to the next span, so the left-hand
    // one is taken there.
    const int r = x > mid ? ks_evalb1_1(x, obj, R, D) : ks_eval1_1(x, obj, R, D);
    return r >= 0;
}

// Minus half the slope of the squared distance: positive means larger parameters come nearer to P,
// negative means smaller ones do.
double dot_diff(const double *P, const double *R, const double *D, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (P[i] - R[i]) * D[i];
    return s;
}

double dist2(const double *P, const double *R, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (P[i] - R[i]) * (P[i] - R[i]);
    return s;
}

// Squared distance from P to the object's point at x; false when the
// evaluation fails.
bool dist2_at(ks_ob *obj, const double *P, int dim, double x, double *f)
{
    // Room for 16 coordinates, the largest dimension local_search lets through.
    double R[16];
    if (ks_eval1_0(x, obj, R) < 0)
        return false;
    *f = dist2(P, R, dim);
    return std::isfinite(*f);
}

// Minimum of the squared distance on [a, b] from x by parabolic steps and
// golden sections; true when converged within at most limit evaluations.
bool brent_min(ks_ob *obj, const double *P, int dim, double a, double b, double x, int limit,
               double *out)
{
    const double cgold = 0.381966;
    const double x0 = x;
    // The tolerance scale stays that of the bracket as given.
    const double width = std::fabs(b - a);
    double fx;
    if (!dist2_at(obj, P, dim, x, &fx)) {
        *out = x;
        return false;
    }
    // x is the best point so far, w the second best and v the previous w; all three coincide at
    // the start.
    double v = x, w = x, fv = fx, fw = fx;
    // e holds the step before last. Starting at zero, it forces a golden section first, since no
    // parabola exists yet.
    double d = 0.0, e = 0.0;
    for (int evals = 1; evals <= limit; ++evals) {
        const double xm = 0.5 * (a + b);
        const double tol1 = KS_tol_machsqrt * (std::fabs(x) + width + std::fabs(x0));
        const double tol2 = 2.0 * tol1;
        // Stops when the farther end of the bracket lies within tol2 of x.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *out = x;
            return true;
        }
        // The start point counted as the first evaluation, so the last round may only test for
        // convergence.
        if (evals == limit)
            break;
        bool golden = true;
        if (std::fabs(e) > tol1) {
            // Step p / q to the vertex of the parabola through x, w and v. For f = (t - 2)^2 with
            // x = 1, w = 0, v = 3: r = 0, q = 6, p = -12, then q = 12 and p = 12, so the step is 1
            // and lands on 2.
            double r = (x - w) * (fx - fv);
            double q = (x - v) * (fx - fw);
            double p = (x - v) * q - (x - w) * r;
            q = 2.0 * (q - r);
            if (q > 0.0)
                p = -p;
            q = std::fabs(q);
            const double etemp = e;
            e = d;
            // The parabola is refused when its step is not under half the step before last or
            // leaves (a, b). A zero q is refused too, so the division below is sound.
            if (!(std::fabs(p) >= std::fabs(0.5 * q * etemp) || p <= q * (a - x) ||
                  p >= q * (b - x))) {
                d = p / q;
                const double u = x + d;
                if (u - a < tol2 || b - u < tol2)
                    d = xm >= x ? tol1 : -tol1;
                golden = false;
            }
        }
        if (golden) {
            // Golden section goes into the larger part: on [0, 1] with x = 0.5, e = -0.5 and the
            // new point is about 0.309.
            e = x >= xm ? a - x : b - x;
            d = cgold * e;
        }
        // Steps shorter than tol1 are lengthened to it, as closer points would differ by little
        // more than rounding.
        const double u = std::fabs(d) >= tol1 ? x + d : x + (d >= 0.0 ? tol1 : -tol1);
        double fu;
        if (!dist2_at(obj, P, dim, u, &fu)) {
            *out = x;
            return false;
        }
        // A point at least as good becomes x and the old x closes the bracket; otherwise the new
        // point closes it. Either way x stays inside.
        if (fu <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w;
            fv = fw;
            w = x;
            fw = fx;
            x = u;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
    *out = x;
    return false;
}

// Newton steps along the object from *t, at most n, crossing at most one
// span break per step; where the distance grows or the step turns, the
// minimum is bracketed and found by Brent's method.  *t holds the last
// parameter reached; true on success.
bool local_search(ks_ob *obj, const double *P, int n, double *t)
{
    const int dim = ks_dim(obj);
    if (dim < 2 || dim > 16 || !finite_point(P, dim))
        return false;
    const int N = ks_span_count(obj);
    if (N < 1 || static_cast<long long>(N) + 1 > INT_MAX)
        return false;
    double stack[64];
    double *s = stack;
    if (N >= 64) {
        s = ks_al_dbl(N + 1);
        if (!s)
            return false;
    }
    // Frees the heap array on every return below, with the same count it was allocated with.
    struct Release {
        double *s, *stack;
        int count;
        ~Release()
        {
            if (s != stack)
                ks_dal_dbl(&s, count);
        }
    } release{s, stack, N + 1};
    if (ks_span_vector(obj, s) != N + 1)
        return false;
    // The bisection below needs finite breaks in non-decreasing order.
    for (int i = 0; i <= N; ++i)
        if (!std::isfinite(s[i]) || (i > 0 && s[i] < s[i - 1]))
            return false;

    double x = *t;
    // Written as a negation so that a NaN start value also moves to the domain start.
    if (!(x >= s[0]))
        x = s[0];
    if (x > s[N])
        x = s[N];
    // Keeps s[lo] <= x, so a repeated break resolves to its last copy: breaks 0, 1, 1, 2 with x =
    // 1 give span 2. The domain end falls in the last span.
    int lo = 0, hi = N;
    while (hi - lo > 1) {
        const int mid = (lo + hi) / 2;
        if (s[mid] <= x)
            lo = mid;
        else
            hi = mid;
    }
    int j = lo < N - 1 ? lo : N - 1;
    const double sq = KS_tol_machsqrt;
    double w = (s[j + 1] - s[j]) * sq;
    double m = 0.5 * (s[j] + s[j + 1]);

    double R[16], D[16];
    double first_dt = 0.0, prev_x = x, prev_d = 0.0;
    for (int it = 0; it < n; ++it) {
        if (!eval_in_span(obj, x, m, R, D)) {
            *t = x;
            return false;
        }
        double dd = 0.0;
        for (int i = 0; i < dim; ++i)
            dd += D[i] * D[i];
        // A vanishing derivative gives no direction and would divide by zero.
        if (!(dd > 0.0)) {
            *t = x;
            return false;
        }
        // First-order step that treats the object as its tangent line. For R(t) = (2t, 0), P = (6,
        // 1) and x = 1 it is 8 / 4 = 2, reaching the foot at 3.
        const double dt = dot_diff(P, R, D, dim) / dd;
        if (!std::isfinite(dt)) {
            *t = x;
            return false;
        }
        // A domain end counts as an answer when the step points outward.
        if (std::fabs(dt) <= w || (x == s[0] && dt < 0.0) || (x == s[N] && dt > 0.0)) {
            *t = x;
            return true;
        }
        const double d = dist2(P, R, dim);
        if (it == 0) {
            first_dt = dt;
        } else if (d > prev_d || (dt > 0.0) != (first_dt > 0.0)) {
            // The last two parameters bracket the minimum.
            *t = x;
            double lo_x = prev_x, hi_x = x, lo_d = prev_d, hi_d = d;
            if (lo_x > hi_x) {
                std::swap(lo_x, hi_x);
                std::swap(lo_d, hi_d);
            }
            // Brent needs an inner point nearer than both ends. Each try halves the way to the end
            // the slope favours, such as 0.5, 0.25, 0.125 on [0, 1].
            double y = 0.5 * (lo_x + hi_x);
            bool accepted = false;
            for (int k = 0; k < n; ++k) {
                if (ks_eval1_1(y, obj, R, D) < 0)
                    return false;
                const double dy = dist2(P, R, dim);
                if (dy < lo_d && dy < hi_d) {
                    accepted = true;
                    break;
                }
                y = dot_diff(P, R, D, dim) < 0.0 ? 0.5 * (y + lo_x) : 0.5 * (y + hi_x);
            }
            if (!accepted)
                return false;
            const int limit = n > 5 ? n : 5;
            return brent_min(obj, P, dim, lo_x, hi_x, y, limit, t);
        }
        prev_x = x;
        prev_d = d;
        x += dt;
        // With breaks 0, 1, 2, 3, a step from 0.5 to 2.5 stops at 2, so the next derivative is
        // taken before going further.
        if (x < s[j]) {
            if (j == 0) {
                x = s[0];
            } else {
                --j;
                if (x < s[j])
                    x = s[j];
            }
        } else if (x > s[j + 1]) {
            if (j == N - 1) {
                x = s[N];
            } else {
                ++j;
                if (x > s[j + 1])
                    x = s[j + 1];
            }
        }
        // The step tolerance and the side-choosing midpoint belong to the current span and must
        // follow j.
        w = (s[j + 1] - s[j]) * sq;
        m = 0.5 * (s[j] + s[j + 1]);
    }
    *t = x;
    return false;
}

} // namespace

extern "C" int rma_clspt_crv(ks_ob *obj, const double *P, int n, double *t)
{
    const ks_class_id id = ks_id_object(obj);
    if (id == 0 || !P || !t)
        return -1;

    // A negative n also means a start value; it gets the minimum of 5 steps.
    const bool start = n != 0;
    // Saved because the local search overwrites *t even when it fails, and the seam check needs
    // the original.
    const double t_start = *t;
    ks_spline *bs = nullptr;
    ks_curve *crv = nullptr;
    bool closed = false;
    bool reversed = false;
    bool is_edge = false;
    switch (id) {
    case KS_SPLINE_ID:
        bs = static_cast<ks_spline *>(obj);
        closed = ks_get_form_bs(bs) > 0;
        break;
    case KS_CURVE_ID:
        crv = static_cast<ks_curve *>(obj);
        closed = ks_get_form_crv(crv) > 0;
        break;
    case KS_TEDGE_ID: {
        const ks_tedge *te = static_cast<const ks_tedge *>(obj);
        crv = ks_edge_of_te(te);
        if (!crv)
            return -1;
        closed = ks_get_form_crv(crv) > 0;
        reversed = te->revedge != 0;
        is_edge = true;
        break;
    }
    // With neither bs nor crv set, a failed local search has no global search to fall back on.
    default:
        break;
    }

    int err = 0;
    bool found = false;
    if (start)
        found = local_search(obj, P, n < 5 ? 5 : n, t);
    if (!found) {
        // A copy, so a failed global search leaves *t as it was.
        double found_t = *t;
        if (bs) {
            if (!finite_point(P, bs->dim) || !ks_cls_pt_bs(bs, P, &found_t, &err))
                return start ? -2 : -5;
        } else if (crv) {
            if (!finite_point(P, crv->dim) || !ks_cls_pt_crv(crv, P, &found_t, &err))
                return start ? -3 : -6;
        } else {
            return start ? -4 : -6;
        }
        *t = reversed ? -found_t : found_t;
    }
    // A search on a closed object may land at the far end of the domain
    // from where the caller started; the seam point is the same, so the end
    // near the start value is the one the caller means.
    double t0, t1;
    // On the domain [0, 10], a start of 9.8 and an answer of 0 are 9.8 apart, more than 6, so the
    // answer becomes 10.
    if (start && closed && own_domain(obj, is_edge ? crv : nullptr, reversed, &t0, &t1) &&
        std::fabs(*t - t_start) > 0.6 * (t1 - t0)) {
        // The floor of 1 keeps the tolerance from shrinking on domains shorter than that.
        const double g = std::fmax(t1 - t0, 1.0) * KS_tol_knot;
        if (std::fabs(*t - t0) <= g)
            *t = t1;
        else if (std::fabs(*t - t1) <= g)
            *t = t0;
    }
    return err;
}
