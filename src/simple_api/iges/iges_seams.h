// Trimming loops that straddle the seam of a closed surface: the seam is
// moved into the gap such a loop leaves, on the trimmed face's own copy of
// the surface, so that the loop lands inside the domain.
#ifndef KS_SIMPLE_API_IGES_SEAMS_H
#define KS_SIMPLE_API_IGES_SEAMS_H

struct ks_curve;
struct ks_surface;
struct ks_boundary;

namespace ks {

// Widens [mn, mx] (u and v) by the control points of the parameter-space
// curve, whose first two coordinates are u and v.
void iges_uv_range(ks_curve *crv, double mn[2], double mx[2]);

// How far a loop's parameter may stray from where it belongs through the
// rounding of the file's numbers, for the domain [lo, hi] of a direction:
// angles written to ten digits miss a seam or an arc's end by up to 1e-9.
double iges_rounding(double lo, double hi);

// Moves the control points of the parameter-space curve c2 that lie within
// rounding (iges_rounding) of a side of the surface's domain onto that side,
// inside or out: a loop along a seam or a natural edge lands on it.
void iges_snap_to_domain(const ks_surface *srf, ks_curve *c2);

// A new copy of the surface whose seam, in each closed direction, lies in
// the middle of the gap a loop with the parameter range [mn, mx] leaves,
// when that loop lies in one period but not in the domain, whole periods
// aside.  Null when no seam has to move or one cannot be moved; srf is not
// changed.
ks_surface *iges_reseamed(ks_surface *srf, const double mn[2], const double mx[2]);

// Prepares a face's surface for its boundaries (outer may be null, inners a
// ring or chain or null): *srf, which the caller owns, is replaced by its
// re-seamed copy where the outer loop (without one, the inner loops
// together) straddles its seam, and every boundary is then moved by whole
// periods into the domain of each closed direction.
void iges_land_boundaries(ks_surface **srf, ks_boundary *outer, ks_boundary *inners);

} // namespace ks

#endif
