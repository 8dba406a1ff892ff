// Whether the traced curves of a surface pair miss a stretch.
//
// The intersection of two surfaces is the zero set of the distance from one
// to the other, signed by the other's normal.  Where the surfaces cross at
// an angle that function changes sign across the curve, and a sign change
// cannot stop in the middle of a surface: a curve that crosses there goes
// on.  So a curve end where the surfaces cross must meet another end (the
// curve closes, or continues across a seam, a pole or a branch point) or lie
// on a free edge of one of the surfaces.  An end that does neither proves
// that the trace lost the stretch beyond it.  Ends where the surfaces touch
// within a few degrees are not judged: touching stretches may stop anywhere.
#include <cmath>

#include "eval/curve_eval.h"
#include "eval/surface_normals.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/parametric/curve_domain_internal.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/driver/surface_intersection_driver_internal.h"

namespace {

// The surfaces cross, rather than touch, where the sine of the angle of
// their normals is at least this.
constexpr double kCrossingSine = 0.05;

double dist3(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

bool ends_of(ks_spline *bs, double E[2][3])
{
    double d[2];
    ks_ob *ob = reinterpret_cast<ks_ob *>(bs);
    return ks::curve_domain(ob, d) == 0 && ks_eval_crv_0(d[0], ob, E[0]) == 0 &&
           ks_eval_crv_0(d[1], ob, E[1]) == 0;
}

// Calls f(spline) for every spline of every curve segment of hsegs; a
// segment's curve may hold pieces that do not join, so the pieces are what
// ends.  Overlap boundaries take part: an intersection curve may end where
// the surfaces begin to coincide (and there they touch, so none of their
// own ends is judged).
template <class F> void each_spline(const KS_XSS_HEADER *hsegs, F f)
{
    const ks_xss_crvseg *s = hsegs->cseg0;
    do {
        if (s->crv && s->crv->bs0) {
            ks_spline *bs = s->crv->bs0;
            do {
                f(bs);
                bs = bs->next;
            } while (bs && bs != s->crv->bs0);
        }
        s = s->next;
    } while (s && s != hsegs->cseg0);
}

// Whether another end than end k of the n ends in E (two per spline, a
// spline that cannot be evaluated has NaN ends) lies within tol of end k.
bool end_met(const double (*E)[3], long n, long k, double tol)
{
    for (long j = 0; j < n; ++j)
        if (j != k && dist3(E[k], E[j]) <= tol)
            return true;
    return false;
}

// Whether E, at parameters uv of srf, lies within tol of a free edge of
// srf: a side of the domain in a direction where the surface is open that is
// not a pole.
bool on_free_edge(ks_surface *srf, const double *uv, const double *E, double tol)
{
    double dom[4]; // umin, vmin, umax, vmax
    if (ks_domain(reinterpret_cast<ks_ob *>(srf), dom) != 0)
        return true; // no domain, no judgement
    for (int side = 0; side < 4; ++side) {
        const bool along_v = side == 0 || side == 2;
        if ((along_v ? srf->formv : srf->formu) != 0)
            continue;
        const int pole = along_v ? srf->polev : srf->poleu;
        const bool low = side == 0 || side == 3;
        if (pole == 3 || pole == (low ? 1 : 2))
            continue;
        double u = uv[0], v = uv[1];
        if (along_v)
            v = low ? dom[1] : dom[3];
        else
            u = low ? dom[0] : dom[2];
        double P[3], N[3];
        ks_eval_srf_0_n(u, v, srf, P, N);
        if (dist3(P, E) <= tol)
            return true;
    }
    return false;
}

// Whether the surfaces cross at an angle at E; false where either normal
// is not regular.
bool crossing_at(ks_surface *A, const double *uvA, ks_surface *B, const double *uvB)
{
    double P[3], NA[3], NB[3];
    if (ks_eval_srf_0_n(uvA[0], uvA[1], A, P, NA) != 0 ||
        ks_eval_srf_0_n(uvB[0], uvB[1], B, P, NB) != 0)
        return false;
    const double c[3] = {NA[1] * NB[2] - NA[2] * NB[1], NA[2] * NB[0] - NA[0] * NB[2],
                         NA[0] * NB[1] - NA[1] * NB[0]};
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]) >= kCrossingSine;
}

} // namespace

bool ks::xss_lost_stretch(const KS_XSS_HEADER *hsegs, ks_surface *A, ks_surface *B, double ftol)
{
    if (!hsegs || !hsegs->cseg0 || !A || !B || A->dim != 3 || B->dim != 3)
        return false;
    const double tol = 10.0 * std::fmax(ftol, KS_tol_dist);
    // Every end is evaluated once: each is compared with all the others.
    long n = 0;
    each_spline(hsegs, [&](ks_spline *) { n += 2; });
    if (n == 0)
        return false;
    const size_t bytes = static_cast<size_t>(n) * sizeof(double[3]);
    auto *E = static_cast<double(*)[3]>(ks_al_mem(bytes));
    if (!E)
        return true; // no memory to judge with: the answer is not vouched for
    long i = 0;
    each_spline(hsegs, [&](ks_spline *bs) {
        double F[2][3];
        const bool ok = ends_of(bs, F);
        for (int k = 0; k < 2; ++k, ++i)
            for (int c = 0; c < 3; ++c)
                E[i][c] = ok ? F[k][c] : NAN;
    });
    bool lost = false;
    for (long k = 0; k < n && !lost; ++k) {
        if (std::isnan(E[k][0]) || end_met(E, n, k, tol))
            continue;
        double uvA[2], uvB[2];
        if (ks_close_point(reinterpret_cast<ks_ob *>(A), E[k], uvA) != 0 ||
            ks_close_point(reinterpret_cast<ks_ob *>(B), E[k], uvB) != 0)
            continue;
        if (on_free_edge(A, uvA, E[k], tol) || on_free_edge(B, uvB, E[k], tol))
            continue;
        lost = crossing_at(A, uvA, B, uvB);
    }
    void *block = E;
    ks_dal_mem(&block, bytes);
    return lost;
}
