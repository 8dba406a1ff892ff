/* Accessors of trimming edges. */
#ifndef KS_TOPOLOGY_TEDGE_ACCESSORS_H
#define KS_TOPOLOGY_TEDGE_ACCESSORS_H

#include "core/api.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* The 3-D curve of a trimming edge: its own edge when set, otherwise its
 * twin's (of a twin pair only one holds the shared curve); null for a null
 * trimming edge or when neither has one. */
KS_API struct ks_curve *ks_edge_of_te(const ks_tedge *te);

KS_END_DECLS

#endif
