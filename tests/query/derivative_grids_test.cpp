// Derivative grids of derived surface quantities, checked against closed
// forms at the point and central differences of the quantity's lower-order
// cells in the neighbourhood.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "derivative_grid_fixtures.h"
#include "error_hooks.h"
#include "core/tolerance.h"
#include "query/derivatives/derivative_grids.h"

namespace {

using dgrid::Grid;
using dgrid::Scalar;
using dgrid::fill_wavy;
using dgrid::wavy;

// Cells kept for orders (nu, nv): neither index passes its own limit, and the total order stays
// within the larger one. For (3, 1), cell (2, 1) is in, while (3, 1) is out because 4 > 3. For (2,
// 2), cell (1, 1) is in and (2, 1) is out.
bool in_grid(int i, int j, int nu, int nv)
{
    return i <= nu && j <= nv && i + j <= std::max(nu, nv);
}

// Fills out (dim coordinates per cell) with the derived grid at (u, v).
using Derived = std::function<void(double u, double v, Grid &out)>;
// The derived quantity itself at (u, v), computed directly.
using Direct = std::function<void(double u, double v, double *q)>;

// Every cell of the derived grid at (u, v) against the value (cell (0, 0))
// and the central difference of the next lower cell along u (or along v
// for i = 0).
void expect_grid_agrees(const Derived &derive, const Direct &direct, int nu, int nv, int dim,
                        double u, double v, const char *what)
{
    // The central difference has an error of order h^2, about 1e-8 times a third derivative, and a
    // rounding error near 1e-16 / h = 1e-12. Both stay well below the 2e-6 tolerance used for the
    // derivative cells. A much smaller h would let rounding grow, a much larger one truncation.
    const double h = 1e-4;
    Grid g(dim), gp(dim), gm(dim);
    derive(u, v, g);
    std::vector<double> q(dim);
    direct(u, v, q.data());
    // The value cell is compared with a direct evaluation, which anchors the rest: the other cells
    // are checked against differences of cells one order lower, so a chain of checks leads from
    // any cell back to this one.
    for (int e = 0; e < dim; ++e)
        EXPECT_NEAR(g.at(0, 0)[e], q[e], 1e-12 * (1 + std::fabs(q[e]))) << what << " value " << e;
    derive(u + h, v, gp);
    derive(u - h, v, gm);
    Grid vp(dim), vm(dim);
    derive(u, v + h, vp);
    derive(u, v - h, vm);
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j) {
            // The value cell has no lower neighbour to difference. For a cell that is in the grid,
            // the one below it in i or j is in too, so the differences below read filled cells.
            if ((i == 0 && j == 0) || !in_grid(i, j, nu, nv))
                continue;
            for (int e = 0; e < dim; ++e) {
                // Cell (2, 1) is compared with the change of cell (1, 1) between u - h and u + h,
                // and cell (0, 2) with the change of cell (0, 1) between v - h and v + h. Mixed
                // cells are thus differenced along u.
                const double fd = i > 0 ? (gp.at(i - 1, j)[e] - gm.at(i - 1, j)[e]) / (2 * h)
                                        : (vp.at(0, j - 1)[e] - vm.at(0, j - 1)[e]) / (2 * h);
                const double a = g.at(i, j)[e];
                // The tolerance is absolute for small values and relative for large ones, so
                // high-order cells of large size do not fail on scale alone.
                EXPECT_NEAR(a, fd, 2e-6 * (1 + std::fabs(fd)))
                    << what << " cell (" << i << ", " << j << ") coordinate " << e;
            }
        }
}

// The result must not share storage with an operand: c[0] is written before a[0] and b[0] are read
// for the other two coordinates.
void cross(const double *a, const double *b, double *c)
{
    c[0] = a[1] * b[2] - a[2] * b[1];
    c[1] = a[2] * b[0] - a[0] * b[2];
    c[2] = a[0] * b[1] - a[1] * b[0];
}

