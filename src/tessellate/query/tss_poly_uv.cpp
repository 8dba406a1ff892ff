// One polygon of a tessellation mesh in the surface's parameter space.
#include "tessellate/query/tss_poly_uv.h"
#include "tessellate/query/tss_poly_uv_internal.h"

#include <algorithm>
#include <cmath>

#include "curve/conics/point_sets.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/class_registry.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "tessellate/tss_eval_context.h"
#include "tessellate/tss_eval_direct_internal.h"
#include "tessellate/tss_line_distance_internal.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/topology_records.h"

namespace {

// Calls f(edge) for every edge of the polygon's ring, from its first edge.
template <class F> void each_edge(ks_tss_poly *poly, F f)
{
    // A null or empty polygon makes no call at all, so callers keep their starting values. The
    // walk trusts num_edge and needs pnext to close into a ring.
    if (!poly || !poly->edge || poly->num_edge <= 0)
        return;
    ks_tss_edge *e = poly->edge;
    for (int k = 0; k < poly->num_edge; ++k, e = e->pnext)
        f(e);
}

// Calls f(p, q) for each segment of the outline: every edge from start to
// end, and the gap from an edge's end to the next edge's start when it is
// wider than gap_tol by `measure`.
template <class F> void each_segment(ks_tss_poly *poly, bool squared_gap, double gap_tol, F f)
{
    // The gap measure decides what gap_tol means: a gap of (0.003, 0.004) measures 0.000025 when
    // squared and 0.007 as a sum of absolute values. The bridging segment follows its edge
    // directly, so segments arrive in outline order.
    each_edge(poly, [&](ks_tss_edge *e) {
        const double p[2] = {e->end[0].u, e->end[0].v}, q[2] = {e->end[1].u, e->end[1].v};
        f(p, q);
        const ks_tss_end &b = e->pnext->end[0];
        const double du = b.u - e->end[1].u, dv = b.v - e->end[1].v;
        const double g = squared_gap ? du * du + dv * dv : std::fabs(du) + std::fabs(dv);
        if (g > gap_tol) {
            const double r[2] = {b.u, b.v};
            f(q, r);
        }
    });
}

} // namespace

void ks_tss_poly_get_uv_maxmin(ks_tss_poly *poly, double *umin, double *umax, double *vmin, double *vmax)
{
    // These zeros are the answer for a null or empty polygon.
    double a = 0, b = 0, c = 0, d = 0;
    if (poly && poly->edge && poly->num_edge > 0) {
        // Started at the first end, which then meets itself first: the
        // same values, taken in the same order, as without the start.
        a = b = poly->edge->end[0].u;
        c = d = poly->edge->end[0].v;
        each_edge(poly, [&](ks_tss_edge *e) {
            for (const ks_tss_end &x : e->end) {
                a = std::min(a, x.u);
                b = std::max(b, x.u);
                c = std::min(c, x.v);
                d = std::max(d, x.v);
            }
        });
    }
    if (umin) *umin = a;
    if (umax) *umax = b;
    if (vmin) *vmin = c;
    if (vmax) *vmax = d;
}

