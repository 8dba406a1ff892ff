// Conic arcs: ellipse, parabola and hyperbola arcs lie on their exact
// curves, shoulder and rho conics pass through their ends with the given
// tangents and shoulder, blends and callback chains meet their data, and
// failures hand back nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "curve/conics/circular_arcs.h"
#include "curve/conics/conic_arcs.h"
#include "error_hooks.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"

namespace {

using V = std::vector<double>;
// Full double precision matters here: sweeps built from kPi sit exactly on the quarter-turn limits
// that decide the expected span counts.
const double kPi = 3.14159265358979323846;

// Point of the spline at t, as a vector of bs->dim coordinates. The check is EXPECT, because
// gtest's ASSERT macros work only in functions returning void; a failed evaluation marks the test
// as failed and the caller goes on with what is in P.
V at(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P.data()), 0);
    return P;
}

// First derivative at t. The evaluator delivers point and derivative together, so P is needed as a
// buffer and then dropped.
V deriv(ks_spline *bs, double t)
{
    V P(static_cast<size_t>(bs->dim)), D(static_cast<size_t>(bs->dim));
    EXPECT_GE(ks_eval1_1(t, reinterpret_cast<ks_ob *>(bs), P.data(), D.data()), 0);
    return D;
}

// Euclidean distance over the length of a; b must have at least as many entries.
double dist(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

double dot(const V &a, const V &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += a[i] * b[i];
    return s;
}

// Difference a - b. Applied to a frame point and the frame's Z, it turns a position into a pure
// direction or axis vector.
V sub(const V &a, const V &b)
{
    V r(a.size());
    for (size_t i = 0; i < a.size(); ++i)
        r[i] = a[i] - b[i];
    return r;
}

// Cosine of the angle between two vectors.
double cosang(const V &a, const V &b) { return dot(a, b) / std::sqrt(dot(a, a) * dot(b, b)); }

// First and last knot, read from the nodes themselves. Tests sample between these two because the
// builders choose their own parameter range unless knots are given.
double t0(const ks_spline *bs) { return *bs->node0->t; }
double t1(const ks_spline *bs) { return *bs->noden->t; }
// Weight of the middle control point. The weight follows the dim coordinates in Pw, hence index
// dim, and the second node holds the middle point of a one-span conic; with more spans this reads
// the first span only.
double mid_w(const ks_spline *bs) { return bs->node0->next->Pw[bs->dim]; }

// ks_delete takes the address of an object pointer, so the cast pointer needs a local variable of
// its own. The caller's bs must not be used afterwards.
void del(ks_spline *bs)
{
    ks_ob *o = reinterpret_cast<ks_ob *>(bs);
    ks_delete(&o);
}

// An orthonormal frame (U1, U2) in 3-D and the centre Z, or the plain axes
// in 2-D.
struct Frame {
    int dim;
    V Z, U1, U2;
    // Maps plane coordinates to space: Z + x U1 + y U2. Test curves are written as plain formulas
    // in x and y and placed through this, so one formula serves both dimensions.
    V point(double x, double y) const
    {
        V P(static_cast<size_t>(dim));
        for (int i = 0; i < dim; ++i)
            P[i] = Z[i] + x * U1[i] + y * U2[i];
        return P;
    }
    // Frame coordinates of P and its distance from the frame's plane.
    void coords(const V &P, double &x, double &y, double &off) const
    {
        // The dot products give coordinates only because U1 and U2 are orthonormal; scaled or
        // skewed axes would make x and y wrong.
        const V D = sub(P, Z);
        x = dot(D, U1);
        y = dot(D, U2);
        // What remains of D after removing its part in the plane. Its length is the distance from
        // the plane, and in 2-D with the plain axes it is zero up to rounding.
        V R = D;
        for (int i = 0; i < dim; ++i)
            R[i] -= x * U1[i] + y * U2[i];
        off = std::sqrt(dot(R, R));
    }
};

// Builds a test frame. In 2-D the seed is ignored and the axes are fixed, so runs over several
// seeds repeat the same frame; in 3-D the seed makes a tilted frame that can be built again.
Frame frame(int dim, unsigned seed)
{
    if (dim == 2)
        return {2, {0.3, -0.7}, {1, 0}, {0, 1}};
    std::mt19937 g(seed);
    std::uniform_real_distribution<double> u(-1, 1);
    V a = {u(g), u(g), u(g)}, b = {u(g), u(g), u(g)};
    const double la = std::sqrt(dot(a, a));
    for (double &x : a)
        x /= la;
    // Gram-Schmidt step: a already has unit length, so p times a is the part of b along a.
    // Removing it before scaling b makes the two axes perpendicular.
    const double p = dot(a, b);
    for (int i = 0; i < 3; ++i)
        b[i] -= p * a[i];
    const double lb = std::sqrt(dot(b, b));
    for (double &x : b)
        x /= lb;
    return {3, {u(g), u(g), u(g)}, a, b};
}

// Largest residual of the implicit equation res(x, y) over samples of the
// spline, with the largest distance from the frame's plane.
template <class Res> double worst_residual(ks_spline *bs, const Frame &F, Res res, double *off_max)
{
    double worst = 0;
    *off_max = 0;
    // 301 evenly spaced samples with both end knots included, so that errors at the ends count as
    // well as those inside.
    for (int i = 0; i <= 300; ++i) {
        const double t = t0(bs) + (t1(bs) - t0(bs)) * i / 300.0;
        double x, y, off;
        F.coords(at(bs, t), x, y, off);
        worst = std::max(worst, std::fabs(res(x, y)));
        *off_max = std::max(*off_max, off);
    }
    return worst;
}

// Counts knot intervals of positive length. Repeated knots add nothing: the knots 0 0 0 1 1 2 2 2
// give 2.
int spans(const ks_spline *bs)
{
    int k = 0;
    for (ks_cnode *c = bs->node0; c != bs->noden; c = c->next)
        if (*c->next->t > *c->t)
            ++k;
    return k;
}

// -------------------------------------------------------------- ks_bs_conic_w1

TEST(ConicW1, StructureKnotsAndType)
{
    const double P0[] = {0, 0}, P1[] = {1, 2}, P2[] = {3, 0};
    // A type of -1 asks for the type to be derived from the weight, while 0 and 3 must come back
    // unchanged whatever the weight. The weights near 1 bracket the tolerance: 1 + 1e-15 still
    // counts as a parabola, 1 + 1e-13 and 1 - 1e-13 no longer do.
    struct Case {
        double w;
        int type, want;
    } cases[] = {{0.5, -1, KS_ELLIPSE},       {1 + 1e-15, -1, KS_PARABOLA},
                 {1 + 1e-13, -1, KS_HYPERBOLA}, {1 - 1e-13, -1, KS_ELLIPSE},
                 {2.0, -1, KS_HYPERBOLA},     {0.5, 3, 3},
                 {2.0, 3, 3},                 {1.0, 0, 0}};
    for (const Case &c : cases) {
        ks_spline *bs = ks_bs_conic_w1(P0, P1, P2, c.w, nullptr, nullptr, 2, c.type);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->ctype, c.want) << c.w << " " << c.type;
        EXPECT_EQ(bs->m, 2);
        EXPECT_EQ(bs->n, 1);
        EXPECT_EQ(bs->rat, 1);
        EXPECT_EQ(bs->form, 0);
        EXPECT_EQ(t0(bs), 0.0);
        // Without given knots the range starts at 0 and its length comes from ks_fn_conic_dt,
        // which depends on the three points and the weight.
        EXPECT_DOUBLE_EQ(t1(bs), ks_fn_conic_dt(P0, P1, P2, c.w, 2));
        // Exact comparison: the weight has to be stored as passed, even when it is within
        // tolerance of 1 and the type says parabola.
        EXPECT_EQ(mid_w(bs), c.w);
        EXPECT_EQ(bs->node0->Pw[2], 1.0);
        EXPECT_EQ(bs->node0->next->next->Pw[2], 1.0);
        EXPECT_EQ(ks_check(reinterpret_cast<ks_ob *>(bs)), 0);
        // The mid-parameter point is the shoulder (1 - rho)(P0 + P2)/2 + rho P1.
        const double rho = c.w / (1 + c.w);
        // For w = 0.5, rho is 1/3 and S is (2/3 * 1.5 + 1/3, 2/3) = (4/3, 2/3). The same comes
        // from (P0 + 2w P1 + P2) / (2 + 2w) = (4/3, 2/3).
        const V S = {(1 - rho) * 1.5 + rho * 1, rho * 2};
        EXPECT_LT(dist(at(bs, 0.5 * (t0(bs) + t1(bs))), S), 1e-14);
        EXPECT_LT(dist(at(bs, t0(bs)), V{0, 0}), 1e-15);
        EXPECT_LT(dist(at(bs, t1(bs)), V{3, 0}), 1e-15);
        del(bs);
    }
}

