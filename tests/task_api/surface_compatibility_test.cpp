// Surface compatibility and degree raising: structure tests in the inverted
// directions of their names, raising with clamping, and making two surfaces
// agree in u with their shapes unchanged (checked by sampling both before
// and after, B through the map of its domain onto A's).
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/surface/surface_predicates.h"
#include "surface_fixtures.h"
#include "task_api/surface_edit/surface_compatibility.h"

namespace {

// Builds small surfaces from explicit knot vectors, runs the compatibility and degree-raising
// calls on them, and compares the results with copies taken before the call. Those calls receive
// the address of the caller's pointer, so the tests go on with whatever that pointer holds
// afterwards and keep separate copies as the reference for sampling. Two loops refuse one
// allocation at a time through the fixture's mem and end at the first index where nothing was
// refused. The surfaces are raw pointers, so a test that makes one also deletes it.
struct SurfaceCompatibility : BalancedMemoryTest {};

// The EXPECT does not stop the test: if the evaluation reports a negative code, the caller still
// gets a three-coordinate vector, which starts out as zeros.
std::vector<double> eval(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval2_0(u, v, s, P.data()), 0);
    return P;
}

// A wavy net of (nu + mu) x (nv + mv) points over the given knot vectors.
ks_surface *wavy(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk)
{
    // The knot vectors leave out the outermost knot at each end, so the number of points is knots
    // - degree + 1. For example, {0, 0, 1, 2, 3, 3} with degree 2 gives 6 - 2 + 1 = 5 points.
    const int cu = int(uk.size()) - mu + 1, cv = int(vk.size()) - mv + 1;
    std::vector<double> pts;
    // The u index runs fastest in the point list. Swapping the loops would transpose the net.
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(1.3 * i + 0.7 * j) + 0.1 * i * j});
    return srftest::make_surface(3, mu, mv, uk, vk, pts);
}

// The pointer is taken by value, so the caller's variable still holds the old address after the
// call and must not be used again.
void delete_srf(ks_surface *s)
{
    ks_ob *ob = s;
    ks_delete(&ob);
}

TEST_F(SurfaceCompatibility, StructureTestsCompareTheOtherDirection)
{
    // Against a, b differs in one interior u knot (0.5 for 1), c in one interior v knot (1.5 for
    // 1), and d in the v degree and v knots. So a and b pass the U test, which looks at v, and
    // fail the V test, while c and d do the reverse.
    ks_surface *a = wavy(2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 1, 2, 2});
    ks_surface *b = wavy(2, 2, {0, 0, 0.5, 2, 3, 3}, {0, 0, 1, 2, 2});
    ks_surface *c = wavy(2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 1.5, 2, 2});
    ks_surface *d = wavy(2, 1, {0, 0, 1, 2, 3, 3}, {0, 1, 2});
    ASSERT_TRUE(a && b && c && d);
    struct Case {
        ks_surface *x, *y;
        int in_u, in_v;
    } cases[] = {{a, a, 1, 1}, {a, b, 1, 0}, {a, c, 0, 1}, {a, d, 0, 1}, {a, nullptr, 0, 0}};
    for (const Case &k : cases) {
        EXPECT_EQ(KSI_isCompatibleInU(k.x, k.y), k.in_u);
        EXPECT_EQ(KSI_isCompatibleInV(k.x, k.y), k.in_v);
    }
    for (ks_surface *s : {a, b, c, d})
        delete_srf(s);
}

