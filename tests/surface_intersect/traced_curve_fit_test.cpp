// Fitting of traced curves by conic-like rational cubic segments.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "object/spline/spline_record.h"
#include "surface_intersect/analytic/conic_segment_fitter.h"
#include "surface_intersect/curves/traced_curve_fit.h"

namespace {

const double kPi = 3.14159265358979323846;

// ------------------------------------------------------------ the curves

struct Ellipse {
    double a, b; // semi-axes along x and y
};

// Either output may be null, and a null one is skipped. The return value is a status: 0 for
// success, while a nonzero value makes the fit give up (see FailingCallbackGivesNothing). T is the
// raw derivative, not a unit vector. With a = 3, b = 0.5 it is (0, 0.5, 0) at t = 0 and (-3, 0, 0)
// at a quarter turn, so tests that hand tangents to the lower-level steps normalize them first.
int ellipse_fn(double t, void *data, double *P, double *T)
{
    const Ellipse *e = static_cast<const Ellipse *>(data);
    if (P) {
        P[0] = e->a * std::cos(t);
        P[1] = e->b * std::sin(t);
        P[2] = 0.0;
    }
    if (T) {
        T[0] = -e->a * std::sin(t);
        T[1] = e->b * std::cos(t);
        T[2] = 0.0;
    }
    return 0;
}

// The pitch is the rise per radian, not per turn: a pitch of 0.4 climbs 0.4 * 2 pi, about 2.51, in
// one turn.
struct Helix {
    double r, pitch;
};

int helix_fn(double t, void *data, double *P, double *T)
{
    const Helix *h = static_cast<const Helix *>(data);
    if (P) {
        P[0] = h->r * std::cos(t);
        P[1] = h->r * std::sin(t);
        P[2] = h->pitch * t;
    }
    if (T) {
        T[0] = -h->r * std::sin(t);
        T[1] = h->r * std::cos(t);
        T[2] = h->pitch;
    }
    return 0;
}

// The line (1, 2, -1) + t (2, -1, 3), its tangent given with length 7.
int line_fn(double t, void *, double *P, double *T)
{
    if (P) {
        P[0] = 1.0 + 2.0 * t;
        P[1] = 2.0 - t;
        P[2] = -1.0 + 3.0 * t;
    }
    if (T) {
        // This is seven times the derivative (2, -1, 3). A fit that used the tangent's length
        // instead of only its direction would misplace the inner control points, which the
        // straight line test would catch.
        T[0] = 14.0;
        T[1] = -7.0;
        T[2] = 21.0;
    }
    return 0;
}

// The position is constant but the tangent is a valid unit vector, so the collapse can only be
// noticed from the positions.
int point_fn(double, void *, double *P, double *T)
{
    if (P) {
        P[0] = 3.0;
        P[1] = -1.0;
        P[2] = 2.0;
    }
    if (T) {
        T[0] = 1.0;
        T[1] = 0.0;
        T[2] = 0.0;
    }
    return 0;
}

// A parabola-like arc with a jump in height at t = 0.3.
int jump_fn(double t, void *, double *P, double *T)
{
    // Halving cannot close the gap: whichever piece contains t = 0.3 still has ends 0.25 apart in
    // height. The tangent gives no hint of it, since its z component stays 0.
    if (P) {
        P[0] = t;
        P[1] = t * t;
        P[2] = t < 0.3 ? 0.0 : 0.25;
    }
    if (T) {
        T[0] = 1.0;
        T[1] = 2.0 * t;
        T[2] = 0.0;
    }
    return 0;
}

// ------------------------------------- independent reading of the result

struct Seg {
    // Control points are kept as plain coordinates with the weight beside them, not multiplied in;
    // seg_point does the multiplication. t0 and t1 are the knots that bound the segment.
    double Q[4][3];
    double w[4];
    double t0, t1;
};

// The Bezier segments of a fitted spline read straight from its nodes:
// rational cubic, dimension 3, interior knots of multiplicity 3.
std::vector<Seg> segments_of(const ks_spline *bs)
{
    std::vector<Seg> out;
    EXPECT_EQ(bs->dim, 3);
    EXPECT_EQ(bs->m, 3);
    EXPECT_EQ(bs->rat, 1);
    // With s segments there are s + 2(s - 1) = 3s - 2 spans, so n is 1, 4, 7 and so on, and n + 3
    // = 3s + 1 control points. Two segments give n = 4 and 7 points.
    EXPECT_EQ(bs->n % 3, 1); // one span per segment, two empty ones per joint
    std::vector<const ks_cnode *> c;
    // Nodes without a control point are passed over, so c lists the control points in curve order.
    for (const ks_cnode *p = bs->node0; p; p = p->next)
        if (p->Pw)
            c.push_back(p);
    EXPECT_EQ(c.size(), static_cast<size_t>(bs->n + 3));
    // The step is 3 rather than 4 because neighbouring segments share their joint point: 7 points
    // give segments starting at 0 and 3, and the loop stops at 6.
    for (size_t j = 0; j + 3 < c.size(); j += 3) {
        Seg s;
        for (int i = 0; i < 4; ++i) {
            for (int k = 0; k < 3; ++k)
                s.Q[i][k] = c[j + i]->Pw[k];
            s.w[i] = c[j + i]->Pw[3];
        }
        // A node reaches its knot value through a pointer. The first node of a segment leads to
        // the start knot and the next one to the end knot. The equality check below compares
        // addresses, not values, so a joint must have one stored knot and not equal copies.
        s.t0 = *c[j]->t;
        s.t1 = *c[j + 1]->t;
        // The knot is shared by the three nodes that close the segment.
        EXPECT_EQ(c[j + 1]->t, c[j + 3]->t);
        EXPECT_LT(s.t0, s.t1);
        out.push_back(s);
    }
    return out;
}

// Evaluates in homogeneous form: weighted points and weights are summed separately and divided at
// the end. u is local to the segment, from 0 to 1, and not a knot value. At u = 0 only the first
// term is left, so the result is Q[0].
void seg_point(const Seg &s, double u, double *P)
{
    const double v = 1.0 - u;
    const double B[4] = {v * v * v, 3.0 * u * v * v, 3.0 * u * u * v, u * u * u};
    double h[4] = {0, 0, 0, 0};
    for (int i = 0; i < 4; ++i) {
        for (int k = 0; k < 3; ++k)
            h[k] += B[i] * s.w[i] * s.Q[i][k];
        h[3] += B[i] * s.w[i];
    }
    for (int k = 0; k < 3; ++k)
        P[k] = h[k] / h[3];
}

double dist(const double *a, const double *b)
{
    return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) +
                     (a[2] - b[2]) * (a[2] - b[2]));
}