TEST(ConicW1, GivenKnotsAndCurveAndRefusals)
{
    const double P0[] = {0, 0, 1}, P1[] = {1, 1, 1}, P2[] = {2, 0, 1};
    // Start and end knots are optional separately. With a alone the end is a plus the default
    // length; with both, the two values are taken exactly.
    const double a = -2, b = 5;
    ks_spline *bs = ks_bs_conic_w1(P0, P1, P2, 0.7, &a, nullptr, 3, -1);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(t0(bs), -2.0);
    EXPECT_DOUBLE_EQ(t1(bs), -2.0 + ks_fn_conic_dt(P0, P1, P2, 0.7, 3));
    del(bs);
    bs = ks_bs_conic_w1(P0, P1, P2, 0.7, &a, &b, 3, -1);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(t0(bs), -2.0);
    EXPECT_EQ(t1(bs), 5.0);
    del(bs);

    ks_curve *crv = ks_crv_conic_w1(P0, P1, P2, 0.7, &a, &b, 3, -1);
    ASSERT_NE(crv, nullptr);
    ks_ob *o = reinterpret_cast<ks_ob *>(crv);
    double P[3];
    // Evaluating the curve at 5 must give P2, which shows that the given end knot reaches the
    // spline inside the curve object.
    ASSERT_GE(ks_eval1_0(5.0, o, P), 0);
    EXPECT_LT(dist(V(P, P + 3), V(P2, P2 + 3)), 1e-15);
    ks_delete(&o);

    const double nan = std::nan(""), inf = HUGE_VAL;
    // A NaN in one coordinate is enough for refusal. The calls below put it in different
    // arguments, then try an infinite start knot and a dimension of 0.
    const double Pn[] = {0, nan, 1};
    EXPECT_EQ(ks_bs_conic_w1(Pn, P1, P2, 0.7, nullptr, nullptr, 3, -1), nullptr);
    EXPECT_EQ(ks_bs_conic_w1(P0, Pn, P2, 0.7, nullptr, nullptr, 3, -1), nullptr);
    EXPECT_EQ(ks_bs_conic_w1(P0, P1, P2, nan, nullptr, nullptr, 3, -1), nullptr);
    EXPECT_EQ(ks_bs_conic_w1(P0, P1, P2, 0.7, &inf, nullptr, 3, -1), nullptr);
    EXPECT_EQ(ks_bs_conic_w1(P0, P1, P2, 0.7, nullptr, nullptr, 0, -1), nullptr);
    EXPECT_EQ(ks_crv_conic_w1(P0, P1, Pn, 0.7, nullptr, nullptr, 3, -1), nullptr);
}

// ------------------------------------------------- shoulder and rho conics

TEST(ShoulderConic, ThroughEndsTangentsAndShoulder2D3D)
{
    for (int dim = 2; dim <= 3; ++dim)
        for (double w : {0.2, 0.5, 0.7071, 1.0, 1.8, 4.0}) {
            const Frame F = frame(dim, 11u + static_cast<unsigned>(dim));
            const V P0 = F.point(0, 0), P1 = F.point(1.3, 1.7), P2 = F.point(2.5, -0.2);
            // Inverse of w = rho / (1 - rho); w = 4 gives rho = 0.8. S is built from the known
            // weight, so the builder has to recover w from the point alone.
            const double rho = w / (1 + w);
            V S(static_cast<size_t>(dim));
            for (int i = 0; i < dim; ++i)
                S[i] = (1 - rho) * (P0[i] + P2[i]) / 2 + rho * P1[i];
            ks_spline *bs = ks_bs_sho_conic(P0.data(), P1.data(), P2.data(), S.data(), dim);
            ASSERT_NE(bs, nullptr) << dim << " " << w;
            EXPECT_NEAR(mid_w(bs), w, 1e-12 * w);
            // The weight is computed from S and may be off by rounding, yet the case w = 1 must
            // still be classed as a parabola, so the builder needs a tolerance here.
            EXPECT_EQ(bs->ctype, w == 1.0 ? KS_PARABOLA : w < 1 ? KS_ELLIPSE : KS_HYPERBOLA);
            EXPECT_LT(dist(at(bs, t0(bs)), P0), 1e-14);
            EXPECT_LT(dist(at(bs, t1(bs)), P2), 1e-14);
            EXPECT_LT(dist(at(bs, 0.5 * (t0(bs) + t1(bs))), S), 1e-12);
            // A cosine near +1 demands the same direction and not merely a parallel line. The
            // curve leaves P0 towards P1 and arrives at P2 coming from P1.
            EXPECT_GT(cosang(deriv(bs, t0(bs)), sub(P1, P0)), 1 - 1e-14);
            EXPECT_GT(cosang(deriv(bs, t1(bs)), sub(P2, P1)), 1 - 1e-14);
            del(bs);
        }
}

