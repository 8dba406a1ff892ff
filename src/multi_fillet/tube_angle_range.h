/* Angle ranges of a tube's bumps and grooves. */
#ifndef KS_MULTI_FILLET_TUBE_ANGLE_RANGE_H
#define KS_MULTI_FILLET_TUBE_ANGLE_RANGE_H

#include "multi_fillet/msf_records.h"

KS_BEGIN_DECLS

/* Shapes a tube's arc as a bump or groove (bump_mode non-zero), adjusting
 * its start and end angles.  0 when done (nothing to do for mode 0); -1
 * on failure. */
KS_API int as_msf_tube_bump_groove(as_msf_header *hdr, int bump_mode, double dir_c,
                                   double dir_s, double *ang_start, double *ang_end);

KS_END_DECLS

#endif
