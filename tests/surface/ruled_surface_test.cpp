// Ruled, extruded, sum and cubic-strip surfaces built from splines.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/surface_eval.h"
#include "ks_test.h"
#include "object/model/attributes.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface/elementary/ruled_surface.h"
#include "surface_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A straight line from P to Q over [0, 1] as a linear spline.
ks_spline *line(std::vector<double> P, std::vector<double> Q)
{
    // The knot lists here carry as many copies of an end knot as the degree, not one more, so the
    // point count is knots - degree + 1: here 2 - 1 + 1 = 2. The parameter c then gives the point
    // (1 - c) P + c Q.
    return make_spline(3, 1, {0, 1}, {P, Q});
}

// A clamped cubic with two spans and five control points.
ks_spline *cubic5(double z)
{
    // Seven knots at degree 3 give 7 - 3 + 1 = 5 control points, and the inner knot 0.5 splits the
    // domain into the two spans. All points share the height z, so two of these splines with
    // different z differ only by a shift along the third axis.
    return make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                       {{0, 0, z}, {1, 2, z}, {2, -1, z}, {3, 1, z}, {4, 0, z}});
}

// The quarter of the unit circle about (0, 0, z) from (1, 0) to (0, 1) as a
// rational quadratic; rat 1 stores coordinates and weight, -1 weighted
// coordinates.
ks_spline *quarter(int rat, double z = 0.0)
{
    // Three points at degree 2 match the four knots 0, 0, 1, 1. The same rat has to go to
    // push_point and to make_spline, since the first lays the numbers out and the second says how
    // to read them.
    std::vector<double> pts;
    push_point(pts, {1, 0, z}, 1.0, rat);
    // The middle weight is the cosine of half the 90 degree arc, sqrt(0.5), which makes the
    // quadratic trace the circle exactly. That is why the radius checks below can ask for 1e-14.
    // With rat -1 and z = 2 this point is held as about (0.707, 0.707, 1.414) with weight 0.707.
    push_point(pts, {1, 1, z}, std::sqrt(0.5), rat);
    push_point(pts, {0, 1, z}, 1.0, rat);
    return make_spline(3, 2, rat, 0, {0, 0, 1, 1}, pts);
}

// The point of a spline at t strictly inside its domain, from the stored
// knots and control points alone.
std::vector<double> spline_at(const ks_spline *bs, double t)
{
    // control_points hands out one vector a point, while the evaluator wants the numbers in one
    // run, point after point; dim and rat tell it how long each point is and whether a weight
    // follows. No kernel evaluation is involved, so a fault there cannot hide in the expected
    // values.
    std::vector<double> flat;
    for (const auto &p : control_points(bs))
        flat.insert(flat.end(), p.begin(), p.end());
    return CoxDeBoor(spline_knots(bs), bs->m).point(flat, bs->dim, bs->rat, t);
}

// P starts as NaN because the status of the call is dropped here: if the evaluation writes
// nothing, the comparison with the expected point fails, as NaN is near to no number.
std::vector<double> kernel_at(ks_surface *s, double u, double v)
{
    std::vector<double> P(3, NAN);
    ks_eval_srf_0(u, v, s, P.data());
    return P;
}

// Both the kernel and the independent evaluation agree with the expected
// point.
void expect_surface_point(ks_surface *s, double u, double v, const std::vector<double> &want,
                          double eps)
{
    // The first check rests on the surface's stored data, the second on the kernel's evaluator. If
    // only the second fails, the construction is sound at that point and the evaluator is to be
    // looked at; if both fail, look at the construction first.
    expect_near_all(srftest::eval(s, u, v), want, eps);
    expect_near_all(kernel_at(s, u, v), want, eps);
}

// The inputs' lazily computed forms and boxes are filled before a refusal
// run, so that every refusal falls in the construction itself.
void settle(std::initializer_list<ks_spline *> splines)
{
    // The refusal loops demand a null surface after every refused allocation. A form computed for
    // the first time inside such a run would add allocations of its own to the count, so it is
    // asked for here and the result itself is not needed.
    for (ks_spline *bs : splines)
        ks_get_form_bs(bs);
}

// The fixture adds nothing to its base, from which the tests take mem, the memory object that
// refuses chosen allocations. The other three fixtures below are built alike and exist to group
// the tests by construction.
struct RuledSurface : BalancedMemoryTest {};

