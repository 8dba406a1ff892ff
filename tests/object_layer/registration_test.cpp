// Registration of compact copies with ks_eval2_n: argument checks, side
// types, address comparison, taking the registration out and putting it
// back, and refusals.

#include <gtest/gtest.h>

#include "compact_test_util.h"
#include "ks_test.h"
#include "object/model/generic.h"

using namespace cmptest;

namespace {

// Counting lock hooks; restored to none by the fixture.
int g_locks = 0, g_unlocks = 0;
void count_lock() { ++g_locks; }
void count_unlock() { ++g_unlocks; }

struct Registration : ::testing::Test {
    void TearDown() override
    {
        zmKS::ks_eval2_compact_srf_reset();
        ks_lock_init_func(nullptr, nullptr);
        zmKS::releaseSurfaceEvalCtxPool();
    }
};

} // namespace

TEST_F(Registration, BadArgumentsGiveMinusOne)
{
    SurfacePtr s = srftest::unit_grid(2, 2);
    zmKS::ksCompactSurface c(s.get());
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    double P[3];
    double *out[1] = {P};
    EXPECT_EQ(ks_eval2_n(0.5, 0.5, s.get(), 1, -1, out), -1);
    EXPECT_EQ(ks_eval2_n(0.5, 0.5, s.get(), 1, 0, nullptr), -1);
    EXPECT_EQ(ks_eval2_n(0.5, 0.5, nullptr, 1, 0, out), -1);
    SplinePtr bs(ks_bld_bs(3, nullptr, nullptr, 0, 1, 1, 0, 0));
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(ks_eval2_n(0.5, 0.5, bs.get(), 1, 0, out), -1);
    // Parameters that are not numbers never reach the compact evaluation.
    EXPECT_EQ(ks_eval2_n(std::nan(""), 0.5, s.get(), 1, 0, out), -1);
    EXPECT_EQ(ks_eval2_n(0.5, INFINITY, s.get(), 1, 0, out), -1);
}

// At an interior u knot of a surface linear in u, type 2 takes the left
// span in u and the upper span in v.
TEST_F(Registration, SideTypesAtAnInteriorKnot)
{
    SurfacePtr s = srftest::random_surface({1, 1, 3, 3, 0, 0, false, false}, 31);
    zmKS::ksCompactSurface c(s.get());
    const double u = c.uknots[1], v = c.vknots[2];
    std::vector<double> cls1, cls2, reg1, reg2;
    ASSERT_GE(eval2(s.get(), u, v, 1, 1, 3, cls1), 0);
    ASSERT_GE(eval2(s.get(), u, v, 2, 1, 3, cls2), 0);
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    EXPECT_EQ(eval2(s.get(), u, v, 1, 1, 3, reg1), 0);
    EXPECT_EQ(eval2(s.get(), u, v, 2, 1, 3, reg2), 0);
    for (int k = 0; k < 3; ++k) {
        EXPECT_LE(rel_diff(&reg1[3 * k], &cls1[3 * k], 3), 1e-12) << k;
        EXPECT_LE(rel_diff(&reg2[3 * k], &cls2[3 * k], 3), 1e-12) << k;
    }
    // Su differs across the kink; Sv from above in both.
    EXPECT_GT(rel_diff(&reg1[3], &reg2[3], 3), 1e-6);
    EXPECT_LE(rel_diff(&reg1[6], &reg2[6], 3), 1e-12);
    // The left-hand Su is the chord slope of the left span's control points.
    double Ul[3], Pl[3], Ur[3];
    double *ol[3] = {Pl, Ul, nullptr};
    c.eval_n(u, v, false, true, ol, 1);
    double *orr[3] = {nullptr, Ur, nullptr};
    c.eval_n(u, v, true, true, orr, 1);
    EXPECT_LE(rel_diff(Ul, &reg2[3], 3), 1e-12);
    EXPECT_LE(rel_diff(Ur, &reg1[3], 3), 1e-12);

    // Side type 5: 0 and nothing written.
    double P[3] = {9, 9, 9};
    double *out[1] = {P};
    EXPECT_EQ(ks_eval2_n(u, v, s.get(), 5, 0, out), 0);
    EXPECT_EQ(P[0], 9.0);
    EXPECT_EQ(P[1], 9.0);
    EXPECT_EQ(P[2], 9.0);
}

