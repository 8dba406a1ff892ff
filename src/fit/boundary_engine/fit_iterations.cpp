#include "fit/boundary_engine/fit_iterations.h"

#include <cmath>
#include <cstdint>

#include "least_squares/allocation_watch_internal.h"
#include "fit/boundary_engine/engine_context_internal.h"
#include "fit/boundary_engine/fit_iterations_internal.h"
#include "fit/boundary_engine/parameter_surface_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "least_squares/least_squares_geometric_conditions.h"
#include "least_squares/sample_spreading.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "surface/knots/knot_insertion.h"

namespace {

constexpr int kTwelfths = 12;
// Weight of the pull of every unknown toward its present value.
constexpr double kHoldWeight = 1e-8;

bool has_tables(const ks_ffb *f)
{
    return f && f->srf && f->ubrk && f->vbrk && f->nsamp && f->nbad && f->nbad_n && f->marks &&
           f->nu > 0 && f->nv > 0;
}

// Visits every point set in data order: the boundaries in order, the
// segments of each (their sample sets), then the shape sets in chain
// order.  visit(set, boundary, edge) gets the boundary flag and whether the
// set samples a trimming edge; a false answer stops the walk.
template <class Visit> bool for_each_set(ks_ffb *f, Visit visit)
{
    for (int b = 0; b < f->nbnd && f->bnd; ++b) {
        ks_ffb_bnd *bnd = &f->bnd[b];
        for (int s = 0; s < bnd->nseg && bnd->segs; ++s) {
            ks_ffb_seg *seg = &bnd->segs[s];
            if (!visit(&seg->ps, true, seg->type == KS_TEDGE_ID))
                return false;
        }
    }
    for (ks_pnt_set *ps = f->psets; ps; ps = ps->next)
        if (!visit(ps, false, false))
            return false;
    return true;
}

// Sample count of the cell holding (u, v), at least 1.
double cell_count(ks_ffb *f, const double *uv)
{
    const int i = ks_ffb_span_find(f, 1, uv[0]);
    const int j = ks_ffb_span_find(f, 2, uv[1]);
    if (i < 0 || j < 0)
        return 1.0;
    const int q = f->nsamp[i][j];
    return q < 1 ? 1.0 : static_cast<double>(q);
}

void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

double norm(const double *a) { return std::sqrt(dot(a, a)); }

// The twelfth of [a, b] that holds x: the smallest k with
// x <= a + (k + 1)(b - a) / 12, else 11.
int twelfth(double a, double b, double x)
{
    for (int k = 0; k < kTwelfths; ++k)
        if (x <= a + (k + 1) * (b - a) / kTwelfths)
            return k;
    return kTwelfths - 1;
}

int bit_count(uint32_t bits)
{
    int n = 0;
    for (; bits; bits &= bits - 1)
        ++n;
    return n;
}

// A failed condition ends the fit only when the host asked to stop; an
// empty condition (all its control points held) is no failure of the fit,
// and a refused allocation is caught by the watch.
bool stop(int err) { return err == 911; }

// The conditions every fit ends with: the surface's form and poles, the
// fixed control points and (with a positive weight) the fairing toward
// zero second derivatives.  0, the failing condition's code, or 911 when
// the host asked to stop during the fairing.
int close_conditions(ks_mvls *sys, double smooth_w)
{
    int err = 0;
    ks_mvls_eq_srf_form_pole(sys, 0, &err);
    if (err)
        return err;
    ks_mvls_fix(sys, &err);
    if (err)
        return err;
    if (smooth_w > 0.0)
        ks_haze_srf_smooth(sys, 0, smooth_w, &err);
    return stop(err) ? 911 : 0;
}

// Fairing of the fit and the hold on what its data leave open, both
// measured from the surface as it stands (the start, or the last fit
// refined).  Second derivatives are pulled toward their present values at
// the fairing samples with weights w / (mu mv) (twice that for Suv), and
// every unknown toward its present value with a weight far below any data
// condition.  Fairing toward zero second derivatives would hold every fit
// of a curved surface off its data by a fixed amount however often the
// data weights grow; fairing the change lets the iterations settle on the
// data while directions the data do not reach (a boundary without shape
// data, cells without samples) keep the present shape instead of making
// the system singular.  0, or 911 when the host asked to stop.
int fair_toward_present(ks_mvls *sys, ks_surface *srf, double w)
{
    if (w > 0.0) {
        const double c = w / (static_cast<double>(srf->mu) * srf->mv);
        static const int orders[3][2] = {{2, 0}, {1, 1}, {0, 2}};
        const double weights[3] = {c, 2.0 * c, c};
        ks_haze_srf_it it;
        ks_haze_srf_init(srf, 0, 0, &it, 1);
        while (ks_haze_srf(&it) != 0) {
            const double uv[2] = {it.u, it.v};
            double P[3], Su[3], Sv[3], D[3][3];
            if (ks_eval2_2(it.u, it.v, reinterpret_cast<ks_ob *>(srf), P, Su, Sv, D[0], D[1], D[2]) <
                0)
                continue;
            for (int k = 0; k < 3; ++k) {
                int e = 0;
                ks_mvls_sc_dp(sys, 1.0, D[k], 0, uv, orders[k], weights[k], &e);
                if (stop(e))
                    return 911;
            }
        }
    }
    int e = 0;
    ks_mvls_haze_same(sys, 0, kHoldWeight, &e);
    return stop(e) ? 911 : 0;
}

// The domain corners of srf from the span tables: (umin, vmin), (umax,
// vmin), (umax, vmax), (umin, vmax) - the first corners of sides 0 to 3.
void corner(const ks_ffb *f, int k, double *uv)
{
    uv[0] = (k == 1 || k == 2) ? f->ubrk[f->nu] : f->ubrk[0];
    uv[1] = (k == 2 || k == 3) ? f->vbrk[f->nv] : f->vbrk[0];
}

} // namespace

