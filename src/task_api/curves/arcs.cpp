// Circular arcs as plain B-splines: span counts from a tolerance, the
// points of the arc, and the polyline, least-squares quadratic and
// interpolating cubic builders.
#include "task_api/curves/arcs.h"

#include <climits>
#include <cmath>

#include "curve/fitting/cubic_interp.h"
#include "curve/forms/degree_elevation.h"
#include "curve/conics/lines_circles.h"
#include "curve/fitting/periodic_cubic.h"
#include "eval/spline_knots.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "numerics/vector.h"
#include "core/refusal_watch_internal.h"
#include "core/tolerance_predicates.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/point/point_list.h"
#include "task_api/common/tolerances.h"

namespace {

constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kTwoPi = 6.283185307179586;

bool finite_all(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// The largest angle one span of the given degree may cover at the
// tolerance; the caller has checked tol > 0 and r > 0, both finite.
double span_angle(int degree, double tol, double r)
{
    const double x = tol / r;
    if (degree == 1) {
        const double c = x > 1.0 ? 1.0 : x;
        const double a = 2.0 * std::acos(1.0 - c);
        return a < kHalfPi ? a : kHalfPi;
    }
    if (degree == 2) {
        const double a = 3.23344 * std::pow(x, 0.334672);
        return a < kQuarterPi ? a : kQuarterPi;
    }
    const double a = 0.95 * std::pow(168.0 * x, 0.25);
    return a < kQuarterPi ? a : kQuarterPi;
}

// ceil(sweep / theta) as an int; -1 where theta underflowed to 0 or the
// count leaves the int range.
int span_count(double sweep, double theta)
{
    if (!(theta > 0.0))
        return -1;
    const double q = std::ceil(sweep / theta);
    if (!(q <= static_cast<double>(INT_MAX)))
        return -1;
    return static_cast<int>(q);
}

struct PointList {
    ks_cp_list *cpl = nullptr;
    ~PointList() { ks_db_cpl(&cpl); }
};

void delete_spline(ks_spline *&bs)
{
    if (bs)
        ks_db_bs(&bs);
}

// n + 1 points of the arc from a0 to a1: the first at a0, each interior
// one the previous (c, s) pair turned by the step, the last at a1 itself so
// that the end carries no accumulated rounding.  point = O + c X + s Y with
// (c, s) = r (cos, sin).
ks_cp_list *arc_points(int dim, const double *O, const double *X, const double *Y, double r,
                       double a0, double a1, int n)
{
    if (n < 1 || n == INT_MAX)
        return nullptr;
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, n + 1, dim);
    if (!cpl)
        return nullptr;
    const double step = (a1 - a0) / n;
    const double cd = std::cos(step), sd = std::sin(step);
    double c = r * std::cos(a0), s = r * std::sin(a0);
    int i = 0;
    for (ks_cpoint *p = cpl->cp1; p; p = p->next, ++i) {
        if (i == n) {
            c = r * std::cos(a1);
            s = r * std::sin(a1);
        } else if (i > 0) {
            const double c1 = c * cd - s * sd;
            s = s * cd + c * sd;
            c = c1;
        }
        for (int k = 0; k < dim; ++k)
            p->P[k] = O[k] + c * X[k] + s * Y[k];
    }
    return cpl;
}

const double *first_point(const ks_cp_list *cpl) { return cpl->cp1->P; }
const double *last_point(const ks_cp_list *cpl) { return cpl->cpn->P; }

double chord(const double *A, const double *B, int dim)
{
    double s = 0.0;
    for (int k = 0; k < dim; ++k)
        s += (B[k] - A[k]) * (B[k] - A[k]);
    return std::sqrt(s);
}

ks_spline *polyline_builder(ks_cp_list *cpl, int form)
{
    const bool closed =
        form != 0 && ks_q_V_equal(first_point(cpl), last_point(cpl), cpl->dim) != 0;
    ks_spline *bs = ks_bs_linear(cpl);
    if (bs)
        bs->form = closed ? 1 : 0;
    return bs;
}

// The degree-2 spline with n spans through the n + 1 points at the knots
// 0 .. n, its remaining freedom spent on the start tangent, then the end
// tangent, then vanishing derivatives of rising order alternately at the
// two ends; smoothed lightly where anything is left.
ks_spline *quadratic_builder(ks_cp_list *cpl, int degree, int form, const double *T0,
                             const double *T1)
{
    if (degree != 2)
        return nullptr;
    const int dim = cpl->dim;
    const int n = cpl->n - 1;
    const double *P0 = first_point(cpl);
    const double *Pn = last_point(cpl);
    const int f = (form == 1 || form == 2) && ks_q_V_equal(P0, Pn, dim) ? form : 0;
    // Periodic knots continue beyond both ends; a periodic quadratic needs
    // at least two spans for that.
    if (f == 2 && n < 2)
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, 2, n, 0, f, 1);
    if (!bs)
        return nullptr;

