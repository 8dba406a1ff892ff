// Sparse symmetric matrices: forms, row operations, conversions and the
// elimination solvers, checked against a plain dense elimination.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "abort_hook.h"
#include "ks_test.h"
#include "numerics/sparse_matrix.h"
#include "core/hooks.h"
#include "core/tolerance.h"

namespace {

using Dense = std::vector<std::vector<double>>;

// Gaussian elimination with partial pivoting on a copy: the truth the
// sparse solvers are checked against.
std::vector<double> dense_solve(Dense A, std::vector<double> b)
{
    // Both arguments are copies, so one matrix can serve several right-hand sides. A must be
    // non-singular: nothing here tests for a zero pivot before dividing.
    const size_t n = b.size();
    for (size_t i = 0; i < n; ++i) {
        size_t p = i;
        for (size_t k = i + 1; k < n; ++k)
            if (std::fabs(A[k][i]) > std::fabs(A[p][i]))
                p = k;
        // The right-hand side moves with its row, otherwise the equations would be mixed up. The
        // unknowns keep their order, so x needs no reordering at the end.
        std::swap(A[i], A[p]);
        std::swap(b[i], b[p]);
        for (size_t k = i + 1; k < n; ++k) {
            const double f = A[k][i] / A[i][i];
            for (size_t j = i; j < n; ++j)
                A[k][j] -= f * A[i][j];
            b[k] -= f * b[i];
        }
    }
    std::vector<double> x(n);
    // The test decrements i after comparing, so the body sees n - 1 down to 0 and the unsigned
    // index never serves as a negative one.
    for (size_t i = n; i-- > 0;) {
        double s = b[i];
        for (size_t j = i + 1; j < n; ++j)
            s -= A[i][j] * x[j];
        x[i] = s / A[i][i];
    }
    return x;
}

// A symmetric positive definite banded matrix of n rows and half bandwidth bw.
Dense banded(int n, int bw)
{
    Dense A(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; ++i)
        for (int j = std::max(0, i - bw); j <= i; ++j) {
            // An entry d places off the diagonal is at most 1 / (1 + d) in size. With bw = 5 a
            // row's off-diagonal sum is at most 2 * (1/2 + 1/3 + 1/4 + 1/5 + 1/6) = 2.9, below the
            // diagonal of at least 4, so elimination works even without row exchanges.
            double v = i == j ? 4.0 + 0.1 * i : std::sin(0.7 * i + 1.3 * j) / (1 + i - j);
            A[i][j] = A[j][i] = v;
        }
    return A;
}

// Forms for which entries above the diagonal must not be written. Matrices filled in them need
// ks_smat_tri_sym1 after conversion to form 1 before they can be solved as full ones.
bool lower_form(int form) { return form == 4 || form == 6 || form == 7; }

// M of the given form filled from A: every non-zero entry, or only the
// lower triangle for the lower-triangular and hybrid forms.
ks_smat *filled(const Dense &A, int form)
{
    // The caller owns the result and releases it with ks_smat_db. Building sets only the capacity
    // and leaves n at 0, so n has to be set here for later operations to see the rows.
    const int n = static_cast<int>(A.size());
    ks_smat *M = ks_smat_bld(n, form);
    M->n = n;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            if (A[i][j] != 0.0 && (!lower_form(form) || j <= i))
                *ks_smat_dp(M, i, j) = A[i][j];
    return M;
}

std::vector<int> list_cols(const ks_smat *M, int i)
{
    // Follows the next links from the head, so the order returned is the stored order. It is used
    // here on form 1 rows, where that order must be ascending by column.
    std::vector<int> c;
    for (const ks_smat_node *n = M->rows[i].head; n; n = n->next)
        c.push_back(n->col);
    return c;
}

// Right-hand sides in the layout the solvers take, an array of row pointers. data owns the numbers
// and rows points into it, so neither the rows nor their lengths may change afterwards, and a
// copied object would still point into the original. Solutions are read back from data.
struct RhsRows {
    std::vector<std::vector<double>> data;
    std::vector<double *> rows;
    RhsRows(int n, int w) : data(n, std::vector<double>(w, 0.0))
    {
        for (auto &r : data)
            rows.push_back(r.data());
    }
};

} // namespace

