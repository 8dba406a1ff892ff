/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/least_squares_modifier.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_LEAST_SQUARES_MODIFIER_H
#define PNKS_MOVED_FIT_CORE_LEAST_SQUARES_MODIFIER_H
#include "../../least_squares/least_squares_modifier.h"
#endif
