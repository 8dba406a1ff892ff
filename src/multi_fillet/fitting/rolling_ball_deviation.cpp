// Distance of a two-sided circular fillet, its sections and its fitted
// surfaces, from the ball rolling on its two sides.
#include "multi_fillet/fitting/rolling_ball_deviation.h"

#include <cmath>

#include "core/tolerance.h"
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

} // namespace

namespace msf {

bool rolls_ball(const as_msf_header *hdr)
{
    return hdr && hdr->one_rail == 0 && hdr->r_mode == 0 && hdr->xsect_type == 0;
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

} // namespace msf
