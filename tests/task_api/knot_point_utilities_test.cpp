// Knot-node and control-point utilities: knot sharing and spreading, node
// appends, planarity and orientation, checked against knot vectors written
// out by hand, closed-form Bezier derivatives and sampled orientation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/editing/curve_edit.h"
#include "curve/conics/lines_circles.h"
#include "curve/records/spline_records.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology/edits/face_shell_edits.h"
#include "task_api/knots/knot_point_utilities.h"

namespace {

// Owns one spline and releases it at the end of the scope, also when an ASSERT leaves the test
// early. The implicit copy would hand the same pointer to ks_db_bs twice, so build it in place and
// don't pass it by value.
struct SplinePtr {
    ks_spline *bs;
    explicit SplinePtr(ks_spline *b) : bs(b) {}
    ~SplinePtr() { ks_db_bs(&bs); }
};

struct KnotPointUtilities : BalancedMemoryTest {};

// Points (i, 0 or 1, z) with x growing by one, so neighbours never coincide and the net stays in
// one plane. In the knot layout used here a spline takes count = knots - degree + 1 points: 8
// knots at degree 3 need 6, 3 knots at degree 1 need 3.
std::vector<std::vector<double>> zigzag(int count, double z = 0.0)
{
    std::vector<std::vector<double>> P;
    for (int i = 0; i < count; ++i)
        P.push_back({double(i), (i % 2) ? 1.0 : 0.0, z});
    return P;
}

// Indices of the run each node belongs to (0, 0, 0, 1, 1, ...).
std::vector<int> sharing(ks_spline *bs)
{
    // Compares the addresses held in the nodes, not the values: two nodes that each store their
    // own 1.0 get different numbers, while two nodes pointing at one 1.0 get the same. Starting
    // from run -1 and a null address gives the first node number 0.
    std::vector<int> out;
    const double *prev = nullptr;
    int run = -1;
    for (ks_cnode *n = KSI_getFirstNode(bs); n; n = n->next) {
        if (n->t != prev)
            ++run;
        out.push_back(run);
        prev = n->t;
    }
    return out;
}

// Every stored knot value is held by one unbroken run of nodes.
bool runs_contiguous(ks_spline *bs)
{
    // Addresses a, a, b, a fail at the fourth node: the address changes from b to a, and a is
    // already in the list. Within a run nothing is looked up, so repeats next to each other pass.
    std::vector<const double *> seen;
    const double *prev = nullptr;
    for (ks_cnode *n = KSI_getFirstNode(bs); n; n = n->next) {
        if (n->t != prev) {
            for (const double *p : seen)
                if (p == n->t)
                    return false;
            seen.push_back(n->t);
        }
        prev = n->t;
    }
    return true;
}

std::vector<double> point_at(ks_ob *ob, double t)
{
    // Room for three coordinates, so the object must evaluate to no more than that. A failed
    // evaluation is recorded with EXPECT, since ASSERT can't be used in a function that returns a
    // value, and the caller goes on with whatever P holds.
    std::vector<double> P(3, 0.0);
    EXPECT_GE(ks_eval1_0(t, ob, P.data()), 0);
    return P;
}

TEST_F(KnotPointUtilities, ChainEndsFindAndLargestKnot)
{
    // Two spans, [-5, 1] and [1, 3]. Degree 3 puts two knots before the start of the domain, which
    // is why node0 is the third node of the chain.
    SplinePtr s(make_spline(3, 3, {-5, -5, -5, 1, 3, 3, 3}, zigzag(5)));
    ASSERT_NE(s.bs, nullptr);
    ASSERT_EQ(s.bs->n, 2);
    ks_cnode *head = KSI_getFirstNode(s.bs);
    ks_cnode *tail = KSI_getLastNode(s.bs);
    ASSERT_TRUE(head && tail);
    EXPECT_EQ(head->prev, nullptr);
    EXPECT_EQ(tail->next, nullptr);
    EXPECT_EQ(head->next->next, s.bs->node0);
    EXPECT_EQ(KSI_findNode(s.bs, 1.0), s.bs->node0->next);
    // The lookup is far tighter than the distance tolerances used elsewhere: a value 1e-12 away
    // from a stored knot finds nothing.
    EXPECT_EQ(KSI_findNode(s.bs, 1.0 + 1e-12), nullptr);
    // Largest means largest in magnitude: -5 outweighs 3 and comes back as 5.
    EXPECT_EQ(KSI_getLargestKnot(s.bs), 5.0);

    // With all knots at zero the result is held up at 1e-10 instead of 0, and a null spline gives
    // the same floor, so a caller can divide by it or scale a tolerance with it.
    SplinePtr flat(make_spline(3, 1, {0, 0}, {{0, 0, 0}, {1, 0, 0}}));
    ASSERT_NE(flat.bs, nullptr);
    EXPECT_EQ(KSI_getLargestKnot(flat.bs), 1e-10);
    EXPECT_EQ(KSI_getLargestKnot(nullptr), 1e-10);
    EXPECT_EQ(KSI_getFirstNode(nullptr), nullptr);
    EXPECT_EQ(KSI_getLastNode(nullptr), nullptr);
}

TEST_F(KnotPointUtilities, ControlPointNodeWalks)
{
    // Cubic over 0, 0, 0, 1, 2, 3, 3, 3 with distinct points: walking back
    // from node0 meets knot-only nodes (no control point), so the walk
    // wraps to the tail or ends.
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, zigzag(6)));
    ASSERT_NE(s.bs, nullptr);
    // Eight nodes carry six control points: the points sit on node0 up to the tail, and the first
    // two nodes hold only knots. The domain end is the fourth of the six, so two more points
    // follow it.
    ks_cnode *n0 = s.bs->node0, *n1 = node_at(s.bs, 1), *n2 = node_at(s.bs, 2);
    ks_cnode *end = s.bs->noden, *tail = KSI_getLastNode(s.bs);
    ASSERT_EQ(end, node_at(s.bs, 3));
    // One row gives the expected neighbour in both directions for a single start node and wrap
    // flag. The flag matters just at the two ends of the run of points: back from node0 gives the
    // tail or null, forward from the tail gives node0 or null.
    struct Case {
        ks_cnode *from;
        int wrap;
        ks_cnode *next, *prev;
    } cases[] = {{n0, 0, n1, nullptr},  {n0, 1, n1, tail},   {n1, 0, n2, n0},
                 {n1, 1, n2, n0},     {n2, 0, end, n1},    {end, 0, end->next, n2},
                 {tail, 0, nullptr, tail->prev}, {tail, 1, n0, tail->prev}};
    int i = 0;
    for (const Case &c : cases) {
        EXPECT_EQ(KSI_getNextCV(c.from, s.bs, c.wrap), c.next) << i;
        EXPECT_EQ(KSI_getPrevCV(c.from, s.bs, c.wrap), c.prev) << i;
        ++i;
    }
    EXPECT_EQ(KSI_getNextCV(nullptr, s.bs, 1), nullptr);
    EXPECT_EQ(KSI_getPrevCV(n1, nullptr, 1), nullptr);
}

