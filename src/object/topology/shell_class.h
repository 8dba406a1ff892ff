/* Class KS_SHELL: a ring of faces whose trimming edges are paired across
 * faces.  The class operations are reached through the generic
 * dispatchers. */
#ifndef KS_OBJECT_TOPOLOGY_SHELL_CLASS_H
#define KS_OBJECT_TOPOLOGY_SHELL_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Registers the class under id 28 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_SHELL_ID(ks_class_record **registry);

KS_END_DECLS

#endif
