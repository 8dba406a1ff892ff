// Geometric conditions of the least-squares system: normals, orthogonal and
// parallel derivatives, tangents, points on lines and planes.
#include "least_squares/least_squares_geometric_conditions.h"

#include <cmath>

#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_conditions_internal.h"
#include "numerics/vector.h"

using ks::mvls::finite;
using ks::mvls::fixed_set;
using ks::mvls::kMaxPar;
using ks::mvls::set_err;
using ks::mvls::worst;

namespace {

// The set o of a fixed scalar-model system, or null with err set (-1 for
// the vector model).
const ks_mvs *scalar_set(ks_mvls *sys, int o, double w, int *err)
{
    // The tests run in a fixed order that decides the code a caller sees: a bad set gives 1, then
    // the vector model gives -1, then a weight that is not finite gives 1. None of them opens a
    // row, so a refused call adds nothing.
    const ks_mvs *s = fixed_set(sys, o);
    if (!s) {
        set_err(err, 1);
        return nullptr;
    }
    if (sys->model != 0) {
        set_err(err, -1);
        return nullptr;
    }
    if (!std::isfinite(w)) {
        set_err(err, 1);
        return nullptr;
    }
    return s;
}

// The row V . D^orders = rhs; its code.
int vd_row(ks_mvls *sys, const double *V, int o, const double *params, const int *orders,
           double rhs, bool hard, double w)
{
    // The constant goes in first, then the terms. The build code e travels on to finish_row, so
    // building and submitting come back as a single code.
    ks_mvls_peq_c0(sys, rhs);
    int e = 0;
    ks_mvls_peq_V_dot_D(sys, 1.0, V, o, params, orders, &e);
    return ks::mvls::finish_row(sys, hard, w, e);
}

// One row N . dP/dt_i = 0 per parameter. A set of two parameters gets the orders {1, 0} and then
// {0, 1}.
void normal_rows(ks_mvls *sys, int o, const double *params, const double *N, bool hard, double w,
                 int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    // Everything is checked before the first row, so bad input cannot leave half of the rows
    // behind. The bound on npar also keeps orders[i] inside its array.
    if (s->npar < 1 || s->npar > kMaxPar || !finite(N, s->dim) || !finite(params, s->npar))
        return set_err(err, 1);
    int code = 0;
    for (int i = 0; i < s->npar; ++i) {
        // Declared inside the loop so that each row starts from all zeros and carries exactly one
        // first derivative.
        int orders[kMaxPar] = {0, 0, 0, 0};
        orders[i] = 1;
        // A failing row does not stop the loop; the remaining rows are still tried and worst keeps
        // one code for all of them.
        code = worst(code, vd_row(sys, N, o, params, orders, 0.0, hard, w));
    }
    set_err(err, code);
}

// The same two rows that normal_rows makes for two parameters, but a set with another number of
// parameters is refused with -2.
void srf_N_rows(ks_mvls *sys, int o, const double *uv, const double *N, bool hard, double w,
                int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    if (s->npar != 2)
        return set_err(err, -2);
    if (!finite(N, s->dim) || !finite(uv, 2))
        return set_err(err, 1);
    const int du[2] = {1, 0}, dv[2] = {0, 1};
    int code = vd_row(sys, N, o, uv, du, 0.0, hard, w);
    code = worst(code, vd_row(sys, N, o, uv, dv, 0.0, hard, w));
    set_err(err, code);
}

// A single row. With d all zero the derivative is the point itself, and the row then reads V . P =
// 0.
void orth_row(ks_mvls *sys, int o, const double *params, const int *d, const double *V, bool hard,
              double w, int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    if (!finite(V, s->dim))
        return set_err(err, 1);
    set_err(err, vd_row(sys, V, o, params, d, 0.0, hard, w));
}

// Row i is the i-th component of (V . D) V - |V|^2 D. For V = (0, 0, 2), VV is 4 and the rows are
// -4 D_0 = 0, -4 D_1 = 0 and an empty third one, which leaves D free along V only.
void parallel_rows(ks_mvls *sys, int o, const double *params, const int *d, const double *V,
                   bool hard, double w, int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    const int dim = s->dim;
    if (!finite(V, dim))
        return set_err(err, 1);
    // Stays -1 for soft rows, where it matches no i, so all dim rows are built.
    int i0 = -1;
    if (hard) {
        // The dim rows have rank dim - 1: leave out the row of the largest
        // component.
        double big = 0.0;
        for (int i = 0; i < dim; ++i)
            if (std::fabs(V[i]) > big) {
                big = std::fabs(V[i]);
                i0 = i;
            }
        // No component is above zero, so V is zero and every row would be empty. This counts as
        // success with nothing added.
        if (i0 < 0)
            return set_err(err, 0);
    }
    // Each coefficient is quadratic in V, so doubling V makes the residual of a soft row four
    // times as large under the same weight.
    double VV = 0.0;
    for (int j = 0; j < dim; ++j)
        VV += V[j] * V[j];
    int code = 0;
    // The rows multiplied by V[i] add up to zero, so the omitted row follows from the others after
    // a division by V[i0]. Taking the largest component keeps that division well away from zero.
    for (int i = 0; i < dim; ++i) {
        if (i == i0)
            continue;
        int e = 0;
        // Stops at the first component that fails, so that its code reaches finish_row instead of
        // being overwritten by the next term.
        for (int j = 0; j < dim && e == 0; ++j)
            ks_mvls_peq_dPi(sys, V[j] * V[i] - (i == j ? VV : 0.0), o, params, d, j, &e);
        code = worst(code, ks::mvls::finish_row(sys, hard, w, e));
    }
    set_err(err, code);
}

// The one or two normals of direction D in the plane or in space.
int normals_of(const double *D, int dim, double *n1, double *n2)
{
    // A quarter turn: D = (3, 4) gives (-4, 3), and their product is -12 + 12 = 0. n2 is not
    // written here, so callers may use only as many normals as are returned.
    if (dim == 2) {
        n1[0] = -D[1];
        n1[1] = D[0];
        return 1;
    }
    double U[3];
    for (int k = 0; k < 3; ++k)
        n1[k] = n2[k] = 0.0; // a zero direction leaves empty rows
    ks_V_basis_3d(D, U, n1, n2);
    return 2;
}

// States "parallel to T" as n . C'(t) = 0 for each normal n of T. The sign and length of the
// derivative stay free, so a derivative opposite to T or a zero one also meets the rows.
void tangent_rows(ks_mvls *sys, int o, double t, const double *T, bool hard, double w, int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    if (s->npar != 1)
        return set_err(err, -2);
    // Must come before normals_of, which treats every dimension but 2 as space and writes three
    // coordinates.
    if (s->dim != 2 && s->dim != 3)
        return set_err(err, -3);
    if (!finite(T, s->dim) || !std::isfinite(t))
        return set_err(err, 1);
    double n[2][3];
    const int rows = normals_of(T, s->dim, n[0], n[1]);
    const int first[1] = {1};
    int code = 0;
    for (int r = 0; r < rows; ++r)
        code = worst(code, vd_row(sys, n[r], o, &t, first, 0.0, hard, w));
    set_err(err, code);
}

// A point lies on the line when n . P = n . Q for each normal n of D. In the plane, Q = (1, 2) and
// D = (1, 0) give n = (0, 1) and the right-hand side 2: the second coordinate is fixed and the
// first is free.
void line_rows(ks_mvls *sys, int o, const double *params, const double *Q, const double *D,
               bool hard, double w, int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    if (s->dim != 2 && s->dim != 3)
        return set_err(err, -3);
    if (s->npar > kMaxPar || !finite(Q, s->dim) || !finite(D, s->dim))
        return set_err(err, 1);
    double n[2][3];
    const int rows = normals_of(D, s->dim, n[0], n[1]);
    // Zero orders select the point itself instead of a derivative; npar was held to kMaxPar above
    // because this array has no more entries.
    const int zeros[kMaxPar] = {0, 0, 0, 0};
    int code = 0;
    for (int r = 0; r < rows; ++r)
        code = worst(code, vd_row(sys, n[r], o, params, zeros, ks_v_dot(n[r], Q, s->dim), hard, w));
    set_err(err, code);
}

// One normal is enough in any dimension, so there is no test for 2 or 3 here. N need not have unit
// length, but its length scales the residual that a soft row weighs.
void plane_row(ks_mvls *sys, int o, const double *params, const double *Q, const double *N,
               bool hard, double w, int *err)
{
    const ks_mvs *s = scalar_set(sys, o, w, err);
    if (!s)
        return;
    if (s->npar > kMaxPar || !finite(Q, s->dim) || !finite(N, s->dim))
        return set_err(err, 1);
    const int zeros[kMaxPar] = {0, 0, 0, 0};
    set_err(err, vd_row(sys, N, o, params, zeros, ks_v_dot(N, Q, s->dim), hard, w));
}

} // namespace

