// The fit of one surface to a set of surfaces: argument checks, tolerance
// defaults, single surfaces, sets chained at their corners, span limits,
// and the shared steps (side copy, extension of the parameter surface).

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "fit/surface_set/boundary_splines_internal.h"
#include "fit/surface_set/set_corners_internal.h"
#include "fit/surface_set/set_fit.h"
#include "fit/surface_set/set_fit_internal.h"
#include "fit/surface_set/side_conditions_internal.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "query/surface_closest/surface_closest_point.h"
#include "surface/editing/sub_surface.h"
#include "surface_fixtures.h"

namespace {



// The bicubic Bezier patch of the tests: x = 3u, y = 2v, z a bump, its
// control points row by row (u fastest).
const double kBumpZ[4][4] = {{0.0, 0.2, 0.1, 0.0}, {0.1, 0.8, 0.6, 0.2}, {0.0, 0.5, 0.9, 0.1}, {0.0, 0.1, 0.2, 0.0}};

std::vector<double> bump_points()
{
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            p.insert(p.end(), {static_cast<double>(i), 2.0 * j / 3.0, kBumpZ[j][i]});
    return p;
}

SurfacePtr bump() { return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, bump_points()); }

// The patch evaluated by the Bernstein sum (independent of the kernel).
std::vector<double> bump_at(double u, double v)
{
    auto B = [](int i, double t) {
        const double c[4] = {1, 3, 3, 1};
        return c[i] * std::pow(t, i) * std::pow(1.0 - t, 3 - i);
    };
    const auto P = bump_points();
    std::vector<double> out(3, 0.0);
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i)
            for (int c = 0; c < 3; ++c)
                out[c] += B(i, u) * B(j, v) * P[3 * (4 * j + i) + c];
    return out;
}

// Distance of P to s by the kernel's closest point.
double dist_to(ks_surface *s, const std::vector<double> &P)
{
    double uv[2];
    if (ks_cls_pt_srf(s, P.data(), uv, nullptr) != 1)
        return INFINITY;
    double Q[3];
    ks_eval2_0(uv[0], uv[1], reinterpret_cast<ks_ob *>(s), Q);
    return std::sqrt((P[0] - Q[0]) * (P[0] - Q[0]) + (P[1] - Q[1]) * (P[1] - Q[1]) + (P[2] - Q[2]) * (P[2] - Q[2]));
}

// Largest distance of the 20 x 20 samples of the bump to s.
double bump_deviation(ks_surface *s)
{
    double worst = 0.0;
    for (int j = 0; j < 20; ++j)
        for (int i = 0; i < 20; ++i)
            worst = std::max(worst, dist_to(s, bump_at(i / 19.0, j / 19.0)));
    return worst;
}

ks_srf_set_tols tols_of(double d) { return ks_srf_set_tols{d, d, d, 0.017, 0.017, 0.017}; }

void free_srf(ks_surface *&s)
{
    if (s)
        ks_db_srf(&s);
    s = nullptr;
}

// Control points and knots of a surface, for bit-identical comparisons.
std::vector<double> fingerprint(const ks_surface *s)
{
    std::vector<double> f = srftest::points(s);
    const auto uk = srftest::u_knots(s), vk = srftest::v_knots(s);
    f.insert(f.end(), uk.begin(), uk.end());
    f.insert(f.end(), vk.begin(), vk.end());
    f.push_back(s->mu), f.push_back(s->mv), f.push_back(s->nu), f.push_back(s->nv);
    return f;
}

// Two bicubic pieces side by side in u: the bump's halves u in [0, 0.5] and
// [0.5, 1], with the region's corners.
struct HalvesInU {
    SurfacePtr whole = bump();
    SurfacePtr left, right;
    double Q[4][3];
    double *corners[4];

