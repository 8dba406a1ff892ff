// Span-grid sampling of a surface.
#include "fit/surface_set/span_grid_internal.h"

#include <climits>
#include <cmath>
#include <cstring>

#include "curve/procedural/iso_curve.h"
#include "eval/arc_length.h"
#include "fit/surface_set/set_geometry_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "least_squares/surface_deviation.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"

namespace {

// Length of the control polygon of a 3-D spline.
double polygon_length(const ks_spline *bs)
{
    // The nodes from node0 on hold n + m control points. With rat -1 the coordinates are divided
    // by the fourth value, the weight, before measuring; a zero weight is taken as 1 so that the
    // division stays defined.
    const int np = bs->n + bs->m;
    const ks_cnode *nd = bs->node0;
    double prev[3] = {0, 0, 0}, len = 0.0;
    for (int k = 0; k < np && nd && nd->Pw; ++k, nd = nd->next) {
        double P[3];
        const double w = bs->rat == -1 && nd->Pw[3] != 0.0 ? nd->Pw[3] : 1.0;
        for (int c = 0; c < 3; ++c)
            P[c] = nd->Pw[c] / w;
        if (k > 0)
            len += ks_set::dist(prev, P);
        ks_set::copy(P, prev);
    }
    return len;
}

// Repeated knots give spans of zero length. These are skipped here, in span_counts and in
// grid_values by the same test, so that entry k of a count array means the same span in all three.
long non_empty_spans(const ks_spline *bs)
{
    long k = 0;
    for (const ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next)
        if (*nd->next->t > *nd->t)
            ++k;
    return k;
}

// Counts of the non-empty spans of bs at density d, raised into cnt.
void span_counts(ks_spline *bs, double d, int *cnt)
{
    const int m = bs->m;
    // Limits per span: 4 to 30 samples for degree 3. With d = 2, a span of length 7.9 gives 15.8
    // and so 15, one of length 1 is raised to 4, and one of length 100 is cut to 30.
    const long lo = m >= 2 ? m + 1 : 4, hi = m >= 2 ? 10L * m : 30;
    long k = 0;
    ks_cnode *keep = bs->node;
    for (ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        if (!(*nd->next->t > *nd->t))
            continue;
        // ks_len_sp measures the span at bs->node, so the pointer is moved along and put back at
        // the end.
        bs->node = nd;
        int err = 0;
        double L = ks_len_sp(bs, 0.1, &err);
        if (err || !std::isfinite(L))
            L = 1.0;
        const double xd = L * d;
        long c = !(xd >= static_cast<double>(lo)) ? lo : xd >= static_cast<double>(hi) ? hi : static_cast<long>(xd);
        // Counts are only raised, so a second call with the opposite side leaves the larger count
        // of the two; cnt must therefore start at zero.
        if (c > cnt[k])
            cnt[k] = static_cast<int>(c);
        ++k;
    }
    bs->node = keep;
}

// The grid values along bs's spans with the counts cnt (see the header).
long grid_values(const ks_spline *bs, const int *cnt, bool interior, double *out)
{
    long k = 0, w = 0;
    const long ns = non_empty_spans(bs);
    for (const ks_cnode *nd = bs->node0; nd && nd != bs->noden; nd = nd->next) {
        const double c = *nd->t, d = *nd->next->t;
        if (!(d > c))
            continue;
        const int E = cnt[k];
        const double step = (d - c) / E;
        // A knot between two spans is written once, as the last value of the earlier span. Spans
        // [0,1] and [1,3] with 4 samples each give 0, 0.25 .. 1, 1.5 .. 3, which is 9 values, or 7
        // with interior set.
        const int from = k == 0 && !interior ? 0 : 1;
        const int to = k == ns - 1 && interior ? E - 1 : E;
        double v = c + (from - 1) * step;
        for (int r = from; r <= to; ++r) {
            v = r == 0 ? c : v + step;
            // The span's end is stored as the knot itself, free of the rounding summed up in v.
            out[w++] = r == E ? d : v;
        }
        ++k;
    }
    return w;
}

using ks_set::zalloc;
using ks_set::zfree;

} // namespace