TEST_F(SurfaceCompatibility, RaiseClampsAndKeepsTheShape)
{
    // Unclamped (periodic) in u: count 0 only clamps, the same object.
    ks_surface *ring = srftest::periodic_ring().release();
    ks_surface *same = ring;
    // The reference copy has to be taken before the first raise, since even a raise by 0 clamps
    // ring in place.
    ks_surface *before = static_cast<ks_surface *>(ks_copy(ring));
    ASSERT_EQ(ks_q_srf_mek_u(ring), 0);
    EXPECT_EQ(KSI_raiseDegreeInU(&ring, 0), 0);
    EXPECT_EQ(ring, same);
    EXPECT_EQ(ks_q_srf_mek_u(ring), 1);
    EXPECT_EQ(ring->formu, 1);
    EXPECT_EQ(KSI_raiseDegreeInU(&ring, 2), 0);
    EXPECT_EQ(ring->mu, 4);
    EXPECT_EQ(ring->mv, 1);
    // The step 0.25 is exact in binary, so the loop does reach the end u = 3. A step such as 0.1
    // could miss it through rounding.
    for (double u = 0.0; u <= 3.0; u += 0.25)
        for (double v : {0.0, 0.5, 1.0})
            EXPECT_LT(srftest::dist(eval(ring, u, v), eval(before, u, v)), 1e-10) << u << " " << v;
    EXPECT_EQ(KSI_raiseDegreeInV(&ring, 1), 0);
    EXPECT_EQ(ring->mv, 2);
    EXPECT_LT(srftest::dist(eval(ring, 1.3, 0.4), eval(before, 1.3, 0.4)), 1e-10);
    delete_srf(ring);
    EXPECT_EQ(KSI_raiseDegreeInU(nullptr, 1), -1);

    // Refused allocations: -1, the caller's surface still sound.
    for (long k = 0;; ++k) {
        // Both surfaces are made before the refusal is armed, so the index k counts allocations of
        // the raise alone and not those of the setup.
        ks_surface *s = wavy(2, 2, {0, 0, 1, 2, 2}, {0, 0, 1, 1});
        ks_surface *s0 = static_cast<ks_surface *>(ks_copy(s));
        mem.fail_once(k);
        const int r = KSI_raiseDegreeInU(&s, 2);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(ks_check(s), 0) << k;
        // The degree is checked only when nothing was refused. After a refusal the surface may
        // have stopped short of degree 4, so just its validity, its shape and the return code are
        // tested.
        if (!refused) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(s->mu, 4);
        } else {
            EXPECT_EQ(r, -1) << k;
        }
        // Raised as far as it went, the shape is the same.
        for (double u : {0.3, 1.7})
            EXPECT_LT(srftest::dist(eval(s, u, 0.5), eval(s0, u, 0.5)), 1e-10) << k;
        delete_srf(s);
        delete_srf(s0);
        if (!refused)
            break;
    }
    delete_srf(before);
}

