// Variable sets: made from splines and surfaces, free-standing sets, their
// evaluation, control-point ranks and multi-index walks; and the grid walk
// that finds a surface node by index.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cox_de_boor.h"
#include "ks_test.h"
#include "least_squares/variable_sets.h"
#include "object/model/attributes.h"
#include "spline_fixtures.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"

namespace {

// Collects the knots stored for direction d into a plain vector. Index 0 is the start of the
// domain and index spans the end, so the repeated start knots sit at negative indices. The count
// is spans + 2 * degree - 1: degree 2 with 1 span reads indices -1 to 2, which is four knots.
std::vector<double> knots_of(const ks_mvs *s, int d)
{
    std::vector<double> k;
    for (int i = 1 - s->degree[d]; i <= s->spans[d] + s->degree[d] - 1; ++i)
        k.push_back(s->knots[d][i]);
    return k;
}

// A bicubic-by-quadratic surface over non-uniform knots in 3-D.
SurfacePtr test_surface()
{
    // The sizes must fit each other: 3 + 2 * 3 - 1 = 8 knots and 3 + 3 = 6 control points in u, 2
    // + 2 * 2 - 1 = 5 knots and 2 + 2 = 4 control points in v.
    const std::vector<double> uk = {0, 0, 0, 0.5, 1.5, 2, 2, 2};    // mu 3, nu 3
    const std::vector<double> vk = {0, 0, 1, 3, 3};                  // mv 2, nv 2
    std::vector<double> pts;
    // u runs fastest in this list, while a variable set stores its last direction, v, fastest. The
    // sine keeps the third coordinate from being linear in i and j.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            pts.insert(pts.end(), {double(i), double(j), std::sin(i + 2.0 * j)});
    return srftest::surface(3, 3, 2, uk, vk, pts);
}

} // namespace

TEST(SurfaceNodes, NodesByIndex)
{
    auto s = test_surface();
    const srftest::Rows g = srftest::rows(s.get());
    // Row r of the grid is v index r - (mv - 1), column c is u index c - (mu - 1).
    for (int j = 1 - s->mv; j < s->nv + s->mv; ++j)
        for (int i = 1 - s->mu; i < s->nu + s->mu; ++i)
            EXPECT_EQ(ks_snd_ij(s.get(), i, j), g[j + s->mv - 1][i + s->mu - 1]) << i << "," << j;
    // With degrees 3 and 2 the lowest valid index pair is (-2, -1), the first node of the first
    // row.
    EXPECT_EQ(ks_snd_ij(s.get(), 1 - s->mu, 1 - s->mv), g[0][0]);
    EXPECT_EQ(ks_snd_ij(s.get(), 0, 0), s->node0);
    EXPECT_EQ(ks_snd_ij(s.get(), s->nu, s->nv), s->noden);
    // One step past each of the four edges gives null. In u the valid indices are -2 to 5, so -3
    // and 6 are the nearest ones outside.
    EXPECT_EQ(ks_snd_ij(s.get(), -s->mu, 0), nullptr);
    EXPECT_EQ(ks_snd_ij(s.get(), s->nu + s->mu, 0), nullptr);
    EXPECT_EQ(ks_snd_ij(s.get(), 0, -s->mv), nullptr);
    EXPECT_EQ(ks_snd_ij(s.get(), 0, s->nv + s->mv), nullptr);
    EXPECT_EQ(ks_snd_ij(nullptr, 0, 0), nullptr);
}

