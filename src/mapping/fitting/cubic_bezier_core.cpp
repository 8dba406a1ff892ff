// One cubic Bezier segment in any dimension.  Everything works coordinate by
// coordinate and accumulates the dot products it needs, so no scratch
// memory is taken and nothing here can run out of it.
#include "mapping/fitting/cubic_bezier_core.h"

#include <cmath>

#include "core/tolerance.h"

namespace {

// Point b and derivative d of coordinate i at t (s = 1 - t), by de
// Casteljau; the parameters 0, 1/2 and 1 are exact special cases.
inline void coord_at(const double *P0, const double *P1, const double *P2, const double *P3,
                     int i, double t, double *b, double *d)
{
    if (t == 0.0) {
        *b = P0[i];
        *d = 3.0 * (P1[i] - P0[i]);
    } else if (t == 1.0) {
        *b = P3[i];
        *d = 3.0 * (P3[i] - P2[i]);
    } else if (t == 0.5) {
        *b = (P0[i] + 3.0 * P1[i] + 3.0 * P2[i] + P3[i]) / 8.0;
        *d = 0.75 * (P3[i] + P2[i] - P1[i] - P0[i]);
    } else {
        // L and R are the last two de Casteljau points. The point lies between them and the
        // derivative is three times their difference, so one pass gives both results.
        const double s = 1.0 - t;
        const double a01 = s * P0[i] + t * P1[i];
        const double a12 = s * P1[i] + t * P2[i];
        const double a23 = s * P2[i] + t * P3[i];
        const double L = s * a01 + t * a12;
        const double R = s * a12 + t * a23;
        *b = s * L + t * R;
        *d = 3.0 * (R - L);
    }
}

// Sums over the coordinates at one parameter. A negative g means the distance still falls as t
// grows, a positive g that it rises.
struct Probe {
    double f;  // |B(t) - Q|^2
    double g;  // (B - Q) . B', the derivative of f / 2
    double dd; // |B'|^2
};

Probe probe(int n, const double *P0, const double *P1, const double *P2, const double *P3,
            const double *Q, double t)
{
    Probe p{0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i) {
        double b, d;
        coord_at(P0, P1, P2, P3, i, t, &b, &d);
        // The squared distance is kept without a root; limits are squared instead before they are
        // compared with it.
        const double e = b - Q[i];
        p.f += e * e;
        p.g += e * d;
        p.dd += d * d;
    }
    return p;
}

// The sign test has to come first: a dtol of -1 means no limit, but squared it would act as a
// limit of 1.
inline bool within(double f, double dtol) { return dtol >= 0.0 && f <= dtol * dtol; }

// Brent's minimisation with derivatives on [a, b] holding the best point x.
int bracketed(int n, const double *P0, const double *P1, const double *P2, const double *P3,
              const double *Q, double a, double b, double x, Probe px, double dtol, double ttol,
              int max_eval, double *t)
{
    // x is the best point so far, w the second best and v the one before w. Each keeps its value
    // and derivative, because the secant steps below need two derivatives.
    double w = x, v = x;
    double fx = px.f, fw = px.f, fv = px.f;
    double dx = px.g, dw = px.g, dv = px.g;
    double d = 0.0, e = 0.0;
    const double tt = ttol > 0.0 ? ttol : 0.0;
    for (int it = 0; it < max_eval; ++it) {
        const double xm = 0.5 * (a + b);
        // The KS_tol_knot term keeps the smallest step above zero when x or tt is 0.
        const double tol1 = std::fabs(x) * tt + KS_tol_knot;
        const double tol2 = 2.0 * tol1;
        // Rearranged, this says that the bracket end farther from x is at most tol2 away.
        if (std::fabs(x - xm) <= tol2 - 0.5 * (b - a)) {
            *t = x;
            return 0;
        }
        bool bisect = true;
        // e is the step before last. It starts at 0, so the first round bisects.
        if (std::fabs(e) > tol1) {
            // The preset 2(b - a) lands outside the bracket from any x in it, so a secant with
            // equal derivatives is turned down by the test on u1 or u2.
            double d1 = 2.0 * (b - a), d2 = d1;
            if (dw != dx)
                d1 = (w - x) * dx / (dx - dw);
            if (dv != dx)
                d2 = (v - x) * dx / (dx - dv);
            const double u1 = x + d1, u2 = x + d2;
            // A secant step counts only if it lands strictly inside the bracket and does not go
            // against the slope at x.
            const bool ok1 = (a - u1) * (u1 - b) > 0.0 && dx * d1 <= 0.0;
            const bool ok2 = (a - u2) * (u2 - b) > 0.0 && dx * d2 <= 0.0;
            const double olde = e;
            e = d;
            if (ok1 || ok2) {
                const double step = (ok1 && ok2) ? (std::fabs(d1) < std::fabs(d2) ? d1 : d2)
                                                 : (ok1 ? d1 : d2);
                // Demanding at most half of the step before last forces the steps to shrink;
                // otherwise the round bisects.
                if (std::fabs(step) <= std::fabs(0.5 * olde)) {
                    d = step;
                    const double u = x + d;
                    // A point this close to an end would tell little, so the smallest step towards
                    // the middle replaces it.
                    if (u - a < tol2 || b - u < tol2)
                        d = xm - x >= 0.0 ? tol1 : -tol1;
                    bisect = false;
                }
            }
        }
        if (bisect) {
            // The sign of the derivative picks the half in which the distance falls. With a = 0, b
            // = 1, x = 0.5 and dx > 0, e is -0.5 and d is -0.25, so the next point is 0.25.
            e = dx >= 0.0 ? a - x : b - x;
            d = 0.5 * e;
        }
        double u;
        Probe pu;
        if (std::fabs(d) >= tol1) {
            u = x + d;
            pu = probe(n, P0, P1, P2, P3, Q, u);
        } else {
            u = x + (d >= 0.0 ? tol1 : -tol1);
            pu = probe(n, P0, P1, P2, P3, Q, u);
            // If even the smallest step finds nothing lower, x is the answer. The negated
            // comparison also stops on a NaN.
            if (!(pu.f <= fx)) {
                *t = x;
                return 0;
            }
        }
        if (within(pu.f, dtol)) {
            *t = u;
            return 1;
        }
        // The new point is at least as good: the old x becomes the bracket end behind it, and w
        // and v move down one rank. The order of the assignments matters, since each line reads
        // what the next one overwrites.
        if (pu.f <= fx) {
            if (u >= x)
                a = x;
            else
                b = x;
            v = w; fv = fw; dv = dw;
            w = x; fw = fx; dw = dx;
            x = u; fx = pu.f; dx = pu.g;
        } else {
            // The new point is worse, so it becomes a bracket end itself and x stays inside. It
            // may still replace w or v, also when those merely repeat a better point.
            if (u < x)
                a = u;
            else
                b = u;
            if (pu.f <= fw || w == x) {
                v = w; fv = fw; dv = dw;
                w = u; fw = pu.f; dw = pu.g;
            } else if (pu.f < fv || v == x || v == w) {
                v = u; fv = pu.f; dv = pu.g;
            }
        }
    }
    *t = x;
    return 2;
}

// Handle length for one end: 2L/3 against the chord, else (2 - (T.c/L)^2) L/3.
double handle(int n, const double *T, const double *P0, const double *P3, double L)
{
    // For a unit tangent r is the cosine of the angle to the chord. Along the chord the handle is
    // L/3, at a right angle 2L/3, which meets the constant used for tangents against it. L must
    // not be zero; the caller deals with that case first.
    double tc = 0.0;
    for (int i = 0; i < n; ++i)
        tc += T[i] * (P3[i] - P0[i]);
    if (tc < 0.0)
        return 2.0 * L / 3.0;
    const double r = tc / L;
    return (2.0 - r * r) * L / 3.0;
}

} // namespace

