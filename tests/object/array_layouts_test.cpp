// Splines and surfaces from flat arrays (full knot vectors or breakpoints,
// weights inside the points or apart, row- or column-major surfaces), the
// validated converters with their status codes, and the surface written out
// as clamped knot vectors with homogeneous points.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

#include "ks_test.h"
#include "object/model/array_layouts.h"
#include "eval/curve_eval.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "core/hooks.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Vec = std::vector<double>;
// Comparisons with not-a-number are false, so a test such as "next knot below this one" lets it
// through. The cases built on this value make sure the converters look for it explicitly, in
// knots, coordinates and weights.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// ------------------------------------------------------------ memory hooks

// Runs make() with every allocation failing in turn until a run needs no
// more allocations than that; each run must keep nothing once its result is
// dropped.  A failure among the first build_allocs allocations (the building
// itself) must answer null; a later one can only hit the attribute setters
// run afterwards, which leave their attributes uncomputed.  Returns the
// number of allocations of the undisturbed run.
template <class Make, class Drop>
long fail_each_allocation(Make make, Drop drop, long build_allocs = LONG_MAX)
{
    // k is both the first allocation to refuse and, at the end, the answer. A run needing 3
    // allocations is disturbed for k = 0, 1 and 2; at k = 3 nothing is refused, so 3 is returned
    // as its allocation count. The bound of 100000 ends the loop if make() is still refused
    // something at every k.
    for (long k = 0; k < 100000; ++k) {
        // Declared inside the loop and before make(), so that every run starts with fresh counters
        // and the result is built and dropped while they are in force.
        KsCountingMemory mem;
        mem.fail_from(k);
        auto *ob = make();
        // Read before the drop, so it speaks for make() alone. The balance of allocations and
        // frees is compared after the drop, because a result still held would count as a leak.
        const bool failed = mem.refusals() > 0;
        if (ob)
            drop(ob);
        EXPECT_EQ(mem.allocations(), mem.frees()) << "leak when allocation " << k << " fails";
        if (!failed) {
            EXPECT_NE(ob, nullptr) << "null without a failed allocation";
            return k;
        }
        // From build_allocs on, both answers are accepted: the object is already built, and a
        // failed attribute setter need not cost the caller the result. Callers without such
        // setters leave the default LONG_MAX, which demands null for each refused allocation.
        if (k < build_allocs) {
            EXPECT_EQ(ob, nullptr) << "success although allocation " << k << " failed";
        }
    }
    ADD_FAILURE() << "never succeeded";
    return -1;
}

// ------------------------------------------------------------ spline views

// Per node: true when it holds the same knot pointer as the node before.
std::vector<bool> spline_shares(const ks_spline *bs)
{
    // node0 is not the head of the chain. The first m - 1 nodes carry knots without a control
    // point, so the walk goes back through prev to take them in as well; the result has n + 2m - 1
    // entries.
    std::vector<bool> out;
    const ks_cnode *c = bs->node0;
    while (c->prev)
        c = c->prev;
    // Pointers are compared, not values. Two neighbouring nodes holding equal numbers in separate
    // doubles give false, which is how the tests tell one shared knot from two knots that happen
    // to be equal. The head has no predecessor and gives false.
    for (; c; c = c->next)
        out.push_back(c->prev && c->prev->t == c->t);
    return out;
}

Vec spline_points(const ks_spline *bs)
{
    // Starts at node0, the first node with a control point, and runs to the end of the chain,
    // giving n + m points. Rational splines add the weight as the last double of each point, in
    // the form it is stored in.
    Vec out;
    for (const ks_cnode *c = bs->node0; c; c = c->next)
        for (int e = 0; e < KS_BS_DIMH(bs); ++e)
            out.push_back(c->Pw[e]);
    return out;
}

// Every point as dimh doubles of the spline's chain, then the knots.
struct FlatSpline {
    Vec knots, points;
};
// Both vectors are in the layout that ks_bs_data and ks_bs_array read: the full knot vector and
// the points packed without padding, weights inside. The round trips feed them straight back.
FlatSpline flatten(const ks_spline *bs) { return {spline_knots(bs), spline_points(bs)}; }

// ------------------------------------------------------------ surface views

std::vector<bool> u_shares(const ks_surface *s)
{
    // Looks at the first row of nodes alone, and v_shares below at the first column alone. Neither
    // notices a different sharing deeper in the grid, so surface_difference asks grid_fault about
    // both surfaces before it uses them.
    std::vector<bool> out;
    const auto g = srftest::rows(s);
    for (size_t i = 0; i < g[0].size(); ++i)
        out.push_back(i > 0 && g[0][i]->u == g[0][i - 1]->u);
    return out;
}

std::vector<bool> v_shares(const ks_surface *s)
{
    std::vector<bool> out;
    const auto g = srftest::rows(s);
    for (size_t j = 0; j < g.size(); ++j)
        out.push_back(j > 0 && g[j][0]->v == g[j - 1][0]->v);
    return out;
}

// Field-by-field equality of two surfaces (attributes, knots with their
// sharing, control points); empty when equal.
std::string surface_difference(const ks_surface *a, const ks_surface *b)
{
    // A null on either side is reported as a difference, even when both are null. Callers can
    // therefore pass a converter's result straight in without testing it first.
    if (!a || !b)
        return "null surface";
    // fa, fb and names are parallel lists: an attribute added to one must go to the same place in
    // the other two, and the 12 in the loop must follow. The name of the first field that differs
    // becomes the answer, so later differences stay unreported.
    const int fa[] = {a->dim, a->stype, a->mu, a->mv, a->nu, a->nv,
                      a->ratu, a->ratv, a->formu, a->formv, a->poleu, a->polev};
    const int fb[] = {b->dim, b->stype, b->mu, b->mv, b->nu, b->nv,
                      b->ratu, b->ratv, b->formu, b->formv, b->poleu, b->polev};
    const char *names[] = {"dim", "stype", "mu", "mv", "nu", "nv",
                           "ratu", "ratv", "formu", "formv", "poleu", "polev"};
    for (int k = 0; k < 12; ++k)
        if (fa[k] != fb[k])
            return std::string("field ") + names[k];
    // Comes before the knots are compared, since the knot views below are meaningful only on a
    // well-formed grid.
    if (!srftest::grid_fault(a).empty() || !srftest::grid_fault(b).empty())
        return "grid fault";
    if (srftest::u_knots(a) != srftest::u_knots(b) || u_shares(a) != u_shares(b))
        return "u knots";
    if (srftest::v_knots(a) != srftest::v_knots(b) || v_shares(a) != v_shares(b))
        return "v knots";
    // Exact comparison of the stored doubles, weights included. Equal shapes stored in different
    // rational forms (ratu 1 against -1) count as different; they already differ in the flags
    // above.
    if (srftest::points(a) != srftest::points(b))
        return "control points";
    return "";
}

// A 3-D surface with mu 2, mv 3, nu 2, nv 1 (4 x 4 control points), an
// interior u knot at 0.4 and distinct points; weights 1 + (i + j) / 8 when
// rational (ratu = ratv = rat).
ks_surface *sample_surface(int rat)
{
    // The points are listed row by row with i, the u index, running fastest. The counts follow
    // from the degrees and spans: mu + nu = 2 + 2 columns and mv + nv = 3 + 1 rows.
    Vec pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            // Runs from 1 at the first point to 1 + 6/8 = 1.75 at the last. No weight is zero or
            // negative, so converters that refuse such weights accept this surface. Weights equal
            // on an anti-diagonal are told apart by their points.
            const double w = 1.0 + (i + j) / 8.0;
            const double x = i + 0.1 * j, y = j - 0.05 * i * i, z = 0.3 * i * j;
            push_point(pts, {x, y, z}, w, rat);
        }
    // The knot vectors have n + 2m - 1 entries: 2 + 4 - 1 = 5 in u and 1 + 6 - 1 = 6 in v, with
    // each clamped end written as often as the degree.
    return srftest::make_surface(3, 2, 3, {0, 0, 0.4, 1, 1}, {0, 0, 0, 1, 1, 1}, pts, rat, rat);
}

// Its points row-major as dim doubles and its weights apart.
void split_points(const ks_surface *s, Vec *P, Vec *W)
{
    // Steps through the packed points dimh doubles at a time. Coordinates are copied as stored, so
    // P holds Euclidean coordinates for a surface with rational flag 1; with flag -1 they would
    // still carry the weight as a factor. A surface that is not rational leaves W empty.
    const Vec all = srftest::points(s);
    const int dimh = KS_SRF_DIMH(s);
    for (size_t k = 0; k < all.size(); k += dimh) {
        P->insert(P->end(), all.begin() + k, all.begin() + k + s->dim);
        if (dimh > s->dim)
            W->push_back(all[k + s->dim]);
    }
}

// =====================================================================
// ks_bs_data
// =====================================================================