TEST_F(RuledSurface, BetweenTwoLinesIsTheirBilinearPatch)
{
    // The curves are C1(c) = (c, 0, 0) and C2(c) = (2c, 1, 1 + 2c). They differ in length and
    // direction, so swapped curves or a swapped parameter give other points.
    SplinePtr C1(line({0, 0, 0}, {1, 0, 0}));
    SplinePtr C2(line({0, 1, 1}, {2, 1, 3}));
    for (int along_v = 0; along_v < 2; ++along_v) {
        // The last argument picks the ruling direction: 0 puts it on u, 1 on v. The range [-1, 3]
        // neither starts at 0 nor has length 1, which shows up a blend that forgets to shift or to
        // scale.
        SurfacePtr s(ks_srf_rule(C1.get(), C2.get(), -1.0, 3.0, along_v));
        ASSERT_TRUE(s);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        EXPECT_EQ(s->mu, 1);
        EXPECT_EQ(s->mv, 1);
        // The ruling direction runs over [a, b], the curve direction over C1's
        // domain.
        const std::vector<double> rule = {-1, 3}, curve = {0, 1};
        EXPECT_EQ(srftest::u_knots(s.get()), along_v ? curve : rule);
        EXPECT_EQ(srftest::v_knots(s.get()), along_v ? rule : curve);
        for (double r : {-0.5, 0.25, 2.9})
            for (double c : {0.1, 0.5, 0.8}) {
                // f is the share of C2 in the blend. For r = 0.25 it is 1.25 / 4 = 0.3125, and
                // with c = 0.5 the points A = (0.5, 0, 0) and B = (1, 1, 2) blend to (0.65625,
                // 0.3125, 0.625).
                const double f = (r + 1.0) / 4.0;
                const std::vector<double> A = {c, 0, 0}, B = {2 * c, 1, 1 + 2 * c};
                std::vector<double> want(3);
                for (int e = 0; e < 3; ++e)
                    want[e] = (1 - f) * A[e] + f * B[e];
                // The same point is expected from both layouts; only the order of the two
                // parameters changes with the ruling direction.
                if (along_v)
                    expect_surface_point(s.get(), c, r, want, 1e-14);
                else
                    expect_surface_point(s.get(), r, c, want, 1e-14);
            }
    }
}

TEST_F(RuledSurface, EqualEndsRunOverTheRulingLength)
{
    // Parallel lines 5 apart: with a = b the ruling range is [0, 5].
    SplinePtr C1(line({0, 0, 0}, {2, 0, 0}));
    // The offset (0, 3, 4) between the lines has length sqrt(9 + 16) = 5, the same at both ends.
    SplinePtr C2(line({0, 3, 4}, {2, 3, 4}));
    SurfacePtr s(ks_srf_rule(C1.get(), C2.get(), 0.0, 0.0, 0));
    ASSERT_TRUE(s);
    const std::vector<double> range = {0, 5};
    expect_near_all(srftest::u_knots(s.get()), range, 1e-12);
    // The common value 7 does not become the start of the range: equal ends only ask for the
    // derived length, and the range is [0, 5] again, now on v.
    SurfacePtr t(ks_srf_rule(C1.get(), C2.get(), 7.0, 7.0, 1));
    ASSERT_TRUE(t);
    expect_near_all(srftest::v_knots(t.get()), range, 1e-12);
    // v = 2.5 is halfway along [0, 5], so the point lies midway between (1, 0, 0) and (1, 3, 4).
    expect_surface_point(t.get(), 0.5, 2.5, {1, 1.5, 2}, 1e-12);
}

