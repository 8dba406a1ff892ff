/* The cross-sections of a multi-surface fillet joined into one curve, one
 * spline per section, for viewing the sections as a whole. */
#ifndef KS_MULTI_FILLET_SECTION_RING_CURVE_H
#define KS_MULTI_FILLET_SECTION_RING_CURVE_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* A new curve holding, in ring order from the first section, the spline of
 * every section (as_msf_bs_from_xse), each starting where the one before
 * ends; *failed (when failed is given) is set to the number of sections
 * that gave no spline (a degree outside 0 .. 7 or a spline that could not
 * be made).  Null, with *failed untouched, for a null header or one without
 * sections; null, with *failed set, when no section gave a spline or the
 * curve record could not be made.  The caller owns the curve. */
KS_API struct ks_curve *as_msf_crv_from_xses(as_msf_header *hdr, int *failed);

KS_END_DECLS

#endif
