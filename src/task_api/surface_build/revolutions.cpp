// Surfaces of revolution at the task level.
#include "task_api/surface_build/revolutions.h"

#include <cmath>

#include "curve/editing/curve_merge.h"
#include "least_squares/revolution_fit.h"
#include "object/model/generic.h"
#include "object/surface/surface_attributes.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/knots/surface_degree_elevation.h"
#include "surface/editing/surface_orientation.h"
#include "task_api/curves/arcs.h"
#include "task_api/common/tolerances.h"

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Borrows the caller's two arrays without copying them, so an instance must not outlive the call
// it is built for.
struct Axis {
    const double *A;
    const double *N;
};

// F + x (N x R) + y R for the profile point X and the unit arc's (x, y).
int revolve_point(void *data, const double *X, const double *xy, double *P)
{
    const Axis *ax = static_cast<const Axis *>(data);
    const double *A = ax->A, *N = ax->N;
    // Splits X into its foot F on the axis and the radial part R. With A at the origin, N =
    // (0,0,1) and X = (2,0,5), F is (0,0,5), R is (2,0,0) and N x R is (0,2,0); xy = (0,1) gives X
    // back and xy = (1,0) gives (0,2,5). A point on the axis has R = 0 and stays put for every xy.
    const double h = (X[0] - A[0]) * N[0] + (X[1] - A[1]) * N[1] + (X[2] - A[2]) * N[2];
    double F[3], R[3];
    for (int i = 0; i < 3; ++i) {
        F[i] = A[i] + h * N[i];
        R[i] = X[i] - F[i];
    }
    const double NxR[3] = {N[1] * R[2] - N[2] * R[1], N[2] * R[0] - N[0] * R[2], N[0] * R[1] - N[1] * R[0]};
    for (int i = 0; i < 3; ++i)
        P[i] = F[i] + xy[0] * NxR[i] + xy[1] * R[i];
    return 0;
}

} // namespace

extern "C" int KSI_createSurfaceRevolution(ks_spline *profile, double axisPoint[3], double axisDir[3],
                                           double a0, double a1, double tol, int kind, int spans, int exact,
                                           ks_surface **out)
{
    // Cleared before any other test, so each later failure leaves the caller with null.
    if (!out)
        return -1;
    *out = nullptr;
    // The profile's points are read as three coordinates on either road.
    if (!profile || profile->dim != 3)
        return -2;
    double objtol = 0.0;
    KSI_getObjectTolerance(&objtol);
    if (!axisPoint || !axisDir)
        return -3;
    const double alen = std::sqrt(axisDir[0] * axisDir[0] + axisDir[1] * axisDir[1] + axisDir[2] * axisDir[2]);
    // Written as a negated comparison so that a NaN length is refused too.
    if (!(alen >= objtol))
        return -3;
    if (!std::isfinite(a0) || !std::isfinite(a1) || !std::isfinite(axisPoint[0]) ||
        !std::isfinite(axisPoint[1]) || !std::isfinite(axisPoint[2]))
        return -4;
    // Limits the sweep to one full turn by moving the end angle: 1 to 8 becomes 1 to about 7.283.
    if (a1 - a0 > kTwoPi)
        a1 = a0 + kTwoPi;
    ks_surface *srf = nullptr;
    // Kind 1 takes the arc road even when exact is set.
    if (exact && kind != 1) {
        int err = 0;
        srf = ks_srf_rev_seg_fit(profile, axisPoint, axisDir, a0, a1, 0, 0.0, &err);
        if (!srf)
            return -4;
        srf->stype = 0;
        if (srf->mv == 2) {
            ks_surface *raised = ks_srf_deg_up_v(srf);
            if (!raised) {
                ks_db_srf(&srf);
                return -4;
            }
            ks_db_srf(&srf);
            srf = raised;
        }
        // A falling sweep is negated to keep the v range increasing: 2 to 1 becomes -2 to -1.
        // Success here is 1, not 0.
        const int mapped = a1 > a0 ? ks_srf_chv_lnv(srf, a0, a1) : ks_srf_chv_lnv(srf, -a0, -a1);
        if (mapped != 1) {
            ks_db_srf(&srf);
            return -4;
        }
    } else {
        ks_spline *arc = nullptr;
        if (KSI_createArc2d(a0, a1, kind, spans, tol, &arc) != 0 || !arc) {
            if (arc)
                ks_delete(reinterpret_cast<ks_ob **>(&arc));
            return -4;
        }
        if (a0 > a1)
            ks_bs_rev_dir(arc);
        Axis ax{axisPoint, axisDir};
        srf = ks_srf_aff(profile, arc, revolve_point, &ax);
        // Freed before the result is tested, so both outcomes release the arc.
        ks_delete(reinterpret_cast<ks_ob **>(&arc));
        if (!srf)
            return -4;
    }
    ks_set_poleuv(srf);
    *out = srf;
    return 0;
}
