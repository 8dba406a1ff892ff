// Patch walks over a parameter box of a surface, shared by the surface and
// the trimmed-region integrations.
#ifndef KS_QUERY_INTEGRATION_INTERNAL_H
#define KS_QUERY_INTEGRATION_INTERNAL_H

#include "eval/integration.h"

struct ks_surface;

namespace ks_integ {

// The integral over the box {u0, v0, u1, v1} (inside the surface's domain)
// of the non-empty patches that overlap it, each patch clipped to the box
// and given the absolute tolerance abs_tol times its share of the box's area
// (relative tolerance passed on).  Answers as ks_intgr_srf; *value and *err
// are the sums.
int srf_box(ks_surface *srf, const double box[4], ks_box_integrand_fn fn, void *data,
            double abs_tol, double rel_tol, double *value, double *err);
int srf_box_v(ks_surface *srf, const double box[4], ks_box_vintegrand_fn fn, void *data,
              const double *abs_tol, const double *rel_tol, double *value, double *err, int n);

// The same, adding to *magnitude (magnitude[c]) the sum of the patches'
// absolute values: where patches of both signs cancel, a relative tolerance
// met patch by patch is met against that sum, not against the total.
int srf_box_parts(ks_surface *srf, const double box[4], ks_box_integrand_fn fn, void *data,
                  double abs_tol, double rel_tol, double *value, double *err, double *magnitude);
int srf_box_v_parts(ks_surface *srf, const double box[4], ks_box_vintegrand_fn fn, void *data,
                    const double *abs_tol, const double *rel_tol, double *value, double *err,
                    double *magnitude, int n);

} // namespace ks_integ

#endif
