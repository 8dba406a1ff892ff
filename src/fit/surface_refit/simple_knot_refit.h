/* Refit of a surface onto simple knots, the knot transfer it uses, and a
 * second name of the least-squares refit of one surface. */
#ifndef KS_FIT_SURFACE_REFIT_SIMPLE_KNOT_REFIT_H
#define KS_FIT_SURFACE_REFIT_SIMPLE_KNOT_REFIT_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A non-rational surface with simple knots within tol of srf (tol below
 * KS_tol_dist: 1000 KS_tol_dist), fitted to samples of srf at 0.5 /
 * sqrt(tol) per unit length.  knot_mode 1: evenly spaced knots over srf's
 * domain; any other value: srf's distinct knot values, each once.
 * corners non-zero: the four corner points and corner normals are met
 * exactly.  *out (null on entry) receives the new surface.  0, also when
 * the fit did not meet tol everywhere; 1 a null surface or out, a surface
 * with a pole or a tol that is not finite; 2 the sampling did not write
 * every planned point (memory refused); 3 the fit failed, or memory for
 * the corner samples, the point sets or the start surface was refused.
 * *out is written only on success. */
KS_API int ks_srf_lsq_refit_to_srf_skn(ks_surface *srf, double tol, int knot_mode, int corners,
                                       ks_surface **out);

/* Moves knots from spline src onto spline dst.  flag non-zero: dst's
 * domain is mapped linearly onto src's (every knot of dst, its shape
 * unchanged; the ends land exactly on src's domain).  flag 0: dst's
 * distinct knot values become src's, in order; dst must have simple knots
 * from its first control node to its domain end and as many of them as src
 * has distinct values; a periodic dst (form 2) then has its knot-only
 * nodes beyond both ends refilled periodically.  0; 1, dst unchanged, for
 * a null spline, a dst whose knots do not fit, or an empty domain. */
KS_API int ks_reset_knots(ks_spline *src, int flag, ks_spline *dst);

/* ks_srf_lsq_fit_to_surface under a second name: same arguments, same
 * results. */
KS_API int ks_srf_lsq_fit_to_srf(ks_surface *srf, double tol, ks_surface **out, int *keep);

KS_END_DECLS

#endif
