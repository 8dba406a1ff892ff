/* Handing the common normals of a surface pair to the pairs of touching
 * bispans that contain them.
 *
 * A common normal of length zero is a point where the two surfaces touch:
 * an isolated touching point becomes a reference point of the result, a
 * tangential crossing of intersection branches becomes a reference point and
 * four start/end intersection points for tracing.  Every common normal is
 * then copied into each bispan pair holding it: a point on a shared bispan
 * side or corner goes to all bispans around it, a point on a collapsed side
 * (a pole) to every bispan along that side, each copy carrying its pair's
 * own uv. */
#ifndef KS_SURFACE_INTERSECT_COMMON_NORMAL_DISTRIBUTION_H
#define KS_SURFACE_INTERSECT_COMMON_NORMAL_DISTRIBUTION_H

#include "core/api.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* Finds the common normals of every touching pair of leaf bispans of
 * hspsp's two trees and distributes them (ks_xss_dstrb_cnl), creating the
 * common-normal header first when absent; the duplicate tolerance is the
 * larger of KS_tol_dist and hspsp->eps.  unused is accepted and ignored;
 * each new common normal takes ++*vid.  The abort poll runs once per leaf of
 * treeA: when it fires, *err is -1 and its answer is returned (pairs handled
 * so far keep their copies).  0 when every pair was handled; 0 with *err
 * set when a finder, the header or the distribution fails (*err 1 for a
 * refused allocation or a null argument). */
KS_API int ks_xss_dstrb_cnorm(ks_Hspsp *hspsp, KS_XSS_HEADER *hsegs, double unused, int *vid,
                              int *err);

/* Classifies and distributes each record of list, the common normals found
 * for the bispan pair spAspB (the ring stays the caller's).  A record that
 * duplicates one the pair holds (ks_q_cnorm_dup with tol) is skipped.  A
 * touching record (|dist| <= KS_tol_dist) with no branch direction adds a
 * reference point to hsegs (type 1 when the normals agree, else -1); one
 * with one or two branch directions and |dist| < 0.1 KS_tol_dist adds the
 * reference point and four intersection points (directions +d1, -d1 with
 * s_e_i 2, +d2, -d2 with s_e_i -2; the ring reads +d1, -d2, +d2, -d1) at the
 * end of hspsp's ring of undistributed points.  Every record not skipped is
 * then copied into each bispan pair holding it.  On a failure (*err set: 1
 * for a refused allocation, a failed evaluation or direction, or a null
 * argument) the record at hand leaves nothing behind and the call ends;
 * records handled before it keep what they made. */
KS_API void ks_xss_dstrb_cnl(ks_cnormd *list, ks_spAspB *spAspB, ks_Hspsp *hspsp,
                             KS_XSS_HEADER *hsegs, double tol, int *err);

/* 1 when cnormd duplicates a record of the ring: their A uv boxes overlap
 * within KS_tol_knot, or their B uv boxes do, or both |Va - Va'| <= tol and
 * |Vb - Vb'| <= tol; else 0 (0 for a null ring).  A record without a uv box
 * counts as the single point pVa (pVb). */
KS_API int ks_q_cnorm_dup(const ks_cnormd *cnormd, const ks_cnormd *ring, double tol);

/* Where the uv boxes of cnormd lie against the bispans of nodeA (of srfA)
 * and nodeB (of srfB), with tol = KS_tol_knot: a box is outside its bispan
 * when its max u < u0 - tol, its min u > u1 + tol, its max v < v0 - tol or
 * its min v > v1 + tol.  0 when both are outside, 1 when only B's is, 2 when
 * only A's is, 4 when each box lies strictly inside its bispan (every side
 * more than tol inside), else 3.  A missing box counts as its point. */
KS_API int ks_q_cnorm_nodes_overlap(const ks_cnormd *cnormd, const struct ks_snode *nodeA,
                                    const struct ks_snode *nodeB);

KS_END_DECLS

#endif
