// Distance of a two-sided circular fillet, its sections and its fitted
// surfaces, from the ball rolling on its two sides.
#include "multi_fillet/fitting/rolling_ball_deviation.h"

#include <cmath>

#include "core/tolerance.h"
#include "fillet/common/fillet_answer_check_internal.h"
#include "multi_fillet/common/surface_access.h"
#include "eval/compact/compact_eval_internal.h"
#include "eval/surface_eval_internal.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"
#include "numerics/scalar.h"
#include "object/surface/surface_internal.h"
#include "object/list/curve_surface_lists.h"
#include "object/parametric/parametric.h"

namespace {

// The section's ball, or false for a section that names none.
bool has_ball(const as_msf_xsection *x)
{
    return x->r > 0.0 && std::isfinite(x->r) && x->deg >= 1 && x->deg <= 7 &&
           std::isfinite(x->aux[0]) && std::isfinite(x->aux[1]) && std::isfinite(x->aux[2]);
}

double ball_gap(const as_msf_xsection *x, const double *P)
{
    const double d = std::sqrt((P[0] - x->aux[0]) * (P[0] - x->aux[0]) +
                               (P[1] - x->aux[1]) * (P[1] - x->aux[1]) +
                               (P[2] - x->aux[2]) * (P[2] - x->aux[2]));
    const double g = std::fabs(d - x->r);
    return std::isfinite(g) ? g : HUGE_VAL;
}

// The section's Bezier at t (de Casteljau).
void section_point(const as_msf_xsection *x, double t, double *P)
{
    double Q[8][3];
    for (int j = 0; j <= x->deg; ++j)
        for (int k = 0; k < 3; ++k)
            Q[j][k] = x->ctrl[3 * j + k];
    for (int r = x->deg; r > 0; --r)
        for (int j = 0; j < r; ++j)
            for (int k = 0; k < 3; ++k)
                Q[j][k] = (1.0 - t) * Q[j][k] + t * Q[j + 1][k];
    for (int k = 0; k < 3; ++k)
        P[k] = Q[0][k];
}

// The fitted surface whose u domain holds u within the knot tolerance,
// with its domain; null when none does.
ks_surface *surface_at(const ks_srfs_list *L, double u, double d[4])
{
    for (const ks_srfs *c = L ? L->srfs0 : nullptr; c; c = c->next)
        if (c->srf && ks_domain(reinterpret_cast<ks_ob *>(c->srf), d) == 0 &&
            u >= d[0] - KS_tol_knot && u <= d[2] + KS_tol_knot)
            return c->srf;
    return nullptr;
}

// The points of S at u and at the rising parameters v[0 .. n-1] (n >= 2),
// as ks_eval2_0 gives each of them.  The two ends go through ks_eval2_0;
// when both settle on the same patch of a surface of the kernel's own
// evaluation (no plane, no compact copy), every v between lies on that patch
// too, and the points between are read from it directly through the patch
// kernel the surface's evaluation ends in, with one workspace for all.
// False when a point cannot be evaluated.
bool column(ks_surface *S, double u, const double *v, int n, double (*P)[3])
{
    ks_ob *ob = reinterpret_cast<ks_ob *>(S);
    if (ks_eval2_0(u, v[0], ob, P[0]) < 0)
        return false;
    const ks_snode *first = S->node;
    if (ks_eval2_0(u, v[n - 1], ob, P[n - 1]) < 0)
        return false;
    const ks__layer_ops *ops = ks__layer_operations();
    const ks_class_record *rec = ks_get_class_record(KS_SURFACE_ID);
    const bool plain = first && S->node == first && ks_id_object(ob) == KS_SURFACE_ID &&
                       !ks_eval2_n_registered(ob) && rec && rec->eval_n.two == ks__srf_eval_n_op &&
                       !ops->ks_q_pln(S);
    if (!plain) {
        for (int j = 1; j + 1 < n; ++j)
            if (ks_eval2_0(u, v[j], ob, P[j]) < 0)
                return false;
        return true;
    }
    // Parameters of a closed direction moved into its domain first, as
    // the evaluation does (the patch was found with them).
    const double umin = *S->node0->u, vmin = *S->node0->v;
    const double umax = *S->noden->u, vmax = *S->noden->v;
    if (S->formu > 0)
        ks_period_shift(umin, umax, &u);
    constexpr int kMax = 16;
    double vs[kMax];
    double *out[kMax];
    const int m = n - 2 < kMax ? n - 2 : kMax;
    for (int j = 0; j < m; ++j) {
        vs[j] = v[j + 1];
        if (S->formv > 0)
            ks_period_shift(vmin, vmax, &vs[j]);
        out[j] = P[j + 1];
    }
    ks_bisp_ws ws;
    int r = ops->ks__bisp_ws_open(&ws, 0, 0, S);
    // The whole column with one look-up of the patch, when the surface's
    // evaluation ends in the kernel's own patch evaluation.
    int done = 0;
    if (r == 0 && ops->ks_eval_bisp_ws == ks_eval_bisp_ws) {
        const int c = ks_eval_bisp_ws_col(u, vs, m, S, out, &ws);
        if (c < 0)
            r = -1;
        else if (c == 0)
            done = m;
    }
    for (int j = done; r == 0 && j + 1 < n - 1; ++j) {
        double vj = v[j + 1];
        if (S->formv > 0)
            ks_period_shift(vmin, vmax, &vj);
        ws.out[0] = P[j + 1];
        if (ops->ks_eval_bisp_ws(u, vj, 0, 0, S, ws.out, &ws) < 0)
            r = -1;
    }
    ops->ks__bisp_ws_close(&ws);
    return r == 0;
}

template <class F> void each_section(const as_msf_header *hdr, F f)
{
    if (!hdr->xsections || !hdr->xsections->first)
        return;
    const as_msf_xsection *x = hdr->xsections->first;
    for (int i = 0; i < hdr->xsections->count && x; ++i, x = x->next) {
        if (has_ball(x))
            f(x);
        if (x->next == hdr->xsections->first)
            break;
    }
}

// The surface of a side member (a face's surface), or null.
ks_surface *member_surface(const as_msf_multiSrf_srf *m)
{
    ks_face *f = nullptr;
    ks_surface *s = nullptr;
    if (!m || as_msf_get_fsrf(m, &f, &s) == 0)
        return nullptr;
    return s;
}

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// One side's contact of a column: the member the foot was found on, its
// parameters (the next column's hint), the foot and the member's unit
// normal there, turned as the member's flip asks.
struct Contact {
    const as_msf_multiSrf_srf *m = nullptr;
    double uv[2] = {0.0, 0.0};
    double F[3] = {0.0, 0.0, 0.0};
    double N[3] = {0.0, 0.0, 0.0};
};

// The foot of P on the member (hint: the last foot on the same member,
// else the section's parameters) with the unit normal there; the distance,
// negative when none is found.
double foot_on(const as_msf_multiSrf_srf *m, const double *section_uv, const Contact &last,
               const double *P, Contact *c)
{
    ks_surface *S = member_surface(m);
    if (!S)
        return -1.0;
    const double *hint = last.m == m ? last.uv : section_uv;
    double uv[2], F[3], Q[3], N[3];
    const double d = ks::fillet_foot_distance(S, P, hint, uv, F);
    if (!(d >= 0.0) ||
        ks_eval2_0normal(uv[0], uv[1], reinterpret_cast<ks_ob *>(S), 1, Q, N) < 0)
        return -1.0;
    const double len = std::sqrt(dot3(N, N));
    if (!(len > 0.0) || !std::isfinite(len))
        return -1.0;
    const double sg = m->flip ? -1.0 / len : 1.0 / len;
    c->m = m;
    for (int k = 0; k < 3; ++k) {
        c->F[k] = F[k];
        c->N[k] = sg * N[k];
    }
    c->uv[0] = uv[0];
    c->uv[1] = uv[1];
    return d;
}

// The nearer foot of P on the side members of the two sections that
// bracket the column (the same member once); negative when neither gives
// one.
double side_foot(const as_msf_xsection *a, const as_msf_xsection *b, int side, const double *P,
                 Contact *last)
{
    const as_msf_multiSrf_srf *ma = side == 0 ? a->srf0 : a->srf1;
    const as_msf_multiSrf_srf *mb = side == 0 ? b->srf0 : b->srf1;
    Contact ca, cb;
    const double da = ma ? foot_on(ma, side == 0 ? a->uv0 : a->uv1, *last, P, &ca) : -1.0;
    const double db =
        mb && mb != ma ? foot_on(mb, side == 0 ? b->uv0 : b->uv1, *last, P, &cb) : -1.0;
    if (da < 0.0 && db < 0.0)
        return -1.0;
    const bool take_a = da >= 0.0 && (db < 0.0 || da <= db);
    *last = take_a ? ca : cb;
    return take_a ? da : db;
}

// The column of the fitted surfaces at rail parameter u between the
// sections a and b (radius r) against the rolling ball, as described for
// fillet_off_rolling_balls; infinite when it cannot be measured.
double column_off_ball(const as_msf_header *hdr, const as_msf_xsection *a,
                       const as_msf_xsection *b, double u, double r, Contact *c0, Contact *c1)
{
    double d[4]; // u0, v0, u1, v1
    ks_surface *S = surface_at(hdr->filSrfs, u, d);
    if (!S)
        return HUGE_VAL;
    u = std::fmin(std::fmax(u, d[0]), d[2]);
    double v[11], P[11][3];
    for (int j = 0; j <= 10; ++j)
        v[j] = d[1] + (d[3] - d[1]) * j / 10.0;
    if (!column(S, u, v, 11, P))
        return HUGE_VAL;
    // The edges on their sides.
    const double e0 = side_foot(a, b, 0, P[0], c0);
    const double e1 = side_foot(a, b, 1, P[10], c1);
    if (e0 < 0.0 || e1 < 0.0)
        return HUGE_VAL;
    double worst = std::fmax(e0, e1);
    // The ball on side 0's contact, at its distance from both sides.
    double C[3];
    for (int k = 0; k < 3; ++k)
        C[k] = c0->F[k] + r * c0->N[k];
    Contact g0 = *c0, g1 = *c1;
    const double dc0 = foot_on(c0->m, c0->uv, *c0, C, &g0);
    const double dc1 = foot_on(c1->m, c1->uv, *c1, C, &g1);
    if (dc0 < 0.0 || dc1 < 0.0)
        return HUGE_VAL;
    const double side1[3] = {C[0] - g1.F[0], C[1] - g1.F[1], C[2] - g1.F[2]};
    if (!(dot3(side1, g1.N) > 0.0) && dc1 > KS_tol_dist)
        return HUGE_VAL; // the ball is on the far side of side 1
    worst = std::fmax(worst, std::fmax(std::fabs(dc0 - r), std::fabs(dc1 - r)));
    // The column on the tube about the line of centres.
    double T[3] = {c0->N[1] * g1.N[2] - c0->N[2] * g1.N[1], c0->N[2] * g1.N[0] - c0->N[0] * g1.N[2],
                   c0->N[0] * g1.N[1] - c0->N[1] * g1.N[0]};
    const double tl = std::sqrt(dot3(T, T));
    const bool line = tl > 1e-6;
    for (int j = 0; j <= 10; ++j) {
        const double D[3] = {P[j][0] - C[0], P[j][1] - C[1], P[j][2] - C[2]};
        double q = dot3(D, D);
        if (line) {
            const double a = dot3(D, T) / tl;
            q -= a * a;
        }
        const double g = std::fabs(std::sqrt(std::fmax(q, 0.0)) - r);
        worst = std::fmax(worst, std::isfinite(g) ? g : HUGE_VAL);
    }
    return worst;
}

} // namespace