extern "C" void rma_ev_bez3(int n, const double *P0, const double *P1, const double *P2,
                            const double *P3, double t, double *P, double *D)
{
    // On bad arguments P and D are left as they were.
    if (n < 1 || !P0 || !P1 || !P2 || !P3)
        return;
    for (int i = 0; i < n; ++i) {
        double b, d;
        coord_at(P0, P1, P2, P3, i, t, &b, &d);
        if (P)
            P[i] = b;
        if (D)
            D[i] = d;
    }
}

extern "C" int rma_clspt_bez3_it(int n, const double *P0, const double *P1, const double *P2,
                                 const double *P3, double t_lo, double t_hi, const double *Q,
                                 double dtol, double ttol, int max_it, double *t)
{
    if (!P0 || !P1 || !P2 || !P3 || !Q || !t || n < 1)
        return -1;
    // Written as negated comparisons so that a NaN bound or start is refused.
    if (!(t_lo >= 0.0) || !(t_hi <= 1.0) || !(t_lo <= t_hi) || !(*t >= t_lo) || !(*t <= t_hi))
        return -1;
    if (max_it < 5)
        max_it = 5;
    // Both ends are probed before the search, since their values fa and fb later decide when a
    // minimum is bracketed.
    const Probe lo = probe(n, P0, P1, P2, P3, Q, t_lo);
    if (within(lo.f, dtol)) {
        *t = t_lo;
        return 1;
    }
    // A positive derivative at the lower end means that moving into the interval only leads away
    // from Q at first, so a search started there ends there. The upper end is treated in mirror
    // image below.
    if (*t == t_lo && -lo.g < 0.0) {
        *t = t_lo;
        return 0;
    }
    const Probe hi = probe(n, P0, P1, P2, P3, Q, t_hi);
    if (within(hi.f, dtol)) {
        *t = t_hi;
        return 1;
    }
    if (*t == t_hi && -hi.g > 0.0) {
        *t = t_hi;
        return 0;
    }
    if (!std::isfinite(lo.f) || !std::isfinite(hi.f))
        return -2;

    double a = t_lo, b = t_hi, fa = lo.f, fb = hi.f;
    double x = *t;
    for (int it = 0; it < max_it; ++it) {
        if (b - a < ttol) {
            *t = x;
            return 0;
        }
        Probe p = probe(n, P0, P1, P2, P3, Q, x);
        if (!std::isfinite(p.f) || !std::isfinite(p.g)) {
            *t = x;
            return -2;
        }
        if (within(p.f, dtol)) {
            *t = x;
            return 1;
        }
        // A value below both ends proves that a minimum lies inside (a, b), so the bracketed
        // search takes over with this probe as its first best point.
        if (p.f < (fa < fb ? fa : fb))
            return bracketed(n, P0, P1, P2, P3, Q, a, b, x, p, dtol, ttol, max_it, t);
        // Without a derivative there is no Newton step. The middle of the bracket gets one try,
        // and then the search gives up.
        if (p.dd == 0.0) {
            x = 0.5 * (a + b);
            p = probe(n, P0, P1, P2, P3, Q, x);
            if (within(p.f, dtol)) {
                *t = x;
                return 1;
            }
            if (p.f < (fa < fb ? fa : fb))
                return bracketed(n, P0, P1, P2, P3, Q, a, b, x, p, dtol, ttol, max_it, t);
            *t = x;
            return -2;
        }
        // Newton step with the second derivative of the curve left out. The divisor is then
        // positive, so the step heads where the distance falls.
        const double dt = -p.g / p.dd;
        // The farther end is the one with the larger value; a tie takes the
        // lower end.
        const bool far_is_a = fa >= fb;
        if (std::fabs(dt) > ttol) {
            // The end behind the step gives way.  That is the farther end
            // whenever the step heads for the nearer one; a step heading
            // for the farther end would otherwise be clamped back onto t
            // (or collapse the bracket when t is the nearer end) and stall.
            if (dt > 0.0) {
                a = x;
                fa = p.f;
            } else {
                b = x;
                fb = p.f;
            }
            x += dt;
            if (x < a)
                x = a;
            if (x > b)
                x = b;
        } else {
            // The step is within ttol here. If it would still reach the nearer end, that end is
            // the answer; otherwise the farther end moves up to x and x goes halfway to the nearer
            // one. With a = 0, b = 1, x = 0.5 and a farther, a becomes 0.5 and x 0.75.
            const double nearer = far_is_a ? b : a;
            if ((nearer - x) * dt >= 0.0 && std::fabs(dt) >= std::fabs(nearer - x)) {
                *t = nearer;
                return 0;
            }
            if (far_is_a) {
                a = x;
                fa = p.f;
            } else {
                b = x;
                fb = p.f;
            }
            x = 0.5 * (x + nearer);
        }
    }
    *t = x;
    // For a caller with a negative dtol, 1 can only mean that the step limit was reached.
    return 1;
}

