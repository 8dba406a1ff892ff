/* Intersection segments of two offset surfaces, for rolling-ball fillets.
 *
 * A ball of radius r touching two surfaces has its centre on the
 * intersection of the surfaces offset by r.  The general pipeline is run on
 * the two offsets of a fillet header as far as the point segments; each
 * point segment becomes a ring of offset/offset segments whose data points
 * carry, besides the centre, the contact point and the contact direction
 * on each base surface.  An offset shares its parametrisation with its base
 * surface, so one uv point serves both.
 *
 * Rings are circular and doubly linked; a record alone points to itself and
 * a ring is held by a pointer to one member, its head.  A segment owns its
 * data-point ring, its five splines and its surface. */
#ifndef KS_FILLET_OFFSET_SEGMENTS_H
#define KS_FILLET_OFFSET_SEGMENTS_H

#include "core/api.h"
#include "fillet/constant_distance/fillet_header.h"
#include "surface_intersect/records/intersection_records.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;
struct ks_snode;

/* What an offset/offset data point knows of one of the two surfaces. */
typedef struct ks_xood_side {
    struct ks_snode *node; /* node starting the bispan holding the point */
    double pV[2];          /* (u, v) on the offset and the base surface */
    double dpV[2];         /* parameter-space direction */
    double P[3];           /* base surface point at pV: the contact point */
    double T[3];           /* unit dpV[0] Su + dpV[1] Sv of the base surface; zero
                              when shorter than KS_tol_mach10 */
    int sing;
    int udir, vdir;
    int pc_on_s;
    int lhs, rhs;
} ks_xood_side;

/* An offset/offset intersection data point; a ring member. */
typedef struct ks_xood {
    struct ks_xood *next, *prev;
    void *data;    /* the caller's */
    int V_id;
    int ss_tan;
    int s_e_i;
    double V[3];   /* the point on both offsets: the ball's centre */
    double dV[3];  /* unit direction of the intersection curve */
    int m_seg;     /* 0 when built */
    ks_xood_side a, b;
} ks_xood;

/* An offset/offset intersection segment; a ring member.  It owns its ring
 * of data points xood0 .. xoodn, the splines and the surface. */
typedef struct ks_xoo_seg {
    struct ks_xoo_seg *next, *prev;
    ks_xood *xood0, *xoodn;      /* first and last data point of its ring */
    int lhsA, rhsA, lhsB, rhsB;  /* side codes of the point segment */
    int use0, use1;              /* the fillet's; 0 when built */
    struct ks_spline *bs[5];     /* the fillet's rails and section data; null when built */
    struct ks_surface *srf;      /* the fillet surface of the segment; null when built */
} ks_xoo_seg;

/* Runs the pipeline (trees, edge/bispan points, distribution of common
 * normals and edge points, resolution into point segments; no fitting) on
 * the offset surfaces of fil with eps = max(KS_tol_dist, fil->eps) and
 * ftol = fil->ftol, and appends one ring of segments per point segment at
 * the end of fil->segs.  spsp and segs are the caller's records (need not
 * be created objects): they are initialised here first (surfaces, eps,
 * ftol, every ring, tree and cache null; segs' class id is left alone) and
 * keep the pipeline's data, which the caller frees with
 * ks_db_Hspsp_contents and ks_db_Hsegs_contents, failures included.
 * vcount is the vertex-id counter of the stages.
 *
 * Offsets that cannot meet within eps: nothing is added, *err untouched.
 * A failure leaves fil->segs as it was and *err set: that of the stage
 * that failed, 1 for refused memory while building the segments, for a
 * null argument or surface, or a tolerance that is not finite (the records
 * are initialised whenever given).  Nothing goes to the error hook. */
KS_API void ks_xoo_segs(ks_fil_header *fil, int *vcount, ks_Hspsp *spsp, KS_XSS_HEADER *segs,
                        int *err);

/* A new ring of segments over copies of the data points of the point
 * segment pseg (its whole ring from xssd0), with contact points on the base
 * surfaces srfA and srfB, cut into one segment per stretch between sharp
 * turns: where a run's end point is followed by the start point of the next
 * run at the same vertex and the curve direction, or the contact direction
 * on either surface, turns by more than 0.5 degrees.  Every segment has the
 * point segment's side codes.  Null for a segment without points, a null
 * argument, or when memory is refused (nothing is then left); the point
 * segment itself stays as it was. */
KS_API ks_xoo_seg *ks_pseg_to_oseg(struct ks_surface *srfA, struct ks_surface *srfB,
                                   ks_xss_ptseg *pseg);

/* A new data point (a ring of one) filled by ks_copy_xd_to_od; null for a
 * null xd or when the allocation is refused. */
KS_API ks_xood *ks_xssd_to_xood(struct ks_surface *srfA, struct ks_surface *srfB, ks_xssd *xd,
                                void *data);

/* Fills od from xd as a ring of one: V_id, ss_tan, s_e_i, V, dV and per side
 * node, pV, dpV and the six ints are copied, m_seg is 0, data as given, and
 * per side P and T come from the base surface (srfA, srfB) evaluated with
 * first partials at pV.  A side whose surface is null or cannot be evaluated
 * gets zero P and T.  Nothing for a null xd or od. */
KS_API void ks_copy_xd_to_od(struct ks_surface *srfA, struct ks_surface *srfB, ks_xssd *xd,
                             ks_xood *od, void *data);

/* Splices the ring od belongs to at the end of the ring *ring (before its
 * head); an empty ring becomes od.  Nothing for a null address or od. */
KS_API void ks_xood_insert(ks_xood **ring, ks_xood *od);

/* A new segment over the data-point ring xood0 .. xoodn with the side codes
 * and the five splines (taken over), the spare ints 0 and the surface null,
 * linked before `before` (at the end of its ring) or a ring of its own.
 * Null when memory is refused; the ring and splines stay the caller's. */
KS_API ks_xoo_seg *ks_bld_xoo_seg(ks_xoo_seg *before, ks_xood *xood0, ks_xood *xoodn, int lhsA,
                                  int rhsA, int lhsB, int rhsB, struct ks_spline *bs0,
                                  struct ks_spline *bs1, struct ks_spline *bs2,
                                  struct ks_spline *bs3, struct ks_spline *bs4);

/* Unlinks the segment from its ring (its neighbours are joined), frees its
 * data-point ring, splines and surface and the record, and nulls *seg.  The
 * rest of the ring must be held through another member.  Nothing for a
 * null address or segment. */
KS_API void ks_db_xoo_seg(ks_xoo_seg **seg);

/* ks_db_xoo_seg on every segment of the ring; nulls the head.  Nothing for
 * a null address. */
KS_API void ks_db_xoo_segl(ks_xoo_seg **ring);

/* Frees every data point of the ring and nulls the head.  Nothing for a
 * null address or an empty ring. */
KS_API void ks_db_xoodl(ks_xood **ring);

KS_END_DECLS

#endif
