// Curve self-intersection: single spans in closed form (loops, self-overlaps
// of quadratics and collinear cubics), whole curves against brute force,
// closed curves, the count, cutting off loops and refused allocations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "curve/records/curve_records.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/curve_curve/self_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "spline_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// A curve of one clamped spline of degree m over the breaks.
ks_curve *crv(int m, const std::vector<double> &breaks, const Pts &pts)
{
    return curve_of_spline(clamped_spline(m, breaks, pts));
}

// The wide loop of the trim tests as a rational cubic over the breaks
// 0 .. 4 (end weights 1, inner weights not).
ks_curve *rational_loop()
{
    const double P[7][3] = {{0, 0, 1}, {2, 0, 2}, {3, 1, 0.5}, {2, 2, 1.5}, {1, 1, 1}, {2, 0, 2}, {4, 0, 1}};
    std::vector<double> flat;
    for (const auto &q : P)
        push_point(flat, {q[0], q[1]}, q[2], 1);
    ks_spline *bs = make_spline(2, 3, 1, -2, {0, 0, 0, 1, 2, 3, 4, 4, 4}, flat);
    if (!bs)
        return nullptr;
    ks_curve *c = ks_bld_crv(2);
    if (!c) {
        ks_db_bs(&bs);
        return nullptr;
    }
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

struct Rec {
    double s, t;
    int flag;
    double P[3];
};

std::vector<Rec> records(const ks_ccxh *h)
{
    std::vector<Rec> out;
    const ks_ccxd *r = h->ccxd0;
    if (!r)
        return out;
    do {
        out.push_back({r->s, r->t, r->flag, {r->P[0], r->P[1], r->P[2]}});
        EXPECT_EQ(r->next->prev, r);
        r = r->next;
    } while (r != h->ccxd0 && out.size() < 10000);
    return out;
}

// Self-intersection of a curve into a fresh header; the records and err.
std::vector<Rec> self(ks_curve *c, int *err)
{
    ks_ccxh *h = ks_bld_ccxh(c, nullptr, nullptr);
    EXPECT_NE(h, nullptr);
    ks_x_crv_self(h, err);
    EXPECT_EQ(h->crvB, c);
    std::vector<Rec> out = records(h);
    ks_db_ccxh(&h);
    return out;
}

std::vector<double> at(ks_curve *c, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(c), P), 0) << t;
    return {P[0], P[1], P[2]};
}

std::vector<double> at_bs(ks_spline *bs, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, reinterpret_cast<ks_ob *>(bs), P), 0) << t;
    return {P[0], P[1], P[2]};
}

double dist(const std::vector<double> &a, const std::vector<double> &b)
{
    double s = 0;
    for (size_t i = 0; i < a.size(); ++i)
        s += (a[i] - b[i]) * (a[i] - b[i]);
    return std::sqrt(s);
}

// ---- independent truth for polynomial Bezier cubics (plane coordinates)

struct Cubic2 {
    double x[4], y[4];
    void eval(double u, double *P, double *D) const
    {
        const double v = 1 - u;
        const double b[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
        const double d[4] = {-3 * v * v, 3 * v * v - 6 * u * v, 6 * u * v - 3 * u * u, 3 * u * u};
        P[0] = P[1] = D[0] = D[1] = 0;
        for (int i = 0; i < 4; ++i) {
            P[0] += b[i] * x[i];
            P[1] += b[i] * y[i];
            D[0] += d[i] * x[i];
            D[1] += d[i] * y[i];
        }
    }
};

// Every crossing of two different stretches of the cubic on [0, 1]: a
// polyline of many samples, its non-neighbouring segments crossed, each
// hit refined by Newton on P(s) - P(t) = 0.
std::vector<std::pair<double, double>> brute_crossings(const Cubic2 &c)
{
    const int N = 600;
    std::vector<double> X(N + 1), Y(N + 1);
    double D[2];
    for (int i = 0; i <= N; ++i) {
        double P[2];
        c.eval(double(i) / N, P, D);
        X[i] = P[0];
        Y[i] = P[1];
    }
    std::vector<std::pair<double, double>> out;
    for (int i = 0; i < N; ++i)
        for (int j = i + 2; j < N; ++j) {
            const double ax = X[i + 1] - X[i], ay = Y[i + 1] - Y[i];
            const double bx = X[j + 1] - X[j], by = Y[j + 1] - Y[j];
            const double den = ax * by - ay * bx;
            if (den == 0)
                continue;
            const double cx = X[j] - X[i], cy = Y[j] - Y[i];
            const double p = (cx * by - cy * bx) / den, q = (cx * ay - cy * ax) / den;
            if (p < 0 || p > 1 || q < 0 || q > 1)
                continue;
            double s = (i + p) / N, t = (j + q) / N;
            for (int it = 0; it < 50; ++it) {
                double Ps[2], Ds[2], Pt[2], Dt[2];
                c.eval(s, Ps, Ds);
                c.eval(t, Pt, Dt);
                const double fx = Ps[0] - Pt[0], fy = Ps[1] - Pt[1];
                const double det = Ds[0] * (-Dt[1]) - (-Dt[0]) * Ds[1];
                if (det == 0)
                    break;
                s -= (fx * (-Dt[1]) - (-Dt[0]) * fy) / det;
                t -= (Ds[0] * fy - Ds[1] * fx) / det;
            }
            out.push_back({s, t});
        }
    return out;
}

// A frame for planes in space: origin and two orthonormal directions.
struct Frame {
    double O[3], U[3], V[3];
    std::vector<double> map(double x, double y) const
    {
        return {O[0] + x * U[0] + y * V[0], O[1] + x * U[1] + y * V[1], O[2] + x * U[2] + y * V[2]};
    }
};

Frame tilted(double a, double b)
{
    Frame f;
    f.O[0] = 0.3;
    f.O[1] = -1.2;
    f.O[2] = 2.0;
    f.U[0] = std::cos(a);
    f.U[1] = std::sin(a) * std::cos(b);
    f.U[2] = std::sin(a) * std::sin(b);
    // A unit vector orthogonal to U.
    double w[3] = {-std::sin(a), std::cos(a) * std::cos(b), std::cos(a) * std::sin(b)};
    double c[3] = {f.U[1] * w[2] - f.U[2] * w[1], f.U[2] * w[0] - f.U[0] * w[2], f.U[0] * w[1] - f.U[1] * w[0]};
    // Mix w and the normal so that V is not axis-aligned in any way.
    for (int i = 0; i < 3; ++i)
        f.V[i] = 0.6 * w[i] + 0.8 * c[i];
    return f;
}

// A span record of one Bezier span read on [0, 1].
ks_ply *span(int dim, int m, const std::vector<double> &flat, int rat = 0)
{
    std::vector<double> knots;
    for (int i = 0; i < m; ++i)
        knots.push_back(0.0);
    for (int i = 0; i < m; ++i)
        knots.push_back(1.0);
    ks_spline *bz = make_spline(dim, m, rat, 0, knots, flat, KS_BEZIER01);
    EXPECT_NE(bz, nullptr);
    ks_ply *p = ks_bld_ply(dim);
    p->Bez = bz;
    return p;
}

struct SelfResult {
    int code = 99;
    double par[4] = {-1, -1, -1, -1};
};

SelfResult self_span(int dim, int m, const std::vector<double> &flat, int rat = 0)
{
    ks_ply *p = span(dim, m, flat, rat);
    SelfResult r;
    ks_x_self_Bez(p, &r.code, r.par);
    ks_db_ply(&p);
    return r;
}

// The scalar Bezier cubic with control values 0, S, U, V.
double cubic1(double S, double U, double V, double u)
{
    const double v = 1 - u;
    return 3 * S * u * v * v + 3 * U * u * u * v + V * u * u * u;
}

// The parameter in [lo, hi] where the monotone stretch f reaches y.
template <class F> double bisect(F f, double lo, double hi, double y)
{
    const bool up = f(hi) > f(lo);
    for (int i = 0; i < 200; ++i) {
        const double mid = 0.5 * (lo + hi);
        if ((f(mid) < y) == up)
            lo = mid;
        else
            hi = mid;
    }
    return 0.5 * (lo + hi);
}

} // namespace