TEST(ArrayLayoutsBsData, BreakpointsClampBothEndsWithOneDoublePerRun)
{
    // n = 2 spans need three breakpoints, and degree 3 repeats each end three times: 0, 0, 0, 1,
    // 2, 2, 2, which is n + 2m - 1 = 7 knots. The n + m = 5 points have two coordinates each.
    const Vec knots = {0, 1, 2};
    const Vec P = {0, 0, 1, 1, 2, 0, 3, 1, 4, 0};
    ks_spline *bs = ks_bs_data(2, KS_PARABOLA, 3, 2, 1, 0, P.data(), knots.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 0, 1, 2, 2, 2}));
    // One double serves each run of equal knots: the second and third 0 point to the first one's
    // value, and the same holds for the 2s. The interior 1 stands alone.
    EXPECT_EQ(spline_shares(bs),
              (std::vector<bool>{false, true, true, false, false, true, true}));
    EXPECT_EQ(spline_points(bs), P);
    EXPECT_EQ(bs->ctype, KS_PARABOLA);
    // ks_bs_data takes no form argument, unlike ks_bs_from_array; the result is expected to carry
    // -2 here.
    EXPECT_EQ(bs->form, -2);
    EXPECT_EQ(bs->rat, 0);
    EXPECT_EQ(bs->node, bs->node0);
    // noden is the node of the domain's end, the knot at index n + m - 1 = 4 of the full vector,
    // counted from 0. It belongs to the closing run of 2s.
    EXPECT_EQ(*bs->noden->t, 2.0);
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsData, FullVectorWithRationalPointsIsSound)
{
    // Weights travel inside each point; the result passes the spline check.
    const Vec knots = {0, 0, 0.5, 1, 1};
    // n + m = 4 points of dim + 1 = 3 doubles, the weight last. The weights 1, 0.5, 3 and 2 are
    // positive, which ks_bs_data demands, and the points come out exactly as they went in.
    const Vec P = {0, 0, 1, 1, 1, 0.5, 2, 0, 1, 3, 1, 2};
    ks_spline *bs = ks_bs_data(2, 0, 2, 2, 0, 1, P.data(), knots.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), knots);
    EXPECT_EQ(spline_points(bs), P);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(ks_check(bs), 0);
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsData, KnotsCloserThanTheToleranceFormOneRunWithTheFirstValue)
{
    // m 2, n 3: 1 and 1 + tol/2 become a double knot holding 1; 2 and
    // 2 + tol exactly (not closer) stay apart.
    const double half = 0.5 * KS_tol_knot;
    // Two knots half a tolerance apart form a run of two, which degree 2 allows. The run keeps its
    // first value, so 1 + half does not appear in the stored knots.
    const Vec knots = {0, 0, 1, 1 + half, 3, 3};
    const Vec P = {0, 1, 2, 3, 4};
    ks_spline *bs = ks_bs_data(1, 0, 2, 3, 0, 0, P.data(), knots.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 1, 1, 3, 3}));
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, true, false, true}));
    ks_db_bs(&bs);

    // The first two knots lie exactly one tolerance apart and stay separate: ks_bs_data joins
    // knots only when they are closer than the tolerance. ks_bs_array joins them at the same
    // distance, see its test with at_tol.
    const Vec apart = {0, KS_tol_knot, 1, 2, 3, 3};
    bs = ks_bs_data(1, 0, 2, 3, 0, 0, P.data(), apart.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, false, false, false, false, true}));
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsData, RoundTripComparesEqual)
{
    // Seven points and nine knots at degree 3 make n = 4 spans by count, one of them of zero
    // length at the double knot 1. The uneven weights and the interior run make the comparison
    // sensitive to lost weights and to changed knot sharing.
    ks_spline *orig = make_spline(3, 3, {0, 0, 0, 1, 1, 2.5, 4, 4, 4},
                                  {{0, 0, 0, 1},
                                   {1, 2, 0, 0.5},
                                   {2, 2, 1, 2},
                                   {3, 0, 1, 1},
                                   {4, -1, 0, 0.75},
                                   {5, 0, 2, 1},
                                   {6, 1, 1, 1}},
                                  1);
    ASSERT_NE(orig, nullptr);
    const FlatSpline f = flatten(orig);
    ks_spline *back =
        ks_bs_data(3, 0, orig->m, orig->n, 0, orig->rat, f.points.data(), f.knots.data());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(orig, back), 0);
    EXPECT_EQ(spline_shares(back), spline_shares(orig));
    ks_db_bs(&back);
    ks_db_bs(&orig);
}

// One row of the table for ks_bs_data. flag 0 means that knots holds the full vector, 1 that it
// holds breakpoints; rat is handed over as it stands, including values the converter has to
// refuse.
struct BadSplineCase {
    const char *what;
    int dim, m, n, flag, rat;
    Vec P, knots;
};

TEST(ArrayLayoutsBsData, UnsoundInputGivesNullAndKeepsNothing)
{
    const Vec P5 = {0, 1, 2, 3, 4};
    const Vec P5w = {0, 1, 1, 1, 2, 1, 3, 1, 4, 1};
    // Most rows change one thing in a good spline of degree 2 with 3 spans, 5 points and 6 knots.
    // In "empty domain" no run exceeds degree 3, but the domain goes from knot 2 to knot 3, both
    // of value 2. In the row with INT_MAX spans the arrays are far shorter than the sizes claim,
    // so the refusal has to come before they are read.
    const BadSplineCase cases[] = {
        {"descending knots", 1, 2, 3, 0, 0, P5, {0, 0, 2, 1, 3, 3}},
        {"descending breakpoints", 1, 2, 3, 1, 0, P5, {0, 2, 1, 3}},
        {"run longer than the degree", 1, 2, 3, 0, 0, P5, {0, 0, 1, 1, 1, 3}},
        {"breakpoint repeating the clamped start", 1, 2, 3, 1, 0, P5, {0, 0, 1, 3}},
        {"run joined within the tolerance", 1, 2, 3, 0, 0, P5,
         {0, 0, 1, 1 + 0.25 * KS_tol_knot, 1 + 0.5 * KS_tol_knot, 3}},
        {"empty domain", 1, 3, 1, 0, 0, {0, 1, 2, 3}, {0, 1, 2, 2, 3, 4}},
        {"not-a-number knot", 1, 2, 3, 0, 0, P5, {0, 0, kNaN, 2, 3, 3}},
        {"infinite knot", 1, 2, 3, 0, 0, P5, {0, 0, 1, 2, INFINITY, INFINITY}},
        {"zero weight", 1, 2, 3, 0, 1, {0, 1, 1, 1, 2, 0, 3, 1, 4, 1}, {0, 0, 1, 2, 3, 3}},
        {"negative weight", 1, 2, 3, 0, -1, {0, 1, 1, -1, 2, 1, 3, 1, 4, 1}, {0, 0, 1, 2, 3, 3}},
        {"not-a-number weight", 1, 2, 3, 0, 1, {0, 1, 1, kNaN, 2, 1, 3, 1, 4, 1},
         {0, 0, 1, 2, 3, 3}},
        {"infinite weight", 1, 2, 3, 0, 1, {0, 1, 1, INFINITY, 2, 1, 3, 1, 4, 1},
         {0, 0, 1, 2, 3, 3}},
        {"not-a-number coordinate", 1, 2, 3, 0, 0, {0, 1, kNaN, 3, 4}, {0, 0, 1, 2, 3, 3}},
        {"infinite coordinate of a rational point", 1, 2, 3, 0, -1,
         {0, 1, 1, 1, -INFINITY, 1, 3, 1, 4, 1}, {0, 0, 1, 2, 3, 3}},
        {"rational flag 2", 1, 2, 3, 0, 2, P5w, {0, 0, 1, 2, 3, 3}},
        {"degree 0", 1, 0, 3, 0, 0, P5, {0, 1, 2, 3}},
        {"negative degree", 1, -2, 3, 0, 0, P5, {0, 1, 2, 3}},
        {"no spans", 1, 2, 0, 0, 0, P5, {0, 0}},
        {"negative span count", 1, 2, -3, 0, 0, P5, {0, 0}},
        {"dimension 0", 0, 2, 3, 0, 0, P5, {0, 0, 1, 2, 3, 3}},
        {"span count too large to count", 1, 2, INT_MAX, 0, 0, P5, {0, 0, 1, 2, 3, 3}},
    };
    for (const auto &c : cases) {
        KsCountingMemory mem;
        ks_spline *bs =
            ks_bs_data(c.dim, 0, c.m, c.n, c.flag, c.rat, c.P.data(), c.knots.data());
        EXPECT_EQ(bs, nullptr) << c.what;
        // Compares the balance while a wrongly built spline would still be held, so such a row
        // fails here as well. The converter may allocate and free again; it must not keep
        // anything.
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (bs)
            ks_db_bs(&bs);
    }
    // With a missing array there is nothing to look at, and the stricter demand applies: the
    // answer comes before the first allocation.
    KsCountingMemory mem;
    const Vec knots = {0, 0, 1, 2, 3, 3};
    EXPECT_EQ(ks_bs_data(1, 0, 2, 3, 0, 0, nullptr, knots.data()), nullptr);
    EXPECT_EQ(ks_bs_data(1, 0, 2, 3, 0, 0, P5.data(), nullptr), nullptr);
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(ArrayLayoutsBsData, FailedAllocationKeepsNothing)
{
    const Vec knots = {0, 1, 2};
    const Vec P = {0, 1, 2, 3, 4};
    // No build_allocs is passed, because ks_bs_data is expected to answer null for whichever
    // allocation fails; there is no later phase in which a result may survive.
    const long allocs = fail_each_allocation(
        [&] { return ks_bs_data(1, 0, 3, 2, 1, 0, P.data(), knots.data()); },
        [](ks_spline *bs) { ks_db_bs(&bs); });
    // Guards the test itself. If the converter took its memory past the counting hooks, the first
    // run would see no refusal, return 0 and check nothing.
    EXPECT_GT(allocs, 0);
}

// =====================================================================
// ks_bs_from_array
// =====================================================================

TEST(ArrayLayoutsBsFromArray, SharesOnlyExactlyEqualKnots)
{
    // The first argument is 99 here and 0 in the next call; the dimension comes out as 3
    // regardless, so the points are read as four triples.
    const Vec P = {0, 0, 0, 1, 1, 0, 2, 0, 1, 3, 1, 1};
    const Vec equal = {0, 0, 1, 1, 2};
    ks_spline *bs = ks_bs_from_array(99, 0, 2, 2, 0, P.data(), nullptr, 0, equal.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->dim, 3);
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, true, false}));
    EXPECT_EQ(spline_points(bs), P);
    ks_db_bs(&bs);

    // The gap of 1e-12 is well inside what the tolerant converters join. ks_bs_from_array keeps
    // both values and gives them separate doubles, so a vector with tiny spans survives unchanged.
    const Vec near = {0, 0, 1, 1.0 + 1e-12, 2};
    bs = ks_bs_from_array(0, 0, 2, 2, 0, P.data(), nullptr, 0, near.data());
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), near);
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, false, false}));
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsFromArray, WeightsComeFromTheSeparateArray)
{
    const Vec P = {0, 0, 0, 1, 1, 0, 2, 0, 0};
    const Vec W = {1, 0.5, 2};
    const Vec knots = {0, 0, 1, 1};
    ks_spline *bs = ks_bs_from_array(0, KS_CIRCLE, 2, 1, 1, P.data(), W.data(), 1, knots.data());
    ASSERT_NE(bs, nullptr);
    // Each weight is appended to its point and not multiplied in: the middle point (1, 1, 0) with
    // weight 0.5 is stored as 1, 1, 0, 0.5. This is the form marked by rat 1. The curve type and
    // the form are stored as passed.
    EXPECT_EQ(spline_points(bs), (Vec{0, 0, 0, 1, 1, 1, 0, 0.5, 2, 0, 0, 2}));
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(bs->ctype, KS_CIRCLE);
    EXPECT_EQ(bs->form, 1);
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsFromArray, RoundTripComparesEqual)
{
    // The start is not clamped: at degree 2 the domain begins at the second knot, 0, while -1 lies
    // before it. Together with the double knot 0.5 this shows that the full vector is taken over
    // as it stands, without any clamping.
    ks_spline *orig = make_spline(3, 2, {-1, 0, 0.5, 0.5, 2, 3, 3},
                                  {{0, 0, 0, 1},
                                   {1, 1, 0, 2},
                                   {2, 0, 0, 0.5},
                                   {3, 1, 1, 1},
                                   {4, 2, 0, 1},
                                   {5, 0, 1, 1.5}},
                                  1);
    ASSERT_NE(orig, nullptr);
    // The points of the chain are taken apart into the two arrays the converter reads, three
    // coordinates to P and the fourth double to W. The form is asked from the original and passed
    // on, since the converter stores what it is given.
    Vec P, W;
    for (const ks_cnode *c = orig->node0; c; c = c->next) {
        P.insert(P.end(), c->Pw, c->Pw + 3);
        W.push_back(c->Pw[3]);
    }
    const Vec knots = spline_knots(orig);
    ks_spline *back = ks_bs_from_array(0, orig->ctype, orig->m, orig->n, orig->rat, P.data(),
                                       W.data(), ks_get_form_bs(orig), knots.data());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(orig, back), 0);
    ks_db_bs(&back);
    ks_db_bs(&orig);
}

