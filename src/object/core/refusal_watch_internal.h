// Watching the memory hook for refusals during one call.  Services deep
// below a call may take a refused allocation for an ordinary answer ("no
// closest point", "no crossing", "this piece cannot be mapped") and carry
// on; a call that must fail whole when any allocation is refused watches
// the hook instead of trusting every answer it gets.
//
// A watch swaps ks_al_mem for a counting forwarder while it lives and puts
// the caller's hook back when it goes; watches nest (an inner one shares
// the forwarder of an outer one and still sees only its own refusals).  Not
// re-entrant, as the calls that use it are not.  Keep it out of frames a
// caller's callback may unwind through without running destructors.
// C++ only, not exported.
#ifndef KS_OBJECT_CORE_REFUSAL_WATCH_INTERNAL_H
#define KS_OBJECT_CORE_REFUSAL_WATCH_INTERNAL_H

#include <cstddef>

#include "object/core/hooks.h"

namespace ks_mem {

inline ks_al_mem_fn &watched_al_mem()
{
    static ks_al_mem_fn fn = nullptr;
    return fn;
}

inline unsigned long long &refusals_seen()
{
    static unsigned long long n = 0;
    return n;
}

inline void *counting_al_mem(size_t bytes)
{
    void *p = watched_al_mem()(bytes);
    if (!p && bytes > 0)
        ++refusals_seen();
    return p;
}

class RefusalWatch {
public:
    RefusalWatch()
    {
        if (ks_al_mem && ks_al_mem != counting_al_mem) {
            watched_al_mem() = ks_al_mem;
            ks_al_mem = counting_al_mem;
            installed_ = true;
        }
        start_ = refusals_seen();
    }
    ~RefusalWatch()
    {
        if (installed_ && ks_al_mem == counting_al_mem) {
            ks_al_mem = watched_al_mem();
            watched_al_mem() = nullptr;
        }
    }
    RefusalWatch(const RefusalWatch &) = delete;
    RefusalWatch &operator=(const RefusalWatch &) = delete;

    // Whether an allocation was refused since this watch began.
    bool refused() const { return refusals_seen() != start_; }

private:
    bool installed_ = false;
    unsigned long long start_ = 0;
};

} // namespace ks_mem

#endif
