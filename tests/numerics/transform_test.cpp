// Homogeneous transforms: application, rotation, mirror, scaling and
// translation builders.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "numerics/matrix.h"
#include "numerics/transform.h"
#include "unit_vector.h"

namespace {

constexpr double kPi = 3.14159265358979323846;
// No expected matrix entry or coordinate here equals this value, so finding it again means the
// element was not written.
constexpr double kSentinel = 777.0;

// A square matrix whose rows are separate heap blocks of exactly n doubles,
// filled with a sentinel so that untouched elements can be seen.
struct Mat {
    int n;
    // Owns the rows. The unique_ptr members also make Mat non-copyable, so two matrices can't
    // share storage by accident.
    std::vector<std::unique_ptr<double[]>> store;
    // The row table handed to the functions under test. Tests copy it and null one entry to
    // simulate a missing row, while the blocks stay owned by store and readable through H.
    std::vector<double *> rows;

    explicit Mat(int n_) : n(n_)
    {
        for (int i = 0; i < n; ++i) {
            // Growing store moves only the owning pointers, not the blocks, so the addresses
            // already in rows stay valid.
            store.emplace_back(new double[n]);
            for (int j = 0; j < n; ++j)
                store.back()[j] = kSentinel;
            rows.push_back(store.back().get());
        }
    }
    double **p() { return rows.data(); }
    double *operator[](int i) { return rows[i]; }
    const double *operator[](int i) const { return rows[i]; }
};

std::vector<double> map_point(Mat &H, const std::vector<double> &P)
{
    // H is (n + 1) by (n + 1) for points of n coordinates, so P must hold at least n values. A
    // zero weight is reported here as a test failure.
    const int n = H.n - 1;
    std::vector<double> out(n);
    EXPECT_EQ(ks_H_apply(H.p(), P.data(), out.data(), n, n), 0);
    return out;
}

double dot(const std::vector<double> &a, const std::vector<double> &b)
{
    // Runs over the length of a, so b must be at least as long.
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

void expect_near(const std::vector<double> &a, const std::vector<double> &b, double tol)
{
    // A size mismatch leaves only this helper and the calling test goes on. The check must come
    // first, since the loop indexes b by the size of a.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        EXPECT_NEAR(a[i], b[i], tol) << "coordinate " << i;
}

void expect_last_row_affine(const Mat &H)
{
    // A last row of zeros and a one gives every finite point the weight 1, so the division in
    // ks_H_apply changes nothing. The builders must write these values exactly, hence no
    // tolerance.
    for (int k = 0; k < H.n - 1; ++k)
        EXPECT_EQ(H[H.n - 1][k], 0.0);
    EXPECT_EQ(H[H.n - 1][H.n - 1], 1.0);
}

// ---------------------------------------------------------------- apply

TEST(TransformApply, AffinePartAndHomogeneousDivision)
{
    // Rows (first n entries, then translation) and a projective last row.
    Mat H(4);
    const double rows[4][4] = {{1, 2, 0, 10}, {0, 1, 0, 20}, {0, 0, 3, 30}, {0, 0, 1, 1}};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            H[i][j] = rows[i][j];
    const double P[3] = {1, 2, 3};

    double a[3];
    // Uses only the first three rows and does not divide: 1 + 2 * 2 + 10 = 15, 2 + 20 = 22 and 3 *
    // 3 + 30 = 39.
    ks_H_apply1(H.p(), P, a, 3, 3);
    EXPECT_EQ(a[0], 15.0);
    EXPECT_EQ(a[1], 22.0);
    EXPECT_EQ(a[2], 39.0);

    double b[3];
    EXPECT_EQ(ks_H_apply(H.p(), P, b, 3, 3), 0); // w = 3 + 1 = 4
    // Small integers divided by 4 are exact in binary, so equality can be asked for.
    EXPECT_EQ(b[0], 15.0 / 4);
    EXPECT_EQ(b[1], 22.0 / 4);
    EXPECT_EQ(b[2], 39.0 / 4);
}

TEST(TransformApply, ZeroWeightLeavesTheUndividedValues)
{
    Mat H(3);
    const double rows[3][3] = {{1, 0, 5}, {0, 1, 6}, {1, 1, -3}};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            H[i][j] = rows[i][j];
    const double P[2] = {1, 2}; // w = 1 + 2 - 3 = 0
    double out[2] = {0, 0};
    // The call reports the zero weight but still writes the sums 1 + 5 and 2 + 6, so a caller can
    // use them as a direction or must discard them on -1.
    EXPECT_EQ(ks_H_apply(H.p(), P, out, 2, 2), -1);
    EXPECT_EQ(out[0], 6.0);
    EXPECT_EQ(out[1], 8.0);
}

TEST(TransformApply, FewerOutputRowsThanColumns)
{
    // m counts the output coordinates; row m is the weight row.
    Mat H(3);
    // Starting from the identity, row 0 becomes (1, 0, 4) and row 1 becomes (0, 1, 2). For P = (3,
    // 2) the sum is 7 and the weight 4.
    ks_M_ident(H.p(), 3);
    H[0][2] = 4.0;
    H[1][2] = 2.0; // weight row for m = 1: w = P1 + 2
    const double P[2] = {3, 2};
    double out[2] = {0, kSentinel};
    EXPECT_EQ(ks_H_apply(H.p(), P, out, 2, 1), 0);
    EXPECT_EQ(out[0], 7.0 / 4.0);
    // With m = 1 a single coordinate is written, although the point has two.
    EXPECT_EQ(out[1], kSentinel);
}

// ---------------------------------------------------------------- rotation

TEST(TransformRotation, QuarterTurnAboutZMapsXToY)
{
    Mat H(4);
    const double D[3] = {0, 0, 1};
    ks_H_rot(D, kPi / 2, H.p());
    const auto out = map_point(H, {1, 0, 0});
    // The tolerance is needed because kPi / 2 is rounded, so its cosine comes out near 6e-17
    // instead of 0.
    expect_near(out, {0, 1, 0}, 1e-15);
    expect_last_row_affine(H);
    // A turn about an axis through the origin has no translation, and the column must be set to
    // exact zeros.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(H[i][3], 0.0);
}

TEST(TransformRotation, RightHandedAboutEachAxis)
{
    // A small positive turn about axis k moves axis k+1 towards axis k+2.
    for (int k = 0; k < 3; ++k) {
        double D[3] = {0, 0, 0};
        D[k] = 1.0;
        Mat H(4);
        ks_H_rot(D, 0.1, H.p());
        std::vector<double> from(3, 0.0);
        // The indices wrap around, so k = 2 turns x towards y.
        from[(k + 1) % 3] = 1.0;
        const auto out = map_point(H, from);
        // This coordinate is sin(0.1), about 0.0998. A turn in the opposite sense would give the
        // same cosine below but a negative value here, so the sign settles the direction.
        EXPECT_GT(out[(k + 2) % 3], 0.0) << "axis " << k;
        EXPECT_NEAR(out[(k + 1) % 3], std::cos(0.1), 1e-15);
        EXPECT_NEAR(out[k], 0.0, 1e-15);
    }
}

TEST(TransformRotation, PreservesLengthsFixesTheAxisAndComposes)
{
    const std::vector<std::vector<double>> axes = {
        {0, 0, 1}, {1, 0, 0}, {1, 2, -2}, {-3, 1, 4}, {0.2, -0.7, 0.1}};
    // Covers no turn, both senses and a half turn taken backwards.
    const double angles[] = {0.0, 0.3, -1.1, kPi / 3, 2.9, -kPi};
    const std::vector<std::vector<double>> points = {{1, 0, 0}, {0.5, -2, 3}, {-4, 1, 0.25}};
    for (const auto &ax : axes) {
        // ks_H_rot is given unit directions throughout, so the listed axes, such as (1, 2, -2) of
        // length 3, are normalised first.
        const auto D = unit(ax);
        for (double ang : angles) {
            SCOPED_TRACE(testing::Message() << "angle " << ang);
            Mat H(4);
            ks_H_rot(D.data(), ang, H.p());
            expect_last_row_affine(H);

            // The axis maps to itself.
            expect_near(map_point(H, D), D, 1e-14);

            // The upper block is orthogonal with determinant 1.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Dot product of rows i and j of the upper block: 1 for a row with itself and
                    // 0 for two different rows.
                    double s = 0.0;
                    for (int k = 0; k < 3; ++k)
                        s += H[i][k] * H[j][k];
                    EXPECT_NEAR(s, i == j ? 1.0 : 0.0, 1e-15);
                }

            for (const auto &P : points) {
                const auto out = map_point(H, P);
                EXPECT_NEAR(dot(out, out), dot(P, P), 1e-13);
                // Angle to the axis is kept.
                EXPECT_NEAR(dot(out, D), dot(P, D), 1e-13);
            }

            // Turning by ang then by 0.4 is turning by ang + 0.4.
            Mat H2(4), H3(4), prod(4);
            ks_H_rot(D.data(), 0.4, H2.p());
            ks_H_rot(D.data(), ang + 0.4, H3.p());
            // Turns about the same axis commute, so the order of the two factors does not affect
            // the comparison.
            ks_M_mult(H2.p(), H.p(), prod.p(), 4, 4, 4);
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j)
                    EXPECT_NEAR(prod[i][j], H3[i][j], 1e-14);
        }
    }
}

