// Implicit conic equations: coefficients vanish on points of the conic
// given parametrically, the classification gives back the geometry, and the
// arcs built from an equation lie on it, on the side a parabola opens to and
// on the branch of a hyperbola that holds the end points.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "curve/conics/conic_arcs.h"
#include "curve/conics/conic_equations.h"
#include "curve/conics/conic_span.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "owned_objects.h"

namespace {

using V = std::vector<double>;
const double kPi = 3.14159265358979323846;
const double kNaN = std::nan("");

// Coefficients of the implicit equation F(x, y) = 0, in the order x^2, xy, y^2, x, y, constant.
// The library takes and returns them in this order, so every brace list in the tests depends on
// it.
struct Coef {
    double k[6];
};

// Scale-free residual of the equation at (x, y): the value over the sum of
// the magnitudes of its terms.
double residual(const Coef &q, double x, double y)
{
    // Keeping the six terms apart lets the sum show cancellation. For x^2 + y^2 - 1 the point (1,
    // 0) gives |1 - 1| / 2 = 0, while (2, 0) gives |4 - 1| / 5 = 0.6.
    const double t[6] = {q.k[0] * x * x, q.k[1] * x * y, q.k[2] * y * y,
                         q.k[3] * x,     q.k[4] * y,     q.k[5]};
    double s = 0.0, m = 0.0;
    for (double v : t) {
        s += v;
        m += std::fabs(v);
    }
    // When every term is zero the equation holds trivially, and returning 0 avoids 0 / 0.
    return m > 0.0 ? std::fabs(s) / m : 0.0;
}

// Distance of (x, y) from the conic to first order: |F| / |grad F|.
double geo_distance(const Coef &q, double x, double y)
{
    // F and its gradient both scale with the coefficients, so the quotient does not depend on how
    // the equation is scaled. It is only a first-order estimate: for the unit circle at (2, 0) it
    // gives 3 / 4, where the true distance is 1. The gradient vanishes at the centre of an ellipse
    // or hyperbola, so pass points away from it.
    const double F = q.k[0] * x * x + q.k[1] * x * y + q.k[2] * y * y + q.k[3] * x + q.k[4] * y + q.k[5];
    const double gx = 2 * q.k[0] * x + q.k[1] * y + q.k[3];
    const double gy = q.k[1] * x + 2 * q.k[2] * y + q.k[4];
    return std::fabs(F) / std::hypot(gx, gy);
}

// The parameter range runs from the knot value of the first node to that of the last.
double t0(const ks_spline *bs) { return *bs->node0->t; }
double t1(const ks_spline *bs) { return *bs->noden->t; }

// A negative return from the evaluator is a failure. EXPECT only records it, so the caller then
// goes on with whatever P holds, which starts out as zeros.
V at(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, bs, P.data()), 0);
    return P;
}

// The loop runs over the length of a, so b must have at least as many entries. For 3-D points the
// expected value has to be written with its third coordinate.
double dist(const V &a, const V &b)
{
    double s = 0.0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// Every sampled point of bs satisfies the equation; largest residual and
// largest first-order distance come back.
void max_off(const Coef &q, ks_spline *bs, double *res, double *geo)
{
    *res = *geo = 0.0;
    // The 101 samples include both ends of the arc, so a fault confined to an end point is seen as
    // well.
    for (int i = 0; i <= 100; ++i) {
        const V P = at(bs, t0(bs) + (t1(bs) - t0(bs)) * i / 100.0);
        *res = std::fmax(*res, residual(q, P[0], P[1]));
        *geo = std::fmax(*geo, geo_distance(q, P[0], P[1]));
        // The equation says nothing about z. The test conics lie in the plane z = 0, and the arcs
        // must stay there exactly.
        if (bs->dim == 3) {
            EXPECT_EQ(P[2], 0.0);
        }
    }
}

// The axes are taken by value because ks_coef_ell_hyp normalises them in place, and the caller's
// vectors must keep their lengths. With hyp = 0 the result is an ellipse, with 1 a hyperbola whose
// transverse axis is U1. The size of Z sets the dimension, so the axes need as many entries.
Coef ell_hyp(const V &Z, V U1, double r1, V U2, double r2, int hyp)
{
    Coef q;
    EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), r1, U2.data(), r2, hyp, static_cast<int>(Z.size()),
                              &q.k[0], &q.k[1], &q.k[2], &q.k[3], &q.k[4], &q.k[5]),
              0);
    return q;
}

// U is the direction the parabola opens to and p its focal distance. U is a copy because the call
// rescales it to unit length.
Coef parab(V U, const V &Vx, double p)
{
    Coef q;
    EXPECT_EQ(ks_coef_parab(U.data(), Vx.data(), p, static_cast<int>(Vx.size()), &q.k[0], &q.k[1], &q.k[2],
                            &q.k[3], &q.k[4], &q.k[5]),
              0);
    return q;
}

// The caller owns the returned spline and has to release it, through SplinePtr or ks_db_bs. The
// dimension comes from P0, so P1 must have the same size.
ks_spline *arc(const Coef &q, const V &P0, const V &P1, int *status)
{
    return ks_bs_conic_coef(q.k[0], q.k[1], q.k[2], q.k[3], q.k[4], q.k[5], P0.data(), P1.data(),
                            static_cast<int>(P0.size()), status);
}

