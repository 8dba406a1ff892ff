/* Services around surface fitting: row-pointer matrices, raising a
 * surface's degrees to a minimum, measuring a surface against data points
 * or a reference surface, and refining its knots where the deviation of a
 * fit concentrates.  None of these calls the error hook. */
#ifndef KS_NUMERICS_SURFACE_DEVIATION_H
#define KS_NUMERICS_SURFACE_DEVIATION_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* n pointers to rows of m doubles lying one after another in one block
 * (row i at offset i m).  Null for n or m below 1, a block too large to
 * count in an int, or when memory runs out (nothing is left allocated). */
KS_API double **ks_al_pdps(int n, int m);
/* Frees the block and the pointer array and sets *M to null; for n <= 0
 * only sets *M to null; nothing for a null M or *M. */
KS_API void ks_dal_pdps(double ***M, int n, int m);

/* Raises the u degree to mu, then the v degree to mv, one step at a time,
 * in place and without changing the surface.  0 when both degrees reached
 * their minimum (or were there already); -1 for a null surface or when a
 * step could not be made (memory refused, power-basis surface): the surface
 * keeps its shape, at the degrees reached so far. */
KS_API int ks_srf_up_mu_mv(ks_surface *srf, int mu, int mv);

/* dist[i] = the distance of data point pts[i] (dim coordinates) from the
 * surface near the parameters uvs[i]: with iters = 0 the distance at
 * uvs[i]; otherwise the smallest distance met over up to iters foot-point
 * steps from uvs[i], kept within the domain, never more than the distance
 * at uvs[i].  err = 1 when a step's 2 x 2 system is singular (that point's
 * steps end), for missing arguments or values that are not finite (those
 * points' distances are then not written), or when the surface cannot be
 * evaluated; else 0. */
KS_API void ks_dev_srf_pts(ks_surface *srf, double **pts, double **uvs, int count, int iters,
                           double *dist, int *err);

/* The deviation of srf at uv from the reference surface ref: *d_pos the
 * distance from S(uv) to its perpendicular foot on ref, *d_nrm the length
 * of the difference of the unit normals of srf at uv and of ref at the foot
 * (normals need three coordinates).  Either output may be null; nothing
 * for both.  err = 1 when there is no perpendicular foot or an evaluation
 * fails; the outputs are then not written. */
KS_API void ks_dev_match_srf(ks_surface *srf, const double *uv, ks_surface *ref, double *d_pos,
                             double *d_nrm, int *err);

/* Inserts u knots (ku != 0) and then v knots (kv != 0) where the weighted
 * deviations dev[i] at the samples uvs[i] concentrate: every span of the
 * direction collects dev (x - t_i)(t_i+1 - x) / h^1.5 of its samples, the
 * spans are visited from the largest sum down (stopping at a sum within
 * KS_tol_dist) and each gets one knot at its samples' weighted mean, at
 * least h / 5 from its ends.  At most ku (kv) knots per direction, or for
 * a negative count |ku| percent of the direction's distinct knots (at least
 * one).  *added (may be null) = the knots inserted.  0; -1 when memory ran
 * out (the knots inserted before stay, the shape is kept). */
KS_API int ks_refine_srf_dev(ks_surface *srf, const double *dev, double **uvs, int count, int ku,
                             int kv, int *added);

KS_END_DECLS

#endif
