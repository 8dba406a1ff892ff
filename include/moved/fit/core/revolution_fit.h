/* Forwarding header, kept for one release: this header now lives at
 * <least_squares/revolution_fit.h>; include it there. */
#ifndef PNKS_MOVED_FIT_CORE_REVOLUTION_FIT_H
#define PNKS_MOVED_FIT_CORE_REVOLUTION_FIT_H
#include "../../least_squares/revolution_fit.h"
#endif
