// Deviation of a surface from data points and from a reference surface,
// knot refinement where a fit's deviation concentrates, and the small
// helpers fitting code passes around.
#include "least_squares/surface_deviation.h"

#include <cmath>
#include <cstddef>

#include "numerics/hook_block_internal.h"
#include "least_squares/least_squares_surface_conditions.h"
#include "numerics/linear_solvers.h"
#include "numerics/sorting.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "surface/knots/knot_insertion.h"
#include "surface/knots/surface_degree_elevation.h"

namespace {

// Sizes the stack arrays that receive evaluated points and derivatives, so both deviation
// functions reject a surface with a larger dim before they evaluate anything.
const int kMaxDim = 16; // coordinates of the points these measure

using ks::Block;

double dist2(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c) {
        const double e = a[c] - b[c];
        s += e * e;
    }
    return s;
}

double dot(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int c = 0; c < dim; ++c)
        s += a[c] * b[c];
    return s;
}

bool finite_all(const double *a, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(a[i]))
            return false;
    return true;
}

// Callers dereference the u and v knots of both corner nodes without further tests, so all four
// pointers have to be present.
bool has_domain(const ks_surface *s)
{
    return s && s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u &&
           s->noden->v;
}

// A NaN passes through unchanged because both comparisons are false, which is why the foot-point
// loop still tests for finite values after clamping.
double clamp(double x, double lo, double hi)
{
    return x < lo ? lo : (x > hi ? hi : x);
}

// The distinct knot values from the domain start to its end along u (dir 0,
// the row of node0) or v (dir 1, its column); their number, 0 when there is
// no room.
int distinct_knots(const ks_surface *srf, int dir, double *out, int room)
{
    const ks_snode *c = srf->node0;
    const ks_snode *end = srf->noden;
    const double endv = dir ? *end->v : *end->u;
    int count = 0;
    double last = 0.0;
    // Repeated knots are counted once, so 0, 1, 1, 2 gives the three values 0, 1, 2. The walk ends
    // at the first value not below the domain end, which leaves out the knots beyond it.
    for (; c; c = dir ? c->vnext : c->unext) {
        const double x = dir ? *c->v : *c->u;
        if (count == 0 || x > last) {
            if (count >= room)
                return 0;
            out[count++] = x;
            last = x;
        }
        if (!(x < endv))
            break;
    }
    return count;
}

// One direction of the refinement; the knots inserted, -1 on a memory
// failure.
int refine_direction(ks_surface *srf, int dir, const double *dev, double **uvs, int count, int kk)
{
    const int spans = dir ? srf->nv : srf->nu;
    Block<double> t(static_cast<long long>(spans) + 1);
    if (!t.p)
        return -1;
    const int nt = distinct_knots(srf, dir, t.p, spans + 1);
    // A result of 0 from distinct_knots makes s negative and ends here too.
    const int s = nt - 1; // non-empty spans
    if (s < 1)
        return 0;
    long long k;
    if (kk > 0)
        k = kk;
    else {
        // The percentage is taken of the s + 1 distinct knots and rounded down: with 11 of them,
        // kk = -20 gives 2.2 and so 2 knots, while kk = -5 gives 0.55 and is raised to 1.
        k = static_cast<long long>(std::floor((s + 1) * 0.01 * std::fabs(static_cast<double>(kk))));
        if (k < 1)
            k = 1;
    }
    Block<double> W(s), X(s);
    Block<int> idx(s);
    if (!W.p || !X.p || !idx.p)
        return -1;
    for (int i = 0; i < s; ++i)
        W.p[i] = X.p[i] = 0.0;
    for (int e = 0; e < count; ++e) {
        if (!uvs[e])
            continue;
        const double x = uvs[e][dir];
        const double d = dev[e];
        // The spans are half open, so a sample exactly at the domain end is skipped; nothing is
        // lost, since its weight below would be zero.
        if (!std::isfinite(x) || !std::isfinite(d) || x < t.p[0] || !(x < t.p[s]))
            continue;
        int lo = 0, hi = s; // t[lo] <= x < t[hi]
        while (hi - lo > 1) {
            const int mid = (lo + hi) / 2;
            if (x < t.p[mid])
                hi = mid;
            else
                lo = mid;
        }
        const double h = t.p[lo + 1] - t.p[lo];
        // The weight is zero at both ends of the span and greatest in the middle, where it equals
        // d * sqrt(h) / 4. For h = 4 that is d * 2 * 2 / 8 = 0.5 d, so at equal deviation a wider
        // span counts for more.
        const double w = d * (x - t.p[lo]) * (t.p[lo + 1] - x) / (h * std::sqrt(h));
        W.p[lo] += w;
        // Summing w * x beside w lets X / W give the weighted mean parameter of the span later.
        X.p[lo] += w * x;
    }
    ks_heap_sort_dk(W.p, idx.p, s);
    int inserted = 0;
    // W is read through idx from the back, which relies on idx listing the spans by ascending sum
    // while W keeps its span order.
    for (int r = s - 1; r >= 0 && inserted < k; --r) {
        const int i = idx.p[r];
        // The sums only get smaller from here on, so the loop can end. The test also guarantees a
        // positive divisor for the mean below.
        if (!(W.p[i] > KS_tol_dist))
            break;
        const double h = t.p[i + 1] - t.p[i];
        // The mean is kept off the span ends: in the span from 0 to 1 a mean of 0.05 becomes 0.2.
        // The values in t predate the insertions but stay valid, because each span is visited once
        // and a new knot lies strictly inside its own span.
        const double x = clamp(X.p[i] / W.p[i], t.p[i] + 0.2 * h, t.p[i + 1] - 0.2 * h);
        const int got = dir ? ks_srf_add_knv(x, 1, srf, KS_tol_knot)
                            : ks_srf_add_knu(x, 1, srf, KS_tol_knot);
        // A span where nothing was inserted does not use up the quota; the next one is tried.
        if (got > 0)
            inserted += got;
    }
    return inserted;
}

} // namespace

