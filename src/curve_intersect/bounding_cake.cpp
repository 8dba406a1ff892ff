#include "curve_intersect/bounding_cake.h"

#include "surface/procedural_surface_cake.h"
#include "surface/procedural_surface_copy.h"

namespace {

double dot3(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

void cross3(const double *a, const double *b, double *out)
{
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Squared distance from the in-plane point Q (relative to P0) to the edge
// S + t e, t in [0, len], with the edge parameter of the nearest point.
double edge_distance2(const double *Q, const double *S, const double *e, double len, double *t)
{
    double D[3] = {Q[0] - S[0], Q[1] - S[1], Q[2] - S[2]};
    double s = dot3(D, e);
    s = s < 0.0 ? 0.0 : (s > len ? len : s);
    *t = s;
    for (int i = 0; i < 3; ++i)
        D[i] -= s * e[i];
    return dot3(D, D);
}

} // namespace

extern "C" {

int ks_cake_Bez(ks_surface *srf, ks_cake *cake)
{
    // A procedural patch is bounded through its exact evaluator, which its
    // control net does not follow.
    if (ks_q_srf_prc(srf))
        return ks_cake_prc_Bez(srf, cake);
    return 1;
}

int ks_q_pt_on_cake(const ks_cake *cake, const double *P, double tol, double ab[2])
{
    if (!cake || !P)
        return 0;
    double Q[3] = {P[0] - cake->P0[0], P[1] - cake->P0[1], P[2] - cake->P0[2]};
    const double c = dot3(Q, cake->N);
    for (int i = 0; i < 3; ++i)
        Q[i] -= c * cake->N[i];

    // Oblique coordinates through the reciprocal vectors of e1 and e2.
    double E1[3], E2[3];
    cross3(cake->N, cake->e2, E1);
    cross3(cake->N, cake->e1, E2);
    const double d1 = dot3(E1, cake->e1), d2 = dot3(E2, cake->e2);
    double a = 0.0, b = 0.0, in_plane2 = 0.0;
    bool inside = false;
    if (d1 != 0.0 && d2 != 0.0) {
        a = dot3(Q, E1) / d1;
        b = dot3(Q, E2) / d2;
        inside = a >= 0.0 && a <= cake->len1 && b >= 0.0 && b <= cake->len2;
    }
    if (!inside) {
        // The nearest point lies on one of the four edges.
        const double zero[3] = {0.0, 0.0, 0.0};
        double S1[3], S2[3];
        for (int i = 0; i < 3; ++i) {
            S1[i] = cake->len2 * cake->e2[i]; // the edge b = len2 starts here
            S2[i] = cake->len1 * cake->e1[i]; // the edge a = len1 starts here
        }
        double t = 0.0;
        in_plane2 = edge_distance2(Q, zero, cake->e1, cake->len1, &t);
        a = t;
        b = 0.0;
        double d = edge_distance2(Q, S1, cake->e1, cake->len1, &t);
        if (d < in_plane2) {
            in_plane2 = d;
            a = t;
            b = cake->len2;
        }
        d = edge_distance2(Q, zero, cake->e2, cake->len2, &t);
        if (d < in_plane2) {
            in_plane2 = d;
            a = 0.0;
            b = t;
        }
        d = edge_distance2(Q, S2, cake->e2, cake->len2, &t);
        if (d < in_plane2) {
            in_plane2 = d;
            a = cake->len1;
            b = t;
        }
    }
    if (ab) {
        ab[0] = a;
        ab[1] = b;
    }
    const double bound = tol + cake->half;
    return in_plane2 + c * c <= bound * bound ? 1 : 0;
}

} // extern "C"