TEST_F(RuledSurface, RationalCurvesKeepTheirWeights)
{
    // Two quarter circles at z = 0 and z = 2: a quarter cylinder, in either
    // storage of the weights.
    for (int rat : {1, -1}) {
        SplinePtr C1(quarter(rat, 0.0)), C2(quarter(rat, 2.0));
        SurfacePtr s(ks_srf_rule(C1.get(), C2.get(), 0.0, 1.0, 1));
        ASSERT_TRUE(s);
        // The ruled surface keeps the storage of its input curves and marks both directions with
        // it, the straight one too. The extrusion and the sum surface below mark the directions
        // separately.
        EXPECT_EQ(s->ratu, rat);
        EXPECT_EQ(s->ratv, rat);
        for (double u : {0.1, 0.5, 0.7})
            for (double v : {0.2, 0.9}) {
                const std::vector<double> c = spline_at(C1.get(), u);
                // Both curves have the same weights point by point, so the blend between them
                // stays linear in v and the height is simply 2v.
                expect_surface_point(s.get(), u, v, {c[0], c[1], 2 * v}, 1e-14);
                const std::vector<double> P = kernel_at(s.get(), u, v);
                // The radius is checked on its own as well, because the expected point above comes
                // from the same kind of spline data and would follow a wrong quarter().
                EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-14);
            }
    }
}

TEST_F(RuledSurface, RefusesMismatchedOrUnusableArguments)
{
    SplinePtr L1(line({0, 0, 0}, {1, 0, 0})), L2(line({0, 1, 0}, {1, 1, 0}));
    SplinePtr flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    // Q1 and Q2 are the same arc in the two weight storages, and Qp has the same degree, knots and
    // points without weights. The rows that pair them therefore differ in the rational flag alone.
    SplinePtr Q1(quarter(1)), Q2(quarter(-1)), Qp(make_spline(3, 2, {0, 0, 1, 1},
                                                            {{1, 0, 0}, {1, 1, 0}, {0, 1, 0}}));
    // K4 and K5 are both cubics over [0, 1]; only the number of control points, 4 against 5, sets
    // them apart.
    SplinePtr K4(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 1}}));
    SplinePtr K5(cubic5(0.0));
    struct Case {
        const char *why;
        ks_spline *C1, *C2;
        double a, b;
        int dir;
    } cases[] = {
        {"null first", nullptr, L2.get(), 0, 1, 0},
        {"null second", L1.get(), nullptr, 0, 1, 0},
        {"2-D spline", flat.get(), L2.get(), 0, 1, 0},
        {"2-D second", L1.get(), flat.get(), 0, 1, 1},
        {"rational and polynomial", Q1.get(), Qp.get(), 0, 1, 0},
        {"rational storage differs", Q1.get(), Q2.get(), 0, 1, 1},
        {"4 and 5 control points", K4.get(), K5.get(), 0, 1, 0},
        {"5 and 4 control points", K5.get(), K4.get(), 0, 1, 1},
        {"direction 2", L1.get(), L2.get(), 0, 1, 2},
        {"direction -1", L1.get(), L2.get(), 0, 1, -1},
        {"descending range", L1.get(), L2.get(), 1, 0, 0},
        {"NaN range", L1.get(), L2.get(), NAN, 1, 0},
        {"coincident curves, no ruling length", L1.get(), L1.get(), 0, 0, 0},
    };
    // The last row reaches the refusal through the derived range: equal ends ask for the distance
    // between the curves, and a curve paired with itself gives 0, which leaves no range to rule
    // over.
    for (const Case &c : cases)
        EXPECT_EQ(ks_srf_rule(c.C1, c.C2, c.a, c.b, c.dir), nullptr) << c.why;
}

