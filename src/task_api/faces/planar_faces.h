/* Flat faces bounded by a closed planar curve, nested loops handled by an
 * even-odd rule. */
#ifndef KS_TASK_API_PLANAR_FACES_H
#define KS_TASK_API_PLANAR_FACES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The face loop of the plane bounded by the curve *curve.  The curve is
 * edited in place: splines repeating an earlier one (either way round,
 * within 0.01) are removed and it is split at its self-intersections.  The
 * plane patch is trimmed by the curve; the pieces nested an odd number of
 * times are dropped with outside clear, and with outside set the result is
 * the remainder of the patch around the curve followed by those pieces.
 * The faces of the result share one plane surface, shrunk to them.
 *
 * 0 with the loop in *out; -1 a null argument or a curve that is not
 * three-dimensional (the curve or one of its splines), the curve left as
 * it came; -3 the curve is not planar;
 * -4 no plane surface; otherwise the non-zero code of the trimming, nothing
 * in *out. */
KS_API int KSI_createPlanarTrimSurface(ks_curve **curve, ks_face **out, int outside);

KS_END_DECLS

#endif