    int err = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(bs), 1, &err);
    bool ok = sys != nullptr && err == 0;
    if (ok && f != 0) {
        ks_mvls_eq_wrap_bnd(sys, 0, 0, f == 1 ? 1 : bs->m, &err);
        ok = err == 0;
    }
    if (ok) {
        ks_mvls_fix(sys, &err);
        ok = err == 0;
    }
    // The closing point repeats the first on a closed spline.
    const int last = f == 0 ? n : n - 1;
    int i = 0;
    for (ks_cpoint *p = cpl->cp1; ok && p && i <= last; p = p->next, ++i) {
        const double t = static_cast<double>(i);
        ks_mvls_at_pt_h(sys, p->P, 0, &t, &err);
        ok = err == 0;
    }
    double V[3] = {0.0, 0.0, 0.0};
    if (ok && ks_mvls_unused_hard_freedom(sys) > 0) {
        const double len = chord(P0, cpl->cp1->next->P, dim);
        for (int k = 0; k < dim; ++k)
            V[k] = T0[k] * len;
        const double t = 0.0;
        const int d1 = 1;
        ks_mvls_hc_dp(sys, 1.0, V, 0, &t, &d1, &err);
        ok = err == 0;
    }
    if (ok && ks_mvls_unused_hard_freedom(sys) > 0) {
        const double len = chord(cpl->cpn->prev->P, Pn, dim);
        for (int k = 0; k < dim; ++k)
            V[k] = T1[k] * len;
        const double t = static_cast<double>(n);
        const int d1 = 1;
        ks_mvls_hc_dp(sys, 1.0, V, 0, &t, &d1, &err);
        ok = err == 0;
    }
    // Orders 2, 2, 3, 3 ... up to the degree: beyond it a derivative is
    // identically zero and gives no condition.
    for (int k = 0; ok && ks_mvls_unused_hard_freedom(sys) > 0 && k / 2 + 2 <= bs->m; ++k) {
        const int order = k / 2 + 2;
        const double t = k % 2 == 0 ? 0.0 : static_cast<double>(n);
        ks_mvls_hc_dp(sys, 1.0, nullptr, 0, &t, &order, &err);
        ok = err == 0;
    }
    if (ok) {
        ks_haze_bs_smooth(sys, 0, 0.1, &err);
        ok = err == 0;
    }
    if (ok) {
        ks_mvls_solve(sys, &err);
        ok = err == 0;
    }
    if (sys) {
        int e = 0;
        ks_mvls_db(&sys, &e);
    }
    if (!ok) {
        delete_spline(bs);
        return nullptr;
    }
    bs->form = -2;
    ks_set_form_bs(bs);
    return bs;
}

// The cubic interpolant with the end tangents (the circle through the
// three end points where a tangent is zero), clamped and raised to the
// degree; form 2 on a closed arc of degree 3 is the periodic interpolant.
ks_spline *cubic_builder(ks_cp_list *cpl, int degree, int form, const double *T0,
                         const double *T1)
{
    if (degree < 3)
        return nullptr;
    const bool closed = ks_q_V_equal(first_point(cpl), last_point(cpl), cpl->dim) != 0;
    int final_form;
    int err = 0;
    if (form == 2) {
        if (degree == 3 && closed) {
            ks_spline *p = ks_bsp_cub_intp_cpl(cpl, 1, &err);
            if (p && err != 0)
                delete_spline(p);
            if (p)
                p->form = 2;
            return p;
        }
        final_form = degree > 3 && closed ? 1 : 0;
    } else {
        final_form = form != 0 && closed ? 1 : 0;
    }
    // The interpolation normalises the directions in place.
    double D0[3] = {T0[0], T0[1], T0[2]};
    double D1[3] = {T1[0], T1[1], T1[2]};
    ks_spline *bs = ks_bs_cub_intp_cpl(cpl, D0, 2, D1, 2, 1, &err);
    if (bs && err != 0)
        delete_spline(bs);
    if (!bs)
        return nullptr;
    if (ks_bs_mek(bs, 0) != 0) {
        delete_spline(bs);
        return nullptr;
    }
    while (bs->m < degree) {
        ks_spline *up = ks_bs_deg_up(bs);
        delete_spline(bs);
        if (!up)
            return nullptr;
        bs = up;
    }
    ks_set_form_bs_value(bs, final_form);
    return bs;
}

