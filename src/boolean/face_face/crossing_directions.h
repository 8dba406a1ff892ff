/* Directions at crossings of a face/face intersection. */
#ifndef KS_BOOLEAN_CROSSING_DIRECTIONS_H
#define KS_BOOLEAN_CROSSING_DIRECTIONS_H

#include "core/api.h"

KS_BEGIN_DECLS

/* The direction of the intersection of two surfaces with normals A and B:
 * out = A x B made unit, answer 0.  Where the cross product degenerates out
 * is zeroed and the answer is 1 (A and B parallel, A.B > 0), -1 (parallel,
 * A.B <= 0) or 2 (one of them negligible, or not finite). */
KS_API int ks_set_dir_ffx(const double A[3], const double B[3], double out[3]);

/* The unit uv direction out = (a, b) whose image a Su + b Sv best matches
 * the 3-D direction D (least squares), negated when flag is set; *err = 0.
 * A component below KS_tol_mach10 in magnitude is snapped to 0 (u first,
 * at most one).  Where the partials are parallel or one is negligible the
 * direction is taken along the axis of Su, or of Sv when Su is negligible,
 * signed by D's component along it.  Returns 0; 1 when the least-squares
 * direction is negligible or an input is not finite (out unwritten); 2
 * when both partials are negligible (out unwritten). */
KS_API int ks_set_pdir_ffx(int flag, const double D[3], const double Su[3], const double Sv[3],
                           double out[2], int *err);

KS_END_DECLS

#endif
