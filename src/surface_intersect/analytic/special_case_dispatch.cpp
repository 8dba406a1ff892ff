// Closed-form surface pairs and the overlap test of like analytic surfaces.
#include "surface_intersect/analytic/special_case_dispatch.h"

#include <cmath>
#include <initializer_list>

#include "core/tolerance.h"
#include "surface/recognition/surface_properties.h"
#include "surface_intersect/analytic/analytic_pair_types.h"
#include "surface_intersect/bispan/bispan_tree.h"
#include "surface_intersect/analytic/cylinder_pair_type.h"
#include "surface_intersect/analytic/cylinder_plane_pairs.h"
#include "surface_intersect/overlap/overlap_regions.h"
#include "surface_intersect/analytic/quadric_pairs.h"
#include "surface_intersect/analytic/special_case_dispatch_internal.h"
#include "surface_intersect/analytic/sphere_closed_forms.h"
#include "surface_intersect/analytic/sphere_cone_intersection.h"

namespace ks {

// Sends a pair of surfaces to a closed-form routine chosen by the two type numbers. ks_xss_spec
// first drops pairs whose boxes are apart, then asks ks_xss_q_spec_ov whether like surfaces
// coincide and, if they do, tries the overlap routine before the pair switch. For cones and tori,
// coincidence is reduced to one length, the gap, which is compared with a tolerance. Calls go
// through the table xss_spec_routines, filled from the function below, and an answer of 0 leaves
// the pair to the general methods.
XssSpecRoutines xss_spec_default_routines()
{
    XssSpecRoutines r;
    r.pl_pl = ks_x_pl_pl;
    r.cyl_pln = ks_x_cyl_pln;
    r.cne_pln = ks_x_cne_pln;
    r.sph_pln = ks_x_sph_pln;
    r.cyl_cyl = ks_x_cyl_cyl;
    r.cyl_cne = ks_x_cyl_cne;
    r.sph_cyl = ks_x_sph_cyl;
    r.cne_cne = ks_x_cne_cne;
    r.sph_cne = ks_x_sph_cne;
    r.sph_sph = ks_x_sph_sph;
    r.ovl_cvs = ks_xss_ovl_cvs;
    return r;
}

// ks_xss_spec reads this table without a lock, so an entry may be replaced only while no other
// thread is dispatching. A null pair entry makes its pair answer 0; a null ovl_cvs skips the
// overlap step.
XssSpecRoutines xss_spec_routines = xss_spec_default_routines();

} // namespace ks