// ------------------------------------------------------ row-pointer matrix

double **ks_al_pdps(int n, int m)
{
    if (n < 1 || m < 1)
        return nullptr;
    // The product is formed in 64 bits so that the int limit can be tested before the narrowing
    // cast.
    const long long total = static_cast<long long>(n) * m;
    if (total > 0x7fffffffLL || static_cast<unsigned long long>(n) > (~size_t(0)) / sizeof(double *))
        return nullptr;
    double *block = ks_al_dbl(static_cast<int>(total));
    if (!block)
        return nullptr;
    auto **rows = static_cast<double **>(ks_al_mem(static_cast<size_t>(n) * sizeof(double *)));
    if (!rows) {
        ks_dal_dbl(&block, static_cast<int>(total));
        return nullptr;
    }
    for (int i = 0; i < n; ++i)
        rows[i] = block + static_cast<long long>(i) * m;
    return rows;
}

void ks_dal_pdps(double ***M, int n, int m)
{
    if (!M || !*M)
        return;
    if (n > 0) {
        const long long total = static_cast<long long>(n) * (m > 0 ? m : 0);
        // The block is found through row pointer 0, so the caller must not have reordered or
        // replaced that entry, and n and m must be those of the allocation because they give the
        // sizes handed back.
        double *block = (*M)[0];
        if (block)
            ks_dal_dbl(&block, static_cast<int>(total));
        void *mem = *M;
        ks_dal_mem(&mem, static_cast<size_t>(n) * sizeof(double *));
    }
    *M = nullptr;
}

// ------------------------------------------------------------ degrees

int ks_srf_up_mu_mv(ks_surface *srf, int mu, int mv)
{
    if (!srf)
        return -1;
    // Each step must raise the degree; a step that cannot ends the loop.
    while (srf->mu < mu) {
        const int before = srf->mu;
        if (ks_srf_deg_up(srf, 0) != 0 || srf->mu <= before)
            return -1;
    }
    // Reached only once u has its minimum degree; a failure in u returns before v is touched.
    while (srf->mv < mv) {
        const int before = srf->mv;
        if (ks_srf_deg_up(srf, 1) != 0 || srf->mv <= before)
            return -1;
    }
    return 0;
}

// ---------------------------------------------------------- deviation

