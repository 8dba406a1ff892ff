// The multi-surface fillet entry points on the right-angle corner of the
// floor z = 0 and the wall x = 0: the ball of radius 1 rolls on the line
// x = z = 1, and a fitted fillet keeps within the tolerance of the sphere
// of radius 1 about that line.  Repeated calls reuse what the inputs leave
// valid; the rail families refuse rails on surfaces left out.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "fit_headers.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/centre_rail.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/entry_points/msf_entry_points.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "multi_fillet/tubes/tube_surface_fit.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"

namespace {

using msftest::corner_floor;
using msftest::corner_wall;
using msftest::kQuarter;
using msftest::ob;

constexpr double kTol = 1e-3;

// The host's side of the corner: one floor and one wall, kept by the test.
struct Corner {
    ks_ob *srfs0[1], *srfs1[1];
    int flips[1] = {0};
    Corner()
    {
        srfs0[0] = ob(corner_floor());
        srfs1[0] = ob(corner_wall());
    }
    ~Corner()
    {
        ks_delete(&srfs0[0]);
        ks_delete(&srfs1[0]);
    }
    Corner(const Corner &) = delete;
    Corner &operator=(const Corner &) = delete;
};

// The main road's settings; each case changes what it needs.
struct Settings {
    double dist_tol = kTol, angle_tol = 0.01, radius = 1.0;
    int r_mode = 0;
    double r_const = 0.0;
    int fit_type = 0, fit_mode = 0;
    double fit_tol = kTol;
    int fit_n_min = 10, fit_n_max = 100, fit_deg = 3, fit_cont = 1, ext_ends = 0;
};

int run_msf(Corner &c, as_msf_header **h, const Settings &s = Settings())
{
    return as_msf(1, c.srfs0, c.flips, 1, c.srfs1, c.flips, 0, s.dist_tol, s.angle_tol, s.radius,
                  nullptr, s.r_mode, s.r_const, 0, nullptr, 0, s.fit_type, s.fit_mode, s.fit_tol,
                  s.fit_n_min, s.fit_n_max, s.fit_deg, s.fit_cont, s.ext_ends, h);
}

int run_init(Corner &c, as_msf_header **h, const Settings &s)
{
    return as_msf_init(1, c.srfs0, c.flips, 1, c.srfs1, c.flips, 0, s.dist_tol, s.angle_tol,
                       s.radius, nullptr, s.r_mode, s.r_const, 0, nullptr, 0, s.fit_type,
                       s.fit_mode, s.fit_tol, s.fit_n_min, s.fit_n_max, s.fit_deg, s.fit_cont,
                       s.ext_ends, h);
}

// Largest distance of the centre rail from the line x = z = 1 (41 samples
// a piece).
double rail_off_line(as_msf_header *h)
{
    double worst = 0.0;
    as_msf_cenRail_piece *p = h->cenRail->head;
    for (int i = 0; i < h->cenRail->count; ++i, p = p->next) {
        double dom[2];
        EXPECT_EQ(ks_domain(ob(p->crv), dom), 0);
        for (int k = 0; k <= 40; ++k) {
            double P[3];
            EXPECT_GE(ks_eval1_0(dom[0] + (dom[1] - dom[0]) * k / 40.0, ob(p->crv), P), 0);
            worst = std::fmax(worst, std::hypot(P[0] - 1.0, P[2] - 1.0));
        }
    }
    return worst;
}

// Eleven sections on the header's rail, as the section construction would
// make them: at evenly spread rail parameters the cubic quarter arc from
// the floor contact (1, y, 0) to the wall contact (0, y, 1) about the rail
// point (1, y, 1).
bool add_rail_sections(as_msf_header *h, int count = 11)
{
    if (!h->cenRail || !h->multiSrf[0] || !h->multiSrf[1])
        return false;
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = h->multiSrf[1]->head;
    as_msf_xsection *prev = nullptr;
    for (int i = 0; i < count; ++i) {
        const double u = h->cenRail->u0 + (h->cenRail->u1 - h->cenRail->u0) * i / (count - 1);
        double C[3], D1[3], D2[3];
        if (!as_msf_find_railpiece_u(h, u, C, D1, D2))
            return false;
        const double y = C[1];
        const double ctrl[12] = {1, y, 0, 1 - kQuarter, y, 0, 0, y, 1 - kQuarter, 0, y, 1};
        const double aux[3] = {1, y, 1};
        const double P0[3] = {1, y, 0}, P3[3] = {0, y, 1};
        double uv0[2], uv1[2];
        ks_close_point(A->srf, P0, uv0);
        ks_close_point(B->srf, P3, uv1);
        as_msf_xsection *x = as_msf_new_xsection(u, 1.0, 3, A, B, uv0, uv1, aux, ctrl);
        if (!x || !as_msf_add_xsection(h, x, prev))
            return false;
        prev = x;
    }
    return true;
}

// Largest departure of the fitted surfaces from the round of radius 1 about
// x = z = 1 (21 x 21 samples each), and from the quarter it spans.
double fillet_error(const as_msf_header *h)
{
    double worst = 0.0;
    int n = 0;
    for (const ks_srfs *c = h->filSrfs->srfs0; c; c = c->next, ++n) {
        double d[4]; // u0, v0, u1, v1
        EXPECT_EQ(ks_domain(ob(c->srf), d), 0);
        for (int i = 0; i <= 20; ++i)
            for (int j = 0; j <= 20; ++j) {
                double P[3];
                EXPECT_GE(ks_eval2_0(d[0] + (d[2] - d[0]) * i / 20.0,
                                     d[1] + (d[3] - d[1]) * j / 20.0, ob(c->srf), P),
                          0);
                worst = std::fmax(worst, std::fabs(std::hypot(P[0] - 1.0, P[2] - 1.0) - 1.0));
                // The quarter between the two contacts, never beyond them.
                worst = std::fmax(worst, std::fmax(P[0] - 1.0, P[2] - 1.0));
                worst = std::fmax(worst, std::fmax(-P[1], P[1] - 4.0));
            }
    }
    EXPECT_GT(n, 0);
    return worst;
}

// A header with its rail and the test's sections, not yet fitted.
as_msf_header *railed_corner(Corner &c, const Settings &s = Settings())
{
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_init(c, &h, s), 0);
    if (!h)
        return nullptr;
    EXPECT_GT(as_msf_cenRail_bld(h), 0);
    EXPECT_TRUE(add_rail_sections(h));
    return h;
}