TEST(ArrayLayoutsBsFromArray, UnsoundInputGivesNullAndKeepsNothing)
{
    const Vec P(15, 1.0);
    const Vec W = {1, 1, 1, 1, 1};
    const Vec good = {0, 0, 1, 2, 3, 3};
    // The table is not const because the weights of one row are filled in after it. The weights
    // are a plain pointer, so the vectors behind them must outlive the loop.
    struct Case {
        const char *what;
        int m, n, rat;
        const double *W;
        Vec knots;
    } cases[] = {
        {"descending knots", 2, 3, 0, nullptr, {0, 0, 2, 1, 3, 3}},
        {"run longer than the degree", 2, 3, 0, nullptr, {0, 1, 1, 1, 3, 3}},
        {"empty domain", 3, 1, 0, nullptr, {0, 1, 2, 2, 3, 4}},
        {"not-a-number knot", 2, 3, 0, nullptr, {0, 0, 1, kNaN, 3, 3}},
        {"zero weight", 2, 3, 1, nullptr, good},
        {"degree 0", 0, 3, 0, nullptr, good},
        {"no spans", 2, 0, 0, nullptr, good},
        {"negative span count", 2, -1, 0, nullptr, good},
        {"rational without weights", 2, 3, 1, nullptr, good},
        {"rational flag -2", 2, 3, -2, W.data(), good},
    };
    const Vec zero_w = {1, 1, 0, 1, 1};
    // Index 4 is the row "zero weight", which holds a null pointer until here. Without this line
    // it would repeat "rational without weights"; a row inserted above it has to shift the index.
    cases[4].W = zero_w.data();
    for (const auto &c : cases) {
        KsCountingMemory mem;
        ks_spline *bs =
            ks_bs_from_array(0, 0, c.m, c.n, c.rat, P.data(), c.W, 0, c.knots.data());
        EXPECT_EQ(bs, nullptr) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (bs)
            ks_db_bs(&bs);
    }
    const Vec negative_w = {1, 1, 1, 1, -0.5};
    const Vec infinite_w = {1, 1, INFINITY, 1, 1};
    Vec nan_point = P;
    // Entry 7 is the y coordinate of the third point (7 = 3 * 2 + 1), so the check has to go over
    // the whole point array and not just its beginning.
    nan_point[7] = kNaN;
    KsCountingMemory mem;
    EXPECT_EQ(ks_bs_from_array(0, 0, 2, 3, -1, P.data(), negative_w.data(), 0, good.data()),
              nullptr);
    EXPECT_EQ(ks_bs_from_array(0, 0, 2, 3, 1, P.data(), infinite_w.data(), 0, good.data()),
              nullptr);
    EXPECT_EQ(ks_bs_from_array(0, 0, 2, 3, 0, nan_point.data(), nullptr, 0, good.data()),
              nullptr);
    EXPECT_EQ(ks_bs_from_array(0, 0, 2, 3, 0, nullptr, nullptr, 0, good.data()), nullptr);
    EXPECT_EQ(ks_bs_from_array(0, 0, 2, 3, 0, P.data(), nullptr, 0, nullptr), nullptr);
    // Covers the five calls above together: non-finite or negative data and missing arrays are
    // answered before any memory is taken.
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(ArrayLayoutsBsFromArray, FailedAllocationKeepsNothing)
{
    // Degree 3 with one span needs n + m = 4 points, hence 12 coordinates and 4 weights. All
    // inputs are sound, so a null answer can come from a refused allocation alone.
    const Vec P(12, 1.0);
    const Vec W = {1, 2, 1, 2};
    const Vec knots = {0, 0, 0, 1, 1, 1};
    fail_each_allocation(
        [&] { return ks_bs_from_array(0, 0, 3, 1, 1, P.data(), W.data(), 0, knots.data()); },
        [](ks_spline *bs) { ks_db_bs(&bs); });
}

// =====================================================================
// ks_bs_array
// =====================================================================

TEST(ArrayLayoutsBsArray, WithoutKnotsOrPointsGivesUniformClampedLine)
{
    // Starts at a value the function does not answer, so that the 0 below proves that status was
    // written.
    int status = 99;
    ks_spline *bs = ks_bs_array(2, 3, nullptr, 0, nullptr, 3, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    // Without knots the spans have length 1 and the domain is 0 to n. At degree 2 and 3 spans the
    // ends are doubled: 0, 0, 1, 2, 3, 3.
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, false, false, true}));
    // Without points, control point i lies at (i, 0, 0) for i = 0 to n + m - 1 = 4, a row along
    // the first axis.
    EXPECT_EQ(spline_points(bs), (Vec{0, 0, 0, 1, 0, 0, 2, 0, 0, 3, 0, 0, 4, 0, 0}));
    EXPECT_EQ(bs->ctype, 0);
    EXPECT_EQ(bs->form, 0);
    EXPECT_EQ(bs->rat, 0);
    EXPECT_EQ(bs->node, bs->node0);
    EXPECT_EQ(ks_check(bs), 0);
    ks_db_bs(&bs);

    // Rational: weight 1 and rat 1; cubic with one span clamps both ends.
    bs = ks_bs_array(3, 1, nullptr, 0, nullptr, 2, 1, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bs->rat, 1);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(spline_points(bs), (Vec{0, 0, 1, 1, 0, 1, 2, 0, 1, 3, 0, 1}));
    ks_db_bs(&bs);

    // Status may be left out.
    bs = ks_bs_array(1, 2, nullptr, 0, nullptr, 1, 0, nullptr);
    ASSERT_NE(bs, nullptr);
    // At degree 1 an end is written once, so the vector is just 0, 1, 2 with no repeated knot.
    EXPECT_EQ(spline_knots(bs), (Vec{0, 1, 2}));
    ks_db_bs(&bs);
}

