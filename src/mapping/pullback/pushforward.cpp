#include "mapping/pullback/pushforward.h"

#include <cmath>

#include "curve/conics/lines_circles.h"
#include "curve/forms/spline_reparam.h"
#include "mapping/fitting/cubic_fitter.h"
#include "curve/forms/spline_cleanup.h"
#include "object/model/generic.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "eval/compact/compact_eval.h"

namespace {

struct PushData {
    ks_ob *srf;
    ks_ob *pcrv;
    double tol2;
};

bool finite_n(const double *x, int n)
{
    for (int i = 0; i < n; ++i)
        if (!std::isfinite(x[i]))
            return false;
    return true;
}

// The surface derivatives are taken from the quadrant the uv curve is
// heading into, so that a sample on a knot line of the surface sees the
// patch the curve travels over next.
int travel_quadrant(double du, double dv)
{
    if (du >= 0.0)
        return dv >= 0.0 ? 1 : 4;
    return dv >= 0.0 ? 2 : 3;
}

// The surface point S and the (unnormalised) image tangent T of the uv
// curve at t, the uv curve's one-sided limit from side.  False on failure.
bool image_sample(const PushData *d, double t, int side, double S[3], double T[3])
{
    double uv[2], duv[2];
    if (ks_eval1_0tk(t, d->pcrv, side, uv, duv, nullptr) < 0 || !finite_n(uv, 2) ||
        !finite_n(duv, 2))
        return false;
    double Su[3], Sv[3];
    double *o[3] = {S, Su, Sv};
    if (ks_eval2_n(uv[0], uv[1], d->srf, travel_quadrant(duv[0], duv[1]), 1, o) < 0)
        return false;
    for (int i = 0; i < 3; ++i)
        T[i] = duv[0] * Su[i] + duv[1] * Sv[i];
    return finite_n(S, 3) && finite_n(T, 3);
}

// Scales T to unit length; false for a zero or non-finite length.
bool unit(double T[3])
{
    const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
    if (!(l > 0.0) || !std::isfinite(l))
        return false;
    for (int i = 0; i < 3; ++i)
        T[i] /= l;
    return true;
}

int sample_eval(int, int, void *data, int, const int *, const double *, const double *,
                const double *, const double *, const double *, const double *,
                const double *t_s, double *P_s, double *T_s)
{
    const PushData *d = static_cast<const PushData *>(data);
    if (!image_sample(d, t_s[0], 1, P_s, T_s) || !unit(T_s))
        return -1;
    return 0;
}

int sample_accept(int, int, void *data, int, const int *, const double *P_true,
                  const double *P_fit)
{
    const PushData *d = static_cast<const PushData *>(data);
    double d2 = 0.0;
    for (int i = 0; i < 3; ++i)
        d2 += (P_true[i] - P_fit[i]) * (P_true[i] - P_fit[i]);
    return !(d2 <= d->tol2);
}

// Thins a fitted spline's interior knots within tol and turns a straight
// one into a line over the same parameter range.  Every step keeps a valid
// spline in *out: a line that cannot be built leaves the fit in place.
void tidy(ks_spline **out, double tol)
{
    ks_spline *bs = *out;
    rma_improve_bs(bs, 0, 0, 1, tol);
    if (bs->m <= 1 || !bs->node0 || !bs->noden || rma_is_line_segment(bs, tol) != 1)
        return;
    ks_cnode *last = bs->noden;
    while (last->next && last->next->Pw)
        last = last->next;
    ks_spline *line = ks_bs_line_2pt(bs->node0->Pw, last->Pw, bs->dim);
    if (!line)
        return;
    ks_bs_chv_ln(line, *bs->node0->t, *bs->noden->t);
    ks_db_bs(out);
    *out = line;
}

} // namespace

extern "C" int rma_pushforward(ks_ob *pcrv, ks_ob *srf, double t0, const double *P0,
                               const double *T0, double t1, const double *P1, const double *T1,
                               double tol, int max_depth, ks_spline **out)
{
    if (!pcrv || !srf || !out || !std::isfinite(tol) || tol < 0.0)
        return -1;
    if (ks_domain_dim(pcrv) != 1 || ks_domain_dim(srf) != 2 || ks_dim(pcrv) != 2 ||
        ks_dim(srf) != 3)
        return -1;
    double dom[2];
    if (ks::curve_domain(pcrv, dom) != 0 || !finite_n(dom, 2))
        return -1;
    if (!std::isfinite(t0) || !std::isfinite(t1) || !(t0 < t1) || t0 < dom[0] || t1 > dom[1])
        return -1;
    const double tm = 0.5 * (t0 + t1);
    PushData d = {srf, pcrv, tol * tol};

    double S0[3], D0[3], Sm[3], Dm[3], S1[3], D1[3];
    if (!image_sample(&d, t0, 1, S0, D0) || !image_sample(&d, tm, 1, Sm, Dm) ||
        !image_sample(&d, t1, -1, S1, D1))
        return -1;
    const double *given[4] = {P0, T0, P1, T1};
    double *into[4] = {S0, D0, S1, D1};
    for (int k = 0; k < 4; ++k) {
        if (!given[k])
            continue;
        if (!finite_n(given[k], 3))
            return -1;
        for (int i = 0; i < 3; ++i)
            into[k][i] = given[k][i];
    }
    // A zero tangent leaves the fitter no direction to start from.
    if (!unit(D0) || !unit(Dm) || !unit(D1))
        return -1;

    const int dims[1] = {3};
    ks_spline *fit = nullptr;
    const int status = rma_fitter(sample_accept, sample_eval, &d, 1, dims, nullptr, nullptr, &t0,
                                  S0, D0, &tm, Sm, Dm, &t1, S1, D1, max_depth, 0, &fit);
    if (status == -1 || !fit)
        return -1;
    if (status == 0)
        tidy(&fit, tol);
    *out = fit;
    return status;
}
