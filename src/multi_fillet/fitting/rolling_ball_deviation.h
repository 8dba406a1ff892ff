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
 * constant-radius fillet, measured on the side surfaces themselves and
 * independently of how the sections and the fit were made or of how the
 * fit parametrises the rail: at the rail parameter of every section, at
 * three parameters between each pair of neighbours and so at both ends,
 * the column of the surfaces across the rail (eleven points) is taken; its
 * edges' feet on the side surfaces (their own closest points, the members
 * of the neighbouring sections) give the contact distances; the ball on
 * side 0's foot, its centre r along the side's normal, is measured against
 * side 1 (distance r, on the normal's side) and side 0 (distance r); every
 * point of the column is measured against the tube of radius r about the
 * line of ball centres there (along the cross product of the two contact
 * normals).  The radius is each section's, linear between neighbours.
 * Stops once a measure exceeds limit (that measure is returned); infinite
 * when a point cannot be measured (a surface that cannot be evaluated, no
 * foot found, memory refused). */
double fillet_off_rolling_balls(const as_msf_header *hdr, double limit);

} // namespace msf

#endif
