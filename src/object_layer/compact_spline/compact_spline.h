/* A flat copy of a B-spline curve piece for fast repeated evaluation: the
 * knots, the control points and the cached control-point box in one block
 * of doubles, every count and index bound that evaluation needs
 * precomputed.
 *
 * C++ only.  Any dimension is held.  The block stores one knot more at each
 * end than a kernel spline does: knots -degree .. span + degree, knot 0 the
 * domain start and knot span its end.  A kernel spline whose points carry
 * the weight multiplied in is held as a plain spline of one more
 * dimension. */
#ifndef KS_OBJECT_LAYER_COMPACT_SPLINE_H
#define KS_OBJECT_LAYER_COMPACT_SPLINE_H

#ifndef __cplusplus
#error "compact_spline.h is a C++ header"
#endif

#include <cstddef>
#include <cstdio>

#include "core/api.h"
#ifdef PNKS_EDITION_32
#include "reference_count.h"
#endif

struct ks_spline;

namespace zmKS {

class ksCompactSplineEval;

// In the 32-bit edition hosts share compact objects through counted
// references (zm::Reference); a new object is held by nobody.
#ifdef PNKS_EDITION_32
class KS_API ksCompactSpline : public zm::ReferenceCount {
#else
class KS_API ksCompactSpline {
#endif
public:
    int span = 0;   // number of spans
    int degree = 0;
    int form = 0;   // 0 open, 1 closed, 2 periodic; above 0 wraps parameters
    int dim = 0;    // coordinates of a point
    int dimh = 0;   // doubles per stored point (dim + 1 with weights)
    bool inputRat = false;
    mutable bool reallyRat = false; // rational with weights that differ
    mutable bool reallyRatKnown = false;
    mutable bool boxValid = false;
    double *boxMin = nullptr; // dim doubles inside block
    double *boxMax = nullptr;
    mutable int spanHint = 0; // span of the last evaluation through the pool
    int ncvs = 0;             // span + degree
    int order = 0;            // degree + 1
    int knotFirst = 0, knotLast = 0; // -degree and span + degree
    double *block = nullptr;     // the one owned array
    double *knotArray = nullptr; // knot 0 (domain start)
    double *cvs = nullptr;       // control point 0

    ksCompactSpline() = default;
    ksCompactSpline(int span, int degree, int form, int dim, bool rational);
    explicit ksCompactSpline(const ks_spline *bs);
    ksCompactSpline(const ksCompactSpline &other);
    virtual ~ksCompactSpline();

    // Objects made with new come from the kernel's memory hooks; a refused
    // block gives null and constructs nothing.
    static void *operator new(std::size_t bytes) noexcept;
    static void operator delete(void *block, std::size_t bytes) noexcept;
    // Placement, as the class records build their objects.
    static void *operator new(std::size_t, void *at) noexcept { return at; }
    static void operator delete(void *, void *) noexcept {}

    ksCompactSpline &operator=(const ksCompactSpline &other);
    ksCompactSpline &operator=(const ks_spline *bs);

    // Storage for these sizes.  With the span, degree, dimension and
    // rational flag unchanged the block and its contents stay (the form is
    // taken over, the caches dropped); otherwise knots and points are left
    // uninitialised.  False (and an empty object) for sizes out of range or
    // a refused allocation.
    bool initialize(int span, int degree, int form, int dim, bool rational);
    // A copy of the kernel spline; false (empty object) for a null or
    // malformed spline (broken node chain, non-finite or decreasing knots,
    // an empty domain, non-finite points) or a refused allocation.
    bool fromKS(const ks_spline *bs);
    // A new kernel spline owned by the caller; null when empty or when
    // memory runs out.
    ks_spline *toKS() const;

    double *CV(int i) { return cvs + i * dimh; }
    const double *CV(int i) const { return cvs + i * dimh; }
    double knot(int i) const { return knotArray[i]; }
    double &knot(int i) { return knotArray[i]; }
    const double *knots(int i) const { return knotArray + i; }
    double *knots(int i) { return knotArray + i; }
    void getDomain(double &start, double &end) const
    {
        start = knotArray[0];
        end = knotArray[span];
    }
    int getNumCVs() const { return span + degree; }
    int getNumKnots() const { return span + 2 * degree + 1; }

    // The box of the control points' first dim coordinates (weights left
    // out), cached until modified().
    void getBoundingBox(double *min, double *max) const;
    // Settles once whether the weights differ by tol or more.
    void setReallyRational(double tol) const;
    // Drops every cached value after a change of knots or points.
    void modified();
    // A rational spline whose weights are all equal becomes a plain one:
    // the weight column is dropped and the stored (Euclidean) coordinates
    // kept, which describe the same curve.  Anything else, or a refused
    // allocation, leaves the spline as it is.
    void toNonRational();
    // The dump of the object, one call per line (no newline in the text).
    void print(void (*line)(const char *)) const;
    // The same dump, each line followed by a newline.
    void print(FILE *stream) const;

    // --- evaluation (entry k of out receives the k-th derivative, dim
    // doubles; null entries skipped).  False when nothing was written: an
    // empty object, a non-finite parameter, an order or degree the contexts
    // do not hold, a context that cannot grow, or a zero or non-finite
    // weight at the point.
    //
    // The span of t on the given side (true: from above), 0 .. n - 1; a
    // periodic parameter is wrapped into the domain, and moved to the other
    // end when the side asks for the span across the seam.
    int findInterval(double &t, bool side, int n, int form, double start, double end,
                     const double *knots, int hint) const;
    bool eval_n(ksCompactSplineEval *ctx, double t, bool side, double **out, int order) const;
    bool eval(ksCompactSplineEval *ctx, double t, double *P) const;
    bool eval(ksCompactSplineEval *ctx, double t, double *P, double *D1) const;
    bool eval(ksCompactSplineEval *ctx, double t, double *P, double *D1, double *D2) const;
    // The same with a context borrowed from the pool.
    bool eval_n(double t, bool side, double **out, int order) const;
    bool eval(double t, double *P) const;
    bool eval(double t, double *P, double *D1) const;
    bool eval(double t, double *P, double *D1, double *D2) const;

private:
    std::size_t blockDoubles = 0; // size of block, for its release

    void freeContents();
    void clearAll();
    void loadWorkspace(double t, bool side, ksCompactSplineEval *ctx) const;
    void printLines(void (*sink)(const char *, void *), void *data) const;
};

} // namespace zmKS

#endif
