/* The shape data of a tube (a circular arc swept along a free rail) and of
 * a rail wall (a straight wall at an angle) kept in the fillet header, and
 * which cached results a change of that data invalidates. */
#ifndef KS_MULTI_FILLET_TUBE_RAIL_WALL_DATA_H
#define KS_MULTI_FILLET_TUBE_RAIL_WALL_DATA_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;

/* Stores the tube's section direction (dir_c, dir_s), each clamped to
 * [-1, 1], its arc (degree, equal spans, start and end angle in degrees)
 * and its two caps, making the tube record on first use.  A change of the
 * direction, the angles, the degree or the spans rebuilds the arc spline
 * and drops the cross-sections and the fitted results; a change of a cap
 * (a value only while its flag is set) drops the fitted results only.
 * Answers 1; 0 when ang_start > ang_end (stored as 0 and 360 all the same);
 * 0 with nothing stored for arc_deg < 1, arc_spans < 1, arc_deg +
 * arc_spans > 8 or a value that is not finite; -1 with the header
 * unchanged when memory is refused. */
KS_API int as_msf_update_tube_data(as_msf_header *hdr, double dir_c, double dir_s, int arc_deg,
                                   int arc_spans, double ang_start, double ang_end,
                                   int cap_flag0, int cap_flag1, double cap_value0,
                                   double cap_value1);

/* Stores the rail wall's kind, angle value (degrees), optional angle law
 * over [0, 1] (copied), direction and mode, making the record on first
 * use; a change drops the cross-sections and the fitted results.  dir is
 * made unit in place for a non-zero kind.  0 when stored or unchanged; 1
 * for kind 1 with a value above 60 (or any value that is not finite); 2
 * for kind 1 with a direction that has no length (or is not finite); -1
 * for a null header or when memory is refused (header unchanged). */
KS_API int as_msf_update_railWall_data(as_msf_header *hdr, int kind, double value,
                                       struct ks_spline *law, double dir[3], int mode);

KS_END_DECLS

#endif
