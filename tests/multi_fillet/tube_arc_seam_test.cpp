// The seam of a tube's full-circle arc: the contact search runs on the arc
// with its first hundredth cut off, so a side surface through the seam point
// is met once, at the arc's end, and the arc comes back whole afterwards.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/tubes/tube_arc_seam.h"
#include "core/tolerance.h"
#include "spline_fixtures.h"
#include "curve_intersect/curve_surface/curve_surface_crossings.h"
#include "object/intersection/curve_intersection_records.h"

namespace {

using msftest::ob;

// A closed one-span sextic in z = 0: starts and ends at (1, 0, 0) with the
// same tangent, crosses y = 0 again at t = 0.5 (its y coordinates are odd
// about the middle).
const std::vector<std::vector<double>> kLoop = {{1, 0, 0},     {1, 1.5, 0},  {-0.5, 1.5, 0},
                                                {-1.5, 0, 0},  {-0.5, -1.5, 0},
                                                {1, -1.5, 0},  {1, 0, 0}};

as_msf_tube_data tube(double ang_start, double ang_end)
{
    as_msf_tube_data t;
    std::memset(static_cast<void *>(&t), 0, sizeof(t));
    t.ang_start = ang_start;
    t.ang_end = ang_end;
    return t;
}

std::vector<double> flat(const std::vector<std::vector<double>> &P)
{
    std::vector<double> f;
    for (const auto &p : P)
        f.insert(f.end(), p.begin(), p.end());
    return f;
}

struct SeamCurve {
    ks_curve *crv = nullptr;
    ks_spline *ref = nullptr; // the same loop, never cut
    explicit SeamCurve(const std::vector<std::vector<double>> &P)
    {
        crv = curve_of_spline(plain_bezier(3, P));
        ref = plain_bezier(3, P);
    }
    ~SeamCurve()
    {
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
        ks_db_bs(&ref);
    }
};

TEST(MsfTubeArcSeam, CutKeepsTheParametrisationAndRestoreGivesTheArcBack)
{
    SeamCurve c(kLoop);
    ASSERT_NE(c.crv, nullptr);
    ASSERT_NE(c.ref, nullptr);
    // 360 degrees however the start is placed.
    for (double start : {0.0, -90.0, 33.25}) {
        SCOPED_TRACE(start);
        const as_msf_tube_data t = tube(start, start + 360.0);
        const msf::ArcSeamCut cut = msf::cut_full_circle_seam(&t, c.crv);
        ASSERT_TRUE(cut.cut);
        ks_spline *bs = c.crv->bs0;
        EXPECT_EQ(distinct_domain_knots(bs), (std::vector<double>{0.01, 1.0}));
        for (double k : spline_knots(bs))
            EXPECT_TRUE(k == 0.01 || k == 1.0) << k;
        // The kept piece is the loop itself over [0.01, 1].
        for (int i = 0; i <= 200; ++i) {
            const double s = 0.01 + 0.99 * i / 200.0;
            expect_near_all(spline_derivative(bs, s), spline_derivative(c.ref, s),
                                     1e-12);
        }
        // Its start is no longer the seam point.
        EXPECT_GT(msftest::dist(bs->node0->Pw, kLoop[0].data()), 1e-3);
        const std::vector<double> ctrl = flat(kLoop);
        msf::restore_arc_seam(c.crv, cut, ctrl.data());
        EXPECT_EQ(spline_knots(bs), spline_knots(c.ref));
        EXPECT_EQ(control_points(bs), kLoop);
        for (int i = 0; i <= 50; ++i)
            expect_near_all(spline_derivative(bs, i / 50.0),
                                     spline_derivative(c.ref, i / 50.0), 0.0);
    }
}

TEST(MsfTubeArcSeam, OnlyAOneSpanFullCircleIsCut)
{
    struct Case {
        const char *what;
        double ang_start, ang_end;
        bool two_spans;
    } cases[] = {
        {"half circle", 0.0, 180.0, false},
        {"just short of a full circle", 0.0, 360.0 - 1e-6, false},
        {"just beyond a full circle", 0.0, 360.0 + 1e-6, false},
        {"full circle in two spans", 0.0, 360.0, true},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.what);
        ks_spline *bs = k.two_spans
                            ? clamped_spline(3, {0.0, 0.5, 1.0},
                                             {{1, 0, 0}, {1, 2, 0}, {-2, 1, 0}, {-1, -2, 0}, {1, 0, 0}})
                            : plain_bezier(3, kLoop);
        ks_curve *crv = curve_of_spline(bs);
        ASSERT_NE(crv, nullptr);
        const std::vector<double> knots = spline_knots(bs);
        const std::vector<std::vector<double>> pts = control_points(bs);
        const as_msf_tube_data t = tube(k.ang_start, k.ang_end);
        const msf::ArcSeamCut cut = msf::cut_full_circle_seam(&t, crv);
        EXPECT_FALSE(cut.cut);
        EXPECT_EQ(spline_knots(bs), knots);
        EXPECT_EQ(control_points(bs), pts);
        // Restoring what was not cut changes nothing either.
        const std::vector<double> other(3 * pts.size(), 7.0);
        msf::restore_arc_seam(crv, cut, other.data());
        EXPECT_EQ(control_points(bs), pts);
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
    }
}