// Distance from X to the traced curve over [lo, hi]: a dense scan then a
// golden-section search around the best sample.
double dist_to_curve(ks_pcrv_fn fn, void *data, double lo, double hi, const double *X)
{
    // The scan is there because the distance can have several local minima along a bent curve;
    // golden section alone could settle in the wrong one.
    const int n = 4000;
    double best = 1e300, bt = lo;
    for (int i = 0; i <= n; ++i) {
        const double t = lo + (hi - lo) * i / n;
        double P[3];
        fn(t, data, P, nullptr);
        const double d = dist(P, X);
        if (d < best) {
            best = d;
            bt = t;
        }
    }
    // The bracket is one sample step to each side of the best sample, clamped so that the callback
    // is not asked outside [lo, hi]. This needs lo <= hi, so callers with a reversed range must
    // swap it first.
    double a = std::max(lo, bt - (hi - lo) / n), b = std::min(hi, bt + (hi - lo) / n);
    const double g = 0.5 * (std::sqrt(5.0) - 1.0);
    // Each round keeps about 0.618 of the bracket. After 80 rounds the factor is near 2e-17,
    // beyond double precision, so no convergence test is needed.
    for (int it = 0; it < 80; ++it) {
        const double c = b - g * (b - a), d = a + g * (b - a);
        double Pc[3], Pd[3];
        fn(c, data, Pc, nullptr);
        fn(d, data, Pd, nullptr);
        if (dist(Pc, X) < dist(Pd, X))
            b = d;
        else
            a = c;
    }
    double P[3];
    fn(0.5 * (a + b), data, P, nullptr);
    // The best sample still counts, in case the search ended at a slightly worse point through
    // rounding.
    return std::min(best, dist(P, X));
}

// Largest distance of the fitted spline from the curve at dense samples.
double max_deviation(const ks_spline *bs, ks_pcrv_fn fn, void *data, double lo, double hi)
{
    // The measure is one-sided: it takes points of the spline and looks for the curve, so a
    // stretch of curve that the spline leaves out does not raise it. Callers check the end points
    // separately.
    double worst = 0.0;
    for (const Seg &s : segments_of(bs))
        for (int i = 0; i <= 40; ++i) {
            double X[3];
            seg_point(s, i / 40.0, X);
            worst = std::max(worst, dist_to_curve(fn, data, lo, hi, X));
        }
    return worst;
}

// The points go out through pointers because a fatal gtest assertion may only be used in a
// function returning void.
void start_end(const ks_spline *bs, double *S, double *E)
{
    const std::vector<Seg> segs = segments_of(bs);
    ASSERT_FALSE(segs.empty());
    seg_point(segs.front(), 0.0, S);
    seg_point(segs.back(), 1.0, E);
}

// Owns the fitted spline, so that a fatal assertion, which returns from the test early, still
// releases it. It is built before the null check and therefore relies on ks_db_bs taking a null
// spline. It must not be copied, as both copies would release the same spline.
struct SplineGuard {
    ks_spline *bs;
    ~SplineGuard() { ks_db_bs(&bs); }
};

} // namespace

// ------------------------------------------------------------------ tests

TEST(TracedCurveFit, StraightLineIsOneSegmentWithThirdLegs)
{
    // Starting from -1, which no test expects, shows that the fit itself wrote the status. The
    // other tests do the same.
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, 2.0, line_fn, nullptr, 1e-4, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<Seg> segs = segments_of(g.bs);
    ASSERT_EQ(segs.size(), 1u);
    const double P0[3] = {1, 2, -1}, P1[3] = {5, 0, 5};
    // The ends are (1, 2, -1) and (5, 0, 5), so the chord is sqrt(16 + 4 + 36), about 7.483. The
    // spline's parameter runs to that value and not to the 2.0 of the callback's range.
    const double chord = dist(P0, P1), T[3] = {2 / std::sqrt(14.0), -1 / std::sqrt(14.0),
                                                3 / std::sqrt(14.0)};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(segs[0].Q[0][k], P0[k], 1e-14);
        EXPECT_NEAR(segs[0].Q[3][k], P1[k], 1e-14);
        // The ten-digit constant matters. It differs from 1/3 by about 3e-11, which over this
        // chord moves the point by up to 2e-10, far more than the 1e-13 allowed here.
        EXPECT_NEAR(segs[0].Q[1][k], P0[k] + 0.3333333333 * chord * T[k], 1e-13);
        EXPECT_NEAR(segs[0].Q[2][k], P1[k] - 0.3333333333 * chord * T[k], 1e-13);
    }
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(segs[0].w[i], 1.0);
    // Chord-length parameter through the middle point.
    EXPECT_NEAR(segs[0].t0, 0.0, 0.0);
    EXPECT_NEAR(segs[0].t1, chord, 1e-12);
}

