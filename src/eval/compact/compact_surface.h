/* A flat copy of a B-spline surface for fast repeated evaluation: the u
 * knots, the v knots and the control points in one block of doubles, every
 * count and stride that evaluation needs precomputed.
 *
 * C++ only.  Three layouts are held: dimension 3 without weights, dimension 3
 * with weights (x, y, z, w per point) and dimension 4 without weights (a
 * kernel surface whose points carry the weight multiplied in).  Any other
 * dimension leaves the object empty. */
#ifndef KS_EVAL_COMPACT_SURFACE_H
#define KS_EVAL_COMPACT_SURFACE_H

#ifndef __cplusplus
#error "compact_surface.h is a C++ header"
#endif

#include <cstddef>
#include <cstdio>

#include "core/api.h"
#ifdef PNKS_EDITION_32
#include "reference_count.h"
#endif

struct ks_surface;

namespace zmKS {

class ksCompactSurfaceEval;

// In the 32-bit edition hosts share compact objects through counted
// references (zm::Reference); a new object is held by nobody.
#ifdef PNKS_EDITION_32
class KS_API ksCompactSurface : public zm::ReferenceCount {
#else
class KS_API ksCompactSurface {
#endif
public:
    int nu = 0, nv = 0; // spans
    int mu = 0, mv = 0; // degrees
    int formu = 0, formv = 0; // 0 open, 1 closed, 2 periodic; above 0 wraps
    int dim = 0;  // coordinates of a point
    int dimh = 0; // doubles per stored point (dim + 1 with weights)
    bool inputRat = false;
    mutable bool reallyRat = false; // rational with weights that differ
    mutable bool reallyRatKnown = false;
    mutable int poleu = 0; // 1 edge at u start collapsed, 2 edge at u end
    mutable int polev = 0;
    mutable bool singularKnown = false;
    mutable bool uMinSingular = false, uMaxSingular = false;
    mutable bool vMinSingular = false, vMaxSingular = false;
    mutable bool boxValid = false;
    mutable double boxMin[4] = {0, 0, 0, 0};
    mutable double boxMax[4] = {0, 0, 0, 0};
    int ucvs = 0, vcvs = 0; // control points per direction
    int vstride = 0;        // doubles between neighbours in v
    int orderu = 0, orderv = 0;
    int uknotFirst = 0, uknotLast = 0; // knot index bounds, -mu and nu + mu
    int vknotFirst = 0, vknotLast = 0;
    mutable int uspanHint = 0, vspanHint = 0; // spans of the last evaluation
    double *block = nullptr;  // the one owned array
    double *uknots = nullptr; // u knot 0 (domain start)
    double *vknots = nullptr;
    double *cvs = nullptr; // control point (0, 0); u runs fastest

    ksCompactSurface() = default;
    ksCompactSurface(int nu, int nv, int mu, int mv, int formu, int formv, int dim, bool rational);
    explicit ksCompactSurface(const ks_surface *s);
    ksCompactSurface(const ksCompactSurface &other);
    virtual ~ksCompactSurface();

    // Objects made with new come from the kernel's memory hooks; a refused
    // block gives null and constructs nothing.
    static void *operator new(std::size_t bytes) noexcept;
    static void operator delete(void *block, std::size_t bytes) noexcept;
    // Placement, as the class records build their objects.
    static void *operator new(std::size_t, void *at) noexcept { return at; }
    static void operator delete(void *, void *) noexcept {}

    ksCompactSurface &operator=(const ksCompactSurface &other);
    ksCompactSurface &operator=(const ks_surface *s);

    // Storage for these sizes, knots and points uninitialised.  False (and
    // an empty object) for sizes out of range, a layout that is not held or
    // a refused allocation.
    bool initialize(int nu, int nv, int mu, int mv, int formu, int formv, int dim, bool rational);
    // A copy of the kernel surface; false (empty object) for a null or
    // malformed surface, a layout that is not held or a refused allocation.
    bool fromKS(const ks_surface *s);
    // A new kernel surface owned by the caller; null when empty or when
    // memory runs out.
    ks_surface *toKS() const;

