// Span, spline and patch location: results at knots, ends and periods.
#include <gtest/gtest.h>

#include <vector>

#include "curve/editing/curve_edit.h"
#include "eval/span_location.h"
#include "eval_test_util.h"
#include "ks_test.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "core/tolerance.h"
#include "owned_objects.h"

namespace {

// Returns count * dimh coordinates 0, 0.5, 1, 1.5 and so on, point after point. The tests compare
// nodes, results and parameters, not positions, so the values only have to fill the control
// points.
std::vector<double> points(int count, int dimh)
{
    std::vector<double> p;
    for (int i = 0; i < count * dimh; ++i)
        p.push_back(0.5 * i);
    return p;
}

// Clamped cubic with knots 0,0,0,1,2,2,3,3,3: spans [0,1] (node 0), [1,2]
// (node 1), the empty [2,2] (node 2) and [2,3] (node 3).
SplinePtr double_knot_cubic()
{
    // Nine knots at degree 3 make four spans, counting the empty one, and need 4 + 3 = 7 control
    // points. The knot list starts two nodes before node0, so node0 holds the third 0 and noden,
    // which is node 4, holds the first 3.
    return SplinePtr(make_spline(2, 3, 0, 0, {0, 0, 0, 1, 2, 2, 3, 3, 3}, points(7, 2)));
}

// Uniform cubic on [0, 1] with four spans and unclamped ends.
SplinePtr uniform_cubic(int form)
{
    // Node0 holds 0 and noden holds 1; nodes -2, -1 and 5, 6 carry the knots outside the domain.
    // The form decides how parameters outside [0, 1] are treated: 0 is open, 1 closed, 2 periodic.
    return SplinePtr(make_spline(2, 3, 0, form, {-0.5, -0.25, 0, 0.25, 0.5, 0.75, 1, 1.25, 1.5},
                                 points(7, 2)));
}

struct SpanLocationTest : BalancedMemoryTest {};

TEST_F(SpanLocationTest, InteriorDoubleKnotDependsOnCursorAndSide)
{
    // The plain search accepts a span that holds t at either end, so at an interior knot its
    // answer depends on where the cursor starts. The _l and _r searches fix the side instead.
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    ks_cnode *first = node_at(s, 0), *second = node_at(s, 1), *last = node_at(s, 3);

    // Walking forward from [0, 1], the search meets [1, 2] first, and that span already holds 2.0
    // as its end, so it goes no further.
    s->node = first;
    EXPECT_EQ(ks_find_cnode(2.0, s), 1);
    EXPECT_EQ(s->node, second) << "from below: the span ending at the knot";
    s->node = last;
    EXPECT_EQ(ks_find_cnode(2.0, s), 1);
    EXPECT_EQ(s->node, last) << "a span that ends at t is kept";

    // The one-sided searches must give the same node from every start, including no cursor at all.
    // The cursor is set again before each call because the call before has moved it. The
    // right-hand search has to pass node 2, whose span [2, 2] is empty.
    for (ks_cnode *start : {first, second, last, static_cast<ks_cnode *>(nullptr)}) {
        s->node = start;
        EXPECT_EQ(ks_find_cnode_l(2.0, s), 1);
        EXPECT_EQ(s->node, second);
        s->node = start;
        EXPECT_EQ(ks_find_cnode_r(2.0, s), 1);
        EXPECT_EQ(s->node, last);
    }
}

TEST_F(SpanLocationTest, DomainEnds)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    ks_cnode *first = node_at(s, 0), *last = node_at(s, 3);
    // Holding the search as a function pointer lets one loop run all three variants. The node is
    // listed for the failing cases too: a result of 0 still moves the cursor to the end span
    // nearest to t.
    struct Case {
        int (*find)(double, ks_spline *);
        double t;
        ks_cnode *start;
        int result;
        ks_cnode *node;
    } cases[] = {
        {ks_find_cnode_l, 0.0, last, 0, first},  {ks_find_cnode_l, 0.0, first, 0, first},
        {ks_find_cnode_r, 3.0, first, 0, last},  {ks_find_cnode_r, 3.0, last, 0, last},
        {ks_find_cnode, 0.0, last, 1, first},    {ks_find_cnode, 3.0, first, 1, last},
        {ks_find_cnode, -1.0, last, 0, first},   {ks_find_cnode, 4.0, first, 0, last},
        {ks_find_cnode_r, 0.0, last, 1, first},  {ks_find_cnode_l, 3.0, first, 1, last},
        {ks_find_cnode, 0.5, nullptr, 1, first}, {ks_find_cnode, 2.5, nullptr, 1, last},
    };
    // At t = 0 the left search fails, as no span ends there inside the domain, while the right
    // search succeeds with the first span. At t = 3 the roles are swapped. The plain search
    // accepts both ends and fails only beyond them, as at -1 and 4.
    for (const Case &c : cases) {
        s->node = c.start;
        EXPECT_EQ(c.find(c.t, s), c.result) << "t = " << c.t;
        EXPECT_EQ(s->node, c.node) << "t = " << c.t;
    }
}

