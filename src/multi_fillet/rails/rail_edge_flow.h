/* On which side a tube or rail wall flows when its rail runs along an edge
 * of the surfaces that carry it: the edge sense of parameter-plane curves
 * on surfaces and faces. */
#ifndef KS_MULTI_FILLET_RAIL_EDGE_FLOW_H
#define KS_MULTI_FILLET_RAIL_EDGE_FLOW_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* In the three queries srfobjs are nsrf surfaces or faces, flips their
 * flags (0, 1; 2 marks a surface left out) and p-curve i (pcrvs[i], any
 * one-parameter object in the parameter plane) lies on
 * srfobjs[srf_index[i]].  Each answers -1 for a null array or an index
 * outside [0, nsrf). */

/* 1 when the wall, by the edge sense of the first p-curve along an edge of
 * its object and the orientation flags, flows to the other side; else 0. */
KS_API int as_msf_railWall_rail_flow(int nsrf, ks_ob **srfobjs, const int *flips, int npc,
                                     const int *srf_index, ks_ob **pcrvs);
/* For a tube whose direction (dir_c, dir_s) is (1, 0) or (-1, 0): 1 when
 * the tube flows to the other side of the edge its rail runs along; else
 * 0. */
KS_API int as_msf_tan_tube_rail_flow(int nsrf, ks_ob **srfobjs, const int *flips, int npc,
                                     const int *srf_index, ks_ob **pcrvs, double dir_c,
                                     double dir_s);
/* 1 when any p-curve runs along an edge of its surface or face, else 0. */
KS_API int as_msf_pcrv_on_srfobj_edge(int nsrf, ks_ob **srfobjs, int npc, const int *srf_index,
                                      ks_ob **pcrvs);

KS_END_DECLS

#endif