// ------------------------------------------------------------ single spans

TEST(SelfCrossingsSpan, DegreesWithoutClosedForm)
{
    EXPECT_EQ(self_span(2, 1, {0, 0, 1, 1}).code, 0);
    // A quartic with a visible loop is not decided here.
    EXPECT_EQ(self_span(2, 4, {0, 0, 3, 3, -2, 3, -2, -1, 1, 0}).code, 0);
    // A plain quadratic arc bends once and never meets itself.
    EXPECT_EQ(self_span(2, 2, {0, 0, 1, 2, 2, 0}).code, 0);
}

TEST(SelfCrossingsSpan, QuadraticRunningBack)
{
    struct Case {
        const char *what;
        std::vector<double> flat;
        int rat;
    } cases[] = {
        {"middle beyond the end", {0, 0, 2, 0, 1, 0}, 0},
        {"middle behind the start", {0, 0, -1, 0, 2, 0}, 0},
        {"rational, beyond the end", {0, 0, 1, 2, 0, 3, 1, 0, 1}, 1},
        {"rational, behind the start", {0, 0, 1, -1, 0, 0.5, 2, 0, 2}, 1},
        {"in space", {1, 1, 1, 3, 3, 3, 2, 2, 2}, 0},
    };
    for (const Case &c : cases) {
        const int dim = c.rat ? 2 : static_cast<int>(c.flat.size() / 3);
        ks_ply *p = span(dim, 2, c.flat, c.rat);
        SelfResult r;
        ks_x_self_Bez(p, &r.code, r.par);
        ASSERT_EQ(r.code, -1) << c.what;
        // The overlap runs to an end and its other end lies on the same
        // point as that end: P(par[0]) = P(1) or P(par[1]) = P(0).
        ks_spline *bz = p->Bez;
        auto ev = [&](double u) {
            double P[3] = {0, 0, 0};
            ks_eval1_0(u, reinterpret_cast<ks_ob *>(bz), P);
            return std::vector<double>{P[0], P[1], P[2]};
        };
        EXPECT_TRUE(r.par[0] == 0.0 || r.par[1] == 1.0) << c.what;
        if (r.par[1] == 1.0) {
            EXPECT_GT(r.par[0], 0.0) << c.what;
            EXPECT_LT(dist(ev(r.par[0]), ev(1.0)), 1e-12) << c.what;
        } else {
            EXPECT_LT(r.par[1], 1.0) << c.what;
            EXPECT_LT(dist(ev(r.par[1]), ev(0.0)), 1e-12) << c.what;
        }
        ks_db_ply(&p);
    }
    // Known values: 4u - 3u^2 = 1 at u = 1/3; -2u(1 - u) + 2u^2 = 0 at 1/2.
    SelfResult a = self_span(2, 2, {0, 0, 2, 0, 1, 0});
    EXPECT_NEAR(a.par[0], 1.0 / 3.0, 1e-15);
    SelfResult b = self_span(2, 2, {0, 0, -1, 0, 2, 0});
    EXPECT_NEAR(b.par[1], 0.5, 1e-15);
    // Middle point off the chord's line by more than the tolerance: none.
    EXPECT_EQ(self_span(2, 2, {0, 0, 2, 1e-3, 1, 0}).code, 0);
    // End on the start: no decision; everything on one point: all overlap.
    EXPECT_EQ(self_span(2, 2, {0, 0, 2, 0, 0, 0}).code, 0);
    SelfResult d = self_span(2, 2, {1, 1, 1 + 4e-7, 1, 1 - 3e-7, 1});
    EXPECT_EQ(d.code, -1);
    EXPECT_EQ(d.par[0], 0.0);
    EXPECT_EQ(d.par[1], 1.0);
}

