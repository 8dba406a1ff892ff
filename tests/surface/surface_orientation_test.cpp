// Exchanging, transposing, reversing and re-parametrising surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/surface/surface_record.h"
#include "random_surfaces.h"
#include "surface/control_net/surface_box.h"
#include "surface/editing/surface_orientation.h"
#include "surface_fixtures.h"

using srftest::dist;
using srftest::eval;

namespace {

// Two tests run through the whole table, while others take entry 0 or 1 by index, so a reordering
// changes what those tests cover. TransferExchangesContents compares mu and nu after the swap,
// which tells something only while entries 0 and 1 differ in them.
const srftest::RandomShape kShapes[] = {
    {3, 2, 4, 3, 0, 0, false, false}, {2, 3, 5, 4, 1, 1, true, true},
    {3, 3, 4, 5, -1, -1, true, false}, {1, 2, 3, 2, 0, 1, false, true},
    {2, 1, 1, 3, 1, 0, false, false},
};

// Knot values along node0's row (column) and which columns (rows) share
// their predecessor's pointer.
std::vector<bool> u_sharing(const ks_surface *s)
{
    // Knots are held by pointer, so this compares addresses and not values: two equal knots stored
    // separately count as not shared. Entry i - 1 describes node i, which makes the result one
    // shorter than the row.
    std::vector<bool> out;
    srftest::Rows g = srftest::rows(s);
    for (size_t i = 1; i < g[0].size(); ++i)
        out.push_back(g[0][i]->u == g[0][i - 1]->u);
    return out;
}

std::vector<bool> v_sharing(const ks_surface *s)
{
    // The first node of each row stands for the whole row here, since v changes from row to row.
    // The tests hold this list against u_sharing when the directions have been exchanged.
    std::vector<bool> out;
    srftest::Rows g = srftest::rows(s);
    for (size_t j = 1; j < g.size(); ++j)
        out.push_back(g[j][0]->v == g[j - 1][0]->v);
    return out;
}

// Interior sample points (fractions of the domain).
const double kFractions[] = {0.03, 0.31, 0.5, 0.77, 0.97};

// Maps a fraction to a parameter between the first and last nodes' knots, so knots outside the
// domain play no part: on [2, 7], 0.5 gives 4.5. It reads the surface as it is now, so after an
// edit the original parameters must come from the untouched reference.
double u_at(const ks_surface *s, double f)
{
    return *s->node0->u + f * (*s->noden->u - *s->node0->u);
}

double v_at(const ks_surface *s, double f)
{
    return *s->node0->v + f * (*s->noden->v - *s->node0->v);
}

} // namespace

