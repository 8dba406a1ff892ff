// The span/patch intersection engine: one curve span against one surface
// patch within a tolerance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "abort_hook.h"
#include "curve_intersect/trees/capsule_tree.h"
#include "curve_intersect/curve_curve/crossing_ring.h"
#include "curve_intersect/trees/patch_record.h"
#include "curve_intersect/curve_surface/span_patch_crossings.h"
#include "curve_intersect/trees/span_record.h"
#include "curve_intersect/curve_surface/surface_crossing_ring.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Pts = std::vector<std::vector<double>>;

// ---- independent evaluation of Bezier pieces (Bernstein sums) -------------

double binom(int n, int k)
{
    double r = 1.0;
    for (int i = 1; i <= k; ++i)
        r = r * (n - k + i) / i;
    return r;
}

// Bernstein basis of degree n at s and its first derivative.
void bernstein(int n, double s, std::vector<double> &B, std::vector<double> &dB)
{
    B.assign(static_cast<size_t>(n) + 1, 0.0);
    dB.assign(static_cast<size_t>(n) + 1, 0.0);
    for (int i = 0; i <= n; ++i) {
        B[i] = binom(n, i) * std::pow(s, i) * std::pow(1 - s, n - i);
        double d = 0.0;
        if (i > 0)
            d += i * std::pow(s, i - 1) * std::pow(1 - s, n - i);
        if (i < n)
            d -= (n - i) * std::pow(s, i) * std::pow(1 - s, n - i - 1);
        dB[i] = binom(n, i) * d;
    }
}

// A Bezier curve on [0, 1] and a tensor Bezier patch on [0, 1]^2.
// A point with a fourth value is weighted by it (a rational piece).
double weight_of(const std::vector<double> &q) { return q.size() > 3 ? q[3] : 1.0; }

struct BezCurve {
    Pts P;
    bool rational() const { return !P.empty() && P[0].size() > 3; }
    void eval(double t, double *C, double *D) const
    {
        std::vector<double> B, dB;
        const int n = static_cast<int>(P.size()) - 1;
        bernstein(n, t, B, dB);
        double w = 0.0, dw = 0.0, H[3] = {0, 0, 0}, dH[3] = {0, 0, 0};
        for (int i = 0; i <= n; ++i) {
            const double wi = weight_of(P[i]);
            w += B[i] * wi;
            dw += dB[i] * wi;
            for (int k = 0; k < 3; ++k) {
                H[k] += B[i] * wi * P[i][k];
                dH[k] += dB[i] * wi * P[i][k];
            }
        }
        for (int k = 0; k < 3; ++k) {
            C[k] = H[k] / w;
            D[k] = (dH[k] - C[k] * dw) / w;
        }
    }
};

struct BezPatch {
    int mu, mv;
    Pts P; // row by row, u fastest: P[j * (mu + 1) + i]
    void eval(double u, double v, double *S, double *Su, double *Sv) const
    {
        std::vector<double> Bu, dBu, Bv, dBv;
        bernstein(mu, u, Bu, dBu);
        bernstein(mv, v, Bv, dBv);
        double w = 0, wu = 0, wv = 0, H[3] = {0, 0, 0}, Hu[3] = {0, 0, 0}, Hv[3] = {0, 0, 0};
        for (int j = 0; j <= mv; ++j)
            for (int i = 0; i <= mu; ++i) {
                const auto &q = P[static_cast<size_t>(j * (mu + 1) + i)];
                const double wi = weight_of(q);
                w += Bu[i] * Bv[j] * wi;
                wu += dBu[i] * Bv[j] * wi;
                wv += Bu[i] * dBv[j] * wi;
                for (int k = 0; k < 3; ++k) {
                    H[k] += Bu[i] * Bv[j] * wi * q[k];
                    Hu[k] += dBu[i] * Bv[j] * wi * q[k];
                    Hv[k] += Bu[i] * dBv[j] * wi * q[k];
                }
            }
        for (int k = 0; k < 3; ++k) {
            S[k] = H[k] / w;
            Su[k] = (Hu[k] - S[k] * wu) / w;
            Sv[k] = (Hv[k] - S[k] * wv) / w;
        }
    }
};

ks_spline *to_spline(const BezCurve &c)
{
    const int m = static_cast<int>(c.P.size()) - 1;
    std::vector<double> knots, pts;
    for (int i = 0; i < m; ++i)
        knots.push_back(0.0);
    for (int i = 0; i < m; ++i)
        knots.push_back(1.0);
    const int rat = c.rational() ? 1 : 0;
    for (const auto &p : c.P) {
        pts.insert(pts.end(), p.begin(), p.begin() + 3);
        if (rat)
            pts.push_back(p[3]);
    }
    return make_spline(3, m, rat, 0, knots, pts, KS_BEZIER);
}

ks_surface *to_surface(const BezPatch &p)
{
    std::vector<double> uk, vk, pts;
    for (int i = 0; i < p.mu; ++i)
        uk.push_back(0.0);
    for (int i = 0; i < p.mu; ++i)
        uk.push_back(1.0);
    for (int i = 0; i < p.mv; ++i)
        vk.push_back(0.0);
    for (int i = 0; i < p.mv; ++i)
        vk.push_back(1.0);
    const int rat = !p.P.empty() && p.P[0].size() > 3 ? 1 : 0;
    for (const auto &q : p.P) {
        pts.insert(pts.end(), q.begin(), q.begin() + 3);
        if (rat)
            pts.push_back(q[3]);
    }
    return srftest::make_surface(3, p.mu, p.mv, uk, vk, pts, rat, rat);
}

