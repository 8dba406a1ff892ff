// Hermite bicubic surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "object/list/point_list_list.h"
#include "object/parametric/parametric.h"
#include "object/point/point_grid.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface_construction/bicubic_surface.h"
#include "surface_fixtures.h"

namespace {

// f(u, v) = sum a[i][j] u^i v^j, bicubic; the surface is (u, v, f).
const double A[4][4] = {{0.3, -0.2, 0.1, 0.05},
                        {0.7, 0.4, -0.3, 0.02},
                        {-0.5, 0.25, 0.1, -0.04},
                        {0.2, -0.1, 0.03, 0.01}};

// Returns the partial derivative of order du in u and dv in v at one point. Terms with i < du or j
// < dv differentiate to zero, so the loops start there and the exponents below never go negative.
double f(double u, double v, int du, int dv)
{
    double s = 0.0;
    for (int i = du; i < 4; ++i)
        for (int j = dv; j < 4; ++j) {
            double c = A[i][j];
            // Multiplies in the factors that differentiation brings down: for i = 3 and du = 2
            // this gives 3 * 2 = 6, leaving u to the power 1. With du = 0 the loop does not run
            // and the coefficient stays as stored.
            for (int k = 0; k < du; ++k)
                c *= i - k;
            for (int k = 0; k < dv; ++k)
                c *= j - k;
            // std::pow(0, 0) is 1, so the constant term survives at u = 0 or v = 0, which several
            // of the knot vectors below contain.
            s += c * std::pow(u, i - du) * std::pow(v, j - dv);
        }
    return s;
}

// Exact Hermite data for the surface (u, v, f) on the nodes uk by vk: one grid each for the point,
// its two first derivatives and the mixed derivative. The four arrays belong to this struct, so it
// must outlive the calls that read them.
struct Grids {
    ks_sp_array *g[4];
    Grids(const std::vector<double> &uk, const std::vector<double> &vk)
    {
        const int nu = static_cast<int>(uk.size()), nv = static_cast<int>(vk.size());
        for (auto &x : g)
            x = ks_bld_sp_ary(nu, nv, 3);
        for (int q = 0; q < 4; ++q) {
            // The two bits of q pick the derivative: q = 0, 1, 2, 3 gives (du, dv) = (0,0), (1,0),
            // (0,1), (1,1). The accessors P, Pu, Pv and Puv rely on this order.
            const int du = q & 1, dv = q >> 1;
            ks_spoint *row = g[q]->sp1;
            // Each row is entered at its first point and walked through unext, while row itself
            // steps through vnext, so the links must match the nu by nv shape requested above.
            for (int j = 0; j < nv; ++j, row = row->vnext) {
                ks_spoint *c = row;
                for (int i = 0; i < nu; ++i, c = c->unext) {
                    // The first two coordinates are u and v themselves, so their derivatives are 1
                    // in their own direction and 0 otherwise. In the mixed grid both are 0 and f
                    // alone contributes.
                    c->P[0] = du == 0 && dv == 0 ? uk[i] : (du == 1 && dv == 0 ? 1.0 : 0.0);
                    c->P[1] = du == 0 && dv == 0 ? vk[j] : (du == 0 && dv == 1 ? 1.0 : 0.0);
                    c->P[2] = f(uk[i], vk[j], du, dv);
                }
            }
        }
    }
    ~Grids()
    {
        for (auto &x : g)
            ks_db_sp_ary(&x);
    }
    // P, Pu, Pv, Puv
    ks_sp_array *P() { return g[0]; }
    ks_sp_array *Pu() { return g[1]; }
    ks_sp_array *Pv() { return g[2]; }
    ks_sp_array *Puv() { return g[3]; }
};

// Returns the largest 3D distance between the surface and (u, v, f) over 16 by 12 samples strictly
// inside the rectangle. Because x and y must equal u and v, a correct shape with a shifted
// parametrization also counts as a gap.
double worst_gap(const ks_surface *s, double u0, double u1, double v0, double v1)
{
    double worst = 0.0;
    // Steps of 1/17 and 1/13 keep the samples off the domain ends and, for the grids used here,
    // off the interior knots, so the spans themselves are tested rather than the interpolated
    // nodes.
    for (int i = 1; i < 17; ++i)
        for (int j = 1; j < 13; ++j) {
            const double u = u0 + (u1 - u0) * i / 17.0, v = v0 + (v1 - v0) * j / 13.0;
            const std::vector<double> P = srftest::eval(s, u, v);
            worst = std::fmax(worst, srftest::dist(P, {u, v, f(u, v, 0, 0)}));
        }
    return worst;
}

} // namespace