// The full knot vector holds n + 2m - 1 knots: each clamped end once less
// than IGES and most other systems write it (n + 2m + 1).  Their clamped
// vector, given as it stands, has a run longer than the degree and is
// refused with -3; without its first and last knot it is the same curve,
// checked here against the curve's own Cox-de Boor sum over the other
// convention's vector.
TEST(ArrayLayoutsBsArray, KnotVectorOfOtherSystemsLosesItsEndKnots)
{
    const int m = 3, n = 2;
    const Vec other = {0, 0, 0, 0, 0.4, 1, 1, 1, 1}; // n + 2m + 1
    const Vec P = {0, 0, 0, 1, 2, 0, 2, -1, 1, 4, 0, 0, 5, 1, 2};
    int status = 99;
    EXPECT_EQ(ks_bs_array(m, n, other.data(), 0, P.data(), 3, 0, &status), nullptr);
    EXPECT_EQ(status, -3);

    // Dropping one knot at either end leaves 0, 0, 0, 0.4, 1, 1, 1. The end runs are now as long
    // as the degree, and the points need no change.
    const Vec ours(other.begin() + 1, other.end() - 1); // n + 2m - 1
    ks_spline *bs = ks_bs_array(m, n, ours.data(), 0, P.data(), 3, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    // Basis functions of degree m on the other convention's vector.
    auto basis = [&](int i, double t) {
        // Starts with the degree 0 functions, one per knot interval: 8 for the 9 knots. An
        // interval contains its left end but not its right. At t = 1 that would leave them all
        // zero, so the last interval of positive length, 0.4 to 1, is made to include its end.
        std::vector<double> N(other.size() - 1, 0.0);
        for (size_t j = 0; j + 1 < other.size(); ++j)
            N[j] = (other[j] <= t && t < other[j + 1]) || (t == 1.0 && other[j] < 1.0 && other[j + 1] == 1.0) ? 1 : 0;
        for (int k = 1; k <= m; ++k)
            for (size_t j = 0; j + k + 1 < other.size(); ++j) {
                // N is raised by one degree in place. Going up in j is essential: N[j + 1] still
                // has the lower degree when it is read here. A term whose knot difference is zero
                // counts as 0, which avoids dividing by zero in the end runs. After k = m the
                // first n + m = 5 entries are the wanted functions.
                double a = other[j + k] > other[j] ? (t - other[j]) / (other[j + k] - other[j]) * N[j] : 0.0;
                double b = other[j + k + 1] > other[j + 1]
                               ? (other[j + k + 1] - t) / (other[j + k + 1] - other[j + 1]) * N[j + 1]
                               : 0.0;
                N[j] = a + b;
            }
        return N[i];
    };
    // Takes both ends of the domain, the interior knot 0.4 and points inside both spans, since a
    // wrong choice of span would show at the knots first.
    for (double t : {0.0, 0.1, 0.4, 0.55, 0.9, 1.0}) {
        double Q[3] = {0, 0, 0}, R[3];
        for (int i = 0; i < n + m; ++i)
            for (int c = 0; c < 3; ++c)
                Q[c] += basis(i, t) * P[3 * i + c];
        ASSERT_EQ(ks_eval_crv_0(t, (ks_ob *)bs, R), 0) << t;
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(R[c], Q[c], 1e-14) << "t " << t << ", coordinate " << c;
    }
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsArray, StatusCodeForEachInvalidInput)
{
    const Vec P(20, 1.0);
    // The statuses tell what was wrong: -1 the degree, -2 the span count, -7 the dimension or the
    // sizes, -3 the knots. Rows with two errors fix the order: degree before span count, and
    // dimension before knots. With m = 2 and INT_MAX - 2 spans the knot count n + 2m - 1 would be
    // INT_MAX + 1, beyond an int.
    struct Case {
        const char *what;
        int m, n, dim;
        Vec knots; // empty: none
        int status;
    } cases[] = {
        {"degree 0", 0, 3, 1, {}, -1},
        {"negative degree", -1, 3, 1, {}, -1},
        {"degree tested before span count", 0, 0, 1, {}, -1},
        {"no spans", 2, 0, 1, {}, -2},
        {"negative span count", 2, -4, 1, {}, -2},
        {"domain of length 0", 2, 3, 1, {0, 0, 0, 0, 0, 0}, -3},
        {"domain as long as the tolerance", 2, 3, 1, {0, 0, 0, 0, KS_tol_knot, 1}, -3},
        {"knot of multiplicity 3 > m", 2, 3, 1, {0, 0, 1, 1, 1, 3}, -3},
        {"descending knot", 2, 3, 1, {0, 0, 2, 1, 3, 3}, -3},
        {"knot below its run beyond the tolerance", 2, 3, 1,
         {0, 0, 1, 1 - 3 * KS_tol_knot, 2, 3}, -3},
        {"not-a-number knot", 2, 3, 1, {0, 0, kNaN, 2, 3, 3}, -3},
        {"not-a-number domain end", 2, 3, 1, {0, 0, 1, 2, kNaN, 3}, -3},
        {"dimension 0", 2, 3, 0, {}, -7},
        {"negative dimension", 2, 3, -3, {0, 0, 1, 2, 3, 3}, -7},
        {"sizes too large to count", 1 << 30, 1, 1, {}, -7},
        {"dimension tested before the knots", 2, 3, 0, {0, 0, 2, 1, 3, 3}, -7},
        // The limits of the object reader, so that whatever is built can be
        // written and read back; all answered before any knot is walked.
        {"dimension above the reader's limit", 2, 3, KS_BS_MAX_DIM + 1, {}, -7},
        {"dimension INT_MAX (no room for the weight)", 2, 3, INT_MAX, {}, -7},
        {"degree above the reader's limit", KS_BS_MAX_DEGREE + 1, 1, 1, {}, -7},
        {"degree INT_MAX", INT_MAX, 1, 1, {}, -7},
        {"span count INT_MAX", 2, INT_MAX, 1, {}, -7},
        {"more knots than an int counts", 2, INT_MAX - 2, 1, {}, -7},
    };
    for (const auto &c : cases) {
        KsCountingMemory mem;
        // A value no row expects, so a path that returns null without setting the status is
        // caught.
        int status = 12345;
        // An empty vector stands for "no knots" and is turned into a null pointer by hand, since
        // data() of an empty vector need not be null.
        ks_spline *bs = ks_bs_array(c.m, c.n, c.knots.empty() ? nullptr : c.knots.data(), 0,
                                    P.data(), c.dim, 0, &status);
        EXPECT_EQ(bs, nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (bs)
            ks_db_bs(&bs);
    }
}

// Coordinates and weights that are not finite make no sound spline: -9,
// after the sizes and the knots, before anything is built.
TEST(ArrayLayoutsBsArray, NonFinitePointsAnswerTheirStatus)
{
    // The order of the checks matters to callers that act on the status: with descending knots and
    // a bad point together the answer is -3, the knots' code. Rows with a null knot pointer use
    // the default knots, so the points are checked on that path too.
    const Vec knots = {0, 0, 1, 2, 3, 3}, descending = {0, 0, 2, 1, 3, 3};
    struct Case {
        const char *what;
        int rational;
        Vec P;
        const double *knots;
        int status;
    };
    const Case cases[] = {
        {"not-a-number coordinate", 0, {0, 1, kNaN, 3, 4}, knots.data(), -9},
        {"infinite coordinate", 0, {0, 1, 2, 3, -INFINITY}, nullptr, -9},
        {"infinite weight", 1, {0, 1, 1, 1, 2, INFINITY, 3, 1, 4, 1}, knots.data(), -9},
        {"not-a-number weight", 1, {0, 1, 1, 1, 2, 1, 3, 1, 4, kNaN}, nullptr, -9},
        {"bad knots are answered first", 0, {0, 1, kNaN, 3, 4}, descending.data(), -3},
    };
    for (const Case &c : cases) {
        KsCountingMemory mem;
        int status = 1;
        ks_spline *bs = ks_bs_array(2, 3, c.knots, 0, c.P.data(), 1, c.rational, &status);
        EXPECT_EQ(bs, nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(mem.allocations(), 0) << c.what;
        if (bs)
            ks_db_bs(&bs);
    }
    // Padding skipped by the stride is not looked at.
    const Vec padded = {0, kNaN, 1, kNaN, 2, kNaN, 3, kNaN, 4, kNaN};
    int status = 1;
    ks_spline *bs = ks_bs_array(2, 3, knots.data(), 2, padded.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    ks_db_bs(&bs);
}

// The reader's limits are reached, not exceeded: degree and dimension 64
// build, and the spline is as the reader would take it.
TEST(ArrayLayoutsBsArray, DegreeAndDimensionAtTheReaderLimits)
{
    int status = 1;
    // The limit on the dimension counts coordinates alone: with the weight, each point has
    // KS_BS_MAX_DIM + 1 doubles. One span at the highest degree keeps the number of points down to
    // KS_BS_MAX_DEGREE + 1.
    ks_spline *bs = ks_bs_array(KS_BS_MAX_DEGREE, 1, nullptr, 0, nullptr, KS_BS_MAX_DIM, 1,
                                &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bs->m, KS_BS_MAX_DEGREE);
    EXPECT_EQ(bs->dim, KS_BS_MAX_DIM);
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsArray, KnotSharingIsRelativeToTheDomain)
{
    // Domain 1000: tol 1e-7, so 500 + 4e-8 and 500 - 4e-8 join the run of
    // 500, while 500 + 2e-7 opens a knot of its own.
    const Vec P = {0, 1, 2, 3, 4};
    int status = 1;
    const Vec above = {0, 0, 500, 500 + 4e-8, 1000, 1000};
    ks_spline *bs = ks_bs_array(2, 3, above.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 500, 500, 1000, 1000}));
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, true, false, true}));
    ks_db_bs(&bs);

    // A knot slightly below its run is not treated as descending: it lies 4e-8 under 500, within
    // the scaled tolerance of 1e-7, and is raised to 500. In the status table the knot 3
    // tolerances below its run has a domain of length 2, and 3 exceeds the 2 tolerances allowed
    // there, so it is refused.
    const Vec below = {0, 0, 500, 500 - 4e-8, 1000, 1000};
    bs = ks_bs_array(2, 3, below.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 500, 500, 1000, 1000}));
    ks_db_bs(&bs);

    const Vec apart = {0, 0, 500, 500 + 2e-7, 1000, 1000};
    bs = ks_bs_array(2, 3, apart.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), apart);
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, false, false, true}));
    ks_db_bs(&bs);

    // A short domain keeps the plain tolerance: 0.5 + 4e-11 joins, 0.5 + 2e-10
    // does not; a value exactly tol above its run's value joins.
    const Vec small = {0, 0, 0.5, 0.5 + 4e-11, 1, 1};
    bs = ks_bs_array(2, 3, small.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_TRUE(spline_shares(bs)[3]);
    ks_db_bs(&bs);
    const Vec small_apart = {0, 0, 0.5, 0.5 + 2e-10, 1, 1};
    bs = ks_bs_array(2, 3, small_apart.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_FALSE(spline_shares(bs)[3]);
    ks_db_bs(&bs);
    // The domain runs from the second knot to 0.9, so it is shorter than 1. Scaled by that length
    // the tolerance would be below KS_tol_knot and the first two knots would stay apart; they
    // join, so the tolerance is not scaled down. The second knot takes the value 0.
    const Vec at_tol = {0, KS_tol_knot, 0.3, 0.6, 0.9, 0.9};
    bs = ks_bs_array(2, 3, at_tol.data(), 0, P.data(), 1, 0, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(spline_knots(bs), (Vec{0, 0, 0.3, 0.6, 0.9, 0.9}));
    EXPECT_EQ(spline_shares(bs), (std::vector<bool>{false, true, false, false, false, true}));
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsArray, PointStrideSkipsPadding)
{
    // Rational 2-D points (3 doubles) every 5 doubles.
    const Vec P = {0, 0, 1, -9, -9, 1, 2, 0.5, -9, -9, 2, 0, 1, -9, -9};
    int status = 1;
    ks_spline *bs = ks_bs_array(2, 1, nullptr, 5, P.data(), 2, 1, &status);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(spline_points(bs), (Vec{0, 0, 1, 1, 2, 0.5, 2, 0, 1}));
    ks_db_bs(&bs);
}

TEST(ArrayLayoutsBsArray, RoundTripComparesEqual)
{
    // The rows cover a rational cubic with a double knot, a plain quadratic with unclamped ends
    // (domain 0 to 7 of the knots -2 to 9) and the lowest degree, where the first and last knots
    // are themselves the domain ends.
    struct Case {
        int dim, m, rat;
        Vec knots;
        std::vector<Vec> pts;
    } cases[] = {
        {3, 3, 1, {0, 0, 0, 1, 1, 2.5, 4, 4, 4},
         {{0, 0, 0, 1}, {1, 2, 0, 0.5}, {2, 2, 1, 2}, {3, 0, 1, 1},
          {4, -1, 0, 0.75}, {5, 0, 2, 1}, {6, 1, 1, 1}}},
        {2, 2, 0, {-2, 0, 1, 1.5, 7, 9}, {{0, 0}, {1, 3}, {2, -1}, {4, 0}, {5, 5}}},
        {1, 1, 0, {10, 20, 30}, {{1}, {4}, {2}}},
    };
    for (const auto &c : cases) {
        ks_spline *orig = make_spline(c.dim, c.m, c.knots, c.pts, c.rat);
        ASSERT_NE(orig, nullptr);
        const FlatSpline f = flatten(orig);
        int status = 1;
        // The last flag is a plain yes or no, unlike the signed flags of ks_bs_data. A rational
        // result carries rat 1, which matches the rational original of the first row.
        ks_spline *back = ks_bs_array(orig->m, orig->n, f.knots.data(), 0, f.points.data(),
                                      orig->dim, orig->rat != 0, &status);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(ks_compare(orig, back), 0) << "degree " << c.m;
        EXPECT_EQ(spline_shares(back), spline_shares(orig));
        ks_db_bs(&back);
        ks_db_bs(&orig);
    }
}

TEST(ArrayLayoutsBsArray, FailedAllocationAnswersOutOfMemoryAndKeepsNothing)
{
    const Vec knots = {0, 0, 1, 2, 3, 3};
    int status = 0;
    fail_each_allocation(
        [&] {
            ks_spline *bs = ks_bs_array(2, 3, knots.data(), 0, nullptr, 2, 1, &status);
            // Status and result must agree in every run: 0 with a spline, -8 with null. The lambda
            // captures status by reference, so each run of the helper overwrites and checks it.
            EXPECT_EQ(status, bs ? 0 : -8);
            return bs;
        },
        [](ks_spline *bs) { ks_db_bs(&bs); });
}

// =====================================================================
// ks_srf_IGES
// =====================================================================

TEST(ArrayLayoutsSrfIGES, BreakpointsAndSeparateWeightsBuildTheSurface)
{
    ks_surface *orig = sample_surface(1);
    ASSERT_NE(orig, nullptr);
    Vec P, W;
    split_points(orig, &P, &W);
    // One breakpoint more than spans in each direction. The converter repeats the ends by the
    // degree, twice in u and three times in v, which gives the knots of sample_surface.
    const Vec ub = {0, 0.4, 1}, vb = {0, 1};
    ks_surface *s = ks_srf_IGES(3, 0, 2, 3, 2, 1, 1, 1, 1, 1, P.data(), W.data(), 0, 0,
                                ub.data(), vb.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_EQ(srftest::u_knots(s), (Vec{0, 0, 0.4, 1, 1}));
    EXPECT_EQ(srftest::v_knots(s), (Vec{0, 0, 0, 1, 1, 1}));
    EXPECT_EQ(u_shares(s), (std::vector<bool>{false, true, false, false, true}));
    EXPECT_EQ(v_shares(s), (std::vector<bool>{false, true, true, false, true, true}));
    EXPECT_EQ(surface_difference(orig, s), "");
    EXPECT_EQ(s->node, s->node0);
    ks_db_srf(&s);

    // The same from full vectors.
    const Vec uk = srftest::u_knots(orig), vk = srftest::v_knots(orig);
    s = ks_srf_IGES(3, 0, 2, 3, 2, 1, 0, 0, 1, 1, P.data(), W.data(), 0, 0, uk.data(), vk.data());
    EXPECT_EQ(surface_difference(orig, s), "");
    ks_db_srf(&s);
    ks_db_srf(&orig);
}

TEST(ArrayLayoutsSrfIGES, PoleFlagsAreRecomputed)
{
    // Bilinear-by-quadratic patch whose v-end row collapses to one point.
    const Vec P = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 2, 1, 0.5, 2, 1};
    const Vec uk = {0, 1}, vk = {0, 0, 1, 1};
    ks_surface *s = ks_srf_IGES(3, 0, 1, 2, 1, 1, 0, 0, 0, 0, P.data(), nullptr, 0, 0, uk.data(),
                                vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->poleu, 0);
    EXPECT_EQ(s->polev, 2);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfIGES, TolerantSharingJoinsCloseKnots)
{
    // Breakpoints 0.5 and 0.5 + tol/2 make one double knot holding 0.5.
    const Vec ub = {0, 0.5, 0.5 + 0.5 * KS_tol_knot, 1}, vb = {0, 1};
    Vec pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0});
    ks_surface *s = ks_srf_IGES(3, 0, 2, 1, 3, 1, 1, 1, 0, 0, pts.data(), nullptr, 0, 0,
                                ub.data(), vb.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(srftest::u_knots(s), (Vec{0, 0, 0.5, 0.5, 1, 1}));
    EXPECT_EQ(u_shares(s), (std::vector<bool>{false, true, false, true, false, true}));
    EXPECT_EQ(srftest::points(s), pts);
    ks_db_srf(&s);
}

// The shared bad-input table of the importing surface converters.
struct BadSurfaceCase {
    const char *what;
    int dim, mu, mv, nu, nv, ratu, ratv;
    Vec uk, vk; // full vectors
    Vec W;      // weights, one per point (also placed inside the points for ks_srf_data)
};

std::vector<BadSurfaceCase> bad_surface_cases()
{
    // The good surface behind most rows: 2 + 2 columns times 1 + 1 rows, hence 8 points and 8
    // weights. The row with a long v run swaps the degrees and needs 2 * 3 = 6 points, so 8 are
    // enough there too.
    const Vec uk = {0, 0, 1, 2, 2}, vk = {0, 1};           // mu 2, nu 2; mv 1, nv 1
    const Vec w(8, 1.0);
    Vec w0 = w, wneg = w, wnan = w;
    // The altered weights sit at the start, in the middle and at the very end of the array. The
    // rows using them set the flag in u alone, in v alone and in both, so one flag is enough to
    // have the weights examined.
    w0[5] = 0.0;
    wneg[0] = -1.0;
    wnan[7] = kNaN;
    return {
        {"descending u knots", 3, 2, 1, 2, 1, 0, 0, {0, 0, 1, 0.5, 2}, vk, w},
        {"descending v knots", 3, 2, 1, 2, 1, 0, 0, uk, {1, 0}, w},
        {"u run longer than the degree", 3, 2, 1, 2, 1, 0, 0, {0, 1, 1, 1, 2}, vk, w},
        {"v run longer than the degree", 3, 1, 2, 1, 1, 0, 0, {0, 1}, {0, 0, 0, 1}, w},
        {"empty u domain", 3, 2, 1, 1, 1, 0, 0, {0, 1, 1, 2}, vk, w},
        {"not-a-number knot", 3, 2, 1, 2, 1, 0, 0, {0, 0, kNaN, 2, 2}, vk, w},
        {"zero weight", 3, 2, 1, 2, 1, 1, 0, uk, vk, w0},
        {"negative weight", 3, 2, 1, 2, 1, 0, -1, uk, vk, wneg},
        {"not-a-number weight", 3, 2, 1, 2, 1, 1, 1, uk, vk, wnan},
        {"u degree 0", 3, 0, 1, 2, 1, 0, 0, uk, vk, w},
        {"v degree -1", 3, 2, -1, 2, 1, 0, 0, uk, vk, w},
        {"no u spans", 3, 2, 1, 0, 1, 0, 0, uk, vk, w},
        {"negative v span count", 3, 2, 1, 2, -2, 0, 0, uk, vk, w},
        {"dimension 0", 0, 2, 1, 2, 1, 0, 0, uk, vk, w},
        {"rational flag 3", 3, 2, 1, 2, 1, 3, 0, uk, vk, w},
        {"grid too large to count", 3, 2, 1, INT_MAX - 2, 1, 0, 0, uk, vk, w},
    };
}

TEST(ArrayLayoutsSrfIGES, UnsoundInputGivesNullAndKeepsNothing)
{
    const Vec P(3 * 8, 1.0);
    for (const auto &c : bad_surface_cases()) {
        KsCountingMemory mem;
        ks_surface *s = ks_srf_IGES(c.dim, 0, c.mu, c.mv, c.nu, c.nv, 0, 0, c.ratu, c.ratv,
                                    P.data(), c.W.data(), 0, 0, c.uk.data(), c.vk.data());
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (s)
            ks_db_srf(&s);
    }
    // Breakpoints repeating a clamped end make a run longer than the degree.
    KsCountingMemory mem;
    // Degree 2 already writes the start knot twice; the repeated breakpoint 0 makes it a run of
    // three, which is refused.
    const Vec ub = {0, 0, 1}, vb = {0, 1};
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 1, 1, 0, 0, P.data(), nullptr, 0, 0, ub.data(),
                          vb.data()),
              nullptr);
    const Vec uk = {0, 0, 1, 2, 2}, vk = {0, 1};
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 0, 0, 1, 0, P.data(), nullptr, 0, 0, uk.data(),
                          vk.data()),
              nullptr)
        << "rational without weights";
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 0, 0, 0, 0, nullptr, nullptr, 0, 0, uk.data(),
                          vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 0, 0, 0, 0, P.data(), nullptr, 0, 0, nullptr,
                          vk.data()),
              nullptr);
    EXPECT_EQ(mem.allocations(), 0);
}