extern "C" int ks_ffb_refine_point_sample(ks_ffb *ffb)
{
    if (!has_tables(ffb))
        return 1;
    for (int i = 0; i < ffb->nu; ++i)
        for (int j = 0; j < ffb->nv; ++j)
            ffb->nsamp[i][j] = 0;
    for_each_set(ffb, [&](ks_pnt_set *ps, bool, bool) {
        if (!ps->uv)
            return true;
        for (int k = 0; k < ps->n; ++k) {
            const int i = ks_ffb_span_find(ffb, 1, ps->uv[k][0]);
            const int j = ks_ffb_span_find(ffb, 2, ps->uv[k][1]);
            if (i >= 0 && j >= 0)
                ++ffb->nsamp[i][j];
        }
        return true;
    });
    return 0;
}

extern "C" int ks_ffb_fit_srf(ks_ffb *ffb)
{
    if (!has_tables(ffb))
        return 1;
    ks_fit::AllocationWatch watch;
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(ffb->srf), 0, &err);
    if (!sys)
        return err ? err : 1;
    auto fail = [&](int code) {
        ks_mvls_db(&sys, nullptr);
        return code;
    };
    if (ffb->layers) {
        int l[4];
        bool any = false;
        for (int k = 0; k < 4; ++k) {
            l[k] = ffb->layers[k] < 1 ? 0 : ffb->layers[k];
            any = any || l[k] > 0;
        }
        if (any) {
            ks_mvls_con_srf_bnd_1(sys, 0, l[0], l[1], l[2], l[3], &err);
            if (err)
                return fail(err);
        }
    }
    if (const int code = close_conditions(sys, 0.0))
        return fail(code);
    if (const int code = fair_toward_present(sys, ffb->srf, ffb->smooth_w))
        return fail(code);

    static const int d00[2] = {0, 0};
    bool aborted = false;
    // Boundary samples and shape sets, with their normals.
    for_each_set(ffb, [&](ks_pnt_set *ps, bool boundary, bool edge) {
        if (!ps->uv || !ps->P || !ps->pw)
            return true;
        const bool points = boundary || (ps->n > 0 && ps->tol > KS_tol_mach);
        const bool normals = boundary ? (edge && ps->N) : (ps->N && ps->atol > KS_tol_mach);
        for (int j = 0; j < ps->n && (points || normals); ++j) {
            const double q = cell_count(ffb, ps->uv[j]);
            const double pw = ps->pw[j];
            int e = 0;
            if (points && pw > 0.0 && ps->P[j]) {
                ks_mvls_sc_dp(sys, 1.0, ps->P[j], 0, ps->uv[j], d00, pw / std::sqrt(q), &e);
                if (stop(e))
                    return !(aborted = true);
            }
            if (!normals || !ps->N[j])
                continue;
            const double nw = boundary ? 10.0 * pw / std::sqrt(q) : 10.0 * ps->w / q;
            if (nw > 0.0 && (!boundary || pw > 0.0)) {
                ks_mvls_srf_N_s(sys, 0, ps->uv[j], ps->N[j], nw, &e);
                if (stop(e))
                    return !(aborted = true);
            }
        }
        return true;
    });
    if (aborted)
        return fail(911);

    for (int k = 0; k < ffb->nhp && ffb->hp; ++k) {
        ks_mvls_hc_dp(sys, 1.0, ffb->hp[k] + 2, 0, ffb->hp[k], d00, &err);
        if (stop(err))
            return fail(911);
    }
    for (int k = 0; k < ffb->nhn && ffb->hn; ++k) {
        ks_mvls_srf_N_h(sys, 0, ffb->hn[k], ffb->hn[k] + 2, &err);
        if (stop(err))
            return fail(911);
    }
    if (ffb->layers) {
        for (int k = 0; k < 4; ++k) {
            if (ffb->layers[k] >= 0)
                continue;
            double uv[2], P[3], N[3];
            corner(ffb, k, uv);
            // Evaluated from inside the domain: quadrant k + 1 looks into it
            // from the first corner of side k.
            if (!ffb->psrf ||
                ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(ffb->psrf), k + 1, P, N) < 0)
                return fail(1);
            err = 0;
            ks_mvls_on_line_h(sys, 0, uv, P, N, &err);
            if (err)
                return fail(err);
        }
    }
    if (watch.refused())
        return fail(1);
    err = 0;
    ks_mvls_solve(sys, &err);
    ks_mvls_db(&sys, nullptr);
    if (!err && watch.refused())
        err = 1;
    return err;
}

