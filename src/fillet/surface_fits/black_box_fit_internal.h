// Helpers shared by the black-box surface fit and the collar: control-net
// access by side and the side check.  C++ only, not exported.
#ifndef KS_FILLET_BLACK_BOX_FIT_INTERNAL_H
#define KS_FILLET_BLACK_BOX_FIT_INTERNAL_H

#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace ks_bbf {

bool finite_n(const double *v, int n);
// The node of column i, row j of the control net (null outside).
ks_snode *node_at(ks_surface *s, int i, int j);
// A 3-D polynomial surface with a domain.
bool plain_surface(const ks_surface *s);
int grid_cols(const ks_surface *s);
int grid_rows(const ks_surface *s);
// Control point k of row `row` of side `side` (0 v-min, 1 u-max, 2 v-max,
// 3 u-min; row 0 the boundary), in rising parameter along the side.
ks_snode *side_node(ks_surface *s, int side, int row, int k);
// After the control net was written: no analytic type, box stale.
void mark_changed(ks_surface *s);
// Measures rows 0 .. order of the side of srf against the samples (no knot
// insertion): -1 out of memory, 1 all met, 0 not.
int recheck_side(ks_surface *srf, int side, int order, int n, const double *params,
                 double **rows, double **normals, double tol, double ang, double *dev,
                 double *angdev);

} // namespace ks_bbf

#endif
