// Sampled boxes, cakes and pole flags of surfaces given by an evaluator.
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "curve_intersect/trees/bounding_cake.h"
#include "ks_test.h"
#include "object/model/derived_data.h"
#include "object/point/box.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_box.h"
#include "surface/procedural/procedural_surface_cake.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface_fixtures.h"

namespace {

const double kPi = 3.14159265358979323846;

// The unit sphere: u turns about z, v runs from pole to pole, so both
// v sides collapse.
void sphere(double u, double v, double *P, double *Su, double *Sv)
{
    // With a = 2 pi u and b = pi v, v = 0 gives (0, 0, -1) and v = 1 gives (0, 0, 1) for any u,
    // while u = 0.25, v = 0.5 gives (0, 1, 0). Su carries the factor sin b, so it vanishes to
    // rounding at both poles.
    const double a = 2 * kPi * u, b = kPi * v;
    P[0] = std::cos(a) * std::sin(b);
    P[1] = std::sin(a) * std::sin(b);
    P[2] = -std::cos(b);
    Su[0] = -2 * kPi * std::sin(a) * std::sin(b);
    Su[1] = 2 * kPi * std::cos(a) * std::sin(b);
    Su[2] = 0;
    Sv[0] = kPi * std::cos(a) * std::cos(b);
    Sv[1] = kPi * std::sin(a) * std::cos(b);
    Sv[2] = kPi * std::sin(b);
}

// A gentle bowl z = 0.1 (x^2 + y^2) over the unit square.
void bowl(double u, double v, double *P, double *Su, double *Sv)
{
    P[0] = u;
    P[1] = v;
    P[2] = 0.1 * (u * u + v * v);
    Su[0] = 1, Su[1] = 0, Su[2] = 0.2 * u;
    Sv[0] = 0, Sv[1] = 1, Sv[2] = 0.2 * v;
}

// eval reads the shape from here, so every live procedural surface follows the latest assignment.
// Set it before anything evaluates the surface; two surfaces of different shape cannot be used
// side by side.
void (*g_shape)(double, double, double *, double *, double *) = sphere;
// The count runs over a whole test and is zeroed only in SetUp, so a test that builds surfaces in
// a loop has to expect a growing total.
int g_frees = 0;

int eval(double u, double v, int nu, int nv, ks_surface *, double **out)
{
    // The shapes supply first derivatives only. Higher orders are refused with 0 before anything
    // is written to out; 1 means the values were delivered.
    if (nu > 1 || nv > 1)
        return 0;
    double P[3], Su[3], Sv[3];
    g_shape(u, v, P, Su, Sv);
    double *src[3] = {P, Su, Sv};
    // Order (0, 0) touches out[0] alone, so a caller may pass an array of one entry, as
    // DataOutlivesEveryCopy does. Any other accepted order, (1, 0) included, reads three entries;
    // null ones among them are skipped.
    const int count = (nu == 0 && nv == 0) ? 1 : 3;
    // Orders (1, 1): P, Su, Sv in kernel order.
    for (int k = 0; k < count; ++k)
        if (out[k])
            for (int i = 0; i < 3; ++i)
                out[k][i] = src[k][i];
    return 1;
}

// Nothing is released here, since the record is built with null data; the counter only shows how
// often the kernel asks for the release.
void count_free(ks_prc_srf **, int, int) { ++g_frees; }

// A bilinear net over [0, 1]^2 carrying the evaluator; null when memory runs
// out.
ks_surface *procedural(int (*box_fn)(ks_surface *, int, ks_mmbox *) = nullptr)
{
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                          {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    if (!s)
        return nullptr;
    ks_prc_srf *rec = ks_prc_srf_bld(s, 0.0, 1, nullptr, nullptr, eval, box_fn, count_free);
    // Attaching hands the record to the surface, and from then on the tests release only the
    // surface. If building or attaching fails, neither owns the other yet, so the record and the
    // surface are given back separately before null is returned.
    if (!rec || !ks_sub_str_add(&s->sub, rec, KS_SUB_PRC_SURFACE, sizeof(ks_prc_srf), 1)) {
        ks_srf_db_prc(&rec, 0, 0);
        ks_db_srf(&s);
        return nullptr;
    }
    return s;
}

// The globals outlive a single test, so each test starts again from the sphere and a zero release
// count, whatever the one before it left behind.
struct ProceduralBox : BalancedMemoryTest {
    void SetUp() override
    {
        g_shape = sphere;
        g_frees = 0;
    }
};

TEST_F(ProceduralBox, SampledBoxHoldsEveryPointOfTheSurface)
{
    for (auto shape : {sphere, bowl}) {
        // The shape has to change before the surface is built and stay until its box has been
        // checked, because the grid below compares points of g_shape with that box.
        g_shape = shape;
        ks_surface *s = procedural();
        ASSERT_NE(s, nullptr);
        ks_mmbox *box = ks_bld_mmbox(3);
        ASSERT_EQ(ks_srf_box_prc(s, 0, box), 0);
        for (int i = 0; i <= 40; ++i)
            for (int j = 0; j <= 40; ++j) {
                double P[3], Su[3], Sv[3];
                g_shape(i / 40.0, j / 40.0, P, Su, Sv);
                ASSERT_EQ(ks_box_Vin(P, box, 3), 1) << i << " " << j;
            }
        // Holding every point is not enough, as a huge box would do so too. For the unit sphere
        // the sides may therefore exceed the radius by less than 0.05.
        if (shape == sphere)
            for (int i = 0; i < 3; ++i) {
                EXPECT_LT(box->max[i], 1.05);
                EXPECT_GT(box->min[i], -1.05);
            }
        ks_db_mmbox(&box, 3);
        ks_db_srf(&s);
    }
}

TEST_F(ProceduralBox, FlatPatchSettlesAtTheFirstGridAndWidensByATenth)
{
    // The net spans (0, 0, 0) to (2, 3, 0), so the exact box is known: 0 to 2, 0 to 3 and flat in
    // z.
    ks_surface *s = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                          {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0});
    double mn[3], mx[3];
    ks_mmbox box{mn, mx};
    const double tol = 0.01;
    EXPECT_EQ(ks_srf_sub_boxf(s, 0, 0, 1, 1, 3, nullptr, nullptr, tol, &box, 0, nullptr,
                              nullptr, nullptr, nullptr),
              0);
    // The margin is 0.01 / 10 = 0.001 on each side, so x runs from -0.001 to 2.001. The flat z
    // range is widened as well and ends at 0.001, not 0.
    EXPECT_NEAR(mn[0], -tol / 10, 1e-15);
    EXPECT_NEAR(mx[0], 2 + tol / 10, 1e-15);
    EXPECT_NEAR(mx[1], 3 + tol / 10, 1e-15);
    EXPECT_NEAR(mx[2], tol / 10, 1e-15);
    ks_db_srf(&s);
}

int g_samples = 0;
// This is a function of one component whose value is u itself, so a test can tell from the
// parameters alone which sample first passes a limit.
int count_sample(ks_surface *, double u, double, void *, double *out)
{
    ++g_samples;
    out[0] = u;
    return 1;
}

TEST_F(ProceduralBox, SideWalksAndLimits)
{
    ks_surface *s = procedural();
    double mn = 0, mx = 0;
    ks_mmbox box{&mn, &mx};
    // Six intervals have seven nodes. Kind 2 visits them all, kinds 0 and 1 one fewer, and kind 3
    // two fewer, which gives 7, 6, 6 and 5 samples.
    const int counts[4] = {6, 6, 7, 5}; // kinds 0 .. 3 with 6 intervals
    for (int kind = 0; kind < 4; ++kind) {
        g_samples = 0;
        EXPECT_EQ(ks_srf_box_ini_e(s, 0, 0, 0, 1, 1, 6, kind, 1, count_sample, nullptr, &box, 0,
                                   nullptr, nullptr, nullptr, nullptr),
                  0);
        EXPECT_EQ(g_samples, counts[kind]) << kind;
    }
    // A sample beyond the upper limit stops the walk at once.
    g_samples = 0;
    const int hi = 1;
    const double lim = 0.3;
    mn = mx = 0;
    // The samples are u = 0, 0.1, 0.2, 0.3 and 0.4. The one at 0.3 does not count as beyond the
    // limit 0.3, so the fifth ends the walk, and the result is 1 where a completed walk gives 0.
    EXPECT_EQ(ks_srf_box_ini_e(s, 0, 0, 0, 1, 1, 10, 2, 1, count_sample, nullptr, &box, 1,
                               nullptr, &hi, nullptr, &lim),
              1);
    EXPECT_EQ(g_samples, 5) << "0, 0.1, ... 0.4";
    // A function the boundary walk bounds settles after the 4-interval grid
    // (1 + 24 + 16 samples); a tolerance never met takes the 8-interval grid
    // too (56 more).
    g_samples = 0;
    ks_srf_sub_boxf(s, 0, 0, 1, 1, 1, count_sample, nullptr, 0.0, &box, 0, nullptr, nullptr,
                    nullptr, nullptr);
    EXPECT_EQ(g_samples, 41);
    g_samples = 0;
    // A negative tolerance cannot be met even by a box that has stopped growing, so the 41 samples
    // of the run above are followed by 56 more, 97 in all.
    ks_srf_sub_boxf(s, 0, 0, 1, 1, 1, count_sample, nullptr, -1.0, &box, 0, nullptr, nullptr,
                    nullptr, nullptr);
    EXPECT_EQ(g_samples, 97);
    ks_db_srf(&s);
}

TEST_F(ProceduralBox, PoleFlagsFromCollapsedSides)
{
    ks_surface *s = procedural();
    ASSERT_NE(s, nullptr);
    // A wrong flag is planted first. Its return to 0 shows that ks_set_pole_prc writes both flags
    // afresh and does not merely add the poles it finds.
    s->poleu = 2;
    ASSERT_EQ(ks_set_pole_prc(s), 0);
    EXPECT_EQ(s->polev, 3) << "both v sides collapse";
    EXPECT_EQ(s->poleu, 0);
    ks_db_srf(&s);
    g_shape = bowl;
    s = procedural();
    ASSERT_EQ(ks_set_pole_prc(s), 0);
    EXPECT_EQ(s->polev, 0);
    EXPECT_EQ(s->poleu, 0);
    ks_surface *plain = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                              {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    // A surface without an attached evaluator is refused with -1, which keeps it apart from a
    // procedural surface that has no poles and gives 0.
    EXPECT_EQ(ks_set_pole_prc(plain), -1);
    ks_db_srf(&plain);
    ks_db_srf(&s);
}

TEST_F(ProceduralBox, RefreshPutsTheNetOnTheSurface)
{
    g_shape = bowl;
    ks_surface *s = procedural();
    // The planted type would be stale once the net takes the bowl's shape, so the refresh has to
    // reset it to 0.
    s->stype = KS_PLANE;
    ASSERT_EQ(ks_srf_prc_bicof(s), 0);
    EXPECT_EQ(s->stype, 0);
    // The net was built with height 0 at this corner. The bowl at (1, 1) has z = 0.1 * (1 + 1) =
    // 0.2, so 0.2 can only come from the evaluator.
    const double *P = srftest::control_point(s, 1, 1);
    EXPECT_NEAR(P[2], 0.2, 1e-15);
    // The refresh rewrites the net but leaves the evaluator attached, so the surface still counts
    // as procedural.
    EXPECT_EQ(ks_q_srf_prc(s), 1);
    ks_db_srf(&s);
}

TEST_F(ProceduralBox, CakeHoldsThePatch)
{
    g_shape = bowl;
    ks_surface *s = procedural();
    ks_cake cake{};
    ASSERT_EQ(ks_cake_Bez(s, &cake), 0);
    // The bowl's normal (-0.2 u, -0.2 v, 1) leans furthest at (1, 1), by about 15.8 degrees, so
    // the patch is nearly flat and its bend has to stay small.
    EXPECT_LT(cake.bend, 0.25);
    for (int i = 0; i <= 20; ++i)
        for (int j = 0; j <= 20; ++j) {
            double P[3], Su[3], Sv[3];
            bowl(i / 20.0, j / 20.0, P, Su, Sv);
            ASSERT_EQ(ks_q_pt_on_cake(&cake, P, 1e-9, nullptr), 1) << i << " " << j;
        }
    ks_db_srf(&s);
    g_shape = sphere;
    s = procedural();
    // The sphere calls the procedural routine directly, while the bowl went through the general
    // entry ks_cake_Bez. The same cake is filled again.
    ASSERT_EQ(ks_cake_prc_Bez(s, &cake), 0);
    EXPECT_EQ(cake.bend, 1.0) << "normals turn by far more than 30 degrees";
    ks_db_srf(&s);
}

TEST_F(ProceduralBox, DataOutlivesEveryCopy)
{
    ks_surface *s = procedural();
    ks_surface *c = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                          {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ASSERT_EQ(ks_srf_copy_prc(s, c, 0), 0);
    // The copy still holds the shared data, so releasing the source must not call count_free; only
    // the release of the last holder brings the count to 1.
    ks_db_srf(&s); // the owner goes first
    EXPECT_EQ(g_frees, 0);
    double P[3];
    double *out[1] = {P};
    auto *rec = static_cast<ks_prc_srf *>(ks_sub_str_get(&c->sub, KS_SUB_PRC_SURFACE));
    ASSERT_NE(rec, nullptr);
    // The copy's own record must still evaluate although the surface it was taken from is gone.
    EXPECT_EQ(rec->ops->eval_fn(0.5, 0.5, 0, 0, c, out), 1);
    ks_db_srf(&c);
    EXPECT_EQ(g_frees, 1);
}

TEST_F(ProceduralBox, RefusedAllocationsLeaveTheTargetAlone)
{
    for (long k = 0; k < 6; ++k) {
        ks_surface *s = procedural();
        ks_surface *c = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1},
                                              {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
        ASSERT_TRUE(s && c);
        // The refusal is armed only after both surfaces exist, so k counts the allocations of the
        // copy alone. It is switched off again before the checks and the release.
        mem.fail_once(k);
        const int r = ks_srf_copy_prc(s, c, 0);
        mem.fail_from(-1);
        // For a large k the copy may finish before the refusal is reached, so success is accepted
        // too. A failed copy has to return -1 and leave the target without a procedural record.
        if (r != 0) {
            EXPECT_EQ(r, -1);
            EXPECT_EQ(ks_q_srf_prc(c), 0);
        }
        ks_db_srf(&c);
        ks_db_srf(&s);
        // Each round builds one new source and so adds one release, whether the copy succeeded or
        // not: after the round k = 2 the total is 3.
        EXPECT_EQ(g_frees, static_cast<int>(k + 1)) << "data released once, by the last holder";
    }
}

} // namespace

namespace {

TEST_F(ProceduralBox, RefreshAndBuildUnderRefusedAllocations)
{
    g_shape = bowl;
    for (long k = 0; k < 8; ++k) {
        mem.fail_once(k);
        ks_surface *s = procedural();
        mem.fail_from(-1);
        if (!s)
            continue; // the build refused: everything it made is freed
        // The corner is at height 0 here and a refresh would lift it to 0.2, so an unchanged value
        // proves that the failed call wrote nothing to the net.
        const double before = srftest::control_point(s, 1, 1)[2];
        mem.fail_once(0);
        const int r = ks_srf_prc_bicof(s);
        mem.fail_from(-1);
        EXPECT_EQ(r, -1) << "the point buffer is refused";
        EXPECT_EQ(srftest::control_point(s, 1, 1)[2], before) << "net untouched";
        ks_db_srf(&s);
    }
}

} // namespace

namespace {

TEST_F(ProceduralBox, WholeSurfaceAndCurrentSpanOfAPlainSurface)
{
    // The rational cylinder of radius 1, four arcs around, height 1: its
    // sampled box is that of the cylinder, not of the control net's corners.
    SurfacePtr cyl = srftest::cylinder();
    ks_surface *s = cyl.get();
    // The cursor picks the span for the second call below. It is moved away from the start so that
    // a first call which disturbed it would be noticed.
    ks_snode *cursor = s->node0->unext->unext;
    s->node = cursor;
    double mn[3], mx[3];
    ks_mmbox box{mn, mx};
    ASSERT_EQ(ks_srf_box_gen(s, 0, &box), 0);
    EXPECT_EQ(s->node, cursor) << "the cursor is kept";
    for (int i = 0; i < 2; ++i) {
        EXPECT_NEAR(mn[i], -1.0, 1e-5);
        EXPECT_NEAR(mx[i], 1.0, 1e-5);
    }
    EXPECT_NEAR(mn[2], 0.0, 1e-5);
    EXPECT_NEAR(mx[2], 1.0, 1e-5);
    // The span at the cursor, u in [0.25, 0.5]: the second quarter arc.
    ASSERT_EQ(ks_srf_box_gen(s, 1, &box), 0);
    // The second quarter arc runs from (0, 1) to (-1, 0), so x lies in [-1, 0] and y in [0, 1],
    // while the height still covers 0 to 1.
    EXPECT_NEAR(mn[0], -1.0, 1e-5);
    EXPECT_NEAR(mx[0], 0.0, 1e-5);
    EXPECT_NEAR(mn[1], 0.0, 1e-5);
    EXPECT_NEAR(mx[1], 1.0, 1e-5);
    EXPECT_EQ(ks_srf_box_gen(nullptr, 0, &box), -1);
}

TEST_F(ProceduralBox, NormalSpreadAgainstADirection)
{
    g_shape = bowl;
    ks_surface *s = procedural();
    const double up[3] = {0, 0, 1};
    double out[2];
    ASSERT_EQ(ks_eval_srf_ang(s, 0, 0, const_cast<double *>(up), out), 1);
    // out[0] is the cosine between the surface normal and the given direction, and out[1] is one
    // minus its square. At (0, 0) the bowl's normal is the z axis itself, so they are 1 and 0.
    EXPECT_NEAR(out[0], 1.0, 1e-15);
    EXPECT_NEAR(out[1], 0.0, 1e-15);
    ASSERT_EQ(ks_eval_srf_ang(s, 1, 0, const_cast<double *>(up), out), 1);
    // At (1, 0) Su = (1, 0, 0.2) and Sv = (0, 1, 0), whose cross product is (-0.2, 0, 1) of length
    // sqrt(1.04). The cosine is about 0.981 and the second value about 0.038.
    const double c = 1 / std::sqrt(1.04); // normal (-0.2, 0, 1) normalised
    EXPECT_NEAR(out[0], c, 1e-12);
    EXPECT_NEAR(out[1], 1 - c * c, 1e-12);
    const double Q[3] = {0, 0, 0};
    ASSERT_EQ(ks_eval_srf_dist(s, 1, 1, const_cast<double *>(Q), out), 1);
    // The bowl's point at (1, 1) is (1, 1, 0.2), and its distance from the origin is sqrt(1 + 1 +
    // 0.04).
    EXPECT_NEAR(out[0], std::sqrt(2.04), 1e-12);
    ks_db_srf(&s);
}

} // namespace