TEST_F(RuledSurface, RefusedAllocationsLeaveNothing)
{
    SplinePtr C1(cubic5(0.0)), C2(cubic5(1.0));
    settle({C1.get(), C2.get()});
    // With a = 0, the value b = 0 takes the path that derives the ruling length, here 1, and b = 2
    // the path with a given range, so refusals are tried on both.
    for (double b : {0.0, 2.0})
        for (int dir = 0; dir < 2; ++dir)
            for (long k = 0;; ++k) {
                // Allocation k of the next construction is refused, so this has to come directly
                // before it. The loop has no bound of its own: it ends at the first k past the
                // last allocation, and for that refusals() must count afresh from here.
                mem.fail_once(k);
                SurfacePtr s(ks_srf_rule(C1.get(), C2.get(), 0.0, b, dir));
                if (mem.refusals() == 0) {
                    ASSERT_TRUE(s);
                    break;
                }
                EXPECT_FALSE(s) << "refusal " << k << " " << __LINE__;
            }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

struct Extrusion : BalancedMemoryTest {};

TEST_F(Extrusion, MovesTheSplineAlongTheScaledDirection)
{
    SplinePtr A(cubic5(0.5));
    // D has unit length, 0.36 + 0.64 = 1, so len is the true distance moved. At t = 0.4 the shift
    // is 0.4 * 2.5 = 1 times D, that is (0, 0.6, 0.8).
    const double D[3] = {0, 0.6, 0.8};
    const double len = 2.5;
    // The expected points are the same for both orders: descending ends are sorted and do not turn
    // the extrusion round, so t = 0 stays on the spline itself.
    for (auto ts : {std::vector<double>{0, 1}, std::vector<double>{1, 0}}) {
        SurfacePtr s(ks_srf_extr_bs(A.get(), D, len, ts[0], ts[1]));
        ASSERT_TRUE(s);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        // Either order of the ends gives the range [0, 1].
        EXPECT_EQ(srftest::v_knots(s.get()), (std::vector<double>{0, 1}));
        EXPECT_EQ(srftest::u_knots(s.get()), spline_knots(A.get()));
        for (double u : {0.05, 0.3, 0.6, 0.95})
            for (double t : {0.0, 0.4, 0.99}) {
                std::vector<double> want = spline_at(A.get(), u);
                for (int e = 0; e < 3; ++e)
                    want[e] += t * len * D[e];
                expect_surface_point(s.get(), u, t, want, 1e-13);
            }
    }
    // Another range: the direction is spread over it.
    SurfacePtr s(ks_srf_extr_bs(A.get(), D, len, 4.0, 2.0));
    ASSERT_TRUE(s);
    EXPECT_EQ(srftest::v_knots(s.get()), (std::vector<double>{2, 4}));
    // The value 3 is the middle of [2, 4], so the spline's point moves by half of len, 1.25 times
    // D = (0, 0.75, 1).
    std::vector<double> want = spline_at(A.get(), 0.3);
    for (int e = 0; e < 3; ++e)
        want[e] += 0.5 * len * D[e];
    expect_surface_point(s.get(), 0.3, 3.0, want, 1e-13);
}

TEST_F(Extrusion, OfACircleIsACylinder)
{
    SplinePtr A(quarter(1));
    const double D[3] = {0, 0, 1};
    SurfacePtr s(ks_srf_extr_bs(A.get(), D, 3.0, 0.0, 1.0));
    ASSERT_TRUE(s);
    // Only u, the direction of the arc, carries weights; the straight direction v is polynomial.
    EXPECT_EQ(s->ratu, 1);
    EXPECT_EQ(s->ratv, 0);
    for (double u : {0.1, 0.5, 0.77}) {
        const std::vector<double> P = kernel_at(s.get(), u, 0.5);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, 1e-14);
        EXPECT_NEAR(P[2], 1.5, 1e-14);
    }
}

TEST_F(Extrusion, RefusesUnusableArguments)
{
    SplinePtr A(cubic5(0.0)), flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    const double D[3] = {0, 0, 1};
    EXPECT_EQ(ks_srf_extr_bs(nullptr, D, 1.0, 0.0, 1.0), nullptr);
    EXPECT_EQ(ks_srf_extr_bs(flat.get(), D, 1.0, 0.0, 1.0), nullptr);
    EXPECT_EQ(ks_srf_extr_bs(A.get(), nullptr, 1.0, 0.0, 1.0), nullptr);
    // Equal ends are an error here, unlike in ks_srf_rule, where they ask for a derived length:
    // the extrusion already has its length in len.
    EXPECT_EQ(ks_srf_extr_bs(A.get(), D, 1.0, 2.0, 2.0), nullptr) << "no range";
    EXPECT_EQ(ks_srf_extr_bs(A.get(), D, 1.0, NAN, 2.0), nullptr);
}