namespace {

// Type 5, the torus, takes part in the overlap test only: the pair switch in ks_xss_spec has no
// case for it.
bool analytic(int t) { return (t >= 1 && t <= 5) || t == 21; }
bool planar(int t) { return t == 1 || t == 21; }

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// A bounded cone taken from its larger end towards its smaller one.
struct ConeRun {
    double S[3], D[3], rs, re, len;
    explicit ConeRun(const ks_pro_cne *p)
    {
        // centre0 is the smaller end, the axis runs from it to centre1.
        for (int i = 0; i < 3; ++i)
            S[i] = p->centre1[i], D[i] = -p->axis[i];
        rs = p->r1, re = p->r0, len = p->len;
    }
    // Linear in the distance s from S and not clamped, so a position beyond either end gives the
    // radius of the extended cone. With rs = 3, re = 1 and len = 4, s = 2 gives 3 + (1 - 3) * 2 /
    // 4 = 2.
    double radius(double s) const { return len > 0.0 ? rs + (re - rs) * s / len : rs; }
};

// Measures the gap at both ends of the stretch the cones share along A's axis. *gap is written
// only once the axes are parallel and the stretches meet, so a caller that reads it must preset
// it.
int cones_coincide(const ks_pro_cne *pa, const ks_pro_cne *pb, double tol, double *gap)
{
    const ConeRun A(pa), B(pb);
    // The absolute value lets opposite axes through; a taper the other way is left to the radius
    // comparison below.
    if (std::fabs(dot3(A.D, B.D)) < 1.0 - KS_tol_machsqrt)
        return 0;
    double e[2];
    // Places both ends of B on A's axis, measured from A.S. If A is 10 long and B starts at 4,
    // runs the same way and is 8 long, e is {4, 12} and the shared stretch becomes 4 to 10. An
    // opposite B gives the ends in falling order, hence fmin and fmax.
    for (int k = 0; k < 2; ++k) {
        double E[3];
        for (int i = 0; i < 3; ++i)
            E[i] = B.S[i] + (k ? B.len : 0.0) * B.D[i] - A.S[i];
        e[k] = dot3(E, A.D);
    }
    double lo = std::fmin(e[0], e[1]), hi = std::fmax(e[0], e[1]);
    if (hi < -tol || lo > A.len + tol)
        return 0;
    lo = std::fmax(lo, 0.0);
    hi = std::fmin(hi, A.len);
    double g = 0.0;
    // The axis offset and the radius difference are both convex along the axis, so their sum is
    // greatest at an end of the stretch and two samples are enough.
    for (double s : {lo, hi}) {
        double X[3], F[3], XB[3];
        for (int i = 0; i < 3; ++i)
            X[i] = A.S[i] + s * A.D[i], XB[i] = X[i] - B.S[i];
        const double sb = dot3(XB, B.D);
        for (int i = 0; i < 3; ++i)
            F[i] = B.S[i] + sb * B.D[i] - X[i];
        // F runs from X square to B's axis. An offset of 0.003 with radii 2 and 2.001 gives a sum
        // of 0.004.
        const double sum = std::sqrt(dot3(F, F)) + std::fabs(A.radius(s) - B.radius(sb));
        g = std::fmax(g, sum);
    }
    if (gap)
        *gap = g;
    return tol > g ? 1 : 0;
}

int tori_coincide(const ks_pro_tor *a, const ks_pro_tor *b, double tol, double *gap)
{
    if (std::fabs(dot3(a->axis, b->axis)) < 1.0 - KS_tol_machsqrt)
        return 0;
    double d[3];
    for (int i = 0; i < 3; ++i)
        d[i] = a->centre[i] - b->centre[i];
    // The three deviations share one tolerance: 0.4 tol in each adds up to 1.2 tol and answers 0.
    const double g = std::sqrt(dot3(d, d)) + std::fabs(a->R - b->R) + std::fabs(a->r - b->r);
    if (gap)
        *gap = g;
    return tol > g ? 1 : 0;
}

} // namespace

// *err is not cleared here and the planar branch tests it after its call, so it must be 0 on
// entry.
extern "C" int ks_xss_q_spec_ov(struct ks_surface *srfA, struct ks_surface *srfB, double tol,
                                double *gap, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!srfA || !srfB)
        return -1;
    const int tA = ks_get_srf_type(srfA), tB = ks_get_srf_type(srfB);
    if (!analytic(tA) || !analytic(tB))
        return -1;
    if (planar(tA) != planar(tB) || (!planar(tA) && tA != tB))
        return 0;
    // Tested after the types, so an unsupported pair still answers -1 whatever tol is.
    if (!std::isfinite(tol))
        return 0;
    if (planar(tA)) {
        double P[3], T[3], g = 0.0;
        const int r = ks_xss_plpl_typ(srfA, srfB, tol, P, T, &g, err);
        if (*err)
            return 0;
        if (gap)
            *gap = g;
        return r == 2 ? 1 : 0;
    }
    // A local code, so that *err changes here only when reading a property record fails.
    int e = 0;
    void *pa = ks_get_srf_pro(srfA, &e);
    if (e) {
        *err = e;
        return 0;
    }
    void *pb = ks_get_srf_pro(srfB, &e);
    if (e) {
        *err = e;
        return 0;
    }
    if (!pa || !pb)
        return 0;
    // Each classifier has its own code for coincidence: 2 for the planes above, 6 for cylinders, 4
    // for spheres. Their points and directions are dropped here.
    switch (tA) {
    case 2: {
        double P1[3], Q1[3], T1[3], P2[3], Q2[3], T2[3], X[3], g = 0.0;
        const int r = ks_xss_cycy_typ(static_cast<ks_pro_cyl *>(pa), static_cast<ks_pro_cyl *>(pb),
                                      tol, P1, Q1, T1, P2, Q2, T2, X, &g);
        if (gap)
            *gap = g;
        return r == 6 ? 1 : 0;
    }
    case 3:
        return cones_coincide(static_cast<ks_pro_cne *>(pa), static_cast<ks_pro_cne *>(pb), tol,
                              gap);
    case 4: {
        double g = 0.0, P[3], T[3], rho = 0.0;
        int ta = 0, tb = 0;
        const int r = ks_xss_spsp_typ(static_cast<ks_pro_sph *>(pa), static_cast<ks_pro_sph *>(pb),
                                      tol, &g, P, T, &rho, &ta, &tb);
        if (gap)
            *gap = g;
        return r == 4 ? 1 : 0;
    }
    default:
        return tori_coincide(static_cast<ks_pro_tor *>(pa), static_cast<ks_pro_tor *>(pb), tol,
                             gap);
    }
}

