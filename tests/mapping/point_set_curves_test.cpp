// Curves and edges fitted to point clouds: the guide through a point list
// (open or periodic), the parameters of the given points, the samples and
// chord parameters made before the fit, the failure codes and refused
// allocations.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "ks_test.h"
#include "fit/point_sets/point_set_curves.h"
#include "fit/point_sets/point_set_curves_internal.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "owned_objects.h"
#include "point_list_fixtures.h"
#include "spline_fixtures.h"

namespace {

using Vec = std::vector<double>;

// Passed below as a parameter, a tolerance and a weight. A NaN compares false with either bound of
// a range, so a check written as "below the low end or above the high end" lets it through; these
// cases hold the code to refusing it with 1.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds a curve from splines appended in the order given. The count is set once, after the last
// append, so that it covers the whole chain; the tests of one-spline guides depend on it. The
// splines are not freed here: the curve in the returned pointer holds them.
CurvePtr curve_of(std::vector<ks_spline *> splines, int dim = 3)
{
    ks_curve *c = ks_bld_crv(dim);
    for (ks_spline *bs : splines)
        ks_crv_app_bs(c, bs);
    ks_set_nbs(c);
    return CurvePtr(c);
}

// A polyline guide of degree 1 through the points at the given breaks.
CurvePtr polyline(const std::vector<double> &breaks, const std::vector<Vec> &pts)
{
    // Breaks and points pair up one to one. The gap between two breaks is the span's parameter
    // length, which equals its true length only if the caller chooses the breaks that way, as the
    // breaks 0, 1, 3 for sides of length 1 and 2 do.
    return curve_of({clamped_spline(1, breaks, pts)});
}

// A cloud with no points at all, so no sample can find anything near it. It isolates what the
// sampler does with the guide alone.
ListPtr empty_cloud() { return ListPtr(ks_bld_cpl(nullptr, nullptr, 0, 3)); }

// A square grid in the plane z = 0 with (k + 1) squared points, x running fastest, covering k * h
// on each side: k = 4 and h = 0.3 give 25 points over [0, 1.2] in x and y.
ListPtr flat_grid(int k, double h)
{
    std::vector<Vec> pts;
    for (int j = 0; j <= k; ++j)
        for (int i = 0; i <= k; ++i)
            pts.push_back({i * h, j * h, 0.0});
    return make_list(pts);
}

// Copies the three coordinates, so that comparing two results compares values and not addresses.
Vec at(const double *p) { return {p[0], p[1], p[2]}; }

// Frees the samples on every way out of a scope, including the early return of a failed ASSERT. It
// also runs after a sampling that failed, so the free has to cope with the state such a call
// leaves behind.
struct SampleGuard {
    ks_pset_samples s;
    ~SampleGuard() { ks_pset_samples_free(&s); }
};

// ------------------------------------------------------------------ samples

TEST(PointSetCurveSamples, GuidePointsWhereTheCloudIsNotReached)
{
    // Two straight spans of lengths 1 and 2; tol 0.01 gives density 5: the
    // first span has the minimum 6 samples, the second 10.
    auto guide = polyline({0.0, 1.0, 3.0}, {{0, 0, 0}, {1, 0, 0}, {1, 2, 0}});
    auto cloud = empty_cloud();
    ks_pset_sampler how;
    how.pset = cloud.get();
    how.radius = 0.2;
    how.tol = 0.01;
    how.fraction = 1.0;
    SampleGuard g;
    ASSERT_EQ(ks_pset_sample_guide(&how, guide.get(), 0, nullptr, nullptr, &g.s), 0);
    // 1 + 6 + 10: the start, then the ends of the 6 steps of the first span and of the 10 of the
    // second. The corner at (1, 0, 0) belongs to both spans but is stored once, which is why the
    // second loop below begins at 1.
    ASSERT_EQ(g.s.n, 17);
    std::vector<Vec> want;
    for (int j = 0; j <= 6; ++j)
        want.push_back({j / 6.0, 0, 0});
    for (int j = 1; j <= 10; ++j)
        want.push_back({1, 2.0 * j / 10.0, 0});
    double chord = 0.0;
    for (int i = 0; i < 17; ++i) {
        EXPECT_LT(dist(at(g.s.pts[i]), want[i]), 1e-12) << i;
        if (i > 0)
            chord += dist(want[i], want[i - 1]);
        // The chord parameter is the running sum of straight distances between samples. As the
        // corner is itself a sample, no chord cuts across it, and the sums equal the guide's
        // lengths: 1 at sample 6 and 3 at sample 16.
        EXPECT_NEAR(g.s.chord[i], chord, 1e-12) << i;
    }
    ASSERT_NE(g.s.fit, nullptr);
    EXPECT_EQ(g.s.fit->m, 3);
    EXPECT_EQ(g.s.fit->n, 2);
    EXPECT_EQ(g.s.fit->rat, 0);
    const auto kn = spline_knots(g.s.fit);
    // The inner knot is the chord parameter where the two guide spans meet, not an even division
    // of the range. Each end value stands three times, in step with m = 3, and the two intervals
    // between distinct knots match n = 2.
    const std::vector<double> want_kn = {0, 0, 0, 1, 3, 3, 3};
    ASSERT_EQ(kn.size(), want_kn.size());
    for (size_t i = 0; i < kn.size(); ++i)
        EXPECT_NEAR(kn[i], want_kn[i], 1e-12) << i;
}

// One given point against one sampling mode. The count tells whether the point took the place of a
// sample or was added; the index tells where it went in the order along the guide.
struct GivenCase {
    const char *what;
    int mode;
    double param;
    int want_n;        // samples made
    int want_index;    // where the given point lands
};

TEST(PointSetCurveSamples, GivenPointsReplaceOnOneCloudAndJoinOnTwo)
{
    // One span of length 1, tol 1e-4: 50 sample positions 0.02 apart.
    auto guide = polyline({0.0, 1.0}, {{0, 0, 0}, {1, 0, 0}});
    auto cloud = empty_cloud();
    auto cloud2 = empty_cloud();
    ks_cp_list *pair[2] = {cloud.get(), cloud2.get()};
    // The point lies 0.25 off the guide, so it cannot be mistaken for a sample of the guide:
    // finding it at an index proves that it was put there.
    Vec G = {0.5, 0.25, 0.0};
    double *pts[1] = {G.data()};
    // On two empty clouds interior samples are left out; start and end stay.
    const GivenCase cases[] = {
        {"one cloud, at the start", KS_PSET_ON_CLOUD, 0.0, 51, 0},
        {"one cloud, on a sample", KS_PSET_ON_CLOUD, 0.5, 51, 25},
        {"one cloud, between samples", KS_PSET_ON_CLOUD, 0.505, 52, 26},
        {"one cloud, at the end", KS_PSET_ON_CLOUD, 1.0, 51, 50},
        {"two clouds, at the start", KS_PSET_ON_EDGE, 0.0, 3, 0},
        {"two clouds, on a sample", KS_PSET_ON_EDGE, 0.5, 3, 1},
        {"two clouds, at the end", KS_PSET_ON_EDGE, 1.0, 3, 1},
    };
    // With one cloud there are 51 samples, numbers 0 to 50. Parameter 0.5 is sample 25 and is
    // replaced; 0.505 falls between 25 (0.50) and 26 (0.52), so the point becomes number 26 of 52.
    // With two empty clouds only the start and end samples remain, and the point joins them,
    // giving 3: ahead of the start at parameter 0, but before the end sample at parameter 1, hence
    // index 1 and not 2.
    for (const GivenCase &c : cases) {
        ks_pset_sampler how;
        how.mode = c.mode;
        how.pset = cloud.get();
        // The single cloud and the pair are both set in each case, so the mode is the only setting
        // that differs between the two groups.
        how.psets = pair;
        how.radius = 0.2;
        // A hundredth of the tolerance in the test above gives ten times its density, 50 in place
        // of 5, so the minimum of 6 samples does not come into play here.
        how.tol = 1e-4;
        how.fraction = 1.0;
        SampleGuard g;
        const double params[1] = {c.param};
        ASSERT_EQ(ks_pset_sample_guide(&how, guide.get(), 1, pts, params, &g.s), 0) << c.what;
        EXPECT_EQ(g.s.n, c.want_n) << c.what;
        // Must stop the test and not just record a failure, because the lines after it read the
        // arrays at this index.
        ASSERT_LT(c.want_index, g.s.n);
        // The given point itself, exactly, with its recorded chord parameter.
        EXPECT_EQ(at(g.s.pts[c.want_index]), G) << c.what;
        // Compared without a tolerance: the parameter reported for the given point has to be the
        // very number stored among the chord parameters, not one computed again.
        EXPECT_EQ(g.s.gpar[0], g.s.chord[c.want_index]) << c.what;
        EXPECT_NE(g.s.pts[c.want_index], G.data()) << c.what; // copied
        // The fitted spline ends at the last chord parameter.
        EXPECT_DOUBLE_EQ(*g.s.fit->noden->t, g.s.chord[g.s.n - 1]) << c.what;
        EXPECT_DOUBLE_EQ(*g.s.fit->node0->t, 0.0) << c.what;
    }
}

TEST(PointSetCurveSamples, PlaneModeWithNoSampleOnTheCloudGivesTwo)
{
    auto guide = polyline({0.0, 1.0}, {{0, 0, 0}, {1, 0, 0}});
    auto cloud = flat_grid(5, 0.2);
    const double Q[3] = {0, 0, 50}, Nq[3] = {0, 0, 1};
    ks_pset_sampler how;
    how.mode = KS_PSET_IN_PLANE;
    how.pset = cloud.get();
    how.Q = Q;
    how.Nq = Nq;
    how.radius = 0.3;
    how.tol = 1e-3;
    how.fraction = 1.0;
    // Created after the guide and the cloud, so that only what the sampling call takes and gives
    // back is counted.
    KsCountingMemory mem;
    {
        SampleGuard g;
        EXPECT_EQ(ks_pset_sample_guide(&how, guide.get(), 0, nullptr, nullptr, &g.s), 2);
        EXPECT_EQ(g.s.pts, nullptr);
        EXPECT_EQ(g.s.fit, nullptr);
    }
    // Checked outside the inner block, when the guard has already freed the samples; inside it the
    // totals would be read before that release.
    EXPECT_EQ(mem.allocations(), mem.frees());
}

TEST(PointSetCurveSamples, PeriodicGuideContinuesTheKnotsPeriodically)
{
    auto list = make_list({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 0}});
    ks_curve *raw = nullptr;
    // The list repeats its first point at the end and the flag 1 asks for a closed guide. Both are
    // needed for the periodic form 2 asserted below.
    ASSERT_EQ(ks_pset_guide_from_cpl(list.get(), 1, &raw), 0);
    CurvePtr guide(raw);
    ASSERT_EQ(ks_get_form_bs(guide->bs0), 2);
    auto cloud = empty_cloud();
    ks_pset_sampler how;
    how.pset = cloud.get();
    how.radius = 0.2;
    how.tol = 1e-2;
    how.fraction = 1.0;
    SampleGuard g;
    ASSERT_EQ(ks_pset_sample_guide(&how, guide.get(), 0, nullptr, nullptr, &g.s), 0);
    ks_spline *f = g.s.fit;
    ASSERT_EQ(f->form, 2);
    const int n = f->n;
    // The checks below read t[2] and t[n - 2], which exist only with at least two spans.
    ASSERT_GE(n, 2);
    std::vector<double> t;
    for (int i = 0; i <= n; ++i)
        t.push_back(*node_at(f, i)->t);
    // Knots outside the domain repeat the spacing from its other end. With domain knots 0, 1, 3,
    // 4, 7 the two after the end would be 7 + 1 = 8 and 7 + 3 = 10, and the two before the start 0
    // - (7 - 4) = -3 and 0 - (7 - 3) = -4. Without this the curve would not join itself smoothly
    // at the seam.
    EXPECT_DOUBLE_EQ(*node_at(f, n + 1)->t, t[n] + (t[1] - t[0]));
    EXPECT_DOUBLE_EQ(*node_at(f, n + 2)->t, t[n] + (t[2] - t[0]));
    EXPECT_DOUBLE_EQ(*node_at(f, -1)->t, t[0] - (t[n] - t[n - 1]));
    EXPECT_DOUBLE_EQ(*node_at(f, -2)->t, t[0] - (t[n] - t[n - 2]));
    // The domain knots are the chord parameters at the span ends.
    EXPECT_DOUBLE_EQ(t[n], g.s.chord[g.s.n - 1]);
    // Strictly rising: two equal domain knots would make a span of length zero.
    for (int i = 0; i < n; ++i)
        EXPECT_LT(t[i], t[i + 1]);
}