TEST(TransformRotation, HalfTurnReflectsThroughTheAxis)
{
    const auto D = unit({1, 2, -2});
    Mat H(4);
    ks_H_rot(D.data(), kPi, H.p());
    const std::vector<double> P = {0.5, -2, 3};
    // 180 degrees about D: P -> 2 (P.D) D - P.
    std::vector<double> expected(3);
    // Here P.D = -9.5 / 3, which gives about (-2.611, -2.222, 1.222). Its squared length is 13.25,
    // the same as that of P.
    for (int i = 0; i < 3; ++i)
        expected[i] = 2 * dot(P, D) * D[i] - P[i];
    expect_near(map_point(H, P), expected, 1e-14);
}

TEST(TransformRotation, AboutALineThroughAPoint)
{
    const std::vector<double> P = {1, -2, 3};
    const auto D = unit({1, 1, 1});
    const double ang = 0.7;
    Mat H(4);
    ks_H_rot_pt(P.data(), D.data(), ang, H.p());
    expect_last_row_affine(H);

    Mat R(4);
    ks_H_rot(D.data(), ang, R.p());
    // Moving the axis away from the origin changes only the translation column, so the upper block
    // must equal that of the plain rotation.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            EXPECT_NEAR(H[i][j], R[i][j], 1e-15);

    // Points of the line stay; others turn about it: X -> P + R (X - P).
    for (double t : {-2.0, 0.0, 1.5}) {
        // t = 0 is P itself, and the other two values lie on either side of it along D.
        std::vector<double> X(3);
        for (int i = 0; i < 3; ++i)
            X[i] = P[i] + t * D[i];
        expect_near(map_point(H, X), X, 1e-14);
    }
    const std::vector<double> X = {4, 0, -1};
    // X relative to P is (3, 2, -4). R has no translation, so mapping this vector turns it about
    // the origin, and adding P back gives the expected image.
    std::vector<double> rel = {X[0] - P[0], X[1] - P[1], X[2] - P[2]};
    const auto turned = map_point(R, rel);
    expect_near(map_point(H, X), {P[0] + turned[0], P[1] + turned[1], P[2] + turned[2]}, 1e-14);
}

