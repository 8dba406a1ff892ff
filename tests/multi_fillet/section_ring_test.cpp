// The ring of cross-sections and its densification, driven by analytic
// sections: the quarter arcs of the radius-1 round of the right-angle
// corner (floor z = 0, wall x = 0) about the line x = z = 1, with the rail
// parameter u as the y coordinate; sections exist only on a window of u,
// as when a contact point runs off its face.  Other scenes bend the
// sections round the z axis, fold a section's end back, or stand up a
// rail wall, so that the placement and the halving can be checked against
// the exact geometry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "curve/conics/lines_circles.h"
#include "eval/span_location.h"
#include "multi_fillet/rails/centre_rail.h"
#include "ks_test.h"
#include "fit_headers.h"
#include "msf_fixtures.h"
#include "multi_fillet/sections/cross_section_ring.h"
#include "multi_fillet/sections/cross_section_ring_internal.h"
#include "multi_fillet/sections/section_densification.h"
#include "multi_fillet/sections/section_densification_internal.h"
#include "core/tolerance.h"
#include "object/point/point_list.h"

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

enum class Shape {
    Corner, // straight round along y = u
    Bent,   // the corner's sections turned by u radians about the z axis, 10 out;
            // inside (fold_a, fold_b) the floor contact runs ahead along the bend
    Wall,   // a wall of height 10 standing on the x axis, x = u
    NaNAt,  // the corner, with a non-finite point inside (nan_a, nan_b)
    Tube,   // the corner's arcs as a tube of radius 1 about x = 0, z = 1
};

// What the fake construction makes; reset by each test.
struct Scene {
    Shape shape = Shape::Corner;
    double lo = -kInf, hi = kInf; // sections exist on [lo, hi]
    int deg = 3;
    double fold_a = 0.0, fold_b = 0.0;
    double nan_a = 0.0, nan_b = 0.0;
    std::vector<double> tol_seen; // the header's dist_tol at each call
    long calls = 0;
} g;

void corner_points(double y, int deg, double *ctrl)
{
    if (deg == 3) {
        const double k = msftest::kQuarter;
        const double q[12] = {1, y, 0, 1 - k, y, 0, 0, y, 1 - k, 0, y, 1};
        for (int i = 0; i < 12; ++i)
            ctrl[i] = q[i];
        return;
    }
    for (int i = 0; i <= deg; ++i) {
        const double a = 0.5 * M_PI * i / deg;
        ctrl[3 * i] = 1 - std::sin(a);
        ctrl[3 * i + 1] = y;
        ctrl[3 * i + 2] = 1 - std::cos(a);
    }
}

int fake_section(as_msf_header *hdr, as_msf_multiSrf_srf *, as_msf_multiSrf_srf *, double u,
                 int, double, as_msf_xsection *, as_msf_xsection *, as_msf_xsection **x)
{
    ++g.calls;
    g.tol_seen.push_back(hdr->dist_tol);
    *x = nullptr;
    if (!(u >= g.lo && u <= g.hi))
        return 0;
    double ctrl[24] = {0}, aux[3] = {1, u, 1};
    int deg = g.deg;
    double r = 1.0;
    switch (g.shape) {
    case Shape::Tube:
        corner_points(u, deg, ctrl);
        aux[0] = 0.0;
        break;
    case Shape::Corner:
    case Shape::NaNAt:
        corner_points(u, deg, ctrl);
        if (g.shape == Shape::NaNAt && u > g.nan_a && u < g.nan_b)
            ctrl[4] = std::nan("");
        break;
    case Shape::Bent: {
        corner_points(0.0, deg, ctrl);
        const double c = std::cos(u), s = std::sin(u);
        for (int i = 0; i <= deg; ++i) {
            const double X = ctrl[3 * i] + 10.0, Y = ctrl[3 * i + 1];
            ctrl[3 * i] = c * X - s * Y;
            ctrl[3 * i + 1] = s * X + c * Y;
        }
        if (u > g.fold_a && u < g.fold_b) {
            // Twice the arc between the fold's ends at its middle.
            const double w = g.fold_b - g.fold_a;
            const double F = 4.0 * (u - g.fold_a) * (g.fold_b - u) / (w * w) * 22.0 * w;
            ctrl[0] -= s * F;
            ctrl[1] += c * F;
        }
        aux[0] = 11.0 * c;
        aux[1] = 11.0 * s;
        break;
    }
    case Shape::Wall: {
        deg = 1;
        r = 10.0;
        const double w[6] = {u, 0, 0, u, 0, 10};
        for (int i = 0; i < 6; ++i)
            ctrl[i] = w[i];
        aux[0] = 0;
        aux[1] = 1;
        aux[2] = 0;
        break;
    }
    }
    const double uv[2] = {u, 0};
    *x = as_msf_new_xsection(u, r, deg, nullptr, nullptr, uv, uv, aux, ctrl);
    return *x ? 1 : 0;
}

