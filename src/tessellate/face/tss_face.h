/* Tessellation of one trimmed face or one bare surface into a polygon or
 * triangle mesh under a setup, and three conveniences that derive a setup
 * from a few numbers.
 *
 * The driver chooses the u and v iso lists (a closed direction whose list
 * holds only the domain's ends gets its middle too, so that no cell wraps
 * round the whole period), builds one polygon from the face's boundary
 * loops (the surface's domain rectangle), cuts it along the iso lines and
 * then wherever the setup's criteria ask, repairs polygons
 * whose edges form several loops, contracts collapsed edges and refines to
 * triangles when asked.  Every polygon turns the way the face does (its
 * normal by vertex order on the side of the face's normal): along the
 * surface's normal, against it for a face whose normals are flipped.  It writes into the caller's setup: the
 * subdivision-level limit is forced on (20 at most) and the crease and
 * speed-jump knots it finds stay there as forced isos; a face's boundary
 * loops whose type does not match their place (outer first, inner after)
 * are reversed in place.
 *
 * A face's trimming edges need not be prepared for the ray solves of the
 * parameter plane (mono 0, as a host may build them): for the call, each
 * such edge holds a copy of its p-curve divided into pieces monotone in u
 * and in v, as ks_set_face_mono would divide it in place, so that the
 * face meshes exactly as after ks_set_face_mono.  The copies are freed and
 * the edges get their own p-curves and flags back before the call returns
 * (a loop reversed meanwhile has its own p-curves reversed), and the loops'
 * cached boxes are marked stale; nothing else of the face changes.  The
 * mesh's border ends name the edges with p-curve parameters, which are the
 * same on the original p-curves. */
#ifndef KS_TESSELLATE_FACE_TSS_FACE_H
#define KS_TESSELLATE_FACE_TSS_FACE_H

#include "core/api.h"
#include "tessellate/setup/tss_setup.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_mesh.h"

KS_BEGIN_DECLS

/* Result codes of the face tessellation; the mesh returned with 2, 3, 4 and
 * 6 belongs to the caller like the one returned with 0.
 *  0 success;
 *  1 imesh_type 0 (equilateral initial mesh, not built) or an empty iso
 *    list, no mesh;
 *  2 a polygon's edges do not join into closed loops;
 *  3 a polygon whose edges form several loops lies deeper than
 *    max_subd_level and was left whole;
 *  4 the subdivision could not split a polygon, or left one that is not a
 *    proper polygon (fewer than three edges, an edge from a vertex to
 *    itself, a vertex passed twice, an edge that does not end where the
 *    next one starts), a polygon of no area (its vector area, by the order
 *    of its vertices, at most 1e-12 of its perimeter squared: its
 *    vertices on one line or point), a polygon turned against its face
 *    (that vector area against the face's normal at the centre of the
 *    polygon's parameters, flipped normals counted; not judged where the
 *    surface has no normal there), or an edge whose twin does not run
 *    back between the same two vertices;
 *  5 the object's box has zero diagonal, no mesh;
 *  6 the mesh has no polygons, no edges or no vertices;
 *  7 a knot span of zero length was met while comparing parametric
 *    speeds, no mesh;
 * -1 a null argument, an object that is neither a face nor a surface in
 *    three dimensions, a face tolerance in use that is not a positive
 *    finite number, an unprepared trimming edge whose p-curve could not be
 *    divided into monotone pieces (reported through the error hook), or
 *    memory ran out (no mesh; the face's edges as they came). */

/* Tessellates a face (class 27) or a surface (class 20) into *mesh (null
 * when no mesh is returned), with points from point_cb and points with
 * normals from point_norm_cb (each called with user) when given, else from
 * the surface. */
KS_API int ks_tss_face_srf_cb(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH **mesh, ks_tss_pt_cb point_cb,
                              ks_tss_pt_norm_cb point_norm_cb, void *user);
/* ks_tss_face_srf_cb without callbacks. */
KS_API int ks_tss_face(ks_ob *object, ks_tss_setup *setup, KS_TSS_MESH **mesh);

/* Tessellates with a setup of its own: face tolerance ftol, the given
 * chord-height ratio, smallest edge ftol / 100, iso lines every del3d in
 * model space in both directions, triangle edge swapping, output_type as
 * given.  The code of ks_tss_face (-1 also when no setup can be had). */
KS_API int ks_tss_ftol_chr_del3d_mined(ks_ob *object, double ftol, double chord_height_ratio, double del3d,
                                       int output_type, KS_TSS_MESH **mesh);
/* ks_tss_ftol_chr_del3d_mined with ftol and del3d relative to the diagonal
 * d of the box of the object's surface: d rel_ftol and d rel_del3d. */
KS_API int ks_tss_std_fit(ks_ob *object, double chord_height_ratio, double rel_ftol, double rel_del3d,
                          int output_type, KS_TSS_MESH **mesh);
/* Tessellates on an iso grid uniform in arc length sized so that the mesh
 * has about target polygons (triangles with output_type 0), taking the
 * shape of the domain in model space and the holes of a face into
 * account.  The code of ks_tss_face. */
KS_API int ks_tss_num_tri(ks_ob *object, int target, int output_type, KS_TSS_MESH **mesh);

KS_END_DECLS

#endif
