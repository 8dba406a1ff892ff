// Dense, quadratic, tridiagonal and banded solvers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "numerics/linear_solvers.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"
#include "object/spline/spline_record.h"
#include "point_chain.h"

namespace {

using Vec = std::vector<double>;
using Mat = std::vector<Vec>;

// Max norm of A x - b over a dense matrix, divided by the max norm of b.
double relative_residual(const Mat &A, const Vec &x, const Vec &b)
{
    double r = 0.0, s = 0.0;
    for (size_t i = 0; i < A.size(); ++i) {
        double v = -b[i];
        for (size_t j = 0; j < x.size(); ++j)
            v += A[i][j] * x[j];
        r = std::max(r, std::fabs(v));
        s = std::max(s, std::fabs(b[i]));
    }
    return r / s;
}

std::vector<double *> rows_of(Mat &A)
{
    std::vector<double *> rows;
    for (auto &r : A)
        rows.push_back(r.data());
    return rows;
}

// A chain of knot nodes whose control points are the given vectors.
struct NodeChain {
    Mat v;
    std::vector<ks_cnode> nodes;
    explicit NodeChain(Mat points) : v(std::move(points)), nodes(v.size())
    {
        for (size_t k = 0; k < nodes.size(); ++k) {
            nodes[k].Pw = v[k].data();
            nodes[k].t = nullptr;
            nodes[k].prev = k > 0 ? &nodes[k - 1] : nullptr;
            nodes[k].next = k + 1 < nodes.size() ? &nodes[k + 1] : nullptr;
        }
    }
    NodeChain(const NodeChain &) = delete;
    NodeChain &operator=(const NodeChain &) = delete;
    ks_cnode *head() { return nodes.data(); }
};

// A tridiagonal system (cyclic when asked) as three arrays and as a dense
// matrix, with dim right-hand sides per row.
struct TriSystem {
    int n;
    Vec sub, diag, sup;
    Mat rhs; // n rows of dim

    Mat dense(bool cyclic) const
    {
        Mat A(static_cast<size_t>(n), Vec(static_cast<size_t>(n), 0.0));
        for (int i = 0; i < n; ++i) {
            A[i][i] += diag[i];
            if (i > 0)
                A[i][i - 1] += sub[i];
            else if (cyclic)
                A[0][n - 1] += sub[0];
            if (i < n - 1)
                A[i][i + 1] += sup[i];
            else if (cyclic)
                A[n - 1][0] += sup[n - 1];
        }
        return A;
    }
    // Column k of the right-hand sides and of a solution given by rows.
    static Vec column(const Mat &rows, int k)
    {
        Vec c;
        for (const auto &r : rows)
            c.push_back(r[static_cast<size_t>(k)]);
        return c;
    }
};

// Diagonally dominant random system: off-diagonals in [-1, 1], diagonal of
// magnitude 2.5 to 4 with a random sign.
TriSystem random_tri(std::mt19937 &rng, int n, int dim)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    TriSystem s{n, Vec(n), Vec(n), Vec(n), Mat(n, Vec(dim))};
    for (int i = 0; i < n; ++i) {
        s.sub[i] = u(rng);
        s.sup[i] = u(rng);
        const double d = 3.25 + 0.75 * u(rng);
        s.diag[i] = u(rng) < 0 ? -d : d;
        for (int k = 0; k < dim; ++k)
            s.rhs[i][k] = 10.0 * u(rng);
    }
    return s;
}

void expect_solves(const TriSystem &s, bool cyclic, const Mat &x, double eps)
{
    const Mat A = s.dense(cyclic);
    const int dim = static_cast<int>(s.rhs[0].size());
    for (int k = 0; k < dim; ++k)
        EXPECT_LT(relative_residual(A, TriSystem::column(x, k), TriSystem::column(s.rhs, k)), eps)
            << "n " << s.n << " coordinate " << k;
}

// ------------------------------------------------------------ 3 x 3 and 2 x 2