// Multiplying by a nonzero s, negative ones included, leaves the curve unchanged. The tests use
// this to show that results do not hang on the sign or size of the coefficients.
Coef scaled(const Coef &q, double s)
{
    Coef r;
    for (int i = 0; i < 6; ++i)
        r.k[i] = s * q.k[i];
    return r;
}

// A random conic frame: centre or vertex, unit axis U at angle phi, the
// perpendicular W (either turn), dim 2 or 3.
struct Frame {
    // In 3-D the third component of all three vectors is 0, which keeps the conic in the plane
    // that the equation describes.
    V Z, U, W;
};

Frame random_frame(std::mt19937 &rng, int dim)
{
    std::uniform_real_distribution<double> pos(-5.0, 5.0), ang(0.0, 2 * kPi);
    const double phi = ang(rng);
    // One random bit chooses whether W is U turned by +90 or by -90 degrees, so left-handed frames
    // are tried too. The draws come from the shared generator in a fixed order; an added or moved
    // draw changes every later trial of the test.
    const double turn = (rng() & 1) ? 1.0 : -1.0;
    Frame f;
    f.Z = {pos(rng), pos(rng)};
    f.U = {std::cos(phi), std::sin(phi)};
    f.W = {-turn * std::sin(phi), turn * std::cos(phi)};
    if (dim == 3) {
        f.Z.push_back(0.0);
        f.U.push_back(0.0);
        f.W.push_back(0.0);
    }
    return f;
}

// The point with coordinates (s, t) in the frame (Z, U, W). With unit axes s and t are true
// lengths, which the parametric forms in the tests rely on.
V comb(const V &Z, double s, const V &U, double t, const V &W)
{
    V P(Z.size());
    for (size_t i = 0; i < Z.size(); ++i)
        P[i] = Z[i] + s * U[i] + t * W[i];
    return P;
}

V scaled_vec(const V &U, double s)
{
    V r(U);
    for (double &x : r)
        x *= s;
    return r;
}

// The array reference fixes the length at six, and the streamed index tells which coefficient is
// off.
void expect_coef(const Coef &q, const double (&want)[6], double tol)
{
    for (int i = 0; i < 6; ++i)
        EXPECT_NEAR(q.k[i], want[i], tol) << i;
}

// ------------------------------------------------------------ coefficients

TEST(ConicEquations, CoefficientsOfAxisAlignedConics)
{
    // The expected values pin scale and sign, not just the curve. With radii 2 and 1, x^2/4 + y^2
    // = 1 times 4 gives x^2 + 4y^2 - 4 = 0; the hyperbola x^2/4 - y^2 = 1 times -4 gives -x^2 +
    // 4y^2 + 4 = 0.
    const double ell[6] = {1, 0, 4, 0, 0, -4}, hyp[6] = {-1, 0, 4, 0, 0, 4};
    expect_coef(ell_hyp({0, 0}, {1, 0}, 2, {0, 1}, 1, 0), ell, 1e-15);
    expect_coef(ell_hyp({0, 0}, {1, 0}, 2, {0, 1}, 1, 1), hyp, 1e-15);
    // Axes given the other way round and not of unit length: the same curve.
    expect_coef(ell_hyp({0, 0, 0}, {0, -3, 0}, 1, {5, 0, 0}, 2, 0), ell, 1e-15);
    // A focal distance of 0.25 makes 4p = 1, so the parabola opening to +y is y = x^2, written x^2
    // - y = 0. Turning the axis round flips only the sign of the y term.
    const double y_x2[6] = {1, 0, 0, 0, -1, 0}, ny_x2[6] = {1, 0, 0, 0, 1, 0};
    expect_coef(parab({0, 1}, {0, 0}, 0.25), y_x2, 1e-15);
    expect_coef(parab({0, -1}, {0, 0}, 0.25), ny_x2, 1e-15);
    expect_coef(parab({0, 7, 0}, {0, 0, 0}, 0.25), y_x2, 1e-15);
}

TEST(ConicEquations, CoefficientsVanishOnRandomConics)
{
    std::mt19937 rng(27138);
    std::uniform_real_distribution<double> rad(0.2, 4.0), len(0.3, 3.0), par(-3.0, 3.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int dim = 2 + trial % 2;
        const Frame fr = random_frame(rng, dim);
        const double r1 = rad(rng), r2 = rad(rng);
        // The axes are handed over at random lengths; the equation must not
        // depend on them.
        const Coef e = ell_hyp(fr.Z, scaled_vec(fr.U, len(rng)), r1, scaled_vec(fr.W, len(rng)), r2, 0);
        const Coef h = ell_hyp(fr.Z, scaled_vec(fr.U, len(rng)), r1, scaled_vec(fr.W, len(rng)), r2, 1);
        const double p = rad(rng) / 4.0;
        const Coef pb = parab(scaled_vec(fr.U, len(rng)), fr.Z, p);
        for (int i = 0; i < 20; ++i) {
            const double t = par(rng);
            const V E = comb(fr.Z, r1 * std::cos(t), fr.U, r2 * std::sin(t), fr.W);
            EXPECT_LT(residual(e, E[0], E[1]), 1e-13);
            // cosh is always positive, so the factor side is needed to reach the second branch;
            // both satisfy the same equation.
            for (double side : {1.0, -1.0}) {
                const V H = comb(fr.Z, side * r1 * std::cosh(t), fr.U, r2 * std::sinh(t), fr.W);
                EXPECT_LT(residual(h, H[0], H[1]), 1e-13);
            }
            // Opening along U: vertex + x W + x^2 / (4p) U.
            const V B = comb(fr.Z, t * t / (4 * p), fr.U, t, fr.W);
            EXPECT_LT(residual(pb, B[0], B[1]), 1e-13);
            // The mirror image is not on it.
            const V M = comb(fr.Z, -t * t / (4 * p), fr.U, t, fr.W);
            // Near the vertex the parabola and its mirror image meet, so small t proves nothing.
            // At t = 0.1 and the largest p = 1 the local equation x^2 - 4py has value 0.02 and
            // gradient about 4, a distance near 0.005 and still above the bound.
            if (std::fabs(t) > 0.1) {
                EXPECT_GT(geo_distance(pb, M[0], M[1]), 1e-3);
            }
        }
        // Half way from the centre to the vertex: inside the ellipse, between
        // the hyperbola branches.
        const V I = comb(fr.Z, 0.5 * r1, fr.U, 0.0, fr.W);
        // In units of the radii F is 0.25 - 1 = -0.75 here and the gradient is 1 / r1, for both
        // curves. The distance is therefore 0.75 r1, at least 0.15 for the smallest radius 0.2.
        EXPECT_GT(geo_distance(e, I[0], I[1]), 1e-2);
        EXPECT_GT(geo_distance(h, I[0], I[1]), 1e-2);
    }
}

