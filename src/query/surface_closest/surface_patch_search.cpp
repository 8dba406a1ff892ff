// The branch and bound over the bispans of a surface and the patch solver
// it hands each bispan to: a grid of exact iso-curve closest points, a
// Newton foot iteration, and an alternating iso-curve iteration when Newton
// does not converge.
#include "query/surface_closest/surface_closest_point.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "curve/procedural/iso_curve.h"
#include "eval/surface_eval.h"
#include "eval/surface_normals.h"
#include "numerics/sorting.h"
#include "core/hooks.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/point/box.h"
#include "object/surface/surface_predicates.h"
#include "query/curve_closest/spline_closest_point.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/control_net/span_patch.h"
#include "surface/control_net/surface_box.h"
#include "surface/control_net/surface_copy.h"

namespace {

// Bispans whose work arrays stay on the stack.
constexpr int kStackSpans = 25;
// Largest point dimension the search bounds.
constexpr int kMaxDim = 4;

void set_err(int *err, int v)
{
    // Callers may pass a null err when they do not want the code.
    if (err)
        *err = v;
}

bool finite_n(const double *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

double dist2_n(const double *a, const double *b, int n)
{
    double s = 0.0;
    for (int i = 0; i < n; ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return s;
}

// The point of a one-patch power-form surface at (s, t) read over [0, 1]^2.
// A procedural patch is evaluated exactly at the matching parameters of its
// domain.
bool pow_point(ks_surface *pw, double s, double t, double *out)
{
    // The parameters in [0, 1] are mapped to the surface's own domain first, because the exact
    // evaluator takes domain parameters.
    if (ks_q_srf_prc(pw)) {
        const double st[2] = {s, t};
        double uv[2];
        ks_uv01_to_uv(st, pw, uv);
        return ks_eval_srf_0(uv[0], uv[1], pw, out) >= 0 && finite_n(out, pw->dim);
    }
    ks_spoint cell{nullptr, nullptr, nullptr, nullptr, out};
    // The output is filled with NaN before the evaluation, so coordinates that are left unwritten
    // are caught by the finite test below instead of passing for a point.
    for (int i = 0; i < pw->dim; ++i)
        out[i] = NAN;
    ks_eval_bipow(s, t, 0, 0, pw, &cell);
    return finite_n(out, pw->dim);
}

// The nearest point of the iso-curve at_u ? u = x : v = x, into its
// parameter *y; *iso is reused from call to call (give it back with
// ks_Bez_ret).  -1 when the iso-curve cannot be had, 0 when it gives no
// point, 1 with *y.
int iso_nearest(ks_surface *pw, bool at_u, double x, const double *P, ks_spline **iso, double *y)
{
    ks_spline *c = at_u ? ks_bs_pow_u(x, pw, *iso) : ks_bs_pow_v(x, pw, *iso);
    if (!c)
        return -1;
    // A different spline coming back means the old one was not reused. The old one is given back
    // before the pointer is replaced, so the caller holds one spline at a time and releases it
    // once at the end.
    if (c != *iso) {
        if (*iso)
            ks_Bez_ret(iso);
        *iso = c;
    }
    double t = 0.0;
    if (!ks_cls_pt_pow(c, P, &t) || !std::isfinite(t))
        return 0;
    *y = t < 0.0 ? 0.0 : (t > 1.0 ? 1.0 : t);
    // The parameter is clamped to [0, 1], so a foot found at 1.2 becomes 1.0. The caller must
    // evaluate the surface there itself, as no distance is returned.
    return 1;
}

bool pow_type(const ks_surface *s)
{
    return s->stype == KS_POWER || s->stype == KS_POWER01;
}

bool has_corners(const ks_surface *s)
{
    // Both corner nodes need their knots because the patch domain is read from them, the low ends
    // from node0 and the high ends from noden.
    return s->node0 && s->noden && s->node0->u && s->node0->v && s->noden->u && s->noden->v;
}

// Work arrays of the branch and bound: on the stack up to kStackSpans
// bispans, else one block from the allocation hook.
struct Work {
    int idx_s[kStackSpans];
    double bound_s[kStackSpans];
    ks_snode *node_s[kStackSpans];
    // These pointers refer to the object's own arrays until reserve() moves them into the block. A
    // copy of the struct would point into the original and would free the same block twice.
    int *idx = idx_s;
    double *bound = bound_s;
    ks_snode **node = node_s;
    void *block = nullptr;
    size_t bytes = 0;

    bool reserve(int n)
    {
        if (n <= kStackSpans)
            return true;
        // One entry of each array, summed in 64 bits. With 8-byte doubles and pointers and 4-byte
        // ints this is 20 bytes, so 26 bispans need 520.
        const uint64_t per = sizeof(double) + sizeof(ks_snode *) + sizeof(int);
        const uint64_t total = per * static_cast<uint64_t>(n);
        if (total > static_cast<uint64_t>(SIZE_MAX / 2))
            return false;
        bytes = static_cast<size_t>(total);
        block = ks_al_mem(bytes);
        if (!block)
            return false;
        // The arrays are laid out as doubles, then pointers, then ints, so that the strictest
        // alignment comes first and no padding is needed between them.
        char *p = static_cast<char *>(block);
        bound = reinterpret_cast<double *>(p);
        node = reinterpret_cast<ks_snode **>(p + sizeof(double) * static_cast<size_t>(n));
        idx = reinterpret_cast<int *>(p + (sizeof(double) + sizeof(ks_snode *)) *
                                              static_cast<size_t>(n));
        return true;
    }
    ~Work()
    {
        if (block)
            ks_dal_mem(&block, bytes);
    }
};

} // namespace

extern "C" {

// On entry *d2 above -1 is a squared distance to beat; any other number means no bound. With a
// bound the result is 1 even if no bispan beats it, and uv and *d2 then keep their entry values,
// so 1 alone does not show that uv was changed.
int ks_cls_srf(ks_surface *srf, ks_cls_srf_fn fn, void *data, const double *P, double uv[2],
               double *d2, int *err)
{
    set_err(err, 0);
    if (!srf || !fn || !P || !uv || !d2 || std::isnan(*d2) || srf->dim < 1 ||
        srf->dim > kMaxDim || !has_corners(srf) || !finite_n(P, srf->dim)) {
        set_err(err, 1);
        return 0;
    }
    const int dim = srf->dim;
    const double uv_in[2] = {uv[0], uv[1]}, d2_in = *d2;
    bool bounded = *d2 > -1.0;
    const int nu = ks_n_spu_in_srf(srf), nv = ks_n_spv_in_srf(srf);
    // The product is formed in 64 bits so that two large span counts cannot overflow before the
    // limit is tested.
    const int64_t n64 = static_cast<int64_t>(nu) * static_cast<int64_t>(nv);
    if (n64 <= 0)
        return bounded ? 1 : 0;
    if (n64 > INT_MAX / 2) {
        set_err(err, 1);
        return 0;
    }
    const int n = static_cast<int>(n64);
    Work w;
    if (!w.reserve(n)) {
        set_err(err, 1);
        return 0;
    }
    ks_surface *patch = ks_get_bi_Bez(srf->mu, srf->mv, srf->ratu, srf->ratv, dim);
    if (!patch) {
        set_err(err, 1);
        return 0;
    }

    // Bound every non-empty bispan by the box of its control points.
    double bmin[kMaxDim], bmax[kMaxDim];
    ks_mmbox box{bmin, bmax};
    int count = 0;
    ks_snode *cu = srf->node0;
    for (int i = 0; i < srf->nu && cu && cu->unext && count < n; ++i, cu = cu->unext) {
        // This compares the knot pointers, not the knot values: a span is empty when both nodes
        // refer to the same stored knot.
        if (cu->u == cu->unext->u)
            continue;
        ks_snode *cv = cu;
        for (int j = 0; j < srf->nv && cv && cv->vnext && count < n; ++j, cv = cv->vnext) {
            if (cv->v == cv->vnext->v)
                continue;
            // The box function works on the bispan at the surface's current node, so the node has
            // to be set before each call.
            srf->node = cv;
            double b = HUGE_VAL;
            if (ks_box_spsp(srf, &box)) {
                // The squared distance to the box is a lower bound for the bispan. A NaN is
                // replaced by HUGE_VAL so that the sort sees only ordered values and puts it last.
                b = ks_box_Vld2(&box, P, dim);
                if (std::isnan(b))
                    b = HUGE_VAL;
            }
            w.node[count] = cv;
            w.bound[count] = b;
            ++count;
        }
    }
    // The sort orders idx and the bounds are read through it, so bound and node stay paired by
    // their original index.
    ks_heap_sort_dk(w.bound, w.idx, count);

    ks_snode *win = nullptr;
    for (int k = 0; k < count; ++k) {
        const int at = w.idx[k];
        // Bounds come in ascending order, so the first one above the best distance ends the
        // search. With bounds 1, 4, 9 and a best of 3, only the first bispan is solved. An equal
        // bound is still tried.
        if (bounded && w.bound[at] > *d2)
            break;
        ks_snode *nd = w.node[at];
        srf->node = nd;
        int e = 0;
        ks_surface *bez = ks_srf_sp_to_Bez(srf, patch, &e);
        if (!bez || bez != patch) {
            if (bez && bez != patch)
                ks_ret_bi_Bez(&bez);
            // A bispan that cannot be converted is skipped and the search goes on, so a result of
            // 1 can come with a nonzero err.
            if (e)
                set_err(err, e);
            continue;
        }
        // A second test with the box of the extracted patch, made before the costly solver runs.
        // It skips only this bispan, since these bounds are not the sorted ones.
        if (bounded) {
            patch->node = patch->node0;
            if (ks_box_spsp(patch, &box) && ks_box_Vld2(&box, P, dim) > *d2)
                continue;
        }
        double st[2] = {0.0, 0.0}, dd = 0.0;
        const int answer = fn(patch, data, P, st, &dd);
        if (answer < 0) {
            // The callback failed (a refused allocation): no answer from
            // part of the bispans must not pass for the nearest point.
            uv[0] = uv_in[0];
            uv[1] = uv_in[1];
            *d2 = d2_in;
            ks_ret_bi_Bez(&patch);
            set_err(err, 1);
            return 0;
        }
        if (answer == 0 || std::isnan(dd) || !finite_n(st, 2))
            continue;
        // Without an entry bound the first usable answer is taken whatever its distance; after
        // that only a strictly nearer one replaces it.
        if (!bounded || dd < *d2) {
            // The solver answers in fractions of the bispan, which are mapped to its knots here:
            // on a span from 2 to 5, the fraction 0.5 gives 3.5.
            const double ua = *nd->u, ub = *nd->unext->u;
            const double va = *nd->v, vb = *nd->vnext->v;
            uv[0] = ua + (ub - ua) * st[0];
            uv[1] = va + (vb - va) * st[1];
            *d2 = dd;
            win = nd;
        }
        bounded = true;
    }
    ks_ret_bi_Bez(&patch);
    // The surface is left positioned on the bispan that holds the answer. With no winner the node
    // stays where the search last set it.
    if (win)
        srf->node = win;
    return bounded ? 1 : 0;
}

// Takes nu iso-curves at fixed u and nv at fixed v, finds the closest point on each, and keeps the
// nearest by squared distance. The outputs are written only on success.
int ks_dm_pows_pt_grd(ks_surface *pw, const double *P, int nu, int nv, double uv01[2],
                      double *dd)
{
    if (!pw || !P || !uv01 || !dd || nu < 1 || nv < 1 || pw->dim < 1 || pw->dim > 3 ||
        !has_corners(pw) || !finite_n(P, pw->dim))
        return 0;
    const int dim = pw->dim;
    bool found = false, failed = false;
    double best = 0.0, bs_uv[2] = {0.0, 0.0};
    double X[3];
    for (int dir = 0; dir < 2 && !failed; ++dir) {
        const bool at_u = dir == 0;
        const int m = at_u ? nu : nv;
        ks_spline *iso = nullptr;
        for (int i = 0; i < m; ++i) {
            // The ends are set exactly, and testing i == 0 first avoids dividing by zero when m is
            // 1. With m = 4 the values are 0, 1/3, 2/3 and 1.
            const double x = i == 0 ? 0.0 : (i == m - 1 ? 1.0 : double(i) / (m - 1));
            double y = 0.0;
            const int r = iso_nearest(pw, at_u, x, P, &iso, &y);
            // One iso-curve that cannot be had fails the whole grid, so a partial result is not
            // taken for the nearest.
            if (r < 0) {
                failed = true;
                break;
            }
            if (r == 0)
                continue;
            const double s = at_u ? x : y, t = at_u ? y : x;
            if (!pow_point(pw, s, t, X))
                continue;
            const double d = dist2_n(X, P, dim);
            if (!found || d < best) {
                found = true;
                best = d;
                bs_uv[0] = s;
                bs_uv[1] = t;
            }
        }
        if (iso)
            ks_Bez_ret(&iso);
    }
    if (failed || !found)
        return 0;
    uv01[0] = bs_uv[0];
    uv01[1] = bs_uv[1];
    *dd = best;
    return 1;
}

// Alternates between the closest point on the iso-curve at the current u, which gives a new v, and
// the one at that v, which gives a new u. For KS_POWER uv is in the surface's domain, for
// KS_POWER01 in [0, 1]. An unconverged run returns 0 but still writes uv and *dd.
int ks_dm_pows_pt_it(ks_surface *pw, const double *P, double tol, int count, double uv[2],
                     double *dd)
{
    if (!pw || !P || !uv || !dd || std::isnan(tol) || pw->dim < 1 || pw->dim > 3 ||
        !pow_type(pw) || !has_corners(pw) || !finite_n(P, pw->dim) || !finite_n(uv, 2))
        return 0;
    const int dim = pw->dim;
    const int type = pw->stype;
    double st[2] = {uv[0], uv[1]};
    if (type == KS_POWER) {
        // Worked on over [0, 1]; the type is given back below.
        ks_uv_to_uv01(st, pw, uv);
        pw->stype = KS_POWER01;
    }
    double S[3], Sp[3];
    bool ok = pow_point(pw, st[0], st[1], Sp);
    bool converged = false, failed = !ok;
    // Squared, to match the squared step it is compared with: a tol of 0.01 gives 0.000025.
    const double lim = (tol / 2.0) * (tol / 2.0);
    ks_spline *isou = nullptr, *isov = nullptr;
    int rounds = 0;
    while (!failed) {
        // Starting from the current value means an iso-curve that gives no point leaves that
        // parameter as it was.
        double y = st[1];
        int r = iso_nearest(pw, true, st[0], P, &isou, &y);
        if (r < 0) {
            failed = true;
            break;
        }
        st[1] = y;
        double x = st[0];
        r = iso_nearest(pw, false, st[1], P, &isov, &x);
        if (r < 0) {
            failed = true;
            break;
        }
        st[0] = x;
        ++rounds;
        if (!pow_point(pw, st[0], st[1], S)) {
            ok = false;
            break;
        }
        // Convergence is judged by how far the surface point moved in the round, not by its
        // distance to P.
        if (dist2_n(S, Sp, dim) <= lim) {
            converged = true;
            break;
        }
        for (int i = 0; i < dim; ++i)
            Sp[i] = S[i];
        // Tested at the end of a round, so one round runs even for a count of 0, though the result
        // is then 0.
        if (rounds >= count)
            break;
    }
    if (isou)
        ks_Bez_ret(&isou);
    if (isov)
        ks_Bez_ret(&isov);
    // The type is restored before the failure return, so that no path leaves the caller's surface
    // marked as KS_POWER01.
    if (type == KS_POWER)
        pw->stype = KS_POWER;
    if (failed)
        return 0;
    if (type == KS_POWER)
        ks_uv01_to_uv(st, pw, uv);
    else {
        uv[0] = st[0];
        uv[1] = st[1];
    }
    *dd = ok ? dist2_n(P, S, dim) : NAN;
    // *dd is NaN here when a point could not be evaluated, and on the earlier failure return it is
    // not written. The patch solver below presets it to NaN and so detects both cases.
    return converged && count > 0 ? 1 : 0;
}

// A callback for ks_cls_srf that uses no caller data. It returns 1 with fractions of the patch
// domain and a squared distance, or -1, which makes the whole search give up.
int ks_cls_pt_Bezs(ks_surface *patch, void *, const double *P, double uv01[2], double *dd)
{
    if (!patch || !P || !uv01 || !dd || patch->dim != 3 || !has_corners(patch) ||
        !finite_n(P, 3))
        return -1;
    ks_surface *pw = ks_get_bi_Bez(patch->mu, patch->mv, patch->ratu, patch->ratv, patch->dim);
    if (!pw)
        return -1;
    // The power form is made on a copy because the Newton step below still needs the patch in its
    // original form.
    if (ks_srf_copy(patch, pw) != pw) {
        ks_ret_bi_Bez(&pw);
        return -1;
    }
    ks_srf_Bez_to_pow(pw);
    // Marked as read over [0, 1], so the alternating iteration takes and returns st without a
    // domain conversion.
    pw->stype = KS_POWER01;

    const bool prc = ks_q_srf_prc(patch) != 0;
    double st[2], dgrid = 0.0;
    // The grid supplies both the start for Newton and the fallback answer. A patch with mu = 3 is
    // sampled at u = 0, 0.5 and 1.
    if (!ks_dm_pows_pt_grd(pw, P, prc ? 3 : patch->mu, prc ? 3 : patch->mv, st, &dgrid)) {
        ks_ret_bi_Bez(&pw);
        return -1;
    }
    const double grid_st[2] = {st[0], st[1]};

    // Newton on the patch itself from the grid's answer.
    const double ua = *patch->node0->u, ub = *patch->noden->u;
    const double va = *patch->node0->v, vb = *patch->noden->v;
    double u = ua + (ub - ua) * st[0], v = va + (vb - va) * st[1], F[3];
    const int conv = ks_cls_pt_srf_uv(patch, P, &u, &v, F, -KS_tol_dist);
    // Back to fractions of the domain, the form both the fallback iteration and the caller expect.
    // A domain of zero width gives 0 instead of a division by zero.
    st[0] = ub != ua ? (u - ua) / (ub - ua) : 0.0;
    st[1] = vb != va ? (v - va) / (vb - va) : 0.0;
    double d = HUGE_VAL;
    if (conv) {
        d = dist2_n(F, P, 3);
    } else {
        // *dd stays NaN only when the iteration failed (an iso-curve
        // refused or the patch not evaluable): then so does the solver.
        double dit = NAN;
        (void)ks_dm_pows_pt_it(pw, P, KS_tol_dist, 16, st, &dit);
        // The iteration's return value is ignored on purpose: an end that has not converged still
        // has a valid distance and can compete with the grid's point.
        if (std::isnan(dit)) {
            ks_ret_bi_Bez(&pw);
            return -1;
        }
        d = dit;
    }
    ks_ret_bi_Bez(&pw);
    // An iteration that ends farther than the grid's point (or gives none)
    // does not replace it.
    if (!(d <= dgrid) || !finite_n(st, 2)) {
        // The negated comparison also sends a NaN distance here. With a grid distance of 4 and an
        // iteration ending at 6, the grid's parameters and the 4 are returned.
        st[0] = grid_st[0];
        st[1] = grid_st[1];
        d = dgrid;
    }
    uv01[0] = st[0];
    uv01[1] = st[1];
    *dd = d;
    return 1;
}

} // extern "C"