TEST(SelfCrossingsSpan, ClosedCubicSpan)
{
    // End on start with the inner points clearly apart: a loop through the
    // ends.
    SelfResult a = self_span(2, 3, {0, 0, 2, 1, -1, 1, 0, 0});
    EXPECT_EQ(a.code, 1);
    EXPECT_EQ(a.par[0], 0.0);
    EXPECT_EQ(a.par[1], 1.0);
    // An inner point on the start: the whole span runs back over itself.
    EXPECT_EQ(self_span(2, 3, {0, 0, 0, 0, 1, 1, 0, 0}).code, -1);
    // Inner points on one line through the start: there and back.
    EXPECT_EQ(self_span(3, 3, {0, 0, 0, 1, 1, 1, 2, 2, 2, 0, 0, 0}).code, -1);
}

TEST(SelfCrossingsSpan, CollinearCubic)
{
    // Leaves its start backwards and returns past it: overlap from 0 to the
    // parameter where it is back at the start.
    {
        SelfResult r = self_span(2, 3, {0, 0, -1, 0, 2, 0, 3, 0});
        ASSERT_EQ(r.code, -1);
        EXPECT_EQ(r.par[0], 0.0);
        auto f = [](double u) { return cubic1(-1, 2, 3, u); };
        // x has its minimum before the return; bisect on the rising part.
        const double z = bisect(f, 0.2, 0.9, 0.0);
        EXPECT_NEAR(r.par[1], z, 1e-12);
    }
    // Runs past its end and comes back: overlap from the first pass over
    // the end point to 1.
    {
        SelfResult r = self_span(2, 3, {0, 0, 1, 0, 4, 0, 2, 0});
        ASSERT_EQ(r.code, -1);
        EXPECT_EQ(r.par[1], 1.0);
        auto f = [](double u) { return cubic1(1, 4, 2, u); };
        EXPECT_NEAR(r.par[0], bisect(f, 0.0, 0.5, 2.0), 1e-12);
    }
    // Forth, back and forth again (an S on a line): the stretch between
    // the last turn's partner and the first turn's partner is run over
    // twice.  Its two ends lie at different points, so it is an overlap,
    // never a crossing.
    {
        auto f = [](double u) { return cubic1(3, -2, 2, u); };
        SelfResult r = self_span(2, 3, {0, 0, 3, 0, -2, 0, 2, 0});
        ASSERT_EQ(r.code, -1);
        // Turning points by dense search, then the partners by bisection.
        double t1 = 0, t2 = 0, best1 = -1e9, best2 = 1e9;
        for (int i = 0; i <= 100000; ++i) {
            const double u = i / 100000.0;
            if (u < 0.5 && f(u) > best1) {
                best1 = f(u);
                t1 = u;
            }
            if (u > 0.5 && f(u) < best2) {
                best2 = f(u);
                t2 = u;
            }
        }
        const double s2 = bisect(f, 0.0, t1, best2); // before the max, at the min's level
        const double s1 = bisect(f, t2, 1.0, best1); // after the min, at the max's level
        EXPECT_NEAR(r.par[0], s2, 1e-8);
        EXPECT_NEAR(r.par[1], s1, 1e-8);
    }
    // Back behind the start and past the end both: two overlaps; when they
    // meet, one overlap over the whole span.
    {
        SelfResult r = self_span(2, 3, {0, 0, -1, 0, 4, 0, 2, 0});
        auto f = [](double u) { return cubic1(-1, 4, 2, u); };
        ASSERT_TRUE(r.code == -2 || r.code == -1);
        const double z = bisect(f, 0.15, 0.5, 0.0);
        const double y = bisect(f, 0.2, 0.7, 2.0);
        if (y > z) {
            EXPECT_EQ(r.code, -2);
            EXPECT_NEAR(r.par[1], z, 1e-12);
            EXPECT_NEAR(r.par[2], y, 1e-12);
        } else {
            EXPECT_EQ(r.code, -1);
        }
    }
    // Straight cubic moving forward only: none.
    EXPECT_EQ(self_span(2, 3, {0, 0, 1, 0, 2, 0, 3, 0}).code, 0);
    EXPECT_EQ(self_span(2, 3, {0, 0, 2.5, 0, 0.5, 0, 3, 0}).code, 0);
}

