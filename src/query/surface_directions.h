/* Directions and tangent planes at surface points. */
#ifndef KS_QUERY_SURFACE_DIRECTIONS_H
#define KS_QUERY_SURFACE_DIRECTIONS_H

#include "object/core/api.h"
#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The unit direction (du, dv) in the parameter plane whose image
 * du Su + dv Sv best matches the 3-D direction T (least squares on Su and Sv,
 * snapped onto an axis when within KS_tol_mach10 of it).  *err = 0; on
 * failure the error hook is called (routine 5241, kind 904; location 1 or 4
 * no direction, 2 both partials vanish, 3 parallel partials) and *err is set
 * to 1 (locations 1 and 4), 2 or 3, duv left unwritten. */
KS_API void ks_set_ssx_pdir(const double *T, const double *Su, const double *Sv, double *duv,
                            int *err);

/* Tangent-plane analysis at the record's (u, v): unit normal, principal
 * curvatures k and principal directions in 3-D and in (u, v), asymptotic
 * directions in 3-D and in (u, v); the surface is evaluated through the
 * bi-power surface pow when given.  1 elliptic, -1 hyperbolic, 0 otherwise
 * or on failure; *err 1 to 4 on failures.
 *
 * Not available yet: every call answers 0 with *err = 1. */
KS_API int ks_set_tan_pl(ks_srfd *d, ks_surface *pow, double k[2], double pdir[2][3],
                         double pduv[2][2], double adir[2][3], double aduv[2][2], int *err);

KS_END_DECLS

#endif
