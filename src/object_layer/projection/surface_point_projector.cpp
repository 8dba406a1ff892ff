#include "object_layer/projection/surface_point_projector.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "core/hooks.h"
#include "core/tolerance.h"
#include "object_layer/projection/surface_projection_iterations.h"

namespace zmKS {

ksCompactSurfacePointProjector::ksCompactSurfacePointProjector(const ksCompactSurface &s)
    : surface(&s)
{
    if (!s.block || s.nu < 1 || s.nv < 1)
        return;
    context = getSurfaceEvalCtx(&s);
    s.getUDomain(umin, umax);
    s.getVDomain(vmin, vmax);
    // A hair is ten machine epsilons of the span at that edge.
    const double e = KS_tol_mach10;
    usnapLo = umin + e * (s.knotU(1) - s.knotU(0));
    usnapHi = umax - e * (s.knotU(s.nu) - s.knotU(s.nu - 1));
    vsnapLo = vmin + e * (s.knotV(1) - s.knotV(0));
    vsnapHi = vmax - e * (s.knotV(s.nv) - s.knotV(s.nv - 1));
}

ksCompactSurfacePointProjector::~ksCompactSurfacePointProjector()
{
    returnSurfaceEvalCtx(context);
    context = nullptr;
    releaseSpans();
}

void ksCompactSurfacePointProjector::releaseSpans()
{
    if (!spans)
        return;
    for (int k = 0; k < spanCount; ++k)
        spans[k].~ksCompactSurfacePointProjectorSpan();
    void *block = spans;
    ks_dal_mem(&block, sizeof(ksCompactSurfacePointProjectorSpan) * static_cast<size_t>(spanCount));
    spans = nullptr;
    spanCount = 0;
}

bool ksCompactSurfacePointProjector::initProjection()
{
    if (!context || !surface->block || surface->dim != 3)
        return false;
    if (spanCount > 0)
        return true;
    const long long total = static_cast<long long>(surface->nu) * surface->nv;
    if (total < 1 || total > 0x7fffffff / static_cast<long long>(sizeof(ksCompactSurfacePointProjectorSpan)))
        return false;
    const int n = static_cast<int>(total);
    if (!candidateDistances.reserve(n) || !candidateSpans.reserve(n))
        return false;
    void *block = ks_al_mem(sizeof(ksCompactSurfacePointProjectorSpan) * static_cast<size_t>(n));
    if (!block)
        return false;
    spans = static_cast<ksCompactSurfacePointProjectorSpan *>(block);
    for (int k = 0; k < n; ++k)
        new (spans + k) ksCompactSurfacePointProjectorSpan();
    spanCount = n;
    for (int i = 0; i < surface->nu; ++i)
        for (int j = 0; j < surface->nv; ++j) {
            ksCompactSurfacePointProjectorSpan &sp = spans[i * surface->nv + j];
            sp.setSpanIndex(i, j);
            sp.setBBox(*surface);
        }
    return true;
}

int ksCompactSurfacePointProjector::bestDistance(int first, int count)
{
    double *const d = candidateDistances.data();
    int *const s = candidateSpans.data();
    int k = first;
    double least = d[first];
    for (int m = first + 1; m < count; ++m)
        if (d[m] < least) {
            least = d[m];
            k = m;
        }
    if (k != first) {
        d[k] = d[first];
        d[first] = least;
        const int sk = s[k];
        s[k] = s[first];
        s[first] = sk;
    }
    return first;
}

namespace {

// The distance from p to the box (0 inside), without branches: the same
// value as the box's own distance.
inline double boxDistance(const zmLinear::Point &p, const zmLinear::Range3d &box)
{
    const double q[3] = {p.x, p.y, p.z};
    double d2 = 0.0;
    for (int e = 0; e < 3; ++e) {
        const double g = std::max(std::max(box.min[e] - q[e], q[e] - box.max[e]), 0.0);
        d2 += g * g;
    }
    return std::sqrt(d2);
}

} // namespace

int ksCompactSurfacePointProjector::srfProjection(const zmLinear::Point &point, double &u, double &v)
{
    candidateDistances.clear();
    candidateSpans.clear();
    for (int k = 0; k < spanCount; ++k) {
        // A span found null (no length either way: the doubled knots of a
        // conic section) stays so: it is no candidate.
        if (spans[k].nullSpan())
            continue;
        const double d = boxDistance(point, spans[k].getBBox());
        if (maxDistance < 0 || maxDistance > d) {
            // Room for every span was reserved with the list.
            candidateDistances.push_back(d);
            candidateSpans.push_back(k);
        }
    }
    const int count = candidateDistances.size();
    bool found = false, nearestKnown = false;
    double best = 0.0, nearest[4];
    for (int k = 0; k < count; ++k) {
        bestDistance(k, count);
        double d = candidateDistances[k];
        if (found && d > best)
            break;
        ksCompactSurfacePointProjectorSpan &sp = spans[candidateSpans[k]];
        const bool fresh = sp.setBez(*surface, scratch);
        if (!fresh && !sp.isPrepared())
            return -1;
        if (sp.nullSpan())
            continue;
        if (fresh) {
            // The Bezier box is tighter than the box of the B-spline's points.
            d = sp.getDistance(point);
            if (found && d > best)
                continue;
        }
        double su, sv, ds;
        if (!sp.project(point, su, sv, ds, kernelProjection, found ? best : HUGE_VAL,
                        found && nearestKnown ? nearest : nullptr))
            return -1;
        if (!found || best > ds) {
            u = su;
            v = sv;
            best = ds;
            found = true;
            // The point itself lets later spans bound themselves by their
            // reach towards it (any direction bounds them; the span's own
            // patch gives the point at a fraction of the surface's cost).
            nearestKnown = sp.pointAt(u, v, nearest);
        }
    }
    return found ? 1 : 0;
}

void ksCompactSurfacePointProjector::snap(double &u, double &v) const
{
    if (u < usnapLo)
        u = umin;
    else if (u > usnapHi)
        u = umax;
    if (v < vsnapLo)
        v = vmin;
    else if (v > vsnapHi)
        v = vmax;
}

bool ksCompactSurfacePointProjector::project(const zmLinear::Point &point, double &u, double &v)
{
    if (!std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return false;
    if (!initProjection())
        return false;
    double su = u, sv = v;
    if (srfProjection(point, su, sv) <= 0)
        return false;

    // Polish on the whole surface: a span's answer may sit on its edge
    // while the foot lies across it.
    double pu = su, pv = sv;
    const int r = newtonIterationSrfProjection(*surface, context, point, pu, pv);
    bool compare = r == 0 || r == 1;
    if (r == 2 && !kernelProjection) {
        // The retry starts every span from its iso-curves instead; it may
        // settle in another valley than the first search, so the nearer of
        // the two answers is kept.
        const double fu = su, fv = sv;
        kernelProjection = true;
        const bool ok = project(point, su, sv);
        kernelProjection = false;
        if (!ok)
            return false;
        if (evalSurfaceProjection(*surface, context, point, su, sv) >
            evalSurfaceProjection(*surface, context, point, fu, fv)) {
            su = fu;
            sv = fv;
        }
        compare = true;
    }
    if (compare &&
        evalSurfaceProjection(*surface, context, point, su, sv) >
            evalSurfaceProjection(*surface, context, point, pu, pv)) {
        su = pu;
        sv = pv;
    }
    snap(su, sv);
    u = su;
    v = sv;
    return true;
}

} // namespace zmKS
