// The direct roads of spline and surface evaluation held to the class
// evaluators: ks__eval_bs_promised against ks_eval1_n and
// ks_eval_srf_n_edge against ks_eval2_n, bit for bit, with the same answer
// and the same cursor, wherever they answer; where they do not they write
// nothing and leave the cursor, and the promise of unchanged splines lets
// no polynomial of a changed spline through.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "analytic_surfaces.h"
#include "eval/curve_eval.h"
#include "eval/curve_eval_internal.h"
#include "eval/surface_eval.h"
#include "eval/surface_eval_internal.h"
#include "eval_test_util.h"
#include "object/model/attributes.h"
#include "object/parametric/parametric.h"
#include "owned_objects.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

bool same_bits(const double *a, const double *b, int n)
{
    return std::memcmp(a, b, sizeof(double) * static_cast<size_t>(n)) == 0;
}

constexpr double kSentinel = 12345.678;

void push_point(std::vector<double> &pts, const std::vector<double> &p, double w, int rat)
{
    for (double x : p)
        pts.push_back(rat == -1 ? x * w : x);
    if (rat)
        pts.push_back(w);
}

// Degree m in dim coordinates over spans uneven spans, clamped, with the
// second interior knot doubled (spans >= 4), rational (rat 1 or -1) or not.
SplinePtr uneven(int dim, int m, int rat, int spans)
{
    std::vector<double> knots(static_cast<size_t>(m - 1), 0.0);
    knots.push_back(0.0);
    for (int i = 1; i < spans; ++i) {
        knots.push_back(i + 0.3 * std::sin(1.3 * i));
        if (i == 2 && spans >= 4)
            knots.push_back(knots.back());
    }
    knots.push_back(double(spans));
    knots.insert(knots.end(), static_cast<size_t>(m - 1), double(spans));
    const int count = static_cast<int>(knots.size()) - m + 1;
    std::vector<double> pts;
    for (int i = 0; i < count; ++i) {
        std::vector<double> p;
        for (int e = 0; e < dim; ++e)
            p.push_back((e + 1) * std::sin(0.9 * i + e));
        push_point(pts, p, 0.6 + 0.3 * std::cos(1.3 * i), rat);
    }
    ks_spline *bs = make_spline(dim, m, rat, 0, knots, pts);
    if (bs)
        ks_set_form_bs_value(bs, 0);
    return SplinePtr(bs);
}

// The unit circle as four rational quadratic arcs in 2-D, closed.
SplinePtr circle()
{
    const double w = std::sqrt(0.5);
    const double P[9][3] = {{1, 0, 1},  {1, 1, w},   {0, 1, 1},  {-1, 1, w}, {-1, 0, 1},
                            {-1, -1, w}, {0, -1, 1}, {1, -1, w}, {1, 0, 1}};
    std::vector<double> pts;
    for (const auto &p : P)
        push_point(pts, {p[0], p[1]}, p[2], 1);
    return SplinePtr(make_spline(2, 2, 1, 1, {0, 0, 0.25, 0.25, 0.5, 0.5, 0.75, 0.75, 1, 1}, pts));
}

// A rational quadratic 2-D in weighted coordinates whose middle span has
// only zero weights: there the weight vanishes and the class answers -1
// with the homogeneous values.
SplinePtr zero_weight_span()
{
    const std::vector<double> w = {1.0, 0.8, 0.0, 0.0, 0.0, 0.9, 1.0};
    std::vector<double> pts;
    for (size_t i = 0; i < w.size(); ++i)
        pts.insert(pts.end(), {std::sin(1.1 * i) + 0.5, std::cos(0.7 * i) - 0.25, w[i]});
    ks_spline *bs = make_spline(2, 2, -1, 0, {0, 0, 1, 2, 3, 4, 5, 5}, pts);
    if (bs)
        ks_set_form_bs_value(bs, 0);
    return SplinePtr(bs);
}

