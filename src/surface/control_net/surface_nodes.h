/* Locating nodes of a surface's grid by index. */
#ifndef KS_SURFACE_SURFACE_NODES_H
#define KS_SURFACE_SURFACE_NODES_H

#include "core/api.h"
#include "object/surface/surface_record.h"

KS_BEGIN_DECLS

/* The node with control-point indices (i, j) counted from node0 (i along u,
 * j along v); negative indices reach the knot-only nodes down to 1 - degree.
 * Null for a surface without node0 or noden, or when i <= -mu, i >= nu + mu,
 * j <= -mv or j >= nv + mv.  The walk starts from the nearer of node0 and
 * noden. */
KS_API ks_snode *ks_snd_ij(const ks_surface *srf, int i, int j);

/* Writes the grid index of the node (the inverse of ks_snd_ij) to *i and
 * *j; nothing for a null surface, node or address. */
KS_API void ks_ij_snd(const ks_surface *srf, const ks_snode *node, int *i, int *j);
/* The last control node, at (nu + mu - 1, nv + mv - 1); null without noden. */
KS_API ks_snode *ks_snd_ur(const ks_surface *srf);
/* A corner or domain-corner node: cu and cv each select 0 the first column
 * (row) of the grid, 1 that of node0, 2 that of noden, 3 the last one; any
 * other value leaves that coordinate at the walk's start node.  Null without
 * node0 or noden. */
KS_API ks_snode *ks_snd_srf(const ks_surface *srf, int cu, int cv);
/* The start node of the next non-empty span after node along u (along_u
 * non-zero) or v; null past the last span or for a null argument. */
KS_API ks_snode *ks_srf_next_node(const ks_surface *srf, const ks_snode *node, int along_u);
/* m plus the number of node steps along u (v) needed to pass k knot changes
 * from the node; with a span start node and m = mu (mv) the number of
 * control columns (rows) that influence k consecutive non-empty spans.  The
 * count stops at the end of the grid. */
KS_API int ks_n_snd_in_spu(const ks_snode *node, int k, int m);
KS_API int ks_n_snd_in_spv(const ks_snode *node, int k, int m);
/* The number of control points that influence the parameter box
 * [uv0, uv1] (uv1 not before uv0 in either parameter).  A surface of at most
 * one span in each direction answers its whole net without touching the
 * cursor; otherwise the cursor is left on the span of uv1.  0 for a null
 * argument. */
KS_API int ks_num_snd(const double uv0[2], const double uv1[2], ks_surface *srf);
/* u = {u(node0), u(noden)}, v = {v(node0), v(noden)}; nothing for a null
 * argument or a surface without its domain knots. */
KS_API void ks_dom_def_srf(const ks_surface *srf, double u[2], double v[2]);
/* Copies len doubles of the control point of from to that of to, for count
 * nodes stepping unext on both (along_u non-zero) or vnext; nodes without a
 * control point are passed over.  Nothing when either node is null. */
KS_API void ks_srf_node_copy_Pws(const ks_snode *from, ks_snode *to, int along_u, int count,
                                 int len);

KS_END_DECLS

#endif