TEST(HermiteBicubic, ReproducesABicubicPolynomial)
{
    // Uneven spacing makes neighbouring patches differ in size, so tangents have to be scaled by
    // their own interval for the polynomial to come back exactly.
    std::vector<double> uk = {0, 0.5, 1.5, 2}, vk = {-1, 0, 0.75, 1.25, 3};
    Grids g(uk, vk);
    // Starts at a nonzero value so that the later check for 0 shows that the call wrote it.
    int err = 9;
    // The counts are passed as 0 and 0, yet the result is expected to cover all 4 by 5 nodes, so
    // here the sizes come from the grids.
    SurfacePtr s(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 0,
                                         0, 3, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->mu, 3);
    EXPECT_EQ(s->mv, 3);
    // A single cubic span has nu = 1 and each interior node adds two: 4 nodes give 2 * 2 + 1 = 5,
    // and 5 nodes give 7.
    EXPECT_EQ(s->nu, 2 * (4 - 2) + 1);
    EXPECT_EQ(s->nv, 2 * (5 - 2) + 1);
    EXPECT_LT(worst_gap(s.get(), 0, 2, -1, 3), 1e-12);
}

TEST(HermiteBicubic, ThreeByFiveGridHasDoubleInteriorKnots)
{
    std::vector<double> uk = {0, 1, 2}, vk = {0, 1, 2, 3, 4};
    Grids g(uk, vk);
    int err = 0;
    SurfacePtr s(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 3,
                                         5, 3, &err));
    ASSERT_TRUE(s);
    const std::vector<double> ku = srftest::u_knots(s.get()), kv = srftest::v_knots(s.get());
    // Hermite data fixes value and first derivative at a node but leaves the second derivative
    // free to jump. A cubic has exactly that continuity at a double knot.
    EXPECT_EQ(std::count(ku.begin(), ku.end(), 1.0), 2);
    for (double x : {1.0, 2.0, 3.0})
        EXPECT_EQ(std::count(kv.begin(), kv.end(), x), 2) << x;
}

TEST(HermiteBicubic, OnePatchMatchesCornerData)
{
    // The sides are 1.5 and 0.5 long and start away from 0. On a unit square, a derivative left
    // unscaled by its interval would go unnoticed.
    std::vector<double> uk = {0.5, 2}, vk = {1, 1.5};
    Grids g(uk, vk);
    int err = 0;
    SurfacePtr s(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 2,
                                         2, 3, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->nu, 1);
    EXPECT_EQ(s->nv, 1);
    EXPECT_LT(worst_gap(s.get(), 0.5, 2, 1, 1.5), 1e-12);
    // Corners: clamped, so the corner control points are the data.
    EXPECT_NEAR(srftest::control_point(s.get(), 3, 3)[2], f(2, 1.5, 0, 0), 1e-13);
}

// Unusable grids (missing, empty or of different shape) are expected to give err 1, and unusable
// knots err 2. Each call must also return null.
TEST(HermiteBicubic, FailuresAreReported)
{
    std::vector<double> uk = {0, 1, 2}, vk = {0, 1};
    Grids g(uk, vk);
    int err = 0;
    EXPECT_EQ(ks_srf_hrm_cub(nullptr, g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 3, 2, 3, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    ks_sp_array *empty = ks_bld_sp_ary(0, 0, 3);
    EXPECT_EQ(ks_srf_hrm_cub(g.P(), empty, g.Pv(), g.Puv(), uk.data(), vk.data(), 3, 2, 3, &err),
              nullptr);
    EXPECT_EQ(err, 1);
    ks_db_sp_ary(&empty);
    // Shapes that differ.
    std::vector<double> uk2 = {0, 1}, vk2 = {0, 1};
    // This grid is 2 by 2 against 3 by 2, so it disagrees in the u direction alone.
    Grids small(uk2, vk2);
    EXPECT_EQ(ks_srf_hrm_cub(g.P(), small.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 3, 2, 3,
                             &err),
              nullptr);
    EXPECT_EQ(err, 1);
    // Knots that do not increase.
    std::vector<double> bad = {0, 1, 1};
    EXPECT_EQ(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), bad.data(), vk.data(), 3, 2, 3, &err),
              nullptr);
    EXPECT_EQ(err, 2);
}

