/*
 * Steps towards foot points by repeated tangent-plane moves and computes signed distances to
 * recognised analytic shapes directly. Each iteration evaluates the surface at the record's uv,
 * builds a target point from the tangent plane or planes, turns it into a parameter step with
 * ks_tanpl_duv and applies that with ks_set_duv. ks_eval_srf and ks_eval_bipow write through spt,
 * so spt must already be linked to the arrays that P, Su and Sv name. A step moves uv after the
 * evaluation, so the stored point lags behind uv until the next evaluation.
 */
#include "query/surface_closest/surface_foot.h"

#include <cmath>

#include "eval/surface_eval.h"
#include "numerics/linear_solvers.h"
#include "numerics/vector.h"
#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "query/point_on/ray_distance.h"
#include "surface/recognition/surface_properties.h"

namespace {

// Shared by the three iterations. The pass number is also their success value, so results run from
// 1 to 17 and 0 is left to mean failure.
constexpr int kMaxPasses = 17;

double dot3(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

double dist2(const double *a, const double *b)
{
    const double x = a[0] - b[0], y = a[1] - b[1], z = a[2] - b[2];
    return x * x + y * y + z * z;
}

// Brings t into [a, b] by whole periods b - a.
double wrap(double t, double a, double b)
{
    const double p = b - a;
    if (!(p > 0.0) || !std::isfinite(t))
        return t;
    if (t < a) {
        // Far outside, jump by the number of whole periods at once, so a
        // huge step cannot keep the loop below going for ever.
        const double k = std::floor((a - t) / p);
        // With [0, 2] and t = -7, k is 3, so t jumps two periods to -3 and the loop adds two more
        // to reach 1. Jumping one period less than k avoids overshooting.
        if (k > 1.0)
            t += (k - 1.0) * p;
        while (t < a)
            t += p;
    } else if (t > b) {
        const double k = std::floor((t - b) / p);
        if (k > 1.0)
            t -= (k - 1.0) * p;
        while (t > b)
            t -= p;
    }
    return t;
}

double clamp(double t, double lo, double hi)
{
    return t < lo ? lo : (t > hi ? hi : t);
}

// Signed distance to a cone: positive away from the axis (before the
// orientation is applied).  false for a record without a length.
bool cone_distance(const double *P, const ks_pro_cne *pro, double *out)
{
    // The narrow end first; a record that has them the other way round is
    // read with ends, radii and axis exchanged.
    const bool swap = !(pro->r0 < pro->r1);
    // After the exchange r1 is at least r0, so k below is not negative and axis points towards the
    // wide end.
    const double *c0 = swap ? pro->centre1 : pro->centre0;
    const double r0 = swap ? pro->r1 : pro->r0;
    const double r1 = swap ? pro->r0 : pro->r1;
    const double sgn = swap ? -1.0 : 1.0;
    const double axis[3] = {sgn * pro->axis[0], sgn * pro->axis[1], sgn * pro->axis[2]};
    const double len = pro->len;
    if (!(len > 0.0))
        return false;
    double D[3];
    for (int i = 0; i < 3; ++i)
        D[i] = P[i] - c0[i];
    const double e = dot3(D, axis);
    double R[3];
    for (int i = 0; i < 3; ++i)
        R[i] = c0[i] + e * axis[i];
    const double d = std::sqrt(dist2(P, R));
    const double k = (r1 - r0) / len;
    if (!(d < KS_tol_mach)) {
        // The surface normal through P meets the axis d k further towards
        // the wide end; beyond the apex (radius at e not positive) the other
        // nappe's normal meets it d k back.
        const double re = ((len - e) * r0 + e * r1) / len;
        const double s = re > 0.0 ? d * k : -d * k;
        for (int i = 0; i < 3; ++i)
            R[i] += s * axis[i];
    }
    double G[3];
    for (int i = 0; i < 3; ++i)
        G[i] = R[i] - c0[i];
    const double g = dot3(G, axis);
    // rg is the radius level with R, and dividing it by sqrt(k^2 + 1) gives the distance from R to
    // the wall along the normal. With r0 = 1, r1 = 2, len = 1 and P three units off the axis at e
    // = 0, k is 1, R moves to g = 3, rg is 4, and the result is 4.243 - 2.828 = 1.414.
    const double rg = ((len - g) * r0 + g * r1) / len;
    *out = std::sqrt(dist2(P, R)) - std::fabs(rg) / std::sqrt(k * k + 1.0);
    return std::isfinite(*out);
}

bool power_type(const ks_surface *s)
{
    return s->stype == KS_POWER || s->stype == KS_POWER01;
}

// S, Su, Sv at the record's uv into its triangle; false when the surface
// cannot be evaluated there.
bool eval_first(ks_srfd *sd)
{
    ks_surface *s = sd->srf;
    if (power_type(s)) {
        ks_eval_bipow(sd->uv[0], sd->uv[1], 1, 1, s, sd->spt);
        return true;
    }
    return ks_eval_srf(sd->uv[0], sd->uv[1], 1, 1, s, sd->spt) >= 0;
}

bool record_ok(const ks_srfd *sd)
{
    return sd && sd->srf && sd->uv && sd->P && sd->Su && sd->Sv && sd->spt && sd->srf->dim == 3 &&
           sd->srf->node0 && sd->srf->noden;
}

// The record's box, or null for the domain.
const ks_mmbox *record_box(const ks_srfd *sd)
{
    return static_cast<const ks_mmbox *>(sd->aux);
}

} // namespace

extern "C" {

void ks_set_duv(double *uv, const double *duv, const ks_mmbox *box, ks_surface *srf)
{
    if (!uv || !duv)
        return;
    for (int k = 0; k < 2; ++k)
        if (std::isfinite(duv[k]))
            uv[k] += duv[k];
    // Without a surface or its end nodes there is no domain to read, so the plain sum stands and
    // even a given box is not applied.
    if (!srf || !srf->node0 || !srf->noden || !srf->node0->u || !srf->node0->v ||
        !srf->noden->u || !srf->noden->v)
        return;
    const double u0 = *srf->node0->u, u1 = *srf->noden->u;
    const double v0 = *srf->node0->v, v1 = *srf->noden->v;
    // Wrapping must come before clamping. On a periodic domain [0, 1], 0.9 + 0.2 = 1.1 wraps to
    // 0.1, whereas clamping first would hold the search at the seam.
    if (srf->formu == 2)
        uv[0] = wrap(uv[0], u0, u1);
    if (srf->formv == 2)
        uv[1] = wrap(uv[1], v0, v1);
    if (box && box->min && box->max) {
        uv[0] = clamp(uv[0], box->min[0], box->max[0]);
        uv[1] = clamp(uv[1], box->min[1], box->max[1]);
    } else {
        uv[0] = clamp(uv[0], u0 - KS_tol_knot, u1 + KS_tol_knot);
        uv[1] = clamp(uv[1], v0 - KS_tol_knot, v1 + KS_tol_knot);
    }
}

int ks_tanpl_duv(const double *P, const double *S, const double *Su, const double *Sv,
                 double *duv)
{
    const double d[3] = {P[0] - S[0], P[1] - S[1], P[2] - S[2]};
    // Normal equations of the least-squares fit; the part of P - S along the normal drops out.
    // With Su = (2, 0, 0), Sv = (0, 1, 0) and P - S = (1, 3, 5) they read 4 du = 2 and dv = 3, so
    // duv = (0.5, 3).
    const double uu = dot3(Su, Su), uv = dot3(Su, Sv), vv = dot3(Sv, Sv);
    const double du = dot3(d, Su), dv = dot3(d, Sv);
    if (ks_slv_2x2(duv, uu, uv, du, uv, vv, dv))
        return 1;
    if (uu > KS_tol_mach10 || vv > KS_tol_mach10) {
        // Dependent partials: move along the longer one alone.
        if (uu > vv) {
            duv[0] = du / uu;
            duv[1] = 0.0;
        } else {
            duv[0] = 0.0;
            duv[1] = dv / vv;
        }
        return 1;
    }
    duv[0] = duv[1] = 0.0;
    return 0;
}

int ks_d_pt_srf_it(const double *P, ks_srfd *sd, double *Q, double tol)
{
    if (!P || !Q || !record_ok(sd) || std::isnan(tol))
        return 0;
    const bool shrink = tol <= 0.0;
    // The sign of tol is lost when T is formed, so shrink carries it on. With tol = 0, T is 0 as
    // well, and a search that does not reach S = Q exactly is judged by the test after the loop.
    if (shrink)
        tol = tol < -KS_tol_dist ? -KS_tol_dist : tol;
    else
        tol = tol < KS_tol_dist ? KS_tol_dist : tol;
    const double T = tol * tol;
    ks_surface *s = sd->srf;
    const bool power = power_type(s);
    double Nlocal[3];
    double *N = sd->N ? sd->N : Nlocal;
    const double *S = sd->P;

    double bound = 1e10;
    double d2 = 0.0;
    bool done = false;
    int pass = 0;
    while (pass < kMaxPasses && !done) {
        ++pass;
        if (!eval_first(sd))
            return 0;
        double n = 1.0;
        // The cross product is not a unit vector, so h is divided by N.N. For N = (0, 0, 2) and P
        // three units above S, h = 6 / 4 = 1.5 and h N = (0, 0, 3), which puts Q on the tangent
        // plane.
        if (power) {
            ks_V_AxB(sd->Su, sd->Sv, N);
            n = dot3(N, N);
            if (std::fabs(n) < KS_tol_mach)
                return 0;
        } else if (ks_eval2_normal(sd->uv[0], sd->uv[1], reinterpret_cast<ks_ob *>(s), 1, N) < 0) {
            return 0;
        }
        const double h = ((P[0] - S[0]) * N[0] + (P[1] - S[1]) * N[1] + (P[2] - S[2]) * N[2]) / n;
        for (int e = 0; e < 3; ++e)
            Q[e] = P[e] - h * N[e];
        d2 = dist2(S, Q);
        // These are squares, so Q must lie within about 0.003 tol of S. Returning before the step
        // keeps the record in agreement with uv and spares the final evaluation.
        if (d2 <= T * 1e-5)
            return pass; // S and the partials describe uv
        double duv[2];
        if (!ks_tanpl_duv(Q, S, sd->Su, sd->Sv, duv))
            return 0;
        ks_set_duv(sd->uv, duv, record_box(sd), s);
        done = d2 <= T;
        // bound is a quarter of the previous squared step, so the search goes on while the step
        // more than halves in length. Starting at 1e10, it makes a first pass with a smaller d2
        // count as shrinking.
        if (shrink && d2 < bound)
            done = false;
        bound = d2 / 4.0;
    }
    if (!done && d2 > ks_v_len(S, 3) * KS_tol_mach10)
        return 0;
    // The last step moved uv, so the record is evaluated again, while Q stays the last
    // tangent-plane projection. For bi-power surfaces N ends as the plain cross product, not as a
    // unit vector.
    if (!eval_first(sd))
        return 0;
    if (power)
        ks_V_AxB(sd->Su, sd->Sv, N);
    else if (ks_eval2_normal(sd->uv[0], sd->uv[1], reinterpret_cast<ks_ob *>(s), 1, N) < 0)
        return 0;
    return pass;
}

int ks_d_pt_s_ipl_it2(const double *P, ks_srfd *sd, const double *Pp, const double *Np,
                      double tol, int *err)
{
    if (err)
        *err = 0;
    if (!P || !Pp || !Np || !record_ok(sd) || std::isnan(tol))
        return 0;
    const bool shrink = tol <= 0.0;
    if (shrink)
        tol = KS_tol_dist;
    ks_surface *s = sd->srf;
    ks_ob *ob = reinterpret_cast<ks_ob *>(s);
    double Nlocal[3];
    double *N = sd->N ? sd->N : Nlocal;
    const double *S = sd->P;

    double prev = 100.0;
    bool done = false;
    int pass = 0;
    while (pass < kMaxPasses && !done) {
        ++pass;
        if (ks_eval2_1normal(sd->uv[0], sd->uv[1], ob, 1, sd->P, sd->Su, sd->Sv, N) < 0) {
            if (err)
                *err = 1;
            return 0;
        }
        double L[3], M[3];
        ks_V_AxB(Np, N, L); // the line where the tangent plane meets the plane
        ks_V_AxB(L, N, M);
        // m equals -|L|^2, for unit normals minus the squared sine of the angle between the
        // planes. The test rejects nearly parallel planes and keeps both divisions below away from
        // zero.
        const double m = dot3(M, Np);
        if (std::fabs(m) < KS_tol_machsqrt)
            return 0;
        // Moves from S within the tangent plane until it meets the given plane. With N = (0, 0,
        // 1), Np = (1, 0, 0), S at the origin and Pp = (2, 0, 0), M is (-1, 0, 0), h is -2 and T0
        // is (2, 0, 0).
        const double h = ((Pp[0] - S[0]) * Np[0] + (Pp[1] - S[1]) * Np[1] + (Pp[2] - S[2]) * Np[2]) / m;
        double T0[3], W[3];
        for (int e = 0; e < 3; ++e)
            T0[e] = S[e] + h * M[e];
        // Slides along the common line to the point nearest P, which leaves W on both planes.
        const double g = ((P[0] - T0[0]) * L[0] + (P[1] - T0[1]) * L[1] + (P[2] - T0[2]) * L[2]) /
                         dot3(L, L);
        for (int e = 0; e < 3; ++e)
            W[e] = T0[e] + g * L[e];
        double duv[2];
        if (!ks_tanpl_duv(W, S, sd->Su, sd->Sv, duv))
            return 0;
        ks_set_duv(sd->uv, duv, record_box(sd), s);
        const double d = std::sqrt(dist2(W, S));
        done = d * d <= tol * tol;
        // Plain lengths are compared here, so the step must shrink more than fourfold to prolong
        // the search. The start value 100 forces a second pass when the first step is shorter than
        // 25.
        if (shrink && prev > 4.0 * d)
            done = false;
        prev = d;
    }
    if (!done)
        return 0;
    if (ks_eval2_1normal(sd->uv[0], sd->uv[1], ob, 1, sd->P, sd->Su, sd->Sv, N) < 0) {
        if (err)
            *err = 1;
        return 0;
    }
    return pass;
}

int ks_d_pt_ss_it(const double *P, ks_srfd *sd1, ks_srfd *sd2, double *Q, double tol)
{
    if (!P || !Q || !record_ok(sd1) || !record_ok(sd2) || std::isnan(tol))
        return 0;
    const bool shrink = tol <= 0.0;
    if (shrink)
        tol = KS_tol_dist;
    const double short2 = std::sqrt(KS_tol_machsqrt);

    double prev = 100.0;
    bool done = false;
    int pass = 0;
    while (pass < kMaxPasses && !done) {
        ++pass;
        ks_srfd *sd[2] = {sd1, sd2};
        double N[2][3];
        for (int k = 0; k < 2; ++k) {
            if (ks_eval_srf(sd[k]->uv[0], sd[k]->uv[1], 1, 1, sd[k]->srf, sd[k]->spt) < 0)
                return 0;
            ks_V_AxB(sd[k]->Su, sd[k]->Sv, N[k]);
            const double n2 = dot3(N[k], N[k]);
            // Longer normals can stay unscaled because their lengths cancel in h M and g L. Short
            // ones would push m below its threshold even where the surfaces cross at a clear
            // angle.
            if (n2 < short2) {
                // Short normals are made unit; vanishing ones end the search.
                const double len = std::sqrt(n2);
                if (!(len > KS_tol_machsqrt))
                    return 0;
                for (int e = 0; e < 3; ++e)
                    N[k][e] /= len;
            }
        }
        const double *S1 = sd1->P, *S2 = sd2->P;
        double L[3], M[3];
        // L runs along the line shared by both tangent planes. M lies in the first plane, and h
        // carries S1 along it to the second, so V is on both.
        ks_V_AxB(N[1], N[0], L);
        ks_V_AxB(L, N[0], M);
        const double m = dot3(M, N[1]);
        if (std::fabs(m) < KS_tol_machsqrt)
            return 0;
        const double h = ((S2[0] - S1[0]) * N[1][0] + (S2[1] - S1[1]) * N[1][1] +
                          (S2[2] - S1[2]) * N[1][2]) / m;
        double V[3];
        for (int e = 0; e < 3; ++e)
            V[e] = S1[e] + h * M[e];
        const double g = ((P[0] - V[0]) * L[0] + (P[1] - V[1]) * L[1] + (P[2] - V[2]) * L[2]) /
                         dot3(L, L);
        for (int e = 0; e < 3; ++e)
            Q[e] = V[e] + g * L[e];
        const double d1 = dist2(Q, S1), d2 = dist2(Q, S2);
        for (int k = 0; k < 2; ++k) {
            double duv[2];
            if (!ks_tanpl_duv(Q, sd[k]->P, sd[k]->Su, sd[k]->Sv, duv))
                return 0;
            ks_set_duv(sd[k]->uv, duv, record_box(sd[k]), sd[k]->srf);
        }
        const double tt = tol * tol;
        // d1 and d2 were measured before the steps, and nothing is evaluated after the loop, so on
        // success each uv is one step ahead of its record's stored point.
        done = d1 <= tt && d2 <= tt;
        const double sum = std::sqrt(d1) + std::sqrt(d2);
        if (shrink && prev > 4.0 * sum)
            done = false;
        prev = sum;
    }
    return done ? pass : 0;
}

double ks_d_pt_srf_spec(const double *P, ks_surface *srf, int *err)
{
    // Starts as failure and is cleared by the cases that yield a distance, so null arguments,
    // missing records and other types need no handling of their own.
    int e = 1;
    double dist = 0.0;
    const int type = P && srf ? ks_get_srf_type(srf) : 0;
    void *rec = type ? ks_get_srf_pro(srf, nullptr) : nullptr;
    if (rec) {
        int orient = 1;
        switch (type) {
        case KS_PLANE:
        case KS_PLNQUAD: {
            const auto *p = static_cast<const ks_pro_pln *>(rec);
            const double D[3] = {P[0] - p->P0[0], P[1] - p->P0[1], P[2] - p->P0[2]};
            dist = dot3(D, p->N);
            e = 0;
            break;
        }
        case KS_CYLINDER: {
            const auto *p = static_cast<const ks_pro_cyl *>(rec);
            dist = ks_dist_pt_to_ray(P, p->centre, p->axis, 3) - p->radius;
            orient = p->orient;
            e = 0;
            break;
        }
        case KS_CONE: {
            const auto *p = static_cast<const ks_pro_cne *>(rec);
            orient = p->orient;
            e = cone_distance(P, p, &dist) ? 0 : 1;
            break;
        }
        case KS_SPHERE: {
            const auto *p = static_cast<const ks_pro_sph *>(rec);
            dist = std::sqrt(dist2(P, p->centre)) - p->radius;
            orient = p->orient;
            e = 0;
            break;
        }
        case KS_TORUS: {
            const auto *p = static_cast<const ks_pro_tor *>(rec);
            // Distance to the centre circle less the tube radius: with R = 5 and r = 1, P at the
            // torus's centre gives 5 - 1 = 4.
            dist = ks_d_pt_circle(P, p->centre, p->axis, p->R, 3) - p->r;
            orient = p->orient;
            e = 0;
            break;
        }
        default:
            break;
        }
        // The differences above are positive on the outside. P on the axis of a cylinder of radius
        // 2 gives -2, which becomes 2 when the orientation is reversed.
        if (orient == -1)
            dist = -dist;
    }
    if (e)
        dist = 0.0;
    if (err)
        *err = e;
    return dist;
}

} // extern "C"