namespace {

// ks_tss_poly_get_uv_maxmin_with_tedges for the coordinates asked for (U
// the u range into *a, *b; V the v range into *c, *d): the same values
// taken in the same order for each of them.  The number of edges.
template <bool U, bool V> int box_with_tedges(ks_tss_poly *poly, double *a, double *b, double *c, double *d)
{
    // Asking for one coordinate leaves the other pair of outputs unwritten. The outputs asked for
    // must be real addresses, because the trimming curve pass below reads and widens them in
    // place.
    if (U && V) {
        ks_tss_poly_get_uv_maxmin(poly, a, b, c, d);
    } else {
        double x = 0, y = 0;
        if (poly && poly->edge && poly->num_edge > 0) {
            x = y = U ? poly->edge->end[0].u : poly->edge->end[0].v;
            each_edge(poly, [&](ks_tss_edge *e) {
                for (const ks_tss_end &w : e->end) {
                    x = std::min(x, U ? w.u : w.v);
                    y = std::max(y, U ? w.u : w.v);
                }
            });
        }
        *(U ? a : c) = x;
        *(U ? b : d) = y;
    }
    int count = 0;
    each_edge(poly, [&](ks_tss_edge *e) {
        ++count;
        ks_ob *o = e->end[0].obj;
        // Only an edge whose two ends lie on the same trimming edge can be followed along that
        // edge's curve; the parameters s of ends on different objects would not form one range.
        if (!e->on_bnd || !o || o != e->end[1].obj || tss_eval::id_of(o) != KS_TEDGE_ID)
            return;
        const ks_tedge *te = reinterpret_cast<const ks_tedge *>(o);
        const ks_curve *pc = te->pedge;
        if (!pc || !pc->bs0)
            return;
        // The mesh edge may run against the curve, so the range is put in rising order.
        const double s0 = std::min(e->end[0].s, e->end[1].s), s1 = std::max(e->end[0].s, e->end[1].s);
        // The start point of every span (not only of every spline: one
        // spline may hold a whole closed circle whose start point alone
        // says nothing of its extent) whose knot lies in [s0, s1).
        const ks_spline *bs = pc->bs0;
        // Splines lacking end knots, knot values or control points are passed over, and the list
        // may end before nbs is reached.
        for (int k = 0; k < pc->nbs && bs; ++k, bs = bs->next) {
            if (!bs->node0 || !bs->noden || !bs->node0->t || !bs->noden->t || !bs->node0->Pw)
                continue;
            const double *last = nullptr;
            const ks_cnode *nd = bs->node0;
            for (int j = 0; j < bs->n && nd && nd != bs->noden; ++j, nd = nd->next) {
                // A repeated knot starts no new span, so only its first node is used. With
                // distinct knots 0, 1, 2 and an edge over [0.5, 2), only t = 1 passes the range
                // test below.
                if (!nd->t || (last && *nd->t == *last))
                    continue;
                last = nd->t;
                const double t0 = *nd->t;
                if (!(t0 >= s0 && t0 < s1) || t0 >= *bs->noden->t)
                    continue;
                // The span's start point (a 2-D parameter point).
                double uv[3];
                // A point that cannot be evaluated is left out, and the box keeps what it has.
                if (tss_eval::curve_point_kept(t0, reinterpret_cast<ks_ob *>(const_cast<ks_curve *>(pc)), uv) < 0)
                    continue;
                if (U) {
                    *a = std::min(*a, uv[0]);
                    *b = std::max(*b, uv[0]);
                }
                if (V) {
                    *c = std::min(*c, uv[1]);
                    *d = std::max(*d, uv[1]);
                }
            }
        }
    });
    return count;
}

} // namespace

int ks_tss_poly_get_uv_maxmin_with_tedges(ks_tss_poly *poly, double *umin, double *umax, double *vmin,
                                          double *vmax)
{
    // Locals stand in for the outputs because callers may pass null for any of them, which
    // box_with_tedges does not accept.
    double a, b, c, d;
    const int count = box_with_tedges<true, true>(poly, &a, &b, &c, &d);
    if (umin) *umin = a;
    if (umax) *umax = b;
    if (vmin) *vmin = c;
    if (vmax) *vmax = d;
    return count;
}

void tss_poly::range_with_tedges(ks_tss_poly *poly, int dir, double *lo, double *hi)
{
    // Takes the place of the coordinate not asked for; any dir other than 0 means v.
    double unused0 = 0.0, unused1 = 0.0;
    if (dir == 0)
        box_with_tedges<true, false>(poly, lo, hi, &unused0, &unused1);
    else
        box_with_tedges<false, true>(poly, &unused0, &unused1, lo, hi);
}

void ks_tss_poly_get_u_min(ks_tss_poly *poly, double *u)
{
    double a;
    ks_tss_poly_get_uv_maxmin(poly, &a, nullptr, nullptr, nullptr);
    if (u) *u = a;
}

void ks_tss_poly_get_v_min(ks_tss_poly *poly, double *v)
{
    double c;
    ks_tss_poly_get_uv_maxmin(poly, nullptr, nullptr, &c, nullptr);
    if (v) *v = c;
}

void ks_tss_poly_get_uv_centroid(ks_tss_poly *poly, double *u, double *v)
{
    double A = 0, Cu = 0, Cv = 0;
    each_segment(poly, false, KS_tol_knot, [&](const double *p, const double *q) {
        // Shoelace sums over the closed outline. The unit square run counterclockwise sums to 2
        // here, so its area is 1; Cu is 3, and 3 / 6 gives the centre 0.5.
        const double cr = p[0] * q[1] - q[0] * p[1];
        A += cr;
        Cu += (p[0] + q[0]) * cr;
        Cv += (p[1] + q[1]) * cr;
    });
    A *= 0.5;
    double cu = 0, cv = 0;
    // The area is signed, so a clockwise outline fails this test as a sliver does. Both fall back
    // to the average of the edge starts, which needs no division by the area.
    if (A >= KS_tol_mach10) {
        cu = Cu / (6.0 * A);
        cv = Cv / (6.0 * A);
    } else if (poly && poly->num_edge > 0 && poly->edge) {
        int n = 0;
        each_edge(poly, [&](ks_tss_edge *e) {
            cu += e->end[0].u;
            cv += e->end[0].v;
            ++n;
        });
        cu /= n;
        cv /= n;
    }
    if (u) *u = cu;
    if (v) *v = cv;
}

