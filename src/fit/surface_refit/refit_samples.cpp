/*
 * Builds the point sets for a surface refit: a serpentine grid over the domain, samples along one
 * side, the four corners, and extra points in the strips next to the boundary. Side curves supply
 * knot spans and lengths; these become counts per span, the counts become parameter values, and
 * the surface is evaluated there, moved along its normal when a distance surface is given.
 * RefitSamples carries the rows together with n, which is needed to free them. A builder leaves
 * either a complete set or an empty one; the strip step needs a grid with uv and without normals,
 * and replaces it only on success.
 */
#include "fit/surface_refit/refit_samples_internal.h"

#include <climits>
#include <cmath>
#include <cstddef>

#include "curve/procedural/iso_curve.h"
#include "eval/arc_length.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace ks_fit {

namespace {

// Target for the estimated grid, not a hard limit: the minimum count per span can push a surface
// with many spans above it.
constexpr double kGridPoints = 5000.0;

// Rows of width doubles each over one block; false (nothing kept) when the
// block cannot be counted in an int or memory is refused.
bool alloc_rows(double ***rows, long n, int width)
{
    *rows = nullptr;
    // Dividing INT_MAX keeps the test itself from overflowing; for width 3 the largest n is
    // 715827882.
    if (n <= 0 || n > INT_MAX / width)
        return false;
    double *block = ks_al_dbl(static_cast<int>(n * width));
    if (!block)
        return false;
    double **r = static_cast<double **>(ks_al_mem(sizeof(double *) * static_cast<size_t>(n)));
    if (!r) {
        ks_dal_dbl(&block, static_cast<int>(n * width));
        return false;
    }
    for (long i = 0; i < n; ++i)
        r[i] = block + i * width;
    *rows = r;
    return true;
}

// n and width must be those of the allocation, as they give the block sizes. The block address is
// read from row 0 before the row table goes; null rows are skipped, so a half-built set can be
// freed.
void free_rows(double ***rows, long n, int width)
{
    if (!*rows)
        return;
    double *block = (*rows)[0];
    ks_dal_dbl(&block, static_cast<int>(n * width));
    ks_dal_mem(reinterpret_cast<void **>(rows), sizeof(double *) * static_cast<size_t>(n));
    *rows = nullptr;
}

bool alloc_samples(RefitSamples &s, long n, bool normals, bool uv)
{
    s = RefitSamples();
    // n is set before the rows are allocated because the cleanup on failure takes its sizes from
    // it.
    s.n = n;
    if (!alloc_rows(&s.P, n, 3) || (normals && !alloc_rows(&s.N, n, 3)) ||
        (uv && !alloc_rows(&s.uv, n, 2))) {
        free_refit_samples(s);
        return false;
    }
    return true;
}

double u_min(const ks_surface *s) { return *s->node0->u; }
double u_max(const ks_surface *s) { return *s->noden->u; }
double v_min(const ks_surface *s) { return *s->node0->v; }
double v_max(const ks_surface *s) { return *s->noden->v; }

// The domain end knots of a spline's non-empty spans, in order; ns spans.
template <class F> void for_each_span(ks_spline *bs, F f)
{
    // f is called for zero-length spans too, so i stays the span's index in the spline and matches
    // the counts arrays; each callback tests b > a itself.
    ks_cnode *nd = bs->node0;
    for (int i = 0; i < bs->n && nd && nd->next; ++i, nd = nd->next) {
        const double a = *nd->t, b = *nd->next->t;
        f(i, nd, a, b);
    }
}

// Parameter values over the spans of bs with counts[i] samples in span i:
// the domain start (unless interior), then a + j (b - a) / k for j = 1 .. k
// in every non-empty span, the last exactly b (dropped at the domain end
// when interior).  values must hold total + 1 doubles; the count written.
long span_values(ks_spline *bs, const long *counts, bool interior, double *values)
{
    long n = 0;
    // The last non-empty span must be known beforehand, since trailing empty spans would otherwise
    // hide where the domain ends. Knots 0, 1, 1, 3 with counts 2, 0, 4 give 0, 0.5, 1, 1.5, 2,
    // 2.5, 3; interior drops the 0 and the 3.
    int last = -1;
    for_each_span(bs, [&](int i, ks_cnode *, double a, double b) {
        if (b > a)
            last = i;
    });
    bool first = true;
    for_each_span(bs, [&](int i, ks_cnode *, double a, double b) {
        if (!(b > a))
            return;
        if (first && !interior)
            values[n++] = a;
        first = false;
        const long k = counts[i];
        const double step = (b - a) / static_cast<double>(k);
        double x = a;
        for (long j = 1; j <= k; ++j) {
            x += step;
            // The running sum may miss b by rounding, so the last sample is set to the knot
            // itself. The next span starts at j = 1 and does not repeat it.
            if (j == k) {
                if (interior && i == last)
                    break;
                x = b;
            }
            values[n++] = x;
        }
    });
    return n;
}

long *alloc_counts(int n)
{
    // A spline without spans gives null, which the callers treat like refused memory.
    if (n <= 0)
        return nullptr;
    return static_cast<long *>(ks_al_mem(sizeof(long) * static_cast<size_t>(n)));
}

void free_counts(long **c, int n)
{
    if (*c)
        ks_dal_mem(reinterpret_cast<void **>(c), sizeof(long) * static_cast<size_t>(n));
    *c = nullptr;
}

// Counts of a direction: the larger of the two sides' counts per span
// (both sides share the direction's knots); the total in *total.
long *direction_counts(ks_spline *a, ks_spline *b, double rho, long *total)
{
    long *ca = alloc_counts(a->n);
    // Sides with different span counts cannot be merged by index; cb then stays null and the whole
    // call fails. On success the caller owns ca and frees it with a->n.
    long *cb = b->n == a->n ? alloc_counts(b->n) : nullptr;
    if (!ca || !cb) {
        free_counts(&ca, a->n);
        free_counts(&cb, b->n);
        return nullptr;
    }
    span_sample_counts(a, rho, ca);
    span_sample_counts(b, rho, cb);
    *total = 0;
    for (int i = 0; i < a->n; ++i) {
        if (cb[i] > ca[i])
            ca[i] = cb[i];
        *total += ca[i];
    }
    free_counts(&cb, b->n);
    return ca;
}

// Moves P along the unit normal N by the first coordinate of dist at
// (u, v); false when dist cannot be evaluated or gives no finite value.
bool offset_point(ks_surface *dist, double u, double v, const double *N, double *P)
{
    double local[8];
    // The evaluation result has dist->dim coordinates though only the first is used, so a surface
    // of more than 8 needs a buffer from the heap.
    double *D = dist->dim <= 8 ? local : ks_al_dbl(dist->dim);
    if (!D)
        return false;
    // P is changed only after the distance proved finite. A distance of 0.5 with N = (0, 0, 1)
    // raises z by 0.5, a negative one moves P the other way.
    const bool ok = ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(dist), D) >= 0 && std::isfinite(D[0]);
    if (ok)
        for (int i = 0; i < 3; ++i)
            P[i] += D[0] * N[i];
    if (D != local)
        ks_dal_dbl(&D, dist->dim);
    return ok;
}