double dot(const double *a, const double *b)
{
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The unit normal of the wavy surface, directly.
void wavy_normal(double u, double v, double *N)
{
    double Su[3], Sv[3];
    wavy(u, v, 1, 0, Su);
    wavy(u, v, 0, 1, Sv);
    cross(Su, Sv, N);
    // The length is a divisor, so this helper may be called just where the two partials are
    // neither zero nor parallel.
    const double l = std::sqrt(dot(N, N));
    for (int e = 0; e < 3; ++e)
        N[e] /= l;
}

// Order pairs the grid functions are checked at.
const int kOrders[][2] = {{1, 1}, {2, 2}, {3, 1}, {1, 3}, {4, 4}, {0, 2}, {3, 0}};

TEST(DerivativeGrids, SumAgreesWithDirectSum)
{
    // The lambdas hold o by reference. That is sound because expect_grid_agrees runs them before
    // it returns, while the loop variable still refers to the same order pair.
    for (auto &o : kOrders)
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S, T;
                fill_wavy(S, u, v);
                fill_wavy(T, u + 0.5, v - 0.2); // the surface shifted in its parameters
                // The factor -2.5 is passed signed, matching a - 2.5 b in the direct value. A
                // constant shift of the parameters has chain rule factor 1, so the cells of T are
                // plain derivatives of the wavy surface at the shifted point.
                ks_D2_ApbB(S.root(), -2.5, T.root(), out.root(), o[0], o[1], 3);
            },
            [](double u, double v, double *q) {
                double a[3], b[3];
                wavy(u, v, 0, 0, a);
                wavy(u + 0.5, v - 0.2, 0, 0, b);
                for (int e = 0; e < 3; ++e)
                    q[e] = a[e] - 2.5 * b[e];
            },
            o[0], o[1], 3, 0.4, 0.7, "A + bB");
}

TEST(DerivativeGrids, CrossProductOfPartialsIsTheNormalField)
{
    for (auto &o : kOrders)
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S;
                fill_wavy(S, u, v);
                // The unext and vnext neighbours of the root serve as roots of the grids of Su and
                // Sv: cell (i, j) of the first is cell (i + 1, j) of S. The product to orders (nu,
                // nv) therefore reads S one order higher.
                ks_D2_AxB(S.root()->unext, S.root()->vnext, out.root(), o[0], o[1]);
            },
            [](double u, double v, double *q) {
                double Su[3], Sv[3];
                wavy(u, v, 1, 0, Su);
                wavy(u, v, 0, 1, Sv);
                cross(Su, Sv, q);
            },
            o[0], o[1], 3, 0.3, -0.6, "Su x Sv");
}

TEST(DerivativeGrids, CrossProductMayOverwriteAnOperand)
{
    Grid S, A, out;
    fill_wavy(S, 0.2, 0.9);
    // This product goes to separate storage and gives the reference. It has to leave S intact,
    // since the second product reads the same Sv cells.
    ks_D2_AxB(S.root()->unext, S.root()->vnext, out.root(), 2, 2);
    // A copy of the Su grid overwritten by its own product with Sv.
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; i + j <= 2; ++j)
            wavy(0.2, 0.9, i + 1, j, A.at(i, j));
    // By the product rule, a cell of the result depends on operand cells of its own and lower
    // orders. Writing a low cell before the higher ones have used it would spoil them, which the
    // comparison below would show.
    ks_D2_AxB(A.root(), S.root()->vnext, A.root(), 2, 2);
    for (int i = 0; i <= 2; ++i)
        for (int j = 0; i + j <= 2; ++j)
            for (int e = 0; e < 3; ++e)
                EXPECT_DOUBLE_EQ(A.at(i, j)[e], out.at(i, j)[e]) << i << " " << j;
}

// Scalar grids copied into one-coordinate cells for the check.
void scalar_into(const Scalar &f, Grid &out, int nu, int nv)
{
    // Cells outside the order range are left alone in out; expect_grid_agrees skips the same
    // cells, as both use in_grid.
    for (int i = 0; i <= nu; ++i)
        for (int j = 0; j <= nv; ++j)
            if (in_grid(i, j, nu, nv))
                out.at(i, j)[0] = f.v[i][j];
}

