#include "fit/revolution_fit.h"

#include <cmath>

#include "curve/circular_arcs.h"
#include "curve/curve_edit.h"
#include "curve/curve_merge.h"
#include "eval/curve_eval.h"
#include "object/core/tolerance.h"
#include "object/model/attributes.h"
#include "query/ray_distance.h"
#include "surface/ruled_surface.h"
#include "surface/surface_orientation.h"

namespace {

const double kPi = 3.14159265358979323846;

struct RevData {
    const ks_spline *profile;
    double P[3];
    double D[3]; // unit
};

// Surface control point of profile point X (as stored) and circle point C.
int rev_point(void *data, const double *X, const double *C, double *Q)
{
    const RevData *d = static_cast<const RevData *>(data);
    double x[3] = {X[0], X[1], X[2]};
    if (d->profile->rat == -1) {
        // Weighted coordinates: the Euclidean point is swept, the weight is
        // combined by the surface builder.
        const double w = X[3];
        for (double &e : x)
            e /= w;
    }
    double t = 0.0;
    for (int e = 0; e < 3; ++e)
        t += (x[e] - d->P[e]) * d->D[e];
    double F[3], R[3];
    for (int e = 0; e < 3; ++e) {
        F[e] = d->P[e] + t * d->D[e];
        R[e] = x[e] - F[e];
    }
    const double DxR[3] = {d->D[1] * R[2] - d->D[2] * R[1], d->D[2] * R[0] - d->D[0] * R[2],
                           d->D[0] * R[1] - d->D[1] * R[0]};
    for (int e = 0; e < 3; ++e)
        Q[e] = F[e] + C[0] * DxR[e] + C[1] * R[e];
    return 0;
}

bool finite3(const double *V)
{
    return V && std::isfinite(V[0]) && std::isfinite(V[1]) && std::isfinite(V[2]);
}

// Fills the sweep data; false for an unusable profile or axis.
bool set_up(ks_spline *profile, const double *P, const double *D, RevData &d)
{
    if (!profile || profile->dim != 3 || !profile->node0 || !profile->noden || !finite3(P) ||
        !finite3(D))
        return false;
    const double len = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
    if (!(len > KS_tol_mach) || !std::isfinite(len))
        return false;
    d.profile = profile;
    for (int e = 0; e < 3; ++e) {
        d.P[e] = P[e];
        d.D[e] = D[e] / len;
    }
    return true;
}

// The scale of the sweep parameter: the profile's distance from the axis.
double sweep_scale(ks_spline *profile, const RevData &d)
{
    double A[3], B[3];
    ks_set_pt_soe_bs(profile, 0, A);
    ks_set_pt_soe_bs(profile, 1, B);
    double c = 0.5 * (ks_dist_pt_to_ray(A, d.P, d.D, 3) + ks_dist_pt_to_ray(B, d.P, d.D, 3));
    const double t0 = *profile->node0->t, t1 = *profile->noden->t;
    if (!(c >= KS_tol_knot)) {
        double M[3] = {0.0, 0.0, 0.0};
        ks_eval_bs_0(0.5 * (t1 - t0), reinterpret_cast<ks_ob *>(profile), M);
        c = ks_dist_pt_to_ray(M, d.P, d.D, 3);
    }
    if (!(c >= KS_tol_knot))
        c = (t1 - t0) / (2.0 * kPi);
    return c;
}

// Multiplies every distinct v knot value by c, each shared value once.
void scale_v(ks_surface *s, double c)
{
    if (c == 1.0 || !(c > 0.0) || !std::isfinite(c))
        return;
    ks_snode *n = s->node0;
    while (n->vprev)
        n = n->vprev;
    double *last = nullptr;
    for (; n; n = n->vnext) {
        if (n->v && n->v != last) {
            *n->v *= c;
            last = n->v;
        }
    }
}

bool ends_meet(ks_spline *bs)
{
    double A[3] = {0.0, 0.0, 0.0}, B[3] = {0.0, 0.0, 0.0};
    ks_set_pt_soe_bs(bs, 0, A);
    ks_set_pt_soe_bs(bs, 1, B);
    double d2 = 0.0;
    for (int e = 0; e < bs->dim && e < 3; ++e)
        d2 += (A[e] - B[e]) * (A[e] - B[e]);
    return d2 <= KS_tol_dist * KS_tol_dist;
}

ks_surface *sweep(ks_spline *profile, ks_spline *circle, RevData &d, int transpose)
{
    ks_surface *s = ks_srf_aff(profile, circle, rev_point, &d);
    if (!s)
        return nullptr;
    // The closures follow from the construction: every row is the profile
    // turned about the axis and every column a circle or arc.  Setting them
    // here keeps them right even when a geometric closure test inside the
    // builder could not allocate its iso-curves.
    if (s->formu != 2)
        s->formu = ends_meet(profile) ? 1 : 0;
    if (s->formv != 2)
        s->formv = ends_meet(circle) ? 1 : 0;
    scale_v(s, sweep_scale(profile, d));
    s->stype = KS_SRF_REV;
    if (transpose)
        ks_srf_trns(s);
    return s;
}

} // namespace

ks_surface *ks_srf_rev_fit(ks_spline *profile, const double *P, const double *D, int transpose,
                           double tol, int *err)
{
    *err = 0;
    if (!profile)
        return nullptr;
    RevData d;
    if (!set_up(profile, P, D, d) || std::isnan(tol)) {
        *err = 2;
        return nullptr;
    }
    if (tol > 0.0) {
        // The cubic approximation of the circle is not available here.
        *err = 2;
        return nullptr;
    }
    const double C0[2] = {1.0, 0.0}, Cp[2] = {0.0, 1.0}, Cm[2] = {0.0, -1.0};
    int e = 0;
    ks_spline *circle = transpose ? ks_bs_cir_3pt(C0, Cm, Cp, 2, &e) : ks_bs_cir_3pt(C0, Cp, Cm, 2, &e);
    if (!circle || e) {
        ks_db_bs(&circle);
        *err = 1;
        return nullptr;
    }
    ks_surface *s = sweep(profile, circle, d, transpose);
    ks_db_bs(&circle);
    if (!s)
        *err = 2;
    return s;
}

ks_surface *ks_srf_rev_seg_fit(ks_spline *profile, const double *P, const double *D, double a0,
                               double a1, int transpose, double tol, int *err)
{
    *err = 0;
    RevData d;
    if (!set_up(profile, P, D, d) || std::isnan(tol)) {
        *err = 2;
        return nullptr;
    }
    if (!std::isfinite(a0) || !std::isfinite(a1)) {
        *err = 1;
        return nullptr;
    }
    if (tol > 0.0) {
        // The cubic approximation of the arc is not available here.
        *err = 2;
        return nullptr;
    }
    const double Z[2] = {0.0, 0.0}, Pref[2] = {0.0, 1.0};
    ks_spline *arc = ks_bs_carc_ang_2d(Z, 1.0, Pref, a0, a1);
    if (!arc) {
        *err = 1;
        return nullptr;
    }
    if (transpose) {
        const double first = *arc->node0->t;
        ks_bs_rev_dir(arc);
        ks_bs_re_par(first, arc);
    }
    ks_surface *s = sweep(profile, arc, d, transpose);
    ks_db_bs(&arc);
    if (!s)
        *err = 2;
    return s;
}
