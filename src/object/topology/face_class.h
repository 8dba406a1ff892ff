/* Class KS_FACE: a trimmed face, a surface restricted by a ring of boundary
 * loops in its parameter plane.  The class operations are reached through
 * the generic dispatchers; the two-parameter operations act on the untrimmed
 * surface, except the domain (the outer loop's parameter box) and the
 * iso-curves (clipped to the face). */
#ifndef KS_OBJECT_TOPOLOGY_FACE_CLASS_H
#define KS_OBJECT_TOPOLOGY_FACE_CLASS_H

#include "core/api.h"
#include "object/model/class_registry.h"
#include "object/topology/topology_records.h"

KS_BEGIN_DECLS

/* Displays every loop of the face from its outer one, then the face as a
 * two-parameter object; -1 when any of them failed, else 0. */
KS_API int ks_display_face(ks_face *face);

/* Registers the class under id 27 (parent KS_POB2); start-up calls it. */
KS_API ks_class_record *ks__register_FACE_ID(ks_class_record **registry);

KS_END_DECLS

#endif
