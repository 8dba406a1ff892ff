// The process-wide pool of idle evaluation contexts of one kind (compact
// surfaces, compact splines).
//
// Contexts circulate through the pool only while the host's lock hooks are
// installed; the hooks bracket the pool's array and nothing else, so a
// host's lock is never held across a memory hook or a context's set-up.
// Without them every borrowed context is made for one evaluation and
// destroyed when it comes back.
#ifndef KS_EVAL_CONTEXT_POOL_INTERNAL_H
#define KS_EVAL_CONTEXT_POOL_INTERNAL_H

#include <cstddef>
#include <new>

#include "core/hooks.h"
#include "ptr_array.h"

namespace zmKS {

template <class Ctx> class ContextPool {
public:
    ContextPool() = default;
    ContextPool(const ContextPool &) = delete;
    ContextPool &operator=(const ContextPool &) = delete;
    // The pool goes with the library.
    ~ContextPool() { release(); }

    // An idle context from the pool, or a new one; null when none can be
    // made.
    Ctx *take()
    {
        Ctx *ctx = nullptr;
        const Lock pl;
        if (pl.on()) {
            pl.lock_fn();
            ctx = static_cast<Ctx *>(ks_ptr_array_pop(&pool_));
            pl.unlock_fn();
        }
        return ctx ? ctx : create();
    }

    // Keeps ctx for reuse while the lock hooks are installed, else (or when
    // the pool cannot grow) destroys it.  Null is ignored.
    void give(Ctx *ctx)
    {
        if (!ctx)
            return;
        const Lock pl;
        if (!pl.on()) {
            destroy(ctx);
            return;
        }
        // Growth of the pool's array happens outside the lock: a larger
        // block is taken, then adopted under the lock unless another thread
        // grew the array meanwhile (then the next round finds room or grows
        // again).
        for (int round = 0; round < 8; ++round) {
            pl.lock_fn();
            const int kept = ks_ptr_array_try_push(&pool_, ctx);
            const int capacity = pool_.capacity;
            pl.unlock_fn();
            if (kept)
                return;
            const long long grown = capacity ? 2LL * capacity : 8;
            if (grown > (1LL << 28))
                break;
            const std::size_t bytes = static_cast<std::size_t>(grown) * sizeof(void *);
            void *fresh = ks_al_mem(bytes);
            if (!fresh)
                break; // the pool cannot grow: the context is not kept
            void **old = nullptr;
            int oldCapacity = 0;
            pl.lock_fn();
            const int adopted = ks_ptr_array_adopt(&pool_, static_cast<void **>(fresh),
                                                   static_cast<int>(grown), &old, &oldCapacity);
            const int pushed = adopted && ks_ptr_array_try_push(&pool_, ctx);
            pl.unlock_fn();
            if (old) {
                void *p = old;
                ks_dal_mem(&p, static_cast<std::size_t>(oldCapacity) * sizeof(void *));
            }
            if (!adopted)
                ks_dal_mem(&fresh, bytes);
            if (pushed)
                return;
        }
        destroy(ctx);
    }

    // Destroys every idle context and the pool's array.
    void release()
    {
        const Lock pl;
        if (pl.on())
            pl.lock_fn();
        ks_ptr_array pool = pool_;
        ks_ptr_array_init(&pool_);
        if (pl.on())
            pl.unlock_fn();
        for (int k = 0; k < pool.count; ++k)
            destroy(static_cast<Ctx *>(pool.items[k]));
        ks_ptr_array_clear(&pool, ks_dal_mem);
    }

private:
    // The hooks as one pool operation found them, read once.
    struct Lock {
        ks_lock_fn lock_fn = ks_lock;
        ks_lock_fn unlock_fn = ks_unlock;
        bool on() const { return lock_fn && unlock_fn; }
    };

    static Ctx *create()
    {
        void *p = ks_al_mem(sizeof(Ctx));
        return p ? new (p) Ctx() : nullptr;
    }

    static void destroy(Ctx *ctx)
    {
        ctx->~Ctx();
        void *p = ctx;
        ks_dal_mem(&p, sizeof(Ctx));
    }

    ks_ptr_array pool_ = {nullptr, 0, 0};
};

} // namespace zmKS

#endif
