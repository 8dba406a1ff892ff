// Derived Bezier patches: control-value algebra checked against the
// functions they stand for, summed directly from the Bernstein basis and
// differentiated by central differences.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "error_hooks.h"
#include "ks_test.h"
#include "object/model/temp_pools.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "refused_allocations.h"
#include "surface_fixtures.h"
#include "surface_intersect/zero_sets/derived_patches.h"
#include "surface_intersect/zero_sets/zero_grid_internal.h"
#include "zero_set_fixtures.h"

namespace {

using zerotest::Cp;

// The homogeneous bilinear patch of the plane z = 0 with unit weights.
SurfacePtr flat_bilinear()
{
    // Points are listed with u running fastest, (0,0), (1,0), (0,1), (1,1), and the weight last.
    return zerotest::patch(1, 1, {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 1, 0, 1}, {1, 1, 0, 1}}, true);
}

std::vector<double> values(const ks_surface *p)
{
    std::vector<double> out;
    // Collects the first coordinate of each control point, u fastest, which is the whole net for a
    // patch of dimension 1.
    for (int j = 0; j <= p->mv; ++j)
        for (int i = 0; i <= p->mu; ++i)
            out.push_back(srftest::control_point(p, i, j)[0]);
    return out;
}

// A bulged patch of degrees (mu, mv) with varied control points (and
// weights when hom is set).
SurfacePtr wavy(int mu, int mv, bool hom, unsigned seed = 5)
{
    // The fixed seed gives the same net on each run. Weights are drawn only when hom is set, so a
    // plain and a rational patch of equal degrees differ in their points too.
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> d(-0.3, 0.3), w(0.6, 1.8);
    std::vector<Cp> net;
    for (int j = 0; j <= mv; ++j)
        for (int i = 0; i <= mu; ++i)
            net.push_back({double(i) / mu + 0.2 * d(rng), double(j) / mv + 0.2 * d(rng),
                           d(rng) + 0.5 * std::sin(i + 2.0 * j), hom ? w(rng) : 1.0});
    return zerotest::patch(mu, mv, net, hom);
}

TEST(DerivedPatches, DotOfFlatPatchGivesPlaneValuesAndFastFormDropsOneSign)
{
    SurfacePtr p = flat_bilinear();
    // With z = 0 and weight 1, each control value is 0 * 1 + (-1) * 1 = -1.
    double below[4] = {0, 0, 1, -1};
    SurfacePtr d(ks_bez_dot(p.get(), below));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->dim, 1);
    EXPECT_EQ(d->mu, 1);
    EXPECT_EQ(d->mv, 1);
    EXPECT_EQ(d->ratu, 0);
    EXPECT_EQ(values(d.get()), std::vector<double>(4, -1.0));
    // All four values are negative, so the zero set is empty and the fast form returns null in
    // place of a patch.
    EXPECT_EQ(ks_bez_dot_fast(p.get(), below), nullptr);

    // The plane now contains the patch. Values that are all zero do not count as one sign, so the
    // fast form must return them.
    double through[4] = {0, 0, 1, 0};
    SurfacePtr d0(ks_bez_dot(p.get(), through));
    SurfacePtr f0(ks_bez_dot_fast(p.get(), through));
    ASSERT_TRUE(d0);
    ASSERT_TRUE(f0);
    EXPECT_EQ(values(d0.get()), std::vector<double>(4, 0.0));
    EXPECT_EQ(values(f0.get()), std::vector<double>(4, 0.0));
    // The calls must leave the surface's current node at its first node.
    EXPECT_EQ(p->node, p->node0);
}

TEST(DerivedPatches, DotFollowsThePlaneDistanceOfARationalPatch)
{
    SurfacePtr p = wavy(3, 2, true);
    double plane[4] = {0.3, -0.5, 0.8, -0.1};
    SurfacePtr d(ks_bez_dot(p.get(), plane));
    SurfacePtr f(ks_bez_dot_fast(p.get(), plane));
    ASSERT_TRUE(d);
    ASSERT_TRUE(f);
    // Exact equality: when the fast form does return a patch, it is the same one.
    EXPECT_EQ(values(d.get()), values(f.get()));
    for (double s : {0.0, 0.3, 0.8})
        for (double t : {0.1, 0.6, 1.0}) {
            const auto X = zerotest::point(p.get(), s, t);
            const double w = zerotest::weight(p.get(), s, t);
            // The control values are homogeneous, so the function is the plane distance multiplied
            // by the weight; the degrees stay those of the patch.
            const double truth = w * (zerotest::dot(plane, X.data()) + plane[3]);
            EXPECT_NEAR(zerotest::bernstein_sum(d.get(), s, t)[0], truth, 1e-12);
        }
}

