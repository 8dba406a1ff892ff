/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/skinning.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_SKINNING_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_SKINNING_H
#include "../../surface_construction/skinning.h"
#endif
