// Samples of a surface for the least-squares refits: grids whose density
// follows the tolerance and the boundary lengths, samples along one side,
// and the four corners.  Point, normal and (u, v) arrays are arrays of row
// pointers into one block (3 or 2 doubles per sample), both from the
// memory hooks.  C++ only, not exported.
#ifndef KS_FIT_SURFACE_REFIT_REFIT_SAMPLES_INTERNAL_H
#define KS_FIT_SURFACE_REFIT_REFIT_SAMPLES_INTERNAL_H

#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace ks_fit {

// One sample set; every array present has n rows.
struct RefitSamples {
    long n = 0;
    double **P = nullptr;
    double **N = nullptr;
    double **uv = nullptr;
};

// Frees the arrays of s and empties it.
void free_refit_samples(RefitSamples &s);

// The four side curves of srf (new splines): 0 at v = vmin and 2 at
// v = vmax (in u), 1 at u = umax and 3 at u = umin (in v).  False, with
// nothing left built, when one cannot be made.
bool refit_side_curves(ks_surface *srf, ks_spline *side[4]);
void free_side_curves(ks_spline *side[4]);

// Sum of the distances between consecutive control points.
double control_polygon_length(const ks_spline *bs);

// Samples of each span of bs at density rho: int(arc length * rho) clamped
// to [m + 1, 10 m] for degree m >= 2 and to [4, 30] for degree 1; 0 for an
// empty span.  counts has bs->n entries.
void span_sample_counts(ks_spline *bs, double rho, long *counts);

// The grid of srf at base density rho (balanced between u and v so that
// the grid holds about 5000 points), rows over v, serpentine.  side: the
// surface's side curves, or null to have them made here.  interior: no
// sample on the domain boundary.  want_uv: fill s.uv.  With dist (a scalar
// surface over the same domain), every sample is moved along the unit
// normal by dist's first coordinate.  0 with s filled; otherwise the number
// of samples left unmade (at least 1), s empty.
long refit_grid_samples(ks_surface *srf, ks_spline **side, double rho, bool interior,
                        bool want_uv, ks_surface *dist, RefitSamples &s);

// Adds to a grid made with (u, v) and the interior flag (no normals) the
// samples halfway between each side of srf's domain and the grid's outer
// row or column: two rows across the full width and two columns over the
// grid's rows, with their (u, v).  They hold the strip along the boundary,
// which the grid leaves to the boundary curves alone.  False, grid as it
// was, when a sample cannot be made or memory is refused.
bool refit_add_strip_samples(ks_surface *srf, RefitSamples &grid);
// Samples along side k (side curve given) at density rho without balancing,
// the side's start corner first: points with unit normals (quadrant 1),
// moved by dist's value along the normal when dist is given.  want_normals
// and want_uv choose the extra arrays.  False, s empty, on failure.
bool refit_side_samples(ks_surface *srf, int k, ks_spline *curve, double rho, ks_surface *dist,
                        bool want_normals, bool want_uv, RefitSamples &s);

// The four corners in the order (umin, vmin), (umax, vmin), (umin, vmax),
// (umax, vmax) with unit normals (quadrant 1) and (u, v); positions moved
// along the normal by dist's value when dist is given.  False, s empty, on
// failure.
bool refit_corner_samples(ks_surface *srf, ks_surface *dist, bool want_normals,
                          RefitSamples &s);

} // namespace ks_fit

#endif
