/*
 * Checks that ks_ext_dir_bs finds where a spline's height along a direction D starts, turns and
 * ends. The call returns linked records of a parameter with a code for each side, and the tests
 * read the codes' signs as rising or falling. collect copies the list into a vector, so a test can
 * go on comparing after ks_db_bs_pt has freed the list. Expected values come from curves simple
 * enough to work out by hand, or, for random splines, from dense_extremes sampling the height and
 * match pairing the two sets.
 */
#include <cmath>
#include <random>
#include <vector>

#include "eval/curve_eval.h"
#include "query/curve_closest/spline_extremes.h"
#include "spline_fixtures.h"
#include "ks_test.h"

namespace {

struct Rec {
    double t;
    int in, out;
};

// Handles both list shapes: an open list ends at null, a ring ends on coming back to head, where a
// test for null alone would loop for ever. A null head gives an empty vector.
std::vector<Rec> collect(ks_bs_pt *head)
{
    std::vector<Rec> v;
    ks_bs_pt *r = head;
    while (r) {
        v.push_back({r->t, r->code_in, r->code_out});
        r = r->next;
        if (r == head)
            break;
    }
    return v;
}

// The dot product of the curve point with D, which needs at least bs->dim entries. P has room for
// four coordinates, so dim must not exceed 4.
double height(ks_spline *bs, const double *D, double t)
{
    double P[4] = {0, 0, 0, 0};
    EXPECT_EQ(ks_eval_bs_0(t, reinterpret_cast<ks_ob *>(bs), P), 0);
    double s = 0;
    for (int i = 0; i < bs->dim; ++i)
        s += P[i] * D[i];
    return s;
}

TEST(SplineExtremes, StraightLine)
{
    ks_spline *bs = make_spline(2, 1, {0, 1}, {{0, 0}, {1, 2}});
    const double D[2] = {0, 1};
    ks_bs_pt *res = nullptr;
    // Preset to a value the test does not expect, so a call that leaves err unwritten is caught.
    int err = -5;
    ks_ext_dir_bs(D, bs, &res, &err);
    EXPECT_EQ(err, 0);
    auto r = collect(res);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].in, 3);
    EXPECT_EQ(r[0].out, 1);
    EXPECT_EQ(r[1].in, 1);
    EXPECT_EQ(r[1].out, 3);
    ks_db_bs_pt(&res);
    // The line runs along (1, 2) and 2*1 - 1*2 = 0, so the height is constant and the inner codes
    // are 0 instead of 1.
    const double Dp[2] = {2, -1}; // perpendicular
    res = nullptr;
    ks_ext_dir_bs(Dp, bs, &res, &err);
    EXPECT_EQ(err, 0);
    r = collect(res);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].in, 3);
    EXPECT_EQ(r[0].out, 0);
    EXPECT_EQ(r[1].in, 0);
    EXPECT_EQ(r[1].out, 3);
    EXPECT_EQ(r[1].t, 1.0);
    ks_db_bs_pt(&res);
    ks_db_bs(&bs);
}

TEST(SplineExtremes, C0CornerAndFlatStart)
{
    // rises to a C0 knot, falls after it
    ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1, 2, 2}, {{0, 0}, {0.5, 1}, {1, 2}, {1.5, 1}, {2, 0}});
    const double D[2] = {0, 1};
    ks_bs_pt *res = nullptr;
    int err = 1;
    ks_ext_dir_bs(D, bs, &res, &err);
    ASSERT_EQ(err, 0);
    auto r = collect(res);
    bool corner = false;
    // The height is 2t up to the knot and 4 - 2t after it. The slope jumps from 2 to -2 without
    // vanishing, hence codes 1 and -1, where the smooth extremes of the circle below have 2 and
    // -2.
    for (auto &x : r)
        if (x.t == 1.0 && x.in == 1 && x.out == -1)
            corner = true;
    EXPECT_TRUE(corner);
    ks_db_bs_pt(&res);
    ks_db_bs(&bs);

    // a cubic whose first leg is flat in D
    bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 0}, {2, 1}, {3, 3}});
    // The control heights 0, 0, 1, 3 give the height 3t^2, whose slope 6t is zero at the start and
    // positive after it, hence the out code 2.
    res = nullptr;
    ks_ext_dir_bs(D, bs, &res, &err);
    ASSERT_EQ(err, 0);
    r = collect(res);
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[0].t, 0.0);
    EXPECT_EQ(r[0].out, 2);
    // The zero slope at t = 0 belongs to the start record and must not be reported a second time
    // just beside it.
    for (size_t i = 1; i < r.size(); ++i)
        EXPECT_GT(r[i].t, 1e-5);
    ks_db_bs_pt(&res);
    ks_db_bs(&bs);
}

