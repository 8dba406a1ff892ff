// The pooled evaluation contexts of compact surfaces: borrowed for one
// evaluation and given back (see context_pool_internal.h).

#include "eval/compact/context_pool_internal.h"
#include "object/surface/surface_record.h"
#include "eval/compact/compact_surface_eval.h"

namespace zmKS {

namespace {

ContextPool<ksCompactSurfaceEval> g_pool;

} // namespace

ksCompactSurfaceEval *getSurfaceEvalCtx(int mu, int mv, int dim, int dimh)
{
    ksCompactSurfaceEval *ctx = g_pool.take();
    if (!ctx)
        return nullptr;
    // A failed setup hands the context back first, so that a refused size or allocation does not
    // cost the pool a context.
    if (!ctx->setup(mu, mv, dim, dimh)) {
        g_pool.give(ctx);
        return nullptr;
    }
    return ctx;
}

ksCompactSurfaceEval *getSurfaceEvalCtx(const ksCompactSurface *s)
{
    if (!s)
        return nullptr;
    // Weights found equal are left out, so setup sees as many doubles as coordinates and no
    // division follows. Until setReallyRational has settled the question, reallyRat equals
    // inputRat and the weights stay in.
    const int width = (s->inputRat && !s->reallyRat) ? s->dim : s->dimh;
    return getSurfaceEvalCtx(s->mu, s->mv, s->dim, width);
}

ksCompactSurfaceEval *getSurfaceEvalCtx(const ks_surface *s)
{
    if (!s)
        return nullptr;
    return getSurfaceEvalCtx(s->mu, s->mv, s->dim, (s->ratu || s->ratv) ? s->dim + 1 : s->dim);
}

void returnSurfaceEvalCtx(ksCompactSurfaceEval *ctx)
{
    g_pool.give(ctx);
}

void releaseSurfaceEvalCtxPool()
{
    g_pool.release();
}

} // namespace zmKS
