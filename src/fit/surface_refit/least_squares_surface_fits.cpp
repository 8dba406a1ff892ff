#include "fit/surface_refit/least_squares_surface_fits.h"

#include <climits>
#include <cmath>
#include <cstddef>

#include "curve/editing/curve_merge.h"
#include "curve/forms/degree_elevation.h"
#include "curve/procedural/iso_curve.h"
#include "curve/forms/spline_compat.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_reparam.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/compatible_fits.h"
#include "fit/point_set_surfaces.h"
#include "fit/surface_refit/refit_samples_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/curve_closest/spline_closest_point.h"
#include "query/iterations/foot_iteration.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/elementary/coons_patch.h"

using ks_fit::RefitSamples;

namespace {

constexpr double kSmoothing = 0.001;

void delete_spline(ks_spline **bs)
{
    if (*bs) {
        ks_ob *o = reinterpret_cast<ks_ob *>(*bs);
        ks_delete(&o);
        *bs = nullptr;
    }
}

void delete_surface(ks_surface **srf)
{
    if (*srf) {
        ks_ob *o = reinterpret_cast<ks_ob *>(*srf);
        ks_delete(&o);
        *srf = nullptr;
    }
}

template <class T> T *alloc_array(long n)
{
    if (n <= 0 || static_cast<unsigned long>(n) > SIZE_MAX / sizeof(T))
        return nullptr;
    return static_cast<T *>(ks_al_mem(sizeof(T) * static_cast<size_t>(n)));
}

template <class T> void free_array(T **p, long n)
{
    if (*p)
        ks_dal_mem(reinterpret_cast<void **>(p), sizeof(T) * static_cast<size_t>(n));
    *p = nullptr;
}

// Tolerances too small to fit to are replaced by 1000 KS_tol_dist.
double floored(double tol)
{
    return tol < KS_tol_dist ? 1000.0 * KS_tol_dist : tol;
}

bool pole_free(const ks_surface *s)
{
    return s && s->poleu == 0 && s->polev == 0;
}

// A surface the fits can sample: pole-free, 3-D, with a domain.
bool usable_input(const ks_surface *s)
{
    return pole_free(s) && s->dim == 3 && s->node0 && s->noden && s->node0->u &&
           s->node0->v && s->noden->u && s->noden->v && *s->noden->u > *s->node0->u &&
           *s->noden->v > *s->node0->v;
}

// A start surface the boundary fit can refit: degrees at least 2,
// non-rational, pole-free, 3-D.
bool usable_start(const ks_surface *s)
{
    return usable_input(s) && s->mu >= 2 && s->mv >= 2 && !s->ratu && !s->ratv;
}

double dist3(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return std::sqrt(x * x + y * y + z * z);
}

// a's u-max side meets b's u-min side: both corner pairs within tol.
bool surfaces_meet(ks_surface *a, ks_surface *b, double tol)
{
    const double va[2] = {*a->node0->v, *a->noden->v};
    const double vb[2] = {*b->node0->v, *b->noden->v};
    for (int i = 0; i < 2; ++i) {
        double A[3], B[3];
        if (ks_eval2_0(*a->noden->u, va[i], reinterpret_cast<ks_ob *>(a), A) < 0 ||
            ks_eval2_0(*b->node0->u, vb[i], reinterpret_cast<ks_ob *>(b), B) < 0)
            return false;
        if (!(dist3(A, B) <= tol))
            return false;
    }
    return true;
}

// The default start: a bi-Bezier patch on [0, 1]^2 of the given degrees
// (its control points only seed the boundary fit and are zeroed).
ks_surface *default_start(int mu, int mv)
{
    ks_surface *s = ks_get_bi_Bez(mu, mv, 0, 0, 3);
    if (!s)
        return nullptr;
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *nd = row; nd; nd = nd->unext)
            if (nd->Pw)
                nd->Pw[0] = nd->Pw[1] = nd->Pw[2] = 0.0;
    return s;
}

// Raises bs's degree in place to m; false when a raise fails.
bool raise_to(ks_spline *bs, int m)
{
    while (bs->m < m) {
        ks_spline *up = ks_bs_deg_up(bs);
        if (!up)
            return false;
        ks_bs_transfer(bs, &up);
    }
    return true;
}

// Fits the start splines S to the target curves T, the pairs (0, 2) and
// (1, 3) in turn; keep (four flags or null) holds start sides as they are.
bool boundary_fit(ks_spline *T[4], ks_spline *S[4], double tol, const int *keep)
{
    static const int pairs[2][2] = {{0, 2}, {1, 3}};
    for (const auto &p : pairs) {
        const int a = p[0], b = p[1];
        const bool ka = keep && keep[a], kb = keep && keep[b];
        if (ka && kb)
            continue;
        if (!ka && !kb) {
            ks_spline *in[2] = {T[a], T[b]};
            ks_spline *out[2] = {S[a], S[b]};
            if (ks_bs_cmp_lsq_fit_bs(2, in, tol, 3, out) != 0)
                return false;
            continue;
        }
        const int o = ka ? b : a;
        if (ks_bs_cmp_lsq_fit_bs(1, &T[o], tol, 3, &S[o]) != 0 || ks_bs_compat(S[a], S[b]) != 0)
            return false;
    }
    return true;
}

