// Triangular patches from corner points and corner tangents: the cubic G0
// patch and the rational G1 patch of degree 6.
#include "surface/classes/triangle_corner_patches.h"

#include <cmath>
#include <cstring>

#include "object/model/finite_internal.h"
#include "object/model/generic.h"

namespace {

typedef double V4[4];

// Storage index of the point with exponents (a, b, c) of w, u, v.
inline int at(int b, int c)
{
    const int h = b + c;
    return h * (h + 1) / 2 + c;
}

// Index in a cubic net kept by exponents (b, c) (a = 3 - b - c).
inline int c3(int b, int c) { return at(b, c); }

double fact(int n)
{
    double f = 1.0;
    for (int i = 2; i <= n; ++i)
        f *= i;
    return f;
}

double trinomial(int a, int b, int c) { return fact(a + b + c) / (fact(a) * fact(b) * fact(c)); }

struct Corners {
    double P[3][3];
    double T[3][3][3]; // T[i][j]: tangent at corner i towards corner j
};

// The corner data with omitted tangents replaced by chords; false for a
// missing corner or a coordinate that is not finite.
bool gather(Corners &c, const double *P0, const double *T01, const double *T02, const double *P1,
            const double *T12, const double *T10, const double *P2, const double *T20,
            const double *T21)
{
    if (!P0 || !P1 || !P2)
        return false;
    const double *P[3] = {P0, P1, P2};
    const double *T[3][3] = {{nullptr, T01, T02}, {T10, nullptr, T12}, {T20, T21, nullptr}};
    for (int i = 0; i < 3; ++i) {
        if (!ks::all_finite(P[i], 3))
            return false;
        std::memcpy(c.P[i], P[i], sizeof c.P[i]);
    }
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            if (i == j)
                continue;
            if (T[i][j]) {
                if (!ks::all_finite(T[i][j], 3))
                    return false;
                std::memcpy(c.T[i][j], T[i][j], sizeof c.T[i][j]);
            } else {
                for (int k = 0; k < 3; ++k)
                    c.T[i][j][k] = c.P[j][k] - c.P[i][k];
            }
        }
    return true;
}

void point(V4 out, const double *p) { out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 1.0; }

void off(V4 out, const double *p, const double *t)
{
    for (int k = 0; k < 3; ++k)
        out[k] = p[k] + t[k] / 3.0;
    out[3] = 1.0;
}

// The boundary net of both constructions, centre zero.
void boundary_net(const Corners &c, V4 *B)
{
    for (int i = 0; i < 10; ++i)
        for (int k = 0; k < 4; ++k)
            B[i][k] = 0.0;
    point(B[c3(0, 0)], c.P[0]);        // b300
    off(B[c3(1, 0)], c.P[0], c.T[0][1]); // b210
    off(B[c3(0, 1)], c.P[0], c.T[0][2]); // b201
    off(B[c3(2, 0)], c.P[1], c.T[1][0]); // b120
    point(B[c3(3, 0)], c.P[1]);        // b030
    off(B[c3(2, 1)], c.P[1], c.T[1][2]); // b021
    off(B[c3(0, 2)], c.P[2], c.T[2][0]); // b102
    off(B[c3(1, 2)], c.P[2], c.T[2][1]); // b012
    point(B[c3(0, 3)], c.P[2]);        // b003
}

