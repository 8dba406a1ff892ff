// Small dense matrices: copy, identity, products, transpose, inverse,
// Jacobi eigen-decomposition, frame permutation and rotation axis.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <memory>
#include <vector>

#include "numerics/matrix.h"
#include "numerics/transform.h"
#include "core/tolerance.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A matrix whose rows are separate heap blocks of exactly n doubles, so that
// the sanitizer sees any access beyond a row or beyond the last row.
struct Mat {
    // Row count and row length. The constructors size the storage from them, so changing either
    // afterwards would put the index loops out of step with the blocks.
    int m, n;
    // The unique_ptr elements make Mat movable but not copyable, which is why copy_of exists for a
    // deep copy.
    std::vector<std::unique_ptr<double[]>> store;
    // Row pointers in the double ** form that the ks_M_ functions take. They stay valid while
    // store grows or the Mat is moved, since moving a unique_ptr leaves its heap block in place.
    std::vector<double *> rows;

    Mat(int m_, int n_) : m(m_), n(n_)
    {
        for (int i = 0; i < m; ++i) {
            // The trailing () zero-fills the row. Tests depend on it, for instance the permutation
            // matrices, which write just their ones.
            store.emplace_back(new double[n]());
            rows.push_back(store.back().get());
        }
    }
    // Sizes the matrix through the other constructor, then fills it row by row. The list may hold
    // at most m * n values, as the index is not checked; a shorter list leaves the remaining
    // elements zero.
    Mat(int m_, int n_, std::initializer_list<double> v) : Mat(m_, n_)
    {
        int k = 0;
        for (double x : v) {
            // The quotient picks the row and the remainder the column: with n = 3 the fifth value,
            // k = 4, lands in rows[1][1]. The loaders of flat case data further down use the same
            // mapping.
            rows[k / n][k % n] = x;
            ++k;
        }
    }
    // Not const, because the functions under test take plain double **. Helpers that hand a matrix
    // to them, such as product, therefore take a non-const reference.
    double **p() { return rows.data(); }
    double *operator[](int i) { return rows[i]; }
    const double *operator[](int i) const { return rows[i]; }
};

Mat copy_of(const Mat &A)
{
    // The new rows are separate blocks, so a copy taken before a call keeps the input values even
    // when that call overwrites its argument.
    Mat B(A.m, A.n);
    for (int i = 0; i < A.m; ++i)
        for (int j = 0; j < A.n; ++j)
            B[i][j] = A[i][j];
    return B;
}

Mat product(Mat &A, Mat &B)
{
    // The result takes its row count from A and its row length from B. A.n must equal B.m, which
    // is not checked here.
    Mat C(A.m, B.n);
    ks_M_mult(A.p(), B.p(), C.p(), A.m, A.n, B.n);
    return C;
}

// Determinant by cofactor expansion along the first row: independent of the
// elimination under test.
double cofactor_det(const Mat &A, std::vector<int> cols, int row = 0)
{
    // cols lists the columns still in play, in ascending order when started by the overload below,
    // and row moves down one per level. The expansion ends at a single column, whose element is
    // the minor itself.
    const int k = static_cast<int>(cols.size());
    if (k == 1)
        return A[row][cols[0]];
    double sum = 0.0;
    for (int c = 0; c < k; ++c) {
        // Keeps the order of the remaining columns. The sign is taken from the position c within
        // cols, not from the column number, so a reordered list would give wrong signs.
        std::vector<int> rest;
        for (int r = 0; r < k; ++r)
            if (r != c)
                rest.push_back(cols[r]);
        const double sign = (c % 2 == 0) ? 1.0 : -1.0;
        // For {1, 2, 3, 4} of order 2 this adds 1 * 4 and then subtracts 2 * 3, giving -2, the
        // value the row exchange test expects of ks_M_inv.
        sum += sign * A[row][cols[c]] * cofactor_det(A, rest, row + 1);
    }
    return sum;
}

// Starts the expansion with every column and row 0; the matrix must be square. The work grows as n
// factorial, 120 products for order 5, so it suits just the small orders used here.
double cofactor_det(const Mat &A)
{
    std::vector<int> cols;
    for (int j = 0; j < A.n; ++j)
        cols.push_back(j);
    return cofactor_det(A, cols);
}

void expect_identity(const Mat &M, double tol)
{
    for (int i = 0; i < M.m; ++i)
        for (int j = 0; j < M.n; ++j)
            EXPECT_NEAR(M[i][j], i == j ? 1.0 : 0.0, tol) << "element " << i << "," << j;
}

// ---------------------------------------------------------------- basics

TEST(MatrixBasics, InitPointsRowsIntoOneBlock)
{
    // Left uninitialised on purpose of the check: the test compares addresses and reads no
    // element. Rows of length 4 must start at offsets 0, 4 and 8.
    double block[12];
    double *rows[3];
    ks_M_init(rows, block, 3, 4);
    EXPECT_EQ(rows[0], block);
    EXPECT_EQ(rows[1], block + 4);
    EXPECT_EQ(rows[2], block + 8);
}

TEST(MatrixBasics, CopyCopiesEveryElementBetweenScatteredRows)
{
    Mat A(2, 3, {1, 2, 3, 4, 5, 6});
    Mat B(2, 3);
    // Each row on either side is its own allocation, so a single block copy of six doubles would
    // run past the first row; the copy has to go row by row.
    ks_M_copy(A.p(), B.p(), 2, 3);
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 2, 3), 1);
    // Rows are copied by value, not by pointer.
    EXPECT_NE(A[0], B[0]);
}

TEST(MatrixBasics, IdentityOfEveryOrder)
{
    for (int n = 1; n <= 5; ++n) {
        Mat M(n, n);
        // A fresh Mat is already zero, so without this fill the off-diagonal zeros would pass even
        // if ks_M_ident wrote nothing but the diagonal.
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                M[i][j] = 7.0;
        EXPECT_EQ(ks_M_ident(M.p(), n), 0);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(M[i][j], i == j ? 1.0 : 0.0);
    }
}