TEST(DerivativeGrids, SquaredLengthAndItsRoot)
{
    for (auto &o : kOrders) {
        // The 3 passed to ks_D2_len2 is the dimension of the surface points, while the 1 passed to
        // the checker is that of the result: a squared length has one coordinate per cell.
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S;
                fill_wavy(S, u, v);
                Scalar f;
                ks_D2_len2(S.root(), f.row, o[0], o[1], 3);
                scalar_into(f, out, o[0], o[1]);
            },
            [](double u, double v, double *q) {
                double P[3];
                wavy(u, v, 0, 0, P);
                q[0] = dot(P, P);
            },
            o[0], o[1], 1, 0.5, 0.8, "|S|^2");
        // The root is built on the squared length grid, so a wrong cell in f would also show here.
        // The point must keep |S| away from zero, as the root's derivatives divide by it.
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S;
                fill_wavy(S, u, v);
                Scalar f, g;
                ks_D2_len2(S.root(), f.row, o[0], o[1], 3);
                int err = 0;
                ks_D2_sqrt(f.row, g.row, o[0], o[1], &err);
                EXPECT_EQ(err, 0);
                scalar_into(g, out, o[0], o[1]);
            },
            [](double u, double v, double *q) {
                double P[3];
                wavy(u, v, 0, 0, P);
                q[0] = std::sqrt(dot(P, P));
            },
            o[0], o[1], 1, 0.5, 0.8, "|S|");
    }
}

TEST(DerivativeGrids, SquareRootInPlaceMatchesSeparateOutput)
{
    Grid S;
    fill_wavy(S, -0.3, 0.4);
    Scalar f, g;
    ks_D2_len2(S.root(), f.row, 3, 3, 3);
    int err = 0;
    ks_D2_sqrt(f.row, g.row, 3, 3, &err);
    // The in-place call has to come second: it replaces the radicand in f, which the separate call
    // needs unchanged.
    ks_D2_sqrt(f.row, f.row, 3, 3, &err);
    EXPECT_EQ(err, 0);
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j)
            EXPECT_DOUBLE_EQ(f.v[i][j], g.v[i][j]) << i << " " << j;
}

TEST(DerivativeGrids, QuotientByScalarGrid)
{
    for (auto &o : kOrders)
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S;
                fill_wavy(S, u, v);
                Scalar f; // f = |S|^2, a real surface quantity
                ks_D2_len2(S.root(), f.row, o[0], o[1], 3);
                int err = 0;
                // The numerator and the divisor come from the same S to the same orders, so this
                // exercises the full quotient rule and not just a division by a constant.
                ks_D2_Adf(S.root(), f.row, out.root(), o[0], o[1], 3, &err);
                EXPECT_EQ(err, 0);
            },
            [](double u, double v, double *q) {
                double P[3];
                wavy(u, v, 0, 0, P);
                const double l2 = dot(P, P);
                for (int e = 0; e < 3; ++e)
                    q[e] = P[e] / l2;
            },
            o[0], o[1], 3, 0.7, 0.2, "S / |S|^2");
}

TEST(DerivativeGrids, UnitNormalField)
{
    for (auto &o : kOrders)
        expect_grid_agrees(
            [&](double u, double v, Grid &out) {
                Grid S;
                fill_wavy(S, u, v);
                int err = 0;
                ks_D2_AxB(S.root()->unext, S.root()->vnext, out.root(), o[0], o[1]);
                // The cross product must already be in out, because this call reads it as input
                // and replaces it with the normalised grid.
                ks_D2_unit(out.root(), out.root(), o[0], o[1], 3, &err); // in place
                EXPECT_EQ(err, 0);
            },
            wavy_normal, o[0], o[1], 3, 0.3, 0.5, "unit normal");
}

TEST(DerivativeGrids, OffsetSurfaceOnBothSides)
{
    for (int flag = 0; flag <= 1; ++flag)
        for (auto &o : kOrders) {
            // Of the pairs in kOrders this skips (4, 4) alone; OffsetOfFourthOrders checks that
            // pair separately.
            if (o[0] > 3 || o[1] > 3)
                continue; // the grid of S holds orders up to 5 only
            expect_grid_agrees(
                [&](double u, double v, Grid &out) {
                    Grid S;
                    fill_wavy(S, u, v);
                    int err = 0;
                    ks_D2_off(S.root(), 0.75, flag, out.root(), o[0], o[1], &err);
                    EXPECT_EQ(err, 0);
                },
                [&](double u, double v, double *q) {
                    double P[3], N[3];
                    wavy(u, v, 0, 0, P);
                    wavy_normal(u, v, N);
                    // A set flag reverses the side: distance 0.75 with flag 1 has to give the
                    // surface at -0.75 along the normal Su x Sv.
                    const double d = flag ? -0.75 : 0.75;
                    for (int e = 0; e < 3; ++e)
                        q[e] = P[e] + d * N[e];
                },
                o[0], o[1], 3, 0.1, 0.6, flag ? "offset, flag" : "offset");
        }
}