extern "C" int rma_cr_bez3_from_end_cond(int n, const double *P0, const double *T0,
                                         const double *P3, const double *T3, double *P1,
                                         double *P2)
{
    if (n <= 0 || !P0 || !T0 || !P3 || !T3 || !P1 || !P2)
        return -1;
    double L2 = 0.0;
    for (int i = 0; i < n; ++i) {
        const double c = P3[i] - P0[i];
        L2 += c * c;
    }
    // A zero chord gives no length to scale the handles by, and handle() would divide by it.
    if (L2 == 0.0) {
        for (int i = 0; i < n; ++i) {
            P1[i] = P0[i];
            P2[i] = P3[i];
        }
        return 1;
    }
    const double L = std::sqrt(L2);
    const double h0 = handle(n, T0, P0, P3, L);
    const double h3 = handle(n, T3, P0, P3, L);
    // T3 points in the direction of travel, so P2 lies behind P3. Both values are formed before
    // either is stored, so an output array may be the same as an input array.
    for (int i = 0; i < n; ++i) {
        const double p1 = P0[i] + h0 * T0[i];
        const double p2 = P3[i] - h3 * T3[i];
        P1[i] = p1;
        P2[i] = p2;
    }
    return 0;
}

extern "C" int rma_cr_bez3_fit(int n, const double *P0, const double *T0, const double *P3,
                               const double *T3, const double *Q, double *P1, double *P2)
{
    if (n <= 0)
        return -2;
    if (!Q)
        return -1;
    // The zero chord answer 1 is turned into -1 here too, although P1 and P2 have been written by
    // then.
    if (rma_cr_bez3_from_end_cond(n, P0, T0, P3, T3, P1, P2) != 0)
        return -1;
    double t = 0.5;
    // Finds the parameter at which the unscaled segment comes nearest to Q. Stopping at the step
    // limit is good enough; only an outright failure is refused.
    if (rma_clspt_bez3_it(n, P0, P1, P2, P3, 0.0, 1.0, Q, -1.0, std::sqrt(KS_tol_mach), 8, &t) ==
        -2)
        return -1;
    // Near the ends the handles hardly move the curve, and the scale found from them would become
    // extreme.
    if (t < 0.1)
        t = 0.1;
    if (t > 0.9)
        t = 0.9;
    const double s1 = 1.0 - t;
    // The segment at t is split into A + s E, where A is the point with both handles at zero
    // length and E the pull of the handles. At t = 0.5 ca and cb are 0.5 and ce is 0.75, so each
    // handle weighs 3/8.
    const double ca = s1 * s1 * (1.0 + 2.0 * t);
    const double cb = t * t * (3.0 - 2.0 * t);
    const double ce = 3.0 * t * s1;
    double num = 0.0, den = 0.0;
    for (int i = 0; i < n; ++i) {
        const double A = ca * P0[i] + cb * P3[i];
        const double E = ce * (s1 * (P1[i] - P0[i]) + t * (P2[i] - P3[i]));
        num += (Q[i] - A) * E;
        den += E * E;
    }
    // The handles cancel at t, so no scale can bring the curve closer and the unscaled ones stand.
    if (den == 0.0)
        return 0;
    // Least squares solution for the scale that brings A + s E nearest to Q.
    const double s = num / den;
    // A NaN fails these comparisons as well and leaves the handles alone, as does a scale that is
    // practically 1.
    if (s >= 0.25 && s <= 1.5 && std::fabs(1.0 - s) > std::sqrt(KS_tol_mach)) {
        for (int i = 0; i < n; ++i) {
            // Moves each inner point along its own handle, so the end tangents keep their
            // directions; s = 0.5 halves both handles.
            P1[i] = (1.0 - s) * P0[i] + s * P1[i];
            P2[i] = (1.0 - s) * P3[i] + s * P2[i];
        }
    }
    return 0;
}