TEST_F(SpanLocationTest, StaleCursorsAreRepaired)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // Inside the run of the double knot (an empty span): reset to node0,
    // then the walk from below ends on [1, 2].
    s->node = node_at(s, 2);
    EXPECT_EQ(ks_find_cnode(2.0, s), 1);
    EXPECT_EQ(s->node, node_at(s, 1));
    // On noden: stepped back onto the last span first.
    s->node = s->noden;
    EXPECT_EQ(ks_find_cnode(2.5, s), 1);
    EXPECT_EQ(s->node, node_at(s, 3));
    // Knot-only nodes before node0 and nodes after noden never stay cursors.
    for (int k : {-2, -1, 5, 6}) {
        // Nodes -2 and -1 belong to the run of knot 0, and nodes 5 and 6 to the run of knot 3.
        // Both domain ends are searched from each of them, so the repair is checked towards the
        // near and the far end.
        s->node = node_at(s, k);
        EXPECT_EQ(ks_find_cnode(0.0, s), 1) << k;
        EXPECT_EQ(s->node, s->node0) << k;
        s->node = node_at(s, k);
        EXPECT_EQ(ks_find_cnode(3.0, s), 1) << k;
        EXPECT_EQ(s->node, node_at(s, 3)) << k;
    }
}

TEST_F(SpanLocationTest, CursorOutsideTheControlRegionIsNotKept)
{
    // Unclamped ends: the nodes beyond the domain hold knots of their own and
    // start non-empty spans that carry no control points.
    SplinePtr bs = uniform_cubic(0);
    ks_spline *s = bs.get();
    // Node -1 holds -0.25, so its knot interval [-0.25, 0] does contain -0.1. The search must
    // still report 0 and move to node0, because staying would leave the cursor on a node outside
    // the domain.
    s->node = node_at(s, -1);
    EXPECT_EQ(ks_find_cnode(-0.1, s), 0);
    EXPECT_EQ(s->node, s->node0);
    // The same at the far end: node 5 starts [1.25, 1.5], which contains 1.3, yet the cursor must
    // end on node 3, the last span of the domain.
    s->node = node_at(s, 5);
    EXPECT_EQ(ks_find_cnode(1.3, s), 0);
    EXPECT_EQ(s->node, node_at(s, 3));
    // A parameter inside the domain is found even when the cursor starts outside: 0.6 lies in
    // [0.5, 0.75], the span of node 2.
    s->node = node_at(s, -2);
    EXPECT_EQ(ks_find_cnode_r(0.6, s), 1);
    EXPECT_EQ(s->node, node_at(s, 2));
}

