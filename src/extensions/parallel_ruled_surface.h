/* The ruled surface between a spline and its parallel offset. */
#ifndef KS_EXTENSIONS_PARALLEL_RULED_SURFACE_H
#define KS_EXTENSIONS_PARALLEL_RULED_SURFACE_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The ruled surface between the 3-D spline c (along u, u in [0, 1]) and its
 * offset at distance d (v in [0, 1], v = 0 on c).  The offset direction
 * starts, at c's start, as the part of P - c(t0) square to c's tangent when
 * toward is non-zero (P three doubles); else as the plane normal of a
 * planar c; else as c'' x c', or a direction square to the tangent when
 * that vanishes.  It is then carried along c, kept square to its tangent,
 * through 100 samples.  When it changes by less than KS_tol_dist from one
 * sample to the next the offset is c moved by d times the start direction;
 * otherwise a non-rational cubic with as many spans as c has non-empty ones
 * (at least 4, at most 50) is fitted by least squares (smoothing weight
 * 0.02) to the samples.  The two curves are made compatible and ruled.
 * Null for a null, non-3-D or domain-less c, a non-finite d or P, a start
 * direction of no length (P on c's tangent line), a tangent that vanishes
 * or turns onto the carried direction, a failed fit, and when memory runs
 * out (nothing is left over). */
KS_API ks_surface *ks_srf_parallel_ruled_srf(ks_spline *c, double d, int toward, double *P);

KS_END_DECLS

#endif
