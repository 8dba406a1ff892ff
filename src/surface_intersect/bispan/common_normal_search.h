/* Common normals of one bispan pair of two general surfaces: pairs of points
 * (one on each bispan's patch) whose normals are parallel and whose joining
 * segment runs along them.  Tangential touching points and closed loops
 * inside a bispan pair show up only here, not among the edge crossings, so
 * the search iterates from three kinds of seeds: the crossings of A's bispan
 * edges with B's bispan, those of B's edges with A's bispan, and start pairs
 * inside the patches (the two domain middles, and, where one patch is
 * planar, the feet of the other patch's extreme interior control points). */
#ifndef KS_SURFACE_INTERSECT_COMMON_NORMAL_SEARCH_H
#define KS_SURFACE_INTERSECT_COMMON_NORMAL_SEARCH_H

#include "core/api.h"
#include "object/surface/surface_record.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_biply;

/* The number of common normals found for the bispan pair spAspB of hspsp
 * (the bispans of spAspB->owner->nodeA on srfA and of spAspB->nodeB on
 * srfB), handed out through *list as a new ring (null when none) that the
 * caller frees with ks_db_cnorml.  Each new record takes ++*vid.
 *
 * The leaves of both trees are looked up by their corner nodes; a pair whose
 * leaves are not in the trees or carry no patch record holds nothing (0,
 * *err untouched), and so does a pair whose patches cannot hold a common
 * normal (ks_xss_q_cnorm 0).  Seeds come from the edge crossings kept on the
 * touching links (an edge owned by the neighbouring leaf is read through the
 * neighbour's link) and from ks_cnor_start_uv; each runs through
 * ks_find_cnorm_guess on the two Bezier patches.
 *
 * On a failure (a patch tree or form that cannot be built, a refused
 * allocation, a null argument: *err non-zero, 1 when set here) the records
 * found so far are freed, *list is null and the answer is 0. */
KS_API int ks_find_cnorm(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid, int *err);

/* Iterates (ks_cnor_srf_it) from the seed uvA on srfA and uvB on srfB (two
 * doubles each, not changed) and checks the result: both unit normals
 * regular, |NA . NB| >= c and, unless the feet lie within 0.01 KS_tol_dist
 * of each other, |(PA - PB) . NA| >= c |PA - PB|, with
 * c = 1 - 0.01 KS_tol_machsqrt (antiparallel normals count as parallel).  A
 * common normal not yet in *list (ks_q_cnorm_dup with KS_tol_dist) is
 * appended at the end of the ring (made its head when empty) with
 * V_id = ++*vid, the feet, their normals, the converged and the seed
 * parameters, no uv boxes, dist (Vb - Va) . Na and samedir.
 *
 * 1 when a record was appended; 0 when the iteration gives nothing new or
 * the seed is not finite; -1 when the record cannot be allocated or an
 * argument is null (*list and *vid then unchanged). */
KS_API int ks_find_cnorm_guess(ks_surface *srfA, ks_surface *srfB, const double *uvA,
                               const double *uvB, ks_cnormd **list, int *vid);

/* Start pairs inside two patches, written to the four parallel arrays (u and
 * v on srfA, u and v on srfB) from index 0; the number written is returned.
 * Entry 0 is the pair of domain middles.  When one surface is planar
 * (ks_get_srf_type 1 or 21; srfA when both are) and the other, S, is not
 * only that: every interior control point Q of S's net (indices 1 .. mu - 1
 * and 1 .. mv - 1, mu and mv S's degrees) whose signed distance from the
 * plane (at the planar surface's middle) is a minimum or a maximum against
 * its four net neighbours within 0.01 KS_tol_dist gives one more pair: the
 * parameter on S where the line from Q along the plane normal meets S
 * (dropped when that iteration fails) and the plane parameter of Q's
 * projection (the plane's middle when it falls outside the plane's domain).
 *
 * Each array must hold (mu - 1)(mv - 1) + 1 entries of the non-planar
 * surface (of srfB when both are planar); 1 entry when neither is planar.
 * 0 with *err 1 for a null argument or a surface without a domain; 0 with
 * *err set when the plane inversion fails. */
KS_API int ks_cnor_start_uv(ks_surface *srfA, ks_surface *srfB, double *uA, double *vA,
                            double *uB, double *vB, int *err);

/* 1 when the two patch records may hold a common normal, judged from the
 * root cakes of their sub-patch trees (ks_tree_biply): unit axis normals nA,
 * nB and spreads (bend) eA, eB give 1 when
 * (nA . nB)^2 + 2 (eA + eB) >= 1, else 0.  -1 with *err set (1 when the
 * tree routine left it clear) when a tree cannot be built or a record is
 * null. */
KS_API int ks_xss_q_cnorm(struct ks_biply *bspA, struct ks_biply *bspB, int *err);

KS_END_DECLS

#endif
