/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/sample_spreading.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_SAMPLE_SPREADING_H
#define PNKS_MOVED_FIT_CORE_SAMPLE_SPREADING_H
#include "../../least_squares/sample_spreading.h"
#endif
