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

// Plane point Q, unit normal D and start parameters of the section at s
// between the sections L and R (L.s < s < R.s), from the cubic through
// their centres along their tangents.  0, or -1 when no cubic or no point
// can be had.
int guess_between(const as_pfi_xse *L, const as_pfi_xse *R, double s, double Q[3], double D[3],
                  double uvA[2], double uvB[2]);

} // namespace ks_rbf

#endif
