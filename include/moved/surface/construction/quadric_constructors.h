/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/quadric_constructors.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_QUADRIC_CONSTRUCTORS_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_QUADRIC_CONSTRUCTORS_H
#include "../../surface_construction/quadric_constructors.h"
#endif