TEST(ShoulderConic, ParabolaWhenShoulderOnSideAndNullWhenCollinear)
{
    const double P0[] = {0, 0}, P1[] = {1, 1}, P2[] = {2, 0};
    // S on the line through P1 and P2: f = 0.
    const double S[] = {1.5, 0.5};
    // S is the midpoint of P1 and P2, so its share of P0 is zero and no finite weight brings the
    // conic through it. The result is then the parabola, so a non-null result does not by itself
    // prove that the curve meets S.
    ks_spline *bs = ks_bs_sho_conic(P0, P1, P2, S, 2);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(mid_w(bs), 1.0);
    EXPECT_EQ(bs->ctype, KS_PARABOLA);
    del(bs);
    // Q1 lies on the segment from P0 to P2, so the three points span no triangle. The 3-D case
    // below repeats this with S off their line, which must not rescue it.
    const double Q1[] = {1, 0};
    EXPECT_EQ(ks_bs_sho_conic(P0, Q1, P2, S, 2), nullptr);
    const double R0[] = {0, 0, 0}, R1[] = {1, 1, 1}, R2[] = {3, 3, 3}, RS[] = {1, 2, 0};
    EXPECT_EQ(ks_bs_sho_conic(R0, R1, R2, RS, 3), nullptr);
    const double Sn[] = {std::nan(""), 0.5};
    EXPECT_EQ(ks_bs_sho_conic(P0, P1, P2, Sn, 2), nullptr);
    EXPECT_EQ(ks_bs_sho_conic(P0, P1, P2, S, 4), nullptr);
}

TEST(RhoConic, WeightsTypesAndRange)
{
    const double P0[] = {0, 0}, P1[] = {1, 1}, P2[] = {2, 0};
    // Expected weights follow w = rho / (1 - rho): 0.4 / 0.6 = 2/3 and 0.75 / 0.25 = 3. The last
    // case is the next double above 0.5 and must still be a parabola.
    struct Case {
        double rho, w;
        int type;
    } cases[] = {{0.5, 1.0, KS_PARABOLA}, {0.4, 2.0 / 3.0, KS_ELLIPSE}, {0.75, 3.0, KS_HYPERBOLA},
                 {0.5 + 1e-16, 1.0, KS_PARABOLA}};
    for (const Case &c : cases) {
        ks_spline *bs = ks_bs_rho_conic(P0, P1, P2, c.rho, 2);
        ASSERT_NE(bs, nullptr);
        EXPECT_DOUBLE_EQ(mid_w(bs), c.w);
        EXPECT_EQ(bs->ctype, c.type);
        // Shoulder at the mid-parameter.
        const V S = {1.0, c.rho};
        // The chord's midpoint is (1, 0) and P1 is (1, 1), so the shoulder is (1, rho). Taking
        // half of t1 as the middle relies on the start knot being 0.
        EXPECT_LT(dist(at(bs, 0.5 * t1(bs)), S), 1e-14);
        del(bs);
    }
    // Both limits are excluded: rho = 0 would give weight 0, and rho = 1 would divide by zero.
    for (double rho : {0.0, 1.0, -0.2, 1.5, std::nan("")})
        EXPECT_EQ(ks_bs_rho_conic(P0, P1, P2, rho, 2), nullptr) << rho;
}

// ----------------------------------------------- parabolas and hyperbolas

TEST(Parabola, PrbOnExactParabola2D3D)
{
    for (int dim = 2; dim <= 3; ++dim) {
        const Frame F = frame(dim, 5);
        const double k = 0.8;
        // Parameter ranges in both directions. With b below a, as in 2 to -1.5, the arc must still
        // start at a, which the end checks below confirm.
        struct Range {
            double a, b;
        } ranges[] = {{-1, 2}, {0.5, 3}, {2, -1.5}, {-0.1, 0.1}};
        for (const Range &r : ranges) {
            // With X = U1 and Y = k U2, the curve Z + t X + t^2 Y has x = t and y = k t^2, so the
            // parameter range is also the range of x.
            const V X = F.point(1, 0), Y = F.point(0, k), Zf = F.point(0, 0);
            V Xv = sub(X, Zf), Yv = sub(Y, Zf);
            ks_spline *bs = ks_bs_prb(F.Z.data(), Xv.data(), Yv.data(), r.a, r.b, dim);
            ASSERT_NE(bs, nullptr) << dim << " " << r.a;
            double off;
            EXPECT_LT(worst_residual(bs, F, [&](double x, double y) { return y - k * x * x; }, &off),
                      1e-12);
            EXPECT_LT(off, 1e-12);
            EXPECT_EQ(t0(bs), 0.0);
            EXPECT_LT(dist(at(bs, t0(bs)), F.point(r.a, k * r.a * r.a)), 1e-13);
            EXPECT_LT(dist(at(bs, t1(bs)), F.point(r.b, k * r.b * r.b)), 1e-13);
            // A polynomial quadratic has equal weights when written as a rational one, so the
            // middle weight must come out as 1.
            EXPECT_NEAR(mid_w(bs), 1.0, 1e-12);
            del(bs);
        }
    }
    // A zero end tangent.
    const double Z[] = {0, 0}, X[] = {0, 0}, Y[] = {0, 1};
    // The tangent X + 2t Y vanishes at t = 0 when X is zero, so the end at 0 has no direction to
    // build from.
    EXPECT_EQ(ks_bs_prb(Z, X, Y, 0, 1, 2), nullptr);
}