extern "C" int ks_ffb_fit_retro(ks_ffb *ffb)
{
    if (!has_tables(ffb) || !ffb->layers || !ffb->psrf)
        return 1;
    ks_fit::AllocationWatch watch;
    ks_ob *ps = reinterpret_cast<ks_ob *>(ffb->psrf);
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(reinterpret_cast<ks_ob *>(ffb->srf), 1, &err);
    if (!sys)
        return err ? err : 1;
    auto fail = [&](int code) {
        ks_mvls_db(&sys, nullptr);
        return code;
    };
    const int *L = ffb->layers;
    // A negative entry holds nothing here (it asks for a corner condition
    // only in the other fit).
    ks_mvls_con_srf_bnd_1(sys, 0, L[0] < 0 ? 0 : L[0], L[1] < 0 ? 0 : L[1], L[2] < 0 ? 0 : L[2],
                          L[3] < 0 ? 0 : L[3], &err);
    if (err)
        return fail(err);
    if (L[0] != 0 || L[1] != 0) {
        const ks_mvs *set = sys->sets[0];
        const int lu = set->npw[0] - 1, lv = set->npw[1] - 1;
        const int mx[4][2] = {{0, 0}, {lu, 0}, {lu, lv}, {0, lv}};
        for (int k = 0; k < 4; ++k) {
            double uv[2], P[3];
            corner(ffb, k, uv);
            if (ks_eval2_0(uv[0], uv[1], ps, P) < 0)
                return fail(1);
            double *Pw = ks_mvls_Pw_of_mx(sys, 0, mx[k], &err);
            if (!Pw || err)
                return fail(err ? err : 1);
            const double wt = set->rat ? Pw[set->dim] : 1.0;
            for (int c = 0; c < 3 && c < set->dim; ++c)
                Pw[c] = P[c] * wt;
            ks_mvls_con_mx(sys, 0, mx[k], &err);
            if (err)
                return fail(err);
        }
    }
    if (const int code = close_conditions(sys, ffb->smooth_w))
        return fail(code);

    static const int du[2] = {1, 0}, dv[2] = {0, 1};
    static const double corner_uv[4][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}};
    if (L[0] == 0 || L[1] == 0) {
        for (int k = 0; k < 4; ++k) {
            const double uv[2] = {corner_uv[k][0] ? ffb->ubrk[ffb->nu] : ffb->ubrk[0],
                                  corner_uv[k][1] ? ffb->vbrk[ffb->nv] : ffb->vbrk[0]};
            double P[3], Su[3], Sv[3];
            if (ks_eval2_1(uv[0], uv[1], ps, P, Su, Sv) < 0)
                return fail(1);
            if (L[0] == 0) {
                ks_mvls_hc_dp(sys, 1.0, Su, 0, uv, du, &err);
                if (stop(err))
                    return fail(911);
            }
            if (L[1] == 0) {
                ks_mvls_hc_dp(sys, 1.0, Sv, 0, uv, dv, &err);
                if (stop(err))
                    return fail(911);
            }
        }
    }
    for (ks_pnt_set *set = ffb->psets; set; set = set->next) {
        if (!set->uv || !set->P || set->n <= 0 || !(set->tol > KS_tol_mach))
            continue;
        for (int j = 0; j < set->n; ++j) {
            if (!set->P[j])
                continue;
            ks_mvls_at_pt_s(sys, set->P[j], 0, set->uv[j], set->w, &err);
            if (stop(err))
                return fail(911);
        }
    }
    for (ks_pnt_set *set = ffb->psets; set; set = set->next) {
        if (!set->uv || !set->N || !(set->atol > KS_tol_mach))
            continue;
        for (int j = 0; j < set->n; ++j) {
            const double *N = set->N[j];
            if (!N)
                continue;
            double P[3], Su[3], Sv[3], n[3];
            if (ks_eval2_1(set->uv[j][0], set->uv[j][1], ps, P, Su, Sv) < 0)
                return fail(1);
            cross(Su, Sv, n);
            const double nN = dot(n, N);
            // A normal (nearly) perpendicular to psrf's gives no plane to
            // move the partials into.
            if (!(std::fabs(nN) >= KS_tol_machsqrt * norm(n)) || nN == 0.0)
                continue;
            double Su1[3], Sv1[3];
            const double a = dot(Su, N) / nN, b = dot(Sv, N) / nN;
            for (int c = 0; c < 3; ++c) {
                Su1[c] = Su[c] - a * n[c];
                Sv1[c] = Sv[c] - b * n[c];
            }
            ks_mvls_sc_dp(sys, 1.0, Su1, 0, set->uv[j], du, 10.0 * set->w, &err);
            if (stop(err))
                return fail(911);
            ks_mvls_sc_dp(sys, 1.0, Sv1, 0, set->uv[j], dv, 10.0 * set->w, &err);
            if (stop(err))
                return fail(911);
        }
    }
    if (watch.refused())
        return fail(1);
    err = 0;
    ks_mvls_solve(sys, &err);
    ks_mvls_db(&sys, nullptr);
    if (!err && watch.refused())
        err = 1;
    return err;
}

