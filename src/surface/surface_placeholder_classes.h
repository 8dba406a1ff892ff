/* Class records of the triangular Bezier patch and the plate surface.
 *
 * Their objects are made by the surface constructions that own them; until
 * those are in place the classes hold their ids, parents and names only: no
 * object of them can be created, read or written. */
#ifndef KS_SURFACE_SURFACE_PLACEHOLDER_CLASSES_H
#define KS_SURFACE_SURFACE_PLACEHOLDER_CLASSES_H

#include "object/core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* KS_TRIBEZIER: parent KS_POB2, stored under id 19. */
KS_API ks_class_record *ks__register_TRIANGLE_ID(ks_class_record **registry);
/* KS_PLATE: parent KS_GOB, stored under id 32. */
KS_API ks_class_record *ks__register_PLATE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
