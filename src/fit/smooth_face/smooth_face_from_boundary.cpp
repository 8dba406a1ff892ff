// The smooth face over a boundary loop: one attempt (initial surface,
// start surface, faired least-squares fit, deviations), the face cut out of
// the fitted surface, and the driver that raises the knot count until the
// tolerances are met.
#include "fit/smooth_face/smooth_face_from_boundary.h"

#include <climits>
#include <cmath>
#include <utility>

#include "topology/records/face_copy.h"
#include "topology/edits/face_shell_edits.h"
#include "curve/editing/curve_merge.h"
#include "least_squares/allocation_watch_internal.h"
#include "fit/principal_plane_internal.h"
#include "fit/smooth_face/smooth_face_internal.h"
#include "least_squares/least_squares.h"
#include "least_squares/least_squares_conditions.h"
#include "least_squares/least_squares_fairing.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "query/integrals/mass_properties.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/elementary/coons_patch.h"
#include "surface/knots/knot_insertion.h"
#include "topology/records/topology_builders.h"
#include "topology/splitting/curve_on_face_splitting.h"

namespace ks_smooth {

namespace {

constexpr double kUnmeasured = 1e10;
// Weights of the fit: fairing of the knot jumps and of the control net,
// thin-plate smoothing, and the boundary data.
constexpr double kJumpWeight = 1e-5;
constexpr double kNetWeight = 1e-5;
constexpr double kSmoothWeight = 1e-6;
constexpr double kDataWeight = 1.0;
// The largest degree whose derivative jumps are faired (the least-squares
// system evaluates derivatives up to degree 19).
constexpr int kMaxJumpDegree = 19;

bool finite3(const double *a) { return std::isfinite(a[0]) && std::isfinite(a[1]) && std::isfinite(a[2]); }
double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
void cross3(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

ks_ob *as_ob(void *p) { return static_cast<ks_ob *>(p); }

ks_surface *copy_surface(ks_surface *s)
{
    return reinterpret_cast<ks_surface *>(ks_copy(as_ob(s)));
}

template <class Fn> void each_sample(ks_smooth_face *sf, Fn fn)
{
    for (int i = 0; i < sf->nseg; ++i) {
        ks_smooth_face_seg &s = sf->segs[i];
        for (int k = 0; k < s.n; ++k)
            fn(s, k);
    }
}

// The bilinear plane through the principal axes of all samples, each extent
// widened by a tenth of its width at both ends.  Null when the samples span
// no plane or memory is refused.
ks_surface *principal_plane(ks_smooth_face *sf)
{
    long long n = 0;
    return ks_fit::principal_plane(
        [sf](auto fn) { each_sample(sf, [&](ks_smooth_face_seg &s, int k) { fn(s.P + 3 * k); }); }, 0.1, &n);
}

// Conditions are added until the host asks to stop (911); other codes
// leave the row out and go on.
bool stopped(int err) { return err == 911; }

// Soft knot-jump fairing of direction d: for every interior knot the jump
// of the p-th derivative along every row (column) but the first is 0.
bool jump_fairing(ks_mvls *sys, int d)
{
    const ks_mvs *set = sys->sets[0];
    const double *K = set->knots[d];
    const int p = set->degree[d], spans = set->spans[d];
    const int across = set->npw[1 - d];
    double coef[2 * kMaxJumpDegree + 2];
    int mxv[2 * kMaxJumpDegree + 2][2];
    int *mxs[2 * kMaxJumpDegree + 2];
    int obs[2 * kMaxJumpDegree + 2] = {0};
    // Every distinct interior knot K[x] = .. = K[x + r - 1], between the
    // spans x - 1 and x + r - 1.
    for (int x = 1; x < spans;) {
        int r = 1;
        while (x + r < spans && !(K[x + r] > K[x]))
            ++r;
        if (!(K[x] > K[x - 1])) {
            x += r;
            continue;
        }
        const int sl = x - 1, sr = x + r - 1;
        const int count = jump_coefficients(K, p, sl, sr, coef);
        x += r;
        if (count == 0)
            continue;
        for (int row = 1; row < across; ++row) {
            for (int i = 0; i < count; ++i) {
                mxv[i][d] = sl + i;
                mxv[i][1 - d] = row;
                mxs[i] = mxv[i];
            }
            int err = 0;
            ks_mvls_sc_mx_eqn(sys, count, coef, obs, mxs, nullptr, kJumpWeight, &err);
            if (stopped(err))
                return false;
        }
    }
    return true;
}

// Soft fairing of the net along direction d: every inner control point on
// the line between its neighbours at its Greville position.
bool net_fairing(ks_mvls *sys, int d)
{
    const ks_mvs *set = sys->sets[0];
    const double *K = set->knots[d];
    const int p = set->degree[d];
    const int n = set->npw[d], across = set->npw[1 - d];
    if (n < 3)
        return true;
    const double w = kNetWeight / (static_cast<double>(n - 2) * static_cast<double>(across));
    auto greville = [&](int i) {
        double g = 0.0;
        for (int l = 1; l <= p; ++l)
            g += K[i + l - p];
        return g / p;
    };
    int obs[3] = {0, 0, 0};
    for (int i = 1; i + 1 < n; ++i) {
        const double g0 = greville(i - 1), g1 = greville(i), g2 = greville(i + 1);
        if (!(g2 - g0 > 0.0))
            continue;
        const double r = (g2 - g1) / (g2 - g0);
        const double coef[3] = {r, -1.0, 1.0 - r};
        for (int row = 0; row < across; ++row) {
            int m0[2], m1[2], m2[2];
            m0[d] = i - 1;
            m1[d] = i;
            m2[d] = i + 1;
            m0[1 - d] = m1[1 - d] = m2[1 - d] = row;
            int *mxs[3] = {m0, m1, m2};
            int err = 0;
            ks_mvls_sc_mx_eqn(sys, 3, coef, obs, mxs, nullptr, w, &err);
            if (stopped(err))
                return false;
        }
    }
    return true;
}

// The partials Tu, Tv of the offset of the initial surface S through P at
// (u, v), moved along its normal n into the plane normal to N.  1 with the
// targets; 0 when N is (nearly) perpendicular to n, which gives no plane to
// move them into; -1 when S cannot be evaluated.
int partial_targets(ks_surface *S, const double *uv, const double *P, const double *N, double *Tu,
                    double *Tv)
{
    double F[3], Su[3], Sv[3], Suu[3], Suv[3], Svv[3];
    if (ks_eval2_2(uv[0], uv[1], as_ob(S), F, Su, Sv, Suu, Suv, Svv) < 0 || !finite3(F) ||
        !finite3(Su) || !finite3(Sv) || !finite3(Suu) || !finite3(Suv) || !finite3(Svv))
        return -1;
    double n[3], a[3], b[3], nu[3], nv[3];
    cross3(Su, Sv, n);
    cross3(Suu, Sv, a);
    cross3(Su, Suv, b);
    for (int c = 0; c < 3; ++c)
        nu[c] = a[c] + b[c];
    cross3(Suv, Sv, a);
    cross3(Su, Svv, b);
    for (int c = 0; c < 3; ++c)
        nv[c] = a[c] + b[c];
    const double nn = dot3(n, n), nN = dot3(n, N);
    const double len = std::sqrt(nn);
    if (!(len > 0.0) || !(std::fabs(nN) >= KS_tol_machsqrt * len))
        return 0;
    const double D[3] = {P[0] - F[0], P[1] - F[1], P[2] - F[2]};
    const double x = dot3(D, n) / nn;
    const double cu = (dot3(Su, N) + x * dot3(nu, N)) / nN;
    const double cv = (dot3(Sv, N) + x * dot3(nv, N)) / nN;
    for (int c = 0; c < 3; ++c) {
        Tu[c] = Su[c] + x * nu[c] - cu * n[c];
        Tv[c] = Sv[c] + x * nv[c] - cv * n[c];
    }
    return (finite3(Tu) && finite3(Tv)) ? 1 : 0;
}

// The faired least-squares fit of fsrf to the samples.  A system that
// cannot be set up or solved leaves fsrf at its start values.  0; 7 when
// the initial surface cannot be evaluated at a sample.
int fit(ks_smooth_face *sf)
{
    int err = 0;
    ks_mvls *sys = ks_mvls_ob(as_ob(sf->fsrf), 1, &err);
    if (!sys || err)
        return 0;
    auto done = [&](int code) {
        ks_mvls_db(&sys, nullptr);
        return code;
    };
    ks_mvls_fix(sys, &err);
    if (err)
        return done(0);
    if (!jump_fairing(sys, 0) || !jump_fairing(sys, 1) || !net_fairing(sys, 0) ||
        !net_fairing(sys, 1))
        return done(0);
    err = 0;
    ks_haze_srf_smooth(sys, 0, kSmoothWeight, &err);
    if (stopped(err))
        return done(0);
    static const int du[2] = {1, 0}, dv[2] = {0, 1};
    for (int i = 0; i < sf->nseg; ++i) {
        ks_smooth_face_seg &s = sf->segs[i];
        err = 0;
        ks_mvls_at_pt_h(sys, s.P, 0, s.uv, &err);
        if (stopped(err))
            return done(0);
        for (int k = 0; k < s.n; ++k) {
            err = 0;
            ks_mvls_at_pt_s(sys, s.P + 3 * k, 0, s.uv + 2 * k, kDataWeight, &err);
            if (stopped(err))
                return done(0);
        }
        if (!s.N)
            continue;
        for (int k = 0; k < s.n; ++k) {
            double Tu[3], Tv[3];
            const int got = partial_targets(sf->isrf, s.uv + 2 * k, s.P + 3 * k, s.N + 3 * k, Tu, Tv);
            if (got < 0)
                return done(7);
            if (got == 0)
                continue;
            const double *uv = s.uv + 2 * k;
            int e[4] = {0, 0, 0, 0};
            ks_mvls_sc_dp(sys, 1.0, Tu, 0, uv, du, kDataWeight, &e[0]);
            ks_mvls_sc_dp(sys, 1.0, Tv, 0, uv, dv, kDataWeight, &e[1]);
            if (k == 0) {
                ks_mvls_hc_dp(sys, 1.0, Tu, 0, uv, du, &e[2]);
                ks_mvls_hc_dp(sys, 1.0, Tv, 0, uv, dv, &e[3]);
            }
            if (stopped(e[0]) || stopped(e[1]) || stopped(e[2]) || stopped(e[3]))
                return done(0);
        }
    }
    err = 0;
    ks_mvls_solve(sys, &err);
    return done(0);
}

// The largest distance of fsrf from the samples and the largest normal
// deviation at the trimming-edge samples.  0; 7 when fsrf cannot be
// evaluated.
int deviations(ks_smooth_face *sf, double dev[2])
{
    double dmax = 0.0, nmax = 0.0;
    bool ok = true;
    each_sample(sf, [&](ks_smooth_face_seg &s, int k) {
        if (!ok)
            return;
        const double *uv = s.uv + 2 * k, *P = s.P + 3 * k;
        double F[3], m[3];
        if (s.N) {
            if (ks_eval2_0normal(uv[0], uv[1], as_ob(sf->fsrf), 1, F, m) < 0 || !finite3(F) ||
                !finite3(m)) {
                ok = false;
                return;
            }
            const double *N = s.N + 3 * k;
            const double sg = dot3(m, N) < 0.0 ? -1.0 : 1.0;
            const double D[3] = {N[0] - sg * m[0], N[1] - sg * m[1], N[2] - sg * m[2]};
            nmax = std::fmax(nmax, std::sqrt(dot3(D, D)));
        } else if (ks_eval2_0(uv[0], uv[1], as_ob(sf->fsrf), F) < 0 || !finite3(F)) {
            ok = false;
            return;
        }
        const double D[3] = {F[0] - P[0], F[1] - P[1], F[2] - P[2]};
        dmax = std::fmax(dmax, std::sqrt(dot3(D, D)));
    });
    if (!ok)
        return 7;
    dev[0] = dmax;
    dev[1] = nmax;
    return 0;
}

// The domain of a surface: umin, umax, vmin, vmax.
void surface_domain(const ks_surface *s, double *d)
{
    d[0] = *s->node0->u;
    d[1] = *s->noden->u;
    d[2] = *s->node0->v;
    d[3] = *s->noden->v;
}

int count_boundaries(const ks_face *f)
{
    int n = 0;
    if (const ks_boundary *b = f->ob)
        do {
            ++n;
            b = b->next;
        } while (b && b != f->ob);
    return n;
}

int count_first_edges(const ks_face *f)
{
    int n = 0;
    if (f->ob && f->ob->te0) {
        const ks_tedge *t = f->ob->te0;
        do {
            ++n;
            t = t->next;
        } while (t && t != f->ob->te0);
    }
    return n;
}

// Frees a ring of faces that belongs to no shell.
void free_ring(ks_face **face)
{
    ks_face *f = *face;
    while (f) {
        ks_face *next = f->next == f ? nullptr : f->next;
        if (next) {
            f->prev->next = f->next;
            f->next->prev = f->prev;
            f->next = f->prev = f;
        }
        ks_db_face(&f);
        f = next;
    }
    *face = nullptr;
}

} // namespace

int jump_coefficients(const double *K, int p, int sl, int sr, double *coef)
{
    const int count = sr - sl + p + 1;
    if (!K || !coef || p < 1 || p > kMaxJumpDegree || sr <= sl || count > 2 * kMaxJumpDegree + 2)
        return 0;
    for (int i = 0; i < count; ++i)
        coef[i] = 0.0;
    // The p-th derivative on span s as a combination of its control points
    // s .. s + p, by repeated differencing of the control polygon: level k
    // holds R_j (j = s + k .. s + p) with
    // R_j = (p - k + 1) (R_j - R_(j-1)) / (T(j + p - k + 1) - T(j)), T(x) = K(x - p).
    for (int side = 0; side < 2; ++side) {
        const int s = side ? sr : sl;
        double R[kMaxJumpDegree + 1][kMaxJumpDegree + 1];
        for (int j = 0; j <= p; ++j)
            for (int i = 0; i <= p; ++i)
                R[j][i] = i == j ? 1.0 : 0.0;
        for (int k = 1; k <= p; ++k)
            for (int jj = p; jj >= k; --jj) {
                const int j = s + jj;
                const double h = K[j - k + 1] - K[j - p];
                if (!(h > 0.0))
                    return 0;
                const double f = static_cast<double>(p - k + 1) / h;
                for (int i = 0; i <= p; ++i)
                    R[jj][i] = f * (R[jj][i] - R[jj - 1][i]);
            }
        const double sign = side ? 1.0 : -1.0;
        for (int i = 0; i <= p; ++i)
            coef[s - sl + i] += sign * R[p][i];
    }
    return count;
}

int attempt(ks_list *list, long long a, ks_smooth_face **out, double dev[2])
{
    dev[0] = dev[1] = kUnmeasured;
    *out = nullptr;
    ks_fit::AllocationWatch watch;
    ks_smooth_face *sf = context_new();
    if (!sf)
        return 7;
    *out = sf;
    // A refused allocation fails the attempt whole, whatever the step made
    // of it.
    auto code = [&](int rc) { return watch.refused() ? 7 : rc; };
    int rc = chain_members(list, sf);
    if (rc)
        return code(rc);
    set_sample_count(a, sf->nseg);
    rc = sample_members(sf);
    if (rc)
        return code(rc);

    // The boundary as one closed curve.
    sf->bcrv = reinterpret_cast<ks_curve *>(ks_copy(as_ob(sf->segs[0].crv)));
    if (!sf->bcrv)
        return 7;
    for (int i = 1; i < sf->nseg; ++i) {
        ks_curve *B = reinterpret_cast<ks_curve *>(ks_copy(as_ob(sf->segs[i].crv)));
        if (!B)
            return 7;
        ks_curve *joined = ks_crv_chain_up(&sf->bcrv, &B);
        if (!joined) {
            ks_ob *o = as_ob(B);
            ks_delete(&o);
            return code(5);
        }
        sf->bcrv = joined;
    }
    if (watch.refused())
        return 7;
    const int nbs = ks_set_nbs(sf->bcrv);

    // The initial surface.
    if (nbs == 4) {
        ks_spline *b0 = sf->bcrv->bs0;
        sf->isrf = ks_srf_4bs(b0, b0->next, b0->next->next, b0->next->next->next);
        if (watch.refused())
            return 7;
    }
    if (!sf->isrf) {
        sf->plane = principal_plane(sf);
        if (!sf->plane)
            return code(2);
        sf->isrf = copy_surface(sf->plane);
        if (!sf->isrf)
            return code(3);
    }

    // Parameters of every sample.
    bool placed = true;
    each_sample(sf, [&](ks_smooth_face_seg &s, int k) {
        if (!placed)
            return;
        int err = 0;
        if (ks_cls_pt_srf(sf->isrf, s.P + 3 * k, s.uv + 2 * k, &err) != 1)
            placed = false;
    });
    if (!placed || watch.refused())
        return 7;

    // The start surface: at least bicubic, a - 1 evenly spaced knots each way.
    sf->fsrf = copy_surface(sf->isrf);
    if (!sf->fsrf)
        return code(4);
    if (ks_srf_up_mu_mv(sf->fsrf, 3, 3) != 0)
        return code(4);
    double dom[4];
    surface_domain(sf->isrf, dom);
    for (long long k = 1; k < a; ++k) {
        const double f = static_cast<double>(k) / static_cast<double>(a);
        ks_srf_add_knu(dom[0] + f * (dom[1] - dom[0]), 1, sf->fsrf, 0.001);
        ks_srf_add_knv(dom[2] + f * (dom[3] - dom[2]), 1, sf->fsrf, 0.001);
        if (watch.refused())
            return 7;
    }

    rc = fit(sf);
    if (rc || watch.refused())
        return code(rc ? rc : 7);
    double d[2];
    rc = deviations(sf, d);
    if (rc || watch.refused())
        return 7;
    dev[0] = d[0];
    dev[1] = d[1];
    return 0;
}

int make_face(ks_smooth_face *sf)
{
    if (!sf || !sf->fsrf || !sf->bcrv)
        return 6;
    ks_fit::AllocationWatch watch;
    ks_face *f = ks_face_srf(sf->fsrf);
    if (!f)
        return watch.refused() ? 7 : 6;
    sf->fsrf = nullptr; // the face holds it now
    if (sf->bcrv->nbs == 4) {
        if (watch.refused()) {
            free_ring(&f);
            return 7;
        }
        sf->face = f;
        return 0;
    }
    int err = 0;
    const int made = ks_f_spl_jn_bnds(f, sf->bcrv, 0.001, 0.001, &err);
    if (watch.refused()) {
        free_ring(&f);
        return 7;
    }
    if (made != 1 || err || f->next == f || f->next->next != f) {
        free_ring(&f);
        return 6;
    }
    ks_face *g = f->next;
    const int bf = count_boundaries(f), bg = count_boundaries(g);
    ks_face *keep = f;
    if (bg < bf || (bg == bf && count_first_edges(g) < count_first_edges(f)))
        keep = g;
    ks_face *copy = ks_face_copy(keep, 1);
    free_ring(&f);
    if (watch.refused() || !copy) {
        if (copy)
            ks_db_face(&copy);
        return watch.refused() ? 7 : 6;
    }
    sf->face = copy;
    return 0;
}

} // namespace ks_smooth

extern "C" int smooth_face_from_bndry(ks_list *list, const int *knots, ks_face **face,
                                      double *pos_tol, double *nrm_tol)
{
    if (!face)
        return -1;
    *face = nullptr;
    if (!list)
        return -2;
    if (!knots || !pos_tol || !nrm_tol || std::isnan(*pos_tol) || std::isnan(*nrm_tol))
        return -3;
    ks_fit::AllocationWatch watch;
    const long long step = knots[1], last = knots[2];
    long long a = knots[0];
    double measured[2] = {ks_smooth::kUnmeasured, ks_smooth::kUnmeasured};
    for (;;) {
        ks_smooth_face *sf = nullptr;
        double dev[2];
        int rc = ks_smooth::attempt(list, a, &sf, dev);
        if (rc == 1) {
            ks_smooth::context_free(&sf);
            return 1;
        }
        if (rc == 0) {
            measured[0] = dev[0];
            measured[1] = dev[1];
            const bool missed = dev[0] > *pos_tol || dev[1] > *nrm_tol;
            // A step that does not grow makes no further attempt.
            if (missed && a < last && step > 0) {
                ks_smooth::context_free(&sf);
                a += step;
                continue;
            }
            rc = ks_smooth::make_face(sf);
        }
        *pos_tol = measured[0];
        *nrm_tol = measured[1];
        if (rc == 0) {
            *face = sf->face;
            sf->face = nullptr;
        }
        ks_smooth::context_free(&sf);
        return rc;
    }
}