TEST(MatrixBasics, IdentityRejectsNullAndEmpty)
{
    Mat M(2, 2, {5, 5, 5, 5});
    EXPECT_EQ(ks_M_ident(nullptr, 2), -1);
    EXPECT_EQ(ks_M_ident(M.p(), 0), -1);
    EXPECT_EQ(ks_M_ident(M.p(), -3), -1);
    EXPECT_EQ(M[0][0], 5.0); // nothing written

    // A null row stops the work: earlier rows set, later ones untouched.
    Mat N(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    // The row table mixes real rows of N with a null in the middle. Row 0 must become 1, 0, 0 and
    // row 2 must keep its nines, which pins down that rows are handled in order.
    double *rows[3] = {N[0], nullptr, N[2]};
    EXPECT_EQ(ks_M_ident(rows, 3), -1);
    EXPECT_EQ(N[0][0], 1.0);
    EXPECT_EQ(N[0][1], 0.0);
    EXPECT_EQ(N[0][2], 0.0);
    EXPECT_EQ(N[2][0], 9.0);
    EXPECT_EQ(N[2][2], 9.0);
}

TEST(MatrixBasics, EqualityIsExact)
{
    Mat A(2, 2, {1, 2, 3, 4});
    Mat B = copy_of(A);
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 2, 2), 1);

    // The next double above 4 differs by about 8.9e-16, so a comparison with even a tiny tolerance
    // would call the matrices equal. The change sits in column 1, outside the 2 by 1 block
    // compared afterwards.
    B[1][1] = std::nextafter(4.0, 5.0);
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 2, 2), 0);
    // Only the compared block counts.
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 2, 1), 1);

    // A NaN equals nothing, not even the same NaN.
    B[1][1] = 4.0;
    // B[1][1] is back at 4 by now, so the NaN is the one thing left that can make the matrices
    // differ.
    A[0][1] = B[0][1] = std::nan("");
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 2, 2), 0);
    // Both arguments are the same row table here, so a shortcut that reports equality for equal
    // pointers would fail.
    EXPECT_EQ(ks_q_M_equal(A.p(), A.p(), 2, 2), 0);

    // Signed zeros are equal numbers.
    Mat Z1(1, 1, {0.0}), Z2(1, 1, {-0.0});
    EXPECT_EQ(ks_q_M_equal(Z1.p(), Z2.p(), 1, 1), 1);
}

TEST(MatrixBasics, MultiplyRectangular)
{
    Mat A(2, 3, {1, 2, 3, 4, 5, 6});
    Mat B(3, 2, {7, 8, 9, 10, 11, 12});
    Mat C = product(A, B);
    // The first element is 1 * 7 + 2 * 9 + 3 * 11 = 58. The products and sums are small integers,
    // exact in double, so exact equality is a fair test.
    Mat expected(2, 2, {58, 64, 139, 154});
    EXPECT_EQ(ks_q_M_equal(C.p(), expected.p(), 2, 2), 1);

    // The reversed order turns an inner length of 3 into one of 2 and the result into 3 by 3, so
    // mixed-up dimension arguments cannot pass both cases.
    Mat D = product(B, A);
    Mat expected3(3, 3, {39, 54, 69, 49, 68, 87, 59, 82, 105});
    EXPECT_EQ(ks_q_M_equal(D.p(), expected3.p(), 3, 3), 1);

    Mat I(3, 3);
    ks_M_ident(I.p(), 3);
    Mat AI = product(A, I);
    EXPECT_EQ(ks_q_M_equal(AI.p(), A.p(), 2, 3), 1);
}

TEST(MatrixBasics, ApplyAndMVDifferOnlyInArgumentOrder)
{
    Mat M(2, 3, {1, 2, 3, -4, 5, -6});
    // Powers of ten keep the columns apart in the sum: 1 + 20 + 300 = 321, and -4 + 50 - 600 =
    // -554.
    const double v[3] = {1, 10, 100};
    double a[2] = {0, 0}, b[2] = {0, 0};
    ks_M_apply(M.p(), v, a, 3, 2); // row length, then row count
    ks_M_MV(M.p(), v, b, 2, 3);    // row count, then row length
    EXPECT_EQ(a[0], 321.0);
    EXPECT_EQ(a[1], -554.0);
    EXPECT_EQ(b[0], a[0]);
    EXPECT_EQ(b[1], a[1]);

    // Only the first m rows are used.
    double c[2] = {42, 42};
    // The arguments 3, 1 mean rows of length 3 and one row. The second element of c must keep its
    // 42.
    ks_M_apply(M.p(), v, c, 3, 1);
    EXPECT_EQ(c[0], 321.0);
    EXPECT_EQ(c[1], 42.0);
}