int ks_tss_q_poly_uv_convex(ks_tss_poly *poly)
{
    // Stays 1 for a null or empty polygon, as no corner is looked at.
    int convex = 1;
    each_edge(poly, [&](ks_tss_edge *e) {
        const ks_tss_edge *n = e->pnext;
        const double gu = n->end[0].u - e->end[1].u, gv = n->end[0].v - e->end[1].v;
        // A corner whose edges do not meet is not judged; the return leaves only this call and the
        // walk goes on. The bound applies to the squared gap.
        if (gu * gu + gv * gv >= KS_tol_mach10)
            return;
        // The outline is taken to run counterclockwise. An edge along (1, 0) followed by one along
        // (0, -1) gives 0 * 0 - (-1) * 1 = 1 and clears the flag, while a turn to (0, 1) gives -1
        // and passes.
        const double du = e->end[1].u - e->end[0].u, dv = e->end[1].v - e->end[0].v;
        const double wu = n->end[1].u - e->end[1].u, wv = n->end[1].v - e->end[1].v;
        // Positive when the next edge turns clockwise.
        if (wu * dv - wv * du > KS_tol_mach10)
            convex = 0;
    });
    return convex;
}

int ks_tss_q_uv_in_poly(ks_tss_poly *poly, double u, double v)
{
    if (!poly || poly->num_edge <= 0 || !poly->edge || !std::isfinite(u) || !std::isfinite(v))
        return 0;
    // Kept apart from the test so that a caller with many points can compute the box once and call
    // uv_in_poly_boxed directly.
    double box[4];
    ks_tss_poly_get_uv_maxmin(poly, &box[0], &box[1], &box[2], &box[3]);
    return tss_poly::uv_in_poly_boxed(poly, u, v, box);
}

int tss_poly::uv_in_poly_boxed(ks_tss_poly *poly, double u, double v, const double box[4])
{
    if (!poly || poly->num_edge <= 0 || !poly->edge || !std::isfinite(u) || !std::isfinite(v))
        return 0;
    const double umin = box[0], umax = box[1], vmin = box[2], vmax = box[3];
    // Lies beyond the upper corner of the box by 1.3 times its width and 2.7 times its height: a
    // box from 0 to 1 each way gives (2.3, 3.7). The box must therefore hold the polygon, or the
    // ray could end inside it.
    double far[2] = {2.3 * umax - 1.3 * umin, 3.7 * vmax - 2.7 * vmin};
    bool u_used = false, v_used = false;
    each_edge(poly, [&](ks_tss_edge *e) {
        if (std::fabs(e->end[0].u - u) <= KS_tol_knot)
            u_used = true;
        if (std::fabs(e->end[0].v - v) <= KS_tol_knot)
            v_used = true;
    });
    // A ray through a corner makes the crossing count unreliable. If no edge starts at this u, the
    // ray runs at constant u; failing that, at constant v if no edge starts there; otherwise it
    // keeps its slant toward the far corner.
    if (!u_used)
        far[0] = u;
    else if (!v_used)
        far[1] = v;
    const double P[2] = {u, v};
    int crossings = 0;
    bool overlap = false;
    each_segment(poly, true, KS_tol_mach10, [&](const double *p, const double *q) {
        const int r = tss_geom::segment_pair_kind2(P, far, p, q, KS_tol_mach10);
        if (r == 2)
            overlap = true;
        else if (r == 1)
            ++crossings;
    });
    // A segment lying along the ray leaves no meaningful count, so the answer is 0.
    if (overlap)
        return 0;
    return crossings % 2;
}

