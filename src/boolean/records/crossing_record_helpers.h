/* Operations on face/face crossing records and on the paired rings of new
 * trimming-edge records that the stages of the face/face intersection
 * share. */
#ifndef KS_BOOLEAN_CROSSING_RECORD_HELPERS_H
#define KS_BOOLEAN_CROSSING_RECORD_HELPERS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Exchanges the roles of faces A and B in x: the vertex ids, uv points, uv
 * directions, pcurve-reversal flags, trimming edges, their parameters and
 * the edge-on-face codes change sides, and the start/end code (dir0) is
 * negated.  With flip set the 3-D direction and both uv directions are
 * negated too.  Applied twice with the same flip it gives x back.  Nothing
 * for null. */
KS_API void ks_xff_rev_ffxd(ks_ffxd *x, int flip);

/* The first record of the ring whose vertex id (V_id0) is V_id, whose
 * start/end code (dir0) has the sign of side, and whose 3-D direction has a
 * dot product with dir above 1 - tol.  A side or a code of 0 never matches.
 * Null when none matches or the ring is null. */
KS_API ks_ffxd *ks_ffxd_find_dV(int V_id, int side, double dir[3], ks_ffxd *ring, double tol);

/* Fills the end references of every record pair (A_k, B_k) of the two
 * rings, taken in step, from the crossings of the pair where the new edge
 * starts and ends (found by vertex id and the 3-D curve's end tangents):
 * ote0/t0/eonf0 (and ote1/t1/eonf1) get the crossing's edge, parameter and
 * edge-on-face code of face A in A_k and of face B in B_k.  Ends without a
 * crossing, and pairs without any crossing, are left as they are. */
KS_API void ks_xff_tedls_ote(ks_fAfBxd *pair, KS_TEDL **nteA, KS_TEDL **nteB);

/* Turns the parameter-space curve of every new edge of the two rings to its
 * face's orientation (ks_tedl_rev_pe): by the pcurve-reversal flags of the
 * crossing where the pair's edge starts (else where it ends); without such
 * a crossing A_k is turned when face A's normal is flipped and B_k when
 * face B's is not. */
KS_API void ks_xff_tedls_pe(ks_fAfBxd *pair, KS_TEDL **nteA, KS_TEDL **nteB);

KS_END_DECLS

#endif
