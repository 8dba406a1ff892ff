#include "fit/surface_set/boundary_splines_internal.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "eval/knot_insertion.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/compatible_fits.h"
#include "fit/surface_set/set_corners_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "numerics/sorting.h"
#include "core/hooks.h"
#include "object/parametric/parametric.h"

namespace {

// One block of count doubles through the memory hook, or null.
double *new_doubles(long count)
{
    if (count <= 0 || static_cast<unsigned long>(count) > static_cast<size_t>(-1) / sizeof(double))
        return nullptr;
    return static_cast<double *>(ks_al_mem(static_cast<size_t>(count) * sizeof(double)));
}

void free_doubles(double **p, long count)
{
    if (*p)
        ks_dal_mem(reinterpret_cast<void **>(p), static_cast<size_t>(count) * sizeof(double));
    *p = nullptr;
}

int *new_ints(long count)
{
    if (count <= 0 || static_cast<unsigned long>(count) > static_cast<size_t>(-1) / sizeof(int))
        return nullptr;
    return static_cast<int *>(ks_al_mem(static_cast<size_t>(count) * sizeof(int)));
}

void free_ints(int **p, long count)
{
    if (*p)
        ks_dal_mem(reinterpret_cast<void **>(p), static_cast<size_t>(count) * sizeof(int));
    *p = nullptr;
}

bool finite3(const double *p) { return p && std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]); }

// The last node of bs that carries a control point.
ks_cnode *last_point_node(ks_spline *bs)
{
    ks_cnode *nd = bs->noden;
    while (nd->next)
        nd = nd->next;
    return nd;
}

// The splines of a pair: 3-D, not rational, on one knot vector.
bool same_knots(ks_spline *a, ks_spline *b)
{
    if (a->m != b->m || a->n != b->n)
        return false;
    const ks_cnode *p = a->node0, *q = b->node0;
    for (int k = 0; k <= a->n; ++k, p = p->next, q = q->next)
        if (!p || !q || !p->t || !q->t || *p->t != *q->t)
            return false;
    return true;
}

bool usable_spline(ks_spline *bs)
{
    return bs && bs->id == KS_SPLINE_ID && bs->dim == 3 && bs->rat == 0 && bs->m >= 1 && bs->n >= 1 &&
           bs->node0 && bs->noden;
}

// Work arrays of one call of ks_srf_set_bs_fit.
struct BsFitWork {
    int n = 0;
    double **params = nullptr; // n arrays of counts[k] doubles
    long *lens = nullptr;      // their lengths (n longs, in a double block)
    double *err = nullptr;     // span errors
    double *knots = nullptr;   // knot values of the pass
    int *order = nullptr;      // spans by error
    long cap = 0;              // length of err, order (spans) and knots (spans + 1)

    ~BsFitWork()
    {
        if (params) {
            for (int k = 0; k < n; ++k)
                free_doubles(&params[k], lens[k]);
            ks_dal_mem(reinterpret_cast<void **>(&params), static_cast<size_t>(n) * sizeof(double *));
        }
        if (lens)
            ks_dal_mem(reinterpret_cast<void **>(&lens), static_cast<size_t>(n) * sizeof(long));
        free_doubles(&err, cap);
        free_doubles(&knots, cap + 1);
        free_ints(&order, cap);
    }
};

