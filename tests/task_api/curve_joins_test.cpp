// Pieces cut out of splines and splines joined end to end.  Shapes are
// compared by dense sampling with the inputs they come from (the pieces and
// joins are exact, so agreement is to rounding), joint knots counted on the
// knot vector.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "task_api/curves/curve_joins.h"

namespace {

using CurveJoins = BalancedMemoryTest;

// Deletes through a local copy of the pointer, so the caller's variable is not cleared; tests
// reuse theirs as the output of the next call. Null is accepted, which the allocation test relies
// on when no join was made.
void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

// Domain ends are read from the spline because pieces and joins bring their own ranges; tests
// measure from here instead of assuming that a domain starts at 0.
double t0_of(const ks_spline *s) { return *s->node0->t; }
double t1_of(const ks_spline *s) { return *s->noden->t; }

// Evaluates into a buffer of four doubles, so s->dim may be at most 4, and returns just the
// spline's own coordinates. A negative code from the evaluator fails the test but still yields a
// vector, since a function returning a value cannot use ASSERT.
std::vector<double> at(ks_spline *s, double t)
{
    double P[4] = {0, 0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, s, P), 0);
    return std::vector<double>(P, P + s->dim);
}

// Largest distance between piece(u) and ref(map(u)) over n + 1 samples of
// the piece's domain.
template <class Map> double gap(ks_spline *piece, ks_spline *ref, Map map, int n = 300)
{
    double worst = 0.0;
    // The samples span the piece's domain, both ends included, and map carries each one to the
    // parameter of ref where the same point is expected. ref must have at least as many
    // coordinates as piece, because the sum runs over those of piece.
    const double a = t0_of(piece), b = t1_of(piece);
    for (int i = 0; i <= n; ++i) {
        const double u = a + (b - a) * i / n;
        const std::vector<double> P = at(piece, u), Q = at(ref, map(u));
        double d = 0.0;
        for (size_t k = 0; k < P.size(); ++k)
            d += (P[k] - Q[k]) * (P[k] - Q[k]);
        worst = std::fmax(worst, std::sqrt(d));
    }
    return worst;
}

ks_spline *open_cubic()
{
    // Degree 3 with one inner knot needs 3 + 1 + 1 = 5 control points. The knot at 0.5 lies inside
    // the ranges cut below, so pieces cross a span boundary.
    return clamped_spline(3, {0, 0.5, 1}, {{0, 0}, {1, 2}, {2, -1}, {3, 1}, {4, 0}});
}

// The closed square polyline (0,0) (1,0) (1,1) (0,1) (0,0) over [0, 4].
ks_spline *closed_square()
{
    // Each side takes one unit of parameter and has length 1, so a parameter is the distance
    // walked from (0, 0): 3.5 is (0, 0.5) and 0.5 is (0.5, 0).
    ks_spline *s = clamped_spline(1, {0, 1, 2, 3, 4}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}});
    // Marks the spline as closed, which lets an extraction run on past the end of the domain to
    // its start.
    s->form = 1;
    return s;
}

TEST_F(CurveJoins, ExtractOrdersOpenAndWrapsClosed)
{
    ks_spline *s = open_cubic();
    ks_spline *p = nullptr;
    // On an open curve the order of the two parameters does not matter: 0.7 and 0.2 give the piece
    // over [0.2, 0.7], still running in the direction of s.
    ASSERT_EQ(KSI_extractPartOfCurve(s, nullptr, nullptr, 0.7, 0.2, &p), 0);
    EXPECT_NEAR(t0_of(p), 0.2, 1e-12);
    EXPECT_NEAR(t1_of(p), 0.7, 1e-12);
    EXPECT_LT(gap(p, s, [](double u) { return u; }), 1e-12);
    drop(p);

    ks_spline *sq = closed_square();
    // On a closed curve the order does matter: 3.5 to 0.5 goes forward across the seam at 4, not
    // back over [0.5, 3.5].
    ASSERT_EQ(KSI_extractPartOfCurve(sq, nullptr, nullptr, 3.5, 0.5, &p), 0);
    // From (0, 0.5) through the corner (0, 0) to (0.5, 0): one unit long.
    const double a = t0_of(p);
    EXPECT_NEAR(t1_of(p) - a, 1.0, 1e-12);
    // Maps the distance from the piece's start onto the square and wraps at 4: at u - a = 0.75 the
    // sum is 4.25, which becomes 0.25.
    EXPECT_LT(gap(p, sq, [a](double u) { return std::fmod(3.5 + (u - a), 4.0); }), 1e-12);
    expect_near_all(at(p, a), {0, 0.5}, 1e-12);
    expect_near_all(at(p, a + 0.5), {0, 0}, 1e-12);
    expect_near_all(at(p, t1_of(p)), {0.5, 0}, 1e-12);
    drop(p);
    drop(sq);
    drop(s);
}

