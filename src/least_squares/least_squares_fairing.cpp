// Fairing rows of the least-squares system: vanishing second derivatives at
// spread samples, vanishing differences of the control polygon, and
// staying near the present shape.
#include "least_squares/least_squares_fairing.h"

#include <cmath>

#include "numerics/hook_block_internal.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/sample_spreading.h"
#include "numerics/vector.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/class_registry.h"

namespace {

// Submission code that ends a loop at once. Rows already submitted stay in the system, and other
// non-zero codes are only recorded while the loop goes on.
const int kAborted = 911;

ks_mvs *set_of(ks_mvls *sys, int o)
{
    if (!sys || !sys->coll || o < 0 || o >= sys->nobj || !sys->sets)
        return nullptr;
    return sys->sets[o];
}

// Matches the class id before handing out the object, which is what makes the callers'
// reinterpret_cast to a spline or surface valid.
ks_ob *object_of(ks_mvls *sys, int o, ks_class_id id)
{
    ks_mvs *s = set_of(sys, o);
    if (!s || !s->object || ks_id_object(s->object) != id)
        return nullptr;
    return s->object;
}

// Needs a non-null err, so each entry point redirects a null one to a local dummy first. A
// negative code never replaces the 0 the callers start from.
void keep_largest(int *err, int e)
{
    if (e > *err)
        *err = e;
}

// The weights of the n-th divided difference over the chord lengths of
// n + 1 points (dim coordinates each, pts[i] the i-th), or the binomial
// differences without points; scaled to length 1.  The result of the
// scaling (0 when the weights had length 0).
int diff_coefs(double *const *pts, int n, double *out, const double *lengths, int dim,
               double *t)
{
    if (pts || lengths) {
        t[0] = 0.0;
        for (int i = 0; i < n; ++i) {
            double d;
            if (lengths)
                d = lengths[i];
            else {
                double s = 0.0;
                for (int c = 0; c < dim; ++c) {
                    const double e = pts[i + 1][c] - pts[i][c];
                    s += e * e;
                }
                d = std::sqrt(s);
            }
            // The added tolerance keeps the parameters strictly increasing even when points
            // coincide, so no factor t[i] - t[j] below becomes zero through a repeated point.
            t[i + 1] = t[i] + d + KS_tol_dist;
        }
        // Each weight is 1 over the product of t[i] - t[j]. With chords 1 and 1 and n = 2, t is
        // about 0, 1, 2 and the weights 0.5, -1, 0.5, which scale to the same row as the binomial
        // 1, -2, 1.
        for (int i = 0; i <= n; ++i) {
            double p = 1.0;
            for (int j = 0; j <= n; ++j)
                if (j != i)
                    p *= t[i] - t[j];
            out[i] = 1.0 / p;
        }
    } else {
        double b = 1.0; // n over i
        for (int i = 0; i <= n; ++i) {
            out[i] = (i % 2 ? -b : b);
            // Steps from n over i to n over i + 1; for n = 3 the outputs are 1, -3, 3, -1.
            b = b * (n - i) / (i + 1);
        }
    }
    return ks_V_norm(out, n + 1);
}

using ks::Block;

} // namespace

void ks_haze_bs_smooth(ks_mvls *sys, int o, double w, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    auto *bs = reinterpret_cast<ks_spline *>(object_of(sys, o, KS_SPLINE_ID));
    if (!bs || bs->m < 1 || !std::isfinite(w)) {
        *err = 1;
        return;
    }
    // The degree check above keeps this division valid. The weight applies per sample, so the
    // total pull grows with the number of samples.
    const double weight = w / bs->m;
    const int orders[1] = {2};
    ks_haze_bs_it it;
    ks_haze_bs_init(bs, 0, &it, 1);
    while (ks_haze_bs(&it) != 0) {
        // A fresh code per row, since the builder reports only its own row; err gathers the
        // largest.
        int e = 0;
        const double t = it.t;
        ks_mvls_sc_dp(sys, 1.0, nullptr, o, &t, orders, weight, &e);
        keep_largest(err, e);
        if (e == kAborted)
            return;
    }
}

void ks_haze_srf_smooth(ks_mvls *sys, int o, double w, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    auto *srf = reinterpret_cast<ks_surface *>(object_of(sys, o, KS_SURFACE_ID));
    if (!srf || srf->mu < 1 || srf->mv < 1 || !std::isfinite(w)) {
        *err = 1;
        return;
    }
    // The cast makes the product of the degrees a double, so it cannot overflow int.
    const double c = w / (static_cast<double>(srf->mu) * srf->mv);
    static const int orders[3][2] = {{2, 0}, {1, 1}, {0, 2}};
    // The mixed derivative counts twice, once for Suv and once for Svu. With w = 12 and degrees 3
    // and 2, c is 2 and the weights are 2, 4, 2.
    const double weights[3] = {c, 2.0 * c, c};
    ks_haze_srf_it it;
    ks_haze_srf_init(srf, 0, 0, &it, 1);
    while (ks_haze_srf(&it) != 0) {
        const double uv[2] = {it.u, it.v};
        for (int k = 0; k < 3; ++k) {
            int e = 0;
            ks_mvls_sc_dp(sys, 1.0, nullptr, o, uv, orders[k], weights[k], &e);
            keep_largest(err, e);
            if (e == kAborted)
                return; // the host asked to stop
        }
    }
}

