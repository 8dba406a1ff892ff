/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/tube_surface.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_TUBE_SURFACE_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_TUBE_SURFACE_H
#include "../../surface_construction/tube_surface.h"
#endif
