/* The surfaces of a tube: fitted as any fillet with the tube's arc across,
 * then continued at each open end of the arc by a ruled cap of a given
 * length, tangent to the surface, merged onto it along v. */
#ifndef KS_MULTI_FILLET_TUBE_SURFACE_FIT_H
#define KS_MULTI_FILLET_TUBE_SURFACE_FIT_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;

/* Fits the tube's surfaces (as_msf_fit_srf with end tangents) and adds the
 * caps the tube record asks for (none with a radius law); fit type 5
 * tessellates the first, capped, preview surface into hdr->filMesh and
 * keeps no surfaces.  1 when the result exists after the call, 0 when it
 * existed at entry (nothing done), -1 on failure (no result). */
KS_API int as_msf_fit_tube(as_msf_header *hdr, int fit_type, int fit_mode, double fit_tol,
                           int passes, int max_spans, int deg, int cont, int *at_limit);

/* Mean length of the v-derivative along the start (end 0) or end (end 1)
 * edge of the header's fillet surfaces, over ten points a surface and the
 * last surface's end; 0 without surfaces. */
KS_API double as_msf_mean_v_speed(as_msf_header *hdr, int end);

/* The ruled cap of F at its v start (end 0) or v end (end 1): from the edge
 * moved by k times F's v-derivative there to the edge (start), or from the
 * edge to it (end), v over [t0, t1], raised to F's v degree.  The arc's
 * control points are overwritten.  Null when it cannot be made. */
KS_API struct ks_surface *as_msf_tube_cap_srf(struct ks_surface *F, struct ks_spline *arc,
                                              int end, double k, double t0, double t1);

KS_END_DECLS

#endif