double dot(const double *a, const double *b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The cross-boundary vectors X and Y of the side from A to B; false when a
// side tangent is zero or an across tangent is parallel to its side.
bool cross_vectors(const double *A, const double *TA, const double *CA, const double *B,
                   const double *TB, const double *CB, double *X, double *Y)
{
    const double ta2 = dot(TA, TA), tb2 = dot(TB, TB);
    if (!(ta2 > 0.0) || !(tb2 > 0.0))
        return false;
    const double r = -dot(CA, TA) / ta2, s = -dot(CB, TB) / tb2;
    double NA[3], NB[3];
    for (int k = 0; k < 3; ++k) {
        NA[k] = CA[k] + r * TA[k];
        NB[k] = CB[k] + s * TB[k];
    }
    const double t = std::sqrt(dot(NA, NA)), q = std::sqrt(dot(NB, NB));
    // An across tangent parallel to its side (to rounding) leaves no
    // direction to blend.
    if (!(t > 1e-12 * std::sqrt(dot(CA, CA) + ta2)) || !(q > 1e-12 * std::sqrt(dot(CB, CB) + tb2)))
        return false;
    const double beta = (s + r + 1.0) / 3.0, gamma = beta - r - 1.0;
    const double eps = 2.0 * (s + r + 1.0) / 3.0, phi = 4.0 * (eps - s - 1.0) / 9.0;
    const double betap = beta - s - 1.0, psi = 4.0 * (eps - r - 1.0) / 9.0;
    for (int k = 0; k < 3; ++k) {
        const double nb = NB[k] / q, na = NA[k] / t;
        X[k] = nb * (q / 3.0 + 2.0 * t / 3.0) / 3.0 + na * (2.0 / 3.0) * (q / 3.0 + 2.0 * t / 3.0) -
               (4.0 * gamma / 3.0) * A[k] - (4.0 * (eps - s - 1.0) / 3.0) * B[k] -
               (4.0 / 9.0) * CA[k] - (1.0 / 9.0) * CB[k] - (4.0 * gamma / 9.0 + phi) * TA[k] -
               (gamma / 9.0 + phi) * TB[k];
        Y[k] = nb * (2.0 / 3.0) * (2.0 * q / 3.0 + t / 3.0) + na * (2.0 * q / 3.0 + t / 3.0) / 3.0 -
               (4.0 * (eps - r - 1.0) / 3.0) * A[k] - (4.0 * betap / 3.0) * B[k] -
               (1.0 / 9.0) * CA[k] - (4.0 / 9.0) * CB[k] - (betap / 9.0 + psi) * TA[k] -
               (4.0 * betap / 9.0 + psi) * TB[k];
    }
    return true;
}

// Adds the product of the cubic scalar f and the cubic net g (four
// coordinates, or one when g is null: the constant 1) into the degree-6
// net out (stride 4), or into its weights alone when only_weight is set.
void multiply_add(const double *f, const V4 *g, double *out, bool only_weight)
{
    for (int b1 = 0; b1 <= 3; ++b1)
        for (int c1 = 0; b1 + c1 <= 3; ++c1) {
            const double fi = f[c3(b1, c1)];
            if (fi == 0.0)
                continue;
            const double ki = trinomial(3 - b1 - c1, b1, c1);
            for (int b2 = 0; b2 <= 3; ++b2)
                for (int c2 = 0; b2 + c2 <= 3; ++c2) {
                    const int b = b1 + b2, c = c1 + c2;
                    const double kj = trinomial(3 - b2 - c2, b2, c2);
                    const double scale = fi * ki * kj / trinomial(6 - b - c, b, c);
                    double *o = out + 4 * at(b, c);
                    if (only_weight)
                        o[3] += scale;
                    else
                        for (int k = 0; k < 4; ++k)
                            o[k] += scale * g[c3(b2, c2)][k];
                }
        }
}

} // namespace

extern "C" ks_tribezier *ks_G0_tri(const double *P0, const double *T01, const double *T02,
                                   const double *P1, const double *T12, const double *T10,
                                   const double *P2, const double *T20, const double *T21)
{
    Corners c;
    if (!gather(c, P0, T01, T02, P1, T12, T10, P2, T20, T21))
        return nullptr;
    V4 B[10];
    boundary_net(c, B);
    V4 &centre = B[c3(1, 1)];
    for (int k = 0; k < 4; ++k) {
        const double sides = B[c3(1, 0)][k] + B[c3(0, 1)][k] + B[c3(2, 0)][k] + B[c3(2, 1)][k] +
                             B[c3(0, 2)][k] + B[c3(1, 2)][k];
        const double corners = B[c3(0, 0)][k] + B[c3(3, 0)][k] + B[c3(0, 3)][k];
        centre[k] = (sides - corners) / 3.0;
    }
    if (!ks::all_finite(&B[0][0], 40))
        return nullptr;
    ks_tribezier *tri = ks_bld_tri(3, 3, 1);
    if (!tri)
        return nullptr;
    std::memcpy(tri->P, B, sizeof B);
    return tri;
}