// -------------------------------------------------------- guide from a list

TEST(PointSetCurveGuide, ClosedListWhoseEndsDifferGivesAnOpenGuide)
{
    // The ends are 2e-6 apart here and 5e-7 apart in the next list, one on each side of the
    // distance up to which two points count as the same. A change of that tolerance past either
    // value breaks this test.
    auto apart = make_list({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 2e-6}});
    auto together = make_list({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {0, 0, 5e-7}});
    ks_curve *g = nullptr;
    ASSERT_EQ(ks_pset_guide_from_cpl(apart.get(), 1, &g), 0);
    // Each guide is taken over by its own pointer before g is written again; otherwise the next
    // call would overwrite the only handle to it.
    CurvePtr open(g);
    EXPECT_EQ(ks_get_form_bs(open->bs0), 0);
    // Five points joined by four spans: the last point, though close to the first, stays a point
    // of its own.
    EXPECT_EQ(open->bs0->n, 4);
    ASSERT_EQ(ks_pset_guide_from_cpl(together.get(), 1, &g), 0);
    CurvePtr periodic(g);
    EXPECT_EQ(ks_get_form_bs(periodic->bs0), 2);
    // Ends that coincide are not enough: without the closed flag the same list gives an open
    // guide.
    ASSERT_EQ(ks_pset_guide_from_cpl(together.get(), 0, &g), 0);
    CurvePtr not_asked(g);
    EXPECT_EQ(ks_get_form_bs(not_asked->bs0), 0);
}

