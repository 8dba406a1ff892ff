/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/surface_deviation.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_SURFACE_DEVIATION_H
#define PNKS_MOVED_FIT_CORE_SURFACE_DEVIATION_H
#include "../../least_squares/surface_deviation.h"
#endif
