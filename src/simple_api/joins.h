/* Joins of the simplified interface: curves end to end, a face into a
 * shell, shells edge to edge, any two joinable objects by their classes,
 * and every joinable pair of a list.  Common codes: -1 null result pointer,
 * -2 a null input, -99 the result fails ks_check while checking is on (it
 * is then deleted).  Coincidence is the interface's object tolerance: two
 * trimming edges join where they run along one another in space within it
 * (twice it for faces and shells) over the whole common stretch, whatever
 * their directions and parametrisations; the edges' own tolerances widen
 * it, and a uv curve drawn off its edge farther than the edge's tolerance
 * says does not part two edges whose curves run together (the joined
 * edge's tolerance is then raised to the gap). */
#ifndef KS_SIMPLE_API_JOINS_H
#define KS_SIMPLE_API_JOINS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_shell;

/* A new curve: a's curve followed by b's, either turned round as the
 * meeting ends require (anything Ks_convert_to_crv accepts).  -3 a and b
 * the same object; -4 a, -5 b does not convert to a curve; -6 either curve
 * is not open, or no end of one lies within the object tolerance of an end
 * of the other.  When both pairs of ends meet the curve is closed (form
 * 1).  The inputs are not changed. */
KS_API int Ks_join_crv_crv(ks_ob *a, ks_ob *b, struct ks_curve **curve);

/* Surfaces are not joined: -3 a, -4 b is not a surface, -5 for two
 * surfaces. */
KS_API int Ks_join_srf_srf(ks_ob *a, ks_ob *b, ks_ob **result);

/* A new shell holding the faces of s (anything Ks_convert_to_sh accepts)
 * and f (anything Ks_convert_to_face accepts), the face turned over when it
 * joins only that way.  -3 f, -4 s does not convert; -5 the face shares no
 * edge with the shell either way round.  A closed edge, such as the circle
 * bounding a disc, joins a closed edge that runs along it wherever each
 * starts: where the two start apart (a disc's circle against a cylinder's
 * end circle, which starts on its seam), the disc's edge is cut at the
 * other's start and both pieces are twinned.  *shell is not cleared first: when it holds s, s is
 * deleted once the join succeeded and *shell receives the new shell, so a
 * caller joins into its own shell variable; on failure it is left as it
 * was.  A face on a closed surface whose seam comes as two free edges (as
 * faces read from files do), in f or in s, first has them joined to one
 * another (rma_join_face_seam), as a face made from the whole surface has. */
KS_API int Ks_join_face_sh(ks_ob *f, ks_ob *s, struct ks_shell **shell);

/* A new shell holding the faces of both shells (anything Ks_convert_to_sh
 * accepts), b's normals turned over when it joins only that way.  -3 a, -4
 * b does not convert; -5 no edge joins either way.  The seams of faces on
 * closed surfaces are joined to themselves first, as Ks_join_face_sh does. */
KS_API int Ks_join_sh_sh(ks_ob *a, ks_ob *b, struct ks_shell **shell);

/* Joins by the classes of a and b: curves (spline, curve, trimming edge,
 * boundary) with Ks_join_crv_crv, two surfaces with Ks_join_srf_srf, a
 * surface or face with a face or shell (either order, a face first) with
 * Ks_join_face_sh, a shell with a surface, face or shell with
 * Ks_join_sh_sh; the called function's code.  -3 any other pair. */
KS_API int Ks_join(ks_ob *a, ks_ob *b, ks_ob **result);

/* Joins the members of the KS_LIST or KS_CRVS_LIST *list in pairs, each
 * joined object taking the place of its two pieces, until no pair joins;
 * the pointer is replaced by the outcome.  0 one object remains: the list
 * is deleted and *list holds the object; 1 several remain: *list holds a
 * KS_LIST of them.  A KS_LIST is worked on in place (pieces it owns are
 * deleted, the joined objects are owned); a KS_CRVS_LIST is left as it was
 * while copies of its curves are joined, and is deleted when the outcome
 * replaces it.  -1 list or *list null; -2 neither class; -3 fewer than 2
 * members; -4 the list became empty (deleted); -5 no working copies of a
 * KS_CRVS_LIST's curves (nothing changed); -99 the one object left fails
 * the check (it is deleted, *list null).  With 0 or 1, when faces or shells
 * of the outcome keep edges that no other edge joined, one line through
 * the print hook (ks_prstr) says how many: "Ks_join_list: N edges left
 * open ...". */
KS_API int Ks_join_list(ks_ob **list);

KS_END_DECLS

#endif