TEST(DerivativeGrids, OffsetOfFourthOrders)
{
    // Orders (4, 4) read the surface to order 5.
    expect_grid_agrees(
        [&](double u, double v, Grid &out) {
            Grid S;
            fill_wavy(S, u, v);
            int err = 0;
            // Here the side is chosen by a negative distance with the flag clear, so the direct
            // value is P - 0.4 N.
            ks_D2_off(S.root(), -0.4, 0, out.root(), 4, 4, &err);
            EXPECT_EQ(err, 0);
        },
        [&](double u, double v, double *q) {
            double P[3], N[3];
            wavy(u, v, 0, 0, P);
            wavy_normal(u, v, N);
            for (int e = 0; e < 3; ++e)
                q[e] = P[e] - 0.4 * N[e];
        },
        4, 4, 3, 0.25, 0.35, "offset (4, 4)");
}

TEST(DerivativeGrids, UnitOfConstantVectorHasZeroDerivatives)
{
    Grid A, out;
    // The value cell is (3, -4, 0), of length 5, so the unit vector is (0.6, -0.8, 0). All
    // derivative cells are set to zero.
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j)
            for (int e = 0; e < 3; ++e)
                A.at(i, j)[e] = (i + j == 0) ? (e == 0 ? 3.0 : e == 1 ? -4.0 : 0.0) : 0.0;
    int err = 0;
    ks_D2_unit(A.root(), out.root(), 3, 3, 3, &err);
    EXPECT_EQ(err, 0);
    EXPECT_DOUBLE_EQ(out.at(0, 0)[0], 0.6);
    EXPECT_DOUBLE_EQ(out.at(0, 0)[1], -0.8);
    EXPECT_DOUBLE_EQ(out.at(0, 0)[2], 0.0);
    for (int i = 0; i <= 3; ++i)
        for (int j = 0; i + j <= 3; ++j)
            if (i + j > 0) {
                // Exact equality is intended: with zero derivatives going in, each term of a
                // derivative cell has a zero factor, so no rounding residue is expected.
                for (int e = 0; e < 3; ++e)
                    EXPECT_EQ(out.at(i, j)[e], 0.0) << i << " " << j;
            }
}

TEST(DerivativeGrids, PlaneOffsetMovesPointByUnitNormalOnly)
{
    // S = (u, v, 0): unit orthogonal partials, normal +z.
    for (int flag = 0; flag <= 1; ++flag) {
        // The test relies on a new Grid holding zeros: just the point and the single nonzero
        // coordinate of Su and of Sv are set, and the second derivatives stay zero.
        Grid S, out;
        S.at(0, 0)[0] = 2.0;
        S.at(0, 0)[1] = -1.0;
        S.at(1, 0)[0] = 1.0;
        S.at(0, 1)[1] = 1.0;
        // The filler shows up any cell that the offset fails to write, including those whose right
        // value is zero.
        for (double &x : out.data)
            x = 99.0;
        int err = 0;
        ks_D2_off(S.root(), 1.0, flag, out.root(), 2, 2, &err);
        EXPECT_EQ(err, 0);
        const double z = flag ? -1.0 : 1.0;
        EXPECT_EQ(out.at(0, 0)[0], 2.0);
        EXPECT_EQ(out.at(0, 0)[1], -1.0);
        EXPECT_EQ(out.at(0, 0)[2], z);
        for (int i = 0; i <= 2; ++i)
            for (int j = 0; i + j <= 2; ++j)
                if (i + j > 0) {
                    // The normal of a plane is constant, so the offset adds nothing to the
                    // derivatives and they must equal those of S exactly.
                    for (int e = 0; e < 3; ++e)
                        EXPECT_EQ(out.at(i, j)[e], S.at(i, j)[e]) << i << j << e;
                }
    }
}

