// Surface deviation and refinement: row-pointer matrices, raising degrees
// to a minimum, distances to data points and to a reference surface, and
// knot refinement where deviations concentrate.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "least_squares/surface_deviation.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "query/surface_closest/surface_closest_point.h"
#include "random_surfaces.h"
#include "surface_fixtures.h"

namespace {

// A surface of degree (mu, mv) over the given u and v breaks, clamped.
SurfacePtr grid_surface(int mu, int mv, const std::vector<double> &ub,
                        const std::vector<double> &vb, double height = 0.0)
{
    // Repeats each end break m - 1 more times, so it has multiplicity m: m = 3 with breaks {0, 1}
    // gives {0, 0, 0, 1, 1, 1}.
    auto clamp = [](int m, const std::vector<double> &b) {
        std::vector<double> k(static_cast<size_t>(m - 1), b.front());
        k.insert(k.end(), b.begin(), b.end());
        k.insert(k.end(), static_cast<size_t>(m - 1), b.back());
        return k;
    };
    // A clamped direction of degree m over b breaks has b + m - 1 control points, so 9 breaks at
    // degree 3 give 11. These counts must agree with the knot vectors that clamp builds.
    const int cu = static_cast<int>(ub.size()) + mu - 1, cv = static_cast<int>(vb.size()) + mv - 1;
    std::vector<double> pts;
    // The u index runs fastest. The control points sit on the integer grid, so x and y are in
    // general not equal to u and v, unlike in flat_patch.
    for (int j = 0; j < cv; ++j)
        for (int i = 0; i < cu; ++i)
            pts.insert(pts.end(), {double(i), double(j), height});
    return srftest::surface(3, mu, mv, clamp(mu, ub), clamp(mv, vb), pts);
}

// A flat patch z = height over [0, 1]^2 (x = u, y = v).
SurfacePtr flat_patch(double height)
{
    // Corners with u running fastest. Degree 1 both ways makes x = u and y = v hold exactly, so
    // the expected distances can be worked out by hand.
    const std::vector<double> pts = {0, 0, height, 1, 0, height, 0, 1, height, 1, 1, height};
    return srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
}

// Distinct u knot values.
std::vector<double> distinct(const std::vector<double> &k)
{
    // Needs k in non-decreasing order. The comparison is exact, so two knots that differ only by
    // rounding count as two.
    std::vector<double> out;
    for (double x : k)
        if (out.empty() || x > out.back())
            out.push_back(x);
    return out;
}

} // namespace

