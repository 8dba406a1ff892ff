/* Tolerances of the task-level interface.
 *
 * The task-level functions keep their own tolerances, separate from the
 * kernel's KS_tol_* globals, so a host can loosen or tighten what the task
 * functions accept without touching the kernel. */
#ifndef KS_TASK_API_TOLERANCES_H
#define KS_TASK_API_TOLERANCES_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* Writes the task-level knot tolerance (1e-10 until changed) to *out and
 * returns 0; -1 with nothing written for a null out. */
KS_API int KSI_getKnotTolerance(double *out);

KS_END_DECLS

#endif
