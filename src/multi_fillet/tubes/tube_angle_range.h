/* Angle ranges of a tube's bumps and grooves, and the section parameter of
 * a tube at a given angle. */
#ifndef KS_MULTI_FILLET_TUBE_ANGLE_RANGE_H
#define KS_MULTI_FILLET_TUBE_ANGLE_RANGE_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* The angle range in degrees of the part of a tube's section circle that
 * lies outside (bump_mode 1, a bump) or inside (bump_mode 2, a groove) the
 * side-0 members, found on 41 samples of the side-0 free rail.  The circle
 * of radius r (the radius along the rail) is centred at
 * M = P + r (dir_c N + dir_s Y) with X = -N, Y = T x X; angles run from X
 * toward Y.  A bump gives [nmin - 10, 360 - (pmin - 10)], a groove
 * [-(pmax + 10), nmax + 10], from the smallest and largest hit angles on
 * the Y side (p) and the other side (n).  Answers 0 at once for mode 0
 * (outputs untouched); 1 with the range for modes 1 and 2; -1 when a
 * needed side never met the members, for a missing header or free rail, or
 * when memory is refused (outputs untouched); 1 with the outputs untouched
 * for any other mode. */
KS_API int as_msf_tube_bump_groove(as_msf_header *hdr, int bump_mode, double dir_c,
                                   double dir_s, double *ang_start, double *ang_end);

/* *v = the parameter of the tube's section curve nearest the unit-circle
 * point at angle degrees, -1 when the tube has no section curve or the
 * search fails; the curve is first reset from the stored section points.
 * Answers 0; -1 for a null v or header, or an angle that is not finite. */
KS_API int as_msf_tube_v_at_angle(as_msf_header *hdr, double angle, double *v);

KS_END_DECLS

#endif
