// Hermite bicubic surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/point/point_grid.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "surface/bicubic_surface.h"
#include "surface_fixtures.h"

namespace {

// f(u, v) = sum a[i][j] u^i v^j, bicubic; the surface is (u, v, f).
const double A[4][4] = {{0.3, -0.2, 0.1, 0.05},
                        {0.7, 0.4, -0.3, 0.02},
                        {-0.5, 0.25, 0.1, -0.04},
                        {0.2, -0.1, 0.03, 0.01}};

double f(double u, double v, int du, int dv)
{
    double s = 0.0;
    for (int i = du; i < 4; ++i)
        for (int j = dv; j < 4; ++j) {
            double c = A[i][j];
            for (int k = 0; k < du; ++k)
                c *= i - k;
            for (int k = 0; k < dv; ++k)
                c *= j - k;
            s += c * std::pow(u, i - du) * std::pow(v, j - dv);
        }
    return s;
}

struct Grids {
    ks_sp_array *g[4];
    Grids(const std::vector<double> &uk, const std::vector<double> &vk)
    {
        const int nu = static_cast<int>(uk.size()), nv = static_cast<int>(vk.size());
        for (auto &x : g)
            x = ks_bld_sp_ary(nu, nv, 3);
        for (int q = 0; q < 4; ++q) {
            const int du = q & 1, dv = q >> 1;
            ks_spoint *row = g[q]->sp1;
            for (int j = 0; j < nv; ++j, row = row->vnext) {
                ks_spoint *c = row;
                for (int i = 0; i < nu; ++i, c = c->unext) {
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

double worst_gap(const ks_surface *s, double u0, double u1, double v0, double v1)
{
    double worst = 0.0;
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
    std::vector<double> uk = {0, 0.5, 1.5, 2}, vk = {-1, 0, 0.75, 1.25, 3};
    Grids g(uk, vk);
    int err = 9;
    SurfacePtr s(ks_srf_hrm_cub(g.P(), g.Pu(), g.Pv(), g.Puv(), uk.data(), vk.data(), 0,
                                         0, 3, &err));
    ASSERT_TRUE(s);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(s->mu, 3);
    EXPECT_EQ(s->mv, 3);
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
    EXPECT_EQ(std::count(ku.begin(), ku.end(), 1.0), 2);
    for (double x : {1.0, 2.0, 3.0})
        EXPECT_EQ(std::count(kv.begin(), kv.end(), x), 2) << x;
}

TEST(HermiteBicubic, OnePatchMatchesCornerData)
{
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
        EXPECT_EQ(s->nu, 2 * k + 1);
        EXPECT_LT(worst_gap(s.get(), 0, 1, 0, 2), 1e-12) << k;
    }
    EXPECT_EQ(ks_srf_hrm_knot(nullptr, 0, 0), nullptr);
    EXPECT_EQ(ks_srf_hrm_knot(patch.get(), -1, 0), nullptr);
}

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
                EXPECT_EQ(srftest::points(s), srftest::points(ref.get())) << variant << " " << k;
                ks_db_srf(&s);
            } else if (variant == 0) {
                EXPECT_NE(err, 0);
            }
            EXPECT_EQ(mem.live(), 0u) << variant << " " << k;
        }
    }
}