TEST(ArrayLayoutsSrfIGES, FailedAllocationKeepsNothing)
{
    ks_surface *orig = sample_surface(1);
    ASSERT_NE(orig, nullptr);
    Vec P, W;
    split_points(orig, &P, &W);
    ks_db_srf(&orig);
    const Vec ub = {0, 0.4, 1}, vb = {0, 1};
    const Vec uk = {0, 0, 0.4, 1, 1}, vk = {0, 0, 0, 1, 1, 1};
    // The same surface without attribute setters (a power type) counts the
    // allocations of the building.
    const long build = fail_each_allocation(
        [&] {
            return ks_srf_from_array(3, 105, 2, 3, 2, 1, 1, 1, P.data(), W.data(), 0, 0,
                                     uk.data(), vk.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); });
    fail_each_allocation(
        [&] {
            return ks_srf_IGES(3, 0, 2, 3, 2, 1, 1, 1, 1, 1, P.data(), W.data(), 0, 0, ub.data(),
                               vb.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); }, build);
}

// =====================================================================
// ks_srf_data
// =====================================================================

// The surface's points column-major (v fastest), dimh doubles each.
Vec column_major(const ks_surface *s)
{
    // The first mu - 1 columns and mv - 1 rows of nodes hold knots but no control points, so the
    // loops start behind them. The outer loop runs over u, the opposite of srftest::points,
    // because ks_srf_data reads v fastest.
    const auto g = srftest::rows(s);
    const int dimh = KS_SRF_DIMH(s);
    Vec out;
    for (int i = s->mu - 1; i < static_cast<int>(g[0].size()); ++i)
        for (int j = s->mv - 1; j < static_cast<int>(g.size()); ++j)
            out.insert(out.end(), g[j][i]->Pw, g[j][i]->Pw + dimh);
    return out;
}

