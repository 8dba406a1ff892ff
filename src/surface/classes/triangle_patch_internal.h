/* Operations of class KS_TRIBEZIER shared between its files.  Not exported. */
#ifndef KS_SURFACE_TRIANGLE_PATCH_INTERNAL_H
#define KS_SURFACE_TRIANGLE_PATCH_INTERNAL_H

#include "surface/classes/triangle_patch.h"

KS_BEGIN_DECLS

/* The eval_n slot: point and derivatives up to order nd (0 .. 2). */
int ks__tri_eval_n_op(double u, double v, ks_ob *ob, int quadrant, int nd, double **out);

KS_END_DECLS

#endif
