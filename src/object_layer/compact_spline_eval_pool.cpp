// The process-wide pool of idle compact-spline evaluation contexts.
//
// Contexts circulate through the pool only while the host's lock hooks are
// installed; the hooks bracket the pool's array and nothing else, so a
// host's lock is never held across a memory hook or a context's set-up.
// Without them every borrowed context is made for one evaluation and
// destroyed when it comes back.

#include <cstddef>
#include <new>

#include "object/core/hooks.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact_spline_eval.h"
#include "ptr_array.h"

namespace zmKS {

namespace {

ks_ptr_array g_pool = {nullptr, 0, 0};

// The hooks as one pool operation found them, read once.
struct PoolLock {
    ks_lock_fn lock_fn = ks_lock;
    ks_lock_fn unlock_fn = ks_unlock;
    bool on() const { return lock_fn && unlock_fn; }
};

ksCompactSplineEval *create_context()
{
    void *p = ks_al_mem(sizeof(ksCompactSplineEval));
    return p ? new (p) ksCompactSplineEval() : nullptr;
}

void destroy_context(ksCompactSplineEval *ctx)
{
    ctx->~ksCompactSplineEval();
    void *p = ctx;
    ks_dal_mem(&p, sizeof(ksCompactSplineEval));
}

// Releases the pool when the library is unloaded.
struct PoolRelease {
    ~PoolRelease() { releaseSplineEvalCtxPool(); }
} g_release;

} // namespace

ksCompactSplineEval *getSplineEvalCtx(int degree, int dim, int dimh)
{
    ksCompactSplineEval *ctx = nullptr;
    const PoolLock pl;
    if (pl.on()) {
        pl.lock_fn();
        ctx = static_cast<ksCompactSplineEval *>(ks_ptr_array_pop(&g_pool));
        pl.unlock_fn();
    }
    if (!ctx)
        ctx = create_context();
    if (!ctx)
        return nullptr;
    if (!ctx->setup(degree, dim, dimh)) {
        returnSplineEvalCtx(ctx);
        return nullptr;
    }
    return ctx;
}

ksCompactSplineEval *getSplineEvalCtx(const ksCompactSpline *s)
{
    if (!s)
        return nullptr;
    const int width = (s->inputRat && !s->reallyRat) ? s->dim : s->dimh;
    return getSplineEvalCtx(s->degree, s->dim, width);
}

ksCompactSplineEval *getSplineEvalCtx(const ks_spline *bs)
{
    if (!bs)
        return nullptr;
    return getSplineEvalCtx(bs->m, bs->dim, bs->rat ? bs->dim + 1 : bs->dim);
}

void returnSplineEvalCtx(ksCompactSplineEval *ctx)
{
    if (!ctx)
        return;
    const PoolLock pl;
    if (!pl.on()) {
        destroy_context(ctx);
        return;
    }
    // Growth of the pool's array happens outside the lock: a larger block
    // is taken, then adopted under the lock unless another thread grew the
    // array meanwhile (then the next round finds room or grows again).
    for (int round = 0; round < 8; ++round) {
        pl.lock_fn();
        const int kept = ks_ptr_array_try_push(&g_pool, ctx);
        const int capacity = g_pool.capacity;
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
        const int adopted = ks_ptr_array_adopt(&g_pool, static_cast<void **>(fresh),
                                               static_cast<int>(grown), &old, &oldCapacity);
        const int pushed = adopted && ks_ptr_array_try_push(&g_pool, ctx);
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
    destroy_context(ctx);
}

void releaseSplineEvalCtxPool()
{
    const PoolLock pl;
    if (pl.on())
        pl.lock_fn();
    ks_ptr_array pool = g_pool;
    ks_ptr_array_init(&g_pool);
    if (pl.on())
        pl.unlock_fn();
    for (int k = 0; k < pool.count; ++k)
        destroy_context(static_cast<ksCompactSplineEval *>(pool.items[k]));
    ks_ptr_array_clear(&pool, ks_dal_mem);
}

} // namespace zmKS