    HalvesInU()
    {
        const double a0[2] = {0.0, 0.0}, a1[2] = {0.5, 1.0}, b0[2] = {0.5, 0.0}, b1[2] = {1.0, 1.0};
        left.reset(ks_srf_sub_uvbox(a0, a1, whole.get()));
        right.reset(ks_srf_sub_uvbox(b0, b1, whole.get()));
        const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int i = 0; i < 4; ++i) {
            const auto P = bump_at(uv[i][0], uv[i][1]);
            std::copy(P.begin(), P.end(), Q[i]);
            corners[i] = Q[i];
        }
    }
};

} // namespace

// ---------------------------------------------------------- argument checks

TEST(SurfaceSetFit, ArgumentChecksAnswerOne)
{
    SurfacePtr s = bump();
    ks_surface *srfs[1] = {s.get()};
    ks_surface *none[1] = {nullptr};
    ks_srf_set_tols tols = tols_of(1e-3);
    double dev[2] = {-7, -7};
    ks_surface *keep = reinterpret_cast<ks_surface *>(0x1);
    ks_surface *result = keep;

    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(0, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              &result, 10, 10), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, nullptr, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              &result, 10, 10), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              nullptr, 10, 10), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, none, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              &result, 10, 10), 1);
    // Sound form: a null dev, and a null corners with two surfaces.
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, nullptr,
                                              &result, 10, 10), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, nullptr,
                                        &result), 1);
    HalvesInU h;
    ks_surface *two[2] = {h.left.get(), h.right.get()};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(2, two, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              &result, 10, 10), 1);
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set(2, two, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev, &result),
              1);
    ks_surface *one_missing[2] = {h.left.get(), nullptr};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(2, one_missing, h.corners, nullptr, nullptr, nullptr, &tols, nullptr,
                                              dev, &result, 10, 10), 1);

    // Side segments: a count below 1, missing arrays, two free segments in a
    // row anywhere on a side (the last pair included).
    SurfacePtr n1 = srftest::unit_grid(1, 1, 0.0, 0.0, -1.0);
    ks_surface *row_free1[1] = {nullptr};
    int codes1[1] = {0};
    struct Case {
        int side;
        std::vector<ks_surface *> srfs;
        bool null_srfs, null_codes;
        int count;
    };
    const Case cases[] = {
        {0, {nullptr}, false, false, 0},
        {1, {nullptr}, true, false, 1},
        {2, {nullptr}, false, true, 1},
        {3, {nullptr, nullptr, n1.get()}, false, false, 3},
        {0, {n1.get(), nullptr, nullptr}, false, false, 3},
        {2, {nullptr, n1.get(), nullptr, nullptr}, false, false, 4},
    };
    for (const Case &c : cases) {
        int n_segs[4] = {1, 1, 1, 1};
        ks_surface **rows[4] = {row_free1, row_free1, row_free1, row_free1};
        int *crow[4] = {codes1, codes1, codes1, codes1};
        std::vector<ks_surface *> seg = c.srfs;
        std::vector<int> codes(seg.size(), 0);
        n_segs[c.side] = c.count;
        rows[c.side] = c.null_srfs ? nullptr : seg.data();
        crow[c.side] = c.null_codes ? nullptr : codes.data();
        EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, n_segs, rows, crow, &tols, nullptr, dev, &result,
                                                  10, 10), 1)
            << "side " << c.side << " count " << c.count;
    }

    // A template with a singular edge, however sound the rest.
    SurfacePtr tmpl = bump();
    for (int flag = 1; flag <= 3; ++flag) {
        tmpl->poleu = flag;
        EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, tmpl.get(), dev,
                                                  &result, 10, 10), 1);
        tmpl->poleu = 0;
        tmpl->polev = flag;
        EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, tmpl.get(), dev,
                                                  &result, 10, 10), 1);
        tmpl->polev = 0;
    }
    EXPECT_EQ(result, keep);
    EXPECT_EQ(dev[0], -7);
}

// ------------------------------------------------------------ one surface

