// The vertex/edge cache's keys, lookup and cached sub-results, shared by the
// edge/bispan crossing passes (and reachable from the tests).  Every routine
// here works on the cache hung on hspsp->ve.
#pragma once

#include "object/intersection/curve_intersection_records.h"
#include "object/surface/surface_record.h"
#include "query/point_on/point_on_patch.h"
#include "surface_intersect/records/surface_pair_records.h"
#include "surface_intersect/bispan/vertex_edge_cache.h"

namespace ks {

// Kinds of bispan entity a key is made for.
enum { VE_VERTEX = 0, VE_EDGE = 1, VE_BISPAN = 2 };

// The key (u, v) of a corner (VE_VERTEX, index 0..3), an edge (VE_EDGE,
// index 0..3) or the bispan (VE_BISPAN) that starts at node on srf: the
// stored knot values that stand for it.  Seams of closed directions and
// collapsed (pole) edges of the surface map onto one key.
void ve_key(const ks_surface *srf, const ks_snode *node, int index, int kind, const double **u,
            const double **v);

// 0 along u (edges 0 and 2), 1 along v (edges 1 and 3).
inline int ve_edge_dir(int edge) { return (edge & 1) ? 1 : 0; }
// The corners an edge runs from and to.
inline int ve_edge_start(int edge) { return edge == 2 ? 3 : (edge == 3 ? 0 : edge); }
inline int ve_edge_end(int edge) { return edge == 3 ? 3 : (edge == 2 ? 2 : edge + 1); }

// The record of the key pair (entity kindA/indexA of leaf LA on srfA,
// entity kindB/indexB of leaf LB on srfB).  With find_only a missing record
// gives null and leaves the current record as it was; otherwise the missing
// levels are made (null with *err 1 when memory is refused; the records made
// on the way stay in the cache).  A record found or made becomes current.
ks_xss_ve_vb *ve_lookup(int find_only, ks_xss_ve *root, const ks_surface *A, const ks_surface *B,
                        const ks_xss_tnode *LA, int indexA, int kindA, const ks_xss_tnode *LB,
                        int indexB, int kindB, int *err);

// Whether a point-on-curve / point-on-surface result holds within tol.
bool ve_pt_on_crv_holds(const ks_pt_on_res *r, double tol);
bool ve_pt_on_srf_holds(const ks_pt_on_srf_res *r, double tol);

// Corner c of leaf Lc on edge j of leaf Le; the corner is on srfA when
// cornerOnA (Le then a leaf of srfB), else on srfB.  The cached result, or
// null when the corner is not on the edge within tol (also when *err is set).
ks_pt_on_res *ve_corner_on_edge(ks_Hspsp *h, double tol, int cornerOnA, ks_xss_tnode *Lc, int c,
                                ks_xss_tnode *Le, int j, int *err);

// Corner c of leaf Lc on the bispan of leaf Lp (of the other surface).
ks_pt_on_srf_res *ve_corner_on_bispan(ks_Hspsp *h, double tol, int cornerOnA, ks_xss_tnode *Lc,
                                      int c, ks_xss_tnode *Lp, int *err);

// Crossings of edge i of A's leaf LA with edge j of B's leaf LB (A's edge
// the first curve), computed once per key pair; null for none.
ks_ccxd_eps *ve_edge_x_edge_A(ks_Hspsp *h, double tol, ks_xss_tnode *LA, int i, ks_xss_tnode *LB,
                              int j, int *err);

// The same pair seen from B (B's edge the first curve): never computed
// here, only taken over from A's side when A's side has it.
ks_ccxd_eps *ve_edge_x_edge_B(ks_Hspsp *h, ks_xss_tnode *LA, int i, ks_xss_tnode *LB, int j);

} // namespace ks
