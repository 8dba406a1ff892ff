/* Forwarding header, kept for one release: this header now lives at
 * <core/hooks.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_HOOKS_H
#define PNKS_MOVED_OBJECT_CORE_HOOKS_H
#include "../../core/hooks.h"
#endif