TEST(VariableSets, FreeStandingShapeAndKnots)
{
    const int deg[3] = {2, 2, 2}, spans[3] = {1, 2, 3};
    int err = -1;
    ks_mvs *s = ks_mvs_of_npar_spline(3, deg, spans, 3, &err);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(err, 0);
    // A direction has spans + degree control points, here 3, 4 and 5, and 3 * 4 * 5 = 60.
    EXPECT_EQ(ks_mvs_num_Pw(s), 60);
    EXPECT_EQ(s->object, nullptr);
    EXPECT_EQ(knots_of(s, 0), (std::vector<double>{0, 0, 1, 1}));
    EXPECT_EQ(knots_of(s, 1), (std::vector<double>{0, 0, 1, 2, 2}));
    EXPECT_EQ(knots_of(s, 2), (std::vector<double>{0, 0, 1, 2, 3, 3}));
    // Row-major: the last direction runs fastest.
    const int mx[3] = {1, 2, 3}, mx2[3] = {1, 2, 4};
    // The strides are 4 * 5 = 20 and 5, so multi-index (1, 2, 3) lands on entry 33.
    EXPECT_EQ(ks_mvs_Pw(s, mx), s->Pw[1 * 20 + 2 * 5 + 3]);
    // Neighbouring control points lie three doubles apart, which is the dimension, so the
    // coordinates form one contiguous run in the last direction.
    EXPECT_EQ(ks_mvs_Pw(s, mx2) - ks_mvs_Pw(s, mx), 3);
    // The set is passed by address because freeing it also sets the caller's pointer to null.
    ks_mvs_db(&s, &err);
    EXPECT_EQ(s, nullptr);

    // A degree of 0 is refused with a null result and err 1, and zero parameters also give null.
    const int bad_deg[1] = {0}, one[1] = {1};
    EXPECT_EQ(ks_mvs_of_npar_spline(1, bad_deg, one, 1, &err), nullptr);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(ks_mvs_of_npar_spline(0, one, one, 1, &err), nullptr);
    // A null set counts as one control point, the value of an empty product, and not as zero.
    EXPECT_EQ(ks_mvs_num_Pw(nullptr), 1);
}

TEST(VariableSets, IdentityMapEvaluatesToItsParameters)
{
    const int deg[3] = {2, 2, 2}, spans[3] = {1, 2, 3};
    int err;
    ks_mvs *s = ks_mvs_of_npar_spline(3, deg, spans, 3, &err);
    ks_set_mvs_ident(s);
    // The points cover both corners of the domain, an interior point, and one where the second and
    // third parameters fall on the interior knot 1.
    const double params[][3] = {{0, 0, 0}, {0.3, 1.7, 2.2}, {1, 2, 3}, {0.5, 1.0, 1.0}};
    for (const auto &p : params) {
        double out[3];
        int status = -1;
        const int o0[3] = {0, 0, 0};
        ks_mvls_eval_mvs(s, p, o0, out, &status);
        EXPECT_EQ(status, 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], p[c], 1e-14);
        // The sign in left selects the side and the magnitude the order, so {0, -1, 0} is the
        // first derivative in the second parameter, approached from below.
        const int o1[3] = {1, 0, 0}, left[3] = {0, -1, 0};
        ks_mvls_eval_mvs(s, p, o1, out, &status);
        EXPECT_NEAR(out[0], 1.0, 1e-13);
        EXPECT_NEAR(out[1], 0.0, 1e-13);
        EXPECT_NEAR(out[2], 0.0, 1e-13);
        // A negative order is that derivative taken from the left.
        ks_mvls_eval_mvs(s, p, left, out, &status);
        EXPECT_NEAR(out[0], 0.0, 1e-13);
        EXPECT_NEAR(out[1], 1.0, 1e-13);
        EXPECT_NEAR(out[2], 0.0, 1e-13);
        // The Jacobian of the identity map is the unit matrix, so the derivative along dir must be
        // dir itself, unnormalised.
        const double dir[3] = {0.5, -2.0, 3.0};
        ASSERT_EQ(ks_mvs_eval_D1_dir(s, p, dir, out), 0);
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(out[c], dir[c], 1e-13);
    }
    ks_mvs_db(&s, &err);
}

