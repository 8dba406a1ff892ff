/* How far a two-sided fillet with circular sections lies from the ball
 * that rolls on its two sides: each section is an arc of the ball of its
 * radius r about its centre (aux), so a point of the section, or of the
 * fitted surface at the section's rail parameter, lies |P - aux| - r from
 * the ball.  Internal to the multi-surface fillet entry points. */
#ifndef KS_MULTI_FILLET_ROLLING_BALL_DEVIATION_H
#define KS_MULTI_FILLET_ROLLING_BALL_DEVIATION_H

#include "multi_fillet/records/msf_records.h"

namespace msf {

/* Whether the header's sections are arcs of a rolling ball: two sides, a
 * radius (not a chord width) and circular sections. */
bool rolls_ball(const as_msf_header *hdr);

/* Whether every section's ball has the same radius, to KS_tol_dist. */
bool constant_ball(const as_msf_header *hdr);

/* The largest distance from its ball of an inner point of any section
 * curve (nine points each, between the contact points); 0 without
 * sections, infinite for a section whose points are not finite. */
double sections_off_ball(const as_msf_header *hdr);

/* The largest distance from the ball of the fitted surfaces at the rail
 * parameter of every section (eleven points across, contact edges
 * included); infinite when a surface cannot be evaluated there. */
double fit_off_ball(const as_msf_header *hdr);

/* The largest distance from the rolling ball of the fitted surfaces of a
 * two-sided circular fillet, measured on the side surfaces themselves and
 * whatever parameters the fit gave the rail.  Each section's ball is
 * placed by the feet of its centre on both sides (the section's contact
 * parameters taken only where the centre stands on the side's normal
 * there, else the surface's own closest point): its distances from both
 * sides and the radius and gap of the circle through the feet on their
 * normals against the radius.  Between the sections the centres run on
 * the cubic through them along their directions (across both normals).
 * The fitted surfaces' columns across the rail at every section (seven
 * points) and at three rail parameters between each pair (four points) are
 * then measured point by point against the ball of the nearest point of
 * that line, and their edges against that ball's contact with each side.
 * Stops once a measure exceeds limit (that measure is returned); infinite
 * when a point cannot be measured (a surface that cannot be evaluated, no
 * foot found, memory refused). */
double fillet_off_rolling_balls(const as_msf_header *hdr, double limit);

} // namespace msf

#endif
