/* One fitting iteration of the face-from-boundary engine: the count of
 * data points per span cell, one constrained least-squares fit of the
 * context's surface, the test of every data point against its set's
 * tolerances, and knot insertion where points missed.
 *
 * A span cell (i, j) is [ubrk[i], ubrk[i+1]] x [vbrk[j], vbrk[j+1]] of the
 * fitted surface's domain.  The (u, v) of the data points are never changed
 * here. */
#ifndef KS_FIT_BOUNDARY_ENGINE_FIT_ITERATIONS_H
#define KS_FIT_BOUNDARY_ENGINE_FIT_ITERATIONS_H

#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

/* Recounts nsamp: every point of every boundary sample set and of every
 * shape set, whatever its weight, adds 1 to the cell of its (u, v).  0; 1
 * for a null context or one without span tables. */
KS_API int ks_ffb_refine_point_sample(ks_ffb *ffb);

/* One fit of srf in the scalar model: held boundary layers, closed,
 * periodic and pole ties, fairing with smooth_w, soft point conditions of
 * the boundary samples and of the shape sets (weight pw / sqrt(q), q the
 * cell's sample count, at least 1), soft normal conditions of trimming-edge
 * samples (10 pw / sqrt(q)) and of shape-set normals (10 w / q), the hard
 * points and normals, and for every side with a negative layers entry the
 * first corner of that side held on the normal line of psrf there.  0, or
 * the least-squares system's error code (911: the host's abort hook asked
 * to stop while conditions were added; 1 also for a null context, a
 * missing surface or span tables, or a refused allocation).  On failure srf
 * stays as it was. */
KS_API int ks_ffb_fit_srf(ks_ffb *ffb);

/* Tests the fit: every point with a position weight above KS_tol_mach is
 * placed on srf from its fixed (u, v) (box: psrf's domain); a normal that
 * misses its angle tolerance multiplies the point's normal weight by 5, a
 * distance beyond the set's tolerance its position weight by 5; a missing
 * point counts in nbad (nbad_n for its normal) and marks the twelfths of
 * its cell that it lies in.  A set passes when no more than
 * floor((1 - frac) n) of its points miss.  *ok = 1 when every set passes,
 * else 0; dev[0] the largest distance and dev[1] the largest normal
 * deviation (sine) measured, -1 when none ran.  0; 1 for a null argument,
 * a context without surface or span tables, or a refused allocation (*ok
 * is then 0). */
KS_API int ks_ffb_check_fit(ks_ffb *ffb, int *ok, double dev[2]);

/* Inserts a knot in the middle of every u (v) span that the last test
 * flagged, within the span limits maxu and maxv and the modes modeu and
 * modev (> 0 and the limit above twice the span count: every span; < 0:
 * none); a degree-1 direction and a bilinear surface are never refined.
 * The surface type becomes 0 and the span tables are built anew.  0; 1 for
 * a null context, one without surface or span tables, or a refused
 * allocation (the surface may then hold some of the new knots, its tables
 * are rebuilt when possible). */
KS_API int ks_ffb_srf_refine(ks_ffb *ffb);

KS_END_DECLS

#endif
