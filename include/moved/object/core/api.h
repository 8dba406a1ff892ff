/* Forwarding header, kept for one release: this header now lives at
 * <core/api.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_API_H
#define PNKS_MOVED_OBJECT_CORE_API_H
#include "../../core/api.h"
#endif
