// Closest point on a surface by descent inside a parameter box.
#include "query/surface_closest/surface_descent.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace {

using Pt = as_clsp_pt;

// The slope is the derivative of the squared distance f along e, because g is the gradient of f in
// (u, v). The searches below compare its sign and size with a tolerance to tell falling, flat and
// rising points apart.
inline double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
inline double slope(const Pt &r, const double *e) { return r.g[0] * e[0] + r.g[1] * e[1]; }

// The box is ordered {umin, vmin, umax, vmax}. A side of zero length passes; a reversed side or a
// NaN or infinite bound does not.
bool finite_box(const double *box)
{
    for (int i = 0; i < 4; ++i)
        if (!std::isfinite(box[i]))
            return false;
    return box[0] <= box[2] && box[1] <= box[3];
}

// Position code of (u, v) in the box: -1 outside; 0 inside; 1 .. 4 on the
// edges v-min, u-max, v-max, u-min; 5 .. 8 at the corners (umax, vmin),
// (umax, vmax), (umin, vmax), (umin, vmin).
int position(double u, double v, const double *box)
{
    // One tolerance serves both tests, so a point just past a bound still counts as lying on that
    // edge instead of outside.
    const double t = KS_tol_machsqrt;
    if (u < box[0] - t || u > box[2] + t || v < box[1] - t || v > box[3] + t)
        return -1;
    const bool u0 = std::fabs(u - box[0]) <= t, u1 = std::fabs(u - box[2]) <= t;
    const bool v0 = std::fabs(v - box[1]) <= t, v1 = std::fabs(v - box[3]) <= t;
    // Corners go first because a corner also satisfies two of the edge tests below and would
    // otherwise be reported as a plain edge.
    if (u1 && v0)
        return 5;
    if (u1 && v1)
        return 6;
    if (u0 && v1)
        return 7;
    if (u0 && v0)
        return 8;
    if (v0)
        return 1;
    if (u1)
        return 2;
    if (v1)
        return 3;
    if (u0)
        return 4;
    return 0;
}

// True when a component of e crosses the edge or corner given by code. There is no tolerance on e,
// so even a tiny outward component counts. Codes 0 and -1 never match, which means a point outside
// the box is not held back here.
bool points_out(int code, const double *e)
{
    const double du = e[0], dv = e[1];
    if (du > 0 && (code == 2 || code == 5 || code == 6))
        return true;
    if (du < 0 && (code == 4 || code == 7 || code == 8))
        return true;
    if (dv > 0 && (code == 3 || code == 6 || code == 7))
        return true;
    if (dv < 0 && (code == 1 || code == 5 || code == 8))
        return true;
    return false;
}

// Ray parameter at which (u, v) + t e leaves the box (a huge value when e
// is zero).
double exit_param(double u, double v, const double *e, const double *box)
{
    // Each nonzero component gives the ray parameter at which its own bound is met, and the
    // smaller one wins. With box [0, 1]^2, (u, v) = (0.25, 0.5) and e = (0.6, 0.8) the candidates
    // are 1.25 and 0.625, so the ray leaves at 0.625 through v-max. The result is negative when
    // the start is already past the bound it moves towards.
    double t = HUGE_VAL;
    if (e[0] > 0)
        t = std::fmin(t, (box[2] - u) / e[0]);
    else if (e[0] < 0)
        t = std::fmin(t, (box[0] - u) / e[0]);
    if (e[1] > 0)
        t = std::fmin(t, (box[3] - v) / e[1]);
    else if (e[1] < 0)
        t = std::fmin(t, (box[1] - v) / e[1]);
    return t;
}

// Rounding may carry a point just past the box when it reaches an edge.
void clamp_to(double *u, double *v, const double *box)
{
    *u = std::fmin(box[2], std::fmax(box[0], *u));
    *v = std::fmin(box[3], std::fmax(box[1], *v));
}

// A point on the ray with its parameter.
struct RayPt {
    double t;
    Pt r;
};

