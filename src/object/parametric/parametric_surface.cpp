// Evaluation of two-parameter objects: positions, partials and unit normals,
// with the normal at singular points taken from the second partials.
#include "object/parametric/parametric.h"

#include <cmath>

#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/parametric/parametric_internal.h"
#include "core/tolerance.h"
#include "object/model/layer_operations.h"

extern "C" {

int ks_eval2_0(double u, double v, ks_ob *ob, double *P)
{
    double *out[1] = {P};
    return ks__layer_operations()->ks_eval2_n(u, v, ob, 1, 0, out);
}

int ks_eval2_1(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv)
{
    double *out[3] = {P, Su, Sv};
    return ks__layer_operations()->ks_eval2_n(u, v, ob, 1, 1, out);
}

int ks_eval2_2(double u, double v, ks_ob *ob, double *P, double *Su, double *Sv, double *Suu,
               double *Suv, double *Svv)
{
    double *out[6] = {P, Su, Sv, Suu, Suv, Svv};
    return ks__layer_operations()->ks_eval2_n(u, v, ob, 1, 2, out);
}

int ks_eval2_1normal(double u, double v, ks_ob *ob, int quadrant, double *P, double *Su,
                     double *Sv, double *N)
{
    if (!N)
        return -1;
    // The normal is a 3-D notion; the scratch partials below hold 3
    // coordinates, so any other dimension is refused before evaluating.
    if (ks_dim(ob) != 3)
        return -1;
    if (quadrant < 1 || quadrant > 4)
        quadrant = 1;

    double S[6][3];
    double *out1[3] = {P ? P : S[0], S[1], S[2]};
    int r = ks__layer_operations()->ks_eval2_n(u, v, ob, quadrant, 1, out1);
    if (r < 0)
        return r;
    if (Su)
        ks_V_copy(S[1], Su, 3);
    if (Sv)
        ks_V_copy(S[2], Sv, 3);

    int flags[4];
    if (ks__layer_operations()->ks_q_ob_singular_pt(ob, u, v, flags) || ks_V_AxB_ok(S[1], S[2], N) != 0) {
        // Su x Sv vanishes here: its derivative in the direction pointing
        // into the domain gives the limit direction of the normal.
        double *out2[6] = {S[0], S[1], S[2], S[3], S[4], S[5]};
        r = ks__layer_operations()->ks_eval2_n(u, v, ob, quadrant, 2, out2);
        if (r < 0)
            return r;
        double dom[4];
        if (ks_domain(ob, dom) != 0)
            return -1;
        double m, o;
        if (std::fabs(u - dom[0]) <= KS_tol_knot)
            m = 1;
        else if (std::fabs(u - dom[2]) <= KS_tol_knot)
            m = -1;
        else
            m = quadrant == 1 || quadrant == 4 ? 1 : -1;
        if (std::fabs(v - dom[1]) <= KS_tol_knot)
            o = 1;
        else if (std::fabs(v - dom[3]) <= KS_tol_knot)
            o = -1;
        else
            o = quadrant == 1 || quadrant == 2 ? 1 : -1;
        double A[3], B[3], X[3];
        for (int i = 0; i < 3; ++i) {
            A[i] = m * S[3][i] + o * S[4][i];
            B[i] = m * S[4][i] + o * S[5][i];
        }
        ks_V_AxB(A, S[2], N);
        ks_V_AxB(S[1], B, X);
        ks_V_ApB(N, X, N, 3);
        r = 1;
    }
    return ks_parametric::normalise(N, 3) ? r : -1;
}

int ks_eval2_0normal(double u, double v, ks_ob *ob, int quadrant, double *P, double *N)
{
    return ks_eval2_1normal(u, v, ob, quadrant, P, nullptr, nullptr, N);
}

int ks_eval2_normal(double u, double v, ks_ob *ob, int quadrant, double *N)
{
    return ks_eval2_1normal(u, v, ob, quadrant, nullptr, nullptr, nullptr, N);
}

} // extern "C"