bool finite3(const double *P)
{
    return std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

} // namespace

// n goes to zero last because the three calls need it. The row pointers are null afterwards, so a
// second call does nothing.
void free_refit_samples(RefitSamples &s)
{
    free_rows(&s.P, s.n, 3);
    free_rows(&s.N, s.n, 3);
    free_rows(&s.uv, s.n, 2);
    s.n = 0;
}

// Yields all four curves or none: if one cannot be built, the others are deleted and the entries
// are null. The caller releases them with free_side_curves.
bool refit_side_curves(ks_surface *srf, ks_spline *side[4])
{
    side[0] = ks_bs_srf_v(v_min(srf), srf, nullptr);
    side[1] = ks_bs_srf_u(u_max(srf), srf, nullptr);
    side[2] = ks_bs_srf_v(v_max(srf), srf, nullptr);
    side[3] = ks_bs_srf_u(u_min(srf), srf, nullptr);
    if (side[0] && side[1] && side[2] && side[3])
        return true;
    free_side_curves(side);
    return false;
}

// Null entries are skipped and deleted ones reset, so an array that was never filled can be passed
// as well.
void free_side_curves(ks_spline *side[4])
{
    for (int k = 0; k < 4; ++k)
        if (side[k]) {
            ks_ob *o = reinterpret_cast<ks_ob *>(side[k]);
            ks_delete(&o);
            side[k] = nullptr;
        }
}

