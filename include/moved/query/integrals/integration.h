/* Forwarding header, kept for one release: this header now lives at
 * <eval/integration.h>; include it there. */
#ifndef PNKS_MOVED_QUERY_INTEGRALS_INTEGRATION_H
#define PNKS_MOVED_QUERY_INTEGRALS_INTEGRATION_H
#include "../../eval/integration.h"
#endif
