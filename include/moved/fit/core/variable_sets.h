/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/variable_sets.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_VARIABLE_SETS_H
#define PNKS_MOVED_FIT_CORE_VARIABLE_SETS_H
#include "../../least_squares/variable_sets.h"
#endif