int ks_srf_set_sample(ks_surface *s, ks_spline **sides, double x, int interior, int *n,
                      double ***pts, double ***uv)
{
    if (!s || s->dim != 3 || !s->node0 || !n || !pts || !std::isfinite(x) || !(x > 0.0))
        return 1;
    // own holds just the splines made here; the caller's sides are never released.
    ks_spline *own[4] = {nullptr, nullptr, nullptr, nullptr};
    ks_spline *sd[4];
    for (int i = 0; i < 4; ++i) {
        if (sides) {
            sd[i] = sides[i];
        } else {
            sd[i] = own[i] = ks_srf_side_bs(s, i);
        }
        if (!sd[i]) {
            for (int k = 0; k < 4; ++k)
                if (own[k])
                    ks_db_bs(&own[k]);
            return 1;
        }
    }
    int rc = 1;
    ks_spline *iso = nullptr;
    int *cu = nullptr, *cv = nullptr;
    double *us = nullptr, *vs = nullptr;
    double **P = nullptr, **UV = nullptr;
    long U = 0, V = 0, nu = 0, nv = 0, places = 0;
    do {
        double L[4];
        for (int i = 0; i < 4; ++i) {
            L[i] = polygon_length(sd[i]);
            // A side shrunk to a point counts as length 1, which also keeps the divisions by Lu
            // and Lv below defined.
            if (L[i] < KS_tol_dist)
                L[i] = 1.0;
        }
        const double Lu = L[0] > L[2] ? L[0] : L[2], Lv = L[1] > L[3] ? L[1] : L[3];
        const double gx = Lu * x, hx = Lv * x;
        const double g = gx < 1.0 ? 1.0 : std::floor(gx > 1e15 ? 1e15 : gx);
        const double h = hx < 1.0 ? 1.0 : std::floor(hx > 1e15 ? 1e15 : hx);
        double du = x, dv = x;
        // Both densities shrink by the same factor. For Lu = 200, Lv = 100, x = 1 the estimate is
        // 20000, f is 0.5 and du = dv = 0.5, about 100 by 50 points. The lower limits per span can
        // still push the total above 5000.
        if (g * h > 5000.0) {
            const double f = std::sqrt(5000.0 / (g * h));
            du = g * f / Lu;
            dv = h * f / Lv;
        }
        nu = non_empty_spans(sd[0]);
        nv = non_empty_spans(sd[1]);
        // Opposite sides share one count array, so they must have equally many non-empty spans.
        if (nu < 1 || nv < 1 || nu != non_empty_spans(sd[2]) || nv != non_empty_spans(sd[3]))
            break;
        cu = zalloc<int>(nu);
        cv = zalloc<int>(nv);
        if (!cu || !cv)
            break;
        span_counts(sd[0], du, cu);
        span_counts(sd[2], du, cu);
        span_counts(sd[1], dv, cv);
        span_counts(sd[3], dv, cv);
        long long su = 0, sv = 0;
        for (long k = 0; k < nu; ++k)
            su += cu[k];
        for (long k = 0; k < nv; ++k)
            sv += cv[k];
        U = static_cast<long>(su + (interior ? -1 : 1));
        V = static_cast<long>(sv + (interior ? -1 : 1));
        // The bound keeps three coordinates per point within int.
        if (U < 1 || V < 1 || static_cast<long long>(U) * V > INT_MAX / 3)
            break;
        places = U * V;
        us = zalloc<double>(U + 1);
        vs = zalloc<double>(V + 1);
        if (!us || !vs)
            break;
        if (grid_values(sd[0], cu, interior != 0, us) != U || grid_values(sd[1], cv, interior != 0, vs) != V)
            break;
        P = ks_al_pdps(static_cast<int>(places), 3);
        if (!P || (uv && !(UV = ks_al_pdps(static_cast<int>(places), 2))))
            break;
        // One iso-curve spline is made here and refilled for each row in the loop.
        iso = ks_bs_srf_v(vs[0], s, nullptr);
        if (!iso)
            break;
        long filled = 0;
        bool bad = false;
        for (long r = 0; r < V && !bad; ++r) {
            if (!ks_bs_srf_v(vs[r], s, iso)) {
                bad = true;
                break;
            }
            for (long c = 0; c < U; ++c) {
                // Odd rows are stored backwards: with U = 5, row 1 fills places 9 down to 5, so
                // place 5 lies next to place 4 at the same u.
                const long at = r * U + (r % 2 ? U - 1 - c : c);
                if (ks_eval1_0(us[c], reinterpret_cast<ks_ob *>(iso), P[at]) < 0 ||
                    !ks_set::finite3(P[at])) {
                    bad = true;
                    break;
                }
                if (UV) {
                    UV[at][0] = us[c];
                    UV[at][1] = vs[r];
                }
                ++filled;
            }
        }
        // Sampling stops at the first bad point, so the places never reached count as unfilled
        // too.
        if (filled != places) {
            rc = static_cast<int>(places - filled);
            break;
        }
        rc = 0;
    } while (false);
    if (iso)
        ks_db_bs(&iso);
    for (int k = 0; k < 4; ++k)
        if (own[k])
            ks_db_bs(&own[k]);
    zfree(&cu, nu);
    zfree(&cv, nv);
    zfree(&us, U + 1);
    zfree(&vs, V + 1);
    // The outputs are written only on success; a failure leaves the caller's variables as they
    // were.
    if (rc) {
        ks_dal_pdps(&P, static_cast<int>(places), 3);
        ks_dal_pdps(&UV, static_cast<int>(places), 2);
        return rc;
    }
    *n = static_cast<int>(places);
    *pts = P;
    if (uv)
        *uv = UV;
    return 0;
}

int ks_srf_set_sample_all(int n_srfs, ks_surface **srfs, double x, int interior, int **counts,
                          double ****pts)
{
    if (n_srfs < 1 || !srfs || !counts || !pts || n_srfs > INT_MAX / 16)
        return 1;
    int *C = zalloc<int>(n_srfs);
    double ***P = zalloc<double **>(n_srfs);
    if (!C || !P) {
        zfree(&C, n_srfs);
        zfree(&P, n_srfs);
        return 1;
    }
    for (int k = 0; k < n_srfs; ++k) {
        // The failing entry is reset before the shared release, which walks all n_srfs entries.
        if (ks_srf_set_sample(srfs[k], nullptr, x, interior, &C[k], &P[k], nullptr)) {
            C[k] = 0;
            P[k] = nullptr;
            ks_srf_set_sample_all_free(n_srfs, &C, &P);
            return 1;
        }
    }
    *counts = C;
    *pts = P;
    return 0;
}

void ks_srf_set_sample_all_free(int n_srfs, int **counts, double ****pts)
{
    if (!counts || !pts)
        return;
    // The point arrays go first, because their release needs the counts for the block sizes.
    if (*pts)
        for (int k = 0; k < n_srfs; ++k)
            ks_dal_pdps(&(*pts)[k], *counts ? (*counts)[k] : 0, 3);
    zfree(counts, n_srfs);
    zfree(pts, n_srfs);
}