TEST(DerivativeGrids, SquareRootOfZeroIsRefusedAndWritesNothing)
{
    // The log's counters are static members, yet the expected counts start from zero in each test,
    // so a test that reads them creates its own log first.
    ErrorLog log;
    Scalar f, g;
    // The derivative of a root divides by the root itself, so a zero value with slope 1 has no
    // finite derivative. The 7.0 filler in g proves that the refusal comes before any output.
    f.v[0][0] = 0.0;
    f.v[1][0] = 1.0;
    for (auto &r : g.v)
        for (double &x : r)
            x = 7.0;
    int err = 0;
    ks_D2_sqrt(f.row, g.row, 1, 1, &err);
    EXPECT_EQ(ErrorLog::calls, 1);
    EXPECT_EQ(ErrorLog::routine, 4195);
    EXPECT_EQ(ErrorLog::location, 1);
    EXPECT_EQ(ErrorLog::kind, 904);
    EXPECT_NE(err, 0);
    for (auto &r : g.v)
        for (double x : r)
            EXPECT_EQ(x, 7.0);
    // A radicand that is not a number is refused the same way.
    f.v[0][0] = std::nan("");
    ks_D2_sqrt(f.row, g.row, 1, 1, &err);
    EXPECT_EQ(ErrorLog::calls, 2);
    EXPECT_EQ(g.v[0][0], 7.0);
}

TEST(DerivativeGrids, QuotientByVanishingDivisorIsRefused)
{
    ErrorLog log;
    Grid A, out;
    fill_wavy(A, 0.1, 0.2);
    for (double &x : out.data)
        x = 5.0;
    Scalar f;
    // The divisor is tiny but not zero, so a comparison with exact zero would miss it. The first u
    // derivative of the quotient contains f_u / f^2 = 1 / 1e-600, far beyond the range of a
    // double.
    f.v[0][0] = 1e-300;
    f.v[1][0] = 1.0;
    int err = 0;
    ks_D2_Adf(A.root(), f.row, out.root(), 2, 2, 3, &err);
    EXPECT_EQ(ErrorLog::calls, 1);
    EXPECT_EQ(ErrorLog::routine, 4191);
    EXPECT_EQ(ErrorLog::location, 1);
    EXPECT_EQ(ErrorLog::kind, 904);
    EXPECT_NE(err, 0);
    for (double x : out.data)
        EXPECT_EQ(x, 5.0);
}

TEST(DerivativeGrids, UnitAndOffsetStopAtDegenerateNormal)
{
    ErrorLog log;
    // Parallel partials: Su x Sv vanishes.
    Grid S, out;
    // Su = (1, 0, 0) and Sv = (2, 0, 0) are both nonzero, so it is their cross product, not a
    // missing partial, that leaves the normal undefined.
    S.at(1, 0)[0] = 1.0;
    S.at(0, 1)[0] = 2.0;
    for (double &x : out.data)
        x = 4.0;
    int err = 0;
    ks_D2_off(S.root(), 1.0, 0, out.root(), 1, 1, &err);
    // A count of exactly one means that the failure is reported once, even though the offset
    // depends on a normal that has to be computed first.
    EXPECT_EQ(ErrorLog::calls, 1);
    EXPECT_EQ(ErrorLog::routine, 4195);
    EXPECT_NE(err, 0);
    for (double x : out.data)
        EXPECT_EQ(x, 4.0);
    Grid zero;
    err = 0;
    // The output still holds 4.0 from the refused offset, so the same filler serves to check this
    // second refusal.
    ks_D2_unit(zero.root(), out.root(), 2, 2, 3, &err);
    EXPECT_EQ(ErrorLog::calls, 2);
    EXPECT_EQ(ErrorLog::routine, 4195);
    EXPECT_EQ(ErrorLog::location, 1);
    for (double x : out.data)
        EXPECT_EQ(x, 4.0);
}