TEST(MatrixBasics, TransposeSquareIntoAnotherAndInPlace)
{
    Mat A(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    Mat expected(3, 3, {1, 4, 7, 2, 5, 8, 3, 6, 9});

    Mat B(3, 3);
    ks_M_trp(A.p(), 3, 3, B.p());
    EXPECT_EQ(ks_q_M_equal(B.p(), expected.p(), 3, 3), 1);

    // Source and destination are the same rows, so elements have to be exchanged in pairs. A plain
    // copy would overwrite the 4 with the 2 before reading it and leave a symmetric matrix.
    ks_M_trp(A.p(), 3, 3, A.p());
    EXPECT_EQ(ks_q_M_equal(A.p(), expected.p(), 3, 3), 1);
}

TEST(MatrixBasics, TransposeRectangularStaysInsideTheRows)
{
    // Rows of exactly the stated lengths: a square-only loop would read
    // beyond the rows of A and write beyond the rows of B.
    Mat A(3, 2, {1, 2, 3, 4, 5, 6});
    Mat B(2, 3);
    // The dimensions passed are those of the source; the destination needs them swapped, here two
    // rows of three.
    ks_M_trp(A.p(), 3, 2, B.p());
    Mat expected(2, 3, {1, 3, 5, 2, 4, 6});
    EXPECT_EQ(ks_q_M_equal(B.p(), expected.p(), 2, 3), 1);

    // The source above is taller than wide, this one wider than tall, so a loop bound taken from
    // the wrong dimension shows in one of the two.
    Mat C(2, 4, {1, 2, 3, 4, 5, 6, 7, 8});
    Mat D(4, 2);
    ks_M_trp(C.p(), 2, 4, D.p());
    Mat expected2(4, 2, {1, 5, 2, 6, 3, 7, 4, 8});
    EXPECT_EQ(ks_q_M_equal(D.p(), expected2.p(), 4, 2), 1);
}

// ---------------------------------------------------------------- inverse

struct InvCase {
    const char *name;
    int n;
    // Holds n * n values in row order. The loaders index it up to n * n - 1 without a check, so
    // the length must match n.
    std::vector<double> a;
};

TEST(MatrixInverse, ProductWithInverseIsIdentityAndDetMatchesCofactors)
{
    // Every matrix here is invertible. "pivot needed" has a zero in its top left corner and cannot
    // be eliminated without a row exchange; its determinant is 0 * 3 - 1 * 2 = -2.
    const InvCase cases[] = {
        {"1x1", 1, {-4}},
        {"identity", 3, {1, 0, 0, 0, 1, 0, 0, 0, 1}},
        {"diagonal", 3, {2, 0, 0, 0, -0.5, 0, 0, 0, 8}},
        {"pivot needed", 2, {0, 1, 2, 3}},
        {"general 3x3", 3, {2, -1, 0, -1, 2, -1, 0, -1, 2}},
        {"unsymmetric 3x3", 3, {1, 2, 3, 0, 1, 4, 5, 6, 0}},
        {"general 4x4", 4, {4, 3, 2, 1, 1, 5, 2, 3, 2, 1, 6, 1, 3, 2, 1, 7}},
        {"small pivots 4x4", 4, {1e-3, 2, 0, 1, 3, 1e-3, 1, 0, 0, 1, 1e-3, 4, 1, 0, 5, 1e-3}},
        {"scaled 3x3", 3, {300, 100, 0, 100, 200, 50, 0, 50, 400}},
        {"5x5", 5, {6, 1, 0, 2, 1, 1, 7, 3, 0, 2, 0, 3, 8, 1, 1, 2, 0, 1, 9, 4, 1, 2, 1, 4, 10}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const int n = tc.n;
        Mat A(n, n);
        for (int k = 0; k < n * n; ++k)
            A[k / n][k % n] = tc.a[k];
        // The products and the cofactor determinant need the input as it was, so the copy must be
        // taken before ks_M_inv gets A.
        Mat orig = copy_of(A);
        Mat inv(n, n);
        double det = 12345.0;
        // An assertion rather than an expectation: after a failed inversion the checks of inv and
        // det would mean nothing.
        ASSERT_EQ(ks_M_inv(A.p(), n, inv.p(), &det), 0);

        const double truth = cofactor_det(orig);
        // The tolerance is relative to the determinant. For "scaled 3x3" the truth is 23250000 -
        // 4000000 = 19250000, which allows an error of about 2e-5; a zero truth would demand an
        // exact match.
        EXPECT_NEAR(det, truth, 1e-12 * std::fabs(truth));
        // The inverse is checked from the left and from the right, each product against the
        // identity.
        Mat P1 = product(orig, inv);
        Mat P2 = product(inv, orig);
        expect_identity(P1, 1e-12);
        expect_identity(P2, 1e-12);
    }
}

TEST(MatrixInverse, ZeroFirstColumnIsSingular)
{
    Mat A(3, 3, {0, 1, 2, 0, 3, 4, 0, 5, 7});
    Mat inv(3, 3);
    // Any nonzero start value will do: the call must write 0 to det itself when it reports a
    // singular matrix.
    double det = 99.0;
    EXPECT_EQ(ks_M_inv(A.p(), 3, inv.p(), &det), 1);
    EXPECT_EQ(det, 0.0);
}

TEST(MatrixInverse, DependentRowsAreSingular)
{
    // These have nonzero elements in the first column except for the zero matrix, so dependence
    // has to be noticed later. In "row sum" the third row is 1 + 4, 2 + 5, 3 + 6; in "zero last
    // column" the first two columns are independent and the last pivot is the one missing.
    const InvCase cases[] = {
        {"equal rows", 3, {1, 2, 3, 1, 2, 3, 0, 1, 1}},
        {"row sum", 3, {1, 2, 3, 4, 5, 6, 5, 7, 9}},
        {"zero matrix", 2, {0, 0, 0, 0}},
        {"zero last column", 3, {1, 2, 0, 3, 4, 0, 5, 6, 0}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        Mat A(tc.n, tc.n);
        for (int k = 0; k < tc.n * tc.n; ++k)
            A[k / tc.n][k % tc.n] = tc.a[k];
        Mat inv(tc.n, tc.n);
        double det = 99.0;
        EXPECT_EQ(ks_M_inv(A.p(), tc.n, inv.p(), &det), 1);
        EXPECT_EQ(det, 0.0);
    }
}

TEST(MatrixInverse, PermutationGivesItsTransposeAndSignedDet)
{
    // perm[i] is the column of the single one in row i. For {1, 2, 0} two pairs are out of order,
    // so the determinant is 1; {0, 2, 1} has one such pair and gives -1.
    struct {
        int perm[3];
        double det;
    } cases[] = {
        {{0, 1, 2}, 1.0}, {{0, 2, 1}, -1.0}, {{1, 0, 2}, -1.0},
        {{1, 2, 0}, 1.0}, {{2, 0, 1}, 1.0},  {{2, 1, 0}, -1.0},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << tc.perm[0] << tc.perm[1] << tc.perm[2]);
        Mat A(3, 3);
        for (int i = 0; i < 3; ++i)
            A[i][tc.perm[i]] = 1.0;
        // A permutation matrix is orthogonal, so its transpose serves as the expected inverse.
        Mat T(3, 3);
        ks_M_trp(A.p(), 3, 3, T.p());
        Mat inv(3, 3);
        double det = 0.0;
        ASSERT_EQ(ks_M_inv(A.p(), 3, inv.p(), &det), 0);
        EXPECT_NEAR(det, tc.det, 1e-15);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                EXPECT_NEAR(inv[i][j], T[i][j], 1e-15);
    }
}

TEST(MatrixInverse, TinyUpdatedValuesAreFlushedToZero)
{
    // The inverse of [[1, x], [0, 1]] is [[1, -x], [0, 1]]; -x comes from an
    // elimination update and is flushed when its magnitude is below
    // 100 KS_tol_mach.  A value exactly at that size is kept.
    const double g = 100.0 * KS_tol_mach;
    // The two nextafter and g entries bracket the threshold from both sides: the double just below
    // g must come out as 0, g itself as -g.
    struct {
        double x;
        double expected;
    } cases[] = {
        {1e-15, 0.0},
        {std::nextafter(g, 0.0), 0.0},
        {g, -g},
        {1e-12, -1e-12},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.x);
        Mat A(2, 2, {1, tc.x, 0, 1});
        Mat inv(2, 2);
        double det = 0.0;
        ASSERT_EQ(ks_M_inv(A.p(), 2, inv.p(), &det), 0);
        // Exact comparison is intended, since a flushed value must be zero and not merely small. A
        // result of -0.0 would still pass, as it compares equal to 0.0.
        EXPECT_EQ(inv[0][1], tc.expected);
        EXPECT_EQ(inv[0][0], 1.0);
        EXPECT_EQ(inv[1][1], 1.0);
        EXPECT_EQ(det, 1.0);
    }
}

TEST(MatrixInverse, SingularThresholdsAcceptAValueAtTheBoundary)
{
    const double g = 100.0 * KS_tol_mach;

    // First column: singular when its absolute sum is below n g^2.
    {
        // With n = 1 the bound is g * g, exactly the entry. It is not below the bound, so the
        // inversion must go through.
        Mat A(1, 1, {g * g});
        Mat inv(1, 1);
        double det = 0.0;
        EXPECT_EQ(ks_M_inv(A.p(), 1, inv.p(), &det), 0);
        EXPECT_EQ(det, g * g);
        EXPECT_DOUBLE_EQ(inv[0][0], 1.0 / (g * g));
    }
    {
        // One representable step under the bound is enough to be reported as singular.
        Mat A(1, 1, {std::nextafter(g * g, 0.0)});
        Mat inv(1, 1);
        double det = 5.0;
        EXPECT_EQ(ks_M_inv(A.p(), 1, inv.p(), &det), 1);
        EXPECT_EQ(det, 0.0);
    }
    // Later columns after rescaling: diag(1, x) has its second row scaled by
    // 2, so the second pivot sum is 2x against the bound (2 - 1) g.
    {
        // Scaled by 2, the entry g / 2 becomes g and meets the bound g exactly.
        Mat A(2, 2, {1, 0, 0, g / 2});
        Mat inv(2, 2);
        double det = 0.0;
        EXPECT_EQ(ks_M_inv(A.p(), 2, inv.p(), &det), 0);
        // The determinant must refer to the matrix as given, so the factor 2 from the rescaling
        // has to be taken out again: g / 2, not g.
        EXPECT_DOUBLE_EQ(det, g / 2);
        EXPECT_DOUBLE_EQ(inv[1][1], 2.0 / g);
    }
    {
        // Doubling is exact in binary floating point, so one step below g / 2 stays below g after
        // the scaling.
        Mat A(2, 2, {1, 0, 0, std::nextafter(g / 2, 0.0)});
        Mat inv(2, 2);
        double det = 5.0;
        EXPECT_EQ(ks_M_inv(A.p(), 2, inv.p(), &det), 1);
        EXPECT_EQ(det, 0.0);
    }
}

TEST(MatrixInverse, LargeEntriesNeverGiveAZeroInverse)
{
    // Inverse entries of 1e-20 fall under the absolute flush threshold: the
    // elimination cannot deliver them, and must say so instead of returning
    // a zero matrix as the inverse.
    const InvCase failing[] = {
        {"diag 1e20", 2, {1e20, 0, 0, 1e20}},
        {"upper 1e20", 2, {1e20, 1, 0, 1}},
        {"diag 1e20, 1", 2, {1e20, 0, 0, 1}},
    };
    for (const auto &tc : failing) {
        SCOPED_TRACE(tc.name);
        Mat A(tc.n, tc.n);
        for (int k = 0; k < tc.n * tc.n; ++k)
            A[k / tc.n][k % tc.n] = tc.a[k];
        Mat inv(tc.n, tc.n);
        double det = 5.0;
        EXPECT_EQ(ks_M_inv(A.p(), tc.n, inv.p(), &det), 1);
        EXPECT_EQ(det, 0.0);
    }

    // Entries of a million are far from that limit.
    Mat A(2, 2, {1e6, 2e6, 3e6, 4e6});
    Mat orig = copy_of(A);
    Mat inv(2, 2);
    double det = 0.0;
    ASSERT_EQ(ks_M_inv(A.p(), 2, inv.p(), &det), 0);
    // The determinant is 4e12 - 6e12 = -2e12. Neighbouring doubles are about 2.4e-4 apart at that
    // size, so the tolerance allows roughly four steps of rounding.
    EXPECT_NEAR(det, -2e12, 1e-3);
    Mat P = product(orig, inv);
    expect_identity(P, 1e-12);
}

TEST(MatrixInverse, RowExchangeFlipsTheDeterminant)
{
    Mat A(2, 2, {1, 2, 3, 4}); // the pivot of column 0 is in row 1
    Mat inv(2, 2);
    double det = 0.0;
    ASSERT_EQ(ks_M_inv(A.p(), 2, inv.p(), &det), 0);
    // With row 1 on top, plain elimination has pivots 3 and 2 - 4/3 = 2/3. Their product is 2, and
    // the exchange turns it into -2.
    EXPECT_NEAR(det, -2.0, 1e-14);
    EXPECT_NEAR(inv[0][0], -2.0, 1e-14);
    EXPECT_NEAR(inv[0][1], 1.0, 1e-14);
    EXPECT_NEAR(inv[1][0], 1.5, 1e-14);
    EXPECT_NEAR(inv[1][1], -0.5, 1e-14);
}

// ---------------------------------------------------------------- eigen

// Checks A_orig V = V D column by column, V orthonormal, D diagonal.
void expect_eigen_decomposition(const Mat &orig, const Mat &D, const Mat &V, double tol)
{
    // orig must be the matrix before the decomposition, since the callers pass the overwritten A
    // as D. Of D just the diagonal is read here; the caller tests the other elements itself.
    const int n = orig.n;
    for (int k = 0; k < n; ++k) {
        for (int i = 0; i < n; ++i) {
            // Element i of the original matrix times column k of V, which must be eigenvalue k
            // times the same element of that column.
            double av = 0.0;
            for (int j = 0; j < n; ++j)
                av += orig[i][j] * V[j][k];
            EXPECT_NEAR(av, D[k][k] * V[i][k], tol) << "column " << k << " row " << i;
        }
        // Includes l == k, so unit length and mutual orthogonality are tested together. The bound
        // is fixed and does not follow tol.
        for (int l = 0; l < n; ++l) {
            double dot = 0.0;
            for (int i = 0; i < n; ++i)
                dot += V[i][k] * V[i][l];
            EXPECT_NEAR(dot, k == l ? 1.0 : 0.0, 1e-13);
        }
    }
}

// The decomposition may leave the eigenvalues in any order on the diagonal, so they are sorted
// before being compared with an ascending list. Repeated values are kept.
std::vector<double> sorted_diagonal(const Mat &D)
{
    std::vector<double> d;
    for (int i = 0; i < D.n; ++i)
        d.push_back(D[i][i]);
    std::sort(d.begin(), d.end());
    return d;
}

TEST(MatrixJacobi, OneRotationAnnihilatesTheElementAndKeepsSimilarity)
{
    struct {
        const char *name;
        // p is the row and q the column of the element to remove, with p > q in each case, so it
        // lies in the strict lower triangle.
        int n, p, q;
        std::vector<double> a;
    } cases[] = {
        {"equal diagonal", 2, 1, 0, {1, 2, 2, 1}},
        {"larger first", 2, 1, 0, {5, 1, 1, 2}},
        {"larger second", 2, 1, 0, {2, -1, -1, 5}},
        {"3x3 plane 2,0", 3, 2, 0, {4, 1, 2, 1, 3, 0.5, 2, 0.5, 1}},
        {"4x4 plane 3,1", 4, 3, 1, {4, 1, 0, 2, 1, 3, 1, -1, 0, 1, 2, 1, 2, -1, 1, 5}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const int n = tc.n;
        Mat A(n, n);
        for (int k = 0; k < n * n; ++k)
            A[k / n][k % n] = tc.a[k];
        Mat orig = copy_of(A);
        Mat V(n, n);
        // Starting from the identity leaves just this one rotation in V, which the check of V A'
        // V^T below requires.
        ks_M_ident(V.p(), n);
        ks_M_jacobi_rot(V.p(), A.p(), tc.p, tc.q, n);

        // The rotated element must be exactly zero, not a rounding residue, on both sides of the
        // diagonal.
        EXPECT_EQ(A[tc.p][tc.q], 0.0);
        EXPECT_EQ(A[tc.q][tc.p], 0.0);
        // V A' V^T reproduces the original matrix.
        for (int i = 0; i < n; ++i) {
            for (int j = 0; j < n; ++j) {
                double s = 0.0;
                for (int k = 0; k < n; ++k)
                    for (int l = 0; l < n; ++l)
                        s += V[i][k] * A[k][l] * V[j][l];
                EXPECT_NEAR(s, orig[i][j], 1e-13) << i << "," << j;
                // The rotation has to update both triangles; a version that maintained one of them
                // would fail here.
                EXPECT_NEAR(A[i][j], A[j][i], 1e-15);
            }
        }
    }
}

TEST(MatrixJacobi, ZeroElementNeedsNoRotation)
{
    // Equal diagonal and zero element: the angle is undefined, nothing moves.
    Mat A(2, 2, {3, 0, 0, 3});
    // Deliberately not the identity and not symmetric, so a rotation applied to V by mistake would
    // change its values visibly.
    Mat V(2, 2, {1, 2, 3, 4});
    ks_M_jacobi_rot(V.p(), A.p(), 1, 0, 2);
    Mat A0(2, 2, {3, 0, 0, 3});
    Mat V0(2, 2, {1, 2, 3, 4});
    EXPECT_EQ(ks_q_M_equal(A.p(), A0.p(), 2, 2), 1);
    EXPECT_EQ(ks_q_M_equal(V.p(), V0.p(), 2, 2), 1);
}

TEST(MatrixEigen, DiagonalMatrixMakesNoRotation)
{
    Mat A(3, 3, {3, 0, 0, 0, -1, 0, 0, 0, 2});
    Mat orig = copy_of(A);
    // The nines prove that the decomposition sets V to the identity itself and does not rely on
    // the caller.
    Mat V(3, 3, {9, 9, 9, 9, 9, 9, 9, 9, 9});
    int status = 7;
    // With a tolerance of 0.0 the zero off-diagonals still count as converged, so the limit itself
    // must be accepted.
    ks_M_eigen_jacobi(A.p(), V.p(), 3, 100, 0.0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ks_q_M_equal(A.p(), orig.p(), 3, 3), 1);
    Mat I(3, 3);
    ks_M_ident(I.p(), 3);
    EXPECT_EQ(ks_q_M_equal(V.p(), I.p(), 3, 3), 1);
}

TEST(MatrixEigen, EigenvectorsSatisfyTheDefinition)
{
    struct {
        const char *name;
        int n;
        std::vector<double> a;
        // May be empty, as for "inertia-like", in which case the comparison with known values is
        // skipped and the definition and the trace still apply. For "4x4 all ones" the rank is 1
        // and the trace 4, hence 0, 0, 0, 4.
        std::vector<double> eigenvalues; // ascending
    } cases[] = {
        {"2x2", 2, {2, 1, 1, 2}, {1, 3}},
        {"tridiagonal", 3, {2, -1, 0, -1, 2, -1, 0, -1, 2},
         {2 - std::sqrt(2.0), 2, 2 + std::sqrt(2.0)}},
        {"repeated eigenvalue", 3, {2, 1, 1, 1, 2, 1, 1, 1, 2}, {1, 1, 4}},
        {"negative definite", 2, {-3, 1, 1, -3}, {-4, -2}},
        {"4x4 all ones", 4, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}, {0, 0, 0, 4}},
        {"inertia-like", 3, {10, -2, 1, -2, 8, -3, 1, -3, 6}, {}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(tc.name);
        const int n = tc.n;
        Mat A(n, n);
        for (int k = 0; k < n * n; ++k)
            A[k / n][k % n] = tc.a[k];
        Mat orig = copy_of(A);
        Mat V(n, n);
        int status = 7;
        ks_M_eigen_jacobi(A.p(), V.p(), n, 100, 1e-14, &status);
        EXPECT_EQ(status, 0);
        for (int i = 1; i < n; ++i)
            for (int j = 0; j < i; ++j)
                EXPECT_LE(std::fabs(A[i][j]), 1e-14);
        // Eigenvectors are tested by their definition rather than against fixed vectors, since
        // their sign is free and a repeated eigenvalue leaves a whole plane to choose from.
        expect_eigen_decomposition(orig, A, V, 1e-12);
        if (!tc.eigenvalues.empty()) {
            const auto d = sorted_diagonal(A);
            for (int i = 0; i < n; ++i)
                EXPECT_NEAR(d[i], tc.eigenvalues[i], 1e-12);
        }
        // A similarity transform keeps the trace, which gives a check that needs no known
        // eigenvalues: for "inertia-like" the sum must stay 24.
        double trace = 0.0, trace0 = 0.0;
        for (int i = 0; i < n; ++i) {
            trace += A[i][i];
            trace0 += orig[i][i];
        }
        EXPECT_NEAR(trace, trace0, 1e-12);
    }
}

TEST(MatrixEigen, OffDiagonalExactlyAtToleranceCountsAsConverged)
{
    // 0.25 is exact in binary, so the element and the tolerance are the same number.
    Mat A(2, 2, {1, 0.25, 0.25, 2});
    Mat orig = copy_of(A);
    Mat V(2, 2);
    int status = 7;
    ks_M_eigen_jacobi(A.p(), V.p(), 2, 100, 0.25, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ks_q_M_equal(A.p(), orig.p(), 2, 2), 1);

    // The first call made no rotation, so A still holds its input here. The limit is now one step
    // below the element; a single rotation diagonalises a 2 by 2 matrix and leaves an exact zero.
    ks_M_eigen_jacobi(A.p(), V.p(), 2, 100, std::nextafter(0.25, 0.0), &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A[1][0], 0.0);
}

// One rotation as the decomposition makes it: on the first largest element
// of the strict lower triangle.
void rotate_largest(Mat &A, Mat &V)
{
    // Starts at element (1, 0), so the order must be at least 2. The strict comparison below keeps
    // the first of several equal magnitudes in row order.
    int p = 1, q = 0;
    for (int i = 1; i < A.n; ++i)
        for (int j = 0; j < i; ++j)
            if (std::fabs(A[i][j]) > std::fabs(A[p][q])) {
                p = i;
                q = j;
            }
    ks_M_jacobi_rot(V.p(), A.p(), p, q, A.n);
}

TEST(MatrixEigen, IterationLimitAllowsMaxIterPlusOneRotations)
{
    const std::vector<double> a = {10, -2, 1, -2, 8, -3, 1, -3, 6};
    // Reloads the same symmetric matrix, so every run of the decomposition starts from identical
    // values.
    auto load = [&](Mat &M) {
        for (int k = 0; k < 9; ++k)
            M[k / 3][k % 3] = a[k];
    };

    // Rotations made by hand, one more each round, against the decomposition
    // stopped by max_iter = rounds - 1.
    Mat B(3, 3);
    load(B);
    Mat W(3, 3);
    ks_M_ident(W.p(), 3);
    // B and W carry over from round to round while A and V start afresh. In round 2 they hold two
    // rotations, to be matched by a run with max_iter = 1.
    for (int rounds = 1; rounds <= 3; ++rounds) {
        SCOPED_TRACE(rounds);
        rotate_largest(B, W);
        Mat A(3, 3);
        load(A);
        Mat V(3, 3);
        int status = 7;
        ks_M_eigen_jacobi(A.p(), V.p(), 3, rounds - 1, 1e-14, &status);
        // Status 1 reports that the limit was reached with an off-diagonal element still above the
        // tolerance.
        EXPECT_EQ(status, 1);
        // Exact equality holds only if the decomposition picks the same elements in the same order
        // and does the same arithmetic as ks_M_jacobi_rot.
        EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 3, 3), 1);
        EXPECT_EQ(ks_q_M_equal(V.p(), W.p(), 3, 3), 1);
    }

    // Elements of equal magnitude: the first found in row order is rotated.
    Mat T(3, 3, {1, 0.5, -0.5, 0.5, 2, 0, -0.5, 0, 3});
    Mat T1 = copy_of(T);
    Mat VT(3, 3), VT1(3, 3);
    ks_M_ident(VT1.p(), 3);
    // Elements (1, 0) and (2, 0) both have magnitude 0.5; the first is rotated by hand here, and
    // max_iter = 0 below allows exactly one rotation.
    ks_M_jacobi_rot(VT1.p(), T1.p(), 1, 0, 3);
    int tie_status = 7;
    ks_M_eigen_jacobi(T.p(), VT.p(), 3, 0, 1e-14, &tie_status);
    EXPECT_EQ(tie_status, 1);
    EXPECT_EQ(ks_q_M_equal(T.p(), T1.p(), 3, 3), 1);
    EXPECT_EQ(ks_q_M_equal(VT.p(), VT1.p(), 3, 3), 1);

    // A negative limit makes no rotation at all and still ends.
    Mat E(3, 3);
    load(E);
    Mat V(3, 3);
    int status = 7;
    ks_M_eigen_jacobi(E.p(), V.p(), 3, -5, 1e-14, &status);
    EXPECT_EQ(status, 1);
    Mat E0(3, 3);
    load(E0);
    EXPECT_EQ(ks_q_M_equal(E.p(), E0.p(), 3, 3), 1);
}

