#include "numerics/matrix.h"

#include <cmath>

#include "numerics/vector.h"
#include "core/tolerance.h"

namespace {

// Below this length of the antisymmetric part of a rotation matrix (twice the
// sine of its angle) a near half turn takes its axis from the diagonal.
constexpr double kHalfTurnAxisLimit = 0.001;

// The six permutations of (0, 1, 2) in the order the frame search visits
// them, with their parities.
constexpr int kPerms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                              {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
constexpr bool kPermEven[6] = {true, false, false, true, true, false};

// Axis of an exact half turn, whose antisymmetric part is zero.  With
// R = c I + (1 - c) u u^T (c = -1), the column of R - c I through the largest
// diagonal element is (1 - c) u_k u, with u_k^2 >= 1/3: a well-conditioned
// multiple of the axis, signs included.  (Square roots of the diagonal would
// lose half the digits of the small components.)
void half_turn_axis(double **R, double c, double *axis)
{
    int k = 0;
    for (int i = 1; i < 3; ++i)
        if (R[i][i] > R[k][k])
            k = i;
    for (int j = 0; j < 3; ++j)
        axis[j] = (j == k) ? 2.0 * (R[k][k] - c) : R[j][k] + R[k][j];
    const double len = ks_v_len(axis, 3);
    for (int j = 0; j < 3; ++j)
        axis[j] /= len;
}

} // namespace

extern "C" {

void ks_M_init(double **rows, double *block, int m, int n)
{
    for (int i = 0; i < m; ++i)
        rows[i] = block + static_cast<long>(i) * n;
}

void ks_M_copy(double **A, double **B, int m, int n)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            B[i][j] = A[i][j];
}

int ks_M_ident(double **M, int n)
{
    if (!M || n <= 0)
        return -1;
    for (int i = 0; i < n; ++i) {
        double *row = M[i];
        if (!row)
            return -1;
        for (int j = 0; j < n; ++j)
            row[j] = 0.0;
        row[i] = 1.0;
    }
    return 0;
}

int ks_q_M_equal(double **A, double **B, int m, int n)
{
    for (int i = 0; i < m; ++i)
        for (int j = 0; j < n; ++j)
            if (!(A[i][j] == B[i][j]))
                return 0;
    return 1;
}

void ks_M_mult(double **A, double **B, double **out, int m, int l, int n)
{
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j < n; ++j) {
            double sum = 0.0;
            for (int k = 0; k < l; ++k)
                sum += A[i][k] * B[k][j];
            out[i][j] = sum;
        }
    }
}

void ks_M_apply(double **M, const double *v, double *out, int n, int m)
{
    for (int i = 0; i < m; ++i)
        out[i] = ks_v_dot(M[i], v, n);
}

void ks_M_MV(double **M, const double *v, double *out, int m, int n)
{
    ks_M_apply(M, v, out, n, m);
}

void ks_M_trp(double **A, int m, int n, double **B)
{
    if (m != n) {
        // A general m x n transpose has no in-place form with row pointers.
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j)
                B[j][i] = A[i][j];
        return;
    }
    for (int i = 0; i < m; ++i) {
        for (int j = 0; j <= i; ++j) {
            const double a_ij = A[i][j];
            const double a_ji = A[j][i];
            B[j][i] = a_ij;
            B[i][j] = a_ji;
        }
    }
}

int ks_M_inv(double **A, int n, double **Ainv, double *det)
{
    // Values this small are taken for rounding noise and flushed to 0.
    const double g = 100.0 * KS_tol_mach;
    ks_M_ident(Ainv, n);
    double d = 1.0;

    for (int j = 0; j < n; ++j) {
        // Pivot: the first row of largest magnitude in column j.
        double sum = 0.0;
        double big = -1.0;
        int f = j;
        for (int k = j; k < n; ++k) {
            const double a = std::fabs(A[k][j]);
            sum += a;
            if (a > big) {
                big = a;
                f = k;
            }
        }
        // The first column is tested against the scale of the raw input;
        // later columns have been rescaled to sums of order n - j.
        const bool singular = (j == 0) ? sum < n * (g * g) : sum < (n - j) * g;
        if (singular) {
            *det = 0.0;
            return 1;
        }

        if (f != j) {
            for (int m = j; m < n; ++m) {
                const double t = A[j][m];
                A[j][m] = A[f][m];
                A[f][m] = t;
            }
            double *t = Ainv[j];
            for (int m = 0; m < n; ++m) {
                const double x = t[m];
                t[m] = Ainv[f][m];
                Ainv[f][m] = x;
            }
            d = -d;
        }

        // Rescale the rows below so that the next pivot column is judged on
        // a common scale; the determinant keeps track of the factors.
        const double s = (n - j) / sum;
        for (int k = j + 1; k < n; ++k) {
            for (int m = j; m < n; ++m)
                A[k][m] *= s;
            for (int m = 0; m < n; ++m)
                Ainv[k][m] *= s;
            d /= s;
        }

        const double w = A[j][j];
        A[j][j] = 1.0;
        for (int m = j + 1; m < n; ++m)
            A[j][m] /= w;
        for (int m = 0; m < n; ++m)
            Ainv[j][m] /= w;

        for (int l = 0; l < n; ++l) {
            if (l == j)
                continue;
            const double e = A[l][j];
            A[l][j] = 0.0;
            for (int m = j + 1; m < n; ++m) {
                double x = A[l][m] - e * A[j][m];
                if (std::fabs(x) < g)
                    x = 0.0;
                A[l][m] = x;
            }
            for (int m = 0; m < n; ++m) {
                double x = Ainv[l][m] - e * Ainv[j][m];
                if (std::fabs(x) < g)
                    x = 0.0;
                Ainv[l][m] = x;
            }
        }
        d *= w;
    }
    // The flush threshold is absolute, so a matrix with entries beyond about
    // 1 / g has inverse rows made of nothing but flushed values.  A true
    // inverse never has a zero row: report such a result as a failure
    // rather than hand back a zero row as the inverse.
    for (int l = 0; l < n; ++l) {
        bool zero_row = true;
        for (int m = 0; m < n && zero_row; ++m)
            zero_row = Ainv[l][m] == 0.0;
        if (zero_row) {
            *det = 0.0;
            return 1;
        }
    }
    *det = d;
    return 0;
}