TEST(SelfCrossingsSpan, PlaneCubicLoops)
{
    // A loop inside one span: in the plane, and tilted into space.
    const Cubic2 c = {{0, 2, -1, 1}, {0, 1.5, 1.5, 0}};
    const auto truth = brute_crossings(c);
    ASSERT_EQ(truth.size(), 1u);
    {
        SelfResult r = self_span(2, 3, {0, 0, 2, 1.5, -1, 1.5, 1, 0});
        ASSERT_EQ(r.code, 1);
        EXPECT_NEAR(r.par[0], truth[0].first, 1e-10);
        EXPECT_NEAR(r.par[1], truth[0].second, 1e-10);
    }
    for (double a : {0.0, 0.4, 1.3, 2.2}) {
        const Frame f = tilted(a, 0.7 * a + 0.3);
        std::vector<double> flat;
        for (int i = 0; i < 4; ++i)
            for (double v : f.map(c.x[i], c.y[i]))
                flat.push_back(v);
        SelfResult r = self_span(3, 3, flat);
        ASSERT_EQ(r.code, 1) << a;
        EXPECT_NEAR(r.par[0], truth[0].first, 1e-10) << a;
        EXPECT_NEAR(r.par[1], truth[0].second, 1e-10) << a;
        // Lifted off its plane the span is not decided (code 0).
        flat[3 * 2 + 0] += 0.1 * (f.U[1] * f.V[2] - f.U[2] * f.V[1]);
        flat[3 * 2 + 1] += 0.1 * (f.U[2] * f.V[0] - f.U[0] * f.V[2]);
        flat[3 * 2 + 2] += 0.1 * (f.U[0] * f.V[1] - f.U[1] * f.V[0]);
        EXPECT_EQ(self_span(3, 3, flat).code, 0) << a;
    }
    // A plain S-bend has no loop.
    EXPECT_EQ(self_span(2, 3, {0, 0, 1, 1, 2, -1, 3, 0}).code, 0);
    // Control polygons that cross themselves, with and without a loop of
    // the curve: the answer follows the brute-force search.
    for (const Cubic2 &k : {Cubic2{{0, 2, -1, 0.2}, {0, 1, 1, -0.2}}, Cubic2{{0, 3, -2, 1}, {0, 1, 1, 0}},
                            Cubic2{{0, 1, -0.3, 0.7}, {0, 1, 1, 0}}, Cubic2{{0, 1, 0, 1}, {0, 1, 1, 0}},
                            Cubic2{{0, 1, 0.6, 1}, {0, 1, 1, 0}}}) {
        const auto t = brute_crossings(k);
        SelfResult r = self_span(2, 3, {k.x[0], k.y[0], k.x[1], k.y[1], k.x[2], k.y[2], k.x[3], k.y[3]});
        // The first cases hold a loop, the last two none.
        EXPECT_EQ(t.empty(), k.x[1] == 1 && k.x[3] == 1) << k.x[2];
        ASSERT_EQ(r.code, t.empty() ? 0 : 1) << k.x[3];
        if (!t.empty()) {
            EXPECT_NEAR(r.par[0], t[0].first, 1e-10);
            EXPECT_NEAR(r.par[1], t[0].second, 1e-10);
        }
    }
}

TEST(SelfCrossingsSpan, RationalCubicLoop)
{
    // A loop cubic with uneven weights, against a brute-force search on
    // the rational curve (polyline crossings refined by a secant Newton).
    const double X[4] = {0, 2, -1, 1}, Y[4] = {0, 1.5, 1.5, 0};
    for (const auto &W : {std::vector<double>{1, 1.4, 0.7, 1}, std::vector<double>{2, 0.5, 1, 1.5}}) {
        auto ev = [&](double u, double *P) {
            const double v = 1 - u;
            const double b[4] = {v * v * v, 3 * u * v * v, 3 * u * u * v, u * u * u};
            double x = 0, y = 0, w = 0;
            for (int i = 0; i < 4; ++i) {
                x += b[i] * W[i] * X[i];
                y += b[i] * W[i] * Y[i];
                w += b[i] * W[i];
            }
            P[0] = x / w;
            P[1] = y / w;
        };
        const int N = 800;
        std::vector<std::pair<double, double>> hits;
        std::vector<double> px(N + 1), py(N + 1);
        for (int i = 0; i <= N; ++i) {
            double P[2];
            ev(double(i) / N, P);
            px[i] = P[0];
            py[i] = P[1];
        }
        for (int i = 0; i < N; ++i)
            for (int j = i + 2; j < N; ++j) {
                const double ax = px[i + 1] - px[i], ay = py[i + 1] - py[i];
                const double bx = px[j + 1] - px[j], by = py[j + 1] - py[j];
                const double den = ax * by - ay * bx;
                if (den == 0)
                    continue;
                const double cx = px[j] - px[i], cy = py[j] - py[i];
                const double p = (cx * by - cy * bx) / den, q = (cx * ay - cy * ax) / den;
                if (p >= 0 && p <= 1 && q >= 0 && q <= 1)
                    hits.push_back({(i + p) / N, (j + q) / N});
            }
        ASSERT_EQ(hits.size(), 1u);
        double s = hits[0].first, t = hits[0].second;
        const double h = 1e-7;
        for (int it = 0; it < 40; ++it) {
            double Ps[2], Pt[2], Ps2[2], Pt2[2];
            ev(s, Ps);
            ev(t, Pt);
            ev(s + h, Ps2);
            ev(t + h, Pt2);
            const double a = (Ps2[0] - Ps[0]) / h, c = (Ps2[1] - Ps[1]) / h;
            const double b = -(Pt2[0] - Pt[0]) / h, d = -(Pt2[1] - Pt[1]) / h;
            const double fx = Ps[0] - Pt[0], fy = Ps[1] - Pt[1], det = a * d - b * c;
            s -= (fx * d - b * fy) / det;
            t -= (a * fy - c * fx) / det;
        }
        std::vector<double> flat;
        for (int i = 0; i < 4; ++i)
            push_point(flat, {X[i], Y[i]}, W[i], 1);
        SelfResult r = self_span(2, 3, flat, 1);
        ASSERT_EQ(r.code, 1) << W[1];
        EXPECT_NEAR(r.par[0], s, 1e-9);
        EXPECT_NEAR(r.par[1], t, 1e-9);
    }
}

