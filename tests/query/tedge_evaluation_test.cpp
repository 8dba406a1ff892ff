// Evaluation of trimming edges from their 3-D curve, their own and their
// twin's parameter-space curves, and the normal projections onto the faces'
// surfaces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "core/tolerance.h"
#include "query/iterations/tedge_evaluation.h"
#include "object/topology/tedge_queries.h"
#include "topology_fixtures.h"

namespace {

using topotest::curve;
using topotest::hand_face;
using topotest::line;
using topotest::tedge;

// A derivative list of n + 1 cells over its own storage.
struct Chain {
    std::vector<ks_cpoint> cell;
    std::vector<double> buf;
    explicit Chain(int n) : cell(n + 1), buf(3 * (n + 1), -77.0)
    {
        for (int k = 0; k <= n; ++k) {
            cell[k].P = &buf[3 * k];
            cell[k].prev = k ? &cell[k - 1] : nullptr;
            cell[k].next = k < n ? &cell[k + 1] : nullptr;
        }
    }
    ks_cpoint *head() { return &cell[0]; }
    const double *operator[](int k) const { return &buf[3 * k]; }
};

void expect_vec(const double *got, std::vector<double> want, double tol, const char *what)
{
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(got[i], want[i], tol) << what << " coordinate " << i;
}

// Two faces meeting in a crease along the parabola (x, 0, x^2):
//   A(u, v) = (u, v, u^2)        over [0, 1] x [0, 1],
//   B(u, v) = (u, -v, u^2 + v)   over [0, 1] x [0, 1].
// Edge a of A holds the 3-D edge, off the crease by a little:
//   C(t) = (t, dy t, t^2 + dz),
// and runs along v = 0 with the pedge u(s) = (s + s^2) / 2, so its pedge
// parameter differs from the edge parameter.  Edge b of B is its reversed
// twin: no 3-D curve, pedge u(s) = -s over [-1, 0].
struct Crease {
    double dy, dz;
    ks_face *fa = nullptr, *fb = nullptr;
    ks_tedge *a = nullptr, *b = nullptr;
    explicit Crease(double dy_ = 0.0, double dz_ = 0.0, double tol = 0.01) : dy(dy_), dz(dz_)
    {
        ks_surface *sa = srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                                               {0, 0, 0, 0.5, 0, 0, 1, 0, 1,  //
                                                0, 1, 0, 0.5, 1, 0, 1, 1, 1});
        ks_surface *sb = srftest::make_surface(3, 2, 1, {0, 0, 1, 1}, {0, 1},
                                               {0, 0, 0, 0.5, 0, 0, 1, 0, 1,  //
                                                0, -1, 1, 0.5, -1, 1, 1, -1, 2});
        ks_curve *E = curve(2, 0, 1, {{0, 0, dz}, {0.5, 0.5 * dy, dz}, {1, dy, 1 + dz}});
        a = tedge(curve(2, 0, 1, {{0, 0}, {0.25, 0}, {1, 0}}), E, 0, 0, tol, tol);
        b = tedge(line({1, 0}, {0, 0}, -1.0, 0.0), nullptr, 1, 0, tol, tol, a);
        fa = hand_face(sa, 0, a);
        fb = hand_face(sb, 0, b);
    }
    ~Crease()
    {
        topotest::free_hand_face(fa);
        topotest::free_hand_face(fb);
    }
    Crease(const Crease &) = delete;
    Crease &operator=(const Crease &) = delete;

    // The edge curve and its derivatives.
    std::vector<double> C(double t) const { return {t, dy * t, t * t + dz}; }
    std::vector<double> C1(double t) const { return {1, dy, 2 * t}; }
    // The pedge parameter of a whose image meets the normal plane of the edge
    // curve at t (the image runs along the crease (x, 0, x^2)): x solves
    // (x - t) - dy^2 t + 2 t (x^2 - t^2 - dz) = 0, then (s + s^2) / 2 = x.
    double crease_x(double t) const
    {
        double x = t;
        for (int k = 0; k < 60; ++k) {
            const double f = (x - t) - dy * dy * t + 2 * t * (x * x - t * t - dz);
            const double df = 1 + 4 * t * x;
            x -= f / df;
        }
        return x;
    }
    static double s_of_x(double x) { return (-1.0 + std::sqrt(1.0 + 8.0 * x)) / 2.0; }
};