TEST(DerivativeGrids, OrdersBeyondFourAreRefusedWithoutWriting)
{
    ErrorLog log;
    Grid S, out;
    fill_wavy(S, 0.1, 0.1);
    for (double &x : out.data)
        x = 3.0;
    int err = 0;
    ks_D2_unit(S.root(), out.root(), 5, 0, 3, &err);
    EXPECT_EQ(ErrorLog::calls, 1);
    // Location 2 goes with orders out of range here and with null arguments in the next test; the
    // vanishing values above are reported at location 1.
    EXPECT_EQ(ErrorLog::location, 2);
    ks_D2_off(S.root(), 1.0, 0, out.root(), -1, 0, &err);
    EXPECT_EQ(ErrorLog::calls, 2);
    // These two functions have no error argument, so the untouched filler in out is what shows
    // that they refused the orders.
    ks_D2_ApbB(S.root(), 1.0, S.root(), out.root(), 5, 5, 3);
    ks_D2_AxB(S.root(), S.root(), out.root(), 0, 5);
    for (double x : out.data)
        EXPECT_EQ(x, 3.0);
}

TEST(DerivativeGrids, NullGridsAreRefusedWithoutCrash)
{
    ErrorLog log;
    Grid S, out;
    fill_wavy(S, 0.1, 0.1);
    Scalar f;
    int err = 0;
    // The calls up to the count check take no error argument and must return without logging
    // anything.
    ks_set_spt_ary(nullptr, nullptr, 1, 1);
    ks_D2_ApbB(nullptr, 1.0, S.root(), out.root(), 1, 1, 3);
    ks_D2_AxB(S.root(), nullptr, out.root(), 1, 1);
    ks_D2_len2(nullptr, f.row, 1, 1, 3);
    ks_D2_len2(S.root(), nullptr, 1, 1, 3);
    EXPECT_EQ(ErrorLog::calls, 0);
    // From here to the next count each of the five calls must log one error. The ks_D2_unit call
    // also passes a null error pointer, so the report has to work without a place to store the
    // code.
    ks_D2_sqrt(nullptr, f.row, 1, 1, &err);
    ks_D2_Adf(S.root(), nullptr, out.root(), 1, 1, 3, &err);
    ks_D2_unit(nullptr, out.root(), 1, 1, 3, nullptr);
    ks_D2_off(nullptr, 1.0, 0, out.root(), 1, 1, &err);
    ks_D2_off(S.root(), 1.0, 0, nullptr, 1, 1, &err);
    EXPECT_EQ(ErrorLog::calls, 5);
    EXPECT_EQ(ErrorLog::location, 2);
    EXPECT_EQ(ks_D2_inv1(nullptr, out.root()), 1);
    EXPECT_EQ(ks_D2_inv2(S.root(), nullptr), 1);
    // The rows have 3, 2 and 1 entries, one for each pair with i + j <= 2. The 9s reveal a write
    // made despite a null surface or frame vector.
    double r0[3] = {9, 9, 9}, r1[2] = {9, 9}, r2[1] = {9};
    double *rows[3] = {r0, r1, r2};
    const double t[3] = {1, 0, 0};
    ks_der2_srf_tan_fr(nullptr, t, t, t, rows);
    ks_der2_srf_tan_fr(S.root(), nullptr, t, t, rows);
    EXPECT_EQ(r0[2], 9.0);
    for (double x : out.data)
        EXPECT_EQ(x, 0.0);
}

TEST(DerivativeGrids, CellTableEntries)
{
    Grid S;
    double *tab[25];
    // Cleared first, because entries outside the requested orders are expected to be null
    // afterwards, whether the function clears them or leaves them alone.
    for (double *&p : tab)
        p = nullptr;
    ks_set_spt_ary(S.root(), tab, 3, 1);
    for (int i = 0; i < 5; ++i)
        for (int j = 0; j < 5; ++j) {
            // The same rule as in_grid for orders (3, 1), which keeps seven cells. Cell (2, 1)
            // belongs at index 2 * 5 + 1 = 11, and (3, 1) is left out. The table must hold the
            // addresses of the grid's own cells, not copies.
            const bool want = i <= 3 && j <= 1 && i + j <= 3;
            EXPECT_EQ(tab[i * 5 + j], want ? S.at(i, j) : nullptr) << i << " " << j;
        }
}