TEST(VariableSets, SplineSetPointsIntoTheSplineAndEvaluatesLikeIt)
{
    const std::vector<double> knots = {0, 0, 0, 1, 2.5, 3, 3, 3};
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < 6; ++i)
        pts.push_back({double(i), std::cos(double(i))});
    SplinePtr bs(make_spline(2, 3, knots, pts));
    // This set lives on the stack: it is filled in place and released with ks_mvs_clean, whereas
    // the sets returned as pointers go to ks_mvs_db.
    ks_mvs s;
    int err = -1;
    ks_mvs_of_bs(&s, bs.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(s.npar, 1);
    EXPECT_EQ(s.dim, 2);
    EXPECT_EQ(s.npw[0], 6);
    EXPECT_EQ(s.object, bs.get());
    EXPECT_EQ(knots_of(&s, 0), spline_knots(bs.get()));
    // The pointers themselves are compared, not the coordinates. The set refers to the spline's
    // own control points, so a write through s.Pw would change the spline, and the spline has to
    // outlive the set.
    ks_cnode *c = bs->node0;
    for (int k = 0; k < 6; ++k, c = c->next)
        EXPECT_EQ(s.Pw[k], c->Pw);
    // The reference values come from a separate basis evaluation over the same knots and a flat
    // copy of the points, so they do not depend on the set.
    CoxDeBoor basis(knots, 3);
    std::vector<double> flat;
    for (auto &p : pts)
        flat.insert(flat.end(), p.begin(), p.end());
    // The value 1.0 is an interior knot, where evaluation has to settle on one of two spans.
    for (double t : {0.1, 0.9, 1.0, 2.0, 2.9}) {
        double out[2];
        int status;
        const int o[1] = {0};
        ks_mvls_eval_mvs(&s, &t, o, out, &status);
        const std::vector<double> truth = basis.point(flat, 2, 0, t);
        EXPECT_NEAR(out[0], truth[0], 1e-13) << t;
        EXPECT_NEAR(out[1], truth[1], 1e-13) << t;
    }
    // Cleaning empties the set but leaves the spline to bs, which still owns it.
    ks_mvs_clean(&s, &err);
    EXPECT_EQ(s.npar, 0);
    EXPECT_EQ(s.object, nullptr);
}

TEST(VariableSets, SurfaceSetPointsIntoTheSurfaceAndEvaluatesLikeIt)
{
    auto srf = test_surface();
    ks_mvs s;
    int err = -1;
    ks_mvs_of_srf(&s, srf.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(s.npar, 2);
    EXPECT_EQ(s.npw[0], 6);
    EXPECT_EQ(s.npw[1], 4);
    EXPECT_EQ(knots_of(&s, 0), srftest::u_knots(srf.get()));
    EXPECT_EQ(knots_of(&s, 1), srftest::v_knots(srf.get()));
    // Direction 0 of the set is u and direction 1 is v. Comparing addresses shows that the change
    // of storage order happens in the pointer table, without copying points.
    for (int i = 0; i < 6; ++i)
        for (int j = 0; j < 4; ++j) {
            const int mx[2] = {i, j};
            EXPECT_EQ(ks_mvs_Pw(&s, mx), srftest::control_point(srf.get(), i, j));
        }
    for (double u : {0.2, 0.5, 1.7})
        for (double v : {0.4, 2.5}) {
            const double p[2] = {u, v};
            const int o[2] = {0, 0};
            double out[3];
            int status;
            ks_mvls_eval_mvs(&s, p, o, out, &status);
            const std::vector<double> truth = srftest::eval(srf.get(), u, v);
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(out[c], truth[c], 1e-13);
        }
    ks_mvs_clean(&s, &err);
}

// Checks which control points matter most at a parameter. In these results out3 holds the lowest
// index, the index with the largest value and the highest index; status is 1 when fewer points
// qualify than were asked for, 0 when the request is met and -2 for bad arguments.
TEST(VariableSets, ControlPointRank)
{
    const int deg[1] = {3}, spans[1] = {4};
    int err, status = 9, out3[3];
    ks_mvs *s = ks_mvs_of_npar_spline(1, deg, spans, 1, &err);
    // At the interior knot 2 (span 2) only the cubic basis functions of
    // control points 2, 3 and 4 are non-zero, the middle one largest.
    ks_mvs_cv_rank(s, 2.0, 0, 4, out3, 0, &status);
    // The three values are 1/6, 2/3 and 1/6. Four points were requested and three qualify, hence
    // status 1.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out3[0], 2);
    EXPECT_EQ(out3[1], 3);
    EXPECT_EQ(out3[2], 4);
    // Two of them: the two ends tie, so the last one goes.
    ks_mvs_cv_rank(s, 2.0, 0, 2, out3, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out3[0], 2);
    EXPECT_EQ(out3[1], 3);
    EXPECT_EQ(out3[2], 3);
    // First derivatives from the left (span 1): -1/2, 0 and 1/2 for points
    // 2, 3 and 4; only the last counts.
    ks_mvs_cv_rank(s, 2.0, -1, 4, out3, 0, &status);
    // The negative value for point 2 does not qualify despite its magnitude, so one point fills
    // all three slots.
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out3[0], 4);
    EXPECT_EQ(out3[1], 4);
    EXPECT_EQ(out3[2], 4);
    // Inside a span all four count.
    ks_mvs_cv_rank(s, 2.5, 0, 4, out3, 0, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out3[0], 2);
    EXPECT_EQ(out3[2], 5);
    // A request for zero points is refused, and so is direction 1 of a set that has only direction
    // 0.
    ks_mvs_cv_rank(s, 2.0, 0, 0, out3, 0, &status);
    EXPECT_EQ(status, -2);
    ks_mvs_cv_rank(s, 2.0, 0, 4, out3, 1, &status);
    EXPECT_EQ(status, -2);
    ks_mvs_db(&s, &err);
}

