/* The retro fit of the face-from-boundary engine.  Not exported. */
#ifndef KS_FIT_BOUNDARY_ENGINE_FIT_ITERATIONS_INTERNAL_H
#define KS_FIT_BOUNDARY_ENGINE_FIT_ITERATIONS_INTERNAL_H

#include "fit/boundary_engine/engine_context.h"

KS_BEGIN_DECLS

/* Fits srf to the shape sets only, in the vector model, taking its
 * derivatives from psrf: layers rows and columns held, the four corner
 * control points put on psrf's corners and held when layers[0] or
 * layers[1] is non-zero, at the four corners the u (v) partial of srf
 * equal to psrf's when layers[0] (layers[1]) is 0, soft point conditions
 * of weight w, and for every normal N the partials of psrf at the point
 * moved along psrf's normal n into the plane normal to N as soft
 * conditions of weight 10 w; a normal with |n.N| < KS_tol_machsqrt |n| is
 * left out.  No cell weighting, boundaries or hard tables.  0 or the
 * least-squares system's error code; 1 also for a null context, missing
 * layers, psrf or srf, or a refused allocation. */
int ks_ffb_fit_retro(ks_ffb *ffb);

KS_END_DECLS

#endif