// Crossings of the curve with the plane y = 0 closer than KS_tol_dist.
std::vector<ks_csxd_eps> crossings_with_y0(ks_curve *crv)
{
    const double P0[3] = {-5, 0, -5}, P1[3] = {5, 0, -5}, P2[3] = {-5, 0, 5};
    ks_surface *pl = ks_srf_pln(P0, P1, P2);
    EXPECT_NE(pl, nullptr);
    std::vector<ks_csxd_eps> hits;
    auto *h = reinterpret_cast<KS_XCS_HEADER *>(ks_create(KS_XCS_HEADER_ID));
    EXPECT_NE(h, nullptr);
    if (!pl || !h)
        return hits;
    h->eps = KS_tol_dist;
    h->crv = crv;
    h->srf = pl;
    int err = 0;
    ks_x_crv_srf_dat(h, &err, nullptr, nullptr);
    EXPECT_EQ(err, 0);
    ks_csxd_eps *p0 = h->csxd0, *p = p0;
    while (p) {
        if (p->dist < KS_tol_dist)
            hits.push_back(*p);
        p = p->next;
        if (p == p0)
            break;
    }
    h->crv = nullptr;
    h->srf = nullptr;
    ks_delete(reinterpret_cast<ks_ob **>(&h));
    ks_delete(reinterpret_cast<ks_ob **>(&pl));
    return hits;
}

TEST(MsfTubeArcSeam, SurfaceThroughTheSeamIsMetOnceOnTheCutArc)
{
    SeamCurve c(kLoop);
    ASSERT_NE(c.crv, nullptr);
    const as_msf_tube_data t = tube(0.0, 360.0);
    const msf::ArcSeamCut cut = msf::cut_full_circle_seam(&t, c.crv);
    ASSERT_TRUE(cut.cut);
    const std::vector<ks_csxd_eps> hits = crossings_with_y0(c.crv);
    int at_seam = 0, opposite = 0;
    for (const ks_csxd_eps &p : hits) {
        // Every hit is a true crossing of the loop with y = 0, reported in
        // the loop's own parameter.
        EXPECT_LT(std::fabs(spline_derivative(c.ref, p.t)[1]), 1e-6) << p.t;
        if (msftest::dist(p.C, kLoop[0].data()) < 1e-6) {
            ++at_seam;
            EXPECT_NEAR(p.t, 1.0, 1e-6);
        } else {
            ++opposite;
            EXPECT_NEAR(p.t, 0.5, 1e-6);
        }
    }
    EXPECT_EQ(at_seam, 1);
    EXPECT_EQ(opposite, 1);
    const std::vector<double> ctrl = flat(kLoop);
    msf::restore_arc_seam(c.crv, cut, ctrl.data());
}

} // namespace
