// The evaluation context of a tessellation call and its wrappers.
#include "tessellate/tss_eval_context.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"
#include "object/parametric/parametric.h"
#include "object/parametric/parametric_internal.h"
#include "core/tolerance.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"
#include "query/point_on/pole_test.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_mesh.h"

namespace {

// What the wrappers evaluate: a face evaluates as its surface does (the
// face's evaluator hands every call on to it), so the surface is asked
// directly and the face's dispatch is spared.
ks_ob *evaluated(const ks_tss_obp *obp)
{
    return obp->face && obp->srf && obp->face->srf == obp->srf ? reinterpret_cast<ks_ob *>(obp->srf) : obp->obj;
}

// The surface whose points the patch table may give straight away: a
// kernel B-spline surface evaluated as itself.  Null otherwise.
ks_surface *direct_surface(const ks_tss_obp *obp, ks_ob *ob)
{
    return obp->srf && ob == reinterpret_cast<ks_ob *>(obp->srf) ? tss_eval::direct(ob) : nullptr;
}

// ks_V_AxB_ok(A, B, N) == 0 written out (the same sums in the same order):
// N = A x B, neither length negligible beside the other and the product
// not negligible beside theirs.
inline bool cross_ok(const double *A, const double *B, double *N)
{
    const double a = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
    const double b = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
    const double a0 = A[0], a1 = A[1], a2 = A[2];
    const double b0 = B[0], b1 = B[1], b2 = B[2];
    N[0] = a1 * b2 - a2 * b1;
    N[1] = a2 * b0 - a0 * b2;
    N[2] = a0 * b1 - a1 * b0;
    if (a <= KS_tol_mach10 * b || b <= KS_tol_mach10 * a)
        return false;
    const double c = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    return !(c <= a * b * KS_tol_machsqrt);
}

// ks_parametric::normalise(N, 3) written out: N scaled by the reciprocal of
// its length; false (N untouched) for a zero or non-finite length.
inline bool unit(double *N)
{
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    if (!(len > 0) || !std::isfinite(len))
        return false;
    const double r = 1.0 / len;
    N[0] = r * N[0];
    N[1] = r * N[1];
    N[2] = r * N[2];
    return true;
}

} // namespace

extern "C" {

int ks_tss_obp_init(ks_ob *obj, ks_tss_obp *obp)
{
    obp->obj = obj;
    ks_tss_get_srf_face(obj, &obp->face, &obp->srf);
    if (obp->srf)
        obp->srf->node = obp->srf->node0;
    return 0;
}

int ks_tss_obp_cleanup(void) { return 0; }

int ks_tss_eval2_0(double u, double v, ks_tss_obp *obp, double *xyz)
{
    // Strictly inside a kept patch the table gives ks_eval2_0's point (and
    // answer) without the class dispatch, the workspace and the walk.
    return tss_eval::point(u, v, evaluated(obp), xyz);
}

int ks_tss_eval2_0_srf_cb(double u, double v, ks_tss_obp *obp, double *xyz, ks_tss_pt_cb cb,
                          void *user_data)
{
    if (cb)
        return cb(user_data, u, v, xyz);
    return ks_tss_eval2_0(u, v, obp, xyz);
}

int ks_tss_eval2_1(double u, double v, ks_tss_obp *obp, double *P, double *Su, double *Sv)
{
    return tss_eval::partials(u, v, evaluated(obp), P, Su, Sv);
}

int ks_tss_eval2_0normal_srf_cb(double u, double v, ks_tss_obp *obp, int side, double *P, double *N,
                                ks_tss_pt_norm_cb cb, void *user_data)
{
    if (cb)
        return cb(user_data, u, v, side, P, N);
    return ks_tss_eval2_0normal(u, v, obp, side, P, N);
}

int ks_tss_eval2_0normal(double u, double v, ks_tss_obp *obp, int side, double *P, double *N)
{
    ks_ob *ob = evaluated(obp);
    // ks_eval2_1normal's regular case from the table's partials: a point
    // strictly inside a kept patch and not singular, where Su x Sv gives
    // the normal.  Everything else (a singular point, another quadrant's
    // limits) is ks_eval2_0normal's own.
    ks_surface *srf = side == 1 && N ? direct_surface(obp, ob) : nullptr;
    if (srf) {
        double Q[3], Su[3], Sv[3];
        const int r = ks_eval_srf_1_inside(u, v, srf, P ? P : Q, Su, Sv);
        if (r < 0)
            return r;
        // ks_q_ob_singular_pt of a kernel surface is its surface test.
        int flags[4];
        const double uv[2] = {u, v};
        if (r == 0 && !ks_q_srf_singular_pt(srf, uv, flags) && cross_ok(Su, Sv, N))
            return unit(N) ? 0 : -1;
    }
    return ks_eval2_0normal(u, v, ob, side, P, N);
}

} // extern "C"
