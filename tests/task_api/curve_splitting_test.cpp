// Spline breaks put into curves at a parameter, at self-intersections and at
// the seams of closed surfaces.  Shapes are compared with the untouched
// input by dense sampling; crossing parameters and seam pieces come from
// straight segments whose crossings are known exactly.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/curves/curve_splitting.h"

namespace {

using CurveSplitting = BalancedMemoryTest;

const double kTwoPi = 2.0 * M_PI;

void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

ks_curve *copy_curve(ks_curve *c) { return static_cast<ks_curve *>(ks_copy(c)); }

// The start parameters of the curve's splines, first spline first.
std::vector<double> spline_starts(const ks_curve *c)
{
    std::vector<double> out;
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        out.push_back(*bs->node0->t);
    return out;
}

// The largest distance between the two curves at n + 1 equally spaced
// parameters of [t0, t1] (both evaluated at the same parameter).
double sampled_gap(ks_curve *a, ks_curve *b, double t0, double t1, int n = 400)
{
    double worst = 0.0;
    for (int i = 0; i <= n; ++i) {
        const double t = t0 + (t1 - t0) * i / n;
        double P[3] = {0, 0, 0}, Q[3] = {0, 0, 0};
        EXPECT_GE(ks_eval1_0(t, a, P), 0);
        EXPECT_GE(ks_eval1_0(t, b, Q), 0);
        worst = std::fmax(worst, std::hypot(P[0] - Q[0], P[1] - Q[1], P[2] - Q[2]));
    }
    return worst;
}

// A cubic arc over [0, 1] with a single span.
ks_curve *cubic()
{
    return curve_of_spline(clamped_spline(3, {0, 1}, {{0, 0, 0}, {1, 2, 0}, {3, -1, 1}, {4, 1, 0}}));
}

TEST_F(CurveSplitting, SplitAtAParameterKeepsTheShape)
{
    ks_curve *c = cubic();
    ks_curve *ref = copy_curve(c);
    ASSERT_EQ(KSI_splitCurve(&c, 0.5), 0);
    ASSERT_EQ(c->nbs, 2);
    expect_near_all(spline_starts(c), {0.0, 0.5}, 1e-15);
    EXPECT_EQ(*c->bs0->noden->t, 0.5);
    EXPECT_LT(sampled_gap(c, ref, 0, 1), 1e-12);
    EXPECT_EQ(KSI_splitCurve(&c, 0.5), -3) << "already a break";
    EXPECT_EQ(KSI_splitCurveTol(&c, 0.25, 0.3), -2) << "within tol of the start";
    ASSERT_EQ(KSI_splitCurveTol(&c, 0.75, 0.1), 0);
    expect_near_all(spline_starts(c), {0.0, 0.5, 0.75}, 1e-15);
    EXPECT_LT(sampled_gap(c, ref, 0, 1), 1e-12);
    drop(c);
    drop(ref);
}

TEST_F(CurveSplitting, SplitRefusals)
{
    ks_curve *c = cubic();
    struct Case {
        double t, tol;
        int code;
    } cases[] = {
        {0.0005, 0.001, -2}, {0.9995, 0.001, -2}, {-1.0, 0.001, -2}, {2.0, 0.001, -2},
        {NAN, 0.001, -1},    {0.5, NAN, -1},      {INFINITY, 0.001, -1}, {0.5, -INFINITY, -1},
    };
    for (const Case &k : cases) {
        EXPECT_EQ(KSI_splitCurveTol(&c, k.t, k.tol), k.code) << k.t << " " << k.tol;
        EXPECT_EQ(c->nbs, 1);
    }
    EXPECT_EQ(KSI_splitCurve(&c, 0.0005), -2);
    EXPECT_EQ(KSI_splitCurve(nullptr, 0.5), -1);
    ks_curve *none = nullptr;
    EXPECT_EQ(KSI_splitCurve(&none, 0.5), -1);
    ks_curve *empty = ks_bld_crv(3);
    EXPECT_EQ(KSI_splitCurve(&empty, 0.5), -1);
    drop(empty);
    drop(c);
}

TEST_F(CurveSplitting, RefusedAllocationsLeaveTheCurveWhole)
{
    for (long k = 0;; ++k) {
        ks_curve *c = cubic();
        ks_curve *ref = copy_curve(c);
        int r;
        long refused;
        {
            // A refused cut may leave knots inserted in the curve (its own
            // blocks, freed with it: the fixture checks the balance), never
            // a changed shape.
            mem.fail_once(k);
            r = KSI_splitCurve(&c, 0.5);
            refused = mem.refusals();
            mem.fail_from(-1);
        }
        if (r != 0) {
            EXPECT_EQ(r, -3) << k;
            EXPECT_EQ(c->nbs, 1) << k;
        }
        EXPECT_LT(sampled_gap(c, ref, 0, 1), 1e-12) << k;
        drop(c);
        drop(ref);
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
}

// A closed figure-eight of four segments over [0, 4]:
// (1,1) (1,-1) (-1,1) (-1,-1) back to (1,1).  The two diagonals cross at
// the origin, at parameters 1.5 and 3.5.
ks_curve *figure_eight()
{
    return curve_of_spline(clamped_spline(1, {0, 1, 2, 3, 4}, {{1, 1}, {1, -1}, {-1, 1}, {-1, -1}, {1, 1}}));
}

TEST_F(CurveSplitting, FigureEightBreaksAtBothCrossingParameters)
{
    ks_curve *c = figure_eight();
    ks_curve *ref = copy_curve(c);
    ASSERT_EQ(KSI_splitSelfIntersectingCurve(&c), 1);
    const std::vector<double> starts = spline_starts(c);
    auto has_break = [&](double t) {
        for (double s : starts)
            if (std::fabs(s - t) < 1e-9)
                return true;
        return false;
    };
    EXPECT_TRUE(has_break(1.5));
    EXPECT_TRUE(has_break(3.5));
    EXPECT_EQ(starts.size(), 3u);
    EXPECT_LT(sampled_gap(c, ref, 0, 4), 1e-12);
    drop(c);
    drop(ref);
}

TEST_F(CurveSplitting, CurvesWithoutSelfIntersection)
{
    ks_curve *c = cubic();
    EXPECT_EQ(KSI_splitSelfIntersectingCurve(&c), 0);
    EXPECT_EQ(c->nbs, 1);
    EXPECT_EQ(KSI_splitSelfIntersectingCurve(nullptr), 0);
    ks_curve *none = nullptr;
    EXPECT_EQ(KSI_splitSelfIntersectingCurve(&none), 0);
    drop(c);
}

// A cylinder of radius 1 and height 1 whose circle runs along dir (0 u,
// 1 v) over [0, 2 pi], closed there, linear over [0, 1] the other way.
ks_surface *cylinder(int dir)
{
    const double w = std::sqrt(0.5);
    const double circle[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                                 {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    const double q = kTwoPi / 4;
    const std::vector<double> ck = {0, 0, q, q, 2 * q, 2 * q, 3 * q, 3 * q, kTwoPi, kTwoPi};
    std::vector<double> pts;
    if (dir == 0) {
        for (int z = 0; z < 2; ++z)
            for (const auto &c : circle)
                pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
        return srftest::make_surface(3, 2, 1, ck, {0, 1}, pts, 1, 0, 1, 0);
    }
    for (const auto &c : circle)
        for (int z = 0; z < 2; ++z)
            pts.insert(pts.end(), {c[0], c[1], double(z), c[2]});
    return srftest::make_surface(3, 1, 2, {0, 1}, ck, pts, 0, 1, 0, 1);
}

// The uv segment across the seam of direction dir: from -1 to 1 along dir
// at 0.5 the other way, over [0, 1].
ks_spline *across_seam(int dir)
{
    std::vector<double> A = {0.5, 0.5}, B = {0.5, 0.5};
    A[dir] = -1;
    B[dir] = 1;
    return clamped_spline(1, {0, 1}, {A, B});
}

// The pieces expected after the split at the seam, with the left piece
// moved by a period: their end points in curve order.
void expect_seam_pieces(ks_curve *c, int dir)
{
    ASSERT_EQ(c->nbs, 2);
    std::vector<std::vector<double>> want = {{kTwoPi - 1, 0.5}, {kTwoPi, 0.5}, {0, 0.5}, {1, 0.5}};
    if (dir == 1)
        for (auto &p : want)
            std::swap(p[0], p[1]);
    const ks_spline *bs = c->bs0;
    for (int i = 0; i < 2; ++i, bs = bs->next) {
        double P[2], Q[2];
        ks_eval1_0(*bs->node0->t, const_cast<ks_spline *>(bs), P);
        ks_eval1_0(*bs->noden->t, const_cast<ks_spline *>(bs), Q);
        expect_near_all({P[0], P[1]}, want[2 * i], 1e-9);
        expect_near_all({Q[0], Q[1]}, want[2 * i + 1], 1e-9);
    }
    EXPECT_NEAR(*c->bs0->node0->t, 0.0, 1e-15);
    EXPECT_NEAR(*c->bs0->noden->t, 0.5, 1e-9);
    EXPECT_NEAR(*c->bs0->next->noden->t, 1.0, 1e-15);
}

TEST_F(CurveSplitting, UvLineAcrossTheSeamIsSplitAndMovedByAPeriod)
{
    for (int dir = 0; dir < 2; ++dir) {
        ks_surface *s = cylinder(dir);
        ASSERT_NE(s, nullptr);
        ks_spline *uv = across_seam(dir);
        ks_curve *out = nullptr;
        EXPECT_EQ(KSI_adjustPCurveToSeam(s, uv, &out), 1) << dir;
        ASSERT_NE(out, nullptr);
        expect_seam_pieces(out, dir);
        drop(out);

        ks_curve *c = curve_of_spline(uv);
        EXPECT_EQ(KSI_splitPCurveAcrossSeam(s, c), 1) << dir;
        expect_seam_pieces(c, dir);
        drop(c);
        drop(s);
    }
}

TEST_F(CurveSplitting, SeamSplitsAFewPeriodsAway)
{
    // From u = -7 to u = 1: crosses the lines 0 and -2 pi; the pieces land
    // in [0, 2 pi] (the first two moved by two and by one period).
    ks_surface *s = cylinder(0);
    ks_curve *c = curve_of_spline(clamped_spline(1, {0, 8}, {{-7, 0.5}, {1, 0.5}}));
    ks_curve *ref = copy_curve(c);
    EXPECT_EQ(KSI_splitPCurveAcrossSeam(s, c), 2);
    ASSERT_EQ(c->nbs, 3);
    const ks_spline *bs = c->bs0;
    const double shift[3] = {2 * kTwoPi, kTwoPi, 0};
    for (int i = 0; i < 3; ++i, bs = bs->next) {
        const double t0 = *bs->node0->t, t1 = *bs->noden->t;
        for (double t : {t0, 0.5 * (t0 + t1), t1}) {
            double P[2], Q[2];
            ks_eval1_0(t, const_cast<ks_spline *>(bs), P);
            ks_eval1_0(t, ref, Q);
            EXPECT_NEAR(P[0], Q[0] + shift[i], 1e-9) << i;
            EXPECT_NEAR(P[1], Q[1], 1e-12) << i;
            EXPECT_GE(P[0], -1e-9);
            EXPECT_LE(P[0], kTwoPi + 1e-9);
        }
    }
    drop(c);
    drop(ref);
    drop(s);
}

TEST_F(CurveSplitting, NothingToDoAtTheSeam)
{
    ks_surface *cyl = cylinder(0);
    ks_surface *plane = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    ks_spline *uv = across_seam(0);
    ks_curve *out = nullptr;
    EXPECT_EQ(KSI_adjustPCurveToSeam(plane, uv, &out), 0) << "closed in no direction";
    EXPECT_EQ(out, nullptr);
    // Inside the domain already.
    ks_spline *inside = clamped_spline(1, {0, 1}, {{1, 0.2}, {2, 0.8}});
    EXPECT_EQ(KSI_adjustPCurveToSeam(cyl, inside, &out), 0);
    EXPECT_EQ(out, nullptr);
    ks_spline *three = clamped_spline(1, {0, 1}, {{1, 0.2, 0}, {2, 0.8, 0}});
    EXPECT_EQ(KSI_adjustPCurveToSeam(cyl, three, &out), -2);
    EXPECT_EQ(out, nullptr);
    ks_curve *c = curve_of_spline(inside);
    EXPECT_EQ(KSI_splitPCurveAcrossSeam(cyl, c), 0);
    EXPECT_EQ(KSI_splitPCurveAcrossSeam(plane, c), 0);
    EXPECT_EQ(c->nbs, 1);
    drop(c);
    // A parabola touching the seam u = 0 from inside at its middle.
    ks_curve *touch = curve_of_spline(clamped_spline(2, {0, 1}, {{1, 0.2}, {-1, 0.5}, {1, 0.8}}));
    ks_curve *ref = copy_curve(touch);
    EXPECT_EQ(KSI_splitPCurveAcrossSeam(cyl, touch), 0);
    EXPECT_EQ(touch->nbs, 1);
    EXPECT_LT(sampled_gap(touch, ref, 0, 1), 1e-12);
    EXPECT_EQ(KSI_adjustPCurveToSeam(cyl, touch->bs0, &out), 0);
    if (out) {
        EXPECT_EQ(out->nbs, 1);
        EXPECT_LT(sampled_gap(out, ref, 0, 1), 1e-12);
    }
    drop(out);
    drop(touch);
    drop(ref);
    drop(three);
    drop(uv);
    drop(plane);
    drop(cyl);
}

TEST_F(CurveSplitting, SeamRefusedAllocationsFreeTheCopy)
{
    ks_surface *s = cylinder(0);
    ks_spline *uv = across_seam(0);
    ks_box(uv); // the cached box is the spline's own, not the call's
    for (long k = 0;; ++k) {
        ks_curve *out = nullptr;
        int r;
        long refused;
        {
            const size_t live = mem.live();
            mem.fail_once(k);
            r = KSI_adjustPCurveToSeam(s, uv, &out);
            refused = mem.refusals();
            mem.fail_from(-1);
            if (r < 0) {
                EXPECT_EQ(mem.live(), live) << k;
            }
        }
        if (r < 0) {
            EXPECT_EQ(r, -1) << k;
            EXPECT_EQ(out, nullptr) << k;
        }
        drop(out);
        if (refused == 0) {
            EXPECT_EQ(r, 1);
            break;
        }
    }
    drop(uv);
    drop(s);
}

} // namespace
