/* Forwarding header, kept for one release: this header now lives at
 * <core/binomial.h>; include it there. */
#ifndef PNKS_MOVED_OBJECT_CORE_BINOMIAL_H
#define PNKS_MOVED_OBJECT_CORE_BINOMIAL_H
#include "../../core/binomial.h"
#endif