TEST_F(Extrusion, RefusedAllocationsLeaveNothing)
{
    SplinePtr A(quarter(1));
    settle({A.get()});
    const double D[3] = {1, 0, 0};
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        SurfacePtr s(ks_srf_extr_bs(A.get(), D, 1.0, 0.0, 1.0));
        if (mem.refusals() == 0) {
            ASSERT_TRUE(s);
            break;
        }
        EXPECT_FALSE(s) << "refusal " << k << " " << __LINE__;
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

struct SumSurface : BalancedMemoryTest {};

TEST_F(SumSurface, CircleAndLineGiveACylinderOnTheCircle)
{
    SplinePtr A(quarter(1));
    // Only the displacement (0, 0, 2) of this line counts. Its start (5, 5, 5) is subtracted, so
    // the cylinder stands on the arc and not somewhere off to the side.
    SplinePtr L(line({5, 5, 5}, {5, 5, 7}));
    SurfacePtr s(ks_srf_sum(A.get(), L.get()));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->ratu, 1);
    EXPECT_EQ(s->ratv, 0);
    // Row 0 reproduces A, column 0 is L moved to A's first point.
    const auto pa = control_points(A.get());
    // A control point is four numbers, x, y, z and the weight. The tolerance 0 is meant: in row 0
    // the line's start is subtracted from itself, and adding that zero leaves A's points as they
    // are.
    for (int i = 0; i < 3; ++i)
        expect_near_all(std::vector<double>(srftest::control_point(s.get(), i, 0),
                                            srftest::control_point(s.get(), i, 0) + 4),
                        pa[i], 0.0);
    // A's first point (1, 0, 0) plus the line's displacement (0, 0, 2) gives (1, 0, 2) with weight
    // 1 * 1.
    expect_near_all(std::vector<double>(srftest::control_point(s.get(), 0, 1),
                                        srftest::control_point(s.get(), 0, 1) + 4),
                    {1, 0, 2, 1}, 0.0);
    for (double u : {0.2, 0.6})
        for (double v : {0.1, 0.8}) {
            const std::vector<double> c = spline_at(A.get(), u);
            expect_surface_point(s.get(), u, v, {c[0], c[1], 2 * v}, 1e-14);
        }
    SurfacePtr t(ks_tab_cyl(A.get(), L.get()));
    ASSERT_TRUE(t);
    EXPECT_EQ(srftest::points(t.get()), srftest::points(s.get()));
}

TEST_F(SumSurface, IsTheTranslationalSurfaceForEveryWeightStorage)
{
    // A(s) + L(t) - L(0) with either, both or neither spline rational, in
    // both storages of the weights.
    std::vector<double> lp;
    push_point(lp, {2, 0, 1}, 1.0, 1);
    push_point(lp, {2, 0, 3}, 0.5, 1);
    push_point(lp, {4, 1, 3}, 2.0, 1);
    for (int ra : {0, 1, -1})
        for (int rl : {0, 1, -1}) {
            // With ra = 0 the cubic stands in for the arc, so the pairs also mix degrees and
            // numbers of control points.
            SplinePtr A(ra ? quarter(ra) : cubic5(0.25));
            std::vector<double> pts;
            push_point(pts, {2, 0, 1}, 1.0, rl);
            // The weights 0.5 and 2 are used only when rl asks for a rational spline. They are
            // unequal so that a weight dropped or applied twice moves the surface.
            push_point(pts, {2, 0, 3}, rl ? 0.5 : 1.0, rl);
            push_point(pts, {4, 1, 3}, rl ? 2.0 : 1.0, rl);
            SplinePtr L(make_spline(3, 2, rl, 0, {0, 0, 1, 1}, pts));
            SurfacePtr s(ks_srf_sum(A.get(), L.get()));
            ASSERT_TRUE(s) << ra << " " << rl;
            // The sum surface comes out in storage 1 even when an input uses -1, unlike the ruled
            // surface, which keeps the storage it is given.
            EXPECT_EQ(s->ratu, ra ? 1 : 0);
            EXPECT_EQ(s->ratv, rl ? 1 : 0);
            for (double u : {0.15, 0.5, 0.85})
                for (double v : {0.1, 0.45, 0.9}) {
                    const std::vector<double> a = spline_at(A.get(), u), l = spline_at(L.get(), v);
                    // L starts at its first control point (2, 0, 1), so subtracting L(0) takes 2
                    // from x, nothing from y and 1 from z.
                    expect_surface_point(s.get(), u, v,
                                         {a[0] + l[0] - 2, a[1] + l[1], a[2] + l[2] - 1}, 1e-13);
                }
        }
}