// Registered with the copy of another surface, a surface evaluates as that
// copy; a copy of it (another address) still goes through its class.
TEST_F(Registration, AddressComparisonGetAndSetBack)
{
    SurfacePtr a = srftest::random_surface({3, 3, 3, 3, 0, 0, true, false}, 32);
    SurfacePtr b = srftest::random_surface({3, 3, 3, 3, 0, 0, true, false}, 33);
    zmKS::ksCompactSurface cb(b.get());
    ks_surface *acopy = static_cast<ks_surface *>(ks_copy(a.get()));
    ASSERT_NE(acopy, nullptr);
    SurfacePtr owned(acopy);
    const double u = 0.2, v = 0.4;
    std::vector<double> pa, pb, got;
    ASSERT_GE(eval2(a.get(), u, v, 1, 1, 3, pa), 0);
    ASSERT_GE(eval2(b.get(), u, v, 1, 1, 3, pb), 0);
    ASSERT_GT(rel_diff(pa.data(), pb.data(), 3), 1e-3);

    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(a.get(), &cb));
    ASSERT_EQ(eval2(a.get(), u, v, 1, 1, 3, got), 0);
    EXPECT_LE(rel_diff(got.data(), pb.data(), 3), 1e-12);
    ASSERT_GE(eval2(acopy, u, v, 1, 1, 3, got), 0);
    EXPECT_EQ(got, pa);

    // Taken out: the class again, and the contexts pass to the copy.
    zmKS::ks_eval2_compact_surfaces saved = zmKS::ks_eval2_compact_srf_get(true);
    EXPECT_EQ(saved.srf1, a.get());
    ASSERT_NE(saved.ctx1, nullptr);
    const zmKS::ks_eval2_compact_surfaces empty = zmKS::ks_eval2_compact_srf_get(false);
    EXPECT_EQ(empty.srf1, nullptr);
    EXPECT_EQ(empty.ctx1, nullptr);
    ASSERT_GE(eval2(a.get(), u, v, 1, 1, 3, got), 0);
    EXPECT_EQ(got, pa);

    // A nested registration, then the saved one back with its contexts.
    zmKS::ksCompactSurface ca(a.get());
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(b.get(), &ca, a.get(), &cb));
    ASSERT_EQ(eval2(b.get(), u, v, 1, 1, 3, got), 0);
    EXPECT_LE(rel_diff(got.data(), pa.data(), 3), 1e-12);
    zmKS::ksCompactSurfaceEval *ctx = saved.ctx1;
    zmKS::ks_eval2_compact_srf_set(saved);
    const zmKS::ks_eval2_compact_surfaces back = zmKS::ks_eval2_compact_srf_get(false);
    EXPECT_EQ(back.ctx1, ctx);
    EXPECT_EQ(back.srf2, nullptr);
    ASSERT_EQ(eval2(a.get(), u, v, 1, 1, 3, got), 0);
    EXPECT_LE(rel_diff(got.data(), pb.data(), 3), 1e-12);
    ASSERT_GE(eval2(b.get(), u, v, 1, 1, 3, got), 0);
    EXPECT_EQ(got, pb);
}

TEST_F(Registration, NullCopyIsNoRegistration)
{
    SurfacePtr s = srftest::unit_grid(2, 2);
    EXPECT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), nullptr));
    EXPECT_EQ(zmKS::ks_eval2_compact_srf_get(false).srf1, nullptr);
    std::vector<double> got;
    // The class answers (1 on a knot line of a degree-1 direction).
    EXPECT_GE(eval2(s.get(), 1.0, 0.5, 1, 1, 3, got), 0);
    EXPECT_EQ(got[0], 1.0);
}

// An empty copy, or a zero weight at the evaluated point: -1, nothing
// reported as evaluated.
TEST_F(Registration, EmptyCopyAndZeroWeightGiveMinusOne)
{
    SurfacePtr s = srftest::unit_grid(2, 2);
    zmKS::ksCompactSurface empty;
    EXPECT_FALSE(zmKS::ks_eval2_compact_srf_set(s.get(), &empty));
    std::vector<double> got;
    EXPECT_EQ(eval2(s.get(), 0.5, 0.5, 1, 1, 3, got), -1);
    zmKS::ks_eval2_compact_srf_reset();

    // Bilinear, weight 0 at the corner (0, 0).
    SurfacePtr r = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                             {0, 0, 0, 0, 1, 0, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1}, 1, 1);
    ASSERT_NE(r, nullptr);
    zmKS::ksCompactSurface cr(r.get());
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(r.get(), &cr));
    EXPECT_EQ(eval2(r.get(), 0.0, 0.0, 1, 1, 3, got), -1);
    EXPECT_EQ(eval2(r.get(), 0.5, 0.5, 1, 1, 3, got), 0);
}

// A registration made under refused allocations: either registered and
// evaluating, or reporting false with evaluations answering -1; every
// block comes back once the registration goes.
TEST_F(Registration, RefusedContext)
{
    SurfacePtr s = srftest::random_surface({3, 3, 2, 2, 1, 1, true, true}, 34);
    zmKS::ksCompactSurface c(s.get());
    std::vector<double> want, got;
    ASSERT_GE(eval2(s.get(), 0.1, 0.2, 1, 2, 3, want), 0);
    for (long k = 0; k < 4; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const bool ok = zmKS::ks_eval2_compact_srf_set(s.get(), &c);
        mem.fail_from(-1);
        const int r = eval2(s.get(), 0.1, 0.2, 1, 2, 3, got);
        if (ok) {
            EXPECT_EQ(r, 0);
            for (int e = 0; e < 6; ++e)
                EXPECT_LE(rel_diff(&got[3 * e], &want[3 * e], 3), 1e-12);
        } else {
            EXPECT_EQ(r, -1) << k;
        }
        zmKS::ks_eval2_compact_srf_reset();
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

// Registering again gives the previous contexts back: with lock hooks they
// come back from the pool.
TEST_F(Registration, ContextsReturnToThePool)
{
    ks_lock_init_func(count_lock, count_unlock);
    SurfacePtr s = srftest::random_surface({3, 3, 2, 2, 0, 0, true, true}, 35);
    zmKS::ksCompactSurface c(s.get());
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    zmKS::ksCompactSurfaceEval *first = zmKS::ks_eval2_compact_srf_get(false).ctx1;
    ASSERT_TRUE(zmKS::ks_eval2_compact_srf_set(s.get(), &c));
    EXPECT_EQ(zmKS::ks_eval2_compact_srf_get(false).ctx1, first);
    EXPECT_EQ(g_locks, g_unlocks);
    EXPECT_GT(g_locks, 0);
}