extern "C" ks_tribezier *ks_G1_tri(const double *P0, const double *T01, const double *T02,
                                   const double *P1, const double *T12, const double *T10,
                                   const double *P2, const double *T20, const double *T21)
{
    Corners c;
    if (!gather(c, P0, T01, T02, P1, T12, T10, P2, T20, T21))
        return nullptr;
    V4 B[10];
    boundary_net(c, B);

    // Cross-boundary vectors of the sides opposite P0 (A), P1 (B), P2 (C).
    double XA[3], YA[3], XB[3], YB[3], XC[3], YC[3];
    if (!cross_vectors(c.P[1], c.T[1][2], c.T[1][0], c.P[2], c.T[2][1], c.T[2][0], XA, YA) ||
        !cross_vectors(c.P[2], c.T[2][0], c.T[2][1], c.P[0], c.T[0][2], c.T[0][1], XB, YB) ||
        !cross_vectors(c.P[0], c.T[0][1], c.T[0][2], c.P[1], c.T[1][0], c.T[1][2], XC, YC))
        return nullptr;

    V4 V[10];
    std::memset(V, 0, sizeof V);
    for (int k = 0; k < 3; ++k) {
        V[c3(1, 0)][k] = (2.0 / 3.0) * XC[k] - (1.0 / 3.0) * YC[k]; // b210
        V[c3(2, 0)][k] = (2.0 / 3.0) * YC[k] - (1.0 / 3.0) * XC[k]; // b120
        V[c3(2, 1)][k] = (2.0 / 3.0) * XA[k] - (1.0 / 3.0) * YA[k]; // b021
        V[c3(1, 2)][k] = (2.0 / 3.0) * YA[k] - (1.0 / 3.0) * XA[k]; // b012
        V[c3(0, 2)][k] = (2.0 / 3.0) * XB[k] - (1.0 / 3.0) * YB[k]; // b102
        V[c3(0, 1)][k] = (2.0 / 3.0) * YB[k] - (1.0 / 3.0) * XB[k]; // b201
        V[c3(1, 1)][k] = (XA[k] + YA[k] + XB[k] + YB[k] + XC[k] + YC[k]) / 12.0;
    }

    // Bernstein coefficients of the blending cubics: beta0 is 0 at the
    // corners, 1/3 at the side points and 1/2 at the centre; beta1 is 3/4 at
    // the centre alone.
    double beta0[10], beta1[10];
    for (int i = 0; i < 10; ++i) {
        beta0[i] = 1.0 / 3.0;
        beta1[i] = 0.0;
    }
    beta0[c3(0, 0)] = beta0[c3(3, 0)] = beta0[c3(0, 3)] = 0.0;
    beta0[c3(1, 1)] = 0.5;
    beta1[c3(1, 1)] = 0.75;

    double H[28 * 4];
    std::memset(H, 0, sizeof H);
    multiply_add(beta0, B, H, false);
    multiply_add(beta1, V, H, false);
    for (int i = 0; i < 28; ++i)
        H[4 * i + 3] = 0.0;
    multiply_add(beta0, nullptr, H, true);
    if (!ks::all_finite(H, 28 * 4))
        return nullptr;

    ks_tribezier *tri = ks_bld_tri(6, 3, 1);
    if (!tri)
        return nullptr;
    std::memcpy(tri->P, H, sizeof H);
    return tri;
}
