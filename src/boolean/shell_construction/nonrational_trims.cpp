/*
 * Rebuilds the rational splines of a face's trimming curves as piecewise cubics without weights.
 * The entry point sets up one target for 3-D edge curves and one for p-curves, then walks the
 * loops and hands each curve to convert. There a copy of each rational spline is cut into Bezier
 * spans, refine halves the spans whose Hermite cubic misses the target, and hermite_spline joins
 * the final cubics into one spline. The same hermite_span serves both the test and the result, so
 * what was accepted is what gets built. The curve pointer is replaced only after all its pieces
 * have succeeded.
 */
#include "boolean/shell_construction/nonrational_trims.h"

#include <cmath>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_records.h"
#include "curve/forms/degree_elevation.h"
#include "curve/records/spline_records.h"
#include "eval/knot_insertion.h"
#include "mapping/closest/curve_closest_point_map.h"
#include "core/scratch_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/array_layouts.h"
#include "object/model/attributes.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"

namespace {

constexpr int kMaxPasses = 10;

// What a trial cubic must meet: a 3-D curve's distance, or for a p-curve
// the uv limits and the distance of the surface points.
struct Target {
    // Also selects the test in span_met: null means plain distance between curve points, otherwise
    // the uv limits and the surface distance both apply.
    ks_surface *srf = nullptr; // set for a p-curve
    double tol = 0.0;
    double du = 0.0, dv = 0.0; // uv limits of a p-curve
};

ks_ob *as_ob(void *p)
{
    return static_cast<ks_ob *>(p);
}

// The distinct knots of bs from node0 to noden into t (room for bs->n + 1);
// their count.
int span_breaks(const ks_spline *bs, double *t)
{
    int k = 0;
    for (const ks_cnode *n = bs->node0; n && k <= bs->n; n = n->next) {
        // Equal knots are neighbours, so comparing with the last one kept drops repeats: 0 0 0 1 1
        // 2 2 2 gives 0 1 2. The comparison is exact, without a tolerance.
        if (k == 0 || *n->t != t[k - 1])
            t[k++] = *n->t;
        if (n == bs->noden)
            break;
    }
    return k;
}

// The Hermite cubic of the span [t0, t1] of bs as four Bezier points.
bool hermite_span(ks_spline *bs, double t0, double t1, double cub[4][3])
{
    const int dim = bs->dim;
    double P0[3], D0[3], P1[3], D1[3];
    double *o0[2] = {P0, D0}, *o1[2] = {P1, D1};
    // The derivative may jump at a span end, so it is taken from inside the span: side 1 at t0,
    // side -1 at t1.
    if (ks_eval1_n(t0, as_ob(bs), 1, 1, o0) < 0 || ks_eval1_n(t1, as_ob(bs), -1, 1, o1) < 0)
        return false;
    // A cubic Bezier leaves its end with three times the first leg divided by the span length,
    // hence the third. On [0, 1] with P0 = (0, 0) and D0 = (3, 0), the second point is (1, 0).
    const double h = (t1 - t0) / 3.0;
    for (int d = 0; d < dim; ++d) {
        cub[0][d] = P0[d];
        cub[1][d] = P0[d] + h * D0[d];
        cub[2][d] = P1[d] - h * D1[d];
        cub[3][d] = P1[d];
        if (!std::isfinite(cub[1][d]) || !std::isfinite(cub[2][d]))
            return false;
    }
    return true;
}

void bezier_point(const double cub[4][3], int dim, double s, double *X)
{
    const double r = 1.0 - s;
    const double b0 = r * r * r, b1 = 3 * s * r * r, b2 = 3 * s * s * r, b3 = s * s * s;
    for (int d = 0; d < dim; ++d)
        X[d] = b0 * cub[0][d] + b1 * cub[1][d] + b2 * cub[2][d] + b3 * cub[3][d];
}

// Whether the cubic of the span [t0, t1] stays close to bs at the span's
// quarter points.
bool span_met(ks_spline *bs, double t0, double t1, const double cub[4][3], const Target &tg)
{
    const int dim = bs->dim;
    for (int k = 1; k <= 3; ++k) {
        double X[3], Y[3];
        bezier_point(cub, dim, 0.25 * k, X);
        double t = t0 + 0.25 * k * (t1 - t0);
        // The cubic's point is compared with the nearest point of bs, not the one at the same
        // parameter, so a mere shift in parametrisation is no error. The start value is set again
        // before the second try because the call writes to t.
        if (rma_clspt_crv(as_ob(bs), X, 10, &t) != 0) {
            t = t0 + 0.25 * k * (t1 - t0);
            if (rma_clspt_crv(as_ob(bs), X, 0, &t) != 0)
                return false;
        }
        if (ks_eval1_0(t, as_ob(bs), Y) < 0)
            return false;
        if (!tg.srf) {
            double d2 = 0.0;
            for (int d = 0; d < dim; ++d)
                d2 += (X[d] - Y[d]) * (X[d] - Y[d]);
            // Written as a negated <= so that a NaN distance counts as a miss.
            if (!(std::sqrt(d2) <= tg.tol))
                return false;
            continue;
        }
        if (!(std::fabs(X[0] - Y[0]) <= tg.du && std::fabs(X[1] - Y[1]) <= tg.dv))
            return false;
        // Both uv points are carried to the surface, because a small uv step can still be a large
        // distance in space.
        double SX[3], SY[3];
        if (ks_eval2_0(X[0], X[1], as_ob(tg.srf), SX) < 0 || ks_eval2_0(Y[0], Y[1], as_ob(tg.srf), SY) < 0)
            return false;
        const double d2 = (SX[0] - SY[0]) * (SX[0] - SY[0]) + (SX[1] - SY[1]) * (SX[1] - SY[1]) +
                          (SX[2] - SY[2]) * (SX[2] - SY[2]);
        if (!(std::sqrt(d2) <= tg.tol))
            return false;
    }
    return true;
}

// Refines the Bezier spans of bs (a working copy) until every span's cubic
// meets the target; false when ten passes do not get there.
bool refine(ks_spline *bs, const Target &tg)
{
    for (int pass = 0; pass < kMaxPasses; ++pass) {
        // Allocated anew in each pass, since inserted knots raise bs->n.
        ks::scratch<64> t(bs->n + 1), halves(bs->n);
        if (!t || !halves)
            return false;
        const int nt = span_breaks(bs, t.get());
        int nh = 0;
        for (int i = 0; i + 1 < nt; ++i) {
            double cub[4][3];
            // A span that cannot be evaluated is halved like one that strays. Midpoints are
            // collected first and inserted after the scan.
            if (!hermite_span(bs, t.get()[i], t.get()[i + 1], cub) ||
                !span_met(bs, t.get()[i], t.get()[i + 1], cub, tg))
                halves.get()[nh++] = 0.5 * (t.get()[i] + t.get()[i + 1]);
        }
        if (nh == 0)
            return true;
        // Inserting the knot bs->m times, the degree, keeps both halves Bezier spans; a quadratic
        // gets each midpoint twice.
        for (int i = 0; i < nh; ++i)
            ks_bs_add_knot(halves.get()[i], bs->m, bs, KS_tol_knot);
    }
    // Knots added in the last pass are not tested again, so this counts as a failure.
    return false;
}

// The non-rational cubic spline of the Hermite cubics of every span of bs.
ks_spline *hermite_spline(ks_spline *bs)
{
    ks::scratch<64> breaks(bs->n + 1);
    if (!breaks)
        return nullptr;
    const double *t = breaks.get();
    const long long spans = static_cast<long long>(span_breaks(bs, breaks.get())) - 1;
    const int dim = bs->dim;
    // Counts in 64 bits: the point array must stay addressable as an int.
    if (spans < 1 || (3 * spans + 1) * dim > 0x3fffffffLL)
        return nullptr;
    ks::scratch<64> P(static_cast<int>((3 * spans + 1) * dim)), knots(static_cast<int>(3 * spans + 3));
    if (!P || !knots)
        return nullptr;
    // Neighbouring cubics share a point: index 3 of span i is index 0 of span i + 1, written
    // twice. This gives 3 * spans + 1 points.
    for (long long i = 0; i < spans; ++i) {
        double cub[4][3];
        if (!hermite_span(bs, t[i], t[i + 1], cub))
            return nullptr;
        for (int k = 0; k < 4; ++k)
            for (int d = 0; d < dim; ++d)
                P.get()[(3 * i + k) * dim + d] = cub[k][d];
    }
    // Each break is a triple knot. Breaks 0, 1, 3 give 0 0 0 1 1 1 3 3 3 with 7 points, and 7 - 3
    // = 4 is the span count passed below, empty spans included.
    for (long long i = 0; i <= spans; ++i)
        for (int k = 0; k < 3; ++k)
            knots.get()[3 * i + k] = t[i];
    ks_spline *out = ks_bs_data(dim, 0, 3, static_cast<int>(3 * spans - 2), 0, 0, P.get(), knots.get());
    if (out)
        ks_set_form_bs(out);
    return out;
}

bool has_rational(ks_curve *crv)
{
    ks_spline *bs = crv->bs0;
    for (int i = 0; bs && i < crv->nbs; ++i, bs = bs->next)
        if (bs->rat)
            return true;
    return false;
}

// 0 nothing to do, 1 *crv replaced, -1 failed (*crv kept).
int convert(ks_curve **crv, const Target &tg)
{
    ks_curve *old = *crv;
    if (!old || !old->bs0 || !has_rational(old))
        return 0;
    // The fixed arrays of three coordinates in the helpers rely on this limit.
    if (old->dim < 2 || old->dim > 3)
        return -1;
    ks_curve *out = ks_bld_crv(old->dim);
    if (!out)
        return -1;
    ks_spline *bs = old->bs0;
    for (int i = 0; i < old->nbs; ++i, bs = bs->next) {
        ks_spline *piece = ks_bs_copy(bs, nullptr, nullptr);
        if (piece && bs->rat) {
            ks_spline *cubic = nullptr;
            if (ks_bs_Bez_spans(piece) == 0 && refine(piece, tg))
                cubic = hermite_spline(piece);
            // The working copy is freed whether or not a cubic was made; a null cubic then takes
            // the failure path below.
            ks_db_bs(&piece);
            piece = cubic;
        }
        if (!piece) {
            ks_ob *o = as_ob(out);
            ks_delete(&o);
            return -1;
        }
        ks_crv_app_bs(out, piece);
    }
    ks_set_form_crv(out);
    ks_ob *o = as_ob(old);
    ks_delete(&o);
    *crv = out;
    return 1;
}

} // namespace

