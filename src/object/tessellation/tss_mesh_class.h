/* Class KS_TSS_MESH: the tessellation mesh as a kernel object.  Its
 * operations are reached through the generic dispatchers (ks_check,
 * ks_compare, ks_copy, ks_create, ks_delete, ks_print, ks_read, ks_write,
 * ks_box ...).
 *
 * Object-file body: int polygons P, edges E, vertices V and the maximum
 * subdivision level; per polygon its level, its edge count n and, when n > 0,
 * the number of its first edge; per edge the number of the next edge in its
 * polygon, the along-boundary flag, the twin's number + 1 (0 without twin),
 * the start and end vertex numbers and, for each end, doubles u, v, s, t;
 * per vertex the number of an incident edge and doubles x, y, z; then the
 * three pool block sizes.  Numbers are ring positions from each head.  The
 * objects the edge ends lie on are not stored. */
#ifndef KS_OBJECT_TESSELLATION_TSS_MESH_CLASS_H
#define KS_OBJECT_TESSELLATION_TSS_MESH_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Registers the class under id 33 (parent KS_GOB); start-up calls it. */
KS_API ks_class_record *ks__register_TSS_MESH_ID(ks_class_record **registry);

KS_END_DECLS

#endif