// The plane map F(u, v) = (e^u, u + v^3), with inverse u = ln x,
// v = cbrt(y - ln x).
void exp_cube_map(double u, double v, Grid &F)
{
    const double eu = std::exp(u);
    // Entry k holds both coordinates of the derivative whose orders are ij[k], so the two tables
    // must keep the same sequence. The Jacobian determinant is 3 v^2 e^u, so the map can be
    // inverted locally just where v is not 0.
    const double c[6][2] = {{eu, u + v * v * v}, {eu, 1.0}, {0.0, 3 * v * v},
                            {eu, 0.0},           {0.0, 0.0}, {0.0, 6 * v}};
    // Cells (0,0), (1,0), (0,1), (2,0), (1,1), (0,2).
    const int ij[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    for (int k = 0; k < 6; ++k) {
        F.at(ij[k][0], ij[k][1])[0] = c[k][0];
        F.at(ij[k][0], ij[k][1])[1] = c[k][1];
    }
}

TEST(DerivativeGrids, InverseMapDerivatives)
{
    const double u = 0.3, v = 0.7;
    Grid F(2), out(2);
    exp_cube_map(u, v, F);
    // The test stops here on failure, since the comparisons below mean nothing if no inverse was
    // written.
    ASSERT_EQ(ks_D2_inv2(F.root(), out.root()), 0);
    const double x = std::exp(u);
    // The inverse is written in x and y: v = w^(1/3) with w = y - ln x. At v = 0.7, w is 0.343, so
    // w23 = 1 / 0.49 and vy is about 0.680.
    const double w = (u + v * v * v) - std::log(x); // = v^3
    const double w23 = std::pow(w, -2.0 / 3), w53 = std::pow(w, -5.0 / 3);
    const double ux = 1 / x, uy = 0, uxx = -1 / (x * x), uxy = 0, uyy = 0;
    const double vx = -w23 / (3 * x), vy = w23 / 3;
    const double vyy = -2.0 / 9 * w53, vxy = 2.0 / 9 * w53 / x;
    // Two terms, because x enters vx = -w^(-2/3) / (3x) both through w and through the factor 1 /
    // x.
    const double vxx = -2.0 / 9 * w53 / (x * x) + w23 / (3 * x * x);
    const double tol = 1e-12;
    // In the output grid the first index counts derivatives by x and the second by y; coordinate 0
    // is u and coordinate 1 is v.
    EXPECT_NEAR(out.at(1, 0)[0], ux, tol);
    EXPECT_NEAR(out.at(1, 0)[1], vx, tol);
    EXPECT_NEAR(out.at(0, 1)[0], uy, tol);
    EXPECT_NEAR(out.at(0, 1)[1], vy, tol);
    EXPECT_NEAR(out.at(2, 0)[0], uxx, tol);
    EXPECT_NEAR(out.at(1, 1)[0], uxy, tol);
    EXPECT_NEAR(out.at(0, 2)[0], uyy, tol);
    EXPECT_NEAR(out.at(2, 0)[1], vxx, tol);
    EXPECT_NEAR(out.at(1, 1)[1], vxy, tol);
    EXPECT_NEAR(out.at(0, 2)[1], vyy, tol);
}

TEST(DerivativeGrids, InverseOfMapWithParallelPartialsFails)
{
    Grid F(2), out(2);
    // The partials are (1, 2) and (-2, -4), so the determinant is 1 * (-4) - (-2) * 2 = 0. Both
    // inverse functions must return 1 and leave the output at its filler.
    F.at(1, 0)[0] = 1.0;
    F.at(1, 0)[1] = 2.0;
    F.at(0, 1)[0] = -2.0;
    F.at(0, 1)[1] = -4.0;
    for (double &x : out.data)
        x = 8.0;
    EXPECT_EQ(ks_D2_inv1(F.root(), out.root()), 1);
    EXPECT_EQ(ks_D2_inv2(F.root(), out.root()), 1);
    for (double x : out.data)
        EXPECT_EQ(x, 8.0);
}

// The surface's second derivatives as a height over a frame.
struct Height {
    // x runs along the frame's first tangent t1, y along t2, and z is the height along n.
    double zxx, zxy, zyy;
};

Height height(Grid &S, const double *t1, const double *t2, const double *n)
{
    // Entry out[i][j] is the derivative i times along t1 and j times along t2, with i + j <= 2.
    // The 9s make sure that the zeros checked below were really written.
    double r0[3] = {9, 9, 9}, r1[2] = {9, 9}, r2[1] = {9};
    double *out[3] = {r0, r1, r2};
    ks_der2_srf_tan_fr(S.root(), t1, t2, n, out);
    // The height is measured from the surface point and the frame is tangent there, so the value
    // and both first derivatives vanish. The degenerate frame test expects these zeros as well.
    EXPECT_EQ(r0[0], 0.0);
    EXPECT_EQ(r0[1], 0.0);
    EXPECT_EQ(r1[0], 0.0);
    return {r2[0], r1[1], r0[2]};
}

TEST(DerivativeGrids, SphereHeightOverPrincipalFrame)
{
    // S = R (cos v cos u, cos v sin u, sin v) at (0.4, 0.3).
    const double R = 2.5, u = 0.4, v = 0.3;
    const double cu = std::cos(u), su = std::sin(u), cv = std::cos(v), sv = std::sin(v);
    Grid S;
    const double P[3] = {R * cv * cu, R * cv * su, R * sv};
    const double Su[3] = {-R * cv * su, R * cv * cu, 0};
    const double Sv[3] = {-R * sv * cu, -R * sv * su, R * cv};
    const double Suu[3] = {-R * cv * cu, -R * cv * su, 0};
    const double Suv[3] = {R * sv * su, -R * sv * cu, 0};
    const double Svv[3] = {-R * cv * cu, -R * cv * su, -R * sv};
    const double *cells[6] = {P, Su, Sv, Suu, Suv, Svv};
    const int ij[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    for (int k = 0; k < 6; ++k)
        for (int e = 0; e < 3; ++e)
            S.at(ij[k][0], ij[k][1])[e] = cells[k][e];
    double t1[3], t2[3], n[3];
    // Su has length R cos v and Sv has length R, so these divisions give unit tangents as long as
    // cos v is not 0. With the inner normal the sphere bends towards n and both curvatures are +1
    // / R = 0.4; the outer normal would turn the sign.
    for (int e = 0; e < 3; ++e) {
        t1[e] = Su[e] / (R * cv);
        t2[e] = Sv[e] / R;
        n[e] = -P[e] / R; // inner normal
    }
    const Height h = height(S, t1, t2, n);
    EXPECT_NEAR(h.zxx, 1 / R, 1e-13);
    EXPECT_NEAR(h.zyy, 1 / R, 1e-13);
    EXPECT_NEAR(h.zxy, 0.0, 1e-13);
}

TEST(DerivativeGrids, CylinderHeightUnderSkewParametrisation)
{
    // S = (R cos u, R sin u, v + u) at u = 0: the partials are not
    // orthogonal; around the cylinder z = x^2 / 2R, along it flat.
    const double R = 1.5;
    Grid S;
    // The cells in the order of ij: point, Su, Sv, Suu, Suv, Svv. Su and Sv have dot product 1, so
    // the function must convert from the parameters to the frame. Suu has component R along n and
    // Su has R along t1, giving zxx = R / R^2 = 1 / 1.5.
    const double c[6][3] = {{R, 0, 0}, {0, R, 1}, {0, 0, 1}, {-R, 0, 0}, {0, 0, 0}, {0, 0, 0}};
    const int ij[6][2] = {{0, 0}, {1, 0}, {0, 1}, {2, 0}, {1, 1}, {0, 2}};
    for (int k = 0; k < 6; ++k)
        for (int e = 0; e < 3; ++e)
            S.at(ij[k][0], ij[k][1])[e] = c[k][e];
    const double t1[3] = {0, 1, 0}, t2[3] = {0, 0, 1}, n[3] = {-1, 0, 0};
    const Height h = height(S, t1, t2, n);
    EXPECT_NEAR(h.zxx, 1 / R, 1e-14);
    EXPECT_NEAR(h.zxy, 0.0, 1e-14);
    EXPECT_NEAR(h.zyy, 0.0, 1e-14);
}

TEST(DerivativeGrids, HeightOverDegenerateFrameIsZero)
{
    Grid S;
    fill_wavy(S, 0.2, 0.2);
    const double t[3] = {1, 0, 0}, n[3] = {0, 0, 1};
    // Passing t for both tangents leaves a frame that spans a line instead of a plane, so no
    // height function exists. The result must then be written as zeros, not left at the 9s set in
    // height.
    const Height h = height(S, t, t, n);
    EXPECT_EQ(h.zxx, 0.0);
    EXPECT_EQ(h.zxy, 0.0);
    EXPECT_EQ(h.zyy, 0.0);
}

} // namespace
