/* Span-grid sampling of a surface: a grid that follows the surface's own
 * spans, with a count per span from the arc length of the span on the
 * surface's sides and a density, capped near 5000 points.  Not exported. */
#ifndef KS_FIT_SURFACE_SET_SPAN_GRID_INTERNAL_H
#define KS_FIT_SURFACE_SET_SPAN_GRID_INTERNAL_H

#include "core/api.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Samples s on its span grid.  sides: its four side splines (side 0 v-min,
 * 1 u-max, 2 v-max, 3 u-min), or null to make them here.  x: density in
 * samples per unit length.  interior non-zero leaves out the boundary rows
 * and columns.  uv null asks for points only.  Rows in serpentine order
 * (even rows increasing u, odd rows decreasing).  Out: *n, *pts (block form
 * of ks_al_pdps(*n, 3)) and, when asked, *uv (ks_al_pdps(*n, 2)).  0; the
 * number of grid places not filled otherwise (at least 1; also 1 for a bad
 * argument or refused memory); nothing is handed back on failure. */
int ks_srf_set_sample(ks_surface *s, ks_spline **sides, double x, int interior, int *n,
                      double ***pts, double ***uv);

/* ks_srf_set_sample for each of the n_srfs surfaces (no side splines, no
 * uv).  Out: *counts (n_srfs ints, ks_al_mem) and *pts (n_srfs point
 * arrays).  0; 1 after a failure, with everything made released.  Free with
 * ks_srf_set_sample_all_free. */
int ks_srf_set_sample_all(int n_srfs, ks_surface **srfs, double x, int interior, int **counts,
                          double ****pts);
/* Frees what ks_srf_set_sample_all made and nulls both pointers. */
void ks_srf_set_sample_all_free(int n_srfs, int **counts, double ****pts);

KS_END_DECLS

#endif