// ---------------------------------------------------------------- mirror

TEST(TransformMirror, ReflectsInTheHyperplane)
{
    // The normals have unit length, as the expected images along N assume. In the first case the
    // mirror is the point 2 on a line, so 1.25 goes to 2.75.
    struct {
        int n;
        std::vector<double> P, N;
    } cases[] = {
        {1, {2.0}, {-1.0}},
        {2, {1, 1}, unit({3, 4})},
        {3, {0, 0, 5}, {0, 0, 1}},
        {3, {1, -2, 0.5}, unit({1, 2, 2})},
        {4, {1, 2, 3, 4}, unit({1, -1, 1, -1})},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "n " << tc.n);
        const int n = tc.n;
        Mat H(n + 1);
        ASSERT_EQ(ks_H_mir(tc.P.data(), tc.N.data(), H.p(), n), 0);
        expect_last_row_affine(H);

        // The plane's point stays; P + tN goes to P - tN.
        expect_near(map_point(H, tc.P), tc.P, 1e-14);
        std::vector<double> X(n), Y(n);
        for (int i = 0; i < n; ++i) {
            // X and Y lie at the same distance on opposite sides of the plane, which fixes the
            // factor 2 in the reflection as well as its sign.
            X[i] = tc.P[i] + 0.75 * tc.N[i];
            Y[i] = tc.P[i] - 0.75 * tc.N[i];
        }
        expect_near(map_point(H, X), Y, 1e-14);

        // Mirroring twice gives the identity.
        Mat HH(n + 1);
        // A reflection is its own inverse. This also covers directions within the plane, which the
        // two mapped points above do not reach.
        ks_M_mult(H.p(), H.p(), HH.p(), n + 1, n + 1, n + 1);
        for (int i = 0; i <= n; ++i)
            for (int j = 0; j <= n; ++j)
                EXPECT_NEAR(HH[i][j], i == j ? 1.0 : 0.0, 1e-14);
    }
}