TEST(ArrayLayoutsSrfData, ColumnMajorPointsWithWeightsInside)
{
    // The rational flag -1 means that the coordinates are stored multiplied by the weight. The
    // points go in and come out in that form, so the comparison also shows that nothing is
    // multiplied or divided on the way.
    ks_surface *orig = sample_surface(-1);
    ASSERT_NE(orig, nullptr);
    const Vec P = column_major(orig);
    const Vec ub = {0, 0.4, 1}, vb = {0, 1};
    ks_surface *s = ks_srf_data(3, 0, 2, 3, 2, 1, 1, 1, -1, -1, P.data(), ub.data(), vb.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(surface_difference(orig, s), "");
    EXPECT_EQ(s->node, s->node0);
    ks_db_srf(&s);
    ks_db_srf(&orig);
}

TEST(ArrayLayoutsSrfData, WithoutPointsOnlyTheKnotsAreSet)
{
    // Weights are not looked at when there are no points.
    const Vec uk = {0, 0, 1, 2, 2}, vk = {5, 6};
    ks_surface *s =
        ks_srf_data(2, 0, 2, 1, 2, 1, 0, 0, 1, 0, nullptr, uk.data(), vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_EQ(srftest::u_knots(s), uk);
    EXPECT_EQ(srftest::v_knots(s), vk);
    EXPECT_EQ(s->ratu, 1);
    EXPECT_EQ(s->formu, 0);
    EXPECT_EQ(s->formv, 0);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfData, FormsAndPolesAreRecomputedExceptForPowerTypes)
{
    // Bilinear by quadratic (mu 1, mv 2): the first and last columns hold the
    // same points (closed in u) and the v-end row collapses to a point.
    const Vec uk = {0, 1, 2}, vk = {0, 0, 1, 1};
    // Columns i = 0 .. 2, each with j = 0 .. 2 (v fastest).
    const Vec col0 = {0, 0, 0, 0, 1, 1, 0.5, 2, 3};
    // Shares its third point (0.5, 2, 3) with col0, which makes the end row in v one point. Using
    // col0 again as the last column closes the surface in u. The first row differs from the last,
    // so formv stays 0.
    const Vec col1 = {1, 0, 0, 1, 1, 2, 0.5, 2, 3};
    Vec P = col0;
    P.insert(P.end(), col1.begin(), col1.end());
    P.insert(P.end(), col0.begin(), col0.end());
    ks_surface *s = ks_srf_data(3, 0, 1, 2, 2, 1, 0, 0, 0, 0, P.data(), uk.data(), vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->formu, 1);
    EXPECT_EQ(s->formv, 0);
    EXPECT_EQ(s->poleu, 0);
    EXPECT_EQ(s->polev, 2);
    ks_db_srf(&s);

    // The same points, closed and with a collapsed edge, now leave the form and the pole flags at
    // 0: for these three types the attributes are not derived from the points.
    for (int stype : {101, 102, 105}) {
        s = ks_srf_data(3, stype, 1, 2, 2, 1, 0, 0, 0, 0, P.data(), uk.data(), vk.data());
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->stype, stype);
        EXPECT_EQ(s->formu, 0) << stype;
        EXPECT_EQ(s->polev, 0) << stype;
        ks_db_srf(&s);
    }
}

TEST(ArrayLayoutsSrfData, UnsoundInputGivesNullAndKeepsNothing)
{
    for (const auto &c : bad_surface_cases()) {
        // Points of dimh doubles with the case's weights inside.
        const int dim = c.dim > 0 ? c.dim : 3;
        // A single rational flag gives every point a weight, whichever direction it belongs to.
        const int dimh = dim + ((c.ratu || c.ratv) ? 1 : 0);
        Vec P;
        for (double w : c.W) {
            P.insert(P.end(), static_cast<size_t>(dim), 1.0);
            if (dimh > dim)
                P.push_back(w);
        }
        KsCountingMemory mem;
        ks_surface *s = ks_srf_data(c.dim, 0, c.mu, c.mv, c.nu, c.nv, 0, 0, c.ratu, c.ratv,
                                    P.data(), c.uk.data(), c.vk.data());
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (s)
            ks_db_srf(&s);
    }
}

TEST(ArrayLayoutsSrfData, FailedAllocationKeepsNothing)
{
    ks_surface *orig = sample_surface(0);
    ASSERT_NE(orig, nullptr);
    const Vec P = column_major(orig);
    ks_db_srf(&orig);
    const Vec ub = {0, 0.4, 1}, vb = {0, 1};
    // Type 101 skips the derivation of attributes, so this run gives the number of allocations
    // spent on the grid. The second call uses it to tell a failure that must answer null from one
    // that may not.
    const long build = fail_each_allocation(
        [&] {
            return ks_srf_data(3, 101, 2, 3, 2, 1, 1, 1, 0, 0, P.data(), ub.data(), vb.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); });
    fail_each_allocation(
        [&] {
            return ks_srf_data(3, 0, 2, 3, 2, 1, 1, 1, 0, 0, P.data(), ub.data(), vb.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); }, build);
}

// =====================================================================
// ks_srf_from_array
// =====================================================================

TEST(ArrayLayoutsSrfFromArray, RoundTripWithExactSharing)
{
    for (int rat : {0, 1}) {
        ks_surface *orig = sample_surface(rat);
        ASSERT_NE(orig, nullptr);
        // Set on the original and passed to the converter as the form in v. The points are not
        // closed in this direction, so a form derived from them would differ and
        // surface_difference would name formv.
        orig->formv = 2; // stored as given
        Vec P, W;
        split_points(orig, &P, &W);
        const Vec uk = srftest::u_knots(orig), vk = srftest::v_knots(orig);
        ks_surface *s = ks_srf_from_array(3, 0, 2, 3, 2, 1, rat, rat, P.data(),
                                          rat ? W.data() : nullptr, 0, 2, uk.data(), vk.data());
        EXPECT_EQ(surface_difference(orig, s), "") << "rat " << rat;
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }

    // 1 and 1 + 1e-12 stay two knots.
    const Vec uk = {0, 1, 1.0 + 1e-12, 2}, vk = {0, 1};
    const Vec P(3 * 4 * 2, 0.25);
    ks_surface *s = ks_srf_from_array(3, 0, 1, 1, 3, 1, 0, 0, P.data(), nullptr, 0, 0, uk.data(),
                                      vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(srftest::u_knots(s), uk);
    EXPECT_EQ(u_shares(s), (std::vector<bool>{false, false, false, false}));
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfFromArray, PolesAreRecomputedExceptForPowerTypes)
{
    const Vec P = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0, 0.5, 2, 1, 0.5, 2, 1};
    const Vec uk = {0, 1}, vk = {0, 0, 1, 1};
    ks_surface *s = ks_srf_from_array(3, 0, 1, 2, 1, 1, 0, 0, P.data(), nullptr, 0, 0, uk.data(),
                                      vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->polev, 2);
    ks_db_srf(&s);
    s = ks_srf_from_array(3, 105, 1, 2, 1, 1, 0, 0, P.data(), nullptr, 0, 0, uk.data(),
                          vk.data());
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->polev, 0);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfFromArray, UnsoundInputGivesNullAndKeepsNothing)
{
    const Vec P(3 * 8, 1.0);
    for (const auto &c : bad_surface_cases()) {
        KsCountingMemory mem;
        ks_surface *s = ks_srf_from_array(c.dim, 0, c.mu, c.mv, c.nu, c.nv, c.ratu, c.ratv,
                                          P.data(), c.W.data(), 0, 0, c.uk.data(), c.vk.data());
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (s)
            ks_db_srf(&s);
    }
}

TEST(ArrayLayoutsSrfFromArray, FailedAllocationKeepsNothing)
{
    ks_surface *orig = sample_surface(1);
    ASSERT_NE(orig, nullptr);
    Vec P, W;
    split_points(orig, &P, &W);
    const Vec uk = srftest::u_knots(orig), vk = srftest::v_knots(orig);
    ks_db_srf(&orig);
    const long build = fail_each_allocation(
        [&] {
            return ks_srf_from_array(3, 105, 2, 3, 2, 1, 1, 1, P.data(), W.data(), 0, 0,
                                     uk.data(), vk.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); });
    fail_each_allocation(
        [&] {
            return ks_srf_from_array(3, 0, 2, 3, 2, 1, 1, 1, P.data(), W.data(), 0, 0, uk.data(),
                                     vk.data());
        },
        [](ks_surface *s) { ks_db_srf(&s); }, build);
}

// =====================================================================
// ks_srf_array
// =====================================================================

TEST(ArrayLayoutsSrfArray, StatusCodeForEachInvalidInput)
{
    const Vec P(64, 1.0);
    const Vec uk = {0, 0, 1, 2, 2}, vk = {0, 1, 2};
    // Note the argument order mu, nu, mv, nv, which differs from that of the importers. The checks
    // run in the order mu (-1), mv (-4), nu (-2), nv (-5), then sizes and dimension (-7), u knots
    // (-3) and v knots (-6). With 65536 spans each way at degree 1 there are 65537 * 65537 nodes,
    // about 4.3 billion, more than an int holds.
    struct Case {
        const char *what;
        int mu, nu, mv, nv, dim;
        Vec u, v; // empty: none
        int status;
    } cases[] = {
        {"mu 0", 0, 2, 1, 2, 3, {}, {}, -1},
        {"mu tested first", 0, 0, 0, 0, 3, {}, {}, -1},
        {"mv 0", 2, 2, 0, 2, 3, {}, {}, -4},
        {"mv 0 answers before nu is looked at", 2, 0, 0, 2, 3, {}, {}, -4},
        {"nu 0", 2, 0, 1, 2, 3, {}, {}, -2},
        {"nu tested before nv", 2, -1, 1, 0, 3, {}, {}, -2},
        {"nv 0", 2, 2, 1, 0, 3, {}, {}, -5},
        {"u domain of length 0", 2, 2, 1, 2, 3, {1, 1, 1, 1, 1}, vk, -3},
        {"u knot of multiplicity 3", 2, 3, 1, 2, 3, {0, 0, 1, 1, 1, 3}, vk, -3},
        {"descending u knot", 2, 2, 1, 2, 3, {0, 0, 3, 2, 2}, vk, -3},
        {"u tested before v", 2, 2, 1, 2, 3, {0, 0, 3, 2, 2}, {2, 1, 0}, -3},
        {"v domain of length 0", 2, 2, 1, 2, 3, uk, {0, 0, 0}, -6},
        {"descending v knot", 2, 2, 1, 2, 3, uk, {0, 2, 1}, -6},
        {"not-a-number v knot", 2, 2, 1, 2, 3, uk, {0, kNaN, 2}, -6},
        {"v knot of multiplicity 2 > mv", 2, 2, 1, 2, 3, {}, {0, 0, 2}, -6},
        {"dimension 0", 2, 2, 1, 2, 0, uk, vk, -7},
        {"grid too large to address", 2, 1 << 30, 1, 1 << 30, 3, {}, {}, -7},
        {"dimension tested before the knots", 2, 2, 1, 2, -1, {1, 1, 1, 1, 1}, vk, -7},
        // The limits of the object reader, all answered before any knot is
        // walked.
        {"a quarter of INT_MAX spans each way", 2, INT_MAX / 4, 2, INT_MAX / 4, 3, {}, {}, -7},
        {"more nodes than an int counts", 1, 65536, 1, 65536, 3, {}, {}, -7},
        {"dimension above the reader's limit", 2, 2, 1, 2, KS_BS_MAX_DIM + 1, uk, vk, -7},
        {"dimension INT_MAX (no room for the weight)", 2, 2, 1, 2, INT_MAX, uk, vk, -7},
        {"u degree above the reader's limit", KS_BS_MAX_DEGREE + 1, 1, 1, 2, 3, {}, vk, -7},
        {"v degree INT_MAX", 2, 2, INT_MAX, 1, 3, uk, {}, -7},
    };
    for (const auto &c : cases) {
        KsCountingMemory mem;
        int status = 4321;
        ks_surface *s = ks_srf_array(c.mu, c.nu, c.u.empty() ? nullptr : c.u.data(), c.mv, c.nv,
                                     c.v.empty() ? nullptr : c.v.data(), 0, 0, P.data(), c.dim,
                                     0, &status);
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        EXPECT_EQ(mem.allocations(), mem.frees()) << c.what;
        if (s)
            ks_db_srf(&s);
    }
}

