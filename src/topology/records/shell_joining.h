/* Sewing faces into shells and shells together along free trimming edges
 * (a 3-D curve, no twin) that run within a tolerance of each other.  The
 * matching and twinning of two faces is rma_join_face_face's; tol, tol2,
 * method, samples and the callbacks pre, post, split with user go to it
 * unchanged. */
#ifndef KS_TOPOLOGY_SHELL_JOINING_H
#define KS_TOPOLOGY_SHELL_JOINING_H

#include "topology/records/face_joining.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The number of faces of the shell with at least one open edge
 * (ks_n_face_null_twin).  The face ring is reordered so that these faces
 * form one run at its start: each one found, in ring order, is moved in
 * front of the one found before it and becomes face0.  *last receives the
 * last one found (now face0), *first the first one found: walking next from
 * *last reaches *first through exactly these faces.  0 with both null for a
 * null or empty shell and for a broken face ring (nothing is then moved). */
KS_API int ks_sh_edge_notwin(ks_shell *shell, ks_face **last, ks_face **first);

/* The number of edge joins the better orientation of face would make with
 * the faces of the shell, nothing joined: each face of the shell is tried
 * against face in counting mode, once with face's flipnorm and once with it
 * inverted (it is back to its entry value afterwards).  Without pre the
 * trials use method 0 and 5 samples.  With J, D the count and largest
 * deviation of the current orientation (deviations only from faces that
 * would join), J', D' those of the inverted one: no joins either way gives
 * 0; one count 0 takes the other orientation; equal counts take the
 * smaller deviation, the current orientation on a tie; otherwise the
 * smaller deviation wins when the larger is at least KS_tol_dist and the
 * smaller is at most a thousandth of it, else the larger count, the current
 * orientation on J' <= J.  *flip (when given) receives the chosen flipnorm
 * (the current one when the answer is 0), *dev (when given) is raised to
 * the chosen orientation's deviation.  0 for a null shell or face, a shell
 * without faces or with a broken face ring, and a non-finite tolerance. */
KS_API int ks_sh_face_flip_test(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                                int samples, double *dev, int *flip, rma_overlap_fn pre,
                                rma_overlap_done_fn post, rma_split_fn split, void *user);

/* Joins face with each face of the shell in ring order and answers the
 * number of edge pairs joined.  When any were, face is appended to the
 * shell's ring (before face0) with the shell as owner and the shell's box
 * dropped.  A shell without faces takes face as its only face, no join
 * tried, and the answer is -1.  When the answer is not 0 the shell's outer
 * flag is set again (ks_sh_set_outer).  *zero (when given) is set to 0.
 * 0, nothing changed, for a null shell or face, a face that belongs to a
 * shell or to a ring of other faces, a broken face ring and a non-finite
 * tolerance. */
KS_API int ks_sh_add_joined_face(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                                 int samples, int *zero, rma_overlap_fn pre, rma_overlap_done_fn post,
                                 rma_split_fn split, void *user);

/* ks_sh_add_joined_face without callbacks after choosing face's
 * orientation: when the shell has faces and ks_sh_face_flip_test (method 0,
 * 5 samples) is positive, face's flipnorm becomes the chosen one (it is
 * put back when nothing joins after all).  *zero (when given) is set to 0;
 * 0 for what ks_sh_add_joined_face refuses. */
KS_API int ks_sh_join_face_e(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                             int samples, int *zero);

/* Joins the faces of shell2 that have open edges with those of shell1
 * (rma_join_face_face with tol for both tolerances, method 0, 10 samples),
 * tol raised to KS_tol_dist, face pairs whose boxes are apart by more than
 * tol skipped, and answers the number of edge pairs joined.  When it is
 * positive all faces of shell2 move into shell1 (its ring appended after
 * shell1's), shell2 is left empty (outer 0, no box) for the caller to
 * delete, shell1's box becomes the union of both boxes and its outer flag
 * is set again (ks_sh_set_outer).  0 when the shells' boxes are apart by
 * more than tol or either has no face with an open edge; also for null
 * shells, one shell twice, a broken face ring and a non-finite tol.  Both
 * shells' face rings may be reordered (ks_sh_edge_notwin) also when nothing
 * is joined.  *zero (when given) is set to 0. */
KS_API int ks_sh_join_sh(ks_shell *shell1, ks_shell *shell2, double tol, int *zero);

KS_END_DECLS

#endif