double control_polygon_length(const ks_spline *bs)
{
    double len = 0.0;
    const int dimh = KS_BS_DIMH(bs);
    const ks_cnode *nd = bs->node0;
    // The walk ends at the first node without a control point; fewer than two points give length
    // 0.
    for (; nd && nd->next && nd->next->Pw; nd = nd->next) {
        const double *A = nd->Pw, *B = nd->next->Pw;
        double wa = 1.0, wb = 1.0;
        if (bs->rat == -1) {
            // The weight is the last homogeneous coordinate; distances are taken between the
            // divided points, as the stored ones are scaled by their weights.
            wa = A[dimh - 1];
            wb = B[dimh - 1];
        }
        double s = 0.0;
        for (int i = 0; i < bs->dim; ++i) {
            const double d = B[i] / wb - A[i] / wa;
            s += d * d;
        }
        len += std::sqrt(s);
    }
    return len;
}

void span_sample_counts(ks_spline *bs, double rho, long *counts)
{
    const long lo = bs->m >= 2 ? bs->m + 1 : 4;
    const long hi = bs->m >= 2 ? 10L * bs->m : 30;
    // ks_len_sp measures the span that bs->node points to, so the field is moved from span to span
    // and put back at the end.
    ks_cnode *keep = bs->node;
    for_each_span(bs, [&](int i, ks_cnode *nd, double a, double b) {
        if (!(b > a)) {
            counts[i] = 0;
            return;
        }
        bs->node = nd;
        int err = 0;
        double len = ks_len_sp(bs, 0.1, &err);
        // A span that cannot be measured counts as length 1, so it still gets a count within the
        // bounds.
        if (err || !std::isfinite(len))
            len = 1.0;
        const double x = len * rho;
        long k;
        // Degree 3 is bounded by 4 and 30: length 2.5 at rho 4 gives 10, length 0.5 gives 2 and is
        // raised to 4. A NaN product fails the comparison and takes the lower bound.
        if (!(x >= static_cast<double>(lo)))
            k = lo;
        else if (x >= static_cast<double>(hi))
            k = hi;
        else
            k = static_cast<long>(x);
        counts[i] = k;
    });
    bs->node = keep;
}