TEST(PointSetCurveGuide, InterpolationFailuresGiveTheirCodes)
{
    // Periodic through two distinct points only; open with a repeated point.
    auto thin_loop = make_list({{0, 0, 0}, {1, 0, 0}, {0, 0, 0}});
    auto doubled = make_list({{0, 0, 0}, {1, 0, 0}, {1, 0, 0}, {2, 0, 0}});
    ks_curve *g = nullptr;
    // The closing point repeats the first, which leaves two distinct points for a periodic curve:
    // code 2. The repeated neighbour in the other list makes a chord of length zero: code 3.
    EXPECT_EQ(ks_pset_guide_from_cpl(thin_loop.get(), 1, &g), 2);
    EXPECT_EQ(g, nullptr);
    EXPECT_EQ(ks_pset_guide_from_cpl(doubled.get(), 0, &g), 3);
    EXPECT_EQ(g, nullptr);
    auto cloud = flat_grid(3, 0.3);
    ks_curve *out = nullptr;
    // The guide's codes pass through the outer call unchanged. Code 2 therefore has more than one
    // meaning: from a list it can be a loop with too few points, while from a ready guide it comes
    // from the sampling.
    EXPECT_EQ(pset_crv_from_pts(cloud.get(), thin_loop.get(), 1, 0, nullptr, nullptr, nullptr, 0.2,
                                1e-3, 1, -1, &out),
              2);
    EXPECT_EQ(pset_crv_from_pts(cloud.get(), doubled.get(), 0, 0, nullptr, nullptr, nullptr, 0.2,
                                1e-3, 1, -1, &out),
              3);
    EXPECT_EQ(out, nullptr);
}

