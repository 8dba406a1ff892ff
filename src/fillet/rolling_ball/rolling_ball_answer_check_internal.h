// The rolling-ball fillet's check of its own answer before it is handed
// out: each strip's fillet measured against the two filleted surfaces by
// their own closest points, never by the section solver's state.  Not
// exported.
#ifndef KS_FILLET_ROLLING_BALL_ANSWER_CHECK_INTERNAL_H
#define KS_FILLET_ROLLING_BALL_ANSWER_CHECK_INTERNAL_H

#include "fillet/rolling_ball/rolling_ball_strips.h"

struct ks_surface;
struct ks_spline;

namespace ks_rbf {

// One strip's fillet as the call would hand it out.
struct AnswerParts {
    ks_surface *srf;          // v = 0 on srfA, v = 1 on srfB
    ks_spline *crvA, *crvB;   // contact curves in space
    ks_spline *pcrvA, *pcrvB; // contact curves in the parameter planes
};

// The worst measures of a strip's fillet (each a distance or a distance's
// error against the radius).
struct AnswerMeasures {
    double contact = 0.0; // contact curves and the surface's edges from their surfaces
    double pcurve = 0.0;  // parameter curves mapped through the surfaces from the contact curves
    double edge = 0.0;    // the surface's edges from the contact curves
    double centre = 0.0;  // the ball centre's distance from each surface against the radius
    double circle = 0.0;  // the circle through the contacts on their normals against the radius
    double middle = 0.0;  // the section's points across against that circle (circular sections)
};

// Measures the fillet f of strip st at every section, at three parameters
// between each two neighbouring sections and at both ends: the contact
// curves and the fillet's edges v = 0, 1 against srfA and srfB, the
// parameter curves through the surfaces against the contact curves, the
// circle through the contacts whose centre lies on both surfaces' normal
// lines against the radius r (the centre at r from both surfaces, on their
// normal sides), and, when circular, the fillet's points v = 1/4, 1/2, 3/4
// across at r from that centre.  True when every measure is within bound; false when one is
// not or cannot be taken (a foot not found, a curve or surface that cannot
// be evaluated).  A point is measured by the surface's point at the
// parameter curve's parameters where it stands on that point's normal
// line (the local foot then, to far below the bound), otherwise by the
// surface's own foot search.  The parameter curves are
// measured to the nearest point of the contact curves near the same
// fraction of their domains (their parametrisations may differ).  m (may
// be null) receives the worst measures.
bool answer_holds(ks_surface *srfA, ks_surface *srfB, const as_pfi_srf *st, const AnswerParts &f,
                  double r, bool circular, double bound, AnswerMeasures *m);

} // namespace ks_rbf

#endif
