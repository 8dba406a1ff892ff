/* Slot edges: a new trimming edge and its reversed copy lying in one loop.
 *
 * Not available in this build: ks_q_te_slot answers 0 (no slot), so callers
 * treat every trimming edge as an ordinary one. */
#ifndef KS_BOOLEAN_SLOT_EDGES_H
#define KS_BOOLEAN_SLOT_EDGES_H

#include "object/core/api.h"
#include "topology/topology_records.h"

KS_BEGIN_DECLS

/* 1 when the tedge's continuity code is -2 and its twin lies in the same
 * loop (a slot), else 0; 0 for a null tedge.  In this build: 0. */
KS_API int ks_q_te_slot(ks_tedge *te);

KS_END_DECLS

#endif