// Chord-length parameters of one set on [0, 1]; a set whose points all
// coincide gets equal steps instead.
void chord_params(int count, double **pts, double *t)
{
    t[0] = 0.0;
    for (int i = 1; i < count; ++i) {
        const double dx = pts[i][0] - pts[i - 1][0], dy = pts[i][1] - pts[i - 1][1],
                     dz = pts[i][2] - pts[i - 1][2];
        t[i] = t[i - 1] + std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    const double total = t[count - 1];
    if (!(total > 0.0) || !std::isfinite(total)) {
        for (int i = 1; i < count - 1; ++i)
            t[i] = static_cast<double>(i) / (count - 1);
    } else {
        for (int i = 1; i < count - 1; ++i)
            t[i] /= total;
    }
    t[count - 1] = 1.0;
}

// The span of t among the K + 1 knots kn: the first span whose upper knot is
// not below t (a parameter on an inner knot belongs to the span below).
int span_of(const double *kn, int K, double t)
{
    for (int s = 0; s < K; ++s)
        if (kn[s + 1] >= t)
            return s;
    return K - 1;
}

// One least-squares solve of bs to its set: the ends held at the first and
// last samples, soft points, exact end normals.  Answers false when the span
// coverage fails (the pass is then the last); errors of the engine are not
// looked at (a refusal of memory is caught by the caller's watch).
bool solve_one(ks_spline *bs, int count, double **pts, double **nml, const double *t)
{
    ks_cnode *last = last_point_node(bs);
    std::memcpy(bs->node0->Pw, pts[0], 3 * sizeof(double));
    std::memcpy(last->Pw, pts[count - 1], 3 * sizeof(double));

    // Coverage of the spans by the parameters.
    bool covered = true;
    {
        const ks_cnode *nd = bs->node0;
        int i = 0;
        for (int s = 0; s < bs->n; ++s, nd = nd->next) {
            const double a = *nd->t, b = *nd->next->t;
            if (b <= a)
                continue;
            while (i < count && t[i] < a)
                ++i;
            bool inside = false, at_a = false, at_b = false;
            for (int j = i; j < count && t[j] <= b; ++j) {
                if (t[j] == a)
                    at_a = true;
                else if (t[j] == b)
                    at_b = true;
                else
                    inside = true;
            }
            if (!inside && !(at_a && at_b))
                covered = false;
        }
    }

    int e = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(bs), 0, &e);
    if (!sys)
        return covered;
    const int mx0 = 0, mx1 = bs->n + bs->m - 1;
    ks_mvls_con_mx(sys, 0, &mx0, &e);
    ks_mvls_con_mx(sys, 0, &mx1, &e);
    e = 0;
    ks_mvls_fix(sys, &e);
    if (e == 0) {
        for (int i = 0; i < count; ++i)
            ks_mvls_at_pt_s(sys, pts[i], 0, &t[i], 1.0, &e);
        const int d1 = 1;
        const int ends[2] = {0, count - 1};
        for (int k = 0; k < 2 && nml; ++k) {
            const double *N = nml[ends[k]];
            if (!N)
                continue;
            e = 0;
            ks_mvls_peq_V_dot_D(sys, 1.0, N, 0, &t[ends[k]], &d1, &e);
            if (e != 0)
                ks_lseq_clear_cond(sys->coll, nullptr);
            else
                ks_mvls_submit_hc(sys, &e);
        }
        ks_mvls_solve(sys, &e);
    }
    ks_mvls_db(&sys, &e);
    return covered;
}

} // namespace

