/* Surface deformation through iso-line curves at the task level.
 *
 * A host reshapes a surface so that chosen iso-parameter lines follow a set
 * of curves, then drags the curves and has the surface follow at once: the
 * set-up solves a constrained least-squares system once with every target
 * point and tangent as a symbolic parameter and hands back a modifier (the
 * linear dependence of the control points on those parameters); each
 * update feeds the present curves in without solving again.
 *
 * The parameters, numbered from 0, are, curve by curve in list order: the
 * position at the start knot, at the end knot (not when the surface is
 * closed along the curves), at every distinct interior knot in increasing
 * order; then, curve by curve again, the tangents walking the knots: the
 * start (right-hand), each interior knot of multiplicity 2 (right-hand),
 * each of multiplicity 3 or more (right-hand, then left-hand), the end
 * (left-hand). */
#ifndef KS_TASK_API_ISO_LINE_DEFORMATION_H
#define KS_TASK_API_ISO_LINE_DEFORMATION_H

#include "core/api.h"
#include "object/list/object_list.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

struct ks_mvls_mod;

/* Sets up the deformation of surface (edited in place; it must outlive the
 * modifier and keep its structure) through the n splines of curves:
 * direction 0 puts curve i on u = values[i] running along v, direction 1
 * on v = values[i] running along u.  The two boundary layers across the
 * curves stay; the conditions are exact unless there are more curves than
 * interior layers (then soft, weight 100).  0 and the modifier in
 * *modifier; -1 null surface, list or values; -4 direction not 0 or 1;
 * -2 not a surface; -3 not a list; -5 empty list; -6 n not the list's
 * count; -8 (checking on) the surface fails its check; -7 a member not a
 * spline; -9 (checking on) a member fails its check; -10 .. -21 and -23 a
 * step of the set-up failed (no modifier handed out, except -21). */
KS_API int KSI_InitSurfaceToInterpolateIsoLines(ks_surface *surface, ks_list *curves, const double *values,
                                                int n, int direction, struct ks_mvls_mod **modifier);
/* Feeds the present curves (same number, order and knot structure as at
 * set-up) into the modifier, which moves the surface.  0; -1 null argument;
 * -2 not a list; -3 a curve cannot be evaluated at a knot; -4 the modifier
 * rejects a value. */
KS_API int KSI_UpdateSurfaceToInterpolateIsoLines(struct ks_mvls_mod *modifier, ks_list *curves);
/* Frees the modifier (the caller's pointer is not cleared).  0 (also for
 * null); -1 when freeing reported an error. */
KS_API int KSI_DeleteModifier(struct ks_mvls_mod *modifier);

KS_END_DECLS

#endif