// Copies the start and direction, so every sample is measured from the same origin even though the
// callers move *u and *v later. at() fills out with the parameter and the surface record there,
// and is false when the evaluation fails.
struct Ray {
    double u, v, e[2];
    double *P;
    ks_surface *srf;
    bool at(double t, RayPt &out) const
    {
        out.t = t;
        return as_clsp_eval_1(u + t * e[0], v + t * e[1], P, srf, &out.r) >= 0;
    }
};

// Interpolation in the bracket [a, b] with slopes sa < 0 < sb.  Writes the
// point reached to *best; the line-search code (3, 1, 0 or -1).
int interpolate(const Ray &ray, RayPt a, RayPt b, RayPt *best)
{
    const double tol = KS_tol_machsqrt;
    int bisect = 0;
    for (int round = 0; round < 999; ++round) {
        const double L = b.t - a.t;
        // The bracket has shrunk to nothing, so the lower of its two ends is the answer.
        if (L < tol) {
            *best = b.r.f < a.r.f ? b : a;
            return 0;
        }
        double s = 0.5;
        // Fits the cubic that matches values and slopes at both ends, over x in [0, 1]. The slopes
        // are multiplied by L to turn them into derivatives in x.
        if (bisect == 0) {
            const double fa = a.r.f, fb = b.r.f;
            const double da = slope(a.r, ray.e) * L, db = slope(b.r, ray.e) * L;
            // The cubic is fa + da x + c2 x^2 + c3 x^3. For fa = 0.0625, fb = 0.5625, da = -0.5,
            // db = 1.5 this gives c2 = 1 and c3 = 0, and the quadratic branch returns x = 0.5 / 2
            // = 0.25, the minimum of (x - 0.25)^2.
            const double c2 = 3.0 * (fb - fa) - 2.0 * da - db;
            const double c3 = da + db - 2.0 * (fb - fa);
            double x = -1.0;
            if (std::fabs(c3) >= tol) {
                // Of the two stationary points the root with +sqrt is the minimum, since the
                // second derivative there is 2 sqrt(disc). A negative discriminant leaves x at -1,
                // which selects the mid-point.
                const double disc = c2 * c2 - 3.0 * c3 * da;
                if (disc >= 0)
                    x = (-c2 + std::sqrt(disc)) / (3.0 * c3);
            } else if (c2 >= tol) {
                x = -da / (2.0 * c2);
            }
            // A minimiser outside the open bracket, or one that is not finite, is dropped in
            // favour of the mid-point.
            if (std::isfinite(x) && x > 0.0 && x < 1.0)
                s = x;
        }
        const double t = a.t + s * L;
        // A trial this close to an end cannot improve on it, so that end is returned with code 1.
        // The same holds for b below.
        if (t - a.t < tol) {
            *best = a;
            return 1;
        }
        if (b.t - t < tol) {
            *best = b;
            return 1;
        }
        RayPt m;
        if (!ray.at(t, m))
            return -1;
        // f is a squared distance, so this threshold applies to the square and not to the distance
        // itself.
        if (m.r.f < KS_tol_mach) {
            *best = m;
            return 3;
        }
        const double sm = slope(m.r, ray.e);
        if (std::fabs(sm) < tol) {
            *best = m;
            return 0;
        }
        // A rising point becomes the new upper end; a falling point lower than a becomes the new
        // lower end. Both keep a minimum between a and b.
        if (sm > 0) {
            b = m;
            bisect = 0;
        } else if (m.r.f < a.r.f) {
            a = m;
            bisect = 0;
        } else {
            // Falling but higher than the bracket's start: the start's side
            // hides a bump; continue at the mid-point, at most twice in a row.
            b = m;
            bisect = bisect < 2 ? bisect + 1 : 0;
        }
    }
    return -1;
}