int ks_srf_set_bs_fit(int n, int *counts, double ***pts, double ***nmls, int **codes, double tol, double ang,
                      int max_spans, int degree, ks_spline **bs)
{
    (void)codes; // the end codes are met through the held end points
    if (n < 1 || !counts || !pts || !bs || !std::isfinite(tol) || !std::isfinite(ang))
        return -1;
    for (int k = 0; k < n; ++k) {
        if (counts[k] < 2 || !pts[k] || !usable_spline(bs[k]))
            return -1;
        if (degree != 0 && bs[k]->m != degree)
            return -1;
        if (k > 0 && !same_knots(bs[0], bs[k]))
            return -1;
        for (int i = 0; i < counts[k]; ++i) {
            if (!finite3(pts[k][i]))
                return -1;
            if (nmls && nmls[k] && nmls[k][i] && !finite3(nmls[k][i]))
                return -1;
        }
    }

    ks_fit::AllocationWatch watch;
    BsFitWork w;
    w.n = n;
    w.lens = static_cast<long *>(ks_al_mem(static_cast<size_t>(n) * sizeof(long)));
    if (!w.lens)
        return -1;
    w.params = static_cast<double **>(ks_al_mem(static_cast<size_t>(n) * sizeof(double *)));
    if (!w.params)
        return -1;
    for (int k = 0; k < n; ++k) {
        w.params[k] = nullptr;
        w.lens[k] = counts[k];
    }
    bool any_normal = false;
    for (int k = 0; k < n; ++k) {
        w.params[k] = new_doubles(counts[k]);
        if (!w.params[k])
            return -1;
        chord_params(counts[k], pts[k], w.params[k]);
        if (nmls && nmls[k])
            for (int i = 0; i < counts[k]; ++i)
                any_normal = any_normal || nmls[k][i] != nullptr;
    }

    bool dist_met = false;
    for (;;) {
        // a. The knot values of this pass.
        const int K = bs[0]->n;
        if (K > w.cap) {
            free_doubles(&w.err, w.cap);
            free_doubles(&w.knots, w.cap + 1);
            free_ints(&w.order, w.cap);
            w.cap = K; // the sizes the work arrays are freed with
            w.err = new_doubles(K);
            w.knots = new_doubles(static_cast<long>(K) + 1);
            w.order = new_ints(K);
            if (!w.err || !w.knots || !w.order)
                return -1;
        }
        {
            const ks_cnode *nd = bs[0]->node0;
            for (int s = 0; s <= K; ++s, nd = nd->next)
                w.knots[s] = *nd->t;
        }
        for (int s = 0; s < K; ++s)
            w.err[s] = 0.0;

        // b. One solve per spline.
        bool last_pass = false;
        for (int k = 0; k < n; ++k)
            if (!solve_one(bs[k], counts[k], pts[k], nmls ? nmls[k] : nullptr, w.params[k]))
                last_pass = true;
        if (watch.refused())
            return -1;
        if (last_pass) // c.
            break;

        // d. Distance test.
        bool refine = false;
        if (!dist_met) {
            double E2 = 0.0;
            for (int k = 0; k < n; ++k)
                for (int i = 0; i < counts[k]; ++i) {
                    const double t = w.params[k][i];
                    double P[3];
                    if (ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs[k]), P) < 0)
                        return -1;
                    const double *Q = pts[k][i];
                    const double d2 = (P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) +
                                      (P[2] - Q[2]) * (P[2] - Q[2]);
                    w.err[span_of(w.knots, K, t)] += d2;
                    if (d2 > E2)
                        E2 = d2;
                }
            if (E2 < tol * tol)
                dist_met = true;
            else
                refine = true;
        }

        // e. Angle test.
        if (!refine) {
            if (!any_normal)
                return 0;
            double A2 = 0.0;
            for (int k = 0; k < n; ++k) {
                if (!nmls[k])
                    continue;
                for (int i = 0; i < counts[k]; ++i) {
                    const double *N = nmls[k][i];
                    if (!N)
                        continue;
                    const double t = w.params[k][i];
                    const int s = span_of(w.knots, K, t);
                    // On an inner knot the span below gives the derivative.
                    const int side = (t == w.knots[s + 1] && s + 1 < K) ? -1 : 1;
                    double P[3], V[3];
                    double *out[2] = {P, V};
                    if (ks_eval1_n(t, reinterpret_cast<ks_ob *>(bs[k]), side, 1, out) < 0)
                        return -1;
                    const double nv = N[0] * V[0] + N[1] * V[1] + N[2] * V[2];
                    const double vv = V[0] * V[0] + V[1] * V[1] + V[2] * V[2];
                    w.err[s] += nv * nv;
                    if (vv > 0.0 && nv * nv / vv > A2)
                        A2 = nv * nv / vv;
                }
            }
            if (A2 < ang * ang)
                return 0;
        }

        // f. Refinement at the worst spans.
        ks_heap_sort_dk(w.err, w.order, K);
        const double threshold = 0.8 * w.err[w.order[K - 1]];
        int count = 0;
        for (int r = K - 1; r >= 0 && w.err[w.order[r]] > threshold; --r)
            ++count;
        const long room = static_cast<long>(max_spans) - K;
        const long k_add = count < room ? count : room;
        if (k_add <= 0)
            break;
        int added = 0;
        for (long r = 0; r < k_add; ++r) {
            const int s = w.order[K - 1 - r];
            const double mid = 0.5 * (w.knots[s] + w.knots[s + 1]);
            int got = -1;
            for (int k = 0; k < n; ++k) {
                const int g = ks_bs_add_kn(mid, 1, bs[k]);
                if (watch.refused())
                    return -1;
                if (got >= 0 && g != got)
                    return -1; // the pair no longer shares its knots
                got = g;
            }
            added += got;
        }
        if (added == 0)
            break; // no span could be split: the next pass would repeat this one
    }
    return dist_met ? 1 : 2;
}