TEST(LinearSolvers, Cramer3x3)
{
    const double A[3] = {2, 1, 0}, B[3] = {1, 3, 1}, E[3] = {0, 1, 4};
    const double want[3] = {1.5, -2, 0.25};
    double R[3];
    for (int i = 0; i < 3; ++i)
        R[i] = want[0] * A[i] + want[1] * B[i] + want[2] * E[i];
    double x[3], det = 0;
    EXPECT_EQ(ks_slv_eqn3(A, B, E, R, x, &det), 0);
    // det of the matrix with columns A, B, E by cofactors of its first row.
    const double cof = A[0] * (B[1] * E[2] - E[1] * B[2]) - B[0] * (A[1] * E[2] - E[1] * A[2]) +
                       E[0] * (A[1] * B[2] - B[1] * A[2]);
    EXPECT_DOUBLE_EQ(det, cof);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(x[i], want[i], 1e-14);
    // x may be R.
    double RR[3] = {R[0], R[1], R[2]};
    EXPECT_EQ(ks_slv_eqn3(A, B, E, RR, RR, &det), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(RR[i], want[i], 1e-14);

    // Exactly dependent columns: E = A + B.
    const double A2[3] = {1, 2, 3}, B2[3] = {4, 5, 6}, E2[3] = {5, 7, 9};
    double y[3] = {7, 7, 7};
    det = 9;
    EXPECT_EQ(ks_slv_eqn3(A2, B2, E2, R, y, &det), 1);
    EXPECT_EQ(det, 0.0);
    EXPECT_EQ(y[0], 0.0);
    EXPECT_EQ(y[1], 0.0);
    EXPECT_EQ(y[2], 0.0);
}

TEST(LinearSolvers, Cramer2x2)
{
    double out[2] = {9, 9};
    // 2x + y = 5, x - y = 1.
    EXPECT_EQ(ks_slv_2x2(out, 2, 1, 5, 1, -1, 1), 1);
    EXPECT_DOUBLE_EQ(out[0], 2.0);
    EXPECT_DOUBLE_EQ(out[1], 1.0);

    struct Case {
        double a, b, c, d, e, f;
        int result;
        const char *what;
    } cases[] = {
        {1, 0, 2e10, 0, 1, 0, 0, "x = 2e10"},
        {1, 0, 0, 0, 1, -2e10, 0, "y = -2e10"},
        {1, 0, 1e10, 0, 1, 0, 0, "x = 1e10 reaches the bound"},
        {1, 0, 9.9e9, 0, 1, 0, 1, "x just inside the bound"},
        {1, 2, 3, 2, 4, 6, 0, "dependent rows"},
        {0, 0, 0, 0, 0, 0, 0, "all zero"},
        {1e-20, 0, 1e-20, 0, 1e-20, 3e-20, 1, "tiny but regular"},
    };
    for (const Case &k : cases) {
        out[0] = out[1] = 9;
        EXPECT_EQ(ks_slv_2x2(out, k.a, k.b, k.c, k.d, k.e, k.f), k.result) << k.what;
        if (k.result == 0) {
            EXPECT_EQ(out[0], 0.0) << k.what;
            EXPECT_EQ(out[1], 0.0) << k.what;
        } else {
            EXPECT_NEAR(k.a * out[0] + k.b * out[1], k.c, 1e-12 * std::fabs(k.c) + 1e-30) << k.what;
            EXPECT_NEAR(k.d * out[0] + k.e * out[1], k.f, 1e-12 * std::fabs(k.f) + 1e-30) << k.what;
        }
    }
}

// ------------------------------------------------------------------ n x n

TEST(LinearSolvers, DenseRandomSystems)
{
    std::mt19937 rng(103);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int n = 1; n <= 24; ++n) {
        for (int trial = 0; trial < 5; ++trial) {
            // Diagonally dominant, then rows shuffled and scaled by wildly
            // different factors: well-conditioned after equilibration, and
            // only solvable with row exchanges.
            Mat A(n, Vec(n));
            Vec b(n);
            for (int i = 0; i < n; ++i) {
                for (int j = 0; j < n; ++j)
                    A[i][j] = u(rng);
                A[i][i] += (u(rng) < 0 ? -1 : 1) * (n + 1.0);
                b[i] = 100.0 * u(rng);
            }
            std::vector<int> perm(n);
            for (int i = 0; i < n; ++i)
                perm[i] = i;
            std::shuffle(perm.begin(), perm.end(), rng);
            Mat PA(n);
            Vec Pb(n);
            for (int i = 0; i < n; ++i) {
                const double scale = std::pow(10.0, 12.0 * u(rng));
                PA[i] = A[perm[i]];
                for (double &v : PA[i])
                    v *= scale;
                Pb[i] = b[perm[i]] * scale;
            }
            Mat work = PA;
            Vec bw = Pb, x(n, 0.0);
            std::vector<double *> rows = rows_of(work);
            ASSERT_EQ(ks_slv_nxn(rows.data(), bw.data(), x.data(), n), 1) << n;
            EXPECT_LT(relative_residual(A, x, b), 1e-12) << "n " << n;
        }
    }
}

