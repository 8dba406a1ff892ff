/* Evaluation of a surface through its procedural evaluator. */
#ifndef KS_SURFACE_PROCEDURAL_SURFACE_EVAL_H
#define KS_SURFACE_PROCEDURAL_SURFACE_EVAL_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Calls the evaluator function of the surface's procedural record (derived
 * data key 38) with the same arguments and returns its answer (1 on
 * success, 0 on failure).  The outputs come in the kernel order of the
 * patch evaluators: rows by v-order, each by rising u-order, total order at
 * most max(nu, nv).  0 when the surface has no such record or the record no
 * evaluator. */
KS_API int ks_eval_srf_prc(double u, double v, int nu, int nv, ks_surface *srf, double **out);

KS_END_DECLS

#endif
