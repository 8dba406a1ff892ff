/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/least_squares_conditions.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_LEAST_SQUARES_CONDITIONS_H
#define PNKS_MOVED_FIT_CORE_LEAST_SQUARES_CONDITIONS_H
#include "../../least_squares/least_squares_conditions.h"
#endif
