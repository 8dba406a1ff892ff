/* Class KS_TEDGE: the trimming edge of a face as a one-parameter object.  Its
 * parameter runs over the domain of its parameter-space curve (pedge); the
 * 3-D curve is met at the same value, or at its negative when the edge is
 * reversed. */
#ifndef KS_OBJECT_TOPOLOGY_TEDGE_CLASS_H
#define KS_OBJECT_TOPOLOGY_TEDGE_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Sets the parent of the KS_TEDGE class record to KS_POB1 and stores it in
 * the registry under id 25. */
KS_API ks_class_record *ks__register_TEDGE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
