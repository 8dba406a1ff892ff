/* A cheap test of whether two surfaces intersect.
 *
 * The point common to both surfaces is first iterated from the middles of
 * their domains, then from the middles of the first pair of touching leaf
 * bispans; only then do the early pipeline stages run (bispan trees, edge
 * points with a stop at the first crossing, distribution, resolution), and
 * only as far as an answer needs.  With the touching search on it also looks
 * for a pair of points with a common normal where the surfaces touch and,
 * when they do not intersect, for the closest pair of points it can reach.
 *
 * The routines of the resolution keep module-wide work data: calls must not
 * run concurrently. */
#ifndef KS_SURFACE_INTERSECT_INTERFERENCE_TEST_H
#define KS_SURFACE_INTERSECT_INTERFERENCE_TEST_H

#include "core/api.h"

KS_BEGIN_DECLS

struct ks_surface;

/* 1 when srfA and srfB intersect: uvA and uvB (2 doubles each) then hold a
 * pair of parameters on the intersection, their points within tol of each
 * other (tol: the distance within which two points count as one; the
 * pipeline itself runs with KS_tol_dist).  0 when they do not.  -1 when a
 * pipeline stage failed, with *err set by it; also -1 with *err 1 for a null
 * surface or output, or a tol that is not finite or negative.  *touched is
 * set to 0 at entry; with touch_search non-zero it is 1 when cnA and cnB (2
 * doubles each, needed only then) hold a touching pair found by the
 * common-normal search or, with the answer 0, the closest pair reached.
 * An isolated touching point found by the pipeline gives 1 with *touched 1
 * and its parameters in uvA, uvB (and in cnA, cnB when given), with or
 * without the search.  Nothing goes to the error hook. */
KS_API int ks_xss_intf_chk(struct ks_surface *srfA, struct ks_surface *srfB, double tol,
                           int touch_search, int *touched, double *uvA, double *uvB, double *cnA,
                           double *cnB, int *err);

KS_END_DECLS

#endif