extern "C" int ks_ffb_check_fit(ks_ffb *ffb, int *ok, double dev[2])
{
    if (ok)
        *ok = 0;
    if (dev)
        dev[0] = dev[1] = -1.0;
    if (!ok || !dev || !has_tables(ffb))
        return 1;
    ks_fit::AllocationWatch watch;
    for (int i = 0; i < ffb->nu; ++i)
        for (int j = 0; j < ffb->nv; ++j)
            ffb->nbad[i][j] = ffb->nbad_n[i][j] = 0;
    int pass = 1;
    double dmax = 0.0, smax = 0.0;
    for_each_set(ffb, [&](ks_pnt_set *ps, bool boundary, bool) {
        const int n = ps->n;
        if (n <= 0)
            return true;
        double fr = ps->frac;
        if (!(fr >= 0.0))
            fr = 0.0;
        // Robust against (1 - 0.9) * 20 = 1.9999...: 20 points at 0.9 may miss
        // two.
        long allowed = static_cast<long>(std::floor((1.0 - fr) * n + 1e-9));
        if (allowed < 0)
            allowed = 0;
        long good = 0;
        const bool test_n = ps->N && (boundary || ps->atol > KS_tol_mach);
        const bool test_d = boundary || ps->tol > KS_tol_mach;
        for (int j = 0; j < n; ++j) {
            if (!ps->pw || ps->pw[j] <= KS_tol_mach || !ps->uv || !ps->P || !ps->P[j]) {
                ++good;
                continue;
            }
            double uv[2] = {ps->uv[j][0], ps->uv[j][1]}, F[3] = {0, 0, 0}, nrm[3] = {0, 0, 0};
            const bool found = ks_ffb_pt_uv(ffb->srf, ffb->psrf, ps->P[j], uv, F, nrm, 1) == 0;
            // Not placed: measured from the point that the search ended on.
            if (!found)
                ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(ffb->srf), 1, F, nrm);
            bool nmiss = false, dmiss = false;
            if (test_n && ps->N[j]) {
                double c[3];
                cross(nrm, ps->N[j], c);
                const double len = norm(ps->N[j]);
                const double s = len > 0.0 ? norm(c) / len : 0.0;
                if (s > ps->atol) {
                    nmiss = true;
                    if (ps->nw)
                        ps->nw[j] *= 5.0;
                }
                if (s > smax)
                    smax = s;
            }
            if (test_d) {
                const double D[3] = {F[0] - ps->P[j][0], F[1] - ps->P[j][1], F[2] - ps->P[j][2]};
                const double d = norm(D);
                if (ps->dev)
                    ps->dev[j] = dot(D, nrm);
                if (d > dmax)
                    dmax = d;
                if (d > ps->tol) {
                    dmiss = true;
                    ps->pw[j] *= 5.0;
                }
            }
            if (!nmiss && !dmiss) {
                ++good;
                continue;
            }
            if (!found) {
                uv[0] = ps->uv[j][0];
                uv[1] = ps->uv[j][1];
            }
            const int ci = ks_ffb_span_find(ffb, 1, uv[0]);
            const int cj = ks_ffb_span_find(ffb, 2, uv[1]);
            if (ci < 0 || cj < 0)
                continue;
            ++ffb->nbad[ci][cj];
            if (nmiss)
                ++ffb->nbad_n[ci][cj];
            const int tu = twelfth(ffb->ubrk[ci], ffb->ubrk[ci + 1], uv[0]);
            const int tv = twelfth(ffb->vbrk[cj], ffb->vbrk[cj + 1], uv[1]);
            ffb->marks[ci][cj] |= (uint32_t{1} << tu) | (uint32_t{1} << (12 + tv));
        }
        if (good < n - allowed)
            pass = 0;
        return true;
    });
    for (int i = 0; i < ffb->nu; ++i)
        for (int j = 0; j < ffb->nv; ++j) {
            const uint32_t m = ffb->marks[i][j] & 0xFFFFFFu;
            const uint32_t cu = static_cast<uint32_t>(bit_count(m & 0xFFFu));
            const uint32_t cv = static_cast<uint32_t>(bit_count((m >> 12) & 0xFFFu));
            ffb->marks[i][j] = m | (cu << 24) | (cv << 28);
        }
    if (watch.refused())
        return 1;
    *ok = pass;
    dev[0] = dmax;
    dev[1] = smax;
    return 0;
}