TEST(SelfCrossingsSpan, RandomPlaneCubicsAgainstBruteForce)
{
    std::mt19937 rng(4242);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int loops = 0, plain = 0;
    for (int trial = 0; trial < 300 && (loops < 25 || plain < 25); ++trial) {
        Cubic2 c;
        for (int i = 0; i < 4; ++i) {
            c.x[i] = U(rng);
            c.y[i] = U(rng);
        }
        const auto truth = brute_crossings(c);
        std::vector<double> flat2;
        for (int i = 0; i < 4; ++i) {
            flat2.push_back(c.x[i]);
            flat2.push_back(c.y[i]);
        }
        const Frame f = tilted(U(rng) * 3, U(rng) * 3);
        std::vector<double> flat3;
        for (int i = 0; i < 4; ++i)
            for (double v : f.map(c.x[i], c.y[i]))
                flat3.push_back(v);
        for (int dim : {2, 3}) {
            SelfResult r = self_span(dim, 3, dim == 2 ? flat2 : flat3);
            if (truth.size() == 1 && truth[0].first > 1e-3 && truth[0].second < 1 - 1e-3 &&
                truth[0].second - truth[0].first > 1e-3) {
                ASSERT_EQ(r.code, 1) << trial << " dim " << dim;
                EXPECT_NEAR(r.par[0], truth[0].first, 1e-8) << trial;
                EXPECT_NEAR(r.par[1], truth[0].second, 1e-8) << trial;
                loops += dim == 2;
                // The same through the whole-curve search, on the knots 1, 3.
                Pts pts;
                const std::vector<double> &fl = dim == 2 ? flat2 : flat3;
                for (int i = 0; i < 4; ++i)
                    pts.push_back(std::vector<double>(fl.begin() + i * dim, fl.begin() + (i + 1) * dim));
                ks_curve *cv = crv(3, {1, 3}, pts);
                int err = 7;
                auto rec = self(cv, &err);
                EXPECT_EQ(err, 0);
                ASSERT_EQ(rec.size(), 1u) << trial << " dim " << dim;
                EXPECT_NEAR(rec[0].s, 1 + 2 * truth[0].first, 1e-8) << trial;
                EXPECT_NEAR(rec[0].t, 1 + 2 * truth[0].second, 1e-8) << trial;
                ks_db_crv(&cv);
            } else if (truth.empty()) {
                // Anything reported must be a genuine loop.
                if (r.code == 1) {
                    double P[2], Q[2], D[2];
                    c.eval(r.par[0], P, D);
                    c.eval(r.par[1], Q, D);
                    EXPECT_LT(std::hypot(P[0] - Q[0], P[1] - Q[1]), 1e-6) << trial;
                } else {
                    EXPECT_EQ(r.code, 0) << trial;
                }
                plain += dim == 2;
            }
        }
    }
    EXPECT_GE(loops, 10);
    EXPECT_GE(plain, 10);
}

// ------------------------------------------------------------ whole curves

TEST(SelfCrossings, StraightLinesHaveNone)
{
    ks_curve *a = crv(1, {0, 1, 2, 3}, {{0, 0}, {1, 1}, {2, 2}, {3, 3}});
    ks_curve *b = crv(3, {0, 1, 2}, {{0, 0, 0}, {1, 0, 1}, {2, 0, 2}, {3, 0, 3}, {4, 0, 4}});
    for (ks_curve *c : {a, b}) {
        int err = 7;
        EXPECT_TRUE(self(c, &err).empty());
        EXPECT_EQ(err, 0);
        err = 7;
        EXPECT_EQ(ks_q_x_crv_self(&c, 1, &err), 0);
        EXPECT_EQ(err, 0);
    }
    ks_db_crv(&a);
    ks_db_crv(&b);
}

TEST(SelfCrossings, AdjacentSpansGiveNoJoint)
{
    // A sharp corner at a knot (degree 1) and a smooth multi-span arc.
    ks_curve *a = crv(1, {0, 1, 2, 3}, {{0, 0}, {4, 0.5}, {0, 1}, {4, 1.5}});
    ks_curve *b = crv(3, {0, 0.5, 1.5, 2, 3}, {{0, 0}, {1, 1}, {2, 1.5}, {3, 1.5}, {4, 1}, {5, 0}, {6, -1}});
    for (ks_curve *c : {a, b}) {
        int err = 7;
        EXPECT_TRUE(self(c, &err).empty());
        EXPECT_EQ(err, 0);
    }
    ks_db_crv(&a);
    ks_db_crv(&b);
}

TEST(SelfCrossings, ZigzagCrossings)
{
    // A polyline whose third leg crosses the first: one crossing.
    ks_curve *c = crv(1, {0, 1, 2, 3}, {{0, 0}, {4, 0}, {4, 2}, {2, -2}});
    int err = 7;
    auto r = self(c, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 1u);
    // First leg x = 4s, y = 0; third leg from (4, 2) to (2, -2): y = 0 at
    // half way, x = 3.
    EXPECT_NEAR(r[0].s, 0.75, 1e-12);
    EXPECT_NEAR(r[0].t, 2.5, 1e-12);
    EXPECT_EQ(r[0].flag, 0);
    EXPECT_NEAR(r[0].P[0], 3.0, 1e-12);
    EXPECT_NEAR(r[0].P[1], 0.0, 1e-12);
    ks_db_crv(&c);
}

TEST(SelfCrossings, OverlapOfTwoStretchesWithCrossings)
{
    // Legs: (0,0)-(4,0) on [0, 1], up, left to (2,1), down through the first
    // leg to (2,-1), up to (3,0) on the first leg, then back along it to
    // (1,0).  The last leg runs over the first from x = 3 to x = 1: one
    // overlap, s from 1/4 to 3/4 and t from 6 to 5.  The point (3,0) where
    // the fifth leg touches the first is that overlap's end and no record
    // of its own; the downward leg crosses the first leg and the last one
    // at (2,0), records (0.5, 3.5) and (3.5, 5.5), even though (2,0) lies
    // inside the overlap in s (another stretch passes there).
    ks_curve *c = crv(1, {0, 1, 2, 3, 4, 5, 6}, {{0, 0}, {4, 0}, {4, 1}, {2, 1}, {2, -1}, {3, 0}, {1, 0}});
    int err = 7;
    auto r = self(c, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 4u);
    const double want[4][3] = {{0.25, 6, 1}, {0.75, 5, 0}, {0.5, 3.5, 0}, {3.5, 5.5, 0}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(r[i].s, want[i][0], 1e-12) << i;
        EXPECT_NEAR(r[i].t, want[i][1], 1e-12) << i;
        EXPECT_EQ(r[i].flag, static_cast<int>(want[i][2])) << i;
        EXPECT_LT(dist(at(c, r[i].s), at(c, r[i].t)), 1e-12) << i;
    }
    ks_db_crv(&c);
}

