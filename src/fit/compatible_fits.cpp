#include "fit/compatible_fits.h"

#include <climits>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "curve/editing/curve_merge.h"
#include "curve/records/spline_records.h"
#include "curve/forms/spline_compat.h"
#include "curve/forms/spline_reparam.h"
#include "eval/arc_length.h"
#include "eval/knot_insertion.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/span_sampling_internal.h"
#include "least_squares/point_direction_fit.h"
#include "object/model/finite_internal.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_predicates.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_record.h"
#include "object/topology/tedge_accessors.h"
#include "object/topology/tedge_queries.h"
#include "object/topology/topology_records.h"

namespace {

// Fit settings shared by the spline and edge fits: no directions or normals
// are given at the soft points, so the angle settings do not act.
constexpr double kAngleTol = 0.1;
constexpr double kNormalTol = 0.1;
constexpr double kSmooth = 0.001;

// A tolerance that would ask for more than the fit can give.
double usable_tol(double tol) { return tol < KS_tol_dist ? 1000.0 * KS_tol_dist : tol; }

// Samples per unit of arc length for a tolerance.
double density(double tol) { return tol > 1.0 ? 5.0 : 0.5 / std::sqrt(tol); }

bool is_periodic(ks_spline *bs) { return ks_get_form_bs(bs) == 2; }

// Empty when the span starting at nd has no length.
bool empty_span(const ks_cnode *nd) { return nd->t == nd->next->t || *nd->t == *nd->next->t; }

// Samples in the non-empty span of bs starting at nd: its arc length times
// dens, clamped to [a, 10a] (a = 6 below degree 3, else twice the degree).
long span_samples(ks_spline *bs, ks_cnode *nd, double dens) { return ks_fit::span_samples(bs, nd, dens, 10); }

// Calls f(bs, a, b, k) for every non-empty span [a, b] of the nbs splines of
// the ring from first, k being its sample count.
template <class F> bool each_span(ks_spline *first, int nbs, double dens, F f)
{
    ks_spline *bs = first;
    for (int j = 0; j < nbs && bs; ++j, bs = bs->next) {
        if (!bs->node0 || !bs->noden)
            return false;
        for (ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next) {
            if (!nd->next || !nd->t || !nd->next->t)
                return false;
            if (empty_span(nd))
                continue;
            if (!f(bs, *nd->t, *nd->next->t, span_samples(bs, nd, dens)))
                return false;
        }
    }
    return true;
}

// One block of memory from the hooks, given back when the holder goes.
struct Block {
    void *p = nullptr;
    size_t bytes = 0;
    Block() = default;
    Block(const Block &) = delete;
    Block &operator=(const Block &) = delete;
    ~Block() { release(); }
    bool get(size_t b)
    {
        release();
        p = ks_al_mem(b);
        if (!p)
            return false;
        bytes = b;
        std::memset(p, 0, b);
        return true;
    }
    void release()
    {
        if (p)
            ks_dal_mem(&p, bytes);
        p = nullptr;
        bytes = 0;
    }
};

// The data one spline is fitted to, in the argument order of
// ks_bs_fit_lsq_pts_dirs_nmls.  The arrays live in mem (or are the caller's).
struct Target {
    Block mem;
    int n = 0;
    double **P = nullptr, **D = nullptr, **N = nullptr;
    double *t = nullptr;
    int nh = 0;
    double **Ph = nullptr, **Dh = nullptr, **Nh = nullptr;
    double *th = nullptr;
    double L = 0.0; // chord length of the samples
    bool periodic = false; // the result spline is periodic
};

// Carves the sample arrays of a target out of one block: np point pointers
// over np points of dim doubles, np parameters, and the hard data of nh
// entries (points and directions of dim doubles, parameters).
bool carve(Target &tg, long long np, int dim, int nh, bool hard_points)
{
    if (np < 1 || np > INT_MAX / 4 || dim < 1)
        return false;
    const size_t ptrs = static_cast<size_t>(np) + 3 * static_cast<size_t>(nh);
    const size_t dbls = static_cast<size_t>(np) * (static_cast<size_t>(dim) + 1) +
                        (hard_points ? 2 * static_cast<size_t>(nh) * static_cast<size_t>(dim) : 0) +
                        static_cast<size_t>(nh);
    if (!tg.mem.get(ptrs * sizeof(double *) + dbls * sizeof(double)))
        return false;
    auto **pp = static_cast<double **>(tg.mem.p);
    auto *dd = reinterpret_cast<double *>(pp + ptrs);
    tg.n = static_cast<int>(np);
    tg.P = pp;
    tg.Ph = pp + np;
    tg.Dh = tg.Ph + nh;
    tg.Nh = tg.Dh + nh;
    for (long long i = 0; i < np; ++i)
        tg.P[i] = dd + i * dim;
    dd += np * dim;
    tg.t = dd;
    dd += np;
    if (hard_points) {
        for (int c = 0; c < nh; ++c) {
            tg.Ph[c] = dd + (2 * c) * dim;
            tg.Dh[c] = dd + (2 * c + 1) * dim;
        }
        dd += 2 * nh * dim;
    }
    tg.th = dd;
    tg.nh = nh;
    return true;
}

double dist(const double *a, const double *b, int dim)
{
    double s = 0.0;
    for (int i = 0; i < dim; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Chord-length parameters of the target's points over dim coordinates,
// normalised to [0, 1]; the length goes to tg.L.
void chord_parameters(Target &tg, double **P, int dim)
{
    double s = 0.0;
    tg.t[0] = 0.0;
    for (int i = 1; i < tg.n; ++i) {
        s += dist(P[i], P[i - 1], dim);
        tg.t[i] = s;
    }
    tg.L = s > KS_tol_dist ? s : KS_tol_dist;
    for (int i = 1; i < tg.n; ++i)
        tg.t[i] /= tg.L;
    tg.t[tg.n - 1] = 1.0;
}

// Samples the ring of nbs splines from first: its start, then k points per
// non-empty span up to its end, point(u, X) giving each point in dim
// doubles; sample parameters are the target's own (chord length can
// replace them).  The hard start (and end) condition is the point and unit
// tangent of ob at its start (end) knot.
template <class PointAt>
bool sample_target(Target &tg, ks_ob *ob, ks_spline *first, int nbs, int dim, double dens, int nh,
                   PointAt point)
{
    long long np = 1;
    if (!each_span(first, nbs, dens, [&](ks_spline *, double, double, long k) {
            np += k;
            return np <= INT_MAX / 4;
        }))
        return false;
    if (!carve(tg, np, dim, 2, true))
        return false;
    double t0 = 0.0, t1 = 0.0;
    {
        ks_spline *last = first;
        for (int j = 1; j < nbs; ++j)
            last = last->next;
        t0 = *first->node0->t;
        t1 = *last->noden->t;
    }
    long long i = 0;
    if (!point(t0, tg.P[0]))
        return false;
    tg.t[0] = t0;
    ++i;
    if (!each_span(first, nbs, dens, [&](ks_spline *, double a, double b, long k) {
            for (long j = 1; j <= k; ++j) {
                const double u = j == k ? b : a + static_cast<double>(j) * (b - a) / static_cast<double>(k);
                if (!point(u, tg.P[i]))
                    return false;
                tg.t[i++] = u;
            }
            return true;
        }))
        return false;
    if (ks_eval1_0tk(t0, ob, 1, tg.Ph[0], tg.Dh[0], nullptr) < 0 ||
        ks_eval1_0tk(t1, ob, -1, tg.Ph[1], tg.Dh[1], nullptr) < 0)
        return false;
    for (int c = 0; c < 2; ++c) {
        if (!ks::all_finite(tg.Ph[c], dim) || !ks::all_finite(tg.Dh[c], dim))
            return false;
    }
    tg.Nh = nullptr;
    tg.nh = nh;
    tg.th[0] = t0;
    tg.th[1] = t1;
    return true;
}

void drop(ks_spline *&bs)
{
    ks_ob *ob = bs;
    if (ob)
        ks_delete(&ob);
    bs = nullptr;
}

// The splines being fitted: copies of the caller's start splines or new
// ones; the caller's see the results only on success.
struct WorkSplines {
    int n = 0;
    Block mem;
    ks_spline **w = nullptr;
    Target *tg = nullptr;
    WorkSplines() = default;
    WorkSplines(const WorkSplines &) = delete;
    WorkSplines &operator=(const WorkSplines &) = delete;
    bool make(int count)
    {
        if (!mem.get(static_cast<size_t>(count) * (sizeof(ks_spline *) + sizeof(Target))))
            return false;
        n = count;
        tg = static_cast<Target *>(mem.p);
        for (int k = 0; k < n; ++k)
            new (tg + k) Target();
        w = reinterpret_cast<ks_spline **>(tg + n);
        return true;
    }
    ~WorkSplines()
    {
        for (int k = 0; k < n; ++k) {
            drop(w[k]);
            tg[k].~Target();
        }
    }
    // Copies of the start splines.
    bool copy_of(ks_spline **start)
    {
        for (int k = 0; k < n; ++k) {
            w[k] = static_cast<ks_spline *>(ks_copy(start[k]));
            if (!w[k])
                return false;
        }
        return true;
    }
    // Work copies of the start splines on [0, 1], periodic where they are.
    bool start_from(ks_spline **start)
    {
        for (int k = 0; k < n; ++k)
            tg[k].periodic = is_periodic(start[k]);
        if (!copy_of(start))
            return false;
        for (int k = 0; k < n; ++k)
            ks_bs_chv_ln01(w[k]);
        return true;
    }
    // Hands the results over: into the start splines' records, or as new
    // splines.
    void deliver(ks_spline **out, bool starts)
    {
        for (int k = 0; k < n; ++k) {
            if (tg[k].periodic)
                ks_set_form_bs_value(w[k], 2);
            if (starts) {
                ks_bs_transfer(out[k], &w[k]);
            } else {
                out[k] = w[k];
                w[k] = nullptr;
            }
        }
    }
};

int fit_one(ks_spline *bs, Target &tg, double tol, double atol, double ctol)
{
    // Reparametrisation and knot insertion may leave the form to be worked
    // out again, which need not find a periodic one; the fit ties the
    // control points of a periodic spline only when told so.
    if (tg.periodic)
        ks_set_form_bs_value(bs, 2);
    return ks_bs_fit_lsq_pts_dirs_nmls(bs, tg.n, tg.P, tg.D, tg.N, tg.t, tg.nh, tg.Ph, tg.Dh, tg.Nh,
                                       tg.th, tol, atol, ctol, kSmooth);
}

// Sets the knots beyond both ends of a periodic spline to the periodic
// continuation of its domain knots (an insertion that did not take the
// spline for periodic leaves them behind).  Knots shared with an end knot
// stay.
void continue_periodically(ks_spline *bs)
{
    const int n = bs->n;
    if (n < bs->m - 1)
        return;
    const double P = *bs->noden->t - *bs->node0->t;
    // Node i places after node0 (before it for negative i).
    auto at = [&](int i) {
        ks_cnode *nd = bs->node0;
        for (; i > 0 && nd; --i)
            nd = nd->next;
        for (; i < 0 && nd; ++i)
            nd = nd->prev;
        return nd;
    };
    for (int j = 1; j < bs->m; ++j) {
        ks_cnode *before = at(-j), *after = at(n + j);
        ks_cnode *src_b = at(n - j), *src_a = at(j);
        if (before && src_b && before->t != bs->node0->t)
            *before->t = *src_b->t - P;
        if (after && src_a && after->t != bs->noden->t)
            *after->t = *src_a->t + P;
    }
    ks_sub_str_clr(&bs->sub);
}

// Inserts into the periodic spline dst every distinct domain knot of src
// that it lacks (within KS_tol_knot), one by one, so that its knots beyond
// the seam stay periodic.
bool add_missing_knots(ks_spline *dst, ks_spline *src)
{
    for (ks_cnode *nd = src->node0->next; nd && nd != src->noden; nd = nd->next) {
        if (nd->t == nd->prev->t)
            continue;
        const double t = *nd->t;
        bool present = false;
        for (ks_cnode *q = dst->node0; q; q = q->next) {
            if (std::fabs(*q->t - t) <= KS_tol_knot) {
                present = true;
                break;
            }
            if (q == dst->noden)
                break;
        }
        if (!present && ks_bs_add_knot(t, 1, dst, KS_tol_knot) < 1)
            return false;
    }
    continue_periodically(dst);
    return true;
}

// Gives every spline but k the knots that the fit of k added.
bool spread_knots(WorkSplines &ws, int k)
{
    for (int l = 0; l < ws.n; ++l) {
        if (l == k)
            continue;
        // The general refinement knows nothing of the seam of a periodic
        // spline: its outer knots would stay behind.
        if (ws.tg[l].periodic ? !add_missing_knots(ws.w[l], ws.w[k])
                                 : ks_bs_kn_refine_eps(ws.w[l], ws.w[k], KS_tol_knot) != 0)
            return false;
    }
    for (int l = 0; l < ws.n; ++l) {
        if (ws.w[l]->n != ws.w[k]->n)
            return false;
    }
    return true;
}

// The two passes.  loose: a change of the knots in the second pass is
// spread like one of the first, and the pass stops at the second such
// change; otherwise it fails the run.  0, or first_fail / second_fail.
int two_passes(WorkSplines &ws, double tol, double atol, double ctol, bool loose, int first_fail,
               int second_fail)
{
    int R = ws.w[0]->n;
    int last = -1;
    for (int k = 0; k < ws.n; ++k) {
        if (fit_one(ws.w[k], ws.tg[k], tol, atol, ctol) != 0)
            return first_fail;
        if (ws.w[k]->n != R) {
            if (!spread_knots(ws, k))
                return first_fail;
            R = ws.w[k]->n;
            last = k;
        }
    }
    int changes = 0;
    for (int k = 0; k < last; ++k) {
        if (fit_one(ws.w[k], ws.tg[k], tol, atol, ctol) != 0)
            return second_fail;
        if (ws.w[k]->n != R) {
            if (!loose || !spread_knots(ws, k))
                return second_fail;
            R = ws.w[k]->n;
            if (++changes == 2)
                break;
        }
    }
    return 0;
}

// A one-span Bezier of degree m in dim coordinates on [0, 1], control
// points zero.
ks_spline *new_bezier(int m, int dim)
{
    ks_spline *bs = ks_Bez_get(m, 0, 0, dim);
    if (!bs)
        return nullptr;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (nd->Pw)
            std::memset(nd->Pw, 0, sizeof(double) * static_cast<size_t>(dim));
    }
    return bs;
}

// A periodic spline of degree m in dim coordinates with K = max(m + 1, 4)
// uniform spans on [0, 1], control points zero.
ks_spline *new_periodic(int m, int dim)
{
    const int K = m + 1 > 4 ? m + 1 : 4;
    ks_spline *bs = ks_bld_bs_kn(dim, nullptr, nullptr, 0, m, K, 0, 2, 1);
    if (!bs)
        return nullptr;
    for (ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (nd->Pw)
            std::memset(nd->Pw, 0, sizeof(double) * static_cast<size_t>(dim));
    }
    ks_bs_chv_ln01(bs);
    return bs;
}

// Start splines given in out[0 .. n-1]: all present and compatible with the
// first.
bool starts_compatible(int n, ks_spline **out)
{
    for (int k = 0; k < n; ++k) {
        if (!out[k] || (k > 0 && (out[k]->dim != out[0]->dim || !ks_q_bs2_compat(out[0], out[k]))))
            return false;
    }
    return true;
}

// Maps every result onto [0, S / c], S the sum of the chord lengths.
void mean_chord_domain(WorkSplines &ws, int c)
{
    double S = 0.0;
    for (int k = 0; k < ws.n; ++k)
        S += ws.tg[k].L;
    for (int k = 0; k < ws.n; ++k)
        ks_bs_chv_ln(ws.w[k], 0.0, S / c);
}

// The two fitting passes over the work splines, the results mapped onto the
// mean chord length and handed over: 0, the passes' failure code, or 3 when
// an allocation was refused on the way.
int fit_on_mean_chord(WorkSplines &ws, double tol, double atol, double ctol, bool loose,
                      const ks_fit::AllocationWatch &watch, ks_spline **out, bool starts)
{
    const int rc = two_passes(ws, tol, atol, ctol, loose, 3, 4);
    if (rc != 0)
        return rc;
    mean_chord_domain(ws, ws.n);
    if (watch.refused())
        return 3;
    ws.deliver(out, starts);
    return 0;
}

bool finite_spline(const ks_spline *bs)
{
    if (!bs || !bs->node0 || !bs->noden || bs->n < 1 || bs->m < 1 || bs->dim < 1)
        return false;
    const int dimh = KS_BS_DIMH(bs);
    for (const ks_cnode *nd = bs->node0; nd; nd = nd->next) {
        if (!nd->t || !std::isfinite(*nd->t) || (nd->Pw && !ks::all_finite(nd->Pw, dimh)))
            return false;
    }
    return true;
}

// The edge's face, when the edge lies in a loop of one.
ks_face *face_of(const ks_tedge *te)
{
    return te && te->owner ? te->owner->owner : nullptr;
}

} // namespace

extern "C" int ks_bs_cmp_lsq_fit_bs(int n, ks_spline **in, double tol, int degree, ks_spline **out)
{
    if (n < 1 || degree < 1 || !in || !out || !std::isfinite(tol))
        return 1;
    for (int i = 0; i < n; ++i) {
        if (!in[i] || in[i]->dim != in[0]->dim || !finite_spline(in[i]))
            return 1;
    }
    const bool starts = out[0] != nullptr;
    if (starts && !starts_compatible(n, out))
        return 2;
    tol = usable_tol(tol);
    const double dens = density(tol);
    const int dim = in[0]->dim;
    ks_fit::AllocationWatch watch;
    WorkSplines ws;
    if (!ws.make(n))
        return 3;
    if (starts) {
        if (!ws.start_from(out))
            return 3;
    } else {
        bool all_periodic = true;
        for (int k = 0; k < n; ++k)
            all_periodic = all_periodic && is_periodic(in[k]);
        for (int k = 0; k < n; ++k) {
            ws.w[k] = all_periodic ? new_periodic(degree, dim) : new_bezier(degree, dim);
            if (!ws.w[k])
                return 3;
            ws.tg[k].periodic = all_periodic;
        }
    }
    for (int k = 0; k < n; ++k) {
        ks_spline *src = in[k];
        const int nh = ws.tg[k].periodic ? 1 : 2;
        if (!sample_target(ws.tg[k], src, src, 1, dim, dens, nh,
                           [&](double u, double *X) { return ks_eval1_0(u, src, X) >= 0 && ks::all_finite(X, dim); }))
            return 3;
        chord_parameters(ws.tg[k], ws.tg[k].P, dim);
        ws.tg[k].th[0] = 0.0;
        ws.tg[k].th[1] = 1.0;
    }
    return fit_on_mean_chord(ws, tol, kAngleTol, kNormalTol, true, watch, out, starts);
}

extern "C" int ks_bs_pair_cmp_lsq_fit_te(ks_tedge **tes, double tol, int degree, ks_spline **out)
{
    if (degree < 1 || !tes || !tes[0] || !out || !std::isfinite(tol))
        return 1;
    const int n = tes[1] ? 2 : 1;
    ks_curve *edge[2] = {nullptr, nullptr};
    ks_curve *pedge[2] = {nullptr, nullptr};
    ks_face *face[2] = {nullptr, nullptr};
    for (int j = 0; j < n; ++j) {
        edge[j] = ks_edge_of_te(tes[j]);
        pedge[j] = ks_pedge_of_te(tes[j]);
        face[j] = face_of(tes[j]);
        if (!edge[j] || !pedge[j] || !face[j] || !face[j]->srf || edge[j]->dim != 3 ||
            pedge[j]->dim != 2 || face[j]->srf->dim != 3 || !edge[j]->bs0)
            return 1;
    }
    const bool starts = out[0] != nullptr;
    if (starts && !starts_compatible(n, out))
        return 2;
    tol = usable_tol(tol);
    const double dens = density(tol);
    ks_fit::AllocationWatch watch;
    WorkSplines ws;
    if (!ws.make(n))
        return 3;
    if (starts) {
        if (!ws.start_from(out))
            return 3;
    } else {
        for (int k = 0; k < n; ++k) {
            ws.w[k] = new_bezier(degree, 3);
            if (!ws.w[k])
                return 3;
        }
    }
    for (int j = 0; j < n; ++j) {
        auto *copy = static_cast<ks_curve *>(ks_copy(edge[j]));
        if (!copy || !copy->bs0) {
            ks_db_crv(&copy);
            return 3;
        }
        const bool same = tes[j]->revedge == face[j]->flipnorm;
        const int r = (j == 0 ? same : !same) ? 1 : 0;
        if (r)
            ks_crv_rev_dir(copy);
        const double sign = tes[j]->revedge == r ? 1.0 : -1.0;
        ks_curve *pe = pedge[j];
        ks_surface *srf = face[j]->srf;
        const bool ok = sample_target(ws.tg[j], copy, copy->bs0, copy->nbs, 3, dens, 2, [&](double u, double *X) {
            double uv[2];
            return ks_eval1_0(sign * u, pe, uv) >= 0 && ks::all_finite(uv, 2) &&
                   ks_eval2_0(uv[0], uv[1], srf, X) >= 0 && ks::all_finite(X, 3);
        });
        ks_db_crv(&copy);
        if (!ok)
            return 3;
        chord_parameters(ws.tg[j], ws.tg[j].P, 3);
        ws.tg[j].th[0] = 0.0;
        ws.tg[j].th[1] = 1.0;
    }
    return fit_on_mean_chord(ws, tol, kAngleTol, kNormalTol, false, watch, out, starts);
}

extern "C" int ks_bs_cmp_lsq_fit_cmp_bs(int n, ks_spline **bs, double tol, ks_spline **out)
{
    if (n < 1 || !bs || !out || !std::isfinite(tol))
        return 1;
    for (int k = 0; k < n; ++k) {
        if (!bs[k] || !out[k])
            return 2;
    }
    // The samples are stored as 3-D points.
    for (int k = 0; k < n; ++k) {
        if (bs[k]->dim != 3 || out[k]->dim != 3 || !finite_spline(bs[k]) || !finite_spline(out[k]))
            return 1;
    }
    for (int k = 1; k < n; ++k) {
        if (!ks_q_bs2_compat(bs[0], bs[k]) || !ks_q_bs2_compat(out[0], out[k]))
            return 2;
    }
    if (std::fabs(*bs[0]->node0->t - *out[0]->node0->t) > KS_tol_knot ||
        std::fabs(*bs[0]->noden->t - *out[0]->noden->t) > KS_tol_knot)
        return 3;
    tol = usable_tol(tol);
    const double dens = density(tol);
    ks_fit::AllocationWatch watch;
    WorkSplines ws;
    if (!ws.make(n))
        return 4;
    for (int k = 0; k < n; ++k)
        ws.tg[k].periodic = is_periodic(out[k]);
    if (!ws.copy_of(out))
        return 4;
    const double start = *bs[0]->node0->t;
    for (int k = 0; k < n; ++k) {
        ks_spline *src = bs[k];
        const int nh = ws.tg[k].periodic ? 1 : 2;
        if (!sample_target(ws.tg[k], src, src, 1, 3, dens, nh,
                           [&](double u, double *X) { return ks_eval1_0(u, src, X) >= 0 && ks::all_finite(X, 3); }))
            return 4;
        ws.tg[k].th[0] = start;
    }
    const int rc = two_passes(ws, tol, kAngleTol, kNormalTol, false, 4, 5);
    if (rc != 0)
        return rc;
    if (watch.refused())
        return 4;
    ws.deliver(out, true);
    return 0;
}

namespace {

// Common checks and preparation of the point-set fits: copies of out[] on
// [0, 1] and chord-length parameters.  0, or the failure code.
int prepare_psets(WorkSplines &ws, int n, int *npts, double ***P, ks_spline **out)
{
    if (n < 1 || !npts || !P || !out)
        return 1;
    for (int k = 0; k < n; ++k) {
        if (!out[k] || !P[k] || npts[k] < 2)
            return 1;
    }
    const int dim = out[0]->dim;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < npts[k]; ++i) {
            if (!P[k][i] || !ks::all_finite(P[k][i], dim))
                return 1;
        }
    }
    for (int k = 1; k < n; ++k) {
        if (out[k]->dim != dim || !ks_q_bs2_compat(out[0], out[k]))
            return 2;
    }
    if (!ws.make(n))
        return 3;
    for (int k = 0; k < n; ++k)
        ws.tg[k].periodic = is_periodic(out[k]);
    if (!ws.copy_of(out))
        return 3;
    for (int k = 0; k < n; ++k)
        ks_bs_chv_ln01(ws.w[k]);
    return 0;
}

