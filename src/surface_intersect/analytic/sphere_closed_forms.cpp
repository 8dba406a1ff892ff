// Closed forms of a sphere against a plane, a cylinder or a sphere.
#include "surface_intersect/analytic/sphere_closed_forms.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "query/point_on/point_inversion.h"
#include "surface_intersect/analytic/analytic_pair_types.h"
#include "surface_intersect/analytic/circle_helpers.h"
#include "surface_intersect/analytic/cylinder_plane_pairs.h"
#include "surface_intersect/records/header_marks_internal.h"

namespace {

// Intersects a sphere with a plane, a cylinder or another sphere by classifying the pair and
// turning the class into circles, a single point or nothing. The three pair routines clear *err,
// check the types, read the property records and call a classifier; circles then go through
// circle_tail, while a point is first tested against both bounded surfaces. An answer of 1 means
// settled, even when nothing was added, and 0 means declined or, with *err set, failed. Because
// circle_tail works directly on the header, its callers take a mark beforehand and roll back to it
// on 0.
const double kTwoPi = 6.283185307179586476925286766559;

bool fin3(const double *a)
{
    return a && std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]);
}

// The circle (centre P, unit axis T, radius rho) made as arcs broken at the
// knot lines of both surfaces and trimmed to both: 1, or 0 when it cannot be
// made (*err untouched) or on failure (*err set).
int circle_tail(KS_XSS_3D_HEADER *h, ks_surface *sph, ks_surface *other, const double *P,
                const double *T, double rho, int *err)
{
    // The list is owned here, so each early return before its release below has to delete it.
    ks_cp_list *list = ks_bld_cpl(nullptr, nullptr, 0, 4);
    if (!list) {
        *err = 1;
        return 0;
    }
    // Both surfaces add their crossings to the same list; the second call is skipped after an
    // error so that the first code is kept.
    ks_x_cirsrf_knpl(sph, P, T, rho, KS_tol_machsqrt, list, err);
    if (!*err)
        ks_x_cirsrf_knpl(other, P, T, rho, KS_tol_machsqrt, list, err);
    if (*err) {
        ks_db_cpl(&list);
        return 0;
    }
    double S[3];
    // Without crossings the closed circle may start anywhere, so a direction from the basis built
    // on T serves.
    if (list->n == 0) {
        double U[3], W1[3], W2[3];
        ks_V_basis_3d(T, U, W1, W2);
        for (int i = 0; i < 3; ++i)
            S[i] = P[i] + rho * W1[i];
    } else {
        // Starting at a crossing puts the circle's closing point on a break that is needed anyway.
        // The crossing is moved to the exact radius: with P at the origin and rho = 2, (2.0001, 0,
        // 0) becomes (2, 0, 0).
        double d[3];
        for (int i = 0; i < 3; ++i)
            d[i] = list->cp1->P[i] - P[i];
        const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        // A crossing at the centre gives no direction. The negated test also catches a NaN length,
        // and *err stays 0, so this is a refusal and not a failure.
        if (!(l > KS_tol_dist)) {
            ks_db_cpl(&list);
            return 0;
        }
        for (int i = 0; i < 3; ++i)
            S[i] = P[i] + rho * d[i] / l;
    }
    ks_curve *crv = ks_cir_kn_at_pts(P, T, rho, S, kTwoPi, list);
    ks_db_cpl(&list);
    if (!crv)
        return 0;
    // crv still belongs to this function after the trim and is deleted even when the trim fails.
    // Whether any arc survives is not checked, so a circle outside the bounds can still answer 1.
    ks_xss_bs_trim(h, crv->bs0, err);
    ks_db_crv(&crv);
    return *err ? 0 : 1;
}

// A null surface gives 0, which fails the type checks of the callers.
int type_of(ks_surface *s)
{
    return s ? ks_get_srf_type(s) : 0;
}

} // namespace