void reset_scene() { g = Scene(); }

// The corner header with a straight centre rail along the ball's line from
// y = 0 to y = 4 (u = y), of `spans` equal linear spans.
as_msf_header *rail_header(int spans = 1, double dist_tol = 1e-3)
{
    as_msf_header *h = as_msf_header_bld(0, dist_tol, 0.01, 0, nullptr, 0);
    if (!h)
        return nullptr;
    h->radius = 1.0;
    ks_cp_list *cpl = ks_bld_cpl(nullptr, nullptr, spans + 1, 3);
    int i = 0;
    for (ks_cpoint *p = cpl ? cpl->cp1 : nullptr; p; p = p->next, ++i) {
        p->P[0] = 1.0;
        p->P[1] = 4.0 * i / spans;
        p->P[2] = 1.0;
    }
    ks_curve *crv = cpl ? ks_crv_linear(cpl) : nullptr;
    ks_db_cpl(&cpl);
    if (!crv || as_msf_add_cenRail_piece(h, crv, nullptr, nullptr, nullptr, nullptr) != 0) {
        as_msf_header_dbl(&h);
        return nullptr;
    }
    h->cenRail->u0 = 0.0;
    h->cenRail->u1 = 4.0;
    return h;
}

std::vector<double> ring_params(const as_msf_header *h)
{
    std::vector<double> u;
    if (!h->xsections)
        return u;
    const as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next)
        u.push_back(x->u);
    return u;
}

// A ring given by hand: the sections of the scene at the parameters.
bool put_sections(as_msf_header *h, const std::vector<double> &us)
{
    as_msf_xsection *prev = nullptr;
    for (double u : us) {
        as_msf_xsection *x = nullptr;
        if (fake_section(h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x) <= 0)
            return false;
        if (!as_msf_add_xsection(h, x, prev))
            return false;
        prev = x;
    }
    g.calls = 0;
    g.tol_seen.clear();
    return true;
}

void expect_even(const std::vector<double> &u, double a, double b, size_t n)
{
    ASSERT_EQ(u.size(), n);
    for (size_t i = 0; i < n; ++i)
        EXPECT_NEAR(u[i], a + (b - a) * i / (n - 1), 1e-12) << i;
}

int build_ring(as_msf_header *h, int count = 40, int depth = 10)
{
    return msf::construct_ring(h, count, depth, fake_section);
}

