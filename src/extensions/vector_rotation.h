/* Rotation of a 3-D vector about an axis. */
#ifndef KS_EXTENSIONS_VECTOR_ROTATION_H
#define KS_EXTENSIONS_VECTOR_ROTATION_H

#include "core/api.h"

KS_BEGIN_DECLS

/* out = V turned by angle (radians, right-handed) about the unit axis A;
 * returns out, which may be V itself.  The rotation runs in an orthonormal
 * frame K, B, A built around A, so only A's direction matters as long as A
 * is of unit length; an axis that gives no frame (a zero A) leaves out = V.
 * Non-finite input gives non-finite output; with a null V or A nothing is
 * written. */
KS_API double *ks_V_rotate_3d(double *V, double angle, double *A, double *out);

KS_END_DECLS

#endif
