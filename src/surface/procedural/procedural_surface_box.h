/* Sampled boxes of surfaces, which bound the image of a parameter rectangle
 * of any surface (or of any function sampled on it) by sampling on a
 * boundary walk and on nested grids until the box stops growing, then
 * widening it by the last growth.  They give the default box of a
 * procedural surface, whose control net does not bound it.
 *
 * A box here is a ks_mmbox whose arrays hold dim doubles.  Limit tests:
 * with test non-zero, sampling stops with 1 as soon as the box has, for a
 * coordinate i whose loflag[i] is non-zero, a minimum below lolim[i], or for
 * one whose hiflag[i] is non-zero a maximum above hilim[i]; a null flag
 * array tests nothing on its side.  Sampling moves the surface's cursor.
 * Invalid arguments (null surface or box, dim outside 1 .. KS_BOX_MAX_DIM)
 * answer -1. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_BOX_H
#define KS_SURFACE_PROCEDURAL_SURFACE_BOX_H

#include "core/api.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* A function sampled over a surface's parameters: writes its dim values to
 * out and answers 1, or 0 when it has no value there (the sample is then
 * left out of the box). */
typedef int (*ks_srf_sample_fn)(ks_surface *srf, double u, double v, void *fdata, double *out);

/* The frame of ks_eval_srf_cake: origin O, unit normal N and the reciprocal
 * vectors E1, E2 of two directions D1, D2 spanning the plane normal to N
 * (E1.D1 = E2.D2 = 1, E1.D2 = E2.D1 = 0, both normal to N). */
typedef struct ks_srf_cake_frame {
    double O[3];
    double E1[3];
    double E2[3];
    double N[3];
} ks_srf_cake_frame;

/* Adds the sample at (u, v), fn's values or the surface point when fn is
 * null, to the box; with reset set the box becomes the sample alone (an
 * empty box when there is no sample).  1 when the limit test fails, else 0. */
KS_API int ks_srf_box_upd(ks_surface *srf, double u, double v, int dim, ks_srf_sample_fn fn,
                          void *fdata, ks_mmbox *box, int reset, int test, const int *loflag,
                          const int *hiflag, const double *lolim, const double *hilim);
/* Samples count + 1 points i = 0 .. count along a line of the patch
 * [ua, ub] x [va, vb]: side 0 v = va, 1 u = ub, 2 v = vb, 3 u = ua, 4 v at
 * the middle, 5 u at the middle (sides 0, 2 and 4 run in u, the others in
 * v).  kind 0 skips the last point, 1 the first, 2 none, 3 both.  1 when the
 * limit test fails, else 0; -1 also for a side or kind out of range or a
 * count below 1. */
KS_API int ks_srf_box_ini_e(ks_surface *srf, int side, double ua, double va, double ub, double vb,
                            int count, int kind, int dim, ks_srf_sample_fn fn, void *fdata,
                            ks_mmbox *box, int test, const int *loflag, const int *hiflag,
                            const double *lolim, const double *hilim);
/* One grid level of count intervals per direction: the points with an odd
 * index in u or v (every point for count 2), the largest change of any bound
 * during the level into *growth (0 for count 1).  1 when the limit test
 * fails, else 0. */
KS_API int ks_srf_box_pwr_2(ks_surface *srf, double ua, double va, double ub, double vb,
                            int count, int dim, ks_srf_sample_fn fn, void *fdata, ks_mmbox *box,
                            double *growth, int test, const int *loflag, const int *hiflag,
                            const double *lolim, const double *hilim);
/* The sampled box of the patch [ua, ub] x [va, vb]: the centre, 6 intervals
 * along each side, then grids of 4 and 8 intervals until a level grows the
 * box by at most tol / 2; the box is then widened by the larger of that
 * growth and tol / 10, or by twice the last growth when no level settled.
 * 1 when the limit test failed (the box holds the samples so far), else 0. */
KS_API int ks_srf_sub_boxf(ks_surface *srf, double ua, double va, double ub, double vb, int dim,
                           ks_srf_sample_fn fn, void *fdata, double tol, ks_mmbox *box, int test,
                           const int *loflag, const int *hiflag, const double *lolim,
                           const double *hilim);
/* The sampled box of the surface's points over the span at its cursor
 * (mode 1) or over every non-empty span (mode 0), with tolerance
 * KS_tol_dist; the cursor is kept.  0; -1 for a null surface or box, a
 * surface without a domain or a dimension above KS_BOX_MAX_DIM (box
 * untouched). */
KS_API int ks_srf_box_gen(ks_surface *srf, int mode, ks_mmbox *box);

/* Sample functions.  ks_eval_srf_dist: the distance from the surface point
 * to the point fdata (0, answering 0, when the point cannot be evaluated).
 * ks_eval_srf_ang: (c, 1 - c^2) with c the cosine between the unit normal
 * and the unit vector fdata (1 - c^2 at least 0); (0, 1) where the normal is
 * degenerate.  ks_eval_srf_cake: the coordinates (a, b, c) of the surface
 * point P in the ks_srf_cake_frame fdata, P - O = a D1 + b D2 + c N. */
KS_API int ks_eval_srf_dist(ks_surface *srf, double u, double v, void *fdata, double *out);
KS_API int ks_eval_srf_ang(ks_surface *srf, double u, double v, void *fdata, double *out);
KS_API int ks_eval_srf_cake(ks_surface *srf, double u, double v, void *fdata, double *out);

/* The box of a procedural surface into box: over the whole surface (mode 0)
 * or the span at its cursor (mode 1).  The box function of the surface's
 * procedural record answers when it has one (its answer returned, 0 on
 * success); otherwise (also for a surface without a procedural record) the
 * sampled box of ks_srf_box_gen. */
KS_API int ks_srf_box_prc(ks_surface *srf, int mode, ks_mmbox *box);

KS_END_DECLS

#endif
