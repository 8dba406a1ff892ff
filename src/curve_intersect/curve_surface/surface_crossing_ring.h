/* Rings of curve/surface intersection points: builders, destructors and the
 * ordered insertion that every producer of points goes through.
 *
 * The result is the object KS_XCS_HEADER with a ring of ks_csxd_eps records
 * (both declared in intersection_records.h).  The ring is circular and doubly
 * linked (a lone record points to itself), sorted by curve parameter t from
 * csxd0; the header owns it, never the curve or surface it names.
 *
 * Side codes of a finished ring: -2 curve end, -1 below, 0 along, 1 above the
 * surface, 2 beyond the surface's domain edge.  While a ring is built the
 * producers also use the working codes 3 / -3 (above / below, unconfirmed),
 * 4 (within, unconfirmed), -4 (span end, unconfirmed) and 99 (undecided).
 *
 * None of these functions calls the error hook; destructors accept a null
 * address or a null pointer and do nothing. */
#ifndef KS_CURVE_INTERSECT_SURFACE_CROSSING_RING_H
#define KS_CURVE_INTERSECT_SURFACE_CROSSING_RING_H

#include "object/intersection/curve_intersection_records.h"
#include "core/api.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* A new KS_XCS_HEADER (through ks_create) holding the four values as given;
 * null when memory runs out. */
KS_API KS_XCS_HEADER *ks_bld_csxh_eps(struct ks_curve *crv, struct ks_surface *srf, double eps,
                                      ks_csxd_eps *csxd0);
/* Deletes the header with its ring (never the curve or surface) and nulls
 * *hdr. */
KS_API void ks_db_csxh_eps(KS_XCS_HEADER **hdr);
/* Frees every record of the ring starting at *first (following next until it
 * comes back to *first or meets a null link) and nulls *first. */
KS_API void ks_db_csxdl_eps(ks_csxd_eps **first);
/* Unlinks one record (its neighbours are joined), frees it and nulls *rec.
 * No header is touched: a caller removing the record held in csxd0 moves
 * csxd0 itself. */
KS_API void ks_db_csxd_eps(ks_csxd_eps **rec);

/* A new lone record at curve parameter t and surface parameters uv with the
 * curve point C and the surface point S (three coordinates each; a null
 * point is taken as the origin); dist = |C - S|, the knot, perpendicularity
 * and tangency marks 0, from = to = 99 (undecided).  Null when memory runs
 * out. */
KS_API ks_csxd_eps *ks_bld_csxd_eps(double t, const double *uv, const double *C, const double *S);

/* Inserts the lone record rec into the ring of hdr, keeping it sorted by t,
 * reconciling the side codes of matching records and merging duplicates.
 * 1 when rec was linked into the ring; 0 when it was merged into an existing
 * record (rec is then not linked and the caller frees it; its uv may have
 * been normalised at a pole by ks_srf_sing_uv and its side codes reconciled
 * with the ring's).  0, doing nothing, for a null rec or hdr. */
KS_API int ks_csxd_add_data(ks_csxd_eps *rec, KS_XCS_HEADER *hdr);
/* Moves the records of the ring *ring one by one, in ring order, into hdr
 * through ks_csxd_add_data; records merged away are freed.  *ring ends null;
 * returns null.  A null hdr leaves *ring as it is. */
KS_API ks_csxd_eps *ks_csxd_mrg_eps(KS_XCS_HEADER *hdr, ks_csxd_eps **ring);
/* Marks the curve's ends: from = -2 on a record within KS_tol_knot of the
 * curve's first knot, to = -2 on one within KS_tol_knot of its last knot.
 * Nothing else changes; a null header or ring does nothing. */
KS_API void ks_csxd_set_lr(KS_XCS_HEADER *hdr);
/* When uv lies on a collapsed (pole) side of srf, replaces the parameter that
 * is free along that side by the middle of its range and returns 1: u on a
 * collapsed v-min or v-max side (tested first), else v on a collapsed u-min
 * or u-max side.  0, uv unchanged, for a regular point. */
KS_API int ks_srf_sing_uv(const struct ks_surface *srf, double *uv);

KS_END_DECLS

#endif