namespace {

// The merged data of the two sides of one pair.
struct MergedPair {
    int n[2] = {0, 0};
    double **pts[2] = {nullptr, nullptr};
    double **nmls[2] = {nullptr, nullptr};
    int *codes[2] = {nullptr, nullptr};

    ~MergedPair()
    {
        for (int k = 0; k < 2; ++k)
            if (pts[k] || nmls[k] || codes[k])
                ks_srf_set_side_merge_free(n[k], &pts[k], &nmls[k], &codes[k]);
    }
};

// Sides of the pairs: A first, B second; the corner normals at the first
// and last sample of each side.
constexpr int kPairSides[2][2] = {{0, 2}, {3, 1}};
constexpr int kEndCorners[4][2] = {{0, 1}, {1, 2}, {3, 2}, {0, 3}};

// Merges both sides of pair p, sets the end codes to 1 and pins the end
// normals to the corners.  0 or 1 (merge failed).
int merge_pair(int p, int *n_segs, double cnmls[4][3], int **cnt, double ****pts, double ****nmls,
               MergedPair &m)
{
    for (int k = 0; k < 2; ++k) {
        const int side = kPairSides[p][k];
        if (ks_srf_set_side_merge(n_segs[side], cnt[side], pts[side], nmls ? nmls[side] : nullptr, &m.n[k],
                                  &m.pts[k], &m.nmls[k], &m.codes[k]) != 0)
            return 1;
        if (m.n[k] < 2 || !m.nmls[k] || !m.codes[k])
            return 1;
        m.codes[k][0] = 1;
        m.codes[k][m.n[k] - 1] = 1;
        m.nmls[k][0] = cnmls[kEndCorners[side][0]];
        m.nmls[k][m.n[k] - 1] = cnmls[kEndCorners[side][1]];
    }
    return 0;
}

bool usable_side_data(int *n_segs, double cnmls[4][3], int **cnt, double ****pts, ks_spline **bs)
{
    if (!n_segs || !cnmls || !cnt || !pts || !bs)
        return false;
    for (int i = 0; i < 4; ++i)
        if (n_segs[i] < 1 || !cnt[i] || !pts[i] || !usable_spline(bs[i]))
            return false;
    return true;
}

} // namespace

int ks_srf_set_bnd_fit(int *n_segs, double tol, double ang, double cnmls[4][3], int **cnt, double ****pts,
                       double ****nmls, int max_u_spans, int max_v_spans, ks_spline **bs)
{
    if (!usable_side_data(n_segs, cnmls, cnt, pts, bs))
        return 1;
    const int limits[2] = {max_u_spans, max_v_spans};
    for (int p = 0; p < 2; ++p) {
        MergedPair m;
        if (merge_pair(p, n_segs, cnmls, cnt, pts, nmls, m) != 0)
            return 1;
        ks_spline *pair[2] = {bs[kPairSides[p][0]], bs[kPairSides[p][1]]};
        // Whether the pair converged is not looked at; only a fit that
        // could not run at all is.
        if (ks_srf_set_bs_fit(2, m.n, m.pts, m.nmls, m.codes, tol, ang, limits[p], 0, pair) < 0)
            return 2;
    }
    return 0;
}

int ks_srf_set_bnd_fit_refit(int *n_segs, double tol, double cnmls[4][3], int **cnt, double ****pts,
                             double ****nmls, ks_spline **bs)
{
    if (!usable_side_data(n_segs, cnmls, cnt, pts, bs))
        return 1;
    // The compatible fit carries on past some refusals; a fit made so is
    // not trusted.
    ks_fit::AllocationWatch watch;
    for (int p = 0; p < 2; ++p) {
        MergedPair m;
        if (merge_pair(p, n_segs, cnmls, cnt, pts, nmls, m) != 0)
            return 1;
        ks_spline *pair[2] = {bs[kPairSides[p][0]], bs[kPairSides[p][1]]};
        if (ks_bs_cmp_lsq_fit_psets_dirs_nmls(2, m.n, m.pts, nullptr, m.nmls, m.codes, tol, 0.1, 0.1, pair) != 0 ||
            watch.refused())
            return 2;
    }
    return 0;
}