TEST(PointSetCurveGuide, GivenPointsTakeTheKnotsOfTheirListPoints)
{
    auto list = make_list({{0, 0, 0}, {1, 0, 0}, {2, 1, 0}, {3, 1, 0}, {4, 0, 0}});
    ks_curve *g = nullptr;
    ASSERT_EQ(ks_pset_guide_from_cpl(list.get(), 0, &g), 0);
    CurvePtr guide(g);
    // Point c is 5e-7 away from the third list point and still matches it; far matches none. A
    // matched point receives the knot of the list point, not a parameter found by projection.
    Vec a = {1, 0, 0}, b = {4, 0, 0}, c = {2, 1, 5e-7}, far = {9, 9, 9};
    std::vector<double> kn;
    // An open guide has one knot per list point, n + 1 = 5 here, so kn[i] belongs to list point i.
    // That is what allows the exact comparisons below.
    for (int i = 0; i <= guide->bs0->n; ++i)
        kn.push_back(*node_at(guide->bs0, i)->t);
    double params[3];
    {
        double *pts[3] = {a.data(), c.data(), b.data()};
        ASSERT_EQ(ks_pset_given_params(guide.get(), list.get(), 3, pts, params), 0);
        EXPECT_EQ(params[0], kn[1]);
        EXPECT_EQ(params[1], kn[2]);
        // The last list point takes the guide's last knot.
        EXPECT_EQ(params[2], kn[4]);
        EXPECT_EQ(params[2], *guide->bs0->noden->t);
    }
    {
        double *pts[1] = {far.data()};
        EXPECT_EQ(ks_pset_given_params(guide.get(), list.get(), 1, pts, params), 1);
    }
    {
        // List point 4 ahead of list point 1 would give falling parameters, which
        // pset_crv_from_crv refuses as well.
        double *pts[2] = {b.data(), a.data()}; // out of list order
        EXPECT_EQ(ks_pset_given_params(guide.get(), list.get(), 2, pts, params), 1);
    }
    {
        // A null entry gives 1 here, at the matching; handed straight to pset_crv_from_crv with a
        // parameter, the same null entry gives 2.
        double *pts[2] = {a.data(), nullptr};
        EXPECT_EQ(ks_pset_given_params(guide.get(), list.get(), 2, pts, params), 1);
    }
}

// ------------------------------------------------------------------ members

