/* Evaluation contexts of compact surfaces: the scratch memory of one
 * evaluation (the span's local knots and a grid of its control points that
 * is reduced in place), and the process-wide pool they are borrowed from.
 *
 * C++ only.  The pool keeps returned contexts for reuse only while the
 * host's lock hooks are installed; without them every borrowed context is
 * made for one evaluation and destroyed afterwards. */
#ifndef KS_EVAL_COMPACT_SURFACE_EVAL_H
#define KS_EVAL_COMPACT_SURFACE_EVAL_H

#ifndef __cplusplus
#error "compact_surface_eval.h is a C++ header"
#endif

#include "core/api.h"
#include "eval/compact/compact_surface.h"

struct ks_surface;

namespace zmKS {

// Highest derivative order evaluated, and the highest with weights.
constexpr int kCompactMaxOrder = 6;
constexpr int kCompactMaxRationalOrder = 4;

class KS_API ksCompactSurfaceEval {
public:
    int mu = 0, mv = 0;
    int capacity = 0; // rows (u) and columns (v) the grid holds
    int dim = 0;      // coordinates written per result
    int dimh = 0;     // coordinates per workspace point
    bool rational = false;
    double u = 0.0, v = 0.0; // parameters of the last load, wrapped
    int uspanHint = 0, vspanHint = 0;
    double *block = nullptr; // 4 capacity (capacity + 1) doubles
    double *uloc = nullptr;  // local u knots, indices 1 - capacity .. capacity
    double *vloc = nullptr;
    double *grid = nullptr;
    double **rows = nullptr; // capacity row pointers into grid
    int rowStride = 0;
    int pointStride = 0;
    // Set by a load for the fixed-degree kernels on three coordinates: the
    // span's first control point and the steps to the next along the grid's
    // rows and columns.  Those kernels then read the points from there
    // instead of a copy in the grid.  Null after any other load.
    const double *source = nullptr;
    int sourceStepU = 0, sourceStepV = 0;

    ksCompactSurfaceEval() = default;
    // A copy would share (or have to duplicate without a way to fail) the
    // scratch memory: contexts are not copied.
    ksCompactSurfaceEval(const ksCompactSurfaceEval &) = delete;
    ksCompactSurfaceEval &operator=(const ksCompactSurfaceEval &) = delete;
    virtual ~ksCompactSurfaceEval();

    // Grows to hold degrees mu, mv, stores the sizes and resets the span
    // hints; false when the sizes are not held or the storage is refused
    // (the context then keeps what it had).
    bool setup(int mu, int mv, int dim, int dimh);
    // Capacity at least n; false when the storage is refused.
    bool resize(int n);
    // Runs the kernel on the loaded workspace, converts weighted results
    // and writes out; false (nothing written) for a zero or non-finite
    // weight at the point.
    bool doEvaluation(int order, double **out);

    void doEvaluation_3_3x3(int order);
    void doEvaluation_3_5x5(int order);
    void doEvaluation_3(int order);
    void doEvaluation_4(int order);

private:
    void freeContents();
    bool convertRational(int order);
    void loadResult3(int order, double **out) const;
    void loadResult4(int order, double **out) const;
};

// A context set up for these sizes, from the pool or new; null when the
// sizes are not held or memory runs out.
KS_API ksCompactSurfaceEval *getSurfaceEvalCtx(int mu, int mv, int dim, int dimh);
KS_API ksCompactSurfaceEval *getSurfaceEvalCtx(const ksCompactSurface *s);
KS_API ksCompactSurfaceEval *getSurfaceEvalCtx(const ks_surface *s);
// Gives a context back: pooled while the lock hooks are installed,
// otherwise destroyed.  Null is ignored.
KS_API void returnSurfaceEvalCtx(ksCompactSurfaceEval *ctx);

// Destroys the pooled contexts and frees the pool (at unload, and for a
// host that changes its memory hooks).
void releaseSurfaceEvalCtxPool();

} // namespace zmKS

#endif
