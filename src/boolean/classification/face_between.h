/* Whether a face of the other side reaches into the wedge between the two
 * faces that meet at a trimming edge. */
#ifndef KS_BOOLEAN_FACE_BETWEEN_H
#define KS_BOOLEAN_FACE_BETWEEN_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_spoint;

/* The three predicates below look at a trimming edge where its face E meets
 * G, the face of its twin, and at a face F of the other side through which
 * the edge runs or along whose boundary it runs.  They tell whether the
 * half of F on the side D x nF of the edge lies in the wedge between G
 * (leaving the edge along D x nG) and E (along nE x D) into which the
 * normals nG and nE point.
 *
 * D is the running direction of the edge in E's loop (a unit tangent or the
 * curve derivative), nF and nE the unit normals of F and E at the point
 * (their faces' orientation applied), uvF, uvE and uvG the point on each
 * face.  G's normal is evaluated at uvG.  Where two of the faces are
 * tangent across the edge, their normal curvatures across it (signed
 * against each face's oriented normal) break the tie.  The tie-break of F
 * against G answers 1 when F curves towards its normal more strongly than G
 * by more than KS_tol_dist, or, with flag set, by more than -KS_tol_dist.
 * Sines and cosines are compared with KS_tol_machsqrt.
 *
 * Each answers 1 (F lies between) or 0 (it does not, or failure).  A null G
 * answers 1 at once, evaluating nothing.  On failure the error hook is
 * called with the routine's id, the location, kind 904 and value 2, *err is
 * set to the location (err may be null) and 0 is answered; *err is left
 * alone otherwise. */

/* The general case.  Routine 6877; locations: 1 G cannot be evaluated at
 * uvG (also for a missing uvG or an input vector that is not finite), 2 a
 * curvature failed (also for a missing face or uv point where one is
 * needed), 3 a face whose curvature would break a tie (F and G, or E and
 * G) lies at a collapsed side of its surface there. */
KS_API int ks_f_betw_fe_ft(int flag, const double D[3], const double nF[3], const double nE[3], ks_face *F,
                           ks_face *E, ks_face *G, const double uvF[2], const double uvE[2],
                           const double uvG[2], int *err);

/* The case where F and E coincide near the point (nE = nF is implied).
 * Routine 6878; locations 1 and 2 as for ks_f_betw_fe_ft. */
KS_API int ks_f_betw_fe_ft_ovl(int flag, const double D[3], const double nF[3], ks_face *F, ks_face *E,
                               ks_face *G, const double uvF[2], const double uvE[2], const double uvG[2],
                               int *err);

/* The case where F and E touch tangentially at the point.  gridF and gridE
 * hold the point, first and second partials of F and E there (order-2
 * triangles as linked by ks_set_sp2 and filled by ks_eval_face_2n); the
 * curvatures of F and E are taken from them along the parameter direction
 * of the 3-D direction across the edge, G's at uvG.  Routine 6879;
 * locations: 1 as for ks_f_betw_fe_ft, 2 a curvature failed (also for a
 * missing face where one is needed), 3 no parameter direction (also for a
 * grid without first partials). */
KS_API int ks_f_betw_fe_ft_tan(int flag, const double D[3], const double nF[3], const double nE[3],
                               ks_face *F, ks_face *E, ks_face *G, struct ks_spoint *gridF,
                               struct ks_spoint *gridE, const double uvG[2], int *err);

KS_END_DECLS

#endif