void ks_mvls_normal_h(ks_mvls *sys, int o, const double *params, const double *N, int *err)
{
    // The 0.0 only fills the weight's place and passes the finite test in scalar_set; the other
    // hard entry points do the same.
    normal_rows(sys, o, params, N, true, 0.0, err);
}

void ks_mvls_normal_s(ks_mvls *sys, int o, const double *params, const double *N, double w,
                      int *err)
{
    normal_rows(sys, o, params, N, false, w, err);
}

void ks_mvls_srf_N_h(ks_mvls *sys, int o, const double *uv, const double *N, int *err)
{
    srf_N_rows(sys, o, uv, N, true, 0.0, err);
}

void ks_mvls_srf_N_s(ks_mvls *sys, int o, const double *uv, const double *N, double w, int *err)
{
    srf_N_rows(sys, o, uv, N, false, w, err);
}

void ks_mvls_orth_h(ks_mvls *sys, int o, const double *params, const int *d, const double *V,
                    int *err)
{
    orth_row(sys, o, params, d, V, true, 0.0, err);
}

void ks_mvls_orth_s(ks_mvls *sys, int o, const double *params, const int *d, const double *V,
                    double w, int *err)
{
    orth_row(sys, o, params, d, V, false, w, err);
}

void ks_mvls_parallel_h(ks_mvls *sys, int o, const double *params, const int *d, const double *V,
                        int *err)
{
    // The hard flag also changes the number of rows here: parallel_rows leaves one out, while the
    // soft form below submits all of them.
    parallel_rows(sys, o, params, d, V, true, 0.0, err);
}

