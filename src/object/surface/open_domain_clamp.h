/* Keeping a parameter pair inside a surface's domain in its open directions,
 * for evaluations that must not extrapolate past an open edge while a
 * closed or periodic direction may run across its seam. */
#ifndef KS_OBJECT_OPEN_DOMAIN_CLAMP_H
#define KS_OBJECT_OPEN_DOMAIN_CLAMP_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* When s's u form is 0 (open), *u is moved into [umin, umax]; when its v
 * form is 0, *v into [vmin, vmax] (the domain of ks_domain).  Nothing for a
 * null s, a surface without a domain, both forms non-zero, or a null
 * pointer for the parameter of a direction that would be clamped.  A NaN
 * parameter is left as it is. */
KS_API void ks_srf_clamp_uv_open(double *v, ks_surface *s, double *u);

KS_END_DECLS

#endif
