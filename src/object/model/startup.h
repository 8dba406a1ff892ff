/* Library start-up and clean-up. */
#ifndef KS_OBJECT_STARTUP_H
#define KS_OBJECT_STARTUP_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Starts the library: tolerances, binomial table, class registry, default
 * file and print hooks.  Only the first call does anything; returns 0. */
KS_API int ks_init(void);

/* Releases the static workspaces and pools created since start-up (or since
 * the last clean-up), calling each registered release function once, in
 * registration order.  The library stays usable.  Returns 0. */
KS_API int ks_cleanup(void);

/* A release function of a static workspace; it must also mark the workspace
 * as not created, so that the next use creates it again. */
typedef void (*ks_release_fn)(void);

/* Registers a release function for ks_cleanup.  Returns null. */
KS_API void *ks_ws_log(ks_release_fn release);

KS_END_DECLS

#endif
