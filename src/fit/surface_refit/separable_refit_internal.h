// The driver of the separable least-squares refits: a template surface
// fitted row by row, then column by column, to a target over a surface's
// domain, its knots refined until the target is met.  C++ only, not
// exported.
#ifndef KS_FIT_SURFACE_REFIT_SEPARABLE_REFIT_INTERNAL_H
#define KS_FIT_SURFACE_REFIT_SEPARABLE_REFIT_INTERNAL_H

#include "object/surface/surface_record.h"

namespace ks_fit {

// What the refit approximates at (u, v) of srf's domain.
struct RefitTarget {
    int kind;          // 1 srf itself; 2 P + d N; 3 P + d f(u, v) N
    ks_surface *srf;   // the surface
    ks_surface *dist;  // kind 3: f is its first coordinate
    double d;          // the distance
};

// Deviations of one measurement.
struct RefitDeviation {
    double max = 0, mean = 0, mincos = 1.0;
    int count = 0;
};

// The refit: template from start (or a new bicubic patch), span requests
// nu, nv, distance tolerance tol, normal test with threshold ntol when
// normals is set.  *dev receives the deviations of the last measurement
// (untouched when none ran), *fit_failed whether the last fit of the net
// failed.  The surface (start when given); null when the input cannot be
// used or memory is refused (a start then stays the caller's).
// True for a 3-D surface with a finite, non-empty domain and a start (when
// given) of dimension 3 that is not rational.
bool usable(const ks_surface *srf, const ks_surface *start);

ks_surface *separable_refit(const RefitTarget &target, ks_surface *start, int nu, int nv,
                            double tol, double ntol, bool normals, RefitDeviation *dev,
                            bool *fit_failed);

} // namespace ks_fit

#endif
