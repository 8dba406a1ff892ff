/* Whether a curve parameter lies at a vertex, an end of the curve. */
#ifndef KS_BOOLEAN_VERTEX_PARAMETER_H
#define KS_BOOLEAN_VERTEX_PARAMETER_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

struct ks_curve;

/* -1 when t <= t0 + KS_tol_knot, 1 when t >= t1 - KS_tol_knot ([t0, t1]
 * the curve's defined domain), 0 between; 2 for a null curve, one without
 * a domain, or a t that is not finite. */
KS_API int ks_at_V_edge(double t, struct ks_curve *crv);

/* ks_at_V_edge on the trimming edge's 3-D curve (its own or its twin's),
 * else on its pcurve; 2 when it has neither or te is null. */
KS_API int ks_at_V_tedge(double t, ks_tedge *te);

KS_END_DECLS

#endif
