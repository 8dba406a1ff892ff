/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/least_squares_fairing.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_LEAST_SQUARES_FAIRING_H
#define PNKS_MOVED_FIT_CORE_LEAST_SQUARES_FAIRING_H
#include "../../least_squares/least_squares_fairing.h"
#endif