TEST(MsfSectionRing, SecondCallKeepsTheRing)
{
    reset_scene();
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(build_ring(h), 0);
    as_msf_xsections *ring = h->xsections;
    const std::vector<double> before = ring_params(h);
    const long calls = g.calls;
    EXPECT_EQ(build_ring(h), 0);
    EXPECT_EQ(h->xsections, ring);
    EXPECT_EQ(ring_params(h), before);
    EXPECT_EQ(g.calls, calls);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, EndSectionsSitWhereSectionsBegin)
{
    // A start contact runs off its face below u = 0.3 and the end one
    // beyond u = 3.7: the end sections sit at those parameters, inside.
    reset_scene();
    g.lo = 0.3;
    g.hi = 3.7;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    const double tol = h->dist_tol;
    ASSERT_EQ(msf::add_end_section(h, nullptr, nullptr, -1.0, 0, fake_section), 1);
    EXPECT_EQ(h->dist_tol, tol);
    ASSERT_GT(g.tol_seen.size(), 2u);
    EXPECT_EQ(g.tol_seen.front(), tol);
    for (size_t i = 1; i < g.tol_seen.size(); ++i)
        EXPECT_EQ(g.tol_seen[i], KS_tol_dist) << i;
    ASSERT_EQ(msf::add_end_section(h, nullptr, nullptr, -1.0, 1, fake_section), 1);
    EXPECT_EQ(h->dist_tol, tol);
    const std::vector<double> u = ring_params(h);
    ASSERT_EQ(u.size(), 2u);
    EXPECT_GE(u[0], 0.3);
    EXPECT_LE(u[0], 0.3 + KS_tol_dist);
    EXPECT_LE(u[1], 3.7);
    EXPECT_GE(u[1], 3.7 - KS_tol_dist);
    as_msf_header_dbl(&h);

    // The whole ring: the start section heads it, everything lies inside.
    h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(build_ring(h), 0);
    const std::vector<double> all = ring_params(h);
    ASSERT_GT(all.size(), 2u);
    EXPECT_NEAR(all.front(), 0.3, KS_tol_dist);
    EXPECT_NEAR(all.back(), 3.7, KS_tol_dist);
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_GT(all[i], all[i - 1]) << i;
    EXPECT_EQ(h->dist_tol, tol);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, NoSectionAnywhereFailsTheRing)
{
    reset_scene();
    g.lo = 10.0; // beyond the whole rail
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    const double tol = h->dist_tol;
    EXPECT_EQ(build_ring(h), 2);
    EXPECT_EQ(h->dist_tol, tol);
    EXPECT_TRUE(h->xsections == nullptr || h->xsections->count <= 1);
    as_msf_header_dbl(&h);
    // Sections only at the start: the end section's search runs back to
    // the start section and finds nothing beyond it.
    reset_scene();
    g.hi = 0.0;
    h = rail_header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(build_ring(h), 2);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, WidthModeEndsOneWidthOutside)
{
    reset_scene();
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    h->r_mode = 1;
    h->r_const = 0.5;
    ASSERT_EQ(build_ring(h), 0);
    std::vector<double> u = ring_params(h);
    ASSERT_GE(u.size(), 2u);
    EXPECT_NEAR(u.front(), -0.5, 1e-12);
    EXPECT_NEAR(u.back(), 4.5, 1e-12);
    as_msf_header_dbl(&h);

    // Sections end before a whole width: the end sections sit where they
    // end, found from the failed tenth.
    reset_scene();
    g.lo = -0.23;
    g.hi = 4.11;
    h = rail_header();
    ASSERT_NE(h, nullptr);
    h->r_mode = 1;
    h->r_const = 0.5;
    ASSERT_EQ(build_ring(h), 0);
    u = ring_params(h);
    ASSERT_GE(u.size(), 2u);
    EXPECT_GE(u.front(), -0.23);
    EXPECT_LE(u.front(), -0.23 + KS_tol_dist);
    EXPECT_LE(u.back(), 4.11);
    EXPECT_GE(u.back(), 4.11 - KS_tol_dist);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, PreviewFitTakesItsCountFromTheFitMode)
{
    // Degree-5 sections bent round the z axis: a halving would add
    // sections, the preview's count of 160 / (4 x 5) = 8 allows none.
    reset_scene();
    g.shape = Shape::Bent;
    g.deg = 5;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    h->fit_type = 5;
    h->fit_mode = 160;
    ASSERT_EQ(build_ring(h), 0);
    expect_even(ring_params(h), 0.0, 4.0, 9);
    as_msf_header_dbl(&h);

    // A negative mode: ten intervals.
    reset_scene();
    g.deg = 5;
    h = rail_header();
    ASSERT_NE(h, nullptr);
    h->fit_type = 5;
    h->fit_mode = -1;
    ASSERT_EQ(build_ring(h), 0);
    expect_even(ring_params(h), 0.0, 4.0, 11);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, RegularPlacementFollowsTheRailSpans)
{
    // One span: the count of 40 wins; the straight round needs no halving
    // (every middle section lies on its neighbours' chords).
    reset_scene();
    as_msf_header *h = rail_header(1);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 4.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 39);
    expect_even(ring_params(h), 0.0, 4.0, 41);
    as_msf_header_dbl(&h);

    // Thirty spans: two sections a span, 60 intervals.
    reset_scene();
    h = rail_header(30);
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 4.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 59);
    expect_even(ring_params(h), 0.0, 4.0, 61);
    as_msf_header_dbl(&h);

    // Without the centre rail there is nothing to count spans on.
    reset_scene();
    h = rail_header(1);
    ASSERT_NE(h, nullptr);
    as_msf_cenRail_dbl(h);
    ASSERT_TRUE(put_sections(h, {0.0, 4.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 0);
    as_msf_header_dbl(&h);
}

// Largest departure of the exact bent round (radius 10 and 11 about the
// z axis) from the chord between consecutive sections, at mid-angle.
double worst_sagitta(const std::vector<double> &u)
{
    double worst = 0.0;
    for (size_t i = 1; i < u.size(); ++i)
        worst = std::fmax(worst, 11.0 * (1.0 - std::cos(0.5 * (u[i] - u[i - 1]))));
    return worst;
}

TEST(MsfSectionDensify, HalvingFollowsTheBend)
{
    // Three sections (no first pass): only the halving adds.  The sections
    // sit on circles about the z axis; after the halving no chord departs
    // from the round by more than the tolerance.
    reset_scene();
    g.shape = Shape::Bent;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 0.5, 1.0}));
    const double tol = 1e-4;
    EXPECT_GT(msf::densify_sections(h, 1, tol, 10, fake_section), 0);
    const std::vector<double> u = ring_params(h);
    EXPECT_LE(worst_sagitta(u), tol);
    // No interval halved beyond need: each one's parent chord was too far.
    for (size_t i = 1; i < u.size(); ++i)
        EXPECT_GT(11.0 * (1.0 - std::cos(u[i] - u[i - 1])), 0.25 * tol) << i;
    as_msf_header_dbl(&h);

    // Depth 1 halves nothing.
    reset_scene();
    g.shape = Shape::Bent;
    h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 0.5, 1.0}));
    EXPECT_EQ(msf::densify_sections(h, 1, tol, 1, fake_section), 0);
    EXPECT_EQ(h->xsections->count, 3);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, NoIntervalGainsMoreThan255)
{
    // A zero tolerance: every middle section is needed, so each interval
    // is split down to the depth limit of 7, whatever depth is asked.
    reset_scene();
    g.shape = Shape::Bent;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 0.5, 1.0}));
    EXPECT_EQ(msf::densify_sections(h, 1, 0.0, 50, fake_section), 2 * 255);
    expect_even(ring_params(h), 0.0, 1.0, 2 * 256 + 1);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, FoldedSectionStopsOnlyItsInterval)
{
    // Sections 0.01 apart on the bend need halving down to 0.01 / 16 for a
    // chord departure of at most 1e-6 (11 (1 - cos(h / 2)) at radius 11).
    // Inside (0.01, 0.015) the floor contact runs ahead past its
    // neighbours: the middle section there projects outside their segment
    // and that interval gets nothing more, while its sibling (0.015, 0.02)
    // and the interval (0, 0.01) are halved in full.
    reset_scene();
    g.shape = Shape::Bent;
    g.fold_a = 0.01;
    g.fold_b = 0.015;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_TRUE(put_sections(h, {0.0, 0.01, 0.02}));
    EXPECT_EQ(msf::densify_sections(h, 1, 1e-6, 10, fake_section), 15 + 1 + 7);
    const std::vector<double> u = ring_params(h);
    int first = 0, fold = 0, sibling = 0;
    for (double v : u) {
        first += v > 0.0 && v < 0.01;
        fold += v > 0.01 && v < 0.015;
        sibling += v > 0.015 && v < 0.02;
    }
    EXPECT_EQ(first, 15);
    EXPECT_EQ(fold, 0);
    EXPECT_EQ(sibling, 7);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, RailWallHalvesWhileSectionsAreFarApart)
{
    // A straight wall of height 10: the sample points lie on a line, so
    // only the spacing halves, while sections are more than 10 / 8 apart.
    reset_scene();
    g.shape = Shape::Wall;
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->rail_kind = 2;
    ASSERT_TRUE(put_sections(h, {0.0, 10.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 7);
    expect_even(ring_params(h), 0.0, 10.0, 9);
    as_msf_header_dbl(&h);

    // 1.3 apart: halved once more.
    reset_scene();
    g.shape = Shape::Wall;
    h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->rail_kind = 2;
    ASSERT_TRUE(put_sections(h, {0.0, 1.3, 2.6}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 2);
    expect_even(ring_params(h), 0.0, 2.6, 5);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, TubeHalvesByItsArcLength)
{
    // A tube arc of 180 degrees and radius 1 (length pi) sampled at its
    // centre, which runs straight: sections are halved while 2 x 4 times
    // their spacing exceeds pi, so from 4 apart down to 0.25.
    reset_scene();
    g.shape = Shape::Tube;
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->rail_kind = 1;
    h->tube = static_cast<as_msf_tube_data *>(ks_al_mem(sizeof(as_msf_tube_data)));
    ASSERT_NE(h->tube, nullptr);
    std::memset(static_cast<void *>(h->tube), 0, sizeof(as_msf_tube_data));
    h->tube->u_axis = -2.0; // the section does not wrap: its centre is the sample
    h->tube->ang_start = 0.0;
    h->tube->ang_end = 180.0;
    ASSERT_TRUE(put_sections(h, {0.0, 4.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 15);
    expect_even(ring_params(h), 0.0, 4.0, 17);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionDensify, MissingOrNonFiniteSectionsAreSkipped)
{
    // Non-finite sections about u = 2: every stored value stays finite,
    // the rest of the ring is placed.
    reset_scene();
    g.shape = Shape::NaNAt;
    g.nan_a = 1.95;
    g.nan_b = 2.05;
    as_msf_header *h = rail_header();
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(build_ring(h), 0);
    const as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
        EXPECT_FALSE(x->u > 1.95 && x->u < 2.05) << x->u;
        for (int k = 0; k < 24; ++k)
            EXPECT_TRUE(std::isfinite(x->ctrl[k])) << i << " " << k;
    }
    EXPECT_EQ(h->xsections->count, 40);
    as_msf_header_dbl(&h);

    // Fewer than two sections, or none: nothing to densify.
    reset_scene();
    h = rail_header();
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 0);
    ASSERT_TRUE(put_sections(h, {1.0}));
    EXPECT_EQ(msf::densify_sections(h, 40, 1e-4, 10, fake_section), 0);
    EXPECT_EQ(as_msf_xse_densify(nullptr, 40, 1e-4, 10), 0);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, RefusedAllocationsFreeWhatWasTaken)
{
    // Each allocation of the ring's construction refused in turn: the
    // construction answers 2 or builds a ring of finite sections, and the
    // header's destructor leaves nothing behind.
    for (long k = 0;; ++k) {
        reset_scene();
        g.shape = Shape::Bent;
        KsCountingMemory mem;
        as_msf_header *h = rail_header(3);
        ASSERT_NE(h, nullptr);
        mem.fail_once(k);
        const int r = build_ring(h, 8, 3);
        const long refused = mem.refusals();
        EXPECT_TRUE(r == 0 || r == 2) << k;
        if (r == 0) {
            const as_msf_xsection *x = h->xsections->first;
            for (int i = 0; i < h->xsections->count; ++i, x = x->next)
                for (int c = 0; c < 24; ++c)
                    EXPECT_TRUE(std::isfinite(x->ctrl[c])) << k;
        }
        as_msf_header_dbl(&h);
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        if (refused == 0)
            break;
    }
}

// The real construction on the right-angle corner (floor z = 0, wall
// x = 0, radius 1): the round is a cylinder about x = z = 1, so every
// middle section lies on its neighbours' chords and the ring is the
// regular placement alone, each section the cubic quarter arc of its
// plane y = const.
TEST(MsfSectionRing, CornerRingIsTheRegularPlacement)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    as_msf_add_srf_to_multiSrf(h, msftest::ob(msftest::corner_floor()), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, msftest::ob(msftest::corner_wall()), 1, 1, 0);
    ASSERT_GT(as_msf_cenRail_bld(h), 0);
    int spans = 0;
    const as_msf_cenRail_piece *p = h->cenRail->head;
    for (int i = 0; i < h->cenRail->count; ++i, p = p->next)
        spans += ks_n_sp_in_crv(p->crv);
    ASSERT_EQ(as_msf_construct_all_xses(h, 40, 10), 0);
    ASSERT_NE(h->xsections, nullptr);
    const std::vector<double> u = ring_params(h);
    const int n = std::max(40, 2 * spans);
    expect_even(u, u.front(), u.back(), static_cast<size_t>(n) + 1);
    EXPECT_NEAR(u.front(), h->cenRail->u0, 1e-3 * (h->cenRail->u1 - h->cenRail->u0));
    EXPECT_NEAR(u.back(), h->cenRail->u1, 1e-3 * (h->cenRail->u1 - h->cenRail->u0));
    const as_msf_xsection *x = h->xsections->first;
    for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
        ASSERT_EQ(x->deg, 3);
        for (int k = 0; k <= 20; ++k) {
            const double t = k / 20.0, s0 = 1 - t;
            const double b[4] = {s0 * s0 * s0, 3 * s0 * s0 * t, 3 * s0 * t * t, t * t * t};
            double P[3] = {0, 0, 0};
            for (int j = 0; j < 4; ++j)
                for (int d = 0; d < 3; ++d)
                    P[d] += b[j] * x->ctrl[3 * j + d];
            EXPECT_NEAR(std::hypot(P[0] - 1.0, P[2] - 1.0), 1.0, 2.8e-4 + h->dist_tol) << i;
            EXPECT_NEAR(P[1], x->ctrl[1], 1e-9) << i;
        }
    }
    // A second call keeps the ring.
    as_msf_xsections *ring = h->xsections;
    EXPECT_EQ(as_msf_construct_all_xses(h, 40, 10), 0);
    EXPECT_EQ(h->xsections, ring);
    EXPECT_EQ(h->xsections->count, n + 1);
    as_msf_header_dbl(&h);
}

TEST(MsfSectionRing, CornerRingWithRefusedAllocations)
{
    // Each allocation of the construction refused in turn on the kept rail:
    // 2 or a ring of finite sections in rail order, and dropping the ring
    // leaves as many blocks as before the construction.
    KsCountingMemory mem;
    as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->radius = 1.0;
    as_msf_add_srf_to_multiSrf(h, msftest::ob(msftest::corner_floor()), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, msftest::ob(msftest::corner_wall()), 1, 1, 0);
    ASSERT_GT(as_msf_cenRail_bld(h), 0);
    // A first ring leaves whatever the evaluations keep on the surfaces.
    ASSERT_EQ(as_msf_construct_all_xses(h, 40, 10), 0);
    as_msf_xsections_dbl(h);
    const size_t live = mem.live();
    for (long k = 0;; ++k) {
        mem.fail_once(k);
        const int r = as_msf_construct_all_xses(h, 40, 10);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_TRUE(r == 0 || r == 2) << k;
        if (r == 0) {
            const as_msf_xsection *x = h->xsections->first;
            for (int i = 0; i < h->xsections->count; ++i, x = x->next) {
                if (i > 0) {
                    EXPECT_GT(x->u, x->prev->u) << k;
                }
                for (int c = 0; c < 24; ++c)
                    EXPECT_TRUE(std::isfinite(x->ctrl[c])) << k;
            }
        }
        as_msf_xsections_dbl(h);
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
    }
    as_msf_header_dbl(&h);
    EXPECT_EQ(mem.live(), 0u);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

} // namespace