int procedural_point(double t, int n, ks_spline *, double **out)
{
    for (int k = 0; k <= n; ++k)
        if (out[k])
            out[k][0] = out[k][1] = out[k][2] = k == 0 ? t : 0.0;
    return 0;
}

// Parameters over [a, b] and beyond: the ends, every knot and points just
// beside them (closer than the domain's share of the machine precision and
// farther), and points through the spans.
std::vector<double> params(const ks_spline *bs)
{
    const double a = *bs->node0->t, b = *bs->noden->t, w = b - a;
    std::vector<double> t = {a - 0.1 * w, b + 0.1 * w};
    for (const ks_cnode *c = bs->node0;; c = c->next) {
        const double k = *c->t;
        t.insert(t.end(), {k, k - 1e-17 * w, k + 1e-17 * w, k - 1e-9 * w, k + 1e-9 * w});
        if (c == bs->noden)
            break;
    }
    for (int i = 0; i < 23; ++i)
        t.push_back(a + w * (i + 0.37) / 23.0);
    return t;
}

// Every parameter of the spline asked through the direct road and the
// class from the same cursor (the first or the last span in turn), to
// orders 0, 1 and 2 in turn: the number of answers the direct road gave.
int compare_spline(ks_spline *bs, int dim)
{
    int direct = 0, turn = 0;
    for (double t : params(bs)) {
        const int n = turn % 3;
        ks_cnode *start = turn++ % 2 ? bs->noden->prev : bs->node0;
        double A[3][4], B[3][4];
        for (auto *M : {&A, &B})
            for (auto &row : *M)
                for (double &x : row)
                    x = kSentinel;
        double *oa[3] = {A[0], A[1], A[2]}, *ob[3] = {B[0], B[1], B[2]};
        bs->node = start;
        const int ra = ks__eval_bs_promised(t, n, bs, oa);
        ks_cnode *after = bs->node;
        if (ra == 2) {
            EXPECT_EQ(after, start) << t;
            for (auto &row : A)
                for (double x : row)
                    EXPECT_EQ(x, kSentinel) << t;
            continue;
        }
        ++direct;
        bs->node = start;
        const int rb = ks_eval1_n(t, reinterpret_cast<ks_ob *>(bs), 1, n, ob);
        EXPECT_EQ(ra, rb) << t << " order " << n;
        EXPECT_EQ(after, bs->node) << t << " order " << n;
        for (int k = 0; k <= n; ++k)
            EXPECT_TRUE(same_bits(A[k], B[k], dim)) << t << " order " << n << " row " << k;
    }
    return direct;
}

TEST(DirectRoads, PromisedSplineRoadGivesTheClassAnswer)
{
    struct Case {
        std::string name;
        SplinePtr bs;
        int dim;
        bool served; // whether the direct road answers anywhere
    };
    std::vector<Case> cases;
    cases.push_back({"plain cubic 3-D", uneven(3, 3, 0, 6), 3, true});
    cases.push_back({"plain cubic 2-D", uneven(2, 3, 0, 5), 2, true});
    cases.push_back({"rational quadratic 3-D", uneven(3, 2, 1, 5), 3, true});
    cases.push_back({"weighted-coordinates quadratic 2-D", uneven(2, 2, -1, 6), 2, true});
    cases.push_back({"a span of zero weights", zero_weight_span(), 2, true});
    cases.push_back({"weighted-coordinates quintic 3-D", uneven(3, 5, -1, 6), 3, true});
    cases.push_back({"line pieces 2-D", uneven(2, 1, 0, 4), 2, true});
    cases.push_back({"one-span cubic", uneven(3, 3, 1, 1), 3, true});
    cases.push_back({"closed rational circle", circle(), 2, true});
    cases.push_back({"four coordinates", uneven(4, 3, 0, 5), 4, false});
    cases.push_back({"one coordinate", uneven(1, 3, 0, 5), 1, false});
    cases.push_back({"degree above the table's", uneven(3, 6, 0, 6), 3, false});
    cases.push_back({"more spans than the table serves", uneven(3, 3, 0, 40), 3, false});
    cases.push_back({"procedural", uneven(3, 3, 0, 5), 3, false});
    ASSERT_TRUE(evaltest::attach_procedural(cases.back().bs.get(), procedural_point));
    for (int promised = 0; promised < 2; ++promised)
        for (Case &c : cases) {
            SCOPED_TRACE(c.name + (promised ? " under a promise" : ""));
            ASSERT_NE(c.bs, nullptr);
            const unsigned long long number = promised ? ks__curve_promise_open() : 0;
            const int direct = compare_spline(c.bs.get(), c.dim);
            ks__curve_promise_close(number);
            if (c.served)
                EXPECT_GT(direct, 15);
            else
                EXPECT_EQ(direct, 0);
        }
}

