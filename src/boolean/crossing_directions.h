/* Directions at crossings of a face/face intersection. */
#ifndef KS_BOOLEAN_CROSSING_DIRECTIONS_H
#define KS_BOOLEAN_CROSSING_DIRECTIONS_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* The direction of the intersection of two surfaces with normals A and B:
 * out = A x B made unit, answer 0.  Where the cross product degenerates out
 * is zeroed and the answer is 1 (A and B parallel, A.B > 0), -1 (parallel,
 * A.B <= 0) or 2 (one of them negligible, or not finite). */
KS_API int ks_set_dir_ffx(const double A[3], const double B[3], double out[3]);

KS_END_DECLS

#endif
