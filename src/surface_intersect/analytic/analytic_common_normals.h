/* Common normals of two analytic surfaces in closed form.
 *
 * A common normal is a pair of points, Va on srfA and Vb on srfB, whose
 * connecting line is normal to both surfaces, or a point where the surfaces
 * touch.  For the pairs sphere, cylinder, cone, torus with each other and a
 * plane with a sphere or torus, all isolated common normals of the two whole
 * bounded surfaces are constructed once per bispan-pair record and kept in
 * its common-normal header; each bispan pair then gets those lying in its
 * two parameter boxes. */
#ifndef KS_SURFACE_INTERSECT_ANALYTIC_COMMON_NORMALS_H
#define KS_SURFACE_INTERSECT_ANALYTIC_COMMON_NORMALS_H

#include "core/api.h"
#include "surface_intersect/records/surface_pair_records.h"

KS_BEGIN_DECLS

/* The number of common normals of the surface pair of hspsp whose feet lie in
 * the closed parameter boxes of the bispan pair spAspB (A's box from its
 * span-A record's nodeA, B's from its nodeB); *list receives a new ring of
 * copies in the order of the pair's whole list (null when there are none),
 * which the caller frees with ks_db_cnorml.
 *
 * The header hspsp->cnormh must exist (ks_Hspsp_cnormh_init) with state 0 or
 * 1.  At state 0 the whole list is made first, numbering the records by
 * ++*vid, and the state set to 1; later calls only select.  A failed
 * property record, unit vector, point-on-surface test or allocation sets
 * *err; the call then answers 0 with *list null.  With *err set on entry
 * nothing is computed or selected. */
KS_API int ks_find_cnorm_spec(ks_Hspsp *hspsp, ks_spAspB *spAspB, ks_cnormd **list, int *vid,
                              int *err);

KS_END_DECLS

#endif