TEST_F(KnotPointUtilities, SeparateThenJoinRestoresSharing)
{
    // The interior knot 1 is double, so the sharing covers an interior run as well as the two
    // triple ends.
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, zigzag(6)));
    ASSERT_NE(s.bs, nullptr);
    const std::vector<int> shared = sharing(s.bs);
    ASSERT_EQ(shared, (std::vector<int>{0, 0, 0, 1, 1, 2, 2, 2}));
    const std::vector<double> knots = spline_knots(s.bs);

    // Separation gives each of the eight nodes its own storage without touching a value. Both
    // halves are needed: the run numbers show the new storage, the knot list shows that the
    // curve's parametrisation stayed as it was.
    KSI_knotPointersSeparate(s.bs);
    EXPECT_EQ(sharing(s.bs), (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(spline_knots(s.bs), knots);

    KSI_knotPointersJoin(s.bs);
    EXPECT_EQ(sharing(s.bs), shared);
    EXPECT_EQ(spline_knots(s.bs), knots);

    // Nearly equal knots join onto the earlier value; the domain end stays
    // apart from an interior knot just below it.
    SplinePtr t(make_spline(3, 1, {0, 1, 1 + 1e-4, 2 - 1e-4, 2}, zigzag(5)));
    ASSERT_NE(t.bs, nullptr);
    // Both gaps of 1e-4 lie inside the tolerance of 1e-3, yet just the first one closes: 1.0001 is
    // dropped for 1, while 1.9999 keeps its own value beside the end knot 2. Joining those two
    // would move the end of the domain or empty the last span.
    KSI_knotPointersJoinTol(t.bs, 1e-3);
    EXPECT_EQ(sharing(t.bs), (std::vector<int>{0, 1, 1, 2, 3}));
    EXPECT_EQ(spline_knots(t.bs), (std::vector<double>{0, 1, 1, 2 - 1e-4, 2}));
}

TEST_F(KnotPointUtilities, SeparateUnderRefusedAllocationsKeepsValidSharing)
{
    // Each round refuses a different allocation, so the separation stops at a different node. The
    // outcome is read from the spline itself, not from a result code.
    for (long k = 0; k < 4; ++k) {
        SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, zigzag(6)));
        ASSERT_NE(s.bs, nullptr);
        const std::vector<double> knots = spline_knots(s.bs);
        mem.fail_once(k);
        KSI_knotPointersSeparate(s.bs);
        // Refusals are switched off before the checks, so that they look at the spline under
        // normal memory conditions.
        mem.fail_from(-1);
        // Values kept; nodes not yet separated still share a valid value.
        EXPECT_EQ(spline_knots(s.bs), knots) << k;
        // If a node in the middle of a run got its own value while the nodes on both sides still
        // shared the old one, a knot could be changed on one side of it and not be seen as one
        // run. Stopping part way must therefore leave each remaining shared run in one piece.
        EXPECT_TRUE(runs_contiguous(s.bs)) << k;
    }
}