TEST(SurfaceSetFit, OneBicubicWithDefaultSidesFitsWithinItsDeviation)
{
    SurfacePtr s = bump();
    ks_surface *srfs[1] = {s.get()};
    ks_srf_set_tols tols = tols_of(1e-3);
    double dev[2] = {-1, -1};
    ks_surface *result = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                              &result, 100, 100), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ratu, 0);
    EXPECT_EQ(result->ratv, 0);
    EXPECT_GE(dev[0], 0.0);
    EXPECT_LE(result->nu, 100);
    EXPECT_LE(result->nv, 100);
    // The 400 samples of the input lie within the reported deviation.
    EXPECT_LE(bump_deviation(result), dev[0] + 1e-9);
    // The result's domain corners lie on the input's corners within the
    // deviation.
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    double dom[4];
    ks_domain(reinterpret_cast<ks_ob *>(result), dom);
    for (const auto &c : uv) {
        double P[3];
        ks_eval2_0(dom[0] + c[0] * (dom[2] - dom[0]), dom[1] + c[1] * (dom[3] - dom[1]),
                   reinterpret_cast<ks_ob *>(result), P);
        const auto Q = bump_at(c[0], c[1]);
        EXPECT_LE(std::hypot(std::hypot(P[0] - Q[0], P[1] - Q[1]), P[2] - Q[2]), dev[0] + 1e-9);
    }

    // The fixed-limit variant is the spans variant with 100 and 100, bit for
    // bit.
    ks_srf_set_tols tols2 = tols_of(1e-3);
    double dev2[2] = {-1, -1};
    ks_surface *result2 = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_set(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols2, nullptr, dev2, &result2),
              0);
    EXPECT_EQ(fingerprint(result), fingerprint(result2));
    EXPECT_EQ(std::memcmp(dev, dev2, sizeof dev), 0);
    free_srf(result);
    free_srf(result2);
}

TEST(SurfaceSetFit, TolerancesAreDefaultedAndWrittenBack)
{
    SurfacePtr s = bump();
    ks_surface *srfs[1] = {s.get()};
    const double below = std::nextafter(KS_tol_dist, 0.0);
    ks_srf_set_tols tols{below, KS_tol_dist * 1000.0, below, below, KS_tol_dist, below};
    double dev[2];
    ks_surface *result = nullptr;
    ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev, &result, 4, 4);
    free_srf(result);
    EXPECT_EQ(tols.srf_dist, 1000.0 * KS_tol_dist);
    EXPECT_EQ(tols.bnd_dist, 1000.0 * KS_tol_dist);
    EXPECT_EQ(tols.strip_dist, 1000.0 * KS_tol_dist);
    EXPECT_EQ(tols.srf_ang, 0.017);
    EXPECT_EQ(tols.bnd_ang, KS_tol_dist); // equal to the tolerance: stays
    EXPECT_EQ(tols.strip_ang, 0.017);

    // A tolerance that is not finite is refused.
    ks_srf_set_tols bad = tols_of(1e-3);
    bad.bnd_dist = INFINITY;
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &bad, nullptr, dev,
                                              &result, 4, 4), 1);
}