extern "C" int ks_xss_spec(KS_XSS_3D_HEADER *ssxh, double tol, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    if (!ssxh || !ssxh->srfA || !ssxh->srfB)
        return 0;
    ks_surface *A = ssxh->srfA, *B = ssxh->srfB;
    const int tA = ks_get_srf_type(A), tB = ks_get_srf_type(B);
    if (!ks_xss_q_srf2_ov(A, B, tol))
        return 0;
    const ks::XssSpecRoutines &r = ks::xss_spec_routines;
    // Like analytic surfaces that coincide: only the boundaries of the
    // shared region.
    if (ks_xss_q_srf2_ov(A, B, KS_tol_dist) && analytic(tA) && analytic(tB) &&
        (tA == tB || (planar(tA) && planar(tB)))) {
        double gap = 0.0;
        const int ov = ks_xss_q_spec_ov(A, B, KS_tol_dist, &gap, err);
        if (*err)
            return 0;
        // An overlap routine that answers 0 without an error lets the pair go on to the closed
        // forms below; any other outcome ends here.
        if (ov == 1 && r.ovl_cvs) {
            const int res = r.ovl_cvs(ssxh, tol, err);
            if (res != 0 || *err)
                return res;
        }
    }
    // swap is 0 when the surface the routine names first is srfA: a cylinder with a plane passes
    // 0, a plane with a cylinder passes 1.
    auto swap2 = [&](int (*f)(KS_XSS_3D_HEADER *, int, int *), int swap) {
        return f ? f(ssxh, swap, err) : 0;
    };
    auto same = [&](int (*f)(KS_XSS_3D_HEADER *, int *)) { return f ? f(ssxh, err) : 0; };
    switch (tA) {
    case 1:
        switch (tB) {
        case 1:
        case 21:
            return r.pl_pl ? r.pl_pl(ssxh) : 0;
        case 2:
            return swap2(r.cyl_pln, 1);
        case 3:
            return swap2(r.cne_pln, 1);
        case 4:
            return swap2(r.sph_pln, 1);
        }
        return 0;
    // A type 21 plane goes on only against planes and spheres; ks_x_cne_pln would decline it.
    case 21:
        switch (tB) {
        case 1:
        case 21:
            return r.pl_pl ? r.pl_pl(ssxh) : 0;
        case 4:
            return swap2(r.sph_pln, 1);
        }
        return 0;
    case 2:
        switch (tB) {
        case 1:
            return swap2(r.cyl_pln, 0);
        case 2:
            return same(r.cyl_cyl);
        case 3:
            return swap2(r.cyl_cne, 0);
        case 4:
            return swap2(r.sph_cyl, 1);
        }
        return 0;
    case 3:
        switch (tB) {
        case 1:
            return swap2(r.cne_pln, 0);
        case 2:
            return swap2(r.cyl_cne, 1);
        case 3:
            return same(r.cne_cne);
        case 4:
            return swap2(r.sph_cne, 1);
        }
        return 0;
    case 4:
        switch (tB) {
        case 1:
        case 21:
            return swap2(r.sph_pln, 0);
        case 2:
            return swap2(r.sph_cyl, 0);
        case 3:
            return swap2(r.sph_cne, 0);
        case 4:
            return same(r.sph_sph);
        }
        return 0;
    }
    return 0;
}