TEST(LinearSolvers, DenseRowExchangeAndEdgeCases)
{
    // The row pointers themselves are exchanged when pivoting.
    Mat A = {{0, 2}, {3, 0}};
    Vec b = {4, 6}, x(2);
    std::vector<double *> rows = rows_of(A);
    double *first = rows[0], *second = rows[1];
    ASSERT_EQ(ks_slv_nxn(rows.data(), b.data(), x.data(), 2), 1);
    EXPECT_EQ(rows[0], second);
    EXPECT_EQ(rows[1], first);
    EXPECT_DOUBLE_EQ(x[0], 2.0);
    EXPECT_DOUBLE_EQ(x[1], 2.0);

    // The solution may overwrite b.
    A = {{4, 1, 0}, {1, 4, 1}, {0, 1, 4}};
    const Mat A0 = A;
    b = {5, 6, 5};
    const Vec b0 = b;
    rows = rows_of(A);
    ASSERT_EQ(ks_slv_nxn(rows.data(), b.data(), b.data(), 3), 1);
    EXPECT_LT(relative_residual(A0, b, b0), 1e-15);

    struct Case {
        Mat A;
        Vec b;
        int result;
        const char *what;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const Case cases[] = {
        {{{1, 2}, {0, 0}}, {1, 0}, 0, "zero row"},
        {{{1, 2}, {1, 1}}, {1, 2e20}, 0, "right-hand side 1e20 times its row sum"},
        {{{1, 2}, {1, 1}}, {1, 2e15}, 1, "right-hand side 1e15 times its row sum"},
        {{{1, 2}, {2, 4}}, {1, 2}, 0, "dependent rows"},
        {{{1e-10, 0}, {0, 1}}, {1e-10, 1}, 1, "small row is equilibrated"},
        {{{1e-17, 0}, {0, 1}}, {1e-17, 1}, 0, "row sum below the machine epsilon"},
        {{{1, 2}, {1, nan}}, {1, 2}, 0, "NaN entry"},
        {{{1, 2}, {1, inf}}, {1, 2}, 0, "infinite entry"},
        {{{1, 2}, {1, 1}}, {nan, 2}, 0, "NaN right-hand side"},
        {{{1, 2}, {1, 1}}, {1, -inf}, 0, "infinite right-hand side"},
    };
    for (Case c : cases) {
        Vec y(2, 0.0);
        rows = rows_of(c.A);
        EXPECT_EQ(ks_slv_nxn(rows.data(), c.b.data(), y.data(), 2), c.result) << c.what;
    }
    EXPECT_EQ(ks_slv_nxn(nullptr, nullptr, nullptr, 0), 1) << "empty system";
    EXPECT_EQ(ks_slv_nxn(nullptr, nullptr, nullptr, -1), 0);
}

// -------------------------------------------------------------- quadratics

TEST(LinearSolvers, QuadraticRoots)
{
    struct Case {
        double a, b, c;
        int result;
        double r0, r1;
    } cases[] = {
        {0, 0, 0, -1, 0, 0},       {0, 0, 1, 0, 0, 0},     {0, 2, -4, 1, 2, 0},
        {1, -2, 1, 1, 1, 0},       {1, 0, 1, 0, 0, 0},     {1, -3, 2, 2, 1, 2},
        {1, 3, 2, 2, -2, -1},      {-2, 0, 8, 2, -2, 2},   {1e-17, 1, -3, 1, 3, 0},
        {4, -4, 1, 1, 0.5, 0},     {1, 0, -1e-40, 2, -1e-20, 1e-20},
        {1e-30, 0, 1e-20, 0, 0, 0}, {1e-20, 1e-40, 0, 2, -1e-20, 0},
    };
    for (const Case &k : cases) {
        double r[2] = {99, 99};
        const int got = ks_quad_zero(k.a, k.b, k.c, r);
        EXPECT_EQ(got, k.result) << k.a << " " << k.b << " " << k.c;
        if (got >= 1) {
            EXPECT_NEAR(r[0], k.r0, 1e-15 * std::fabs(k.r0) + 1e-300);
        }
        if (got == 2) {
            EXPECT_NEAR(r[1], k.r1, 1e-15 * std::fabs(k.r1) + 1e-300);
        }
    }
    // Not a number gives no root.
    double r[2];
    EXPECT_EQ(ks_quad_zero(std::nan(""), 1, 1, r), 0);
    EXPECT_EQ(ks_quad_zero(1, std::nan(""), 1, r), 0);

    // Random factored quadratics, roots far apart and close together.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> u(-10.0, 10.0);
    for (int i = 0; i < 500; ++i) {
        const double p = u(rng), q = i % 2 ? p + 1e-3 * u(rng) : u(rng), s = u(rng);
        if (std::fabs(p - q) < 1e-6 || std::fabs(s) < 1e-3)
            continue;
        // Close roots are sensitive to the rounding of the coefficients.
        const double big = 1 + std::max(std::fabs(p), std::fabs(q));
        const double eps = 1e-14 * big * big / std::fabs(p - q) + 1e-14 * big;
        ASSERT_EQ(ks_quad_zero(s, -s * (p + q), s * p * q, r), 2);
        EXPECT_NEAR(r[0], std::min(p, q), eps);
        EXPECT_NEAR(r[1], std::max(p, q), eps);
        EXPECT_LE(r[0], r[1]);
    }
}

// a x^2 + b x y + c y^2 at the unit vector r.
double hom(double a, double b, double c, const double *r)
{
    return a * r[0] * r[0] + b * r[0] * r[1] + c * r[1] * r[1];
}

TEST(LinearSolvers, HomogeneousQuadratic)
{
    double r1[2], r2[2];
    const double h = std::sqrt(0.5);
    struct Case {
        double a, b, c;
        int result;
        double x1, y1, x2, y2;
    } cases[] = {
        {0, 1, 0, 2, 1, 0, 0, 1},
        {1, 0, 0, 1, 0, 1, 0, 1},
        {0, 0, 3, 1, 1, 0, 1, 0},
        {1, 0, -1, 2, h, -h, h, h},
        {-2, 0, 2, 2, h, -h, h, h},
        {1, -2, 1, 1, h, h, h, h},  // (x - y)^2
        {1, 0, 1, 0, 0, 0, 0, 0},   // x^2 + y^2
        {0, 0, 0, -1, 0, 0, 0, 0},
        {1e-40, 0, 1e-40, -1, 0, 0, 0, 0},
        {0, 1, 1, 2, h, -h, 1, 0},  // y (x + y)
    };
    for (const Case &k : cases) {
        r1[0] = r1[1] = r2[0] = r2[1] = 99;
        EXPECT_EQ(ks_slv_quad_hom(k.a, k.b, k.c, r1, r2), k.result)
            << k.a << " " << k.b << " " << k.c;
        EXPECT_NEAR(r1[0], k.x1, 1e-15);
        EXPECT_NEAR(r1[1], k.y1, 1e-15);
        EXPECT_NEAR(r2[0], k.x2, 1e-15);
        EXPECT_NEAR(r2[1], k.y2, 1e-15);
    }

    // Random factored forms (x - p y)(x - q y): both directions found.
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> u(-5.0, 5.0);
    for (int i = 0; i < 300; ++i) {
        const double p = u(rng), q = u(rng), s = u(rng);
        if (std::fabs(p - q) < 1e-3 || std::fabs(s) < 1e-3)
            continue;
        const double a = s, b = -s * (p + q), c = s * p * q;
        ASSERT_EQ(ks_slv_quad_hom(a, b, c, r1, r2), 2);
        for (const double *r : {r1, r2}) {
            EXPECT_NEAR(std::hypot(r[0], r[1]), 1.0, 1e-15);
            EXPECT_GE(r[0], 0.0);
            EXPECT_NEAR(hom(a, b, c, r), 0.0, 1e-13 * (std::fabs(a) + std::fabs(b) + std::fabs(c)));
        }
        EXPECT_LE(r1[1], r2[1]);
        // The two directions are x/y = p and x/y = q.
        const double t1 = r1[0] / r1[1], t2 = r2[0] / r2[1];
        EXPECT_NEAR(std::min(t1, t2), std::min(p, q), 1e-10 * (1 + std::fabs(std::min(p, q))));
        EXPECT_NEAR(std::max(t1, t2), std::max(p, q), 1e-10 * (1 + std::fabs(std::max(p, q))));
    }
}

TEST(LinearSolvers, HomogeneousQuadraticTolerance)
{
    double r1[2], r2[2];
    // x (x + 1e-3 y): two roots at the default tolerance, one (0, 1) when the
    // tolerance makes the linear term negligible.
    EXPECT_EQ(ks_slv_quad_hom(1, 1e-3, 0, r1, r2), 2);
    EXPECT_EQ(ks_slv_quad_hom_tol(1, 1e-3, 0, 100, r1, r2), 1);
    EXPECT_EQ(r1[0], 0.0);
    EXPECT_EQ(r1[1], 1.0);
    // A tolerance below the machine epsilon, or not a number, counts as it.
    EXPECT_EQ(ks_slv_quad_hom_tol(1, 1e-3, 0, 0.0, r1, r2), 2);
    EXPECT_EQ(ks_slv_quad_hom_tol(1, 1e-3, 0, std::nan(""), r1, r2), 2);
    // A discriminant just below -tol has no root, just above it a double one.
    EXPECT_EQ(ks_slv_quad_hom_tol(1, 2, 1 + 1e-6, 1e-9, r1, r2), 0);
    EXPECT_EQ(r1[0], 0.0);
    EXPECT_EQ(r2[1], 0.0);
    EXPECT_EQ(ks_slv_quad_hom_tol(1, 2, 1 + 1e-6, 1e-5, r1, r2), 1);
    EXPECT_NEAR(r1[0] / r1[1], -1.0, 1e-5);
}

TEST(LinearSolvers, HomogeneousQuadraticOppositeSigns)
{
    // a c < 0 always gives two distinct real directions, even when the
    // discriminant is as small as the tolerance: x^2 + 5e-9 x y - 1e-17 y^2
    // has x/y = (-5e-9 +- sqrt(2.5e-17 + 4e-17))/2.
    const double a = 1, b = 5e-9, c = -1e-17;
    double r1[2], r2[2];
    ASSERT_EQ(ks_slv_quad_hom(a, b, c, r1, r2), 2);
    const double s = std::sqrt(b * b - 4 * a * c);
    EXPECT_NEAR(r1[0] / r1[1], (-b - s) / 2, 1e-20);
    EXPECT_NEAR(r2[0] / r2[1], (-b + s) / 2, 1e-20);
    EXPECT_NEAR(hom(a, b, c, r1), 0.0, 1e-30);
    EXPECT_NEAR(hom(a, b, c, r2), 0.0, 1e-30);
    EXPECT_LT(r1[1], r2[1]);
}

// ------------------------------------------------------------- tridiagonal

// Random (cyclic) tridiagonal systems of n = first .. last rows solved over a
// node chain with one trailing node that must stay put, and over a
// point-cell chain to the same solution.
template <class OnNodes, class OnCells>
void check_random_tri(unsigned seed, int first, int last, bool cyclic, OnNodes on_nodes,
                      OnCells on_cells)
{
    std::mt19937 rng(seed);
    for (int n = first; n <= last; ++n) {
        for (int dim = 1; dim <= 3; ++dim) {
            const TriSystem s = random_tri(rng, n, dim);
            Mat pts = s.rhs;
            pts.push_back(Vec(dim, 42.0));
            NodeChain chain(pts);
            TriSystem w = s;
            int err = 9;
            on_nodes(n, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), dim, &err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(chain.v[n], Vec(dim, 42.0));
            chain.v.pop_back();
            expect_solves(s, cyclic, chain.v, 1e-13);

            PointChain cells(s.rhs);
            w = s;
            err = 9;
            on_cells(n, w.sub.data(), w.diag.data(), w.sup.data(), cells.head(), dim, &err);
            EXPECT_EQ(err, 0);
            for (int i = 0; i < n; ++i)
                EXPECT_EQ(cells[i], chain.v[i]);
        }
    }
}

TEST(LinearSolvers, TridiagonalRandomSystems)
{
    check_random_tri(5, 1, 12, false, ks_slv_tri_diag_cn, ks_slv_tri_diag_cp);
    int err = 9;
    ks_slv_tri_diag_cn(0, nullptr, nullptr, nullptr, nullptr, 3, &err);
    EXPECT_EQ(err, 0);
}

TEST(LinearSolvers, TridiagonalSmallPivots)
{
    // A zero first pivot is taken as 1: the result solves the system with
    // that diagonal entry 1, and the code 1 is a warning.
    TriSystem s{3, {0, 1, 1}, {0, 4, 4}, {1, 1, 0}, {{1}, {2}, {3}}};
    TriSystem one = s;
    one.diag[0] = 1;
    {
        NodeChain chain(s.rhs);
        TriSystem w = s;
        int err = 0;
        ks_slv_tri_diag_cn(3, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 1);
        expect_solves(one, false, chain.v, 1e-14);
    }
    // A vanishing last pivot: code 2, the last unknown taken with pivot 1.
    TriSystem last{2, {0, 1}, {1, 1}, {1, 0}, {{1}, {5}}};
    {
        NodeChain chain(last.rhs);
        TriSystem w = last;
        int err = 0;
        ks_slv_tri_diag_cn(2, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 2);
        EXPECT_EQ(chain.v[1][0], 4.0);
        EXPECT_EQ(chain.v[0][0], -3.0);
    }
    // A small first pivot and a small last one: the later code stands.
    TriSystem both{2, {0, 1}, {0, 1}, {1, 0}, {{1}, {5}}};
    {
        NodeChain chain(both.rhs);
        int err = 0;
        ks_slv_tri_diag_cn(2, both.sub.data(), both.diag.data(), both.sup.data(), chain.head(), 1,
                           &err);
        EXPECT_EQ(err, 2);
        EXPECT_TRUE(std::isfinite(chain.v[0][0]));
    }
    // Over point cells a small pivot is an error that stops the solve.
    for (const TriSystem &t : {s, last}) {
        PointChain cells(t.rhs);
        TriSystem w = t;
        ErrorLog log;
        int err = 0;
        ks_slv_tri_diag_cp(t.n, w.sub.data(), w.diag.data(), w.sup.data(), cells.head(), 1, &err);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 9075);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
    }
    {
        PointChain cells(s.rhs);
        TriSystem w = s;
        int err = 0;
        ks_slv_tri_diag_cp(3, w.sub.data(), w.diag.data(), w.sup.data(), cells.head(), 1, &err);
        EXPECT_EQ(err, 9075) << "the default hook stores the routine id";
        EXPECT_EQ(cells[0][0], 1.0) << "stopped before anything was changed";
        EXPECT_EQ(cells[2][0], 3.0);
    }
}

