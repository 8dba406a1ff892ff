/* Forwarding header, kept for one release: this header now lives at
 * <core/tolerance_predicates.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_TOLERANCE_PREDICATES_H
#define PNKS_MOVED_OBJECT_CORE_TOLERANCE_PREDICATES_H
#include "../../core/tolerance_predicates.h"
#endif