    double *CV(int i, int j) { return cvs + i * dimh + j * vstride; }
    const double *CV(int i, int j) const { return cvs + i * dimh + j * vstride; }
    double knotU(int i) const { return uknots[i]; }
    double &knotU(int i) { return uknots[i]; }
    double knotV(int i) const { return vknots[i]; }
    double &knotV(int i) { return vknots[i]; }
    const double *knotsU(int i) const { return uknots + i; }
    double *knotsU(int i) { return uknots + i; }
    const double *knotsV(int i) const { return vknots + i; }
    double *knotsV(int i) { return vknots + i; }
    void getUDomain(double &start, double &end) const
    {
        start = uknots[0];
        end = uknots[nu];
    }
    void getVDomain(double &start, double &end) const
    {
        start = vknots[0];
        end = vknots[nv];
    }
    int getNumUCVs() const { return nu + mu; }
    int getNumVCVs() const { return nv + mv; }
    int getNumUKnots() const { return nu + 2 * mu + 1; }
    int getNumVKnots() const { return nv + 2 * mv + 1; }

    // The box of the control points' first dim coordinates (weights left
    // out), cached until modified().
    void getBoundingBox(double *min, double *max) const;
    // Settles once whether the weights differ by tol or more.
    void setReallyRational(double tol) const;
    // Drops every cached value after a change of knots or points.
    void modified();
    // Bytes of the object and of its stored doubles (knots and points);
    // INT_MAX when that does not fit an int.
    int getSizeInBytes() const;
    // The dump of the object, one call per line (no newline in the text).
    void print(void (*line)(const char *)) const;
    // The same dump, each line followed by a newline.
    void print(FILE *stream) const;

    // --- singular edges, poles and seams
    // Multiplicity of the domain-end knot at the edge (0 v start, 1 u end,
    // 2 v end, 3 u start), counted up to the degree across it.
    int edgeMultiKnots(int edge) const;
    void determineSingularities() const;
    bool atPole(double u, double v) const;
    bool onUSeam(double u) const;
    bool onVSeam(double v) const;

    // --- evaluation (results in the derivative order P, Su, Sv, Suu, Suv,
    // Svv, ...; null entries skipped).  False when nothing was written: an
    // empty object, non-finite parameters, an order the evaluation does not
    // cover (above 6, above 4 with weights), a context that cannot grow, or
    // a zero or non-finite weight at the point.
    int findInterval(double &t, bool side, int n, int form, double start, double end,
                     const double *knots, int hint) const;
    bool eval_n(ksCompactSurfaceEval *ctx, double u, double v, bool uSide, bool vSide, double **out,
                int order) const;
    bool eval(ksCompactSurfaceEval *ctx, double u, double v, double *P) const;
    bool eval(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *Su,
              double *Sv) const;
    bool eval(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *Su, double *Sv,
              double *Suu, double *Suv, double *Svv) const;
    // Unit normal into N: 0 from the first partials, 1 from the second
    // partials at a degenerate point, -1 when there is none.
    int evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *Su,
                   double *Sv, double *N) const;
    int evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *P, double *N) const;
    int evalNormal(ksCompactSurfaceEval *ctx, double u, double v, double *N) const;
    // The same with a context borrowed from the pool.
    bool eval_n(double u, double v, bool uSide, bool vSide, double **out, int order) const;
    bool eval(double u, double v, double *P) const;
    bool eval(double u, double v, double *P, double *Su, double *Sv) const;
    bool eval(double u, double v, double *P, double *Su, double *Sv, double *Suu, double *Suv,
              double *Svv) const;
    int evalNormal(double u, double v, double *P, double *Su, double *Sv, double *N) const;
    int evalNormal(double u, double v, double *P, double *N) const;
    int evalNormal(double u, double v, double *N) const;

private:
    std::size_t blockDoubles = 0; // size of block, for its release

    void freeContents();
    void clearAll();
    bool edgeIsSingular(int edge) const;
    void edgePoint(int edge, int k, double *P) const;
    bool loadWorkspace(double u, double v, bool uSide, bool vSide, ksCompactSurfaceEval *ctx) const;
    void printLines(void (*sink)(const char *, void *), void *data) const;
};

// Moves t into [start, end] by whole periods: below the domain into
// [start, end), above it into (start, end].
KS_API void periodicWrap(double &t, double start, double end);
// The surface's pole flags plus the edges whose control polygon is shorter
// than tol (open directions) or, with useRatio, collapsing against the rest.
KS_API void isSrfEdgeAlmostPole(const ksCompactSurface &s, double tol, bool useRatio, int &poleu,
                                int &polev);
// Collapses the edges isSrfEdgeAlmostPole finds to their centroids; true
// when something changed.
KS_API bool adjustSrfEdgeAlmostPoles(ksCompactSurface &s, double tol);

} // namespace zmKS

#endif
