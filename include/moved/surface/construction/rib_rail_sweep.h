/* Forwarding header, kept for one release: this header now lives at
 * <surface_construction/rib_rail_sweep.h>; include it there. */
#ifndef PNKS_MOVED_SURFACE_CONSTRUCTION_RIB_RAIL_SWEEP_H
#define PNKS_MOVED_SURFACE_CONSTRUCTION_RIB_RAIL_SWEEP_H
#include "../../surface_construction/rib_rail_sweep.h"
#endif
