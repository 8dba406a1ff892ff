// Task-level knot, control-point and weight queries on splines, surfaces
// and faces, against knot vectors and control nets written out by hand.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ks_test.h"
#include "object/model/generic.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "task_api/knots/spline_queries.h"
#include "topology/records/topology_builders.h"

namespace {

struct SplinePtr {
    ks_spline *bs;
    explicit SplinePtr(ks_spline *b) : bs(b) {}
    ~SplinePtr() { ks_db_bs(&bs); }
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();

std::vector<std::vector<double>> zigzag(int count)
{
    std::vector<std::vector<double>> P;
    for (int i = 0; i < count; ++i)
        P.push_back({double(i), (i % 2) ? 1.0 : 0.0, 0.0});
    return P;
}

// Cubic over 0, 1, 1, 2: clamped ends, a double interior knot.
ks_spline *double_knot_cubic()
{
    return make_spline(3, 3, {0, 0, 0, 1, 1, 2, 2, 2}, zigzag(6));
}

TEST(SplineQueries, KnotMultiplicityOfSplineSurfaceAndFace)
{
    SplinePtr s(double_knot_cubic());
    ASSERT_NE(s.bs, nullptr);
    struct Case {
        double x;
        int mult;
    } cases[] = {{1.0, 2}, {1.0 + 1e-11, 2}, {1.0 - 1e-11, 2}, {0.5, 0}, {3.0, 0},
                 {0.0, 3}, {2.0, 3},         {2.0 + 5e-11, 3}, {-0.5, 0}, {kNaN, 0}};
    for (const Case &c : cases)
        EXPECT_EQ(KSI_knotMultiplicity(s.bs, c.x, 0), c.mult) << c.x;

    // Quadratic in u with knots 0, 0, 1, 1, 2, 2 (u = 1 double), linear in v
    // over 0, 3, 4.
    std::vector<double> pts;
    for (int j = 0; j < 3; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0});
    auto srf = srftest::surface(3, 2, 1, {0, 0, 1, 1, 2, 2}, {0, 3, 4}, pts);
    ASSERT_TRUE(srf);
    EXPECT_EQ(KSI_knotMultiplicity(srf.get(), 1.0, 0), 2);
    EXPECT_EQ(KSI_knotMultiplicity(srf.get(), 3.0, 0), 0); // a v knot, not a u one
    EXPECT_EQ(KSI_knotMultiplicity(srf.get(), 3.0, 1), 1);
    EXPECT_EQ(KSI_knotMultiplicity(srf.get(), 1.0, 1), 0);
    EXPECT_EQ(KSI_numNonZeroSpans(srf.get(), 0), 2);
    EXPECT_EQ(KSI_numNonZeroSpans(srf.get(), 1), 2);

    // A face stands for its surface.
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, srf.get(), 0, 0, nullptr);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(KSI_knotMultiplicity(f, 1.0, 0), 2);
    EXPECT_EQ(KSI_numNonZeroSpans(f, 1), 2);
    f->srf = nullptr;
    ks_db_face(&f);

    // Other classes and null.
    ks_ob *point = ks_create(KS_POINT_ID);
    EXPECT_EQ(KSI_knotMultiplicity(point, 1.0, 0), 0);
    EXPECT_EQ(KSI_cvMultiplicity(point, 1.0, 0), 0);
    EXPECT_EQ(KSI_numNonZeroSpans(point, 0), 0);
    EXPECT_EQ(KSI_isReallyRational(point), 0);
    EXPECT_EQ(KSI_areKnotsUniform(point, 0), 0);
    ks_delete(&point);
    EXPECT_EQ(KSI_knotMultiplicity(nullptr, 1.0, 0), 0);
    EXPECT_EQ(KSI_numNonZeroSpans(nullptr, 0), 0);
    EXPECT_EQ(KSI_numNonZeroSpans(s.bs, 0), 2); // the empty span at 1 not counted
}

TEST(SplineQueries, CoincidentControlPointsCountFromTheKnotWhereTheirRunStarts)
{
    // Clamped cubic over 0, 1, 2, 3: control points 0 .. 5 at nodes 0 .. 5
    // after node0; node k carries knot k for k = 0 .. 3.  The second and
    // third points coincide (within a fraction of the object tolerance).
    auto P = zigzag(6);
    P[2] = P[1];
    P[2][0] += 2e-4;
    SplinePtr s(make_spline(3, 3, {0, 0, 0, 1, 2, 3, 3, 3}, P));
    ASSERT_NE(s.bs, nullptr);
    struct Case {
        double x;
        int count;
    } cases[] = {{1.0, 2}, {2.0, 0}, {0.0, 1}, {3.0, 1}, {0.5, 2}, {1.5, 0}, {3.5, -1}, {-1.0, -1}, {kNaN, -1}};
    for (const Case &c : cases)
        EXPECT_EQ(KSI_cvMultiplicity(s.bs, c.x, 0), c.count) << c.x;

    // Three coincident points; rational storage compares Euclidean points.
    std::vector<double> pts;
    const double W[6] = {1, 2, 0.5, 4, 1, 1};
    const double X[6][2] = {{0, 0}, {1, 1}, {1, 1}, {1, 1}, {3, 0}, {4, 1}};
    for (int i = 0; i < 6; ++i)
        push_point(pts, {X[i][0], X[i][1]}, W[i], -1);
    SplinePtr r(make_spline(2, 3, -1, 0, {0, 0, 0, 1, 2, 3, 3, 3}, pts));
    ASSERT_NE(r.bs, nullptr);
    EXPECT_EQ(KSI_cvMultiplicity(r.bs, 1.0, 0), 3);
    EXPECT_EQ(KSI_cvMultiplicity(r.bs, 2.0, 0), 0);
}