TEST_F(SpanLocationTest, PeriodicSearchesShiftByWholePeriods)
{
    SplinePtr bs = uniform_cubic(2);
    ks_spline *s = bs.get();
    double t = -0.2;
    // The parameter is passed by value, so the search works on the shifted 0.8 while the caller's
    // t stays -0.2. A caller that needs the reduced value has to use ks_cnd_bs_t_mod.
    EXPECT_EQ(ks_find_cnode(t, s), 1);
    EXPECT_EQ(t, -0.2);
    EXPECT_EQ(s->node, node_at(s, 3)) << "-0.2 lies at 0.8 of the period";
    s->node = s->node0;
    // -0.25 + 1 = 0.75 is both the end of node 2 and the start of node 3. From node0 the walk goes
    // upwards and stops at the first span that holds it.
    EXPECT_EQ(ks_find_cnode(-0.25, s), 1);
    EXPECT_EQ(s->node, node_at(s, 2)) << "0.75 is a knot, reached from below";

    s->node = s->node0;
    // Both ends of the domain count as inside it, so 1.0 is not shifted to 0.0 and 0.0 is not
    // shifted to 1.0, although they are the same point of the period.
    EXPECT_EQ(ks_find_cnode(1.0, s), 1);
    EXPECT_EQ(s->node, node_at(s, 3)) << "the end stays the end";
    s->node = node_at(s, 3);
    EXPECT_EQ(ks_find_cnode(0.0, s), 1);
    EXPECT_EQ(s->node, s->node0) << "the start stays the start";

    // From above a whole number of periods lands on the end, not the start.
    s->node = s->node0;
    // 2.0 is brought down only as far as 1.0, the first value inside the closed domain, and -1.0
    // is brought up only as far as 0.0. The side from which t comes therefore decides which end
    // span is found.
    EXPECT_EQ(ks_find_cnode(2.0, s), 1);
    EXPECT_EQ(s->node, node_at(s, 3));
    // From below it lands on the start.
    s->node = node_at(s, 3);
    EXPECT_EQ(ks_find_cnode(-1.0, s), 1);
    EXPECT_EQ(s->node, s->node0);

    // Far away the shift is one computation and still lands in the period.
    EXPECT_EQ(ks_find_cnode(1e6 + 0.3, s), 1);
    EXPECT_EQ(s->node, node_at(s, 1));
    EXPECT_EQ(ks_find_cnode(-1e6 - 0.7, s), 1);
    EXPECT_EQ(s->node, node_at(s, 1));
    // 1e300 is a whole number, hence a whole number of periods of length 1, and it lands on the
    // end like 2.0 above. Neighbouring doubles are much more than a period apart there, so
    // subtracting one period at a time would never change the value.
    EXPECT_EQ(ks_find_cnode(1e300, s), 1);
    EXPECT_EQ(s->node, node_at(s, 3));
}

TEST_F(SpanLocationTest, ClosedSplinesAreNotShiftedBySearches)
{
    SplinePtr bs = uniform_cubic(1);
    ks_spline *s = bs.get();
    // With form 1 the same -0.25 that was found at 0.75 on the periodic spline is simply outside:
    // the result is 0 and the cursor goes to the nearest end span.
    EXPECT_EQ(ks_find_cnode(-0.25, s), 0);
    EXPECT_EQ(s->node, s->node0);
    EXPECT_EQ(ks_find_cnode(1.25, s), 0);
    EXPECT_EQ(s->node, node_at(s, 3));
}