// Interior extremes found by a dense search: parameters where the sampled
// height has a strict local maximum or minimum.
void dense_extremes(ks_spline *bs, const double *D, double a, double b, std::vector<double> &mx,
                    std::vector<double> &mn)
{
    const int N = 4000;
    std::vector<double> f(N + 1);
    for (int k = 0; k <= N; ++k)
        f[k] = height(bs, D, a + (b - a) * k / N);
    // Both neighbours are needed, so the two ends are never reported. The 1e-12 threshold keeps
    // rounding ripples on a nearly flat stretch from counting as extremes.
    for (int k = 1; k < N; ++k) {
        if (f[k] > f[k - 1] && f[k] > f[k + 1] && f[k] - std::min(f[k - 1], f[k + 1]) > 1e-12)
            mx.push_back(a + (b - a) * k / N);
        if (f[k] < f[k - 1] && f[k] < f[k + 1] && std::max(f[k - 1], f[k + 1]) - f[k] > 1e-12)
            mn.push_back(a + (b - a) * k / N);
    }
}

void match(const std::vector<Rec> &r, const std::vector<double> &mx, const std::vector<double> &mn,
           double a, double b, double step, int trial)
{
    std::vector<double> rmx, rmn;
    for (auto &x : r) {
        // Rising before and falling after is a maximum. The margin also keeps out the start
        // record, whose in code 3 is positive without the curve rising into it.
        if (x.in > 0 && x.out < 0 && x.t > a + step && x.t < b - step)
            rmx.push_back(x.t);
        if (x.in < 0 && x.out > 0 && x.in != -3 && x.in != -4 && x.t > a + step && x.t < b - step)
            rmn.push_back(x.t);
    }
    // The sampled extremes lose the same margin at the ends as the records did, otherwise the
    // counts could differ there.
    auto drop_edges = [&](const std::vector<double> &v) {
        std::vector<double> o;
        for (double t : v)
            if (t > a + step && t < b - step)
                o.push_back(t);
        return o;
    };
    auto dmx = drop_edges(mx), dmn = drop_edges(mn);
    // The sizes must agree before the loops below index both vectors. A failed ASSERT returns from
    // this helper alone, so the caller still frees its list and spline.
    ASSERT_EQ(rmx.size(), dmx.size()) << trial;
    ASSERT_EQ(rmn.size(), dmn.size()) << trial;
    for (size_t i = 0; i < dmx.size(); ++i)
        EXPECT_NEAR(rmx[i], dmx[i], step) << trial;
    for (size_t i = 0; i < dmn.size(); ++i)
        EXPECT_NEAR(rmn[i], dmn[i], step) << trial;
}