TEST(SplineQueries, RationalityAndWeightComparison)
{
    const std::vector<double> knots = {0, 0, 1, 2, 2};
    auto rational = [&](std::vector<double> w, int rat) {
        std::vector<double> pts;
        for (size_t i = 0; i < w.size(); ++i)
            push_point(pts, {double(i), 1.0}, w[i], rat);
        return make_spline(2, 2, rat, 0, knots, pts);
    };
    SplinePtr near1(rational({1.00001, 1.00001, 1.00001, 1.00001}, 1));
    SplinePtr one_off(rational({1, 1.001, 1, 1}, 1));
    SplinePtr one_off_h(rational({1, 1, 1, 1.001}, -1));
    SplinePtr plain(make_spline(2, 2, {0, 0, 1, 2, 2}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}}));
    EXPECT_EQ(KSI_isReallyRational(near1.bs), 0);
    EXPECT_EQ(KSI_isReallyRational(one_off.bs), 1);
    EXPECT_EQ(KSI_isReallyRational(one_off_h.bs), 1);
    EXPECT_EQ(KSI_isReallyRational(plain.bs), 0);
    EXPECT_EQ(KSI_isReallyRational(nullptr), 0);

    EXPECT_EQ(KSI_areRationalTheSame(near1.bs, plain.bs), 1); // weights within 1e-4 of 1
    EXPECT_EQ(KSI_areRationalTheSame(one_off.bs, plain.bs), 0);
    EXPECT_EQ(KSI_areRationalTheSame(one_off.bs, one_off.bs), 1);
    EXPECT_EQ(KSI_areRationalTheSame(one_off.bs, one_off_h.bs), 0); // off at another point
    EXPECT_EQ(KSI_areRationalTheSame(plain.bs, plain.bs), 1);
    SplinePtr longer(make_spline(2, 2, {0, 0, 1, 2, 3, 3}, {{0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1}}));
    EXPECT_EQ(KSI_areRationalTheSame(plain.bs, longer.bs), 0);
    EXPECT_EQ(KSI_areRationalTheSame(plain.bs, nullptr), 0);

    // A surface rational in v with one weight off 1, and one whose weights
    // are all 1.
    std::vector<double> pts;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.0, (i == 1 && j == 1) ? 2.0 : 1.0});
    auto srf = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts, 0, 1);
    ASSERT_TRUE(srf);
    EXPECT_EQ(KSI_isReallyRational(srf.get()), 1);
    srftest::control_point(srf.get(), 1, 1)[3] = 1.0;
    EXPECT_EQ(KSI_isReallyRational(srf.get()), 0);
}

TEST(SplineQueries, ClosednessByFormOrByEndPoints)
{
    auto P = zigzag(4);
    P[3] = P[0];
    P[3][1] += 1e-7;
    SplinePtr nearly(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, P));
    EXPECT_EQ(KSI_isCurveReallyClosed(nearly.bs), 1);
    P[3][1] += 1e-5;
    SplinePtr open(make_spline(3, 3, {0, 0, 0, 1, 1, 1}, P));
    EXPECT_EQ(KSI_isCurveReallyClosed(open.bs), 0);
    EXPECT_EQ(KSI_isCurveReallyClosed(nullptr), 0);

    // Quadratic periodic by form: its ends meet.
    std::vector<double> pts;
    const double ring[3][2] = {{1, 0}, {-0.5, 0.8}, {-0.5, -0.8}};
    for (int i = 0; i < 5; ++i)
        pts.insert(pts.end(), {ring[i % 3][0], ring[i % 3][1]});
    SplinePtr per(make_spline(2, 2, 0, 2, {-1, 0, 1, 2, 3, 4}, pts));
    EXPECT_EQ(KSI_isCurveReallyClosed(per.bs), 1);
}

TEST(SplineQueries, UniformKnotSpacing)
{
    struct Case {
        std::vector<double> knots;
        int m, uniform;
    } cases[] = {
        {{0, 0, 0, 1, 2, 2, 2}, 3, 1},
        {{0, 0, 0, 1, 3, 3, 3}, 3, 0},
        {{0, 0, 0, 1, 2 + 5e-11, 2 + 5e-11, 2 + 5e-11}, 3, 1},
        {{0, 0, 0, 1, 2 + 1e-9, 2 + 1e-9, 2 + 1e-9}, 3, 0},
        {{0, 0, 0, 1, 1, 2, 2, 2}, 3, 0}, // a double knot is an empty interval
        {{0, 0, 0, 1, 1, 1}, 3, 0},       // one span
        {{-1, 0, 1, 2, 3, 4}, 2, 1},      // unclamped, interior spacing uniform
        {{0, 0.5, 1, 1.5, 2}, 1, 1},
        {{0, 0.5, 1, 1.6, 2}, 1, 0},
    };
    for (const Case &c : cases) {
        const int n = static_cast<int>(c.knots.size()) - 2 * c.m + 1;
        SplinePtr s(make_spline(3, c.m, c.knots, zigzag(n + c.m)));
        ASSERT_NE(s.bs, nullptr);
        EXPECT_EQ(KSI_areKnotsUniform(s.bs, 0), c.uniform) << c.knots[c.m] << " m " << c.m;
    }
    auto grid = srftest::unit_grid(3, 1);
    EXPECT_EQ(KSI_areKnotsUniform(grid.get(), 0), 1);
    EXPECT_EQ(KSI_areKnotsUniform(grid.get(), 1), 0); // one span in v
}

} // namespace