TEST(VariableSets, CopyRequiresTheSameShape)
{
    const int d2[2] = {2, 1}, d3[2] = {3, 1}, sp[2] = {2, 2};
    int err;
    ks_mvs *a = ks_mvs_of_npar_spline(2, d2, sp, 2, &err);
    for (int p = 0; p < ks_mvs_num_Pw(a); ++p) {
        a->Pw[p][0] = p;
        a->Pw[p][1] = -p;
    }
    // Moves the interior knot of the first direction from 1 to 0.25, so a copy that rebuilt
    // uniform knots would be noticed.
    a->knots[0][1] = 0.25;
    ks_mvs *b = ks_mvs_copy(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b->Pw[0], a->Pw[0]);
    for (int p = 0; p < ks_mvs_num_Pw(a); ++p)
        EXPECT_EQ(b->Pw[p][1], -p);
    EXPECT_EQ(b->knots[0][1], 0.25);
    ks_mvs *c = ks_mvs_of_npar_spline(2, d3, sp, 2, &err);
    c->Pw[0][0] = 42.0;
    // Degree 3 gives c 5 * 3 = 15 control points against 4 * 3 = 12 in a. The copy must refuse
    // before it writes anything, so the 42 stays.
    EXPECT_EQ(ks_mvs_copy(a, c), nullptr);
    EXPECT_EQ(c->Pw[0][0], 42.0);
    ks_mvs_db(&a, &err);
    ks_mvs_db(&b, &err);
    ks_mvs_db(&c, &err);
}

TEST(VariableSets, FaceWalk)
{
    const int limits[2] = {2, 3}, mask[2] = {1, 1};
    int mx[2] = {0, 0};
    std::vector<std::vector<int>> seen;
    // The index is advanced before it is recorded, so the start {0, 0} is missing and five of the
    // six combinations appear. The last step wraps mx back to zero and returns 0, which ends the
    // loop.
    while (ks_mx_face_it(2, limits, mx, mask))
        seen.push_back({mx[0], mx[1]});
    EXPECT_EQ(seen, (std::vector<std::vector<int>>{{0, 1}, {0, 2}, {1, 0}, {1, 1}, {1, 2}}));
    EXPECT_EQ(mx[0], 0);
    EXPECT_EQ(mx[1], 0);
    const int only_first[2] = {1, 0};
    int m2[2] = {0, 2};
    EXPECT_EQ(ks_mx_face_it(2, limits, m2, only_first), 1);
    EXPECT_EQ(m2[0], 1);
    EXPECT_EQ(m2[1], 2) << "unmasked directions stay";
    EXPECT_EQ(ks_mx_face_it(2, limits, m2, only_first), 0);
}

// Provides mem, which refuses a chosen allocation and counts allocations, frees and refusals.
struct VariableSetsMemory : BalancedMemoryTest {};