// For a 2-D spline the span count of the older entry points; the tolerance
// in (0, 1].
int legacy_span_count(double sweep, int spans, double tol)
{
    if (spans < 0)
        return -1;
    if (spans > 0)
        return spans;
    if (!(tol > 0.0 && tol <= 1.0))
        return -1;
    const double theta = std::acos(1.0 - tol);
    if (!(theta > 0.0))
        return -1;
    const double q = std::fabs(sweep) / theta;
    if (!(q < static_cast<double>(INT_MAX)))
        return -1;
    return static_cast<int>(q) + 1;
}

} // namespace

extern "C" {

int KSI_setArcPlacement(KSI_ArcPlacement *placement, double *centre, double *firstAxis,
                        double *secondAxis, int dim)
{
    if (!placement)
        return -1;
    placement->dim = dim;
    placement->centre = centre;
    placement->firstAxis = firstAxis;
    placement->secondAxis = secondAxis;
    return dim;
}

void KSI_setArcPrecisionByNumSpans(KSI_ArcPrecision *precision, int spans)
{
    if (!precision)
        return;
    precision->mode = 0;
    precision->value.spans = spans;
}

void KSI_setArcPrecisionByTolerance(KSI_ArcPrecision *precision, double tolerance)
{
    if (!precision)
        return;
    precision->mode = 1;
    precision->value.tolerance = tolerance;
}

int KSI_numSpansNeededForArc(double tolerance, int degree, double radius, double sweep)
{
    if (!(tolerance > 0.0) || !(radius > 0.0) || !std::isfinite(tolerance) ||
        !std::isfinite(radius) || !std::isfinite(sweep))
        return -1;
    return span_count(std::fabs(sweep), span_angle(degree, tolerance, radius));
}

ks_spline *KSI_createArc(const KSI_ArcPlacement *placement, const KSI_ArcPrecision *precision,
                         double radius, const double angles[2], int degree, int form)
{
    if (!placement || !precision || !angles || degree < 1)
        return nullptr;
    const int dim = placement->dim;
    if ((dim != 2 && dim != 3) || !placement->centre || !placement->firstAxis ||
        !placement->secondAxis)
        return nullptr;
    if (!finite_all(placement->centre, dim) || !finite_all(placement->firstAxis, dim) ||
        !finite_all(placement->secondAxis, dim))
        return nullptr;
    const double a0 = angles[0], a1 = angles[1];
    if (!(radius > 0.0) || !std::isfinite(radius) || !std::isfinite(a0) || !std::isfinite(a1) ||
        a0 == a1)
        return nullptr;

    int n = -1;
    if (precision->mode == 0)
        n = precision->value.spans;
    else if (precision->mode == 1)
        n = KSI_numSpansNeededForArc(precision->value.tolerance, degree, radius, a1 - a0);
    if (n < 1)
        return nullptr;

    // End tangents along the direction of travel, so that a sweep from a
    // larger to a smaller angle is not pulled backwards at its ends.
    const bool needs_tangents = degree == 2 || (degree != 1 && form != 2);
    double T0[3] = {0.0, 0.0, 0.0}, T1[3] = {0.0, 0.0, 0.0};
    if (needs_tangents) {
        const double sign = a1 > a0 ? 1.0 : -1.0;
        const double *X = placement->firstAxis, *Y = placement->secondAxis;
        for (int k = 0; k < dim; ++k) {
            T0[k] = sign * (-std::sin(a0) * X[k] + std::cos(a0) * Y[k]);
            T1[k] = sign * (-std::sin(a1) * X[k] + std::cos(a1) * Y[k]);
        }
    }

    // Some services below take a refused allocation for an ordinary answer;
    // any refusal on the way fails the whole build.
    ks_mem::RefusalWatch watch;
    PointList pts;
    pts.cpl = arc_points(dim, placement->centre, placement->firstAxis, placement->secondAxis,
                         radius, a0, a1, n);
    if (!pts.cpl)
        return nullptr;
    ks_spline *bs = nullptr;
    if (degree == 1)
        bs = polyline_builder(pts.cpl, form);
    else if (degree == 2)
        bs = quadratic_builder(pts.cpl, degree, form, T0, T1);
    else
        bs = cubic_builder(pts.cpl, degree, form, T0, T1);
    if (bs && watch.refused())
        delete_spline(bs);
    return bs;
}

int KSI_createArc2d(double startAngle, double endAngle, int kind, int spans, double tolerance,
                    ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!std::isfinite(startAngle) || !std::isfinite(endAngle) || !std::isfinite(tolerance))
        return -1;
    const double sweep = endAngle - startAngle;
    if (!std::isfinite(sweep))
        return -1;
    const int n = legacy_span_count(sweep, spans, tolerance);
    if (n < 1)
        return -1;

    ks_mem::RefusalWatch watch;
    const double O[2] = {0.0, 0.0}, X[2] = {1.0, 0.0}, Y[2] = {0.0, 1.0};
    PointList pts;
    pts.cpl = arc_points(2, O, X, Y, 1.0, startAngle, endAngle, n);
    if (!pts.cpl)
        return -1;
    ks_spline *bs = nullptr;
    int err = 0;
    if (kind == 1) {
        bs = ks_bs_linear(pts.cpl);
    } else if (kind == 3) {
        if (sweep < kTwoPi)
            bs = ks_bs_cub_intp_cpl(pts.cpl, nullptr, 0, nullptr, 0, 1, &err);
        else
            bs = ks_bsp_cub_intp_cpl(pts.cpl, 1, &err);
        if (bs && err != 0)
            delete_spline(bs);
    }
    if (bs) {
        // Angle 0 on +y, angles growing counter-clockwise from there.
        const double P[3] = {0.0, 0.0, 0.0}, A[3] = {0.0, 0.0, 1.0};
        if (ks_rotate(reinterpret_cast<ks_ob *>(bs), P, A, 90.0) != 0 || watch.refused())
            delete_spline(bs);
    }
    if (!bs)
        return -2;
    *out = bs;
    return 0;
}

