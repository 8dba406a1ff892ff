/* Span builders and segment bookkeeping shared by the fillet rail fits:
 * the walk over a segment's pieces, one-span Bezier curves and patches on a
 * parameter range, control-net access, and the hand-over of accumulated
 * curves and surface to the segment.  Internal to the rail fits. */
#ifndef KS_FILLET_FILLET_SPANS_H
#define KS_FILLET_FILLET_SPANS_H

#include "fillet/rolling_ball/offset_segments.h"

struct ks_spline;
struct ks_surface;

/* The point at which the next piece starts, from p on: p, or for a
 * positive start/end code the first point after the run of positive-coded
 * points.  Null when that is the last point (the walk ends). */
ks_xood *ks_fil_walk(ks_xood *p, ks_xood *last);

/* A non-rational cubic Bezier span (dim 2 or 3) on [ta, tb] with the
 * Hermite control points Q0, Q0 + D0/3, Q1 - D1/3, Q1; null when memory is
 * refused or the range is empty. */
ks_spline *ks_fil_hermite(const double *Q0, const double *D0, const double *Q1,
                          const double *D1, double ta, double tb, int dim);

/* A one-span 3-D patch of degree 3 in u and mv in v, rational both ways
 * when rat is set (coordinates and weight), on [ua, ub] x [0, 1]; its
 * control points unset.  Null when memory is refused. */
ks_surface *ks_fil_patch(int mv, int rat, double ua, double ub);
/* Control point (i along u, j along v) of a surface's first span. */
double *ks_fil_net(ks_surface *srf, int i, int j);

/* The curves and surface built so far for a segment. */
struct ks_fil_accum {
    ks_spline *bs[5];   /* centre, rail1, rail2, pcrv1, pcrv2 */
    ks_surface *srf;
};

/* Joins a piece's five splines onto the ends of those built so far (each
 * must start where its predecessor ends, with the same degree and rational
 * flag) and merges the surface along u; everything given is taken over in
 * every case.  False when a piece is missing or the surface does not
 * continue the one built so far. */
bool ks_fil_accum_add(ks_fil_accum *acc, ks_spline *const pieces[5], ks_surface *srf);
/* Hands the splines and the surface to the segment (boxes cleared); the
 * accumulation is emptied.  False, with the segment's slots left null,
 * when nothing was built. */
bool ks_fil_accum_store(ks_fil_accum *acc, ks_xoo_seg *seg);
/* Frees what was accumulated. */
void ks_fil_accum_free(ks_fil_accum *acc);
/* Frees the segment's five splines and its surface. */
void ks_fil_seg_clear(ks_xoo_seg *seg);

#endif