// The knot span holding x along a row (u, dir 0) or column (v, dir 1) of
// the node grid; at a knot the span on the side of the sign of e.  Its
// length, or 0 when none is found.
double span_extent(const ks_surface *srf, int dir, double x, double e)
{
    // The walk starts at the first node and follows one row or column, stopping at a missing
    // neighbour or a missing knot pointer.
    const ks_snode *n = srf->node0;
    auto next = [dir](const ks_snode *m) { return dir == 0 ? m->unext : m->vnext; };
    auto knot = [dir](const ks_snode *m) { return dir == 0 ? m->u : m->v; };
    double fallback = 0.0;
    for (; n && next(n) && knot(n) && knot(next(n)); n = next(n)) {
        const double a = *knot(n), b = *knot(next(n));
        // Repeated knots give spans of zero length, which must not be returned as an extent.
        if (!(b > a))
            continue;
        if (fallback == 0.0)
            fallback = b - a;
        // For knots 0, 1, 3 and x = 1, a negative e yields 1 (the span before the knot) and a
        // positive e yields 2 (the span after it).
        const double tk = KS_tol_knot;
        if (std::fabs(x - a) <= tk && e < 0)
            continue; // at the span's start, moving back: the previous one
        if (std::fabs(x - b) <= tk && e > 0)
            continue; // at its end, moving on: the next one
        if (x >= a - tk && x <= b + tk)
            return b - a;
        fallback = b - a;
    }
    return fallback;
}

// Line search along the unit direction e from (*u, *v) with divisor k:
// 1 P reached; 0 moved; -1 failed (or moved less than sqrt(KS_tol_mach)).
int line_search(ks_surface *srf, double *box, double *P, double *u, double *v, const double *e,
                int k, Pt *rec)
{
    double du, dv, div;
    // A k of 0 or more takes steps of a (k + 1)th of the box. A negative k takes them from the
    // knot spans around the point, divided by one more than the larger of mu and mv.
    if (k >= 0) {
        du = box[2] - box[0];
        dv = box[3] - box[1];
        div = k + 1.0;
    } else {
        du = span_extent(srf, 0, *u, e[0]);
        dv = span_extent(srf, 1, *v, e[1]);
        div = (srf->mu > srf->mv ? srf->mu : srf->mv) + 1.0;
    }
    const bool nu_ = std::fabs(e[0]) <= KS_tol_mach10, nv_ = std::fabs(e[1]) <= KS_tol_mach10;
    if (nu_ && nv_)
        return -1;
    // The ray length needed to cross the whole extent in each direction. The shorter one sets the
    // step, and a direction without motion is left out. With du = dv = 1, e = (0.6, 0.8) and k = 3
    // the lengths are 1.667 and 1.25, so h = 1.25 / 4 = 0.3125.
    const double mu = nu_ ? 0.0 : std::fabs(du / e[0]);
    const double mv = nv_ ? 0.0 : std::fabs(dv / e[1]);
    double h = mv / div;
    if (!nu_ && (nv_ || mu < mv))
        h = mu / div;
    const double u0 = *u, v0 = *v;
    double d[2] = {e[0], e[1]};
    const int code = as_clsp_pspace_ray(u, v, d, P, srf, box, h, rec);
    if (code < 0)
        return -1;
    if (code == 3)
        return 1;
    // A tiny move is reported as failure so that the caller tries another strategy instead of
    // creeping. The point and rec may have changed by then, but they still belong together.
    const double moved = std::hypot(*u - u0, *v - v0);
    return moved < std::sqrt(KS_tol_mach) ? -1 : 0;
}