TEST(ConicEquations, EllipseHyperbolaCoefficientsRefuseDegenerateInput)
{
    struct Case {
        V U1;
        double r1;
        V U2;
        double r2;
        const char *what;
    };
    // Each row spoils one argument. The row with r1 = 1e-7 shows that a radius must exceed a
    // tolerance and not merely be positive.
    const Case zeros[] = {
        {{0, 0}, 1, {0, 1}, 1, "zero U1"},      {{1, 0}, 1, {0, 0}, 1, "zero U2"},
        {{1, 0}, 1e-7, {0, 1}, 1, "small r1"},  {{1, 0}, 1, {0, 1}, 0, "zero r2"},
        {{1, 0}, -1, {0, 1}, 1, "negative r1"}, {{kNaN, 0}, 1, {0, 1}, 1, "NaN U1"},
        {{1, 0}, kNaN, {0, 1}, 1, "NaN r1"},    {{1, 0}, 1, {0, 1}, INFINITY, "Inf r2"},
    };
    for (const Case &c : zeros) {
        for (int hyp = 0; hyp < 2; ++hyp) {
            // Fresh copies for each call, since the cases are const and the function may write to
            // the axes.
            V U1 = c.U1, U2 = c.U2, Z = {0, 0};
            Coef q;
            // The filler 9.0 tells a coefficient that was set to zero from one that was never
            // written.
            for (double &k : q.k)
                k = 9.0;
            EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), c.r1, U2.data(), c.r2, hyp, 2, &q.k[0], &q.k[1],
                                      &q.k[2], &q.k[3], &q.k[4], &q.k[5]),
                      1)
                << c.what;
            for (double k : q.k)
                EXPECT_EQ(k, 0.0) << c.what;
        }
    }
    // A NaN centre or a bad dimension is refused the same way.
    {
        V Z = {kNaN, 0}, U1 = {1, 0}, U2 = {0, 1};
        Coef q;
        EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), 1, U2.data(), 1, 0, 2, &q.k[0], &q.k[1], &q.k[2],
                                  &q.k[3], &q.k[4], &q.k[5]),
                  1);
        EXPECT_EQ(q.k[5], 0.0);
        Z = {0, 0, 0, 0};
        EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), 1, U2.data(), 1, 0, 4, &q.k[0], &q.k[1], &q.k[2],
                                  &q.k[3], &q.k[4], &q.k[5]),
                  1);
    }
    // Axes 2 degrees from perpendicular: refused, coefficients untouched,
    // the axes normalised.
    V Z = {1, 1}, U1 = {3, 0}, U2 = {-std::sin(2 * kPi / 180) * 2, std::cos(2 * kPi / 180) * 2};
    Coef q;
    for (double &k : q.k)
        k = 9.0;
    EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), 1, U2.data(), 2, 0, 2, &q.k[0], &q.k[1], &q.k[2], &q.k[3],
                              &q.k[4], &q.k[5]),
              1);
    // The return value is 1 here as well, but the outputs differ from the cases above: bad axes or
    // radii clear the coefficients to zero, while axes that are not perpendicular leave them as
    // they were.
    for (double k : q.k)
        EXPECT_EQ(k, 9.0);
    EXPECT_NEAR(std::hypot(U1[0], U1[1]), 1.0, 1e-15);
    EXPECT_NEAR(std::hypot(U2[0], U2[1]), 1.0, 1e-15);
    // A quarter degree off is within the orthogonality tolerance.
    U1 = {1, 0};
    U2 = {-std::sin(0.25 * kPi / 180), std::cos(0.25 * kPi / 180)};
    EXPECT_EQ(ks_coef_ell_hyp(Z.data(), U1.data(), 1, U2.data(), 2, 0, 2, &q.k[0], &q.k[1], &q.k[2], &q.k[3],
                              &q.k[4], &q.k[5]),
              0);
}