TEST_F(CurveJoins, ExtractBetweenPointsAndRefusals)
{
    ks_spline *s = open_cubic();
    std::vector<double> P1 = at(s, 0.8), P2 = at(s, 0.3);
    // The function reads points with three coordinates while this spline is planar, so a zero z is
    // added to each.
    P1.push_back(0);
    P2.push_back(0);
    ks_spline *p = nullptr;
    // Equal parameters make the call take the cut from the points. P1 belongs to 0.8 and P2 to
    // 0.3, so the ends must be put in order here too. They are found as closest points, hence the
    // looser 1e-7 below.
    ASSERT_EQ(KSI_extractPartOfCurve(s, P1.data(), P2.data(), 0.5, 0.5, &p), 0);
    EXPECT_NEAR(t0_of(p), 0.3, 1e-7);
    EXPECT_NEAR(t1_of(p), 0.8, 1e-7);
    drop(p);
    EXPECT_EQ(KSI_extractPartOfCurve(s, P1.data(), nullptr, 0.5, 0.5, &p), -1);
    // The same point twice would leave a piece of no length, which has its own code -2; a
    // parameter outside the domain, such as 1.5, gives -3.
    EXPECT_EQ(KSI_extractPartOfCurve(s, P1.data(), P1.data(), 0.5, 0.5, &p), -2);
    EXPECT_EQ(KSI_extractPartOfCurve(s, nullptr, nullptr, 0.2, 1.5, &p), -3);
    EXPECT_EQ(KSI_extractPartOfCurve(s, nullptr, nullptr, NAN, 0.5, &p), -1);
    EXPECT_EQ(KSI_extractPartOfCurve(nullptr, nullptr, nullptr, 0.2, 0.5, &p), -1);
    // p still held the address of the dropped piece when the refused calls began, so null here
    // shows that they clear the output.
    EXPECT_EQ(p, nullptr);
    drop(s);
}

// The two points hold three coordinates: a spline of more has no closest
// points to them, and is refused on that road (the old code read a fourth
// coordinate past each point, a fault AddressSanitizer reports in the test
// build: the points here are blocks of exactly three).  By parameters the
// same spline still gives its piece.
TEST_F(CurveJoins, ExtractBetweenPointsRefusesSplinesOfMoreThanThreeCoordinates)
{
    ks_spline *s = plain_bezier(4, {{0, 0, 0, 1}, {1, 2, 0, 1}, {2, 0, 1, 1}});
    ASSERT_NE(s, nullptr);
    std::vector<double> P1 = {0.1, 0.1, 0}, P2 = {1.9, 0.1, 0.9};
    // Any non-null value will do: it makes the null check after the refused call prove that the
    // output was written.
    ks_spline *p = reinterpret_cast<ks_spline *>(&p);
    EXPECT_EQ(KSI_extractPartOfCurve(s, P1.data(), P2.data(), 0.5, 0.5, &p), -1);
    EXPECT_EQ(p, nullptr);
    // The parameters differ, so they decide the cut and the points passed along with them play no
    // part.
    ASSERT_EQ(KSI_extractPartOfCurve(s, P1.data(), P2.data(), 0.25, 0.75, &p), 0);
    EXPECT_NEAR(t0_of(p), 0.25, 1e-12);
    EXPECT_NEAR(t1_of(p), 0.75, 1e-12);
    EXPECT_EQ(p->dim, 4);
    drop(p);
    drop(s);
}

