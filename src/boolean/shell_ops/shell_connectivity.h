/* Connected components of shells: splitting a shell into the sets of faces
 * joined through twin edges, ordering the shells of a ring so that each
 * void follows the outer shell that contains it, and adding faces to
 * shells one at a time. */
#ifndef KS_BOOLEAN_SHELL_CONNECTIVITY_H
#define KS_BOOLEAN_SHELL_CONNECTIVITY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Inserts face at the end of the ring *ring (before its head) with the
 * head's owner; an empty ring (*ring null) becomes the one-face ring of
 * face.  Nothing for a null face or ring address. */
KS_API void ks_f_add_to_loop(ks_face *face, ks_face **ring);

/* Adds face to the shell at *shell.  With no shell yet a new one is made of
 * the face (its outer flag set by ks_sh_set_outer).  Otherwise, when join
 * is set, the face is first twinned to the shell's faces
 * (ks_sh_join_face_e, 10 KS_tol_dist for both tolerances, method 0, 10
 * samples): when some edge joined and the face's flipnorm is unchanged the
 * face is in the shell and 1 is returned; when the join changed the
 * flipnorm the face is taken out again (ks_face_ext).  The face is then
 * appended to the shell's face ring, the shell's box dropped and its outer
 * flag set again; 0.  -1 for a null face or shell address, for a face that
 * belongs to a shell or ring of faces while *shell exists, and when the join
 * or the new shell fails (*err 1 when memory was refused; the face is then
 * as it was). */
KS_API int ks_f_add_to_sh(ks_face *face, ks_shell **shell, int join, int *err);

/* 1 when every face of the shell is joined to its first face through twin
 * edges (also for a shell without faces).  Otherwise the faces that are not
 * move into a new shell inserted after this one in the shell ring (same
 * part), both shells get outer flag 0 and then ks_sh_set_outer, and the
 * answer is 0.  -1 for a null shell, a broken face ring, or when the new
 * shell cannot be made (nothing is then changed). */
KS_API int ks_sh_conn_f0(ks_shell *shell);

/* Splits the shell into its connected components, each a shell of the ring
 * after it, and answers how many shells it became (0 for a null or empty
 * shell).  With three or more shells in the ring they are then ordered:
 * the outward shells (positive outer flag) gathered behind the first one,
 * a shell inside another (ks_q_sh_in_sh, 10 KS_tol_dist) marked outer 2
 * and moved behind its container; each void (negative outer flag) moved
 * directly behind the first outward shell before it that contains it, a
 * void contained by none marked -2 and moved to the front of the voids.
 * -1 when a new shell or the ordering's work array cannot be made (the
 * shells made until then stay, each face in exactly one of them). */
KS_API int ks_sh_conn_comp(ks_shell *shell);

KS_END_DECLS

#endif
