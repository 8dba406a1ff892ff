/* Points and shells against closed shells, and the orientation flag of a
 * shell.  All three cast straight segments at the shell's faces through
 * temporary trimming edges, which they free again. */
#ifndef KS_BOOLEAN_SHELL_CONTAINMENT_H
#define KS_BOOLEAN_SHELL_CONTAINMENT_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* 1 when P lies inside the closed shell, -1 when within KS_tol_dist of a
 * face crossed on the way (on the shell), 0 when outside or undecided.
 *
 * 0 at once for a null shell, a non-finite P or tol, a point outside the
 * shell's box by more than max(|tol|, KS_tol_dist) (nearer, it may lie on
 * a face) and a shell with an open edge.  Otherwise a segment runs from
 * P to a point inside a face (first the face whose box centre is nearest to
 * P) and is intersected with every face within tol: how the segment meets
 * the nearest crossing decides, the faces' oriented normals taken as
 * pointing out of the solid (inverted when the shell's outer flag is
 * negative).  A nearest crossing that does not decide (the segment along or
 * touching a face, another face crossed within 10 max(|tol|, KS_tol_dist)
 * of the aimed point, as where a face touches it or near its edge, an
 * intersection that fails) makes a new segment to
 * another face, at most 20; then, and when memory runs out, 0. */
KS_API int ks_q_pt_in_sh(const double P[3], ks_shell *shell, double tol);

/* Sets the shell's outer flag: 0 for a shell without faces or with an open
 * edge; otherwise a flag that is already non-zero is kept, and a flag of 0
 * becomes 1 when the faces' oriented normals point out of the solid, -1
 * when they point into it, 2 when 20 tries do not decide.  A try casts a
 * segment from a point inside a face along its oriented normal, 1.2 times
 * the diagonal of the shell's box long, and counts the faces it crosses
 * (the start included): an even count means the normal pointed into the
 * solid.  A crossing on a face's boundary or along a face, or a failing
 * intersection, spoils the try.  The flag stays 0 when no face offers an
 * inside point or memory runs out. */
KS_API void ks_sh_set_outer(ks_shell *shell);

/* 2 when A lies inside B, 1 when B lies inside A, 0 otherwise: null
 * shells, boxes that do not overlap, a shell without a sample point, or
 * neither sample point inside the other shell (ks_q_pt_in_sh within tol).
 * A shell's sample point is the start of the 3-D curve of the first edge of
 * its first face's outer loop (the surface point at the start of its pedge
 * when the edge has no curve); a sample lying on the other shell says
 * nothing, and the starts of the shell's other edges, then points inside its
 * faces, are tried in turn.  A shell whose sample lies inside the other is
 * taken to lie inside only when a point inside each of up to 8 of its faces
 * (spread over its ring) lies inside or on the other too, so that shells
 * that only touch (standing on or resting against each other) answer 0.
 * Trimming edges need not be prepared for the ray tests: those that are
 * not are prepared for the query and put back as they came (0 when that
 * fails, as when memory runs out). */
KS_API int ks_q_sh_in_sh(ks_shell *A, ks_shell *B, double tol);

KS_END_DECLS

#endif