TEST_F(CurveJoins, JoinReversesWhatItMustAndKeepsTheInputs)
{
    // b runs towards a's end: b is reversed, the join runs (0,0) to (2,0).
    ks_spline *a = clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}});
    ks_spline *b = clamped_spline(1, {0, 1}, {{2, 0}, {1, 0}});
    ks_spline *j = nullptr;
    ASSERT_EQ(KSI_joinCurves(a, b, 0, 0, &j), 0);
    ASSERT_NE(j, nullptr);
    expect_near_all(at(j, t0_of(j)), {0, 0}, 1e-12);
    expect_near_all(at(j, t1_of(j)), {2, 0}, 1e-12);
    // Right ends alone would not show a wrongly turned b, so the whole join is sampled: it must
    // stay on y = 0 between x = 0 and x = 2.
    for (int i = 0; i <= 20; ++i) {
        const std::vector<double> P = at(j, t0_of(j) + (t1_of(j) - t0_of(j)) * i / 20);
        EXPECT_NEAR(P[1], 0.0, 1e-12);
        EXPECT_GE(P[0], -1e-12);
        EXPECT_LE(P[0], 2 + 1e-12);
    }
    // b still starts at (2, 0): the reversal was done on a copy.
    expect_near_all(control_points(b)[0], {2, 0}, 0.0);
    drop(j);

    // Both pairs of ends meet: b's copy is reversed, so the loop runs
    // along a, then back along b (mode -1 keeps the corners).
    ks_spline *c = clamped_spline(1, {0, 1, 2}, {{0, 0}, {0.5, 0.5}, {1, 0}});
    // The join's domain is 3 long, one unit from a and two from c. At 1 it reaches (1, 0), at 2
    // the middle point of c, and at 3 it is back at (0, 0).
    ASSERT_EQ(KSI_joinCurves(a, c, -1, 0, &j), 0);
    expect_near_all(at(j, t0_of(j)), {0, 0}, 1e-12);
    expect_near_all(at(j, t0_of(j) + 1), {1, 0}, 1e-12);
    expect_near_all(at(j, t0_of(j) + 2), {0.5, 0.5}, 1e-12);
    expect_near_all(at(j, t1_of(j)), {0, 0}, 1e-12);
    drop(j);
    drop(c);

    ks_spline *g = clamped_spline(1, {0, 1}, {{1.5, 0}, {2.5, 0}});
    EXPECT_EQ(KSI_joinCurves(a, g, 0, 0, &j), -4) << "a gap of 0.5";
    EXPECT_EQ(j, nullptr);
    ASSERT_EQ(KSI_joinCurves(a, g, 0, 1, &j), 0) << "gaps allowed";
    expect_near_all(at(j, t1_of(j)), {2.5, 0}, 1e-12);
    drop(j);
    drop(g);

    // A spline cannot be joined to itself. The refusals after this use partners that start at a's
    // end, so a gap is not what stops them: different dimensions give -3, a form of 2 gives -2.
    EXPECT_EQ(KSI_joinCurves(a, a, 0, 0, &j), -1);
    ks_spline *three = clamped_spline(1, {0, 1}, {{1, 0, 0}, {2, 0, 0}});
    EXPECT_EQ(KSI_joinCurves(a, three, 0, 0, &j), -3);
    drop(three);
    ks_spline *per = clamped_spline(1, {0, 1}, {{1, 0}, {2, 0}});
    per->form = 2;
    EXPECT_EQ(KSI_joinCurves(a, per, 0, 0, &j), -2);
    drop(per);
    drop(a);
    drop(b);
}

// How often the value t occurs among the spline's knots.
int multiplicity(const ks_spline *s, double t)
{
    int n = 0;
    for (double k : spline_knots(s))
        n += std::fabs(k - t) < 1e-12;
    return n;
}

TEST_F(CurveJoins, OrderedJoinChoosesItsModeFromTheJointAngle)
{
    struct Case {
        const char *what;
        std::vector<std::vector<double>> b;
        int joint_knots; // occurrences of the joint value after the join
    } cases[] = {
        {"right angle keeps the joint", {{1, 0}, {1, 0.5}, {1, 1}}, 2},
        {"straight on smooths it away", {{1, 0}, {1.5, 0}, {2, 0}}, 0},
    };
    for (const Case &c : cases) {
        ks_spline *a = clamped_spline(2, {0, 1}, {{0, 0}, {0.5, 0}, {1, 0}});
        ks_spline *b = clamped_spline(2, {0, 1}, c.b);
        // The copies are taken first because the join is written into a, and b is handed over to
        // the call, which is why b is not dropped below.
        ks_spline *ref_a = static_cast<ks_spline *>(ks_copy(a)), *ref_b = static_cast<ks_spline *>(ks_copy(b));
        ks_spline *out = nullptr;
        ASSERT_EQ(KSI_joinOrderedCurves(a, b, 3, &out), 0) << c.what;
        EXPECT_EQ(out, a);
        EXPECT_EQ(multiplicity(a, 1.0), c.joint_knots) << c.what;
        EXPECT_NEAR(t1_of(a), 2.0, 1e-12);
        EXPECT_LT(gap(ref_a, a, [](double u) { return u; }), 1e-9) << c.what;
        // b's domain [0, 1] is appended behind a's, so its parameter u is found at u + 1 in the
        // joined spline.
        EXPECT_LT(gap(ref_b, a, [](double u) { return u + 1; }), 1e-9) << c.what;
        drop(a);
        drop(ref_a);
        drop(ref_b);
    }
}