TEST_F(SpanLocationTest, ReductionModuloThePeriod)
{
    // Here forms 1 and 2 behave alike, unlike in the searches above. The reduced value lies in [0,
    // 1), so the end of the domain becomes its start and there is just one answer for each point
    // of the curve.
    for (int form : {1, 2}) {
        SplinePtr bs = uniform_cubic(form);
        ks_spline *s = bs.get();
        // The cursor is placed on a node that differs from the first two answers, so a write to it
        // would be noticed by the check at the end of the loop body.
        s->node = node_at(s, 2);
        double t = 1.0;
        EXPECT_EQ(ks_cnd_bs_t_mod(s, &t), s->node0) << form;
        EXPECT_EQ(t, 0.0) << "the end value maps to the start";
        t = -0.25;
        EXPECT_EQ(ks_cnd_bs_t_mod(s, &t), node_at(s, 3)) << form;
        EXPECT_EQ(t, 0.75);
        // 2.6 - 2 = 0.6 falls into [0.5, 0.75]. The stored 2.6 is already rounded, so the reduced
        // value is compared with a small tolerance, while -0.25 and 1.0 reduce exactly.
        t = 2.6;
        EXPECT_EQ(ks_cnd_bs_t_mod(s, &t), node_at(s, 2)) << form;
        EXPECT_NEAR(t, 0.6, 1e-15);
        EXPECT_EQ(s->node, node_at(s, 2)) << "the cursor is never written";
        // The variant that takes the parameter by value reduces in the same way; it just cannot
        // hand the reduced value back.
        EXPECT_EQ(ks_cnd_bs_t(s, -0.25), node_at(s, 3));
    }
    // An open spline is clamped, not reduced, and the value is not written.
    SplinePtr open = uniform_cubic(0);
    // Clamping concerns only the choice of span: -5 gets the first and 7 the last, and the caller
    // keeps a parameter that lies outside the domain.
    double t = -5.0;
    EXPECT_EQ(ks_cnd_bs_t_mod(open.get(), &t), open->node0);
    EXPECT_EQ(t, -5.0);
    t = 7.0;
    EXPECT_EQ(ks_cnd_bs_t_mod(open.get(), &t), node_at(open.get(), 3));
    EXPECT_EQ(t, 7.0);
}

TEST_F(SpanLocationTest, RightHandSpanFromAnyCursor)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // At a knot the span starting there is wanted, so 1 gives node 1, and 2 gives node 3 past the
    // empty node 2. No span starts at 3, so the last one is returned, and -1 and 9 are clamped to
    // the end spans.
    struct Case {
        double t;
        int node;
    } cases[] = {{-1, 0}, {0, 0}, {0.5, 0}, {1, 1}, {1.5, 1}, {2, 3}, {2.5, 3}, {3, 3}, {9, 3}};
    // No cursor, then all nine nodes of the chain, including the knot-only ones and the one on the
    // empty span. The lookup may use the cursor as a hint, but neither its answer nor the cursor
    // may change.
    std::vector<ks_cnode *> cursors = {nullptr};
    for (int k = -2; k <= 6; ++k)
        cursors.push_back(node_at(s, k));
    for (ks_cnode *cursor : cursors) {
        for (const Case &c : cases) {
            s->node = cursor;
            EXPECT_EQ(ks_cnd_bs_t(s, c.t), node_at(s, c.node)) << "t = " << c.t;
            EXPECT_EQ(s->node, cursor);
        }
    }
    // A missing spline or a missing parameter pointer gives a null node instead of a span.
    EXPECT_EQ(ks_cnd_bs_t(nullptr, 0.0), nullptr);
    EXPECT_EQ(ks_cnd_bs_t_mod(s, nullptr), nullptr);
}

TEST_F(SpanLocationTest, NullRecords)
{
    // Searches and counts answer 0 and lookups answer null when there is no record, so a caller
    // has to test the result before using a node.
    EXPECT_EQ(ks_find_cnode(0.0, nullptr), 0);
    EXPECT_EQ(ks_find_cnode_l(0.0, nullptr), 0);
    EXPECT_EQ(ks_find_cnode_r(0.0, nullptr), 0);
    EXPECT_EQ(ks_find_bs(0.0, nullptr), 0);
    EXPECT_EQ(ks_find_snode(0, 0, nullptr), 0);
    EXPECT_EQ(ks_find_snode_dir(0, 0, 1, 1, nullptr), 0);
    // The parameters are real variables here, so the null surface alone must cause the null
    // result.
    double u = 0, v = 0;
    EXPECT_EQ(ks_snd_srf_uv_mod(nullptr, &u, &v), nullptr);
    EXPECT_EQ(ks_f_bs_cnd_k(nullptr), nullptr);
    EXPECT_EQ(ks_Pw_bsk(nullptr), nullptr);
    EXPECT_EQ(ks_n_sp_in_bs(nullptr), 0);
    EXPECT_EQ(ks_n_sp_in_crv(nullptr), 0);
    // The start value 7 is dropped as well: without a node the answer is 0, not 7.
    EXPECT_EQ(ks_n_node_sp(nullptr, 3, 7), 0);
}