// The Coons patch of the start splines: u pair (0, 2), v pair (3, 1).
ks_surface *parameter_surface(ks_spline *S[4])
{
    ks_spline *u[2] = {S[0], S[2]};
    ks_spline *v[2] = {S[3], S[1]};
    return ks_srf_2bsu_2bsv(u, v);
}

// Parameter on the fitted side spline S of the target side T's point at t
// (the closest point of S, S lying within the tolerance of T).
bool side_parameter(ks_spline *T, ks_spline *S, double t, double *s)
{
    double P[3];
    int err = 0;
    return ks_eval1_0(t, reinterpret_cast<ks_ob *>(T), P) >= 0 && ks_cls_pt_bs(S, P, s, &err) == 1 &&
           std::isfinite(*s);
}

// Shapes the interior of the Coons parameter surface psrf to the grid
// samples of srf (with their (u, v) on srf), its boundary rows held.
//
// The samples take their (u, v) on psrf by projection, and a Coons patch
// of the boundary can lie farther from the data than its own curvature
// radius: projection then folds, neighbouring samples land far apart and
// no surface meets them.  Here every sample gets the parameters that the
// boundary splines give its column and row, blended across the domain
// like a Coons patch (T the target sides on srf, S the fitted sides of
// psrf), and psrf is fitted to the samples at those parameters, so that
// the projection later finds the same, unfolded parameters.  False when
// a step fails; psrf is then left as it was.
bool shape_parameter_surface(ks_surface *psrf, ks_surface *srf, ks_spline *T[4], ks_spline *S[4],
                             const RefitSamples &grid)
{
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(psrf), 0, &err);
    if (!sys)
        return false;
    auto done = [&](bool ok) {
        ks_mvls_db(&sys, nullptr);
        return ok;
    };
    ks_mvls_con_srf_bnd_1(sys, 0, 1, 1, 1, 1, &err);
    if (!err)
        ks_mvls_eq_srf_form_pole(sys, 0, &err);
    if (!err)
        ks_mvls_fix(sys, &err);
    if (err)
        return done(false);
    // Consecutive samples of a grid row share v and often u: the side
    // parameters are made again only when they change.
    double last_u = NAN, last_v = NAN, a0 = 0, a2 = 0, b1 = 0, b3 = 0;
    for (long k = 0; k < grid.n; ++k) {
        const double u = grid.uv[k][0], v = grid.uv[k][1];
        if (u != last_u) {
            if (!side_parameter(T[0], S[0], u, &a0) || !side_parameter(T[2], S[2], u, &a2))
                return done(false);
            last_u = u;
        }
        if (v != last_v) {
            if (!side_parameter(T[3], S[3], v, &b3) || !side_parameter(T[1], S[1], v, &b1))
                return done(false);
            last_v = v;
        }
        const double fu = (u - u0) / (u1 - u0), fv = (v - v0) / (v1 - v0);
        const double uv[2] = {(1.0 - fv) * a0 + fv * a2, (1.0 - fu) * b3 + fu * b1};
        ks_mvls_at_pt_s(sys, grid.P[k], 0, uv, 1.0, &err);
        if (err)
            return done(false);
    }
    // Fairing keeps the shaped surface smooth where the grid is sparse; the
    // hold keeps what the samples leave open at the Coons patch.
    ks_haze_srf_smooth(sys, 0, kSmoothing * 1e-4, &err);
    if (!err)
        ks_mvls_haze_same(sys, 0, 1e-8, &err);
    if (err)
        return done(false);
    ks_mvls_solve(sys, &err);
    return done(err == 0);
}

// Side k (0 or 2) of the surfaces srfs[0 .. n-1] joined in order: degrees
// made equal by raising the lower, ends moved to their midpoint, merged.
// Null when a step fails or the joined curve closes.
ks_spline *joined_side(ks_surface **srfs, int n, int k)
{
    auto side = [k](ks_surface *s) {
        return ks_bs_srf_v(k == 0 ? *s->node0->v : *s->noden->v, s, nullptr);
    };
    ks_spline *A = side(srfs[0]);
    for (int i = 1; A && i < n; ++i) {
        ks_spline *B = side(srfs[i]);
        bool ok = B && B->rat == A->rat && raise_to(A, B->m) && raise_to(B, A->m);
        if (ok) {
            ks_bs_align(A, B);
            ok = ks_bs_merge(A, &B) == 0 && !B;
        }
        delete_spline(&B);
        if (!ok)
            delete_spline(&A);
    }
    return A;
}

// Target curves of a pair or list fit: the joined sides 0 and 2, the first
// surface's side 3 and the last one's side 1 at one degree.
bool joined_targets(ks_surface **srfs, int n, ks_spline *T[4])
{
    T[0] = joined_side(srfs, n, 0);
    T[2] = joined_side(srfs, n, 2);
    T[1] = ks_bs_srf_u(*srfs[n - 1]->noden->u, srfs[n - 1], nullptr);
    T[3] = ks_bs_srf_u(*srfs[0]->node0->u, srfs[0], nullptr);
    if (T[0] && T[1] && T[2] && T[3] && raise_to(T[1], T[3]->m) && raise_to(T[3], T[1]->m))
        return true;
    ks_fit::free_side_curves(T);
    return false;
}