TEST(DerivedPatches, FastDotAboveDegreeFiveFallsBackToThePlainDot)
{
    SurfacePtr p = wavy(6, 2, true);
    double far[4] = {0, 0, 1, 100}; // every value far above zero
    SurfacePtr f(ks_bez_dot_fast(p.get(), far));
    // All values are positive, yet a patch comes back: above degree five the sign shortcut does
    // not apply.
    ASSERT_TRUE(f);
    SurfacePtr d(ks_bez_dot(p.get(), far));
    EXPECT_EQ(values(f.get()), values(d.get()));
}

TEST(DerivedPatches, DifferencesOfDegreeOneRepeatTheirRow)
{
    SurfacePtr p = wavy(1, 3, true);
    SurfacePtr du(ks_bez_u_der(p.get()));
    ASSERT_TRUE(du);
    // A difference would have degree 0 in u. The degree is held at 1 and the single row is stored
    // twice, which describes the same function.
    EXPECT_EQ(du->mu, 1);
    EXPECT_EQ(du->mv, 3);
    EXPECT_EQ(du->ratu, p->ratu);
    for (int j = 0; j <= 3; ++j)
        for (int k = 0; k < 4; ++k) {
            // Plain differences of homogeneous coordinates, the weight included, without the
            // factor of the degree.
            const double diff = srftest::control_point(p.get(), 1, j)[k] -
                                srftest::control_point(p.get(), 0, j)[k];
            EXPECT_DOUBLE_EQ(srftest::control_point(du.get(), 0, j)[k], diff);
            EXPECT_DOUBLE_EQ(srftest::control_point(du.get(), 1, j)[k], diff);
        }
    SurfacePtr dv(ks_bez_v_der(p.get()));
    ASSERT_TRUE(dv);
    EXPECT_EQ(dv->mu, 1);
    // Degree 3 in v drops to 2 as usual.
    EXPECT_EQ(dv->mv, 2);
    // The v differences are the v derivative over mv.
    const double h = 1e-6;
    for (double s : {0.2, 0.7}) {
        const auto a = zerotest::bernstein_sum(p.get(), s, 0.4 + h);
        const auto b = zerotest::bernstein_sum(p.get(), s, 0.4 - h);
        const auto q = zerotest::bernstein_sum(dv.get(), s, 0.4);
        // Differentiating a Bernstein sum brings out the degree as a factor. The patch holds bare
        // differences, so the slope is divided by mv = 3 before comparing.
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(q[k], (a[k] - b[k]) / (2 * h) / 3.0, 1e-7);
    }
}

TEST(DerivedPatches, ProductIsTheProductOfTheFunctionsAndAnIndexBeyondTheLengthIsOne)
{
    SurfacePtr A = wavy(2, 1, false, 7), B = wavy(1, 3, true, 8);
    // The target needs the summed degrees, 2 + 1 = 3 in u and 1 + 3 = 4 in v, and two components
    // for the two calls below.
    SurfacePtr T(ks_bld_srf_Bez(2, 0, 3, 4, 0, 0, 0, 0));
    ASSERT_TRUE(T);
    const double zero[2] = {0, 0};
    ks_srf_const(T.get(), zero);
    EXPECT_EQ(ks_bez_product(A.get(), 2, B.get(), 3, 2.0, T.get(), 0), 1);
    // A is not rational and has components 0 to 2, so index 3 is beyond its length and stands for
    // the constant 1.
    EXPECT_EQ(ks_bez_product(A.get(), 3, B.get(), 1, -1.0, T.get(), 1), 1); // 1 * B[1]
    for (double s : {0.0, 0.25, 0.9})
        for (double t : {0.1, 0.5, 1.0}) {
            const auto a = zerotest::bernstein_sum(A.get(), s, t);
            const auto b = zerotest::bernstein_sum(B.get(), s, t);
            const auto r = zerotest::bernstein_sum(T.get(), s, t);
            // B is rational, so its component 3 is the weight function.
            EXPECT_NEAR(r[0], 2.0 * a[2] * b[3], 1e-12);
            EXPECT_NEAR(r[1], -b[1], 1e-12);
        }
}

