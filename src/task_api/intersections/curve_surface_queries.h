/* Curve and surface queries of the task-level interface.
 *
 * Read-only questions a host asks of splines, curves, surfaces and faces:
 * points, normals and tangents at parameters, whether a parameter pair or a
 * point lies on a face, closest points and closest trimming edges, areas,
 * display lines, boundaries as curves and the 3-D curve of a parameter-space
 * curve.  A face always stands for its face loop (the face and the faces
 * linked with it by their next pointers); work on the surface uses the
 * surface of the face passed.  Lists filled here hold their members
 * unowned; the members are the caller's. */
#ifndef KS_TASK_API_CURVE_SURFACE_QUERIES_H
#define KS_TASK_API_CURVE_SURFACE_QUERIES_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The point of a spline at a, of a surface at (a, b), or of a face loop at
 * (a, b) on the surface of the face passed.  0; -1 null; -2 the spline or
 * surface evaluation failed; -3 (a, b) lies in no face of the loop; -4 the
 * evaluation on the face's surface failed; -5 another class. */
KS_API int KSI_getPointAtParameterValue(ks_ob *obj, double a, double b, double *P);
/* The unit normal from quadrant 1 (and the point when P is given).  0;
 * surface: -3 with P, -2 without when the evaluation fails, 3 / 2 when the
 * normal is degenerate and taken as a limit (written); face loop: -4 (u, v)
 * in no face, -6 / -5 failed, 6 / 5 degenerate; -1 null; 0 for another
 * class, nothing written. */
KS_API int KSI_getNormalAtPoint(ks_ob *obj, double u, double v, double *P, double *N);
/* The point (when P is given) and both first partials from quadrant 1.  0;
 * surface: -3 with P, -2 without when the evaluation fails; face loop: -4
 * (u, v) in no face, -6 with P, -5 without; -1 null or another class. */
KS_API int KSI_getTangentAtPoint(ks_ob *obj, double u, double v, double *P, double *Su,
                                 double *Sv);
/* 1 when (u, v) is inside: for a surface the domain test (*which untouched);
 * for a face loop the face that holds it goes to *which (null when none);
 * another class answers 0 with *which null. */
KS_API int KSI_isParameterValueActive(ks_ob *obj, double u, double v, ks_face **which);
/* 0 when P lies on the surface within tol (for a face loop also inside one
 * of its faces); -2 when not; -1 null. */
KS_API int KSI_isPointOnSurface(ks_ob *obj, double *P, double tol);
/* The area of a surface, or the sum of the areas of the faces of a loop
 * (faces whose integration fails count 0).  *area is set to 0 first.  0;
 * -1 null (nothing written); -2 the surface integration failed. */
KS_API int KSI_getSurfaceArea(ks_ob *obj, double tol, double *area);
/* The parameters of the object's point nearest P in param (t, or u and v;
 * read as a start when useGuess is set).  Splines and curves: the curve
 * closest-point code.  Surfaces: 0 or -1.  Face loops: the surface's answer
 * when it lies inside the loop, else the nearest point of the loop's
 * trimming edges with that edge's evaluation status; -1 when none. */
KS_API int KSI_getClosestPoint(ks_ob *obj, double *P, int useGuess, double *param);
/* The trimming edge whose parameter-space curve comes nearest uv (only
 * distances below 1000 count) and its curve parameter.  For a surface the
 * four sides of its domain (0 v-min, 1 u-max, 2 v-max, 3 u-min) with only
 * *edge and *t set; for a face loop the positions from 0 of the face, its
 * boundary and its edge.  Outputs start at 0.  0; -1 neither surface nor
 * face, or uv null or not finite. */
KS_API int KSI_getClosestEdge(ks_ob *obj, double *uv, int *face, int *boundary, int *edge,
                              double *t);
/* The 3-D curve of a parameter-space spline on a surface (or a face's
 * surface) as one new spline in *out: the spline is split where its tangent
 * jumps and each piece pushed forward at the task-level fitting tolerance;
 * pieces that fail are skipped.  The code of the last push-forward; -1 for
 * a null argument or when nothing could be built. */
KS_API int KSI_getCurveFromPCurve(ks_ob *surface, ks_spline *uvCurve, ks_spline **out);
/* Appends every spline of the 3-D curve of every boundary of a face (a
 * surface: of its natural boundary) to the existing list *list.  0; -1
 * list null; -2 obj null; -3 neither surface nor face; -4 the list is empty
 * afterwards.  A surface's end knots are made of full multiplicity. */
KS_API int KSI_getBoundaries(ks_ob *obj, ks_list **list);
/* count iso-lines in u and then count in v, starting at the domain's
 * minimum and stepping by a count-th of the range (so none lies at the
 * maximum); on a face only their pieces inside it.  *list receives a new
 * list before the class is looked at, so with -3 and -4 the caller holds an
 * empty list to delete.  0; -1 list null; -2 obj null; -3 neither surface
 * nor face; -4 no line (also for a count beyond 10000, which is refused). */
KS_API int KSI_getDisplayLines(ks_ob *obj, int count, ks_list **list);
/* A parameter pair on a where the intersection of a and b runs off one of
 * the surfaces (tol the intersection tolerance, fitTol the fitting
 * tolerance): for a cubic parameter-space curve on b whose u turns back,
 * the foot on a of the turning point of largest v; else the start of the
 * first intersection run, or its end when the start lies on no side of a's
 * domain.  0 with uv written; -1 the surfaces cannot meet (or a null
 * argument); -2 no bispan trees; -3 to -6 a failed stage (edge
 * intersections, common normals, distribution, resolution or no run). */
KS_API int KSI_findEdgeOfSurface(ks_surface *a, ks_surface *b, double tol, double fitTol,
                                 double *uv);

KS_END_DECLS

#endif