int KSI_createArc3d(double *centre, double radius, double *normal, double *startPoint,
                    double sweep, int kind, int spans, double tolerance, ks_spline **out)
{
    if (!out)
        return -1;
    *out = nullptr;
    if (!centre || !normal || !startPoint || !finite_all(centre, 3) || !finite_all(normal, 3) ||
        !finite_all(startPoint, 3) || !(radius > 0.0) || !std::isfinite(radius) ||
        !std::isfinite(sweep) || !std::isfinite(tolerance))
        return -1;
    double X[3] = {startPoint[0] - centre[0], startPoint[1] - centre[1], startPoint[2] - centre[2]};
    double dist_tol = 0.0;
    KSI_getDistanceTolerance(&dist_tol);
    if (std::fabs(ks_v_len(X, 3) - radius) > dist_tol)
        return -3;
    const int n = legacy_span_count(sweep, spans, tolerance);
    if (n < 1)
        return -1;

    // The frame: Y = N x X, X = Y x N, both unit; a normal along the start
    // direction (or zero) gives none.
    double Y[3];
    ks_V_AxB(normal, X, Y);
    const double ly = ks_v_len(Y, 3);
    if (!(ly > 0.0) || !std::isfinite(ly))
        return -1;
    for (double &y : Y)
        y /= ly;
    ks_V_AxB(Y, normal, X);
    const double lx = ks_v_len(X, 3);
    if (!(lx > 0.0) || !std::isfinite(lx))
        return -1;
    for (double &x : X)
        x /= lx;

    ks_mem::RefusalWatch watch;
    PointList pts;
    pts.cpl = n < INT_MAX ? ks_bld_cpl(nullptr, nullptr, n + 1, 3) : nullptr;
    if (!pts.cpl)
        return -2;
    const double step = sweep / n;
    const double cd = std::cos(step), sd = std::sin(step);
    double c = 1.0, s = 0.0;
    int i = 0;
    for (ks_cpoint *p = pts.cpl->cp1; p; p = p->next, ++i) {
        if (i > 0) {
            const double c1 = c * cd - s * sd;
            s = s * cd + c * sd;
            c = c1;
        }
        for (int k = 0; k < 3; ++k)
            p->P[k] = centre[k] + radius * c * X[k] + radius * s * Y[k];
        if (i > 0)
            ks_V_true_up(p->P, p->P, 3);
    }
    ks_spline *bs = nullptr;
    int err = 0;
    if (kind == 1) {
        bs = ks_bs_linear(pts.cpl);
    } else if (kind == 3) {
        bs = ks_bs_cub_intp_cpl(pts.cpl, nullptr, 0, nullptr, 0, 1, &err);
        if (bs && err != 0)
            delete_spline(bs);
    }
    if (bs && watch.refused())
        delete_spline(bs);
    if (!bs)
        return -2;
    *out = bs;
    return 0;
}

} // extern "C"