// Grid samples of every surface (interior flag set, no uv) at density rho,
// each with its own side curves (side of the only surface may be given).
bool sample_each(ks_surface **srfs, int n, ks_spline **side, double rho, RefitSamples *s)
{
    for (int i = 0; i < n; ++i)
        if (ks_fit::refit_grid_samples(srfs[i], n == 1 ? side : nullptr, rho, true, false,
                                       nullptr, s[i]) != 0)
            return false;
    return true;
}

// Distinct domain knot values of s one after another: the knot after *at
// in u (along_u) or v, walking the node grid from nd; false past the end.
bool next_knot(const ks_snode *&nd, bool along_u, double end, double *at)
{
    for (; nd; nd = along_u ? nd->unext : nd->vnext) {
        const double *k = along_u ? nd->u : nd->v;
        if (!k)
            return false;
        if (*k > *at) {
            *at = *k > end ? end : *k;
            return true;
        }
        if (*k >= end)
            return false;
    }
    return false;
}

// Whether P lies within tol of srf.  uv holds parameters of srf near P's
// foot (those of a neighbouring point) and receives P's own.  Any point of
// srf bounds the distance from above, so the local foot from uv settles
// most points; the rest go to the global closest point.
bool near_surface(ks_surface *srf, const double *P, double tol, double uv[2])
{
    ks_ob *o = reinterpret_cast<ks_ob *>(srf);
    double next[2] = {uv[0], uv[1]}, F[3], N[3], Q[3], ferr = 0.0;
    if (ks_pt_nrm_srf_it3(srf, P, uv, nullptr, nullptr, next, F, N, &ferr) >= 0 &&
        std::isfinite(next[0]) && std::isfinite(next[1]) &&
        ks_eval2_0(next[0], next[1], o, Q) >= 0 && dist3(P, Q) <= tol) {
        uv[0] = next[0];
        uv[1] = next[1];
        return true;
    }
    int err = 0;
    if (ks_cls_pt_srf(srf, P, next, &err) != 1 || ks_eval2_0(next[0], next[1], o, Q) < 0)
        return false;
    uv[0] = next[0];
    uv[1] = next[1];
    return dist3(P, Q) <= tol;
}

// Rows and columns of a grid sampled with (u, v): row 0 runs over every u
// value, the rows share them.
void grid_size(const RefitSamples &s, long grid[2])
{
    long nu = 1;
    while (nu < s.n && s.uv[nu][1] == s.uv[0][1])
        ++nu;
    grid[0] = nu;
    grid[1] = s.n / nu;
}

// Points per span of [a, b] for the check: at least kMinPerSpan, and at
// least three per sample step (a domain of width w sampled count times).
long check_points(double a, double b, double w, long count)
{
    constexpr long kMinPerSpan = 4;
    const double x = std::ceil(3.0 * static_cast<double>(count) * (b - a) / w);
    return x > static_cast<double>(kMinPerSpan) ? (x < 1e6 ? static_cast<long>(x) : 1000000L)
                                                : kMinPerSpan;
}

// Whether every point of res lies within tol of the input srf, judged
// on a grid over the spans of res, three points per sample step of the
// fit's grid (grid: its columns and rows) and at least four per span, span
// ends and domain sides included.  The shape fit holds only its samples to
// tol; between them, and in the strip between the boundary and the first
// sample row, the surface is free to stray, and this is where it is caught.
bool within_tolerance(ks_surface *res, ks_surface *srf, double tol, const long grid[2])
{
    // Parameters on srf of the last point's foot, and of the row's first.
    double uv[2] = {*srf->node0->u, *srf->node0->v}, row_uv[2] = {uv[0], uv[1]};
    const double u0 = *res->node0->u, u1 = *res->noden->u;
    const double v0 = *res->node0->v, v1 = *res->noden->v;
    const ks_snode *vn = res->node0;
    double va = v0, vb = v0;
    for (bool last_v = false; !last_v;) {
        last_v = !next_knot(vn, false, v1, &vb);
        const long nj = last_v ? 1 : check_points(va, vb, v1 - v0, grid[1]);
        for (long j = 0; j < nj; ++j) {
            const double v = last_v ? v1 : va + (vb - va) * static_cast<double>(j) / nj;
            const ks_snode *un = res->node0;
            double ua = u0, ub = u0;
            uv[0] = row_uv[0];
            uv[1] = row_uv[1];
            for (bool last_u = false; !last_u;) {
                last_u = !next_knot(un, true, u1, &ub);
                const long ni = last_u ? 1 : check_points(ua, ub, u1 - u0, grid[0]);
                for (long i = 0; i < ni; ++i) {
                    const double u = last_u ? u1 : ua + (ub - ua) * static_cast<double>(i) / ni;
                    double P[3];
                    if (ks_eval2_0(u, v, reinterpret_cast<ks_ob *>(res), P) < 0)
                        return false;
                    const bool near = near_surface(srf, P, tol, uv);
                    if (i == 0 && ua == u0) {
                        row_uv[0] = uv[0];
                        row_uv[1] = uv[1];
                    }
                    if (!near)
                        return false;
                }
                ua = ub;
            }
        }
        va = vb;
    }
    return true;
}

