// Evaluation records: point chains, derivative triangles and their buffer
// layouts, and the surface-data record.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "object/model/eval_records.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"

namespace {

// Walks a chain along next and answers the arrays met.
std::vector<double *> walk_next(ks_cpoint *c)
{
    // The limit of 100 ends the walk if a wrong link closes a loop. The comparison then fails on
    // length instead of the test hanging.
    std::vector<double *> r;
    for (; c && r.size() < 100; c = c->next)
        r.push_back(c->P);
    return r;
}

TEST(PointChains, FixedLengthChains)
{
    double P[2], D1[2], D2[2], D3[2];
    ks_cpoint c[4];
    // Stale links from an earlier use must all be overwritten.
    for (ks_cpoint &x : c)
        x = ks_cpoint{&c[3], &c[3], nullptr};

    EXPECT_EQ(ks_set_cp1(&c[0], &c[1], P, D1), &c[0]);
    EXPECT_EQ(walk_next(&c[0]), (std::vector<double *>{P, D1}));
    EXPECT_EQ(c[0].prev, nullptr);
    EXPECT_EQ(c[1].prev, &c[0]);

    EXPECT_EQ(ks_set_cp2(&c[0], &c[1], &c[2], P, D1, D2), &c[0]);
    EXPECT_EQ(walk_next(&c[0]), (std::vector<double *>{P, D1, D2}));
    EXPECT_EQ(c[2].prev->prev, &c[0]);
    EXPECT_EQ(c[0].prev, nullptr);

    EXPECT_EQ(ks_set_cp3(&c[0], &c[1], &c[2], &c[3], P, D1, D2, D3), &c[0]);
    EXPECT_EQ(walk_next(&c[0]), (std::vector<double *>{P, D1, D2, D3}));
    EXPECT_EQ(c[3].prev->prev->prev, &c[0]);

    // Relinking to a shorter order ends the chain again.
    ks_set_cp1(&c[0], &c[1], D3, D2);
    // After the order 3 chain c[1] led on to c[2], so getting exactly two arrays shows that its
    // next was reset, and the new arrays show that P was replaced in both cells.
    EXPECT_EQ(walk_next(&c[0]), (std::vector<double *>{D3, D2}));
}

TEST(PointChains, StridedChains)
{
    double buf[12];
    ks_cpoint c[4];
    // The third argument is the highest order, not a count: n uses n + 1 cells, so 0 still makes a
    // chain of one cell with no links.
    EXPECT_EQ(ks_set_cpn(c, buf, 0, 3), c);
    EXPECT_EQ(c[0].P, buf);
    EXPECT_EQ(c[0].next, nullptr);
    EXPECT_EQ(c[0].prev, nullptr);

    // Cell k takes the array at buf + 3 * k, so order 3 with stride 3 uses all 4 cells and all 12
    // doubles.
    EXPECT_EQ(ks_set_cpn(c, buf, 3, 3), c);
    EXPECT_EQ(walk_next(c), (std::vector<double *>{buf, buf + 3, buf + 6, buf + 9}));
    EXPECT_EQ(c[3].prev, &c[2]);
    EXPECT_EQ(c[0].prev, nullptr);

    EXPECT_EQ(ks_set_cpn(c, buf, -1, 3), nullptr);
    EXPECT_EQ(ks_set_cpn(nullptr, buf, 1, 3), nullptr);

    // Two chains packed one after the other through the cursors.
    ks_cpoint cells[5];
    // Orders 1 and 2 take 2 + 3 = 5 cells and 5 * 3 = 15 doubles, so both cursors must finish
    // exactly at the ends of their arrays.
    double data[15];
    ks_cpoint *rc = cells;
    double *dc = data;
    // Each call moves the cursors past what it used, n + 1 cells and (n + 1) * 3 doubles: here 2
    // and 6, then 3 and 9 for the next chain.
    EXPECT_EQ(ks_set_cpn_inc(&rc, &dc, 1, 3), cells);
    EXPECT_EQ(rc, cells + 2);
    EXPECT_EQ(dc, data + 6);
    EXPECT_EQ(ks_set_cpn_inc(&rc, &dc, 2, 3), cells + 2);
    EXPECT_EQ(rc, cells + 5);
    EXPECT_EQ(dc, data + 15);
    EXPECT_EQ(walk_next(cells), (std::vector<double *>{data, data + 3}));
    EXPECT_EQ(walk_next(cells + 2), (std::vector<double *>{data + 6, data + 9, data + 12}));
    // Chains packed side by side stay separate: the second does not link back into the first,
    // though its cells follow directly.
    EXPECT_EQ(cells[2].prev, nullptr);
    // n < 0 moves nothing.
    EXPECT_EQ(ks_set_cpn_inc(&rc, &dc, -1, 3), nullptr);
    EXPECT_EQ(rc, cells + 5);
}

// Checks every link of a triangle of order n against cell(i, j).
template <typename Cell> void expect_triangle(int n, Cell cell)
{
    // Cell (i, j) is i steps along unext and j along vnext from the corner. Forward links exist
    // while i + j < n and are null on the last diagonal; back links are null where i or j is 0.
    // The conditionals call cell only for indices inside the triangle, so a caller's table may
    // hold -1 elsewhere.
    for (int i = 0; i <= n; ++i)
        for (int j = 0; i + j <= n; ++j) {
            ks_spoint *c = cell(i, j);
            EXPECT_EQ(c->unext, i + j < n ? cell(i + 1, j) : nullptr) << i << "," << j;
            EXPECT_EQ(c->vnext, i + j < n ? cell(i, j + 1) : nullptr) << i << "," << j;
            EXPECT_EQ(c->uprev, i > 0 ? cell(i - 1, j) : nullptr) << i << "," << j;
            EXPECT_EQ(c->vprev, j > 0 ? cell(i, j - 1) : nullptr) << i << "," << j;
        }
}

TEST(DerivativeTriangles, OrderOneAndTwoByHand)
{
    ks_spoint s[6];
    // All links start out pointing at s[5], so one that a call leaves unset is caught by the null
    // checks, not passed by luck.
    for (ks_spoint &x : s)
        x = ks_spoint{&s[5], &s[5], &s[5], &s[5], nullptr};
    double a[6][3];
    EXPECT_EQ(ks_set_sp1(&s[0], &s[1], &s[2], a[0], a[1], a[2]), &s[0]);
    // Rows are u steps and columns v steps. The arguments come u before v, so (1, 0) is s[1] and
    // (0, 1) is s[2]; -1 marks the place outside the triangle.
    const int idx1[2][2] = {{0, 2}, {1, -1}};
    expect_triangle(1, [&](int i, int j) { return &s[idx1[i][j]]; });
    EXPECT_EQ(s[1].P, a[1]);

    EXPECT_EQ(ks_set_sp2(&s[0], &s[1], &s[2], &s[3], &s[4], &s[5], a[0], a[1], a[2], a[3], a[4],
                         a[5]),
              &s[0]);
    // The six arguments run by order, from pure u to pure v within an order: (2, 0) is s[3], (1,
    // 1) is s[4] and (0, 2) is s[5].
    const int idx2[3][3] = {{0, 2, 5}, {1, 4, -1}, {3, -1, -1}};
    expect_triangle(2, [&](int i, int j) { return &s[idx2[i][j]]; });
    // The mixed derivative is one shared cell, so going u then v must end where v then u does.
    EXPECT_EQ(s[0].unext->vnext, &s[4]);
    EXPECT_EQ(s[0].vnext->unext, &s[4]);
    EXPECT_EQ(s[4].P, a[4]);
    EXPECT_EQ(s[5].P, a[5]);
}

// Total-order index of derivative (i, j).
int total(int i, int j)
{
    // The orders below k fill k * (k + 1) / 2 slots, and j counts within order k. For (1, 1), k is
    // 2, which gives 3 + 1 = slot 4; (0, 2) follows at 5.
    const int k = i + j;
    return k * (k + 1) / 2 + j;
}

TEST(DerivativeTriangles, BufferLayoutsInTotalOrder)
{
    ks_spoint *(*init[])(void *) = {ks_init_spts1, ks_init_spts2, ks_init_spts3, ks_init_spts4};
    for (int n = 1; n <= 4; ++n) {
        const int cells = KS_SPTS_CELLS(n);
        EXPECT_EQ(cells, (n + 1) * (n + 2) / 2);
        // The extra double makes up for the division rounding down if the byte size is not a
        // multiple of 8. The fill is -1, not zero, so that a link the initialiser forgets does not
        // pass for null.
        std::vector<double> buf(KS_SPTS_BUF_BYTES(cells) / sizeof(double) + 1, -1);
        ks_spoint *S = init[n - 1](buf.data());
        ASSERT_NE(S, nullptr);
        // The records sit right behind the arrays.
        EXPECT_EQ(static_cast<void *>(S), static_cast<void *>(buf.data() + 3 * cells));
        expect_triangle(n, [&](int i, int j) { return S + total(i, j); });
        for (int i = 0; i <= n; ++i)
            for (int j = 0; i + j <= n; ++j)
                EXPECT_EQ(S[total(i, j)].P, buf.data() + 3 * total(i, j));
        // The last record ends within the buffer's size.
        EXPECT_LE(reinterpret_cast<char *>(S + cells),
                  reinterpret_cast<char *>(buf.data()) + KS_SPTS_BUF_BYTES(cells));
    }
    // Order 2: Suv at slot 4, reached both ways.
    std::vector<double> buf(KS_SPTS_BUF_BYTES(6) / sizeof(double));
    ks_spoint *S = ks_init_spts2(buf.data());
    EXPECT_EQ(S->unext->vnext->P, buf.data() + 3 * 4);
    EXPECT_EQ(S->vnext->unext->P, buf.data() + 3 * 4);
    // A null buffer is answered with null, so callers can test the result alone.
    EXPECT_EQ(ks_init_spts2(nullptr), nullptr);
}

TEST(DerivativeTriangles, OrderFiveSquareLayout)
{
    std::vector<double> buf(KS_SPTS_BUF_BYTES(KS_SPTS5_CELLS) / sizeof(double), -1);
    ks_spoint *S = ks_init_spts5(buf.data());
    ASSERT_NE(S, nullptr);
    EXPECT_EQ(static_cast<void *>(S), static_cast<void *>(buf.data() + 3 * 36));
    // Order 5 uses a 6 x 6 square with (i, j) at 6 * i + j, not the total order of the smaller
    // layouts. The mixed derivative (1, 1) is therefore at slot 7 here and at slot 4 there, and
    // code that indexes slots directly must know which layout it has.
    expect_triangle(5, [&](int i, int j) { return S + 6 * i + j; });
    // d2S/dudv at slot 7.
    EXPECT_EQ(S->unext->vnext->P, buf.data() + 3 * 7);
    EXPECT_EQ(S->vnext->unext->P, buf.data() + 3 * 7);
    // Su5 and Sv5 ends, and the cells beyond the triangle stay unlinked.
    ks_spoint *c = S;
    for (int i = 0; i < 5; ++i)
        c = c->unext;
    EXPECT_EQ(c, S + 30);
    EXPECT_EQ(c->unext, nullptr);
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 6; ++j)
            if (i + j > 5) {
                // The triangle uses 21 of the 36 cells. The other 15 must read null although the
                // buffer was filled with -1, so the initialiser has to clear the whole square, not
                // just the cells it links.
                const ks_spoint &r = S[6 * i + j];
                EXPECT_EQ(r.unext, nullptr);
                EXPECT_EQ(r.vnext, nullptr);
                EXPECT_EQ(r.uprev, nullptr);
                EXPECT_EQ(r.vprev, nullptr);
                EXPECT_EQ(r.P, nullptr);
            }
    EXPECT_EQ(ks_init_spts5(nullptr), nullptr);
}