// Sampling a bicubic patch at extra knots and rebuilding it from Hermite data must give the same
// polynomial, so the gap stays at rounding level however many knots are inserted.
TEST(HermiteBicubic, KnotSamplingReproducesAPatch)
{
    std::vector<double> uk = {0, 1}, vk = {0, 2};
    Grids g(uk, vk);
    int err = 0;
    SurfacePtr patch(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(),
                                             2, 2, 3, &err));
    ASSERT_TRUE(patch);
    for (int k : {0, 1, 2}) {
        SurfacePtr s(ks_srf_hrm_knot(patch.get(), k, k));
        ASSERT_TRUE(s) << k;
        // k interior knots make k + 2 nodes, so k = 2 gives 2 * (4 - 2) + 1 = 5, and k = 0 gives
        // back a single patch.
        EXPECT_EQ(s->nu, 2 * k + 1);
        EXPECT_LT(worst_gap(s.get(), 0, 1, 0, 2), 1e-12) << k;
    }
    EXPECT_EQ(ks_srf_hrm_knot(nullptr, 0, 0), nullptr);
    EXPECT_EQ(ks_srf_hrm_knot(patch.get(), -1, 0), nullptr);
}

// Refuses the allocations one at a time, for k = 0, 1, 2 and so on. A run without a refusal means
// k has passed the last allocation, which ends the loop for that variant.
TEST(HermiteBicubic, RefusedAllocationsLeaveNothing)
{
    std::vector<double> uk = {0, 0.5, 1.5}, vk = {0, 1, 2};
    Grids g(uk, vk);
    int err = 0;
    SurfacePtr patch(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(),
                                             3, 3, 3, &err));
    ASSERT_TRUE(patch);
    for (int variant = 0; variant < 2; ++variant) {
        for (long k = 0;; ++k) {
            // A fresh counter per round restarts the allocation numbering. The grids and the patch
            // were built earlier, so they do not show up in live().
            KsCountingMemory mem;
            mem.fail_once(k);
            ks_surface *s = variant == 0 ? ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(),
                                                          uk.data(), vk.data(), 3, 3, 3, &err)
                                         : ks_srf_hrm_knot(patch.get(), 1, 0);
            if (mem.refusals() == 0) {
                ASSERT_NE(s, nullptr);
                ks_db_srf(&s);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            if (s) {
                // Only the derived pole and form flags may have been given up
                // on: the net itself must be the full one.
                SurfacePtr ref(variant == 0 ? ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(),
                                                             uk.data(), vk.data(), 3, 3, 3, &err)
                                            : ks_srf_hrm_knot(patch.get(), 1, 0));
                // The single refusal has already been spent, so the reference is built
                // undisturbed. It is released at the end of this block, before live() is checked.
                EXPECT_EQ(srftest::points(s), srftest::points(ref.get())) << variant << " " << k;
                ks_db_srf(&s);
            } else if (variant == 0) {
                // Checked for the first variant alone, since ks_srf_hrm_knot takes no err
                // argument.
                EXPECT_NE(err, 0);
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
        }
    }
}