// Whether the fitted side S lies within tol of its target T, judged at
// kPerSpan points per span of S.
bool side_within_tolerance(ks_spline *S, ks_spline *T, double tol)
{
    constexpr int kPerSpan = 8;
    ks_cnode *nd = S->node0;
    for (int i = 0; i < S->n && nd && nd->next; ++i, nd = nd->next) {
        const double a = *nd->t, b = *nd->next->t;
        if (!(b > a))
            continue;
        for (int j = 0; j <= kPerSpan; ++j) {
            double P[3], Q[3], t = 0.0;
            int err = 0;
            if (ks_eval1_0(a + (b - a) * j / kPerSpan, reinterpret_cast<ks_ob *>(S), P) < 0 ||
                ks_cls_pt_bs(T, P, &t, &err) != 1 ||
                ks_eval1_0(t, reinterpret_cast<ks_ob *>(T), Q) < 0 || !(dist3(P, Q) <= tol))
                return false;
        }
    }
    return true;
}

// How one pass of the fits runs: the boundary fit's tolerance, the shape
// fit's tolerance (the sample density follows it), strip samples along
// the boundary, and (the single fit) whether fitted sides that leave their
// targets by more than the caller's tolerance end the pass.
struct PassSettings {
    double btol, itol;
    bool strip, verify;
};

// Internal result of a pass whose fitted sides stray from their targets.
constexpr int kSidesStray = -1;

// One pass of the single, pair and list fits after the checks and the
// meeting tests; T are the target curves.  Codes 3 to 6 of the fits or
// kSidesStray; *res the new surface on 0, and grid (when given) the
// columns and rows of the single fit's sample grid.
int fit_once(ks_surface **srfs, int n, ks_spline *T[4], ks_surface *start, double tol,
             const PassSettings &set, const int *keep, bool point_sets, ks_surface **res,
             long *grid, const ks_fit::AllocationWatch &watch)
{
    *res = nullptr;
    const double rho = 0.5 / std::sqrt(set.itol);
    ks_spline *S[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!ks_fit::refit_side_curves(start, S))
        return 3;
    int code = 0;
    ks_surface *psrf = nullptr;
    RefitSamples *samples = alloc_array<RefitSamples>(n);
    if (!boundary_fit(T, S, set.btol, keep) || watch.refused())
        code = 3;
    else if (set.verify) {
        for (int k = 0; k < 4 && code == 0; ++k)
            if (!(keep && keep[k]) && !side_within_tolerance(S[k], T[k], tol))
                code = kSidesStray;
    }
    if (code == 0 && (!(psrf = parameter_surface(S)) || watch.refused()))
        code = 4;
    else if (code == 0 && !samples)
        code = 5;
    if (samples)
        for (int i = 0; i < n; ++i)
            samples[i] = RefitSamples();
    if (code == 0) {
        // A single surface is sampled with its (u, v), which shape the
        // parameter surface to the data.
        const bool with_uv = n == 1 && !point_sets;
        if (with_uv ? ks_fit::refit_grid_samples(srfs[0], T, rho, true, true, nullptr,
                                                 samples[0]) != 0
                    : !sample_each(srfs, n, n == 1 ? T : nullptr, rho, samples))
            code = 5;
        if (code == 0 && with_uv) {
            if (grid)
                grid_size(samples[0], grid);
            if (set.strip && !ks_fit::refit_add_strip_samples(srfs[0], samples[0]))
                code = 5;
            else if (!shape_parameter_surface(psrf, srfs[0], T, S, samples[0]))
                code = 4;
        }
    }
    int flags[4] = {1, 1, 1, 1};
    if (code == 0 && !point_sets) {
        long total = 0;
        for (int i = 0; i < n; ++i)
            total += samples[i].n;
        double **all = total <= INT_MAX ? alloc_array<double *>(total) : nullptr;
        if (!all) {
            code = 5;
        } else {
            long k = 0;
            for (int i = 0; i < n; ++i)
                for (long j = 0; j < samples[i].n; ++j)
                    all[k++] = samples[i].P[j];
            if (ks_srf_from_pts_and_psrf(static_cast<int>(total), all, set.itol, 1.0, kSmoothing,
                                         psrf, flags, res) != 0)
                code = 6;
            free_array(&all, total);
        }
    } else if (code == 0) {
        int *counts = alloc_array<int>(n);
        double ***pts = alloc_array<double **>(n);
        double *tols = alloc_array<double>(n), *fracs = alloc_array<double>(n);
        ks_surface *copy = reinterpret_cast<ks_surface *>(ks_copy(reinterpret_cast<ks_ob *>(psrf)));
        if (!counts || !pts || !tols || !fracs || !copy) {
            code = 6;
        } else {
            for (int i = 0; i < n; ++i) {
                if (samples[i].n > INT_MAX)
                    code = 5;
                counts[i] = static_cast<int>(samples[i].n);
                pts[i] = samples[i].P;
                tols[i] = tol;
                fracs[i] = 1.0;
            }
            int limits[5] = {20, 100, 100, 0, 0};
            double dev[2] = {-1.0, -1.0};
            int converged = 0;
            if (code == 0 &&
                (ks_srf_from_psets_and_uv(n, counts, pts, nullptr, nullptr, tols, nullptr, fracs,
                                          kSmoothing, psrf, copy, flags, limits, dev, &converged,
                                          res) != 0 ||
                 !*res))
                code = 6;
        }
        delete_surface(&copy);
        free_array(&counts, n);
        free_array(&pts, n);
        free_array(&tols, n);
        free_array(&fracs, n);
    }
    if (code == 0 && (!*res || watch.refused()))
        code = 6;
    if (code != 0)
        delete_surface(res);
    if (samples)
        for (int i = 0; i < n; ++i)
            ks_fit::free_refit_samples(samples[i]);
    free_array(&samples, n);
    delete_surface(&psrf);
    ks_fit::free_side_curves(S);
    return code;
}