// Sizes far beyond what the reader takes back are answered at once, before
// any knot is walked or anything allocated, whatever knots would follow.
TEST(ArrayLayoutsSrfArray, HugeSizesAnswerAtOnce)
{
    KsCountingMemory mem;
    const auto start = std::chrono::steady_clock::now();
    int status = 0;
    EXPECT_EQ(ks_srf_array(2, INT_MAX / 4, nullptr, 2, INT_MAX / 4, nullptr, 0, 0, nullptr, 3,
                           1, &status),
              nullptr);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(ks_srf_array(1, INT_MAX - 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, INT_MAX, 1,
                           &status),
              nullptr);
    EXPECT_EQ(status, -7);
    EXPECT_EQ(ks_bs_array(INT_MAX, INT_MAX, nullptr, 0, nullptr, INT_MAX, 1, &status), nullptr);
    EXPECT_EQ(status, -7);
    // The bound is generous so that a slow machine passes, yet INT_MAX / 4 is over 500 million
    // spans, and a walk over them or over their product would take far longer than a refusal from
    // the sizes alone.
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 1.0) << "no walk over the knots";
    EXPECT_EQ(mem.allocations(), 0);
}

// Coordinates and weights that are not finite make no sound surface: -9,
// after the sizes and the knots, before anything is built.
TEST(ArrayLayoutsSrfArray, NonFinitePointsAnswerTheirStatus)
{
    const Vec uk = {0, 0, 1, 2, 2}, vk = {0, 1};
    // 4 x 2 points of 3 coordinates and a weight.
    Vec P;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 4; ++i)
            P.insert(P.end(), {double(i), double(j), 0.5, 1.0});
    // The offsets depend on the layout of the row. With weights a point has 4 doubles: 21 is the y
    // of point 5 and 31 the weight of the last point 7, counted from 0. In the plain row the same
    // array is read in steps of 3, so 6 is the x of point 2.
    const struct {
        const char *what;
        size_t at;
        double value;
        int rational;
    } cases[] = {
        {"not-a-number coordinate", 4 * 5 + 1, kNaN, 1},
        {"infinite weight", 4 * 7 + 3, INFINITY, 1},
        {"infinite coordinate, plain points", 3 * 2, -INFINITY, 0},
    };
    for (const auto &c : cases) {
        Vec Q = P;
        Q[c.at] = c.value;
        KsCountingMemory mem;
        int status = 1;
        ks_surface *s = ks_srf_array(2, 2, uk.data(), 1, 1, vk.data(), 0, 0, Q.data(), 3,
                                     c.rational, &status);
        EXPECT_EQ(s, nullptr) << c.what;
        EXPECT_EQ(status, -9) << c.what;
        EXPECT_EQ(mem.allocations(), 0) << c.what;
        if (s)
            ks_db_srf(&s);
    }
    // A non-positive weight still builds (the surface is handed back as
    // read); only non-finite data are refused.
    Vec zero = P;
    // Entry 3 is the weight of the first point. ks_srf_array accepts it where the three importers
    // refuse a zero weight, so callers cannot rely on positive weights in what it returns.
    zero[3] = 0.0;
    int status = 1;
    ks_surface *s =
        ks_srf_array(2, 2, uk.data(), 1, 1, vk.data(), 0, 0, zero.data(), 3, 1, &status);
    EXPECT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    ks_db_srf(&s);
}

