/* New trimming edges along existing ones: where a trimming edge of one face
 * lies on the other face, the two faces meet along that edge.  Each run
 * starts at a crossing record of the face pair with a negative start/end
 * code (dir0) and ends at one with a positive code, both on one trimming
 * edge of one face whose edge-on-face code (codeA or codeB) is set; the
 * parameter along a run is the crossings' parameter on that edge's 3-D
 * curve (tA or tB).  A run becomes a twin pair of KS_TEDL records: face A's
 * edge holds the piece of the existing 3-D edge, face B's is its twin; both
 * have revedge 0, gcon 2, mono 0 and e_tol = pe_tol = tol; both records
 * carry lhs 3, rhs 0, the crossings' vertex ids (V_id0) and tangency codes
 * (dir1).  The parameter-space curve on the face owning the existing edge
 * is cut from that edge's own; the one on the other face is fitted
 * (ks_bnd_bseg_cof).
 *
 * tol must be finite and not negative; otherwise *err = 1 and nothing is
 * made.  Refused memory sets *err = 1 and frees what the run built. */
#ifndef KS_BOOLEAN_SHARED_EDGE_RUNS_H
#define KS_BOOLEAN_SHARED_EDGE_RUNS_H

#include "object/intersection/face_intersection_records.h"
#include "topology/crossings/face_edge_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

/* Sets both rings empty; when the two faces' surfaces are analytic
 * surfaces of one kind that coincide (ks_xss_q_spec_ov within
 * KS_tol_dist), or, where either is of no recognised kind, are the same
 * point set by sampling each onto the other, appends the record pair of every run that has a partner
 * (ks_xff_run_partner, ks_xff_run_tedls) at the ends of the two rings and
 * answers 1 (also for a pair without crossings).  0 when they do not
 * coincide, and 0 with *err set on a failure (the rings then hold the
 * pairs made before it).  0 for a null argument. */
KS_API int ks_xff_tedls_ov(ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err);

/* Appends a record pair for every run of the pair that none of the pairs
 * already in the rings passes through (ks_xff_q_run_done), each pair given
 * its end references and turned to its faces (ks_xff_tedls_ote,
 * ks_xff_tedls_pe) on its own before it is appended.  Three kinds of run
 * get no pair:
 * - a run that goes once round a whole closed edge of one face, from a
 *   vertex back to it, along the boundary of the other face as well (within
 *   tol), when one of the two faces lies on the face across the other
 *   one's edge (tangent to it at three points inside the run, and a step
 *   off the edge into it still on that face's surface within tol), that
 *   face not the other one itself (a seam twinned within its face): the two
 *   faces only touch along a loop both have, beside a double wall;
 * - a run on a trimming edge of each face where each face's neighbour
 *   across its edge lies on the other face of the pair (the same surface
 *   within KS_tol_dist, facing the same way): the two solids' corners
 *   coincide there and the run cuts nothing;
 * - a run on an edge of one face lying inside the other face, along none of
 *   its edges (within tol), where both faces of the edge, a hundredth of
 *   the run's length off it, stand more than tol off the other face's
 *   surface on one side of it at three points inside the run: the solids
 *   only touch along the edge (a cylinder's rim on a torus's inner
 *   equator).
 * Answers the number of pairs appended; the walk stops at the first failure
 * (*err set). */
KS_API int ks_xff_tedls_runs(ks_fAfBxd *pair, double tol, KS_TEDL **nteA, KS_TEDL **nteB, int *err);

/* The crossing where the run starting at x ends, or null.  Face A's edge is
 * followed when x has face A's edge-on-face code, its edge and a 3-D curve
 * (the edge's, else its twin's): d = +1 when the edge's revedge equals face
 * A's flipnorm, else -1; x's direction D becomes d times the curve's unit
 * tangent at tA.  Otherwise face B's edge under the same conditions: with
 * the faces' oriented unit normals NA, NB at x's uv points, where the faces
 * cross (|NA . NB| < KS_tol_parall, or |NA . NB| < 1 at a crossing of
 * tangency code 0 whose D lies within half a degree of the tangent: faces
 * meeting at a thin wedge) d follows the sign of the tangent
 * against D, which stays; where they lie on each other (or the tangent is
 * square to D), d = +1 when (face B's flipnorm equals the edge's revedge)
 * agrees with (NA . NB < 0), and D becomes d times the tangent.  The
 * answer is ks_xff_next_on_te along that edge in direction d.  Null for
 * null input or when nothing can be evaluated. */
KS_API ks_ffxd *ks_xff_run_partner(ks_ffxd *x, ks_fAfBxd *pair);

/* Among the pair's crossings other than x with a positive start/end code
 * whose edge on the given side (0 face A, 1 face B) is te and whose
 * edge-on-face code on that side is set: for dir +1 the one with the least
 * parameter above t + KS_tol_knot, for dir -1 the one with the greatest
 * parameter below t - KS_tol_knot.  Null when none, for another dir or
 * side, or for a non-finite t. */
KS_API ks_ffxd *ks_xff_next_on_te(ks_ffxd *x, ks_fAfBxd *pair, int side, int dir, ks_tedge *te,
                                  double t);

/* The record pair of the run from x to partner in *a (face A) and *b (face
 * B), each a ring of its own, or two nulls.  The 3-D curve comes from the
 * edge the run lies on (both crossings on it with their edge-on-face codes
 * set); when it lies on edges of both faces, from the one with the smaller
 * e_tol, face A's on a tie.  It is that edge's 3-D curve cut between the
 * two parameters, running from x to partner, with its first and last
 * control points set to the crossings' points.  The uv curves start and
 * end exactly at the crossings' uv points and take the 3-D curve's
 * parameter range.  The records' end references (ote, t, eonf) are those
 * of x and partner on their face.  Nothing is made, without error, when the run lies on
 * no such edge, the edge has no 3-D curve, the cut is empty, or the fitted
 * uv curve does not merge into one spline with a settled form over the 3-D
 * curve's range (within KS_tol_knot).  *err is set when the fit fails or
 * memory is refused. */
KS_API void ks_xff_run_tedls(ks_ffxd *x, ks_ffxd *partner, ks_fAfBxd *pair, double tol, KS_TEDL **a,
                             KS_TEDL **b, int *err);

/* 1 when one of the record pairs of the two rings (taken in step) already
 * passes through the run from x to partner: the point of the run's
 * existing 3-D edge at 0.37 t(x) + 0.63 t(partner) lies closer than tol to
 * the 3-D curve of the pair (face A's edge's, else face B's); for a pair
 * joining the vertices of x and partner, closer than the larger of tol and
 * the pair's edge tolerances (a traced curve keeps only those).  0 when
 * ringA is empty, the run lies on no shared edge, or for a non-finite
 * tol. */
KS_API int ks_xff_q_run_done(ks_ffxd *x, ks_ffxd *partner, KS_TEDL *ringA, KS_TEDL *ringB, double tol);

KS_END_DECLS

#endif
