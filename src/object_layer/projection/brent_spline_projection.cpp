/*
 * Finds a zero of a function of one variable in two stages: an interval is widened until the
 * function changes sign across it, then Brent's method narrows it down. Both stages reach the
 * function only through evaluate and report through status, where 0 is success and 1 means no sign
 * change or a value that is not finite. The second stage also uses 2, for passes used up.
 */
#include "object_layer/projection/brent_spline_projection.h"

#include <algorithm>
#include <cmath>

#include "core/tolerance.h"

namespace zmKS {

namespace {

constexpr int kMaxWidenings = 50;
constexpr int kMaxBrentPasses = 100;

bool finite2(double x, double y)
{
    return std::isfinite(x) && std::isfinite(y);
}

} // namespace

ksCompactSplineProjectEvaluator::ksCompactSplineProjectEvaluator() = default;
ksCompactSplineProjectEvaluator::~ksCompactSplineProjectEvaluator() = default;

// a and b are changed in place and keep their last widened values on failure. For x - 5 on [0, 1],
// b moves to 2, 4 and 8, where the values -5 and 3 form a bracket.
void evalSplineProjectionDomain(const ksCompactSplineProjectEvaluator &f, double &a, double &b,
                                int &status)
{
    status = 1;
    if (!finite2(a, b))
        return;
    double fa = f.evaluate(a);
    double fb = f.evaluate(b);
    // An end value of exactly 0 does not stop the widening: only a strictly
    // negative product counts as a bracket.
    for (int widenings = 0;; ++widenings) {
        if (!finite2(fa, fb) || !finite2(a, b))
            return;
        if (fa * fb < 0.0) {
            status = 0;
            return;
        }
        if (widenings == kMaxWidenings)
            return;
        // The end with the smaller value moves outwards, as the zero is more likely beyond it.
        // Each move doubles the interval's length, so an interval of zero length never grows.
        if (std::fabs(fb) > std::fabs(fa)) {
            a = 2.0 * a - b;
            fa = f.evaluate(a);
        } else {
            b = 2.0 * b - a;
            fb = f.evaluate(b);
        }
    }
}

double evalSplineProjectionBrents(const ksCompactSplineProjectEvaluator &f, double a, double b,
                                  double tol, int &status)
{
    status = 1;
    if (!finite2(a, b) || std::isnan(tol))
        return b;
    double fa = f.evaluate(a);
    double fb = f.evaluate(b);
    if (!finite2(fa, fb))
        return b;
    status = 0;
    // Ends are tested before the signs, so an end already within tol is accepted even without a
    // bracket.
    if (std::fabs(fa) < tol)
        return a;
    if (std::fabs(fb) < tol)
        return b;
    if (fa * fb > 0.0) {
        status = 1;
        return b;
    }

    const double eps = KS_tol_mach;
    // b is the current estimate, a the previous one, and c the end that keeps the zero between
    // itself and b. d is the latest step and e the one before it.
    double c = a, fc = fa;
    double d = b - a, e = d;
    for (int pass = 0; pass < kMaxBrentPasses; ++pass) {
        if (fb * fc > 0.0) {
            c = a;
            fc = fa;
            d = e = b - a;
        }
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tol1 = 2.0 * eps * std::fabs(b) + 0.5 * tol;
        const double xm = 0.5 * (c - b);
        if (std::fabs(xm) <= tol1 || std::fabs(fb) < eps)
            return b;
        if (std::fabs(e) >= tol1 && std::fabs(fa) > std::fabs(fb)) {
            const double s = fb / fa;
            double p, q;
            if (a == c) {
                // Secant step.
                p = 2.0 * xm * s;
                q = 1.0 - s;
            } else {
                // Inverse quadratic interpolation.
                const double qq = fa / fc;
                const double r = fb / fc;
                p = s * (2.0 * xm * qq * (qq - r) - (b - a) * (r - 1.0));
                q = (qq - 1.0) * (r - 1.0) * (s - 1.0);
            }
            if (p > 0.0)
                q = -q;
            p = std::fabs(p);
            const double min1 = 3.0 * xm * q - std::fabs(tol1 * q);
            const double min2 = std::fabs(e * q);
            // Interpolation is taken only if it heads towards c, stays within about three quarters
            // of the way there and is under half of e; otherwise the interval is halved.
            if (2.0 * p < std::min(min1, min2)) {
                e = d;
                d = p / q;
            } else {
                d = xm;
                e = d;
            }
        } else {
            d = xm;
            e = d;
        }
        a = b;
        fa = fb;
        // Moves by at least tol1, so that tiny steps cannot stall the search.
        if (std::fabs(d) > tol1)
            b += d;
        else
            b += xm >= 0.0 ? tol1 : -tol1;
        fb = f.evaluate(b);
        if (!std::isfinite(fb)) {
            status = 1;
            return b;
        }
    }
    status = 2;
    return b;
}

} // namespace zmKS
