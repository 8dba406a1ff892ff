/* Class records of the compact evaluation copies of surfaces and splines.
 *
 * The compact forms are made and evaluated by the object layer; until it is
 * in place the classes hold their ids and names only: no object of them can
 * be created, read or written. */
#ifndef KS_OBJECT_LAYER_COMPACT_CLASSES_H
#define KS_OBJECT_LAYER_COMPACT_CLASSES_H

#include "object/core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* KS_COMPACT_SURFACE: parent KS_POB2, stored under id 34. */
KS_API ks_class_record *ks__register_COMPACT_SURFACE_ID(ks_class_record **registry);
/* KS_COMPACT_SPLINE: parent KS_POB1, stored under id 35. */
KS_API ks_class_record *ks__register_COMPACT_SPLINE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
