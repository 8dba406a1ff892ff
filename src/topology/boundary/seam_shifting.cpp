#include "topology/boundary/seam_shifting.h"

#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/curve_crossings.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "object/surface/surface_record.h"
#include "surface/recognition/surface_properties.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }

// The mean of 20 points of the curve at equal parameter steps from its
// start to its end, both ends taken, so that the mean of a curve symmetric
// about its middle lies on its plane of symmetry.  A closed curve would
// count its start twice that way and pull the mean towards it: there the
// 20 steps go once round and the end, the start again, is left out.
bool centroid(ks_curve *crv, double *c)
{
    double d[2];
    if (crv->dim != 3 || ks_domain(crv, d) != 0 || !std::isfinite(d[0]) || !std::isfinite(d[1]))
        return false;
    constexpr int kPoints = 20;
    double P0[3], P1[3];
    if (ks_eval1_0(d[0], crv, P0) < 0 || !finite3(P0) || ks_eval1_0(d[1], crv, P1) < 0 ||
        !finite3(P1))
        return false;
    const double gap[3] = {P1[0] - P0[0], P1[1] - P0[1], P1[2] - P0[2]};
    const bool closed = std::sqrt(dot3(gap, gap)) <= KS_tol_dist;
    const int steps = closed ? kPoints : kPoints - 1;
    c[0] = c[1] = c[2] = 0.0;
    for (int i = 0; i < kPoints; ++i) {
        double P[3];
        const double t = i == steps ? d[1] : d[0] + (d[1] - d[0]) * i / steps;
        if (ks_eval1_0(t, crv, P) < 0 || !finite3(P))
            return false;
        for (int k = 0; k < 3; ++k)
            c[k] += P[k];
    }
    for (int k = 0; k < 3; ++k)
        c[k] /= kPoints;
    return true;
}

// Axis point A and unit direction D of a cylinder, cone or sphere (type 2,
// 3 or 4) from its property record.
bool axis_of(ks_surface *srf, int type, double *A, double *D)
{
    int err = 0;
    void *pro = ks_get_srf_pro(srf, &err);
    if (!pro)
        return false;
    const double *P = nullptr, *V = nullptr;
    if (type == KS_CYLINDER) {
        const auto *cyl = static_cast<const ks_pro_cyl *>(pro);
        P = cyl->centre;
        V = cyl->axis;
    } else if (type == KS_CONE) {
        const auto *cne = static_cast<const ks_pro_cne *>(pro);
        P = cne->centre0;
        V = cne->axis;
    } else {
        const auto *sph = static_cast<const ks_pro_sph *>(pro);
        P = sph->centre;
        V = sph->axis;
    }
    const double len = std::sqrt(dot3(V, V));
    if (!finite3(P) || !std::isfinite(len) || len <= KS_tol_mach)
        return false;
    for (int k = 0; k < 3; ++k) {
        A[k] = P[k];
        D[k] = V[k] / len;
    }
    return true;
}

} // namespace

extern "C" int ks_srf_check_seam(ks_surface *srf, int which, ks_curve *crv, double tol)
{
    if (!srf || !crv || !std::isfinite(tol))
        return -1;
    const int side = which ? 0 : 3;
    ks_curve *edge = ks_crv_srf_e(srf, side);
    if (!edge)
        return ks_q_srf_sing(srf, side) ? 0 : -1;
    KS_XCC_HEADER *h = ks_bld_ccxh_eps(crv, edge, tol, nullptr);
    if (!h) {
        ks_db_crv(&edge);
        return -1;
    }
    int err = 0;
    ks_x_crv_crv_eps(h, &err);
    int answer = 0;
    if (ks_ccxd_eps *first = h->ccxd0) {
        ks_ccxd_eps *d = first;
        do {
            if (d->dist < tol && d->md_A_to_B && d->md_B_to_A) {
                answer = 1;
                break;
            }
            d = d->next;
        } while (d && d != first);
    }
    // A failed intersection says nothing about the crossings it missed.
    if (answer == 0 && err != 0)
        answer = -1;
    ks_db_ccxh_eps(&h);
    ks_db_crv(&edge);
    return answer;
}

extern "C" int ks_srf_shift_seam(ks_surface *srf, ks_curve *crv, double tol)
{
    if (!srf || !crv)
        return -1;
    if (srf->formu == 0 && srf->formv == 0)
        return 0;
    const int a = srf->formu ? ks_srf_check_seam(srf, 0, crv, tol) : 0;
    const int b = srf->formv ? ks_srf_check_seam(srf, 1, crv, tol) : 0;
    if (a < 0 || b < 0)
        return -1;
    if (a == 0 && b == 0)
        return 0;

    const int type = ks_get_srf_type(srf);
    if (type == KS_PLANE)
        return 0;
    if (type == KS_TORUS)
        return -1;
    if (type != KS_CYLINDER && type != KS_CONE && type != KS_SPHERE)
        return -2;

    double c[3], A[3], D[3];
    if (!centroid(crv, c) || !axis_of(srf, type, A, D))
        return -1;
    double q[3], cm[3];
    const double h = (c[0] - A[0]) * D[0] + (c[1] - A[1]) * D[1] + (c[2] - A[2]) * D[2];
    for (int k = 0; k < 3; ++k)
        q[k] = A[k] + h * D[k];
    const double off[3] = {c[0] - q[0], c[1] - q[1], c[2] - q[2]};
    if (std::sqrt(dot3(off, off)) < KS_tol_dist)
        return -1;
    for (int k = 0; k < 3; ++k)
        cm[k] = 2.0 * q[k] - c[k];

    double dom[4];
    if (ks_domain(srf, dom) != 0)
        return -1;
    double S[3];
    const double su = a ? dom[0] : 0.5 * (dom[0] + dom[2]);
    const double sv = a ? 0.5 * (dom[1] + dom[3]) : dom[1];
    if (ks_eval2_0(su, sv, srf, S) < 0 || !finite3(S))
        return -1;

    // The frame about the axis: w points from the axis away from the curve,
    // n = D x w.  The seam lies at angle phi from w; turning by -phi brings
    // it onto w, the far side of the curve.
    double w[3], n[3];
    const double cw[3] = {cm[0] - A[0], cm[1] - A[1], cm[2] - A[2]};
    const double along = dot3(cw, D);
    for (int k = 0; k < 3; ++k)
        w[k] = cw[k] - along * D[k];
    n[0] = D[1] * w[2] - D[2] * w[1];
    n[1] = D[2] * w[0] - D[0] * w[2];
    n[2] = D[0] * w[1] - D[1] * w[0];
    const double SA[3] = {S[0] - A[0], S[1] - A[1], S[2] - A[2]};
    const double phi = std::atan2(dot3(SA, n), dot3(SA, w)) * 180.0 / 3.141592653589793;
    if (ks_rotate(srf, A, D, -phi) != 0)
        return -1;
    return ks_srf_check_seam(srf, b ? 1 : 0, crv, tol) == 0 ? 1 : -1;
}
