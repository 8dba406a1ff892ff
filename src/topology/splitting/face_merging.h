/* Merging two faces of one surface that meet along twinned trimming edges,
 * as a face split leaves them. */
#ifndef KS_TOPOLOGY_FACE_MERGING_H
#define KS_TOPOLOGY_FACE_MERGING_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_surface;

/* The side of srf's domain on which every control point of the pcurve of
 * te lies within KS_tol_mach10: 0 v-min, 1 u-max, 2 v-max, 3 u-min, tested
 * in that order; -1 when it lies on none (also for a null argument or a
 * trimming edge without pcurve). */
KS_API int ks_te_on_srf_e(ks_tedge *te, struct ks_surface *srf);

/* Merges *G into F when both lie on one surface: every trimming edge of F
 * twinned with one of *G, tangent continuous (continuity code positive)
 * and not on a side of the surface's domain, is removed with its twin; the
 * loose runs of both faces' loops are joined again where their uv ends
 * meet, and *G is deleted (with its surface) and nulled.  1 when merged; 0
 * when F has no such trimming edge, or when memory for the loops is
 * refused, with nothing changed.  Loops that cannot be closed stay open in
 * F. */
KS_API int ks_f_merge_f_srf(ks_face *F, ks_face **G);

KS_END_DECLS

#endif