int ks_tss_q_poly_star_shaped(ks_tss_obp *context, ks_tss_poly *poly, double u, double v, double *xyz)
{
    if (!context || !poly || poly->num_edge <= 0 || !poly->edge || !std::isfinite(u) || !std::isfinite(v))
        return 0;
    // With a face at hand, the point must also be classified as inside it; a bare surface skips
    // this test.
    if (context->face) {
        const double uv[2] = {u, v};
        int code = 0;
        ks_act_pt_face(context->face, uv, KS_tol_dist, &code, nullptr, nullptr, nullptr, nullptr, nullptr,
                       nullptr);
        if (code != KS_ACT_IN_FAR && code != KS_ACT_IN_NONE)
            return 0;
    }
    double X[3];
    if (ks_tss_eval2_0(u, v, context, X) < 0)
        return 0;
    // Written before the remaining tests, so xyz may be filled even when the answer is 0.
    if (xyz)
        for (int k = 0; k < 3; ++k)
            xyz[k] = X[k];
    const auto dist2 = [](const double *a, const double *b) {
        return (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    };
    bool ok = true;
    ks_tss_edge *farthest = nullptr;
    double best = -1.0;
    each_edge(poly, [&](ks_tss_edge *e) {
        // A point that coincides with a corner, in space or in the parameters, would span an empty
        // triangle with the edges there.
        if (dist2(e->vert[0]->xyz, X) <= KS_tol_dist2 ||
            std::fabs(e->end[0].u - u) + std::fabs(e->end[0].v - v) <= KS_tol_knot)
            ok = false;
        const double mu = 0.5 * (e->end[0].u + e->end[1].u), mv = 0.5 * (e->end[0].v + e->end[1].v);
        const double d = std::fabs(mu - u) + std::fabs(mv - v);
        if (d > best) {
            best = d;
            farthest = e;
        }
    });
    if (!ok || !farthest)
        return 0;
    const double P[2] = {u, v};
    // Twice as far as the midpoint of the farthest edge, so the probe passes through that edge
    // rather than stopping on it: from u = 0 and a midpoint at 3, it runs to 6.
    const double Q[2] = {u + 2.0 * (0.5 * (farthest->end[0].u + farthest->end[1].u) - u),
                         v + 2.0 * (0.5 * (farthest->end[0].v + farthest->end[1].v) - v)};
    int crossings = 0;
    each_segment(poly, true, KS_tol_mach10, [&](const double *p, const double *q) {
        const int r = tss_geom::segment_pair_kind2(P, Q, p, q, KS_tol_mach10);
        if (r == 2)
            ok = false;
        else if (r == 1)
            ++crossings;
    });
    // The one crossing expected is the farthest edge itself. None, or a second one, means the
    // point does not see that edge from within a simple outline.
    if (!ok || crossings != 1)
        return 0;
    // The sine of 0.05 degrees, about 0.00087. Triangles whose angle at the point comes that close
    // to 0 or 180 degrees are refused.
    const double min_sine = std::sin(0.05 * 3.14159265358979323846 / 180.0);
    each_edge(poly, [&](ks_tss_edge *e) {
        // The walk cannot be broken off, so after a failure the remaining edges are just passed
        // over.
        if (!ok)
            return;
        const double au = e->end[0].u - u, av = e->end[0].v - v;
        const double bu = e->end[1].u - u, bv = e->end[1].v - v;
        const double la = std::hypot(au, av), lb = std::hypot(bu, bv);
        // The cross product is signed here: each edge must run counterclockwise as seen from the
        // point, which a clockwise or hidden edge fails. The length tests come first and keep the
        // division away from zero.
        if (la < KS_tol_knot || lb < KS_tol_knot || (au * bv - av * bu) / (la * lb) < min_sine) {
            ok = false;
            return;
        }
        double A[3], B[3];
        for (int k = 0; k < 3; ++k) {
            A[k] = e->vert[0]->xyz[k] - X[k];
            B[k] = e->vert[1]->xyz[k] - X[k];
        }
        const double lA = std::sqrt(A[0] * A[0] + A[1] * A[1] + A[2] * A[2]);
        const double lB = std::sqrt(B[0] * B[0] + B[1] * B[1] + B[2] * B[2]);
        if (lA < KS_tol_dist || lB < KS_tol_dist) {
            ok = false;
            return;
        }
        // In space there is no sign to test, so only the size of the sine counts. This catches
        // triangles that are sound in the parameters but collapse on the surface.
        const double C[3] = {A[1] * B[2] - A[2] * B[1], A[2] * B[0] - A[0] * B[2], A[0] * B[1] - A[1] * B[0]};
        if (std::sqrt(C[0] * C[0] + C[1] * C[1] + C[2] * C[2]) / (lA * lB) < min_sine)
            ok = false;
    });
    return ok ? 1 : 0;
}

double ks_tss_mesh_get_near_knot(int direction, double value, KS_TSS_MESH *mesh)
{
    if (!mesh || !mesh->poly)
        return 0.0;
    // A negative distance marks that nothing has been seen yet, so the first edge start is taken
    // whatever its distance.
    double best = 0.0, bestd = -1.0;
    ks_tss_poly *p = mesh->poly;
    for (int k = 0; k < mesh->num_poly; ++k, p = p->next)
        each_edge(p, [&](ks_tss_edge *e) {
            const double x = direction == 0 ? e->end[0].u : e->end[0].v;
            const double d = std::fabs(x - value);
            // The strict comparison keeps the earlier of two equally near values: for 3 among 1,
            // 2, 4 met in that order, the answer is 2.
            if (bestd < 0.0 || d < bestd) {
                bestd = d;
                best = x;
            }
        });
    return best;
}