extern "C" int ks_f_te_nr(ks_face *face, int do_edges, int do_pcurves, double tol3d, double tol_pc,
                          int *n_edges, int *n_pcurves)
{
    if (n_edges)
        *n_edges = 0;
    if (n_pcurves)
        *n_pcurves = 0;
    if (!face || !face->ob || !std::isfinite(tol3d) || !std::isfinite(tol_pc))
        return -1;
    Target edge_target;
    edge_target.tol = tol3d;
    Target pc_target;
    pc_target.srf = face->srf;
    pc_target.tol = tol_pc;
    // Without end nodes the uv limits stay 0, and a p-curve passes only where its uv points agree
    // exactly.
    if (face->srf && face->srf->node0 && face->srf->noden) {
        pc_target.du = 0.01 * (*face->srf->noden->u - *face->srf->node0->u);
        pc_target.dv = 0.01 * (*face->srf->noden->v - *face->srf->node0->v);
    }
    int failures = 0;
    ks_boundary *bnd = face->ob;
    do {
        ks_tedge *te = bnd->te0;
        if (te) {
            do {
                if (do_pcurves && face->srf) {
                    const int r = convert(&te->pedge, pc_target);
                    if (r < 0)
                        ++failures;
                    else if (r > 0 && n_pcurves)
                        ++*n_pcurves;
                }
                if (do_edges) {
                    const int r = convert(&te->edge, edge_target);
                    if (r < 0)
                        ++failures;
                    else if (r > 0 && n_edges)
                        ++*n_edges;
                }
                te = te->next;
            } while (te && te != bnd->te0);
        }
        bnd = bnd->next;
    } while (bnd && bnd != face->ob);
    return failures;
}