void ks_M_jacobi_rot(double **V, double **A, int p, int q, int n)
{
    // A zero element needs no rotation; the angle formula would divide 0 by 0
    // when the two diagonal elements are also equal.
    if (p == q || A[p][q] == 0.0)
        return;

    const double lambda = -A[p][q];
    const double mu = (A[p][p] - A[q][q]) / 2.0;
    const double r2 = lambda * lambda + mu * mu;
    double omega = lambda / std::sqrt(r2);
    if (mu < 0.0)
        omega = -omega;
    const double sn = omega / std::sqrt(2.0 * (1.0 + std::sqrt(mu * mu / r2)));
    const double cs = std::sqrt(1.0 - sn * sn);

    for (int i = 0; i < n; ++i) {
        const double vp = V[i][p];
        const double vq = V[i][q];
        V[i][p] = vp * cs - vq * sn;
        V[i][q] = vq * cs + vp * sn;
    }

    for (int k = 0; k < n; ++k) {
        if (k == p || k == q)
            continue;
        const double apk = A[p][k];
        const double aqk = A[q][k];
        A[p][k] = apk * cs - aqk * sn;
        A[q][k] = apk * sn + aqk * cs;
        const double akp = A[k][p];
        const double akq = A[k][q];
        A[k][p] = akp * cs - akq * sn;
        A[k][q] = akp * sn + akq * cs;
    }

    const double app = A[p][p];
    const double aqq = A[q][q];
    const double b = 2.0 * cs * sn * A[p][q];
    A[p][p] = cs * cs * app - b + sn * sn * aqq;
    A[q][q] = sn * sn * app + b + cs * cs * aqq;
    A[p][q] = 0.0;
    A[q][p] = 0.0;
}

void ks_M_eigen_jacobi(double **A, double **V, int n, int max_iter, double tol, int *status)
{
    *status = 0;
    if (n <= 0)
        return;
    ks_M_ident(V, n);
    if (n == 1)
        return;

    // Counted against max_iter + 1 with >=, so that a negative limit still
    // ends the loop.
    long rotations = 0;
    const long limit = static_cast<long>(max_iter) + 1;
    for (;;) {
        int p = 1;
        int q = 0;
        double big = std::fabs(A[1][0]);
        for (int i = 1; i < n; ++i) {
            for (int j = 0; j < i; ++j) {
                const double a = std::fabs(A[i][j]);
                if (a > big) {
                    big = a;
                    p = i;
                    q = j;
                }
            }
        }
        if (big <= tol)
            return;
        if (rotations >= limit) {
            *status = 1;
            return;
        }
        ks_M_jacobi_rot(V, A, p, q, n);
        ++rotations;
    }
}

void ks_M_axis_rot_min(double **F, int *perm, int *sign)
{
    const bool right_handed = ks_v_trip(F[0], F[1], F[2]) >= 0.0;

    perm[0] = 0;
    perm[1] = 1;
    perm[2] = 2;
    sign[0] = sign[1] = sign[2] = 1;
    double best = F[0][0] + F[1][1] + F[2][2];

    static const int kSignPairs[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
    for (int pi = 0; pi < 6; ++pi) {
        const int *pm = kPerms[pi];
        for (const auto &sp : kSignPairs) {
            int sg[3] = {sp[0], sp[1], kPermEven[pi] ? sp[0] * sp[1] : -sp[0] * sp[1]};
            // The determinant is now +1; a left-handed frame needs -1, which
            // flipping the sign of its third row gives.
            if (!right_handed)
                for (int a = 0; a < 3; ++a)
                    if (pm[a] == 2)
                        sg[a] = -sg[a];
            const double score = sg[0] * F[pm[0]][0] + sg[1] * F[pm[1]][1] + sg[2] * F[pm[2]][2];
            if (score > best) {
                best = score;
                for (int a = 0; a < 3; ++a) {
                    perm[a] = pm[a];
                    sign[a] = sg[a];
                }
            }
        }
    }
}

void ks_M_axis_ang_rot(double **R, double *axis, double *s, double *c)
{
    // R - R^T = 2 sin(angle) [axis]x and trace(R) = 1 + 2 cos(angle).
    double v[3] = {R[2][1] - R[1][2], R[0][2] - R[2][0], R[1][0] - R[0][1]};
    const double L = ks_v_len(v, 3);
    *s = L / 2.0;
    *c = (R[0][0] + R[1][1] + R[2][2] - 1.0) / 2.0;

    if (L == 0.0) {
        if (*c < 0.0)
            half_turn_axis(R, *c, axis);
        else
            ks_V_set3(axis, 1.0, 0.0, 0.0);
        return;
    }
    if (L < kHalfTurnAxisLimit && *c < 0.0) {
        // Near a half turn R = c I + (1 - c) u u^T + sin [u]x has the
        // magnitudes of u on its diagonal; the antisymmetric part still
        // carries their signs.
        for (int k = 0; k < 3; ++k) {
            const double u = std::sqrt(std::fabs(R[k][k] - *c) / (1.0 - *c));
            axis[k] = v[k] < 0.0 ? -u : u;
        }
        return;
    }
    for (int k = 0; k < 3; ++k)
        axis[k] = v[k] / L;
}

} // extern "C"
