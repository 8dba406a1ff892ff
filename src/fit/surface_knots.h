/* Knot multiplicities in a surface's node grid. */
#ifndef KS_FIT_SURFACE_KNOTS_H
#define KS_FIT_SURFACE_KNOTS_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Multiplicity of the knot at a surface node in u (dir 0) or v (any other
 * dir): the length of the whole run of nodes along that direction that
 * share the node's knot pointer, nodes before and after it included.  0 for
 * a null node or a node without a knot in that direction. */
KS_API int ks_mlt_kn_srf(const ks_snode *node, int dir);

/* Writes the full knot vector of srf in u (dir 0) or v (any other dir) into
 * the caller's array: knots points at the place of the first domain knot,
 * the m - 1 leading knots of degree m go before it (knots[1 - m] ..
 * knots[-1]), and all n + 2m - 1 knot values of the direction lie at
 * knots[1 - m] .. knots[n + m - 1] in node order.  Nothing for a null
 * surface or array, or a grid whose knots are missing. */
KS_API void ks_kn_srf_to_ary(const ks_surface *srf, double *knots, int dir);

KS_END_DECLS

#endif
