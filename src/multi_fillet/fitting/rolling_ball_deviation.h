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

/* The largest distance from its ball of an inner point of any section
 * curve (nine points each, between the contact points); 0 without
 * sections, infinite for a section whose points are not finite. */
double sections_off_ball(const as_msf_header *hdr);

/* The largest distance from the ball of the fitted surfaces at the rail
 * parameter of every section (eleven points across, contact edges
 * included); infinite when a surface cannot be evaluated there. */
double fit_off_ball(const as_msf_header *hdr);

} // namespace msf

#endif
