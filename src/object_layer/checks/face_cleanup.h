/* Clean-up of the curves of a face's trimming edges, for faces that hosts
 * assembled by hand: every spline of a curve is clamped, its parameters made
 * continuous and its joints closed; each parameter-space curve is made to
 * end where the next one starts and to run over the range of its 3-D curve
 * (negated for an edge running the curve reversed).
 *
 * C++ only.  Faces, boundaries and trimming edges without the curves a step
 * needs are passed over: a face without boundary, a boundary without
 * trimming edges or a trimming edge without curves is left as it is. */
#ifndef KS_OBJECT_LAYER_FACE_CLEANUP_H
#define KS_OBJECT_LAYER_FACE_CLEANUP_H

#ifndef __cplusplus
#error "face_cleanup.h is a C++ header"
#endif

#include "core/api.h"

struct ks_face;
struct ks_shell;

namespace zmKS {

// Repairs the curves of every trimming edge of every boundary of the face.
KS_API void ksCleanupFace(ks_face *face);
// ksCleanupFace on each face of the shell's ring.
KS_API void ksCleanupShell(ks_shell *shell);

} // namespace zmKS

#endif