TEST_F(KnotPointUtilities, KnotValuesSpreadAndScale)
{
    // Cubic on [0, 10] with interior knots 4, 4.05, 7.
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 4, 4.05, 7, 10, 10, 10}, zigzag(7)));
    ASSERT_NE(s.bs, nullptr);
    // The step is 0.01 of 10, that is 0.1. The gap from 4 to 4.05 is smaller, so 4.05 is moved up
    // by the whole step to 4.15, not just to 4.1, and the knots after it move along: 7 becomes 7.1
    // and 10 becomes 10.1. The gap from 4.15 to 7.1 is wide enough and gets no step of its own.
    KSI_knotValuesSeparate(s.bs, 0.01, 0);
    const std::vector<double> got = spline_knots(s.bs);
    const std::vector<double> want{0, 0, 0, 4, 4.15, 7.1, 10.1, 10.1, 10.1};
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(got[i], want[i], 1e-12) << i;

    // A double interior knot is spread apart only when asked to separate.
    SplinePtr d(make_spline(3, 3, {0, 0, 0, 5, 5, 10, 10, 10}, zigzag(6)));
    ASSERT_NE(d.bs, nullptr);
    // With the flag at 0 a multiple knot counts as intended and stays, although its gap of zero is
    // below the step.
    KSI_knotValuesSeparate(d.bs, 0.01, 0);
    EXPECT_EQ(spline_knots(d.bs), (std::vector<double>{0, 0, 0, 5, 5, 10, 10, 10}));
    // With the flag at 1 the second 5 moves to 5.1 and the end knots follow to 10.1, so the spans
    // after it keep their lengths.
    KSI_knotValuesSeparate(d.bs, 0.01, 1);
    const std::vector<double> spread = spline_knots(d.bs);
    EXPECT_NEAR(spread[4], 5.1, 1e-12);
    EXPECT_NEAR(spread[5], 10.1, 1e-12);

    SplinePtr lin(make_spline(3, 1, {1, 2, 3}, zigzag(3)));
    ASSERT_NE(lin.bs, nullptr);
    // Scales the spans about the first knot: the start stays at 1 and both spans grow from 1 to 2.
    // KSI_scaleSplineKnots below multiplies the values themselves, so there the start moves too,
    // from 1 to 0.5.
    EXPECT_EQ(KSI_knotsScale(lin.bs, 2.0), 1);
    EXPECT_EQ(spline_knots(lin.bs), (std::vector<double>{1, 3, 5}));
    KSI_scaleSplineKnots(lin.bs, 0.5);
    EXPECT_EQ(spline_knots(lin.bs), (std::vector<double>{0.5, 1.5, 2.5}));
    // Factors that are not numbers change nothing; nor do those that would
    // collapse the knots or reverse their order, which the check refuses.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    for (double f : {nan, inf}) {
        EXPECT_EQ(KSI_knotsScale(lin.bs, f), 0);
        KSI_scaleSplineKnots(lin.bs, f);
        KSI_knotValuesSeparate(lin.bs, f, 1);
        KSI_knotPointersJoinTol(lin.bs, f);
        EXPECT_EQ(spline_knots(lin.bs), (std::vector<double>{0.5, 1.5, 2.5}));
    }
    // These factors are finite, so a test for non-finite input alone would let them through. -0.0
    // is listed apart from 0.0 because a test of the sign bit would treat the two differently.
    for (double f : {-1.0, 0.0, -0.0}) {
        EXPECT_EQ(KSI_knotsScale(lin.bs, f), 0) << f;
        KSI_scaleSplineKnots(lin.bs, f);
        EXPECT_EQ(spline_knots(lin.bs), (std::vector<double>{0.5, 1.5, 2.5})) << f;
        EXPECT_EQ(ks_check(lin.bs), 0) << f;
    }

    // Shared end values are scaled once.
    SplinePtr c(make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, zigzag(5)));
    ASSERT_NE(c.bs, nullptr);
    // The three end nodes point at one stored 2, which must become 6. Multiplying once for each
    // node would give 2 * 3 * 3 * 3 = 54.
    KSI_scaleSplineKnots(c.bs, 3.0);
    EXPECT_EQ(spline_knots(c.bs), (std::vector<double>{0, 0, 0, 3, 6, 6, 6}));
}