// Parameters of set k by chord length, into a block of npts doubles plus
// the hard data of nh entries (pointers only: they point to the caller's
// vectors).
bool carve_set(Target &tg, int np, double **P, int dim, int nh)
{
    if (!carve(tg, np, dim, nh, false))
        return false;
    // The points are the caller's: the carved point slots stay unused.
    tg.P = P;
    chord_parameters(tg, P, dim);
    return true;
}

} // namespace

extern "C" int ks_bs_cmp_lsq_fit_psets(int n, int *npts, double ***P, int **type, double ***vec,
                                       double tol, ks_spline **out)
{
    if (!std::isfinite(tol))
        return 1;
    ks_fit::AllocationWatch watch;
    WorkSplines ws;
    int rc = prepare_psets(ws, n, npts, P, out);
    if (rc != 0)
        return rc;
    const int dim = out[0]->dim;
    const int nh = ws.tg[0].periodic ? 1 : 2;
    for (int k = 0; k < n; ++k) {
        const int *ty = type ? type[k] : nullptr;
        for (int c = 0; c < 2 && ty; ++c) {
            if ((ty[c] == 1 || ty[c] == 2) &&
                (!vec || !vec[k] || !vec[k][c] || !ks::all_finite(vec[k][c], dim)))
                return 1;
        }
        Target &tg = ws.tg[k];
        if (!carve_set(tg, npts[k], P[k], dim, 2))
            return 3;
        tg.nh = nh;
        tg.Ph[0] = P[k][0];
        tg.Ph[1] = P[k][npts[k] - 1];
        tg.th[0] = 0.0;
        tg.th[1] = 1.0;
        for (int c = 0; c < 2; ++c) {
            tg.Dh[c] = ty && ty[c] == 1 ? vec[k][c] : nullptr;
            tg.Nh[c] = ty && ty[c] == 2 ? vec[k][c] : nullptr;
        }
    }
    return fit_on_mean_chord(ws, tol, kAngleTol, kNormalTol, false, watch, out, true);
}

