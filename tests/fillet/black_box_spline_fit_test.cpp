// The least-squares spline fit under the side fits: data from a curve of
// the spline's own space are met exactly, held control points stay, given
// end points are taken, and the parameter correction only ever helps.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "eval/curve_eval.h"
#include "fillet/surface_fits/black_box_fit.h"
#include "ks_test.h"
#include "object/spline/spline_record.h"
#include "spline_fixtures.h"

namespace {

// The cubic polynomial curve the data come from.
std::vector<double> cubic(double t)
{
    return {t, 2 * t * t - t, 0.5 * t * t * t - t + 1};
}

struct Data {
    std::vector<std::vector<double>> P;
    std::vector<double *> p;
    std::vector<double> t;
    explicit Data(int n, double a = 0.0, double b = 3.0)
    {
        for (int i = 0; i < n; ++i) {
            t.push_back(a + (b - a) * i / (n - 1));
            P.push_back(cubic(t.back()));
        }
        for (auto &q : P)
            p.push_back(q.data());
    }
};

std::vector<std::vector<double>> controls(ks_spline *bs)
{
    std::vector<std::vector<double>> out;
    for (ks_cnode *c = bs->node0; c; c = c->next)
        out.emplace_back(c->Pw, c->Pw + bs->dim);
    return out;
}

ks_spline *start_spline(int spans)
{
    std::vector<double> breaks;
    for (int i = 0; i <= spans; ++i)
        breaks.push_back(3.0 * i / spans);
    std::vector<std::vector<double>> pts;
    for (int i = 0; i < spans + 3; ++i)
        pts.push_back({0.1 * i, 0.0, 0.3});
    return clamped_spline(3, breaks, pts);
}

double gap(ks_spline *bs, const Data &d)
{
    double worst = 0.0;
    for (size_t i = 0; i < d.t.size(); ++i) {
        double P[3];
        ks_eval_bs_0(d.t[i], reinterpret_cast<ks_ob *>(bs), P);
        worst = std::max(worst, std::hypot(P[0] - d.P[i][0], P[1] - d.P[i][1], P[2] - d.P[i][2]));
    }
    return worst;
}

} // namespace

TEST(BlackBoxSplineFit, EndConditionsOnDataOfTheSplineSpace)
{
    // End type -1 puts the ends on the given points; 0 .. 3 hold control
    // points of the start spline, so the fit then cannot meet the data.
    for (int end_type : {-1, 0, 1, 2, 3}) {
        ks_spline *bs = start_spline(4);
        const auto before = controls(bs);
        Data d(31);
        ASSERT_EQ(as_bbf_lsq_bs(bs, 31, d.p.data(), d.t.data(), nullptr, end_type, nullptr,
                                nullptr, nullptr, nullptr, 0.0, 0.0, 0),
                  0);
        const auto after = controls(bs);
        const size_t n = after.size();
        if (end_type < 0) {
            expect_near_all(after[0], d.P.front(), 1e-12);
            expect_near_all(after[n - 1], d.P.back(), 1e-12);
            EXPECT_LT(gap(bs, d), 1e-10);
        } else {
            expect_near_all(after[0], before[0], 0.0);
            expect_near_all(after[n - 1], before[n - 1], 0.0);
            if (end_type == 1 || end_type == 3)
                expect_near_all(after[1], before[1], 0.0);
            if (end_type == 2 || end_type == 3)
                expect_near_all(after[n - 2], before[n - 2], 0.0);
        }
        ks_db_bs(&bs);
    }
}

TEST(BlackBoxSplineFit, SmoothingPullsOnlySlightlyAndLinesTakeTheEnds)
{
    ks_spline *bs = start_spline(4);
    Data d(31);
    ASSERT_EQ(as_bbf_lsq_bs(bs, 31, d.p.data(), d.t.data(), nullptr, -1, nullptr, nullptr,
                            nullptr, nullptr, 0.02, 0.0, 0),
              0);
    const double g = gap(bs, d);
    EXPECT_GT(g, 0.0);
    EXPECT_LT(g, 1e-2);
    ks_db_bs(&bs);

    ks_spline *line = clamped_spline(1, {0, 3}, {{0, 0, 0}, {1, 1, 1}});
    ASSERT_EQ(as_bbf_lsq_bs(line, 31, d.p.data(), d.t.data(), nullptr, 0, nullptr, nullptr,
                            nullptr, nullptr, 0.0, 0.0, 0),
              0);
    const auto c = controls(line);
    expect_near_all(c[0], d.P.front(), 0.0);
    expect_near_all(c[1], d.P.back(), 0.0);
    ks_db_bs(&line);

    // Bad data leave the control points as they were.
    ks_spline *bad = start_spline(4);
    const auto before = controls(bad);
    d.P[5][1] = NAN;
    EXPECT_EQ(as_bbf_lsq_bs(bad, 31, d.p.data(), d.t.data(), nullptr, -1, nullptr, nullptr,
                            nullptr, nullptr, 0.0, 0.0, 0),
              1);
    const auto after = controls(bad);
    for (size_t i = 0; i < after.size(); ++i)
        expect_near_all(after[i], before[i], 0.0);
    ks_db_bs(&bad);
}

TEST(BlackBoxSplineFit, ParameterCorrectionMovesTowardTheFeet)
{
    // Points of the cubic given at parameters pushed off their own: after a
    // fit the corrected parameters lie nearer the true ones.
    ks_spline *bs = start_spline(6);
    Data d(41);
    std::vector<double> truth = d.t;
    for (size_t i = 1; i + 1 < d.t.size(); ++i)
        d.t[i] += 0.02 * std::sin(3.0 * i);
    // A first fit without correction, then one with it.
    ASSERT_EQ(as_bbf_lsq_bs(bs, 41, d.p.data(), d.t.data(), nullptr, -1, nullptr, nullptr,
                            nullptr, nullptr, 0.0, 0.0, 0),
              0);
    double before = 0.0;
    for (size_t i = 0; i < truth.size(); ++i)
        before = std::max(before, std::fabs(d.t[i] - truth[i]));
    ASSERT_EQ(as_bbf_lsq_bs(bs, 41, d.p.data(), d.t.data(), nullptr, -1, nullptr, nullptr,
                            nullptr, nullptr, 0.0, 0.0, 1),
              0);
    double after = 0.0;
    for (size_t i = 1; i < truth.size(); ++i) {
        after = std::max(after, std::fabs(d.t[i] - truth[i]));
        EXPECT_GE(d.t[i], d.t[i - 1]);
    }
    EXPECT_LT(after, before);
    ks_db_bs(&bs);
}
