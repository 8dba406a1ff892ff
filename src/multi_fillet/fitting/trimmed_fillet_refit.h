/* Fillet surfaces cut back to curves in their parameter planes: each
 * surface is rebuilt from cross-sections that run along its v direction
 * from a given v to the curve, reshaped as sections of a chosen type, and
 * refitted; neighbouring results are made to share their edges. */
#ifndef KS_MULTI_FILLET_TRIMMED_FILLET_REFIT_H
#define KS_MULTI_FILLET_TRIMMED_FILLET_REFIT_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_crvs_list;
struct ks_srfs_list;

/* Rebuilds every fillet surface of hdr (v over [0, 1], one v span) between
 * v_start and the crossing of each u iso-curve with that surface's curve
 * of curves (2-D curves in the surfaces' parameter planes, in filSrfs
 * order), with sections of type 0 or 1 (cubics between the tangent planes
 * at the ends), 2 (degree 5 to 7 by variant, curvature-continuous with the
 * side-0 member at the start) or -1 (the iso-curve pieces themselves), and
 * hands the new surfaces back in *result.  0, or 1 when every section ran
 * from above the crossing down to it; -1 when a section cannot be made (no
 * crossing, no surface at its start), -2 when a section turns backward or
 * by more than 150 degrees (types 0 to 2), -3 when a section shape fails,
 * -4 when sections run both ways, -5 when a fit gives no surface (or
 * memory is refused), -10 when stopped.  On failure *result is null.  The
 * header's settings are as they were on every return. */
KS_API int as_msf_tube_trim_to_pcrvs(as_msf_header *hdr, double v_start,
                                     struct ks_crvs_list *curves, double dist_tol,
                                     double angle_tol, int type, const double params[2],
                                     int variant, struct ks_srfs_list **result);

KS_END_DECLS

#endif
