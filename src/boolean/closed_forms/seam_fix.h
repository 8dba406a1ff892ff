/* Moving the uv ends of an intersection piece across the seam of a
 * surface according to the piece's uv directions there. */
#ifndef KS_BOOLEAN_CLOSED_FORMS_SEAM_FIX_H
#define KS_BOOLEAN_CLOSED_FORMS_SEAM_FIX_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* With the domain [umin, umax] x [vmin, vmax] of srf: the start uv0 whose
 * u equals umin exactly while d0 runs to decreasing u gets umax, one at
 * umax running to increasing u gets umin; the end uv1 the other way (u at
 * umin with d1 running to increasing u gets umax, at umax running to
 * decreasing u gets umin); v likewise.  Applied whatever the closure of
 * srf.  Nothing for null arguments. */
KS_API void ks_srf_uv_fix(struct ks_surface *srf, double *uv0, const double *d0, double *uv1,
                          const double *d1);

KS_END_DECLS

#endif
