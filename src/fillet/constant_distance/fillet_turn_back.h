/* Segments of a fillet header whose ball-centre path turns back on itself
 * cannot carry a fillet; they are dropped before the rails are fitted.
 * Internal to the surface/surface fillet driver. */
#ifndef KS_FILLET_FILLET_TURN_BACK_H
#define KS_FILLET_FILLET_TURN_BACK_H

#include "fillet/constant_distance/fillet_header.h"

/* Walks each segment's points from the first, comparing each point's unit
 * centre tangent with its successor's until the successor is the last
 * point (so the final pair of three or more points is not compared, and a
 * two-point segment compares its pair both ways), and frees the segment
 * when a dot product falls below -0.9 or the walk passes 100000 points.
 * The header's ring head moves on when the head goes; a lone segment that
 * goes leaves the ring null. */
void ks_fil_drop_turning(ks_fil_header *hdr);

#endif