TEST_F(VariableSetsMemory, RefusedAllocationsLeaveNothing)
{
    const int deg[2] = {3, 2}, spans[2] = {2, 3};
    // Refuses allocation k on pass k. The first pass without a refusal means that k has gone past
    // the last allocation of a complete build, so every failure point has been tried.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        int err = -1;
        ks_mvs *s = ks_mvs_of_npar_spline(2, deg, spans, 3, &err);
        if (mem.refusals() == 0) {
            ASSERT_NE(s, nullptr);
            ks_mvs_db(&s, &err);
            break;
        }
        EXPECT_EQ(s, nullptr);
        EXPECT_EQ(err, 1);
    }
    mem.fail_once(-1);
    auto srf = test_surface();
    // Blocks held by the surface alone. After a refused build the balance must return to this
    // value without ks_mvs_clean being called.
    const long base = mem.allocations() - mem.frees();
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_mvs s;
        int err = -1;
        ks_mvs_of_srf(&s, srf.get(), &err);
        if (mem.refusals() == 0) {
            ASSERT_EQ(err, 0);
            ks_mvs_clean(&s, &err);
            break;
        }
        EXPECT_EQ(err, 1);
        EXPECT_EQ(mem.allocations() - mem.frees(), base);
    }
    mem.fail_once(-1);
    srf.reset();
}

TEST(VariableSets, PeriodicDirectionsWrap)
{
    auto ring = srftest::periodic_ring();
    ks_mvs s;
    int err = -1;
    ks_mvs_of_srf(&s, ring.get(), &err);
    ASSERT_EQ(err, 0);
    EXPECT_EQ(s.periodic[0], 1);
    EXPECT_EQ(s.periodic[1], 0);
    for (double u : {0.25, 1.5, 2.75}) {
        const int o[2] = {0, 0};
        double inside[3], beyond[3], before[3];
        // The ring repeats after 3 in u, so u + 3 is one period above the domain and u - 6 two
        // periods below it; 0.25 becomes 3.25 and -5.75.
        const double p0[2] = {u, 0.5}, p1[2] = {u + 3.0, 0.5}, p2[2] = {u - 6.0, 0.5};
        int status;
        ks_mvls_eval_mvs(&s, p0, o, inside, &status);
        ks_mvls_eval_mvs(&s, p1, o, beyond, &status);
        ks_mvls_eval_mvs(&s, p2, o, before, &status);
        const std::vector<double> truth = srftest::eval(ring.get(), u, 0.5);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(inside[c], truth[c], 1e-13);
            EXPECT_NEAR(beyond[c], truth[c], 1e-12);
            EXPECT_NEAR(before[c], truth[c], 1e-12);
        }
    }
    ks_mvs_clean(&s, &err);
}

TEST_F(VariableSetsMemory, SplineSetsAndCopies)
{
    const std::vector<double> knots = {0, 0, 0, 1, 2, 3, 3, 3};
    std::vector<std::vector<double>> pts(6, std::vector<double>{1.0, 2.0});
    SplinePtr bs(make_spline(2, 3, knots, pts));
    ks_get_form_bs(bs.get()); // the spline's own cached form, made up front
    // The refusal moves through two steps, building the set and then copying it, so a pass can
    // fail in either one.
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        ks_mvs s;
        int err = -1;
        ks_mvs_of_bs(&s, bs.get(), &err);
        ks_mvs *c = err == 0 ? ks_mvs_copy(&s, nullptr) : nullptr;
        const bool ok = err == 0 && c;
        // The pair succeeds exactly when nothing was refused: a refusal must not be swallowed, and
        // there must be no failure without one.
        EXPECT_EQ(ok, mem.refusals() == 0);
        if (c) {
            EXPECT_EQ(c->Pw[5][1], 2.0);
            ks_mvs_db(&c, &err);
        }
        // A set whose construction failed needs no cleaning, but one that was built must be
        // cleaned even when its copy failed.
        if (err == 0)
            ks_mvs_clean(&s, &err);
        if (ok)
            break;
    }
    mem.fail_once(-1);
    bs.reset();
}
