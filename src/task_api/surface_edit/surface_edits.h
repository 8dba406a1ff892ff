/* Small in-place edits of surfaces and faces at the task level: weights,
 * exchanging or reversing parameter directions, collapsing boundary edges
 * into poles, periodicity tests with optional repair, and forcing the form
 * flags.
 *
 * Pole request codes of KSI_forcePoles per direction: 0 none, 1 the start
 * edge (u = umin for the u code, v = vmin for the v code), 2 the end edge,
 * 3 both.  Form request codes: 0 open, 1 closed, 2 periodic. */
#ifndef KS_TASK_API_SURFACE_EDITS_H
#define KS_TASK_API_SURFACE_EDITS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* For a rational surface every weight (all set) or every weight that is 0
 * or negative becomes 1.  1 some weight set; 0 none or not rational. */
KS_API int KSI_fixWeights(ks_surface *srf, int all);
/* The same for the control points of a spline.  1; 0; -1 not rational. */
KS_API int KSI_fixCurveWeights(ks_spline *s, int all);
/* Exchanges u and v of a surface, or of every face of a face loop (the
 * first face also transposing the surface they share).  0; -1 neither. */
KS_API int KSI_flipSurface(ks_ob *obj);
/* Reverses the u direction of the face's surface and of its trimming data
 * (each loop then runs the other way).  0. */
KS_API int KSI_reverseFaceInU(ks_face *face);
/* Collapses the requested boundary edges to the average of their control
 * points, then recomputes forms and pole flags.  1 done; 0 null surface or
 * both codes 0. */
KS_API int KSI_forcePoles(ks_surface *srf, int uCode, int vCode);
/* 1 periodic in u (v) within the kernel tolerances; 2 periodic within tol
 * (with repair set, knots and wrapped control points are then made to
 * agree); 0 not periodic (nothing changed). */
KS_API int KSI_isSurfacePeriodicU(ks_surface *srf, double tol, int repair);
KS_API int KSI_isSurfacePeriodicV(ks_surface *srf, double tol, int repair);
/* Sets formu (formv) to the requested form where the surface allows it.
 * 0; -1 null or dimension above 3; -2 closed requested but the surface is
 * periodic or its end columns (rows) do not meet; -3 closed requested and
 * the ends cannot be compared (not clamped, or weights not proportional);
 * -4 periodic requested and not possible. */
KS_API int KSI_forceSurfaceFormU(ks_surface *srf, double tol, int form);
KS_API int KSI_forceSurfaceFormV(ks_surface *srf, double tol, int form);

KS_END_DECLS

#endif
