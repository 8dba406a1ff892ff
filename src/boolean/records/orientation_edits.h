/* Turning over, transposing and mirroring faces and shells in place. */
#ifndef KS_BOOLEAN_ORIENTATION_EDITS_H
#define KS_BOOLEAN_ORIENTATION_EDITS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Toggles every face's normal-flip flag and negates the shell's outer flag
 * (an undecided flag, 2, stays 2).  Nothing for a null shell or one without
 * faces. */
KS_API void ks_sh_flipnrm(ks_shell *shell);

/* Makes every face's normal the surface's own: each face with its flip flag
 * set is transposed (ks_face_trns) and its flag cleared, so that its normal
 * keeps its side.  Nothing for a null shell or one without faces. */
KS_API void ks_sh_no_flipnrm(ks_shell *shell);

/* Transposes the face's surface and its trimming data, which turns the
 * face's normal over; the continuity codes of its edges and their twins are
 * reset and the edge parametrisations normalised (ks_face_re_par).  0; 1
 * (nothing changed) without face or surface; -1 when the normalisation
 * failed (the face is transposed and sound, its parametrisation not
 * normalised). */
KS_API int ks_face_trns(ks_face *face);

/* Exchanges u and v in the face's trimming data (loops reversed so that
 * outer loops stay counter-clockwise, p-curves and their boxes transposed)
 * and toggles the flip flag, so that the normal keeps its side; with
 * with_surface non-zero the surface is transposed too, which leaves the
 * face's geometry as it was.  0; 1 without face or surface. */
KS_API int ks_face_transpose_u_and_v(ks_face *face, int with_surface);

/* Mirrors the face's trimming data in u (dir 0) or v (dir 1): x becomes
 * lo + hi - x with [lo, hi] the surface's domain in that parameter, loops
 * reversed, boxes mirrored; toggles the flip flag.  With with_surface non-
 * zero the surface is reversed in that direction onto the same domain,
 * which leaves the face's geometry and normal as they were.  0; 1 (nothing
 * changed) without face or surface, or for dir other than 0 or 1. */
KS_API int ks_face_dir_rev_u_or_v(ks_face *face, int dir, int with_surface);

/* Reverses the loop and every p-curve of it, which turns an outer loop into
 * a hole and back: btype 0 becomes 1, 1 becomes 0, any other value 1.  0; 1
 * for null. */
KS_API int ks_bnd_dir_rev(ks_boundary *bnd);

KS_END_DECLS

#endif