TEST(TracedCurveFit, FirstSegmentOfLineIsStraight)
{
    double P0[3], T0[3], P1[3], T1[3], Pm[3], Tm[3], t0, tm, t1, tmid = -1;
    line_fn(0.0, nullptr, P0, T0);
    line_fn(1.0, nullptr, P1, T1);
    // The length of (14, -7, 21) is sqrt(686) = 7 sqrt(14), about 26.19. Dividing by it gives the
    // unit tangents that the step functions are handed.
    const double n = std::sqrt(14.0) * 7.0;
    for (int k = 0; k < 3; ++k) {
        T0[k] = (k == 0 ? 14.0 : k == 1 ? -7.0 : 21.0) / n;
        T1[k] = T0[k];
    }
    // The record is given the addresses of these arrays, so they have to outlive it.
    ks_qdata qd = {};
    qd.P0 = P0;
    qd.T0 = T0;
    qd.P1 = P1;
    qd.T1 = T1;
    ks_qd_spsp_init(Pm, Tm, nullptr, nullptr, nullptr, nullptr, &t0, &tm, &t1, &qd);
    // The direction flag is module-wide state. Setting it here keeps the test from depending on
    // what ran before.
    ks_crv_rev(0);
    int err = -1;
    SplineGuard g{ks_bs_pcrv_init(0.0, 1.0, line_fn, nullptr, 1e-4, &tmid, &qd, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(qd.type, KS_QD_STRAIGHT);
    // Two parameters are in play: tmid belongs to the callback's range, where the middle is 0.5,
    // while t0, tm and t1 belong to the spline and measure chord length. Here the chord is
    // sqrt(14), about 3.742, so tm is about 1.871.
    EXPECT_NEAR(tmid, 0.5, 1e-12);
    EXPECT_NEAR(Pm[0], 2.0, 1e-12);
    EXPECT_NEAR(Pm[1], 1.5, 1e-12);
    EXPECT_NEAR(Pm[2], 0.5, 1e-12);
    EXPECT_NEAR(t0, 0.0, 0.0);
    EXPECT_NEAR(t1, std::sqrt(14.0), 1e-12);
    EXPECT_NEAR(tm, 0.5 * std::sqrt(14.0), 1e-12);
}

TEST(TracedCurveFit, QuarterCircleIsOneExactSegment)
{
    Ellipse circle{1.0, 1.0};
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, kPi / 2, ellipse_fn, &circle, 1e-5, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<Seg> segs = segments_of(g.bs);
    ASSERT_EQ(segs.size(), 1u);
    // Degree elevation of the quadratic arc with middle weight cos 45.
    const double w = (1.0 + std::sqrt(2.0)) / 3.0;
    // Raising a quadratic with weights 1, w, 1 to a cubic gives inner weights (1 + 2w) / 3. With w
    // = sqrt(2) / 2 that is (1 + 1.4142) / 3, about 0.8047.
    EXPECT_NEAR(segs[0].w[1], w, 1e-9);
    EXPECT_NEAR(segs[0].w[2], w, 1e-9);
    for (int i = 0; i <= 100; ++i) {
        double X[3];
        seg_point(segs[0], i / 100.0, X);
        // The bound is 10000 times tighter than the fitting tolerance of 1e-5, so passing means
        // that the arc is reproduced and not just approximated.
        EXPECT_NEAR(std::hypot(X[0], X[1]), 1.0, 1e-9);
        EXPECT_EQ(X[2], 0.0);
    }
}

TEST(TracedCurveFit, CurvesStayWithinTolerance)
{
    Ellipse circle{2.0, 2.0}, flat{3.0, 0.5};
    Helix helix{1.5, 0.4}, steep{0.5, 2.0};
    // The ranges may run downwards, as in the last case from 3 to -2. None of the curves closes:
    // the circle stops after 300 degrees, and the two-turn helix ends about 5.03 above its start.
    struct Case {
        const char *name;
        ks_pcrv_fn fn;
        void *data;
        double a, b, tol;
    } cases[] = {
        {"circle 300 degrees", ellipse_fn, &circle, 0.2, 0.2 + 5.0 * kPi / 3.0, 1e-4},
        {"flat ellipse", ellipse_fn, &flat, -1.0, 2.5, 1e-4},
        {"flat ellipse tight", ellipse_fn, &flat, 0.0, kPi, 1e-7},
        {"helix", helix_fn, &helix, 0.0, 4.0 * kPi, 1e-4},
        {"steep helix", helix_fn, &steep, -1.0, 3.0, 1e-5},
        {"helix backwards", helix_fn, &helix, 3.0, -2.0, 1e-4},
    };
    for (const Case &c : cases) {
        int err = -1;
        SplineGuard g{ks_bs_fit_pcrv(c.a, c.b, c.fn, c.data, c.tol, &err)};
        ASSERT_NE(g.bs, nullptr) << c.name;
        EXPECT_EQ(err, 0) << c.name;
        // The deviation does not depend on direction, but dist_to_curve needs an ascending range.
        // The end point checks below use a and b as given and so do test the direction.
        const double lo = std::min(c.a, c.b), hi = std::max(c.a, c.b);
        EXPECT_LE(max_deviation(g.bs, c.fn, c.data, lo, hi), c.tol) << c.name;
        double S[3], E[3], A[3], B[3];
        start_end(g.bs, S, E);
        c.fn(c.a, c.data, A, nullptr);
        c.fn(c.b, c.data, B, nullptr);
        EXPECT_LT(dist(S, A), 1e-12) << c.name;
        EXPECT_LT(dist(E, B), 1e-12) << c.name;
        EXPECT_EQ(g.bs->form == 1, false) << c.name;
        // Every interior joint is tangent continuous.
        const std::vector<Seg> segs = segments_of(g.bs);
        // A fit of one segment has no interior joint and skips this loop.
        for (size_t j = 1; j < segs.size(); ++j) {
            double u[3], v[3];
            for (int k = 0; k < 3; ++k) {
                u[k] = segs[j - 1].Q[3][k] - segs[j - 1].Q[2][k];
                v[k] = segs[j].Q[1][k] - segs[j].Q[0][k];
            }
            const double cr[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                  u[0] * v[1] - u[1] * v[0]};
            const double z[3] = {0, 0, 0};
            // The cross product is |u| |v| sin(angle), so dividing out both lengths leaves a bound
            // of about 1e-9 radians whatever the leg sizes. Being strict, it also fails if a leg
            // has length zero. The legs themselves may differ in length.
            EXPECT_LT(dist(cr, z), 1e-9 * dist(u, z) * dist(v, z)) << c.name << " joint " << j;
            // Opposite legs also have a zero cross product; the positive dot product rules out a
            // curve that doubles back at the joint.
            EXPECT_GT(u[0] * v[0] + u[1] * v[1] + u[2] * v[2], 0.0) << c.name;
        }
    }
}

TEST(TracedCurveFit, BackwardsRunsFromFnAToFnB)
{
    Ellipse circle{1.0, 1.0};
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(kPi / 2, 0.0, ellipse_fn, &circle, 1e-6, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    const std::vector<Seg> segs = segments_of(g.bs);
    // Starts at (0, 1, 0) heading towards +x (the callback's tangent
    // negated), ends at (1, 0, 0) arriving heading -y.
    EXPECT_NEAR(segs.front().Q[0][0], 0.0, 1e-15);
    EXPECT_NEAR(segs.front().Q[0][1], 1.0, 1e-15);
    // If one segment covers the quarter arc, this leg is 1.4142 / 2.4142, about 0.586, so 0.1
    // leaves ample room while still fixing the sign.
    EXPECT_GT(segs.front().Q[1][0] - segs.front().Q[0][0], 0.1);
    EXPECT_NEAR(segs.front().Q[1][1], 1.0, 1e-12);
    EXPECT_NEAR(segs.back().Q[3][0], 1.0, 1e-15);
    EXPECT_NEAR(segs.back().Q[3][1], 0.0, 1e-15);
    EXPECT_GT(segs.back().Q[2][1] - segs.back().Q[3][1], 0.1);
    EXPECT_LE(max_deviation(g.bs, ellipse_fn, &circle, 0.0, kPi / 2), 1e-6);
}

TEST(TracedCurveFit, ClosedCurveIsTwoHalvesOfFormOne)
{
    // Start and end coincide at (2, 0, 0), so a single segment between them would have a chord of
    // length zero.
    Ellipse e{2.0, 1.0};
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, 2.0 * kPi, ellipse_fn, &e, 1e-5, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g.bs->form, 1);
    double S[3], E[3];
    start_end(g.bs, S, E);
    EXPECT_LT(dist(S, E), 1e-12);
    EXPECT_NEAR(S[0], 2.0, 1e-15);
    EXPECT_LE(max_deviation(g.bs, ellipse_fn, &e, 0.0, 2.0 * kPi), 1e-5);
    // The half-way point (-2, 0, 0) is a knot of the joined spline.
    bool met = false;
    // Looking at segment starts is enough, because an interior joint is the start of the segment
    // after it.
    for (const Seg &s : segments_of(g.bs)) {
        const double M[3] = {-2.0, 0.0, 0.0};
        met = met || dist(s.Q[0], M) < 1e-12;
    }
    EXPECT_TRUE(met);
}

TEST(TracedCurveFit, CollapsedCurveGivesNothing)
{
    // The ends coincide as on a closed curve, but so does every point between them. The result is
    // then null with status 8, not a spline of zero length.
    int err = -1;
    EXPECT_EQ(ks_bs_fit_pcrv(0.0, 1.0, point_fn, nullptr, 1e-4, &err), nullptr);
    EXPECT_EQ(err, 8);
}

TEST(TracedCurveFit, JumpStopsWithTheSplineSoFar)
{
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, 1.0, jump_fn, nullptr, 1e-4, &err)};
    ASSERT_NE(g.bs, nullptr);
    // Status 6 comes together with a spline: the refinement stopped short of the tolerance, yet
    // the caller owns the result and must release it.
    EXPECT_EQ(err, 6);
    // A consistent spline from fn(0) to fn(1), refined towards the jump.
    double S[3], E[3];
    start_end(g.bs, S, E);
    EXPECT_LT(dist(S, (const double[3]){0, 0, 0}), 1e-15);
    EXPECT_LT(dist(E, (const double[3]){1, 1, 0.25}), 1e-15);
    EXPECT_GE(segments_of(g.bs).size(), 2u);
}

