// Newton iterations of a line against a whole surface and against one bispan.
#include "surface_intersect/resolution/surface_ray_iteration.h"

#include <cmath>

#include "numerics/scalar.h"
#include "eval/surface_eval.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "query/surface_closest/surface_foot.h"

namespace {

// Number of uv steps after which the iteration gives up.
constexpr int kMaxSteps = 16;

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

} // namespace

extern "C" int ks_x_srf_ray_it(ks_srfd *sd, const double *P, const double *D, double tol)
{
    if (!sd || !sd->srf || !sd->uv || !P || !D)
        return 0;
    // The record's slots are used where it has them, else local storage.
    double S_loc[3], Su_loc[3], Sv_loc[3], N_loc[3];
    double *S = sd->P ? sd->P : S_loc;
    double *Su = sd->Su ? sd->Su : Su_loc;
    double *Sv = sd->Sv ? sd->Sv : Sv_loc;
    double *N = sd->N ? sd->N : N_loc;
    double *uv = sd->uv;
    const ks_mmbox *box = static_cast<const ks_mmbox *>(sd->aux);
    const double tol2 = tol * tol;

    int count = 1;
    int hits = 0;
    for (;;) {
        if (ks_eval2_1normal(uv[0], uv[1], sd->srf, 1, S, Su, Sv, N) < 0)
            return -2;
        const double d = dot3(D, N);
        if (!(std::fabs(d) >= KS_tol_machsqrt))
            return -1;
        const double s = ((S[0] - P[0]) * N[0] + (S[1] - P[1]) * N[1] + (S[2] - P[2]) * N[2]) / d;
        double Q[3];
        for (int i = 0; i < 3; ++i)
            Q[i] = P[i] + s * D[i];
        const double e0 = S[0] - Q[0], e1 = S[1] - Q[1], e2 = S[2] - Q[2];
        if (e0 * e0 + e1 * e1 + e2 * e2 <= tol2) {
            // Hits are counted over the whole run, not only in a row.
            if (++hits == 2)
                return count;
        }
        double duv[2];
        if (!ks_tanpl_duv(Q, S, Su, Sv, duv) || !std::isfinite(duv[0]) || !std::isfinite(duv[1]))
            return -2;
        uv[0] += duv[0];
        uv[1] += duv[1];
        if (box && box->min && box->max) {
            uv[0] = ks_fn_rlimit(uv[0], box->min[0], box->max[0]);
            uv[1] = ks_fn_rlimit(uv[1], box->min[1], box->max[1]);
        }
        if (++count > kMaxSteps)
            return 0;
    }
}

extern "C" int ks_x_spsp_ray_it(ks_srfd *sd, const double *P, const double *D, double tol)
{
    if (!sd || !sd->srf || !sd->uv || !P || !D)
        return 0;
    ks_surface *srf = sd->srf;
    // The kernels write dim doubles per derivative; only 3-D has a normal.
    if (srf->dim != 3)
        return 0;
    const bool power = srf->stype == KS_POWER || srf->stype == KS_POWER01;
    if (!power && !srf->node)
        return 0;
    // The record's triangle where it has one, else one over local storage.
    double S_loc[3], Su_loc[3], Sv_loc[3];
    ks_spoint cells[3];
    ks_spoint *tri = sd->spt;
    if (!tri)
        tri = ks_set_sp1(&cells[0], &cells[1], &cells[2], S_loc, Su_loc, Sv_loc);
    if (!tri->P || !tri->unext || !tri->unext->P || !tri->vnext || !tri->vnext->P)
        return 0;
    double *S = tri->P, *Su = tri->unext->P, *Sv = tri->vnext->P;
    double N_loc[3];
    double *N = sd->N ? sd->N : N_loc;
    double *uv = sd->uv;
    const ks_mmbox *box = static_cast<const ks_mmbox *>(sd->aux);
    const double tol2 = tol * tol;

    int count = 0;
    int hits = 0;
    for (;;) {
        if (++count > kMaxSteps)
            return 0;
        // A patch the kernel cannot evaluate writes nothing; the marks left
        // here then stop the run instead of reusing the last values.
        for (int i = 0; i < 3; ++i)
            S[i] = Su[i] = Sv[i] = NAN;
        if (power)
            ks_eval_bipow(uv[0], uv[1], 1, 1, srf, tri);
        else
            ks_eval_spsp(uv[0], uv[1], 1, 1, srf, tri);
        if (!finite3(S) || !finite3(Su) || !finite3(Sv))
            return 0;
        N[0] = Su[1] * Sv[2] - Su[2] * Sv[1];
        N[1] = Su[2] * Sv[0] - Su[0] * Sv[2];
        N[2] = Su[0] * Sv[1] - Su[1] * Sv[0];
        const double d = dot3(D, N);
        if (!(std::fabs(d) >= KS_tol_machsqrt))
            return 0;
        const double s = ((S[0] - P[0]) * N[0] + (S[1] - P[1]) * N[1] + (S[2] - P[2]) * N[2]) / d;
        double Q[3];
        for (int i = 0; i < 3; ++i)
            Q[i] = P[i] + s * D[i];
        double duv[2];
        if (!ks_tanpl_duv(Q, S, Su, Sv, duv) || !std::isfinite(duv[0]) || !std::isfinite(duv[1]))
            return 0;
        ks_set_duv(uv, duv, box, srf);
        // The test uses the point evaluated before the step just taken.
        const double e0 = S[0] - Q[0], e1 = S[1] - Q[1], e2 = S[2] - Q[2];
        if (e0 * e0 + e1 * e1 + e2 * e2 <= tol2 && ++hits == 2)
            return count;
    }
}