// ------------------------------------------------------------------ curves

// Three line pieces on [0, 1], [1, 2] and [2, 3].
CurvePtr three_pieces()
{
    // Each piece is a straight line with x equal to the parameter. Neighbours store the break, 1
    // or 2, in knots of their own, so two splines hold it and the search has to choose.
    CurvePtr crv(ks_bld_crv(2));
    for (int i = 0; i < 3; ++i) {
        const double a = i;
        ks_crv_app_bs(crv.get(), make_spline(2, 1, 0, 0, {a, a + 1}, {a, 0, a + 1, 0}));
    }
    return crv;
}

TEST_F(SpanLocationTest, SplineOfACurve)
{
    CurvePtr crv = three_pieces();
    ks_curve *c = crv.get();
    ASSERT_EQ(c->nbs, 3);
    ks_spline *s0 = c->bs0, *s1 = s0->next, *s2 = s1->next;

    // At a break, ks_find_bs keeps the current spline if it holds t, while _l and _r force the
    // side. Failures differ too: ks_find_bs ends on the nearest end spline, but in the failing
    // one-sided cases c->bs ends on s0, even for t = 3 starting from s2.
    struct Case {
        int (*find)(double, ks_curve *);
        double t;
        ks_spline *start;
        int result;
        ks_spline *found;
    } cases[] = {
        {ks_find_bs, 1.0, s0, 1, s0},   {ks_find_bs, 1.0, s1, 1, s1},
        {ks_find_bs_r, 1.0, s0, 1, s1}, {ks_find_bs_l, 1.0, s1, 1, s0},
        {ks_find_bs, 5.0, s0, 0, s2},   {ks_find_bs_l, 5.0, s0, 0, s0},
        {ks_find_bs_r, 5.0, s0, 0, s0}, {ks_find_bs, -1.0, s2, 0, s0},
        {ks_find_bs_l, 0.0, s0, 0, s0}, {ks_find_bs_l, 0.0, s2, 0, s0},
        {ks_find_bs_r, 3.0, s2, 0, s0}, {ks_find_bs_r, 3.0, s0, 0, s0},
        {ks_find_bs, 3.0, s0, 1, s2},   {ks_find_bs, 0.0, s2, 1, s0},
        // Coming from elsewhere to a break: forward stops on the spline
        // before it, backward on the one after it.
        {ks_find_bs, 2.0, s0, 1, s1},   {ks_find_bs, 1.0, s2, 1, s1},
        {ks_find_bs, 2.5, nullptr, 1, s2},
    };
    for (const Case &k : cases) {
        c->bs = k.start;
        EXPECT_EQ(k.find(k.t, c), k.result) << "t = " << k.t;
        EXPECT_EQ(c->bs, k.found) << "t = " << k.t;
    }
    // The count adds up the spans of the splines: three pieces with one span each.
    EXPECT_EQ(ks_n_sp_in_crv(c), 3);
}

// ------------------------------------------------------------- counting

