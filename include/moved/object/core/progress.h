/* Forwarding header, kept for one release: this header now lives at
 * <core/progress.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_PROGRESS_H
#define PNKS_MOVED_OBJECT_CORE_PROGRESS_H
#include "../../core/progress.h"
#endif
