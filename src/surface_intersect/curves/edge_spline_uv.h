/* The uv spline of a 3-D edge spline lying on a surface: exactly for a
 * plane, by pullback for any other surface. */
#ifndef KS_SURFACE_INTERSECT_EDGE_SPLINE_UV_H
#define KS_SURFACE_INTERSECT_EDGE_SPLINE_UV_H

#include "core/api.h"
#include "object/model/eval_records.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The uv of the point sd->P on the plane of sd, written to sd->uv.  The
 * plane is given by sd's partials Su, Sv (as ks_srfd_init_pl sets them) and
 * by the first control point of sd's surface with its knots there.  1 when
 * written; 0 when the system is singular (parallel partials), an input is
 * not finite or a record field is missing: then the error hook is called
 * with routine 6095 (the default hook writes 6095 into *err) and uv is left
 * unchanged. */
KS_API int ks_pVofV_pl(ks_srfd *sd, int *err);

/* A new spline of dimension 2 for the 3-D spline ebs lying in the plane of
 * sd: same type code, degree, span count, rational flag, form and knots,
 * every control point mapped by ks_pVofV_pl and every weight kept.  The
 * image of the result on the plane is ebs.  sd's point and uv pointers are
 * the same on return as on entry.  Null on failure: a singular plane system
 * (error 6095 through the hook), a spline that is not 3-D (also error
 * 6095), or memory refused (*err then untouched). */
KS_API ks_spline *ks_pebs_ebs_pl(ks_spline *ebs, ks_srfd *sd, int *err);

/* A new uv spline for ebs lying on sd's surface, by pullback within tol
 * from ebs's first knot to its last.  *status 1 when a spline was made,
 * -1 (and null) when not. */
KS_API ks_spline *ks_pebs_ebs_fit(ks_spline *ebs, ks_srfd *sd, double tol, int *status);

KS_END_DECLS

#endif
