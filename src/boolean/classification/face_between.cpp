// Whether a face of the other side reaches into the wedge between the two
// faces that meet at a trimming edge.
#include "boolean/classification/face_between.h"

#include <cmath>

#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_predicates.h"
#include "query/derivatives/surface_directions.h"

namespace {

constexpr int kGeneralRoutine = 6877;
constexpr int kOverlapRoutine = 6878;
constexpr int kTangentRoutine = 6879;

// Failure locations.
constexpr int kNoG = 1;
constexpr int kNoCurvature = 2;
constexpr int kPoleOrNoDirection = 3;

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

bool finite3(const double *v)
{
    return v && std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// Reports a failure of one of the predicates and answers 0.
int failure(int routine, int location, int *err)
{
    int code = location;
    ks_error(routine, location, KS_ERR_KIND_FAIL, 2, &code);
    if (err)
        *err = location;
    return 0;
}

// The unit normal of G at uvG, its orientation applied.
bool normal_of(ks_face *G, const double *uvG, double nG[3])
{
    if (!uvG || !std::isfinite(uvG[0]) || !std::isfinite(uvG[1]))
        return false;
    return ks_eval_face_0_n(uvG[0], uvG[1], G, nullptr, nG) >= 0 && finite3(nG) && dot(nG, nG) > 0.0;
}

// The normal curvature of face X at uv across the edge: along the tangent
// direction perpendicular to V (taken on the patch that direction points
// into at knot lines), signed against X's oriented normal.
bool across(ks_face *X, const double *uv, const double *V, double *k)
{
    if (!X || !uv || !X->srf || !std::isfinite(uv[0]) || !std::isfinite(uv[1]))
        return false;
    double at[2] = {uv[0], uv[1]};
    int e = 0;
    ks_curva_srf_ns(at, V, 0, X->flipnorm ? 1 : 0, X->srf, k, &e);
    return e == 0 && std::isfinite(*k);
}

bool at_pole(ks_face *X, const double *uv)
{
    return X && X->srf && uv && ks_q_srf_at_pole(X->srf, uv[0], uv[1]) != 0;
}

// The curvature tie-break between F and G: F curves towards its normal more
// strongly than G, by more than the distance tolerance, or by at least
// nearly as much when `flag` widens the tie.
bool tie_break(int flag, double kF, double kG)
{
    const double x = kF - kG;
    return x > KS_tol_dist || (flag && x > -KS_tol_dist);
}

// The arrays of an order-2 derivative triangle: S, Su, Sv, Suu, Suv, Svv.
void triangle(ks_spoint *S, double *a[6])
{
    ks_spoint *u = S ? S->unext : nullptr;
    ks_spoint *v = S ? S->vnext : nullptr;
    ks_spoint *c[6] = {S, u, v, u ? u->unext : nullptr, u ? u->vnext : nullptr, v ? v->vnext : nullptr};
    for (int i = 0; i < 6; ++i)
        a[i] = c[i] ? c[i]->P : nullptr;
}

// The normal curvature of face X from its derivative triangle along the
// parameter direction of the 3-D tangent T: 0, or the failure location.
int along(ks_face *X, ks_spoint *grid, const double *T, double *k)
{
    double *a[6];
    triangle(grid, a);
    if (!X || !a[1] || !a[2] || !finite3(a[1]) || !finite3(a[2]))
        return kPoleOrNoDirection;
    double duv[2];
    int e = 0;
    ks_set_ssx_pdir(T, a[1], a[2], duv, &e);
    if (e != 0)
        return kPoleOrNoDirection;
    ks_curva_srf_pdir(duv[0], duv[1], X->flipnorm ? 1 : 0, grid, k, &e);
    return e == 0 && std::isfinite(*k) ? 0 : kNoCurvature;
}

} // namespace

extern "C" {

int ks_f_betw_fe_ft(int flag, const double D[3], const double nF[3], const double nE[3], ks_face *F, ks_face *E,
                    ks_face *G, const double uvF[2], const double uvE[2], const double uvG[2], int *err)
{
    if (!G)
        return 1;
    const double tol = KS_tol_machsqrt;
    double nG[3];
    if (!finite3(D) || !finite3(nF) || !finite3(nE) || !normal_of(G, uvG, nG))
        return failure(kGeneralRoutine, kNoG, err);
    double P[3], Q[3], mD[3] = {-D[0], -D[1], -D[2]};
    cross(D, nF, P);
    cross(D, nG, Q);

    // F against E and G from the sines; r is the answer when E and G turn
    // out to be tangent with like normals.
    const double l = dot(Q, nE);
    int r;
    if (dot(P, nE) > 0.0) {
        if (l < -tol)
            return 1;
        r = 1;
    } else {
        if (l > tol)
            return 0;
        r = 0;
    }
    if (std::fabs(l) > tol) {
        const double m = dot(Q, nF);
        if (m < -tol)
            return 1;
        if (m > tol)
            return 0;
        // F tangent to G: the one curving more strongly towards its normal
        // lies on that side.
        if (at_pole(F, uvF) || at_pole(G, uvG))
            return failure(kGeneralRoutine, kPoleOrNoDirection, err);
        double kF, kG;
        if (!across(F, uvF, mD, &kF) || !across(G, uvG, mD, &kG))
            return failure(kGeneralRoutine, kNoCurvature, err);
        return tie_break(flag, kF, kG) ? 1 : 0;
    }

    // E tangent to G.  With like normals the edge is smooth and F's side of
    // E decides; with opposite normals the faces fold back on each other
    // and their curvatures tell whether the wedge between them is open.
    if (dot(nE, nG) > 0.0)
        return r;
    if (at_pole(E, uvE) || at_pole(G, uvG))
        return failure(kGeneralRoutine, kPoleOrNoDirection, err);
    double kE, kG;
    if (!across(E, uvE, D, &kE) || !across(G, uvG, mD, &kG))
        return failure(kGeneralRoutine, kNoCurvature, err);
    return kE + kG > 0.0 ? 1 : 0;
}

int ks_f_betw_fe_ft_ovl(int flag, const double D[3], const double nF[3], ks_face *F, ks_face *E, ks_face *G,
                        const double uvF[2], const double uvE[2], const double uvG[2], int *err)
{
    if (!G)
        return 1;
    const double tol = KS_tol_machsqrt;
    double nG[3];
    if (!finite3(D) || !finite3(nF) || !normal_of(G, uvG, nG))
        return failure(kOverlapRoutine, kNoG, err);
    double Q[3], mD[3] = {-D[0], -D[1], -D[2]};
    cross(D, nG, Q);
    const double e = dot(Q, nF);
    if (e < -tol)
        return 1;
    if (e > tol)
        return 0;

    double kG;
    if (!across(G, uvG, mD, &kG))
        return failure(kOverlapRoutine, kNoCurvature, err);
    if (dot(nF, nG) > 0.0) {
        double kF;
        if (!across(F, uvF, mD, &kF))
            return failure(kOverlapRoutine, kNoCurvature, err);
        return tie_break(flag, kF, kG) ? 1 : 0;
    }
    double kE;
    if (!across(E, uvE, D, &kE))
        return failure(kOverlapRoutine, kNoCurvature, err);
    return kE + kG > 0.0 ? 1 : 0;
}

int ks_f_betw_fe_ft_tan(int flag, const double D[3], const double nF[3], const double nE[3], ks_face *F,
                        ks_face *E, ks_face *G, struct ks_spoint *gridF, struct ks_spoint *gridE,
                        const double uvG[2], int *err)
{
    if (!G)
        return 1;
    const double tol = KS_tol_machsqrt;
    double nG[3];
    if (!finite3(D) || !finite3(nF) || !finite3(nE) || !normal_of(G, uvG, nG))
        return failure(kTangentRoutine, kNoG, err);
    double P[3], Q[3], Ein[3], mD[3] = {-D[0], -D[1], -D[2]};
    cross(D, nF, P);
    cross(D, nG, Q);
    cross(nE, D, Ein);

    int loc;
    if (dot(nF, nE) > 0.0) {
        // F and E touch with like normals: F's side of G from the sine.
        const double a = dot(Q, nF);
        if (a < -tol)
            return 1;
        if (a > tol)
            return 0;
        double kG;
        if (!across(G, uvG, mD, &kG))
            return failure(kTangentRoutine, kNoCurvature, err);
        if (dot(nF, nG) > 0.0) {
            double kF;
            if ((loc = along(F, gridF, P, &kF)) != 0)
                return failure(kTangentRoutine, loc, err);
            return tie_break(flag, kF, kG) ? 1 : 0;
        }
        double kE;
        if ((loc = along(E, gridE, Ein, &kE)) != 0)
            return failure(kTangentRoutine, loc, err);
        return kE + kG > 0.0 ? 1 : 0;
    }

    // F and E touch with opposite normals.
    double kE, kF;
    if ((loc = along(E, gridE, Ein, &kE)) != 0 || (loc = along(F, gridF, P, &kF)) != 0)
        return failure(kTangentRoutine, loc, err);
    if (std::fabs(dot(Q, nE)) > tol || dot(nG, nE) > 0.0)
        return kE + kF < 0.0 ? 1 : 0;
    double kG;
    if (!across(G, uvG, mD, &kG))
        return failure(kTangentRoutine, kNoCurvature, err);
    if (kE + kG < 0.0 && !(kE + kF < 0.0))
        return 0;
    if (kE + kG >= 0.0 && !(kE + kF > 0.0))
        return 1;
    return tie_break(flag, kF, kG) ? 1 : 0;
}

} // extern "C"