// The shared road of the single, pair and list fits after the checks and
// the meeting tests; T are the target curves.  Codes 3 to 6 of the fits;
// *res the new surface on 0.
//
// The single fit's result is checked against the input between the
// samples.  A first pass runs at the caller's tolerance; when its sides
// stray, the boundary is fitted again at half that tolerance, then at a
// quarter; when its surface strays, the strip along the boundary gets
// samples of its own and the shape fit is repeated, then once more at 0.85
// of the tolerance with denser samples.  What still strays is reported as a
// failed shape fit (6), never handed back.
int fit_surfaces(ks_surface **srfs, int n, ks_spline *T[4], ks_surface *start, double tol,
                 const int *keep, bool point_sets, ks_surface **res,
                 const ks_fit::AllocationWatch &watch)
{
    const bool verify = n == 1 && !point_sets;
    PassSettings set{tol, tol, false, verify};
    if (!verify)
        return fit_once(srfs, n, T, start, tol, set, keep, point_sets, res, nullptr, watch);
    constexpr int kBoundaryTries = 3, kShapeTries = 3;
    static const double kShape[kShapeTries] = {1.0, 1.0, 0.85};
    int code = 6, boundary_tries = 0, shape_tries = 0;
    while (boundary_tries < kBoundaryTries && shape_tries < kShapeTries) {
        set.itol = kShape[shape_tries] * tol;
        set.strip = shape_tries > 0;
        long grid[2] = {1, 1};
        code = fit_once(srfs, n, T, start, tol, set, keep, point_sets, res, grid, watch);
        if (watch.refused()) {
            delete_surface(res);
            return code > 0 ? code : 6;
        }
        if (code == kSidesStray) {
            ++boundary_tries;
            set.btol *= 0.5;
            code = 3;
            continue;
        }
        if (code == 0) {
            const bool near = within_tolerance(*res, srfs[0], tol, grid);
            if (near && !watch.refused())
                return 0;
            delete_surface(res);
            if (watch.refused())
                return 6;
            code = 6;
        }
        if (code != 6)
            return code;
        ++shape_tries;
    }
    return code;
}

// The single, pair and list fits; srfs non-null, n >= 1; point_sets: the
// list fit's one point set per surface through the point-set engine.
int fit_to_surfaces(int n, ks_surface **srfs, double tol, ks_surface **out, int *keep,
                    bool point_sets)
{
    for (int i = 0; i < n; ++i)
        if (!usable_input(srfs[i]))
            return 1;
    if (!std::isfinite(tol))
        return 1;
    // The meeting test takes the tolerance as given.
    for (int i = 0; i + 1 < n; ++i)
        if (!surfaces_meet(srfs[i], srfs[i + 1], tol))
            return 2;
    ks_surface *given = *out;
    if (given && !usable_start(given))
        return 1;
    tol = floored(tol);
    ks_fit::AllocationWatch watch;
    ks_surface *start = given;
    if (!start) {
        int mu = srfs[0]->mu < 2 ? 3 : srfs[0]->mu;
        int mv = srfs[0]->mv < 2 ? 3 : srfs[0]->mv;
        for (int i = 1; i < n; ++i) {
            mu = srfs[i]->mu > mu ? srfs[i]->mu : mu;
            mv = srfs[i]->mv > mv ? srfs[i]->mv : mv;
        }
        start = default_start(mu, mv);
        if (!start)
            return 3;
    }
    ks_spline *T[4] = {nullptr, nullptr, nullptr, nullptr};
    int code;
    if (n == 1 ? !ks_fit::refit_side_curves(srfs[0], T) : !joined_targets(srfs, n, T))
        code = 3;
    else if (watch.refused())
        code = 3;
    else
        code = 0;
    ks_surface *res = nullptr;
    if (code == 0)
        code = fit_surfaces(srfs, n, T, start, tol, keep, point_sets, &res, watch);
    ks_fit::free_side_curves(T);
    if (code != 0) {
        if (start != given)
            ks_ret_bi_Bez(&start);
        return code;
    }
    if (start != given)
        ks_ret_bi_Bez(&start);
    else
        delete_surface(&start);
    *out = res;
    return 0;
}