TEST(SelfCrossings, LoopInsideOneSpanOfACurve)
{
    // The loop cubic on the knot interval [2, 5] and in a tilted plane:
    // the record's parameters come back on the span's knots.
    const Cubic2 q = {{0, 2, -1, 1}, {0, 1.5, 1.5, 0}};
    const auto truth = brute_crossings(q);
    ASSERT_EQ(truth.size(), 1u);
    const Frame f = tilted(0.9, 1.7);
    Pts pts;
    for (int i = 0; i < 4; ++i)
        pts.push_back(f.map(q.x[i], q.y[i]));
    ks_curve *c = crv(3, {2, 5}, pts);
    int err = 7;
    auto r = self(c, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 1u);
    EXPECT_NEAR(r[0].s, 2 + 3 * truth[0].first, 1e-9);
    EXPECT_NEAR(r[0].t, 2 + 3 * truth[0].second, 1e-9);
    EXPECT_LT(dist(at(c, r[0].s), at(c, r[0].t)), 1e-9);
    EXPECT_LT(dist({r[0].P[0], r[0].P[1], r[0].P[2]}, at(c, r[0].s)), 1e-9);
    ks_db_crv(&c);
}

TEST(SelfCrossings, QuadraticOverlapEndingAtOne)
{
    // Middle control point beyond the end on the chord's line, on [0, 3].
    ks_curve *c = crv(2, {0, 3}, {{0, 0}, {2, 0}, {1, 0}});
    int err = 7;
    auto r = self(c, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].flag, 1);
    EXPECT_EQ(r[1].flag, 0);
    EXPECT_NEAR(r[0].s, 1.0, 1e-12); // 1/3 of the way
    EXPECT_EQ(r[1].s, 3.0);
    EXPECT_EQ(r[0].s, r[0].t);
    EXPECT_EQ(r[1].s, r[1].t);
    // Both ends of the overlap lie on the point (1, 0).
    EXPECT_LT(dist(at(c, r[0].s), {1, 0, 0}), 1e-12);
    // Cutting finds no loop to cut (both records have s = t): the caller
    // keeps the very same curve and its form.
    ks_curve *keep = c;
    const int form = ks_get_form_crv(c);
    EXPECT_EQ(ks_q_x_crv_self(&c, 1, &err), 2);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(c, keep);
    EXPECT_EQ(c->form, form);
    ks_db_crv(&c);
}