TEST(ConicEquations, ParabolaCoefficientsDegenerateCases)
{
    Coef q;
    // Focal distance zero: the line through V along U.
    V U = {0, 2}, Vx = {3, 1};
    // The return value 2 marks a parabola that has collapsed to a line. The coefficients are still
    // valid and describe that line, unlike with the return value 1.
    EXPECT_EQ(ks_coef_parab(U.data(), Vx.data(), 0.0, 2, &q.k[0], &q.k[1], &q.k[2], &q.k[3], &q.k[4], &q.k[5]),
              2);
    const double line[6] = {0, 0, 0, 1, 0, -3}; // x - 3 = 0
    expect_coef(q, line, 1e-15);
    // The axis had length 2, so this shows that it is normalised in place in the collapsed case
    // too.
    EXPECT_EQ(U[1], 1.0);
    struct Case {
        V U, Vx;
        double p;
        const char *what;
    };
    const Case bad[] = {{{0, 0}, {0, 0}, 1, "zero axis"},
                        {{kNaN, 1}, {0, 0}, 1, "NaN axis"},
                        {{0, 1}, {0, kNaN}, 1, "NaN vertex"},
                        {{0, 1}, {0, 0}, kNaN, "NaN p"},
                        {{0, 1}, {0, 0}, INFINITY, "Inf p"}};
    for (const Case &c : bad) {
        V u = c.U;
        for (double &k : q.k)
            k = 9.0;
        EXPECT_EQ(ks_coef_parab(u.data(), c.Vx.data(), c.p, 2, &q.k[0], &q.k[1], &q.k[2], &q.k[3], &q.k[4],
                                &q.k[5]),
                  1)
            << c.what;
        for (double k : q.k)
            EXPECT_EQ(k, 0.0) << c.what;
    }
}

// ---------------------------------------------------------- classification

struct Kind {
    // The code in kind: 0 nothing, 1 line, 2 parabola, 3 circle, 4 ellipse, 5 hyperbola. Z is the
    // centre, the vertex or a point of the line; Q1 and Q2 are directions; s1 and s2 are the
    // radii, with s1 the focal distance for a parabola.
    int kind;
    V Z, Q1, Q2;
    double s1, s2;
};

Kind classify(const Coef &q, int dim = 2)
{
    Kind k;
    // The filler 99.0 lets the tests see which outputs the classification left alone, as it does
    // with s1 for a line and Z for kind 0.
    k.Z.assign(static_cast<size_t>(dim), 99.0);
    k.Q1 = k.Q2 = k.Z;
    k.s1 = k.s2 = 99.0;
    k.kind = ks_coef_type(q.k[0], q.k[1], q.k[2], q.k[3], q.k[4], q.k[5], dim, k.Z.data(), &k.Q1[0], &k.s1,
                          &k.Q2[0], &k.s2);
    return k;
}

TEST(ConicEquations, ClassifiesSimpleEquations)
{
    Kind k = classify({{1, 0, 1, 0, 0, -1}});
    EXPECT_EQ(k.kind, 3);
    EXPECT_NEAR(dist(k.Z, {0, 0}), 0.0, 1e-15);
    EXPECT_NEAR(k.s1, 1.0, 1e-15);
    k = classify({{1, 0, 0, 0, -1, 0}});
    EXPECT_EQ(k.kind, 2);
    EXPECT_NEAR(dist(k.Z, {0, 0}), 0.0, 1e-15);
    EXPECT_NEAR(k.s1, 0.25, 1e-15);
    // Divided by 2 this is (x - 1)^2 = y, so the vertex is (1, 0) and 4p = 1. The factor 2 checks
    // that the focal distance is freed of the scale of the equation.
    k = classify({{2, 0, 0, -4, -2, 2}});
    EXPECT_EQ(k.kind, 2);
    EXPECT_NEAR(dist(k.Z, {1, 0}), 0.0, 1e-15);
    EXPECT_NEAR(k.s1, 0.25, 1e-15);
    // Parabola opening along x: y^2 = 2 (x - 1).
    k = classify({{0, 0, 1, -2, 0, 2}});
    EXPECT_EQ(k.kind, 2);
    EXPECT_NEAR(dist(k.Z, {1, 0}), 0.0, 1e-15);
    // From y^2 = 4p (x - 1) with 4p = 2.
    EXPECT_NEAR(k.s1, 0.5, 1e-15);
    // Only the line of the axis is checked, not its sense, because Q1 need not point to the side
    // the parabola opens to.
    EXPECT_NEAR(std::fabs(k.Q1[0]), 1.0, 1e-15);
    k = classify({{0, 0, 0, 1, 0, -3}});
    EXPECT_EQ(k.kind, 1);
    EXPECT_NEAR(dist(k.Z, {3, 0}), 0.0, 1e-15);
    EXPECT_NEAR(std::fabs(k.Q1[1]), 1.0, 1e-15);
    EXPECT_EQ(k.s1, 99.0); // not written for a line
    // y = 2x + 1 in 3-D: a point of it and its direction.
    k = classify({{0, 0, 0, 2, -1, 1}}, 3);
    EXPECT_EQ(k.kind, 1);
    EXPECT_NEAR(2 * k.Z[0] - k.Z[1] + 1, 0.0, 1e-15);
    // The ratio of the components is the slope 2 whichever way the direction points.
    EXPECT_NEAR(k.Q1[1] / k.Q1[0], 2.0, 1e-14);
    EXPECT_EQ(k.Z[2], 0.0);
    EXPECT_EQ(k.Q1[2], 0.0);
}

