/* Point samples on surfaces: a grid that follows the lengths of the
 * boundary curves, and the four corners with their normals. */
#ifndef KS_FIT_SURFACE_REFIT_POINT_SAMPLES_H
#define KS_FIT_SURFACE_REFIT_POINT_SAMPLES_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Samples srf on a grid whose per-span counts follow the boundary curves'
 * lengths times dens (samples per unit length), thinned to about 5000
 * points when the boundaries are long.  no_border non-zero leaves out the
 * points on the domain boundary.  *count is the cap on input (0 or
 * negative: none) and the number of points written on output.  *P
 * receives the points and, when uv is non-null, *uv their (u, v), both in
 * the block form of ks_al_pdps (3 and 2 doubles a row; free them with
 * ks_dal_pdps); the rows run along u, even rows with rising u and odd rows
 * with falling u, so that consecutive points are neighbours on the
 * surface.  Returns the number of planned points that were not written: 0
 * normally.  When memory is refused every planned point stays unwritten
 * (the answer is their number); a null surface, count or P, or a dens that
 * is not finite or negative answers 1.  In both cases *count is 0 and *P
 * (*uv) null. */
KS_API int ks_generatePointsOnSurface(ks_surface *srf, double dens, int no_border, int *count,
                                      double ***P, double ***uv);

/* The four corners of srf's domain in the order (umin, vmin), (umax, vmin),
 * (umin, vmax), (umax, vmax): their points into *P, unit normals into *N
 * and (u, v) into *uv, each four rows in the block form of ks_al_pdps.  0;
 * 1 with the three outputs null for a null surface or output, a corner
 * that cannot be evaluated, or when memory is refused. */
KS_API int ks_generate_pnts_on_corners(ks_surface *srf, double ***P, double ***N, double ***uv);

KS_END_DECLS

#endif
