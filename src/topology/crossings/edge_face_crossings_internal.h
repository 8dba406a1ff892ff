/* Steps of the trimming edge against face shared by its general path, its
 * boundary pass and its straight-edge path.  Every step works on a ring of
 * crossing points in rising edge parameter; a step that fails sets *err
 * non-zero and leaves the ring for the caller to free. */
#ifndef KS_TOPOLOGY_EDGE_FACE_CROSSINGS_INTERNAL_H
#define KS_TOPOLOGY_EDGE_FACE_CROSSINGS_INTERNAL_H

#include "topology/crossings/face_edge_records.h"
#include "object/intersection/curve_intersection_records.h"
#include "object/topology/topology_records.h"

/* Marker of a coordinate or parameter still to be computed, and of a
 * tangency code still to be computed. */
#define KS_EFX_TBD 1e11
#define KS_EFX_TAN_TBD 11111

/* The domain [r[0], r[1]] of a curve's spline ring; 0, -1 without one. */
int ks_efx_crv_range(const struct ks_curve *crv, double r[2]);
/* The domain of a surface (u0, v0, u1, v1); 0, -1 without one. */
int ks_efx_srf_range(struct ks_surface *srf, double r[4]);
/* The surface of the face holding te, or null. */
struct ks_surface *ks_efx_own_srf(const ks_tedge *te);

/* Each record of hdr's ring becomes one crossing point with one hit on face,
 * appended to *ring in ring order (code -999, parameters still to compute).
 * 0, or -1 with *err set when memory is refused (*ring keeps what was
 * appended). */
int ks_efx_convert(const KS_XCS_HEADER *hdr, ks_face *face, ks_tefxdp **ring, int *err);

/* Refinement of each point onto the edge and the face's surface (skipped
 * for an exact 3-D curve), then its parameters on the edge's own and twin
 * faces and the tangency codes of face with them; bte cleared. */
int ks_efx_refine(ks_tedge *te, ks_face *face, ks_tefxdp *ring, int *err);

/* Snapping onto the edge curve's ends and onto boundary vertices, then the
 * first reduction of consecutive points at one place. */
void ks_efx_snap(ks_tedge *te, ks_face *face, ks_tefxdp **ring);

/* Merging of coincident points, then of coincident hits within a point. */
void ks_efx_merge(ks_tefxdp **ring);

/* Classification of every hit against the face's trimming with tol; sets
 * each point's code to the largest (classification code - 4) of its hits. */
void ks_efx_classify(ks_face *face, ks_tefxdp **ring, double tol);

/* Frees every point whose code is below -5. */
void ks_efx_drop_outside(ks_tefxdp **ring);

/* Unlinks p from *ring (the head moves on when p is the head, the ring
 * becomes null when p was alone) and frees it. */
void ks_efx_free_point(ks_tefxdp **ring, ks_tefxdp *p);

/* The boundary pass: the crossings of te with face's boundary merged into
 * *ring.  0, or -1 with *err set (then *ring is left for the caller). */
int ks_efx_boundary_pass(ks_tedge *te, ks_face *face, double tol, ks_tefxdp **ring, int *err);

/* The straight edge te (its 3-D curve one spline of degree 1) against the
 * planar face; the ring, null when there is none or on failure (*err set). */
ks_tefxdp *ks_efx_straight(ks_tedge *te, ks_face *face, int *err);

#endif
