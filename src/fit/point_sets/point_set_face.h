/* Face from a boundary and a point set: a trimmed face whose surface
 * follows a point cloud and whose boundary is given by loops of curves. */
#ifndef KS_FIT_POINT_SETS_POINT_SET_FACE_H
#define KS_FIT_POINT_SETS_POINT_SET_FACE_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/point/point_list.h"
#include "object/surface/surface_record.h"
#include "fit/point_sets/point_set_regions.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* A face bounded by nloops loops (loop i: counts[i] curves curves[i][0 ..],
 * each a KS_CURVE or a KS_TEDGE whose 3-D curve is used, in order around
 * the loop) whose surface follows the cloud pset.  The parameter surface
 * is a copy of psrf, or without psrf the plane through the boundary
 * (start_srf then ignored); a copy of it trimmed by the loops chooses the
 * cloud points that belong to the face: those inside the loops, restricted
 * by mode and region, widened by the points outside within bands[i][j]
 * (>= KS_tol_dist) of curve j of loop i and narrowed by the points inside
 * within |bands[i][j]| (<= -KS_tol_dist); bands may be null.  The
 * face-from-boundary-and-shape engine fits the boundary (per loop the
 * distance and angle tolerances dist_tols, angle_tols, each may be null;
 * below KS_tol_mach: 1000 KS_tol_dist and 0.001745), the chosen points
 * (tol, fraction) and the nextra extra points with their normals, with the
 * smoothing value and the side flags sides (four ints or null).
 *
 * Answers 0 with the new face (owned by the caller) in *face; else *face is
 * null (when face is given) and the answer is 1 for a null pset or face,
 * nloops < 1, null counts or curves, a null loop, a negative count, or
 * nextra > 0 without its points; 2 without psrf, a boundary object that is
 * neither curve nor trimming edge (or has no curve), or a failed plane
 * through the boundary; 3 trimming the parameter surface by the loops
 * failed (a loop without curves, or memory refused there, among them);
 * 4 the point selection failed (a region or band test error, or memory
 * refused there); 5 the engine reported an error or did not
 * converge; 6 no face of the engine's result qualifies. */
KS_API int pset_face_from_bndry(ks_cp_list *pset, int mode, const pset_region *region, int nloops,
                                const int *counts, ks_ob ***curves, double **bands,
                                const double *dist_tols, const double *angle_tols, double tol,
                                int nextra, double **extra_pts, double **extra_nmls,
                                double fraction, double smoothing, ks_surface *psrf,
                                ks_surface *start_srf, int *sides, ks_face **face);

KS_END_DECLS

#endif