TEST(SurfaceSetFit, SpanLimitsBoundTheResultAndHoldTheBoundaryRows)
{
    // A wavy surface that needs many spans at a tight tolerance.
    std::vector<double> pts, uk, vk;
    const int nu = 8, nv = 8;
    for (int i = 0; i < nu + 5; ++i)
        uk.push_back(std::clamp(i - 2, 0, nu));
    for (int j = 0; j < nv + 5; ++j)
        vk.push_back(std::clamp(j - 2, 0, nv));
    for (int j = 0; j < nv + 3; ++j)
        for (int i = 0; i < nu + 3; ++i)
            pts.insert(pts.end(), {0.5 * i, 0.5 * j, 0.3 * std::sin(1.7 * i) * std::cos(1.3 * j)});
    SurfacePtr wavy = srftest::surface(3, 3, 3, uk, vk, pts);
    ks_surface *srfs[1] = {wavy.get()};

    for (const auto &lim : std::vector<std::pair<int, int>>{{2, 3}, {4, 2}, {3, 3}}) {
        ks_srf_set_tols tols = tols_of(1e-5);
        double dev[2];
        ks_surface *result = nullptr;
        ASSERT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                                  &result, lim.first, lim.second), 0);
        EXPECT_LE(result->nu, lim.first);
        EXPECT_LE(result->nv, lim.second);

        // The boundary splines as the fit makes them: the u pair reaches its
        // limit, so the result's v-min and v-max rows are their control
        // points (held; only the corners, met again as junction points, may
        // move by rounding).
        int n_segs[4] = {1, 1, 1, 1};
        ks_surface *none[1] = {nullptr};
        int zero[1] = {0};
        ks_surface **rows[4] = {none, none, none, none};
        int *codes[4] = {zero, zero, zero, zero};
        int *cnt[4];
        double ***p[4], ***nm[4], ***sp[4];
        int *scnt[4];
        ASSERT_EQ(ks_srf_set_side_data_alloc(n_segs, cnt, p, nm, scnt, sp), 0);
        double cpts[4][3], cnmls[4][3];
        ASSERT_EQ(ks_srf_set_sides(wavy.get(), nullptr, n_segs, rows, codes, tols.bnd_dist, 6, cpts, cnmls, cnt, p, nm,
                                   scnt, sp), 0);
        ks_spline *bs[4];
        for (auto &b : bs) {
            b = ks_bld_bs_kn(3, nullptr, nullptr, 0, 3, 1, 0, 0, 1);
            for (ks_cnode *c = b->node0; c; c = c->next)
                if (c->Pw)
                    c->Pw[0] = c->Pw[1] = c->Pw[2] = 0.0;
        }
        ASSERT_EQ(ks_srf_set_bnd_fit(n_segs, tols.bnd_dist, tols.bnd_ang, cnmls, cnt, p, nm, lim.first, lim.second, bs),
                  0);
        const srftest::Rows g = srftest::rows(result);
        const bool u_held = bs[0]->n >= lim.first, v_held = bs[1]->n >= lim.second;
        EXPECT_TRUE(u_held);
        auto row_points = [&](int side) {
            std::vector<double> out;
            ks_snode *nd = result->node0;
            if (side == 2)
                for (int k = 0; k < result->nv + result->mv - 1; ++k)
                    nd = nd->vnext;
            if (side == 1)
                for (int k = 0; k < result->nu + result->mu - 1; ++k)
                    nd = nd->unext;
            const bool row = side == 0 || side == 2;
            for (; nd && nd->Pw; nd = row ? nd->unext : nd->vnext)
                out.insert(out.end(), nd->Pw, nd->Pw + 3);
            return out;
        };
        auto spline_points = [](ks_spline *b) {
            std::vector<double> out;
            for (ks_cnode *c = b->node0; c; c = c->next)
                if (c->Pw)
                    out.insert(out.end(), c->Pw, c->Pw + 3);
            return out;
        };
        if (u_held) {
            EXPECT_EQ(result->nu, bs[0]->n);
            expect_near_all(row_points(0), spline_points(bs[0]), 1e-12);
            expect_near_all(row_points(2), spline_points(bs[2]), 1e-12);
        }
        if (v_held) {
            expect_near_all(row_points(3), spline_points(bs[3]), 1e-12);
            expect_near_all(row_points(1), spline_points(bs[1]), 1e-12);
        }
        for (auto &b : bs)
            ks_db_bs(&b);
        ks_srf_set_side_data_free(n_segs, cnt, p, nm, scnt, sp);
        free_srf(result);
    }
}

// ------------------------------------------------------------------- sets

