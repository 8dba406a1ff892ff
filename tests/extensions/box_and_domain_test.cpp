// Cached boxes: which count as present, and the exchange of their u and v
// coordinates; parameter pairs kept inside a surface's open directions.
#include <gtest/gtest.h>

#include <cmath>

#include "ks_test.h"
#include "object/point/box.h"
#include "object/point/box_validity.h"
#include "object/surface/open_domain_clamp.h"
#include "surface_fixtures.h"

namespace {

TEST(BoxValidity, PresentBoxesAreValidAndSwapped)
{
    struct Case {
        double min[3], max[3];
        int valid;
    } cases[] = {
        {{0, 2, 5}, {1, 3, 6}, 1},    // ordinary box
        {{4, 2, 0}, {4, 7, 0}, 1},    // flat in u: still a box
        {{1, 1, 1}, {-1, -1, -1}, 0}, // the kernel's empty box
        {{2, 0, 0}, {1, 5, 5}, 0},    // max below min in u
        {{0, 5, 0}, {1, 4, 0}, 1},    // only u is looked at
        {{NAN, 0, 0}, {1, 1, 1}, 0},
    };
    for (const Case &c : cases) {
        double lo[3] = {c.min[0], c.min[1], c.min[2]}, hi[3] = {c.max[0], c.max[1], c.max[2]};
        ks_mmbox box{lo, hi};
        EXPECT_EQ(ks_q_box_valid(&box), c.valid) << c.min[0] << " " << c.max[0];
        ks_box_swap_uv(&box);
        if (c.valid) {
            EXPECT_EQ(lo[0], c.min[1]);
            EXPECT_EQ(lo[1], c.min[0]);
            EXPECT_EQ(hi[0], c.max[1]);
            EXPECT_EQ(hi[1], c.max[0]);
        } else {
            // Not a box: nothing moves, so it stays recognisably stale.
            EXPECT_TRUE(lo[0] == c.min[0] || std::isnan(lo[0]));
            EXPECT_EQ(lo[1], c.min[1]);
            EXPECT_EQ(hi[0], c.max[0]);
            EXPECT_EQ(hi[1], c.max[1]);
        }
        EXPECT_EQ(lo[2], c.min[2]);
        EXPECT_EQ(hi[2], c.max[2]);
    }
}

TEST(BoxValidity, MissingBoxOrArraysAreNotValid)
{
    double lo[2] = {0, 0}, hi[2] = {1, 1};
    ks_mmbox no_min{nullptr, hi}, no_max{lo, nullptr};
    EXPECT_EQ(ks_q_box_valid(nullptr), 0);
    EXPECT_EQ(ks_q_box_valid(&no_min), 0);
    EXPECT_EQ(ks_q_box_valid(&no_max), 0);
    ks_box_swap_uv(nullptr);
    ks_box_swap_uv(&no_min);
    EXPECT_EQ(hi[0], 1.0);
    // A freshly built box is empty until computed.
    ks_mmbox *fresh = ks_bld_mmbox(2);
    ASSERT_NE(fresh, nullptr);
    EXPECT_EQ(ks_q_box_valid(fresh), 0);
    ks_box_swap_uv(fresh);
    EXPECT_EQ(fresh->min[0], 1.0);
    EXPECT_EQ(fresh->max[0], -1.0);
    ks_db_mmbox(&fresh, 2);
}

TEST(OpenDomainClamp, OnlyOpenDirectionsAreClamped)
{
    // The unit square with each combination of forms.
    struct Case {
        int formu, formv;
        double u, v, cu, cv;
    } cases[] = {
        {0, 0, 2.0, 0.5, 1.0, 0.5},   // u beyond umax
        {1, 0, 2.0, 0.5, 2.0, 0.5},   // closed in u: stays
        {2, 0, -0.5, 1.5, -0.5, 1.0}, // periodic in u, open in v
        {0, 1, -0.5, 1.5, 0.0, 1.5},
        {1, 2, 3.0, -3.0, 3.0, -3.0}, // both closed: nothing
        {0, 0, 0.25, 0.75, 0.25, 0.75}, // inside: unchanged
        {0, 0, -1e300, 1e300, 0.0, 1.0},
    };
    for (const Case &c : cases) {
        SurfacePtr s = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        s->formu = c.formu;
        s->formv = c.formv;
        double u = c.u, v = c.v;
        ks_srf_clamp_uv_open(&v, s.get(), &u);
        EXPECT_EQ(u, c.cu) << c.formu << c.formv << " " << c.u;
        EXPECT_EQ(v, c.cv) << c.formu << c.formv << " " << c.v;
    }
}

TEST(OpenDomainClamp, ClampsIntoTheDomainNotTheUnitSquare)
{
    SurfacePtr s = srftest::unit_grid(3, 2); // [0, 3] x [0, 2]
    double u = 2.5, v = -0.25;
    ks_srf_clamp_uv_open(&v, s.get(), &u);
    EXPECT_EQ(u, 2.5);
    EXPECT_EQ(v, 0.0);
    u = 7.0;
    v = 9.0;
    ks_srf_clamp_uv_open(&v, s.get(), &u);
    EXPECT_EQ(u, 3.0);
    EXPECT_EQ(v, 2.0);
    // Null surface or parameter: nothing written, nothing read.
    u = 7.0;
    ks_srf_clamp_uv_open(&v, nullptr, &u);
    EXPECT_EQ(u, 7.0);
    ks_srf_clamp_uv_open(nullptr, s.get(), &u);
    EXPECT_EQ(u, 3.0);
    v = -4.0;
    ks_srf_clamp_uv_open(&v, s.get(), nullptr);
    EXPECT_EQ(v, 0.0);
}

} // namespace