// Every importer refuses coordinates and weights that are not finite.
TEST(ArrayLayoutsSrfImporters, NonFiniteCoordinatesAndWeightsGiveNull)
{
    const Vec uk = {0, 0, 1, 2, 2}, vk = {0, 1};
    const Vec P(3 * 8, 1.0), W(8, 1.0);
    Vec nanP = P, infW = W;
    nanP[10] = kNaN;
    infW[5] = INFINITY;
    // ks_srf_data needs its own arrays, with 4 doubles per point. Entry 9 is the y of its third
    // point and entry 15 the weight of its fourth; in the plain array entry 10 is the y of the
    // fourth point.
    Vec Ph; // column-major points with the weight inside
    for (int k = 0; k < 8; ++k)
        Ph.insert(Ph.end(), {1.0, 2.0, 3.0, 1.0});
    Vec nanPh = Ph, infWh = Ph;
    nanPh[9] = kNaN;
    infWh[15] = INFINITY;
    KsCountingMemory mem;
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 0, 0, 0, 0, nanP.data(), nullptr, 0, 0, uk.data(),
                          vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_IGES(3, 0, 2, 1, 2, 1, 0, 0, 1, 0, P.data(), infW.data(), 0, 0, uk.data(),
                          vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_from_array(3, 0, 2, 1, 2, 1, 0, 0, nanP.data(), nullptr, 0, 0, uk.data(),
                                vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_from_array(3, 0, 2, 1, 2, 1, 0, 1, P.data(), infW.data(), 0, 0, uk.data(),
                                vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_data(3, 0, 2, 1, 2, 1, 0, 0, 1, 1, nanPh.data(), uk.data(), vk.data()),
              nullptr);
    EXPECT_EQ(ks_srf_data(3, 0, 2, 1, 2, 1, 0, 0, 1, 1, infWh.data(), uk.data(), vk.data()),
              nullptr);
    EXPECT_EQ(mem.allocations(), 0);
    // The counterpart of the refusals: the sizes and knots are the same, so the nulls above are
    // due to the one non-finite entry.
    ks_surface *s = ks_srf_data(3, 0, 2, 1, 2, 1, 0, 0, 1, 1, Ph.data(), uk.data(), vk.data());
    EXPECT_NE(s, nullptr) << "the same data, finite, build";
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfArray, DefaultsWithoutKnotsOrPoints)
{
    int status = 7;
    ks_surface *s = ks_srf_array(2, 3, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0, &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(srftest::grid_fault(s), "");
    EXPECT_EQ(srftest::u_knots(s), (Vec{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(u_shares(s), (std::vector<bool>{false, true, false, false, false, true}));
    EXPECT_EQ(srftest::v_knots(s), (Vec{0, 1}));
    Vec expect;
    // Without points, control point (i, j) lies at (i, j, 0): 2 + 3 = 5 columns and 1 + 1 = 2
    // rows, u fastest.
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            expect.insert(expect.end(), {double(i), double(j), 0});
    EXPECT_EQ(srftest::points(s), expect);
    EXPECT_EQ(s->stype, 0);
    EXPECT_EQ(s->formu, 0);
    EXPECT_EQ(s->formv, 0);
    EXPECT_EQ(s->ratu, 0);
    EXPECT_EQ(s->node, s->node0);
    ks_db_srf(&s);

    // Dimension 1 gives 0; rational gives weight 1 and both flags -1.
    s = ks_srf_array(1, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 1, 1, &status);
    ASSERT_NE(s, nullptr);
    // Four points of one coordinate and a weight. Nothing is placed along the single coordinate,
    // so all four are the pair 0, 1.
    EXPECT_EQ(srftest::points(s), (Vec{0, 1, 0, 1, 0, 1, 0, 1}));
    EXPECT_EQ(s->ratu, -1);
    EXPECT_EQ(s->ratv, -1);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfArray, StridesSelectThePoints)
{
    // 2 x 2 bilinear, 3-D points every 4 doubles, rows every 10 doubles.
    Vec P(20, -9.0);
    const double pts[2][2][3] = {{{0, 0, 0}, {1, 0, 0}}, {{0, 1, 0}, {1, 1, 0}}};
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            for (int e = 0; e < 3; ++e)
                P[j * 10 + i * 4 + e] = pts[j][i][e];
    // Point (i, j) starts at 10j + 4i, so the last one is read from entries 14 to 16. The -9
    // entries in the gaps would turn up in the points if either stride were taken wrongly.
    int status = 1;
    ks_surface *s = ks_srf_array(1, 1, nullptr, 1, 1, nullptr, 4, 10, P.data(), 3, 0, &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(srftest::points(s), (Vec{0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    // A unit square: the planar type is recomputed.
    EXPECT_EQ(s->stype, KS_PLANE);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfArray, RationalInputIsHomogeneous)
{
    // A quadratic-by-linear patch whose v-start row collapses; weights 2.
    const Vec P = {2, 2, 0, 2, 2, 2, 0, 2, 2, 2, 0, 2, 0, 0, 2, 2, 2, 0, 2, 2, 4, 0, 2, 2};
    int status = 1;
    ks_surface *s = ks_srf_array(2, 1, nullptr, 1, 1, nullptr, 0, 0, P.data(), 3, 1, &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(s->ratu, -1);
    EXPECT_EQ(s->ratv, -1);
    EXPECT_EQ(srftest::points(s), P);
    // Euclidean (1, 1, 0) three times at v 0, (0, 0, 1) .. (2, 0, 1) at v 1.
    const Vec mid = srftest::eval(s, 0.5, 0.5);
    EXPECT_NEAR(srftest::dist(mid, {1, 0.5, 0.5}), 0.0, 1e-14);
    EXPECT_EQ(s->polev, 1);
    ks_db_srf(&s);

    // A weight <= 0: handed back as read, attributes not derived.
    Vec bad = P;
    // Entry 7 is the weight of the second point. The surface comes back with status 0, but polev
    // stays 0, where the sound points above gave 1.
    bad[7] = 0.0;
    s = ks_srf_array(2, 1, nullptr, 1, 1, nullptr, 0, 0, bad.data(), 3, 1, &status);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(srftest::points(s), bad);
    EXPECT_EQ(s->ratu, -1);
    EXPECT_EQ(s->polev, 0);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSrfArray, RoundTripThroughTheSGILayout)
{
    // The rational case uses -1 because ks_srf_array marks its rational surfaces that way; an
    // original with flag 1 would already differ in ratu.
    for (int rat : {0, -1}) {
        ks_surface *orig = sample_surface(rat);
        ASSERT_NE(orig, nullptr);
        const int dimh = KS_SRF_DIMH(orig);
        Vec out(16 * dimh), uk(8), vk(9);
        int cu = 0, cv = 0;
        const double O[3] = {0, 0, 0};
        ks_SGI_srf(orig, O, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
        // ks_SGI_srf writes n + 2m + 1 knots: 2 + 4 + 1 = 7 in u and 1 + 6 + 1 = 8 in v, each end
        // once more than the surface stores.
        ASSERT_EQ(cu, 7);
        ASSERT_EQ(cv, 8);
        int status = 1;
        // Starting one entry later skips the extra first knot. The extra last one is not read,
        // because the function takes just n + 2m - 1 knots.
        ks_surface *s = ks_srf_array(2, 2, uk.data() + 1, 3, 1, vk.data() + 1, 0, 0, out.data(),
                                     3, rat != 0, &status);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(surface_difference(orig, s), "") << "rat " << rat;
        ks_db_srf(&s);
        ks_db_srf(&orig);
    }
}

TEST(ArrayLayoutsSrfArray, FailedAllocationAnswersOutOfMemoryAndKeepsNothing)
{
    const Vec P = {0, 0, 0, 1, 0, 0, 2, 0, 0, 0, 1, 0, 1, 1, 0, 2, 1, 1};
    int status = 0;
    // Without points no attribute is derived: that run counts the building.
    const long build = fail_each_allocation(
        [&] {
            ks_surface *s = ks_srf_array(2, 1, nullptr, 1, 1, nullptr, 0, 0, nullptr, 3, 0,
                                         &status);
            EXPECT_EQ(status, s ? 0 : -8);
            return s;
        },
        [](ks_surface *s) { ks_db_srf(&s); });
    fail_each_allocation(
        [&] {
            ks_surface *s = ks_srf_array(2, 1, nullptr, 1, 1, nullptr, 0, 0, P.data(), 3, 0,
                                         &status);
            // Also holds when an attribute setter fails after the building: the surface is then
            // returned with status 0, and -8 is left for the case where there is none.
            EXPECT_EQ(status, s ? 0 : -8);
            return s;
        },
        [](ks_surface *s) { ks_db_srf(&s); }, build);
}

// =====================================================================
// ks_SGI_srf
// =====================================================================

TEST(ArrayLayoutsSGI, BicubicPatchRepeatsEachEndKnotFourTimes)
{
    Vec pts;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            pts.insert(pts.end(), {double(i), double(j), double(i * j)});
    ks_surface *s = srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 2, 2, 2}, pts);
    ASSERT_NE(s, nullptr);
    // The knot arrays have exactly the 1 + 6 + 1 = 8 entries expected. The fill value -1 is no
    // knot of this surface, so an entry left unwritten fails the comparison.
    Vec out(48), uk(8, -1), vk(8, -1);
    int cu = 0, cv = 0;
    const double O[3] = {0, 0, 0};
    ks_SGI_srf(s, O, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
    EXPECT_EQ(cu, 8);
    EXPECT_EQ(cv, 8);
    EXPECT_EQ(uk, (Vec{0, 0, 0, 0, 1, 1, 1, 1}));
    EXPECT_EQ(vk, (Vec{0, 0, 0, 0, 2, 2, 2, 2}));
    EXPECT_EQ(out, pts);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSGI, PointsAreShiftedAndWrittenHomogeneous)
{
    // The same Euclidean points stored both ways give the same output.
    const double O[3] = {1, 2, 3}, R[3] = {0, 0, 1};
    const double a = 0.5;
    Vec expect;
    {
        ks_surface *s = sample_surface(1);
        for (ks_snode *row = s->node0; row; row = row->vnext)
            for (ks_snode *n = row; n; n = n->unext) {
                // The surface with flag 1 stores plain coordinates next to the weight, so the
                // expected output can be built here directly: shift by -O + a * R first, then
                // multiply by the weight. The first point, the origin with weight 1, becomes -1,
                // -2, -2.5, 1.
                const double w = n->Pw[3];
                for (int e = 0; e < 3; ++e)
                    expect.push_back((n->Pw[e] - O[e] + a * R[e]) * w);
                expect.push_back(w);
            }
        ks_db_srf(&s);
    }
    // Flag -1 stores coordinates already multiplied by the weight, so the shift has to be weighted
    // as well. Shifting the stored values by the plain offset would agree at weight 1 only, and
    // the weights here go up to 1.75.
    for (int rat : {1, -1}) {
        ks_surface *s = sample_surface(rat);
        ASSERT_NE(s, nullptr);
        Vec out(64), uk(7), vk(8);
        int cu = 0, cv = 0;
        ks_SGI_srf(s, O, &cu, uk.data(), &cv, vk.data(), out.data(), R, a);
        EXPECT_EQ(uk, (Vec{0, 0, 0, 0.4, 1, 1, 1}));
        EXPECT_EQ(vk, (Vec{0, 0, 0, 0, 1, 1, 1, 1}));
        for (size_t k = 0; k < out.size(); ++k)
            EXPECT_NEAR(out[k], expect[k], 1e-12) << "rat " << rat << " at " << k;
        ks_db_srf(&s);
    }

    // Not rational: dim doubles each; R is not read when a is 0.
    ks_surface *s = sample_surface(0);
    Vec out(48), uk(7), vk(8);
    int cu = 0, cv = 0;
    ks_SGI_srf(s, O, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
    const Vec P = srftest::points(s);
    for (size_t k = 0; k < out.size(); ++k)
        EXPECT_EQ(out[k], P[k] - O[k % 3]);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSGI, ClosedDirectionIsWrittenClampedFromACopy)
{
    // Quadratic in u with uniform unclamped knots, marked closed; linear in v.
    const Vec uk = {-1, 0, 1, 2, 3, 4}; // mu 2: nu 3
    const Vec vk = {0, 1};
    Vec pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {std::cos(i * 1.3), std::sin(i * 1.3), double(j)});
    ks_surface *s = srftest::make_surface(3, 2, 1, uk, vk, pts, 0, 0, 1, 0);
    ASSERT_NE(s, nullptr);
    // A copy as reference for "left untouched".
    ks_surface *ref = srftest::make_surface(3, 2, 1, uk, vk, pts, 0, 0, 1, 0);

    KsCountingMemory mem;
    Vec out(64, NAN), ou(16, NAN), ov(16, NAN);
    int cu = 0, cv = 0;
    const double O[3] = {0, 0, 0};
    ks_SGI_srf(s, O, &cu, ou.data(), &cv, ov.data(), out.data(), nullptr, 0.0);
    // Checked right after the call: mem was created after s and ref, so up to this point it has
    // seen the work of ks_SGI_srf alone. The surface built further down would upset the balance.
    EXPECT_EQ(mem.allocations(), mem.frees()) << "the clamped copy is deleted";
    EXPECT_EQ(surface_difference(ref, s), "") << "the surface itself is untouched";

    ASSERT_EQ(cu, s->nu + 2 * s->mu + 1);
    ASSERT_EQ(cv, 4);
    // The arrays were made larger than needed and filled with not-a-number; cut to the reported
    // counts, they let the last entries be reached as cu - 1 and so on. Anything left unwritten
    // within the counts fails the comparisons, as not-a-number equals nothing.
    ou.resize(cu);
    ov.resize(cv);
    // Clamped at the domain ends 0 and 3: each end value mu + 1 times.
    EXPECT_EQ(ou[0], 0.0);
    EXPECT_EQ(ou[1], 0.0);
    EXPECT_EQ(ou[2], 0.0);
    EXPECT_EQ(ou[cu - 1], 3.0);
    EXPECT_EQ(ou[cu - 2], 3.0);
    EXPECT_EQ(ou[cu - 3], 3.0);
    EXPECT_EQ(ov, (Vec{0, 0, 1, 1}));

    // The written data describe the same surface on the domain.
    const int nu_out = cu - 2 * s->mu - 1;
    const Vec stored_u(ou.begin() + 1, ou.end() - 1), stored_v(ov.begin() + 1, ov.end() - 1);
    Vec written(out.begin(), out.begin() + 3 * (nu_out + 2) * 2);
    ks_surface *w = srftest::make_surface(3, 2, 1, stored_u, stored_v, written);
    ASSERT_NE(w, nullptr);
    // The u values reach into all three spans and include the knot 1. Those near the ends, 0.2 and
    // 2.9, matter most, as clamping changes the knots and points there.
    for (double u : {0.2, 1.0, 1.7, 2.9})
        for (double v : {0.25, 0.75})
            EXPECT_NEAR(srftest::dist(srftest::eval(w, u, v), srftest::eval(s, u, v)), 0.0, 1e-12)
                << u << "," << v;
    ks_db_srf(&w);
    ks_db_srf(&ref);
    ks_db_srf(&s);
}

TEST(ArrayLayoutsSGI, NothingToWriteGivesZeroCounts)
{
    ks_surface *s = sample_surface(0);
    Vec out(48), uk(7), vk(8);
    const double O[3] = {0, 0, 0};
    int cu = 5, cv = 5;
    ks_SGI_srf(nullptr, O, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
    EXPECT_EQ(cu, 0);
    EXPECT_EQ(cv, 0);
    cu = cv = 5;
    // R is needed as soon as a is not 0. The counts are set to 0 and nothing is written, so a
    // caller that looks at the counts does not use stale arrays.
    ks_SGI_srf(s, O, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 1.0);
    EXPECT_EQ(cu, 0) << "a shift along a missing direction";
    cu = cv = 5;
    ks_SGI_srf(s, nullptr, &cu, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
    EXPECT_EQ(cv, 0);
    // No count can be reported without the pointer; the call has to return without writing through
    // it.
    ks_SGI_srf(s, O, nullptr, uk.data(), &cv, vk.data(), out.data(), nullptr, 0.0);
    ks_db_srf(&s);
}

} // namespace
