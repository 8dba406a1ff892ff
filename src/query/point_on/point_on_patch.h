/* Whether a point lies on one bispan of a surface, held as a patch record. */
#ifndef KS_QUERY_POINT_ON_PATCH_H
#define KS_QUERY_POINT_ON_PATCH_H

#include "core/api.h"
#include "curve_intersect/trees/patch_record.h"
#include "object/surface/point_on_patch_result.h"

KS_BEGIN_DECLS

/* Whether P lies within tol on the patch, starting from the point-on
 * results of P against the patch's boundary curves when any is given (side
 * 0 v-min, 1 u-max, 2 v-max, 3 u-min; a non-null side counts as a hit),
 * otherwise by a search of the patch's sub-patch tree.  With a boundary hit
 * the answer is 1 and res->on tells whether the refined foot lies within
 * tol; without one the answer is res->on.  res->uv, S and d (signed by the
 * side of Su x Sv) describe the last foot found.  Forms and the tree the
 * record lacks are derived into it and left for the caller to release.  0
 * with *err = 1 when a form or the tree cannot be built; 0 for a null P,
 * patch or res. */
KS_API int ks_pt_on_sply_ge(const double *P, ks_biply *patch, double tol,
                            const ks_pt_on_res *side0, const ks_pt_on_res *side1,
                            const ks_pt_on_res *side2, const ks_pt_on_res *side3,
                            ks_pt_on_srf_res *res, int *err);
/* ks_pt_on_sply_ge without boundary results: 1 when P lies within tol of
 * the patch, with the foot's parameters in res->uv; 0 otherwise. */
KS_API int ks_pt_on_sply(const double *P, ks_biply *patch, double tol, ks_pt_on_srf_res *res,
                         int *err);

KS_END_DECLS

#endif