// A span/patch work record owning its span, patch and ring.
struct Work {
    ks_biplyd X{};
    Work(ks_spline *span, ks_surface *patch, double eps = 2e-6)
    {
        X.eps = eps;
        X.ply = ks_bld_ply(3);
        X.ply->Bez = span;
        X.biply = ks_bld_biply();
        X.biply->Bez = patch;
    }
    ~Work()
    {
        ks_db_csxdl_eps(&X.csxd0);
        ks_db_ply(&X.ply);
        ks_db_biply(&X.biply);
    }
    int special = 0; // run the engine proper with the closed forms
    int run()
    {
        int err = -7;
        if (special)
            ks_x_ply_biply_eps_ge(&X, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1,
                                  &err);
        else
            ks_x_ply_biply_eps(&X, &err);
        return err;
    }
};

std::vector<ks_csxd_eps *> members(ks_csxd_eps *ring)
{
    std::vector<ks_csxd_eps *> out;
    if (!ring)
        return out;
    ks_csxd_eps *r = ring;
    do {
        EXPECT_EQ(r->next->prev, r) << "ring links";
        out.push_back(r);
        r = r->next;
    } while (r != ring && out.size() < 1000);
    return out;
}

// The ring is sorted by t, every record's dist and points agree with an
// independent evaluation, and no undecided or unknown side code is left.
void expect_sound_ring(ks_csxd_eps *ring, const BezCurve &c, const BezPatch &p, double eps,
                       bool decided = true)
{
    const auto rs = members(ring);
    for (size_t i = 0; i < rs.size(); ++i) {
        const ks_csxd_eps *r = rs[i];
        if (i > 0) {
            EXPECT_LE(rs[i - 1]->t, r->t) << "sorted by t, record " << i;
        }
        double C[3], D[3], S[3], Su[3], Sv[3];
        c.eval(r->t, C, D);
        p.eval(r->uv[0], r->uv[1], S, Su, Sv);
        double d2 = 0.0, size = 1.0;
        for (int k = 0; k < 3; ++k) {
            size = std::max(size, std::fabs(C[k]));
            EXPECT_NEAR(r->C[k], C[k], 1e-12 * std::max(1.0, std::fabs(C[k])));
            EXPECT_NEAR(r->S[k], S[k], 1e-12 * std::max(1.0, std::fabs(S[k])));
            d2 += (C[k] - S[k]) * (C[k] - S[k]);
        }
        EXPECT_NEAR(r->dist, std::sqrt(d2), 1e-12 * size);
        EXPECT_LE(std::sqrt(d2), eps + 1e-12) << "record " << i << " at t " << r->t;
        if (decided) {
            for (int code : {r->from, r->to}) {
                EXPECT_NE(code, 99) << "record " << i;
                EXPECT_TRUE(code == -4 || code == -3 || code == -1 || code == 0 || code == 1 ||
                            code == 3 || code == 4)
                    << "record " << i << " code " << code;
            }
        }
    }
}

// ---- fixtures ---------------------------------------------------------------

// The plane z = 0 over [0, 1]^2 as a bilinear patch, normal +z.
BezPatch flat_patch() { return BezPatch{1, 1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}}}; }

// The paraboloid z = (x - 0.5)^2 + (y - 0.5)^2 over [0, 1]^2, biquadratic.
BezPatch bowl_patch()
{
    const double a[3] = {0.25, -0.25, 0.25};
    BezPatch p{2, 2, {}};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            p.P.push_back({0.5 * i, 0.5 * j, a[i] + a[j]});
    return p;
}

// The curve (t, 0.5, k (t - a)^2 (t - b)) in Bezier form over [0, 1].
BezCurve touching_cubic(double a, double b, double k)
{
    // Power coefficients of z: k (t^3 - (2a + b) t^2 + (a^2 + 2ab) t - a^2 b).
    const double c0 = -k * a * a * b, c1 = k * (a * a + 2 * a * b), c2 = -k * (2 * a + b),
                 c3 = k;
    // Power to Bernstein (degree 3).
    const double z0 = c0, z1 = c0 + c1 / 3, z2 = c0 + 2 * c1 / 3 + c2 / 3, z3 = c0 + c1 + c2 + c3;
    return BezCurve{{{0, 0.5, z0}, {1.0 / 3, 0.5, z1}, {2.0 / 3, 0.5, z2}, {1, 0.5, z3}}};
}

bool split(const ks_ss_tr *n) { return n && (n->left || n->right); }
bool split(const ks_sp2_tr *n) { return n && n->child[0]; }

// ---- Done-when cases ---------------------------------------------------------