// -------------------------------------------------------------- planar twins

TEST(TedgeEvaluation, EveryModeOnPlanarTwinsGivesTheSharedSegment)
{
    topotest::TwinPair tp;
    const double t = 0.3;
    for (int mode : {1, -1, 2, -2, 3, -3, 4, -4, 5, -5, 6, -6, 0}) {
        Chain D(2);
        int status = -5, err = 0;
        ks_eval_te(t, 2, tp.a, mode, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
        SCOPED_TRACE(mode);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, 0);
        expect_vec(D[0], {1, t, 0}, 1e-9, "point");
        expect_vec(D[1], {0, 1, 0}, 1e-9, "tangent");
        expect_vec(D[2], {0, 0, 0}, 1e-9, "second derivative");
    }
}

TEST(TedgeEvaluation, ReversedTwinEvaluatesThroughTheNegatedPedgeParameter)
{
    // b's pedge runs over [-1, 0] against the shared line; evaluated in its
    // own pedge mode at the edge parameter it must still give the line's
    // point there and the line's derivative, not a point off the pedge.
    topotest::TwinPair tp;
    for (int mode : {2, 3}) {
        ks_tedge *te = mode == 2 ? tp.b : tp.a;
        Chain D(1);
        int status = -5, err = 0;
        ks_eval_te(0.25, 1, te, mode, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
        EXPECT_EQ(status, 0) << mode;
        expect_vec(D[0], {1, 0.25, 0}, 1e-12, "point");
        expect_vec(D[1], {0, 1, 0}, 1e-12, "tangent");
    }
}

TEST(TedgeEvaluation, OutputsOfPedgeParametersAndUvOnBothFaces)
{
    topotest::TwinPair tp;
    for (int mode : {1, -2, -3, 4, 5, 6}) {
        Chain D(0);
        double uv[2] = {-9, -9}, uvt[2] = {-9, -9}, s = -9, st = -9;
        int status = -5, err = -5;
        ks_eval_te(0.6, 0, tp.a, mode, D.head(), uv, uvt, &s, &st, &status, &err);
        SCOPED_TRACE(mode);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, 0);
        EXPECT_NEAR(s, 0.6, 1e-9);
        EXPECT_NEAR(st, -0.6, 1e-9);
        EXPECT_NEAR(uv[0], 1.0, 1e-9);
        EXPECT_NEAR(uv[1], 0.6, 1e-9);
        EXPECT_NEAR(uvt[0], 1.0, 1e-9);
        EXPECT_NEAR(uvt[1], 0.6, 1e-9);
    }
}

TEST(TedgeEvaluation, ModeOutsideRangeGivesStatusThreeAndWritesNothing)
{
    topotest::TwinPair tp;
    for (int mode : {7, -7, 100}) {
        Chain D(1);
        double uv[2] = {-9, -9}, s = -9;
        int status = -5, err = -5;
        ks_eval_te(0.5, 1, tp.a, mode, D.head(), uv, nullptr, &s, nullptr, &status, &err);
        EXPECT_EQ(status, 3);
        EXPECT_EQ(err, -5);
        EXPECT_EQ(D[0][0], -77.0);
        EXPECT_EQ(D[1][2], -77.0);
        EXPECT_EQ(uv[0], -9);
        EXPECT_EQ(s, -9);
    }
}

