/* What the surface point projector knows about one knot span (i, j) of its
 * surface: the box of the span's control points for pruning and, once a
 * search reaches the span, the span as a separate Bezier patch with its own
 * evaluation context and two sources of Newton starts: a small grid of
 * patch samples and, for spans with nearly collapsed edges or on request,
 * the closest points on power-basis iso-curves of the patch.
 *
 * C++ only.  A span owns pooled records (an evaluation context, a power
 * patch, iso-curves) that cannot be duplicated without a way to fail, so
 * spans are not copied. */
#ifndef KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_H
#define KS_OBJECT_LAYER_SURFACE_POINT_PROJECTOR_SPAN_H

#ifndef __cplusplus
#error "surface_point_projector_span.h is a C++ header"
#endif

#include "growable_vector.h"
#include "linear_values.h"
#include "core/api.h"
#include "eval/compact/compact_surface.h"
#include "eval/compact/compact_surface_eval.h"

struct ks_surface;
struct ks_spline;

namespace zmKS {

class KS_API ksCompactSurfacePointProjectorSpan {
public:
    ksCompactSurfacePointProjectorSpan() = default;
    ksCompactSurfacePointProjectorSpan(const ksCompactSurfacePointProjectorSpan &) = delete;
    ksCompactSurfacePointProjectorSpan &operator=(const ksCompactSurfacePointProjectorSpan &) = delete;
    ~ksCompactSurfacePointProjectorSpan();

    void setSpanIndex(int i, int j)
    {
        spanU = i;
        spanV = j;
    }
    int getUSpan() const { return spanU; }
    int getVSpan() const { return spanV; }
    // Once: the box of the surface's control points of this span.
    void setBBox(const ksCompactSurface &s);
    const zmLinear::Range3d &getBBox() const { return box; }
    // Distance from the point to the box (0 inside).
    double getDistance(const zmLinear::Point &p) const { return zmLinear::distance(p, box); }
    bool nullSpan() const { return isNull; }
    bool isPrepared() const { return prepared; }

    // Prepares the patch (scratch takes the extracted span on the way):
    // true only when it was prepared by this call; false when it was
    // prepared before, when the span is null, and when memory ran out (the
    // span then stays unprepared, isPrepared() false).
    bool setBez(const ksCompactSurface &s, ksCompactSurface &scratch);
    // Projects the point onto the prepared patch: (u, v) in the span's
    // parameter range and the distance from the point to the patch there.
    // False (nothing written) when the span is not prepared, is null, or
    // memory for its starting values ran out.
    bool project(const zmLinear::Point &p, double &u, double &v, double &distance,
                 bool kernelProjection);
    // The same where only an answer nearer than limit matters (the nearest
    // point found elsewhere on the surface): the search that proves the
    // answer skips the parts of the patch that cannot come nearer.  The
    // answer may then lie at limit or farther.
    bool project(const zmLinear::Point &p, double &u, double &v, double &distance,
                 bool kernelProjection, double limit);
    // The same with that nearest point (3 doubles; null when unknown): no
    // point of the patch comes nearer than its reach along the direction
    // to it, which holds off at once a patch curving away from the point.
    bool project(const zmLinear::Point &p, double &u, double &v, double &distance,
                 bool kernelProjection, double limit, const double *nearest);

    // The prepared patch's point at (u, v) in its parameter range (P takes
    // 3 doubles); false when the span is not prepared or is null, or the
    // patch cannot be evaluated there.
    bool pointAt(double u, double v, double *P) const;

    // The prepared patch and what has been built for it.
    const ksCompactSurface &getPatch() const { return patch; }
    int getUPoleFlags() const { return poleU; }
    int getVPoleFlags() const { return poleV; }
    int numGridPoints() const { return grid.size(); }
    const zmLinear::Point &gridPoint(int k) const { return grid[k]; }
    int numIsoCurves() const { return isoCurves.size(); }
    const ks_spline *isoCurve(int k) const { return isoCurves[k]; }

private:
    int spanU = -1, spanV = -1;
    zmLinear::Range3d box;
    bool boxSet = false;
    int poleU = 0, poleV = 0;
    ksCompactSurface patch;
    ksCompactSurfaceEval *patchCtx = nullptr;
    bool prepared = false;
    bool isNull = false;
    ks_surface *power = nullptr;
    zm::vector<ks_spline *> isoCurves;
    zm::vector<zmLinear::Point> grid;
    zm::vector<double> nets; // the root net, then per level four children
    bool hullHolds = false;  // the patch lies in the hull of its root net
    bool netSearch = false;  // the nets hold room for the halving search
    int netDim = 3;          // doubles a point of the halved nets
    int netRoot = 0;         // where the halved root net starts in nets
    // Where the descents of one halving search ended no nearer than its
    // answer: u, v and the squared distance of each.
    static constexpr int kValleys = 8;
    double valleys[3 * kValleys] = {};
    int valleyCount = 0;

    ks_surface *getPowerBasis();
    bool initSpanPower();
    // 1 with a start (d2 its squared distance), 0 without one, -1 when
    // memory ran out.
    int projectSpanPower(const zmLinear::Point &p, double &u, double &v, double &d2);
    bool initSpanGrid();
    // The nearest sample's parameters; its squared distance.
    double projectSpanGrid(const zmLinear::Point &p, double &u, double &v);
    // The patch's control net (its points' coordinates) and, for a
    // polynomial patch or a rational one with positive weights, the root
    // of the halving search (homogeneous for a rational patch) with the
    // search's room; false when memory ran out.
    bool initSpanNets();
    // Halving search below the net (at this level) of [u0, u1] x [v0, v1]:
    // lowers best (a distance) with (bu, bv) and the point BP wherever a
    // piece could still hold a nearer point.  False when the patch cannot
    // be evaluated.
    bool searchNet(const zmLinear::Point &p, int level, const double *net, double u0, double u1,
                   double v0, double v1, double &best, double &bu, double &bv, double *BP);
    // The same search on the squared distance to p as a ratio N / W of
    // Bezier polynomials over [u0, u1] x [v0, v1] (a rational patch of
    // degrees up to 3), halving one direction at a time; depthU and depthV
    // count the halvings so far.  piece holds N and W and, with plane, the
    // reach along a direction (L over H).
    bool searchDistance(const zmLinear::Point &p, int depthU, int depthV, const double *piece,
                        bool plane, double u0, double u1, double v0, double v1, double &best,
                        double &bu, double &bv, double *BP);
    // A small piece r (u0, u1, v0, v1) that may still hold a point nearer
    // than best: a descent from its middle, unless it holds the answer.
    bool finishPiece(const zmLinear::Point &p, const double *r, double &best, double &bu,
                     double &bv, double *BP);
    // Refines the start (su, sv), startD its squared distance: on the grid
    // path the descent; on the power path Newton on the patch, then the
    // kernel's power-basis iteration when Newton does not settle or ends
    // farther than the start.  P takes the patch point at the result; false
    // when the patch cannot be evaluated or memory ran out.
    bool refine(const zmLinear::Point &p, bool powerPath, double &su, double &sv, double startD,
                double *P);
};

} // namespace zmKS

#endif
