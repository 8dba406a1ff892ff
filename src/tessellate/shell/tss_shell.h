/* Tessellation of a whole shell into one polygon mesh.
 *
 * The faces' trimming edges need not be prepared (mono 0): each entry here
 * gives every such edge of the shell a prepared stand-in for its p-curve
 * while the faces are meshed and their meshes stitched or aligned, and the
 * edges their own p-curves and flags back before it returns, as
 * ks_tss_face does for one face (see tss_face.h); the mesh is the one the
 * shell gives after ks_set_face_mono on every face.  An edge whose p-curve
 * cannot be prepared, or memory running out meanwhile, answers -1 with
 * nothing delivered and the edges as they came. */
#ifndef KS_TESSELLATE_SHELL_TSS_SHELL_H
#define KS_TESSELLATE_SHELL_TSS_SHELL_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

struct ks_shell;

/* Tessellates every face of the shell with the setup (ks_tss_face) and
 * stitches the face meshes into one mesh along their shared trimming
 * edges.  *mesh is written only with codes 0 and 8.
 *  0 the stitched mesh;
 *  8 the border edges could not be matched to the shared trimming edges:
 *    the face meshes united but unstitched;
 *  9 the mesh made holds a polygon that is not a proper one (fewer than
 *    three edges, an edge from a vertex to itself, a vertex passed twice,
 *    an edge that does not end where the next one starts), a polygon of
 *    no area (its vector area, by the order of its vertices, at most
 *    1e-12 of its perimeter squared: its vertices on one line or point),
 *    a polygon turned against its face (that vector area against the
 *    normal of the face its edges' records name, at the centre of the
 *    polygon's parameters; not judged where the surface has no normal
 *    there), or an edge whose twin does not run back between the same
 *    two vertices; it is freed, nothing delivered;
 * -1 a trimming edge without twin between two twinned neighbours whose
 *    twins follow one another (an unpaired edge the neighbouring face
 *    skips), a null argument, a face tolerance in use that is not a
 *    positive finite number (ks_tss_face's -1), an unprepared trimming
 *    edge that could not be prepared, or memory ran out; nothing
 *    delivered;
 *  1 a face has its normals flipped; nothing was tessellated;
 *  other: the first non-zero code of ks_tss_face in face order; the face
 *    meshes made are freed.
 * The arguments are looked at first, in this order, before any edge is
 * prepared or any face meshed: a null argument (-1), the unpaired edge
 * (-1), the flipped normals (1), the face tolerance (-1). */
KS_API int ks_tss_shell(struct ks_shell *shell, ks_tss_setup *setup, KS_TSS_MESH **mesh);

/* Tessellates each face of the shell with ks_tss_num_tri (target / number
 * of faces polygons each), aligns the face meshes along their shared
 * trimming edges (ks_tss_stitch_sh_meshes, with setup for the edge splits)
 * and unites them into *mesh (nulled first).  Faces left without a mesh,
 * or with an empty one, take no part.  Answer: 0; the first non-zero face
 * code, with the other faces' mesh (null when none is left); -1 for a null
 * argument or when memory runs out (no mesh). */
KS_API int ks_tss_sh_num_ply(struct ks_shell *shell, ks_tss_setup *setup, int target, int output_type,
                             KS_TSS_MESH **mesh);

/* As ks_tss_sh_num_ply with each face tessellated by
 * ks_tss_ftol_chr_del3d_mined with ftol = rel_ftol d and del3d = rel_del3d
 * d, d the diagonal of the shell's box, and the given chord-height ratio.
 * -1 also for a non-finite number. */
KS_API int ks_tss_sh_std_fit(struct ks_shell *shell, ks_tss_setup *setup, double chord_height_ratio,
                             double rel_ftol, double rel_del3d, int output_type, KS_TSS_MESH **mesh);

KS_END_DECLS

#endif
