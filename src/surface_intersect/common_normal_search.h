/* Common normals of one bispan pair of two general surfaces, found by
 * iteration from seeds on the bispan edges and inside the patches. */
#ifndef KS_SURFACE_INTERSECT_COMMON_NORMAL_SEARCH_H
#define KS_SURFACE_INTERSECT_COMMON_NORMAL_SEARCH_H

#include "object/core/api.h"
#include "surface_intersect/surface_pair_records.h"

KS_BEGIN_DECLS

/* The number of common normals of the bispan pair spAspB of hspsp, handed
 * out through *list as a new ring (null when none) that the caller frees with
 * ks_db_cnorml; each new record takes ++*vid.  0 with *list null when a
 * called routine sets *err.
 *
 * The iterative search is not available in this build: the call sets *err
 * to 1 and answers 0 with *list null. */
KS_API int ks_find_cnorm(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid, int *err);

KS_END_DECLS

#endif
