/* Sections of shells by planes: the closed 3-D curves bounding the parts of
 * the plane that lie inside the solid.  The first stages of the boolean run
 * on a square planar face and the shell, the square is split along the new
 * edges, and the curves of the pieces inside are kept.  The old trimming
 * edges of the shell are never split. */
#ifndef KS_BOOLEAN_PLANE_SECTIONS_H
#define KS_BOOLEAN_PLANE_SECTIONS_H

#include "boolean/new_edges/new_edge_segments.h"
#include "core/api.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Leaves in *lA and *lB the combined chains of new trimming edges along
 * which A and B (each a KS_FACE or KS_SHELL) cut each other; open chain
 * ends are permitted.  *status: 0; 1 when crossings were found but no
 * face/face data came of them (the run goes on); or minus the failing
 * stage: -1 the crossings, -3 the new edges, -4 the combination, each
 * reported as routine 7720 with that location (kind 904), all work and both
 * lists freed.  Nothing happens (status 0) when A or B is null or of another
 * class, either list is not empty, or the boxes of A and B are apart by
 * more than 2 KS_tol_dist. */
KS_API void ks_x_shsh(ks_ob *A, ks_ob *B, double tol, ks_ftes **lA, ks_ftes **lB, int *status);

/* Adds to *list (made when null; members owned by it) the section curves of
 * the shell by the plane through P with normal N (normalised in place).
 * 1 with *status 0 when curves were added or the plane's face was cut to no
 * piece inside, 1 with *status 1 when the plane meets the shell's box but
 * not the shell.  0 with *status: -1 for bad arguments (null, not a shell,
 * non-finite or zero N, non-finite P or tol) or refused memory; 1 for a
 * plane that misses the shell's box; a negative stage of ks_x_shsh; or the
 * face split's error code.  On 0 nothing is added, and a list made here is
 * freed again (*list null). */
KS_API int ks_crvs_csec_sh(ks_shell *shell, double P[3], double N[3], double tol, ks_list **list,
                           int *status);

/* ks_crvs_csec_sh on any object: each member of a KS_LIST in turn (lists
 * recursively; a list met again inside itself is refused), a surface (the
 * shell of an untrimmed face on a copy), a surface list (untrimmed faces on
 * copies of its surfaces joined along common edges into one shell), a face
 * (the shell of a copy), a shell (a copy) or a part (each shell of a
 * copy); other classes are skipped.  Every temporary object is deleted.
 * 1; 0 with *status -1 for bad arguments, a list that contains itself or
 * refused memory, or with the failing section's status. */
KS_API int ks_crvs_csec_obj(ks_ob *ob, double P[3], double N[3], double tol, ks_list **list,
                            int *status);

KS_END_DECLS

#endif
