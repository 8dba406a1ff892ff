/* Whether a trimming edge runs along a whole side of its surface's domain. */
#ifndef KS_EXTENSIONS_NATURAL_EDGE_QUERY_H
#define KS_EXTENSIONS_NATURAL_EDGE_QUERY_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The side of the domain of te's surface (the surface of the face that owns
 * te's loop) that te covers from end to end: 0 v-min, 1 u-max, 2 v-max,
 * 3 u-min.  The side is the one ks_te_on_srf_e finds for every control
 * point of te's pcurve; the pcurve's box must then reach both ends of that
 * side within KS_tol_mach10.  -1 when te lies on no side or covers only a
 * part of it, and for a null te, a te without loop, face, surface or
 * pcurve, or a pcurve without box. */
KS_API int ks_q_te_nat(ks_tedge *te);

KS_END_DECLS

#endif