TEST(Parabola, ParabWithFocalDistance)
{
    for (int dim = 2; dim <= 3; ++dim) {
        const Frame F = frame(dim, 21);
        const double p = 0.35;
        // The axis vectors have lengths 2.5 and 0.4 on purpose. The residual below uses p alone,
        // so it fails if either length leaks into the shape.
        const V Xd = sub(F.point(2.5, 0), F.Z), Yd = sub(F.point(0, 0.4), F.Z);
        const V P0 = F.point(-1.2, 7), P1 = F.point(1.9, -3); // only x counts
        ks_spline *bs = ks_bs_parab(F.Z.data(), Xd.data(), Yd.data(), p, P0.data(), P1.data(), dim);
        ASSERT_NE(bs, nullptr);
        double off;
        EXPECT_LT(worst_residual(bs, F, [&](double x, double y) { return y - x * x / (4 * p); },
                                 &off),
                  1e-12);
        EXPECT_LT(off, 1e-12);
        double x, y;
        // Comparing x is enough at the ends, since the residual check has already tied y to it: x
        // = 1.9 with p = 0.35 means y = 3.61 / 1.4, about 2.579, and not the -3 of P1.
        F.coords(at(bs, t0(bs)), x, y, off);
        EXPECT_NEAR(x, -1.2, 1e-13);
        F.coords(at(bs, t1(bs)), x, y, off);
        EXPECT_NEAR(x, 1.9, 1e-13);
        EXPECT_EQ(bs->ctype, KS_PARABOLA);
        del(bs);
        const V zero(static_cast<size_t>(dim), 0.0);
        EXPECT_EQ(ks_bs_parab(F.Z.data(), zero.data(), Yd.data(), p, P0.data(), P1.data(), dim),
                  nullptr);
        EXPECT_EQ(ks_bs_parab(F.Z.data(), Xd.data(), zero.data(), p, P0.data(), P1.data(), dim),
                  nullptr);
        // Equal end points leave an empty arc and give null, like a zero axis above and a zero
        // focal distance below.
        EXPECT_EQ(ks_bs_parab(F.Z.data(), Xd.data(), Yd.data(), p, P0.data(), P0.data(), dim),
                  nullptr);
        EXPECT_EQ(ks_bs_parab(F.Z.data(), Xd.data(), Yd.data(), 0.0, P0.data(), P1.data(), dim),
                  nullptr);
    }
}

TEST(Hyperbola, HypAndHyperOnExactHyperbola2D3D)
{
    for (int dim = 2; dim <= 3; ++dim) {
        const Frame F = frame(dim, 33);
        const double a = 1.7, b = 0.6;
        // H(t) = Z + t X + sqrt(t^2 + 1) Y with Y = a U1, X = b U2:
        // x = a sqrt(t^2 + 1), y = b t.
        const V Y = sub(F.point(a, 0), F.Z), X = sub(F.point(0, b), F.Z);
        // One range crosses the vertex at t = 0, one is short, and one runs backwards.
        const double ranges[][2] = {{-1.5, 2.0}, {0.2, 0.3}, {3.0, -0.5}};
        for (const auto &r : ranges) {
            ks_spline *bs = ks_bs_hyp(F.Z.data(), X.data(), Y.data(), r[0], r[1], dim);
            ASSERT_NE(bs, nullptr);
            double off;
            auto res = [&](double x, double y) { return x * x / (a * a) - y * y / (b * b) - 1; };
            EXPECT_LT(worst_residual(bs, F, res, &off), 1e-12);
            EXPECT_LT(off, 1e-12);
            EXPECT_EQ(bs->ctype, KS_HYPERBOLA);
            double x, y;
            F.coords(at(bs, t0(bs)), x, y, off);
            EXPECT_NEAR(y, b * r[0], 1e-13);
            // The implicit equation holds on the mirrored branch too, so the sign of x is what
            // proves that the right branch was taken.
            EXPECT_GT(x, 0);
            F.coords(at(bs, t1(bs)), x, y, off);
            EXPECT_NEAR(y, b * r[1], 1e-13);
            del(bs);
        }
        // A parameter range of 1e-11 counts as empty and gives null.
        EXPECT_EQ(ks_bs_hyp(F.Z.data(), X.data(), Y.data(), 1.0, 1.0 + 1e-11, dim), nullptr);

        // The same branch from axes and end points: transverse axis along
        // U1 with semi-axis a, conjugate U2 with semi-axis b.
        const V P0 = F.point(9, -0.8 * b), P1 = F.point(-4, 1.3 * b);
        // The conjugate axis and its length come before the transverse pair. Swapping the pairs
        // would describe a hyperbola opening along U2.
        ks_spline *bs = ks_bs_hyper(F.Z.data(), F.U2.data(), b, F.U1.data(), a, P0.data(),
                                    P1.data(), dim);
        ASSERT_NE(bs, nullptr);
        double off;
        EXPECT_LT(worst_residual(bs, F,
                                 [&](double x, double y) {
                                     return x * x / (a * a) - y * y / (b * b) - 1;
                                 },
                                 &off),
                  1e-12);
        double x, y;
        F.coords(at(bs, t0(bs)), x, y, off);
        EXPECT_NEAR(y, -0.8 * b, 1e-13);
        F.coords(at(bs, t1(bs)), x, y, off);
        EXPECT_NEAR(y, 1.3 * b, 1e-13);
        del(bs);
        EXPECT_EQ(ks_bs_hyper(F.Z.data(), F.U2.data(), 0.0, F.U1.data(), a, P0.data(), P1.data(),
                              dim),
                  nullptr);
    }
}

// ------------------------------------------------------------------ ellipses