bool finite_point(const double *P)
{
    return P && std::isfinite(P[0]) && std::isfinite(P[1]) && std::isfinite(P[2]);
}

// The domains of a and b agree at their four corner knots.
bool same_domain(const ks_surface *a, const ks_surface *b)
{
    return std::fabs(*a->node0->u - *b->node0->u) <= KS_tol_knot &&
           std::fabs(*a->noden->u - *b->noden->u) <= KS_tol_knot &&
           std::fabs(*a->node0->v - *b->node0->v) <= KS_tol_knot &&
           std::fabs(*a->noden->v - *b->noden->v) <= KS_tol_knot;
}

bool has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

// Point sets for the engine, in parallel arrays.
struct SetList {
    static constexpr int kMax = 4;
    int count = 0;
    RefitSamples s[kMax];
    double tol[kMax], atol[kMax], frac[kMax];
    ~SetList()
    {
        for (int i = 0; i < count; ++i)
            ks_fit::free_refit_samples(s[i]);
    }
    RefitSamples &add(double t, double a)
    {
        tol[count] = t;
        atol[count] = a;
        frac[count] = 1.0;
        return s[count++];
    }
    // Runs the engine; 0 with *res on success.
    int fit(ks_surface *start, int *limits, ks_surface **res)
    {
        int counts[kMax];
        double **P[kMax], **N[kMax], **uv[kMax];
        for (int i = 0; i < count; ++i) {
            if (s[i].n > INT_MAX)
                return 1;
            counts[i] = static_cast<int>(s[i].n);
            P[i] = s[i].P;
            N[i] = s[i].N;
            uv[i] = s[i].uv;
        }
        double dev[2] = {-1.0, -1.0};
        int converged = 0;
        const int r = ks_srf_from_psets_and_uv(count, counts, P, N, uv, tol, atol, frac,
                                               kSmoothing, nullptr, start, nullptr, limits, dev,
                                               &converged, res);
        if (r != 0 || !*res) {
            delete_surface(res);
            return r != 0 ? r : 1;
        }
        return 0;
    }
};

// Seam sets of a surface closed in u (sides 1 and 3) or else in v (sides 0
// and 2).
bool seam_sets(SetList &sets, ks_surface *srf, ks_spline *side[4], bool closed_u, double rho,
               double tol, ks_surface *dist, bool normals)
{
    const int ks[2] = {closed_u ? 1 : 0, closed_u ? 3 : 2};
    for (int k : ks)
        if (!ks_fit::refit_side_samples(srf, k, side[k], rho, dist, normals, true,
                                        sets.add(tol, 0.01)))
            return false;
    return true;
}

// The knot spline of one direction of the simple-knot refit, from side
// curve c: degree at least 2, one span per non-empty span of c, form f;
// uniform knots over c's domain or c's distinct knot values.
ks_spline *simple_knot_spline(ks_spline *c, int f, bool uniform)
{
    int spans = 0;
    ks_cnode *nd = c->node0;
    for (int i = 0; i < c->n && nd && nd->next; ++i, nd = nd->next)
        if (*nd->next->t > *nd->t)
            ++spans;
    if (spans < 1)
        return nullptr;
    const int m = c->m < 2 ? 2 : c->m;
    ks_spline *bs = ks_bld_bs_kn(3, nullptr, nullptr, 0, m, spans, 0, f, 1);
    if (!bs)
        return nullptr;
    for (ks_cnode *p = bs->node0; p; p = p->next)
        if (p->Pw)
            p->Pw[0] = p->Pw[1] = p->Pw[2] = 0.0;
    const double a = *c->node0->t, b = *c->noden->t;
    if (uniform) {
        ks_bs_chv_ln(bs, a, b);
        return bs;
    }
    // Distinct knot values of c in order onto node0 .. noden.
    ks_cnode *dst = bs->node0;
    *dst->t = a;
    nd = c->node0;
    for (int i = 0; i < c->n && nd && nd->next; ++i, nd = nd->next)
        if (*nd->next->t > *nd->t) {
            dst = dst->next;
            *dst->t = *nd->next->t;
        }
    if (bs->form == 2) {
        // Outer knots repeat the domain's spans at each end.
        ks_cnode *after = bs->noden->next, *span_lo = bs->node0;
        for (; after; after = after->next, span_lo = span_lo->next)
            *after->t = *after->prev->t + (*span_lo->next->t - *span_lo->t);
        ks_cnode *before = bs->node0->prev, *span_hi = bs->noden;
        for (; before; before = before->prev, span_hi = span_hi->prev)
            *before->t = *before->next->t - (*span_hi->t - *span_hi->prev->t);
    }
    return bs;
}

// Zeroes the control points of a start surface built without them.
void zero_points(ks_surface *s)
{
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *row = s->node0; row; row = row->vnext)
        for (ks_snode *nd = row; nd; nd = nd->unext)
            if (nd->Pw)
                for (int i = 0; i < dimh; ++i)
                    nd->Pw[i] = 0.0;
}

} // namespace

