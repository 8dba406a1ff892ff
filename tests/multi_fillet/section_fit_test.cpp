// The cross-section spline fit against ideal fillet sections: exact
// contact points, rail parameters and refinement decisions; the deviation
// measures on hand-made spans; the joins of two pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "fillet_sections.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/fitting/fit_deviation.h"
#include "multi_fillet/fitting/piece_joins.h"
#include "multi_fillet/fitting/section_spline_fit.h"
#include "multi_fillet/fitting/section_spline_fit_internal.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/spline/spline_record.h"

namespace {

using msftest::IdealSections;
using msftest::ob;

struct FitArgs {
    int p = 3, start = 0, end = -1, passes = 10, n_init = 1, max_spans = 100;
    int start_mode = 1, end_mode = 0, step = 1;
    double dist_tol = 1e-5, angle_tol = 1e-3, min_chord = 1e-4, smooth = 0.2;
    bool codes = true;
};

ks_spline *fit(IdealSections &s, const FitArgs &a, double maxima[10], int *at_limit,
               as_msf_tangent_carry *carry = nullptr)
{
    const int end = a.end < 0 ? s.count - 1 : a.end;
    return as_msf_fit_xse_spline(nullptr, nullptr, 0.0, 1, 12, a.p, s.count, a.start, end,
                                 a.start_mode, a.end_mode, a.step, s.X.data(), s.N0.data(),
                                 s.N1.data(), 0, 0, nullptr, nullptr, 0, 0.0, nullptr, s.u.data(),
                                 a.codes ? s.c.data() : nullptr, a.dist_tol, a.angle_tol,
                                 a.min_chord, a.smooth, a.n_init, nullptr, a.passes, a.max_spans,
                                 0, nullptr, maxima, carry, at_limit);
}

// Distance of P from the polyline through dense samples of the fitted
// edge (block o) over [t0, t1].
double distance_to_edge(ks_spline *bs, int o, const double *P, double t0, double t1)
{
    const int steps = 4000;
    double best = 1e300, A[12], B[12];
    EXPECT_GE(ks_eval1_0(t0, ob(bs), A), 0);
    for (int j = 1; j <= steps; ++j) {
        EXPECT_GE(ks_eval1_0(t0 + (t1 - t0) * j / steps, ob(bs), B), 0);
        double d[3], w[3], dd = 0, dw = 0;
        for (int k = 0; k < 3; ++k) {
            d[k] = B[o + k] - A[o + k];
            w[k] = P[k] - A[o + k];
            dd += d[k] * d[k];
            dw += d[k] * w[k];
        }
        const double f = dd > 0 ? std::min(1.0, std::max(0.0, dw / dd)) : 0.0;
        double r = 0;
        for (int k = 0; k < 3; ++k)
            r += (w[k] - f * d[k]) * (w[k] - f * d[k]);
        best = std::min(best, std::sqrt(r));
        std::copy(B, B + 12, A);
    }
    return best;
}

// Ideal sections at 41 random rail parameters: both position maxima
// within the tolerance, and every exact contact point that close to the
// fitted edges, measured by dense sampling.
TEST(MsfSectionFit, IdealFilletSectionsFitWithinTolerance)
{
    std::mt19937 rng(41);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    for (int trial = 0; trial < 3; ++trial) {
        std::vector<double> u(41);
        u[0] = 0.0;
        u[40] = 1.0;
        for (int i = 1; i < 40; ++i)
            u[static_cast<size_t>(i)] = (i + 0.8 * (U(rng) - 0.5)) / 40.0;
        IdealSections s = msftest::ideal_sections(u);
        const std::vector<double> P = s.ctrl;
        double maxima[10];
        int at_limit = -1;
        FitArgs a;
        ks_spline *bs = fit(s, a, maxima, &at_limit);
        ASSERT_NE(bs, nullptr);
        EXPECT_LE(maxima[0], 1e-5) << trial;
        EXPECT_LE(maxima[5], 1e-5) << trial;
        EXPECT_LE(maxima[1], 1e-3) << trial;
        EXPECT_LE(maxima[6], 1e-3) << trial;
        EXPECT_EQ(at_limit, 0);
        EXPECT_EQ(*bs->node0->t, 0.0);
        EXPECT_EQ(*bs->noden->t, 1.0);
        for (int i = 0; i < 41; i += 5) {
            const double ui = s.u[static_cast<size_t>(i)];
            const double t0 = std::max(0.0, ui - 0.03), t1 = std::min(1.0, ui + 0.03);
            EXPECT_LE(distance_to_edge(bs, 0, &P[12 * i], t0, t1), 1.2e-5) << trial << " " << i;
            EXPECT_LE(distance_to_edge(bs, 9, &P[12 * i + 9], t0, t1), 1.2e-5) << trial << " " << i;
        }
        // The ends are held exactly.
        double A[12];
        ASSERT_GE(ks_eval1_0(1.0, ob(bs), A), 0);
        for (int k = 0; k < 12; ++k)
            EXPECT_NEAR(A[k], P[12 * 40 + k], 1e-13);
        ks_db_bs(&bs);
    }
}

TEST(MsfSectionFit, ShortRunsLowerTheDegree)
{
    IdealSections s = msftest::ideal_sections({0.0, 0.3, 0.7});
    double maxima[10];
    int at_limit = -1;
    FitArgs a;
    a.end = 1;
    ks_spline *bs = fit(s, a, maxima, &at_limit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 1);
    EXPECT_EQ(bs->n, 1);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(maxima[k], 0.0);
    EXPECT_EQ(*bs->noden->t, 0.3);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(bs->noden->Pw[k], s.ctrl[12 + k]);
    ks_db_bs(&bs);

    a.end = 2;
    bs = fit(s, a, maxima, &at_limit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 2);
    EXPECT_EQ(bs->n, 1);
    ks_db_bs(&bs);
}

// One pass returns the first fit unchecked; fewer passes count as one.
TEST(MsfSectionFit, OnePassIsUncheckedAndZeroPassesActAsOne)
{
    IdealSections s = msftest::ideal_sections(msftest::uniform_params(11));
    double maxima[10];
    int at_limit = 0;
    FitArgs a;
    a.passes = 1;
    a.dist_tol = 1e-12; // would fail every span
    ks_spline *one = fit(s, a, maxima, &at_limit);
    ASSERT_NE(one, nullptr);
    for (int k = 0; k < 10; ++k)
        EXPECT_EQ(maxima[k], 0.0);
    EXPECT_EQ(one->n, 1);
    a.passes = 0;
    ks_spline *zero = fit(s, a, maxima, &at_limit);
    ASSERT_NE(zero, nullptr);
    ASSERT_EQ(zero->n, one->n);
    ks_cnode *x = one->node0, *y = zero->node0;
    for (; x && x->Pw; x = x->next, y = y->next)
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(x->Pw[k], y->Pw[k]);
    ks_db_bs(&one);
    ks_db_bs(&zero);
}

// A single span failing its first check is split whatever its size; later
// spans shorter than min_chord are not.
TEST(MsfSectionFit, OneSpanFailingPassOneIsSplitBelowMinChord)
{
    IdealSections s = msftest::ideal_sections(msftest::uniform_params(9));
    double maxima[10];
    int at_limit = 0;
    FitArgs a;
    a.min_chord = 1e9;
    a.dist_tol = 1e-12; // every span keeps failing
    a.passes = 4;
    ks_spline *bs = fit(s, a, maxima, &at_limit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->n, 2);
    EXPECT_GT(maxima[5], 1e-12); // the cylinder side; the plane edge stays in its plane
    ks_db_bs(&bs);
}

// A start tangent estimated against the order of the sections is dropped:
// the fit is then the one without a start tangent.  Along a straight line
// in the section space the cubic through the first four samples
// (u = 0, 1/7, 2/7, 3/7; heights 0, 0.1, 0.5, 0.5) has slope
// 21 (0.1) - 10.5 (0.5) + 7/3 (0.5) < 0 while the sections advance.
TEST(MsfSectionFit, StartTangentAgainstTheSectionOrderIsDropped)
{
    for (bool backwards : {true, false}) {
        const std::vector<double> y = backwards
                                          ? std::vector<double>{0, 0.1, 0.5, 0.5, 0.6, 0.8, 0.9, 1.0}
                                          : std::vector<double>{0, 0.1, 0.2, 0.35, 0.6, 0.8, 0.9, 1.0};
        IdealSections s = msftest::ideal_sections(msftest::uniform_params(8));
        for (int i = 0; i < 8; ++i)
            for (int k = 0; k < 12; ++k)
                s.ctrl[static_cast<size_t>(12 * i + k)] = 0.1 * k + y[static_cast<size_t>(i)] * (1 + k % 3);
        double maxima[10];
        int at_limit = 0;
        FitArgs a;
        a.passes = 1;
        a.end_mode = -1;
        ks_spline *with = fit(s, a, maxima, &at_limit);
        a.start_mode = -1;
        ks_spline *without = fit(s, a, maxima, &at_limit);
        ASSERT_NE(with, nullptr);
        ASSERT_NE(without, nullptr);
        double diff = 0.0;
        for (ks_cnode *p = with->node0, *q = without->node0; p && p->Pw; p = p->next, q = q->next)
            for (int k = 0; k < 12; ++k)
                diff = std::max(diff, std::fabs(p->Pw[k] - q->Pw[k]));
        if (backwards)
            EXPECT_EQ(diff, 0.0);
        else
            EXPECT_GT(diff, 1e-6);
        ks_db_bs(&with);
        ks_db_bs(&without);
    }
}

// A rail-wall run (degree-1 sections) whose floor edge lies on the iso-line
// y = 0.5 of the plane patch [0, 4] x [0, 1]: the edge is that line between
// the first and last contacts, and the sections take the parameters of
// their floor points on it.
TEST(MsfSectionFit, IsoStartKeepsTheFloorEdgeOnTheIsoLine)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    ks_surface *floor = msftest::plane_patch(0, 4, 0, 1);
    ASSERT_NE(floor, nullptr);
    const std::vector<double> x{0.5, 0.8, 1.5, 2.0, 3.5};
    std::vector<double> ctrl, u, N0, N1;
    std::vector<int> c;
    as_msf_xsection *prev = nullptr;
    for (size_t i = 0; i < x.size(); ++i) {
        const double P[6] = {x[i], 0.5, 0, x[i], 0.5, 1};
        ctrl.insert(ctrl.end(), P, P + 6);
        u.push_back(static_cast<double>(i) / 4.0);
        N0.insert(N0.end(), {0, 0, 1});
        N1.insert(N1.end(), {0, 1, 0});
        c.push_back(0);
        const double uv0[2] = {x[i], 0.5}; // the patch is parametrised by length
        as_msf_xsection *s = as_msf_new_xsection(u.back(), -1, 1, nullptr, nullptr, uv0, nullptr,
                                                 nullptr, P);
        ASSERT_EQ(as_msf_add_xsection(h, s, prev), s);
        prev = s;
    }
    std::vector<double *> X;
    for (size_t i = 0; i < x.size(); ++i)
        X.push_back(&ctrl[6 * i]);
    double maxima[10];
    int at_limit = 0;
    ks_spline *bs = as_msf_fit_xse_spline(h, floor, 0.5, 0, 6, 3, 5, 0, 4, 1, 0, 1, X.data(),
                                          N0.data(), N1.data(), 0, 0, nullptr, nullptr, 0, 0.0,
                                          nullptr, u.data(), c.data(), 1e-5, 1e-3, 1e-4, 0.2, 1,
                                          nullptr, 1, 100, 0, nullptr, maxima, nullptr, &at_limit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->m, 1); // the iso-line's degree and spans, not the requested ones
    EXPECT_EQ(bs->n, 1);
    for (size_t i = 1; i + 1 < x.size(); ++i)
        EXPECT_NEAR(u[i], (x[i] - 0.5) / 3.0, 1e-12) << i;
    for (double t : {0.0, 0.3, 0.75, 1.0}) {
        double Y[6];
        ASSERT_GE(ks_eval1_0(t, ob(bs), Y), 0);
        EXPECT_NEAR(Y[0], 0.5 + 3.0 * t, 1e-12);
        EXPECT_NEAR(Y[1], 0.5, 1e-12);
        EXPECT_NEAR(Y[2], 0.0, 1e-12);
        EXPECT_NEAR(Y[3], 0.5 + 3.0 * t, 1e-9);
        EXPECT_NEAR(Y[5], 1.0, 1e-9);
    }
    ks_db_bs(&bs);
    ks_ob *o = ob(floor);
    ks_delete(&o);
    as_msf_header_dbl(&h);
}

