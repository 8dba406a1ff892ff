// Weight forms of a surface's control points and the box of its net.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/point/box.h"
#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "object/surface/surface_record.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_box.h"
#include "surface/control_net/surface_box.h"
#include "surface/control_net/surface_weights.h"
#include "surface_fixtures.h"

namespace {

// A biquadratic patch with weights 1, 2 and 0.5; rat 1 stores coordinates
// and weight, -1 weighted coordinates.
ks_surface *patch(int rat)
{
    // Points go in row by row with i, the u index, running fastest. For i = 1, j = 2 the point is
    // (1, 2, 0.4) with weight 2: rat 1 stores 1, 2, 0.4, 2 and rat -1 stores 2, 4, 0.8, 2.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i) {
            // The test on i comes first, so the centre point gets 2.0; only the two outer points
            // of the middle row get 0.5.
            const double w = rat ? (i == 1 ? 2.0 : (j == 1 ? 0.5 : 1.0)) : 1.0;
            const double P[3] = {double(i), double(j), 0.2 * i * j};
            for (double x : P)
                pts.push_back(rat == -1 ? x * w : x);
            // A polynomial net keeps three numbers per point, a rational one four.
            if (rat)
                pts.push_back(w);
        }
    return srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts, rat, rat);
}

struct SurfaceWeights : BalancedMemoryTest {};

TEST_F(SurfaceWeights, HomogeneousAndBackKeepTheSurface)
{
    ks_surface *s = patch(1);
    ks_surface *h = patch(-1);
    s->box = ks_bld_mmbox(3);
    // A valid x range is set first, so that min above max further down can only come from the
    // conversion.
    s->box->min[0] = 0;
    s->box->max[0] = 1;
    ks_srf_to_hom(s);
    EXPECT_EQ(s->ratu, -1);
    EXPECT_EQ(s->ratv, -1);
    EXPECT_EQ(srftest::points(s), srftest::points(h));
    EXPECT_GT(s->box->min[0], s->box->max[0]) << "the box is marked stale";
    ks_srf_to_real(s);
    EXPECT_EQ(s->ratu, 1);
    ks_surface *e = patch(1);
    // Compared with a tolerance of a few units in the last place, since multiplying by a weight
    // and dividing again may round.
    const std::vector<double> a = srftest::points(s), b = srftest::points(e);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k)
        EXPECT_DOUBLE_EQ(a[k], b[k]) << k;
    // Nothing to do in the other form.
    ks_srf_to_real(e);
    EXPECT_EQ(e->ratu, 1);
    const std::vector<double> weighted = srftest::points(h);
    // A second multiplication would show: the middle column already holds x = 2 and would become
    // 4.
    ks_srf_to_hom(h);
    EXPECT_EQ(h->ratu, -1);
    EXPECT_EQ(srftest::points(h), weighted);
    ks_db_srf(&s);
    ks_db_srf(&h);
    ks_db_srf(&e);
}

TEST_F(SurfaceWeights, ZeroWeightsAreLeftAlone)
{
    ks_surface *s = patch(-1);
    s->node0->Pw[3] = 0.0;
    // This x starts as 0, so a nonzero value is needed to tell an untouched point from a rewritten
    // one; dividing 5 by the zero weight would give infinity.
    s->node0->Pw[0] = 5.0;
    ks_srf_to_real(s);
    EXPECT_EQ(s->node0->Pw[0], 5.0);
    EXPECT_EQ(s->node0->Pw[3], 0.0);
    ks_db_srf(&s);
}

TEST_F(SurfaceWeights, PolynomialMadeRational)
{
    ks_surface *s = patch(0);
    const std::vector<double> before = srftest::points(s);
    ks_srf_to_rat(s);
    EXPECT_EQ(s->ratu, 1);
    EXPECT_EQ(s->ratv, 1);
    const std::vector<double> after = srftest::points(s);
    // Nine points grow from 27 numbers to 36.
    ASSERT_EQ(after.size(), before.size() / 3 * 4);
    for (size_t k = 0; k < before.size() / 3; ++k) {
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(after[4 * k + i], before[3 * k + i]);
        EXPECT_EQ(after[4 * k + 3], 1.0);
    }
    ks_srf_to_rat(s); // already rational: nothing
    EXPECT_EQ(srftest::points(s), after);
    ks_db_srf(&s);
}

