/* Slot edges: a trimming edge and its reversed copy lying in one loop, the
 * two sides of a cut into a face.  Rays and loop walks pass over them. */
#ifndef KS_BOOLEAN_SLOT_EDGES_H
#define KS_BOOLEAN_SLOT_EDGES_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* 1 when the tedge is a slot: its twin (another edge) lies in the same loop
 * and its continuity code (ks_gcon_of_te) is -2; else 0, also for a null
 * tedge or one without loop. */
KS_API int ks_q_te_slot(ks_tedge *te);

KS_END_DECLS

#endif