namespace {

// Collapses repeated knots to one value each: {0, 0, 0, 1, 1, 2, 2, 2} becomes {0, 1, 2}. The
// input must be in ascending order, because each value is compared with the last one kept.
std::vector<double> distinct(std::vector<double> k)
{
    std::vector<double> out;
    for (double x : k)
        if (out.empty() || x > out.back())
            out.push_back(x);
    return out;
}

// The length of B sets how many coordinates are read, so A must hold at least that many.
double gap(const double *A, const std::vector<double> &B)
{
    double s = 0;
    for (size_t e = 0; e < B.size(); ++e)
        s += (A[e] - B[e]) * (A[e] - B[e]);
    return std::sqrt(s);
}

// Closest distance from P to the iso-curve S(., v): dense samples, then a
// local ternary search.
double iso_distance(ks_surface *s, double v, const std::vector<double> &P)
{
    auto u = distinct(srftest::u_knots(s));
    const double a = u.front(), b = u.back();
    double Q[3];
    auto d = [&](double x) {
        ks_eval2_0(x, v, reinterpret_cast<ks_ob *>(s), Q);
        return gap(Q, P);
    };
    // The dense pass finds the right valley, since a ternary search on the whole curve could
    // settle in a wrong one.
    const int N = 2000;
    int best = 0;
    double bd = d(a);
    for (int i = 1; i <= N; ++i) {
        const double x = d(a + (b - a) * i / N);
        if (x < bd) {
            bd = x;
            best = i;
        }
    }
    // Brackets the best sample by one step on each side, clamped to the domain: best = 0 searches
    // from a to the first sample.
    double lo = a + (b - a) * std::max(best - 1, 0) / N, hi = a + (b - a) * std::min(best + 1, N) / N;
    // Each pass keeps two thirds of the bracket, so 100 passes shrink it by about 2.5e-18, past
    // double precision. This presumes a single minimum inside the bracket.
    for (int it = 0; it < 100; ++it) {
        const double m1 = lo + (hi - lo) / 3, m2 = hi - (hi - lo) / 3;
        if (d(m1) < d(m2))
            hi = m2;
        else
            lo = m1;
    }
    // Keeping the sampled minimum covers a closest point exactly at a domain end, which the
    // shrinking bracket approaches without its midpoint having to reach it.
    return std::min(bd, d(0.5 * (lo + hi)));
}

// Columns are unevenly spaced in x: i = 0, 1, 2 gives 0, 0.55, 1.2. The sine in y bends the rows
// slightly, so they are not straight lines in plan.
std::vector<double> grid_point(int i, int j)
{
    const double x = 0.5 * i + 0.05 * i * i;
    return {x, 0.8 * j + 0.1 * std::sin(x), std::sin(1.1 * x) * std::cos(0.7 * j)};
}

// The caller owns the returned grid and frees it with ks_db_sp_ary.
ks_sp_array *point_grid(int nu, int nv)
{
    ks_sp_array *g = ks_bld_sp_ary(nu, nv, 3);
    ks_spoint *row = g->sp1;
    for (int j = 0; j < nv; ++j, row = row->vnext) {
        ks_spoint *c = row;
        for (int i = 0; i < nu; ++i, c = c->unext) {
            auto P = grid_point(i, j);
            std::copy(P.begin(), P.end(), c->P);
        }
    }
    return g;
}

// Rows of different lengths along the same kind of surface.
ks_cpl_list *point_rows(const std::vector<int> &counts)
{
    ks_cp_list *first = nullptr, *last = nullptr;
    for (size_t j = 0; j < counts.size(); ++j) {
        ks_cp_list *l = ks_bld_cpl(nullptr, nullptr, counts[j], 3);
        ks_cpoint *c = l->cp1;
        for (int i = 0; i < counts[j]; ++i, c = c->next) {
            auto P = grid_point(0, static_cast<int>(j));
            // Spreads each row over x from 0 to 6 whatever its count, so 6 points step by 1.2 and
            // 14 points by 6/13. Rows therefore share their extent but not their point positions.
            const double x = 6.0 * i / (counts[j] - 1);
            P[0] = x;
            P[2] = std::sin(1.1 * x) * std::cos(0.7 * static_cast<double>(j));
            std::copy(P.begin(), P.end(), c->P);
        }
        // Links the rows both ways in input order; that order is the cross direction, so row j
        // lies at y = 0.8 * j.
        if (last) {
            last->next = l;
            l->prev = last;
        } else {
            first = l;
        }
        last = l;
    }
    return ks_bld_cpl_l(static_cast<int>(counts.size()), first, last);
}

// Walks the links without bounds checks, so j and i must lie inside the counts given to
// point_rows.
std::vector<double> row_point(ks_cpl_list *rows, int j, int i)
{
    ks_cp_list *l = rows->cpl1;
    for (int k = 0; k < j; ++k)
        l = l->next;
    ks_cpoint *c = l->cp1;
    for (int k = 0; k < i; ++k)
        c = c->next;
    return {c->P[0], c->P[1], c->P[2]};
}

} // namespace