// A rail-wall run on a side-0 surface: degree-1 sections (floor point,
// top point) with their floor contacts' uv on the surface; the header owns
// the sections, the vectors keep what the fit reads.
struct WallRun {
    as_msf_header *h = nullptr;
    std::vector<double> ctrl, u, N0, N1;
    std::vector<int> c;
    std::vector<double *> X;
    WallRun() { h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0); }
    ~WallRun() { as_msf_header_dbl(&h); }
    void add(double ui, const double P[6], const double uv0[2], const double n0[3],
             const double n1[3])
    {
        ctrl.insert(ctrl.end(), P, P + 6);
        u.push_back(ui);
        N0.insert(N0.end(), n0, n0 + 3);
        N1.insert(N1.end(), n1, n1 + 3);
        c.push_back(2);
        as_msf_xsection *last = h->xsections && h->xsections->first ? h->xsections->first->prev
                                                                     : nullptr;
        as_msf_xsection *s =
            as_msf_new_xsection(ui, -1, 1, nullptr, nullptr, uv0, nullptr, nullptr, P);
        ASSERT_EQ(as_msf_add_xsection(h, s, last), s);
    }
    ks_spline *fit(ks_surface *srf, double iso_v, int passes, int max_spans, double maxima[10],
                   int *at_limit)
    {
        X.clear();
        for (size_t i = 0; i < u.size(); ++i)
            X.push_back(&ctrl[6 * i]);
        const int count = static_cast<int>(u.size());
        return as_msf_fit_xse_spline(h, srf, iso_v, 0, 6, 3, count, 0, count - 1, 1, 0, 1,
                                     X.data(), N0.data(), N1.data(), 0, 0, nullptr, nullptr, 0,
                                     0.0, nullptr, u.data(), c.data(), 1e-5, 1e-3, 1e-4, 0.2, 1,
                                     nullptr, passes, max_spans, 0, nullptr, maxima, nullptr,
                                     at_limit);
    }
};