// Transposing twice gives the surface back; once, it evaluates at (v, u) as
// the original at (u, v).
TEST(SurfaceOrientation, TransposeTwiceGivesTheSurfaceBack)
{
    unsigned seed = 100;
    for (const auto &shape : kShapes) {
        // Both surfaces come from the same shape and seed and so start out equal; a is edited and
        // ref stays as the record of the original.
        SurfacePtr a = srftest::random_surface(shape, ++seed);
        SurfacePtr ref = srftest::random_surface(shape, seed);
        ASSERT_TRUE(a && ref);
        // Different values for the two flags make their exchange visible; equal ones would pass
        // even if the flags stayed in place.
        a->poleu = 1;
        a->polev = 2;
        ks_srf_trns(a.get());
        EXPECT_EQ(srftest::grid_fault(a.get()), "");
        EXPECT_EQ(a->mu, shape.mv);
        EXPECT_EQ(a->nv, shape.nu);
        EXPECT_EQ(a->ratu, shape.ratv);
        EXPECT_EQ(a->poleu, 2);
        EXPECT_EQ(a->polev, 1);
        // Exact comparison is right here because a transpose moves knots without doing arithmetic
        // on them. Evaluation further down needs a tolerance, as its sums may run in another
        // order.
        EXPECT_EQ(srftest::u_knots(a.get()), srftest::v_knots(ref.get()));
        EXPECT_EQ(u_sharing(a.get()), v_sharing(ref.get()));
        for (double f : kFractions)
            for (double g : kFractions) {
                const double u = u_at(ref.get(), f), v = v_at(ref.get(), g);
                // The arguments are swapped on the transposed surface: what was reached at (u, v)
                // is now at (v, u). The two loops cover 25 parameter pairs.
                EXPECT_LT(dist(eval(a.get(), v, u), eval(ref.get(), u, v)), 1e-12);
            }
        ks_srf_trns(a.get());
        EXPECT_EQ(srftest::grid_fault(a.get()), "");
        EXPECT_EQ(srftest::u_knots(a.get()), srftest::u_knots(ref.get()));
        EXPECT_EQ(srftest::v_knots(a.get()), srftest::v_knots(ref.get()));
        EXPECT_EQ(u_sharing(a.get()), u_sharing(ref.get()));
        EXPECT_EQ(srftest::points(a.get()), srftest::points(ref.get()));
        EXPECT_EQ(a->mu, ref->mu);
        EXPECT_EQ(a->mv, ref->mv);
        EXPECT_EQ(a->nu, ref->nu);
        EXPECT_EQ(a->nv, ref->nv);
        EXPECT_EQ(a->ratu, ref->ratu);
        EXPECT_EQ(a->ratv, ref->ratv);
        EXPECT_EQ(a->poleu, 1);
        EXPECT_EQ(a->polev, 2);
    }
    // A null surface must be accepted without a crash; there is no result to check.
    ks_srf_trns(nullptr);
}

// Reversing a direction mirrors it: S'(-u, v) = S(u, v) (or in v); twice
// gives knots, sharing, points and pole flags back.
TEST(SurfaceOrientation, ReverseTwiceGivesTheSurfaceBack)
{
    unsigned seed = 200;
    for (const auto &shape : kShapes)
        for (int along_v : {0, 1}) {
            SCOPED_TRACE(testing::Message() << "shape " << seed << " along_v " << along_v);
            // The seed advances for every shape and direction, so the five shapes give ten
            // different surfaces, with seeds 201 to 210.
            SurfacePtr a = srftest::random_surface(shape, ++seed);
            SurfacePtr ref = srftest::random_surface(shape, seed);
            ASSERT_TRUE(a && ref);
            a->poleu = 1;
            a->polev = 2;
            auto rev = along_v ? ks_srf_rev_dir_v : ks_srf_rev_dir_u;
            // The kernel's evaluator caches span data on the surface; the
            // reversal must not leave it stale.
            double X[3];
            // Evaluating before the reversal fills the cache. Without this call the evaluations
            // after rev would start from an empty cache and could not show stale data.
            ASSERT_GE(ks_eval2_0(u_at(a.get(), 0.5), v_at(a.get(), 0.5), a.get(), X), 0);
            rev(a.get());
            for (double f : kFractions) {
                // Pairing f with 1 - f walks the domain diagonally, for example 0.03 in u with
                // 0.97 in v, so both parameters change between calls.
                const double u = u_at(ref.get(), f), v = v_at(ref.get(), 1 - f);
                ASSERT_GE(along_v ? ks_eval2_0(u, -v, a.get(), X) : ks_eval2_0(-u, v, a.get(), X), 0);
                EXPECT_LT(dist(std::vector<double>(X, X + 3), eval(ref.get(), u, v)), 1e-12);
            }
            EXPECT_EQ(srftest::grid_fault(a.get()), "");
            // The flag of the reversed direction changes between 1 and 2, because the two ends
            // trade places, and the other flag stays. From (1, 2), reversing u gives (2, 2) and
            // reversing v gives (1, 1).
            EXPECT_EQ(a->poleu, along_v ? 1 : 2);
            EXPECT_EQ(a->polev, along_v ? 1 : 2);
            // Mirrored, negated knot sequence and run structure.
            const std::vector<double> k0 = along_v ? srftest::v_knots(ref.get()) : srftest::u_knots(ref.get());
            const std::vector<double> k1 = along_v ? srftest::v_knots(a.get()) : srftest::u_knots(a.get());
            ASSERT_EQ(k0.size(), k1.size());
            // Negating alone would leave the knots in falling order, so the sequence is also read
            // backwards: 1, 2, 3 becomes -3, -2, -1. Negation is exact in floating point, hence no
            // tolerance.
            for (size_t k = 0; k < k0.size(); ++k)
                EXPECT_EQ(k1[k], -k0[k0.size() - 1 - k]) << k;
            std::vector<bool> s0 = along_v ? v_sharing(ref.get()) : u_sharing(ref.get());
            const std::vector<bool> s1 = along_v ? v_sharing(a.get()) : u_sharing(a.get());
            // Sharing describes neighbouring pairs of nodes, so mirroring the nodes mirrors the
            // list of pairs as well.
            EXPECT_EQ(s1, std::vector<bool>(s0.rbegin(), s0.rend()));
            for (double f : kFractions)
                for (double g : kFractions) {
                    const double u = u_at(ref.get(), f), v = v_at(ref.get(), g);
                    const auto P = along_v ? eval(a.get(), u, -v) : eval(a.get(), -u, v);
                    EXPECT_LT(dist(P, eval(ref.get(), u, v)), 1e-12);
                }
            rev(a.get());
            EXPECT_EQ(srftest::grid_fault(a.get()), "");
            EXPECT_EQ(srftest::u_knots(a.get()), srftest::u_knots(ref.get()));
            EXPECT_EQ(srftest::v_knots(a.get()), srftest::v_knots(ref.get()));
            EXPECT_EQ(u_sharing(a.get()), u_sharing(ref.get()));
            EXPECT_EQ(v_sharing(a.get()), v_sharing(ref.get()));
            EXPECT_EQ(srftest::points(a.get()), srftest::points(ref.get()));
            EXPECT_EQ(a->poleu, 1);
            EXPECT_EQ(a->polev, 2);
        }
    ks_srf_rev_dir_u(nullptr);
    ks_srf_rev_dir_v(nullptr);
}

