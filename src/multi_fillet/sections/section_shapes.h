/* Control points of a multi-surface fillet cross-section: the end frames
 * of each kind of construction, the cubic base shape and the higher-degree
 * shapes built on it. */
#ifndef KS_MULTI_FILLET_SECTION_SHAPES_H
#define KS_MULTI_FILLET_SECTION_SHAPES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

/* Sets the section's control points for the header's section type: 1 when
 * the shape was set; 0 when a required evaluation failed or the chord is
 * degenerate; 2 or -5 from matching neighbouring fillet surfaces. */
KS_API int as_msf_xse_Bez_coeffs(as_msf_header *hdr, as_msf_xsection *section);

/* Recomputes the Bezier control points of every section for the current
 * section type; answers how many were recomputed. */
KS_API int as_msf_xse_Bez_coeffs_all(as_msf_header *hdr);

KS_END_DECLS

#endif
