// Watching the memory hook for refusals during one call.  Services deep
// below a call may take a refused allocation for an ordinary answer ("no
// closest point", "no crossing", "this piece cannot be mapped") and carry
// on; a call that must fail whole when any allocation is refused watches
// the hook instead of trusting every answer it gets.
//
// While any watch lives, in any thread, ks_al_mem is a forwarder to the
// host's hook that counts the refusals of the calling thread; the last
// watch to end puts the host's hook back.  A watch sees only the refusals
// of its own thread since it began, so watches nest and two threads
// watching at once neither see each other's refusals nor lose the host's
// hook.  The forwarder never forwards to a null hook once it has been
// installed.  Keep a watch out of frames a caller's callback may unwind
// through without running destructors.  C++ only, not exported.
#ifndef KS_OBJECT_CORE_REFUSAL_WATCH_INTERNAL_H
#define KS_OBJECT_CORE_REFUSAL_WATCH_INTERNAL_H

#include <atomic>
#include <cstddef>
#include <mutex>

#include "core/hooks.h"

namespace ks_mem {

inline std::atomic<ks_al_mem_fn> &watched_al_mem()
{
    static std::atomic<ks_al_mem_fn> fn{nullptr};
    return fn;
}

inline unsigned long long &refusals_seen()
{
    static thread_local unsigned long long n = 0;
    return n;
}

inline void *counting_al_mem(size_t bytes)
{
    const ks_al_mem_fn host = watched_al_mem().load(std::memory_order_acquire);
    void *p = host ? host(bytes) : nullptr;
    if (!p && bytes > 0)
        ++refusals_seen();
    return p;
}

// The calling thread's count of refusals when its outermost live watch
// began, and how many of its watches live.
struct ThreadWatch {
    unsigned long long outer_start = 0;
    long long depth = 0;
};

inline ThreadWatch &thread_watch()
{
    static thread_local ThreadWatch t;
    return t;
}

struct WatchState {
    std::mutex lock;
    long long active = 0;
};

inline WatchState &watch_state()
{
    static WatchState s;
    return s;
}

class RefusalWatch {
public:
    RefusalWatch() : start_(refusals_seen())
    {
        ThreadWatch &t = thread_watch();
        if (t.depth++ == 0)
            t.outer_start = start_;
        WatchState &s = watch_state();
        std::lock_guard<std::mutex> hold(s.lock);
        if (s.active++ == 0 && ks_al_mem && ks_al_mem != counting_al_mem) {
            watched_al_mem().store(ks_al_mem, std::memory_order_release);
            ks_al_mem = counting_al_mem;
        }
    }
    ~RefusalWatch()
    {
        --thread_watch().depth;
        WatchState &s = watch_state();
        std::lock_guard<std::mutex> hold(s.lock);
        // A host that installed a hook of its own meanwhile keeps it.
        if (--s.active == 0 && ks_al_mem == counting_al_mem)
            ks_al_mem = watched_al_mem().load(std::memory_order_acquire);
    }
    RefusalWatch(const RefusalWatch &) = delete;
    RefusalWatch &operator=(const RefusalWatch &) = delete;

    // Whether an allocation of this thread was refused since this watch
    // began.
    bool refused() const { return refusals_seen() != start_; }

private:
    unsigned long long start_ = 0;
};

// Whether an allocation of this thread was refused since its outermost live
// watch began (false with no watch): for the steps of a watched call that
// hold no watch of their own.
inline bool refused_in_watched_call()
{
    const ThreadWatch &t = thread_watch();
    return t.depth > 0 && refusals_seen() != t.outer_start;
}

} // namespace ks_mem

#endif