// Flag values 3 and 0 have no end to exchange, unlike 1 and 2. The 3 is checked after two
// reversals in u, the 0 after a single one in v.
TEST(SurfaceOrientation, ReversalKeepsPoleFlagThree)
{
    SurfacePtr a = srftest::random_surface(kShapes[1], 7);
    ASSERT_TRUE(a);
    a->poleu = 3;
    a->polev = 0;
    ks_srf_rev_dir_u(a.get());
    ks_srf_rev_dir_u(a.get());
    EXPECT_EQ(a->poleu, 3);
    ks_srf_rev_dir_v(a.get());
    EXPECT_EQ(a->polev, 0);
}

// Edits clear the derived data hung on the surface.
TEST(SurfaceOrientation, EditsClearDerivedData)
{
    using Edit = void (*)(ks_surface *);
    // The lambdas capture nothing, so they convert to the plain function pointer type and fix the
    // target domain at [0, 1] for the two linear maps.
    const Edit edits[] = {
        ks_srf_trns, ks_srf_rev_dir_u, ks_srf_rev_dir_v,
        [](ks_surface *s) { ks_srf_chv_lnu(s, 0, 1); },
        [](ks_surface *s) { ks_srf_chv_lnv(s, 0, 1); },
    };
    for (Edit edit : edits) {
        SurfacePtr a = srftest::random_surface(kShapes[0], 8);
        ASSERT_TRUE(a);
        void *payload = ks_al_mem(16);
        ASSERT_TRUE(payload);
        // The payload is handed to the surface's list together with its allocated size of 16, and
        // the test never frees it itself. It is the sole entry added, so an edit that drops the
        // derived data must leave the list empty.
        ASSERT_EQ(ks_sub_str_add(&a->sub, payload, 999, 16, 0), 1);
        edit(a.get());
        EXPECT_EQ(a->sub, nullptr);
    }
}