TEST_F(KnotPointUtilities, AppendNodesAndUndo)
{
    SplinePtr s(make_spline(3, 1, {0, 1, 2}, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}));
    SplinePtr src(make_spline(3, 1, {5, 6, 7}, {{7, 7, 7}, {1, 1, 2}, {0, 1, 2}}));
    ASSERT_TRUE(s.bs && src.bs);
    const std::vector<double> knots = spline_knots(s.bs);
    const auto points = control_points(s.bs);

    // Two nodes of src from its second on, knots moved back by 3.
    KSI_appendNodes(s.bs, src.bs->node0->next, 2, -3.0);
    EXPECT_EQ(s.bs->n, 4);
    EXPECT_EQ(spline_knots(s.bs), (std::vector<double>{0, 1, 2, 3, 4}));
    // The end-of-domain pointer has to move on with the appended nodes; left at the old node, the
    // new spans would lie outside the domain.
    EXPECT_EQ(*s.bs->noden->t, 4.0);
    // The polyline now runs on through the appended points.
    const std::vector<double> mid = point_at(s.bs, 2.5);
    EXPECT_NEAR(mid[0], 1.0, 1e-12);
    EXPECT_NEAR(mid[1], 1.0, 1e-12);
    EXPECT_NEAR(mid[2], 1.0, 1e-12);
    EXPECT_EQ(ks_check(s.bs), 0);

    // The undo is told how many nodes to take off, so the count has to match the append before it.
    // Knots, points and the domain end must all come back exactly.
    KSI_appendNodes_undo(s.bs, 2);
    EXPECT_EQ(s.bs->n, 2);
    EXPECT_EQ(spline_knots(s.bs), knots);
    EXPECT_EQ(control_points(s.bs), points);
    EXPECT_EQ(*s.bs->noden->t, 2.0);
    EXPECT_EQ(ks_check(s.bs), 0);
}

TEST_F(KnotPointUtilities, CleanMultipleCVsAtTheStart)
{
    // Cubic whose first two control points coincide.
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3},
                            {{0, 0, 0}, {0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 2, 0}, {4, 0, 0}}));
    ASSERT_NE(s.bs, nullptr);
    // The last two arguments choose the ends to clean, start and then end. Removing the doubled
    // point removes the first span with it: the start knots take the value 1, leaving spans [1, 2]
    // and [2, 3] and five points.
    EXPECT_EQ(KSI_cleanMultipleCVs(s.bs, 1, 0), 0);
    EXPECT_EQ(s.bs->n, 2);
    EXPECT_EQ(spline_knots(s.bs), (std::vector<double>{1, 1, 1, 2, 3, 3, 3}));
    EXPECT_EQ(control_points(s.bs).size(), 5u);
    EXPECT_EQ(ks_check(s.bs), 0);
    // The results differ by case: 0 when the cleaning was done, 1 when the spline is too short to
    // lose a span, -1 for a null spline.
    EXPECT_EQ(KSI_cleanMultipleCVs(nullptr, 1, 1), -1);

    // Cubic whose points at the domain end and after it coincide: the one
    // after goes, the end knot takes the previous knot's value.
    const std::vector<std::vector<double>> P{{0, 0, 0}, {1, 2, 0}, {2, 0, 0}, {3, 2, 0}, {3, 2, 0}, {4, 0, 0}};
    SplinePtr e(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, P));
    ASSERT_NE(e.bs, nullptr);
    EXPECT_EQ(KSI_cleanMultipleCVs(e.bs, 0, 1), 0);
    EXPECT_EQ(e.bs->n, 2);
    // The span [2, 3] goes: three knots of value 3 become 2 and one of the eight nodes is dropped.
    // P[4] is the point that leaves, so the curve's last control point P[5] is kept.
    EXPECT_EQ(spline_knots(e.bs), (std::vector<double>{0, 0, 0, 1, 2, 2, 2}));
    EXPECT_EQ(control_points(e.bs), (std::vector<std::vector<double>>{P[0], P[1], P[2], P[3], P[5]}));
    EXPECT_EQ(*e.bs->noden->t, 2.0);
    EXPECT_EQ(ks_check(e.bs), 0);

    // One span: nothing can go.
    SplinePtr one(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {0, 0, 0}}));
    ASSERT_NE(one.bs, nullptr);
    EXPECT_EQ(KSI_cleanMultipleCVs(one.bs, 1, 0), 1);
    EXPECT_EQ(one.bs->n, 1);
}

