#include "least_squares/revolution_fit.h"

#include <cmath>

#include "curve/conics/circular_arcs.h"
#include "least_squares/cubic_fit.h"
#include "curve/editing/curve_edit.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "core/tolerance.h"
#include "object/model/attributes.h"
#include "query/point_on/ray_distance.h"
#include "surface/elementary/ruled_surface.h"
#include "surface/editing/surface_orientation.h"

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

// The largest distance of the profile's control points from the axis (the
// profile lies in their hull, so no point of it is farther).
double largest_radius(const RevData &d)
{
    double r = 0.0;
    for (ks_cnode *n = d.profile->node0; n; n = n->next) {
        if (!n->Pw)
            continue;
        double x[3] = {n->Pw[0], n->Pw[1], n->Pw[2]};
        if (d.profile->rat == -1 && n->Pw[3] != 0.0)
            for (double &e : x)
                e /= n->Pw[3];
        double t = 0.0;
        for (int e = 0; e < 3; ++e)
            t += (x[e] - d.P[e]) * d.D[e];
        double q = 0.0;
        for (int e = 0; e < 3; ++e) {
            const double R = x[e] - d.P[e] - t * d.D[e];
            q += R * R;
        }
        if (std::isfinite(q))
            r = std::fmax(r, std::sqrt(q));
    }
    return r;
}

// The tolerance for the unit sweep circle: a deviation e of the circle
// moves a profile point at distance r from the axis by r e, so beyond
// distance 1 the circle is held tighter to keep the surface within tol.
double sweep_tol(const RevData &d, double tol) { return tol / std::fmax(1.0, largest_radius(d)); }

// Replaces *sweep_curve by a non-rational cubic within tol of it (tol > 0);
// the answer is the approximation's error code (0 when it succeeded), the
// curve freed unless it succeeded.
int approximate(ks_spline **sweep_curve, double tol)
{
    int e = 0;
    ks_spline *cub = ks_cub_bs_fit(*sweep_curve, tol, &e);
    ks_db_bs(sweep_curve);
    if (!cub || e) {
        ks_db_bs(&cub);
        return e ? e : 2;
    }
    *sweep_curve = cub;
    return 0;
}

// Reverses a sweep curve keeping its first knot.
void reverse_keeping_start(ks_spline *bs)
{
    const double first = *bs->node0->t;
    ks_bs_rev_dir(bs);
    ks_bs_re_par(first, bs);
}

ks_surface *sweep(ks_spline *profile, ks_spline *circle, RevData &d, int transpose, bool exact)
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
    if (exact)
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
    const double C0[2] = {1.0, 0.0}, Cp[2] = {0.0, 1.0}, Cm[2] = {0.0, -1.0};
    int e = 0;
    ks_spline *circle = transpose ? ks_bs_cir_3pt(C0, Cm, Cp, 2, &e) : ks_bs_cir_3pt(C0, Cp, Cm, 2, &e);
    if (!circle || e) {
        ks_db_bs(&circle);
        *err = 1;
        return nullptr;
    }
    const bool exact = !(tol > 0.0);
    if (!exact && approximate(&circle, sweep_tol(d, tol)) != 0) {
        *err = 2;
        return nullptr;
    }
    ks_surface *s = sweep(profile, circle, d, transpose, exact);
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
    const double Z[2] = {0.0, 0.0}, Pref[2] = {0.0, 1.0};
    ks_spline *arc = ks_bs_carc_ang_2d(Z, 1.0, Pref, a0, a1);
    if (!arc) {
        *err = 1;
        return nullptr;
    }
    const bool exact = !(tol > 0.0);
    if (!exact) {
        const int e = approximate(&arc, sweep_tol(d, tol));
        if (e) {
            *err = e;
            return nullptr;
        }
    }
    if (transpose)
        reverse_keeping_start(arc);
    ks_surface *s = sweep(profile, arc, d, transpose, exact);
    ks_db_bs(&arc);
    if (!s)
        *err = 2;
    return s;
}

ks_surface *ks_srf_arclen_rev_fit(ks_spline *profile, const double *P, const double *D, double a,
                                  int transpose, int *err)
{
    *err = 0;
    if (!profile)
        return nullptr;
    RevData d;
    if (!set_up(profile, P, D, d)) {
        *err = 2;
        return nullptr;
    }
    if (!std::isfinite(a)) {
        *err = 1;
        return nullptr;
    }
    // q_k = (-sin(a + 2 k pi / 3), cos(a + 2 k pi / 3)): q_0 is (0, 1)
    // turned by a, so v = 0 lies on the profile swept by a.
    double q[3][2];
    for (int k = 0; k < 3; ++k) {
        const double ang = a + 2.0 * k * kPi / 3.0;
        q[k][0] = -std::sin(ang);
        q[k][1] = std::cos(ang);
    }
    int e = 0;
    ks_spline *circle = transpose ? ks_bs_arclen_cir_3pt(q[0], q[2], q[1], 2, &e)
                                  : ks_bs_arclen_cir_3pt(q[0], q[1], q[2], 2, &e);
    if (!circle || e) {
        ks_db_bs(&circle);
        *err = 1;
        return nullptr;
    }
    // Built the other way round and reversed: the same circle as without
    // the flag, so only the transposition differs.
    if (transpose)
        reverse_keeping_start(circle);
    ks_surface *s = sweep(profile, circle, d, transpose, true);
    ks_db_bs(&circle);
    if (!s)
        *err = 2;
    return s;
}