TEST(MatrixEigen, OrderOneIsAlreadyDiagonal)
{
    Mat A(1, 1, {5});
    Mat V(1, 1, {9});
    int status = 7;
    ks_M_eigen_jacobi(A.p(), V.p(), 1, 10, 0.0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(A[0][0], 5.0);
    EXPECT_EQ(V[0][0], 1.0);

    // Reset, because the call above already left 0 and a status that was not written would go
    // unnoticed.
    status = 7;
    // For order 0 the matrix pointers may be null; the status must still be set.
    ks_M_eigen_jacobi(nullptr, nullptr, 0, 10, 0.0, &status);
    EXPECT_EQ(status, 0);
}

// ---------------------------------------------------------------- frames

// Row a of the permuted frame: sign[a] F[perm[a]].
Mat permuted(const Mat &F, const int *perm, const int *sign)
{
    // perm[a] names the row of F that moves to place a, not the place to which row a goes. With
    // perm {1, 0, 2} and sign {1, 1, -1}, the second frame of the next test becomes the identity.
    Mat G(3, 3);
    for (int a = 0; a < 3; ++a)
        for (int k = 0; k < 3; ++k)
            G[a][k] = sign[a] * F[perm[a]][k];
    return G;
}

int parity(const int *perm)
{
    // Counts the pairs that are out of order. {2, 0, 1} has two, so its parity is 1; this equals
    // the determinant of the permutation matrix.
    int inversions = 0;
    for (int i = 0; i < 3; ++i)
        for (int j = i + 1; j < 3; ++j)
            if (perm[i] > perm[j])
                ++inversions;
    return inversions % 2 == 0 ? 1 : -1;
}

TEST(MatrixFrame, DocumentedFrames)
{
    int perm[3], sign[3];
    Mat I(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    ks_M_axis_rot_min(I.p(), perm, sign);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 2);
    EXPECT_EQ(sign[0], 1);
    EXPECT_EQ(sign[1], 1);
    EXPECT_EQ(sign[2], 1);

    Mat F(3, 3, {0, 1, 0, 1, 0, 0, 0, 0, -1});
    // This frame is right-handed: the swap and the negative third row each contribute -1. The
    // answer is a swap with one negative sign, so its own product is 1 as well.
    ks_M_axis_rot_min(F.p(), perm, sign);
    EXPECT_EQ(perm[0], 1);
    EXPECT_EQ(perm[1], 0);
    EXPECT_EQ(perm[2], 2);
    EXPECT_EQ(sign[0], 1);
    EXPECT_EQ(sign[1], 1);
    EXPECT_EQ(sign[2], -1);

    // A left-handed frame: its third row is turned round.
    Mat L(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, -1});
    ks_M_axis_rot_min(L.p(), perm, sign);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 2);
    EXPECT_EQ(sign[0], 1);
    EXPECT_EQ(sign[1], 1);
    EXPECT_EQ(sign[2], -1);
}

