// Solving one cross-section of a rolling-ball fillet exactly, and guessing
// where a section between two others starts.  Not exported.
#ifndef KS_FILLET_ROLLING_BALL_SECTION_SOLVE_INTERNAL_H
#define KS_FILLET_ROLLING_BALL_SECTION_SOLVE_INTERNAL_H

#include "fillet/rolling_ball/rolling_ball_strips.h"

namespace ks_rbf {

// The section in the plane through Q normal to the unit D, from the start
// parameters uvA, uvB (moved to the solution): every field of out but s,
// next, prev and flag.  The positive step count of the offset/offset/plane
// iteration; 0 or less when it or an evaluation fails.
int solve_section(const as_pfi_h *h, const double Q[3], const double D[3], double uvA[2],
                  double uvB[2], double tol, as_pfi_xse *out);

// The contact parameters alone of the section solve_section finds (uvA,
// uvB moved to the solution, X the centre): the positive step count of the
// iteration, 0 or less when it or an evaluation fails.  The section's
// other fields are not made, and so not checked.
int solve_contacts(const as_pfi_h *h, const double Q[3], const double D[3], double uvA[2],
                   double uvB[2], double tol, double X[3]);

// A bilinear patch whose corners span a parallelogram: a plane whose
// parameters are an affine map of space, P00 + al E + be F with al, be the
// fractions of the domain.
struct PlaneFrame {
    double P00[3], E[3], F[3];
    double a, b, c, det;   // first fundamental form of (al, be), its determinant
    double N[3];           // unit E x F, the patch's normal
    double u0, u1, v0, v1; // the domain
};

// base as a PlaneFrame (a one-span, non-rational bilinear patch whose
// corners span a parallelogram); false when it is no such patch.
bool plane_frame(const ks_surface *base, PlaneFrame *pf);

// Plane point Q, unit normal D and start parameters of the section at s
// between the sections L and R (L.s < s < R.s), from the cubic through
// their centres along their tangents.  0, or -1 when no cubic or no point
// can be had.
int guess_between(const as_pfi_xse *L, const as_pfi_xse *R, double s, double Q[3], double D[3],
                  double uvA[2], double uvB[2]);

} // namespace ks_rbf

#endif