extern "C" int ks_ffb_srf_refine(ks_ffb *ffb)
{
    if (!has_tables(ffb))
        return 1;
    ks_fit::AllocationWatch watch;
    const int nu = ffb->nu, nv = ffb->nv;
    ks_surface *srf = ffb->srf;
    const int mu = srf->mu, mv = srf->mv;
    int *ru = static_cast<int *>(ks_al_mem(sizeof(int) * static_cast<size_t>(nu)));
    int *rv = static_cast<int *>(ks_al_mem(sizeof(int) * static_cast<size_t>(nv)));
    double *ub = static_cast<double *>(ks_al_mem(sizeof(double) * (static_cast<size_t>(nu) + 1)));
    double *vb = static_cast<double *>(ks_al_mem(sizeof(double) * (static_cast<size_t>(nv) + 1)));
    auto release = [&]() {
        void *p = ru;
        ks_dal_mem(&p, sizeof(int) * static_cast<size_t>(nu));
        p = rv;
        ks_dal_mem(&p, sizeof(int) * static_cast<size_t>(nv));
        p = ub;
        ks_dal_mem(&p, sizeof(double) * (static_cast<size_t>(nu) + 1));
        p = vb;
        ks_dal_mem(&p, sizeof(double) * (static_cast<size_t>(nv) + 1));
    };
    if (!ru || !rv || !ub || !vb) {
        release();
        return 1;
    }
    for (int i = 0; i < nu; ++i)
        ru[i] = 0;
    for (int j = 0; j < nv; ++j)
        rv[j] = 0;
    // The midpoints come from the breakpoints before any insertion.
    for (int i = 0; i <= nu; ++i)
        ub[i] = ffb->ubrk[i];
    for (int j = 0; j <= nv; ++j)
        vb[j] = ffb->vbrk[j];
    const long crowded = static_cast<long>(mu) * mv;
    for (int i = 0; i < nu; ++i)
        for (int j = 0; j < nv; ++j) {
            if (ffb->nbad[i][j] <= 0)
                continue;
            const uint32_t m = ffb->marks[i][j];
            const int cu = static_cast<int>((m >> 24) & 0xFu);
            const int cv = static_cast<int>((m >> 28) & 0xFu);
            if (cu > 4)
                ru[i] = 1;
            if (cv >= 5)
                rv[j] = 1;
            if (cu <= 4 && cv <= 4) {
                if (cv <= cu)
                    ru[i] = 1;
                if (cu <= cv)
                    rv[j] = 1;
            }
            if (ffb->nbad[i][j] > crowded || ffb->nbad_n[i][j] > 0)
                ru[i] = rv[j] = 1;
        }
    if (ffb->modeu > 0 && static_cast<long>(ffb->maxu) > 2L * nu) {
        for (int i = 0; i < nu; ++i)
            ru[i] = 1;
    } else if (ffb->modeu < 0) {
        for (int i = 0; i < nu; ++i)
            ru[i] = 0;
    }
    if (ffb->modev > 0 && static_cast<long>(ffb->maxv) > 2L * nv) {
        for (int j = 0; j < nv; ++j)
            rv[j] = 1;
    } else if (ffb->modev < 0) {
        for (int j = 0; j < nv; ++j)
            rv[j] = 0;
    }
    if (!(mu == 1 && mv == 1)) {
        if (mu > 1)
            for (int i = 0; i < nu && srf->nu < ffb->maxu; ++i)
                if (ru[i])
                    ks_srf_add_kn(0.5 * (ub[i] + ub[i + 1]), 1, srf, 0, KS_tol_knot);
        if (mv > 1)
            for (int j = 0; j < nv && srf->nv < ffb->maxv; ++j)
                if (rv[j])
                    ks_srf_add_kn(0.5 * (vb[j] + vb[j + 1]), 1, srf, 1, KS_tol_knot);
    }
    release();
    srf->stype = 0;
    ks_ffb_tables_free(ffb);
    const int rt = ks_ffb_tables(ffb);
    return (rt != 0 || watch.refused()) ? 1 : 0;
}
