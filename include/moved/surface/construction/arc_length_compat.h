/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/arc_length_compat.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_ARC_LENGTH_COMPAT_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_ARC_LENGTH_COMPAT_H
#include "../../surface_construction/arc_length_compat.h"
#endif
