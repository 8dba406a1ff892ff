/* Placement of one point on a surface, shared by the engine's projection
 * and its test.  Not exported. */
#ifndef KS_FIT_BOUNDARY_ENGINE_PARAMETER_SURFACE_INTERNAL_H
#define KS_FIT_BOUNDARY_ENGINE_PARAMETER_SURFACE_INTERNAL_H

#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

/* Surface parameters uv of point P on srf within the domain of boxsrf
 * (srf's own domain when null): with use_start, a Newton foot iteration
 * from uv first; otherwise (or when that fails) the global closest point,
 * then Newton from there when its foot error exceeds KS_tol_dist10.  foot
 * and nrm (either may be null) receive the surface point and unit normal
 * at the answer.  0 when found; 1 when not (uv then holds the closest
 * point's parameters when one was found), also for a null argument or a P
 * that is not finite. */
int ks_ffb_pt_uv(ks_surface *srf, ks_surface *boxsrf, const double *P, double *uv, double *foot,
                 double *nrm, int use_start);

KS_END_DECLS

#endif