TEST(SurfaceDeviation, RowPointerMatrix)
{
    double **M = ks_al_pdps(3, 4);
    ASSERT_NE(M, nullptr);
    // Row i starts 4 * i doubles after row 0: the entries form one block that can also be used as
    // a flat array through M[0].
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(M[i], M[0] + 4 * i);
    // Written flat and read by row: entry [2][3] is number 2 * 4 + 3 = 11.
    for (int i = 0; i < 12; ++i)
        M[0][i] = i;
    EXPECT_EQ(M[2][3], 11.0);
    ks_dal_pdps(&M, 3, 4);
    EXPECT_EQ(M, nullptr);
    ks_dal_pdps(&M, 3, 4); // nothing for a null matrix
    ks_dal_pdps(nullptr, 3, 4);
    EXPECT_EQ(ks_al_pdps(0, 4), nullptr);
    EXPECT_EQ(ks_al_pdps(3, 0), nullptr);
    EXPECT_EQ(ks_al_pdps(-1, 4), nullptr);
    // 2^20 rows of 2^20 entries make 2^40, more than a 32-bit int holds. The request must be
    // refused, not wrapped to a small size.
    EXPECT_EQ(ks_al_pdps(1 << 20, 1 << 20), nullptr) << "too large to count";
    {
        KsCountingMemory mem;
        // These rows live on the stack, so releasing them would hand back memory that was never
        // allocated. With n = 0 the call may only clear the caller's pointer.
        double fake = 0.0;
        double *rows[1] = {&fake};
        double **F = rows;
        ks_dal_pdps(&F, 0, 4);
        EXPECT_EQ(F, nullptr);
        EXPECT_EQ(mem.frees(), 0) << "n = 0 frees nothing";
    }
    // Refuses a different request on each pass. When a later request fails, whatever an earlier
    // one obtained has to be given back, hence nothing live afterwards.
    for (long k = 0; k < 2; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        EXPECT_EQ(ks_al_pdps(5, 7), nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    {
        KsCountingMemory mem;
        double **N = ks_al_pdps(5, 7);
        ASSERT_NE(N, nullptr);
        ks_dal_pdps(&N, 5, 7);
        EXPECT_EQ(mem.live(), 0u);
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
}

TEST(SurfaceDeviation, RaiseBiBezierToFiveFour)
{
    for (int rat : {0, 1, -1}) {
        SCOPED_TRACE(rat);
        SurfacePtr s = srftest::random_surface({2, 3, 1, 1, rat, rat, false, true}, 21);
        const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
        std::vector<std::vector<double>> before;
        // Reference points have to be taken now because the raise changes s in place. The
        // fractions (i + 0.5) / 9 run from 1/18 to 17/18, which keeps the samples off the domain
        // edges.
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j)
                before.push_back(srftest::eval(s.get(), u0 + (u1 - u0) * (i + 0.5) / 9.0,
                                               v0 + (v1 - v0) * (j + 0.5) / 9.0));
        // Raising a degree rewrites the control points but adds no segments, so nu and nv stay 1
        // and the shape must agree to rounding.
        ASSERT_EQ(ks_srf_up_mu_mv(s.get(), 5, 4), 0);
        EXPECT_EQ(s->mu, 5);
        EXPECT_EQ(s->mv, 4);
        EXPECT_EQ(s->nu, 1);
        EXPECT_EQ(s->nv, 1);
        EXPECT_EQ(srftest::grid_fault(s.get()), "");
        // k walks through before in the same i, j order in which it was filled.
        size_t k = 0;
        for (int i = 0; i <= 8; ++i)
            for (int j = 0; j <= 8; ++j, ++k)
                EXPECT_LT(srftest::dist(srftest::eval(s.get(), u0 + (u1 - u0) * (i + 0.5) / 9.0,
                                                      v0 + (v1 - v0) * (j + 0.5) / 9.0),
                                        before[k]),
                          1e-12);
        // Degrees already there: nothing changes.
        const auto pts = srftest::points(s.get());
        // The targets are minimums: 3 and 2 lie below the present 5 and 4, so the control points
        // must stay bit for bit the same.
        ASSERT_EQ(ks_srf_up_mu_mv(s.get(), 3, 2), 0);
        EXPECT_EQ(srftest::points(s.get()), pts);
    }
    EXPECT_EQ(ks_srf_up_mu_mv(nullptr, 3, 3), -1);
}

TEST(SurfaceDeviation, RaiseStopsWhenAStepCannotBeMade)
{
    SurfacePtr s = srftest::random_surface({2, 2, 2, 2, 0, 0, false, true}, 4);
    {
        KsCountingMemory mem;
        mem.refuse_allocations(true);
        // With each allocation refused the degree stays at 2 and can never reach 4, so a failed
        // step has to end the raising with an error.
        EXPECT_EQ(ks_srf_up_mu_mv(s.get(), 4, 4), -1) << "returns instead of looping";
        mem.refuse_allocations(false);
        EXPECT_EQ(s->mu, 2);
        EXPECT_EQ(s->mv, 2);
    }
    s->stype = 101; // power-basis coefficients cannot be raised
    EXPECT_EQ(ks_srf_up_mu_mv(s.get(), 3, 2), -1);
    EXPECT_EQ(s->mu, 2);
}

TEST(SurfaceDeviation, RefineLimitsByPercentOfKnots)
{
    // 8 u spans: 9 distinct u knots.
    std::vector<double> ub;
    for (int i = 0; i <= 8; ++i)
        ub.push_back(i);
    // A negative ku is a percentage of the 9 distinct u knots, rounded down but at least 1: -50
    // gives 4.5, so 4, and -5 gives 0.45, so 1. A positive ku is the count itself.
    struct Case {
        int ku;
        int most;
    } cases[] = {{-50, 4}, {-5, 1}, {-100, 9}, {3, 3}, {-1, 1}};
    for (const auto &c : cases) {
        SurfacePtr s = grid_surface(3, 2, ub, {0, 1});
        // Samples in every span, deviations growing with u.
        std::vector<double> dev;
        std::vector<std::vector<double>> uv;
        // Both samples of span i have deviation 1 + i, so their weighted mean is i + 0.45,
        // strictly inside the span.
        for (int i = 0; i < 8; ++i)
            for (double f : {0.3, 0.6}) {
                uv.push_back({i + f, 0.5});
                dev.push_back(1.0 + i);
            }
        // These pointers refer to storage owned by uv, which must stay alive and unchanged through
        // the call.
        std::vector<double *> uvp;
        for (auto &p : uv)
            uvp.push_back(p.data());
        int added = -1;
        EXPECT_EQ(ks_refine_srf_dev(s.get(), dev.data(), uvp.data(), static_cast<int>(uv.size()),
                                    c.ku, 0, &added),
                  0);
        // -100 allows 9 knots, but there are only 8 spans to put them in, so 8 is the result.
        const int want = c.most < 8 ? c.most : 8; // one per span at most
        EXPECT_EQ(added, want) << c.ku;
        EXPECT_EQ(static_cast<int>(distinct(srftest::u_knots(s.get())).size()), 9 + want) << c.ku;
        // Each new knot splits one span in two, so nu grows by one per knot. The v limit of 0
        // leaves that direction alone.
        EXPECT_EQ(s->nu, 8 + want);
        EXPECT_EQ(s->nv, 1);
        // The spans with the largest deviations got them: the last ones.
        const auto k = distinct(srftest::u_knots(s.get()));
        // Counted from the end, old and new knots alternate: 8, 7.45, 7, 6.45, 6. The index picks
        // the new ones, each of which must lie beyond the left end 7 - i of its span.
        for (int i = 0; i < want; ++i)
            EXPECT_GT(k[k.size() - 2 - 2 * i], 7.0 - i) << c.ku;
    }
}

TEST(SurfaceDeviation, RefinePlacesKnotsAtWeightedMeans)
{
    SurfacePtr s = grid_surface(2, 2, {0, 1, 2, 4}, {0, 1, 3});
    // Span [0, 1]: samples crowded near 0 -> knot at 0.2.  Span [2, 4]:
    // symmetric samples -> knot at the mean 3.  Span [1, 2]: deviation 0 ->
    // no knot.  A sample at the very end (u = 4) adds nothing in u.  In v:
    // samples crowded at the end of [1, 3] -> 3 - 0.4 = 2.6.
    std::vector<std::vector<double>> uv = {{0.01, 0.5}, {0.02, 0.5}, {1.5, 0.5}, {2.5, 2.95},
                                           {3.5, 2.95}, {4.0, 2.99}};
    // The sample at u = 4 has by far the largest deviation, so counting it in u would show: the
    // mean in [2, 4] would become 212 / 54, about 3.93, instead of 3.
    std::vector<double> dev = {1.0, 1.0, 0.0, 2.0, 2.0, 50.0};
    std::vector<double *> uvp;
    for (auto &p : uv)
        uvp.push_back(p.data());
    int added = 0;
    // The limits of 10 exceed the 3 spans in u and the 2 in v, so they cut nothing off.
    EXPECT_EQ(ks_refine_srf_dev(s.get(), dev.data(), uvp.data(), 6, 10, 10, &added), 0);
    // The mean in [0, 1] is 0.015, too close to the end, and the knot is held 20 percent of the
    // span away from it, at 0.2.
    EXPECT_EQ(distinct(srftest::u_knots(s.get())), std::vector<double>({0, 0.2, 1, 2, 3, 4}));
    const auto vk = distinct(srftest::v_knots(s.get()));
    ASSERT_EQ(vk.size(), 5u);
    EXPECT_NEAR(vk[1], 0.5, 1e-12) << "v samples at 0.5 in [0, 1] centre it";
    // The samples in [1, 3] average above 2.9. The same 20 percent margin on a span of length 2
    // gives 3 - 0.4.
    EXPECT_NEAR(vk[3], 2.6, 1e-12);
    EXPECT_EQ(added, 4);
    EXPECT_EQ(srftest::grid_fault(s.get()), "");
}

TEST(SurfaceDeviation, RefineIgnoresSamplesOutsideAndBadValues)
{
    SurfacePtr s = grid_surface(2, 2, {0, 1, 2}, {0, 1});
    const auto before = srftest::points(s.get());
    // One sample before the domain, one on its upper end, one with a NaN parameter, and one well
    // placed but with a NaN deviation. A NaN let into a weighted mean would make the knot itself
    // NaN.
    std::vector<std::vector<double>> uv = {{-1, 0.5}, {2.0, 0.5}, {NAN, 0.5}, {0.5, 0.5}};
    std::vector<double> dev = {5, 5, 5, NAN};
    std::vector<double *> uvp;
    for (auto &p : uv)
        uvp.push_back(p.data());
    int added = -1;
    EXPECT_EQ(ks_refine_srf_dev(s.get(), dev.data(), uvp.data(), 4, 5, 0, &added), 0);
    EXPECT_EQ(added, 0);
    EXPECT_EQ(srftest::points(s.get()), before);
    // A null surface counts as nothing to refine, not as an error.
    EXPECT_EQ(ks_refine_srf_dev(nullptr, dev.data(), uvp.data(), 4, 5, 5, &added), 0);
    EXPECT_EQ(added, 0);
}

TEST(SurfaceDeviation, RefineRefusedAllocations)
{
    // Each pass refuses a later allocation, until a pass meets no refusal at all. That last pass
    // checks the full result and ends the loop.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        bool done = false;
        {
            // The inner scope destroys the surface before the live blocks are counted, so any
            // block still live is a leak.
            SurfacePtr s = grid_surface(3, 3, {0, 1, 2, 3}, {0, 1, 2});
            std::vector<std::vector<double>> uv = {{0.5, 0.5}, {1.5, 1.5}, {2.5, 0.2}};
            std::vector<double> dev = {1, 2, 3};
            std::vector<double *> uvp;
            for (auto &p : uv)
                uvp.push_back(p.data());
            std::vector<std::vector<double>> shape;
            // Taken 0.1 past the samples: still inside the domain, and off the u knots 0.5, 1.5
            // and 2.5 that single samples produce.
            for (auto &p : uv)
                shape.push_back(srftest::eval(s.get(), p[0] + 0.1, p[1] + 0.1));
            // Armed only once the surface and its reference points exist, so that the refusal
            // falls in the refinement and not in the setup.
            mem.fail_once(k);
            int added = -1;
            const int r = ks_refine_srf_dev(s.get(), dev.data(), uvp.data(), 3, 5, 5, &added);
            if (mem.refusals() == 0) {
                EXPECT_EQ(r, 0);
                // All 3 spans in u and both in v hold a sample, and each gets one knot.
                EXPECT_EQ(added, 5);
                done = true;
            }
            // Some knots may already be in when a later step is refused. Knot insertion keeps the
            // shape, so wherever it stopped the surface must be consistent and still pass through
            // the reference points.
            EXPECT_EQ(srftest::grid_fault(s.get()), "") << k;
            for (size_t i = 0; i < uv.size(); ++i)
                EXPECT_LT(srftest::dist(srftest::eval(s.get(), uv[i][0] + 0.1, uv[i][1] + 0.1),
                                        shape[i]),
                          1e-12)
                    << k;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (done)
            break;
    }
}

TEST(SurfaceDeviation, PointsIterationsZeroIsPlainEvaluation)
{
    SurfacePtr s = flat_patch(0.0);
    std::vector<std::vector<double>> P = {{0.2, 0.3, 1.0}, {0.9, 0.1, -2.0}};
    std::vector<std::vector<double>> uv = {{0.5, 0.5}, {0.9, 0.1}};
    std::vector<double *> Pp = {P[0].data(), P[1].data()}, uvp = {uv[0].data(), uv[1].data()};
    double dist[2] = {-1, -1};
    int err = -1;
    // With 0 steps the distance is measured at the given parameters: the first point differs from
    // (0.5, 0.5, 0) by 0.3, 0.2 and 1.
    ks_dev_srf_pts(s.get(), Pp.data(), uvp.data(), 2, 0, dist, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(dist[0], std::sqrt(0.09 + 0.04 + 1.0), 1e-15);
    EXPECT_NEAR(dist[1], 2.0, 1e-15);
    // With steps the foot is found.
    ks_dev_srf_pts(s.get(), Pp.data(), uvp.data(), 2, 5, dist, &err);
    EXPECT_EQ(err, 0);
    // The steps reach the foot (0.2, 0.3) and leave only the height 1. The second point starts at
    // its foot and lies below the plane, so its distance 2 shows that no sign is kept.
    EXPECT_NEAR(dist[0], 1.0, 1e-12);
    EXPECT_NEAR(dist[1], 2.0, 1e-12);
}

TEST(SurfaceDeviation, PointsStepsStayInTheDomainAndNeverWorsen)
{
    SurfacePtr s = srftest::random_surface({3, 3, 3, 3, 1, 1, true, true}, 7);
    const double u0 = *s->node0->u, u1 = *s->noden->u, v0 = *s->node0->v, v1 = *s->noden->v;
    std::vector<std::vector<double>> P, uv;
    for (int i = 0; i < 6; ++i) {
        uv.push_back({u0 + (u1 - u0) * (i + 0.5) / 6.0, v0 + (v1 - v0) * (5.5 - i) / 6.0});
        auto Q = srftest::eval(s.get(), uv.back()[0], uv.back()[1]);
        // The point moves at most 0.3 in x and exactly 0.4 in z from its start, so the starting
        // distance is at most 0.5.
        Q[0] += 0.3 * std::sin(double(i));
        Q[2] += 0.4;
        P.push_back(Q);
    }
    P.push_back({u1 + 100.0, v1 + 100.0, 50.0}); // far outside: steps hit the domain edge
    uv.push_back({u1, v1});
    std::vector<double *> Pp, uvp;
    for (size_t i = 0; i < P.size(); ++i) {
        Pp.push_back(P[i].data());
        uvp.push_back(uv[i].data());
    }
    const int n = static_cast<int>(P.size());
    std::vector<double> d0(n), d5(n), d20(n);
    int err = -1;
    ks_dev_srf_pts(s.get(), Pp.data(), uvp.data(), n, 0, d0.data(), &err);
    ks_dev_srf_pts(s.get(), Pp.data(), uvp.data(), n, 5, d5.data(), &err);
    ks_dev_srf_pts(s.get(), Pp.data(), uvp.data(), n, 20, d20.data(), &err);
    // Both runs are held against the starting distance, not against each other: a step that
    // overshoots must not make the reported distance larger than the plain evaluation.
    for (int i = 0; i < n; ++i) {
        EXPECT_LE(d5[i], d0[i]) << i;
        EXPECT_LE(d20[i], d0[i]) << i;
    }
}

TEST(SurfaceDeviation, PointsRefuseBadInput)
{
    SurfacePtr s = flat_patch(0.0);
    std::vector<double> P = {NAN, 0, 0}, uv = {0.5, 0.5};
    double *Pp[1] = {P.data()}, *uvp[1] = {uv.data()};
    double dist[1] = {-7};
    int err = 0;
    ks_dev_srf_pts(s.get(), Pp, uvp, 1, 0, dist, &err);
    EXPECT_EQ(err, 1);
    // A refused call leaves the caller's distances as they were and reports only through err.
    EXPECT_EQ(dist[0], -7);
    ks_dev_srf_pts(nullptr, Pp, uvp, 1, 0, dist, &err);
    EXPECT_EQ(err, 1);
    // With a count of 0 the NaN point is not looked at, and err goes back from 1 to 0.
    ks_dev_srf_pts(s.get(), Pp, uvp, 0, 0, dist, &err);
    EXPECT_EQ(err, 0) << "no points: nothing to do";
}

TEST(SurfaceDeviation, MatchAgainstParallelPlane)
{
    SurfacePtr a = flat_patch(0.25), ref = flat_patch(0.0);
    const double uv[2] = {0.4, 0.7};
    double dpos = -1, dnrm = -1;
    int err = -1;
    // Both planes have parallel normals, so only the gap of 0.25 remains. The second output is the
    // length of the difference of the two unit normals.
    ks_dev_match_srf(a.get(), uv, ref.get(), &dpos, &dnrm, &err);
    ASSERT_EQ(err, 0);
    EXPECT_NEAR(dpos, 0.25, 1e-9);
    EXPECT_NEAR(dnrm, 0.0, 1e-9);
    // Only the position.
    dpos = -1;
    // A null output is skipped and does not disturb the other one.
    ks_dev_match_srf(a.get(), uv, ref.get(), &dpos, nullptr, &err);
    EXPECT_EQ(err, 0);
    EXPECT_NEAR(dpos, 0.25, 1e-9);
}

TEST(SurfaceDeviation, MatchAgainstTiltedPlaneSeesTheNormals)
{
    // ref: z = x over [0, 1]^2 (normal (-1, 0, 1)/sqrt 2); srf: z = 0.5 flat.
    const std::vector<double> pts = {0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1};
    SurfacePtr ref = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, pts);
    SurfacePtr a = flat_patch(0.5);
    const double uv[2] = {0.5, 0.5};
    double dpos = -1, dnrm = -1;
    int err = -1;
    ks_dev_match_srf(a.get(), uv, ref.get(), &dpos, &dnrm, &err);
    ASSERT_EQ(err, 0);
    EXPECT_NEAR(dpos, 0.0, 1e-9) << "(0.5, 0.5, 0.5) lies on z = x";
    // |(0, 0, 1) - (-1, 0, 1)/sqrt 2|
    const double r = std::sqrt(0.5);
    // The difference is (r, 0, 1 - r) with r about 0.7071, so its length is about 0.7654.
    EXPECT_NEAR(dnrm, std::sqrt(r * r + (1 - r) * (1 - r)), 1e-9);
}

TEST(SurfaceDeviation, MatchWithoutOutputsOrWithBadInput)
{
    SurfacePtr a = flat_patch(0.25), ref = flat_patch(0.0);
    const double uv[2] = {0.4, 0.7}, bad[2] = {NAN, 0.5};
    int err = -1;
    ks_dev_match_srf(a.get(), uv, ref.get(), nullptr, nullptr, &err);
    EXPECT_EQ(err, 0) << "nothing asked";
    double d = -1;
    // The NaN parameter is refused before anything is written, so d keeps its -1.
    ks_dev_match_srf(a.get(), bad, ref.get(), &d, nullptr, &err);
    EXPECT_EQ(err, 1);
    EXPECT_EQ(d, -1);
    ks_dev_match_srf(a.get(), uv, nullptr, &d, nullptr, &err);
    EXPECT_EQ(err, 1);
}
