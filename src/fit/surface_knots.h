/* Knot multiplicities in a surface's node grid. */
#ifndef KS_FIT_SURFACE_KNOTS_H
#define KS_FIT_SURFACE_KNOTS_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* Multiplicity of the knot at a surface node in u (dir 0) or v (any other
 * dir): the length of the whole run of nodes along that direction that
 * share the node's knot pointer, nodes before and after it included.  0 for
 * a null node or a node without a knot in that direction. */
KS_API int ks_mlt_kn_srf(const ks_snode *node, int dir);

KS_END_DECLS

#endif