extern "C" {

int ks_x_sph_pln(KS_XSS_3D_HEADER *ssxh, int swap, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ssxh)
        return 0;
    ks_surface *sph = swap ? ssxh->srfB : ssxh->srfA;
    ks_surface *pln = swap ? ssxh->srfA : ssxh->srfB;
    const int tp = type_of(pln);
    if (type_of(sph) != KS_SPHERE || (tp != KS_PLANE && tp != KS_PLNQUAD))
        return 0;
    const auto *ps = static_cast<const ks_pro_sph *>(ks_get_srf_pro(sph, err));
    if (*err || !ps)
        return 0;
    const auto *pp = static_cast<const ks_pro_pln *>(ks_get_srf_pro(pln, err));
    if (*err || !pp)
        return 0;
    double P[3], rho = 0.0;
    // Codes 1 to 3 are traced as a circle and 4 as a single point; any other code adds nothing.
    const int code = ks_xss_plsp_typ(pp, ps, KS_tol_dist, P, &rho);
    if (code >= 1 && code <= 3) {
        // The circle turns about the plane's normal or its negative, as the
        // header orders the surfaces and the sphere's normal points.
        double T[3] = {pp->N[0], pp->N[1], pp->N[2]};
        // Changing either the surface order or the sphere's orientation reverses the circle, and
        // changing both restores it. With N = (0, 0, 1) and orient 1, T is (0, 0, -1) for swap 0
        // and (0, 0, 1) for swap 1.
        if ((!swap && ps->orient == 1) || (swap && ps->orient != 1))
            for (double &t : T)
                t = -t;
        const ks_xss_marks::HeaderMark mark = ks_xss_marks::mark(ssxh);
        const int r = circle_tail(ssxh, sph, pln, P, T, rho, err);
        if (!r)
            ks_xss_marks::rollback(ssxh, mark);
        return r;
    }
    if (code == 4) {
        // The inversions get copies, so P is appended exactly as the classifier gave it.
        double Q[3] = {P[0], P[1], P[2]}, u = 0.0, v = 0.0;
        const int on_s = ks_pnt_on_sph(sph, Q, &u, &v, KS_tol_dist, err);
        if (*err)
            return 0;
        int on_p = 0;
        if (on_s) {
            double R[3] = {P[0], P[1], P[2]};
            // A planar patch has no plane parameters of its own; its
            // bilinear inversion stands in.
            on_p = tp == KS_PLANE ? ks_pnt_on_pln(pln, R, &u, &v, KS_tol_dist, err)
                                  : ks_pnt_on_plq(pln, R, &u, &v, KS_tol_dist) != 0;
            if (*err)
                return 0;
        }
        if (on_s && on_p && !ks_xss_marks::append_point(ssxh, P)) {
            *err = 1;
            return 0;
        }
    }
    // Also reached when the point lies off one of the bounded surfaces: settled with nothing
    // added.
    return 1;
}

int ks_x_sph_cyl(KS_XSS_3D_HEADER *ssxh, int swap, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ssxh)
        return 0;
    ks_surface *sph = swap ? ssxh->srfB : ssxh->srfA;
    ks_surface *cyl = swap ? ssxh->srfA : ssxh->srfB;
    if (type_of(sph) != KS_SPHERE || type_of(cyl) != KS_CYLINDER)
        return 0;
    const auto *ps = static_cast<const ks_pro_sph *>(ks_get_srf_pro(sph, err));
    if (*err || !ps)
        return 0;
    const auto *pc = static_cast<const ks_pro_cyl *>(ks_get_srf_pro(cyl, err));
    if (*err || !pc)
        return 0;
    double P[3], Q[3], X[3];
    const int code = ks_xss_cysp_typ(pc, ps, KS_tol_dist, P, Q, X);
    // Declined with *err still 0, so that the general method takes this class.
    if (code == 1)
        return 0;
    if (code == 2) {
        double F[3], u = 0.0, v = 0.0;
        // X is first projected onto the full cylinder and its foot tested against the bounded one;
        // without a foot the inversion is skipped. X itself, not the foot, is what gets appended.
        int on = ks_pt_to_cyl(X, pc, F) && ks_pnt_on_cyl(cyl, F, &u, &v, KS_tol_dist, err);
        if (*err)
            return 0;
        if (on) {
            on = ks_pt_to_sph(X, ps, F) && ks_pnt_on_sph(sph, F, &u, &v, KS_tol_dist, err);
            if (*err)
                return 0;
        }
        if (on && !ks_xss_marks::append_point(ssxh, X)) {
            *err = 1;
            return 0;
        }
        return 1;
    }
    if (code >= 3 && code <= 7) {
        // One mark covers both circles: when the second fails in class 7, the first is taken back
        // too, and the header does not keep half a result.
        const ks_xss_marks::HeaderMark mark = ks_xss_marks::mark(ssxh);
        // The two circles turn in opposite senses. For the axis (0, 0, 1) and swap 0, T1 is (0, 0,
        // -1) and T2 is (0, 0, 1); swap exchanges them.
        const double s1 = swap ? 1.0 : -1.0;
        double T1[3], T2[3];
        for (int i = 0; i < 3; ++i) {
            T1[i] = s1 * pc->axis[i];
            T2[i] = -T1[i];
        }
        // Classes 3, 4, 5 and 7 have the circle at P, 6 and 7 the one at Q. Both are cross
        // sections of the cylinder, hence its radius.
        const bool first = code != 6, second = code == 6 || code == 7;
        int r = 1;
        if (first)
            r = circle_tail(ssxh, sph, cyl, P, T1, pc->radius, err);
        if (r && second)
            r = circle_tail(ssxh, sph, cyl, Q, T2, pc->radius, err);
        if (!r)
            ks_xss_marks::rollback(ssxh, mark);
        return r;
    }
    return 1;
}