TEST(SurfaceOrientation, LinearMapOfTheDomain)
{
    // u knots 1, 2, 3, 6, 7, 8 for degree 2 with three spans.
    SurfacePtr a = srftest::surface(1, 2, 1, {1, 2, 3, 6, 7, 8}, {0, 1}, std::vector<double>(10, 0.5));
    ASSERT_TRUE(a);
    // With degree 2 the domain starts at the second knot and ends at the second from last, so 1
    // and 8 lie outside it. Six knots give 6 - 2 + 1 = 5 control points in u, times 2 in v, hence
    // the ten coordinates.
    ASSERT_EQ(*a->node0->u, 2.0);
    ASSERT_EQ(*a->noden->u, 7.0);
    // Domain [2, 7]: 3 goes to 0.2, the knot-only 1 to -0.2, 8 to 1.2.
    EXPECT_EQ(ks_srf_chv_lnu(a.get(), 0, 1), 1);
    // Every knot goes through (t - 2) / 5, including those outside the domain; 6 becomes 0.8.
    // Inner values carry rounding, while the domain ends are compared exactly below.
    expect_near_all(srftest::u_knots(a.get()), {-0.2, 0, 0.2, 0.8, 1, 1.2}, 1e-15);
    EXPECT_EQ(*a->node0->u, 0.0);
    EXPECT_EQ(*a->noden->u, 1.0);
}

// The documented example: domain [2, 6], interior knot 3, knot-only 1.
TEST(SurfaceOrientation, LinearMapExample)
{
    // Degree 2 in u, two spans: knots 1, 2, 3, 6, 7 (domain [2, 6]).
    SurfacePtr a = srftest::surface(1, 2, 1, {1, 2, 3, 6, 7}, {0, 1}, std::vector<double>(8, 0.5));
    ASSERT_TRUE(a);
    ASSERT_EQ(a->nu, 2);
    ASSERT_EQ(*a->node0->u, 2.0);
    ASSERT_EQ(*a->noden->u, 6.0);
    EXPECT_EQ(ks_srf_chv_lnu(a.get(), 0, 1), 1);
    // The map is (t - 2) / 4, so the outer knots 1 and 7 land at -0.25 and 1.25. Clamping them to
    // [0, 1] would change the shape of the surface.
    expect_near_all(srftest::u_knots(a.get()), {-0.25, 0, 0.25, 1, 1.25}, 1e-15);
    EXPECT_EQ(srftest::grid_fault(a.get()), "");

    // v: shift by re-parametrisation keeps the length.
    SurfacePtr b = srftest::random_surface(kShapes[1], 9);
    SurfacePtr ref = srftest::random_surface(kShapes[1], 9);
    const double lu = *b->noden->u - *b->node0->u, lv = *b->noden->v - *b->node0->v;
    // The start of the domain is set exactly to the given value; the end is a computed sum and
    // gets a small tolerance.
    EXPECT_EQ(ks_srf_re_par_v(5.0, b.get()), 1);
    EXPECT_EQ(*b->node0->v, 5.0);
    EXPECT_NEAR(*b->noden->v, 5.0 + lv, 1e-14);
    EXPECT_EQ(ks_srf_re_par_u(-1.0, b.get()), 1);
    EXPECT_EQ(*b->node0->u, -1.0);
    EXPECT_NEAR(*b->noden->u, -1.0 + lu, 1e-14);
    EXPECT_EQ(srftest::grid_fault(b.get()), "") << "shared knots moved once";
    for (double f : kFractions)
        for (double g : kFractions) {
            const double u = u_at(ref.get(), f), v = v_at(ref.get(), g);
            // Equal fractions of the two domains must give the same point, since a linear change
            // of parameter leaves the geometry alone.
            EXPECT_LT(dist(eval(b.get(), u_at(b.get(), f), v_at(b.get(), g)), eval(ref.get(), u, v)),
                      1e-12);
        }
    // The second argument chooses the direction, 1 for v and 0 for u, and the last two are the new
    // domain ends.
    EXPECT_EQ(ks_srf_prm_ab(b.get(), 1, 0, 2), 1);
    EXPECT_EQ(*b->node0->v, 0.0);
    EXPECT_EQ(*b->noden->v, 2.0);
    EXPECT_EQ(ks_srf_prm_ab(b.get(), 0, 3, 4), 1);
    EXPECT_EQ(*b->node0->u, 3.0);
    EXPECT_EQ(*b->noden->u, 4.0);

    EXPECT_EQ(ks_srf_chv_lnu(nullptr, 0, 1), 0);
    EXPECT_EQ(ks_srf_re_par_u(0, nullptr), 0);
    EXPECT_EQ(ks_srf_re_par_v(0, nullptr), 0);
    // Non-finite ends are refused and change nothing.
    const std::vector<double> before = srftest::u_knots(b.get());
    EXPECT_EQ(ks_srf_chv_lnu(b.get(), NAN, 1), 0);
    EXPECT_EQ(ks_srf_chv_lnu(b.get(), 0, INFINITY), 0);
    EXPECT_EQ(srftest::u_knots(b.get()), before);
}