TEST(ConicEquations, ClassifiesNothingForDegenerateEquations)
{
    const Coef none[] = {
        {{1, 0, 1, 0, 0, 1}},    // no real point
        {{1, 0, 1, 0, 0, 0}},    // a single point
        {{1, 0, -1, 0, 0, 0}},   // a pair of crossing lines
        {{1, 0, 0, 0, 0, -1}},   // a pair of parallel lines
        {{0, 0, 1, 0, 0, -1}},   // the same along x
        {{0, 0, 0, 0, 0, 1}},    // constant
        {{0, 0, 0, 0, 0, 0}},    // nothing
        {{kNaN, 0, 1, 0, 0, -1}}, {{1, 0, 1, 0, 0, INFINITY}},
    };
    for (const Coef &q : none) {
        const Kind k = classify(q);
        EXPECT_EQ(k.kind, 0) << q.k[0] << " " << q.k[2] << " " << q.k[5];
        EXPECT_EQ(k.Z[0], 99.0);
    }
    Kind k;
    // The vectors get four entries so that they match the dimension 4 that is to be refused.
    k.Z.assign(4, 0.0);
    k.Q1 = k.Q2 = k.Z;
    EXPECT_EQ(ks_coef_type(1, 0, 1, 0, 0, -1, 4, k.Z.data(), k.Q1.data(), &k.s1, k.Q2.data(), &k.s2), 0);
}

// Absolute cosine between two unit vectors in the xy plane: 1 when they are parallel, whatever
// their sense. The sign is dropped because an axis and its opposite describe the same conic.
double along(const V &A, const V &B) { return std::fabs(A[0] * B[0] + A[1] * B[1]); }

TEST(ConicEquations, ClassificationGivesBackRandomGeometry)
{
    std::mt19937 rng(4138);
    std::uniform_real_distribution<double> rad(0.2, 4.0), sc(-5.0, 5.0);
    for (int trial = 0; trial < 200; ++trial) {
        const int dim = 2 + trial % 2;
        const Frame fr = random_frame(rng, dim);
        double r1 = rad(rng), r2 = rad(rng);
        // Nearly equal radii make the ellipse almost a circle, where the kind and the axis
        // directions are poorly determined. Radii 1.00 and 1.02, for example, become 1.00 and
        // 1.30.
        if (std::fabs(r1 - r2) < 0.05)
            r2 = r1 + 0.3;
        double s = sc(rng);
        // A scale close to zero would all but wipe out the equation, so it is replaced by 1.
        if (std::fabs(s) < 0.1)
            s = 1.0;
        // Ellipse: the major axis first.
        Kind k = classify(scaled(ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 0), s), dim);
        ASSERT_EQ(k.kind, 4);
        EXPECT_LT(dist(k.Z, fr.Z), 1e-12);
        EXPECT_NEAR(k.s1, std::fmax(r1, r2), 1e-12);
        EXPECT_NEAR(k.s2, std::fmin(r1, r2), 1e-12);
        // Which input axis comes back first depends on the radii, so the expected axis is chosen
        // by the same comparison.
        EXPECT_NEAR(along(k.Q1, r1 > r2 ? fr.U : fr.W), 1.0, 1e-12);
        EXPECT_NEAR(along(k.Q2, r1 > r2 ? fr.W : fr.U), 1.0, 1e-12);
        // Hyperbola: the transverse axis first.
        k = classify(scaled(ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 1), s), dim);
        ASSERT_EQ(k.kind, 5);
        EXPECT_LT(dist(k.Z, fr.Z), 1e-12);
        // No sorting by size here: s1 belongs to the transverse axis even when r2 is the larger
        // radius.
        EXPECT_NEAR(k.s1, r1, 1e-12);
        EXPECT_NEAR(k.s2, r2, 1e-12);
        EXPECT_NEAR(along(k.Q1, fr.U), 1.0, 1e-12);
        // Circle.
        k = classify(scaled(ell_hyp(fr.Z, fr.U, r1, fr.W, r1, 0), s), dim);
        ASSERT_EQ(k.kind, 3);
        EXPECT_LT(dist(k.Z, fr.Z), 1e-12);
        EXPECT_NEAR(k.s1, r1, 1e-12);
        // Parabola: vertex, focal distance, axis.
        const double p = r1 / 4;
        k = classify(scaled(parab(fr.U, fr.Z, p), s), dim);
        ASSERT_EQ(k.kind, 2);
        EXPECT_LT(dist(k.Z, fr.Z), 1e-10);
        EXPECT_NEAR(k.s1, p, 1e-12);
        EXPECT_NEAR(along(k.Q1, fr.U), 1.0, 1e-12);
        EXPECT_NEAR(along(k.Q2, fr.W), 1.0, 1e-12);
        if (dim == 3) {
            EXPECT_EQ(k.Z[2], 0.0);
            EXPECT_EQ(k.Q1[2], 0.0);
            EXPECT_EQ(k.Q2[2], 0.0);
        }
    }
}

// --------------------------------------------------------- arcs from equations