extern "C" int ks_bs_cmp_lsq_fit_psets_dirs_nmls(int n, int *npts, double ***P, double ***D, double ***N,
                                                 int **flags, double tol, double atol, double ctol,
                                                 ks_spline **out)
{
    if (!std::isfinite(tol) || !std::isfinite(atol) || !std::isfinite(ctol))
        return 1;
    ks_fit::AllocationWatch watch;
    WorkSplines ws;
    int rc = prepare_psets(ws, n, npts, P, out);
    if (rc != 0)
        return rc;
    for (int k = 0; k < n; ++k) {
        if ((D && !D[k]) || (N && !N[k]))
            return 1;
    }
    tol = usable_tol(tol);
    if (atol < KS_tol_dist)
        atol = 0.01745;
    if (ctol < KS_tol_dist)
        ctol = 0.01745;
    const int dim = out[0]->dim;
    for (int k = 0; k < n; ++k) {
        const int *fl = flags ? flags[k] : nullptr;
        int nh = 0;
        for (int i = 0; fl && i < npts[k]; ++i)
            nh += fl[i] != 0;
        Target &tg = ws.tg[k];
        if (!carve_set(tg, npts[k], P[k], dim, nh))
            return 3;
        tg.D = D ? D[k] : nullptr;
        tg.N = N ? N[k] : nullptr;
        int h = 0;
        for (int i = 0; fl && i < npts[k]; ++i) {
            if (!fl[i])
                continue;
            tg.Ph[h] = P[k][i];
            tg.Dh[h] = D ? D[k][i] : nullptr;
            tg.Nh[h] = N ? N[k][i] : nullptr;
            tg.th[h] = tg.t[i];
            ++h;
        }
        if (!D)
            tg.Dh = nullptr;
        if (!N)
            tg.Nh = nullptr;
        if (nh == 0) {
            tg.Ph = tg.Dh = tg.Nh = nullptr;
            tg.th = nullptr;
        }
    }
    return fit_on_mean_chord(ws, tol, atol, ctol, false, watch, out, true);
}