TEST(TracedCurveFit, FineWiggleStopsAtTheDepthLimit)
{
    // A line with a wiggle of period about 6e-6: pieces 16 halvings down
    // still span whole periods, so the refinement stops there with the
    // spline refined that far.
    auto wiggle = [](double t, void *, double *P, double *T) -> int {
        if (P) {
            P[0] = t;
            // The wiggle's height of 1e-3 is ten times the tolerance, so it cannot be ignored.
            // After 16 halvings a piece is 2^-16, about 1.53e-5, long and still holds more than
            // two periods of 6.28e-6.
            P[1] = 1e-3 * std::sin(1e6 * t);
            P[2] = 0.0;
        }
        if (T) {
            T[0] = 1.0;
            T[1] = 1e3 * std::cos(1e6 * t);
            T[2] = 0.0;
        }
        return 0;
    };
    int err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, 1.0, wiggle, nullptr, 1e-4, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 6);
    double S[3], E[3], B[3];
    wiggle(1.0, nullptr, B, nullptr);
    start_end(g.bs, S, E);
    EXPECT_LT(dist(S, (const double[3]){0, 0, 0}), 1e-15);
    EXPECT_LT(dist(E, B), 1e-15);
    // Each split adds one segment, so going 16 levels down along even a single branch leaves at
    // least 16 + 1 = 17 segments.
    EXPECT_GE(segments_of(g.bs).size(), 17u);
}