int ks_srf_lsq_fit_to_surface(ks_surface *srf, double tol, ks_surface **out, int *keep)
{
    if (!srf || !out)
        return 1;
    return fit_to_surfaces(1, &srf, tol, out, keep, false);
}

int ks_srf_lsq_fit_to_srf_pair(ks_surface **srfs, double tol, ks_surface **out, int *keep)
{
    if (!srfs || !srfs[0] || !srfs[1] || !out)
        return 1;
    return fit_to_surfaces(2, srfs, tol, out, keep, false);
}

int ks_srf_lsq_fit_to_srf_list(int n, ks_surface **srfs, double tol, ks_surface **out, int *keep)
{
    if (n < 1 || !srfs || !out)
        return 1;
    for (int i = 0; i < n; ++i)
        if (!srfs[i])
            return 1;
    return fit_to_surfaces(n, srfs, tol, out, keep, true);
}

int ks_srf_lsq_fit_opsets(int n, int *counts, double ***rows, double **ends, double tol,
                          ks_surface *start, ks_surface **out)
{
    if (n < 2 || !counts || !rows || !out)
        return 1;
    *out = nullptr;
    for (int i = 0; i < n; ++i) {
        if (!rows[i] || counts[i] < 2)
            return 1;
        for (int j = 0; j < counts[i]; ++j)
            if (!finite_point(rows[i][j]))
                return 1;
    }
    if (ends)
        for (int c = 0; c < 4; ++c)
            if (!finite_point(ends[c]))
                return 1;
    if (start && !(pole_free(start) && start->dim == 3 && has_domain(start)))
        return 1;
    if (!std::isfinite(tol))
        return 1;
    tol = floored(tol);
    ks_fit::AllocationWatch watch;
    ks_spline *S[4] = {nullptr, nullptr, nullptr, nullptr};
    int code = 0;
    if (start) {
        if (!ks_fit::refit_side_curves(start, S))
            code = 2;
    } else {
        for (int k = 0; k < 4; ++k) {
            S[k] = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
            if (!S[k]) {
                code = 2;
                break;
            }
            for (ks_cnode *p = S[k]->node0; p; p = p->next)
                if (p->Pw)
                    p->Pw[0] = p->Pw[1] = p->Pw[2] = 0.0;
        }
    }
    // Sides 0 and 2 through the first and the last row.
    if (code == 0) {
        int np[2] = {counts[0], counts[n - 1]};
        double **P[2] = {rows[0], rows[n - 1]};
        int t0[2] = {2, 2}, t1[2] = {2, 2};
        int *type[2] = {t0, t1};
        double *v0[2] = {ends ? ends[0] : nullptr, ends ? ends[1] : nullptr};
        double *v1[2] = {ends ? ends[3] : nullptr, ends ? ends[2] : nullptr};
        double **vec[2] = {v0, v1};
        ks_spline *o[2] = {S[0], S[2]};
        if (ks_bs_cmp_lsq_fit_psets(2, np, P, ends ? type : nullptr, ends ? vec : nullptr, tol,
                                    o) != 0 ||
            watch.refused())
            code = 2;
    }
    // Sides 3 and 1 through the first and the last points of the rows.
    double **firsts = code == 0 ? alloc_array<double *>(n) : nullptr;
    double **lasts = code == 0 ? alloc_array<double *>(n) : nullptr;
    if (code == 0 && (!firsts || !lasts))
        code = 2;
    if (code == 0) {
        for (int i = 0; i < n; ++i) {
            firsts[i] = rows[i][0];
            lasts[i] = rows[i][counts[i] - 1];
        }
        int np[2] = {n, n};
        double **P[2] = {firsts, lasts};
        int t0[2] = {2, 2}, t1[2] = {2, 2};
        int *type[2] = {t0, t1};
        double *v0[2] = {ends ? ends[0] : nullptr, ends ? ends[3] : nullptr};
        double *v1[2] = {ends ? ends[1] : nullptr, ends ? ends[2] : nullptr};
        double **vec[2] = {v0, v1};
        ks_spline *o[2] = {S[3], S[1]};
        if (ks_bs_cmp_lsq_fit_psets(2, np, P, ends ? type : nullptr, ends ? vec : nullptr, tol,
                                    o) != 0 ||
            watch.refused())
            code = 2;
    }
    free_array(&firsts, n);
    free_array(&lasts, n);
    ks_surface *psrf = nullptr;
    if (code == 0 && (!(psrf = parameter_surface(S)) || watch.refused()))
        code = 3;
    // The interior points: rows 1 .. n-2 without their ends.
    long inner = 0;
    for (int i = 1; i + 1 < n; ++i)
        inner += counts[i] - 2;
    double **pts = nullptr;
    if (code == 0 && inner > 0) {
        pts = inner <= INT_MAX ? alloc_array<double *>(inner) : nullptr;
        if (!pts)
            code = 4;
        else {
            long k = 0;
            for (int i = 1; i + 1 < n; ++i)
                for (int j = 1; j + 1 < counts[i]; ++j)
                    pts[k++] = rows[i][j];
        }
    }
    ks_surface *res = nullptr;
    int flags[4] = {1, 1, 1, 1};
    if (code == 0 && (ks_srf_from_pts_and_psrf(static_cast<int>(inner), pts, tol, 1.0, kSmoothing,
                                               psrf, flags, &res) != 0 ||
                      !res || watch.refused()))
        code = 4;
    free_array(&pts, inner);
    delete_surface(&psrf);
    ks_fit::free_side_curves(S);
    if (code != 0) {
        delete_surface(&res);
        return code;
    }
    *out = res;
    return 0;
}

