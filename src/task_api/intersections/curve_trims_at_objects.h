/* Trimming a spline at another object, and splitting face rings along
 * curves.
 *
 * KSI_trimCurveToObject cuts a spline at its first (or last) intersection
 * with another spline, a surface or a face.  KSI_splitSurface and
 * KSI_trimSurface split every face of a ring on one surface along curves;
 * both first give each face of the ring its own copy of the shared surface
 * (KSI_copyEachSurface), so the faces split off can live on their own. */
#ifndef KS_TASK_API_CURVE_TRIMS_AT_OBJECTS_H
#define KS_TASK_API_CURVE_TRIMS_AT_OBJECTS_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Cuts curve at its first intersection with object (a spline, surface or
 * face) when from_end is 0, at its last when from_end is set; an
 * intersection lying exactly on the end in question is passed over.
 * from_end 0: the piece from the start to the cut comes back in *out and
 * the caller's spline keeps the rest.  from_end set: the piece from the cut
 * to the end comes back in *out and the caller's spline is unchanged.
 * 0; -1 a null argument, another kind of object, no intersection, a failed
 * intersection or cut; -2 the only usable intersection lies at the end in
 * question. */
KS_API int KSI_trimCurveToObject(ks_spline *curve, ks_ob *object, int from_end, ks_spline **out);

/* Splits every face of the ring *ring, and the faces split off it, along
 * the uv curves of the list (split in place at their tangent breaks).
 * 0 when some face was split; -1 a null argument or the curves could not
 * be mapped onto the surface; -2 nothing split (or each face's surface
 * copy could not be made).  *ring stays on a face of the ring. */
KS_API int KSI_splitSurface(ks_face **ring, ks_crvs_list *curves);

/* Splits every face of the ring *ring along the 3-D curve with its uv curve
 * when xyz is given, else along the uv curve alone, and gathers all faces
 * into one new ring handed out in *ring.  0; -1 nothing split (also for a
 * null ring, both curves null, or when each face's surface copy could not
 * be made). */
KS_API int KSI_trimSurface(ks_face **ring, ks_curve *uv, ks_curve *xyz);

KS_END_DECLS

#endif
