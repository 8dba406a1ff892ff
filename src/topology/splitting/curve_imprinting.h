/* Imprinting curves on trimmed faces: a curve given in the face surface's
 * parameter plane, in 3-D, or both, is cut where it crosses the face's
 * trimming, and every piece inside the face becomes a new trimming edge
 * (with a pcurve and a 3-D curve) handed on in a ring of KS_TEDL records.
 * Also the pieces of a 3-D curve that lie on a shell, a test for uv curves
 * along the edge of a surface's domain, and the moving of a curve's end.
 *
 * `tol` is a 3-D distance throughout (in ks_crv_mod_soe a distance in the
 * curve's own space).  A `status` output is 0, or 1 when something could
 * not be imprinted: a piece whose mapping to 3-D failed is dropped, and
 * when memory is refused the whole call gives null with nothing left over.
 * No routine reports to the error hook. */
#ifndef KS_TOPOLOGY_CURVE_IMPRINTING_H
#define KS_TOPOLOGY_CURVE_IMPRINTING_H

#include "object/intersection/face_intersection_records.h"
#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;
struct ks_2cvxbnd;
struct ks_crvs_list;

/* The crossings of the uv curve pcrv (with crv, the 3-D curve of the same
 * parametrisation, or null) with every trimming edge of face, in curve
 * order, framed by a record at the curve's start (`from` -3, or -2 when the
 * curve starts on a crossing) and one at its end (`to` 3, or 2), every
 * piece between two records classified (1 inside, -1 outside or
 * undecided, 0 along the boundary).  Null for a null face or pcrv, a face
 * without surface, non-finite tol, a broken ring of loops or edges, or when
 * memory is refused (nothing is then left over). */
KS_API struct ks_2cvxbnd *ks_2crv_x_bnd(ks_face *face, struct ks_curve *pcrv,
                                        struct ks_curve *crv, double tol);

/* Cuts the curves at the records of *ring and makes one new trimming edge
 * per inside piece, in curve order.  Each record of the result tells, for
 * each end, the existing edge the piece ends on (ote0/ote1, null off the
 * boundary) with the parameters there; an end on a degenerate (pole) edge
 * keeps 99999.0 in the parameters that edge has none for.  Consumes the
 * ring and both curves (all three pointers are nulled).  flag has no
 * effect.  *status 1 when a piece had to be mapped to 3-D and that failed
 * (the piece is dropped), or when memory is refused (null, nothing left
 * over); else 0. */
KS_API KS_TEDL *ks_2cvxbnd_to_tedls(struct ks_2cvxbnd **ring, ks_face *face,
                                    struct ks_curve **pcrv, struct ks_curve **crv, double tol,
                                    int flag, int *status);

/* Which edge of srf's domain the uv curve runs along (within
 * KS_tol_machsqrt): 1 u-min, 2 v-min, 3 u-max, 4 v-max, 0 none (also for
 * null or unreadable input). */
KS_API int ks_q_pcrv_on_srf_bnd(struct ks_curve *pcrv, struct ks_surface *srf);

/* Imprints the uv curve pcrv (copied) on a face that lives in its own
 * parameter plane: each new edge's 3-D curve is its uv piece with a third
 * coordinate 0.  *status as above; 1 also for missing input. */
KS_API KS_TEDL *ks_pcrv_to_2Dtedls(ks_face *face, struct ks_curve *pcrv, double tol,
                                   int *status);

/* Imprints a uv curve, a 3-D curve or both (copied; both given, they share
 * one parametrisation).  Null with *status 0 for a uv curve alone that
 * runs along the domain edge; null with *status 1 when nothing could be
 * imprinted (missing input, a failed mapping or projection, refused
 * memory).  mode is the keep-3-D switch of the projection of a lone 3-D
 * curve: non-zero keeps the 3-D pieces, 0 replaces them by the images of
 * their uv pieces. */
KS_API KS_TEDL *ks_pcrv_or_crv_to_tedls(ks_face *face, struct ks_curve *pcrv,
                                        struct ks_curve *crv, double tol, int mode, int *status);

/* Imprints each spline of the 3-D curve crv separately after projecting it
 * onto the face's surface (mode as above).  A failed projection gives null
 * with its status. */
KS_API KS_TEDL *ks_tedls_from_splines_of_crv(ks_face *face, struct ks_curve *crv, double tol,
                                             int mode, int *status);

/* Imprints the 3-D curve on every face of the shell and appends the pieces,
 * face by face, to the ring at *ring.  1 when some face reported a failure
 * (or for a null curve, shell or ring address, or a broken face ring), else
 * 0. */
KS_API int ks_tedls_on_sh(struct ks_curve *crv, ks_shell *shell, double tol, KS_TEDL **ring);

/* The parts of the 3-D curve that lie on the shell, joined end to end where
 * they meet within tol, as a new curve list at *crvs (left null when no
 * part was found).  -1 when *crvs is not null on entry (or crvs is null);
 * else the answer of ks_tedls_on_sh, or 1 when memory is refused (nothing
 * then left over). */
KS_API int ks_crv_on_sh(struct ks_curve *crv, ks_shell *shell, double tol,
                        struct ks_crvs_list **crvs);

/* Moves the start (end 0) or end (end non-zero) point of crv onto P when it
 * lies at least tol from it: the end's knot is clamped and its control
 * point becomes P.  1 when moved, 0 when already close enough; -1, with
 * nothing changed, for a null curve or P, a non-finite P or tol, or when
 * the clamping is refused (memory). */
KS_API int ks_crv_mod_soe(struct ks_curve *crv, int end, double tol, const double *P);

KS_END_DECLS

#endif
