/* Iso-parameter lines of a surface clipped to a face's trimming. */
#ifndef KS_TOPOLOGY_FACE_ISO_CURVES_H
#define KS_TOPOLOGY_FACE_ISO_CURVES_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;
struct ks_surface;

/* A new 3-D curve holding one spline per stretch of the line u = const
 * (v = const) of srf inside the face whose ring of boundaries is bnds; null
 * when the line misses the face or cannot be made, *err then non-zero when
 * it could not be made (a result handed back with *err set is the caller's
 * to delete).
 *
 * This build does not clip iso-lines to faces: both answer null with *err
 * set to 1. */
KS_API struct ks_curve *ks_crv_uface(double u, struct ks_surface *srf, ks_boundary *bnds,
                                     int *err);
KS_API struct ks_curve *ks_crv_vface(double v, struct ks_surface *srf, ks_boundary *bnds,
                                     int *err);

KS_END_DECLS

#endif