TEST(MatrixFrame, TheIdentityStandsAgainstAnEqualScore)
{
    // Turned by 45 degrees about z: swapping the first two rows with signs
    // (-1, 1, 1) scores exactly as much as the identity, which is kept.
    const double h = std::sqrt(0.5);
    Mat F(3, 3, {h, h, 0, -h, h, 0, 0, 0, 1});
    int perm[3], sign[3];
    // The identity scores h + h + 1, and so does the swap: -F[1][0] + F[0][1] + F[2][2]. Both sums
    // use the same values, so the tie is exact and not blurred by rounding.
    ks_M_axis_rot_min(F.p(), perm, sign);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 2);
    EXPECT_EQ(sign[0], 1);
    EXPECT_EQ(sign[1], 1);
    EXPECT_EQ(sign[2], 1);

    // Turned the other way, (1, 0, 2) with signs (1, -1, 1) ties in the same
    // way.
    Mat G(3, 3, {h, -h, 0, h, h, 0, 0, 0, 1});
    ks_M_axis_rot_min(G.p(), perm, sign);
    EXPECT_EQ(perm[0], 0);
    EXPECT_EQ(perm[1], 1);
    EXPECT_EQ(perm[2], 2);
}

TEST(MatrixFrame, EverySignedPermutationFrameIsBroughtToTheIdentity)
{
    const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2}, {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
    int count = 0;
    for (const auto &pp : perms) {
        for (int signs = 0; signs < 8; ++signs) {
            // Row i of F is +-e_pp[i].
            Mat F(3, 3);
            // Bit i of signs decides the sign of row i: for signs = 5 rows 0 and 2 are negative.
            // The shift binds tighter than the &.
            for (int i = 0; i < 3; ++i)
                F[i][pp[i]] = (signs >> i & 1) ? -1.0 : 1.0;
            int perm[3], sign[3];
            ks_M_axis_rot_min(F.p(), perm, sign);
            Mat G = permuted(F, perm, sign);
            Mat I(3, 3);
            ks_M_ident(I.p(), 3);
            // Multiplying by a sign may produce -0.0, which ks_q_M_equal takes as equal to 0.0, so
            // the exact comparison is still valid.
            EXPECT_EQ(ks_q_M_equal(G.p(), I.p(), 3, 3), 1)
                << "perm " << pp[0] << pp[1] << pp[2] << " signs " << signs;
            ++count;
        }
    }
    EXPECT_EQ(count, 48);
}

