// The pooled evaluation contexts of compact splines: borrowed for one
// evaluation and given back (see context_pool_internal.h).

#include "eval/compact/context_pool_internal.h"
#include "object/spline/spline_record.h"
#include "object_layer/compact_spline/compact_spline_eval.h"

namespace zmKS {

namespace {

ContextPool<ksCompactSplineEval> g_pool;

} // namespace

ksCompactSplineEval *getSplineEvalCtx(int degree, int dim, int dimh)
{
    ksCompactSplineEval *ctx = g_pool.take();
    if (!ctx)
        return nullptr;
    // A refused setup hands the context straight back, so the caller owes a return only for a
    // non-null result.
    if (!ctx->setup(degree, dim, dimh)) {
        g_pool.give(ctx);
        return nullptr;
    }
    return ctx;
}

ksCompactSplineEval *getSplineEvalCtx(const ksCompactSpline *s)
{
    if (!s)
        return nullptr;
    // With dim 3 and dimh 4, a spline that has inputRat set but reallyRat clear gets a context of
    // width 3; otherwise the width is dimh.
    const int width = (s->inputRat && !s->reallyRat) ? s->dim : s->dimh;
    return getSplineEvalCtx(s->degree, s->dim, width);
}

ksCompactSplineEval *getSplineEvalCtx(const ks_spline *bs)
{
    if (!bs)
        return nullptr;
    // A rational kernel spline needs one extra coordinate for the weight: dim 3 gives width 4.
    return getSplineEvalCtx(bs->m, bs->dim, bs->rat ? bs->dim + 1 : bs->dim);
}

void returnSplineEvalCtx(ksCompactSplineEval *ctx)
{
    g_pool.give(ctx);
}

void releaseSplineEvalCtxPool()
{
    g_pool.release();
}

} // namespace zmKS