// A header fitted through the test's sections.
as_msf_header *fitted_corner(Corner &c, const Settings &s = Settings())
{
    as_msf_header *h = railed_corner(c, s);
    if (!h)
        return nullptr;
    EXPECT_EQ(run_msf(c, &h, s), 1);
    return h;
}

TEST(MsfEntryPoints, MainRoadBuildsRailThenFitsThenReuses)
{
    Corner c;
    as_msf_header *h = nullptr;
    // The rail, then the sections given by hand.
    EXPECT_EQ(run_init(c, &h, Settings()), 0);
    ASSERT_NE(h, nullptr);
    EXPECT_GT(as_msf_cenRail_bld(h), 0);
    ASSERT_NE(h->cenRail, nullptr);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->filSrfs, nullptr);
    EXPECT_LE(rail_off_line(h), h->dist_tol);
    as_msf_cenRail *rail = h->cenRail;

    ASSERT_TRUE(add_rail_sections(h));
    EXPECT_EQ(run_msf(c, &h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->cenRail, rail);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_GE(h->max_dist_err[0], 0.0);
    EXPECT_LE(h->max_dist_err[0], kTol);
    EXPECT_GE(h->max_dist_err[1], 0.0);
    EXPECT_LE(h->max_dist_err[1], kTol);
    // The quarter arcs themselves depart from the circle by about 3e-4.
    EXPECT_LE(fillet_error(h), kTol);

    ks_srfs_list *fitted = h->filSrfs;
    as_msf_xsections *sections = h->xsections;
    EXPECT_EQ(run_msf(c, &h), 0);
    EXPECT_EQ(h->filSrfs, fitted);
    EXPECT_EQ(h->xsections, sections);
    EXPECT_EQ(h->cenRail, rail);
    as_msf_header_dbl(&h);
}

