#include "curve_intersect/bounding_cake.h"

#include "eval/surface_eval.h"
#include "object/core/temp_pools.h"
#include "object/core/tolerance.h"
#include "surface/procedural_surface_cake.h"
#include "surface/procedural_surface_copy.h"
#include "surface/surface_copy.h"
#include "surface/surface_weights.h"

#include <cmath>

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

double norm3(const double *a) { return std::sqrt(dot3(a, a)); }

void scale3(double *a, double f)
{
    for (int i = 0; i < 3; ++i)
        a[i] *= f;
}

// Completes a right-handed orthonormal frame a, b, a x b from the unit a.
void complete_frame(const double *a, double *b, double *c)
{
    // The axis least aligned with a gives a well-conditioned perpendicular.
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (std::fabs(a[i]) < std::fabs(a[k]))
            k = i;
    double axis[3] = {0.0, 0.0, 0.0};
    axis[k] = 1.0;
    cross3(a, axis, b);
    scale3(b, 1.0 / norm3(b));
    cross3(a, b, c);
}

// The cake of a one-patch surface whose control points hold coordinates
// (and a weight after them when rational).
void cake_of_net(ks_surface *srf, ks_cake *cake)
{
    const double eps = KS_tol_dist * 0.001;
    const int dim = srf->dim < 3 ? srf->dim : 3;
    double P[3] = {0, 0, 0}, Su[3] = {0, 0, 0}, Sv[3] = {0, 0, 0};
    {
        const double um = 0.5 * (*srf->node0->u + *srf->noden->u);
        const double vm = 0.5 * (*srf->node0->v + *srf->noden->v);
        ks_snode *cursor = srf->node;
        srf->node = srf->node0;
        double p[4] = {0, 0, 0, 0}, su[4] = {0, 0, 0, 0}, sv[4] = {0, 0, 0, 0};
        double *out[3] = {p, su, sv};
        if (srf->dim <= 4)
            ks_eval_bisp(um, vm, 1, 1, srf, out);
        srf->node = cursor;
        for (int i = 0; i < dim; ++i) {
            P[i] = p[i];
            Su[i] = su[i];
            Sv[i] = sv[i];
        }
    }

    // The frame of the tangent plane at the centre.
    double *e1 = cake->e1, *e2 = cake->e2, *N = cake->N;
    const double lu = norm3(Su), lv = norm3(Sv);
    double cr[3] = {0, 0, 0};
    if (lu >= eps && lv >= eps) {
        cross3(Su, Sv, cr);
        scale3(cr, 1.0 / (lu * lv));
    }
    if (lu >= eps && lv >= eps && norm3(cr) >= eps) {
        for (int i = 0; i < 3; ++i) {
            e1[i] = Su[i] / lu;
            e2[i] = Sv[i] / lv;
        }
        scale3(cr, 1.0 / norm3(cr));
        for (int i = 0; i < 3; ++i)
            N[i] = cr[i];
    } else if (lu > eps) {
        for (int i = 0; i < 3; ++i)
            e1[i] = Su[i] / lu;
        complete_frame(e1, e2, N);
    } else if (lv > eps) {
        // e2 along Sv; then N, then e1 = e2 x N keeps e1 x e2 = N.
        for (int i = 0; i < 3; ++i)
            e2[i] = Sv[i] / lv;
        double tmp[3];
        complete_frame(e2, N, tmp);
        cross3(e2, N, e1);
    } else {
        for (int i = 0; i < 3; ++i) {
            e1[i] = i == 0 ? 1.0 : 0.0;
            e2[i] = i == 1 ? 1.0 : 0.0;
            N[i] = i == 2 ? 1.0 : 0.0;
        }
    }

    // Reciprocal vectors of the oblique coordinates along e1 and e2.
    double R1[3], R2[3];
    cross3(N, e2, R1);
    scale3(R1, 1.0 / dot3(R1, e1));
    cross3(N, e1, R2);
    scale3(R2, 1.0 / dot3(R2, e2));

    double amin = 0, amax = 0, bmin = 0, bmax = 0, cmin = 0, cmax = 0, beta = 0;
    bool forward = true;
    const int mu = srf->mu, mv = srf->mv;
    double prev_row_b[64];
    double prev_row_X[64][3];
    const bool small = mu < 64;
    const ks_snode *row = srf->node0;
    for (int j = 0; j <= mv && row; ++j, row = row->vnext) {
        const ks_snode *n = row;
        double prev_a = 0.0, prevX[3] = {0, 0, 0};
        for (int i = 0; i <= mu && n; ++i, n = n->unext) {
            double X[3] = {0, 0, 0};
            for (int k = 0; k < dim; ++k)
                X[k] = n->Pw[k];
            const double Q[3] = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
            const double a = dot3(Q, R1), b = dot3(Q, R2), c = dot3(Q, N);
            amin = std::fmin(amin, a);
            amax = std::fmax(amax, a);
            bmin = std::fmin(bmin, b);
            bmax = std::fmax(bmax, b);
            cmin = std::fmin(cmin, c);
            cmax = std::fmax(cmax, c);
            // Legs to the previous point of the row and of the column.
            for (int leg = 0; leg < 2; ++leg) {
                const double *Y = leg == 0 ? prevX : (small ? prev_row_X[i] : nullptr);
                if ((leg == 0 && i == 0) || (leg == 1 && (j == 0 || !Y)))
                    continue;
                const double L[3] = {X[0] - Y[0], X[1] - Y[1], X[2] - Y[2]};
                const double l2 = dot3(L, L);
                if (l2 >= eps * eps) {
                    const double h = dot3(L, N);
                    beta = std::fmax(beta, h * h / l2);
                }
            }
            if (i > 0 && a < prev_a)
                forward = false;
            if (small) {
                if (j > 0 && b < prev_row_b[i])
                    forward = false;
                prev_row_b[i] = b;
                for (int k = 0; k < 3; ++k)
                    prev_row_X[i][k] = X[k];
            }
            prev_a = a;
            for (int k = 0; k < 3; ++k)
                prevX[k] = X[k];
        }
    }

    for (int i = 0; i < 3; ++i)
        cake->P0[i] = P[i] + amin * e1[i] + bmin * e2[i] + 0.5 * (cmin + cmax) * N[i];
    cake->len1 = amax - amin;
    cake->len2 = bmax - bmin;
    cake->half = 0.5 * (cmax - cmin);
    if (!forward || cake->len1 < 10.0 * eps || cake->len2 < 10.0 * eps) {
        cake->bend = 1.0;
    } else {
        const double g = dot3(e1, e2);
        const double num = 2.0 * beta * (1.0 + g);
        const double den = (1.0 - g * g) * (1.0 - beta) + num;
        cake->bend = den == 0.0 ? 1.0 : num / den;
    }
}

} // namespace

extern "C" {

int ks_cake_Bez(ks_surface *srf, ks_cake *cake)
{
    // A procedural patch is bounded through its exact evaluator, which its
    // control net does not follow.
    if (ks_q_srf_prc(srf))
        return ks_cake_prc_Bez(srf, cake);
    if (!srf || !cake || !srf->node0 || !srf->noden || !srf->node0->u || !srf->noden->u ||
        !srf->node0->v || !srf->noden->v || srf->dim < 1 || srf->mu < 1 || srf->mv < 1)
        return 1;
    if (srf->ratu < 0 || srf->ratv < 0) {
        // Weighted storage: the coordinates come from a converted copy.
        ks_surface *copy = ks_srf_copy(srf, nullptr);
        if (!copy)
            return 1;
        ks_srf_to_real(copy);
        cake_of_net(copy, cake);
        ks_ret_bi_Bez(&copy);
        return 0;
    }
    cake_of_net(srf, cake);
    return 0;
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
