/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/least_squares.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_LEAST_SQUARES_H
#define PNKS_MOVED_FIT_CORE_LEAST_SQUARES_H
#include "../../least_squares/least_squares.h"
#endif