TEST(DerivedPatches, ProductRefusesDegreeSumsBeyondTheBinomialTable)
{
    SurfacePtr A(ks_bld_srf_Bez(1, 0, 40, 1, 0, 0, 0, 0)), B(ks_bld_srf_Bez(1, 0, 30, 1, 0, 0, 0, 0));
    // The degree in u would be 40 + 30 = 70.
    SurfacePtr T(ks_bld_srf_Bez(1, 0, 70, 2, 0, 0, 0, 0));
    ASSERT_TRUE(A && B && T);
    const double one = 1.0;
    ks_srf_const(A.get(), &one);
    ks_srf_const(B.get(), &one);
    ks_srf_const(T.get(), &one);
    // Clears a mark left by earlier work, so that the one read below can only come from the
    // product.
    ks_bez_take_failure();
    ErrorLog log;
    EXPECT_EQ(ks_bez_product(A.get(), 0, B.get(), 0, 1.0, T.get(), 0), 0);
    EXPECT_EQ(ErrorLog::calls, 1);
    EXPECT_EQ(ErrorLog::routine, KS_BEZ_PRODUCT_ROUTINE);
    EXPECT_EQ(ErrorLog::kind, 904);
    EXPECT_EQ(ks_bez_take_failure(), 1);
    // T has 71 by 3 control values, which is 70 * 3 + 3 = 213, all still at the 1.0 set before the
    // call.
    EXPECT_EQ(values(T.get()), std::vector<double>(T->mu * 3 + 3, 1.0)); // untouched

    // The draft function of a rational degree-9 patch would need degree 70.
    SurfacePtr p = wavy(9, 9, true);
    double data[4] = {0, 0, 1, 0.5};
    EXPECT_EQ(ks_bez_draft(p.get(), data), nullptr);
    EXPECT_EQ(ErrorLog::routine, KS_BEZ_PRODUCT_ROUTINE);
    EXPECT_EQ(ks_bez_take_failure(), 1);
}

// The unnormalised normal Xs x Xt of a patch by central differences.
void normal_truth(const ks_surface *p, double s, double t, double *N)
{
    double Xs[3], Xt[3];
    zerotest::partials(p, s, t, Xs, Xt);
    zerotest::cross(Xs, Xt, N);
}

TEST(DerivedPatches, NormalSurfaceIsTheNormalUpToAPositiveFactor)
{
    for (bool hom : {false, true}) {
        SurfacePtr p = wavy(2, 3, hom);
        SurfacePtr N(ks_normal_surface(p.get()));
        ASSERT_TRUE(N);
        EXPECT_EQ(N->dim, 3);
        EXPECT_EQ(N->ratu, 0);
        for (double s : {0.1, 0.5, 0.9})
            for (double t : {0.2, 0.7}) {
                double truth[3];
                normal_truth(p.get(), s, t, truth);
                const auto n = zerotest::bernstein_sum(N.get(), s, t);
                // Non-rational: N = Xs x Xt / (mu mv); rational: times w^4.
                const double w = zerotest::weight(p.get(), s, t);
                // The differences leave out the degrees 2 and 3, so a non-rational normal comes
                // out at 1/6 of Xs x Xt.
                const double f = (hom ? std::pow(w, 4) : 1.0) / (2.0 * 3.0);
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(n[k], f * truth[k], 1e-5 * (1 + std::fabs(f * truth[k])))
                        << hom << " " << s << " " << t;
            }
    }
}

TEST(DerivedPatches, SilhouetteFunctionDegreesAndValues)
{
    struct Case {
        bool hom;
        double e;
    };
    // The last entry of data selects the view: 0 uses the first three as a fixed direction, 1
    // measures from them as a point to the surface point.
    for (const Case c : {Case{false, 0.0}, Case{false, 1.0}, Case{true, 0.0}, Case{true, 1.0}}) {
        const int mu = 2, mv = 3;
        SurfacePtr p = wavy(mu, mv, c.hom);
        double data[4] = {0.4, -1.2, 2.0, c.e};
        SurfacePtr R(ks_bez_normal(p.get(), data));
        ASSERT_TRUE(R);
        EXPECT_EQ(R->dim, 1);
        // With a fixed direction and no weights only the normal's degrees count, 2 * 2 - 1 = 3 and
        // 2 * 3 - 1 = 5. Weights or the surface point bring in one more factor of the patch's
        // degree, giving 3 * 2 - 1 = 5 and 3 * 3 - 1 = 8.
        if (!c.hom && c.e == 0.0) {
            EXPECT_EQ(R->mu, 2 * mu - 1);
            EXPECT_EQ(R->mv, 2 * mv - 1);
        } else {
            EXPECT_EQ(R->mu, 3 * mu - 1);
            EXPECT_EQ(R->mv, 3 * mv - 1);
        }
        for (double s : {0.15, 0.5, 0.85})
            for (double t : {0.1, 0.6}) {
                double N[3];
                normal_truth(p.get(), s, t, N);
                const auto X = zerotest::point(p.get(), s, t);
                const double w = zerotest::weight(p.get(), s, t);
                // For e = 0 the surface point drops out and D is the direction itself.
                const double D[3] = {data[0] - c.e * X[0], data[1] - c.e * X[1], data[2] - c.e * X[2]};
                const double truth = std::pow(w, 3) * zerotest::dot(N, D) / (mu * mv);
                EXPECT_NEAR(zerotest::bernstein_sum(R.get(), s, t)[0], truth,
                            1e-5 * (1 + std::fabs(truth)))
                    << c.hom << " " << c.e;
            }
    }
}