TEST(SplineExtremes, RandomSplinesMatchDenseSearch)
{
    std::mt19937 rng(133);
    std::uniform_real_distribution<double> U(-1, 1);
    for (int trial = 0; trial < 40; ++trial) {
        // The degree cycles with period 4, the span count and rat together with period 3, so
        // twelve trials run through every pairing of the two cycles.
        const int m = 2 + trial % 4;
        const int n = 1 + trial % 3;
        const int rat = trial % 3 == 1 ? 1 : (trial % 3 == 2 ? -1 : 0);
        // Each end knot appears m times: m = 3, n = 2 gives 0 0 0 1 2 2 2, seven knots for n + m =
        // 5 control points and the domain [0, n].
        std::vector<double> knots;
        for (int i = 0; i < m - 1; ++i)
            knots.push_back(0);
        for (int i = 0; i <= n; ++i)
            knots.push_back(i);
        for (int i = 0; i < m - 1; ++i)
            knots.push_back(n);
        std::vector<double> pts;
        for (int i = 0; i < n + m; ++i)
            push_point(pts, {U(rng), U(rng), U(rng)}, rat ? 0.5 + std::fabs(U(rng)) : 1.0, rat);
        ks_spline *bs = make_spline(3, m, rat, 0, knots, pts);
        const double D[3] = {U(rng), U(rng), U(rng)};
        ks_bs_pt *res = nullptr;
        int err = 1;
        ks_ext_dir_bs(D, bs, &res, &err);
        ASSERT_EQ(err, 0);
        auto r = collect(res);
        ASSERT_GE(r.size(), 2u);
        EXPECT_EQ(r.front().in, 3);
        EXPECT_EQ(r.back().out, 3);
        for (size_t i = 1; i < r.size(); ++i)
            EXPECT_LE(r[i - 1].t, r[i].t);
        std::vector<double> mx, mn;
        dense_extremes(bs, D, 0, n, mx, mn);
        // The tolerance is two sample spacings, as a sampled peak places the true one between its
        // two neighbours. The 4000 must stay equal to N in dense_extremes.
        match(r, mx, mn, 0, n, 2.0 * n / 4000, trial);
        ks_db_bs_pt(&res);
        ks_db_bs(&bs);
    }
}

// Four quarter arcs joined at double knots, the corner points weighted by cos 45 degrees. It
// starts at (1, 0) and runs anticlockwise, so t = 1 is the top and t = 3 the bottom.
ks_spline *unit_circle()
{
    const double s = std::sqrt(0.5);
    std::vector<double> pts;
    const double P[9][3] = {{1, 0, 1}, {1, 1, s}, {0, 1, 1}, {-1, 1, s}, {-1, 0, 1},
                            {-1, -1, s}, {0, -1, 1}, {1, -1, s}, {1, 0, 1}};
    for (auto &p : P)
        push_point(pts, {p[0], p[1]}, p[2], 1);
    return make_spline(2, 2, 1, 1, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4}, pts);
}

TEST(SplineExtremes, ClosedRationalCircle)
{
    ks_spline *bs = unit_circle();
    const double D[2] = {0, 1};
    ks_bs_pt *res = nullptr;
    int err = 1;
    ks_ext_dir_bs(D, bs, &res, &err);
    ASSERT_EQ(err, 0);
    auto r = collect(res);
    // No start or end record here: the height is rising through the seam at (1, 0), so the top and
    // the bottom are the whole ring.
    ASSERT_EQ(r.size(), 2u);
    ASSERT_NE(res, nullptr);
    EXPECT_EQ(res->prev->next, res); // a ring
    EXPECT_NEAR(r[0].t, 1.0, 1e-9);  // top of the circle
    EXPECT_EQ(r[0].in, 2);
    EXPECT_EQ(r[0].out, -2);
    EXPECT_NEAR(r[1].t, 3.0, 1e-9);
    EXPECT_EQ(r[1].in, -2);
    EXPECT_EQ(r[1].out, 2);
    ks_db_bs_pt(&res);

    // a direction at an angle: extremes where the tangent is perpendicular
    const double a = 0.4;
    // A unit vector, so the extremes are the circle points E and -E with dot products 1 and -1.
    // Both lie inside an arc, not at a knot as before.
    const double E[2] = {std::cos(a), std::sin(a)};
    ks_ext_dir_bs(E, bs, &res, &err);
    ASSERT_EQ(err, 0);
    r = collect(res);
    ASSERT_EQ(r.size(), 2u);
    double P[2];
    for (auto &x : r) {
        ks_eval_bs_0(x.t, reinterpret_cast<ks_ob *>(bs), P);
        const double dot = P[0] * E[0] + P[1] * E[1];
        EXPECT_NEAR(std::fabs(dot), 1.0, 1e-10);
        EXPECT_EQ(x.in, dot > 0 ? 2 : -2);
    }
    ks_db_bs_pt(&res);
    ks_db_bs(&bs);
}

