/* Evaluation contexts of compact splines: the scratch memory of one
 * evaluation (the span's local knots and rows of its control points that
 * are reduced in place), and the process-wide pool they are borrowed from.
 *
 * C++ only.  As for surfaces, the pool keeps returned contexts for reuse
 * only while the host's lock hooks are installed; without them every
 * borrowed context is made for one evaluation and destroyed afterwards. */
#ifndef KS_OBJECT_LAYER_COMPACT_SPLINE_EVAL_H
#define KS_OBJECT_LAYER_COMPACT_SPLINE_EVAL_H

#ifndef __cplusplus
#error "compact_spline_eval.h is a C++ header"
#endif

#include <cstddef>

#include "core/api.h"
#include "object_layer/compact_spline/compact_spline.h"

struct ks_spline;

namespace zmKS {

// Highest degree and derivative order a context holds, and the widest point.
constexpr int kCompactSplineMaxDegree = 64;
constexpr int kCompactSplineMaxOrder = 64;
constexpr int kCompactSplineMaxDim = 1 << 16;

class KS_API ksCompactSplineEval {
public:
    int degree = 0;
    int capacity = 0; // rows held
    int dim = 0;      // coordinates written per result
    int dimh = 0;     // doubles per row: dim, or dim + 1 with weights
    bool rational = false;
    double t = 0.0;   // parameter of the last load, wrapped
    int spanHint = 0; // span of the last load
    double *block = nullptr;   // capacity (dimh + 2) doubles
    double *loc = nullptr;     // local knots, indices 1 - capacity .. capacity
    double *rowData = nullptr; // capacity rows of dimh doubles
    double **rows = nullptr;   // capacity row pointers into rowData

    ksCompactSplineEval() = default;
    // A copy would share (or have to duplicate without a way to fail) the
    // scratch memory: contexts are not copied.
    ksCompactSplineEval(const ksCompactSplineEval &) = delete;
    ksCompactSplineEval &operator=(const ksCompactSplineEval &) = delete;
    virtual ~ksCompactSplineEval();

    // Holds at least degree + 1 rows of width dimh, stores the sizes and
    // resets the span hint; false when the sizes are not held or the
    // storage is refused (the context then keeps what it had).
    bool setup(int degree, int dim, int dimh);
    // At least n rows of width dimh; false when the sizes are not held or
    // the storage is refused (the context then keeps what it had).
    bool resize(int n, int dim, int dimh);
    // Runs the kernel on the loaded rows, converts weighted results and
    // writes derivatives 0 .. order into out (null entries skipped); false
    // (nothing written) for an order the context does not hold or a zero or
    // non-finite weight at the point.
    bool doEvaluation(int order, double **out);

private:
    std::size_t blockDoubles = 0; // size of block, for its release

    void eval(int order);
    bool createNonRationalDerivatives(int order);
    void loadResult(int order, double **out) const;
    void freeContents();
};

// A context set up for these sizes, from the pool or new; null when the
// sizes are not held or memory runs out.
KS_API ksCompactSplineEval *getSplineEvalCtx(int degree, int dim, int dimh);
KS_API ksCompactSplineEval *getSplineEvalCtx(const ksCompactSpline *s);
KS_API ksCompactSplineEval *getSplineEvalCtx(const ks_spline *bs);
// Gives a context back: pooled while the lock hooks are installed,
// otherwise destroyed.  Null is ignored.
KS_API void returnSplineEvalCtx(ksCompactSplineEval *ctx);

// Destroys the pooled contexts and frees the pool (at unload, and for a
// host that changes its memory hooks).
void releaseSplineEvalCtxPool();

} // namespace zmKS

#endif
