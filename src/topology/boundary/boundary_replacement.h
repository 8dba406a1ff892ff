/* Boundaries made from curves: a 3-D curve lying on a face's surface, or a
 * 3-D curve with its uv curve, becomes a loop of trimming edges; such a loop
 * replaces a face's outer loop or is added as a hole; a face is made from a
 * surface and uv curves; and a face's outer loop is reset to the surface's
 * natural boundary.  A planar face whose outer loop changes has its plane
 * rebuilt to the new loop's box.  None of these routines reports to the
 * error hook; errors of the routines they call come back in err. */
#ifndef KS_TOPOLOGY_BOUNDARY_REPLACEMENT_H
#define KS_TOPOLOGY_BOUNDARY_REPLACEMENT_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* The loops of trimming edges made from the 3-D curve crv lying on the
 * face's surface, one tedge per spline: the copied spline as 3-D curve, its
 * uv fit (tolerance tol, pedge tolerance pb_tol) as pedge; revedge 0, gcon
 * -1, no twin, e_tol tol, pe_tol pb_tol when the pedge was approximated
 * else 0.  A joined curve gives one loop with every tedge prepared (mono
 * 1), btype -2 when its uv ends meet (closed curve, ends within a quarter of
 * the surface's ranges; they are then made to meet), else -1.  A curve whose
 * splines are not joined gives a ring of one-tedge loops, btype -1, not
 * prepared (the result is the first).  The loops have owner face and are not
 * linked into it.  Null for null input, or on failure (nothing left over;
 * *err holds the error when there was one, else it stays as it was). */
KS_API ks_boundary *ks_bnd_bseg_cof(struct ks_curve *crv, ks_face *face, double tol,
                                    double pb_tol, int *err);

/* A prepared loop (btype 0, owner face, not linked) of tedges made by
 * cutting copies of crv3d and of its uv curve uvcrv (same parametrisation)
 * at the ends of crv3d's splines; e_tol and pe_tol as given.  *failed is
 * cleared; null without it for null input, a curve without splines or with
 * splines not joined; null with *failed 1 when the loop cannot be built or
 * prepared (nothing left over). */
KS_API ks_boundary *ks_bnd_crv_pcrv(ks_face *face, struct ks_curve *crv3d,
                                    struct ks_curve *uvcrv, double e_tol, double pe_tol,
                                    int *failed);

/* Replaces the face's outer loop by the loop made from crv
 * (ks_bnd_bseg_cof).  0 done (also for a null argument); 1 the outer loop
 * has a neighbour, no loop could be built, the curve gave several loops or
 * the loop's orientation cannot be found; 2 the loop runs clockwise.  On a
 * non-zero answer the face is unchanged and nothing is left over. */
KS_API int ks_face_ob_new_cof(struct ks_curve *crv, ks_face *face, double tol, double pb_tol,
                              int *err);

/* Adds the loop made from crv as a hole, at the end of the face's holes.
 * 0 done (also for a null argument); 1 no loop could be built, or the curve
 * gave several loops; 2 the loop is not clockwise (or its orientation
 * cannot be found); 3 the face has no outer loop.  On a non-zero answer the
 * face is unchanged and nothing is left over. */
KS_API int ks_face_ib_new_cof(struct ks_curve *crv, ks_face *face, double tol, double pb_tol,
                              int *err);

/* Makes bnd (a loop not linked into any face) the face's outer loop in the
 * old one's place; the old one is deleted.  0 done (also for a null
 * argument); 1 the outer loop has a neighbour, bnd's orientation cannot be
 * found, or bnd is one of a ring of several loops; 2 bnd runs clockwise.
 * On a non-zero answer nothing changes and bnd stays the caller's. */
KS_API int ks_face_ob_bseg(ks_face *face, ks_boundary *bnd);

/* Adds bnd (a loop not linked into any face) as the face's last hole.
 * 0 done; 1 the orientation cannot be found, or bnd is one of a ring of
 * several loops; 2 bnd runs counter-clockwise; 3 a null argument or no
 * outer loop.  On a non-zero answer nothing changes and bnd stays the
 * caller's. */
KS_API int ks_face_ib_bseg(ks_face *face, ks_boundary *bnd);

/* Replaces the face's outer loop by the surface's natural boundary.  *flag
 * 0 done; 1 the face has no outer loop, it is not the face's, or the
 * natural boundary cannot be built (memory refused); 2 the outer loop has a
 * neighbour.  flag may be null. */
KS_API void ks_face_ob_del(ks_face *face, int *flag);

/* A new face on srf (which the face takes over) bounded by the uv curves:
 * uvcrvs[0] the outer loop, the others holes; a curve running the wrong way
 * is reversed.  *status 0, or the last trouble met: 1 a curve's 3-D image
 * could not be made (an open curve), 2 the outer loop could not be built, 4
 * a hole could not be built, 3 a loop could not be placed.  subtrim
 * non-zero then shrinks the surface to the outer loop.  Null only for a
 * null srf or array, or when the face cannot be made. */
KS_API ks_face *ks_face_crv_uv_arr_t(struct ks_surface *srf, int n, struct ks_curve **uvcrvs,
                                     double tol, double pe_tol, int subtrim, int *status);

KS_END_DECLS

#endif