TEST(SplineExtremes, PowerCoefficientSelection)
{
    ks_spline *bs = make_spline(2, 2, {0, 0, 1, 1}, {{1, 2}, {3, 4}, {5, 6}});
    double out[3];
    int count = 0;
    ks_pow_select_coeff(bs, 1, out, &count);
    // count is the highest index written, not the number of values: three coefficients give 2, and
    // a null spline gives -1.
    EXPECT_EQ(count, 2);
    EXPECT_EQ(out[0], 2);
    EXPECT_EQ(out[1], 4);
    EXPECT_EQ(out[2], 6);
    ks_pow_select_coeff(nullptr, 0, out, &count);
    EXPECT_EQ(count, -1);
    ks_db_bs(&bs);
}

TEST(SplineExtremes, RefusesBadInputAndRestoresSpline)
{
    ks_spline *bs = make_spline(2, 3, {0, 0, 0, 1, 1, 1}, {{0, 0}, {1, 2}, {2, -2}, {3, 1}});
    const auto before = control_points(bs);
    ks_cnode *cursor = bs->node;
    const double Dn[2] = {NAN, 1};
    ks_bs_pt *res = nullptr;
    int err = 0;
    ks_ext_dir_bs(Dn, bs, &res, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(res, nullptr);
    const double D[2] = {0, 1};
    ks_ext_dir_bs(D, nullptr, &res, &err);
    EXPECT_EQ(err, 1);
    // A plain run first: it also gives the spline its cached box.
    ks_ext_dir_bs(D, bs, &res, &err);
    ASSERT_EQ(err, 0);
    auto ref = collect(res);
    // The slope is proportional to 13t^2 - 12t + 2, with roots near 0.218 and 0.705: the maximum,
    // then the minimum.
    ASSERT_EQ(ref.size(), 4u); // start, max, min, end
    EXPECT_EQ(ref[1].in, 2);
    EXPECT_EQ(ref[1].out, -2);
    EXPECT_EQ(ref[2].in, -2);
    EXPECT_EQ(ref[2].out, 2);
    ks_db_bs_pt(&res);
    // every refused allocation in turn: failure, nothing leaked, spline as before
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        res = nullptr;
        err = -1;
        ks_ext_dir_bs(D, bs, &res, &err);
        const bool refused = mem.refusals() > 0;
        // A refused allocation may still end in success, but then the full set of records is
        // required. A failure without a refusal is an error.
        if (err) {
            EXPECT_TRUE(refused);
            EXPECT_EQ(err, 1) << k;
            EXPECT_EQ(res, nullptr) << k;
        } else {
            EXPECT_EQ(collect(res).size(), ref.size()) << k;
        }
        // Must come before the count comparison, since a successful run's records are allocations
        // still held until here.
        ks_db_bs_pt(&res);
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        EXPECT_EQ(bs->dim, 2);
        EXPECT_EQ(bs->node, cursor);
        EXPECT_EQ(control_points(bs), before);
        // The first k that refuses nothing lies past the call's last allocation, so each one has
        // had its turn.
        if (!refused)
            break;
    }
    ks_ext_dir_bs(D, bs, nullptr, &err);
    EXPECT_EQ(err, 1);
    ks_db_bs(&bs);
}

} // namespace