TEST(SpanPatchEngine, StraightSpanThroughFlatPatchIsSolvedAtTheRoot)
{
    const BezCurve c{{{0.3, 0.4, -1}, {0.3, 0.4, 1}}};
    const BezPatch p = flat_patch();
    Work w(to_spline(c), to_surface(p));
    w.X.biply->refs = 1; // keep the quad-tree so that its splits can be seen
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_NEAR(rs[0]->t, 0.5, 1e-12);
    EXPECT_NEAR(rs[0]->uv[0], 0.3, 1e-12);
    EXPECT_NEAR(rs[0]->uv[1], 0.4, 1e-12);
    EXPECT_EQ(rs[0]->parallel, 0);
    EXPECT_EQ(rs[0]->at_t_knot, 0);
    // A lone record carries the span-end working codes: below, then above.
    EXPECT_EQ(rs[0]->from, -3) << "comes from below";
    EXPECT_EQ(rs[0]->to, 3) << "goes on above";
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
    ASSERT_NE(w.X.ply->tree, nullptr);
    EXPECT_FALSE(split(w.X.ply->tree)) << "no split of the capsule tree";
    ASSERT_NE(w.X.biply->tree, nullptr);
    EXPECT_FALSE(split(w.X.biply->tree)) << "no split of the quad-tree";
}

TEST(SpanPatchEngine, SpanLyingInThePatchIsCaughtByTheOverlapTest)
{
    // Across the patch along v = 0.5 in its plane: boundary crossings at
    // t = 0.25 (u = 0) and t = 0.75 (u = 1).
    const BezCurve c{{{-0.5, 0.5, 0}, {1.5, 0.5, 0}}};
    const BezPatch p = flat_patch();
    Work w(to_spline(c), to_surface(p));
    w.X.biply->refs = 1;
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    ASSERT_GE(rs.size(), 2u);
    EXPECT_NEAR(rs.front()->t, 0.25, 1e-12);
    EXPECT_EQ(rs.front()->uv[0], 0.0);
    EXPECT_NEAR(rs.front()->uv[1], 0.5, 1e-12);
    EXPECT_EQ(rs.front()->at_u_knot, 1);
    EXPECT_NEAR(rs.back()->t, 0.75, 1e-12);
    EXPECT_EQ(rs.back()->uv[0], 1.0);
    EXPECT_EQ(rs.back()->at_u_knot, 1);
    EXPECT_EQ(rs.front()->to, 0) << "the curve runs on the patch after its entry";
    EXPECT_EQ(rs.back()->from, 0) << "and up to its exit";
    for (size_t i = 1; i + 1 < rs.size(); ++i) {
        EXPECT_EQ(rs[i]->from, 0);
        EXPECT_EQ(rs[i]->to, 0);
    }
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
    EXPECT_FALSE(split(w.X.ply->tree)) << "no subdivision";
    EXPECT_FALSE(split(w.X.biply->tree)) << "no subdivision";
}

TEST(SpanPatchEngine, SpanTangentToACurvedPatchIsMarkedParallel)
{
    // Touches the bowl's bottom (0.5, 0.5, 0) at t = 0.5.
    const BezCurve c{{{-0.2, 0.5, 0}, {1.2, 0.5, 0}}};
    const BezPatch p = bowl_patch();
    Work w(to_spline(c), to_surface(p));
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    ASSERT_EQ(rs.size(), 1u);
    EXPECT_NEAR(rs[0]->t, 0.5, 1e-6);
    EXPECT_NEAR(rs[0]->uv[0], 0.5, 1e-6);
    EXPECT_NEAR(rs[0]->uv[1], 0.5, 1e-6);
    EXPECT_EQ(rs[0]->parallel, 1);
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
    // The curve stays below the bowl on both sides.
    EXPECT_EQ(std::abs(rs[0]->from), 3);
    EXPECT_LT(rs[0]->from, 0);
    EXPECT_LT(rs[0]->to, 0);
}

TEST(SpanPatchEngine, CollapsedBoundaryIsNotIntersected)
{
    // A triangle-like bilinear patch whose v-max side is collapsed to the
    // apex (0.5, 1, 0); a segment in the patch's plane from the apex down to
    // the v-min side meets the apex and the v-min boundary only.  The
    // collapsed side would add a record at the apex for every u.
    const BezPatch p{1, 1, {{0, 0, 0}, {1, 0, 0}, {0.5, 1, 0}, {0.5, 1, 0}}};
    const BezCurve c{{{0.5, 1.5, 1}, {0.5, 0.5, -1}}}; // crosses z = 0 at (0.5, 1, 0)
    ks_surface *srf = to_surface(p);
    srf->polev = 2; // the v-max side is a pole
    Work w(to_spline(c), srf);
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    // The crossings with the u = umin and u = umax boundaries at the apex
    // are stored at the middle of the pole's u range and merge.
    ASSERT_EQ(rs.size(), 1u) << "one crossing at the apex";
    EXPECT_NEAR(rs[0]->t, 0.5, 1e-9);
    EXPECT_EQ(rs[0]->uv[0], 0.5);
    EXPECT_EQ(rs[0]->uv[1], 1.0);
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
}

