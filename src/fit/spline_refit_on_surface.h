/* Adaptive refit of a stretch of a spline, in space or through a surface,
 * by one new non-rational spline of a chosen degree within a distance
 * tolerance. */
#ifndef KS_FIT_SPLINE_REFIT_ON_SURFACE_H
#define KS_FIT_SPLINE_REFIT_ON_SURFACE_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* Approximates the stretch [t0, t1] of a target curve by one new 3-D spline
 * of degree m within tol.  Without a surface (srf null) the target is bs,
 * which must be 3-D; with one, bs is a curve in srf's parameter plane (its
 * first two coordinates are u and v) and the target is srf(bs(t)).  The
 * stretch is cut at tangent breaks (and, through a surface, where it crosses
 * a knot line of full multiplicity with a tangent break); each piece is
 * fitted on its own and the pieces are joined into one spline whose
 * parameter runs from 0 over the accumulated chord length of the samples.
 *
 * *out is set to null first.  0: every piece met tol; 1: at least one
 * piece's best fit misses it (the spline is still delivered); 2: a rest of
 * the stretch was left after the last piece (the spline covers what was
 * fitted); -1 with *out null: bad input (null bs or out, bs not 3-D without a
 * surface, t0, t1 or tol not finite, tol <= 0, m < 1, t1 <= t0, a stretch
 * outside bs's domain or too short to cut), a piece that could not be made
 * or fitted, or memory that ran out. */
KS_API int ks_fit_bs_to_bs_on_srf(ks_ob *srf, ks_spline *bs, double t0, double t1, double tol,
                                  int m, ks_spline **out);

KS_END_DECLS

#endif