TEST(Ellipse, ArcsOfAnySweepOnExactEllipse2D3D)
{
    const double a = 2.5, b = 0.9;
    // Covers tiny arcs, both directions, the steps between one and four spans, a full turn, and 3
    // pi, which is more than a full turn.
    const double sweeps[][2] = {{0.0, 1.0},  {0.3, 0.31},  {1.0, 0.99},  {0.2, 2.9},
                                {-1.0, 3.0}, {0.5, -3.5},  {0.0, 6.0},   {0.0, 3 * kPi},
                                {2.0, 2.04}, {-2.0, -2.0 - 2 * kPi}, {1.0, -0.5}};
    for (int dim = 2; dim <= 3; ++dim) {
        for (unsigned seed : {44u, 45u, 46u}) {
            const Frame F = frame(dim, seed);
            const V X = sub(F.point(a, 0), F.Z), Y = sub(F.point(0, b), F.Z);
            for (const auto &s : sweeps) {
                // Preset to a value no success should leave, so that the check for 0 proves the
                // call wrote it.
                int err = 7;
                ks_spline *bs = ks_bs_ell(F.Z.data(), X.data(), Y.data(), s[0], s[1], dim, &err);
                ASSERT_NE(bs, nullptr) << s[0] << " " << s[1];
                EXPECT_EQ(err, 0);
                double off;
                auto res = [&](double x, double y) { return (x / a) * (x / a) + (y / b) * (y / b) - 1; };
                EXPECT_LT(worst_residual(bs, F, res, &off), 1e-12) << s[0] << " " << s[1];
                EXPECT_LT(off, 1e-12);
                // A sweep longer than a full turn is cut to one turn in the same direction: 0 to 3
                // pi must end at 2 pi.
                const double sweep = std::min(std::fabs(s[1] - s[0]), 2 * kPi);
                const double end = s[0] + (s[1] > s[0] ? sweep : -sweep);
                // Sweeps up to 0.05 are held to 1e-7 at the ends, while their distance from the
                // ellipse must still pass the 1e-12 check above.
                const double tol = sweep <= 0.05 ? 1e-7 : 1e-12;
                EXPECT_LT(dist(at(bs, t0(bs)), F.point(a * std::cos(s[0]), b * std::sin(s[0]))), tol);
                EXPECT_LT(dist(at(bs, t1(bs)), F.point(a * std::cos(end), b * std::sin(end))), tol);
                // One span for each started quarter turn. From 0.2 to 2.9 the sweep is 2.7,
                // between pi/2 and pi, so 2 spans; from 0.5 to -3.5 it is 4.0, below 1.5 pi, so 3.
                const int want = sweep <= kPi / 2 ? 1 : sweep <= kPi ? 2 : sweep <= 1.5 * kPi ? 3 : 4;
                EXPECT_EQ(spans(bs), want) << s[0] << " " << s[1];
                // The arc runs the way asked: a point a little along it lies at
                // an angle moved in the direction of a1.
                double x, y;
                F.coords(at(bs, t0(bs) + 1e-3 * (t1(bs) - t0(bs))), x, y, off);
                // Dividing by the semi-axes turns the ellipse back into a unit circle, so atan2
                // gives the ellipse's own angle. The remainder folds the difference into -pi to
                // pi, and its sign must then match the sign of a1 - a0.
                double moved = std::atan2(y / b, x / a) - s[0];
                moved = std::remainder(moved, 2 * kPi);
                EXPECT_GT(moved * (s[1] - s[0]), 0) << s[0] << " " << s[1];
                del(bs);
            }
            int err = 7;
            // Equal angles give null with err 0: an empty arc is not an error, so callers must not
            // treat null alone as a failure. A NaN angle, tried next, does set err.
            EXPECT_EQ(ks_bs_ell(F.Z.data(), X.data(), Y.data(), 1.0, 1.0, dim, &err), nullptr);
            EXPECT_EQ(err, 0);
            err = 7;
            EXPECT_EQ(ks_bs_ell(F.Z.data(), X.data(), Y.data(), 1.0, std::nan(""), dim, &err), nullptr);
            EXPECT_NE(err, 0);
            // A flat ellipse gives no spans.
            err = 0;
            EXPECT_EQ(ks_bs_ell(F.Z.data(), X.data(), X.data(), 0.0, 2.0, dim, &err), nullptr);
            EXPECT_EQ(err, 1);
        }
    }
}