int ks_srf_lsq_refit_to_surface_skn(ks_surface *srf, double tol, int uniform, int corners,
                                    ks_surface **out)
{
    if (!out)
        return 1;
    *out = nullptr;
    if (!usable_input(srf) || !std::isfinite(tol))
        return 1;
    tol = floored(tol);
    const double rho = 0.5 / std::sqrt(tol);
    ks_fit::AllocationWatch watch;
    ks_spline *side[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!ks_fit::refit_side_curves(srf, side))
        return 2;
    SetList sets;
    int code = 0;
    if (ks_fit::refit_grid_samples(srf, side, rho, false, true, nullptr, sets.add(tol, 1.0)) != 0)
        code = 2;
    if (code == 0 && corners && !ks_fit::refit_corner_samples(srf, nullptr, true, sets.add(0.0, 0.0)))
        code = 2;
    const int cu = side[0]->form, cv = side[3]->form;
    if (code == 0 && (cu > 0 || cv > 0) &&
        !seam_sets(sets, srf, side, cu > 0, rho, tol, nullptr, true))
        code = 2;
    if (code == 0 && watch.refused())
        code = 2;
    ks_surface *start = nullptr;
    if (code == 0) {
        ks_spline *su = simple_knot_spline(side[0], cu, uniform == 1);
        ks_spline *sv = su ? simple_knot_spline(side[3], cv, uniform == 1) : nullptr;
        start = sv ? ks_bld_srf_uv_bs(3, su, sv) : nullptr;
        delete_spline(&su);
        delete_spline(&sv);
        if (!start || watch.refused())
            code = 3;
        else
            zero_points(start);
    }
    ks_surface *res = nullptr;
    if (code == 0) {
        const int m = uniform == 1 ? 1 : 0;
        int limits[5] = {20, 100, 100, m, m};
        if (sets.fit(start, limits, &res) != 0 || watch.refused())
            code = 3;
    }
    delete_surface(&start);
    ks_fit::free_side_curves(side);
    if (code != 0) {
        delete_surface(&res);
        return code;
    }
    *out = res;
    return 0;
}

int ks_srf_lsq_offset_to_srf(ks_surface *srf, ks_surface *dist, double tol, ks_surface *start,
                             ks_surface **out)
{
    if (!out)
        return 1;
    *out = nullptr;
    if (!usable_input(srf) || !start || !has_domain(start) || !same_domain(srf, start) ||
        !std::isfinite(tol))
        return 1;
    if (dist && !(dist->dim >= 1 && has_domain(dist) && same_domain(srf, dist)))
        return 1;
    tol = floored(tol);
    const double rho = 1.0 / std::sqrt(tol);
    ks_fit::AllocationWatch watch;
    ks_spline *side[4] = {nullptr, nullptr, nullptr, nullptr};
    if (!ks_fit::refit_side_curves(srf, side))
        return 2;
    // A distance surface whose values all agree counts as a constant offset.
    bool constant = true;
    if (dist) {
        const int dimh = KS_SRF_DIMH(dist);
        // Weighted coordinates are divided by the weight; Euclidean ones are
        // the values themselves.
        const bool weighted = dist->ratu == -1 || dist->ratv == -1;
        auto value = [&](const ks_snode *nd) {
            return weighted ? nd->Pw[0] / nd->Pw[dimh - 1] : nd->Pw[0];
        };
        const double d0 = value(dist->node0);
        for (ks_snode *row = dist->node0; row; row = row->vnext)
            for (ks_snode *nd = row; nd; nd = nd->unext)
                if (nd->Pw && !(std::fabs(value(nd) - d0) <= KS_tol_dist))
                    constant = false;
    }
    SetList sets;
    int code = 0;
    if (ks_fit::refit_grid_samples(srf, side, rho, false, true, dist, sets.add(tol, 1.0)) != 0)
        code = 2;
    if (code == 0 &&
        !ks_fit::refit_corner_samples(srf, dist, constant, sets.add(0.0, constant ? 0.0 : 1.0)))
        code = 2;
    if (code == 0 && (srf->formu > 0 || srf->formv > 0) &&
        !seam_sets(sets, srf, side, srf->formu > 0, rho, tol, dist, constant))
        code = 2;
    if (code == 0 && watch.refused())
        code = 2;
    ks_surface *res = nullptr;
    if (code == 0) {
        int limits[5] = {20, 100, 100, 0, 0};
        if (sets.fit(start, limits, &res) != 0 || watch.refused())
            code = 3;
    }
    ks_fit::free_side_curves(side);
    if (code != 0) {
        delete_surface(&res);
        return code;
    }
    *out = res;
    return 0;
}