void ks_mvls_haze_pgon(ks_mvls *sys, int o, double w, int n, int chord, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    // Tested before the set, so a zero weight succeeds even for a set that does not exist.
    if (w == 0.0)
        return;
    ks_mvs *s = set_of(sys, o);
    if (!s || (s->npar != 1 && s->npar != 2) || n < 0 || !std::isfinite(w)) {
        *err = 1;
        return;
    }
    const int npw_u = s->npw[0];
    const int npw_v = s->npar == 2 ? s->npw[1] : 1;
    if (npw_u < 1 || npw_v < 1) {
        *err = 1;
        return;
    }
    // Widened before adding 1, so the largest int n does not overflow. An n not below the point
    // count passes the checks but yields no window in that direction.
    const long long win = static_cast<long long>(n) + 1;
    Block<double> coef(win), t(win);
    Block<int> obs(win), idx(2 * win);
    Block<int *> mxs(win);
    Block<double *> pts(win);
    if (!coef.p || !t.p || !obs.p || !idx.p || !mxs.p || !pts.p) {
        *err = 1;
        return;
    }
    // Every term refers to the same set, and each multi-index points at its own pair of ints in
    // idx.
    for (long long k = 0; k < win; ++k) {
        obs.p[k] = o;
        mxs.p[k] = idx.p + 2 * k;
    }
    // Binomial weights do not depend on the points, so one computation serves all windows; chord
    // weights are recomputed inside each window.
    if (!chord)
        diff_coefs(nullptr, n, coef.p, nullptr, s->dim, t.p);

    // One window from (i, j) by steps (di, dj).
    auto window = [&](int i, int j, int di, int dj, double weight) -> bool {
        for (long long k = 0; k < win; ++k) {
            const int ii = i + static_cast<int>(k) * di, jj = j + static_cast<int>(k) * dj;
            mxs.p[k][0] = ii;
            mxs.p[k][1] = jj;
            // Control points are stored with the v index running fastest, hence ii * npw_v + jj.
            pts.p[k] = s->Pw[s->npar == 2 ? static_cast<long long>(ii) * npw_v + jj : ii];
        }
        // Chord lengths come from the present control points and enter as plain numbers, so the
        // row stays linear in the unknowns.
        if (chord)
            diff_coefs(pts.p, n, coef.p, nullptr, s->dim, t.p);
        int e = 0;
        ks_mvls_sc_mx_eqn(sys, static_cast<int>(win), coef.p, obs.p, mxs.p, nullptr, weight, &e);
        keep_largest(err, e);
        return e != kAborted;
    };

    if (s->npar == 1) {
        const double weight = w / npw_u;
        for (int i = 0; i + n < npw_u; ++i)
            if (!window(i, 0, 1, 0, weight))
                return;
        return;
    }
    // Divides by the number of points, not of windows. A 5 by 4 net with n = 2 gives 10 windows
    // along v, 6 diagonal and 12 along u, each weighted w / 20.
    const double weight = w / (static_cast<double>(npw_u) * npw_v);
    for (int i = 0; i < npw_u; ++i) // along v
        for (int j = 0; j + n < npw_v; ++j)
            if (!window(i, j, 0, 1, weight))
                return;
    // Both indices rise together here; the opposite diagonal gets no rows.
    for (int i = 0; i + n < npw_u; ++i) // along the diagonal
        for (int j = 0; j + n < npw_v; ++j)
            if (!window(i, j, 1, 1, weight))
                return;
    for (int i = 0; i + n < npw_u; ++i) // along u
        for (int j = 0; j < npw_v; ++j)
            if (!window(i, j, 1, 0, weight))
                return;
}

void ks_mvls_haze_same(ks_mvls *sys, int o, double w, int *err)
{
    int dummy = 0;
    if (!err)
        err = &dummy;
    *err = 0;
    if (w == 0.0)
        return;
    if (!set_of(sys, o) || !std::isfinite(w) || !sys->state || !sys->first || !sys->nvars) {
        *err = 1;
        return;
    }
    const int first = sys->first[o], count = sys->nvars[o];
    for (int v = first; v < first + count; ++v) {
        // Variables with a negative state get no row, as only unknowns are pulled.
        if (sys->state[v] < 0)
            continue;
        const double *value = ks_mvls_var_ptr(sys, v);
        if (!value) {
            *err = 1;
            return;
        }
        int e = 0;
        // Builds the row 1 * variable = present value; the right-hand side is added only once this
        // term has succeeded.
        ks_mvls_peq_var(sys, 1.0, v, &e);
        if (e == 0) {
            // The vector model takes a whole vector as right-hand side, the scalar model a single
            // number.
            if (sys->model == 1)
                ks_mvls_peq_c1(sys, value);
            else
                ks_mvls_peq_c0(sys, *value);
            ks_mvls_submit_sc(sys, w, &e);
        } else if (sys->coll) {
            // Drops the partly built condition so its terms cannot leak into the next row. The
            // separate code e2 keeps the original failure in e for reporting.
            int e2 = 0;
            ks_lseq_clear_cond(sys->coll, &e2);
        }
        keep_largest(err, e);
        if (e == kAborted)
            return;
    }
}