TEST(MatrixFrame, AnswerKeepsHandednessAndBeatsEveryOtherCandidate)
{
    // Rotated frames, right- and left-handed, away from any tie.
    const double axes[][3] = {{1, 2, 3}, {-2, 1, 0.5}, {0, 0, 1}, {1, -1, 1}};
    const double angles[] = {0.3, 1.2, 2.0, -2.7};
    for (const auto &ax : axes) {
        for (double ang : angles) {
            for (int flip = 0; flip < 2; ++flip) {
                const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
                const double D[3] = {ax[0] / len, ax[1] / len, ax[2] / len};
                Mat H(4, 4);
                ks_H_rot(D, ang, H.p());
                Mat F(3, 3);
                for (int i = 0; i < 3; ++i)
                    for (int j = 0; j < 3; ++j)
                        F[i][j] = (flip && i == 1 ? -1.0 : 1.0) * H[i][j];
                const int h = flip ? -1 : 1;

                int perm[3], sign[3];
                ks_M_axis_rot_min(F.p(), perm, sign);
                // Parity times signs must equal the handedness of F, so that the permuted frame is
                // right-handed in either case.
                EXPECT_EQ(parity(perm) * sign[0] * sign[1] * sign[2], h);
                // This is the trace of the permuted frame. For a rotation the trace is 1 + 2
                // cos(angle), so the highest score is the smallest remaining angle.
                const double score =
                    sign[0] * F[perm[0]][0] + sign[1] * F[perm[1]][1] + sign[2] * F[perm[2]][2];

                // Brute force over all 48 signed permutations of that handedness.
                const int perms[6][3] = {{0, 1, 2}, {0, 2, 1}, {1, 0, 2},
                                         {1, 2, 0}, {2, 0, 1}, {2, 1, 0}};
                double best = -1e300;
                for (const auto &pp : perms)
                    for (int s = 0; s < 8; ++s) {
                        const int sg[3] = {(s & 1) ? -1 : 1, (s & 2) ? -1 : 1, (s & 4) ? -1 : 1};
                        // Of the 48 combinations this lets through the 24 with the handedness of
                        // F; the others would give a mirrored frame.
                        if (parity(pp) * sg[0] * sg[1] * sg[2] != h)
                            continue;
                        // Adds the same terms in the same order as score above, so the winning
                        // candidate can be compared exactly.
                        const double v =
                            sg[0] * F[pp[0]][0] + sg[1] * F[pp[1]][1] + sg[2] * F[pp[2]][2];
                        best = std::max(best, v);
                    }
                EXPECT_EQ(score, best) << "angle " << ang << " flip " << flip;
            }
        }
    }
}

