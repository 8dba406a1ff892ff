/* Making a surface larger across its sides: moving a side of the domain in
 * place by continuing the boundary span, strips that continue a surface
 * across one side, merging such a strip onto the surface, and clamping
 * chosen ends.
 *
 * Sides are numbered 0 (v = vmin), 1 (u = umax), 2 (v = vmax) and 3
 * (u = umin).  None of these functions calls the error hook. */
#ifndef KS_SURFACE_SURFACE_EXTENSION_H
#define KS_SURFACE_SURFACE_EXTENSION_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Moves the u end of the domain to u by extrapolating the polynomial of the
 * last u span in every row (in homogeneous form when rational); the end
 * becomes clamped at u.  u may lie beyond the end (extension) or inside the
 * last span (cutting back).  The box is dropped, pole flags and forms are
 * recomputed (a periodic form stays periodic); derived data is kept.
 * 1 when done; 0 and nothing changed when u is not above the start of the
 * last span plus KS_tol_knot, for a null surface, a u that is not finite, a
 * degree above 32, an end span without length, a knot that is missing or not
 * finite, or when memory runs out. */
KS_API int ks_srf_xtd_u_right(ks_surface *srf, double u);
/* The same at the u start; 0 when u is not below the end of the first span
 * minus KS_tol_knot. */
KS_API int ks_srf_xtd_u_left(ks_surface *srf, double u);
/* The same at the v end; a periodic v form is first set to closed so that
 * closure is tested again. */
KS_API int ks_srf_xtd_v_up(ks_surface *srf, double v);
/* The same at the v start. */
KS_API int ks_srf_xtd_v_down(ks_surface *srf, double v);

/* Extends the domain [ua, ub] x [va, vb] (read before any change) by the
 * fractions f0 .. f3 of its width across sides 0 .. 3: u start to
 * ua - f3 (ub - ua), u end to ub + f1 (ub - ua), v start to va - f0 (vb - va),
 * v end to vb + f2 (vb - va), in that order; a side whose target is refused
 * stays.  Works on srf itself, or on a new copy when copy is non-zero.
 * Answers the surface worked on; null for a null surface or when the copy
 * cannot be made. */
KS_API ks_surface *ks_srf_ext_fract(ks_surface *srf, int copy, double f0, double f1, double f2,
                                    double f3);

/* A new ruled strip across side edge: between the boundary curve and that
 * curve moved outwards along the differences of the first two control lines
 * at that side, scaled so that the mean displacement is d; the cross
 * parameter runs over an interval of length d outside the domain.  Null for
 * an edge outside 0 .. 3, a surface that is not 3-D, a direction field
 * whose mean length is zero (the first two control lines coincide), a d
 * that is not finite, when the ruled surface cannot be built or memory runs
 * out. */
KS_API ks_surface *ks_srf_edge_dir(ks_surface *srf, int edge, double d);

/* A new strip continuing the boundary span across side edge: k > 0 gives
 * cross degree k, k < 0 the shape of degree |k| at the surface's cross
 * degree; the position and cross derivatives up to order |k| match the
 * surface along the side.  With d > 0 the far end is moved so that the mean
 * cross length of the control polygon is d, else the strip is as long in
 * its cross parameter as the boundary span.  Only the surface's cursor
 * changes.  Null for k = 0, a null surface, an edge outside 0 .. 3, a d that
 * is not finite, or when the strip cannot be made. */
KS_API ks_surface *ks_srf_edge_strip(ks_surface *srf, int edge, int k, double d);

/* Joins strip onto *srf across side edge after equalising degrees; the strip
 * is consumed.  For edges 0 and 3, and whenever a degree was raised, *srf
 * receives a new surface object and the old one is deleted.  0 merged, 1 for
 * a null strip (or null *srf); 2, with *srf as it was and the strip deleted,
 * when a degree could not be raised or the join was refused. */
KS_API int ks_srf_srf_merge(ks_surface **srf, int edge, ks_surface *strip);
/* ks_srf_edge_dir(*srf, edge, d) merged onto *srf; 1 when no strip could be
 * built, else the merge's answer. */
KS_API int ks_srf_lin_ext_e(ks_surface **srf, int edge, double d);
/* ks_srf_edge_strip(*srf, edge, k, d) merged onto *srf; 1 when no strip
 * could be built, else the merge's answer. */
KS_API int ks_srf_lin_raise_ext_e(ks_surface **srf, int edge, int k, double d);

/* Clamps chosen ends without changing the shape: ends_u and ends_v each -2
 * none, -1 the start, 0 both ends, 1 the end.  0 done; 1 for an argument
 * outside [-2, 1], a null surface or a degree below 1; 2 when a requested
 * start, 3 when a requested end cannot be clamped (missing nodes, an end run
 * longer than the degree, or an end span not longer than KS_tol_knot),
 * checked for all requested ends before anything changes.  A clamped
 * direction that was periodic becomes closed. */
KS_API int ks_srf_mek(ks_surface *srf, int ends_u, int ends_v);

KS_END_DECLS

#endif