// Largest departure of the sections from the circle of radius 1 about
// x = z = 1 in their planes y = const (each cubic at 21 parameters), and
// from their planes.
double section_error(const as_msf_header *h)
{
    double worst = 0.0;
    const as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
        const int n = x->deg;
        for (int k = 0; k <= 20; ++k) {
            // de Casteljau
            double P[8][3];
            for (int j = 0; j <= n; ++j)
                for (int d = 0; d < 3; ++d)
                    P[j][d] = x->ctrl[3 * j + d];
            const double t = k / 20.0;
            for (int r = 1; r <= n; ++r)
                for (int j = 0; j + r <= n; ++j)
                    for (int d = 0; d < 3; ++d)
                        P[j][d] = (1 - t) * P[j][d] + t * P[j + 1][d];
            worst = std::fmax(worst, std::fabs(std::hypot(P[0][0] - 1.0, P[0][2] - 1.0) - 1.0));
            worst = std::fmax(worst, std::fabs(P[0][1] - x->ctrl[1]));
        }
    }
    return worst;
}

TEST(MsfEntryPoints, MainRoadFirstCallFits)
{
    Corner c;
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_msf(c, &h), 1);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->filSrfs, nullptr);
    ASSERT_NE(h->xsections, nullptr);
    EXPECT_GE(h->xsections->count, 2);
    for (int side = 0; side < 2; ++side) {
        EXPECT_GE(h->max_dist_err[side], 0.0);
        EXPECT_LE(h->max_dist_err[side], h->dist_tol);
    }
    // A cubic quarter arc departs from its circle by about 2.7e-4.
    EXPECT_LE(section_error(h), 2.8e-4 + h->dist_tol);
    EXPECT_LE(fillet_error(h), kTol);
    as_msf_header_dbl(&h);
}

