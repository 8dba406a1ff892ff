// Distance of a two-sided circular fillet, its sections and its fitted
// surfaces, from the ball rolling on its two sides.
#include "multi_fillet/fitting/rolling_ball_deviation.h"

#include <cmath>

#include "core/tolerance.h"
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
        for (int j = 0; j <= 10; ++j) {
            double P[3];
            if (ks_eval2_0(u, d[1] + (d[3] - d[1]) * j / 10.0, reinterpret_cast<ks_ob *>(S), P) < 0) {
                worst = HUGE_VAL;
                return;
            }
            worst = std::fmax(worst, ball_gap(x, P));
        }
    });
    return worst;
}

} // namespace msf