TEST(ConicEquations, QuarterCircleFromEquation)
{
    // The filler -9 shows that the call really wrote status, since 0 is the value expected.
    int status = -9;
    SplinePtr bs(arc({{1, 0, 1, 0, 0, -1}}, {1, 0}, {0, 1}, &status));
    ASSERT_TRUE(bs);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ks_type_conic(bs.get()), 3);
    EXPECT_LT(dist(at(bs.get(), t0(bs.get())), {1, 0}), 1e-14);
    EXPECT_LT(dist(at(bs.get(), t1(bs.get())), {0, 1}), 1e-14);
    // The middle of the parameter range tells the quarter arc from the three-quarter arc with the
    // same end points; only the former has it in the first quadrant.
    const V M = at(bs.get(), (t0(bs.get()) + t1(bs.get())) / 2);
    EXPECT_GT(M[0], 0.5);
    EXPECT_GT(M[1], 0.5);
    // Counter-clockwise from (0, 1) to (1, 0): three quarters.
    bs.reset(arc({{1, 0, 1, 0, 0, -1}}, {0, 1}, {1, 0}, &status));
    ASSERT_TRUE(bs);
    EXPECT_EQ(status, 0);
    // From 90 degrees through 270 degrees to 360, the middle lies at 90 + 135 = 225 degrees.
    const V N = at(bs.get(), (t0(bs.get()) + t1(bs.get())) / 2);
    EXPECT_LT(dist(N, {-std::sqrt(0.5), -std::sqrt(0.5)}), 1e-12);
}

TEST(ConicEquations, LineFromEquationJoinsTheProjections)
{
    int status = -9;
    SplinePtr bs(arc({{0, 0, 0, 2, 0, -6}}, {0, 1, 5}, {5, 4, -1}, &status));
    ASSERT_TRUE(bs);
    EXPECT_EQ(status, 0);
    // The equation is x = 3. The given points are off it, and the segment ends at their feet: (0,
    // 1, 5) goes to (3, 1, 0), with z dropped because the conic lies in the plane z = 0.
    EXPECT_LT(dist(at(bs.get(), t0(bs.get())), {3, 1, 0}), 1e-14);
    EXPECT_LT(dist(at(bs.get(), t1(bs.get())), {3, 4, 0}), 1e-14);
}

// Random arcs of every kind: every sampled point satisfies the equation the
// arc was built from, scaled by either sign, and the arc runs from P0 to P1.
TEST(ConicEquations, RandomArcsSatisfyTheirEquations)
{
    std::mt19937 rng(1338);
    std::uniform_real_distribution<double> rad(0.3, 3.0), par(-2.0, 2.0), ang(0.0, 2 * kPi),
        sc(0.2, 5.0);
    double worst_res = 0.0, worst_geo = 0.0;
    // Indexed by the kind code, so the highest code 5 needs six slots.
    int built[6] = {0, 0, 0, 0, 0, 0};
    for (int trial = 0; trial < 400; ++trial) {
        const int dim = 2 + trial % 2;
        const Frame fr = random_frame(rng, dim);
        // The divisors make the choices independent: trial % 2 sets the dimension, trial / 2 the
        // kind, trial / 8 the sign of the scale and trial / 16 the opening side or the branch.
        // Trial 22 is thus a 2-D hyperbola with positive sign on the negative branch.
        const int kind = 2 + (trial / 2) % 4; // 2 parabola, 3 circle, 4 ellipse, 5 hyperbola
        double r1 = rad(rng), r2 = rad(rng);
        if (std::fabs(r1 - r2) < 0.05)
            r2 = r1 + 0.3;
        const double sign = (trial / 8) % 2 ? -1.0 : 1.0;
        V P0, P1;
        Coef q;
        if (kind == 2) {
            // Opening towards U or, on odd trials, towards -U.
            const V U = (trial / 16) % 2 ? scaled_vec(fr.U, -1.0) : fr.U;
            const double p = r1 / 4, x0 = par(rng), x1 = par(rng);
            // A skipped trial is not counted in built, and the check after the loop makes sure
            // that enough remain.
            if (std::fabs(x0 - x1) < 0.05)
                continue;
            q = parab(U, fr.Z, p);
            P0 = comb(fr.Z, x0 * x0 / (4 * p), U, x0, fr.W);
            P1 = comb(fr.Z, x1 * x1 / (4 * p), U, x1, fr.W);
        } else if (kind == 3 || kind == 4) {
            if (kind == 3)
                r2 = r1;
            const double a0 = ang(rng), a1 = ang(rng);
            // Close angles lie between a tiny arc and a nearly whole turn, depending on their
            // order, so such trials are left out.
            if (std::fabs(a0 - a1) < 0.05)
                continue;
            q = ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 0);
            P0 = comb(fr.Z, r1 * std::cos(a0), fr.U, r2 * std::sin(a0), fr.W);
            P1 = comb(fr.Z, r1 * std::cos(a1), fr.U, r2 * std::sin(a1), fr.W);
        } else {
            // Both branches in turn.
            const double side = (trial / 16) % 2 ? -1.0 : 1.0, u0 = par(rng), u1 = par(rng);
            if (std::fabs(u0 - u1) < 0.05)
                continue;
            q = ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 1);
            P0 = comb(fr.Z, side * r1 * std::cosh(u0), fr.U, r2 * std::sinh(u0), fr.W);
            P1 = comb(fr.Z, side * r1 * std::cosh(u1), fr.U, r2 * std::sinh(u1), fr.W);
        }
        q = scaled(q, sign * sc(rng));
        int status = -9;
        SplinePtr bs(arc(q, P0, P1, &status));
        ASSERT_TRUE(bs) << "kind " << kind << " trial " << trial;
        if (kind == 2 && status != 0) {
            // The parabola arc's middle weight comes out of a shoulder
            // construction and may miss 1 by rounding: then the spline reads
            // as a very flat ellipse or hyperbola and status says so.
            EXPECT_TRUE(status == 4 || status == 5) << trial;
            EXPECT_EQ(ks_type_conic(bs.get()), status) << trial;
            // Pw holds the dim weighted coordinates and then the weight, so this is the weight of
            // the middle control point. Exactly 1 is a parabola, below 1 an ellipse and above 1 a
            // hyperbola, which is why rounding alone can change the kind.
            EXPECT_NEAR(bs->node0->next->Pw[bs->dim], 1.0, 1e-9) << trial;
        } else {
            EXPECT_EQ(status, 0) << "kind " << kind << " trial " << trial;
            EXPECT_EQ(ks_type_conic(bs.get()), kind) << trial;
        }
        ++built[kind];
        double res, geo;
        max_off(q, bs.get(), &res, &geo);
        EXPECT_LT(res, 1e-12) << "kind " << kind << " trial " << trial;
        EXPECT_LT(geo, 1e-11) << "kind " << kind << " trial " << trial;
        worst_res = std::fmax(worst_res, res);
        worst_geo = std::fmax(worst_geo, geo);
        // Both ends are compared in order, so an arc that runs backwards fails although it lies on
        // the conic.
        EXPECT_LT(dist(at(bs.get(), t0(bs.get())), P0), 1e-10) << "kind " << kind << " trial " << trial;
        EXPECT_LT(dist(at(bs.get(), t1(bs.get())), P1), 1e-10) << "kind " << kind << " trial " << trial;
    }
    // Each kind gets 100 of the 400 trials. This fails if the skips ever leave so few that the
    // test proves little.
    for (int kind = 2; kind <= 5; ++kind)
        EXPECT_GT(built[kind], 50) << kind;
    RecordProperty("worst_residual", std::to_string(worst_res));
    RecordProperty("worst_distance", std::to_string(worst_geo));
}