TEST_F(SpanLocationTest, ChainHelpers)
{
    SplinePtr bs = double_knot_cubic();
    ks_spline *s = bs.get();
    // Nodes 0, 1 and 3 start spans of positive length; node 2 shares its knot double with node 3.
    EXPECT_EQ(ks_n_sp_in_bs(s), 3) << "the empty span is not counted";
    // The chain runs past noden, because a cubic with four spans has control points on nodes 0 to
    // 6. The last node of the chain is therefore also the one with the last control point.
    ks_cnode *tail = ks_f_bs_cnd_k(s);
    ASSERT_NE(tail, nullptr);
    EXPECT_EQ(tail->next, nullptr);
    EXPECT_EQ(tail, node_at(s, 6));
    EXPECT_EQ(ks_Pw_bsk(s), node_at(s, 6)->Pw);
    // The second argument is the number of spans to pass and the third is a count to start from.
    // Two spans from node0 end at node 2, so 10 + 2 = 12.
    EXPECT_EQ(ks_n_node_sp(s->node0, 2, 10), 12);
    // The spans [1, 2] and [2, 3] lead from node 1 to node 4, which is three nodes on, since the
    // empty span between them costs a node but is not counted as a span.
    EXPECT_EQ(ks_n_node_sp(node_at(s, 1), 2, 0), 3) << "the run of the double knot is passed";
    EXPECT_EQ(ks_n_node_sp(node_at(s, 1), 0, 4), 4);

    // Degree 1: the last control point sits on noden itself.
    SplinePtr line(make_spline(1, 1, 0, 0, {0, 1}, {0, 1}));
    EXPECT_EQ(ks_Pw_bsk(line.get()), line->noden->Pw);
    EXPECT_EQ(ks_n_sp_in_bs(line.get()), 1);
}

TEST_F(SpanLocationTest, EqualKnotsInSeparateDoublesMakeAZeroLengthSpan)
{
    // Nodes 1 and 2 both hold knot 1 and at first point to one double, which makes a double knot
    // with no span between them.
    SplinePtr bs(make_spline(1, 2, 0, 0, {0, 0, 1, 1, 2, 2}, points(5, 1)));
    ks_spline *s = bs.get();
    EXPECT_EQ(ks_n_sp_in_bs(s), 2);
    // Give the second node of the run its own double of the same value.
    ks_cnode_bld_t(node_at(s, 2), 1.0);
    // The count goes by the identity of the stored doubles and not by their values. With its own
    // double, node 2 ends a span of length 0 that is counted, so code that sets knots must share
    // doubles for multiple knots.
    EXPECT_EQ(ks_n_sp_in_bs(s), 3);
}

// --------------------------------------------------------------- surfaces

// A node grid with knots only, laid out like a surface's.
struct GridSurface {
    // The nodes point into u and v, and the links and s.node0 point into nodes. None of these
    // vectors may grow after construction, and a copied grid would still point into the original.
    std::vector<double> u, v;
    std::vector<ks_snode> nodes;
    ks_surface s{};
    // Numbers of knots in u and v, including the ones outside the domain.
    int cols, rows;

