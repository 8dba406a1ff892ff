/* Locating nodes of a surface's grid by index. */
#ifndef KS_SURFACE_SURFACE_NODES_H
#define KS_SURFACE_SURFACE_NODES_H

#include "object/core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The node with control-point indices (i, j) counted from node0 (i along u,
 * j along v); negative indices reach the knot-only nodes down to 1 - degree.
 * Null for a surface without node0 or noden, or when i <= -mu, i >= nu + mu,
 * j <= -mv or j >= nv + mv.  The walk starts from the nearer of node0 and
 * noden. */
KS_API ks_snode *ks_snd_ij(const ks_surface *srf, int i, int j);

KS_END_DECLS

#endif