int ks_x_sph_sph(KS_XSS_3D_HEADER *ssxh, int *err)
{
    int local = 0;
    if (!err)
        err = &local;
    *err = 0;
    if (!ssxh || type_of(ssxh->srfA) != KS_SPHERE || type_of(ssxh->srfB) != KS_SPHERE)
        return 0;
    const auto *pa = static_cast<const ks_pro_sph *>(ks_get_srf_pro(ssxh->srfA, err));
    if (*err || !pa)
        return 0;
    const auto *pb = static_cast<const ks_pro_sph *>(ks_get_srf_pro(ssxh->srfB, err));
    if (*err || !pb)
        return 0;
    double gap = 0.0, P[3], T[3], rho = 0.0;
    int tA = 0, tB = 0;
    const int code = ks_xss_spsp_typ(pa, pb, KS_tol_dist, &gap, P, T, &rho, &tA, &tB);
    // Both classes leave a single point, which counts only if it lies on both bounded spheres.
    if (code == 2 || code == 3) {
        double Q[3] = {P[0], P[1], P[2]}, u = 0.0, v = 0.0;
        int on = ks_pnt_on_sph(ssxh->srfA, Q, &u, &v, KS_tol_dist, err);
        if (*err)
            return 0;
        if (on) {
            on = ks_pnt_on_sph(ssxh->srfB, Q, &u, &v, KS_tol_dist, err);
            if (*err)
                return 0;
        }
        if (on && !ks_xss_marks::append_point(ssxh, P)) {
            *err = 1;
            return 0;
        }
        return 1;
    }
    if (code == 5) {
        const ks_xss_marks::HeaderMark mark = ks_xss_marks::mark(ssxh);
        // T is used as the classifier gives it, without the reversal the plane pair needs.
        const int r = circle_tail(ssxh, ssxh->srfA, ssxh->srfB, P, T, rho, err);
        if (!r)
            ks_xss_marks::rollback(ssxh, mark);
        return r;
    }
    return 1;
}

// Moves P along its ray from the centre onto the sphere: with the centre at the origin and radius
// 5, (0, 0, 2) goes to (0, 0, 5). Q is left unwritten when the answer is 0.
int ks_pt_to_sph(const double *P, const ks_pro_sph *pro, double *Q)
{
    if (!fin3(P) || !pro || !Q || !fin3(pro->centre) || !std::isfinite(pro->radius))
        return 0;
    const double d[3] = {P[0] - pro->centre[0], P[1] - pro->centre[1], P[2] - pro->centre[2]};
    const double l = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    // Within KS_tol_dist of the centre the ray has no usable direction, so there is no foot.
    if (!(l > KS_tol_dist))
        return 0;
    for (int i = 0; i < 3; ++i)
        Q[i] = pro->centre[i] + d[i] * pro->radius / l;
    return 1;
}

} // extern "C"