TEST(DirectRoads, PromisedSplineRoadRefusesWhatIsNotAsked)
{
    SplinePtr bs = uneven(3, 3, 0, 5);
    ASSERT_NE(bs, nullptr);
    double P[3] = {kSentinel, kSentinel, kSentinel}, D[3] = {kSentinel, kSentinel, kSentinel};
    double *both[2] = {P, D}, *gap[2] = {P, nullptr};
    EXPECT_EQ(ks__eval_bs_promised(0.5, 0, nullptr, both), 2);
    EXPECT_EQ(ks__eval_bs_promised(0.5, 0, bs.get(), nullptr), 2);
    EXPECT_EQ(ks__eval_bs_promised(0.5, -1, bs.get(), both), 2);
    EXPECT_EQ(ks__eval_bs_promised(0.5, 3, bs.get(), both), 2);
    EXPECT_EQ(ks__eval_bs_promised(0.5, 1, bs.get(), gap), 2);
    EXPECT_EQ(ks__eval_bs_promised(std::nan(""), 0, bs.get(), both), 2);
    EXPECT_EQ(ks__eval_bs_promised(HUGE_VAL, 0, bs.get(), both), 2);
    EXPECT_EQ(P[0], kSentinel);
    EXPECT_EQ(D[0], kSentinel);
    // A Bezier form read on [0, 1] whatever its knots is the class's.
    bs->ctype = KS_BEZIER01;
    EXPECT_EQ(ks__eval_bs_promised(0.5, 0, bs.get(), both), 2);
    // Where the weight vanishes both roads fail alike, with the same values.
    SplinePtr zero = zero_weight_span();
    ASSERT_NE(zero, nullptr);
    double A[2][2], B[2][2];
    double *oa[2] = {A[0], A[1]}, *ob[2] = {B[0], B[1]};
    EXPECT_EQ(ks__eval_bs_promised(2.5, 1, zero.get(), oa), -1);
    EXPECT_EQ(ks_eval1_n(2.5, reinterpret_cast<ks_ob *>(zero.get()), 1, 1, ob), -1);
    EXPECT_TRUE(same_bits(A[0], B[0], 4));
}