// ---------------------------------------------------------------- axis

Mat rotation3(const double *D, double angle)
{
    // ks_H_rot fills a 4 by 4 matrix; the rotation is its upper left 3 by 3 block. D is expected
    // to have unit length, which the callers arrange or check.
    Mat H(4, 4);
    ks_H_rot(D, angle, H.p());
    Mat R(3, 3);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            R[i][j] = H[i][j];
    return R;
}

void expect_same_rotation(const Mat &R, const double *axis, double s, double c, double tol)
{
    const double len = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    // Tested first, since the rotation rebuilt below has meaning only for a unit axis.
    EXPECT_NEAR(len, 1.0, 1e-9);
    // atan2 takes the sine first and uses both signs to find the quadrant. Rebuilding the matrix
    // tests axis and angle as a pair.
    Mat back = rotation3(axis, std::atan2(s, c));
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(back[i][j], R[i][j], tol) << i << "," << j;
}

TEST(MatrixAxisAngle, IdentityGivesTheFirstAxis)
{
    Mat I(3, 3, {1, 0, 0, 0, 1, 0, 0, 0, 1});
    // The nines in s and c must be replaced by 0 and 1. Without a rotation no axis is preferred,
    // so the test fixes the convention 1, 0, 0.
    double axis[3], s = 9, c = 9;
    ks_M_axis_ang_rot(I.p(), axis, &s, &c);
    EXPECT_EQ(axis[0], 1.0);
    EXPECT_EQ(axis[1], 0.0);
    EXPECT_EQ(axis[2], 0.0);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, 1.0);
}

