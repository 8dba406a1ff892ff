/* The fillet surfaces of a multi-surface fillet fitted through its
 * cross-sections: u along the rail, v across as the section curve.  One
 * surface for the whole rail, or one per run of sections between surface
 * transitions, joined at the seams; or, as a quick preview, a surface
 * linear along the rail through every section, tessellated into a
 * triangle mesh. */
#ifndef KS_MULTI_FILLET_FILLET_SURFACE_FIT_H
#define KS_MULTI_FILLET_FILLET_SURFACE_FIT_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_spline;
struct ks_surface;

/* Fits the header's sections into hdr->filSrfs (fit types 0 automatic
 * knots, 1 fit_mode uniform spans, 2 knots at surface transitions, 3 one
 * piece per run between transitions, 4 the knots of the first side-0
 * surface) or, for fit type 5, tessellates the preview surface into
 * hdr->filMesh.  passes per piece (at most 10), max_spans the span limit
 * (0 or less: none), deg the u degree (0 automatic), end_tangents 1 to hold
 * estimated end tangents, cont the seam treatment between pieces.
 * *at_limit is 1 when a piece still failed its check at the span limit.
 * 1 when the result exists after the call, 0 when it already existed
 * (nothing done), -1 when none was made; the six deviation maxima of the
 * header hold those of the fit (-1 where nothing was measured). */
KS_API int as_msf_fit_srf(as_msf_header *hdr, int fit_type, int fit_mode, double fit_tol,
                          int passes, int max_spans, int deg, int end_tangents, int cont,
                          int *at_limit);

/* The surface of a fitted section spline (dimension 3 (d + 1)): the
 * spline's knots along u, the tube's arc, the first placed profile curve or
 * a Bezier of degree d across; row k of the net holds the 3-D blocks of
 * the spline's k-th control point.  Null when the net and the spline do not
 * match or memory is refused. */
KS_API struct ks_surface *as_msf_srf_from_xse_spline(as_msf_header *hdr, struct ks_spline *bs);

/* The preview surface: linear along u through every section in list
 * order, knots 0, 1, ..., count - 1.  Null for fewer than two sections. */
KS_API struct ks_surface *as_msf_linear_xse_srf(as_msf_header *hdr);

KS_END_DECLS

#endif
