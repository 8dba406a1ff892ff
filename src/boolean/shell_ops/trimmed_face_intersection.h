/* Intersection of two trimmed faces by way of their untrimmed surfaces:
 * the surfaces are intersected into curve segments (a 3-D curve with a
 * parameter-space curve on each surface), each segment is cut where it
 * crosses the trimming of either face, and the pieces selected by a type
 * become new trimming edges, handed on as rings of KS_TEDL records.  When
 * the surfaces give no edge, trimming edges of either face that lie on the
 * other face's surface are looked for instead.
 *
 * No routine reports to the error hook. */
#ifndef KS_BOOLEAN_TRIMMED_FACE_INTERSECTION_H
#define KS_BOOLEAN_TRIMMED_FACE_INTERSECTION_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* Intersects fA and fB within tol (at least KS_tol_dist) into new trimming
 * edges of fA at *nteA and of fB at *nteB (both rings start empty).  type
 * selects the pieces each face keeps (a piece is inside, along the
 * boundary of, or outside each face):
 *   0  A keeps pieces inside both or inside A along B's boundary,
 *      B keeps pieces inside both or along A's boundary inside B;
 *   1  both keep every piece that lies outside neither face;
 *   2  both keep the pieces inside both faces.
 * When type is not 2 and nothing was made, edges of either face lying on
 * the other face's surface are cut in the same way.  0 on success, also
 * with empty rings for a null face; 1 when the surface intersection failed
 * (both rings empty) or when some piece could not be made (the rings then
 * hold what was made).  1 with empty rings also for a non-finite tol, a
 * type other than 0, 1, 2, missing or equal ring addresses, a face without
 * surface, and when memory is refused. */
KS_API int ks_ff_intersect(ks_face *fA, ks_face *fB, double tol, int type, KS_TEDL **nteA,
                           KS_TEDL **nteB);

/* Cuts the 3-D curve crv, with its parameter-space curves pcA on fA's
 * surface and pcB on fB's, at both faces' trimming: *inside receives the
 * new trimming edges of fA for the pieces inside fA (and not outside fB),
 * the answer those for the pieces along fA's boundary (inside fB or along
 * its boundary); pieces outside either face are dropped.  The caller's
 * curves are copied, not consumed.  *status 1 when some piece could not be
 * made or for missing input, else 0.  When any allocation is refused the
 * answer is null with both rings empty and *status 1, nothing left over. */
KS_API KS_TEDL *ks_3cvs_to_fa_tedls(ks_face *fA, ks_face *fB, struct ks_curve *crv,
                                    struct ks_curve *pcA, struct ks_curve *pcB, double tol,
                                    KS_TEDL **inside, KS_TEDL **along, int *status);

KS_END_DECLS

#endif