TEST_F(SumSurface, AffineCombinationByTheCallersFunction)
{
    SplinePtr A(cubic5(0.0));
    SplinePtr L(quarter(1, 1.0));
    // Pu + Pv: the translational surface A(s) + L(t).
    auto add = [](void *, const double *Pu, const double *Pv, double *P) {
        for (int e = 0; e < 3; ++e)
            P[e] = Pu[e] + Pv[e];
        // The surface is still expected below, so this nonzero return from the combination
        // function must not be taken for a failure.
        return 7;
    };
    SurfacePtr s(ks_srf_aff(A.get(), L.get(), add, nullptr));
    ASSERT_TRUE(s);
    EXPECT_EQ(s->dim, 3);
    // Each direction takes its rational flag from its own spline: the cubic gives none for u, the
    // arc gives one for v.
    EXPECT_EQ(s->ratu, 0);
    EXPECT_EQ(s->ratv, 1);
    EXPECT_EQ(srftest::u_knots(s.get()), spline_knots(A.get()));
    EXPECT_EQ(srftest::v_knots(s.get()), spline_knots(L.get()));
    for (double u : {0.3, 0.7})
        for (double v : {0.2, 0.6}) {
            const std::vector<double> a = spline_at(A.get(), u), l = spline_at(L.get(), v);
            expect_surface_point(s.get(), u, v, {a[0] + l[0], a[1] + l[1], a[2] + l[2]}, 1e-13);
        }
    // The combination function of the sum surface.
    double R[3] = {1, 2, 3};
    const double P[3] = {10, 20, 30}, Q[3] = {4, 5, 6};
    double out[3];
    // The first argument, passed as the data pointer, is the point to subtract: P + Q - R is 10 +
    // 4 - 1 = 13, 20 + 5 - 2 = 23 and 30 + 6 - 3 = 33.
    EXPECT_EQ(ks_fn_srf_sum(R, P, Q, out), 0);
    expect_near_all({out[0], out[1], out[2]}, {13, 23, 33}, 0.0);
}

