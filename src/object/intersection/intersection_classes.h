/* Classes of the intersection results: KS_XCC_HEADER (curve/curve),
 * KS_XCS_HEADER (curve/surface), KS_XSS_3D_HEADER and KS_XSS_HEADER
 * (surface/surface) and KS_XFF_HEADER (face/face).
 *
 * A result owns its point, segment or edge records and what they hold, never
 * the curves, surfaces or faces it was made from: deleting a result leaves
 * them alone, and a copy shares them with its source.  None of the classes
 * can be stored in an object file: their write and read operations answer
 * -2.  The records themselves are declared by the subsystems that fill them
 * (object/intersection/curve_intersection_records.h,
 * surface_intersect/intersection_records.h,
 * boolean/face_intersection_records.h). */
#ifndef KS_OBJECT_INTERSECTION_CLASSES_H
#define KS_OBJECT_INTERSECTION_CLASSES_H

#include "core/api.h"
#include "object/model/class_registry.h"

KS_BEGIN_DECLS

/* Each registers its class under its id with parent KS_OB and returns the
 * class record. */
KS_API ks_class_record *ks__register_XCC_HEADER_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_XCS_HEADER_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_XSS_3D_HEADER_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_XSS_HEADER_ID(ks_class_record **registry);
KS_API ks_class_record *ks__register_XFF_HEADER_ID(ks_class_record **registry);

KS_END_DECLS

#endif
