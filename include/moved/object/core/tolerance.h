/* Forwarding header, kept for one release: this header now lives at
 * <core/tolerance.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_TOLERANCE_H
#define PNKS_MOVED_OBJECT_CORE_TOLERANCE_H
#include "../../core/tolerance.h"
#endif
