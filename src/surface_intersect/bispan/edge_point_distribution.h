/* Handing the crossings of bispan edges with the other surface's bispans to
 * the bispan pairs as start and end points for tracing.
 *
 * Each leaf bispan's four edge curves were intersected with every touching
 * leaf bispan of the other surface; the crossings (ks_csxd_eps) wait on the
 * leaf's touching links.  An ordinary transversal crossing becomes a start
 * or end intersection point in the bispan pair on each side of the cut
 * edge.  A crossing at a bispan corner, on a side of the other bispan, or
 * where the edge grazes the other surface is first recorded as an inactive
 * point in every bispan pair that holds it, so that it yields one set of
 * intersection points with one V_id instead of one per pair.  Crossings at a
 * touching common normal are left alone; crossings at a pole go to the pole
 * builders.
 *
 * Crossing types: 1 a corner of the cut bispan on a corner of the other; 2 a
 * corner on a side of the other, or a corner of the other on the edge; 3 a
 * corner inside the other bispan; 4 the edge crossing a side of the other;
 * 5 tangential (the edge runs along the other surface); 0 ordinary. */
#ifndef KS_SURFACE_INTERSECT_EDGE_POINT_DISTRIBUTION_H
#define KS_SURFACE_INTERSECT_EDGE_POINT_DISTRIBUTION_H

#include "core/api.h"
#include "object/intersection/curve_intersection_records.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_ply;
struct ks_biply;

/* One crossing while it is handled. */
typedef struct ks_exbidat {
    int onA;                    /* 1 when the cut edge belongs to srfA, 0 to srfB */
    struct ks_xss_tnode *leaf;  /* the leaf whose edge is cut */
    struct ks_xss_ovref *ovref; /* its touching link to the other surface's leaf */
    int side;                   /* side code of the cut edge */
    ks_csxd_eps *csxd;          /* the crossing */
    int type;                   /* crossing type */
} ks_exbidat;

/* Four passes over the crossings of hspsp's leaves, in this order:
 * inactive points from A's edges, then from B's edges (types 1 to 5 in turn
 * per side), then intersection points from A's edges, then from B's.  New
 * points take ++*vid.  Each pass is preceded by the abort poll: when it
 * fires, *err is -1 and its answer is returned (earlier passes keep what
 * they made).  0; 0 with *err set when a step fails (1 for a refused
 * allocation or a null argument; the failing crossing leaves nothing
 * behind). */
KS_API int ks_xss_dstrb_exbi(ks_Hspsp *hspsp, int *vid, int *err);

/* The type of a crossing from its flags at_t_knot, at_u_knot, at_v_knot and
 * parallel; without any of these it is 5 when the edge's unit tangent (from
 * the edge span's Bezier form) and the other bispan's unit normal (from its
 * Bezier patch) at the crossing have |T . N| < 1e-4, else 0.  0 for a null
 * crossing. */
KS_API int ks_xss_get_exbi_type(const ks_csxd_eps *csxd, struct ks_ply *edge,
                                struct ks_biply *patch);

/* Fills d with the arguments in order; returns type. */
KS_API int ks_set_exbidat(ks_exbidat *d, int onA, struct ks_xss_tnode *leaf,
                          struct ks_xss_ovref *ovref, int side, ks_csxd_eps *csxd, int type);

/* The bispan pairs holding the crossing of d: entry 0 is the cut bispan and
 * the other bispan, entry 1 (when the cut bispan has a neighbour across the
 * cut side) that neighbour with the same other bispan.  nodesA, nodesB and
 * sides take up to two entries, uvA and uvB two uv points each (4 doubles).
 * On the cut surface the uv is the side's point at the crossing's edge
 * parameter (the neighbour's facing side for entry 1); on the other it is
 * the crossing's uv.  Va and Vb receive the points on A and on B (the
 * crossing's curve point on the cut surface).  sides[e] is the cut side of
 * entry e's cut bispan.  Returns the number of entries, 0 for a null
 * argument. */
KS_API int ks_xss_exbi_get_uv(ks_Hspsp *hspsp, const ks_exbidat *d, struct ks_snode **nodesA,
                              struct ks_snode **nodesB, double *uvA, double *uvB, double *Va,
                              double *Vb, int *sides);

/* Among the touching records of ring (|dist| < KS_tol_dist), the one whose
 * midpoint of Va and Vb lies nearest to the midpoint of the crossing's curve
 * and surface points, its distance in *dist; null (*dist untouched) for an
 * empty ring or none touching.  Ties keep the first. */
KS_API ks_cnormd *ks_find_near_cnorm_to_csxd(ks_cnormd *ring, const ks_csxd_eps *csxd,
                                             double *dist);

/* The same over every record of a ring of intersection points, by V. */
KS_API ks_xssd *ks_find_near_xssd_to_csxd(ks_xssd *ring, const ks_csxd_eps *csxd, double *dist);

/* The same over the inactive points of type 1 .. max_type, by the midpoint
 * of Va and Vb, against the crossing of d. */
KS_API ks_xss_inact *ks_find_near_inact_to_exbi(ks_xss_inact *ring, int max_type,
                                                const ks_exbidat *d, double *dist);

/* 1 when the cut side of d lies on its surface's domain boundary. */
KS_API int ks_q_exbi_on_bound(ks_Hspsp *hspsp, const ks_exbidat *d);

/* sei turned from -1 into -2 and from 1 into 2 when side of the cut bispan
 * (nodeA of A when onA, else nodeB of B) lies on its surface's domain
 * boundary; any other code, or a side inside the domain, unchanged. */
KS_API int ks_xss_upd_sei_exbi_bnd(struct ks_surface *A, struct ks_surface *B,
                                   struct ks_snode *nodeA, struct ks_snode *nodeB, int onA,
                                   int side, int sei);

/* 1 when the ring (may be null) holds a record with V_id vid. */
KS_API int ks_q_Vid_in_xssdl(ks_xssd *ring, int vid);

/* Moves the records with V_id vid from *ring into *out (set null first),
 * keeping their order; with all 0 only the first one.  Returns the number
 * moved. */
KS_API int ks_extract_xssds_Vid(int vid, int all, ks_xssd **ring, ks_xssd **out);

/* Splices ring at the end of the pair's ring of intersection points, or
 * makes it that ring. */
KS_API void ks_xssd_add_to_spAspB(ks_spAspB *pair, ks_xssd *ring);

KS_END_DECLS

#endif
