// Watching the memory hook for refusals during a fit: some services treat
// a refused allocation as a missing cache and carry on, so a fit that must
// fail whole when any allocation is refused watches the hook instead of
// relying on every answer.  C++ only, not exported.
#ifndef KS_FIT_ALLOCATION_WATCH_INTERNAL_H
#define KS_FIT_ALLOCATION_WATCH_INTERNAL_H

#include "core/refusal_watch_internal.h"

namespace ks_fit {

using AllocationWatch = ks_mem::RefusalWatch;

// Whether an allocation was refused since the outermost watch of the
// calling thread began.
inline bool allocation_refused() { return ks_mem::refused_in_watched_call(); }

} // namespace ks_fit

#endif