TEST(SpanPatchEngine, EndPointsOnThePatchGiveRecordsAtTheKnots)
{
    // An arch from (0.2, 0.2, 0) over the plane to (0.8, 0.7, 0).
    const BezCurve c{{{0.2, 0.2, 0}, {0.5, 0.45, 1}, {0.8, 0.7, 0}}};
    const BezPatch p = flat_patch();
    Work w(to_spline(c), to_surface(p));
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    ASSERT_EQ(rs.size(), 2u);
    EXPECT_EQ(rs[0]->t, 0.0);
    EXPECT_EQ(rs[0]->at_t_knot, 1);
    EXPECT_NEAR(rs[0]->uv[0], 0.2, 1e-9);
    EXPECT_NEAR(rs[0]->uv[1], 0.2, 1e-9);
    EXPECT_EQ(rs[1]->t, 1.0);
    EXPECT_EQ(rs[1]->at_t_knot, 1);
    EXPECT_NEAR(rs[1]->uv[0], 0.8, 1e-9);
    EXPECT_NEAR(rs[1]->uv[1], 0.7, 1e-9);
    EXPECT_EQ(rs[0]->from, -4);
    EXPECT_EQ(rs[0]->to, 1);
    EXPECT_EQ(rs[1]->from, 1);
    EXPECT_EQ(rs[1]->to, -4);
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
}

TEST(SpanPatchEngine, AbortHookStopsTheEngineWithinFiveHundredCalls)
{
    const BezCurve c{{{0.2, 0.2, 0}, {0.5, 0.45, 1}, {0.8, 0.7, 0}}};
    const BezPatch p = flat_patch();
    {
        // Without an abort the pair needs several recursion calls.
        Work w(to_spline(c), to_surface(p));
        w.X.biply->refs = 1;
        ASSERT_EQ(w.run(), 0);
        ASSERT_TRUE(split(w.X.biply->tree) || split(w.X.ply->tree));
    }
    AbortHook hook(1);
    int runs = 0, err = 0;
    // Every run makes at least one recursion call and the counter is shared,
    // so the poll comes within 500 runs.
    while (err == 0 && runs < 501) {
        Work w(to_spline(c), to_surface(p));
        err = w.run();
        ++runs;
        if (err != 0) {
            EXPECT_EQ(err, KS_X_PLY_BIPLY_ABORT);
            // The end records found before the subdivision are kept, sorted
            // and with decided codes.
            const auto rs = members(w.X.csxd0);
            ASSERT_EQ(rs.size(), 2u);
            EXPECT_EQ(rs[0]->t, 0.0);
            EXPECT_EQ(rs[1]->t, 1.0);
            expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
        } else {
            EXPECT_EQ(g_abort_calls, 0) << "no poll before the abort";
        }
    }
    EXPECT_EQ(err, KS_X_PLY_BIPLY_ABORT);
    EXPECT_LE(runs, 500);
    EXPECT_EQ(g_abort_calls, 1);
}

TEST(SpanPatchEngine, TangentialContactDoesNotHideACrossingElsewhere)
{
    // z = 8 (t - 0.3)^2 (t - 0.8): touches the plane at t = 0.3 and crosses
    // it at t = 0.8.
    const BezCurve c = touching_cubic(0.3, 0.8, 8.0);
    const BezPatch p = flat_patch();
    Work w(to_spline(c), to_surface(p));
    ASSERT_EQ(w.run(), 0);
    const auto rs = members(w.X.csxd0);
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
    bool touch = false, cross = false;
    for (const ks_csxd_eps *r : rs) {
        if (std::fabs(r->t - 0.3) < 1e-3)
            touch = true;
        if (std::fabs(r->t - 0.8) < 1e-9) {
            cross = true;
            EXPECT_EQ(r->parallel, 0);
            // Below the plane between the contact and the crossing, above
            // after it (a working code: the span ends there).
            EXPECT_EQ(r->from, -1) << "from below";
            EXPECT_EQ(r->to, 3) << "to above";
        }
    }
    EXPECT_TRUE(touch) << "the tangential contact";
    EXPECT_TRUE(cross) << "the transversal crossing";
}

int depth(const ks_ss_tr *n)
{
    if (!n || !n->left)
        return 0;
    return 1 + std::max(depth(n->left), depth(n->right));
}

TEST(SpanPatchEngine, PairAtTheDepthLimitDoesNotEndTheSubdivision)
{
    // L (0.5 + 0.8 (t - a)^3, 0.5, 8 (t - a)^2 (b - t)) with a = 0.3, b = 0.8
    // over the plane z = 0 scaled by L: a cusp (C' = 0) touching the plane
    // at t = a, where every capsule stays bent so that its pairs are split
    // down to the depth limit, and a transversal crossing at t = b in the
    // span's other half, examined after the cusp's pairs.
    const double L = 1e4, a = 0.3, b = 0.8;
    const double x[4] = {0.5 - 0.8 * a * a * a, 2.4 * a * a, -2.4 * a, 0.8};
    const double k = -8.0;
    const double z[4] = {-k * a * a * b, k * (a * a + 2 * a * b), -k * (2 * a + b), k};
    auto bern = [](const double *c, int i) {
        const double v[4] = {c[0], c[0] + c[1] / 3, c[0] + 2 * c[1] / 3 + c[2] / 3,
                             c[0] + c[1] + c[2] + c[3]};
        return v[i];
    };
    BezCurve c;
    for (int i = 0; i < 4; ++i)
        c.P.push_back({L * bern(x, i), L * 0.5, L * bern(z, i)});
    BezPatch p = flat_patch();
    for (auto &q : p.P)
        for (double &e : q)
            e *= L;
    Work w(to_spline(c), to_surface(p));
    ASSERT_EQ(w.run(), 0);
    ASSERT_NE(w.X.ply->tree, nullptr);
    EXPECT_GE(depth(w.X.ply->tree), 16) << "the cusp's pairs reach the depth limit";
    bool cross = false;
    for (const ks_csxd_eps *r : members(w.X.csxd0))
        if (std::fabs(r->t - b) <= 1e-9)
            cross = true;
    EXPECT_TRUE(cross) << "the transversal crossing after the cusp";
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
}

