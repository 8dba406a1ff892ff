/* Class KS_ASSEMBLY: a ring of parts with a 3-D box. */
#ifndef KS_OBJECT_TOPOLOGY_ASSEMBLY_CLASS_H
#define KS_OBJECT_TOPOLOGY_ASSEMBLY_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Registers the class under id 30 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_ASSEMBLY_ID(ks_class_record **registry);

KS_END_DECLS

#endif
