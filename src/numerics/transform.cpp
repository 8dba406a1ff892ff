/*
 * Builds and applies homogeneous transforms: the first n columns hold the linear part, column n
 * the translation, and the last row yields the divisor w. The builders end in a row 0 ... 0 1, so
 * ks_H_apply1, which skips the division, is enough for their results. Points are column vectors,
 * so the rightmost factor of a product acts first.
 */
#include "numerics/transform.h"

#include <cmath>

#include "numerics/matrix.h"
#include "numerics/vector.h"

extern "C" {

// out must not overlap P, since each row reads P again after earlier results were stored.
void ks_H_apply1(double **H, const double *P, double *out, int n, int m)
{
    for (int i = 0; i < m; ++i)
        out[i] = ks_v_dot(H[i], P, n) + H[i][n];
}

int ks_H_apply(double **H, const double *P, double *out, int n, int m)
{
    const double w = ks_v_dot(H[m], P, n) + H[m][n];
    ks_H_apply1(H, P, out, n, m);
    // On this return out already holds the undivided values.
    if (w == 0.0)
        return -1;
    for (int i = 0; i < m; ++i)
        out[i] /= w;
    return 0;
}

// D must have unit length. With D = (0, 0, 1) and a quarter turn, (1, 0, 0) goes to (0, 1, 0).
void ks_H_rot(const double *D, double angle, double **H)
{
    const double x = D[0], y = D[1], z = D[2];
    const double c = std::cos(angle);
    const double s = std::sin(angle);
    const double e = 1.0 - c;

    H[0][0] = x * x * e + c;
    H[0][1] = x * y * e - z * s;
    H[0][2] = x * z * e + y * s;
    H[0][3] = 0.0;

    H[1][0] = x * y * e + z * s;
    H[1][1] = y * y * e + c;
    H[1][2] = y * z * e - x * s;
    H[1][3] = 0.0;

    H[2][0] = x * z * e - y * s;
    H[2][1] = y * z * e + x * s;
    H[2][2] = z * z * e + c;
    H[2][3] = 0.0;

    H[3][0] = H[3][1] = H[3][2] = 0.0;
    H[3][3] = 1.0;
}

void ks_H_rot_pt(const double *P, const double *D, double angle, double **H)
{
    double to_block[16], rot_block[16], from_block[16], tmp_block[16];
    double *to[4], *rot[4], *from[4], *tmp[4];
    ks_M_init(to, to_block, 4, 4);
    ks_M_init(rot, rot_block, 4, 4);
    ks_M_init(from, from_block, 4, 4);
    ks_M_init(tmp, tmp_block, 4, 4);

    ks_M_ident(to, 4);
    ks_M_ident(from, 4);
    for (int i = 0; i < 3; ++i) {
        to[i][3] = P[i];
        from[i][3] = -P[i];
    }
    ks_H_rot(D, angle, rot);

    // P is moved to the origin, the turn made there, and P moved back.
    ks_M_mult(to, rot, tmp, 4, 4, 4);
    ks_M_mult(tmp, from, H, 4, 4, 4);
}

int ks_H_mir(const double *P, const double *N, double **H, int n)
{
    if (n <= 0 || !P || !N || !H)
        return -1;
    for (int i = 0; i <= n; ++i)
        if (!H[i])
            return -1;

    // N must have unit length. For P = (0, 0, 5) and N = (0, 0, 1), d is 5 and z = 7 maps to -7 +
    // 10 = 3.
    const double d = ks_v_dot(P, N, n);
    for (int i = 0; i < n; ++i) {
        for (int k = 0; k < n; ++k)
            H[i][k] = (k == i ? 1.0 : 0.0) - 2.0 * N[i] * N[k];
        H[i][n] = 2.0 * N[i] * d;
    }
    for (int k = 0; k < n; ++k)
        H[n][k] = 0.0;
    H[n][n] = 1.0;
    return 0;
}

int ks_H_scl(const double *Q, double s, double **H, int n)
{
    if (!Q || n <= 0 || ks_M_ident(H, n + 1) != 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        H[i][i] = s;
        // Keeps Q fixed: s * Q + (1 - s) * Q = Q.
        H[i][n] = (1.0 - s) * Q[i];
    }
    return 0;
}

int ks_H_scl_pt(const double *Q, double s, double **H)
{
    return ks_H_scl(Q, s, H, 3);
}

int ks_H_trn(const double *T, double **H, int n)
{
    if (!T || n < 1 || ks_M_ident(H, n + 1) != 0)
        return -1;
    for (int i = 0; i < n; ++i)
        H[i][n] = T[i];
    return 0;
}

} // extern "C"