TEST(MatrixAxisAngle, RecoversAxisAndAngleOfRotations)
{
    const double axes[][3] = {{0, 0, 1}, {1, 0, 0}, {1, 2, -2}, {-3, 1, 4}, {0.5, -0.5, 0.1}};
    // All angles lie strictly between 0 and pi, so the sine is positive and the axis must come
    // back as D, not -D. The last one has 2 sin(angle) of about 2e-3, above the 0.001 that matters
    // in the next test.
    const double angles[] = {1e-4, 0.1, 1.0, kPi / 2, 2.5, 3.0, kPi - 1e-3};
    for (const auto &ax : axes) {
        const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        const double D[3] = {ax[0] / len, ax[1] / len, ax[2] / len};
        for (double ang : angles) {
            SCOPED_TRACE(testing::Message() << "axis " << ax[0] << "," << ax[1] << "," << ax[2]
                                            << " angle " << ang);
            Mat R = rotation3(D, ang);
            double axis[3], s, c;
            ks_M_axis_ang_rot(R.p(), axis, &s, &c);
            EXPECT_NEAR(s, std::sin(ang), 1e-12);
            EXPECT_NEAR(c, std::cos(ang), 1e-12);
            // The axis has a wider tolerance than s and c: at an angle of 1e-4 the antisymmetric
            // part of R is only about 2e-4 in size, so rounding weighs far more on the direction.
            for (int k = 0; k < 3; ++k)
                EXPECT_NEAR(axis[k], D[k], 1e-9);
            expect_same_rotation(R, axis, s, c, 1e-12);
        }
    }
}

TEST(MatrixAxisAngle, NearHalfTurnTakesTheAxisFromTheDiagonal)
{
    const double axes[][3] = {{0, 0, 1}, {1, 2, -2}, {-3, 1, 4}};
    for (const auto &ax : axes) {
        const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        const double D[3] = {ax[0] / len, ax[1] / len, ax[2] / len};
        const double ang = kPi - 1e-5; // 2 sin(angle) = 2e-5, below 0.001
        Mat R = rotation3(D, ang);
        double axis[3], s, c;
        ks_M_axis_ang_rot(R.p(), axis, &s, &c);
        EXPECT_LT(2 * s, 0.001);
        EXPECT_LT(c, 0.0);
        // The diagonal holds c + (1 - c) u_k^2 and thus fixes each component only up to its sign.
        // The mixed signs in these axes show that the signs are recovered too, and that the whole
        // axis is not reversed.
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(axis[k], D[k], 1e-9);
        expect_same_rotation(R, axis, s, c, 1e-12);
    }
}

TEST(MatrixAxisAngle, ExactHalfTurnsGiveTheirTrueAxis)
{
    // R = 2 u u^T - I is exactly symmetric, so the antisymmetric part carries
    // nothing; the axis must still turn R back into itself.
    Mat Z(3, 3, {-1, 0, 0, 0, -1, 0, 0, 0, 1});
    double axis[3], s, c;
    // For u = (0, 0, 1) the formula gives the diagonal -1, -1, 1. Its trace is -1, so the cosine
    // is (-1 - 1) / 2 = -1.
    ks_M_axis_ang_rot(Z.p(), axis, &s, &c);
    EXPECT_EQ(s, 0.0);
    EXPECT_EQ(c, -1.0);
    EXPECT_EQ(axis[0], 0.0);
    EXPECT_EQ(axis[1], 0.0);
    EXPECT_EQ(axis[2], 1.0);

    // Includes axes with zero components and with a negative one, so that the choice of a leading
    // component and the signs of the others are both exercised.
    const double axes[][3] = {{1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, -1, 0},
                              {1, 2, -2}, {-3, 1, 4}, {2, -1, -2}};
    for (const auto &ax : axes) {
        SCOPED_TRACE(testing::Message() << ax[0] << "," << ax[1] << "," << ax[2]);
        const double len = std::sqrt(ax[0] * ax[0] + ax[1] * ax[1] + ax[2] * ax[2]);
        const double u[3] = {ax[0] / len, ax[1] / len, ax[2] / len};
        Mat R(3, 3);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                R[i][j] = 2.0 * u[i] * u[j] - (i == j ? 1.0 : 0.0);
        ks_M_axis_ang_rot(R.p(), axis, &s, &c);
        // Exactly zero is justified because R[i][j] and R[j][i] come out as the same double:
        // doubling is exact and the multiplication commutes.
        EXPECT_EQ(s, 0.0);
        EXPECT_NEAR(c, -1.0, 1e-15);
        // The axis is u or -u: the same half turn.
        const double dot = axis[0] * u[0] + axis[1] * u[1] + axis[2] * u[2];
        // The absolute value accepts either direction of the axis, and a magnitude of 1 also
        // requires it to be parallel to u.
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-12);
        expect_same_rotation(R, axis, s, c, 1e-12);
    }
}

} // namespace
