// Newton searches for a special point inside a pair of surface pieces.
#include "surface_intersect/resolution/interior_search.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "numerics/linear_solvers.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"

namespace {

// A result that stands must lie this far inside both boxes.
constexpr double kInsideMargin = 1e-5;
// Largest summed uv step of a converged iteration.
constexpr double kStepLimit = 1e-7;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// c must not be the same array as a or b: c[0] is written before a[0] and b[0] are read for the
// other two components.
void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double norm(const double *a) { return std::sqrt(dot(a, a)); }

// Looks at the first n entries and stops at the first infinity or NaN. It guards evaluator output
// and the solver's solution before either can reach a uv pair.
bool finite(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// The point and partials of one patch up to the order asked for.
struct Partials {
    double P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
    // These stay zero after an order 1 evaluation; only the systems of kinds 0 and 1 read them.
    double Suu[3] = {0, 0, 0}, Suv[3] = {0, 0, 0}, Svv[3] = {0, 0, 0};

    // Hands the evaluator a grid whose entries point at this struct's own arrays, so the results
    // land in the fields directly. A negative evaluator code or a non-finite component gives
    // false; the second partials are tested only when they were asked for.
    bool at(ks_surface *srf, const double *uv, int order)
    {
        ks_spoint c[6];
        ks_spoint *grid = order >= 2
                              ? ks_set_sp2(&c[0], &c[1], &c[2], &c[3], &c[4], &c[5], P, Su, Sv,
                                           Suu, Suv, Svv)
                              : ks_set_sp1(&c[0], &c[1], &c[2], P, Su, Sv);
        if (ks_eval_srf(uv[0], uv[1], order, order, srf, grid) < 0)
            return false;
        return finite(P, 3) && finite(Su, 3) && finite(Sv, 3) &&
               (order < 2 || (finite(Suu, 3) && finite(Suv, 3) && finite(Svv, 3)));
    }
};

// One side of the search: its patch, current uv and box.
struct Side {
    ks_surface *srf;
    // Points at the caller's array, so a step moves the caller's pair even through a const Side.
    double *uv;
    const double *lo, *hi;
};

bool side_ok(const Side &s)
{
    // The fixed three-component arrays and products below need a surface of dimension 3.
    if (!s.srf || !s.uv || !s.lo || !s.hi || s.srf->dim != 3)
        return false;
    // Equal corners pass, and the uv itself need not lie in the box: the first step that solves
    // clamps it in.
    for (int k = 0; k < 2; ++k)
        if (!std::isfinite(s.uv[k]) || !std::isfinite(s.lo[k]) || !std::isfinite(s.hi[k]) ||
            s.lo[k] > s.hi[k])
            return false;
    return true;
}

bool well_inside(const Side &s)
{
    // Strict on both ends and written as a negation, so a NaN fails too. A box no wider than twice
    // the margin can hold no accepted point.
    for (int k = 0; k < 2; ++k)
        if (!(s.uv[k] > s.lo[k] + kInsideMargin && s.uv[k] < s.hi[k] - kInsideMargin))
            return false;
    return true;
}

// The Newton system of one kind at the partials of both patches: rows M,
// right-hand side b.  false when kind 2 meets a degenerate frame.
bool build_system(int kind, const Partials &a, const Partials &b, double M[4][4], double rhs[4])
{
    // F is the vector from B's point to A's. Every row below is one equation linearised in the
    // increments of uA, vA, uB, vB, and the right-hand side is minus the equation's present value.
    double F[3];
    for (int k = 0; k < 3; ++k)
        F[k] = a.P[k] - b.P[k];
    if (kind == 0 || kind == 1) {
        // Rows shared by kinds 0 and 1: F is perpendicular to both tangents of B. B's parameters
        // change F and B's tangents alike, so their columns hold a second-partial term minus a
        // tangent product.
        const double r0[4] = {dot(a.Su, b.Su), dot(a.Sv, b.Su), dot(F, b.Suu) - dot(b.Su, b.Su),
                              dot(F, b.Suv) - dot(b.Sv, b.Su)};
        const double r1[4] = {dot(a.Su, b.Sv), dot(a.Sv, b.Sv), dot(F, b.Suv) - dot(b.Su, b.Sv),
                              dot(F, b.Svv) - dot(b.Sv, b.Sv)};
        for (int i = 0; i < 4; ++i) {
            M[0][i] = r0[i];
            M[1][i] = r1[i];
        }
        rhs[0] = -dot(F, b.Su);
        rhs[1] = -dot(F, b.Sv);
    }
    if (kind == 0) {
        // Kind 0 adds that F is perpendicular to both tangents of A. All four equations also hold
        // where F is zero, so this iteration can settle at a point where the patches meet.
        M[2][0] = dot(a.Su, a.Su) + dot(F, a.Suu);
        M[2][1] = dot(a.Sv, a.Su) + dot(F, a.Suv);
        M[2][2] = -dot(b.Su, a.Su);
        M[2][3] = -dot(b.Sv, a.Su);
        rhs[2] = -dot(F, a.Su);
        M[3][0] = dot(a.Su, a.Sv) + dot(F, a.Suv);
        M[3][1] = dot(a.Sv, a.Sv) + dot(F, a.Svv);
        M[3][2] = -dot(b.Su, a.Sv);
        M[3][3] = -dot(b.Sv, a.Sv);
        rhs[3] = -dot(F, a.Sv);
        return true;
    }
    if (kind == 1) {
        // Kind 1 adds that A's normal N is perpendicular to both tangents of B. N is left at its
        // natural length, so its derivatives Nu and Nv are just the product rule on Su x Sv.
        double N[3], Nu[3], Nv[3], t1[3], t2[3];
        cross(a.Su, a.Sv, N);
        cross(a.Suu, a.Sv, t1);
        cross(a.Su, a.Suv, t2);
        for (int k = 0; k < 3; ++k)
            Nu[k] = t1[k] + t2[k];
        cross(a.Suv, a.Sv, t1);
        cross(a.Su, a.Svv, t2);
        for (int k = 0; k < 3; ++k)
            Nv[k] = t1[k] + t2[k];
        M[2][0] = dot(Nu, b.Su);
        M[2][1] = dot(Nv, b.Su);
        M[2][2] = dot(N, b.Suu);
        M[2][3] = dot(N, b.Suv);
        rhs[2] = -dot(N, b.Su);
        M[3][0] = dot(Nu, b.Sv);
        M[3][1] = dot(Nv, b.Sv);
        M[3][2] = dot(N, b.Suv);
        M[3][3] = dot(N, b.Svv);
        rhs[3] = -dot(N, b.Sv);
        return true;
    }
    // Kind 2: F = 0 and no motion along the intersection curve.
    double nA[3], nB[3], T[3];
    cross(a.Su, a.Sv, nA);
    cross(b.Su, b.Sv, nB);
    const double lA = norm(nA), lB = norm(nB);
    // Written as negated comparisons so that a NaN length is refused as well. A vanishing normal
    // gives no direction to divide by.
    if (!(lA >= KS_tol_machsqrt) || !(lB >= KS_tol_machsqrt))
        return false;
    for (int k = 0; k < 3; ++k) {
        nA[k] /= lA;
        nB[k] /= lB;
    }
    cross(nA, nB, T);
    const double lT = norm(T);
    // Unit normals that are almost parallel give no usable curve direction T, and the fourth row
    // would be meaningless.
    if (!(lT >= KS_tol_machsqrt))
        return false;
    for (int k = 0; k < 3; ++k) {
        T[k] /= lT;
        M[k][0] = a.Su[k];
        M[k][1] = a.Sv[k];
        M[k][2] = -b.Su[k];
        M[k][3] = -b.Sv[k];
        rhs[k] = -F[k];
    }
    // F = 0 gives three equations for four unknowns, so this row fixes the remaining freedom: the
    // two points' moves along T must sum to zero. Hence B's columns are positive here and negative
    // in the rows above.
    M[3][0] = dot(T, a.Su);
    M[3][1] = dot(T, a.Sv);
    M[3][2] = dot(T, b.Su);
    M[3][3] = dot(T, b.Sv);
    rhs[3] = 0.0;
    return true;
}

// One step; see ks_xss_spsp_newton_step.
int step(const Side &A, const Side &B, double fraction, double *dist, int kind)
{
    if (kind < 0 || kind > 2 || !dist || !std::isfinite(fraction) || fraction < 0.0)
        return -1;
    const int order = kind == 2 ? 1 : 2;
    Partials pa, pb;
    // Both patches are evaluated before any uv is written, so a failure on B cannot leave A moved.
    if (!pa.at(A.srf, A.uv, order) || !pb.at(B.srf, B.uv, order))
        return -1;
    double F[3];
    for (int k = 0; k < 3; ++k)
        F[k] = pa.P[k] - pb.P[k];
    // This is the distance at the pair before the move; iterate relies on that when it picks its
    // best pair.
    const double d = norm(F);
    if (!std::isfinite(d))
        return -1;
    *dist = d;
    double M[4][4], rhs[4], x[4];
    if (!build_system(kind, pa, pb, M, rhs))
        return 2;
    double *rows[4] = {M[0], M[1], M[2], M[3]};
    if (ks_slv_nxn(rows, rhs, x, 4) != 1 || !finite(x, 4))
        return 2;
    double *par[4] = {&A.uv[0], &A.uv[1], &B.uv[0], &B.uv[1]};
    const double lo[4] = {A.lo[0], A.lo[1], B.lo[0], B.lo[1]};
    const double hi[4] = {A.hi[0], A.hi[1], B.hi[0], B.hi[1]};
    int clamped = 0;
    // Limiting the increment does not count as clamping; only passing a box side does. With
    // fraction 0.15, a box from 0 to 1 and a parameter at 0.1, an increment of -0.4 is cut to
    // -0.15, giving -0.05, which is clamped to 0 and makes the answer 1.
    for (int i = 0; i < 4; ++i) {
        const double lim = fraction * (hi[i] - lo[i]);
        double dx = x[i];
        if (std::fabs(dx) > lim)
            dx = dx < 0.0 ? -lim : lim;
        double t = *par[i] + dx;
        if (t < lo[i]) {
            t = lo[i];
            clamped = 1;
        } else if (t > hi[i]) {
            t = hi[i];
            clamped = 1;
        }
        *par[i] = t;
    }
    return clamped;
}

void copy2(double *dst, const double *src)
{
    dst[0] = src[0];
    dst[1] = src[1];
}

double uv_step(const double *a, const double *b)
{
    return std::fabs(a[0] - b[0]) + std::fabs(a[1] - b[1]);
}

bool points_at(const Side &A, const Side &B, double *PA, double *PB)
{
    return ks_eval_srf_0(A.uv[0], A.uv[1], A.srf, PA) >= 0 &&
           ks_eval_srf_0(B.uv[0], B.uv[1], B.srf, PB) >= 0 && finite(PA, 3) && finite(PB, 3);
}

// The iteration of one kind; see ks_xss_spsp_newton.  status -2 leaves the
// start pair in place.
int iterate(const Side &A, const Side &B, double tol, int max_steps, double *best_dist, int kind,
            int *status)
{
    double startA[2], startB[2], bestA[2], bestB[2];
    copy2(startA, A.uv);
    copy2(startB, B.uv);
    copy2(bestA, A.uv);
    copy2(bestB, B.uv);
    *best_dist = -1.0;
    // Undoes every step of this kind, whatever best pair was met.
    auto fail = [&](int steps) {
        copy2(A.uv, startA);
        copy2(B.uv, startB);
        *best_dist = -1.0;
        *status = -2;
        return steps;
    };
    auto end_at_best = [&](int st, int steps) {
        copy2(A.uv, bestA);
        copy2(B.uv, bestB);
        *status = st;
        return steps;
    };
    double d = -1.0;
    int r = step(A, B, 0.15, &d, kind);
    // A failed first step has no distance to report; otherwise d belongs to the start pair, which
    // is already stored as best.
    if (r < 0)
        return fail(1);
    *best_dist = d;
    if (r == 2)
        return end_at_best(-1, 1);
    bool clamped_before = r == 1;
    double prev_stepA = uv_step(A.uv, startA), prev_stepB = uv_step(B.uv, startB);
    double PA[3], PB[3];
    if (!points_at(A, B, PA, PB))
        return fail(1);
    int steps = 1;
    for (int j = 1; j <= max_steps; ++j) {
        const double fraction = j == 1 ? 0.25 : j == 2 ? 0.5 : 1.0;
        // The step overwrites the pair but measures the distance before moving, so the old pair
        // must be kept to go with d.
        double remA[2], remB[2];
        copy2(remA, A.uv);
        copy2(remB, B.uv);
        r = step(A, B, fraction, &d, kind);
        ++steps;
        if (r < 0)
            return fail(steps);
        // On equal distances the later pair wins. This runs before the singular and clamped exits,
        // so the pair just measured can still be the one handed back.
        if (d <= *best_dist) {
            copy2(bestA, remA);
            copy2(bestB, remB);
            *best_dist = d;
        }
        if (r == 2)
            return end_at_best(-1, steps);
        if (r == 1 && clamped_before)
            return end_at_best(1, steps);
        clamped_before = r == 1;
        double QA[3], QB[3];
        if (!points_at(A, B, QA, QB))
            return fail(steps);
        const double stepA = uv_step(A.uv, remA), stepB = uv_step(B.uv, remB);
        // The last two tests keep the iteration going while a step is still shrinking fast: after
        // 1e-8, a step of 4e-9 continues and one of 6e-9 may stop. Two zero steps in a row also
        // pass. With max_steps below 4 this test cannot succeed.
        if (j > 3 && ks_q_dist1(PA, QA, tol, 3) && ks_q_dist1(PB, QB, tol, 3) &&
            stepA <= kStepLimit && stepB <= kStepLimit && !(stepA < 0.5 * prev_stepA) &&
            !(stepB < 0.5 * prev_stepB)) {
            *status = 0;
            return steps;
        }
        prev_stepA = stepA;
        prev_stepB = stepB;
        for (int k = 0; k < 3; ++k) {
            PA[k] = QA[k];
            PB[k] = QB[k];
        }
    }
    // The pair reached by the last step was never measured, so the best measured one is returned
    // instead.
    return end_at_best(2, steps);
}

} // namespace

extern "C" {

int ks_xss_spsp_newton_step(ks_surface *patchA, double uvA[2], const double Amin[2],
                            const double Amax[2], ks_surface *patchB, double uvB[2],
                            const double Bmin[2], const double Bmax[2], double fraction,
                            double *dist, int kind)
{
    const Side A{patchA, uvA, Amin, Amax}, B{patchB, uvB, Bmin, Bmax};
    if (!side_ok(A) || !side_ok(B))
        return -1;
    return step(A, B, fraction, dist, kind);
}

int ks_xss_spsp_newton(ks_surface *patchA, double uvA[2], const double Amin[2],
                       const double Amax[2], ks_surface *patchB, double uvB[2],
                       const double Bmin[2], const double Bmax[2], double tol, int max_steps,
                       double *best_dist, int kind, int *status)
{
    // Either result pointer may be null; these locals then receive the writes.
    int local_status = 0;
    double local_dist = 0.0;
    if (!status)
        status = &local_status;
    if (!best_dist)
        best_dist = &local_dist;
    *status = -2;
    *best_dist = -1.0;
    const Side A{patchA, uvA, Amin, Amax}, B{patchB, uvB, Bmin, Bmax};
    if (!side_ok(A) || !side_ok(B) || kind < 0 || kind > 2 || !std::isfinite(tol) || tol < 0.0)
        return 0;
    return iterate(A, B, tol, max_steps, best_dist, kind, status);
}

int ks_xss_spsp_interior_search(ks_surface *patchA, double uvA[2], const double Amin[2],
                                const double Amax[2], ks_surface *patchB, double uvB[2],
                                const double Bmin[2], const double Bmax[2], double tol,
                                int max_steps)
{
    const Side A{patchA, uvA, Amin, Amax}, B{patchB, uvB, Bmin, Bmax};
    if (!side_ok(A) || !side_ok(B) || !std::isfinite(tol) || tol < 0.0)
        return 0;
    // iterate restores only the start of its own kind, which for kinds 1 and 2 is the pair left by
    // the kind before, so the original pair is kept here.
    double startA[2], startB[2];
    copy2(startA, uvA);
    copy2(startB, uvB);
    int result = 0;
    bool all_left = true;
    // The uv pair is deliberately not reset between kinds. A converged kind maps to 3 - kind, so
    // 0, 1 and 2 answer 3, 2 and 1.
    for (int kind = 0; kind <= 2 && result == 0; ++kind) {
        double best = -1.0;
        int status = -2;
        iterate(A, B, tol, max_steps, &best, kind, &status);
        if (status == -2) {
            // A failed evaluation proves nothing: no point, start pair back.
            copy2(uvA, startA);
            copy2(uvB, startB);
            return 0;
        }
        if (status == 0)
            result = 3 - kind;
        else if (status != 1)
            all_left = false;
    }
    // One kind that ended singular or ran out of steps is enough to reach this answer.
    if (result == 0 && !all_left)
        result = 3;
    // Only the answer is withdrawn here; the pair stays where the search left it.
    if (result != 0 && (!well_inside(A) || !well_inside(B)))
        result = 0;
    return result;
}

} // extern "C"
