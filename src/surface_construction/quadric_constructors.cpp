/*
 * Builds a profile curve (a line, an arc or a circle) in a plane through the axis and revolves it
 * about that axis to get a surface. Each constructor checks its input, works out an axis frame,
 * makes the profile, swaps it for a cubic when tol is positive, revolves it and frees it. The
 * variants without a tolerance forward to their fit versions with tol 0, which is also what lets
 * the result be marked with its quadric type. The two segment constructors share one helper that
 * numbers its failures from a code given by the caller.
 */
#include "surface_construction/quadric_constructors.h"

#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "least_squares/cubic_fit.h"
#include "curve/conics/lines_circles.h"
#include "least_squares/revolution_fit.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "core/tolerance_predicates.h"

namespace {

// The pointer is tested first, so a null vector is refused like a non-finite one.
bool finite3(const double *V)
{
    return V && std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

// C must not be the same array as A or B, since its entries are written while A and B are still
// being read.
void cross(const double *A, const double *B, double *C)
{
    C[0] = A[1] * B[2] - A[2] * B[1];
    C[1] = A[2] * B[0] - A[0] * B[2];
    C[2] = A[0] * B[1] - A[1] * B[0];
}

// Unit copy of V into U; false when V is too short or not finite.
bool unit(const double *V, double *U)
{
    if (!finite3(V))
        return false;
    const double len = std::sqrt(V[0] * V[0] + V[1] * V[1] + V[2] * V[2]);
    // The negated test also catches a NaN length. The second test is needed because finite entries
    // can overflow when squared: 1e200 gives an infinite length.
    if (!(len > KS_tol_mach) || !std::isfinite(len))
        return false;
    for (int e = 0; e < 3; ++e)
        U[e] = V[e] / len;
    return true;
}

// For tol > 0 replaces *profile by its cubic approximation within tol;
// false (profile freed) when that fails.
bool approximate(ks_spline **profile, double tol)
{
    if (!(tol > 0.0))
        return true;
    int e = 0;
    // The fit reads the old profile, so that curve can be freed only afterwards. It is then freed
    // whatever the outcome, leaving the caller one curve to release on success and none on
    // failure.
    ks_spline *cub = ks_cub_bs_fit(*profile, tol, &e);
    ks_db_bs(profile);
    if (!cub || e) {
        ks_db_bs(&cub);
        return false;
    }
    *profile = cub;
    return true;
}

// Revolves a circular arc profile (centre C, plane normal N, radius r,
// from angle a0 to a1 measured from Ref) about the axis through Pc along Au,
// from angle b_from to b_to. The arc is freed in every case. Failures report
// first_err when the arc cannot be made, the next number when its
// approximation fails and the one after when the revolution does; an exact
// result (tol <= 0) is marked with type.
ks_surface *revolve_arc(const double *C, const double *N, double r, const double *Ref, double a0,
                        double a1, const double *Pc, const double *Au, double b_from,
                        double b_to, double tol, int type, int first_err, int *err)
{
    // With first_err 3 the three failures report 3, 4 and 5; with 4 they report 4, 5 and 6.
    ks_spline *arc = ks_bs_carc_ang_3d(C, N, r, Ref, a0, a1);
    if (!arc) {
        *err = first_err;
        return nullptr;
    }
    if (!approximate(&arc, tol)) {
        *err = first_err + 1;
        return nullptr;
    }
    int e = 0;
    ks_surface *s = ks_srf_rev_seg_fit(arc, Pc, Au, b_from, b_to, 1, tol, &e);
    ks_db_bs(&arc);
    if (!s || e) {
        ks_db_srf(&s);
        *err = first_err + 2;
        return nullptr;
    }
    if (tol <= 0.0)
        s->stype = type;
    return s;
}

} // namespace

ks_surface *ks_srf_cyl(const double *P0, const double *P1, double r, int *err)
{
    // Equal radii differ by 0, which is below KS_tol_dist, so the exact result is typed
    // KS_CYLINDER.
    return ks_srf_cne(P0, P1, r, r, err);
}

ks_surface *ks_srf_cne(const double *P0, const double *P1, double r0, double r1, int *err)
{
    return ks_srf_cne_fit(P0, P1, r0, r1, 0.0, err);
}

ks_surface *ks_srf_cne_fit(const double *P0, const double *P1, double r0, double r1, double tol,
                           int *err)
{
    *err = 0;
    // Writing the radius tests as !(r >= 0) refuses NaN too, while a radius of 0 passes and puts
    // that end of the profile on the axis. A NaN tol would fail both tol > 0 and tol <= 0, giving
    // a surface neither approximated nor typed.
    if (!finite3(P0) || !finite3(P1) || !(r0 >= 0.0) || !(r1 >= 0.0) || !std::isfinite(r0) ||
        !std::isfinite(r1) || std::isnan(tol)) {
        *err = 1;
        return nullptr;
    }
    // Coincident axis points leave the axis undefined, equal radii or not.
    if (ks_q_dist(P0, P1, KS_tol_dist, 3))
        return nullptr;
    // U starts at zero so that the test after the basis call can recognise an axis that was not
    // set.
    double D[3], U[3] = {0.0, 0.0, 0.0}, W1[3], W2[3];
    for (int e = 0; e < 3; ++e)
        D[e] = P1[e] - P0[e];
    ks_V_basis_3d(D, U, W1, W2);
    if (U[0] == 0.0 && U[1] == 0.0 && U[2] == 0.0)
        return nullptr;
    double A[3], B[3];
    // Both ends move along the same W1, which keeps the line in one plane with the axis. Radii 2
    // and 0 give a line from 2 off the axis at P0 to the apex at P1.
    for (int e = 0; e < 3; ++e) {
        A[e] = P0[e] + r0 * W1[e];
        B[e] = P1[e] + r1 * W1[e];
    }
    ks_spline *profile = ks_bs_line_2pt(A, B, 3);
    if (!profile) {
        *err = 1;
        return nullptr;
    }
    ks_surface *s = ks_srf_rev_fit(profile, P0, U, 1, tol, err);
    ks_db_bs(&profile);
    if (s && tol <= 0.0)
        s->stype = std::fabs(r0 - r1) < KS_tol_dist ? KS_CYLINDER : KS_CONE;
    return s;
}

ks_surface *ks_srf_sph(const double *Pc, double r, int *err)
{
    return ks_srf_sph_fit(Pc, r, 0.0, err);
}

ks_surface *ks_srf_sph_fit(const double *Pc, double r, double tol, int *err)
{
    *err = 0;
    if (!(r >= KS_tol_mach) || !std::isfinite(r) || !finite3(Pc) || std::isnan(tol)) {
        *err = 1;
        return nullptr;
    }
    double S[3], M[3], E[3];
    for (int e = 0; e < 3; ++e)
        S[e] = M[e] = E[e] = Pc[e];
    // For Pc at the origin and r = 2 the arc runs (-2,0,0), (0,2,0), (2,0,0). Its ends lie on the
    // axis of revolution, so the full turn closes at two poles.
    S[0] -= r;
    M[1] += r;
    E[0] += r;
    int e = 0;
    ks_spline *arc = ks_bs_carc_3pt(S, M, E, 3, &e);
    // The arc's own code stays in the local e, so the caller sees null with *err still 0.
    if (!arc || e) {
        ks_db_bs(&arc);
        return nullptr;
    }
    if (!approximate(&arc, tol)) {
        *err = 3;
        return nullptr;
    }
    const double ex[3] = {1.0, 0.0, 0.0};
    ks_surface *s = ks_srf_rev_fit(arc, Pc, ex, 1, tol, err);
    ks_db_bs(&arc);
    if (s && tol <= 0.0)
        s->stype = KS_SPHERE;
    return s;
}

ks_surface *ks_srf_sph_seg(const double *Pc, double r, const double *A, const double *P,
                           double a0, double a1, double b0, double b1, int *err)
{
    return ks_srf_sph_seg_fit(Pc, r, A, P, a0, a1, b0, b1, 0.0, err);
}

ks_surface *ks_srf_sph_seg_fit(const double *Pc, double r, const double *A, const double *P,
                               double a0, double a1, double b0, double b1, double tol, int *err)
{
    *err = 0;
    if (!(r >= KS_tol_mach) || !std::isfinite(r) || !finite3(Pc) || std::isnan(tol)) {
        *err = 1;
        return nullptr;
    }
    double Au[3];
    if (!unit(A, Au)) {
        *err = 2;
        return nullptr;
    }
    if (!finite3(P) || !std::isfinite(a0) || !std::isfinite(a1)) {
        *err = 3;
        return nullptr;
    }
    // Ref lies on the axis, so meridian angle 0 is the pole on the side of A. With Pc at the
    // origin, A = (0,0,1) and P = (1,0,0), n is (0,1,0), and growing angles turn from A towards P.
    // A P on the axis makes n zero.
    double PcP[3], n[3], Ref[3];
    for (int e = 0; e < 3; ++e) {
        PcP[e] = Pc[e] - P[e];
        Ref[e] = Pc[e] + Au[e];
    }
    cross(PcP, Au, n);
    // The revolution angles go in as b1, b0, the reverse of the torus segment's order; exchanging
    // them would change the direction of the sweep.
    return revolve_arc(Pc, n, r, Ref, a0, a1, Pc, Au, b1, b0, tol, KS_SPHERE, 3, err);
}

ks_surface *ks_srf_tor(const double *Pc, double *A, double R, double r, int *err)
{
    return ks_srf_tor_fit(Pc, A, R, r, 0.0, err);
}

ks_surface *ks_srf_tor_fit(const double *Pc, double *A, double R, double r, double tol, int *err)
{
    *err = 0;
    if (!(R >= KS_tol_mach) || !(r >= KS_tol_mach) || !std::isfinite(R) || !std::isfinite(r) ||
        !finite3(Pc) || std::isnan(tol)) {
        *err = 1;
        return nullptr;
    }
    double Au[3], U[3], W1[3], W2[3];
    if (!unit(A, Au)) {
        *err = 2;
        return nullptr;
    }
    ks_V_basis_3d(Au, U, W1, W2);
    // The caller's A is overwritten as soon as the axis is accepted, so it stays changed even if a
    // later step fails; a refused axis leaves it as it was.
    for (int e = 0; e < 3; ++e)
        A[e] = U[e];
    double S[3], M[3], E[3];
    // T is the centre of the tube's circle, at distance R from the axis. With Pc at the origin, U
    // = (0,0,1), W1 = (1,0,0), R = 5 and r = 1, the points are (5,0,-1), (6,0,0) and (5,0,1).
    for (int e = 0; e < 3; ++e) {
        const double T = Pc[e] + R * W1[e];
        S[e] = T - r * U[e];
        M[e] = T + r * W1[e];
        E[e] = T + r * U[e];
    }
    int e = 0;
    ks_spline *circle = ks_bs_cir_3pt(S, M, E, 3, &e);
    if (!circle || e) {
        ks_db_bs(&circle);
        *err = 3;
        return nullptr;
    }
    if (!approximate(&circle, tol)) {
        *err = 4;
        return nullptr;
    }
    // The revolution's code goes to the local e and is reported as 5, unlike the cone and sphere,
    // which pass it on unchanged.
    ks_surface *s = ks_srf_rev_fit(circle, Pc, U, 1, tol, &e);
    ks_db_bs(&circle);
    if (!s || e) {
        ks_db_srf(&s);
        *err = 5;
        return nullptr;
    }
    if (tol <= 0.0)
        s->stype = KS_TORUS;
    return s;
}

ks_surface *ks_srf_tor_seg(const double *Pc, const double *A, double R, double r, const double *P,
                           double b0, double b1, double a0, double a1, int *err)
{
    return ks_srf_tor_seg_fit(Pc, A, R, r, P, b0, b1, a0, a1, 0.0, err);
}

ks_surface *ks_srf_tor_seg_fit(const double *Pc, const double *A, double R, double r,
                               const double *P, double b0, double b1, double a0, double a1,
                               double tol, int *err)
{
    *err = 0;
    if (!(R >= KS_tol_mach) || !(r >= KS_tol_mach) || !std::isfinite(R) || !std::isfinite(r) ||
        !finite3(Pc) || std::isnan(tol)) {
        *err = 1;
        return nullptr;
    }
    double Au[3];
    if (!unit(A, Au)) {
        *err = 2;
        return nullptr;
    }
    double PcP[3], D[3], AxD[3], E[3];
    if (!finite3(P)) {
        *err = 3;
        return nullptr;
    }
    for (int e = 0; e < 3; ++e)
        PcP[e] = Pc[e] - P[e];
    // Two cross products with the axis strip from P its part along the axis. For Pc at the origin,
    // Au = (0,0,1) and P = (3,0,4), D is (0,-3,0) and AxD is (3,0,0), so E = (1,0,0) points from
    // the axis towards P. A P on the axis leaves AxD zero and is refused here.
    cross(Au, PcP, D);
    cross(Au, D, AxD);
    if (!unit(AxD, E)) {
        *err = 3;
        return nullptr;
    }
    if (!std::isfinite(a0) || !std::isfinite(a1)) {
        *err = 4;
        return nullptr;
    }
    double H[3], Ref[3];
    // H is the tube centre in the half plane of P, and Ref lies one unit further out, so angle 0
    // is the outermost point. With D as the plane normal, growing angles turn from there towards
    // Au.
    for (int e = 0; e < 3; ++e) {
        H[e] = Pc[e] + R * E[e];
        Ref[e] = H[e] + E[e];
    }
    return revolve_arc(H, D, r, Ref, a0, a1, Pc, Au, b0, b1, tol, KS_TORUS, 4, err);
}