TEST(SparseMatrix, BuildRefusesUnknownForms)
{
    // Valid forms are 1 to 7; a bad form or a negative size gives null rather than a matrix.
    EXPECT_EQ(ks_smat_bld(10, 0), nullptr);
    EXPECT_EQ(ks_smat_bld(10, 8), nullptr);
    EXPECT_EQ(ks_smat_bld(-1, 1), nullptr);
    for (int form = 1; form <= 7; ++form) {
        ks_smat *M = ks_smat_bld(10, form);
        ASSERT_NE(M, nullptr) << form;
        EXPECT_EQ(M->n, 0);
        EXPECT_EQ(M->nmax, 10);
        EXPECT_EQ(M->form, form);
        ks_smat_db(M);
    }
}

TEST(SparseMatrix, LookupAndCreationByForm)
{
    for (int form = 1; form <= 7; ++form) {
        SCOPED_TRACE(form);
        ks_smat *M = ks_smat_bld(6, form);
        // Dense storage is there from the start; sparse rows and lazy rows
        // are not.
        const bool stored_at_start = form == 3 || form == 4 || (form == 7);
        // The query looks without creating, while ks_smat_dp creates what is missing. Row 1 is in
        // the dense half of form 7 when nmax is 6; row 4, used next, is in its tree half.
        EXPECT_EQ(ks_smat_q_dp(M, 1, 0) != nullptr, stored_at_start);
        double *p = ks_smat_dp(M, 4, 2);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(*p, 0.0);
        *p = 2.5;
        // The same address must come back: the query finds the entry just created and not a copy.
        EXPECT_EQ(ks_smat_q_dp(M, 4, 2), p);
        EXPECT_EQ(*ks_smat_dp(M, 4, 2), 2.5);
        EXPECT_EQ(ks_smat_dp(M, 6, 0), nullptr);
        if (form == 1 || form == 2 || form == 7) {
            EXPECT_EQ(ks_smat_q_dp(M, 6, 0), nullptr);
        }
        ks_smat_db(M);
    }
}