TEST_F(CurveJoins, ChainOfThreeBecomesOneMember)
{
    ks_list *list = static_cast<ks_list *>(ks_create(6));
    ks_add_link(list, clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}), 1);
    // This piece does not touch the one before it, and the link between them comes last and runs
    // backwards. Joining in list order is therefore not enough: partners have to be sought and
    // reversed.
    ks_add_link(list, clamped_spline(1, {0, 1}, {{2, 0}, {3, 0}}), 1);
    ks_add_link(list, clamped_spline(1, {0, 1}, {{2, 0}, {1, 0}}), 1);
    ASSERT_EQ(KSI_joinCurveList(&list, 0, 0), 0);
    ASSERT_EQ(list->length, 1);
    ks_spline *j = static_cast<ks_spline *>(list->link0->ob);
    std::vector<double> A = at(j, t0_of(j)), B = at(j, t1_of(j));
    // The direction of the finished chain is left open, so the ends are sorted by x before they
    // are compared.
    if (A[0] > B[0])
        std::swap(A, B);
    expect_near_all(A, {0, 0}, 1e-12);
    expect_near_all(B, {3, 0}, 1e-12);
    EXPECT_NEAR(t1_of(j) - t0_of(j), 3.0, 1e-12);
    // Deleting the list disposes of its members too, so the joined spline is not dropped
    // separately.
    ks_ob *o = list;
    ks_delete(&o);

    ks_list *one = static_cast<ks_list *>(ks_create(6));
    ks_add_link(one, clamped_spline(1, {0, 1}, {{0, 0}, {1, 0}}), 1);
    // One member leaves nothing to join. The list stays with the caller after this refusal and is
    // deleted below.
    EXPECT_EQ(KSI_joinCurveList(&one, 0, 0), -3);
    EXPECT_EQ(KSI_joinCurveList(nullptr, 0, 0), -1);
    o = one;
    ks_delete(&o);
}

TEST_F(CurveJoins, DegreeRaisedInPlace)
{
    ks_spline *a = clamped_spline(2, {0, 1}, {{0, 0}, {1, 2}, {2, 0}});
    ks_spline *b = clamped_spline(5, {0, 1}, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}});
    // The copy keeps the quadratic for comparison, because a itself is changed: its degree goes
    // from 2 to 5 while its shape must stay the same.
    ks_spline *ref = static_cast<ks_spline *>(ks_copy(a));
    KSI_makeDegreeCompatible(a, b);
    EXPECT_EQ(a->m, 5);
    EXPECT_EQ(b->m, 5);
    EXPECT_LT(gap(a, ref, [](double u) { return u; }), 1e-12);
    drop(ref);
    drop(a);
    drop(b);
}

TEST_F(CurveJoins, RefusedAllocationsReportAndKeepTheInputs)
{
    ks_spline *a = clamped_spline(2, {0, 1}, {{0, 0}, {0.5, 0}, {1, 0}});
    // Runs from (2, 0) back to a's end at (1, 0) and has a different degree, so the join must both
    // reverse it and bring the degrees together, which puts more steps within reach of a refusal.
    ks_spline *b = clamped_spline(3, {0, 1}, {{2, 0}, {1.7, 0}, {1.3, 0}, {1, 0}});
    ks_spline *ra = static_cast<ks_spline *>(ks_copy(a)), *rb = static_cast<ks_spline *>(ks_copy(b));
    for (long k = 0;; ++k) {
        ks_spline *j = nullptr;
        const size_t live = mem.live();
        mem.fail_once(k);
        const int code = KSI_joinCurves(a, b, 3, 0, &j);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (code != 0) {
            EXPECT_EQ(code, -5) << k;
            EXPECT_EQ(j, nullptr) << k;
            EXPECT_EQ(mem.live(), live) << k;
        }
        // Checked on every pass, failed or not: a join that stops halfway must not leave either
        // input altered.
        EXPECT_LT(gap(a, ra, [](double u) { return u; }), 0.0 + 1e-15);
        EXPECT_LT(gap(b, rb, [](double u) { return u; }), 0.0 + 1e-15);
        drop(j);
        if (refused == 0) {
            EXPECT_EQ(code, 0);
            break;
        }
    }
    drop(ra);
    drop(rb);
    drop(a);
    drop(b);
}

} // namespace
