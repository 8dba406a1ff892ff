/* Builders of the intersection points (ks_xssd) of the surface/surface
 * pipeline: at a transversal crossing of a bispan edge with the other
 * surface, and at poles; and the refinement of a guessed intersection point
 * onto both surfaces.
 *
 * Start/end codes s_e_i set here, read along the point's direction dV:
 * -1 where the curve enters the bispan pair across the cut edge (a start),
 * 1 where it leaves it (an end), 2 and -2 at a pole, 3 at a
 * corner or where the edge direction vanishes, 4 tangential or not on an
 * edge.  Every builder sets udir, vdir, pc_on_s, lhs, rhs, ss_tan and m_seg
 * to 0; new records form a ring. */
#ifndef KS_SURFACE_INTERSECT_DATA_POINT_BUILDERS_H
#define KS_SURFACE_INTERSECT_DATA_POINT_BUILDERS_H

#include "core/api.h"
#include "object/intersection/curve_intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* From uv points uvA on A and uvB on B and their 3-D points PA, PB, the
 * point of the intersection of A and B nearest to the midpoint of PA and PB
 * by the surface/surface Newton iteration (tolerance KS_tol_dist / 100, each
 * surface over its whole domain).  Returns the iteration count, with the
 * new uv points, both surfaces' points there and *dist, the distance of the
 * refined point on A from the midpoint; 0 (outputs untouched) when the
 * iteration fails. */
KS_API int ks_uvuv_to_ss_it(struct ks_surface *A, struct ks_surface *B, const double *uvA,
                            const double *uvB, const double *PA, const double *PB, double *uvA_out,
                            double *uvB_out, double *PA_out, double *PB_out, double *dist);

/* One data point (a ring of one) at a transversal intersection point: uvA in
 * the bispan of nodeA, uvB in that of nodeB; onA 1 when the crossing lies on
 * an edge (side) of A's bispan, 0 on an edge of B's, -1 on no edge (side and
 * crossing then ignored, s_e_i 4).  Null without error when the surfaces are
 * tangent there or a partial derivative degenerates; null with *err set
 * when an evaluation, a uv direction or the allocation fails. */
KS_API ks_xssd *ks_bld_xssd_exbi(struct ks_surface *A, struct ks_surface *B,
                                 struct ks_snode *nodeA, struct ks_snode *nodeB, int onA, int side,
                                 const ks_csxd_eps *crossing, const double *uvA, const double *uvB,
                                 ks_spAspB *pair, int V_id, int *err);

/* The start/end code of a crossing of the cut edge (side of the bispan of
 * nodeA when onA, else of nodeB) with the other surface: 3 at an end of the
 * edge or where its direction vanishes, -1 where the curve enters the
 * bispan (a start), 1 where it leaves it (an end), 4 tangential. */
KS_API int ks_xss_set_sei_exbi(struct ks_surface *A, struct ks_surface *B, struct ks_snode *nodeA,
                               struct ks_snode *nodeB, int onA, int side,
                               const ks_csxd_eps *crossing);

/* The ring of data points at a point that is a pole of A on side sideA and
 * of B on side sideB; null when the branch analysis finds no branch or
 * fails, with *err set when an allocation is refused. */
KS_API ks_xssd *ks_bld_xssd_singAB(struct ks_surface *A, struct ks_surface *B, int sideA, int sideB,
                                   ks_spAspB *pair, int V_id, int *err);

/* The ring of data points of the branches leaving a pole of one surface:
 * which 1: A is singular on side and uv is the point on B in the bispan of
 * node; which 0: B is singular and uv lies on A.  Null when there is no
 * branch, with *err set when an evaluation or allocation fails. */
KS_API ks_xssd *ks_bld_xssd_sing1(int which, struct ks_surface *A, struct ks_surface *B,
                                  struct ks_snode *node, int side, const double *uv,
                                  ks_spAspB *pair, int V_id, int *err);

KS_END_DECLS

#endif
