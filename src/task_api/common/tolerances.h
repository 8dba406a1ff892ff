/* Tolerances of the task-level interface.
 *
 * The task-level functions keep their own tolerances, separate from the
 * kernel's KS_tol_* globals, so a host can loosen or tighten what the task
 * functions accept without touching the kernel.  Five values, set when the
 * library is loaded and never reset (not by ks_init or ks_cleanup):
 * fitting 0.01, object 0.001, distance 1e-6 (fixed), knot 1e-10 and angle
 * 0.5 degree (fixed).  The object-tolerance setter also sets the kernel's
 * KS_tol_dist (object x 0.001), KS_tol_dist2 and KS_tol_dist10, as the
 * simplified interface's setter does: the kernel follows whichever ran
 * last, while each interface's getters keep answering their own values.
 *
 * Setters refuse a value that is not finite with their first code and
 * change nothing; getters answer -1 for a null out. */
#ifndef KS_TASK_API_TOLERANCES_H
#define KS_TASK_API_TOLERANCES_H

#include "core/api.h"

KS_BEGIN_DECLS

/* 0 stored; -1 for a value that is not finite, not above 0 with force set,
 * or (force 0) below the object tolerance; nothing changes then. */
KS_API int KSI_setFittingTolerance(double tolerance, int force);
KS_API int KSI_getFittingTolerance(double *out);
/* With a = tolerance x 0.001: -1 for a >= 0.1 (or a value that is not
 * finite), -2 for a <= sqrt(KS_tol_mach), -3 (force 0) for a tolerance
 * above the fitting tolerance; otherwise stores it, sets KS_tol_dist = a,
 * KS_tol_dist2 = a^2, KS_tol_dist10 = 10 a and answers 0. */
KS_API int KSI_setObjectTolerance(double tolerance, int force);
KS_API int KSI_getObjectTolerance(double *out);
/* 1e-6, always. */
KS_API int KSI_getDistanceTolerance(double *out);
/* 0 stored; -1 for a value that is not finite, not above 0, or not below
 * the object tolerance.  KS_tol_knot is not touched. */
KS_API int KSI_setKnotTolerance(double tolerance);
/* Writes the task-level knot tolerance (1e-10 until changed) to *out and
 * returns 0; -1 with nothing written for a null out. */
KS_API int KSI_getKnotTolerance(double *out);
/* 0.5 (degrees), always. */
KS_API int KSI_getAngleTolerance(double *out);

KS_END_DECLS

#endif