TEST(SurfaceSetFit, TwoSurfacesSideBySideInU)
{
    HalvesInU h;
    ks_surface *two[2] = {h.left.get(), h.right.get()};
    ks_srf_set_tols tols = tols_of(1e-3);
    double dev[2] = {-1, -1};
    ks_surface *result = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_set(2, two, h.corners, nullptr, nullptr, nullptr, &tols, nullptr, dev, &result), 0);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->ratu, 0);
    EXPECT_LE(bump_deviation(result), dev[0] + 1e-9);
    free_srf(result);

    // A corner farther than 10 srf_dist from every surface corner.
    double far[3] = {h.Q[2][0] + 0.05, h.Q[2][1], h.Q[2][2]};
    double *moved[4] = {h.corners[0], h.corners[1], far, h.corners[3]};
    EXPECT_EQ(ks_srf_lsq_fit_to_srf_set(2, two, moved, nullptr, nullptr, nullptr, &tols, nullptr, dev, &result), 2);
    EXPECT_EQ(result, nullptr);
}

TEST(SurfaceSetFit, BicubicCutIntoFourPiecesFitsWithinTheReportedDeviation)
{
    SurfacePtr whole = bump();
    std::vector<SurfacePtr> pieces;
    for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
            const double a[2] = {0.5 * i, 0.5 * j}, b[2] = {0.5 * (i + 1), 0.5 * (j + 1)};
            pieces.emplace_back(ks_srf_sub_uvbox(a, b, whole.get()));
            ASSERT_NE(pieces.back(), nullptr);
        }
    // In an order that does not follow the grid.
    ks_surface *set[4] = {pieces[3].get(), pieces[0].get(), pieces[2].get(), pieces[1].get()};
    double Q[4][3];
    double *corners[4];
    const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        const auto P = bump_at(uv[i][0], uv[i][1]);
        std::copy(P.begin(), P.end(), Q[i]);
        corners[i] = Q[i];
    }
    ks_srf_set_tols tols = tols_of(1e-3);
    double dev[2] = {-1, -1};
    ks_surface *result = nullptr;
    ASSERT_EQ(ks_srf_lsq_fit_to_srf_set(4, set, corners, nullptr, nullptr, nullptr, &tols, nullptr, dev, &result), 0);
    EXPECT_GE(dev[0], 0.0);
    EXPECT_LE(bump_deviation(result), dev[0] + 1e-9);
    free_srf(result);
}

// ------------------------------------------------------------ shared steps

TEST(SurfaceSetSteps, SideCopyWritesTheRowOrColumnOfEachSide)
{
    SurfacePtr s = srftest::unit_grid(3, 2); // 4 x 3 control points
    ks_spline *row = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 3, 0, 0, 1);
    ks_spline *col = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 2, 0, 0, 1);
    int k = 0;
    for (ks_cnode *c = row->node0; c; c = c->next, ++k)
        c->Pw[0] = 100 + k, c->Pw[1] = -k, c->Pw[2] = 7;
    k = 0;
    for (ks_cnode *c = col->node0; c; c = c->next, ++k)
        c->Pw[0] = 200 + k, c->Pw[1] = -k, c->Pw[2] = 9;

    ASSERT_EQ(ks_srf_set_side_copy(row, s.get(), 0), 0);
    ASSERT_EQ(ks_srf_set_side_copy(row, s.get(), 2), 0);
    ASSERT_EQ(ks_srf_set_side_copy(col, s.get(), 3), 0);
    ASSERT_EQ(ks_srf_set_side_copy(col, s.get(), 1), 0);
    for (int i = 0; i < 4; ++i) {
        // Rows first, then the columns overwrite the corners.
        if (i > 0 && i < 3) {
            expect_near_all({srftest::control_point(s.get(), i, 0), srftest::control_point(s.get(), i, 0) + 3},
                            {100.0 + i, -1.0 * i, 7.0}, 0.0);
            expect_near_all({srftest::control_point(s.get(), i, 2), srftest::control_point(s.get(), i, 2) + 3},
                            {100.0 + i, -1.0 * i, 7.0}, 0.0);
        }
    }
    for (int j = 0; j < 3; ++j) {
        expect_near_all({srftest::control_point(s.get(), 0, j), srftest::control_point(s.get(), 0, j) + 3},
                        {200.0 + j, -1.0 * j, 9.0}, 0.0);
        expect_near_all({srftest::control_point(s.get(), 3, j), srftest::control_point(s.get(), 3, j) + 3},
                        {200.0 + j, -1.0 * j, 9.0}, 0.0);
    }
    // The interior stays.
    expect_near_all({srftest::control_point(s.get(), 1, 1), srftest::control_point(s.get(), 1, 1) + 3}, {1, 1, 0}, 0.0);
    // A spline of the wrong count or a bad side changes nothing.
    const auto before = srftest::points(s.get());
    EXPECT_EQ(ks_srf_set_side_copy(col, s.get(), 0), 1);
    EXPECT_EQ(ks_srf_set_side_copy(row, s.get(), 1), 1);
    EXPECT_EQ(ks_srf_set_side_copy(row, s.get(), 4), 1);
    EXPECT_EQ(ks_srf_set_side_copy(nullptr, s.get(), 0), 1);
    EXPECT_EQ(srftest::points(s.get()), before);
    ks_db_bs(&row);
    ks_db_bs(&col);
}