namespace msf {

bool rolls_ball(const as_msf_header *hdr)
{
    return hdr && hdr->one_rail == 0 && hdr->r_mode == 0 && hdr->xsect_type == 0;
}

bool constant_ball(const as_msf_header *hdr)
{
    bool same = true;
    const as_msf_xsection *first = hdr->xsections ? hdr->xsections->first : nullptr;
    each_section(hdr, [first, &same](const as_msf_xsection *x) {
        if (!(std::fabs(x->r - first->r) <= KS_tol_dist))
            same = false;
    });
    return same;
}

double sections_off_ball(const as_msf_header *hdr)
{
    double worst = 0.0;
    each_section(hdr, [&worst](const as_msf_xsection *x) {
        for (int j = 1; j <= 9; ++j) {
            double P[3];
            section_point(x, j / 10.0, P);
            worst = std::fmax(worst, ball_gap(x, P));
        }
    });
    return worst;
}

double fit_off_ball(const as_msf_header *hdr)
{
    double worst = 0.0;
    each_section(hdr, [hdr, &worst](const as_msf_xsection *x) {
        double d[4]; // u0, v0, u1, v1
        ks_surface *S = surface_at(hdr->filSrfs, x->u, d);
        if (!S) {
            worst = HUGE_VAL;
            return;
        }
        const double u = std::fmin(std::fmax(x->u, d[0]), d[2]);
        double v[11], P[11][3];
        for (int j = 0; j <= 10; ++j)
            v[j] = d[1] + (d[3] - d[1]) * j / 10.0;
        if (!column(S, u, v, 11, P)) {
            worst = HUGE_VAL;
            return;
        }
        for (int j = 0; j <= 10; ++j)
            worst = std::fmax(worst, ball_gap(x, P[j]));
    });
    return worst;
}

double fillet_off_rolling_balls(const as_msf_header *hdr, double limit)
{
    if (!hdr || !hdr->xsections || !hdr->xsections->first || !hdr->filSrfs)
        return HUGE_VAL;
    const int count = hdr->xsections->count;
    const as_msf_xsection *x = hdr->xsections->first;
    Contact c0, c1;
    double worst = 0.0;
    for (int i = 0; i < count && x; ++i, x = x->next) {
        if (!has_ball(x))
            return HUGE_VAL;
        const bool last = i + 1 == count || x->next == hdr->xsections->first;
        const as_msf_xsection *y = last ? x : x->next;
        if (!last && !has_ball(y))
            return HUGE_VAL;
        // At the section, then three between it and the next.
        for (int k = 0; k < (last ? 1 : 4); ++k) {
            const double t = k / 4.0;
            const double u = x->u + t * (y->u - x->u);
            const double r = x->r + t * (y->r - x->r);
            const double g = column_off_ball(hdr, x, y, u, r, &c0, &c1);
            worst = std::fmax(worst, g);
            if (!(worst <= limit))
                return worst;
        }
        if (last)
            break;
    }
    return worst;
}

} // namespace msf