// ---- seeded random pairs against sampling + Newton -------------------------

struct Root {
    double t, u, v;
};

// Transversal roots of C(t) = S(u, v) in the open unit cube by Newton from a
// dense grid of starts.
std::vector<Root> true_roots(const BezCurve &c, const BezPatch &p)
{
    std::vector<Root> roots;
    const int nt = 40, nuv = 12;
    for (int a = 0; a <= nt; ++a)
        for (int b = 0; b <= nuv; ++b)
            for (int d = 0; d <= nuv; ++d) {
                double x[3] = {double(a) / nt, double(b) / nuv, double(d) / nuv};
                bool ok = false;
                for (int it = 0; it < 40; ++it) {
                    double C[3], D[3], S[3], Su[3], Sv[3];
                    c.eval(x[0], C, D);
                    p.eval(x[1], x[2], S, Su, Sv);
                    const double F[3] = {C[0] - S[0], C[1] - S[1], C[2] - S[2]};
                    // J = [D, -Su, -Sv]; solve J dx = -F by Cramer's rule.
                    double J[3][3];
                    for (int k = 0; k < 3; ++k) {
                        J[k][0] = D[k];
                        J[k][1] = -Su[k];
                        J[k][2] = -Sv[k];
                    }
                    auto det3 = [](double M[3][3]) {
                        return M[0][0] * (M[1][1] * M[2][2] - M[1][2] * M[2][1]) -
                               M[0][1] * (M[1][0] * M[2][2] - M[1][2] * M[2][0]) +
                               M[0][2] * (M[1][0] * M[2][1] - M[1][1] * M[2][0]);
                    };
                    const double det = det3(J);
                    if (std::fabs(det) < 1e-14)
                        break;
                    double dx[3];
                    for (int col = 0; col < 3; ++col) {
                        double M[3][3];
                        for (int r = 0; r < 3; ++r)
                            for (int q = 0; q < 3; ++q)
                                M[r][q] = q == col ? -F[r] : J[r][q];
                        dx[col] = det3(M) / det;
                    }
                    for (int k = 0; k < 3; ++k)
                        x[k] += dx[k];
                    if (std::fabs(x[0]) > 3 || std::fabs(x[1]) > 3 || std::fabs(x[2]) > 3)
                        break;
                    if (std::fabs(dx[0]) + std::fabs(dx[1]) + std::fabs(dx[2]) < 1e-15 ||
                        (it > 30 && std::sqrt(F[0] * F[0] + F[1] * F[1] + F[2] * F[2]) < 1e-13)) {
                        ok = true;
                        break;
                    }
                }
                if (!ok)
                    continue;
                const double m = 1e-6;
                if (x[0] < m || x[0] > 1 - m || x[1] < m || x[1] > 1 - m || x[2] < m ||
                    x[2] > 1 - m)
                    continue;
                double C[3], D[3], S[3], Su[3], Sv[3];
                c.eval(x[0], C, D);
                p.eval(x[1], x[2], S, Su, Sv);
                if (std::sqrt((C[0] - S[0]) * (C[0] - S[0]) + (C[1] - S[1]) * (C[1] - S[1]) +
                              (C[2] - S[2]) * (C[2] - S[2])) > 1e-12)
                    continue;
                // Clearly transversal: the tangent well out of the tangent plane.
                double N[3] = {Su[1] * Sv[2] - Su[2] * Sv[1], Su[2] * Sv[0] - Su[0] * Sv[2],
                               Su[0] * Sv[1] - Su[1] * Sv[0]};
                const double nn = std::sqrt(N[0] * N[0] + N[1] * N[1] + N[2] * N[2]);
                const double dd = std::sqrt(D[0] * D[0] + D[1] * D[1] + D[2] * D[2]);
                if (std::fabs(N[0] * D[0] + N[1] * D[1] + N[2] * D[2]) < 0.05 * nn * dd)
                    continue;
                bool dup = false;
                for (const Root &r : roots)
                    dup = dup || (std::fabs(r.t - x[0]) < 1e-9 && std::fabs(r.u - x[1]) < 1e-9 &&
                                  std::fabs(r.v - x[2]) < 1e-9);
                if (!dup)
                    roots.push_back({x[0], x[1], x[2]});
            }
    return roots;
}