// Arcs built from the geometry itself lie on the equations of that
// geometry.
TEST(ConicEquations, ArcsFromGeometrySatisfyTheEquations)
{
    std::mt19937 rng(2713);
    std::uniform_real_distribution<double> rad(0.3, 3.0), par(-2.0, 2.0), ang(0.0, 2 * kPi);
    for (int trial = 0; trial < 150; ++trial) {
        const int dim = 2 + trial % 2;
        const Frame fr = random_frame(rng, dim);
        const double r1 = rad(rng), r2 = rad(rng);
        double res, geo;
        int err = -1;
        const double a0 = ang(rng), a1 = ang(rng);
        const V E0 = comb(fr.Z, r1 * std::cos(a0), fr.U, r2 * std::sin(a0), fr.W);
        const V E1 = comb(fr.Z, r1 * std::cos(a1), fr.U, r2 * std::sin(a1), fr.W);
        SplinePtr e(ks_bs_ellp(fr.Z.data(), fr.U.data(), r1, fr.W.data(), r2, E0.data(), E1.data(), dim, &err));
        ASSERT_TRUE(e);
        max_off(ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 0), e.get(), &res, &geo);
        EXPECT_LT(res, 1e-12) << trial;
        const double x0 = par(rng), x1 = x0 + 0.5 + rad(rng);
        const double p = r1 / 4;
        const V B0 = comb(fr.Z, x0 * x0 / (4 * p), fr.U, x0, fr.W);
        const V B1 = comb(fr.Z, x1 * x1 / (4 * p), fr.U, x1, fr.W);
        // The builder takes the axis across the parabola first and the opening direction second,
        // whereas parab takes only the opening direction.
        SplinePtr b(ks_bs_parab(fr.Z.data(), fr.W.data(), fr.U.data(), p, B0.data(), B1.data(), dim));
        ASSERT_TRUE(b);
        max_off(parab(fr.U, fr.Z, p), b.get(), &res, &geo);
        EXPECT_LT(res, 1e-12) << trial;
        // The second parameter lies 0.6 to 1.5 beyond the first. With x0 at most 2 it stays below
        // 3.5, which keeps cosh and sinh moderate.
        const double h1 = x0 + 0.5 + rad(rng) / 3;
        const V H0 = comb(fr.Z, r1 * std::cosh(x0), fr.U, r2 * std::sinh(x0), fr.W);
        const V H1 = comb(fr.Z, r1 * std::cosh(h1), fr.U, r2 * std::sinh(h1), fr.W);
        // The conjugate axis W with r2 comes before the transverse axis U with r1, the reverse of
        // the order in ell_hyp. Swapping the pairs would build a different hyperbola.
        SplinePtr h(ks_bs_hyper(fr.Z.data(), fr.W.data(), r2, fr.U.data(), r1, H0.data(), H1.data(), dim));
        ASSERT_TRUE(h);
        max_off(ell_hyp(fr.Z, fr.U, r1, fr.W, r2, 1), h.get(), &res, &geo);
        EXPECT_LT(res, 1e-12) << trial;
    }
}

