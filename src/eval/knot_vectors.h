/* Knot vectors of splines and surfaces: laying out knot values (integer,
 * copied from another spline or surface) with their sharing, reading a
 * surface's domain knots, and an approximate iso-curve length. */
#ifndef KS_EVAL_KNOT_VECTORS_H
#define KS_EVAL_KNOT_VECTORS_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* ------------------------------------------------------- surface knot vectors
 *
 * These give every column (u) or row (v) of the grid one knot pointer, taken
 * by all its nodes; pointers the nodes held before are overwritten, not
 * freed, so they are meant for grids whose knots are not set yet.  When
 * memory runs out they stop, leaving the remaining columns (rows) as they
 * were. */

/* Fresh doubles with src's u (v) values, from the grids' first columns
 * (rows); a target column shares its predecessor's double exactly where the
 * source's does.  The grids must have the same degree and span count in
 * that direction. */
KS_API void ks_set_srf_dup_knu(const ks_surface *src, ks_surface *dst);
KS_API void ks_set_srf_dup_knv(const ks_surface *src, ks_surface *dst);
/* Integer knots: for an open or closed direction 0 shared by the first mu
 * columns, then 1, 2, .. nu, the last shared by the final mu columns; for a
 * periodic direction (form 2) every column its own double with the values
 * 1 - mu .. nu + mu - 1. */
KS_API void ks_set_srf_sim_knu(ks_surface *srf);
KS_API void ks_set_srf_sim_knv(ks_surface *srf);
/* The spline's knots, from its first node, into the u (v) columns (rows),
 * shared where the spline shares them.  The spline's degree and span count
 * must be the surface's in that direction. */
KS_API void ks_set_srf_bs_knu(const ks_spline *bs, ks_surface *srf);
KS_API void ks_set_srf_bs_knv(const ks_spline *bs, ks_surface *srf);

/* The domain knots: the nu + 1 u knots from node0 along u into u[0 .. nu]
 * and the nv + 1 v knots along v into v[0 .. nv]. */
KS_API void ks_kni_srf(const ks_surface *srf, double *u, double *v);

/* Mean approximate length (ks_d_chd_bs) of count iso-curves (count <= 0 is
 * taken as 1) at c + i (b - c)/(count + 1), i = 1 .. count: curves of
 * constant u over the u domain [c, b] when flag is non-zero, of constant v
 * over the v domain otherwise.  0 for a null surface or when an iso-curve
 * cannot be made. */
KS_API double ks_d_chd_srf(ks_surface *srf, int flag, int count);

KS_END_DECLS

#endif
