/*
 * Samples a surface on a u by v grid whose density follows its boundary, and picks its four domain
 * corners with normals. The grid entry extracts the four side curves, turns their lengths into one
 * sample count per knot span, thins those counts to a size target or the caller's cap, and then
 * evaluates row by row through an iso-curve that is refilled for each v. The plan is complete
 * before the point rows are allocated, so the planned total can be returned when memory fails.
 * Outputs are cleared at entry and set only once every point has succeeded.
 */
#include "fit/surface_refit/point_samples.h"

#include <algorithm>
#include <cmath>

#include "curve/procedural/iso_curve.h"
#include "fit/span_sampling_internal.h"
#include "fit/surface_refit/hook_array_internal.h"
#include "eval/arc_length.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

// Iso-curves built here, freed on every return.
struct IsoCurves {
    ks_spline *b[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_spline *row = nullptr;
    ~IsoCurves()
    {
        for (ks_spline *&s : b)
            if (s)
                ks_db_bs(&s);
        if (row)
            ks_db_bs(&row);
    }
};

// Length of the control polygon (Euclidean control points).
double polygon_length(const ks_spline *bs)
{
    double len = 0;
    const ks_cnode *a = bs->node0;
    const int d = bs->dim;
    double prev[4] = {0, 0, 0, 0}, cur[4] = {0, 0, 0, 0};
    bool first = true;
    // A spline of n spans and degree m has n + m control points, hence the last index n + m - 1; a
    // missing node or point ends the walk early.
    for (long i = 0; a && i <= static_cast<long>(bs->n) + bs->m - 1; ++i, a = a->next) {
        if (!a->Pw)
            break;
        // Rational points are stored multiplied by their weight, which follows the d coordinates,
        // so dividing gives the real position. A zero weight counts as 1.
        const double w = bs->rat == -1 && a->Pw[d] != 0 ? a->Pw[d] : 1.0;
        double s = 0;
        for (int k = 0; k < d && k < 4; ++k) {
            cur[k] = a->Pw[k] / w;
            const double x = cur[k] - prev[k];
            s += x * x;
        }
        if (!first)
            len += std::sqrt(s);
        first = false;
        for (int k = 0; k < 4; ++k)
            prev[k] = cur[k];
    }
    return len;
}

// The non-empty spans of bs: start node, start and end value.
struct Span {
    ks_cnode *node;
    double a, b;
};

using ks_fit::HookArray;

// False when memory is refused.
bool spans_of(const ks_spline *bs, HookArray<Span> &out)
{
    if (!out.reserve(bs->n > 0 ? bs->n : 1))
        return false;
    ks_cnode *a = bs->node0;
    // Repeated knots make spans of zero length, which are dropped, so an index into the list is
    // not the span's index in the spline.
    for (int i = 0; a && a->next && i < bs->n; ++i, a = a->next)
        if (a->t && a->next->t && *a->next->t > *a->t)
            out.push({a, *a->t, *a->next->t});
    return true;
}

// Samples in one span: its arc length times dens, clamped to [m + 1, 10 m]
// (degree 1: [4, 30]).
long span_count(ks_spline *bs, ks_cnode *nd, double dens)
{
    const long lo = bs->m > 1 ? bs->m + 1 : 4;
    const long hi = bs->m > 1 ? 10L * bs->m : 30;
    const double x = ks_fit::span_length(bs, nd) * dens;
    // The negated test also sends a NaN to the lower bound before the cast to long can see it.
    // Degree 3 allows 4 to 30: length 2 at density 7.3 gives 14.6, so 14 samples.
    if (!(x >= static_cast<double>(lo)))
        return lo;
    if (x > static_cast<double>(hi))
        return hi;
    return static_cast<long>(x);
}

// Parameter values of one direction: span j of [a, b] with count k gives
// a + i (b - a) / k for i = 1 .. k (accumulated, the last snapped to b);
// the first span also i = 0 unless no_border; with no_border the last
// span stops at k - 1.
void parameter_values(const HookArray<Span> &sp, const HookArray<long> &k, bool no_border,
                      HookArray<double> &out)
{
    out.resize_to(0);
    for (long long j = 0; j < sp.size(); ++j) {
        const double a = sp[j].a, b = sp[j].b;
        const double step = (b - a) / static_cast<double>(k[j]);
        if (j == 0 && !no_border)
            out.push(a);
        const long last = (no_border && j + 1 == sp.size()) ? k[j] - 1 : k[j];
        double x = a;
        // Span [0, 1] with k = 4 gives 0.25, 0.5, 0.75 and exactly 1. Starting at i = 1 keeps a
        // knot shared by two spans from appearing twice.
        for (long i = 1; i <= last; ++i) {
            x += step;
            out.push(i == k[j] ? b : x);
        }
    }
}

// Must agree with what parameter_values writes, since the grid index relies on it. Counts 3 and 4
// give 8 values with the border and 6 without.
long total_points(const HookArray<long> &k, bool no_border)
{
    long s = 0;
    for (long c : k)
        s += c;
    const long n = no_border ? s - 1 : s + 1;
    return n > 0 ? n : 0;
}

} // namespace