TEST(SparseMatrix, LazyRowsAreAllocatedZeroedToTheirLength)
{
    // Declared before the matrices so that their allocations are counted from the first one.
    KsCountingMemory mem;
    for (int form : {5, 6}) {
        ks_smat *M = ks_smat_bld(8, form);
        EXPECT_EQ(ks_smat_q_dp(M, 3, 0), nullptr);
        ASSERT_NE(ks_smat_dp(M, 3, 1), nullptr);
        // Form 5 allocates a full row of nmax = 8 values, form 6 only columns 0 to i, so 4 values
        // for row 3. Column 4 of that row is above the diagonal and is refused.
        const int len = form == 5 ? 8 : 4;
        for (int j = 0; j < len; ++j)
            EXPECT_EQ(*ks_smat_q_dp(M, 3, j), 0.0);
        if (form == 6) {
            EXPECT_EQ(ks_smat_dp(M, 3, 4), nullptr);
        }
        // Clears what was released so far, so that the search below sees only blocks given back by
        // ks_smat_db: one must be 64 bytes for form 5 or 32 for form 6.
        mem.forget_released();
        ks_smat_db(M);
        bool found = false;
        for (auto &r : mem.released())
            found = found || r.second == len * sizeof(double);
        EXPECT_TRUE(found) << "row of " << len << " doubles";
    }
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST(SparseMatrix, AscendingTreeInsertionStaysShallowAndListsInOrder)
{
    // One row is enough, and its columns run far beyond nmax = 1: in tree form nmax limits the
    // rows, not the column numbers.
    ks_smat *M = ks_smat_bld(1, 2);
    M->n = 1;
    const int count = 1000;
    // Ascending columns are the worst order for a search tree; without rebalancing the height
    // would reach 1000. Storing the column as its own value lets the later lookups show that the
    // right node was found.
    for (int c = 1; c <= count; ++c)
        *ks_smat_dp(M, 0, c) = c;
    // Single rotations keep an ascending run logarithmic.
    EXPECT_LE(M->rows[0].head->height, 2 * 10 + 1);
    for (int c = 1; c <= count; ++c)
        ASSERT_EQ(*ks_smat_q_dp(M, 0, c), c);
    ASSERT_EQ(ks_smat_form(M, 1), 0);
    std::vector<int> cols = list_cols(M, 0);
    ASSERT_EQ(cols.size(), static_cast<size_t>(count));
    for (int c = 0; c < count; ++c)
        EXPECT_EQ(cols[c], c + 1);
    // And back to a tree that finds every column.
    ASSERT_EQ(ks_smat_form(M, 2), 0);
    for (int c = 1; c <= count; ++c)
        ASSERT_EQ(*ks_smat_q_dp(M, 0, c), c);
    ks_smat_db(M);
}

TEST(SparseMatrix, RowUpdatesMergeInOrder)
{
    ks_smat *M = ks_smat_bld(3, 1);
    M->n = 3;
    *ks_smat_dp(M, 0, 1) = 1.0;
    *ks_smat_dp(M, 0, 4) = 2.0;
    *ks_smat_dp(M, 1, 0) = 5.0;
    *ks_smat_dp(M, 1, 4) = 1.0;
    *ks_smat_dp(M, 1, 6) = 7.0;
    // Adds a multiple of row 0 to row 1. With a factor this small no entry appears in column 1, so
    // negligible products do not fill the row.
    EXPECT_EQ(ks_smat_peq_ij(M, 1e-17, 0, 1), 0);
    EXPECT_EQ(list_cols(M, 1), (std::vector<int>{0, 4, 6}));
    EXPECT_EQ(*ks_smat_q_dp(M, 1, 4), 1.0);
    // Row 1 becomes 5, 3 * 1 = 3, 1 + 3 * 2 = 7 and 7 in columns 0, 1, 4 and 6. Column 1 is new
    // and must be linked between its neighbours, not appended.
    EXPECT_EQ(ks_smat_peq_ij(M, 3.0, 0, 1), 0);
    EXPECT_EQ(list_cols(M, 1), (std::vector<int>{0, 1, 4, 6}));
    EXPECT_EQ(*ks_smat_q_dp(M, 1, 1), 3.0);
    EXPECT_EQ(*ks_smat_q_dp(M, 1, 4), 7.0);
    EXPECT_EQ(*ks_smat_q_dp(M, 1, 6), 7.0);
    ks_smat *B = ks_smat_bld(2, 1);
    *ks_smat_dp(B, 1, 9) = 1.0;
    // The copy replaces the target row, so the entry put in column 9 above must be gone.
    EXPECT_EQ(ks_smat_copy_row(M, 1, B, 1), 0);
    EXPECT_EQ(list_cols(B, 1), (std::vector<int>{0, 1, 4, 6}));
    // Subtracting the row from its copy leaves zeros but keeps the nodes, which the loop below
    // dereferences. Only ks_smat_zero_row takes the nodes away.
    EXPECT_EQ(ks_smat_peq2_ij(-1.0, M, 1, B, 1), 0);
    for (int c : {0, 1, 4, 6})
        EXPECT_EQ(*ks_smat_q_dp(B, 1, c), 0.0);
    ks_smat_zero_row(B, 1);
    EXPECT_EQ(B->rows[1].head, nullptr);
    ks_smat_db(B);
    ks_smat_db(M);
}

TEST(SparseMatrix, MirroringALowerTriangle)
{
    const Dense A = banded(9, 3);
    ks_smat *M = filled(A, 4);
    // Mirroring works on lists only, so the dense lower triangle is converted first. After the
    // conversion each row still ends at its diagonal.
    ASSERT_EQ(ks_smat_form(M, 1), 0);
    ASSERT_EQ(ks_smat_tri_sym1(M), 0);
    for (int i = 0; i < 9; ++i) {
        // Expected columns of the full symmetric row in ascending order; row 4 with half bandwidth
        // 3 runs from 1 to 7. Mirrored entries must therefore follow the diagonal in order.
        std::vector<int> expect;
        for (int j = 0; j < 9; ++j)
            if (A[i][j] != 0.0)
                expect.push_back(j);
        EXPECT_EQ(list_cols(M, i), expect) << "row " << i;
        for (int j : expect)
            EXPECT_EQ(*ks_smat_q_dp(M, i, j), A[i][j]);
    }
    ks_smat *T = ks_smat_bld(0, 2);
    EXPECT_EQ(ks_smat_tri_sym1(T), 1) << "only form 1";
    ks_smat_db(T);
    ks_smat_db(M);
}

TEST(SparseMatrix, ConversionsKeepEveryEntry)
{
    const Dense A = banded(12, 4);
    for (int from = 1; from <= 7; ++from) {
        for (int to = 1; to <= 7; ++to) {
            SCOPED_TRACE(::testing::Message() << from << " -> " << to);
            ks_smat *M = filled(A, from);
            ASSERT_EQ(ks_smat_form(M, to), 0);
            EXPECT_EQ(M->form, to);
            // The upper half is lost if either side stores only the lower one. Going from 4 to 1
            // does not bring it back, because conversion does not mirror.
            const bool lower = lower_form(from) || lower_form(to);
            for (int i = 0; i < 12; ++i)
                for (int j = 0; j < 12; ++j) {
                    double *p = ks_smat_q_dp(M, i, j);
                    double expect = (lower && j > i) ? 0.0 : A[i][j];
                    // Sparse forms may answer null where dense ones hold a zero; both count as
                    // zero here.
                    EXPECT_EQ(p ? *p : 0.0, expect) << i << "," << j;
                }
            ks_smat_db(M);
        }
    }
}

TEST(SparseMatrix, HybridTreeRowsKeepColumnsBeyondTheDenseHalf)
{
    // Rows at and after nmax / 2 of the hybrid form are trees; a conversion
    // must not lose their entries beyond column nmax / 2 - 1.
    ks_smat *M = ks_smat_bld(6, 7);
    M->n = 6;
    *ks_smat_dp(M, 5, 4) = 2.5;
    *ks_smat_dp(M, 4, 1) = -1.0;
    *ks_smat_dp(M, 2, 2) = 3.0;
    // With nmax = 6 rows 0 to 2 are dense and rows 3 to 5 are trees, so the three entries cover
    // both halves, and column 4 lies beyond the dense width of 3.
    ASSERT_EQ(ks_smat_form(M, 4), 0);
    EXPECT_EQ(*ks_smat_q_dp(M, 5, 4), 2.5);
    EXPECT_EQ(*ks_smat_q_dp(M, 4, 1), -1.0);
    EXPECT_EQ(*ks_smat_q_dp(M, 2, 2), 3.0);
    ks_smat_db(M);
}

TEST(SparseMatrix, HybridToListDropsNegligibleDenseEntries)
{
    ks_smat *M = ks_smat_bld(4, 7);
    M->n = 4;
    *ks_smat_dp(M, 1, 0) = 1e-40;
    *ks_smat_dp(M, 1, 1) = 2.0;
    *ks_smat_dp(M, 3, 0) = 4.0;
    ASSERT_EQ(ks_smat_form(M, 1), 0);
    // The entry has to be absent, not merely zero: 1e-40 in the dense half gets no list node. Row
    // 3 comes from the tree half and shows that ordinary entries there survive.
    EXPECT_EQ(ks_smat_q_dp(M, 1, 0), nullptr);
    EXPECT_EQ(list_cols(M, 1), (std::vector<int>{1}));
    EXPECT_EQ(*ks_smat_q_dp(M, 3, 0), 4.0);
    ks_smat_db(M);
}

TEST(SparseMatrix, CopyIntoTooSmallMatrixLeavesItEmpty)
{
    ks_smat *A = filled(banded(5, 1), 3);
    ks_smat *B = ks_smat_bld(4, 1);
    B->n = 2;
    *ks_smat_dp(B, 0, 0) = 9.0;
    // Five rows do not fit into four, yet the call returns 0. The caller has to look at B->n to
    // learn that nothing was copied; the old contents are gone as well.
    EXPECT_EQ(ks_smat_copy(A, B), 0);
    EXPECT_EQ(B->n, 0);
    EXPECT_EQ(ks_smat_q_dp(B, 0, 0), nullptr) << "emptied";
    ks_smat_db(A);
    ks_smat_db(B);
}

TEST(SparseMatrix, ZeroReusesTheNodePool)
{
    KsCountingMemory mem;
    ks_smat *M = filled(banded(20, 3), 2);
    // Taken after the first fill, when the pool has grown to the size this pattern needs. The
    // refill below touches the same band of half width 3, so it needs no more nodes than were
    // handed back.
    const long before = mem.allocations();
    ks_smat_zero(M);
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(M->rows[i].head, nullptr);
    for (int i = 0; i < 20; ++i)
        for (int j = std::max(0, i - 3); j <= std::min(19, i + 3); ++j)
            *ks_smat_dp(M, i, j) = 1.0;
    EXPECT_EQ(mem.allocations(), before) << "refilling takes nodes from the pool";
    ks_smat_db(M);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(SparseMatrix, SolversAgreeWithDenseEliminationInEveryForm)
{
    const int n = 30;
    const Dense A = banded(n, 5);
    std::vector<double> b(n), b2(n);
    for (int i = 0; i < n; ++i) {
        b[i] = std::cos(0.3 * i);
        b2[i] = i - 7.0;
    }
    const std::vector<double> x = dense_solve(A, b), x2 = dense_solve(A, b2);
    for (int form = 1; form <= 7; ++form) {
        // Variant 0 chooses pivots by scaled size, 1 stays on the diagonal, and 2 is the auxiliary
        // solver with no auxiliary matrix. All must reach the same solution for both right-hand
        // sides.
        for (int variant = 0; variant < 3; ++variant) {
            SCOPED_TRACE(::testing::Message() << "form " << form << " variant " << variant);
            ks_smat *M = filled(A, form);
            // The solvers need both halves of the matrix. The remaining forms were filled
            // completely and go in as they are.
            if (lower_form(form)) {
                ASSERT_EQ(ks_smat_form(M, 1), 0);
                ASSERT_EQ(ks_smat_tri_sym1(M), 0);
            }
            RhsRows B(n, 2);
            for (int i = 0; i < n; ++i) {
                B.data[i][0] = b[i];
                B.data[i][1] = b2[i];
            }
            // Starting from -1 shows that the solver writes a success code itself.
            int err = -1;
            if (variant == 0)
                ks_smat_slv(M, B.rows.data(), 2, &err);
            else if (variant == 1)
                ks_smat_slv_nopivot(M, B.rows.data(), 2, &err);
            else
                ks_smat_slv_aux(M, B.rows.data(), 2, nullptr, &err);
            ASSERT_EQ(err, 0);
            for (int i = 0; i < n; ++i) {
                EXPECT_NEAR(B.data[i][0], x[i], 1e-12);
                EXPECT_NEAR(B.data[i][1], x2[i], 1e-12);
            }
            ks_smat_db(M);
        }
    }
}

TEST(SparseMatrix, ExchangedRowsAndSingularMatrices)
{
    // Both diagonal entries are zero, so this can be solved only by exchanging rows. The equations
    // read x1 = 3 and x0 = 5, and the results must come back in the order of the unknowns, not of
    // the pivots.
    ks_smat *M = ks_smat_bld(2, 1);
    M->n = 2;
    *ks_smat_dp(M, 0, 1) = 1.0;
    *ks_smat_dp(M, 1, 0) = 1.0;
    RhsRows B(2, 1);
    B.data[0][0] = 3.0;
    B.data[1][0] = 5.0;
    int err = -1;
    ks_smat_slv(M, B.rows.data(), 1, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(B.data[0][0], 5.0);
    EXPECT_EQ(B.data[1][0], 3.0);
    ks_smat_db(M);

    for (int variant = 0; variant < 2; ++variant) {
        M = ks_smat_bld(3, 2);
        M->n = 3;
        *ks_smat_dp(M, 0, 0) = 1.0;
        *ks_smat_dp(M, 2, 2) = 1.0; // row 1 empty
        // The right-hand side is all zero, so the system is consistent, yet the missing pivot in
        // row 1 must still be reported through err.
        RhsRows C(3, 1);
        err = -1;
        if (variant == 0)
            ks_smat_slv(M, C.rows.data(), 1, &err);
        else
            ks_smat_slv_nopivot(M, C.rows.data(), 1, &err);
        EXPECT_EQ(err, 1);
        ks_smat_db(M);
    }
}

TEST(SparseMatrix, DiagonalPivotAgainstScaledPivot)
{
    // Rows (1e-3, 1) and (1, 1): the scaled pivot takes the second row
    // (scores 1e-3 against 1), the diagonal one keeps the first.  The
    // eliminated factor shows which: row 0 keeps 1 / pivot times the other
    // entry.
    for (int variant = 0; variant < 2; ++variant) {
        ks_smat *M = ks_smat_bld(2, 1);
        M->n = 2;
        *ks_smat_dp(M, 0, 0) = 1e-3;
        *ks_smat_dp(M, 0, 1) = 1.0;
        *ks_smat_dp(M, 1, 0) = 1.0;
        *ks_smat_dp(M, 1, 1) = 1.0;
        RhsRows B(2, 1);
        B.data[0][0] = 1.0;
        B.data[1][0] = 2.0;
        int err = -1;
        if (variant == 0)
            ks_smat_slv(M, B.rows.data(), 1, &err);
        else
            ks_smat_slv_nopivot(M, B.rows.data(), 1, &err);
        ASSERT_EQ(err, 0);
        // The solver overwrites M with its factor, so this reads the scaled pivot row and not the
        // original entry. Starting from (1, 1) it is 1 / 1 = 1, from (1e-3, 1) it is 1 / 1e-3 =
        // 1000.
        const double *u = ks_smat_q_dp(M, 0, 1);
        ASSERT_NE(u, nullptr);
        EXPECT_NEAR(*u, variant == 0 ? 1.0 : 1000.0, 1e-9);
        const std::vector<double> x = dense_solve({{1e-3, 1}, {1, 1}}, {1, 2});
        EXPECT_NEAR(B.data[0][0], x[0], 1e-12);
        EXPECT_NEAR(B.data[1][0], x[1], 1e-12);
        ks_smat_db(M);
    }
}

TEST(SparseMatrix, AuxiliaryMatrixEndsAsInverseTimesIt)
{
    const int n = 8;
    const Dense A = banded(n, 2);
    ks_smat *M = filled(A, 1);
    ks_smat *D = ks_smat_bld(n, 1);
    D->n = n;
    // D and B both start as the identity, B with one right-hand side per column. The solver
    // applies the same steps to both, so each ends as the inverse of M.
    RhsRows B(n, n);
    for (int i = 0; i < n; ++i) {
        *ks_smat_dp(D, i, i) = 1.0;
        B.data[i][i] = 1.0;
    }
    int err = -1;
    ks_smat_slv_aux(M, B.rows.data(), n, D, &err);
    ASSERT_EQ(err, 0);
    for (int i = 0; i < n; ++i) {
        // Column j of the inverse, against the dense truth.
        std::vector<double> e(n, 0.0);
        e[i] = 1.0;
        const std::vector<double> col = dense_solve(A, e);
        for (int r = 0; r < n; ++r) {
            EXPECT_NEAR(B.data[r][i], col[r], 1e-12);
            // D is sparse and may have no node for an entry, which then counts as zero.
            const double *d = ks_smat_q_dp(D, r, i);
            EXPECT_NEAR(d ? *d : 0.0, col[r], 1e-12) << r << "," << i;
        }
    }
    ks_smat_db(M);
    ks_smat_db(D);
}

TEST(SparseMatrix, SolversPollTheAbortHook)
{
    const int n = 250;
    for (int variant = 0; variant < 3; ++variant) {
        for (int answer : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "variant " << variant << " answer " << answer);
            ks_smat *M = ks_smat_bld(n, 1);
            M->n = n;
            ks_smat *D = ks_smat_bld(n, 1);
            D->n = n;
            // A tridiagonal matrix with 4 against at most 2 off the diagonal always has a pivot,
            // so an error can come only from the hook. The right-hand side stays zero because its
            // values do not matter here.
            for (int i = 0; i < n; ++i) {
                *ks_smat_dp(M, i, i) = 4.0;
                if (i > 0)
                    *ks_smat_dp(M, i, i - 1) = 1.0;
                if (i + 1 < n)
                    *ks_smat_dp(M, i, i + 1) = 1.0;
                *ks_smat_dp(D, i, i) = 1.0;
            }
            RhsRows B(n, 1);
            int err = -1;
            {
                // The block limits the hook object to the solve and the count check.
                AbortHook hook(answer);
                if (variant == 0)
                    ks_smat_slv(M, B.rows.data(), 1, &err);
                else if (variant == 1)
                    ks_smat_slv_nopivot(M, B.rows.data(), 1, &err);
                else
                    ks_smat_slv_aux(M, B.rows.data(), 1, D, &err);
                // With 250 rows the first two solvers poll twice, while the auxiliary one polls
                // 250 times. A change to the polling interval has to be reflected in these counts.
                EXPECT_EQ(g_abort_calls, answer == 0 ? (variant == 2 ? 250 : 2) : 1)
                    << "a non-zero answer stops at once";
            }
            // An abort gives the same code 1 as a singular matrix, so err alone does not tell a
            // caller which of the two happened.
            EXPECT_EQ(err, answer ? 1 : 0);
            ks_smat_db(M);
            ks_smat_db(D);
        }
    }
}

// A suite of its own on the fixture that supplies mem, through which the test refuses single
// allocations.
struct SparseMatrixMemory : BalancedMemoryTest {};

TEST_F(SparseMatrixMemory, RefusedAllocationsAreReported)
{
    const Dense A = banded(40, 4);
    std::vector<double> b(40);
    for (int i = 0; i < 40; ++i)
        b[i] = std::sin(i);
    const std::vector<double> x = dense_solve(A, b);
    for (int form : {2, 4, 7}) {
        bool finished = false;
        // Each round repeats the whole sequence with the refusal moved one allocation further,
        // until a round completes without meeting it. The bound of 2000 stops the loop should that
        // never happen.
        for (long k = 0; !finished && k < 2000; ++k) {
            SCOPED_TRACE(::testing::Message() << "form " << form << " refusal " << k);
            mem.fail_once(k);
            bool ok = true;
            ks_smat *M = ks_smat_bld(40, form);
            // With no matrix there is nothing to release, and the only accepted reason is the
            // refusal. finished stays false, so the next round goes on.
            if (!M) {
                EXPECT_EQ(mem.refusals(), 1);
                continue;
            }
            M->n = 40;
            // Only the lower triangle is filled, for form 2 as well, so that the same conversion
            // and mirroring serve all three forms.
            for (int i = 0; ok && i < 40; ++i)
                for (int j = 0; ok && j <= i; ++j)
                    if (A[i][j] != 0.0) {
                        double *p = ks_smat_dp(M, i, j);
                        if (!p)
                            ok = false;
                        else
                            *p = A[i][j];
                    }
            // A failed conversion must leave the old form in place. Release depends on it, because
            // ks_smat_db below still has to free the matrix. Later steps are skipped through ok,
            // but the release is not.
            if (ok && ks_smat_form(M, 1) != 0) {
                ok = false;
                EXPECT_EQ(M->form, form) << "unchanged on refusal";
            }
            if (ok && ks_smat_tri_sym1(M) != 0)
                ok = false;
            RhsRows B(40, 1);
            for (int i = 0; i < 40; ++i)
                B.data[i][0] = b[i];
            int err = 0;
            if (ok) {
                ks_smat_slv(M, B.rows.data(), 1, &err);
                ok = err == 0;
            }
            for (int i = 0; ok && i < 40; ++i) {
                EXPECT_NEAR(B.data[i][0], x[i], 1e-12);
            }
            // Holds in both directions: a refusal may not pass unnoticed, and without one no step
            // may fail. When ok is true the solution has been compared above.
            EXPECT_EQ(ok, mem.refusals() == 0) << "a refusal is reported, a success is whole";
            finished = mem.refusals() == 0;
            ks_smat_db(M);
        }
        // Fails if the bound ended the loop before a round without a refusal was reached.
        EXPECT_TRUE(finished);
    }
    // The last round finished before its refusal was met, so the request is replaced here and does
    // not linger beyond the loop.
    mem.fail_once(-1);
}
