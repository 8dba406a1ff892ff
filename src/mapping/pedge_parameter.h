/* Matching a parameter of a trimming edge's 3-D curve with one of its
 * parameter-space curve. */
#ifndef KS_MAPPING_PEDGE_PARAMETER_H
#define KS_MAPPING_PEDGE_PARAMETER_H

#include "object/core/api.h"

KS_BEGIN_DECLS

struct ks_tedge;

/* The parameter *t_pedge of te's parameter-space curve whose point on the
 * face's surface matches the point of te's 3-D curve at t, and, when
 * t_twin_pedge is given, the same on te's twin.  Answers 0 with the outputs
 * written, -1 when no match can be made; on -1 nothing is written and the
 * caller keeps its own value.  The closest-point matching is not available
 * in this build: every call answers -1. */
KS_API int rma_pedge_t_at_edge_t(struct ks_tedge *te, double t, double *t_pedge, double *t_twin_pedge);

KS_END_DECLS

#endif