TEST(SpanPatchEngine, RandomCubicSpansAgainstBicubicPatches)
{
    int total = 0;
    for (unsigned seed = 1; seed <= 36; ++seed) {
        SCOPED_TRACE(seed);
        // Seeds 25 on: rational curve and patch.
        const bool rational = seed > 24;
        std::mt19937 rng(seed);
        std::uniform_real_distribution<double> h(-0.5, 0.5), q(-0.15, 0.15), z(-1.2, 1.2),
            wt(0.5, 2.0);
        BezPatch p{3, 3, {}};
        for (int j = 0; j < 4; ++j)
            for (int i = 0; i < 4; ++i) {
                p.P.push_back({i / 3.0 + q(rng), j / 3.0 + q(rng), h(rng)});
                if (rational)
                    p.P.back().push_back(wt(rng));
            }
        BezCurve c;
        for (int i = 0; i < 4; ++i) {
            c.P.push_back({0.5 + 0.6 * h(rng) * 2, 0.5 + 0.6 * h(rng) * 2, z(rng)});
            if (rational)
                c.P.back().push_back(wt(rng));
        }
        const auto roots = true_roots(c, p);
        total += static_cast<int>(roots.size());
        Work w(to_spline(c), to_surface(p));
        ASSERT_EQ(w.run(), 0);
        const auto rs = members(w.X.csxd0);
        expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
        for (const Root &r : roots) {
            bool found = false;
            for (const ks_csxd_eps *x : rs)
                found = found || std::fabs(x->t - r.t) <= 1e-9;
            EXPECT_TRUE(found) << "crossing at t " << r.t << " u " << r.u << " v " << r.v;
        }
    }
    EXPECT_GT(total, 10) << "the cases cross often enough to matter";
}

// ---- pieces -------------------------------------------------------------------