TEST(SurfaceData, SetSrfdatFillsTheRecord)
{
    ks_spoint s[3];
    double P[3], Su[3], Sv[3], N[3], uv[2];
    double a[3][3];
    // The chain first points at the rows of a, so the checks below prove that ks_set_srfdat moves
    // all three cells over to P, Su and Sv.
    ks_set_sp1(&s[0], &s[1], &s[2], a[0], a[1], a[2]);
    ks_surface srf{};
    int aux = 0;
    ks_srfd d{};
    // The answer is the aux pointer passed in, not the record.
    EXPECT_EQ(ks_set_srfdat(&srf, uv, P, Su, Sv, N, &s[0], &aux, &d), &aux);
    EXPECT_EQ(s[0].P, P);
    EXPECT_EQ(s[1].P, Su);
    EXPECT_EQ(s[2].P, Sv);
    EXPECT_EQ(d.srf, &srf);
    EXPECT_EQ(d.uv, uv);
    EXPECT_EQ(d.P, P);
    EXPECT_EQ(d.Su, Su);
    EXPECT_EQ(d.Sv, Sv);
    EXPECT_EQ(d.N, N);
    EXPECT_EQ(d.spt, &s[0]);
    EXPECT_EQ(d.aux, &aux);
    // The chain, aux and the record may all be null together: the call then has nothing to relink
    // or fill, and answers null.
    EXPECT_EQ(ks_set_srfdat(&srf, uv, P, Su, Sv, N, nullptr, nullptr, nullptr), nullptr);
}