TEST(TransformMirror, RejectsBadArgumentsWithoutWriting)
{
    const double P[3] = {0, 0, 0}, N[3] = {0, 0, 1};
    Mat H(4);
    EXPECT_EQ(ks_H_mir(P, N, H.p(), 0), -1);
    EXPECT_EQ(ks_H_mir(P, N, H.p(), -1), -1);
    EXPECT_EQ(ks_H_mir(nullptr, N, H.p(), 3), -1);
    EXPECT_EQ(ks_H_mir(P, nullptr, H.p(), 3), -1);
    EXPECT_EQ(ks_H_mir(P, N, nullptr, 3), -1);

    // A null row anywhere among H[0..n], the last row included.
    for (int null_row = 0; null_row <= 3; ++null_row) {
        // Only the pointer table is copied; its entries still lead to the blocks of H, so a write
        // made before the null row was noticed would show up in the check below.
        std::vector<double *> rows = H.rows;
        rows[null_row] = nullptr;
        EXPECT_EQ(ks_H_mir(P, N, rows.data(), 3), -1) << "row " << null_row;
    }
    // For this to hold, the mirror has to check its whole row table before the first write, even
    // when only the last row is null.
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(H[i][j], kSentinel);
}

// ---------------------------------------------------------------- scaling

TEST(TransformScale, ScalesAboutTheCentre)
{
    // Besides plain scaling, the cases include a negative factor, which turns points over to the
    // far side of Q, and 0, which sends every point to Q while the weight stays 1.
    struct {
        int n;
        double s;
        std::vector<double> Q;
    } cases[] = {
        {1, 3.0, {2.0}},
        {2, 0.5, {1, -1}},
        {3, -2.0, {1, 2, 3}},
        {3, 0.0, {4, 5, 6}},
        {4, 1.5, {0, 1, 0, -1}},
    };
    for (const auto &tc : cases) {
        SCOPED_TRACE(testing::Message() << "n " << tc.n << " s " << tc.s);
        const int n = tc.n;
        Mat H(n + 1);
        ASSERT_EQ(ks_H_scl(tc.Q.data(), tc.s, H.p(), n), 0);
        expect_last_row_affine(H);
        expect_near(map_point(H, tc.Q), tc.Q, 1e-14);
        std::vector<double> X(n), Y(n);
        // Each coordinate gets a different offset, so mixed-up axes would show. For Q = (1, -1)
        // and s = 0.5, X = (1.5, 0) goes to Y = (1.25, -0.5).
        for (int i = 0; i < n; ++i) {
            X[i] = tc.Q[i] + (i + 1) * 0.5;
            Y[i] = tc.Q[i] + tc.s * (i + 1) * 0.5;
        }
        expect_near(map_point(H, X), Y, 1e-14);
    }

    // The 3-D form is the general one with n = 3.
    const double Q[3] = {1, 2, 3};
    Mat A(4), B(4);
    ASSERT_EQ(ks_H_scl_pt(Q, 2.5, A.p()), 0);
    ASSERT_EQ(ks_H_scl(Q, 2.5, B.p(), 3), 0);
    // A result of 1 means that the two matrices are equal.
    EXPECT_EQ(ks_q_M_equal(A.p(), B.p(), 4, 4), 1);
}