TEST_F(KnotPointUtilities, PeriodicOverlapAndControlPointEquality)
{
    SplinePtr open(make_spline(3, 3, {0, 0, 0, 1, 2, 2, 2}, zigzag(5)));
    ASSERT_NE(open.bs, nullptr);
    // An open spline has no wrapped points to match up, so it is turned down instead of being
    // altered.
    EXPECT_EQ(KSI_ensurePeriodicOverlap(open.bs), -1);

    SplinePtr copy(ks_bs_copy(open.bs, nullptr, nullptr));
    ASSERT_NE(copy.bs, nullptr);
    EXPECT_EQ(KSI_areCVsEqual(open.bs, copy.bs, 1), 1);
    copy.bs->node0->next->Pw[1] += 1e-4; // within the object tolerance
    EXPECT_EQ(KSI_areCVsEqual(open.bs, copy.bs, 0), 1);
    // The shifts add up: the y of the second control point is now off by 0.0101, which no longer
    // counts as equal.
    copy.bs->node0->next->Pw[1] += 1e-2;
    EXPECT_EQ(KSI_areCVsEqual(open.bs, copy.bs, 0), 0);

    // Six points against five: nets of different size are unequal, whatever their leading points
    // are.
    SplinePtr longer(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, zigzag(6)));
    ASSERT_NE(longer.bs, nullptr);
    EXPECT_EQ(KSI_areCVsEqual(open.bs, longer.bs, 0), 0);

    // Periodic cubic: the wrapped points are made to repeat.
    const std::vector<double> kv = periodic_knot_vector(3, {1, 1, 1, 1});
    std::vector<double> pts;
    // The points climb by 0.1 each, so no two are equal beforehand and the repeats found
    // afterwards must come from the call.
    for (int i = 0; i < 7; ++i)
        pts.insert(pts.end(), {std::cos(i * 1.5), std::sin(i * 1.5), 0.1 * i});
    SplinePtr p(make_spline(3, 3, 0, 2, kv, pts));
    ASSERT_NE(p.bs, nullptr);
    EXPECT_EQ(KSI_ensurePeriodicOverlap(p.bs), 0);
    const auto cps = control_points(p.bs);
    ASSERT_EQ(cps.size(), 7u);
    // Compared exactly: points 4, 5 and 6 must hold the same numbers as 0, 1 and 2, not merely lie
    // within a tolerance.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(cps[size_t(4 + i)], cps[size_t(i)]) << i;
}

TEST_F(KnotPointUtilities, NthDerivativeMatchesBezierDifferences)
{
    const std::vector<std::vector<double>> P{{0, 0, 0}, {1, 2, 0}, {3, 3, 1}, {4, 0, 2}};
    SplinePtr s(plain_bezier(3, P));
    ASSERT_NE(s.bs, nullptr);
    // Filled with 7 so that the zeros expected next must have been written. The fourth derivative
    // of a cubic is zero everywhere, and asking for it is a success, not an error.
    double out[3] = {7, 7, 7};
    EXPECT_EQ(KSI_getNthDerivative(s.bs, 0.3, 4, out), 0);
    EXPECT_EQ(out[0], 0.0);
    EXPECT_EQ(out[1], 0.0);
    EXPECT_EQ(out[2], 0.0);

    // Third derivative of a cubic Bezier: 6 (P3 - 3 P2 + 3 P1 - P0).
    ASSERT_GE(KSI_getNthDerivative(s.bs, 0.3, 3, out), 0);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(out[e], 6 * (P[3][e] - 3 * P[2][e] + 3 * P[1][e] - P[0][e]), 1e-9) << e;
    // First derivative against a central difference.
    ASSERT_GE(KSI_getNthDerivative(s.bs, 0.3, 1, out), 0);
    // The error of a central difference is h * h / 6 times the third derivative, here at most
    // about 3e-10, while rounding adds around 1e-11. Both stay well below the 1e-6 allowed.
    const double h = 1e-5;
    const std::vector<double> a = point_at(s.bs, 0.3 + h), b = point_at(s.bs, 0.3 - h);
    for (int e = 0; e < 3; ++e)
        EXPECT_NEAR(out[e], (a[size_t(e)] - b[size_t(e)]) / (2 * h), 1e-6) << e;
}

// Sign of the polygon area of the sampled curve about N: positive when it
// runs counter-clockwise seen from N's tip.
double sampled_turn(ks_spline *bs, const double *N)
{
    double dom[2];
    ks_domain(bs, dom);
    // Each step adds the cross product of two neighbouring samples, and over a closed curve this
    // sums to twice the enclosed area along N. For an open curve the sum would depend on where the
    // origin lies, so the sign means something for closed curves only.
    const int k = 64;
    double sum = 0.0;
    std::vector<double> prev = point_at(bs, dom[0]);
    for (int i = 1; i <= k; ++i) {
        std::vector<double> cur = point_at(bs, dom[0] + (dom[1] - dom[0]) * i / k);
        const double c[3] = {prev[1] * cur[2] - prev[2] * cur[1], prev[2] * cur[0] - prev[0] * cur[2],
                             prev[0] * cur[1] - prev[1] * cur[0]};
        sum += c[0] * N[0] + c[1] * N[1] + c[2] * N[2];
        prev = cur;
    }
    return sum;
}