// A 2 x 2 grid of surface nodes over a planar patch, corner (u0, v0).
struct PlanarPatch {
    // The nodes and srf point into this object's own arrays. A copy would still point into the
    // object it was copied from, so patches are built in place and passed on by address of srf.
    double ku[2], kv[2];
    double Pw[4][3];
    ks_snode n[4];
    ks_surface srf{};

    PlanarPatch(double u0, double u1, double v0, double v1, const double P00[3],
                const double P10[3], const double P01[3])
    {
        ku[0] = u0, ku[1] = u1, kv[0] = v0, kv[1] = v1;
        for (int k = 0; k < 3; ++k) {
            Pw[0][k] = P00[k];
            Pw[1][k] = P10[k];
            Pw[2][k] = P01[k];
            // The fourth corner completes a parallelogram, which keeps the patch flat. With
            // corners (1, 2, 3), (3, 2, 3) and (1, 2, 7) it is (3, 2, 7).
            Pw[3][k] = P10[k] + P01[k] - P00[k];
        }
        // n[0] (0, 0), n[1] (1, 0), n[2] (0, 1), n[3] (1, 1)
        for (int i = 0; i < 4; ++i)
            n[i] = ks_snode{nullptr, nullptr, nullptr, nullptr, Pw[i], &ku[i % 2], &kv[i / 2]};
        // Node i lies at u index i % 2 and v index i / 2, so u neighbours differ by 1 in the array
        // and v neighbours by 2. Links that would leave the grid stay null.
        n[0].unext = &n[1], n[1].uprev = &n[0];
        n[2].unext = &n[3], n[3].uprev = &n[2];
        n[0].vnext = &n[2], n[2].vprev = &n[0];
        n[1].vnext = &n[3], n[3].vprev = &n[1];
        srf.id = 20;
        srf.dim = 3;
        srf.mu = srf.mv = 1;
        srf.nu = srf.nv = 1;
        srf.node0 = &n[0];
        srf.noden = &n[3];
    }
};

