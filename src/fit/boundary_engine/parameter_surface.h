/* The last preparation steps of a face-from-boundary fitting context: the
 * parameter surface and the start surface, the fixed (u, v) of every data
 * point, and the tables of hard points and normals. */
#ifndef KS_FIT_BOUNDARY_ENGINE_PARAMETER_SURFACE_H
#define KS_FIT_BOUNDARY_ENGINE_PARAMETER_SURFACE_H

#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

/* Sets layers (the caller's int[4], may be null), the parameter surface
 * psrf and the fitted surface srf of the context, then its span tables:
 * - no psrf, no start: a plane through the principal axes of all points
 *   and a faired bicubic parameter surface over it are built, srf = a copy
 *   of that;
 * - psrf, no start: psrf copied, srf = a copy with each degree 1 raised
 *   to 3;
 * - psrf and start: psrf copied, srf = a copy of start;
 * - start only, every shape set with its (u, v): srf = a copy of start,
 *   no psrf;
 * - start only otherwise: plane and parameter surface built and given
 *   start's domain; srf = a copy of start.
 * The surface types of srf and psrf become 0.  0; 1 for a null context,
 * a surface argument that is not a surface, data from which no plane can
 * be made (no finite point, principal axes not found), a failed fit of the
 * parameter surface or a refused allocation (nothing is then kept). */
KS_API int ks_ffb_psrf_srf_init(ks_ffb *ffb, ks_surface *psrf, ks_surface *start, int *layers);

/* Gives (u, v) to every point set (in data order) whose uv is null, by
 * projection onto psrf; a point that cannot be placed gets position weight
 * 0.  The parameters are fixed from then on.  0; 1 for a null context, a
 * set to place without psrf, or a refused allocation (the sets given uv by
 * this call lose them again and every position weight set to 0 by it is
 * restored). */
KS_API int ks_ffb_project_for_uv(ks_ffb *ffb);

/* Fills the hard tables with the admissible hard points and normals of the
 * trimming boundaries (vertices and their edge normals), of the true
 * corners of every boundary and of the shape sets with a zero tolerance;
 * candidates beyond a full table are dropped.  0; 1 for a null context or
 * one without srf. */
KS_API int ks_ffb_log_hard_data(ks_ffb *ffb);

KS_END_DECLS

#endif