namespace {

// Runs a fit of its own, backwards, on every call before answering as the
// circle: a direction kept for the whole module would turn the outer fit.
int nesting_fn(double t, void *data, double *P, double *T)
{
    int *calls = static_cast<int *>(data);
    // The inner fit runs on calls 1, 8, 15 and so on, so it interrupts the outer fit from its very
    // first evaluation.
    if (++*calls % 7 == 1) {
        Ellipse inner{0.5, 0.25};
        int err = -1;
        // The inner range descends from 1 to 0 while the outer one ascends from 0 to 2, so the two
        // need opposite directions.
        ks_spline *bs = ks_bs_fit_pcrv(1.0, 0.0, ellipse_fn, &inner, 1e-3, &err);
        if (!bs || err != 0)
            return 1;
        ks_db_bs(&bs);
    }
    Ellipse circle{1.0, 1.0};
    return ellipse_fn(t, &circle, P, T);
}

} // namespace

TEST(TracedCurveFit, NestedFitDoesNotDisturbTheOuterOne)
{
    int calls = 0, err = -1;
    SplineGuard g{ks_bs_fit_pcrv(0.0, 2.0, nesting_fn, &calls, 1e-6, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_GT(calls, 1);
    Ellipse circle{1.0, 1.0};
    int err2 = -1;
    SplineGuard plain{ks_bs_fit_pcrv(0.0, 2.0, ellipse_fn, &circle, 1e-6, &err2)};
    ASSERT_NE(plain.bs, nullptr);
    const std::vector<Seg> a = segments_of(g.bs), b = segments_of(plain.bs);
    ASSERT_EQ(a.size(), b.size());
    for (size_t j = 0; j < a.size(); ++j)
        for (int i = 0; i < 4; ++i) {
            // Equality is exact on purpose: the callback answers with the same numbers as the
            // plain circle, so any difference would come from state leaking between the fits.
            EXPECT_EQ(a[j].w[i], b[j].w[i]);
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(a[j].Q[i][k], b[j].Q[i][k]);
        }
}

TEST(TracedCurveFit, FailingCallbackGivesNothing)
{
    auto fails = [](double t, void *, double *P, double *T) -> int {
        // The end point t = 1 already lies in the failing range.
        if (t > 0.6)
            return 1;
        return line_fn(t, nullptr, P, T);
    };
    auto nan_fn = [](double t, void *, double *P, double *T) -> int {
        line_fn(t, nullptr, P, T);
        // Both ends are sound and the status stays 0, so the fit has to find the NaN in the values
        // themselves, for instance at the middle t = 0.5.
        if (P && t > 0.4 && t < 0.6)
            P[1] = std::nan("");
        return 0;
    };
    // Counts the blocks in use across all four failing fits; the check at the end shows that
    // nothing built before a failure was left behind.
    KsCountingMemory mem;
    int err = -1;
    EXPECT_EQ(ks_bs_fit_pcrv(0.0, 1.0, fails, nullptr, 1e-4, &err), nullptr);
    EXPECT_EQ(err, 9);
    err = -1;
    EXPECT_EQ(ks_bs_fit_pcrv(0.0, 1.0, nan_fn, nullptr, 1e-4, &err), nullptr);
    EXPECT_EQ(err, 9);
    err = -1;
    EXPECT_EQ(ks_bs_fit_pcrv(0.0, std::nan(""), line_fn, nullptr, 1e-4, &err), nullptr);
    EXPECT_EQ(err, 9);
    err = -1;
    EXPECT_EQ(ks_bs_fit_pcrv(0.0, 1.0, nullptr, nullptr, 1e-4, &err), nullptr);
    EXPECT_EQ(err, 9);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(TracedCurveFit, ZeroEndTangentIsReported)
{
    // y = x^3 traced by t: zero tangent at t = 0 when given as (3t^2, ...).
    auto cusp = [](double t, void *, double *P, double *T) -> int {
        if (P) {
            P[0] = t * t * t;
            P[1] = t * t * t * t;
            P[2] = 0.0;
        }
        if (T) {
            // Both components vanish at t = 0, so there is no direction to normalize there, while
            // at t = 1 the tangent is the usable (3, 4, 0).
            T[0] = 3 * t * t;
            T[1] = 4 * t * t * t;
            T[2] = 0.0;
        }
        return 0;
    };
    int err = -1;
    ks_spline *bs = ks_bs_fit_pcrv(0.0, 1.0, cusp, nullptr, 1e-3, &err);
    // The status tells which end is at fault: 1 for the start and, in the reversed run below, 2
    // for the end. Status 6 is accepted too. A spline may or may not come back, so the release
    // that follows has to cope with both.
    EXPECT_TRUE(err == 1 || err == 6) << err;
    ks_db_bs(&bs);
    err = -1;
    bs = ks_bs_fit_pcrv(1.0, 0.0, cusp, nullptr, 1e-3, &err);
    EXPECT_TRUE(err == 2 || err == 6) << err;
    ks_db_bs(&bs);
}

TEST(TracedCurveFit, RefusedAllocationsLeaveNothing)
{
    Ellipse e{3.0, 0.5};
    // The second range closes the ellipse, so the failures also strike in the handling of closed
    // curves.
    struct Case {
        double a, b;
    } cases[] = {{0.0, 2.0}, {0.0, 2.0 * kPi}};
    for (const Case &c : cases) {
        // Each round refuses one allocation, a later one each time. The loop ends when k is past
        // the last allocation of the fit, so that nothing was refused and every earlier one has
        // been tried.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int err = -1;
            ks_spline *bs = ks_bs_fit_pcrv(c.a, c.b, ellipse_fn, &e, 1e-5, &err);
            if (mem.refusals() == 0) {
                ASSERT_NE(bs, nullptr);
                EXPECT_EQ(err, 0);
                // Guards against a loop that ends at once because the refusals never reached the
                // fit.
                EXPECT_GT(k, 10);
                ks_db_bs(&bs);
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(bs, nullptr) << k;
            EXPECT_EQ(err, 9) << k;
            ks_db_bs(&bs);
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}

TEST(TracedCurveFit, RefinementStepSplitsOrKeeps)
{
    // Drive the steps by hand: the first segment of a half ellipse, then
    // one refinement step, which must split it.
    Ellipse e{3.0, 1.0};
    double P0[3], T0[3], P1[3], T1[3], Pm[3], Tm[3], t0, tm, t1, tmid;
    ks_crv_rev(0);
    ellipse_fn(0.0, &e, P0, T0);
    ellipse_fn(kPi, &e, P1, T1);
    for (double *T : {T0, T1}) {
        const double l = std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (int k = 0; k < 3; ++k)
            T[k] /= l;
    }
    ks_qdata qd = {};
    qd.P0 = P0;
    qd.T0 = T0;
    qd.P1 = P1;
    qd.T1 = T1;
    ks_qd_spsp_init(Pm, Tm, nullptr, nullptr, nullptr, nullptr, &t0, &tm, &t1, &qd);
    int err = -1;
    SplineGuard g{ks_bs_pcrv_init(0.0, kPi, ellipse_fn, &e, 1e-4, &tmid, &qd, &err)};
    ASSERT_NE(g.bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(tmid, kPi / 2, 1e-9);
    EXPECT_NEAR(Pm[1], 1.0, 1e-12);
    ks_qdata L, R;
    // The halves are made only after the first segment exists, since the parameters t0, tm and t1
    // used for their middles below are read from it.
    ks_split_qdata(&qd, &L, &R);
    double PmL[3], TmL[3], tmL = 0.5 * (t0 + tm), PmR[3], TmR[3], tmR = 0.5 * (tm + t1);
    ks_set_Qm(PmL, TmL, nullptr, nullptr, nullptr, nullptr, &tmL, &L);
    ks_set_Qm(PmR, TmR, nullptr, nullptr, nullptr, nullptr, &tmR, &R);
    double tl = -1, tr = -1;
    // The refinement step works from the spline's current node, so that is set to the first node,
    // where the segment to be split begins.
    g.bs->node = g.bs->node0;
    EXPECT_EQ(ks_pcrv_ref(0.0, kPi, ellipse_fn, &e, 1e-4, tmid, &tl, &tr, qd.type, &L, &R, g.bs,
                          &err),
              0);
    EXPECT_EQ(err, 0);
    // One segment has n = 1, and a split adds one real and two empty spans, giving 4.
    EXPECT_EQ(g.bs->n, 4);
    // tl and tr are the middles of the two new halves in the callback's parameter, ready for the
    // next level of refinement. They started at -1, so these bounds also show that they were
    // written.
    EXPECT_GT(tl, 0.0);
    EXPECT_LT(tl, tmid);
    EXPECT_GT(tr, tmid);
    EXPECT_LT(tr, kPi);
    const std::vector<Seg> segs = segments_of(g.bs);
    ASSERT_EQ(segs.size(), 2u);
    // A tolerance of 0.0 asks for equality: the joint knot is tm itself, and the joint point below
    // is Pm unchanged.
    EXPECT_NEAR(segs[0].t1, tm, 0.0);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(segs[0].Q[3][k], Pm[k]);

    // Backwards under the module flag: the tangent at the start is negated.
    ks_crv_rev(1);
    double Q0[3], U0[3], Q1[3], U1[3], Qm[3], Um[3], s0, sm, s1, smid;
    ellipse_fn(kPi, &e, Q0, U0);
    ellipse_fn(0.0, &e, Q1, U1);
    for (double *T : {U0, U1}) {
        // The negative length normalizes and reverses in one division. At t = pi the raw tangent
        // points down, about (0, -1, 0), and becomes (0, 1, 0), the way the reversed curve leaves
        // (-3, 0, 0).
        const double l = -std::sqrt(T[0] * T[0] + T[1] * T[1] + T[2] * T[2]);
        for (int k = 0; k < 3; ++k)
            T[k] /= l;
    }
    ks_qdata qb = {};
    qb.P0 = Q0;
    qb.T0 = U0;
    qb.P1 = Q1;
    qb.T1 = U1;
    ks_qd_spsp_init(Qm, Um, nullptr, nullptr, nullptr, nullptr, &s0, &sm, &s1, &qb);
    SplineGuard gb{ks_bs_pcrv_init(kPi, 0.0, ellipse_fn, &e, 1e-4, &smid, &qb, &err)};
    // The flag is put back before the assertions, because a fatal one would return and leave later
    // tests running backwards.
    ks_crv_rev(0);
    ASSERT_NE(gb.bs, nullptr);
    EXPECT_NEAR(Um[0], 1.0, 1e-12); // at (0, 1) running towards +x
    EXPECT_NEAR(smid, kPi / 2, 1e-9);
}

// ------------------------------------------------ curves of uv splines

#include "analytic_surfaces.h"
#include "eval/curve_eval.h"
#include "object/curve/curve_record.h"
#include "spline_fixtures.h"

namespace {

struct CurveGuard {
    ks_curve *c;
    ~CurveGuard() { ks_db_crv(&c); }
};

// A curve is a list of splines whose first member's prev link leads to the last one, so the range
// runs from the first knot of bs0 to the last knot of bs0->prev.
void curve_range(const ks_curve *c, double *lo, double *hi)
{
    *lo = *c->bs0->node0->t;
    *hi = *c->bs0->prev->noden->t;
}

// The plane z = 0 with S(u, v) = (2u, 3v, 0) over the unit square.
SurfacePtr plane23() { return anasrf::plane(KS_PLANE, {0, 0, 0, 2, 0, 0, 0, 3, 0, 2, 3, 0}); }

// The test cylinder's circle at u (four rational quadratic quarter arcs).
void cylinder_xy(double u, double *xy)
{
    const double w = std::sqrt(0.5);
    // u = 1 would select a fifth arc; the clamp keeps it on the last one with s = 1, its end.
    double q = std::floor(u * 4.0);
    if (q > 3)
        q = 3;
    // The arc has control points (1, 0), (1, 1), (0, 1) with weights 1, w, 1. At u = 0.125, s =
    // 0.5 gives a = c = 0.25 and b = 0.3536, so x = y = 0.6036 / 0.8536 = 0.7071. Between such
    // points u is not proportional to the angle.
    const double s = 4.0 * u - q, a = (1 - s) * (1 - s), b = 2 * s * (1 - s) * w, c = s * s;
    const double x = (a + b) / (a + b + c), y = (b + c) / (a + b + c);
    const double ang = q * kPi / 2, co = std::cos(ang), si = std::sin(ang);
    xy[0] = co * x - si * y;
    xy[1] = si * x + co * y;
}

struct UvLine {
    double u0, v0, u1, v1;
};

// The tangent is not supplied, so this serves only as a reference for dist_to_curve, which passes
// null for it, and not as input to a fit.
int cylinder_line_fn(double t, void *data, double *P, double *)
{
    const UvLine *l = static_cast<const UvLine *>(data);
    cylinder_xy(l->u0 + t * (l->u1 - l->u0), P);
    P[2] = l->v0 + t * (l->v1 - l->v0);
    return 0;
}

int cubic_fn(double t, void *, double *P, double *)
{
    const double s = 1 - t;
    const double b[4] = {s * s * s, 3 * t * s * s, 3 * t * t * s, t * t * t};
    // These are the control points of cubic_uv; the two must be changed together.
    const double x[4] = {0, 1, 3, 4}, y[4] = {0, 2, 2, 0};
    P[0] = P[1] = P[2] = 0.0;
    for (int i = 0; i < 4; ++i) {
        P[0] += b[i] * x[i];
        P[1] += b[i] * y[i];
    }
    return 0;
}

ks_spline *cubic_uv() { return make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 2}, {3, 2}, {4, 0}}); }

} // namespace

TEST(TracedCurveFitUv, LinearPiecesOnAPlaneAreExactLines)
{
    SurfacePtr pl = plane23();
    ks_spline *pbs = make_spline(2, 1, {0, 1, 2}, {{0.1, 0.2}, {0.8, 0.3}, {0.5, 0.9}});
    // The offset moves the curve along the plane's normal, so it shows up as z.
    for (double off : {0.0, 0.5}) {
        int err = -1;
        CurveGuard g{ks_crv_fit_bs_uv(pbs, pl.get(), 1e-4, off, &err)};
        ASSERT_NE(g.c, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(g.c->dim, 3);
        double lo, hi;
        curve_range(g.c, &lo, &hi);
        EXPECT_NEAR(lo, 0.0, 1e-14);
        EXPECT_NEAR(hi, 2.0, 1e-14);
        for (int i = 0; i <= 200; ++i) {
            // Points are compared at equal parameters, not just by shape, since this fit keeps the
            // range of the uv spline. At t = 1.5 the second piece gives u = 0.65, v = 0.6, hence
            // (1.3, 1.8).
            const double t = 2.0 * i / 200, s = t <= 1 ? t : t - 1;
            const double u = t <= 1 ? 0.1 + 0.7 * s : 0.8 - 0.3 * s;
            const double v = t <= 1 ? 0.2 + 0.1 * s : 0.3 + 0.6 * s;
            double P[3];
            ASSERT_GE(ks_eval_crv_0(t, g.c, P), 0);
            EXPECT_NEAR(P[0], 2 * u, 1e-12) << t;
            EXPECT_NEAR(P[1], 3 * v, 1e-12) << t;
            EXPECT_NEAR(P[2], off, 1e-12) << t;
        }
    }
    ks_db_bs(&pbs);
}

TEST(TracedCurveFitUv, LineOnCylinderWithinTolerance)
{
    SurfacePtr cyl = srftest::cylinder();
    // The line in u from 0.05 to 0.6 crosses the arc joints of the cylinder at 0.25 and 0.5.
    ks_spline *pbs = make_spline(2, 1, {0, 1}, {{0.05, 0.2}, {0.6, 0.8}});
    UvLine l{0.05, 0.2, 0.6, 0.8};
    for (double tol : {1e-3, 1e-6}) {
        int err = -1;
        CurveGuard g{ks_crv_fit_bs_uv(pbs, cyl.get(), tol, 0.0, &err)};
        ASSERT_NE(g.c, nullptr);
        EXPECT_EQ(err, 0);
        double lo, hi;
        curve_range(g.c, &lo, &hi);
        EXPECT_NEAR(lo, 0.0, 1e-14);
        EXPECT_NEAR(hi, 1.0, 1e-14);
        for (int i = 0; i <= 300; ++i) {
            double P[3];
            ASSERT_GE(ks_eval_crv_0(lo + (hi - lo) * i / 300, g.c, P), 0);
            EXPECT_NEAR(std::hypot(P[0], P[1]), 1.0, tol);
            EXPECT_LE(dist_to_curve(cylinder_line_fn, &l, 0.0, 1.0, P), tol);
        }
    }
    ks_db_bs(&pbs);
}

TEST(TracedCurveFitUv, PlainSplineRefitByQuadratics)
{
    ks_spline *pbs = cubic_uv();
    int err = -1;
    // Without a surface the spline is itself the curve to fit, so the result stays in two
    // dimensions.
    CurveGuard g{ks_crv_fit_bs_uv(pbs, nullptr, 1e-5, 0.0, &err)};
    ASSERT_NE(g.c, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g.c->dim, 2);
    // The caller's spline gains a knot at the top (t = 0.5), same shape.
    bool knot = false;
    for (ks_cnode *c = pbs->node0; c; c = c->next)
        knot = knot || (c->t && std::fabs(*c->t - 0.5) < 1e-9);
    EXPECT_TRUE(knot);
    double P[3] = {0, 0, 0}, Q[3];
    ASSERT_EQ(ks_eval_bs_0(0.3, pbs, P), 0);
    cubic_fn(0.3, nullptr, Q, nullptr);
    EXPECT_NEAR(P[0], Q[0], 1e-12);
    EXPECT_NEAR(P[1], Q[1], 1e-12);
    double lo, hi;
    curve_range(g.c, &lo, &hi);
    EXPECT_NEAR(lo, 0.0, 1e-14);
    EXPECT_NEAR(hi, 1.0, 1e-14);
    for (int i = 0; i <= 300; ++i) {
        // The curve has dimension 2 while dist reads three coordinates, so the third must already
        // be 0.
        double X[3] = {0, 0, 0};
        ASSERT_GE(ks_eval_crv_0(lo + (hi - lo) * i / 300, g.c, X), 0);
        EXPECT_LE(dist_to_curve(cubic_fn, nullptr, 0.0, 1.0, X), 1e-5);
    }
    ks_db_bs(&pbs);
}

TEST(TracedCurveFitUv, UnusableInputGivesNothing)
{
    SurfacePtr pl = plane23();
    // Its points have three coordinates, where a uv spline has two.
    ks_spline *p3 = make_spline(3, 1, {0, 1}, {{0, 0, 0}, {1, 1, 1}});
    int err = -1;
    EXPECT_EQ(ks_crv_fit_bs_uv(nullptr, pl.get(), 1e-4, 0.0, &err), nullptr);
    EXPECT_EQ(ks_crv_fit_bs_uv(p3, pl.get(), 1e-4, 0.0, &err), nullptr); // not a uv spline
    EXPECT_EQ(ks_crv_fit_bs_uv(p3, nullptr, std::nan(""), 0.0, &err), nullptr);
    ks_db_bs(&p3);
}

TEST(TracedCurveFitUv, RefusedAllocationsLeaveNothing)
{
    for (int withsrf = 0; withsrf < 2; ++withsrf) {
        for (long k = 0;; ++k) {
            // Declared before the spline and the surface so that their blocks are counted as well;
            // both must be released before the live count is checked.
            KsCountingMemory mem;
            ks_spline *pbs = withsrf ? make_spline(2, 1, {0, 1}, {{0.05, 0.2}, {0.6, 0.8}})
                                     : cubic_uv();
            ks_surface *srf = nullptr;
            SurfacePtr cyl;
            if (withsrf) {
                cyl = srftest::cylinder();
                srf = cyl.get();
            }
            ASSERT_NE(pbs, nullptr);
            // Armed only after the inputs are built, so k counts allocations of the fit alone.
            mem.fail_once(k);
            int err = -1;
            ks_curve *c = ks_crv_fit_bs_uv(pbs, srf, 1e-3, 0.0, &err);
            const long refused = mem.refusals();
            if (c) {
                // A refusal may only cost the extreme-point split (reported)
                // or the merging of pieces: the curve still fits.
                EXPECT_TRUE(err == 0 || err == 1) << k << " err " << err;
                double lo, hi;
                curve_range(c, &lo, &hi);
                UvLine l{0.05, 0.2, 0.6, 0.8};
                for (int i = 0; i <= 4; ++i) {
                    double X[3] = {0, 0, 0};
                    ASSERT_GE(ks_eval_crv_0(lo + (hi - lo) * i / 4, c, X), 0);
                    EXPECT_LE(withsrf ? dist_to_curve(cylinder_line_fn, &l, 0, 1, X)
                                      : dist_to_curve(cubic_fn, nullptr, 0, 1, X),
                              1e-3)
                        << k;
                }
            } else {
                // A null result is acceptable only when an allocation was in fact refused.
                EXPECT_EQ(err, 9) << k;
                EXPECT_GT(refused, 0) << k;
            }
            ks_db_crv(&c);
            ks_db_bs(&pbs);
            cyl.reset();
            EXPECT_EQ(mem.live(), 0u) << k;
            if (refused == 0) {
                EXPECT_EQ(err, 0);
                EXPECT_GT(k, 5);
                break;
            }
        }
    }
}