TEST(TransformScale, RejectsBadArgumentsAndStopsAtANullRow)
{
    const double Q[3] = {1, 2, 3};
    Mat H(4);
    EXPECT_EQ(ks_H_scl(nullptr, 2.0, H.p(), 3), -1);
    EXPECT_EQ(ks_H_scl(Q, 2.0, H.p(), 0), -1);
    EXPECT_EQ(ks_H_scl(Q, 2.0, nullptr, 3), -1);
    EXPECT_EQ(ks_H_scl_pt(nullptr, 2.0, H.p()), -1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(H[i][j], kSentinel);

    std::vector<double *> rows = H.rows;
    // Unlike the mirror, the scaling may write rows before it meets a null one, so after -1 the
    // matrix contents can't be relied on.
    rows[2] = nullptr;
    EXPECT_EQ(ks_H_scl(Q, 2.0, rows.data(), 3), -1);
    // Rows 0 and 1 may have been set to identity rows; nothing beyond.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(H[3][j], kSentinel);
    // H still holds its own pointer to row 2, so the block can be read although the call was given
    // null for it.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(H[2][j], kSentinel);
}

// ---------------------------------------------------------------- translation

TEST(TransformTranslate, MovesEveryPointByTheVector)
{
    for (int n = 1; n <= 4; ++n) {
        std::vector<double> T(n), X(n), Y(n);
        // T is -0.5, 0, 0.5, 1 and X is 3, 2, 1, 0, cut to n entries. Halves and small integers
        // add without rounding, so the results can be compared exactly.
        for (int i = 0; i < n; ++i) {
            T[i] = 0.5 * (i + 1) - 1.0;
            X[i] = 3.0 - i;
            Y[i] = X[i] + T[i];
        }
        Mat H(n + 1);
        ASSERT_EQ(ks_H_trn(T.data(), H.p(), n), 0);
        expect_last_row_affine(H);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                EXPECT_EQ(H[i][j], i == j ? 1.0 : 0.0);
        const auto out = map_point(H, X);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ(out[i], Y[i]);
    }
}

TEST(TransformTranslate, RejectsBadArguments)
{
    const double T[3] = {1, 2, 3};
    Mat H(4);
    EXPECT_EQ(ks_H_trn(nullptr, H.p(), 3), -1);
    EXPECT_EQ(ks_H_trn(T, H.p(), 0), -1);
    EXPECT_EQ(ks_H_trn(T, nullptr, 3), -1);
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(H[i][j], kSentinel);

    std::vector<double *> rows = H.rows;
    rows[3] = nullptr;
    EXPECT_EQ(ks_H_trn(T, rows.data(), 3), -1);
    // The translation column is not written once the identity failed.
    EXPECT_EQ(H[0][3], 0.0);
    EXPECT_EQ(H[1][3], 0.0);
}

} // namespace