TEST(Ellipse, SpanAndSmallSpan)
{
    const double Z[] = {1, 2}, X[] = {3, 0}, Y[] = {0, 2};
    int err = 7;
    // The sweep of 1.5 stays just below pi/2, about 1.571, so a single span can carry it.
    ks_spline *bs = ks_sp_ell(Z, X, Y, 0.1, 1.6, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(spans(bs), 1);
    EXPECT_EQ(bs->ctype, KS_ELLIPSE);
    del(bs);

    err = 7;
    bs = ks_bs_small_ell(Z, X, Y, 0.7, 0.71, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(spans(bs), 1);
    // The end weights must be exactly 1, and the index 2 is the weight's place after two
    // coordinates.
    EXPECT_EQ(bs->node0->Pw[2], 1.0);
    EXPECT_EQ(bs->node0->next->next->Pw[2], 1.0);
    // Centre (1, 2) with semi-axes 3 and 2: the angle 0.7 gives about (3.294, 3.288).
    EXPECT_LT(dist(at(bs, t0(bs)), V{1 + 3 * std::cos(0.7), 2 + 2 * std::sin(0.7)}), 1e-7);
    EXPECT_LT(dist(at(bs, t1(bs)), V{1 + 3 * std::cos(0.71), 2 + 2 * std::sin(0.71)}), 1e-7);
    del(bs);

    // Backwards: the arc still runs from a0 to a1.
    bs = ks_bs_small_ell(Z, X, Y, 0.71, 0.7, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_LT(dist(at(bs, t0(bs)), V{1 + 3 * std::cos(0.71), 2 + 2 * std::sin(0.71)}), 1e-7);
    EXPECT_LT(dist(at(bs, t1(bs)), V{1 + 3 * std::cos(0.7), 2 + 2 * std::sin(0.7)}), 1e-7);
    del(bs);

    // Ends closer than the distance tolerance: a straight piece.
    bs = ks_bs_small_ell(Z, X, Y, 0.7, 0.7 + 1e-8, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    // An angle step of 1e-8 puts the ends about 2.5e-8 apart. This still counts as a success with
    // err 0, unlike a flat ellipse, where null comes back.
    EXPECT_EQ(mid_w(bs), 1.0);
    del(bs);

    err = 0;
    EXPECT_EQ(ks_sp_ell(Z, X, X, 0.0, 1.0, 2, &err), nullptr);
    EXPECT_EQ(err, 1);
    const double Zn[] = {std::nan(""), 0};
    err = 0;
    EXPECT_EQ(ks_sp_ell(Zn, X, Y, 0.0, 1.0, 2, &err), nullptr);
    EXPECT_EQ(err, 1);
    err = 0;
    EXPECT_EQ(ks_bs_small_ell(Zn, X, Y, 0.0, 0.01, 2, &err), nullptr);
    EXPECT_EQ(err, 1);
}

TEST(Ellipse, BetweenPoints)
{
    for (int dim = 2; dim <= 3; ++dim) {
        const Frame F = frame(dim, 71);
        const double a = 3.0, b = 1.2;
        auto E = [&](double th) { return F.point(a * std::cos(th), b * std::sin(th)); };
        auto res = [&](double x, double y) { return (x / a) * (x / a) + (y / b) * (y / b) - 1; };
        // The sweep is the end angle minus the start angle, both taken in 0 to 2 pi, so P0 and P1
        // also set the direction. From 2.0 to 0.5 the arc runs backwards in 1 span; from 5.5 to
        // 1.0 it runs backwards over 4.5, hence 3 spans, rather than taking the short way across
        // 0. Equal points mean the whole ellipse, 4 spans.
        struct Case {
            double th0, th1;
            int spans;
        } cases[] = {{0.5, 2.0, 1}, {2.0, 0.5, 1}, {5.5, 1.0, 3}, {0.0, kPi, 2}, {1.0, 1.0, 4}};
        for (const Case &c : cases) {
            const V P0 = E(c.th0), P1 = E(c.th1);
            int err = 7;
            ks_spline *bs = ks_bs_ellp(F.Z.data(), F.U1.data(), a, F.U2.data(), b, P0.data(),
                                       P1.data(), dim, &err);
            ASSERT_NE(bs, nullptr) << c.th0 << " " << c.th1;
            EXPECT_EQ(err, 0);
            double off;
            EXPECT_LT(worst_residual(bs, F, res, &off), 1e-12);
            EXPECT_LT(dist(at(bs, t0(bs)), P0), 1e-12);
            EXPECT_LT(dist(at(bs, t1(bs)), P1), 1e-12);
            EXPECT_EQ(spans(bs), c.spans) << c.th0 << " " << c.th1;
            del(bs);
        }
    }
}

// ---------------------------------------------------------------- conic blend

TEST(ConicBlend, MeetsEndsAndTangents)
{
    for (int dim = 2; dim <= 3; ++dim) {
        const Frame F = frame(dim, 90);
        // The line from (0, 0) along (1, 1) and the line through (4, 1) along (2, -1) meet at (2,
        // 2), ahead of P0 and behind P1, so one conic can meet both tangents in their given
        // directions.
        const V P0 = F.point(0, 0), P1 = F.point(4, 1);
        const V T0 = sub(F.point(1, 1), F.Z), T1 = sub(F.point(2, -1), F.Z);
        int err = 7;
        ks_spline *bs = ks_bs_cnc_rr_bl(P0.data(), T0.data(), P1.data(), T1.data(), dim, &err);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(err, 0);
        EXPECT_LT(dist(at(bs, t0(bs)), P0), 1e-14);
        EXPECT_LT(dist(at(bs, t1(bs)), P1), 1e-14);
        EXPECT_GT(cosang(deriv(bs, t0(bs)), T0), 1 - 1e-13);
        EXPECT_GT(cosang(deriv(bs, t1(bs)), T1), 1 - 1e-13);
        // The weight: mean of the cosines between each tangent and the chord.
        const V K = sub(P1, P0);
        // In frame coordinates the chord is (4, 1). The cosines are 5 / sqrt(34) = 0.857 and 7 /
        // sqrt(85) = 0.759, which gives a weight of about 0.808.
        EXPECT_NEAR(mid_w(bs), 0.5 * (std::fabs(cosang(T0, K)) + std::fabs(cosang(T1, K))),
                    1e-14);
        del(bs);
    }
}

TEST(ConicBlend, FailuresReportedThroughTheHook)
{
    const double P0[] = {0, 0}, P1[] = {4, 0}, T[] = {1, 1}, Tm[] = {1, -1}, Z[] = {0, 0};
    const double Tpar[] = {2, 2}, Tn[] = {std::nan(""), 1};
    // Tangents almost perpendicular to the chord: weight below 1e-4.
    const double Ty[] = {0, 1}, Tz[] = {1e-5, -1};
    // Codes 1 and 2 tell which tangent is zero, 3 means parallel tangents, 4 coinciding ends, 5 a
    // weight that is too small, and 6 a NaN or a bad dimension. The case for 5 has cosines 0 and
    // 1e-5, so its mean is 5e-6.
    struct Case {
        const double *P0, *T0, *P1, *T1;
        int dim, code;
    } cases[] = {{P0, Z, P1, Tm, 2, 1},  {P0, T, P1, Z, 2, 2},  {P0, T, P1, Tpar, 2, 3},
                 {P0, T, P0, Tm, 2, 4},  {P0, Ty, P1, Tz, 2, 5}, {P0, Tn, P1, Tm, 2, 6},
                 {P0, T, P1, Tm, 1, 6}};
    for (const Case &c : cases) {
        // Declared inside the loop because the check below wants exactly one reported call per
        // case.
        ErrorLog log;
        int err = 0;
        EXPECT_EQ(ks_bs_cnc_rr_bl(c.P0, c.T0, c.P1, c.T1, c.dim, &err), nullptr) << c.code;
        EXPECT_EQ(err, c.code);
        EXPECT_EQ(ErrorLog::routine, 1227);
        // The location passed to the hook has to equal the code returned in err, so the two ways
        // of reporting cannot drift apart.
        EXPECT_EQ(ErrorLog::location, c.code);
        EXPECT_EQ(ErrorLog::kind, 904);
        EXPECT_EQ(ErrorLog::calls, 1);
    }
}

// ----------------------------------------------------- chain from a callback

struct EllData {
    double a, b;
    int calls;
};

// T is the true derivative of P with respect to t and is not scaled to unit length. A return of 0
// means success, as in the callbacks below. It writes two coordinates, so it fits dim 2 only.
int ell_fn(double t, void *data, double *P, double *T)
{
    EllData *d = static_cast<EllData *>(data);
    ++d->calls;
    P[0] = d->a * std::cos(t);
    P[1] = d->b * std::sin(t);
    T[0] = -d->a * std::sin(t);
    T[1] = d->b * std::cos(t);
    return 0;
}

// Applies one linear map to both point and tangent. The image of an ellipse under it is again an
// ellipse, so the 3-D chain can be held to the same tight tolerance as the flat one.
int ell3_fn(double t, void *data, double *P, double *T)
{
    double p[2], q[2];
    ell_fn(t, data, p, q);
    // The plane x + y + z = ... tilted: (x, y) -> (x, y, x + 2y).
    P[0] = p[0];
    P[1] = p[1];
    P[2] = p[0] + 2 * p[1];
    T[0] = q[0];
    T[1] = q[1];
    T[2] = q[0] + 2 * q[1];
    return 0;
}

// Smooth but not a conic, and its bend changes sign at t = 0, which a single conic arc cannot do.
int cubic_fn(double t, void *, double *P, double *T)
{
    P[0] = t;
    P[1] = t * t * t;
    T[0] = 1;
    T[1] = 3 * t * t;
    return 0;
}

// The second coordinate jumps from 0 to 1 at t = 0.3 while the tangents stay level, so halving
// never closes the gap.
int jump_fn(double t, void *, double *P, double *T)
{
    P[0] = t;
    P[1] = t < 0.3 ? 0.0 : 1.0;
    T[0] = 1;
    T[1] = 0;
    return 0;
}

// Succeeds at the ends of 0 to 1 and fails around 0.5, so the failure first shows once the chain
// is being built.
int failing_fn(double t, void *, double *P, double *T)
{
    P[0] = t;
    P[1] = 0;
    T[0] = 1;
    T[1] = 0;
    return t > 0.45 && t < 0.55 ? 1 : 0;
}

// The point stays put although the tangent is not zero, so there is no length to span.
int still_fn(double, void *, double *P, double *T)
{
    P[0] = P[1] = 1;
    T[0] = 1;
    T[1] = 0;
    return 0;
}

// Reports success while handing back a NaN, so the builder has to examine the values and not just
// the return code.
int nan_fn(double t, void *, double *P, double *T)
{
    P[0] = t;
    P[1] = t > 0.5 ? std::nan("") : 0.0;
    T[0] = 1;
    T[1] = 0;
    return 0;
}

TEST(ConicChain, QuarterCircleIsOneSpan)
{
    EllData d = {1, 1, 0};
    int err = 7;
    ks_spline *bs = ks_bs_conic_pcrv(0, kPi / 2, ell_fn, &d, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(spans(bs), 1);
    // A circular arc has the cosine of half its sweep as middle weight: cos(pi/4), about 0.7071.
    EXPECT_NEAR(mid_w(bs), std::cos(kPi / 4), 1e-14);
    EXPECT_EQ(t0(bs), 0.0);
    EXPECT_EQ(t1(bs), kPi / 2);
    del(bs);
}

TEST(ConicChain, EllipseChainsOnTheEllipseWithCallbackKnots)
{
    for (int dim = 2; dim <= 3; ++dim)
        for (double b : {0.0, 5.0, -3.0}) { // b sets the end: both directions
            EllData d = {2.0, 0.7, 0};
            int err = 7;
            // The callback has to match dim: ell_fn fills two coordinates and ell3_fn three.
            ks_spline *bs = ks_bs_conic_pcrv(1.0, b, dim == 2 ? ell_fn : ell3_fn, &d, dim, &err);
            ASSERT_NE(bs, nullptr) << dim << " " << b;
            EXPECT_EQ(err, 0);
            // The spline keeps the callback's parameter, so it runs upwards
            // whichever way the range was given.
            EXPECT_EQ(t0(bs), std::min(1.0, b));
            EXPECT_EQ(t1(bs), std::max(1.0, b));
            // Every joint is a callback parameter and meets the callback's
            // point; every sample lies on the ellipse.
            for (ks_cnode *c = bs->node0; c; c = c->next) {
                double P[3], T[3];
                // Serves both dimensions, because its first two coordinates equal those of ell_fn;
                // the copy below takes just the first dim values.
                ell3_fn(*c->t, &d, P, T);
                EXPECT_LT(dist(at(bs, *c->t), V(P, P + dim)), 1e-12);
            }
            double worst = 0;
            for (int i = 0; i <= 400; ++i) {
                const V P = at(bs, t0(bs) + (t1(bs) - t0(bs)) * i / 400.0);
                const double x = P[0] / 2.0, y = P[1] / 0.7;
                worst = std::max(worst, std::fabs(x * x + y * y - 1));
                // The 3-D curve must also stay in the plane z = x + 2y; the ellipse check looks at
                // x and y alone and would miss a drift out of it.
                if (dim == 3)
                    worst = std::max(worst, std::fabs(P[2] - P[0] - 2 * P[1]));
            }
            EXPECT_LT(worst, 1e-12) << dim << " " << b;
            del(bs);
        }
}

TEST(ConicChain, NonConicCurveIsFollowed)
{
    int err = 7;
    // The inflection at 0 needs a joint there.
    ks_spline *bs = ks_bs_conic_pcrv(-1.0, 1.0, cubic_fn, nullptr, 2, &err);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_GT(spans(bs), 1);
    // Exact agreement is asked at the joints only. Between them the conic arcs merely approximate
    // the cubic.
    for (ks_cnode *c = bs->node0; c; c = c->next) {
        const V P = at(bs, *c->t);
        EXPECT_NEAR(P[0], *c->t, 1e-12);
        EXPECT_NEAR(P[1], std::pow(*c->t, 3), 1e-12);
    }
    del(bs);
}

// Points jumping about a level line, tangents always level: no piece is
// ever one conic or straight, so only the limits stop the halving.
int rough_fn(double t, void *data, double *P, double *T)
{
    ++*static_cast<long *>(data);
    // Turns the bits of t into a repeatable value from 0 up to but not including 1: the product
    // wraps modulo 2^64, the shift keeps its top 24 bits, and the division scales them. The same t
    // gives the same point, yet neighbouring t give unrelated ones. The memcpy reads the bits
    // without breaking aliasing rules.
    unsigned long long bits;
    std::memcpy(&bits, &t, sizeof bits);
    bits *= 0x9E3779B97F4A7C15ull;
    P[0] = t;
    P[1] = static_cast<double>(bits >> 40) / static_cast<double>(1ull << 24);
    T[0] = 1;
    T[1] = 0;
    return 0;
}

TEST(ConicChain, RoughCallbackStopsAtTheLimit)
{
    KsCountingMemory mem;
    long calls = 0;
    int err = 0;
    EXPECT_EQ(ks_bs_conic_pcrv(0, 1, rough_fn, &calls, 2, &err), nullptr);
    EXPECT_EQ(err, 1);
    // Caps the work at 600003 callback calls, so a callback that never settles ends in an error
    // and not in endless halving.
    EXPECT_LE(calls, 3 * 200000L + 3);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(ConicChain, FailuresGiveNothing)
{
    // The expected err is 1 when the callback fails or its data cannot be followed, 2 when the
    // curve does not move, and 3 when the arguments themselves are unusable: dimension 4, no
    // callback, or an infinite range.
    struct Case {
        ks_conic_pcrv_fn fn;
        double a, b;
        int dim, err;
    } cases[] = {{jump_fn, 0, 1, 2, 1},    {failing_fn, 0, 1, 2, 1}, {still_fn, 0, 1, 2, 2},
                 {nan_fn, 0, 1, 2, 1},     {cubic_fn, 0, 1, 4, 3},   {nullptr, 0, 1, 2, 3},
                 {cubic_fn, 0, HUGE_VAL, 2, 3}};
    for (const Case &c : cases) {
        KsCountingMemory mem;
        int err = 0;
        EXPECT_EQ(ks_bs_conic_pcrv(c.a, c.b, c.fn, nullptr, c.dim, &err), nullptr) << c.err;
        EXPECT_EQ(err, c.err);
        // Arcs already built when the failure strikes must have been released as well.
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST(ConicArcs, NonFiniteInputsGiveNothing)
{
    const double n = std::nan("");
    const double Z[] = {0, 0}, X[] = {1, 0}, Y[] = {0, 1}, Zn[] = {n, 0}, Xn[] = {1, n};
    const double P0[] = {1, 0}, P1[] = {0, 1}, Pn[] = {n, 1};
    EXPECT_EQ(ks_bs_prb(Zn, X, Y, 0, 1, 2), nullptr);
    EXPECT_EQ(ks_bs_prb(Z, Xn, Y, 0, 1, 2), nullptr);
    EXPECT_EQ(ks_bs_prb(Z, X, Y, n, 1, 2), nullptr);
    EXPECT_EQ(ks_bs_hyp(Z, X, Y, 0, HUGE_VAL, 2), nullptr);
    EXPECT_EQ(ks_bs_hyp(Z, Xn, Y, 0, 1, 2), nullptr);
    EXPECT_EQ(ks_bs_parab(Z, X, Y, n, P0, P1, 2), nullptr);
    EXPECT_EQ(ks_bs_parab(Z, X, Y, 1, Pn, P1, 2), nullptr);
    EXPECT_EQ(ks_bs_hyper(Z, X, 1, Y, n, P0, P1, 2), nullptr);
    EXPECT_EQ(ks_bs_hyper(Z, X, 1, Y, 1, P0, Pn, 2), nullptr);
    // Reset to 0 before each builder that reports through err, so that a nonzero value must come
    // from that call.
    int err = 0;
    EXPECT_EQ(ks_bs_ellp(Z, X, 1, Y, 1, Pn, P1, 2, &err), nullptr);
    EXPECT_NE(err, 0);
    err = 0;
    EXPECT_EQ(ks_bs_ellp(Z, X, n, Y, 1, P0, P1, 2, &err), nullptr);
    EXPECT_NE(err, 0);
    err = 0;
    EXPECT_EQ(ks_bs_ell(Z, Xn, Y, 0, 1, 2, &err), nullptr);
    EXPECT_NE(err, 0);
}

// ---------------------------------------------------------- refused memory

TEST(ConicArcs, RefusedAllocationsLeaveNothing)
{
    const double P0[] = {0, 0, 0}, P1[] = {1, 1, 0.5}, P2[] = {2, 0, 1}, S[] = {1, 0.4, 0.5};
    const double Z[] = {0, 0, 0}, X[] = {2, 0, 0}, Y[] = {0, 1, 1};
    const double T0[] = {1, 1, 0}, T1[] = {1, -1, 0.5}, U1[] = {1, 0, 0}, U2[] = {0, 1, 0};
    const double E0[] = {2, 0, 0}, E1[] = {0, -1, 0};
    const int count = 11;
    // Runs each builder again and again, refusing a later allocation each round, until a round
    // passes without a refusal. In this way the failure path behind every allocation is taken
    // once.
    for (int which = 0; which < count; ++which) {
        for (long k = 0;; ++k) {
            // A fresh counter per round. It has to outlive the ks_delete below, so that the
            // object's release is counted before live() is read.
            KsCountingMemory mem;
            mem.fail_once(k);
            // Neither 0 nor positive, so an err left untouched fails both the check after a
            // refusal and the one after success.
            int err = -5;
            // Set to false for builders without an err argument, for which null is the only sign
            // of failure.
            bool has_err = true;
            // Holds either a spline or a curve, as the builders return different types; both are
            // deleted through ks_ob.
            void *ob = nullptr;
            EllData d = {2.0, 0.7, 0};
            switch (which) {
            case 0:
                ob = ks_bs_conic_w1(P0, P1, P2, 0.6, nullptr, nullptr, 3, -1);
                has_err = false;
                break;
            case 1:
                ob = ks_crv_conic_w1(P0, P1, P2, 0.6, nullptr, nullptr, 3, -1);
                has_err = false;
                break;
            case 2:
                ob = ks_bs_sho_conic(P0, P1, P2, S, 3);
                has_err = false;
                break;
            case 3:
                ob = ks_bs_prb(Z, X, Y, -1, 2, 3);
                has_err = false;
                break;
            case 4:
                ob = ks_bs_hyp(Z, X, Y, -1, 2, 3);
                has_err = false;
                break;
            // The sweep of 6.0 exceeds 1.5 pi and needs four spans, so refusals also strike while
            // a longer arc is being put together.
            case 5: ob = ks_bs_ell(Z, X, Y, 0.0, 6.0, 3, &err); break;
            case 6: ob = ks_bs_small_ell(Z, X, Y, 0.5, 0.52, 3, &err); break;
            // E0 lies at angle 0 and E1 at three quarters of a turn, so this arc has several spans
            // too.
            case 7: ob = ks_bs_ellp(Z, U1, 2.0, U2, 1.0, E0, E1, 3, &err); break;
            case 8: ob = ks_bs_cnc_rr_bl(P0, T0, P2, T1, 3, &err); break;
            case 9: ob = ks_bs_conic_pcrv(0.0, 6.0, ell_fn, &d, 2, &err); break;
            default:
                ob = ks_bs_rho_conic(P0, P1, P2, 0.3, 3);
                has_err = false;
                break;
            }
            const bool refused = mem.refusals() > 0;
            if (refused) {
                EXPECT_EQ(ob, nullptr) << which << " " << k;
                if (has_err) {
                    EXPECT_GT(err, 0) << which << " " << k;
                }
            } else {
                EXPECT_NE(ob, nullptr) << which;
                if (has_err) {
                    EXPECT_EQ(err, 0) << which;
                }
            }
            // A successful result is released first; after that, live() must be 0 whether the
            // builder succeeded or was refused.
            if (ob) {
                ks_ob *o = static_cast<ks_ob *>(ob);
                ks_delete(&o);
            }
            EXPECT_EQ(mem.live(), 0u) << which << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << which << " " << k;
            // No refusal means that k has passed the builder's last allocation, so this builder is
            // done. The test comes after the memory checks so that the successful round is checked
            // too.
            if (!refused)
                break;
        }
    }
}

} // namespace