TEST_F(KnotPointUtilities, PlanarityOfCircleHelixAndDegenerateNets)
{
    double Z[3] = {0, 0, 0};
    // This axis has length 3, which is why the dot product with N is divided by 3 below to give a
    // cosine. The absolute value accepts either direction here; the turning sense is checked on
    // its own afterwards.
    double axis[3] = {1, 2, 2};
    int err = 0;
    SplinePtr circle(ks_bs_cir_CrN(Z, 2.0, axis, 3, &err));
    ASSERT_NE(circle.bs, nullptr);
    // The distance tolerance is a global that other routines read. It is compared byte for byte
    // after each call, including those that refuse their input, so a planarity test that changes
    // it for its own use has to put it back exactly.
    const double tol_before = KS_tol_dist;

    double N[3] = {0, 0, 0};
    EXPECT_EQ(KSI_isCurvePlanar(circle.bs, 1e-6, N), 1);
    const double len = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
    EXPECT_NEAR(len, 1.0, 1e-12);
    EXPECT_NEAR(std::fabs((N[0] + 2 * N[1] + 2 * N[2]) / 3.0), 1.0, 1e-9);
    // The closed curve runs clockwise about the normal given back.
    EXPECT_LT(sampled_turn(circle.bs, N), 0.0);
    EXPECT_EQ(std::memcmp(&tol_before, &KS_tol_dist, sizeof(double)), 0);

    std::vector<std::vector<double>> helix;
    // Twelve points on a unit cylinder, turning 0.6 radians and rising 0.2 a step, so no single
    // plane comes within 1e-3 of them. Ten breaks make nine spans, and a cubic over nine spans
    // takes 9 + 3 = 12 points.
    for (int i = 0; i < 12; ++i)
        helix.push_back({std::cos(0.6 * i), std::sin(0.6 * i), 0.2 * i});
    std::vector<double> breaks;
    for (int i = 0; i < 10; ++i)
        breaks.push_back(i);
    SplinePtr h(clamped_spline(3, breaks, helix));
    ASSERT_NE(h.bs, nullptr);

    // Points off one plane by 1e-4 from the fourth on.
    auto near_flat = zigzag(6);
    // Just the fifth point (index 4) leaves the plane z = 0. Its 1e-4 passes at tolerance 1e-3 and
    // fails at 1e-5, which shows that the caller's tolerance decides.
    near_flat[4][2] = 1e-4;
    SplinePtr nf(make_spline(3, 1, {0, 1, 2, 3, 4, 5}, near_flat));
    SplinePtr line(make_spline(3, 1, {0, 1, 2, 3}, {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}}));
    SplinePtr dot(make_spline(3, 1, {0, 1, 2}, {{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}));
    SplinePtr two(make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 0, 0}}));
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The codes tell apart why there is no plane: 0 for points that leave it, but also for a NaN
    // tolerance or a null curve, -1 for points on one line, -2 for points that all coincide. The
    // last two define no single normal.
    struct Case {
        ks_spline *bs;
        double tol;
        int want;
    } cases[] = {{h.bs, 1e-3, 0},  {h.bs, 1e-6, 0},   {nf.bs, 1e-3, 1}, {nf.bs, 1e-5, 0},
                 {line.bs, 1e-6, -1}, {dot.bs, 1e-6, -2}, {two.bs, 1e-6, -1}, {circle.bs, nan, 0},
                 {nullptr, 1e-6, 0}};
    for (const Case &c : cases) {
        double M[3] = {0, 0, 0};
        EXPECT_EQ(KSI_isCurvePlanar(c.bs, c.tol, M), c.want) << c.tol;
        EXPECT_EQ(std::memcmp(&tol_before, &KS_tol_dist, sizeof(double)), 0) << c.tol;
    }
}

TEST_F(KnotPointUtilities, AverageNormalOfPlanarCurve)
{
    double Z[3] = {1, 1, 1};
    double axis[3] = {0, 0, 1};
    int err = 0;
    SplinePtr circle(ks_bs_cir_CrN(Z, 1.0, axis, 3, &err));
    ASSERT_NE(circle.bs, nullptr);
    double N[3];
    EXPECT_EQ(KSI_getAverageNormal(circle.bs, N), 0);
    // The direction of the normal is left open, so either sign along z is accepted.
    EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-9);
    EXPECT_EQ(KSI_getAverageNormal(nullptr, N), -1);
}