// A parabola that opens towards the negative axis of the classification
// and a hyperbola arc on the branch on the negative side: the arcs must lie
// on the conic itself, not on its mirror image.
TEST(ConicEquations, ArcsLieOnTheSideTheConicIsOn)
{
    // y = -x^2: the classification's axis is +y, the parabola opens to -y.
    int status = -9;
    const Coef down = {{1, 0, 0, 0, 1, 0}};
    SplinePtr bs(arc(down, {-1, -1}, {2, -4}, &status));
    ASSERT_TRUE(bs);
    EXPECT_EQ(status, 0);
    V M = at(bs.get(), (t0(bs.get()) + t1(bs.get())) / 2);
    // Both end points satisfy y = -x^2, so only an inner point can show an arc that was built on
    // the mirror image.
    EXPECT_NEAR(M[1], -M[0] * M[0], 1e-12);
    EXPECT_LT(M[1], 0.0);
    // x = -y^2 / 2, opening to -x.
    bs.reset(arc({{0, 0, 1, 2, 0, 0}}, {-2, 2}, {-0.5, -1}, &status));
    ASSERT_TRUE(bs);
    M = at(bs.get(), (t0(bs.get()) + t1(bs.get())) / 2);
    EXPECT_NEAR(M[0], -M[1] * M[1] / 2, 1e-12);
    // x^2 - y^2 = 1 on the left branch, both ways round.
    const Coef hyp = {{1, 0, -1, 0, 0, -1}};
    for (int turn = 0; turn < 2; ++turn) {
        // The parameters 0.5 and -1.0 lie on either side of the vertex (-1, 0), so the arc passes
        // through it.
        const V A = {-std::cosh(0.5), std::sinh(0.5)}, B = {-std::cosh(-1.0), std::sinh(-1.0)};
        bs.reset(arc(hyp, turn ? B : A, turn ? A : B, &status));
        ASSERT_TRUE(bs);
        EXPECT_EQ(status, 0);
        EXPECT_LT(dist(at(bs.get(), t0(bs.get())), turn ? B : A), 1e-12);
        EXPECT_LT(dist(at(bs.get(), t1(bs.get())), turn ? A : B), 1e-12);
        M = at(bs.get(), (t0(bs.get()) + t1(bs.get())) / 2);
        EXPECT_LT(M[0], -1.0);
        EXPECT_NEAR(M[0] * M[0] - M[1] * M[1], 1.0, 1e-12);
    }
    // Points on different branches: no arc joins them.
    bs.reset(arc(hyp, {std::cosh(0.5), std::sinh(0.5)}, {-std::cosh(1.0), std::sinh(1.0)}, &status));
    EXPECT_FALSE(bs);
    // Status is 0 even though no arc came back. A null pointer is the sign of failure; status
    // alone does not tell.
    EXPECT_EQ(status, 0);
}

TEST(ConicEquations, ArcFromDegenerateInputIsRefused)
{
    int status = -9;
    const V P0 = {1, 0}, P1 = {0, 1};
    const Coef circle = {{1, 0, 1, 0, 0, -1}};
    const Coef nothing[] = {{{1, 0, 1, 0, 0, 1}}, {{0, 0, 0, 0, 0, 0}}, {{1, 0, -1, 0, 0, 0}},
                            {{kNaN, 0, 1, 0, 0, -1}}};
    for (const Coef &q : nothing) {
        status = -9;
        EXPECT_EQ(arc(q, P0, P1, &status), nullptr);
        EXPECT_EQ(status, 0);
    }
    status = -9;
    EXPECT_EQ(arc(circle, {kNaN, 0}, P1, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(arc(circle, P0, {0, INFINITY}, &status), nullptr);
    // Called directly because arc derives the dimension from the size of P0 and could not pass 4
    // with these points.
    EXPECT_EQ(ks_bs_conic_coef(1, 0, 1, 0, 0, -1, P0.data(), P1.data(), 4, &status), nullptr);
    EXPECT_EQ(status, 0);
    // The centre of a circle has no angle.
    EXPECT_EQ(arc(circle, {0, 0}, P1, &status), nullptr);
    // Coinciding points on a parabola: the builder has no arc.
    EXPECT_EQ(arc({{1, 0, 0, 0, -1, 0}}, {1, 1}, {1, 1}, &status), nullptr);
    EXPECT_EQ(status, 0);
}

TEST(ConicEquations, RefusedMemoryLeavesNothing)
{
    struct Case {
        Coef q;
        V P0, P1;
    };
    // One case for each kind of curve, so that each builder is run short of memory. Equal end
    // points on the ellipse ask for the whole curve, not for an empty arc.
    const Case cases[] = {
        {{{0, 0, 0, 1, 0, -3}}, {0, 1}, {5, 4}},                                          // line
        {{{1, 0, 0, 0, 1, 0}}, {-1, -1}, {2, -4}},                                        // parabola
        {{{1, 0, 1, 0, 0, -1}}, {1, 0}, {0, 1}},                                          // circle
        {{{1, 0, 4, 0, 0, -4}}, {2, 0}, {2, 0}},                                          // whole ellipse
        {{{1, 0, -1, 0, 0, -1}}, {-std::cosh(0.5), std::sinh(0.5)}, {-1, 0}},             // hyperbola
    };
    for (const Case &c : cases) {
        // Each pass refuses a later allocation than the one before. The loop needs no upper bound:
        // once k exceeds the number of allocations nothing is refused, the arc must succeed, and
        // the pass ends the loop.
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int status = -9;
            ks_spline *bs = arc(c.q, c.P0, c.P1, &status);
            if (mem.refusals() == 0) {
                ASSERT_NE(bs, nullptr);
                EXPECT_EQ(status, 0);
                ks_db_bs(&bs);
                // After the finished spline is released nothing may stay allocated, so working
                // memory of the builder counts as well.
                EXPECT_EQ(mem.live(), 0u);
                break;
            }
            EXPECT_EQ(bs, nullptr) << c.q.k[0] << " " << k;
            if (bs)
                ks_db_bs(&bs);
            // A refusal part of the way through must also give back what had been allocated before
            // it.
            EXPECT_EQ(mem.live(), 0u) << k;
        }
    }
}

} // namespace
