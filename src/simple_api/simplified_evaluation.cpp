/*
 * Evaluates curves and surfaces at given parameters and reports the outcome as 0 or a small
 * negative code. The exported functions test their output pointers first, then the object, and
 * hand over to a helper in the unnamed namespace. The helper rejects parameters that are not
 * finite, calls the kernel evaluator and folds its answer into 0 or -1. The exported function then
 * turns that -1 into the code of the stage that failed. No state is kept between calls.
 */
#include "simple_api/simplified_evaluation.h"

#include <cmath>

#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/topology/topology_records.h"

namespace {

// Room for the point a derivative evaluation also computes; objects of
// more coordinates are refused.
constexpr int kMaxDim = 16;

bool usable(ks_ob *ob, int *dim)
{
    *dim = ks_dim(ob);
    // An answer of 0 or less from ks_dim is refused too; 16 coordinates pass, 17 do not.
    return *dim > 0 && *dim <= kMaxDim;
}

int crv_pt(ks_ob *crv, double t, double *P)
{
    if (!std::isfinite(t))
        return -1;
    return ks_eval1_0(t, crv, P) < 0 ? -1 : 0;
}

int crv_tangent(ks_ob *crv, double t, double *T)
{
    // The kernel writes the point beside the derivative, and the caller did not ask for it, so it
    // lands here. The buffer has a fixed size, which is why usable must run before the evaluation.
    double P[kMaxDim];
    int dim = 0;
    if (!std::isfinite(t) || !usable(crv, &dim))
        return -1;
    return ks_eval1_1(t, crv, P, T) < 0 ? -1 : 0;
}

int crv_curvature(ks_ob *crv, double t, double *K)
{
    if (!std::isfinite(t))
        return -1;
    return ks_eval1_k(t, crv, K) < 0 ? -1 : 0;
}

bool finite_uv(double u, double v) { return std::isfinite(u) && std::isfinite(v); }

int srf_pt(ks_ob *srf, double u, double v, double *P)
{
    if (!finite_uv(u, v))
        return -1;
    return ks_eval2_0(u, v, srf, P) != 0 ? -1 : 0;
}

int srf_tangent(ks_ob *srf, double u, double v, double *Su, double *Sv)
{
    double P[kMaxDim];
    int dim = 0;
    if (!finite_uv(u, v) || !usable(srf, &dim))
        return -1;
    return ks_eval2_1(u, v, srf, P, Su, Sv) != 0 ? -1 : 0;
}

int srf_normal(ks_ob *srf, double u, double v, double *N)
{
    if (!finite_uv(u, v))
        return -1;
    if (ks_eval2_normal(u, v, srf, 1, N) != 0)
        return -1;
    // The cast holds only after the class test. A kernel normal (0, 0, 1) on a flipped face leaves
    // as (0, 0, -1).
    if (ks_id_object(srf) == KS_FACE_ID && reinterpret_cast<ks_face *>(srf)->flipnorm)
        for (int i = 0; i < 3; ++i)
            N[i] = -N[i];
    return 0;
}

} // namespace

extern "C" {

int Ks_evaluate_crv_pt(ks_ob *crv, double t, double *P)
{
    if (!P)
        return -1;
    if (!crv)
        return -2;
    return crv_pt(crv, t, P) != 0 ? -3 : 0;
}

int Ks_evaluate_crv_tangent(ks_ob *crv, double t, double *T)
{
    if (!T)
        return -1;
    if (!crv)
        return -2;
    return crv_tangent(crv, t, T) != 0 ? -3 : 0;
}

int Ks_evaluate_crv_curvature(ks_ob *crv, double t, double *K)
{
    if (!K)
        return -1;
    if (!crv)
        return -2;
    return crv_curvature(crv, t, K) != 0 ? -3 : 0;
}

int Ks_evaluate_crv(ks_ob *crv, double t, double *P, double *T, double *K)
{
    if (!P || !T || !K)
        return -1;
    if (!crv)
        return -2;
    // The stages stop at the first failure and leave the earlier outputs written. A curve of 17
    // coordinates can get its P, which needs no scratch buffer, and then -4 from the derivative.
    if (crv_pt(crv, t, P) != 0)
        return -3;
    if (crv_tangent(crv, t, T) != 0)
        return -4;
    if (crv_curvature(crv, t, K) != 0)
        return -5;
    return 0;
}

int Ks_evaluate_srf_pt(ks_ob *srf, double u, double v, double *P)
{
    if (!P)
        return -1;
    if (!srf)
        return -2;
    return srf_pt(srf, u, v, P) != 0 ? -3 : 0;
}

int Ks_evaluate_srf_tangent(ks_ob *srf, double u, double v, double *Su, double *Sv)
{
    if (!Su || !Sv)
        return -1;
    if (!srf)
        return -2;
    return srf_tangent(srf, u, v, Su, Sv) != 0 ? -3 : 0;
}

int Ks_evaluate_srf_normal(ks_ob *srf, double u, double v, double *N)
{
    if (!N)
        return -1;
    if (!srf)
        return -2;
    return srf_normal(srf, u, v, N) != 0 ? -3 : 0;
}

int Ks_evaluate_srf(ks_ob *srf, double u, double v, double *P, double *Su, double *Sv, double *N)
{
    if (!P || !Su || !Sv || !N)
        return -1;
    if (!srf)
        return -2;
    if (srf_pt(srf, u, v, P) != 0)
        return -3;
    if (srf_tangent(srf, u, v, Su, Sv) != 0)
        return -4;
    if (srf_normal(srf, u, v, N) != 0)
        return -5;
    return 0;
}

} // extern "C"
