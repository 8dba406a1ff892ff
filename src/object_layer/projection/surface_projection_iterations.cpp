/*
 * Looks for the surface point nearest a given point by two methods. newtonIteration steps towards
 * the foot of the point on the tangent plane, and the two public Newton overloads differ in the
 * normal evaluator they hand it. The simplex needs no derivatives and compares values of
 * evalSurfaceProjection. srfProjectionIteration joins them: Newton first, then on failure the
 * simplex from the saved start, and Newton again from the simplex result.
 */
#include "object_layer/projection/surface_projection_iterations.h"

#include <cmath>
#include <cstdio>

#include "numerics/linear_solvers.h"
#include "core/tolerance.h"

namespace zmKS {

namespace {

inline double clampTo(double t, double a, double b) { return t < a ? a : (t > b ? b : t); }

// Wraps a parameter of a closed direction across the seam, then clamps into
// the domain.
inline void settle(double &t, int form, double a, double b)
{
    // Wrapping comes first: a clamp would pin a parameter past the seam to the near edge, leaving
    // nothing to carry across.
    if (form > 0)
        periodicWrap(t, a, b);
    t = clampTo(t, a, b);
}

} // namespace

double evalSurfaceProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                             const zmLinear::Point &point, double u, double v)
{
    double P[4];
    // HUGE_VAL fails every strict less-than test, so the simplex does not accept a reflected,
    // expanded or contracted vertex that cannot be evaluated.
    if (!s.eval(ctx, u, v, P))
        return HUGE_VAL;
    return zmLinear::distance2(point, zmLinear::Point(P));
}

namespace {

template <typename NormalAt>
int newtonIteration(const ksCompactSurface &s, NormalAt &&normalAt, const zmLinear::Point &point,
                    double &u, double &v)
{
    if (!s.block || s.dim != 3)
        return 1;
    // Residuals here are squared lengths, so the tolerance is squared as well; a ratio of 0.25
    // between passes means the distance halved.
    const double t2 = KS_tol_dist * KS_tol_dist;
    double ua, ub, va, vb;
    s.getUDomain(ua, ub);
    s.getVDomain(va, vb);
    const double gu = 0.1 * (ub - ua), gv = 0.1 * (vb - va);
    double prev = 1e10, d = 1e10;
    int departures = 0, passes = 0;
    bool done = false, failed = false;
    for (;;) {
        if (done)
            break;
        if (failed)
            return 1;
        ++passes;
        double P[4], Su[4], Sv[4], N[4];
        if (normalAt(u, v, P, Su, Sv, N) < 0) {
            failed = true;
        } else {
            const zmLinear::Point Pp(P);
            const zmLinear::Vector U(Su), V(Sv);
            const zmLinear::Plane tangent(Pp, zmLinear::Vector(N));
            const zmLinear::Point Q = zmLinear::project(point, tangent);
            // d measures the offset inside the tangent plane, not the distance to the surface, so
            // it falls to zero at a perpendicular foot even when the point lies far off the
            // surface.
            d = zmLinear::distance2(Pp, Q);

            const zmLinear::Vector w = Q - Pp;
            const double uu = U.dot(U), uv = U.dot(V), vv = V.dot(V);
            const double uw = U.dot(w), vw = V.dot(w);
            double step[2];
            bool stepped = true;
            // Normal equations of the least-squares fit of step[0] U + step[1] V to w. With U =
            // (2, 0, 0), V = (0, 4, 0) and w = (1, 1, 0) they read 4 a = 2 and 16 b = 4, a step of
            // (0.5, 0.25).
            if (!ks_slv_2x2(step, uu, uv, uw, uv, vv, vw)) {
                // Singular system: follow the longer derivative alone,
                // unless both vanish.
                if (!(uu > KS_tol_mach10) && !(vv > KS_tol_mach10)) {
                    stepped = false;
                } else if (uu > vv) {
                    step[0] = uw / uu;
                    step[1] = 0.0;
                } else {
                    step[0] = 0.0;
                    step[1] = vw / vv;
                }
            }
            if (!stepped) {
                failed = true;
            } else {
                u += step[0];
                v += step[1];
                if (s.formu == 1 || s.formu == 2)
                    periodicWrap(u, ua, ub);
                if (s.formv == 1 || s.formv == 2)
                    periodicWrap(v, va, vb);
                // Tested after the wrap and before the clamp, which would hide it. On a domain
                // from 0 to 1 the margin is 0.1: u = 1.05 is clamped without being counted, u =
                // 1.2 counts. The count runs over the whole call, not over consecutive passes.
                const bool departed = u < ua - gu || u > ub + gu || v < va - gv || v > vb + gv;
                u = clampTo(u, ua, ub);
                v = clampTo(v, va, vb);
                // The iterate comes back onto the edge after every departure,
                // the last one included.
                if (departed && ++departures >= 3)
                    return 2;
                // d belongs to the point before this step, so the (u, v) handed back is already
                // one step further on.
                if (d < t2 * 1e-5)
                    return 0;
                // Being within tolerance does not end the loop while a pass still cuts d to under
                // a quarter; it ends once that gain slows.
                done = d < t2 && d >= 0.25 * prev;
            }
            if (d > 0.95 * prev) {
                if (d >= t2)
                    return 3;
                done = true;
            }
        }
        prev = d;
        if (passes > 16)
            break;
    }
    return (failed || !done) ? 1 : 0;
}

} // namespace

int newtonIterationSrfProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                 const zmLinear::Point &point, double &u, double &v)
{
    return newtonIteration(
        s,
        [&](double a, double b, double *P, double *Su, double *Sv, double *N) {
            return s.evalNormal(ctx, a, b, P, Su, Sv, N);
        },
        point, u, v);
}

int newtonIterationSrfProjection(const ksCompactSurface &s, ksSurfaceNormalFn normalAt,
                                 void *data, const zmLinear::Point &point, double &u, double &v)
{
    // The position comes from normalAt, but the block and dimension of s are still checked, so s
    // must be a filled 3-D surface.
    return newtonIteration(
        s,
        [&](double a, double b, double *P, double *Su, double *Sv, double *N) {
            return normalAt(data, a, b, P, Su, Sv, N);
        },
        point, u, v);
}

void simplexIterationSrfProjection(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                                   const zmLinear::Point &point, double &u, double &v, int steps)
{
    if (!s.block)
        return;
    double ua, ub, va, vb;
    s.getUDomain(ua, ub);
    s.getVDomain(va, vb);
    const double hu = 0.05 * (ub - ua), hv = 0.05 * (vb - va);
    zmLinear::Point2 X[3];
    double f[3];
    X[0] = zmLinear::Point2(u, v);
    // A start step that would leave through the upper edge is turned inwards: on a domain from 0
    // to 1, u = 0.98 gives 0.93 instead of 1.03.
    X[1] = zmLinear::Point2(u + hu > ub ? u - hu : u + hu, v);
    X[2] = zmLinear::Point2(u, v + hv > vb ? v - hv : v + hv);
    for (int k = 0; k < 3; ++k)
        f[k] = evalSurfaceProjection(s, ctx, point, X[k].x, X[k].y);

    int best = 0, mid = 1, worst = 2;
    for (int pass = 0;; ++pass) {
        // Order: of the first two the second is the larger on a tie; the
        // third is the worst unless strictly below the larger of them.
        const int lo = f[0] > f[1] ? 1 : 0;
        const int hi = 1 - lo;
        // With f = {5, 3, 4}, lo is 1 and hi is 0; 4 < 5 makes vertex 0 the worst, 4 < 3 fails, so
        // best is 1 and mid is 2.
        if (f[2] < f[hi]) {
            worst = hi;
            if (f[2] < f[lo]) {
                best = 2;
                mid = lo;
            } else {
                best = lo;
                mid = 2;
            }
        } else {
            worst = 2;
            best = lo;
            mid = hi;
        }
        // Leaving after the ordering keeps best valid for the result, even when steps is 0.
        if (pass >= steps)
            break;

        const zmLinear::Point2 M = zmLinear::combine(X[best], 0.5, X[mid], 0.5);
        const zmLinear::Vector2 away = M - X[worst];
        const zmLinear::Point2 R = M + away;
        const double fR = evalSurfaceProjection(s, ctx, point, R.x, R.y);
        if (fR < f[worst]) {
            X[worst] = R;
            f[worst] = fR;
            if (fR < f[best]) {
                const zmLinear::Point2 E = R + away;
                const double fE = evalSurfaceProjection(s, ctx, point, E.x, E.y);
                // R went into the worst slot, so f[best] is still the old best; E replaces R when
                // it beats that value, without being compared with fR.
                if (fE < f[best]) {
                    X[worst] = E;
                    f[worst] = fE;
                }
            }
            continue;
        }
        const zmLinear::Point2 K = zmLinear::combine(X[worst], 0.5, M, 0.5);
        const double fK = evalSurfaceProjection(s, ctx, point, K.x, K.y);
        if (fK < f[worst]) {
            X[worst] = K;
            f[worst] = fK;
            continue;
        }
        // Shrink towards the best vertex.
        X[worst] = zmLinear::combine(X[worst], 0.5, X[best], 0.5);
        f[worst] = evalSurfaceProjection(s, ctx, point, X[worst].x, X[worst].y);
        X[mid] = zmLinear::combine(X[mid], 0.5, X[best], 0.5);
        f[mid] = evalSurfaceProjection(s, ctx, point, X[mid].x, X[mid].y);
    }
    u = X[best].x;
    v = X[best].y;
    // Vertices are not held to the domain during the search, so the result is brought back here
    // and its value can differ from f[best].
    settle(u, s.formu, ua, ub);
    settle(v, s.formv, va, vb);
}

int srfProjectionIteration(const ksCompactSurface &s, ksCompactSurfaceEval *ctx,
                           const zmLinear::Point &point, double &u, double &v)
{
    // The first Newton run moves u and v even when it fails, so the simplex needs the start kept
    // apart.
    const double u0 = u, v0 = v;
    if (newtonIterationSrfProjection(s, ctx, point, u, v) == 0)
        return 0;
    double us = u0, vs = v0;
    simplexIterationSrfProjection(s, ctx, point, us, vs, 20);
    const double fs = evalSurfaceProjection(s, ctx, point, us, vs);
    double un = us, vn = vs;
    const int c = newtonIterationSrfProjection(s, ctx, point, un, vn);
    const double fn = evalSurfaceProjection(s, ctx, point, un, vn);
    // A tie keeps the simplex point. c is returned whichever point wins, so it describes the last
    // Newton run and not the point handed back.
    if (fs > fn) {
        std::printf("  Newton improved the iteration: %f %f eval: %f\n", un, vn, fn);
        u = un;
        v = vn;
    } else {
        u = us;
        v = vs;
    }
    return c;
}

} // namespace zmKS