TEST(BicubicSurface, GridInterpolationPassesThroughEveryPoint)
{
    ks_sp_array *g = point_grid(7, 5);
    for (int with_tangents = 0; with_tangents < 2; ++with_tangents) {
        // One zero vector per grid column. The cells below point into this storage, so it must
        // stay unchanged until the surface has been built.
        std::vector<std::vector<double>> none(7, std::vector<double>{0, 0, 0});
        std::vector<ks_cpoint> cells(7);
        for (size_t i = 0; i < 7; ++i) {
            cells[i].P = none[i].data();
            cells[i].next = i + 1 < 7 ? &cells[i + 1] : nullptr;
            cells[i].prev = i > 0 ? &cells[i - 1] : nullptr;
        }
        // The first pass supplies no end tangents and the second supplies the zero vectors at both
        // ends. Interpolation has to hold either way.
        ks_cpoint *D = with_tangents ? cells.data() : nullptr;
        int err = -1;
        SurfacePtr s(ks_srf_bcub_intp(g, 0.0, nullptr, nullptr, 1, 1, 0.0, D, D, 1, 1, &err));
        ASSERT_TRUE(s);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(s->mu, 3);
        EXPECT_EQ(s->mv, 3);
        auto u = distinct(srftest::u_knots(s.get()));
        auto v = distinct(srftest::v_knots(s.get()));
        // One distinct knot per column and per row lets the loops below pair u[i] and v[j] with
        // grid point (i, j). With other counts that pairing would be meaningless, hence the
        // assertion.
        ASSERT_EQ(u.size(), 7u);
        ASSERT_EQ(v.size(), 5u);
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 7; ++i) {
                double Q[3];
                ASSERT_GE(ks_eval2_0(u[i], v[j], reinterpret_cast<ks_ob *>(s.get()), Q), 0);
                EXPECT_LT(gap(Q, grid_point(i, j)), 1e-12) << i << " " << j;
                // The 5 by 3 interior nodes are read again through srftest::eval, so the result
                // does not rest on ks_eval2_0 alone.
                if (i > 0 && i < 6 && j > 0 && j < 4) {
                    EXPECT_LT(srftest::dist(srftest::eval(s.get(), u[i], v[j]), grid_point(i, j)),
                              1e-12);
                }
            }
    }
    ks_db_sp_ary(&g);
}