TEST_F(SurfaceCompatibility, MakeCompatibleInU)
{
    // Bicubic over u in [0, 2], biquadratic over u in [0, 3].
    ks_surface *a = wavy(3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1});
    ks_surface *b = wavy(2, 2, {0, 0, 1.2, 3, 3}, {0, 0, 1, 1});
    ASSERT_TRUE(a && b);
    ks_surface *a0 = static_cast<ks_surface *>(ks_copy(a));
    ks_surface *b0 = static_cast<ks_surface *>(ks_copy(b));
    EXPECT_EQ(KSI_makeCompatibleInU(&a, &b), 0);
    EXPECT_EQ(a->mu, 3);
    EXPECT_EQ(b->mu, 3);
    EXPECT_EQ(b->mv, 2);
    // B's range [0, 3] is mapped onto A's [0, 2], which takes its knot 1.2 to 1.2 * 2 / 3 = 0.8.
    // Raising B from degree 2 to 3 makes that knot double and the end knots triple. Merging in A's
    // knot 1 gives nine knots for both.
    const std::vector<double> want{0, 0, 0, 0.8, 0.8, 1, 2, 2, 2};
    const std::vector<double> ka = srftest::u_knots(a), kb = srftest::u_knots(b);
    ASSERT_EQ(ka.size(), want.size());
    ASSERT_EQ(kb.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        EXPECT_NEAR(ka[i], want[i], 1e-12) << i;
        EXPECT_NEAR(kb[i], want[i], 1e-12) << i;
    }
    EXPECT_EQ(KSI_isCompatibleInV(a, b), 1);
    // s is the fraction of the u range: a and the new b are sampled at 2s, the old b at 3s, so s =
    // 0.5 compares b at 1 with b0 at 1.5.
    for (double s = 0.0; s <= 1.0; s += 0.125)
        for (double v : {0.0, 0.3, 1.0}) {
            EXPECT_LT(srftest::dist(eval(a, 2 * s, v), eval(a0, 2 * s, v)), 1e-10) << s;
            EXPECT_LT(srftest::dist(eval(b, 2 * s, v), eval(b0, 3 * s, v)), 1e-10) << s;
        }
    for (ks_surface *s : {a, b, a0, b0})
        delete_srf(s);

    // Rational against polynomial: both end up rational in u.
    ks_surface *cyl = srftest::cylinder().release();
    ks_surface *grid = srftest::unit_grid(2, 1).release();
    ks_surface *grid0 = static_cast<ks_surface *>(ks_copy(grid));
    EXPECT_EQ(KSI_makeCompatibleInU(&cyl, &grid), 0);
    EXPECT_EQ(grid->ratu, 1);
    EXPECT_EQ(grid->mu, 2);
    // This comparison is exact, unlike the 1e-12 one above: both surfaces must carry identical
    // knot values.
    EXPECT_EQ(srftest::u_knots(grid), srftest::u_knots(cyl));
    // The grid's u range has been halved to fit the cylinder's, so the point formerly at u = 0.6
    // is now at 0.3, while v is unchanged.
    EXPECT_LT(srftest::dist(eval(grid, 0.3, 0.6), eval(grid0, 0.6, 0.6)), 1e-10);
    for (ks_surface *s : {cyl, grid, grid0})
        delete_srf(s);

    // Closed against open: -1 and nothing changed.
    ks_surface *closed = srftest::cylinder().release();
    // The form is set by hand so that the two surfaces disagree in formu. The pointers and nets
    // are saved before the call to show that neither surface was replaced or edited.
    closed->formu = 1;
    ks_surface *open = wavy(2, 1, {0, 0, 1, 1}, {0, 1});
    ks_surface *c0 = closed, *o0 = open;
    const std::vector<double> pc = srftest::points(closed), po = srftest::points(open);
    EXPECT_EQ(KSI_makeCompatibleInU(&closed, &open), -1);
    EXPECT_EQ(closed, c0);
    EXPECT_EQ(open, o0);
    EXPECT_EQ(srftest::points(closed), pc);
    EXPECT_EQ(srftest::points(open), po);
    EXPECT_EQ(srftest::u_knots(open), (std::vector<double>{0, 0, 1, 1}));
    delete_srf(closed);
    delete_srf(open);
    EXPECT_EQ(KSI_makeCompatibleInU(nullptr, &open), -1);
}

TEST_F(SurfaceCompatibility, MakeCompatibleUnderRefusedAllocationsReportsFailure)
{
    for (long k = 0;; ++k) {
        // A fresh pair is needed for each k, because a refused run may leave its surfaces partly
        // converted. The pair differs in degree, range and interior knots, so the call has work to
        // do in each of these.
        ks_surface *a = wavy(3, 1, {0, 0, 0, 1, 2, 2, 2}, {0, 1});
        ks_surface *b = wavy(2, 1, {0, 0, 1.2, 3, 3}, {0, 1});
        mem.fail_once(k);
        const int r = KSI_makeCompatibleInU(&a, &b);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_EQ(ks_check(a), 0) << k;
        EXPECT_EQ(ks_check(b), 0) << k;
        // A refused allocation must give -2, distinct from the -1 for mismatched forms or a null
        // surface. The surfaces need only be valid then, not compatible.
        if (refused)
            EXPECT_EQ(r, -2) << k;
        else
            EXPECT_EQ(KSI_isCompatibleInV(a, b), 1);
        delete_srf(a);
        delete_srf(b);
        if (!refused)
            break;
    }
}

} // namespace