TEST_F(SurfaceWeights, RunningOutOfMemoryLeavesThePolynomialSurface)
{
    ks_surface *s = patch(0);
    const std::vector<double> before = srftest::points(s);
    mem.refuse_allocations(true);
    ks_srf_to_rat(s);
    mem.refuse_allocations(false);
    EXPECT_EQ(s->ratu, 0);
    // A conversion given up halfway would show as a changed flag or as altered coordinates.
    EXPECT_EQ(srftest::points(s), before);
    ks_db_srf(&s);
}

TEST_F(SurfaceWeights, BoxOfTheNetInEuclideanCoordinates)
{
    // There is no result to check for a null surface; the call only has to return.
    ks_set_box_srf(nullptr);
    for (int rat : {0, 1, -1}) {
        ks_surface *s = patch(rat);
        ks_set_box_srf(s);
        ASSERT_NE(s->box, nullptr);
        EXPECT_EQ(s->box->min[0], 0.0);
        EXPECT_EQ(s->box->max[0], 2.0);
        // This tells Euclidean from stored coordinates: with rat -1 the point i = 1, j = 2 stores
        // y = 4, and only division by its weight 2 brings the maximum back to 2.
        EXPECT_EQ(s->box->max[1], 2.0);
        EXPECT_DOUBLE_EQ(s->box->max[2], 0.8);
        ks_mmbox *kept = s->box;
        ks_set_box_srf(s);
        EXPECT_EQ(s->box, kept) << "a second call reuses the box";
        // Every surface point lies inside.
        for (double u : {0.1, 0.5, 0.9})
            for (double v : {0.2, 0.7}) {
                // Positive weights make each surface point a convex mean of the control points, so
                // the net's box must contain it.
                const std::vector<double> P = srftest::eval(s, u, v);
                EXPECT_EQ(ks_box_Vin(P.data(), s->box, 3), 1) << rat;
            }
        ks_db_srf(&s);
    }
}

// Counts from program start, as nothing resets it; another test calling fixed_box earlier would
// shift the expected 1.
int g_box_calls = 0;
// The box depends on mode alone, [-1, 1] for 0 and [-2, 2] for 1, so its values reveal both that
// this function ran and which mode it was given.
int fixed_box(ks_surface *, int mode, ks_mmbox *box)
{
    ++g_box_calls;
    for (int i = 0; i < 3; ++i) {
        box->min[i] = -mode - 1.0;
        box->max[i] = mode + 1.0;
    }
    return 0;
}

TEST_F(SurfaceWeights, ProceduralSurfacesUseTheirBoxFunction)
{
    ks_surface *s = patch(0);
    // The test frees neither this block nor rec itself; ks_db_srf on the surface is its only
    // release call.
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    *ops = ks_prc_srf_ops{};
    auto *rec = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    *rec = ks_prc_srf{};
    rec->srf = s;
    rec->ops = ops;
    rec->owner = nullptr; // owns no data
    ASSERT_EQ(ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, 0, 3), 1);

    // Without a box function the box is sampled over the surface.
    ks_set_box_srf(s);
    ASSERT_NE(s->box, nullptr);
    // The sampled extents are not pinned down: the x range must be ordered and the start corner
    // must lie inside.
    EXPECT_LE(s->box->min[0], s->box->max[0]);
    EXPECT_EQ(ks_box_Vin(s->node0->Pw, s->box, 3), 1);
    // The attached record points to ops, so the function takes effect at the next call, even
    // though the surface already has a box.
    ops->box_fn = fixed_box;
    ks_set_box_srf(s);
    EXPECT_EQ(g_box_calls, 1);
    EXPECT_EQ(s->box->min[0], -1.0);
    EXPECT_EQ(s->box->max[2], 1.0);
    EXPECT_EQ(ks_srf_box_prc(s, 1, s->box), 0);
    EXPECT_EQ(s->box->max[2], 2.0);
    EXPECT_EQ(ks_srf_box_prc(nullptr, 0, s->box), 1);
    ks_db_srf(&s);
}

} // namespace
