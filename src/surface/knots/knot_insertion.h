/* Knot insertion into a surface and clamping of its ends. */
#ifndef KS_SURFACE_KNOT_INSERTION_H
#define KS_SURFACE_KNOT_INSERTION_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Inserts the knot u (v) up to multiplicity mult (at most the degree) without
 * changing the surface: a value within tol of an existing knot raises that
 * knot instead, and nothing is inserted within tol of a domain end.  The
 * number of columns (rows) inserted; 0 when none, also when memory runs out
 * (the surface is then unchanged) or u (tol) is not finite.  Derived data is
 * dropped when something was inserted, the box is left alone; a Bezier type
 * (103, 104) becomes 0. */
KS_API int ks_srf_add_uknot(double u, int mult, ks_surface *srf, double tol);
KS_API int ks_srf_add_vknot(double v, int mult, ks_surface *srf, double tol);
/* The same, and the box is marked stale when something was inserted. */
KS_API int ks_srf_add_knu(double u, int mult, ks_surface *srf, double tol);
KS_API int ks_srf_add_knv(double v, int mult, ks_surface *srf, double tol);
/* One knot into a periodic direction, keeping the wrapped control points
 * and knots periodic; 1 when inserted, else 0. */
KS_API int ks_srf_add_knu_per(double u, ks_surface *srf, double tol);
KS_API int ks_srf_add_knv_per(double v, ks_surface *srf, double tol);
/* Inserts t in u (along_v 0) or v (along_v non-zero): near the seam of a
 * periodic direction one knot through the periodic variant, else up to
 * multiplicity mult.  The number of knots inserted. */
KS_API int ks_srf_add_kn(double t, int mult, ks_surface *srf, int along_v, double tol);
/* Inserts every interior knot of bs, with its multiplicity there, into the
 * u (along_v 0) or v direction of srf (within KS_tol_knot of a surface knot
 * that knot is raised).  0 when done or when either is null; -1, with the
 * surface unchanged, when bs has a knot that is not finite, srf has no
 * domain or memory runs out. */
KS_API int ks_srf_crv_knots(ks_surface *srf, ks_spline *bs, int along_v);
/* Clamps both ends of the u (v) knot vector: an end at or beyond the domain
 * end is raised to full multiplicity there; an end inside the first (last)
 * span becomes the new domain end.  The box is marked stale and derived data
 * is dropped.  Nothing is done for a start beyond the first interior knot,
 * an end before the last one, ends that leave no domain, or values that are
 * not finite. */
KS_API void ks_srf_knmeu(double start, double end, ks_surface *srf);
KS_API void ks_srf_knmev(double start, double end, ks_surface *srf);

KS_END_DECLS

#endif