// What a changed input drops, stage by stage.
TEST(MsfEntryPoints, ChangedInputsDropOnlyWhatTheyInvalidate)
{
    Corner c;
    {
        // The span limit carries only the results.
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        as_msf_xsections *sections = h->xsections;
        as_msf_cenRail *rail = h->cenRail;
        Settings s;
        s.fit_n_max = 50;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_EQ(h->xsections, sections);
        EXPECT_EQ(h->cenRail, rail);
        // The full call refits the same sections.
        EXPECT_EQ(run_msf(c, &h, s), 1);
        EXPECT_EQ(h->xsections, sections);
        ASSERT_NE(h->filSrfs, nullptr);
        EXPECT_LE(fillet_error(h), kTol);
        as_msf_header_dbl(&h);
    }
    {
        // Leaving the preview type 5 drops the sections too.
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        Settings s;
        s.fit_type = 5;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->ext_ends, 0);
        ASSERT_TRUE(add_rail_sections(h));
        s.fit_type = 1;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->xsections, nullptr);
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_NE(h->cenRail, nullptr);
        as_msf_header_dbl(&h);
    }
    {
        // The radius carries the sections, not the rail.
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        as_msf_cenRail *rail = h->cenRail;
        Settings s;
        s.radius = 0.5;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->cenRail, rail);
        EXPECT_EQ(h->xsections, nullptr);
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_EQ(h->radius, 0.5);
        as_msf_header_dbl(&h);
    }
    {
        // Other section settings need new section shapes; sections whose
        // shape was not recomputed go, reshaped ones stay (every ball
        // section here takes the new shape).
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        as_msf_cenRail *rail = h->cenRail;
        as_msf_xsections *sections = h->xsections;
        ASSERT_NE(sections, nullptr);
        const int count = sections->count;
        const double params[2] = {0.5, 0};
        EXPECT_EQ(as_msf_init(1, c.srfs0, c.flips, 1, c.srfs1, c.flips, 0, kTol, 0.01, 1.0,
                              nullptr, 0, 0.0, 1, params, 0, 0, 0, kTol, 10, 100, 3, 1, 0, &h),
                  1);
        EXPECT_EQ(h->cenRail, rail);
        ASSERT_EQ(h->xsections, sections);
        EXPECT_EQ(h->xsections->count, count);
        as_msf_xsection *x = h->xsections->first;
        for (int i = 0; i < count; ++i, x = x->next) {
            EXPECT_EQ(x->deg, 3);
            for (int k = 0; k < 12; ++k)
                EXPECT_TRUE(std::isfinite(x->ctrl[k]));
        }
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_EQ(h->xsect_type, 1);
        EXPECT_EQ(h->xsect_params[0], 0.5);
        as_msf_header_dbl(&h);
    }
    {
        // Constant size: the rail is built at r_const / 4, and a radius
        // other than that drops the sections.
        Settings s;
        s.r_mode = 1;
        s.r_const = 4.0;
        as_msf_header *h = fitted_corner(c, s);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->radius, 1.0);
        EXPECT_LE(rail_off_line(h), kTol);
        ASSERT_NE(h->filSrfs, nullptr);
        EXPECT_LE(fillet_error(h), kTol);
        s.radius = 1.0;
        EXPECT_EQ(run_msf(c, &h, s), 0);
        s.radius = 2.0;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_NE(h->cenRail, nullptr);
        EXPECT_EQ(h->xsections, nullptr);
        EXPECT_EQ(h->filSrfs, nullptr);
        as_msf_header_dbl(&h);
    }
    {
        // An end mode asked before: another single-end mode drops the
        // results, both ends keeps them.
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        ks_srfs_list *fitted = h->filSrfs;
        h->ext_ends = 2;
        Settings s;
        s.ext_ends = 1;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->filSrfs, fitted);
        EXPECT_EQ(h->ext_ends, 1);
        h->ext_ends = 2;
        s.ext_ends = 3;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->filSrfs, nullptr);
        EXPECT_EQ(h->ext_ends, 3);
        as_msf_header_dbl(&h);
    }
    {
        // The tolerances carry the rail.
        as_msf_header *h = fitted_corner(c);
        ASSERT_NE(h, nullptr);
        Settings s;
        s.dist_tol = 2e-3;
        EXPECT_EQ(run_init(c, &h, s), 1);
        EXPECT_EQ(h->cenRail, nullptr);
        EXPECT_EQ(h->xsections, nullptr);
        EXPECT_EQ(h->filSrfs, nullptr);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfEntryPoints, SectionSettingsCompatibility)
{
    struct Case {
        int ta, tb;
        double pa[2], pb[2];
        int va, vb, want;
    } cases[] = {
        {0, 0, {1, 2}, {3, 4}, 0, 5, 1},   // type 0: always the same
        {0, 1, {0, 0}, {0, 0}, 0, 0, 0},   // types differ
        {1, 1, {1, 9}, {1, 7}, 0, 0, 1},   // only the first parameter counts
        {1, 1, {1, 0}, {1.5, 0}, 0, 0, 0},
        {3, 3, {1, 2}, {1, 2.5}, 0, 0, 0}, // the second counts too
        {3, 3, {1, 2}, {1, 2}, 0, 0, 1},
        {2, 2, {1, 0}, {2, 0}, 0, 0, 1},   // variant 0: parameters ignored
        {2, 2, {1, 0}, {1, 0}, 0, 1, 0},   // variants differ
        {2, 2, {1, 0}, {2, 0}, 1, 1, 0},
        {10, 10, {1, 0}, {1, 0}, 2, 2, 1},
    };
    for (const Case &k : cases)
        EXPECT_EQ(as_msf_xsectType_compat(k.ta, k.tb, k.pa, k.pb, k.va, k.vb), k.want)
            << k.ta << " " << k.va << " " << k.vb;
}