void ks_mvls_parallel_s(ks_mvls *sys, int o, const double *params, const int *d, const double *V,
                        double w, int *err)
{
    parallel_rows(sys, o, params, d, V, false, w, err);
}

void ks_mvls_bs_T_h(ks_mvls *sys, int o, double t, const double *T, int *err)
{
    tangent_rows(sys, o, t, T, true, 0.0, err);
}

void ks_mvls_bs_T_s(ks_mvls *sys, int o, double t, const double *T, double w, int *err)
{
    tangent_rows(sys, o, t, T, false, w, err);
}

void ks_mvls_on_line_h(ks_mvls *sys, int o, const double *params, const double *Q,
                       const double *D, int *err)
{
    line_rows(sys, o, params, Q, D, true, 0.0, err);
}

void ks_mvls_on_line_s(ks_mvls *sys, int o, const double *params, const double *Q,
                       const double *D, double w, int *err)
{
    line_rows(sys, o, params, Q, D, false, w, err);
}

void ks_mvls_on_plane_h(ks_mvls *sys, int o, const double *params, const double *Q,
                        const double *N, int *err)
{
    plane_row(sys, o, params, Q, N, true, 0.0, err);
}

void ks_mvls_on_plane_s(ks_mvls *sys, int o, const double *params, const double *Q,
                        const double *N, double w, int *err)
{
    plane_row(sys, o, params, Q, N, false, w, err);
}