// Strategy 1: a Newton step, then a search along it.
int newton(ks_surface *srf, double *box, double *P, double *u, double *v, int k, Pt *rec)
{
    const double tol = KS_tol_machsqrt;
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = P[i] - rec->S[i];
    // Removes the normal part of P - S. What remains is the tangential error, and when it vanishes
    // the point is already a foot of P.
    const double dn = dot3(D, rec->N);
    double Dt[3];
    for (int i = 0; i < 3; ++i)
        Dt[i] = D[i] - dn * rec->N[i];
    if (std::sqrt(dot3(Dt, Dt)) <= tol)
        return 1;
    double S[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (ks_eval2_2(*u, *v, srf, S, Su, Sv, Suu, Suv, Svv) < 0)
        return -1;
    // Half the second derivatives of f: a for uu, b for vv and c for uv. The second-order terms
    // carry a minus sign because D is P - S.
    const double a = dot3(Su, Su) - dot3(D, Suu);
    const double b = dot3(Sv, Sv) - dot3(D, Svv);
    const double c = dot3(Su, Sv) - dot3(D, Suv);
    const double det = a * b - c * c;
    // Written as a negated comparison so that a NaN determinant is refused along with a nearly
    // singular one.
    if (!(std::fabs(det) >= KS_tol_mach))
        return -1;
    const double DSu = dot3(D, Su), DSv = dot3(D, Sv);
    // Cramer's rule for the 2 x 2 system with right-hand side (D.Su, D.Sv). A component whose
    // quotient would exceed 1 / tol is set to zero; if both would, the step is given up.
    const double nu_ = DSu * b - DSv * c, nv_ = DSv * a - DSu * c;
    const double lim = std::fabs(det) / tol;
    const bool zu = !(std::fabs(nu_) <= lim), zv = !(std::fabs(nv_) <= lim);
    if (zu && zv)
        return -1;
    double step[2] = {zu ? 0.0 : nu_ / det, zv ? 0.0 : nv_ / det};
    double e[2];
    if (!ks_V_unit_eps(step, e, 2, tol))
        return 1;
    const int code = position(*u, *v, box);
    // Where f is not convex the Newton step can lead uphill or to a saddle, so only a direction
    // that clearly descends and does not leave the box is followed.
    if (slope(*rec, e) > -tol || points_out(code, e))
        return -1;
    // Keep the step inside the box.
    const double len = std::hypot(step[0], step[1]);
    // The step is cut at the box edge, so the trial point at L lies in the box up to rounding.
    const double reach = exit_param(*u, *v, e, box);
    double L = len;
    if (reach < L)
        L = reach > 0 ? reach : 0.0;
    if (!(L > 0))
        return -1;
    Ray ray{*u, *v, {e[0], e[1]}, P, srf};
    RayPt p0{0.0, *rec}, p1;
    if (!ray.at(L, p1))
        return -1;
    // The trial point is lower and f is not rising there, so the minimum may lie further on. The
    // point is taken over first and the search goes on from it; a -1 from that search still leaves
    // the progress in *u, *v and rec.
    if (p1.r.f < rec->f && slope(p1.r, e) <= 0) {
        *u += L * e[0];
        *v += L * e[1];
        clamp_to(u, v, box);
        *rec = p1.r;
        if (rec->f < KS_tol_mach)
            return 1;
        return line_search(srf, box, P, u, v, e, k, rec);
    }
    // Minimise between the current point and the Newton point.
    if (!(slope(*rec, e) < -tol))
        return -1;
    RayPt best = p0;
    bool reached = false;
    // Falling at the start and rising at the trial point encloses a minimum, as interpolate needs.
    if (slope(p1.r, e) > tol) {
        const int r = interpolate(ray, p0, p1, &best);
        if (r < 0)
            return -1;
        reached = r == 3;
    } else {
        // The trial point is no better than the start yet not rising, so a hump lies between.
        // Samples at L/2, L/4 down to L/32 look for a rising point to bracket with or a lower one
        // to accept. If none turns up, best stays at the start and the zero move yields -1.
        double t = L;
        for (int i = 0; i < 5; ++i) {
            t *= 0.5;
            RayPt m;
            if (!ray.at(t, m))
                return -1;
            if (m.r.f < KS_tol_mach) {
                best = m;
                reached = true;
                break;
            }
            if (slope(m.r, e) > tol) {
                const int r = interpolate(ray, p0, m, &best);
                if (r < 0)
                    return -1;
                reached = r == 3;
                break;
            }
            if (m.r.f < rec->f) {
                best = m;
                break;
            }
        }
    }
    const double moved = best.t;
    *u += best.t * e[0];
    *v += best.t * e[1];
    clamp_to(u, v, box);
    *rec = best.r;
    if (reached)
        return 1;
    return moved < std::sqrt(KS_tol_mach) ? -1 : 0;
}

// Strategy 2: steepest descent.
int steepest(ks_surface *srf, double *box, double *P, double *u, double *v, int k, Pt *rec)
{
    // The gradient points uphill, so its negative is the descent direction. If it is too short to
    // normalise, the point is stationary and the search is finished.
    const double mg[2] = {-rec->g[0], -rec->g[1]};
    double e[2];
    if (!ks_V_unit_eps(mg, e, 2, KS_tol_machsqrt))
        return 1;
    if (points_out(position(*u, *v, box), e))
        return -1;
    return line_search(srf, box, P, u, v, e, k, rec);
}

// Strategy 3: a coordinate or edge direction.
int coordinate(ks_surface *srf, double *box, double *P, double *u, double *v, int k, Pt *rec)
{
    const double t = KS_tol_machsqrt;
    const double gu = rec->g[0], gv = rec->g[1];
    if (std::hypot(gu, gv) <= t)
        return 1;
    const int code = position(*u, *v, box);
    double e[2] = {0.0, 0.0};
    // A positive derivative means f falls towards smaller parameters, hence the step to -1.
    auto against = [](double g) { return g > 0 ? -1.0 : 1.0; };
    switch (code) {
    case -1:
        return -1;
    case 0:
        // Inside the box the parameter with the larger derivative is used.
        if (std::fabs(gu) >= std::fabs(gv))
            e[0] = against(gu);
        else
            e[1] = against(gv);
        break;
    case 2:
    case 4:
        // On a u edge the point only slides along v, and on a v edge only along u. No slope along
        // the edge means there is nothing to gain.
        if (std::fabs(gv) <= t)
            return -1;
        e[1] = against(gv);
        break;
    case 1:
    case 3:
        if (std::fabs(gu) <= t)
            return -1;
        e[0] = against(gu);
        break;
    case 5:
        // From corner (umax, vmin) only -u and +v stay inside; -u descends when gu > 0 and +v when
        // gv < 0. If neither does, the corner is a minimum for the box. Otherwise the steeper one
        // is used: gu = 2, gv = -1 moves along -u. The other corners follow the same scheme with
        // their own inward directions.
        if (gu <= t && gv >= -t)
            return -1;
        if (gv > -gu)
            e[0] = -1.0;
        else
            e[1] = 1.0;
        break;
    case 6:
        if (gu <= t && gv <= t)
            return -1;
        if (gu >= gv)
            e[0] = -1.0;
        else
            e[1] = -1.0;
        break;
    case 7:
        if (gu >= -t && gv <= t)
            return -1;
        if (gu < -gv)
            e[0] = 1.0;
        else
            e[1] = -1.0;
        break;
    default: // 8
        if (gu >= -t && gv >= -t)
            return -1;
        if (gu < gv)
            e[0] = 1.0;
        else
            e[1] = 1.0;
        break;
    }
    return line_search(srf, box, P, u, v, e, k, rec);
}

// The dimension must be 3 because the points and derivatives here are kept in arrays of three.
bool args_ok(ks_surface *srf, double *box, double *P)
{
    return srf && box && P && srf->dim == 3 && finite_box(box) && std::isfinite(P[0]) &&
           std::isfinite(P[1]) && std::isfinite(P[2]);
}

} // namespace

