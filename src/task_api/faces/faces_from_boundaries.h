/* Trimmed faces from closed loops of boundary curves at the task level.
 *
 * A host with a surface and closed trimming loops makes a boundary of each
 * loop, given in the surface's parameter plane (uv), in space (3D) or both,
 * and then a face from an outer boundary and a ring of inner ones. */
#ifndef KS_TASK_API_FACES_FROM_BOUNDARIES_H
#define KS_TASK_API_FACES_FROM_BOUNDARIES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A boundary in *out on surface from the closed loop *uv (a parameter-plane
 * curve; coordinates beyond two are dropped) and/or *xyz (its 3D curve on
 * the surface).  Each loop is cleaned up (Euclidean weights, clamped ends,
 * gaps between splines closed, split at tangent breaks and merged across
 * smooth joints).  With both given and disagreeing (ends farther apart than
 * twice the object tolerance, or far different spline counts) one is
 * dropped and rebuilt from the other: the uv loop when prefer3D is set,
 * else the 3D one.  A missing 3D loop is pushed onto the surface within the
 * larger of the fitting and object tolerances, a missing uv loop pulled
 * back within the object tolerance.  Each trimming edge pairs uv spline i
 * with 3D spline i; the boundary is outer (btype 0) when it runs
 * counter-clockwise in the parameter plane, else inner (1).
 * 0 and both caller pointers nulled (the curves now belong to the boundary);
 * -1 surface or out null, neither curve given, a surface that is not
 * three-dimensional, a uv loop (or one of its splines) of fewer than two
 * coordinates or a 3D loop (or one of its splines) that is not
 * three-dimensional, the curves left as they came; -2 a uv spline could not
 * be pushed onto the surface; -3 a 3D spline could not be pulled back;
 * -4 memory ran out while the edges were built (the curves are then
 * consumed: both pointers nulled and nothing handed out).  On -2 and -3 a
 * curve still held by the caller has been cleaned up but not taken. */
KS_API int KSI_makeBoundary(ks_surface *surface, ks_curve **uv, ks_curve **xyz, int prefer3D,
                            ks_boundary **out);
/* A face in *out on surface (taken over) with outer (reversed first when it
 * runs clockwise; null: the surface's natural boundary) and the ring of
 * inner boundaries inner (each reversed when it runs counter-clockwise),
 * both taken over.  0 always; *out null when the face could not be built
 * (the surface and boundaries then stay the caller's). */
KS_API int KSI_makeTrimmedSurface(ks_surface *surface, ks_boundary *outer, ks_boundary *inner,
                                  ks_face **out);
/* Turns the loop around: every trimming edge swaps its links, reverses its
 * uv curve and toggles revedge (3D curves keep their direction); btype 0
 * and 1 swap.  0 (also for null). */
KS_API int KSI_reverseBoundary(ks_boundary *boundary);

KS_END_DECLS

#endif
