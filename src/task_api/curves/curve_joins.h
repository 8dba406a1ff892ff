/* Pieces cut out of splines and splines joined end to end at the task
 * level.
 *
 * The joins make two splines compatible (both rational when one is, the
 * same degree, clamped at the joint), merge them with a joint knot of full
 * multiplicity and then lower that multiplicity again in the chosen mode
 * (KSI_removeMultCnode types 0, 1, 2; any other mode keeps the joint as it
 * is).  Mode 3 chooses from the angle at the joint: 0 below 3.6 degrees, 1
 * below 9 degrees, otherwise the joint is kept. */
#ifndef KS_TASK_API_CURVE_JOINS_H
#define KS_TASK_API_CURVE_JOINS_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/spline/spline_record.h"

KS_BEGIN_DECLS

/* A new spline in *out: the piece of s from t1 to t2.  When t1 equals t2
 * both points P1 and P2 (3 doubles each, s's dimension used) give the
 * parameters through their closest points on s.  An open spline takes the
 * two in increasing order; a closed one runs from t1 to t2, through its
 * seam when t1 > t2.  0; -1 t1 equals t2 and a point is missing or s has
 * more than three coordinates (also for
 * a null s or out, or values that are not finite); -2 the points give the
 * same parameter; -3 a parameter outside the domain; -4 a division, join or
 * closest point failed (refused memory). */
KS_API int KSI_extractPartOfCurve(ks_spline *s, double *P1, double *P2, double t1, double t2,
                                  ks_spline **out);
/* Raises the degree of the lower-degree spline of the two in place (after
 * clamping its ends) until both have the same degree.  Nothing for equal
 * degrees or a null argument; a raise that fails for refused memory leaves
 * that spline at the degree reached, its shape unchanged. */
KS_API void KSI_makeDegreeCompatible(ks_spline *a, ks_spline *b);
/* Joins the start of b to the end of a: a is changed into the joined
 * spline and handed back in *out, b is deleted.  0; -1 a periodic input (or
 * a null argument, or a and b the same spline); -2 the dimensions differ;
 * -3 the splines could not be made compatible (refused memory; a and b are
 * then both still the caller's, their shapes unchanged). */
KS_API int KSI_joinOrderedCurves(ks_spline *a, ks_spline *b, int mode, ks_spline **out);
/* A new spline in *out joining copies of a and b at the ends that meet
 * within the object tolerance (the nearest ends when none meet and
 * allowGap is set), each copy reversed as needed.  a and b are not
 * changed.  0; -1 a and b the same spline (or a null argument); -2 a
 * periodic input; -3 dimensions differ; -4 no ends meet and gaps are not
 * allowed; -5 refused memory. */
KS_API int KSI_joinCurves(ks_spline *a, ks_spline *b, int mode, int allowGap, ks_spline **out);
/* Joins members of the list pairwise wherever KSI_joinCurves succeeds: the
 * joined spline is appended as an owned member and the links of the two
 * members removed (each member deleted when its link owns it).  0; -1 a
 * null list; -2 not a KS_LIST; -3 fewer than two members. */
KS_API int KSI_joinCurveList(ks_list **list, int mode, int allowGap);

KS_END_DECLS

#endif