TEST(LinearSolvers, CyclicTridiagonalRandomSystems)
{
    check_random_tri(17, 3, 14, true, ks_slv_ctri_diag_cn, ks_slv_ctri_diag_cp);
}

TEST(LinearSolvers, CyclicTridiagonalEdgeCases)
{
    // Fewer than three rows: nothing at all.
    for (int n : {0, 1, 2}) {
        TriSystem s{2, {1, 1}, {3, 3}, {1, 1}, {{1}, {2}}};
        NodeChain chain(s.rhs);
        int err = 9;
        ks_slv_ctri_diag_cn(n, s.sub.data(), s.diag.data(), s.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(chain.v[0][0], 1.0);
        EXPECT_EQ(chain.v[1][0], 2.0);
        EXPECT_EQ(s.diag[0], 3.0);
        PointChain cells(s.rhs);
        err = 9;
        ks_slv_ctri_diag_cp(n, s.sub.data(), s.diag.data(), s.sup.data(), cells.head(), 1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(cells[1][0], 2.0);
    }

    // A zero first pivot is taken as 1 (code 1).
    TriSystem s{4, {1, 1, 1, 1}, {0, 4, 4, 4}, {1, 1, 1, 1}, {{1}, {2}, {3}, {4}}};
    TriSystem one = s;
    one.diag[0] = 1;
    {
        NodeChain chain(s.rhs);
        TriSystem w = s;
        int err = 0;
        ks_slv_ctri_diag_cn(4, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 1);
        expect_solves(one, true, chain.v, 1e-14);
    }
    // The singular circulant (2, -1, -1): the last pivot vanishes (code 3).
    TriSystem circ{3, {-1, -1, -1}, {2, 2, 2}, {-1, -1, -1}, {{1}, {2}, {3}}};
    {
        NodeChain chain(circ.rhs);
        TriSystem w = circ;
        int err = 0;
        ks_slv_ctri_diag_cn(3, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 3);
        for (const Vec &v : chain.v)
            EXPECT_TRUE(std::isfinite(v[0]));
    }
    // The last but one pivot vanishes: codes 2 and then 4 (the last stands).
    TriSystem mid{3, {0, 1, 0}, {1, 1, 1}, {1, 0, 0}, {{1}, {2}, {3}}};
    {
        NodeChain chain(mid.rhs);
        TriSystem w = mid;
        int err = 0;
        ks_slv_ctri_diag_cn(3, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 1, &err);
        EXPECT_EQ(err, 4);
        for (const Vec &v : chain.v)
            EXPECT_TRUE(std::isfinite(v[0]));
    }
    // Over point cells each of them is an error that stops the solve.
    for (const TriSystem &t : {s, circ, mid}) {
        PointChain cells(t.rhs);
        TriSystem w = t;
        ErrorLog log;
        int err = 0;
        ks_slv_ctri_diag_cp(t.n, w.sub.data(), w.diag.data(), w.sup.data(), cells.head(), 1,
                            &err);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 9095);
        EXPECT_EQ(ErrorLog::location, 1);
        EXPECT_EQ(ErrorLog::kind, 904);
    }
    {
        PointChain cells(s.rhs);
        TriSystem w = s;
        int err = 0;
        ks_slv_ctri_diag_cp(4, w.sub.data(), w.diag.data(), w.sup.data(), cells.head(), 1, &err);
        EXPECT_EQ(err, 9095);
        EXPECT_EQ(cells[3][0], 4.0) << "stopped before anything was changed";
    }
}

// ----------------------------------------------------------------- banded

struct Band {
    int n, L, U;
    Mat D; // L + U + 1 diagonals of n
    Mat dense() const
    {
        Mat A(n, Vec(n, 0.0));
        for (int r = 0; r < n; ++r)
            for (int k = -L; k <= U; ++k)
                if (r + k >= 0 && r + k < n)
                    A[r][r + k] = D[L + k][r];
        return A;
    }
};

Band random_band(std::mt19937 &rng, int n, int L, int U)
{
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Band b{n, L, U, Mat(L + U + 1, Vec(n))};
    for (auto &d : b.D)
        for (double &v : d)
            v = u(rng);
    for (int r = 0; r < n; ++r)
        b.D[L][r] = (u(rng) < 0 ? -1 : 1) * (L + U + 1.5 + u(rng));
    return b;
}

TEST(LinearSolvers, BandedRandomSystems)
{
    std::mt19937 rng(31);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    const int bands[][2] = {{0, 0}, {1, 1}, {0, 2}, {3, 0}, {2, 3}, {4, 1}, {5, 5}};
    for (int n : {1, 2, 3, 5, 9, 20, 40}) {
        for (const auto &lu : bands) {
            for (int dim : {1, 3}) {
                const Band band = random_band(rng, n, lu[0], lu[1]);
                const Mat A = band.dense();
                Mat rhs(n, Vec(dim));
                for (auto &r : rhs)
                    for (double &v : r)
                        v = 10 * u(rng);
                Band w = band;
                Mat x = rhs;
                std::vector<double *> D = rows_of(w.D), R = rows_of(x);
                int err = 9;
                ks_slv_diag(n, D.data(), band.L, band.U, R.data(), dim, &err);
                EXPECT_EQ(err, 0);
                for (int k = 0; k < dim; ++k)
                    EXPECT_LT(relative_residual(A, TriSystem::column(x, k),
                                                TriSystem::column(rhs, k)),
                              1e-12)
                        << "n " << n << " L " << band.L << " U " << band.U;
            }
        }
    }
    // The tridiagonal case agrees with the tridiagonal solver.
    const TriSystem s = random_tri(rng, 7, 2);
    Mat D = {s.sub, s.diag, s.sup}, x = s.rhs;
    std::vector<double *> Dp = rows_of(D), R = rows_of(x);
    int err = 9;
    ks_slv_diag(7, Dp.data(), 1, 1, R.data(), 2, &err);
    EXPECT_EQ(err, 0);
    NodeChain chain(s.rhs);
    TriSystem w = s;
    ks_slv_tri_diag_cn(7, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 2, &err);
    EXPECT_EQ(err, 0);
    for (int i = 0; i < 7; ++i)
        for (int k = 0; k < 2; ++k)
            EXPECT_NEAR(x[i][k], chain.v[i][k], 1e-14);
}

TEST(LinearSolvers, BandedSmallPivot)
{
    // Row 1's pivot vanishes after eliminating row 0: the solve stops there.
    Mat D = {{0, 1, 1}, {1, 1, 1}, {1, 1, 0}};
    Mat x = {{1}, {2}, {3}};
    std::vector<double *> Dp = rows_of(D), R = rows_of(x);
    int err = 0;
    ks_slv_diag(3, Dp.data(), 1, 1, R.data(), 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(x[2][0], 3.0) << "rows after the small pivot untouched";
    // A zero first pivot: nothing changes.
    D = {{0, 0}, {0, 1}, {1, 0}};
    x = {{1}, {2}};
    Dp = rows_of(D);
    R = rows_of(x);
    err = 0;
    ks_slv_diag(2, Dp.data(), 1, 1, R.data(), 1, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(x[0][0], 1.0);
    EXPECT_EQ(x[1][0], 2.0);
    // Nothing for an empty system; a negative band width is refused.
    err = 9;
    ks_slv_diag(0, nullptr, 0, 0, nullptr, 1, &err);
    EXPECT_EQ(err, 0);
    ks_slv_diag(2, Dp.data(), -1, 1, R.data(), 1, &err);
    EXPECT_EQ(err, 1);
}

TEST(LinearSolvers, NothingIsAllocated)
{
    KsCountingMemory mem;
    std::mt19937 rng(3);
    const TriSystem s = random_tri(rng, 6, 2);
    NodeChain chain(s.rhs);
    TriSystem w = s;
    int err = 0;
    ks_slv_ctri_diag_cn(6, w.sub.data(), w.diag.data(), w.sup.data(), chain.head(), 2, &err);
    Mat A = s.dense(false);
    Vec b = TriSystem::column(s.rhs, 0), x(6);
    std::vector<double *> rows = rows_of(A);
    EXPECT_EQ(ks_slv_nxn(rows.data(), b.data(), x.data(), 6), 1);
    EXPECT_EQ(mem.allocations(), 0);
}

} // namespace