// Distance of P from the fitted edge (block o) by dense sampling of the
// whole domain.
double distance_to_fitted_edge(ks_spline *bs, int o, const double *P)
{
    return distance_to_edge(bs, o, P, *bs->node0->t, *bs->noden->t);
}

// A wall standing on a circular floor edge: the floor is the circle of
// radius 1 about the z axis at the height of the iso-curve, on a cylinder
// made of non-rational cubics (within 1e-7 of the exact one); the wall's top
// is the circle of radius 1.5 one higher.  The fitted floor edge follows the
// iso-curve, so it is the exact circle within the approximation, at every
// sample and not only at the sections; the top edge is fitted within the
// tolerance; each section sits on the fit at its corrected parameter.
TEST(MsfSectionFit, IsoStartOnACurvedFloorFollowsTheCircle)
{
    int err = 0;
    const double A0[3] = {0, 0, 0}, A1[3] = {0, 0, 2};
    ks_surface *cyl = ks_srf_cne_fit(A0, A1, 1.0, 1.0, 1e-7, &err);
    ASSERT_NE(cyl, nullptr) << err;
    ASSERT_EQ(cyl->ratu, 0);
    ASSERT_EQ(cyl->ratv, 0);
    double dom[4];
    ASSERT_EQ(ks_domain(ob(cyl), dom), 0);
    const double iso_v = 0.5 * (dom[1] + dom[3]);
    WallRun w;
    ASSERT_NE(w.h, nullptr);
    const int count = 41;
    double zf = 0.0;
    double theta0 = 0.0, theta1 = 0.0;
    for (int i = 0; i < count; ++i) {
        // A quarter of the way round, from a tenth of the domain on.
        const double s = dom[0] + (dom[2] - dom[0]) * (0.1 + 0.25 * i / (count - 1));
        double S[3];
        ASSERT_EQ(ks_eval2_0(s, iso_v, ob(cyl), S), 0);
        zf = S[2];
        const double th = std::atan2(S[1], S[0]);
        if (i == 0)
            theta0 = th;
        theta1 = th;
        const double e[3] = {std::cos(th), std::sin(th), 0};
        const double P[6] = {e[0], e[1], zf, 1.5 * e[0], 1.5 * e[1], zf + 1};
        const double uv0[2] = {s, iso_v};
        const double up[3] = {0, 0, 1};
        // Parameters deliberately uneven: the fit replaces the inner ones.
        w.add(std::pow(static_cast<double>(i) / (count - 1), 1.3), P, uv0, e, up);
    }
    double maxima[10];
    int at_limit = 0;
    ks_spline *bs = w.fit(cyl, iso_v, 4, 100, maxima, &at_limit);
    ASSERT_NE(bs, nullptr);
    EXPECT_EQ(bs->dim, 6);
    EXPECT_GE(bs->m, 2); // the cylinder's cubic iso-curve, not a straight start
    EXPECT_EQ(*bs->node0->t, w.u.front());
    EXPECT_EQ(*bs->noden->t, w.u.back());
    EXPECT_LE(maxima[0], 1e-5);
    EXPECT_LE(maxima[5], 1e-5);
    EXPECT_EQ(at_limit, 0);
    // Dense samples of the floor edge on the exact circle, the top edge on
    // its circle within the tolerance, both sweeping the run's angle.
    const double t0 = *bs->node0->t, t1 = *bs->noden->t;
    for (int j = 0; j <= 2000; ++j) {
        double Y[6];
        ASSERT_GE(ks_eval1_0(t0 + (t1 - t0) * j / 2000.0, ob(bs), Y), 0);
        EXPECT_NEAR(std::hypot(Y[0], Y[1]), 1.0, 2e-7) << j;
        EXPECT_NEAR(Y[2], zf, 2e-7) << j;
        EXPECT_NEAR(std::hypot(Y[3], Y[4]), 1.5, 1e-5) << j;
        EXPECT_NEAR(Y[5], zf + 1, 1e-5) << j;
        if (j == 0 || j == 2000) {
            const double th = j == 0 ? theta0 : theta1;
            EXPECT_NEAR(Y[0], std::cos(th), 2e-7);
            EXPECT_NEAR(Y[1], std::sin(th), 2e-7);
        }
    }
    for (int i = 0; i < count; ++i) {
        double Y[6];
        ASSERT_GE(ks_eval1_0(w.u[static_cast<size_t>(i)], ob(bs), Y), 0);
        EXPECT_LT(msftest::dist(Y, w.X[static_cast<size_t>(i)]), 2e-7) << i;
        EXPECT_LT(msftest::dist(Y + 3, w.X[static_cast<size_t>(i)] + 3), 1e-5) << i;
        if (i > 0) {
            EXPECT_GT(w.u[static_cast<size_t>(i)], w.u[static_cast<size_t>(i) - 1]) << i;
        }
    }
    ks_db_bs(&bs);
    ks_ob *o = ob(cyl);
    ks_delete(&o);
}

