/* A 3-D direction at a surface point expressed in the surface's parameter
 * directions. */
#ifndef KS_EXTENSIONS_DIRECTION_TO_PARAMETERS_H
#define KS_EXTENSIONS_DIRECTION_TO_PARAMETERS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* (du, dv) into duv such that du Su + dv Sv is the least-squares match of
 * the 3-D vector V at (u, v) of the 3-D surface s (the normal equations of
 * the first partials, ks_slv_2x2): 1.  The result keeps V's length scale; it
 * is not made unit.  0 with duv = (0, 0) when the equations are singular
 * (or a component would reach 1e10), for a null or non-3-D surface, a null
 * V, a failed evaluation or non-finite input; nothing is written for a
 * null duv. */
KS_API int ks_srf_dV_map_duv_not_unitized(ks_surface *s, double *V, double u, double v,
                                          double duv[2]);

KS_END_DECLS

#endif