long refit_grid_samples(ks_surface *srf, ks_spline **given, double rho, bool interior,
                        bool want_uv, ks_surface *dist, RefitSamples &s)
{
    s = RefitSamples();
    // Curves passed in given stay the caller's; only those built into own are deleted at the end.
    ks_spline *own[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_spline **side = given;
    if (!side) {
        if (!refit_side_curves(srf, own))
            return 1;
        side = own;
    }
    // Densities balanced so that the estimated grid holds about 5000 points.
    double Lu = std::fmax(control_polygon_length(side[0]), control_polygon_length(side[2]));
    double Lv = std::fmax(control_polygon_length(side[1]), control_polygon_length(side[3]));
    // Lu and Lv are divisors below, so a degenerate or non-finite side is replaced by 1.
    if (!(Lu >= KS_tol_dist) || !std::isfinite(Lu))
        Lu = 1.0;
    if (!(Lv >= KS_tol_dist) || !std::isfinite(Lv))
        Lv = 1.0;
    // The cut at 1e15 keeps the product g * h finite for huge lengths or densities.
    const double g = std::fmax(1.0, std::floor(std::fmin(Lu * rho, 1e15)));
    const double h = std::fmax(1.0, std::floor(std::fmin(Lv * rho, 1e15)));
    double rho_u = rho, rho_v = rho;
    if (g * h > kGridPoints) {
        // With Lu = 80, Lv = 10 and rho = 5 the estimate is 400 by 50 = 20000; r = 0.5 makes both
        // densities 2.5, which gives 200 by 25 = 5000.
        const double r = std::sqrt(kGridPoints / (g * h));
        rho_u = g * r / Lu;
        rho_v = h * r / Lv;
    }
    long Ku = 0, Kv = 0;
    long *cu = direction_counts(side[0], side[2], rho_u, &Ku);
    long *cv = direction_counts(side[3], side[1], rho_v, &Kv);
    double *us = nullptr, *vs = nullptr;
    const long nu_cap = Ku + 1, nv_cap = Kv + 1;
    if (cu && cv && nu_cap <= INT_MAX && nv_cap <= INT_MAX) {
        us = ks_al_dbl(static_cast<int>(nu_cap));
        vs = us ? ks_al_dbl(static_cast<int>(nv_cap)) : nullptr;
    }
    // missing starts at 1 so that a failure before the grid is planned is still reported as
    // non-zero; once planned it is the full point count until rows have been made.
    long nu = 0, nv = 0, missing = 1;
    if (us && vs) {
        nu = span_values(side[0], cu, interior, us);
        nv = span_values(side[3], cv, interior, vs);
        missing = nu * nv;
    }
    ks_spline *iso = nullptr;
    if (missing > 0 && nu > 0 && nv > 0 && missing <= INT_MAX / 3 &&
        alloc_samples(s, nu * nv, false, want_uv)) {
        long made = 0;
        for (long r = 0; r < nv; ++r) {
            const double v = vs[r];
            // Without an offset one iso-curve serves the whole row. An offset needs the surface
            // normal at each point, so there the surface is evaluated directly.
            if (!dist) {
                ks_spline *next = ks_bs_srf_v(v, srf, iso);
                // iso still holds the previous curve here and is deleted after the loop; the rows
                // not reached count as missing.
                if (!next)
                    break;
                iso = next;
            }
            long row_made = 0;
            for (long c = 0; c < nu; ++c) {
                const double u = us[c];
                const long idx = r * nu + (r % 2 == 0 ? c : nu - 1 - c);
                double *P = s.P[idx];
                bool ok;
                if (!dist) {
                    ok = ks_eval1_0(u, reinterpret_cast<ks_ob *>(iso), P) >= 0;
                } else {
                    double N[3];
                    ok = ks_eval2_0normal(u, v, reinterpret_cast<ks_ob *>(srf), 1, P, N) >= 0 &&
                         offset_point(dist, u, v, N, P);
                }
                // A bad point does not stop the grid, so the return value counts the failures: 3
                // bad points out of 200 give 3.
                if (!ok || !finite3(P))
                    continue;
                if (s.uv) {
                    s.uv[idx][0] = u;
                    s.uv[idx][1] = v;
                }
                ++row_made;
            }
            made += row_made;
        }
        missing = s.n - made;
    }
    if (iso) {
        ks_ob *o = reinterpret_cast<ks_ob *>(iso);
        ks_delete(&o);
    }
    if (us)
        ks_dal_dbl(&us, static_cast<int>(nu_cap));
    if (vs)
        ks_dal_dbl(&vs, static_cast<int>(nv_cap));
    // The counts are freed by the curves' span numbers, so this must come before the side curves
    // are deleted.
    free_counts(&cu, side[0]->n);
    free_counts(&cv, side[3]->n);
    free_side_curves(own);
    // One missing point discards the set; a refit never gets a grid with unset rows.
    if (missing != 0) {
        free_refit_samples(s);
        return missing > 0 ? missing : 1;
    }
    return 0;
}

bool refit_add_strip_samples(ks_surface *srf, RefitSamples &grid)
{
    if (grid.n <= 0 || !grid.uv || !grid.P || grid.N)
        return false;
    // Row 0 runs left to right over every u value; rows share them.
    long nu = 1;
    // The row width is not stored, so it is recovered from the run of equal v at the start. Exact
    // comparison works because a row's points all carry the same double.
    while (nu < grid.n && grid.uv[nu][1] == grid.uv[0][1])
        ++nu;
    if (grid.n % nu != 0)
        return false;
    const long nv = grid.n / nu;
    // Each strip line lies halfway between the outermost grid line and the domain end: with a
    // domain from 0 and a first u of 0.1 it is at 0.05. Row 0 has rising u, so its ends hold the
    // smallest and largest value.
    const double su[2] = {0.5 * (u_min(srf) + grid.uv[0][0]),
                          0.5 * (grid.uv[nu - 1][0] + u_max(srf))};
    const double sv[2] = {0.5 * (v_min(srf) + grid.uv[0][1]),
                          0.5 * (grid.uv[(nv - 1) * nu][1] + v_max(srf))};
    // Two rows of nu + 2 points and two columns of nv: a grid 9 wide and 5 high gains 22 + 10 =
    // 32.
    const long extra = 2 * (nu + 2) + 2 * nv;
    RefitSamples out;
    if (grid.n > LONG_MAX - extra || !alloc_samples(out, grid.n + extra, false, true))
        return false;
    for (long k = 0; k < grid.n; ++k) {
        for (int e = 0; e < 3; ++e)
            out.P[k][e] = grid.P[k][e];
        out.uv[k][0] = grid.uv[k][0];
        out.uv[k][1] = grid.uv[k][1];
    }
    long k = grid.n;
    auto add = [&](double u, double v) {
        out.uv[k][0] = u;
        out.uv[k][1] = v;
        // k advances inside the call, and && orders the two tests, so k - 1 is the point just
        // written.
        return ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(srf), out.P[k++]) >= 0 &&
               finite3(out.P[k - 1]);
    };
    bool ok = true;
    // Two rows across the whole width, strip corners included, then two
    // columns over the grid's rows.
    for (int r = 0; r < 2 && ok; ++r) {
        ok = add(su[0], sv[r]) && add(su[1], sv[r]);
        for (long c = 0; c < nu && ok; ++c)
            ok = add(grid.uv[c][0], sv[r]);
    }
    // Entry r * nu is the first stored point of row r; whichever end it lies at, its v is that of
    // the row.
    for (int c = 0; c < 2 && ok; ++c)
        for (long r = 0; r < nv && ok; ++r)
            ok = add(su[c], grid.uv[r * nu][1]);
    if (!ok) {
        free_refit_samples(out);
        return false;
    }
    // The old grid is released only now, so on every failure above the caller still has it
    // unchanged. Its replacement takes over the rows of out, which therefore must not be freed.
    free_refit_samples(grid);
    grid = out;
    return true;
}