TEST(BicubicSurface, GridFitStaysWithinToleranceAndKeepsThePoints)
{
    ks_sp_array *g = point_grid(6, 4);
    int err = -1;
    SurfacePtr s(ks_srf_bcub_intp(g, 1e-4, nullptr, nullptr, 1, 1, 0.0, nullptr, nullptr, 1, 1,
                                  &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(err, 0);
    // With a positive tolerance the columns need not fall on u knots, so just the rows are located
    // by knot and each point is searched for along its row's iso-curve.
    auto v = distinct(srftest::v_knots(s.get()));
    ASSERT_EQ(v.size(), 4u);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            EXPECT_LT(iso_distance(s.get(), v[j], grid_point(i, j)), 1e-9);
    ks_db_sp_ary(&g);
}

TEST(BicubicSurface, RowFitContainsEveryRowWithinTolerance)
{
    for (double tol : {1e-3, 0.0}) {
        ks_cpl_list *rows = point_rows({6, 9, 14, 7});
        int err = -1;
        SurfacePtr s(ks_srf_bcub_fit_pts(rows, tol, nullptr, nullptr, 1, 1, 0.0, 1, 1, &err));
        ASSERT_TRUE(s);
        EXPECT_EQ(err, 0);
        // A zero tolerance fits to ten times the distance tolerance.
        const double allowed = (tol > 0 ? tol : 10 * KS_tol_dist) * 1.001;
        auto v = distinct(srftest::v_knots(s.get()));
        ASSERT_EQ(v.size(), 4u);
        // Must repeat the counts passed to point_rows, because row_point follows the links
        // blindly.
        const int counts[4] = {6, 9, 14, 7};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < counts[j]; ++i)
                EXPECT_LE(iso_distance(s.get(), v[j], row_point(rows, j, i)), allowed)
                    << tol << " " << j << " " << i;
        ks_db_cpl_l(&rows);
    }
}

TEST(BicubicSurface, RowFitAndGridInterpolationFailures)
{
    // Placed before the fixtures, so their allocations are counted too. Each list and grid built
    // here has to be freed before the final check for live() == 0.
    KsCountingMemory mem;
    int err = -1;
    EXPECT_EQ(ks_srf_bcub_fit_pts(nullptr, 1e-3, nullptr, nullptr, 1, 1, 0.0, 1, 1, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_srf_bcub_intp(nullptr, 0.0, nullptr, nullptr, 1, 1, 0.0, nullptr, nullptr, 1, 1,
                               &err),
              nullptr);
    EXPECT_EQ(err, 1);
    {
        ks_cpl_list *rows = point_rows({6, 7, 5});
        // A NaN compares false with everything, so a plain test for a negative tolerance would let
        // it through; the expected answer is err 1.
        EXPECT_EQ(ks_srf_bcub_fit_pts(rows, NAN, nullptr, nullptr, 1, 1, 0.0, 1, 1, &err),
                  nullptr);
        EXPECT_EQ(err, 1);
        ks_db_cpl_l(&rows);
    }
    {
        ks_cpl_list *rows = point_rows({6, 1, 5});
        EXPECT_EQ(ks_srf_bcub_fit_pts(rows, 1e-3, nullptr, nullptr, 1, 1, 0.0, 1, 1, &err),
                  nullptr);
        EXPECT_EQ(err, 1);
        ks_db_cpl_l(&rows);
    }
    {
        // A closed cross direction of fewer than four rows is refused by
        // the skinning: err 2.
        ks_sp_array *g = point_grid(5, 3);
        EXPECT_EQ(ks_srf_bcub_intp(g, 0.0, nullptr, nullptr, 1, 1, 0.0, nullptr, nullptr, 2, 2,
                                   &err),
                  nullptr);
        EXPECT_EQ(err, 2);
        ks_cpl_list *rows = point_rows({6, 7, 5});
        EXPECT_EQ(ks_srf_bcub_fit_pts(rows, 1e-3, nullptr, nullptr, 1, 1, 0.0, 2, 2, &err),
                  nullptr);
        EXPECT_EQ(err, 2);
        ks_db_cpl_l(&rows);
        ks_db_sp_ary(&g);
    }
    EXPECT_EQ(mem.live(), 0u);
}

TEST(BicubicSurface, RowFitAndGridInterpolationRefusedAllocations)
{
    // Both inputs are built before the counter exists and freed after the last one is gone, so
    // live() covers just what the construction itself allocates.
    ks_sp_array *g = point_grid(5, 4);
    ks_cpl_list *rows = point_rows({5, 8, 6});
    for (int variant = 0; variant < 2; ++variant) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            // Starts at -1 so that the 0 expected after an undisturbed run must have been written
            // by the call.
            int err = -1;
            ks_surface *s = variant == 0
                                ? ks_srf_bcub_intp(g, 1e-3, nullptr, nullptr, 1, 1, 0.0, nullptr,
                                                   nullptr, 1, 1, &err)
                                : ks_srf_bcub_fit_pts(rows, 1e-3, nullptr, nullptr, 1, 1, 0.0, 1,
                                                      1, &err);
            if (mem.refusals() == 0) {
                ASSERT_NE(s, nullptr);
                EXPECT_EQ(err, 0);
                ks_db_srf(&s);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            // A surface may still come back after a refusal. It is freed without comparing its
            // shape, so that the count below shows only what the call left behind.
            if (s) {
                ks_db_srf(&s);
            } else {
                EXPECT_NE(err, 0) << variant << " " << k;
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
        }
    }
    ks_db_cpl_l(&rows);
    ks_db_sp_ary(&g);
}