// A straight floor (the iso-line y = 0.5 of a plane patch) under a top edge
// that is not straight: the degree-1 iso-start has no tangents to hold and,
// kept to one span, cannot follow the top.  The fit still answers, but its
// side-1 position maximum is the real distance of the farthest top point
// from the fitted top edge (dense sampling) and the span limit is reported;
// with the span limit lifted the refined fit follows the top.
TEST(MsfSectionFit, StraightIsoStartReportsATopItCannotFollow)
{
    ks_surface *floor = msftest::plane_patch(0, 4, 0, 1);
    ASSERT_NE(floor, nullptr);
    for (int max_spans : {1, 100}) {
        SCOPED_TRACE(max_spans);
        WallRun w;
        ASSERT_NE(w.h, nullptr);
        const int count = 9;
        for (int i = 0; i < count; ++i) {
            const double x = 0.5 + 3.0 * i / (count - 1);
            // A tent: highest over the middle of the run.
            const double top = 1.0 + 0.2 * (1.0 - std::fabs(x - 2.0) / 1.5);
            const double P[6] = {x, 0.5, 0, x, 0.5, top};
            // Both normals the wall's own, so that positions alone decide.
            const double uv0[2] = {x, 0.5}, n0[3] = {0, 1, 0}, n1[3] = {0, 1, 0};
            w.add(static_cast<double>(i) / (count - 1), P, uv0, n0, n1);
        }
        double maxima[10];
        int at_limit = 0;
        ks_spline *bs = w.fit(floor, 0.5, 6, max_spans, maxima, &at_limit);
        ASSERT_NE(bs, nullptr);
        EXPECT_EQ(bs->m, 1);
        double worst0 = 0.0, worst1 = 0.0;
        for (int i = 0; i < count; ++i) {
            worst0 = std::max(worst0, distance_to_fitted_edge(bs, 0, w.X[static_cast<size_t>(i)]));
            worst1 =
                std::max(worst1, distance_to_fitted_edge(bs, 3, w.X[static_cast<size_t>(i)] + 3));
        }
        EXPECT_LT(worst0, 1e-12);
        EXPECT_LE(maxima[0], 1e-12);
        // The reported maximum is the fit's real deviation.
        EXPECT_NEAR(maxima[5], worst1, 1e-6);
        if (max_spans == 1) {
            EXPECT_EQ(bs->n, 1);
            EXPECT_NEAR(worst1, 0.2, 1e-9); // the line from end to end misses the peak
            EXPECT_EQ(at_limit, 1);
        } else {
            EXPECT_GT(bs->n, 1);
            EXPECT_LE(worst1, 1e-5);
            EXPECT_EQ(at_limit, 0);
        }
        ks_db_bs(&bs);
    }
    ks_ob *o = ob(floor);
    ks_delete(&o);
}