// A promise is the caller's for as long as it lasts: one opened while
// another is open is refused (0, whose closing does nothing), and a
// polynomial proved under one promise is proved again under the next, where
// a spline changed in between shows; without a promise every change shows.
TEST(DirectRoads, CurvePromisesEndAndChangedSplinesShow)
{
    SplinePtr bs = uneven(3, 2, 1, 5);
    ASSERT_NE(bs, nullptr);
    ks_spline *s = bs.get();
    const double t = 2.37;
    auto direct = [&](double *P) {
        double *out[1] = {P};
        return ks__eval_bs_promised(t, 0, s, out);
    };
    auto generic = [&](double *P) {
        double *out[1] = {P};
        return ks_eval1_n(t, reinterpret_cast<ks_ob *>(s), 1, 0, out);
    };
    double first[3], moved[3], want[3];
    const unsigned long long one = ks__curve_promise_open();
    ASSERT_NE(one, 0u);
    EXPECT_EQ(ks__curve_promise_open(), 0u);
    ks__curve_promise_close(0);
    ASSERT_EQ(direct(first), 0);
    ASSERT_EQ(direct(first), 0);
    ks__curve_promise_close(one);
    // Every control point moved.
    for (ks_cnode *c = s->node0; c && c->Pw; c = c->next)
        c->Pw[1] += 0.25;
    const unsigned long long two = ks__curve_promise_open();
    ASSERT_NE(two, 0u);
    EXPECT_NE(two, one);
    ASSERT_EQ(direct(moved), 0);
    ks__curve_promise_close(two);
    ASSERT_EQ(generic(want), 0);
    EXPECT_TRUE(same_bits(moved, want, 3));
    EXPECT_NE(first[1], moved[1]);
    for (ks_cnode *c = s->node0; c && c->Pw; c = c->next)
        c->Pw[1] -= 0.5;
    ASSERT_EQ(direct(moved), 0);
    ASSERT_EQ(generic(want), 0);
    EXPECT_TRUE(same_bits(moved, want, 3));
}

// ------------------------------------------------------------- surfaces

// Parameters over [a, b] and beyond: the ends, the knots and points just
// beside them, and points through the patches.
std::vector<double> surface_params(const std::vector<double> &knots, double a, double b)
{
    const double w = b - a;
    std::vector<double> t = {a - 0.2 * w, b + 0.2 * w};
    for (double k : knots)
        t.insert(t.end(), {k, k - 1e-13 * w, k + 1e-13 * w});
    for (int i = 0; i < 3; ++i)
        t.push_back(a + w * (i + 0.41) / 3.0);
    return t;
}

// The distinct knot values of the surface's node grid along u (or v).
std::vector<double> knot_values(const ks_surface *srf, bool u)
{
    std::vector<double> k;
    for (const ks_snode *c = srf->node0; c; c = u ? c->unext : c->vnext) {
        const double *x = u ? c->u : c->v;
        if (x && (k.empty() || k.back() != *x))
            k.push_back(*x);
    }
    return k;
}

TEST(DirectRoads, EdgeRoadGivesTheClassAnswer)
{
    struct Case {
        std::string name;
        SurfacePtr srf;
    };
    std::vector<Case> cases;
    cases.push_back({"sphere with poles (rational, closed in u)", anasrf::sphere()});
    cases.push_back({"torus (rational, closed both ways)", anasrf::torus(3, 1)});
    cases.push_back({"cone (degree 1 in v)", anasrf::cone(1, 0.5)});
    cases.push_back({"bilinear plane", anasrf::plane(KS_PLANE, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0})});
    {
        std::vector<double> uk = {0, 0, 0, 1.3, 2.1, 3, 3, 3}, vk = {0, 0, 0.7, 0.7, 2, 2};
        std::vector<double> pts;
        for (int j = 0; j < 5; ++j)
            for (int i = 0; i < 6; ++i)
                pts.insert(pts.end(), {double(i), double(j), std::sin(0.9 * i) * std::cos(0.7 * j)});
        cases.push_back({"bicubic by biquadratic, a double knot", srftest::surface(3, 3, 2, uk, vk, pts)});
    }
    for (Case &c : cases) {
        SCOPED_TRACE(c.name);
        ks_surface *srf = c.srf.get();
        ASSERT_NE(srf, nullptr);
        const double u0 = *srf->node0->u, u1 = *srf->noden->u, v0 = *srf->node0->v, v1 = *srf->noden->v;
        const std::vector<double> uk = knot_values(srf, true), vk = knot_values(srf, false);
        int edges = 0, turn = 0;
        for (double u : surface_params(uk, u0, u1))
            for (double v : surface_params(vk, v0, v1)) {
                // Orders 0, 1 and 2 in turn, from the first or the last
                // patch's cursor.
                const int nd = turn % 3;
                ks_snode *start = turn++ % 2 ? srf->noden->uprev->vprev : srf->node0;
                double A[6][3], B[6][3];
                for (auto *M : {&A, &B})
                    for (auto &row : *M)
                        for (double &x : row)
                            x = kSentinel;
                double *oa[6] = {A[0], A[1], A[2], A[3], A[4], A[5]};
                double *ob[6] = {B[0], B[1], B[2], B[3], B[4], B[5]};
                srf->node = start;
                const int ra = ks_eval_srf_n_edge(u, v, srf, nd, oa);
                ks_snode *after = srf->node;
                if (ra == 2) {
                    EXPECT_EQ(after, start);
                    for (auto &row : A)
                        for (double x : row)
                            EXPECT_EQ(x, kSentinel);
                    continue;
                }
                ++edges;
                srf->node = start;
                const int rb = ks_eval2_n(u, v, reinterpret_cast<ks_ob *>(srf), 1, nd, ob);
                ASSERT_EQ(ra, rb) << u << " " << v << " order " << nd;
                EXPECT_EQ(after, srf->node) << u << " " << v;
                EXPECT_TRUE(same_bits(A[0], B[0], 3 * (nd + 1) * (nd + 2) / 2)) << u << " " << v << " order " << nd;
            }
        EXPECT_GT(edges, 20);
    }
}