    GridSurface(int mu, int mv, const std::vector<double> &uk, const std::vector<double> &vk)
        : u(uk), v(vk)
    {
        cols = static_cast<int>(u.size());
        rows = static_cast<int>(v.size());
        // The vector gets its final size before any link is made, since a later reallocation would
        // leave the stored addresses dangling.
        nodes.resize(static_cast<size_t>(cols * rows));
        for (int j = 0; j < rows; ++j)
            for (int i = 0; i < cols; ++i) {
                ks_snode &n = at(i, j);
                n.unext = i + 1 < cols ? &at(i + 1, j) : nullptr;
                n.uprev = i > 0 ? &at(i - 1, j) : nullptr;
                n.vnext = j + 1 < rows ? &at(i, j + 1) : nullptr;
                n.vprev = j > 0 ? &at(i, j - 1) : nullptr;
                n.Pw = nullptr;
                // Step back to the first of a run of equal values so that all nodes of a multiple
                // knot point to one double. For v = 0, 0, 1, 1, 2, 2, row 3 goes back to index 2.
                int iu = i, jv = j;
                while (iu > 0 && u[static_cast<size_t>(iu - 1)] == u[static_cast<size_t>(i)])
                    --iu;
                while (jv > 0 && v[static_cast<size_t>(jv - 1)] == v[static_cast<size_t>(j)])
                    --jv;
                n.u = &u[static_cast<size_t>(iu)];
                n.v = &v[static_cast<size_t>(jv)];
            }
        s.id = KS_SURFACE_ID;
        s.dim = 3;
        s.mu = mu;
        s.mv = mv;
        // Counts the spans, empty ones included: 6 knots at degree 2 give 6 - 4 + 1 = 3. Node0
        // then sits at column 1 and noden at column 4, which leaves one knot-only column on each
        // side.
        s.nu = cols - 2 * mu + 1;
        s.nv = rows - 2 * mv + 1;
        s.node0 = &at(mu - 1, mv - 1);
        s.noden = &at(mu - 1 + s.nu, mv - 1 + s.nv);
        s.node = nullptr;
    }
    // Row-major index over the whole grid, with the outer nodes included; node() below counts from
    // node0 instead.
    ks_snode &at(int i, int j) { return nodes[static_cast<size_t>(j * cols + i)]; }
    // The node of column / row index relative to node0.
    ks_snode *node(int i, int j) { return &at(s.mu - 1 + i, s.mv - 1 + j); }
};

// Quadratic in u and v: u spans [0,1],[1,2],[2,3]; v spans [0,1], the empty
// [1,1] and [1,2].
GridSurface test_grid() { return GridSurface(2, 2, {0, 0, 1, 2, 3, 3}, {0, 0, 1, 1, 2, 2}); }

TEST_F(SpanLocationTest, PatchSearch)
{
    GridSurface g = test_grid();
    ks_surface *s = &g.s;
    // The search starts without a cursor. Both values are domain ends, which belong to the last
    // column and the last row.
    EXPECT_EQ(ks_find_snode(3, 2, s), 1);
    EXPECT_EQ(s->node, g.node(2, 2)) << "the last patch holds the far corner";
    // A failure in u does not stop the search in v: u = 4 is clamped to the last column, while 0.5
    // still picks row 0. The next call fails in both directions.
    EXPECT_EQ(ks_find_snode(4, 0.5, s), 0);
    EXPECT_EQ(s->node, g.node(2, 0)) << "last u patch of the row holding v";
    EXPECT_EQ(ks_find_snode(-1, 3, s), 0);
    EXPECT_EQ(s->node, g.node(0, 2));

    s->node = g.node(0, 0);
    EXPECT_EQ(ks_find_snode(1, 1, s), 1);
    EXPECT_EQ(s->node, g.node(0, 0)) << "knot lines ending the current patch keep it";
    // From [2, 3] the walk in u goes down and stops at [1, 2], which holds 1 as its start. In v
    // the row [1, 2] already holds 1, so it stays.
    s->node = g.node(2, 2);
    EXPECT_EQ(ks_find_snode(1, 1, s), 1);
    EXPECT_EQ(s->node, g.node(1, 2)) << "from above: the patches starting at the knots";
    s->node = g.node(0, 1);
    EXPECT_EQ(ks_find_snode(0.5, 1.5, s), 1);
    EXPECT_EQ(s->node, g.node(0, 2)) << "a cursor on an empty patch starts over";
}