TEST(SurfaceData, PlanarPatchFromTheFirstCell)
{
    const double P00[3] = {1, 2, 3}, P10[3] = {3, 2, 3}, P01[3] = {1, 2, 7};
    PlanarPatch patch(0.5, 1.5, -1, 1, P00, P10, P01);
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_srfd d{};
    ks_spoint s[3];
    ks_set_sp1(&s[0], &s[1], &s[2], P, Su, Sv);
    ks_set_srfdat(&patch.srf, uv, P, Su, Sv, N, &s[0], nullptr, &d);
    // The record holds pointers to the caller's arrays, so the results appear directly in uv, P,
    // Su, Sv and N.
    EXPECT_EQ(ks_srfd_init_pl(&d), 1);
    EXPECT_EQ(uv[0], 0.5);
    EXPECT_EQ(uv[1], -1);
    EXPECT_EQ(P[0], 1);
    EXPECT_EQ(P[2], 3);
    // Su = (2, 0, 0) / 1, Sv = (0, 0, 4) / 2; N = Su x Sv normalised.
    EXPECT_DOUBLE_EQ(Su[0], 2);
    EXPECT_EQ(Su[1], 0);
    EXPECT_DOUBLE_EQ(Sv[2], 2);
    EXPECT_DOUBLE_EQ(N[0], 0);
    // The cross product of (2, 0, 0) and (0, 0, 2) is (0, -4, 0), which has length 4 and scales to
    // (0, -1, 0). Swapping the factors would turn the sign.
    EXPECT_DOUBLE_EQ(N[1], -1);
    EXPECT_DOUBLE_EQ(N[2], 0);
    // The bilinear patch's own point and partials at its corner.
    for (int k = 0; k < 3; ++k) {
        // The u interval is 1 long, so h is both the fraction of the edge and the step in u. The
        // edge is straight, so the quotient has rounding error only: for k = 0, (1.002 - 1) /
        // 0.001 gives 2.
        const double h = 1e-3;
        const double Ph = P00[k] + (P10[k] - P00[k]) * h; // along u by h / (u1 - u0)
        EXPECT_NEAR((Ph - P[k]) / h, Su[k], 1e-12);
    }
}