TEST(SurfaceOrientation, AdjustParameterToNearbyKnot)
{
    // u knots 0 (x2), 1, 1, 3, 4 (x2) for degree 2; domain [0, 4].
    SurfacePtr a = srftest::surface(1, 2, 1, {0, 0, 1, 1, 3, 4, 4}, {0, 1},
                                    std::vector<double>(12, 0.5));
    ASSERT_TRUE(a);
    // The expected values fit a reach of frac times the domain length. With length 4 and frac 0.01
    // the reach is 0.04: 1.03 snaps to 1, but 1.05 stays. At 2.0 the knots 1 and 3 are equally
    // near and the lower one wins, as 0 does for 0.5. A zero fraction leaves 1.03 alone.
    struct Case {
        double t, frac, expected;
    } cases[] = {{1.03, 0.01, 1.0},   {1.05, 0.01, 1.05}, {2.0, 0.3, 1.0},
                 {2.9, 0.1, 3.0},     {3.9, 0.05, 4.0},   {1.03, 0.0, 1.03},
                 {-0.01, 0.01, 0.0},  {0.5, 1.0, 0.0}};
    for (const Case &c : cases) {
        EXPECT_EQ(ks_srf_adjust_u_param(a.get(), c.t, c.frac), c.expected) << c.t << " " << c.frac;
    }
    // v knots 0, 1 only.
    EXPECT_EQ(ks_srf_adjust_v_param(a.get(), 0.95, 0.1), 1.0);
    // The v domain has length 1, so the reach is 0.1 and 0.8 is too far from the knot at 1.
    EXPECT_EQ(ks_srf_adjust_v_param(a.get(), 0.8, 0.1), 0.8);
    // Without a surface there are no knots to snap to, and the parameter comes back unchanged.
    EXPECT_EQ(ks_srf_adjust_u_param(nullptr, 0.7, 1.0), 0.7);
    EXPECT_EQ(ks_srf_adjust_v_param(nullptr, 0.7, 1.0), 0.7);
}