TEST(SurfaceSetSteps, ParameterSurfaceExtensionGrowsEachSideByItsEndSpan)
{
    // Knots u 0, 1, 3 and v 0, 2, 2.5: end spans 1, 2 in u and 2, 0.5 in v.
    SurfacePtr s = srftest::surface(3, 1, 1, {0, 1, 3}, {0, 2, 2.5},
                                    {0, 0, 0, 1, 0, 0, 3, 0, 0, 0, 2, 0, 1, 2, 1, 3, 2, 0, 0, 2.5, 0, 1, 2.5, 0,
                                     3, 2.5, 0});
    ASSERT_EQ(ks_srf_set_psrf_xtd(s.get(), 0.5), 0);
    double dom[4];
    ks_domain(reinterpret_cast<ks_ob *>(s.get()), dom);
    EXPECT_DOUBLE_EQ(dom[0], -0.5);
    EXPECT_DOUBLE_EQ(dom[2], 4.0);
    EXPECT_DOUBLE_EQ(dom[1], -1.0);
    EXPECT_DOUBLE_EQ(dom[3], 2.75);
    // The continued first span: (u, v) = (-0.5, 0) lies on the line of the
    // bottom row's first span.
    double P[3];
    ks_eval2_0(-0.5, 0.0, reinterpret_cast<ks_ob *>(s.get()), P);
    expect_near_all({P[0], P[1], P[2]}, {-0.5, 0.0, 0.0}, 1e-12);
    EXPECT_EQ(ks_srf_set_psrf_xtd(nullptr, 0.5), 1);
    EXPECT_EQ(ks_srf_set_psrf_xtd(s.get(), NAN), 1);
}
// ------------------------------------------------------ refused memory

namespace {

// Refuses allocation k of run() for k = 0, 1, ... below dense and then at
// the given stride, until a run meets no refusal: every refused run must
// fail, leave *result null and give back every block; the unrefused one
// must succeed.
template <class Run> void expect_refusals_fail(Run run, long dense, long stride)
{
    for (long k = 0;; k += k < dense ? 1 : stride) {
        KsCountingMemory mem;
        mem.fail_once(k);
        ks_surface *result = nullptr;
        const int r = run(&result);
        const long refused = mem.refusals();
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            ASSERT_NE(result, nullptr);
            free_srf(result);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_NE(r, 0) << "allocation " << k;
        EXPECT_EQ(result, nullptr) << "allocation " << k;
        free_srf(result);
        EXPECT_EQ(mem.live(), 0u) << "allocation " << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << "allocation " << k;
    }
}

} // namespace