TEST(SurfaceData, DegeneratePlanarPatches)
{
    const double P00[3] = {0, 0, 0}, P10[3] = {1, 0, 0}, P01[3] = {0, 1, 0};
    double uv[2], P[3], Su[3], Sv[3], N[3];
    ks_srfd d{};
    {
        // Equal first u knots: 0, with P and uv already set.
        PlanarPatch patch(2, 2, 0, 1, P00, P10, P01);
        // The same record serves every case here, and each call sets it up again for the next
        // patch. No derivative chain is needed, so that argument is null.
        ks_set_srfdat(&patch.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
        EXPECT_EQ(uv[0], 2);
        EXPECT_EQ(P[1], 0);
    }
    {
        // A knot interval just below the knot tolerance fails, at it passes.
        PlanarPatch below(0, KS_tol_knot * 0.5, 0, 1, P00, P10, P01);
        ks_set_srfdat(&below.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
        // The short interval is now in v, where the case before had it in u, so between them both
        // directions are tried. The comparison lets an interval equal to the tolerance through.
        PlanarPatch at(0, 1, 0, KS_tol_knot, P00, P10, P01);
        ks_set_srfdat(&at.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        EXPECT_EQ(ks_srfd_init_pl(&d), 1);
    }
    {
        // Parallel partials: no normal, N zero.
        const double Q10[3] = {1, 1, 0}, Q01[3] = {2, 2, 0};
        // The partials are (1, 1, 0) and (2, 2, 0), whose cross product is zero although both knot
        // intervals are good, so the failure comes from the normal alone.
        PlanarPatch flat(0, 1, 0, 1, P00, Q10, Q01);
        ks_set_srfdat(&flat.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        // Filled with 9 beforehand, so the zeros checked below must have been written by the
        // failing call.
        N[0] = N[1] = N[2] = 9;
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
        EXPECT_EQ(N[0], 0);
        EXPECT_EQ(N[1], 0);
        EXPECT_EQ(N[2], 0);
    }
    {
        // A patch that is not 3-D, a missing neighbour, a missing record.
        PlanarPatch two(0, 1, 0, 1, P00, P10, P01);
        two.srf.dim = 2;
        ks_set_srfdat(&two.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
        PlanarPatch cut(0, 1, 0, 1, P00, P10, P01);
        // Sv is the difference to the next node in v, so without that link it cannot be formed,
        // even though the node itself still exists.
        cut.n[0].vnext = nullptr;
        ks_set_srfdat(&cut.srf, uv, P, Su, Sv, N, nullptr, nullptr, &d);
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
        EXPECT_EQ(ks_srfd_init_pl(nullptr), 0);
        // A record without a surface is refused just as a null record is.
        d.srf = nullptr;
        EXPECT_EQ(ks_srfd_init_pl(&d), 0);
    }
}

} // namespace