TEST(SelfCrossings, ClosedCurves)
{
    // A closed convex cubic: its only record is the closing point.
    Pts ring = {{0, 0}, {1, -1}, {3, -1}, {4, 1}, {3, 3}, {1, 3}, {0, 0}};
    ks_curve *c = crv(3, {0, 1, 2, 3, 4}, ring);
    ASSERT_GT(ks_get_form_crv(c), 0);
    int err = 7;
    EXPECT_TRUE(self(c, &err).empty());
    EXPECT_EQ(err, 0);
    err = 7;
    EXPECT_EQ(ks_q_x_crv_self(&c, 0, &err), 0);
    EXPECT_EQ(err, 0);
    ks_db_crv(&c);

    // A closed polyline shaped like a bow tie: one crossing besides the
    // closing point; the count leaves the closing point out.
    ks_curve *d = crv(1, {0, 1, 2, 3, 4}, {{0, 0}, {2, 2}, {2, 0}, {0, 2}, {0, 0}});
    ASSERT_GT(ks_get_form_crv(d), 0);
    err = 7;
    auto r = self(d, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_NEAR(r[0].s, 0.0, 0.0);
    EXPECT_NEAR(r[0].t, 4.0, 0.0);
    EXPECT_NEAR(r[1].s, 0.5, 1e-12);
    EXPECT_NEAR(r[1].t, 2.5, 1e-12);
    EXPECT_EQ(ks_q_x_crv_self(&d, 0, &err), 1);
    EXPECT_EQ(err, 0);
    ks_db_crv(&d);
}

TEST(SelfCrossings, RandomSplinesAgainstBruteForce)
{
    // Cubic B-splines of several spans with random control points: every
    // crossing of two stretches is found, and every record is one.
    std::mt19937 rng(77);
    std::uniform_real_distribution<double> U(-1.0, 1.0);
    int checked = 0;
    for (int trial = 0; trial < 16; ++trial) {
        Pts pts;
        for (int i = 0; i < 7; ++i)
            pts.push_back({U(rng), U(rng)});
        ks_curve *c = crv(3, {0, 1, 2, 3, 4}, pts);
        // Brute force on a fine polyline.
        const int N = 1500;
        std::vector<std::vector<double>> P(N + 1);
        for (int i = 0; i <= N; ++i)
            P[i] = at(c, 4.0 * i / N);
        std::vector<std::pair<double, double>> truth;
        bool unclear = false;
        for (int i = 0; i < N; ++i)
            for (int j = i + 2; j < N; ++j) {
                const double ax = P[i + 1][0] - P[i][0], ay = P[i + 1][1] - P[i][1];
                const double bx = P[j + 1][0] - P[j][0], by = P[j + 1][1] - P[j][1];
                const double den = ax * by - ay * bx;
                if (den == 0)
                    continue;
                const double cx = P[j][0] - P[i][0], cy = P[j][1] - P[i][1];
                const double p = (cx * by - cy * bx) / den, q = (cx * ay - cy * ax) / den;
                if (p < 0 || p > 1 || q < 0 || q > 1)
                    continue;
                // Near-tangential crossings are left out of the comparison.
                const double sn = std::fabs(den) / (std::hypot(ax, ay) * std::hypot(bx, by));
                if (sn < 0.05)
                    unclear = true;
                truth.push_back({4.0 * (i + p) / N, 4.0 * (j + q) / N});
            }
        int err = 7;
        auto r = self(c, &err);
        EXPECT_EQ(err, 0) << trial;
        for (const Rec &x : r) {
            EXPECT_EQ(x.flag, 0) << trial;
            EXPECT_LT(dist(at(c, x.s), at(c, x.t)), 1e-6) << trial;
            EXPECT_GT(x.t - x.s, 1e-6) << trial;
        }
        if (!unclear) {
            ++checked;
            ASSERT_EQ(r.size(), truth.size()) << trial;
            std::sort(truth.begin(), truth.end());
            for (size_t k = 0; k < r.size(); ++k) {
                EXPECT_NEAR(r[k].s, truth[k].first, 2e-3) << trial;
                EXPECT_NEAR(r[k].t, truth[k].second, 2e-3) << trial;
            }
        }
        // Sorted by s.
        for (size_t k = 1; k < r.size(); ++k)
            EXPECT_LE(r[k - 1].s, r[k].s + KS_tol_knot) << trial;
        ks_db_crv(&c);
    }
    EXPECT_GE(checked, 6);
}

TEST(SelfCrossings, DimensionsOtherThanTwoOrThree)
{
    for (int dim : {1, 4}) {
        Pts pts;
        for (int i = 0; i < 4; ++i) {
            std::vector<double> P(static_cast<size_t>(dim));
            for (int k = 0; k < dim; ++k)
                P[static_cast<size_t>(k)] = (i % 2 ? 1.0 : -1.0) * (k + 1) + i;
            pts.push_back(P);
        }
        ks_curve *c = crv(3, {0, 1}, pts);
        ASSERT_NE(c, nullptr);
        int err = 0;
        EXPECT_TRUE(self(c, &err).empty());
        EXPECT_EQ(err, 4) << dim;
        err = 0;
        ks_curve *keep = c;
        EXPECT_EQ(ks_q_x_crv_self(&c, 1, &err), 0);
        EXPECT_EQ(err, 4);
        EXPECT_EQ(c, keep);
        err = 0;
        ks_ccxh h = {c, nullptr, nullptr};
        ks_x_crv_self_tr(&h, nullptr, 0, &err);
        EXPECT_EQ(err, 4);
        EXPECT_EQ(h.ccxd0, nullptr);
        ks_db_crv(&c);
    }
}

TEST(SelfCrossings, KeptTree)
{
    ks_curve *c = crv(1, {0, 1, 2, 3}, {{0, 0}, {4, 0}, {4, 2}, {2, -2}});
    ks_box_tr *tree = nullptr;
    ks_ccxh h = {c, c, nullptr};
    int err = 7;
    ks_x_crv_self_tr(&h, &tree, 1, &err);
    EXPECT_EQ(err, 0);
    ASSERT_NE(tree, nullptr);
    EXPECT_EQ(tree->refs, 1);
    EXPECT_NE(h.ccxd0, nullptr);
    ks_db_ccxdl(&h.ccxd0);
    // The kept tree is reused and gives the same record; keep 0 releases it.
    ks_x_crv_self_tr(&h, &tree, 0, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(tree, nullptr);
    ASSERT_NE(h.ccxd0, nullptr);
    EXPECT_NEAR(h.ccxd0->s, 0.75, 1e-12);
    ks_db_ccxdl(&h.ccxd0);
    ks_db_crv(&c);
}

// ------------------------------------------------------------ count and trim

TEST(SelfCrossings, TrimCutsTheLoopAndKeepsTheEnds)
{
    // A cubic B-spline with a loop across spans, and the one-span loop.
    Pts wide = {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 1}, {2, 0}, {4, 0}};
    const Cubic2 q = {{0, 2, -1, 1}, {0, 1.5, 1.5, 0}};
    ks_curve *a = crv(3, {0, 1, 2, 3, 4}, wide);
    ks_curve *b = crv(3, {0, 1}, {{0, 0}, {2, 1.5}, {-1, 1.5}, {1, 0}});
    (void)q;
    for (ks_curve *c : {a, b}) {
        const auto s0 = at(c, 0.0);
        double dom[2];
        ks_dom_def_crv(c, dom);
        const auto s1 = at(c, dom[1]);
        int err = 7;
        ks_curve *orig = c;
        const int n = ks_q_x_crv_self(&c, 1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_GE(n, 1);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c, orig);
        // The ends stay; the pieces meet where the loop was cut off (the
        // parameter range keeps the gap, so each piece is read on its own);
        // nothing meets itself any more.
        double nd[2];
        ks_dom_def_crv(c, nd);
        EXPECT_EQ(nd[0], dom[0]);
        EXPECT_EQ(nd[1], dom[1]);
        EXPECT_LT(dist(at_bs(c->bs0, nd[0]), s0), 1e-9);
        EXPECT_LT(dist(at_bs(c->bs0->prev, nd[1]), s1), 1e-9);
        ks_spline *bs = c->bs0;
        for (int i = 0; i + 1 < c->nbs; ++i, bs = bs->next) {
            EXPECT_LT(dist(at_bs(bs, *bs->noden->t), at_bs(bs->next, *bs->next->node0->t)), 1e-6);
        }
        err = 7;
        EXPECT_EQ(ks_q_x_crv_self(&c, 0, &err), 0);
        EXPECT_EQ(err, 0);
        if (orig == a)
            a = c;
        else
            b = c;
    }
    ks_db_crv(&a);
    ks_db_crv(&b);
}

TEST(SelfCrossings, TrimOfARationalCurve)
{
    ks_curve *c = rational_loop();
    ASSERT_NE(c, nullptr);
    const auto s0 = at(c, 0.0), s1 = at(c, 4.0);
    int err = 7;
    EXPECT_EQ(ks_q_x_crv_self(&c, 0, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_GE(ks_q_x_crv_self(&c, 1, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_GE(c->nbs, 2);
    // Every spline of the result starts and ends with weight 1, keeps the
    // curve's ends, and the pieces meet.
    // Cached boxes dropped: none, or marked stale (min above max), looked at
    // before anything evaluates and rebuilds them.
    auto stale = [](const ks_mmbox *b) { return !b || b->min[0] > b->max[0]; };
    EXPECT_TRUE(stale(c->box));
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        EXPECT_TRUE(stale(bs->box)) << i;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next) {
        const auto cp = control_points(bs);
        ASSERT_EQ(bs->rat, 1);
        EXPECT_NEAR(cp.front()[2], 1.0, 1e-12) << i;
        EXPECT_NEAR(cp.back()[2], 1.0, 1e-12) << i;
        if (i + 1 < c->nbs) {
            EXPECT_LT(dist(at_bs(bs, *bs->noden->t), at_bs(bs->next, *bs->next->node0->t)), 1e-6);
        }
    }
    EXPECT_LT(dist(at_bs(c->bs0, 0.0), s0), 1e-9);
    EXPECT_LT(dist(at_bs(c->bs0->prev, 4.0), s1), 1e-9);
    EXPECT_EQ(ks_q_x_crv_self(&c, 0, &err), 0);
    ks_db_crv(&c);
}

TEST(SelfCrossings, TrimOfAnEmptyRing)
{
    // Without records only the not-joined mark is set; crvA stays.
    ks_curve *c = crv(1, {0, 1}, {{0, 0}, {1, 1}});
    c->form = 0;
    ks_ccxh h = {c, c, nullptr};
    EXPECT_EQ(ks_Hcc_trim_slf(&h), 0);
    EXPECT_EQ(h.crvA, c);
    EXPECT_EQ(c->form, -1);
    ks_db_crv(&c);
}

// ------------------------------------------------------------ refused memory

namespace {

struct SelfRefusals : BalancedMemoryTest {};

std::vector<std::vector<double>> all_points(ks_curve *c)
{
    std::vector<std::vector<double>> out;
    ks_spline *bs = c->bs0;
    for (int i = 0; i < c->nbs; ++i, bs = bs->next)
        for (auto &p : control_points(bs))
            out.push_back(p);
    return out;
}

} // namespace

template <class Make> void sweep_trim(Make make, KsCountingMemory &mem)
{
    // Reference run.
    int full_n = 0;
    std::vector<std::vector<double>> full_pts;
    {
        ks_curve *c = make();
        int err = 0;
        full_n = ks_q_x_crv_self(&c, 1, &err);
        ASSERT_EQ(err, 0);
        full_pts = all_points(c);
        ks_db_crv(&c);
    }
    ASSERT_GE(full_n, 1);
    for (long k = 0; k < 100000; ++k) {
        ks_curve *c = make();
        ASSERT_NE(c, nullptr);
        ks_get_form_crv(c);
        ks_box(reinterpret_cast<ks_ob *>(c));
        const auto before = all_points(c);
        const int form = c->form;
        ks_curve *orig = c;
        mem.fail_once(k);
        int err = 0;
        const int n = ks_q_x_crv_self(&c, 1, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        if (err != 0) {
            EXPECT_EQ(n, 0) << k;
            EXPECT_EQ(c, orig) << k;
            EXPECT_EQ(all_points(c), before) << k;
            EXPECT_EQ(c->form, form) << k;
        } else {
            EXPECT_EQ(n, full_n) << "refusal " << k << " hidden";
            EXPECT_EQ(all_points(c), full_pts) << k;
        }
        ks_db_crv(&c);
        EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
        if (!refused)
            break;
    }
}

TEST_F(SelfRefusals, SearchAndTrimRefusedInTurn)
{
    Pts wide = {{0, 0}, {2, 0}, {3, 1}, {2, 2}, {1, 1}, {2, 0}, {4, 0}};
    for (int rational = 0; rational < 2; ++rational)
        sweep_trim([&] { return rational ? rational_loop() : crv(3, {0, 1, 2, 3, 4}, wide); }, mem);
}

TEST_F(SelfRefusals, SearchRefusedInTurnLeavesASoundRing)
{
    // Crossings between spans and an overlap inside one span.
    Pts pts = {{0, 0}, {4, 0}, {4, 2}, {2, -2}, {6, -2}, {5, -2}};
    std::vector<Rec> full;
    {
        ks_curve *c = crv(1, {0, 1, 2, 3, 4, 5}, pts);
        int err = 0;
        full = self(c, &err);
        ASSERT_EQ(err, 0);
        ks_db_crv(&c);
    }
    ASSERT_GE(full.size(), 3u);
    for (long k = 0; k < 100000; ++k) {
        ks_curve *c = crv(1, {0, 1, 2, 3, 4, 5}, pts);
        ks_box(reinterpret_cast<ks_ob *>(c));
        ks_get_form_crv(c);
        ks_ccxh *h = ks_bld_ccxh(c, nullptr, nullptr);
        ASSERT_NE(h, nullptr);
        mem.fail_once(k);
        int err = 0;
        ks_x_crv_self(h, &err);
        const long refused = mem.refusals();
        mem.fail_once(-1);
        const auto r = records(h);
        if (!refused || err == 0) {
            // A refusal the search got round must not change the answer.
            EXPECT_EQ(err, 0) << k;
            ASSERT_EQ(r.size(), full.size()) << "refusal " << k << " hidden";
            for (size_t i = 0; i < r.size(); ++i) {
                EXPECT_EQ(r[i].s, full[i].s) << k;
                EXPECT_EQ(r[i].t, full[i].t) << k;
                EXPECT_EQ(r[i].flag, full[i].flag) << k;
            }
        }
        ks_db_ccxh(&h);
        ks_db_crv(&c);
        EXPECT_EQ(mem.live(), 0u) << "refusal " << k;
        if (!refused)
            break;
    }
}
