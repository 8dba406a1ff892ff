/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/spline_fit.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_SPLINE_FIT_H
#define PNKS_MOVED_FIT_CORE_SPLINE_FIT_H
#include "../../least_squares/spline_fit.h"
#endif
