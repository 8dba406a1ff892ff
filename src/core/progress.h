/* Progress reporting to the host, with a stop answer. */
#ifndef KS_OBJECT_PROGRESS_H
#define KS_OBJECT_PROGRESS_H

#include "core/api.h"

KS_BEGIN_DECLS

/* Progress hook: called with (count, total); a non-zero answer asks the
 * running routine to stop. */
typedef int (*ks_tick_fn)(int count, int total);

/* Installs the progress hook (null removes it) and closes any open run
 * without calling the hook.  Returns 0. */
KS_API int ks_register_tick_function(ks_tick_fn fn);

KS_END_DECLS

#endif