// On knot lines and domain sides the patch scheme gives the point of a
// rational surface with the same bits whatever order of partials is asked
// with it (the weight's correction of the point is one division, for every
// order): the corrections written out for the point alone and for the
// first partials hold to the general one.
TEST(DirectRoads, SchemePointIsTheSameForEveryOrder)
{
    std::vector<SurfacePtr> surfaces;
    surfaces.push_back(anasrf::sphere());
    surfaces.push_back(anasrf::torus(3, 1));
    for (const SurfacePtr &srf : surfaces) {
        ASSERT_NE(srf, nullptr);
        ks_ob *ob = reinterpret_cast<ks_ob *>(srf.get());
        const double u0 = *srf->node0->u, u1 = *srf->noden->u;
        const std::vector<double> uk = knot_values(srf.get(), true), vk = knot_values(srf.get(), false);
        int compared = 0;
        for (double u : surface_params(uk, u0, u1))
            for (double v : vk) {
                double P[3][6][3];
                for (int nd = 0; nd <= 2; ++nd) {
                    double *out[6] = {P[nd][0], P[nd][1], P[nd][2], P[nd][3], P[nd][4], P[nd][5]};
                    ASSERT_EQ(ks_eval2_n(u, v, ob, 1, nd, out), 0) << u << " " << v;
                }
                EXPECT_TRUE(same_bits(P[0][0], P[1][0], 3) && same_bits(P[0][0], P[2][0], 3)) << u << " " << v;
                ++compared;
            }
        EXPECT_GT(compared, 20);
    }
}

TEST(DirectRoads, EdgeRoadRefusesWhatIsNotAsked)
{
    SurfacePtr srf = anasrf::sphere();
    ASSERT_NE(srf, nullptr);
    double P[3] = {kSentinel, kSentinel, kSentinel}, S[3] = {kSentinel, kSentinel, kSentinel};
    double *both[3] = {P, S, S}, *gap[3] = {P, nullptr, S};
    const double u = *srf->node0->u, v = *srf->node0->v;
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, nullptr, 0, both), 2);
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, srf.get(), 0, nullptr), 2);
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, srf.get(), -1, both), 2);
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, srf.get(), 3, both), 2);
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, srf.get(), 1, gap), 2);
    // Only the kernel surface class is read this way.
    ks_surface copy = *srf;
    copy.id = 0;
    EXPECT_EQ(ks_eval_srf_n_edge(u, v, &copy, 0, both), 2);
    EXPECT_EQ(P[0], kSentinel);
    EXPECT_EQ(S[0], kSentinel);
}

} // namespace