TEST(SurfaceOrientation, TransferExchangesContents)
{
    SurfacePtr a = srftest::random_surface(kShapes[0], 300);
    SurfacePtr b = srftest::random_surface(kShapes[1], 301);
    ASSERT_TRUE(a && b);
    const std::vector<double> pa = srftest::points(a.get()), pb = srftest::points(b.get());
    // Keeping the node pointers shows that the nodes themselves change hands and are not copied. A
    // pointer to a node taken before the transfer therefore belongs to the other surface
    // afterwards.
    ks_snode *na = a->node0, *nb = b->node0;
    ks_srf_transfer(a.get(), b.get());
    EXPECT_EQ(a->node0, nb);
    EXPECT_EQ(b->node0, na);
    EXPECT_EQ(a->mu, kShapes[1].mu);
    EXPECT_EQ(b->nu, kShapes[0].nu);
    EXPECT_EQ(srftest::points(a.get()), pb);
    EXPECT_EQ(srftest::points(b.get()), pa);
    ASSERT_TRUE(a->box && b->box) << "both boxes computed";
    EXPECT_LE(a->box->min[0], a->box->max[0]);
    EXPECT_EQ(a->id, b->id);
    ks_srf_transfer(a.get(), nullptr);
    ks_srf_transfer(nullptr, b.get());
}

// A bilinear square: corners (0,0,0), (1,0,0), (0,1,0), (1,1,0) at
// (umin,vmin), (umax,vmin), (umin,vmax), (umax,vmax), domain [2, 5] x [1, 2].
SurfacePtr square()
{
    // Points are listed with u running fastest: the second triple is the corner at (umax, vmin),
    // the third the one at (umin, vmax).
    return srftest::surface(3, 1, 1, {2, 5}, {1, 2}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
}

TEST(SurfaceOrientation, MatchCorners)
{
    const double C00[3] = {0, 0, 0}, C10[3] = {1, 0, 0}, C01[3] = {0, 1, 0}, C11[3] = {1, 1, 0};
    // P must end up at the start of both directions and Q at the far end of u. Four corners with
    // two neighbours each give the eight solvable pairs. C00 with C01 needs u and v exchanged,
    // because that edge runs along v. Diagonal pairs share no edge and give -1.
    struct Case {
        const double *P, *Q;
        int expected;
    } cases[] = {{C00, C10, 0}, {C10, C00, 0}, {C11, C01, 0}, {C01, C11, 0},
                 {C00, C01, 0}, {C10, C11, 0}, {C11, C10, 0}, {C01, C00, 0},
                 {C11, C00, -1}, {C00, C11, -1}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "P " << c.P[0] << c.P[1] << " Q " << c.Q[0] << c.Q[1]);
        // Each case needs a fresh square, because a successful match rearranges the surface.
        SurfacePtr s = square();
        ASSERT_TRUE(s);
        const std::vector<double> pts = srftest::points(s.get());
        EXPECT_EQ(ks_srf_match_corners(s.get(), c.P, c.Q), c.expected);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        // A refused match must leave the points and both domains as they were, not half
        // rearranged.
        if (c.expected != 0) {
            EXPECT_EQ(srftest::points(s.get()), pts);
            EXPECT_EQ(srftest::u_knots(s.get()), (std::vector<double>{2, 5}));
            EXPECT_EQ(srftest::v_knots(s.get()), (std::vector<double>{1, 2}));
            continue;
        }
        // Success also moves both domains to start at 0, even for C00 and C10, which already lie
        // where they should.
        EXPECT_EQ(*s->node0->u, 0.0);
        EXPECT_EQ(*s->node0->v, 0.0);
        const double *A = srftest::control_point(s.get(), 0, 0);
        const double *B = srftest::control_point(s.get(), 1, 0);
        for (int e = 0; e < 3; ++e) {
            // On this bilinear patch the control points are the corners, and matching merely moves
            // them, so exact equality holds.
            EXPECT_EQ(A[e], c.P[e]);
            EXPECT_EQ(B[e], c.Q[e]);
        }
    }
    // Nothing near P.
    const double far[3] = {5, 5, 5};
    SurfacePtr s = square();
    EXPECT_EQ(ks_srf_match_corners(s.get(), far, C10), -1);
    EXPECT_EQ(ks_srf_match_corners(nullptr, C00, C10), -1);
    // The knots still begin at 2, so the failed search for P did not shift the domain either.
    EXPECT_EQ(srftest::u_knots(s.get()), (std::vector<double>{2, 5}));
}