bool refit_side_samples(ks_surface *srf, int k, ks_spline *curve, double rho, ks_surface *dist,
                        bool want_normals, bool want_uv, RefitSamples &s)
{
    s = RefitSamples();
    long *counts = alloc_counts(curve->n);
    if (!counts)
        return false;
    span_sample_counts(curve, rho, counts);
    long total = 0;
    for (int i = 0; i < curve->n; ++i)
        total += counts[i];
    // The bound keeps total + 1, the room span_values needs for the start value, within an int.
    double *ts = total < INT_MAX ? ks_al_dbl(static_cast<int>(total + 1)) : nullptr;
    bool ok = false;
    if (ts) {
        const long n = span_values(curve, counts, false, ts);
        if (n > 0 && n <= INT_MAX / 3 && alloc_samples(s, n, want_normals, want_uv)) {
            ok = true;
            for (long i = 0; i < n && ok; ++i) {
                double u, v;
                // curve only supplies the parameter along the side; the other one is fixed at the
                // domain end, and the point comes from srf itself.
                switch (k) {
                case 0: u = ts[i]; v = v_min(srf); break;
                case 1: u = u_max(srf); v = ts[i]; break;
                case 2: u = ts[i]; v = v_max(srf); break;
                default: u = u_min(srf); v = ts[i]; break;
                }
                double N[3];
                // The offset needs N, so the normal is computed first. The stored normal is that
                // of srf, also when the point has been moved by dist.
                ok = ks_eval2_0normal(u, v, reinterpret_cast<ks_ob *>(srf), 1, s.P[i], N) >= 0 &&
                     (!dist || offset_point(dist, u, v, N, s.P[i])) && finite3(s.P[i]) &&
                     finite3(N);
                if (s.N)
                    for (int e = 0; e < 3; ++e)
                        s.N[i][e] = N[e];
                if (s.uv) {
                    s.uv[i][0] = u;
                    s.uv[i][1] = v;
                }
            }
        }
        ks_dal_dbl(&ts, static_cast<int>(total + 1));
    }
    free_counts(&counts, curve->n);
    if (!ok)
        free_refit_samples(s);
    return ok;
}

bool refit_corner_samples(ks_surface *srf, ks_surface *dist, bool want_normals, RefitSamples &s)
{
    if (!alloc_samples(s, 4, want_normals, true))
        return false;
    const double us[2] = {u_min(srf), u_max(srf)}, vs[2] = {v_min(srf), v_max(srf)};
    for (int i = 0; i < 4; ++i) {
        // u changes fastest: i = 0 to 3 gives (umin, vmin), (umax, vmin), (umin, vmax), (umax,
        // vmax).
        const double u = us[i % 2], v = vs[i / 2];
        double N[3];
        // One unusable corner drops all four, so a caller can count on n = 4 after success.
        if (ks_eval2_0normal(u, v, reinterpret_cast<ks_ob *>(srf), 1, s.P[i], N) < 0 ||
            (dist && !offset_point(dist, u, v, N, s.P[i])) || !finite3(s.P[i]) || !finite3(N)) {
            free_refit_samples(s);
            return false;
        }
        if (s.N)
            for (int e = 0; e < 3; ++e)
                s.N[i][e] = N[e];
        s.uv[i][0] = u;
        s.uv[i][1] = v;
    }
    return true;
}

} // namespace ks_fit