TEST(DerivedPatches, DraftFunctionAndItsUnitDirection)
{
    SurfacePtr p = wavy(2, 2, true);
    double data[4] = {0, 3, 4, 0.5};
    SurfacePtr R(ks_bez_draft(p.get(), data));
    ASSERT_TRUE(R);
    // The direction is scaled to unit length in the caller's array: (0, 3, 4) has length 5 and
    // becomes (0, 0.6, 0.8).
    EXPECT_DOUBLE_EQ(data[1], 0.6);
    EXPECT_DOUBLE_EQ(data[2], 0.8);
    SurfacePtr N(ks_normal_surface(p.get()));
    // The function is quadratic in the normal, so its degrees are twice the normal's.
    EXPECT_EQ(R->mu, 2 * N->mu);
    EXPECT_EQ(R->mv, 2 * N->mv);
    for (double s : {0.2, 0.75})
        for (double t : {0.3, 0.9}) {
            const auto n = zerotest::bernstein_sum(N.get(), s, t);
            const double nv = 0.6 * n[1] + 0.8 * n[2];
            // The 0.25 is the square of data[3] = 0.5. The function is zero where the normal's
            // component along the direction is half the normal's length, with either sign.
            const double truth = nv * nv - 0.25 * zerotest::dot(n.data(), n.data());
            EXPECT_NEAR(zerotest::bernstein_sum(R.get(), s, t)[0], truth, 1e-9 * (1 + std::fabs(truth)));
        }
    // A zero direction becomes the z axis.
    double none[4] = {0, 0, 0, 0};
    SurfacePtr Z(ks_bez_draft(p.get(), none));
    ASSERT_TRUE(Z);
    EXPECT_EQ(none[0], 0.0);
    EXPECT_EQ(none[1], 0.0);
    EXPECT_EQ(none[2], 1.0);
}

TEST(DerivedPatches, RefusedAllocationsLeaveNothing)
{
    // Empties these pools of what earlier tests left, so that the sweeps do not start with spare
    // blocks.
    ks_Bez_free();
    ks_bi_Bez_free();
    SurfacePtr hom = wavy(2, 2, true), plain = wavy(2, 1, false);
    // draft is already a unit vector. Scaling it in place changes nothing, so repeated calls see
    // the same input.
    double plane[4] = {0.1, 0.2, 1, -0.1}, sil[4] = {0.3, 0.1, 2, 1}, draft[4] = {0, 0, 1, 0.3};
    ErrorLog quiet;
    // Runs one constructor under refused allocations; the number tells the calls apart. The
    // failure mark is taken afterwards so that it does not carry over into the next sweep.
    auto sweep = [](auto make, int what) {
        expect_refusals_fail_whole([&] { return reinterpret_cast<ks_ob *>(make()); }, what);
        ks_bez_take_failure();
    };
    sweep([&] { return ks_bez_dot(hom.get(), plane); }, 1);
    sweep([&] { return ks_bez_dot_fast(hom.get(), plane); }, 2);
    sweep([&] { return ks_bez_u_der(hom.get()); }, 3);
    sweep([&] { return ks_bez_v_der(plain.get()); }, 4);
    // The rational and the plain patch are both swept, because they lead to normals of different
    // degrees.
    sweep([&] { return ks_normal_surface(hom.get()); }, 5);
    sweep([&] { return ks_normal_surface(plain.get()); }, 6);
    sweep([&] { return ks_bez_normal(hom.get(), sil); }, 7);
    sweep([&] { return ks_bez_normal(plain.get(), sil); }, 8);
    sweep([&] { return ks_bez_draft(hom.get(), draft); }, 9);
}

TEST(DerivedPatches, RefusalLeavesTheFailureMark)
{
    SurfacePtr hom = wavy(2, 2, true);
    double sil[4] = {0.3, 0.1, 2, 1};
    ks_bez_take_failure();
    {
        KsCountingMemory mem;
        // Refuses a single request, so the requests after it succeed and the routine has to give
        // up because of that one refusal.
        mem.fail_once(2);
        EXPECT_EQ(ks_bez_normal(hom.get(), sil), nullptr);
        // Checked inside the block, while the counter exists: patches made before the refusal must
        // have been freed.
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EQ(ks_bez_take_failure(), 1);
    // Taking the mark also clears it, so a second call reads 0.
    EXPECT_EQ(ks_bez_take_failure(), 0);
    // A bispan whose values keep one sign is no failure.
    double far[4] = {0, 0, 1, 50};
    EXPECT_EQ(ks_bez_dot_fast(hom.get(), far), nullptr);
    // Null has two meanings for the fast form, and only the mark separates a refused allocation
    // from a patch without zeros.
    EXPECT_EQ(ks_bez_take_failure(), 0);
}

} // namespace
