// Lines, line intersection, the circle through three points and the centre
// of curvature.
#include "curve/conics/lines_circles.h"

#include <cmath>

#include "curve/records/curve_records.h"
#include "curve/records/curve_records_internal.h"
#include "curve/conics/point_sets.h"
#include "numerics/vector.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"
#include "object/parametric/parametric.h"
#include "numerics/ray_distance_internal.h"

namespace {

bool finite_point(const double *P, int dim)
{
    for (int i = 0; i < dim; ++i)
        if (!std::isfinite(P[i]))
            return false;
    return true;
}

} // namespace

extern "C" {

ks_spline *ks_bs_line_t2pt(double t0, double t1, const double *P, const double *Q, int dim)
{
    if (!P || !Q || dim < 1)
        return nullptr;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, KS_LINE, 1, 1, 0, 0, 1);
    if (!bs)
        return nullptr;
    ks_V_copy(P, bs->node0->Pw, dim);
    ks_V_copy(Q, bs->noden->Pw, dim);
    *bs->node0->t = t0;
    *bs->noden->t = t1;
    bs->form = 0;
    bs->node = bs->node0;
    return bs;
}

ks_spline *ks_bs_line_2pt(const double *P, const double *Q, int dim)
{
    if (!P || !Q || dim < 1 || !finite_point(P, dim) || !finite_point(Q, dim))
        return nullptr;
    const double len = ks_v_dist(P, Q, dim);
    if (!(len >= KS_tol_dist) || !std::isfinite(len))
        return nullptr;
    return ks_bs_line_t2pt(0.0, len, P, Q, dim);
}

ks_spline *ks_bs_linear(const ks_cp_list *cpl)
{
    if (!cpl || cpl->n < 2 || cpl->dim < 1 || !cpl->cp1)
        return nullptr;
    const int dim = cpl->dim;
    int count = 0;
    for (const ks_cpoint *c = cpl->cp1; c; c = c->next) {
        if (!c->P || !finite_point(c->P, dim))
            return nullptr;
        if (c->prev && c->prev->P && ks_q_dist2(c->prev->P, c->P, KS_tol_dist2, dim))
            return nullptr;
        ++count;
    }
    if (count != cpl->n)
        return nullptr;
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, 1, count - 1, 0, 0);
    if (!bs)
        return nullptr;
    if (count == 2)
        bs->ctype = KS_LINE;
    double t = 0.0;
    ks_cnode *n = bs->node0;
    for (const ks_cpoint *c = cpl->cp1; c && n; c = c->next, n = n->next) {
        if (c->prev) {
            const double chord = ks_v_dist(c->prev->P, c->P, dim);
            t += chord > KS_tol_dist ? chord : KS_tol_dist;
        }
        ks_V_copy(c->P, n->Pw, dim);
        if (!ks_cnode_bld_t(n, t) || !std::isfinite(t)) {
            ks_db_bs(&bs);
            return nullptr;
        }
    }
    bs->node = bs->node0;
    return bs;
}

ks_curve *ks_crv_line_2pt(const double *P, const double *Q, int dim)
{
    return ks::curve_of(ks_bs_line_2pt(P, Q, dim));
}

ks_curve *ks_crv_line_t2pt(double t0, double t1, const double *P, const double *Q, int dim)
{
    if (!P || !Q || dim < 1 || ks_q_dist2(P, Q, KS_tol_dist2, dim))
        return nullptr;
    return ks::curve_of(ks_bs_line_t2pt(t0, t1, P, Q, dim));
}

ks_curve *ks_crv_linear(const ks_cp_list *cpl)
{
    if (!cpl)
        return nullptr;
    return ks::curve_of(ks_bs_linear(cpl));
}

int ks_x_ray_ray(const double *P1, const double *D1, const double *P2, const double *D2,
                 double *M, int dim)
{
    if (dim < 1)
        return 0;
    // The nearest points are not stored: M needs only their midpoint and the
    // answer only their distance.
    double s, t;
    const bool parallel = ks::ray_ray_params(P1, D1, P2, D2, dim, &s, &t);
    double d2 = 0.0;
    for (int i = 0; i < dim; ++i) {
        const double f1 = P1[i] + s * D1[i];
        const double f2 = P2[i] + t * D2[i];
        d2 += (f1 - f2) * (f1 - f2);
        M[i] = (f1 + f2) / 2.0;
    }
    return !parallel && std::sqrt(d2) < KS_tol_dist ? 1 : 0;
}

int ks_cir_CrN_3pt(const double *P0, const double *P1, const double *P2, int dim, double *Z,
                   double *r, double *N)
{
    *r = 0.0;
    if (ks_nrm_3pt(P0, P1, P2, dim, N) != 0)
        return 3;

    const int k = dim < 3 ? (dim > 0 ? dim : 0) : 3;
    double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0}, C[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < k; ++i) {
        A[i] = P0[i];
        B[i] = P1[i];
        C[i] = P2[i];
    }
    double M1[3], M2[3], E1[3], E2[3], D1[3], D2[3];
    ks_V_mid(A, B, M1, 3);
    ks_V_mid(B, C, M2, 3);
    ks_V_AmB(B, A, E1, 3);
    ks_V_AmB(C, B, E2, 3);
    ks_V_AxB(E1, N, D1);
    ks_V_AxB(E2, N, D2);
    const bool ok1 = ks_V_norm(D1, 3) != 0;
    const bool ok2 = ks_V_norm(D2, 3) != 0;
    if (!ok1 || !ok2) {
        for (int i = 0; i < k; ++i)
            Z[i] = P0[i];
        return ok1 ? 2 : 1;
    }
    double X[3];
    const int met = ks_x_ray_ray(M1, D1, M2, D2, X, 3);
    *r = ks_v_dist(X, B, 3);
    for (int i = 0; i < k; ++i)
        Z[i] = X[i];
    return met ? 0 : 4;
}

int ks_cen_rad_der(const double *P, const double *D1, const double *D2, double *Z, double *r,
                   int dim)
{
    const int k = dim < 3 ? (dim > 0 ? dim : 0) : 3;
    double a = 0.0, b = 0.0;
    for (int i = 0; i < k; ++i) {
        a += D1[i] * D1[i];
        b += D1[i] * D2[i];
    }
    double v[3] = {0.0, 0.0, 0.0};
    double v2 = 0.0;
    for (int i = 0; i < k; ++i) {
        v[i] = a * D2[i] - b * D1[i];
        v2 += v[i] * v[i];
    }
    if (a * a * a * a > 1e15 * v2)
        return 1;
    if (v2 > 0.0) {
        const double f = a * a / v2;
        double d2 = 0.0;
        for (int i = 0; i < k; ++i) {
            Z[i] = P[i] + f * v[i];
            d2 += (Z[i] - P[i]) * (Z[i] - P[i]);
        }
        *r = std::sqrt(d2);
        return 0;
    }
    *r = 0.0;
    for (int i = 0; i < k; ++i)
        Z[i] = P[i];
    return 2;
}

int ks_cen_rad_bs(ks_spline *bs, double t, double *Z, double *r)
{
    if (!bs || bs->dim < 1)
        return 3;
    const int dim = bs->dim;
    ks::scratch<> P(dim), D1(dim), D2(dim);
    if (!P || !D1 || !D2)
        return 3;
    if (ks_eval1_2(t, bs, P.get(), D1.get(), D2.get()) < 0)
        return 3;
    return ks_cen_rad_der(P.get(), D1.get(), D2.get(), Z, r, dim);
}

} // extern "C"