TEST_F(SpanLocationTest, DirectedPatchSearch)
{
    GridSurface g = test_grid();
    ks_surface *s = &g.s;
    // The third and fourth arguments are a direction, and only its sign matters in these cases.
    // The cursor starts on the far side of the answer, so the right patch cannot be found by just
    // keeping the current one.
    s->node = g.node(2, 0);
    EXPECT_EQ(ks_find_snode_dir(1, 0.5, -1, 0, s), 1);
    EXPECT_EQ(s->node, g.node(0, 0)) << "on a knot line going left";
    s->node = g.node(0, 0);
    EXPECT_EQ(ks_find_snode_dir(1, 0.5, 1, 0, s), 1);
    EXPECT_EQ(s->node, g.node(1, 0)) << "on a knot line going right";
    // The search refuses when the direction leaves the surface at an end of the domain, as no
    // patch lies on that side.
    EXPECT_EQ(ks_find_snode_dir(0, 0.5, -1, 0, s), 0) << "nothing left of umin";
    EXPECT_EQ(ks_find_snode_dir(3, 0.5, 1, 0, s), 0) << "nothing right of umax";
    s->node = g.node(0, 0);
    // At v = 1 the next row with a positive height is row 2. The call after it starts from there
    // and has to go back over the same empty row to row 0.
    EXPECT_EQ(ks_find_snode_dir(0.5, 1, 0, 1, s), 1);
    EXPECT_EQ(s->node, g.node(0, 2)) << "going up skips the empty patch";
    EXPECT_EQ(ks_find_snode_dir(0.5, 1, 0, -1, s), 1);
    EXPECT_EQ(s->node, g.node(0, 0));
    // A direction within the knot tolerance is no direction.
    s->node = g.node(0, 0);
    // Half the tolerance counts as zero, so the plain rule applies and the current patch, which
    // ends at u = 1, is kept. A direction of 1 from the same cursor moved on to column 1.
    EXPECT_EQ(ks_find_snode_dir(1, 0.5, 0.5 * KS_tol_knot, 0, s), 1);
    EXPECT_EQ(s->node, g.node(0, 0));
}

TEST_F(SpanLocationTest, PatchWithoutCursorUpdate)
{
    GridSurface g = test_grid();
    ks_surface *s = &g.s;
    // Only u is made closed. The form in v keeps its zero from the initialisation of s and is
    // open, so one call shows reduction and clamping side by side.
    g.s.formu = 1;
    double u = 3, v = 2;
    s->node = nullptr;
    EXPECT_EQ(ks_snd_srf_uv_mod(s, &u, &v), g.node(0, 2));
    EXPECT_EQ(u, 0.0) << "closed in u: umax maps to umin";
    EXPECT_EQ(v, 2.0) << "open in v: not reduced";
    EXPECT_EQ(s->node, nullptr);

    // Each knot line belongs to the patch that starts there, so (1, 1) gives column 1 and row 2,
    // past the empty row. In (0, 9) the open v is clamped to the last row.
    struct Case {
        double u, v;
        int i, j;
    } cases[] = {{0.5, 0.5, 0, 0}, {1, 1, 1, 2},   {2.5, 1.5, 2, 2},
                 {1.5, 0, 1, 0},   {2.9, 0.99, 2, 0}, {0, 9, 0, 2}};
    // The starts include no cursor, two corners of the grid outside the domain, and the empty
    // patch at (1, 1). The answer must be the same from each of them.
    std::vector<ks_snode *> cursors = {nullptr, g.node(0, 0), g.node(2, 2), &g.at(0, 0),
                                       &g.at(g.cols - 1, g.rows - 1), g.node(1, 1)};
    for (ks_snode *cursor : cursors)
        for (const Case &c : cases) {
            s->node = cursor;
            // The function may overwrite its parameters, so each call works on copies and the
            // table stays unchanged for the next cursor.
            double x = c.u, y = c.v;
            EXPECT_EQ(ks_snd_srf_uv_mod(s, &x, &y), g.node(c.i, c.j)) << c.u << ", " << c.v;
            EXPECT_EQ(s->node, cursor);
        }
    // -0.5 plus the period 3 is 2.5, which lies in the last column.
    u = -0.5;
    v = 0.5;
    EXPECT_EQ(ks_snd_srf_uv_mod(s, &u, &v), g.node(2, 0));
    EXPECT_EQ(u, 2.5);
}

} // namespace
