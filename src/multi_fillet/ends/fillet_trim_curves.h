/* Where the fitted fillet surfaces meet the side surfaces: a thin ruled
 * strip stood on each fillet surface's side edge, across the fillet, is
 * intersected with every side member; the parameter-space curves of the
 * intersections, gathered per member, trim the side surfaces back. */
#ifndef KS_MULTI_FILLET_FILLET_TRIM_CURVES_H
#define KS_MULTI_FILLET_FILLET_TRIM_CURVES_H

#include "multi_fillet/records/msf_records.h"

KS_BEGIN_DECLS

struct ks_crvs_list;
struct ks_surface;

/* Two new curve lists (*crvs0 for side 0, *crvs1 for side 1), each with one
 * cell per member of its side in member order: null where the fillet does
 * not touch the member, else a 2-D curve in the member surface's (u, v)
 * holding one spline per piece found (with merge non-zero, its connected
 * pieces joined).  Pieces of 3-D length up to KS_tol_dist are ignored.
 * 0 on completion; -1, both lists null, without fillet surfaces or when
 * memory is refused; -10 on an abort. */
KS_API int as_msf_fit_trim_crvs(as_msf_header *hdr, struct ks_crvs_list **crvs0,
                                struct ks_crvs_list **crvs1, int merge);

/* The strip of half-width w about F's side-s edge (the tube's fixed contact
 * when it has one): ruled between the edge moved back and forth along the
 * surface normal, scaled to w by the normal's mean length.  Null when it
 * cannot be made. */
KS_API struct ks_surface *as_msf_edge_strip_srf(as_msf_header *hdr, struct ks_surface *F, int s,
                                                double w);

KS_END_DECLS

#endif
