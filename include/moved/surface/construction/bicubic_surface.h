/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/bicubic_surface.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_BICUBIC_SURFACE_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_BICUBIC_SURFACE_H
#include "../../surface_construction/bicubic_surface.h"
#endif