extern "C" {

// Fills rec with the point, first derivatives, normal, squared distance f and its gradient g = 2
// (S - P).(Su, Sv). Negative on failure, including a value or gradient that is not finite;
// otherwise the evaluator's own nonnegative code is passed on.
int as_clsp_eval_1(double u, double v, double *P, ks_surface *srf, as_clsp_pt *rec)
{
    if (!P || !srf || !rec)
        return -1;
    const int r = ks_eval2_1normal(u, v, srf, 1, rec->S, rec->Su, rec->Sv, rec->N);
    if (r < 0)
        return r;
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = rec->S[i] - P[i];
    rec->g[0] = 2.0 * dot3(D, rec->Su);
    rec->g[1] = 2.0 * dot3(D, rec->Sv);
    rec->f = dot3(D, D);
    if (!std::isfinite(rec->f) || !std::isfinite(rec->g[0]) || !std::isfinite(rec->g[1]))
        return -1;
    return r;
}

// Marches from (*u, *v) along d until f stops falling. On entry rec must already describe that
// point, as it is used without a new evaluation. Returns 3 when P is reached, 2 when stopped by
// the box edge, 1 at a flat point or when no further progress is possible, 0 for an interpolated
// minimum and -1 on failure, with *u, *v and rec then unchanged.
int as_clsp_pspace_ray(double *u, double *v, double d[2], double *P, ks_surface *srf,
                       double box[4], double step, as_clsp_pt *rec)
{
    const double tol = KS_tol_machsqrt;
    if (!u || !v || !d || !rec || !args_ok(srf, box, P) || !std::isfinite(step))
        return -1;
    // Tiny components are cleared so that they neither cause a drift nor enter the divisions in
    // exit_param.
    double e[2] = {std::fabs(d[0]) < tol ? 0.0 : d[0], std::fabs(d[1]) < tol ? 0.0 : d[1]};
    if (rec->f < KS_tol_mach)
        return 3;
    const double s0 = slope(*rec, e);
    if (s0 > tol)
        return -1;
    // A zero direction also ends here, so the exit parameter computed next is finite.
    if (s0 > -tol)
        return 1;
    const double tmax = exit_param(*u, *v, e, box);
    if (tmax < tol)
        return 2;
    // Without a usable step the march goes straight to the box edge.
    if (!(step > 0))
        step = tmax;
    Ray ray{*u, *v, {e[0], e[1]}, P, srf};
    RayPt last{0.0, *rec}, best = last;
    int code = -1;
    bool done = false;
    double h = step, t = h;
    int halvings = 0;
    // last is the furthest accepted point, where f is still falling. The first rising sample
    // closes a bracket with it.
    while (!done && t < tmax) {
        RayPt m;
        if (!ray.at(t, m))
            return -1;
        const double s = slope(m.r, e);
        if (m.r.f < KS_tol_mach) {
            best = m;
            code = 3;
            done = true;
        } else if (s > tol) {
            code = interpolate(ray, last, m, &best);
            if (code < 0)
                return -1;
            done = true;
        } else if (s >= -tol) {
            best = m;
            code = 1;
            done = true;
        } else if (t - last.t < tol) {
            best = last;
            code = 1;
            done = true;
        } else if (!(m.r.f < last.r.f)) {
            // Higher but still falling means a hump was jumped, so the step is halved and retried
            // from last: with last at 1 and h = 1, the sample at 2 is followed by one at 1.5. The
            // halvings are counted over the whole march, the smaller step is kept, and the fifth
            // one gives up.
            if (++halvings >= 5)
                return -1;
            h *= 0.5;
            t -= h;
        } else {
            last = m;
            t += h;
        }
    }
    // No sample before the edge settled the search, so the edge point itself is examined with the
    // same tests.
    if (!done) {
        RayPt m;
        if (!ray.at(tmax, m))
            return -1;
        const double s = slope(m.r, e);
        if (m.r.f < KS_tol_mach) {
            best = m;
            code = 3;
        } else if (s > tol) {
            code = interpolate(ray, last, m, &best);
            if (code < 0)
                return -1;
        } else if (s >= -tol) {
            best = m;
            code = 1;
        } else if (m.r.f < last.r.f) {
            best = m;
            code = 2;
        } else {
            // Higher at the edge yet still falling there: look back from it.
            double back = 0.5 * (tmax - last.t);
            code = -1;
            // Samples approach the edge from the middle of the remaining stretch: with last at 0
            // and the edge at 1 they lie at 0.5, 0.75, 0.875 and so on.
            for (int i = 0; i < 5; ++i, back *= 0.5) {
                const double tt = tmax - back;
                if (tt - last.t < tol) {
                    best = last;
                    code = 1;
                    break;
                }
                RayPt q;
                if (!ray.at(tt, q))
                    return -1;
                const double sq = slope(q.r, e);
                if (q.r.f < KS_tol_mach) {
                    best = q;
                    code = 3;
                    break;
                }
                if (sq > tol) {
                    code = interpolate(ray, last, q, &best);
                    break;
                }
                if (sq >= -tol) {
                    best = q;
                    code = 1;
                    break;
                }
                if (q.r.f < last.r.f)
                    break;
            }
            if (code < 0)
                return -1;
        }
    }
    *u += best.t * e[0];
    *v += best.t * e[1];
    clamp_to(u, v, box);
    *rec = best.r;
    return code;
}

// Repeats up to 40 rounds from (*u, *v), each trying Newton first, then steepest descent, then a
// coordinate direction. The three share rec, which must match (*u, *v) whenever one hands over to
// the next. k only sets the step length of the line searches.
int as_clsp_bisp_it(ks_surface *srf, double box[4], double *P, double *u, double *v, int k,
                    double *dist)
{
    if (!u || !v || !dist || !args_ok(srf, box, P) || !std::isfinite(*u) || !std::isfinite(*v))
        return -1;
    Pt rec;
    if (as_clsp_eval_1(*u, *v, P, srf, &rec) < 0)
        return -1;
    for (int step = 0; step < 40; ++step) {
        int r = newton(srf, box, P, u, v, k, &rec);
        if (r < 0)
            r = steepest(srf, box, P, u, v, k, &rec);
        if (r < 0)
            r = coordinate(srf, box, P, u, v, k, &rec);
        // When no strategy can make progress the point is taken as the answer, for instance a
        // minimum held against the box edge. So 1 means the search has settled, not that P lies on
        // the surface.
        if (r < 0)
            r = 1;
        if (r != 0) {
            *dist = std::sqrt(rec.f);
            return r;
        }
    }
    // The rounds ran out: *u and *v hold the last iterate and *dist has not been written.
    return 0;
}

// Samples the box on a grid, edges included, and starts the descent from the nearest sample. nu
// and nv count the interior lines: nu = 3 over [0, 1] samples u = 0, 0.25, 0.5, 0.75 and 1, while
// nu = nv = 0 samples just the corners.
int as_clsp_bisp(ks_surface *srf, double box[4], double *P, int nu, int nv, double *u, double *v,
                 double *dist)
{
    if (!u || !v || !dist || nu < 0 || nv < 0 || !args_ok(srf, box, P))
        return -1;
    double best = HUGE_VAL, bu = box[0], bv = box[1];
    bool any = false;
    for (int i = 0; i <= nu + 1; ++i) {
        const double uu = box[0] + i * (box[2] - box[0]) / (nu + 1);
        for (int j = 0; j <= nv + 1; ++j) {
            const double vv = box[1] + j * (box[3] - box[1]) / (nv + 1);
            double S[3];
            if (ks_eval2_0(uu, vv, srf, S) < 0)
                return -1;
            const double d2 = (S[0] - P[0]) * (S[0] - P[0]) + (S[1] - P[1]) * (S[1] - P[1]) +
                              (S[2] - P[2]) * (S[2] - P[2]);
            // The strict comparison keeps the first of equally near samples.
            if (!any || d2 < best) {
                any = true;
                best = d2;
                bu = uu;
                bv = vv;
            }
            // A sample practically at P ends the search at once, since no descent could improve on
            // it.
            if (d2 < KS_tol_mach) {
                *u = uu;
                *v = vv;
                *dist = std::sqrt(d2);
                return 1;
            }
        }
    }
    *u = bu;
    *v = bv;
    const double d = std::sqrt(best);
    if (d < KS_tol_machsqrt) {
        *dist = d;
        return 1;
    }
    // Makes the line-search divisor k + 1 equal to the larger count: nu = 3, nv = 1 gives k = 2
    // and steps of a third of the box. With both counts 0, k is -1 and the steps come from the
    // knot spans instead.
    const int k = (nu > nv ? nu : nv) - 1;
    return as_clsp_bisp_it(srf, box, P, u, v, k, dist);
}

} // extern "C"
