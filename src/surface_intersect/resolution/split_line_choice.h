/* Where to split a pair of bispan pieces whose intersection points cannot be
 * joined into segments directly: which piece, along which iso-line and at
 * which parameter.
 *
 * The choice prefers, in turn: a separated common normal inside both pieces
 * around which a closed intersection loop may lie; a point found inside a
 * pair that holds no point at all; the largest gap between the parameters
 * of the pair's points (intersection points, common normals on the
 * intersection, inactive points), weighted towards balanced halves.  It
 * never splits within a small distance of any such point, prefers the
 * non-planar piece and alternates directions on successive splits.
 *
 * A piece's domain is that of its patch bez, [u0, u1] x [v0, v1] from the
 * patch's first and last knot node.  Sides: 0 piece A, 1 piece B; directions:
 * 0 u, 1 v.  Rings of points are walked once around; a walk also stops at a
 * null link or at a loop that does not come back to its head.  Nothing here
 * allocates, except that asking a surface for its analytic type may attach
 * its property record to it. */
#ifndef KS_SURFACE_INTERSECT_SPLIT_LINE_CHOICE_H
#define KS_SURFACE_INTERSECT_SPLIT_LINE_CHOICE_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/resolution/resolution_pieces.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The split of the pieces pieceA (of srfA) and pieceB (of srfB) of the span
 * pair spAspB, whose intersection points are the ring *xssds:
 *  2  split *side (0 A, 1 B) in direction *dir (0 u, 1 v) at *value, the
 *     parameter of a separated common normal around which an intersection
 *     loop may lie (ks_get_cnorm_spsp_interior, weight above 0.001);
 *  1  split *side in direction *dir at *value, found otherwise: at a point
 *     that an interior search finds in a pair without any point (unless both
 *     surfaces are analytic), else by the better of the two pieces' own
 *     candidates (a planar piece yields to a curved one with a positive
 *     score; equal scores split B);
 *  0  no split: both candidates score 0, or a failure.
 * *err is set to 0 first; a failure of the parameter direction at a found
 * intersection point leaves its code in *err (answer 0); a null piece, a
 * piece without a patch of a finite domain of positive extent in u and v,
 * null outputs, or a ring (*xssds or a ring of spAspB) that does not lead
 * back to its head give 0 with *err 1.  A value that is not finite is never
 * answered.  The patches' cursors move; err may be null. */
KS_API int ks_xss_spsp_split(ks_xss_piece *pieceA, ks_xss_piece *pieceB, ks_xss_spAspB *spAspB,
                             ks_xssd **xssds, int *side, int *dir, double *value, int *err);

/* The common normal of spAspB best suited for a split of the pair of
 * patches patchA and patchB (the pieces' patches): a separated one
 * (|dist| >= KS_tol_dist) inside both domains widened by KS_tol_knot, with
 * a positive weight (higher towards the middle of a piece, across an edge
 * it lies on, and only for a piece that may be split: either when both or
 * neither is planar, else the curved one), whose split value passes
 * ks_q_uv_split_ok, and around which the two surfaces' second-order shapes
 * allow a closed intersection loop.  The largest weight wins, the first on
 * ties.  *side, *dir and *weight (in (0, 1]) are set for it; null with
 * *side = *dir = -1 and *weight = 0 when there is none, for a null spAspB or
 * patch, or patches that are not 3-D.  Output addresses must not be null
 * (null answers null).  The patches' cursors move. */
KS_API ks_cnormd *ks_get_cnorm_spsp_interior(ks_xss_spAspB *spAspB, ks_xssd *xssds,
                                             struct ks_surface *patchA,
                                             struct ks_surface *patchB, int *side, int *dir,
                                             double *weight);

/* 1 when x may serve as split value of side (0 A, 1 B) in direction dir (0
 * u, 1 v); 0 when it lies within c (inclusive) of that parameter of a point
 * of the ring xssds, of a common normal of spAspB with |dist| <
 * KS_tol_dist, or of an inactive point of spAspB, where
 * c = max(10 KS_tol_knot, 1e-4 times the length of that side's patch domain
 * in dir).  0 also for a non-finite x, a side or dir outside 0 .. 1, or a
 * null patch of that side or one without a finite domain.  A null ring or
 * spAspB holds nothing. */
KS_API int ks_q_uv_split_ok(int side, int dir, double x, const ks_xss_spAspB *spAspB,
                            const ks_xssd *xssds, const struct ks_surface *pieceA_patch,
                            const struct ks_surface *pieceB_patch);

KS_END_DECLS

#endif