struct PointSetCurves : BalancedMemoryTest {};

TEST_F(PointSetCurves, FromPointsClosedWithEndsApart)
{
    auto cloud = flat_grid(10, 0.1);
    // The ends differ by 1e-3 in z, far more than the distance at which a list counts as closed,
    // so the closed flag passed below has no effect.
    auto list = make_list({{0.1, 0.1, 0}, {0.9, 0.1, 0}, {0.9, 0.9, 0}, {0.1, 0.9, 0},
                           {0.1, 0.1, 1e-3}});
    // Starts as a non-null value that is no curve, so a call that returns without writing its
    // result is noticed. The second ASSERT_NE below must come before the pointer is wrapped, or
    // the wrapper would try to free this address.
    ks_curve *out = reinterpret_cast<ks_curve *>(&out);
    // The open guide is chosen (see
    // PointSetCurveGuide.ClosedListWhoseEndsDifferGivesAnOpenGuide): the
    // result is an open curve from near the first point to near the last,
    // on the cloud's plane z = 0.
    EXPECT_EQ(pset_crv_from_pts(cloud.get(), list.get(), 1, 0, nullptr, nullptr, nullptr, 0.2,
                                1e-3, 1, -1, &out),
              0);
    ASSERT_NE(out, nullptr);
    ASSERT_NE(out, reinterpret_cast<ks_curve *>(&out));
    CurvePtr got(out);
    ASSERT_EQ(got->nbs, 1);
    EXPECT_NE(ks_get_form_bs(got->bs0), 2);
    const auto cp = control_points(got->bs0);
    for (const auto &P : cp)
        EXPECT_NEAR(P[2], 0.0, 1e-2);
    // The first and last control points stand for the curve's ends. The allowance of 1e-2 is ten
    // times the fitting tolerance, as the fit approximates the samples and need not pass through
    // the list's end points.
    EXPECT_NEAR(cp.front()[0], 0.1, 1e-2);
    EXPECT_NEAR(cp.front()[1], 0.1, 1e-2);
    EXPECT_NEAR(cp.back()[0], 0.1, 1e-2);
    EXPECT_NEAR(cp.back()[1], 0.1, 1e-2);
}

