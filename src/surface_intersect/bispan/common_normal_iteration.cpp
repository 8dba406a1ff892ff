// Newton iteration for a common normal of two surfaces.
#include "surface_intersect/bispan/common_normal_iteration.h"

#include <cmath>
#include <initializer_list>

#include "eval/surface_eval.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "object/model/eval_records.h"

namespace {

enum StepKind { kFree, kClamped, kSingular };

bool surface_ok(const ks_surface *s)
{
    return s && s->dim == 3 && s->node0 && s->noden && s->node0->u && s->node0->v &&
           s->noden->u && s->noden->v;
}

// Point and partials to second order of one surface at its uv point.
struct Eval {
    double P[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];

    bool at(ks_surface *srf, const double *uv)
    {
        ks_spoint c00, c10, c01, c20, c11, c02;
        ks_spoint *grid = ks_set_sp2(&c00, &c10, &c01, &c20, &c11, &c02, P, Su, Sv, Suu, Suv, Svv);
        return ks_eval_srf(uv[0], uv[1], 2, 2, srf, grid) >= 0;
    }
};

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// x clamped into [lo, hi]; *hit set when it had to move.
double clamp(double x, double lo, double hi, bool *hit)
{
    if (x < lo) {
        *hit = true;
        return lo;
    }
    if (x > hi) {
        *hit = true;
        return hi;
    }
    return x;
}

// One Newton step on the four conditions (SA - SB) . SBu = (SA - SB) . SBv =
// NA . SBu = NA . SBv = 0.  A and B receive the points evaluated at the
// uv points the step starts from; a singular step changes no uv point.
StepKind step(ks_surface *sa, double *uvA, ks_surface *sb, double *uvB, Eval &A, Eval &B)
{
    if (!A.at(sa, uvA) || !B.at(sb, uvB))
        return kSingular;
    double D[3], NA[3], NAu[3], NAv[3], t1[3], t2[3];
    ks_V_AmB(A.P, B.P, D, 3);
    ks_V_AxB(A.Su, A.Sv, NA);
    ks_V_AxB(A.Suu, A.Sv, t1);
    ks_V_AxB(A.Su, A.Suv, t2);
    ks_V_ApbB(t1, 1.0, t2, NAu, 3);
    ks_V_AxB(A.Suv, A.Sv, t1);
    ks_V_AxB(A.Su, A.Svv, t2);
    ks_V_ApbB(t1, 1.0, t2, NAv, 3);

    double m[4][4] = {
        {dot(A.Su, B.Su), dot(A.Sv, B.Su), dot(D, B.Suu) - dot(B.Su, B.Su),
         dot(D, B.Suv) - dot(B.Sv, B.Su)},
        {dot(A.Su, B.Sv), dot(A.Sv, B.Sv), dot(D, B.Suv) - dot(B.Su, B.Sv),
         dot(D, B.Svv) - dot(B.Sv, B.Sv)},
        {dot(NAu, B.Su), dot(NAv, B.Su), dot(NA, B.Suu), dot(NA, B.Suv)},
        {dot(NAu, B.Sv), dot(NAv, B.Sv), dot(NA, B.Suv), dot(NA, B.Svv)},
    };
    double rhs[4] = {-dot(D, B.Su), -dot(D, B.Sv), -dot(NA, B.Su), -dot(NA, B.Sv)};
    double *rows[4] = {m[0], m[1], m[2], m[3]};
    double x[4];
    if (!ks_slv_nxn(rows, rhs, x, 4))
        return kSingular;
    for (double xi : x)
        if (!std::isfinite(xi))
            return kSingular;

    bool hit = false;
    uvA[0] = clamp(uvA[0] + x[0], *sa->node0->u, *sa->noden->u, &hit);
    uvA[1] = clamp(uvA[1] + x[1], *sa->node0->v, *sa->noden->v, &hit);
    uvB[0] = clamp(uvB[0] + x[2], *sb->node0->u, *sb->noden->u, &hit);
    uvB[1] = clamp(uvB[1] + x[3], *sb->node0->v, *sb->noden->v, &hit);
    return hit ? kClamped : kFree;
}

} // namespace

int ks_cnor_srf_it(ks_surface *srfA, double *uvA, ks_surface *srfB, double *uvB, double tol_dist,
                   double tol_uv, int max_steps)
{
    if (!surface_ok(srfA) || !surface_ok(srfB) || !uvA || !uvB)
        return -2;
    // A start that is not finite would reach the evaluator's cursor walks.
    for (double t : {uvA[0], uvA[1], uvB[0], uvB[1]})
        if (!std::isfinite(t))
            return -2;
    Eval A, B;
    const StepKind first = step(srfA, uvA, srfB, uvB, A, B);
    if (first == kSingular)
        return -2;
    int bad = first == kClamped ? 1 : 0;

    // 64-bit counter: a largest step number of INT_MAX must not overflow it.
    for (long long j = 1; j <= max_steps; ++j) {
        const double PA[3] = {A.P[0], A.P[1], A.P[2]};
        const double PB[3] = {B.P[0], B.P[1], B.P[2]};
        const double oldA[2] = {uvA[0], uvA[1]};
        const double oldB[2] = {uvB[0], uvB[1]};
        if (step(srfA, uvA, srfB, uvB, A, B) == kFree)
            bad = 0;
        else if (++bad == 2)
            return -1;
        if (ks_v_dist1(A.P, PA, 3) <= tol_dist && ks_v_dist1(B.P, PB, 3) <= tol_dist &&
            ks_v_dist1(uvA, oldA, 2) <= tol_uv && ks_v_dist1(uvB, oldB, 2) <= tol_uv) {
            (void)step(srfA, uvA, srfB, uvB, A, B);
            return static_cast<int>(j);
        }
    }
    return max_steps;
}
