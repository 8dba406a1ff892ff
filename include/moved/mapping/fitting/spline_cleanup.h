/* Forwarding header, kept for one release: this header now lives at
 * <curve/forms/spline_cleanup.h>; include it there. */
#ifndef PNKS_MOVED_MAPPING_FITTING_SPLINE_CLEANUP_H
#define PNKS_MOVED_MAPPING_FITTING_SPLINE_CLEANUP_H
#include "../../curve/forms/spline_cleanup.h"
#endif