// Points and tangents are taken in three coordinates: a planar curve held
// in two (the third taken as 0) gives the plane's normal, one held in four
// is refused with the normal left alone (the old code wrote its fourth
// coordinate past the three of its own buffers, a fault AddressSanitizer
// reports in the test build).
TEST_F(KnotPointUtilities, AverageNormalByTheCurvesDimension)
{
    const std::vector<std::vector<double>> arc = {{1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {-1, 1, 0, 0}};
    struct Case {
        int dim, want;
    };
    for (const Case c : {Case{2, 0}, Case{3, 0}, Case{4, -1}, Case{5, -1}}) {
        SCOPED_TRACE(c.dim);
        std::vector<std::vector<double>> pts = arc;
        // Cuts or pads the four-column points to the dimension under test: two columns drop the
        // zeros, five add one more. The arc lies in the xy plane, so wherever a normal is given it
        // must be along z.
        for (auto &P : pts)
            P.resize(static_cast<size_t>(c.dim), 0.0);
        SplinePtr s(plain_bezier(c.dim, pts));
        ASSERT_NE(s.bs, nullptr);
        // The value 7 can't be part of a unit normal, so finding it afterwards shows that a
        // refused call did not write there.
        double N[3] = {7, 7, 7};
        EXPECT_EQ(KSI_getAverageNormal(reinterpret_cast<ks_ob *>(s.bs), N), c.want);
        if (c.want == 0) {
            EXPECT_NEAR(std::fabs(N[2]), 1.0, 1e-9);
            EXPECT_NEAR(N[0], 0.0, 1e-9);
            EXPECT_NEAR(N[1], 0.0, 1e-9);
        } else {
            EXPECT_EQ(N[0], 7.0);
            EXPECT_EQ(N[2], 7.0);
        }
    }
}

// A two-parameter object has no tangents to average: a surface and the
// untrimmed face on it answer -1 and leave the normal alone (their domains
// hold four doubles, which a curve's two-double query must not ask for).
TEST_F(KnotPointUtilities, AverageNormalRefusesSurfacesAndFaces)
{
    ks_surface *srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0.5});
    ASSERT_NE(srf, nullptr);
    double N[3] = {7, 7, 7};
    EXPECT_EQ(KSI_getAverageNormal(reinterpret_cast<ks_ob *>(srf), N), -1);
    // The face takes the surface over, so the one delete of the face at the end releases both.
    ks_face *face = ks_face_srf(srf);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(KSI_getAverageNormal(reinterpret_cast<ks_ob *>(face), N), -1);
    EXPECT_EQ(N[0], 7.0);
    EXPECT_EQ(N[2], 7.0);
    ks_ob *o = reinterpret_cast<ks_ob *>(face);
    ks_delete(&o);
}

// Builds a curve with one straight spline for each pair of end points, in the order given.
// Neighbouring pairs need not meet or run the same way, which the orientation test relies on. The
// pieces belong to the curve, and the caller deletes it.
ks_curve *polyline_curve(const std::vector<std::pair<std::vector<double>, std::vector<double>>> &segs)
{
    ks_curve *c = ks_bld_crv(3);
    for (const auto &s : segs)
        ks_crv_app_bs(c, ks_bs_line_2pt(s.first.data(), s.second.data(), 3));
    return c;
}

TEST_F(KnotPointUtilities, OrientSplinesReversesOnlyWhatIsNeeded)
{
    const std::vector<double> P{0, 0, 0}, Q{1, 0, 0}, R{1, 1, 0}, T{0, 1, 1};
    // The middle piece runs from R to Q, against its neighbours. Reversing it alone gives P, Q, R,
    // T without a break, so the first and last pieces must keep their direction and the order of
    // the pieces must not change.
    ks_curve *c = polyline_curve({{P, Q}, {R, Q}, {R, T}});
    ASSERT_NE(c, nullptr);
    ASSERT_EQ(c->nbs, 3);
    EXPECT_EQ(KSI_orientSplines(c), 0);
    ks_spline *b[3] = {c->bs0, c->bs0->next, c->bs0->next->next};
    const std::vector<double> want[3][2] = {{P, Q}, {Q, R}, {R, T}};
    for (int i = 0; i < 3; ++i) {
        double dom[2];
        ks_domain(b[i], dom);
        const std::vector<double> s = point_at(b[i], dom[0]), e = point_at(b[i], dom[1]);
        for (int k = 0; k < 3; ++k) {
            EXPECT_NEAR(s[size_t(k)], want[i][0][size_t(k)], 1e-12) << i;
            EXPECT_NEAR(e[size_t(k)], want[i][1][size_t(k)], 1e-12) << i;
        }
    }
    ks_delete(reinterpret_cast<ks_ob **>(&c));

    // A gap between two pieces.
    ks_curve *gap = polyline_curve({{P, Q}, {R, T}});
    EXPECT_EQ(KSI_orientSplines(gap), -1);
    ks_delete(reinterpret_cast<ks_ob **>(&gap));
    EXPECT_EQ(KSI_orientSplines(nullptr), -1);
}