TEST(SurfaceSetFit, EveryRefusedAllocationFailsWhole)
{
    SurfacePtr s = bump();
    ks_surface *srfs[1] = {s.get()};
    // The preparation densely, the fitting engine's share at a stride.
    expect_refusals_fail(
        [&](ks_surface **out) {
            ks_srf_set_tols tols = tols_of(1e-2);
            double dev[2];
            return ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, nullptr, nullptr, nullptr, &tols, nullptr, dev,
                                                   out, 100, 100);
        },
        100000, 1);
    HalvesInU h;
    ks_surface *two[2] = {h.left.get(), h.right.get()};
    expect_refusals_fail(
        [&](ks_surface **out) {
            ks_srf_set_tols tols = tols_of(1e-2);
            double dev[2];
            return ks_srf_lsq_fit_to_srf_set(2, two, h.corners, nullptr, nullptr, nullptr, &tols, nullptr, dev, out);
        },
        100000, 1);
}

namespace {

// A neighbour across the bump's v-min side: its v-max row is the bump's
// v-min row and it rises away from the bump, meeting it at a crease.
SurfacePtr below_neighbour()
{
    std::vector<double> p;
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 4; ++i) {
            const double back = (3 - j) / 3.0;
            p.insert(p.end(), {static_cast<double>(i), -1.5 * back, kBumpZ[0][i] + 0.6 * back});
        }
    return srftest::surface(3, 3, 3, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, p);
}

std::vector<double> unit_normal(ks_surface *s, double u, double v)
{
    double P[3], N[3];
    ks_eval2_0normal(u, v, reinterpret_cast<ks_ob *>(s), 1, P, N);
    return {N[0], N[1], N[2]};
}

} // namespace

TEST(SurfaceSetFit, NeighbourWithNormalsAlongASideGivesItsNormalsThere)
{
    // Position only keeps the bump's own normal at the side; with normals
    // the result turns to the neighbour's across the crease.
    SurfacePtr s = bump(), J = below_neighbour();
    ks_surface *srfs[1] = {s.get()};
    for (int code : {0, 1}) {
        ks_surface *row0[1] = {J.get()}, *free1[1] = {nullptr}, *free2[1] = {nullptr}, *free3[1] = {nullptr};
        int c0[1] = {code}, z1[1] = {0}, z2[1] = {0}, z3[1] = {0};
        int n_segs[4] = {1, 1, 1, 1};
        ks_surface **rows[4] = {row0, free1, free2, free3};
        int *codes[4] = {c0, z1, z2, z3};
        ks_srf_set_tols tols = tols_of(1e-3);
        double dev[2] = {-1, -1};
        ks_surface *result = nullptr;
        ASSERT_EQ(ks_srf_lsq_fit_to_srf_set_spans(1, srfs, nullptr, n_segs, rows, codes, &tols, nullptr, dev, &result,
                                                  100, 100), 0)
            << code;
        double dom[4];
        ks_domain(reinterpret_cast<ks_ob *>(result), dom);
        // Middle of the v-min side: the result's normal against J's (at the
        // common edge, J's v-max) and the bump's own.
        const auto Nr = unit_normal(result, 0.5 * (dom[0] + dom[2]), dom[1]);
        double P[3], NJ[3], Ns[3];
        ks_eval2_0normal(0.5, 1.0, reinterpret_cast<ks_ob *>(J.get()), 4, P, NJ);
        ks_eval2_0normal(0.5, 0.0, reinterpret_cast<ks_ob *>(s.get()), 1, P, Ns);
        const double toJ = std::acos(std::min(1.0, Nr[0] * NJ[0] + Nr[1] * NJ[1] + Nr[2] * NJ[2]));
        const double toS = std::acos(std::min(1.0, Nr[0] * Ns[0] + Nr[1] * Ns[1] + Nr[2] * Ns[2]));
        EXPECT_GE(dev[0], 0.0);
        if (code == 0) {
            EXPECT_LT(toS, 0.01);
            EXPECT_GT(toJ, 0.5);
        } else {
            EXPECT_LT(toJ, 0.02);
            EXPECT_GT(toS, 0.5);
        }
        free_srf(result);
    }
}
