/* Nearest point of one compact surface to many 3-D points.  Built once per
 * surface; each query ranks the knot spans by the distance from the point
 * to their control-point boxes, projects onto the most promising spans in
 * that order until the next box lies farther than the best distance found,
 * polishes the winner with a Newton iteration on the whole surface and
 * snaps parameters within a hair of the domain's edges onto the edges.
 * Span data (Bezier patch, sample grid, iso-curves) is built the first time
 * a search reaches the span and kept for later queries.
 *
 * C++ only.  The surface must outlive the projector and stay unchanged
 * while it exists.  A projector is not safe for concurrent queries. */
#ifndef KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_H
#define KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_H

#ifndef __cplusplus
#error "surface_point_projector.h is a C++ header"
#endif

#include "growable_vector.h"
#include "linear_values.h"
#include "core/api.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"
#include "object_layer/projection/surface_point_projector_span.h"

namespace zmKS {

class KS_API ksCompactSurfacePointProjector {
public:
    explicit ksCompactSurfacePointProjector(const ksCompactSurface &s);
    ksCompactSurfacePointProjector(const ksCompactSurfacePointProjector &) = delete;
    ksCompactSurfacePointProjector &operator=(const ksCompactSurfacePointProjector &) = delete;
    ~ksCompactSurfacePointProjector();

    // True with (u, v) of the nearest point found; false with u and v
    // unchanged when no span qualifies, for a point that is not finite, a
    // surface that is not 3-D, and when memory runs out.
    bool project(const zmLinear::Point &point, double &u, double &v);
    // Spans whose box lies at least this far from the point are ignored;
    // negative: no limit.
    void setMaxDistance(double d) { maxDistance = d; }
    // Spans start from the power-basis iso-curves and fall back on the
    // kernel's power-basis iteration.
    void doKSProjection(bool on) { kernelProjection = on; }

    // The span list (empty before the first query) and its members.
    int numSpans() const { return spanCount; }
    const ksCompactSurfacePointProjectorSpan &span(int k) const { return spans[k]; }

private:
    const ksCompactSurface *surface;
    ksCompactSurfaceEval *context = nullptr;
    bool kernelProjection = false;
    double maxDistance = -1.0;
    double umin = 0, umax = 0, vmin = 0, vmax = 0;
    double usnapLo = 0, usnapHi = 0, vsnapLo = 0, vsnapHi = 0;
    ksCompactSurfacePointProjectorSpan *spans = nullptr;
    int spanCount = 0;
    zm::vector<double> candidateDistances;
    zm::vector<int> candidateSpans;
    ksCompactSurface scratch;

    bool initProjection();
    // 1 with a result, 0 when no span qualifies, -1 when memory ran out.
    int srfProjection(const zmLinear::Point &point, double &u, double &v);
    int bestDistance(int first, int count);
    void snap(double &u, double &v) const;
    void releaseSpans();
};

} // namespace zmKS

#endif
