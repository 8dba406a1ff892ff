/* Property records of surfaces recognised as planes, cylinders, cones,
 * spheres, tori and surfaces of revolution. */
#ifndef KS_SURFACE_SURFACE_PROPERTIES_H
#define KS_SURFACE_SURFACE_PROPERTIES_H

#include "object/core/api.h"

KS_BEGIN_DECLS

/* Releases the property record of a surface of revolution, size bytes. */
KS_API void ks_db_pro_srv(void *record, int size);

KS_END_DECLS

#endif