TEST_F(KnotPointUtilities, CurveToCurveList)
{
    const std::vector<double> P{0, 0, 0}, Q{1, 0, 0}, R{1, 1, 0}, T{0, 1, 1};
    ks_curve *c = polyline_curve({{P, Q}, {Q, R}, {R, T}});
    ks_crvs_list *list = nullptr;
    ASSERT_EQ(KSI_convertCurveToCurveList(c, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 3);
    // The source keeps its three pieces because the list is built from copies. Both sides
    // therefore need their own delete, unlike the single-spline case below.
    EXPECT_EQ(c->nbs, 3);
    int i = 0;
    for (ks_crvs *cell = list->crvs0; cell; cell = cell->next, ++i) {
        ASSERT_EQ(cell->crv->nbs, 1);
        EXPECT_NE(cell->crv->bs0, c->bs0);
    }
    EXPECT_EQ(i, 3);
    ks_delete(reinterpret_cast<ks_ob **>(&list));

    // Refused allocations: nothing built, nothing left.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_crvs_list *l = nullptr;
        const int r = KSI_convertCurveToCurveList(c, &l);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            EXPECT_EQ(r, 0);
            ks_delete(reinterpret_cast<ks_ob **>(&l));
            break;
        }
        EXPECT_EQ(r, -1) << k;
        EXPECT_EQ(l, nullptr) << k;
    }
    ks_delete(reinterpret_cast<ks_ob **>(&c));

    // One spline: the curve itself goes into the list.
    ks_curve *single = polyline_curve({{P, Q}});
    ASSERT_EQ(KSI_convertCurveToCurveList(single, &list), 0);
    EXPECT_EQ(list->n, 1);
    EXPECT_EQ(list->crvs0->crv, single);
    ks_delete(reinterpret_cast<ks_ob **>(&list));

    // Reversing a list of curves.
    ks_curve *r = polyline_curve({{P, Q}, {Q, R}});
    ks_list *ol = reinterpret_cast<ks_list *>(ks_create(KS_LIST_ID));
    ASSERT_NE(ol, nullptr);
    ks_add_link(ol, r, 1);
    EXPECT_EQ(KSI_reverseListOfCurves(ol), 0);
    double dom[2];
    ks_domain(r, dom);
    const std::vector<double> start = point_at(r, dom[0]);
    EXPECT_NEAR(start[0], R[0], 1e-12);
    EXPECT_NEAR(start[1], R[1], 1e-12);
    ks_delete(reinterpret_cast<ks_ob **>(&ol));
}

TEST_F(KnotPointUtilities, SubCopyFollowsTheSourceSpan)
{
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, zigzag(6)));
    ASSERT_NE(s.bs, nullptr);
    // The copy starts at the span that the spline's current-node pointer marks, so this pointer is
    // an input and has to be set before each call.
    s.bs->node = s.bs->node0->next; // span [1, 2]
    SplinePtr r(KSI_curveSubCopy(1, s.bs));
    ASSERT_NE(r.bs, nullptr);
    EXPECT_EQ(r.bs->n, 1);
    // A cubic span depends on the two knots before it and the two after it. They are taken from
    // the source as they are, not clamped to 1 and 2, and so the copy traces the same curve over
    // [1, 2].
    EXPECT_EQ(spline_knots(r.bs), (std::vector<double>{0, 0, 1, 2, 3, 3}));
    EXPECT_EQ(ks_check(r.bs), 0);
    // The step 0.125 is exact in binary, so t lands on 2.0 itself and the end of the span is
    // tested too: nine samples in all.
    for (double t = 1.0; t <= 2.0; t += 0.125) {
        const std::vector<double> a = point_at(r.bs, t), b = point_at(s.bs, t);
        for (int e = 0; e < 3; ++e)
            EXPECT_NEAR(a[size_t(e)], b[size_t(e)], 1e-12) << t;
    }
    EXPECT_EQ(KSI_curveSubCopy(1, nullptr), nullptr);
    // From the last span on there is no room for two spans.
    s.bs->node = s.bs->noden->prev;
    EXPECT_EQ(KSI_curveSubCopy(2, s.bs), nullptr);
    s.bs->node = s.bs->node0->next;
    for (long k = 0;; ++k) {
        // Taken afresh in each round, so a partly built copy that is not released shows in the
        // very round that refused it.
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_spline *c = KSI_curveSubCopy(2, s.bs);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (!refused) {
            ASSERT_NE(c, nullptr);
            ks_db_bs(&c);
            break;
        }
        EXPECT_EQ(c, nullptr) << k;
        EXPECT_EQ(mem.live(), live) << k;
    }
}

} // namespace
