/* Knot-node and control-point utilities at the task level: walking a
 * spline's knot-node chain, separating and joining shared knot values,
 * spreading and scaling knots, appending and removing nodes, removing
 * coincident control points at the ends, and a few whole-spline queries and
 * edits (planarity, average normal, n-th derivative, orientation of a
 * curve's splines, curve lists).  Everything works in place on the caller's
 * spline or curve unless said otherwise. */
#ifndef KS_TASK_API_KNOT_POINT_UTILITIES_H
#define KS_TASK_API_KNOT_POINT_UTILITIES_H

#include "core/api.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* The head (tail) of the chain; null for a null spline or one without
 * node0. */
KS_API ks_cnode *KSI_getFirstNode(ks_spline *s);
KS_API ks_cnode *KSI_getLastNode(ks_spline *s);
/* The first node from node0 on whose knot value equals t exactly; null if
 * none. */
KS_API ks_cnode *KSI_findNode(ks_spline *s, double t);
/* The previous (next) node whose knot starts a run of control points
 * (KSI_cvMultiplicity positive).  With wrap set, a walk that runs off the
 * chain starts again from the tail (answers node0); otherwise null. */
KS_API ks_cnode *KSI_getPrevCV(ks_cnode *node, ks_spline *s, int wrap);
KS_API ks_cnode *KSI_getNextCV(ks_cnode *node, ks_spline *s, int wrap);
/* max(|first knot|, |last knot|, 1e-10) of the domain; 1e-10 for a null
 * spline or one without its domain-end nodes. */
KS_API double KSI_getLargestKnot(ks_spline *s);
/* Every node gets its own knot storage (same values); stops where memory
 * runs out, the nodes already handled keeping their own values. */
KS_API void KSI_knotPointersSeparate(ks_spline *s);
/* Separates, then makes each knot within tol above its predecessor share
 * the predecessor's value (runs collapse onto their first value); the
 * domain-end knot is never joined onto its predecessor. */
KS_API void KSI_knotPointersJoinTol(ks_spline *s, double tol);
/* KSI_knotPointersJoinTol with 1e-10 x KSI_getLargestKnot. */
KS_API void KSI_knotPointersJoin(ks_spline *s);
/* Spreads distinct knots closer than fraction x the domain length (at
 * least 1e-10) to their predecessor by that amount, cumulatively; with
 * separatePointers set the interior multiple knots get values of their own
 * first. */
KS_API void KSI_knotValuesSeparate(ks_spline *s, double fraction, int separatePointers);
/* Scales the knots about the first knot: v -> (v - a) k + a.  1; 0 (nothing
 * changed) for a factor that is not a finite positive number. */
KS_API int KSI_knotsScale(ks_spline *s, double factor);
/* Multiplies every knot value by the factor (nothing for a factor that is
 * not a finite positive number, nor for a shift or tolerance below that is
 * not a finite number). */
KS_API void KSI_scaleSplineKnots(ks_spline *s, double factor);
/* Appends copies of up to count control-point nodes of the chain starting
 * at from after the tail of s, their knots shifted by shift (multiple knots
 * stay shared); the span count grows with each.  Stops where memory runs
 * out. */
KS_API void KSI_appendNodes(ks_spline *s, ks_cnode *from, int count, double shift);
/* Removes count nodes from the tail, lowering the span count. */
KS_API void KSI_appendNodes_undo(ks_spline *s, int count);
/* Removes surplus coincident control points at the start and/or end.  0
 * done; 1 stopped early (too few spans, or a multiple knot next to the
 * point), keeping what was removed; -1 null spline or no domain ends. */
KS_API int KSI_cleanMultipleCVs(ks_spline *s, int atStart, int atEnd);
/* Copies the first m control points over the m from the domain end so that
 * the wrapped points repeat exactly.  0; -1 the spline is not periodic. */
KS_API int KSI_ensurePeriodicOverlap(ks_spline *s);
/* 1 when the control points (L1 within the object tolerance, weights too
 * with withWeights set) and knots (within the knot tolerance) agree node by
 * node from node0; 0 otherwise. */
KS_API int KSI_areCVsEqual(ks_spline *a, ks_spline *b, int withWeights);
/* The n-th derivative at t into out; the evaluator's code.  0 with out
 * zeroed when n exceeds the degree. */
KS_API int KSI_getNthDerivative(ks_spline *s, double t, int n, double out[3]);
/* 1 planar within tol (unit normal in normal; for a closed spline the
 * normal about which it runs clockwise); 0 not planar, null or a tolerance
 * that is not a finite number; -1 fewer than three control points or all
 * collinear; -2 all coincide.  The kernel distance tolerance is the same
 * afterwards on every path. */
KS_API int KSI_isCurvePlanar(ks_spline *s, double tol, double normal[3]);
/* The normal of the least-squares plane through ten unit tangents spread
 * over the domain of the one-parameter object.  0; -1 failure, also for an
 * object of another class (a surface, a face) or of more than three
 * coordinates. */
KS_API int KSI_getAverageNormal(ks_ob *c, double normal[3]);
/* A new open spline of the given number of spans copied from s from its
 * span hint on; null when it cannot be built. */
KS_API ks_spline *KSI_curveSubCopy(int spans, ks_spline *s);
/* Reverses splines of the curve (keeping their domains) so that each ends
 * where the next starts.  0; -1 two consecutive splines do not meet or a
 * null curve. */
KS_API int KSI_orientSplines(ks_curve *c);
/* Reverses every member curve of the list in place.  0. */
KS_API int KSI_reverseListOfCurves(ks_list *list);
/* A new curve list: a curve of one spline is itself put into it (the list
 * then owns it); a curve of several splines stays the caller's and the list
 * gets a one-spline copy of each spline in ring order.  0; -1 null
 * arguments or memory refused (nothing built, *out null). */
KS_API int KSI_convertCurveToCurveList(ks_curve *c, ks_crvs_list **out);

KS_END_DECLS

#endif
