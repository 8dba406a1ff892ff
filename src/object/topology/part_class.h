/* Class KS_PART: a ring of shells.  A part keeps no box of its own. */
#ifndef KS_OBJECT_TOPOLOGY_PART_CLASS_H
#define KS_OBJECT_TOPOLOGY_PART_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Registers the class under id 29 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_PART_ID(ks_class_record **registry);

KS_END_DECLS

#endif
