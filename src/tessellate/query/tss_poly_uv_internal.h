// The polygon queries the cutting of polygons asks for inside the library.
#ifndef KS_TESSELLATE_QUERY_TSS_POLY_UV_INTERNAL_H
#define KS_TESSELLATE_QUERY_TSS_POLY_UV_INTERNAL_H

#include "tessellate/tss_mesh.h"

namespace tss_poly {

// The range in direction dir (0 u, 1 v) of ks_tss_poly_get_uv_maxmin_with_tedges:
// the same bits, without the other direction's.
void range_with_tedges(ks_tss_poly *poly, int dir, double *lo, double *hi);

// ks_tss_q_uv_in_poly(poly, u, v) with the polygon's parameter box
// (umin, umax, vmin, vmax as ks_tss_poly_get_uv_maxmin gives them) worked
// out once by the caller for all the points it asks about.
int uv_in_poly_boxed(ks_tss_poly *poly, double u, double v, const double box[4]);

} // namespace tss_poly

#endif