// A round edge along the host's rail: the line x = z = 1 itself.
TEST(MsfEntryPoints, RoundEdgeTakesTheGivenRail)
{
    Corner c;
    const double a[3] = {1, 0, 1}, b[3] = {1, 4, 1};
    ks_curve *line = ks_crv_bs(ks_bs_line_t2pt(0.0, 4.0, a, b, 3));
    ASSERT_NE(line, nullptr);
    ks_curve *crvs[1] = {line};
    const int idx[1] = {0};
    Settings s;
    as_msf_header *h = nullptr;
    auto run = [&](const int *i0, const int *i1) {
        return as_msf_round_edge(1, c.srfs0, c.flips, 1, c.srfs1, c.flips, 1, crvs, i0, nullptr,
                                 i1, 0, 0, s.dist_tol, s.angle_tol, s.radius, nullptr, 0, 0.0, 0,
                                 nullptr, 0, 0, 0, s.fit_tol, 10, 100, 3, 1, 0, 1, 0.0, &h);
    };
    const int bad[1] = {1};
    EXPECT_EQ(run(idx, bad), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(run(bad, idx), -1);
    EXPECT_EQ(h, nullptr);
    EXPECT_EQ(run(idx, idx), -2);
    ASSERT_NE(h, nullptr);
    ASSERT_NE(h->cenRail, nullptr);
    EXPECT_EQ(h->cenRail->given, 1.0);
    EXPECT_EQ(h->cenRail->u0, 0.0);
    EXPECT_EQ(h->cenRail->u1, 4.0);
    EXPECT_EQ(h->cenRail->head->srf0, h->multiSrf[0]->head);
    EXPECT_EQ(h->cenRail->head->srf1, h->multiSrf[1]->head);
    EXPECT_NE(h->cenRail->head->crv, line);
    ASSERT_TRUE(add_rail_sections(h));
    EXPECT_EQ(run(idx, idx), 1);
    ASSERT_NE(h->filSrfs, nullptr);
    EXPECT_LE(fillet_error(h), kTol);
    EXPECT_EQ(run(idx, idx), 0);
    as_msf_header_dbl(&h);
    ks_ob *o = ob(line);
    ks_delete(&o);
}

// The end settings of a round edge: with an extension asked, another
// distance drops the results only for the extension kind 1 (compared
// exactly).
TEST(MsfEntryPoints, RoundEdgeExtensionSettings)
{
    Corner c;
    as_msf_header *h = as_msf_header_bld(0, kTol, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    auto init = [&](int ext_ends, int ext_type, double ext_dist) {
        return as_msf_init_round_edge(1, c.srfs0, c.flips, 1, c.srfs1, c.flips, 0, nullptr,
                                      nullptr, nullptr, nullptr, 0, 0, kTol, 0.01, 1.0, nullptr,
                                      0, 0.0, 0, nullptr, 0, 0, 0, kTol, 10, 100, 3, 1, ext_ends,
                                      ext_type, ext_dist, &h);
    };
    auto fake_result = [&] {
        const double P0[3] = {0, 0, 5}, P1[3] = {1, 0, 5}, P2[3] = {0, 1, 5};
        h->filSrfs = ks_bld_srfl(ks_srf_pln(P0, P1, P2));
        ASSERT_NE(h->filSrfs, nullptr);
    };
    EXPECT_EQ(init(1, 1, 0.5), 1);
    fake_result();
    EXPECT_EQ(init(1, 1, 0.5), 1);
    EXPECT_NE(h->filSrfs, nullptr);
    EXPECT_EQ(init(1, 1, std::nextafter(0.5, 1.0)), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    fake_result();
    EXPECT_EQ(init(1, 0, 0.5), 1);
    EXPECT_EQ(h->filSrfs, nullptr);
    fake_result();
    EXPECT_EQ(init(1, 0, 0.25), 1);
    EXPECT_NE(h->filSrfs, nullptr);
    EXPECT_EQ(h->ext_dist, 0.25);
    as_msf_header_dbl(&h);
}

// The rail families on a floor with three surfaces side by side.
struct RailFloor {
    ks_ob *srfs[3];
    ks_curve *rail = nullptr;
    RailFloor()
    {
        srfs[0] = ob(msftest::plane_patch(-3, 3, -1, 5));
        srfs[1] = ob(msftest::plane_patch(3, 6, -1, 5));
        srfs[2] = ob(msftest::plane_patch(6, 9, -1, 5));
        double a[2], b[2];
        const double P[3] = {0, 0, 0}, Q[3] = {0, 4, 0};
        ks_close_point(srfs[0], P, a);
        ks_close_point(srfs[0], Q, b);
        rail = ks_crv_bs(ks_bs_line_t2pt(0.0, 1.0, a, b, 2));
    }
    ~RailFloor()
    {
        for (ks_ob *&s : srfs)
            ks_delete(&s);
        ks_ob *o = ob(rail);
        ks_delete(&o);
    }
    RailFloor(const RailFloor &) = delete;
    RailFloor &operator=(const RailFloor &) = delete;
};

int run_tube(RailFloor &f, const int *flips, const int *pc_index, int arc_deg, int arc_spans,
             as_msf_header **h, int n = 3)
{
    ks_curve *pcrvs[1] = {f.rail};
    return as_msf_tube(n, f.srfs, flips, 1, pc_index, pcrvs, 0, kTol, 0.01, 0, 0, 1.0, 0.0,
                       arc_deg, arc_spans, 0.0, 90.0, 0, 0, 0.0, 0.0, 1.0, nullptr, 0, 0, kTol,
                       10, 100, 3, 1, 0, h);
}

int run_wall(RailFloor &f, const int *flips, const int *pc_index, as_msf_header **h)
{
    ks_curve *pcrvs[1] = {f.rail};
    double dir[3] = {0, 0, 1};
    return as_msf_railWall(3, f.srfs, flips, 1, pc_index, pcrvs, 0, kTol, 0.01, 0, 1, 30.0,
                           nullptr, dir, 0, 1.0, nullptr, 0, 0, kTol, 10, 100, 3, 1, h);
}

TEST(MsfEntryPoints, RailFamiliesRefuseRailsOnSurfacesLeftOut)
{
    RailFloor f;
    ASSERT_NE(f.rail, nullptr);
    const int on_left_out[1] = {1}, on_first[1] = {0}, far[1] = {7};
    const int flips[3] = {0, 2, 0};
    {
        as_msf_header *h = nullptr;
        EXPECT_EQ(run_tube(f, flips, on_left_out, 3, 1, &h), -1);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(run_wall(f, flips, on_left_out, &h), -1);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(run_tube(f, flips, far, 3, 1, &h), -1);
        EXPECT_EQ(h, nullptr);
        EXPECT_EQ(run_wall(f, flips, far, &h), -1);
        EXPECT_EQ(h, nullptr);
    }
    {
        // A surface flagged 2 that no rail uses is left out of side 0.
        ks_curve *pcrvs[1] = {f.rail};
        as_msf_header *h = nullptr;
        EXPECT_EQ(as_msf_init_1rail(1, 3, f.srfs, flips, 1, on_first, pcrvs, 0, kTol, 0.01, 0,
                                    1.0, nullptr, 0, 0, kTol, 10, 100, 3, 1, 0, &h),
                  0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->rail_kind, 1);
        ASSERT_NE(h->multiSrf[0], nullptr);
        ASSERT_EQ(h->multiSrf[0]->count, 2);
        EXPECT_EQ(h->multiSrf[0]->head->srf, f.srfs[0]);
        EXPECT_EQ(h->multiSrf[0]->head->next->srf, f.srfs[2]);
        ASSERT_NE(h->freeRail, nullptr);
        ASSERT_EQ(h->freeRail->count0, 1);
        EXPECT_EQ(h->freeRail->pieces0->srf, h->multiSrf[0]->head);
        EXPECT_NE(h->freeRail->pieces0->pcrv, f.rail);
        // The rail on the floor: x = 0, y from 0 to 4.
        for (double u : {0.0, 0.5, 1.0}) {
            double P[3], T[3];
            as_msf_eval_freeRail(h, u, 0, P, T);
            EXPECT_NEAR(P[0], 0.0, 1e-9);
            EXPECT_NEAR(P[1], 4.0 * u, 1e-9);
            EXPECT_NEAR(P[2], 0.0, 1e-9);
        }
        // Unchanged inputs keep the free rail.
        as_msf_freeRail_data *rail = h->freeRail;
        EXPECT_EQ(as_msf_init_1rail(1, 3, f.srfs, flips, 1, on_first, pcrvs, 0, kTol, 0.01, 0,
                                    1.0, nullptr, 0, 0, kTol, 10, 100, 3, 1, 0, &h),
                  1);
        EXPECT_EQ(h->freeRail, rail);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfEntryPoints, TubeWithABadArcStoresNothing)
{
    RailFloor f;
    ASSERT_NE(f.rail, nullptr);
    const int flips[3] = {0, 0, 0}, on_first[1] = {0};
    as_msf_header *h = nullptr;
    EXPECT_EQ(run_tube(f, flips, on_first, 5, 4, &h), -2);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->tube, nullptr);
    EXPECT_EQ(h->xsections, nullptr);
    EXPECT_EQ(h->filSrfs, nullptr);
    // A good arc builds the tube.
    EXPECT_EQ(run_tube(f, flips, on_first, 3, 1, &h), 1);
    ASSERT_NE(h, nullptr);
    EXPECT_NE(h->tube, nullptr);
    as_msf_header_dbl(&h);
}

// The fitted tube runs along +y; a side-0 rail drawn at an angle to it on
// the floor gives that angle at either end.
TEST(MsfEntryPoints, TubeEndAngleAgainstTheRail)
{
    struct Case {
        double x0, y0, x1, y1, want;
    } cases[] = {
        {0, 0, 0, 4, 0.0},
        {0, 0, 2, 2, M_PI / 4}, // (the floor spans x in [-3, 3], y in [-1, 5])
        {0, 4, 0, 0, M_PI},
        {0, 0, -2, 2 * std::sqrt(3.0), M_PI / 6},
    };
    for (const Case &k : cases) {
        as_msf_header *h = msftest::tube_header(5, 0.0);
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(as_msf_tube_end_angle(h, 0), M_PI); // nothing to measure yet
        int lim = 0;
        ASSERT_EQ(as_msf_fit_tube(h, 0, 0, 1e-3, 10, 100, 3, 1, &lim), 1);
        as_msf_multiSrf_srf *A = h->multiSrf[0]->head;
        const double P[3] = {k.x0, k.y0, 0}, Q[3] = {k.x1, k.y1, 0};
        double a[2], b[2];
        ks_close_point(A->srf, P, a);
        ks_close_point(A->srf, Q, b);
        msftest::add_rail_piece(h, 0, A, 0.0, 1.0, a, b);
        h->freeRail->u0 = 0.0;
        h->freeRail->u1 = 1.0;
        for (int end = 0; end < 2; ++end)
            EXPECT_NEAR(as_msf_tube_end_angle(h, end), k.want, 1e-3) << k.x1 << " " << end;
        // Only a tube is measured.
        h->rail_kind = 2;
        EXPECT_EQ(as_msf_tube_end_angle(h, 0), 0.0);
        as_msf_header_dbl(&h);
    }
}

TEST(MsfEntryPoints, NonFiniteInputsAreRefused)
{
    Corner c;
    as_msf_header *h = nullptr;
    Settings s;
    s.radius = NAN;
    EXPECT_EQ(run_msf(c, &h, s), -1);
    EXPECT_EQ(h, nullptr);
    s = Settings();
    s.dist_tol = INFINITY;
    EXPECT_EQ(run_msf(c, &h, s), -1);
    EXPECT_EQ(h, nullptr);
}

// Every allocation of the main road refused in turn, on a new header and on
// one holding its rail and sections: a failure is reported and, once the
// header and the side surfaces are freed, nothing is left (the fit and the
// sections may leave evaluation data on the side surfaces, which go with
// them).
TEST(MsfEntryPoints, RefusedAllocationsReportAndLeakNothing)
{
    for (int call = 0; call < 2; ++call) {
        long total = 0;
        {
            KsCountingMemory mem;
            Corner c;
            as_msf_header *h = call == 1 ? railed_corner(c) : nullptr;
            if (call == 1) {
                ASSERT_NE(h, nullptr);
            }
            const long before = mem.allocations();
            EXPECT_EQ(run_msf(c, &h), 1);
            total = mem.allocations() - before;
            as_msf_header_dbl(&h);
        }
        ASSERT_GT(total, 0);
        for (long k = 0; k < total; k += k < 50 ? 1 : total / 40 + 1) {
            KsCountingMemory mem;
            const size_t live = mem.live();
            {
                Corner c;
                as_msf_header *h = call == 1 ? railed_corner(c) : nullptr;
                if (call == 1) {
                    ASSERT_NE(h, nullptr);
                }
                mem.fail_once(k);
                const int r = run_msf(c, &h);
                const bool refused = mem.refusals() > 0;
                mem.fail_from(-1);
                if (refused) {
                    if (r >= 0) {
                        // Recovered inside: then the fillet must be right.
                        ASSERT_NE(h, nullptr) << k;
                        ASSERT_NE(h->filSrfs, nullptr) << k;
                        EXPECT_LE(fillet_error(h), kTol) << k;
                    } else if (h) {
                        EXPECT_EQ(h->filSrfs, nullptr) << k;
                    }
                }
                as_msf_header_dbl(&h);
            }
            EXPECT_EQ(mem.live(), live) << call << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        }
    }
}

} // namespace