extern "C" {

int ks_generatePointsOnSurface(ks_surface *srf, double dens, int no_border, int *count,
                               double ***P, double ***uv)
{
    // The cap has to be read before *count is cleared, because the same variable carries the
    // result.
    const int cap = count ? *count : 0;
    if (count)
        *count = 0;
    if (P)
        *P = nullptr;
    if (uv)
        *uv = nullptr;
    if (!srf || !count || !P || !std::isfinite(dens) || dens < 0 || !srf->node0 || !srf->noden)
        return 1;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    IsoCurves c;
    // Curves 0 and 2 run along u, curves 1 and 3 along v; all the pairings below rely on this
    // order.
    c.b[0] = ks_bs_srf_v(vmin, srf, nullptr);
    c.b[1] = ks_bs_srf_u(umax, srf, nullptr);
    c.b[2] = ks_bs_srf_v(vmax, srf, nullptr);
    c.b[3] = ks_bs_srf_u(umin, srf, nullptr);
    for (ks_spline *s : c.b)
        if (!s)
            return 1;

    double Lu = std::fmax(polygon_length(c.b[0]), polygon_length(c.b[2]));
    double Lv = std::fmax(polygon_length(c.b[1]), polygon_length(c.b[3]));
    // A side collapsed to a point, or a NaN length, counts as length 1, which keeps the divisions
    // by Lu and Lv defined.
    if (!(Lu >= KS_tol_dist))
        Lu = 1;
    if (!(Lv >= KS_tol_dist))
        Lv = 1;
    // Counted in doubles: a long boundary at a high density overflows no int.
    const double gu = std::fmax(1.0, std::floor(Lu * dens));
    const double gv = std::fmax(1.0, std::floor(Lv * dens));
    double du = dens, dv = dens;
    if (!(gu * gv < 5001.0)) {
        // Both directions shrink by the same factor. With Lu = 20, Lv = 10 and dens = 10 the
        // estimate is 200 by 100; r = 0.5 gives du = dv = 5, about 100 by 50. The lower bound per
        // span can still raise the real count.
        const double r = std::sqrt(5000.0 / (gu * gv));
        du = gu * r / Lu;
        dv = gv * r / Lv;
    }

    HookArray<Span> su, sv, su2, sv2;
    if (!spans_of(c.b[0], su) || !spans_of(c.b[3], sv) || !spans_of(c.b[2], su2) ||
        !spans_of(c.b[1], sv2))
        return 1;
    // Counts of opposite sides are paired by index, so both need the same number of non-empty
    // spans.
    if (su.empty() || sv.empty() || su2.size() != su.size() || sv2.size() != sv.size())
        return 1;
    HookArray<long> ku(su.size()), kv(sv.size());
    if (!ku.ok() || !kv.ok())
        return 1;
    for (long long j = 0; j < su.size(); ++j)
        ku.push(std::max(span_count(c.b[0], su[j].node, du), span_count(c.b[2], su2[j].node, du)));
    for (long long j = 0; j < sv.size(); ++j)
        kv.push(std::max(span_count(c.b[3], sv[j].node, dv), span_count(c.b[1], sv2[j].node, dv)));
    const bool nb = no_border != 0;
    long nu = total_points(ku, nb), nv = total_points(kv, nb);
    long total = nu * nv;

    if (cap > 0 && cap < total) {
        const bool many_u = su.size() > 1, many_v = sv.size() > 1;
        // With fewer points allowed than there are span pairs, directions of several spans drop
        // straight to one sample per span.
        if (static_cast<double>(cap) < static_cast<double>(su.size()) * static_cast<double>(sv.size())) {
            if (many_u)
                for (long &k : ku)
                    k = 1;
            if (many_v)
                for (long &k : kv)
                    k = 1;
        } else {
            // The square root splits the reduction over two directions. Two spans of 10 each way
            // give 21 by 21 = 441 points; a cap of 110 makes t about 0.499, each count 4 and the
            // grid 9 by 9 = 81.
            const double t = std::sqrt(static_cast<double>(cap) / static_cast<double>(total));
            if (many_u)
                for (long &k : ku)
                    k = std::max(1L, static_cast<long>(static_cast<double>(k) * t));
            if (many_v)
                for (long &k : kv)
                    k = std::max(1L, static_cast<long>(static_cast<double>(k) * t));
        }
        nu = total_points(ku, nb);
        nv = total_points(kv, nb);
        total = nu * nv;
    }
    if (total <= 0)
        return 0;
    // Three coordinates per point must be countable in an int; beyond that no rows are allocated
    // and the planned total is returned, cut to the int range.
    if (total > 0x7fffffffL / 3)
        return static_cast<int>(std::min(total, 0x7fffffffL));
    const int n = static_cast<int>(total);

    HookArray<double> vs(nv), us(nu);
    HookArray<Span> rs;
    double **pts = vs.ok() && us.ok() ? ks_al_pdps(n, 3) : nullptr;
    double **pars = pts && uv ? ks_al_pdps(n, 2) : nullptr;
    // Created once and passed back in for each row below, so the loop refills this curve.
    c.row = pts && (pars || !uv) ? ks_bs_srf_v(vmin, srf, nullptr) : nullptr;
    if (!pts || (uv && !pars) || !c.row) {
        ks_dal_pdps(&pts, n, 3);
        ks_dal_pdps(&pars, n, 2);
        return n;
    }
    parameter_values(sv, kv, nb, vs);
    int written = 0;
    for (long r = 0; r < nv; ++r) {
        const double v = vs[r];
        if (!ks_bs_srf_v(v, srf, c.row)) {
            ks_dal_pdps(&pts, n, 3);
            ks_dal_pdps(&pars, n, 2);
            return n;
        }
        // The row's iso-curve carries the surface's u spans.
        if (!spans_of(c.row, rs) || rs.size() != ku.size()) {
            ks_dal_pdps(&pts, n, 3);
            ks_dal_pdps(&pars, n, 2);
            return n;
        }
        parameter_values(rs, ku, nb, us);
        for (long col = 0; col < nu; ++col) {
            // With nu = 4, row 0 fills indices 0 to 3 and row 1 fills 7 down to 4, so index 4 lies
            // at the same u as index 3.
            const long idx = r * nu + (r % 2 == 0 ? col : nu - 1 - col);
            const double u = us[col];
            if (ks_eval1_0(u, c.row, pts[idx]) < 0) {
                ks_dal_pdps(&pts, n, 3);
                ks_dal_pdps(&pars, n, 2);
                return n;
            }
            if (pars) {
                pars[idx][0] = u;
                pars[idx][1] = v;
            }
            ++written;
        }
    }
    *count = written;
    *P = pts;
    if (uv)
        *uv = pars;
    // Every failure after the allocation has already returned n, so this is 0.
    return n - written;
}

int ks_generate_pnts_on_corners(ks_surface *srf, double ***P, double ***N, double ***uv)
{
    if (P)
        *P = nullptr;
    if (N)
        *N = nullptr;
    if (uv)
        *uv = nullptr;
    if (!srf || !P || !N || !uv || !srf->node0 || !srf->noden)
        return 1;
    const double us[2] = {*srf->node0->u, *srf->noden->u};
    const double vs[2] = {*srf->node0->v, *srf->noden->v};
    double **p = ks_al_pdps(4, 3);
    double **nn = p ? ks_al_pdps(4, 3) : nullptr;
    double **w = nn ? ks_al_pdps(4, 2) : nullptr;
    // Each block is tried only after the previous one succeeded, so w alone tells whether all
    // three exist.
    bool ok = w != nullptr;
    for (int i = 0; ok && i < 4; ++i) {
        const double u = us[i % 2], v = vs[i / 2];
        w[i][0] = u;
        w[i][1] = v;
        ok = ks_eval2_0normal(u, v, srf, 1, p[i], nn[i]) >= 0;
    }
    if (!ok) {
        ks_dal_pdps(&p, 4, 3);
        ks_dal_pdps(&nn, 4, 3);
        ks_dal_pdps(&w, 4, 2);
        return 1;
    }
    *P = p;
    *N = nn;
    *uv = w;
    return 0;
}

} // extern "C"