void ks_dev_srf_pts(ks_surface *srf, double **pts, double **uvs, int count, int iters,
                    double *dist, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (count <= 0)
        return;
    if (!has_domain(srf) || !pts || !uvs || !dist || srf->dim < 1 || srf->dim > kMaxDim) {
        *err = 1;
        return;
    }
    const int dim = srf->dim;
    const double umin = *srf->node0->u, umax = *srf->noden->u;
    const double vmin = *srf->node0->v, vmax = *srf->noden->v;
    ks_ob *ob = reinterpret_cast<ks_ob *>(srf);
    double S[kMaxDim], Su[kMaxDim], Sv[kMaxDim], d[kMaxDim];
    for (int i = 0; i < count; ++i) {
        const double *Q = pts[i];
        if (!Q || !uvs[i] || !finite_all(Q, dim) || !finite_all(uvs[i], 2)) {
            *err = 1;
            continue;
        }
        double u = uvs[i][0], v = uvs[i][1];
        if (iters <= 0) {
            if (ks_eval2_0(u, v, ob, S) < 0) {
                *err = 1;
                continue;
            }
            dist[i] = std::sqrt(dist2(S, Q, dim));
            continue;
        }
        // Stays at HUGE_VAL until a comparable distance turns up. A NaN distance never replaces
        // it, so the test after the loop catches that case as well.
        double best = HUGE_VAL;
        bool failed = false;
        // Each pass measures first and steps afterwards, so the first distance is the one at
        // uvs[i] itself. With iters = 3 up to four positions are measured: three here and the last
        // one after the loop.
        for (int s = 0; s < iters; ++s) {
            if (ks_eval2_1(u, v, ob, S, Su, Sv) < 0) {
                failed = true;
                break;
            }
            for (int c = 0; c < dim; ++c)
                d[c] = S[c] - Q[c];
            const double dd = dot(d, d, dim);
            if (dd < best)
                best = dd;
            // Gauss-Newton foot-point step: [Su.Su Su.Sv; Su.Sv Sv.Sv] (du, dv) = -(Su.d, Sv.d).
            const double a = dot(Su, Su, dim), b = dot(Su, Sv, dim), e = dot(Sv, Sv, dim);
            double step[2];
            // A singular system ends the steps but not the point: u and v stay where they are and
            // the best distance so far is still written, with err set.
            if (!ks_slv_2x2(step, a, b, -dot(Su, d, dim), b, e, -dot(Sv, d, dim))) {
                *err = 1;
                break;
            }
            u = clamp(u + step[0], umin, umax);
            v = clamp(v + step[1], vmin, vmax);
            if (!std::isfinite(u) || !std::isfinite(v))
                break;
        }
        if (failed) {
            *err = 1;
            continue;
        }
        // Measures the position reached by the last step. A failure here is tolerated, since best
        // already holds the distances met in the loop.
        if (ks_eval2_0(u, v, ob, S) >= 0) {
            const double dd = dist2(S, Q, dim);
            if (dd < best)
                best = dd;
        }
        if (best == HUGE_VAL) {
            *err = 1;
            continue;
        }
        dist[i] = std::sqrt(best);
    }
}

void ks_dev_match_srf(ks_surface *srf, const double *uv, ks_surface *ref, double *d_pos,
                      double *d_nrm, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (!d_pos && !d_nrm)
        return;
    if (!srf || !ref || !uv || !finite_all(uv, 2) || srf->dim < 1 || srf->dim > kMaxDim ||
        srf->dim != ref->dim || (d_nrm && srf->dim != 3)) {
        *err = 1;
        return;
    }
    const int dim = srf->dim;
    double P[kMaxDim], N[3], F[kMaxDim], ruv[2] = {0.0, 0.0};
    const int got = d_nrm ? ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), 1, P, N)
                          : ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(srf), P);
    if (got < 0 || !finite_all(P, dim)) {
        *err = 1;
        return;
    }
    int e = 0;
    // The foot search's own error code is handed on unchanged.
    ks_cls_pt_srf_perp(P, ref, ruv, F, &e);
    if (e) {
        *err = e;
        return;
    }
    double Nr[3];
    if (d_nrm && ks_eval2_normal(ruv[0], ruv[1], reinterpret_cast<ks_ob *>(ref), 1, Nr) < 0) {
        *err = 1;
        return;
    }
    // Both outputs are written only after every evaluation has succeeded, so the caller gets all
    // it asked for or nothing.
    if (d_pos)
        *d_pos = std::sqrt(dist2(F, P, dim));
    // For unit normals at an angle a this is 2 sin(a / 2): 0 when they agree and 2 when they are
    // opposite, so coinciding surfaces of opposite orientation give 2.
    if (d_nrm)
        *d_nrm = std::sqrt(dist2(N, Nr, 3));
}

// --------------------------------------------------------- refinement

int ks_refine_srf_dev(ks_surface *srf, const double *dev, double **uvs, int count, int ku, int kv,
                      int *added)
{
    if (added)
        *added = 0;
    if (!has_domain(srf) || !dev || !uvs || count <= 0)
        return 0;
    int total = 0;
    if (ku != 0) {
        const int got = refine_direction(srf, 0, dev, uvs, count, ku);
        if (got < 0)
            return -1;
        total += got;
        // Reported after each direction, so the u knots are still counted if the v pass then runs
        // out of memory. A pass fails only before its first insertion.
        if (added)
            *added = total;
    }
    if (kv != 0) {
        const int got = refine_direction(srf, 1, dev, uvs, count, kv);
        if (got < 0)
            return -1;
        total += got;
        if (added)
            *added = total;
    }
    return 0;
}