TEST(SpanPatchEngine, NullArgumentsChangeNothing)
{
    int err = -1;
    EXPECT_EQ(ks_x_ply_biply_eps(nullptr, &err), 0);
    EXPECT_EQ(err, 0);
    ks_biplyd X{};
    X.eps = 1e-6;
    err = -1;
    EXPECT_EQ(ks_x_ply_biply_eps(&X, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(X.csxd0, nullptr);
    err = -1;
    EXPECT_EQ(ks_x_ply_biply_eps_ge(&X, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 0,
                                    &err),
              0);
    EXPECT_EQ(err, 0);
}

TEST(SpanPatchEngine, StartParametersFromTheCakeParallelogram)
{
    ks_cap cap{{0.3, 0.4, -1}, {0, 0, 1}, 2.0, 0.0, 0.0};
    ks_cake cake{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, 1.0, 1.0, 0.0, 0.0};
    ks_ss_tr A{};
    A.t0 = 10;
    A.t1 = 12;
    A.cap = &cap;
    ks_sp2_tr B{};
    B.ua = 2;
    B.ub = 4;
    B.va = -1;
    B.vb = 0;
    B.cake = &cake;
    double t = 0, u = 0, v = 0;
    ks_sbx_tuv(&A, &B, 0.5, &t, &u, &v);
    EXPECT_DOUBLE_EQ(t, 11.0);
    EXPECT_DOUBLE_EQ(u, 2.6);
    EXPECT_DOUBLE_EQ(v, -0.6);
    // An oblique frame: e2 at 45 degrees; X = (0.3 + 0.5, 0.5) has a = 0.3,
    // b = 0.5 / (len2 sin 45) ... checked by reconstruction.
    const double r = std::sqrt(0.5);
    ks_cake ob{{0, 0, 0}, {1, 0, 0}, {r, r, 0}, {0, 0, 1}, 2.0, 1.0, 0.0, 0.0};
    B.cake = &ob;
    ks_cap c2{{0.9, 0.3, -1}, {0, 0, 1}, 2.0, 0.0, 0.0};
    A.cap = &c2;
    ks_sbx_tuv(&A, &B, 0.5, &t, &u, &v);
    const double a = (u - 2) / 2, b = v + 1;
    EXPECT_NEAR(a * 2.0 + b * 1.0 * r, 0.9, 1e-14);
    EXPECT_NEAR(b * 1.0 * r, 0.3, 1e-14);
    // A point beside the parallelogram: clamped oblique coordinates, and s
    // re-projected on the axis (here the axis runs along x).
    ks_cap c3{{-2, 0.5, 0}, {1, 0, 0}, 4.0, 0.0, 0.0};
    A.cap = &c3;
    B.cake = &cake;
    ks_sbx_tuv(&A, &B, 0.0, &t, &u, &v); // X = (-2, 0.5, 0): a < 0
    EXPECT_DOUBLE_EQ(u, 2.0);
    EXPECT_DOUBLE_EQ(v, -0.5);
    EXPECT_DOUBLE_EQ(t, 10.0 + 2.0 * (2.0 / 4.0)); // the point (0, 0.5) at s = 0.5
}

TEST(SpanPatchEngine, TangentialIterationFindsTheContact)
{
    // Curve (t, 0.5, 0) against the bowl: contact at t = 0.5, (0.5, 0.5).
    const BezCurve c{{{-0.2, 0.5, 0}, {1.2, 0.5, 0}}};
    const BezPatch p = bowl_patch();
    Work w(to_spline(c), to_surface(p));
    ks_spline *spow = ks_pow_ply(w.X.ply);
    ks_surface *ppow = ks_pow_biply(w.X.biply);
    ASSERT_NE(spow, nullptr);
    ASSERT_NE(ppow, nullptr);
    const double tr[2] = {0, 1}, ur[2] = {0, 1}, vr[2] = {0, 1};
    double t = 0.4, u = 0.45, v = 0.6, S[3];
    EXPECT_EQ(ks_ext_crv_srf_it(spow, ppow, 1e-6, 10, tr, ur, vr, &t, &u, &v, S), 1);
    EXPECT_NEAR(t, 0.5, 1e-7);
    EXPECT_NEAR(u, 0.5, 1e-7);
    EXPECT_NEAR(v, 0.5, 1e-7);
    EXPECT_NEAR(S[2], 0.0, 1e-12);
    // The curve lifted by 0.1 has no contact within 1e-6.
    const BezCurve up{{{-0.2, 0.5, -0.1}, {1.2, 0.5, -0.1}}};
    Work w2(to_spline(up), to_surface(p));
    t = 0.4, u = 0.45, v = 0.6;
    EXPECT_EQ(ks_ext_crv_srf_it(ks_pow_ply(w2.X.ply), ks_pow_biply(w2.X.biply), 1e-6, 10, tr, ur,
                                vr, &t, &u, &v, S),
              0);
    // The contact outside the allowed range: held at the bound.
    const double tr2[2] = {0, 0.3};
    t = 0.2, u = 0.45, v = 0.6;
    EXPECT_EQ(ks_ext_crv_srf_it(spow, ppow, 1e-6, 10, tr2, ur, vr, &t, &u, &v, S), -1);
    EXPECT_EQ(t, 0.3);
    // Null arguments.
    EXPECT_EQ(ks_ext_crv_srf_it(nullptr, ppow, 1e-6, 10, tr, ur, vr, &t, &u, &v, S), 0);
}

TEST(SpanPatchEngine, GivenBoundaryAndEndResultsBecomeRecords)
{
    // The engine proper with a crossing of the u = umax boundary handed in.
    const BezCurve c{{{0.5, 0.5, 0.5}, {1.5, 0.5, 0.5}}}; // misses the plane z = 0
    const BezPatch p = flat_patch();
    Work w(to_spline(c), to_surface(p), 1.0); // a wide tolerance takes it
    ks_ccxd_eps e{};
    e.next = e.prev = &e;
    e.s = 0.5;
    e.t = 0.5;
    ks_pt_on_srf_res start{};
    start.on = 1;
    start.uv[0] = 0.5;
    start.uv[1] = 0.5;
    int err = -1;
    ks_x_ply_biply_eps_ge(&w.X, &start, nullptr, nullptr, &e, nullptr, nullptr, 0, &err);
    EXPECT_EQ(err, 0);
    const auto rs = members(w.X.csxd0);
    ASSERT_GE(rs.size(), 2u);
    EXPECT_EQ(rs.front()->t, 0.0);
    EXPECT_EQ(rs.front()->at_t_knot, 1);
    bool edge = false;
    for (const ks_csxd_eps *r : rs)
        if (r->t == 0.5 && r->uv[0] == 1.0 && r->uv[1] == 0.5 && r->at_u_knot == 1)
            edge = true;
    EXPECT_TRUE(edge) << "the boundary crossing at u = umax";
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
}

TEST(SpanPatchEngine, ClosedFormsForAnAnalyticPatch)
{
    const BezCurve c{{{0.3, 0.4, -1}, {0.3, 0.4, 1}}};
    const BezPatch p = flat_patch();
    {
        ks_surface *srf = to_surface(p);
        srf->stype = KS_PLANE;
        Work w(to_spline(c), srf);
        int err = -1;
        ks_x_ply_biply_eps_ge(&w.X, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, &err);
        EXPECT_EQ(err, 0);
        const auto rs = members(w.X.csxd0);
        ASSERT_EQ(rs.size(), 1u);
        EXPECT_NEAR(rs[0]->t, 0.5, 1e-12);
        EXPECT_NEAR(rs[0]->uv[0], 0.3, 1e-12);
        EXPECT_NEAR(rs[0]->uv[1], 0.4, 1e-12);
        EXPECT_EQ(rs[0]->from, -3);
        EXPECT_EQ(rs[0]->to, 3);
        expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
        EXPECT_EQ(w.X.ply->tree, nullptr) << "no subdivision";
    }
    {
        // A patch of no analytic type: the closed forms add nothing.
        Work w(to_spline(c), to_surface(p));
        int err = -1;
        ks_x_ply_biply_eps_ge(&w.X, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, 1, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(w.X.csxd0, nullptr);
    }
}

// ---- refused allocations -------------------------------------------------------

struct Summary {
    double t, u, v;
    int from, to;
};

std::vector<Summary> summary(ks_csxd_eps *ring)
{
    std::vector<Summary> out;
    for (const ks_csxd_eps *r : members(ring))
        out.push_back({r->t, r->uv[0], r->uv[1], r->from, r->to});
    return out;
}

// Refuses each allocation of one engine run in turn.  A refusal is either
// reported (err 1, the records kept sorted and sound) or was absorbed by a
// step that only lost a cache or a shortcut: then the result is the full
// one.  Nothing stays allocated either way.
void refusal_sweep(const BezCurve &c, const BezPatch &p, int stype = 0)
{
    auto work = [&](Work &w) {
        w.X.biply->Bez->stype = stype;
        w.special = stype != 0;
    };
    KsCountingMemory mem;
    std::vector<Summary> good;
    {
        Work w(to_spline(c), to_surface(p)); // warms the temporary pools
        work(w);
        ASSERT_EQ(w.run(), 0);
        good = summary(w.X.csxd0);
        ASSERT_FALSE(good.empty());
    }
    bool refused = true;
    long k = 0, reported = 0;
    for (; refused && k < 20000; ++k) {
        const size_t live = mem.live();
        {
            Work w(to_spline(c), to_surface(p));
            work(w);
            mem.fail_once(k);
            const int err = w.run();
            refused = mem.refusals() > 0;
            mem.fail_once(-1);
            if (refused && err != 0) {
                ++reported;
                EXPECT_EQ(err, 1) << "refusal " << k;
                expect_sound_ring(w.X.csxd0, c, p, w.X.eps, false);
            } else {
                EXPECT_EQ(err, 0) << "refusal " << k;
                const auto got = summary(w.X.csxd0);
                ASSERT_EQ(got.size(), good.size()) << "refusal " << k;
                for (size_t i = 0; i < got.size(); ++i) {
                    EXPECT_EQ(got[i].t, good[i].t) << "refusal " << k;
                    EXPECT_EQ(got[i].u, good[i].u) << "refusal " << k;
                    EXPECT_EQ(got[i].v, good[i].v) << "refusal " << k;
                    EXPECT_EQ(got[i].from, good[i].from) << "refusal " << k;
                    EXPECT_EQ(got[i].to, good[i].to) << "refusal " << k;
                }
            }
        }
        EXPECT_EQ(mem.live(), live) << "refusal " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "refusal " << k;
    }
    EXPECT_FALSE(refused);
    EXPECT_GT(reported, 3);
}

TEST(SpanPatchEngine, RefusedAllocationsAreReportedAndFreed)
{
    {
        SCOPED_TRACE("arch with end records and subdivision");
        refusal_sweep(BezCurve{{{0.2, 0.2, 0}, {0.5, 0.45, 1}, {0.8, 0.7, 0}}}, flat_patch());
    }
    {
        SCOPED_TRACE("segment crossing the boundary in the plane");
        refusal_sweep(BezCurve{{{-0.5, 0.5, 0}, {1.5, 0.5, 0}}}, flat_patch());
    }
    {
        SCOPED_TRACE("tangent to the bowl");
        refusal_sweep(BezCurve{{{-0.2, 0.5, 0}, {1.2, 0.5, 0}}}, bowl_patch());
    }
    {
        SCOPED_TRACE("closed form of a plane");
        refusal_sweep(BezCurve{{{0.2, 0.3, -1}, {0.5, 0.5, 1}, {0.8, 0.6, -1}}}, flat_patch(),
                      KS_PLANE);
    }
}

} // namespace

TEST(SpanPatchEngine, FarControlPointStopsAtThePairBound)
{
    // One control point 1e10 below the patch keeps every slab thick: no pair
    // can be discarded, and the subdivision stops at its bound and fails.
    BezPatch p{3, 3, {}};
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.P.push_back({i / 3.0, j / 3.0, (i == 1 && j == 2) ? -1e10 : 0.1 * i});
    const BezCurve c{{{0.1, 0.2, -0.5}, {0.4, 0.9, 0.9}, {0.6, 0.1, -0.9}, {0.9, 0.8, 0.5}}};
    Work w(to_spline(c), to_surface(p), 1e-3);
    EXPECT_EQ(w.run(), KS_X_PLY_BIPLY_UNFINISHED);
    expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
}

TEST(SpanPatchEngine, WeightedPatchBoundaryIsNoCurveOfWeightedPoints)
{
    // A biquadratic patch stored weighted (rat -1): its corner (1, 0, 0.1)
    // of weight 4 is stored as (4, 0, 0.4).  A span starting there meets the
    // patch nowhere; one bending down through the patch meets it once.
    const double w4 = 4.0;
    BezPatch p{2, 2, {}};
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 3; ++i)
            p.P.push_back({0.5 * i, 0.5 * j, 0.05 * (i + j), i == 2 && j == 0 ? w4 : 0.7 + 0.2 * j});
    std::vector<double> pts;
    for (const auto &q : p.P)
        pts.insert(pts.end(), {q[0] * q[3], q[1] * q[3], q[2] * q[3], q[3]});
    const BezCurve away{{{w4, 0, 0.4}, {w4 + 1, 0.5, 1}}};
    const BezCurve through{{{w4, 0, 0.4}, {0.5, 0.5, 2}, {0.5, 0.5, -1}}};
    const BezCurve *curves[2] = {&away, &through};
    for (bool as_hom : {false, true})
        for (size_t k = 0; k < 2; ++k) {
            const BezCurve &c = *curves[k];
            // Handed over as the record's homogeneous form (as the tree
            // descent does) or as its Bezier form; its boundary curves are
            // weighted either way.
            ks_surface *s = srftest::make_surface(3, 2, 2, {0, 0, 1, 1}, {0, 0, 1, 1}, pts, -1, -1);
            Work w(to_spline(c), as_hom ? nullptr : s, 1e-3);
            if (as_hom)
                w.X.biply->hom = s;
            ASSERT_EQ(w.run(), 0);
            EXPECT_EQ(members(w.X.csxd0).size(), k) << as_hom;
            expect_sound_ring(w.X.csxd0, c, p, w.X.eps);
        }
}
