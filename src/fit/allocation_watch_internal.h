// Watching the memory hook for refusals during a fit.  Some services treat
// a refused allocation as a missing cache and carry on; a fit that must
// fail whole when any allocation is refused watches the hook instead of
// relying on every answer.  Not re-entrant (the fits are not either).
// C++ only, not exported.
#ifndef KS_FIT_ALLOCATION_WATCH_INTERNAL_H
#define KS_FIT_ALLOCATION_WATCH_INTERNAL_H

#include <cstddef>

#include "object/core/hooks.h"

namespace ks_fit {

inline ks_al_mem_fn &watched_al_mem()
{
    static ks_al_mem_fn fn = nullptr;
    return fn;
}

inline bool &allocation_refused()
{
    static bool refused = false;
    return refused;
}

inline void *watching_al_mem(size_t bytes)
{
    void *p = watched_al_mem()(bytes);
    if (!p && bytes > 0)
        allocation_refused() = true;
    return p;
}

// Installs the watching hook for its lifetime (an outer watch already in
// place is shared).
class AllocationWatch {
public:
    AllocationWatch()
    {
        if (ks_al_mem != watching_al_mem && ks_al_mem) {
            installed_ = true;
            watched_al_mem() = ks_al_mem;
            allocation_refused() = false;
            ks_al_mem = watching_al_mem;
        }
    }
    ~AllocationWatch()
    {
        if (installed_ && ks_al_mem == watching_al_mem) {
            ks_al_mem = watched_al_mem();
            watched_al_mem() = nullptr;
        }
    }
    AllocationWatch(const AllocationWatch &) = delete;
    AllocationWatch &operator=(const AllocationWatch &) = delete;
    bool refused() const { return allocation_refused(); }

private:
    bool installed_ = false;
};

} // namespace ks_fit

#endif