// Parameter correction keeps the sections' order or is not taken.
TEST(MsfSectionFit, ParameterCorrectionThatReordersIsDiscarded)
{
    for (bool disorder : {false, true}) {
        IdealSections s = msftest::ideal_sections(msftest::uniform_params(13));
        if (disorder) {
            // Section 6 carries the geometry of rail parameter 0.3 (before
            // its neighbour 5 at 0.4167): any correction towards it
            // reorders the two.
            IdealSections g = msftest::ideal_sections({0.3});
            std::copy(g.ctrl.begin(), g.ctrl.end(), s.ctrl.begin() + 12 * 6);
        }
        const std::vector<double> before = s.u;
        double maxima[10];
        int at_limit = 0;
        FitArgs a;
        a.dist_tol = 1e-14;
        a.min_chord = 0.0;
        a.passes = 3;
        ks_spline *bs = fit(s, a, maxima, &at_limit);
        ASSERT_NE(bs, nullptr);
        if (disorder)
            EXPECT_EQ(s.u, before);
        else
            EXPECT_NE(s.u, before);
        for (size_t i = 1; i < s.u.size(); ++i)
            EXPECT_LE(s.u[i - 1], s.u[i]);
        ks_db_bs(&bs);
    }
}

TEST(MsfSectionFit, RefusesBadRunsAndRefusedAllocationsFailWhole)
{
    IdealSections s = msftest::ideal_sections(msftest::uniform_params(21));
    double maxima[10];
    int at_limit = 0;
    FitArgs a;
    a.end = 0;
    EXPECT_EQ(fit(s, a, maxima, &at_limit), nullptr);
    a.end = -1;
    a.n_init = 0;
    EXPECT_EQ(fit(s, a, maxima, &at_limit), nullptr);
    a.n_init = 1;
    s.ctrl[12 * 3 + 4] = NAN;
    EXPECT_EQ(fit(s, a, maxima, &at_limit), nullptr);
    IdealSections clean = msftest::ideal_sections(msftest::uniform_params(9));
    ks_Bez_free();
    for (long k = 0;; ++k) {
        IdealSections t = clean;
        t.X.clear();
        for (int i = 0; i < t.count; ++i)
            t.X.push_back(&t.ctrl[static_cast<size_t>(12 * i)]);
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_spline *bs = fit(t, a, maxima, &at_limit);
        const long refused = mem.refusals();
        if (bs)
            ks_db_bs(&bs);
        ks_Bez_free();
        if (refused == 0) {
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(bs, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

namespace below {

// The fit with its shortcuts; g2 measures the curvature on both sides
// (against zero).
ks_spline *fit_below(IdealSections &s, const FitArgs &a, double maxima[10], int *at_limit,
                     int abandon_at, bool *abandoned, bool knots_only = false, bool g2 = false)
{
    const std::vector<double> zero(static_cast<size_t>(s.count), 0.0);
    return msf::fit_xse_spline_below(
        nullptr, nullptr, 0.0, 1, 12, a.p, s.count, a.start, s.count - 1, a.start_mode,
        a.end_mode, a.step, s.X.data(), s.N0.data(), s.N1.data(), g2, g2, zero.data(),
        zero.data(), 0, 0.0, nullptr, s.u.data(), s.c.data(), a.dist_tol, a.angle_tol,
        a.min_chord, a.smooth, a.n_init, nullptr, a.passes, a.max_spans, 0, nullptr, maxima,
        nullptr, at_limit, abandon_at, abandoned, knots_only);
}

// The public fit, g2 as above.
ks_spline *fit_public(IdealSections &s, const FitArgs &a, double maxima[10], int *at_limit,
                      bool g2)
{
    const std::vector<double> zero(static_cast<size_t>(s.count), 0.0);
    return as_msf_fit_xse_spline(
        nullptr, nullptr, 0.0, 1, 12, a.p, s.count, a.start, s.count - 1, a.start_mode,
        a.end_mode, a.step, s.X.data(), s.N0.data(), s.N1.data(), g2, g2, zero.data(),
        zero.data(), 0, 0.0, nullptr, s.u.data(), s.c.data(), a.dist_tol, a.angle_tol,
        a.min_chord, a.smooth, a.n_init, nullptr, a.passes, a.max_spans, 0, nullptr, maxima,
        nullptr, at_limit);
}

// The distance and angle maxima (of the last check) equal, the others no
// larger (gathered over checks that may stop at a span's first failure).
void expect_last_check_maxima(const double *m, const double *ref, const std::string &tag)
{
    for (int x = 0; x < 10; ++x) {
        if (x == 0 || x == 1 || x == 5 || x == 6)
            EXPECT_EQ(m[x], ref[x]) << tag << " " << x;
        else
            EXPECT_LE(m[x], ref[x]) << tag << " " << x;
    }
}

int spans_of(const ks_spline *bs)
{
    int n = 0;
    for (const ks_cnode *nd = bs->node0; nd != bs->noden; nd = nd->next)
        if (*nd->next->t > *nd->t)
            ++n;
    return n;
}

// Knots and control points bit for bit.
void expect_same_spline(const ks_spline *a, const ks_spline *b, int tag)
{
    ASSERT_EQ(a->n, b->n) << tag;
    ASSERT_EQ(a->m, b->m) << tag;
    const ks_cnode *x = a->node0, *y = b->node0;
    for (; x && y; x = x->next, y = y->next) {
        EXPECT_EQ(*x->t, *y->t) << tag;
        ASSERT_EQ(!x->Pw, !y->Pw) << tag;
        for (int k = 0; x->Pw && k < 12; ++k)
            EXPECT_EQ(x->Pw[k], y->Pw[k]) << tag;
        if (x == a->noden || y == b->noden) {
            EXPECT_TRUE(x == a->noden && y == b->noden) << tag;
            break;
        }
    }
}

} // namespace below

// The fit given up once it reaches a span count: below that count, the
// fit, its corrected parameters and its last check's maxima are those of
// the public fit bit for bit; at or above it, nothing is returned (nothing
// left allocated), the parameters are those of the public fit of as many
// passes as the one whose insertions reached the count, and the maxima no
// larger than those of one pass more (whose last pass fits without a
// check).
TEST(MsfSectionFit, FitGivenUpAtASpanCountMatchesThePublicFit)
{
    const std::vector<double> params = msftest::uniform_params(13);
    FitArgs a;
    a.dist_tol = 1e-6;
    a.angle_tol = 1e-4;
    IdealSections full = msftest::ideal_sections(params);
    double mfull[10];
    int lfull = -1;
    ks_spline *ref = fit(full, a, mfull, &lfull);
    ASSERT_NE(ref, nullptr);
    const int S = below::spans_of(ref);
    ASSERT_GE(S, 4); // several insertions to stop between
    // The public fit of j passes, j = 1, 2, ...: its parameters, maxima and
    // span count (the count after pass j - 1's insertions).
    struct Stage {
        std::vector<double> u;
        double maxima[10];
        int spans;
    };
    std::vector<Stage> stage(1);
    for (int j = 1; j <= a.passes && (j == 1 || stage.back().spans < S); ++j) {
        IdealSections t = msftest::ideal_sections(params);
        FitArgs b = a;
        b.passes = j;
        Stage st;
        int l = 0;
        ks_spline *bs = fit(t, b, st.maxima, &l);
        ASSERT_NE(bs, nullptr);
        st.spans = below::spans_of(bs);
        st.u = t.u;
        stage.push_back(st);
        ks_db_bs(&bs);
    }
    ASSERT_EQ(stage.back().spans, S);
    const int never[] = {0, -3, S + 1};
    for (int limit : never) {
        IdealSections t = msftest::ideal_sections(params);
        double m[10];
        int l = -1;
        bool gave_up = true;
        ks_spline *bs = below::fit_below(t, a, m, &l, limit, &gave_up);
        ASSERT_NE(bs, nullptr) << limit;
        EXPECT_FALSE(gave_up) << limit;
        below::expect_same_spline(ref, bs, limit);
        if (limit <= 0) {
            for (int k = 0; k < 10; ++k)
                EXPECT_EQ(m[k], mfull[k]) << limit << " " << k;
        } else {
            below::expect_last_check_maxima(m, mfull, std::to_string(limit));
        }
        EXPECT_EQ(l, lfull) << limit;
        EXPECT_EQ(t.u, full.u) << limit;
        ks_db_bs(&bs);
    }
    // A limit with no flag to report it is never applied.
    {
        IdealSections t = msftest::ideal_sections(params);
        double m[10];
        int l = -1;
        ks_spline *bs = below::fit_below(t, a, m, &l, 2, nullptr);
        ASSERT_NE(bs, nullptr);
        below::expect_same_spline(ref, bs, -1);
        ks_db_bs(&bs);
    }
    // Limits at and just past each count an insertion reaches.
    std::vector<int> limits{1};
    for (size_t j = 2; j < stage.size(); ++j)
        for (int limit : {stage[j - 1].spans + 1, stage[j].spans})
            if (limit > limits.back() && limit <= S)
                limits.push_back(limit);
    for (int limit : limits) {
        // The first pass k whose insertions reach the limit.
        size_t k = 1;
        while (stage[k + 1].spans < limit)
            ++k;
        IdealSections t = msftest::ideal_sections(params);
        double m[10];
        int l = -1;
        bool gave_up = false;
        ks_Bez_free();
        KsCountingMemory mem;
        EXPECT_EQ(below::fit_below(t, a, m, &l, limit, &gave_up), nullptr) << limit;
        ks_Bez_free();
        EXPECT_EQ(mem.live(), 0u) << limit;
        EXPECT_TRUE(gave_up) << limit;
        for (int x = 0; x < 10; ++x)
            EXPECT_LE(m[x], stage[k + 1].maxima[x]) << limit << " " << x;
        EXPECT_EQ(t.u, stage[k].u) << limit;
    }
    ks_db_bs(&ref);
}

// The fit's shortcuts against the public fit where its last check still
// fails: the last check before a pass without one, and one that inserts
// nothing at the span limit, are completed (the same last-check maxima);
// with curvature measured nothing is cut short (all ten maxima the same);
// a fit read for its knots alone is the same spline with maxima no
// larger.
TEST(MsfSectionFit, FitShortcutsKeepTheSplineAndTheLastCheck)
{
    const std::vector<double> params = msftest::uniform_params(13);
    struct Case {
        const char *name;
        int passes, max_spans;
        bool knots_only, g2;
    };
    const Case cases[] = {
        {"last check before the last pass", 3, 100, false, false},
        {"last check at the span limit", 10, 3, false, false},
        {"curvature measured", 4, 100, false, true},
        {"knots alone", 10, 100, true, false},
    };
    for (const Case &c : cases) {
        FitArgs a;
        a.dist_tol = 1e-6;
        a.angle_tol = 1e-4;
        a.passes = c.passes;
        a.max_spans = c.max_spans;
        IdealSections ps = msftest::ideal_sections(params);
        double mp[10];
        int lp = -1;
        ks_spline *ref = below::fit_public(ps, a, mp, &lp, c.g2);
        ASSERT_NE(ref, nullptr) << c.name;
        // The last check failed: the shortcut had something to cut.
        EXPECT_GT(std::max(mp[0], mp[5]), a.dist_tol) << c.name;
        IdealSections t = msftest::ideal_sections(params);
        double m[10];
        int l = -1;
        bool gave_up = true;
        ks_spline *bs = below::fit_below(t, a, m, &l, c.knots_only ? 0 : 1000,
                                         c.knots_only ? nullptr : &gave_up, c.knots_only, c.g2);
        ASSERT_NE(bs, nullptr) << c.name;
        below::expect_same_spline(ref, bs, 0);
        EXPECT_EQ(t.u, ps.u) << c.name;
        EXPECT_EQ(l, lp) << c.name;
        if (c.knots_only) {
            for (int x = 0; x < 10; ++x)
                EXPECT_LE(m[x], mp[x]) << c.name << " " << x;
        } else {
            EXPECT_FALSE(gave_up) << c.name;
            if (c.g2) {
                for (int x = 0; x < 10; ++x)
                    EXPECT_EQ(m[x], mp[x]) << c.name << " " << x;
                EXPECT_GT(m[4], 0.0) << c.name;
            } else {
                below::expect_last_check_maxima(m, mp, c.name);
            }
        }
        ks_db_bs(&ref);
        ks_db_bs(&bs);
    }
}

// Hand-made spans of degree-1 sections: a flat strip along x, across y.
struct SpanMeasures : ::testing::Test {
    ks_spline *span = nullptr, *work = nullptr;
    std::vector<double> X0, u{0.5};
    std::vector<double> N0{0, 0, 1}, N1{0, 0, 1}, k0{1e6};
    std::vector<int> c{0};
    double *X[1];
    as_msf_fit_data fd{};
    void SetUp() override
    {
        const double A[6] = {0, 0, 0, 0, 1, 0}, B[6] = {1, 0, 0, 1, 1, 0};
        span = ks_bs_line_t2pt(0, 1, A, B, 6);
        work = ks_bld_bs_Bez(3, 0, 1, 0, 0);
        ASSERT_NE(span, nullptr);
        ASSERT_NE(work, nullptr);
        X0 = {0.5, 0, 0.25, 0.5, 1, 0.25};
        X[0] = X0.data();
        fd.n = 6;
        fd.start = fd.end = 0;
        fd.u = u.data();
        fd.X = X;
        fd.c = c.data();
        fd.N0 = N0.data();
        fd.N1 = N1.data();
        fd.k0 = k0.data();
        fd.normal_dist = 1;
        fd.dist_tol = 0.25;
        fd.angle_tol = 1e-3;
    }
    void TearDown() override
    {
        ks_db_bs(&span);
        ks_db_bs(&work);
    }
};

TEST_F(SpanMeasures, PositionErrorEqualToTheToleranceStillPasses)
{
    double maxima[10] = {0};
    int found = -1;
    EXPECT_EQ(as_msf_span_deviation(span, nullptr, nullptr, work, &fd, maxima, &found), 1);
    EXPECT_EQ(found, 1);
    EXPECT_EQ(maxima[0], 0.25);
    EXPECT_EQ(maxima[1], 0.0);
    X0[2] = std::nextafter(0.25, 1.0);
    EXPECT_EQ(as_msf_span_deviation(span, nullptr, nullptr, work, &fd, maxima, &found), 0);
}

TEST_F(SpanMeasures, CurvatureErrorNeverFailsASpan)
{
    X0[2] = 0.0;
    fd.g2_0 = 1;
    double maxima[10] = {0};
    int found = 0;
    EXPECT_EQ(as_msf_span_deviation(span, nullptr, nullptr, work, &fd, maxima, &found), 1);
    EXPECT_NEAR(maxima[4], 1e6, 1e-6);
}

TEST_F(SpanMeasures, SectionProjectingOntoNoSpanContributesNothing)
{
    X0 = {5, 0.5, 0, 5, 1.5, 0}; // far beyond the span's end, off its normal plane
    double maxima[10] = {0};
    int found = 0;
    EXPECT_EQ(as_msf_span_deviation(span, nullptr, nullptr, work, &fd, maxima, &found), 1);
    EXPECT_EQ(found, 1);
    for (double m : maxima)
        EXPECT_EQ(m, 0.0);
}

// Two pieces of degree-1 sections (dimension 6) of two spans each, with a
// gap between their domains.
struct Pieces : ::testing::Test {
    ks_spline *A = nullptr, *B = nullptr;
    as_msf_header *h = nullptr;
    void SetUp() override
    {
        h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        ASSERT_NE(h, nullptr);
        A = make(0.0, 1.0, 0.0);
        B = make(1.2, 2.0, 0.3);
    }
    void TearDown() override
    {
        ks_db_bs(&A);
        ks_db_bs(&B);
        as_msf_header_dbl(&h);
    }
    // A straight piece over [t0, t1] with two spans, bent up by tilt.
    static ks_spline *make(double t0, double t1, double tilt)
    {
        ks_spline *bs = ks_bld_bs_kn(6, nullptr, nullptr, 0, 1, 2, 0, 0, 1);
        *bs->node0->t = t0;
        *bs->node0->next->t = 0.5 * (t0 + t1);
        *bs->noden->t = t1;
        int i = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++i) {
            const double x = t0 + (t1 - t0) * i / 2.0;
            const double P[6] = {x, 0, tilt * (x - t0), x, 1, 0.5 * tilt * (x - t0)};
            std::copy(P, P + 6, c->Pw);
        }
        return bs;
    }
    static std::vector<double> cp(ks_spline *bs, int k)
    {
        ks_cnode *c = bs->node0;
        for (int i = 0; i < k; ++i)
            c = c->next;
        return std::vector<double>(c->Pw, c->Pw + 6);
    }
};

TEST_F(Pieces, NoSeamTreatmentLeavesBothPieces)
{
    const auto a = cp(A, 2), b = cp(B, 0);
    as_msf_join_pieces(-1, h, 0, A, B);
    EXPECT_EQ(cp(A, 2), a);
    EXPECT_EQ(cp(B, 0), b);
    EXPECT_EQ(*A->noden->t, 1.0);
    EXPECT_EQ(*B->node0->t, 1.2);
}

TEST_F(Pieces, PositionJoinMeetsAtTheMiddleOfTheGap)
{
    const auto a1 = cp(A, 1), b1 = cp(B, 1);
    // The linear continuations of both ends to s = 1.1.
    double EA[6], EB[6], D[6];
    ASSERT_GE(ks_eval1_1(1.0, ob(A), EA, D), 0);
    for (int k = 0; k < 6; ++k)
        EA[k] += 0.1 * D[k];
    ASSERT_GE(ks_eval1_1(1.2, ob(B), EB, D), 0);
    for (int k = 0; k < 6; ++k)
        EB[k] -= 0.1 * D[k];
    as_msf_join_pieces(0, h, 0, A, B);
    EXPECT_NEAR(*A->noden->t, 1.1, 1e-15);
    EXPECT_NEAR(*B->node0->t, 1.1, 1e-15);
    const auto a = cp(A, 2), b = cp(B, 0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(a[static_cast<size_t>(k)], 0.5 * (EA[k] + EB[k]), 1e-14);
        EXPECT_EQ(a[static_cast<size_t>(k)], b[static_cast<size_t>(k)]);
    }
    EXPECT_EQ(cp(A, 1), a1);
    EXPECT_EQ(cp(B, 1), b1);
}

TEST_F(Pieces, TangentRepairMovesNoBlockFarAndSkipsSideCreases)
{
    // A nearly closed gap with a bend: degree-2 sections (dimension 9).
    const auto mk = [](double t0, double t1, double tilt) {
        ks_spline *bs = ks_bld_bs_kn(9, nullptr, nullptr, 0, 2, 2, 0, 0, 1);
        *bs->node0->t = t0;
        *bs->node0->next->t = 0.5 * (t0 + t1);
        *bs->noden->t = t1;
        int i = 0;
        for (ks_cnode *c = bs->node0; c && c->Pw; c = c->next, ++i) {
            const double x = t0 + (t1 - t0) * i / 3.0;
            const double z = tilt * (x - 1.0);
            const double P[9] = {x, 0, z, x, 0.5, z + 0.1, x, 1, z};
            std::copy(P, P + 9, c->Pw);
        }
        return bs;
    };
    for (bool crease : {false, true}) {
        ks_spline *P = mk(0.0, 1.0, 0.0), *Q = mk(1.0 + 1e-9, 2.0, 0.2);
        as_msf_header *hh = as_msf_header_bld(0, 1e-4, 0.01, 0, nullptr, 0);
        ASSERT_NE(hh, nullptr);
        if (crease) {
            // The sections on both sides of the seam touch side-0 planes at
            // 30 degrees to each other.
            ASSERT_EQ(as_msf_add_srf_to_multiSrf(hh, ob(msftest::plane_patch(0, 1, 0, 1)), 0, 1, 0),
                      0);
            const double P0[3] = {0, 0, 0}, P1[3] = {1, 0, 0},
                         P2[3] = {0, std::cos(M_PI / 6), std::sin(M_PI / 6)};
            ASSERT_EQ(as_msf_add_srf_to_multiSrf(hh, ob(ks_srf_pln(P0, P1, P2)), 0, 1, 0), 0);
            const double uv[2] = {0.5, 0.5};
            as_msf_xsection *x = as_msf_new_xsection(0, 1, 2, hh->multiSrf[0]->head, nullptr, uv,
                                                     nullptr, nullptr, nullptr);
            as_msf_xsection *y = as_msf_new_xsection(1, 1, 2, hh->multiSrf[0]->head->next, nullptr,
                                                     uv, nullptr, nullptr, nullptr);
            ASSERT_EQ(as_msf_add_xsection(hh, x, nullptr), x);
            ASSERT_EQ(as_msf_add_xsection(hh, y, x), y);
        }
        double EA[9], EB[9], D[9], M[9];
        ASSERT_GE(ks_eval1_1(1.0, ob(P), EA, D), 0);
        ASSERT_GE(ks_eval1_0(1.0 + 1e-9, ob(Q), EB), 0);
        as_msf_join_pieces(1, hh, 1, P, Q);
        ks_cnode *last = P->noden->next;
        ASSERT_NE(last, nullptr);
        for (int k = 0; k < 9; ++k)
            M[k] = 0.5 * (EA[k] + 0.5e-9 * D[k] + EB[k]);
        double moved = 0.0;
        for (int b = 0; b < 3; ++b) {
            double d = 0;
            for (int k = 0; k < 3; ++k)
                d += (last->Pw[3 * b + k] - M[3 * b + k]) * (last->Pw[3 * b + k] - M[3 * b + k]);
            moved = std::max(moved, std::sqrt(d));
        }
        if (crease) {
            EXPECT_LT(moved, 1e-9);
        } else {
            EXPECT_GT(moved, 1e-6);
            EXPECT_LE(moved, 5e-4 * (1 + 1e-12));
        }
        for (int k = 0; k < 9; ++k)
            EXPECT_EQ(last->Pw[k], Q->node0->Pw[k]);
        ks_db_bs(&P);
        ks_db_bs(&Q);
        as_msf_header_dbl(&hh);
    }
}

} // namespace