TEST_F(SumSurface, RefusesMissingOrNonSpatialSplines)
{
    SplinePtr A(cubic5(0.0)), flat(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    auto add = [](void *, const double *, const double *, double *P) {
        P[0] = P[1] = P[2] = 0.0;
        return 0;
    };
    EXPECT_EQ(ks_srf_sum(A.get(), nullptr), nullptr);
    EXPECT_EQ(ks_srf_sum(nullptr, A.get()), nullptr);
    EXPECT_EQ(ks_srf_sum(flat.get(), A.get()), nullptr);
    EXPECT_EQ(ks_srf_sum(A.get(), flat.get()), nullptr);
    EXPECT_EQ(ks_tab_cyl(nullptr, A.get()), nullptr);
    EXPECT_EQ(ks_tab_cyl(A.get(), nullptr), nullptr);
    EXPECT_EQ(ks_srf_aff(nullptr, A.get(), add, nullptr), nullptr);
    EXPECT_EQ(ks_srf_aff(A.get(), nullptr, add, nullptr), nullptr);
    // Both splines are usable here, so the missing combination function alone is the reason for
    // the refusal.
    EXPECT_EQ(ks_srf_aff(A.get(), A.get(), nullptr, nullptr), nullptr);
}

TEST_F(SumSurface, RefusedAllocationsLeaveNothing)
{
    // The two arcs use different weight storages, so bringing them to the common one is also
    // exercised under refusals.
    SplinePtr A(quarter(-1)), L(quarter(1, 2.0));
    settle({A.get(), L.get()});
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        SurfacePtr s(ks_srf_sum(A.get(), L.get()));
        if (mem.refusals() == 0) {
            ASSERT_TRUE(s);
            break;
        }
        EXPECT_FALSE(s) << "refusal " << k << " " << __LINE__;
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

struct HermiteStrip : BalancedMemoryTest {};

TEST_F(HermiteStrip, CubicBetweenTheBoundariesWithTheCrossData)
{
    SplinePtr P0(cubic5(0.0)), P1(cubic5(2.0));
    // Cross data as points: the tangent across the strip at each boundary is
    // D - P there.
    SplinePtr D0(make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                             {{0, 1, 0}, {1, 3, 0.5}, {2, 0, 1}, {3, 2, 0}, {4, 1, 0}}));
    SplinePtr D1(make_spline(3, 3, {0, 0, 0, 0.5, 1, 1, 1},
                             {{1, 0, 2}, {1, 2, 2}, {2, -1, 3}, {3, 1, 2}, {5, 0, 2}}));
    const double a = 1.0, b = 2.5;
    // The splines go in as boundary, cross data, boundary, cross data. Both surfaces take the same
    // input and differ only in the direction that runs across the strip.
    SurfacePtr sv(ks_srf_2bs_2dbs(P0.get(), D0.get(), P1.get(), D1.get(), a, b, 1));
    SurfacePtr su(ks_srf_2bs_2dbs(P0.get(), D0.get(), P1.get(), D1.get(), a, b, 0));
    ASSERT_TRUE(sv);
    ASSERT_TRUE(su);
    EXPECT_EQ(srftest::grid_fault(sv.get()), "");
    EXPECT_EQ(srftest::grid_fault(su.get()), "");
    EXPECT_EQ(sv->mv, 3);
    EXPECT_EQ(su->mu, 3);
    EXPECT_EQ(srftest::v_knots(sv.get()), (std::vector<double>{a, a, a, b, b, b}));
    EXPECT_EQ(srftest::u_knots(su.get()), (std::vector<double>{a, a, a, b, b, b}));
    EXPECT_TRUE(sv->box);

    // A cubic in this form has the end derivative 3 (R1 - R0) / (b - a). Setting it to D - P puts
    // the inner rows at P0 + x (D0 - P0) and P1 - x (D1 - P1), with x = 0.5 here. For i = 0 the
    // rows are (0, 0, 0), (0, 0.5, 0), (-0.5, 0, 2) and (0, 0, 2).
    const double x = (b - a) / 3.0;
    const auto p0 = control_points(P0.get()), d0 = control_points(D0.get());
    const auto p1 = control_points(P1.get()), d1 = control_points(D1.get());
    for (int i = 0; i < 5; ++i)
        for (int e = 0; e < 3; ++e) {
            const double rows[4] = {p0[i][e], (1 - x) * p0[i][e] + x * d0[i][e],
                                    (1 + x) * p1[i][e] - x * d1[i][e], p1[i][e]};
            for (int k = 0; k < 4; ++k) {
                EXPECT_NEAR(srftest::control_point(sv.get(), i, k)[e], rows[k], 1e-15);
                // The two surfaces must be transposes of each other to the last bit, hence the
                // exact comparison.
                EXPECT_EQ(srftest::control_point(su.get(), k, i)[e],
                          srftest::control_point(sv.get(), i, k)[e]);
            }
        }
    // The boundaries and the cross-boundary tangents D - P.
    for (double s : {0.1, 0.4, 0.75}) {
        const std::vector<double> q0 = spline_at(P0.get(), s), q1 = spline_at(P1.get(), s);
        const std::vector<double> e0 = spline_at(D0.get(), s), e1 = spline_at(D1.get(), s);
        double P[3], Su[3], Sv[3];
        // sv is evaluated at its start a, against P0 and D0, and su at its end b, against P1 and
        // D1. The comparison of the two surfaces in the inner loop carries each check over to the
        // other one. D - P may be taken pointwise because all four splines share their knots.
        ASSERT_GE(ks_eval_srf_1(s, a, sv.get(), P, Su, Sv), 0);
        expect_near_all({P[0], P[1], P[2]}, q0, 1e-13);
        expect_near_all({Sv[0], Sv[1], Sv[2]}, {e0[0] - q0[0], e0[1] - q0[1], e0[2] - q0[2]},
                        1e-12);
        ASSERT_GE(ks_eval_srf_1(b, s, su.get(), P, Su, Sv), 0);
        expect_near_all({P[0], P[1], P[2]}, q1, 1e-13);
        expect_near_all({Su[0], Su[1], Su[2]}, {e1[0] - q1[0], e1[1] - q1[1], e1[2] - q1[2]},
                        1e-12);
        for (double t : {1.2, 2.0})
            expect_near_all(kernel_at(su.get(), t, s), kernel_at(sv.get(), s, t), 1e-13);
    }
}

TEST_F(HermiteStrip, RefusesAnyMismatch)
{
    SplinePtr P(cubic5(0.0)), D(cubic5(1.0));
    SplinePtr other_knots(make_spline(3, 3, {0, 0, 0, 0.2, 1, 1, 1},
                                      {{0, 0, 0}, {1, 2, 0}, {2, -1, 0}, {3, 1, 0}, {4, 0, 0}}));
    SplinePtr fewer(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, {{0, 0, 1}, {1, 1, 1}, {2, 0, 1}, {3, 1, 1}}));
    // Six knots at degree 2 give 6 - 2 + 1 = 5 control points, as many as the cubics have, so the
    // degree is what this spline gets wrong.
    SplinePtr quad(make_spline(3, 2, {0, 0, 0.3, 0.6, 1, 1},
                               {{0, 0, 0}, {1, 1, 0}, {2, 0, 0}, {3, 1, 0}, {4, 0, 0}}));
    SplinePtr flat(make_spline(2, 3, {0, 0, 0, 0.5, 1, 1, 1},
                               {{0, 0}, {1, 2}, {2, -1}, {3, 1}, {4, 0}}));
    SplinePtr four(make_spline(4, 3, {0, 0, 0, 0.5, 1, 1, 1},
                               {{0, 0, 0, 0}, {1, 2, 0, 0}, {2, -1, 0, 0}, {3, 1, 0, 0}, {4, 0, 0, 0}}));
    std::vector<double> rp;
    for (int i = 0; i < 5; ++i)
        push_point(rp, {double(i), 0, 0}, i == 2 ? 2.0 : 1.0, 1);
    SplinePtr rational(make_spline(3, 3, 1, 0, {0, 0, 0, 0.5, 1, 1, 1}, rp));
    ks_spline *p = P.get(), *d = D.get();
    struct Case {
        const char *why;
        ks_spline *s[4];
        double a, b;
    } cases[] = {
        {"null P0", {nullptr, d, p, d}, 0, 1},
        {"null D0", {p, nullptr, p, d}, 0, 1},
        {"null P1", {p, d, nullptr, d}, 0, 1},
        {"null D1", {p, d, p, nullptr}, 0, 1},
        {"fewer spans", {p, d, fewer.get(), d}, 0, 1},
        {"other degree", {p, quad.get(), p, d}, 0, 1},
        {"2-D", {flat.get(), flat.get(), flat.get(), flat.get()}, 0, 1},
        {"4-D", {four.get(), four.get(), four.get(), four.get()}, 0, 1},
        {"one 2-D", {p, d, p, flat.get()}, 0, 1},
        {"rational", {rational.get(), rational.get(), rational.get(), rational.get()}, 0, 1},
        {"one rational", {p, rational.get(), p, d}, 0, 1},
        {"empty range", {p, d, p, d}, 1, 1},
        {"descending range", {p, d, p, d}, 1, 0},
    };
    // The rows that repeat one spline four times have inputs that agree with each other, so it is
    // the dimension or the weights themselves that are refused, not a mismatch. Equal ends are
    // refused too, as no length is derived here.
    for (const Case &c : cases)
        for (int along_v = 0; along_v < 2; ++along_v)
            EXPECT_EQ(ks_srf_2bs_2dbs(c.s[0], c.s[1], c.s[2], c.s[3], c.a, c.b, along_v), nullptr)
                << c.why;
    // Equal shape with other knot values is accepted: the knots come from P0.
    SurfacePtr s(ks_srf_2bs_2dbs(p, other_knots.get(), p, d, 0, 1, 1));
    EXPECT_TRUE(s);
}

TEST_F(HermiteStrip, RefusedAllocationsLeaveNothing)
{
    SplinePtr P(cubic5(0.0)), D(cubic5(1.0));
    settle({P.get(), D.get()});
    for (int along_v = 0; along_v < 2; ++along_v)
        for (long k = 0;; ++k) {
            mem.fail_once(k);
            // Two splines fill the four roles: D is the cross data of the first boundary and is
            // itself the second boundary, with P as its cross data.
            SurfacePtr s(ks_srf_2bs_2dbs(P.get(), D.get(), D.get(), P.get(), 0.0, 1.0, along_v));
            if (mem.refusals() == 0) {
                ASSERT_TRUE(s);
                break;
            }
            EXPECT_FALSE(s) << "refusal " << k << " " << __LINE__;
        }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