TEST_F(PointSetCurves, FromPointsFailureCodes)
{
    auto cloud = flat_grid(4, 0.3);
    auto list = make_list({{0, 0, 0}, {0.5, 0.2, 0}, {1, 0, 0}, {1.2, 0.4, 0}});
    auto one = make_list({{0, 0, 0}});
    auto flat = make_list({{0, 0}, {1, 0}, {2, 1}});
    // The first equals the second list point; the other is 0.01 above it, too far to match.
    Vec on = {0.5, 0.2, 0}, off = {0.5, 0.2, 0.01};
    double *unmatched[1] = {off.data()};
    double *matched[1] = {on.data()};
    double *null_pt[1] = {nullptr};
    ks_curve *out = nullptr;
    // A null point set gives 4 here but 1 from pset_crv_from_crv. So 1 from this call means a bad
    // list, given point or result pointer, and 4 a failure in the step after the guide was made.
    struct Row {
        const char *what;
        ks_cp_list *set;
        ks_cp_list *cpl;
        int m;
        double **pts;
        ks_curve **out;
        int want;
    } rows[] = {
        {"null list", cloud.get(), nullptr, 0, nullptr, &out, 1},
        {"one point", cloud.get(), one.get(), 0, nullptr, &out, 1},
        {"2-D list", cloud.get(), flat.get(), 0, nullptr, &out, 1},
        {"null out", cloud.get(), list.get(), 0, nullptr, nullptr, 1},
        {"m without pts", cloud.get(), list.get(), 1, nullptr, &out, 1},
        {"unmatched given point", cloud.get(), list.get(), 1, unmatched, &out, 1},
        {"null given point", cloud.get(), list.get(), 1, null_pt, &out, 1},
        {"null point set", nullptr, list.get(), 1, matched, &out, 4},
        {"fit", cloud.get(), list.get(), 1, matched, &out, 0},
    };
    for (const Row &r : rows) {
        EXPECT_EQ(pset_crv_from_pts(r.set, r.cpl, 0, r.m, r.pts, nullptr, nullptr, 0.3, 1e-3, 1,
                                    -1, r.out),
                  r.want)
            << r.what;
        if (r.want == 0) {
            EXPECT_NE(out, nullptr) << r.what;
            ks_db_crv(&out);
        }
        // Holds for the successful row too, because ks_db_crv clears the pointer it is given. Each
        // row therefore starts from a null result, including the one that passes no result
        // pointer.
        EXPECT_EQ(out, nullptr) << r.what;
    }
    ks_cp_list *pair[2] = {cloud.get(), cloud.get()};
    ks_cp_list *half[2] = {cloud.get(), nullptr};
    EXPECT_EQ(pset_edge_from_pts(nullptr, list.get(), 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_pts(half, list.get(), 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_pts(pair, nullptr, 0, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_pts(pair, list.get(), 0, 1, unmatched, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_pts(pair, list.get(), 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, nullptr),
              1);
    // The same call with all its optional arrays null succeeds, which shows that the refusals
    // above come from the one argument changed in each.
    EXPECT_EQ(pset_edge_from_pts(pair, list.get(), 0, 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              0);
    EXPECT_NE(out, nullptr);
    ks_db_crv(&out);
}

TEST_F(PointSetCurves, FromCurveFailureCodes)
{
    auto cloud = flat_grid(4, 0.3);
    auto guide = polyline({0.0, 1.0}, {{0, 0, 0}, {1, 0, 0}});
    // The second spline starts where the first one ends, so the chain is sound as a curve; it is
    // refused only because a guide must be a single spline.
    auto two = curve_of({clamped_spline(1, {0.0, 1.0}, {{0, 0, 0}, {1, 0, 0}}),
                         clamped_spline(1, {0.0, 1.0}, {{1, 0, 0}, {1, 1, 0}})});
    auto planar = curve_of({clamped_spline(1, {0.0, 1.0}, {{0, 0}, {1, 0}})}, 2);
    Vec G = {0.5, 0, 0}, H = {0.7, 0, 0};
    double *pts1[1] = {G.data()};
    double *pts2[2] = {G.data(), H.data()};
    double *null_pt[1] = {nullptr};
    // The guide runs over [0, 1]: 1.5 and -0.1 lie outside it, and given parameters have to rise
    // strictly, so the equal pair on the next line is refused like the falling one.
    const double p_mid[1] = {0.5}, p_out[1] = {1.5}, p_neg[1] = {-0.1}, p_nan[1] = {kNaN};
    const double p_desc[2] = {0.7, 0.5}, p_same[2] = {0.5, 0.5};
    ks_curve *out = nullptr;
    // Bad arguments give 1, but a null entry inside the array of given points gives 2. A tolerance
    // of 0 and a weight of -1 are both accepted, so only NaN is refused for these two.
    struct Row {
        const char *what;
        ks_cp_list *set;
        ks_curve *guide;
        int m;
        double **pts;
        const double *params;
        double tol, weight;
        int want;
    } rows[] = {
        {"null set", nullptr, guide.get(), 0, nullptr, nullptr, 1e-3, -1, 1},
        {"null guide", cloud.get(), nullptr, 0, nullptr, nullptr, 1e-3, -1, 1},
        {"two splines", cloud.get(), two.get(), 0, nullptr, nullptr, 1e-3, -1, 1},
        {"2-D guide", cloud.get(), planar.get(), 0, nullptr, nullptr, 1e-3, -1, 1},
        {"m without pts", cloud.get(), guide.get(), 1, nullptr, p_mid, 1e-3, -1, 1},
        {"m without params", cloud.get(), guide.get(), 1, pts1, nullptr, 1e-3, -1, 1},
        {"param past the end", cloud.get(), guide.get(), 1, pts1, p_out, 1e-3, -1, 1},
        {"param before the start", cloud.get(), guide.get(), 1, pts1, p_neg, 1e-3, -1, 1},
        {"NaN param", cloud.get(), guide.get(), 1, pts1, p_nan, 1e-3, -1, 1},
        {"descending params", cloud.get(), guide.get(), 2, pts2, p_desc, 1e-3, -1, 1},
        {"equal params", cloud.get(), guide.get(), 2, pts2, p_same, 1e-3, -1, 1},
        {"NaN tol", cloud.get(), guide.get(), 0, nullptr, nullptr, kNaN, -1, 1},
        {"NaN weight", cloud.get(), guide.get(), 0, nullptr, nullptr, 1e-3, kNaN, 1},
        {"null given point", cloud.get(), guide.get(), 1, null_pt, p_mid, 1e-3, -1, 2},
        {"fit", cloud.get(), guide.get(), 1, pts1, p_mid, 1e-3, -1, 0},
        {"fit, tol below KS_tol_dist", cloud.get(), guide.get(), 0, nullptr, nullptr, 0.0, -1, 0},
    };
    for (const Row &r : rows) {
        // Set to a non-null value again for each row, so that every failure has to write null
        // itself and cannot pass on a null left by the row before.
        out = reinterpret_cast<ks_curve *>(&out);
        EXPECT_EQ(pset_crv_from_crv(r.set, r.guide, r.m, r.pts, nullptr, nullptr, r.params, 0.3,
                                    r.tol, 1, r.weight, &out),
                  r.want)
            << r.what;
        if (r.want == 0) {
            // Both must stop the test: the next step frees the pointer, and freeing the address of
            // a local variable would be undefined.
            ASSERT_NE(out, nullptr) << r.what;
            ASSERT_NE(out, reinterpret_cast<ks_curve *>(&out)) << r.what;
            ks_db_crv(&out);
        }
        EXPECT_EQ(out, nullptr) << r.what;
    }
    EXPECT_EQ(pset_crv_from_crv(cloud.get(), guide.get(), 0, nullptr, nullptr, nullptr, nullptr,
                                0.3, 1e-3, 1, -1, nullptr),
              1);
}

TEST_F(PointSetCurves, EdgeAndPlaneFailureCodes)
{
    auto cloud = flat_grid(4, 0.3);
    auto guide = polyline({0.0, 1.0}, {{0, 0, 0}, {1, 0, 0}});
    ks_cp_list *pair[2] = {cloud.get(), cloud.get()};
    // The first cloud is null here and the second one in the test of lists; together they show
    // that both entries are checked. The NaN below sits in the second tolerance for the same
    // reason.
    ks_cp_list *half[2] = {nullptr, cloud.get()};
    const double nan_tols[2] = {1e-3, kNaN};
    Vec G = {0.5, 0, 0};
    double *null_pt[1] = {nullptr};
    const double p_mid[1] = {0.5};
    ks_curve *out = nullptr;
    EXPECT_EQ(pset_edge_from_crv(nullptr, guide.get(), 0, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_crv(half, guide.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_crv(pair, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_crv(pair, guide.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nan_tols, nullptr, -1, &out),
              1);
    EXPECT_EQ(pset_edge_from_crv(pair, guide.get(), 1, null_pt, nullptr, nullptr, p_mid, nullptr,
                                 nullptr, nullptr, -1, &out),
              2);
    EXPECT_EQ(pset_edge_from_crv(pair, guide.get(), 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, -1, &out),
              0);
    EXPECT_NE(out, nullptr);
    ks_db_crv(&out);

    // Q with Nq is the plane x = 0.5, which cuts both the cloud and the guide; Qfar with Nz is the
    // plane z = 50, parallel to the cloud and never meeting it.
    const double Q[3] = {0.5, 0, 0}, Nq[3] = {1, 0, 0}, Qfar[3] = {0, 0, 50}, Nz[3] = {0, 0, 1};
    EXPECT_EQ(pset_crv_in_plane_from_crv(nullptr, Q, Nq, guide.get(), 0.3, 1e-3, 1, -1, &out), 1);
    EXPECT_EQ(pset_crv_in_plane_from_crv(cloud.get(), nullptr, Nq, guide.get(), 0.3, 1e-3, 1, -1,
                                         &out),
              1);
    EXPECT_EQ(pset_crv_in_plane_from_crv(cloud.get(), Q, nullptr, guide.get(), 0.3, 1e-3, 1, -1,
                                         &out),
              1);
    EXPECT_EQ(pset_crv_in_plane_from_crv(cloud.get(), Q, Nq, nullptr, 0.3, 1e-3, 1, -1, &out), 1);
    EXPECT_EQ(pset_crv_in_plane_from_crv(cloud.get(), Q, Nq, guide.get(), 0.3, 1e-3, 1, -1,
                                         nullptr),
              1);
    // A plane that misses the cloud: no sample reaches it.
    EXPECT_EQ(pset_crv_in_plane_from_crv(cloud.get(), Qfar, Nz, guide.get(), 0.3, 1e-3, 1, -1,
                                         &out),
              2);
    EXPECT_EQ(out, nullptr);
    (void)G;
}

// Every allocation refused in turn: a failure code, nothing kept, out null
// -- or, where a refusal fell on a step that has a fallback (the local
// patch of a sample), the very curve of the run without refusals.
template <typename Call> void refuse_each(KsCountingMemory &mem, ks_curve **out, Call call, long step = 1)
{
    // One unrefused call first: caches the inputs keep (boxes, lengths)
    // are made then and are not counted against the call.
    const int ref_rc = call();
    // The control points are copied because the reference curve is freed right after. A later run
    // that succeeds in spite of a refusal must reproduce them exactly.
    std::vector<std::vector<double>> ref;
    if (ref_rc == 0) {
        ASSERT_NE(*out, nullptr);
        ref = control_points((*out)->bs0);
    }
    ks_db_crv(out);
    for (long k = 0; k < 100000; k += step) {
        mem.fail_once(k);
        // The counter already includes the fixtures and earlier passes, so each pass is judged by
        // the differences from here on.
        const long a0 = mem.allocations(), f0 = mem.frees();
        const int rc = call();
        const bool refused = mem.refusals() > 0;
        // Disarmed before the checks: when k exceeds the number of allocations in the call, the
        // refusal is still pending and could strike a later step. The refusals are read first,
        // while they still describe this call.
        mem.fail_once(-1);
        if (!refused) {
            EXPECT_EQ(rc, ref_rc) << "k = " << k;
        }
        if (rc == 0) {
            EXPECT_NE(*out, nullptr) << "k = " << k;
            if (*out) {
                EXPECT_EQ(control_points((*out)->bs0), ref) << "k = " << k;
            }
        } else {
            // A failure is acceptable only if something was refused or the reference run failed as
            // well.
            EXPECT_TRUE(refused || ref_rc != 0) << "k = " << k;
            EXPECT_EQ(*out, nullptr) << "k = " << k;
        }
        // Comes before the balance check, as a returned curve would otherwise count as memory not
        // given back.
        ks_db_crv(out);
        EXPECT_EQ(mem.allocations() - a0, mem.frees() - f0) << "k = " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "k = " << k;
        // A pass without a refusal means k has gone beyond the last allocation of the call, so
        // larger values would test nothing new. The bound of 100000 only keeps the loop finite.
        if (!refused)
            break;
    }
}

TEST_F(PointSetCurves, RefusedAllocations)
{
    auto cloud = flat_grid(4, 0.3);
    auto empty = empty_cloud();
    auto guide = polyline({0.0, 1.0}, {{0, 0, 0}, {1, 0, 0.1}});
    auto list = make_list({{0, 0, 0}, {0.5, 0.2, 0}, {1, 0, 0}, {1.2, 0.4, 0}});
    ks_cp_list *pair[2] = {cloud.get(), cloud.get()};
    // Equal to the second list point, so that it also matches in the call that starts from the
    // list, where a point without a match would end the run with 1 before any fitting.
    Vec G = {0.5, 0.2, 0};
    double *pts[1] = {G.data()};
    const double p_mid[1] = {0.5};
    const double Q[3] = {0.5, 0, 0}, Nq[3] = {1, 0, 0};
    ks_curve *out = nullptr;
    // The samples' local patches are fitted by the surface engine: a whole
    // engine run follows each refusal, so these two refuse every 37th
    // allocation.
    refuse_each(
        mem, &out,
        [&] {
            return pset_crv_from_crv(cloud.get(), guide.get(), 1, pts, nullptr, nullptr, p_mid, 0.3,
                                     0.05, 1, -1, &out);
        },
        37);
    refuse_each(
        mem, &out,
        [&] {
            return pset_crv_from_pts(cloud.get(), list.get(), 0, 1, pts, nullptr, nullptr, 0.3, 0.05,
                                     1, -1, &out);
        },
        37);
    // No step is passed here or in the next call, so these two refuse every single allocation in
    // turn.
    refuse_each(mem, &out, [&] {
        return pset_edge_from_crv(pair, guide.get(), 1, pts, nullptr, nullptr, p_mid, nullptr,
                                  nullptr, nullptr, -1, &out);
    });
    refuse_each(mem, &out, [&] {
        return pset_crv_in_plane_from_crv(cloud.get(), Q, Nq, guide.get(), 0.3, 0.05, 1, -1, &out);
    });
    // The sampling itself, which succeeds when nothing is refused.
    for (long k = 0; k < 10000; ++k) {
        mem.fail_once(k);
        ks_pset_sampler how;
        // With an empty cloud there are no local patches and hence no step that absorbs a refusal:
        // any refused allocation must end in code 3.
        how.pset = empty.get();
        how.radius = 0.2;
        how.tol = 0.05;
        how.fraction = 1.0;
        SampleGuard g;
        const int rc = ks_pset_sample_guide(&how, guide.get(), 1, pts, p_mid, &g.s);
        // The first pass in which nothing was refused must succeed, and it ends the loop.
        if (mem.refusals() == 0) {
            EXPECT_EQ(rc, 0);
            break;
        }
        EXPECT_EQ(rc, 3) << "k = " << k;
        EXPECT_EQ(g.s.fit, nullptr);
        EXPECT_EQ(g.s.pts, nullptr);
    }
    // The last pass left a refusal armed that never struck; it is cleared so that it cannot hit
    // anything after the loop.
    mem.fail_once(-1);
}

} // namespace