TEST(TedgeEvaluation, ModeZeroWithExactEdgeCurveEvaluatesTheCurve)
{
    // e_tol 0: the default mode is 1; the pedge (deliberately off the 3-D
    // line by 0.1 in v) is not used.
    ks_tedge *te = tedge(line({1, 0.1}, {1, 1.1}), line({1, 0, 0}, {1, 1, 0}));
    ks_face *f = hand_face(topotest::plane(0, 2, 0, 2), 0, te);
    Chain D(1);
    int status = -5, err = 0;
    ks_eval_te(0.5, 1, te, 0, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(status, 0);
    expect_vec(D[0], {1, 0.5, 0}, 1e-12, "edge point");
    // Mode 2 reads the pedge instead.
    ks_eval_te(0.5, 1, te, 2, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    expect_vec(D[0], {1, 0.6, 0}, 1e-12, "pedge point");
    topotest::free_hand_face(f);
}

TEST(TedgeEvaluation, NullListWithUvRequestedGivesOnlyTheUvPoint)
{
    topotest::TwinPair tp;
    double uv[2] = {-9, -9};
    int status = -5, err = -5;
    ks_eval_te(0.7, 3, tp.a, 0, nullptr, uv, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(status, 0);
    EXPECT_NEAR(uv[0], 1.0, 1e-9);
    EXPECT_NEAR(uv[1], 0.7, 1e-9);
}

TEST(TedgeEvaluation, TwinOutputsOfAnEdgeWithoutTwinAreLeftUnchanged)
{
    ks_tedge *te = tedge(line({0.5, 0}, {0.5, 1}), line({0.5, 0, 0}, {0.5, 1, 0}), 0, -1, 0.01, 0.01);
    ks_face *f = hand_face(topotest::plane(0, 1, 0, 1), 0, te);
    for (int mode : {0, 1, 4}) {
        Chain D(1);
        double uv[2] = {-9, -9}, uvt[2] = {-9, -9}, s = -9, st = -9;
        int status = -5, err = -5;
        ks_eval_te(0.4, 1, te, mode, D.head(), uv, uvt, &s, &st, &status, &err);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(uvt[0], -9);
        EXPECT_EQ(uvt[1], -9);
        EXPECT_EQ(st, -9);
        EXPECT_NEAR(s, 0.4, 1e-9);
        EXPECT_NEAR(uv[1], 0.4, 1e-9);
        expect_vec(D[0], {0.5, 0.4, 0}, 1e-9, "point");
    }
    topotest::free_hand_face(f);
}

// ------------------------------------------------------------ curved crease

TEST(TedgeEvaluation, ModePlusTwoReadsThePedgeAtTheEdgeParameterItself)
{
    Crease c;
    const double t = 0.4, u = (t + t * t) / 2, u1 = (1 + 2 * t) / 2, u2 = 1.0;
    Chain D(2);
    int status = -5, err = 0;
    ks_eval_te(t, 2, c.a, 2, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(status, 0);
    expect_vec(D[0], {u, 0, u * u}, 1e-12, "point");
    expect_vec(D[1], {u1, 0, 2 * u * u1}, 1e-12, "first derivative");
    expect_vec(D[2], {u2, 0, 2 * u1 * u1 + 2 * u * u2}, 1e-12, "second derivative");
}

TEST(TedgeEvaluation, NegativeModesMatchThroughTheNormalPlane)
{
    // The edge curve lies on both surfaces: every matched mode gives the
    // curve's own point and derivatives, and the pedge parameter of the
    // normal-plane match.
    Crease c;
    for (double t : {0.15, 0.5, 0.85}) {
        const double s = Crease::s_of_x(t);
        for (int mode : {-2, -3, 4, 5, 6, 0}) {
            Chain D(2);
            double uv[2], uvt[2], sp = -9, spt = -9;
            int status = -5, err = -5;
            ks_eval_te(t, 2, c.a, mode, D.head(), uv, uvt, &sp, &spt, &status, &err);
            SCOPED_TRACE(::testing::Message() << "t " << t << " mode " << mode);
            EXPECT_EQ(status, 0);
            EXPECT_EQ(err, 0);
            expect_vec(D[0], c.C(t), 1e-8, "point");
            expect_vec(D[1], c.C1(t), 1e-6, "first derivative");
            expect_vec(D[2], {0, 0, 2}, 1e-5, "second derivative");
            EXPECT_NEAR(sp, s, 1e-8);
            EXPECT_NEAR(spt, -t, 1e-8);
            EXPECT_NEAR(uv[0], t, 1e-8);
            EXPECT_NEAR(uv[1], 0, 1e-8);
            EXPECT_NEAR(uvt[0], t, 1e-8);
            EXPECT_NEAR(uvt[1], 0, 1e-8);
        }
    }
}

// Derivatives of a mode against central differences of its own points.
void check_against_differences(ks_tedge *te, int mode, double t, int n)
{
    const double h = 1e-4;
    Chain D(n), Dm(0), Dp(0), D0(0);
    int status = 0, err = 0;
    ks_eval_te(t, n, te, mode, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    ASSERT_EQ(status, 0);
    ASSERT_EQ(err, 0);
    ks_eval_te(t - h, 0, te, mode, Dm.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    ks_eval_te(t + h, 0, te, mode, Dp.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    ks_eval_te(t, 0, te, mode, D0.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(D[0][i], D0[0][i], 1e-12) << "mode " << mode;
        EXPECT_NEAR(D[1][i], (Dp[0][i] - Dm[0][i]) / (2 * h), 1e-6) << "mode " << mode << " d1 " << i;
        if (n >= 2) {
            EXPECT_NEAR(D[2][i], (Dp[0][i] - 2 * D0[0][i] + Dm[0][i]) / (h * h), 2e-3)
                << "mode " << mode << " d2 " << i;
        }
    }
}

TEST(TedgeEvaluation, DerivativesOfEveryModeAgreeWithDifferencesOffTheCrease)
{
    // The 3-D curve now runs 0.005 above the crease: projections and
    // matched pedge images differ from it, their derivatives must still be
    // those of their own points.
    Crease c(0.0, 0.005);
    for (int mode : {1, 2, -2, 3, -3, 4, 5, 6})
        for (double t : {0.3, 0.7})
            check_against_differences(c.a, mode, t, 2);
}

TEST(TedgeEvaluation, ProjectionsLieOnTheirSurfacesAndMatchedPointsInTheNormalPlane)
{
    Crease c(0.0, 0.005);
    const double t = 0.45;
    const std::vector<double> P = c.C(t), T = c.C1(t);
    // Mode 4: the foot on A (z = x^2): (P - F) is normal to A at F.
    {
        Chain D(0);
        double uv[2];
        int status = 0, err = 0;
        ks_eval_te(t, 0, c.a, 4, D.head(), uv, nullptr, nullptr, nullptr, &status, &err);
        const double x = D[0][0], y = D[0][1], z = D[0][2];
        EXPECT_NEAR(z, x * x, 1e-12);
        const double d[3] = {P[0] - x, P[1] - y, P[2] - z};
        EXPECT_NEAR(d[0] * 1 + d[2] * 2 * x, 0.0, 1e-9); // . Su
        EXPECT_NEAR(d[1], 0.0, 1e-9);                    // . Sv
        EXPECT_NEAR(uv[0], x, 1e-12);
        EXPECT_NEAR(uv[1], y, 1e-12);
    }
    // Mode -2: the point on A's pedge image in the normal plane.
    {
        Chain D(0);
        double s = 0;
        int status = 0, err = 0;
        ks_eval_te(t, 0, c.a, -2, D.head(), nullptr, nullptr, &s, nullptr, &status, &err);
        const double x = c.crease_x(t);
        expect_vec(D[0], {x, 0, x * x}, 1e-9, "crease point");
        EXPECT_NEAR(s, Crease::s_of_x(x), 1e-9);
    }
    // Mode 6: both uv on the crease point of the normal plane.
    {
        double uv[2] = {-9, -9}, uvt[2] = {-9, -9};
        int status = 0, err = 0;
        ks_eval_te(t, 1, c.a, 6, nullptr, uv, uvt, nullptr, nullptr, &status, &err);
        const double x = c.crease_x(t);
        EXPECT_NEAR(uv[0], x, 1e-9);
        EXPECT_NEAR(uv[1], 0, 1e-9);
        EXPECT_NEAR(uvt[0], x, 1e-9);
        EXPECT_NEAR(uvt[1], 0, 1e-9);
    }
}

TEST(TedgeEvaluation, ModeSixOnACreaseGivesThePointsOfModeMinusFour)
{
    Crease c(0.01, 0.005);
    ASSERT_EQ(c.a->gcon, 0);
    Chain D6(2), D4(2);
    double uv[2] = {-9, -9}, uvt[2] = {-9, -9};
    int status = 0, err = 0;
    ks_eval_te(0.55, 2, c.a, 6, D6.head(), uv, uvt, nullptr, nullptr, &status, &err);
    EXPECT_EQ(c.a->gcon, 0) << "continuity code restored";
    ks_eval_te(0.55, 2, c.a, -4, D4.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    for (int k = 0; k <= 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(D6[k][i], D4[k][i]);
    // Mode 0 on this edge (tolerances set, crease) is mode -6.
    Chain D0(2);
    ks_eval_te(0.55, 2, c.a, 0, D0.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    for (int k = 0; k <= 2; ++k)
        for (int i = 0; i < 3; ++i)
            EXPECT_DOUBLE_EQ(D0[k][i], D4[k][i]);
}

TEST(TedgeEvaluation, MatchedModeWithTangentAcrossThePedgeImageReportsStatusOne)
{
    // The 3-D edge runs up the z axis at x = 0.5 while the pedge runs along
    // v = 0 of the plane: the image crosses the normal plane z = const
    // nowhere transversally (its tangent lies in the plane).
    ks_tedge *te = tedge(line({0, 0}, {1, 0}), line({0.5, 0, 0}, {0.5, 0, 1}), 0, -1, 0.5, 0.5);
    ks_face *f = hand_face(topotest::plane(0, 1, 0, 1), 0, te);
    Chain D(1);
    int status = -5, err = -5;
    ks_eval_te(0.5, 1, te, -2, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(D[0][2], 0.0, 1e-12) << "the surface point";
    topotest::free_hand_face(f);
}

// -------------------------------------------------------------- failures

TEST(TedgeEvaluation, FailuresSetTheErrorFlag)
{
    Chain D(1);
    int status = -5, err = 0;
    ks_eval_te(0.5, 1, nullptr, 1, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(err, -1) << "null edge";
    {
        topotest::TwinPair tp;
        for (double bad : {std::nan(""), HUGE_VAL}) {
            err = 0;
            D.buf[0] = -77.0;
            ks_eval_te(bad, 1, tp.a, 1, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
            EXPECT_EQ(err, -1) << "parameter " << bad;
            EXPECT_EQ(D.buf[0], -77.0);
        }
    }

    // No 3-D curve at all: mode 1 cannot evaluate, matched modes have no
    // tangent.
    ks_tedge *te = tedge(line({0, 0}, {1, 0}), nullptr, 0, -1, 0.1, 0.1);
    ks_face *f = hand_face(topotest::plane(0, 1, 0, 1), 0, te);
    for (int mode : {1, -2, 4, 6}) {
        err = 0;
        ks_eval_te(0.5, 1, te, mode, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
        EXPECT_EQ(err, -1) << mode;
    }
    // The pedge alone still serves mode +2.
    err = 0;
    ks_eval_te(0.5, 1, te, 2, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(err, 0);
    expect_vec(D[0], {0.5, 0, 0}, 1e-12, "pedge point");
    // No twin: mode 3 and 5 have nothing to evaluate.
    for (int mode : {3, -3, 5}) {
        err = 0;
        ks_eval_te(0.5, 1, te, mode, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
        EXPECT_EQ(err, -1) << mode;
    }
    topotest::free_hand_face(f);
}

TEST(TedgeEvaluation, VanishingEdgeTangentSetsErrorAndReturns)
{
    // A 3-D edge of one point.
    ks_tedge *te = tedge(line({0, 0}, {1, 0}), line({0.5, 0, 0}, {0.5, 0, 0}), 0, -1, 0.1, 0.1);
    ks_face *f = hand_face(topotest::plane(0, 1, 0, 1), 0, te);
    for (int mode : {-2, 4}) {
        Chain D(1);
        double s = -9;
        int status = -5, err = 0;
        ks_eval_te(0.5, 1, te, mode, D.head(), nullptr, nullptr, &s, nullptr, &status, &err);
        EXPECT_EQ(err, -1) << mode;
        EXPECT_EQ(s, -9) << mode;
    }
    // Mode 1 needs no tangent: the point comes back, the flag untouched.
    Chain D(1);
    int status = -5, err = 7;
    ks_eval_te(0.5, 1, te, 1, D.head(), nullptr, nullptr, nullptr, nullptr, &status, &err);
    EXPECT_EQ(err, 7);
    expect_vec(D[0], {0.5, 0, 0}, 1e-12, "point");
    topotest::free_hand_face(f);
}

// Every mode with all outputs; the values into out.
std::vector<double> every_mode(ks_tedge *te, std::vector<int> &flags)
{
    std::vector<double> out;
    for (int mode : {1, 2, -2, 3, -3, 4, 5, 6, 0}) {
        Chain D(2);
        double uv[2], uvt[2], s, st;
        int status = -5, err = -5;
        ks_eval_te(0.35, 2, te, mode, D.head(), uv, uvt, &s, &st, &status, &err);
        flags.push_back(status);
        flags.push_back(err);
        out.insert(out.end(), D.buf.begin(), D.buf.end());
        out.insert(out.end(), {uv[0], uv[1], uvt[0], uvt[1], s, st});
    }
    return out;
}

TEST(TedgeEvaluation, AllocatesNothingOfItsOwn)
{
    // Services may keep per-thread caches, built on first use; once they
    // are warm, every mode runs with every allocation refused and gives the
    // same answers.
    Crease c(0.0, 0.005);
    std::vector<int> flags0;
    const std::vector<double> ref = every_mode(c.a, flags0);
    KsCountingMemory mem;
    mem.refuse_allocations(true);
    std::vector<int> flags;
    const std::vector<double> got = every_mode(c.a, flags);
    mem.refuse_allocations(false);
    EXPECT_EQ(mem.refusals(), 0);
    EXPECT_EQ(flags, flags0);
    ASSERT_EQ(got.size(), ref.size());
    for (size_t i = 0; i < ref.size(); ++i)
        EXPECT_EQ(got[i], ref[i]) << "value " << i;
}

TEST(TedgeEvaluation, PlaneCrossingOfTwoSurfaces)
{
    Crease c;
    double uv1[2] = {0.3, 0.2}, uv2[2] = {0.5, 0.3};
    const double P[3] = {0.4, 0, 0.16}, N[3] = {1, 0, 0};
    const int r = ks_x_sspl_itr(c.fa->srf, c.fb->srf, uv1, uv2, P, N, 1e-9);
    EXPECT_GT(r, 0);
    EXPECT_NEAR(uv1[0], 0.4, 1e-8);
    EXPECT_NEAR(uv1[1], 0.0, 1e-8);
    EXPECT_NEAR(uv2[0], 0.4, 1e-8);
    EXPECT_NEAR(uv2[1], 0.0, 1e-8);
    EXPECT_EQ(ks_x_sspl_itr(nullptr, c.fb->srf, uv1, uv2, P, N, 1e-9), 0);
}

TEST(TedgeQueries, PedgeOfTrimmingEdge)
{
    topotest::TwinPair tp;
    EXPECT_EQ(ks_pedge_of_te(tp.a), tp.a->pedge);
    EXPECT_NE(ks_pedge_of_te(tp.b), nullptr);
    EXPECT_EQ(ks_pedge_of_te(nullptr), nullptr);
}

} // namespace
