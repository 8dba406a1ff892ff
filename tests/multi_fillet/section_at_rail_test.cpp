// The section at a rail parameter against exact geometry: on the corner of
// a floor z = z0 and a wall x = x0 the ball of radius r has its centre at
// (x0 + r, y, z0 + r) and touches the floor below it and the wall beside
// it; in width mode the two contacts lie symmetrically w apart; a rail
// wall leaves the free rail along the surface normal turned towards
// N x T by its angle.  The member search tries every pair in ring order,
// a refinement between sections on one pair stays on that pair, and
// refused memory leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../fillet/surface_fillet_bench_set.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/centre_rail.h"
#include "multi_fillet/common/fillet_laws.h"
#include "multi_fillet/sections/section_at_rail.h"
#include "multi_fillet/tubes/tube_rail_wall_data.h"
#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface/elementary/ruled_surface.h"

namespace {

using msftest::add_rail_piece;
using msftest::dist;
using msftest::ob;
using msftest::plane_patch;

// The wall x = x0 over y in [y0, y1], z in [z0, z1], normal +x.
ks_surface *wall(double x0, double y0, double y1, double z0 = 0.0, double z1 = 4.0)
{
    const double P0[3] = {x0, y0, z0}, P1[3] = {x0, y1, z0}, P2[3] = {x0, y0, z1};
    return ks_srf_pln(P0, P1, P2);
}

// A two-sided header with the given side surfaces (owned) and a straight
// centre rail from (1, 4, 1) to (1, 0, 1) over rail parameters [0, 4]
// (running along -y, the way the floor and wall normals turn), on the
// members of the given indices.
struct Corner {
    as_msf_header *h = nullptr;
    std::vector<as_msf_multiSrf_srf *> m0, m1;
    Corner(const std::vector<ks_surface *> &side0, const std::vector<ks_surface *> &side1,
           int piece0 = 0, int piece1 = 0, double radius = 1.0)
    {
        h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        h->radius = radius;
        for (ks_surface *s : side0) {
            as_msf_add_srf_to_multiSrf(h, ob(s), 0, 1, 0);
            m0.push_back(msftest::last_member(h, 0));
        }
        for (ks_surface *s : side1) {
            as_msf_add_srf_to_multiSrf(h, ob(s), 1, 1, 0);
            m1.push_back(msftest::last_member(h, 1));
        }
        const double a[3] = {1, 4, 1}, b[3] = {1, 0, 1};
        ks_curve *crv = ks_crv_bs(ks_bs_line_t2pt(0, 4, a, b, 3));
        as_msf_add_cenRail_piece(h, crv, nullptr, nullptr,
                                 piece0 >= 0 ? m0[static_cast<size_t>(piece0)] : nullptr,
                                 piece1 >= 0 ? m1[static_cast<size_t>(piece1)] : nullptr);
        h->cenRail->u1 = 4.0;
    }
    ~Corner() { as_msf_header_dbl(&h); }
    Corner(const Corner &) = delete;
    Corner &operator=(const Corner &) = delete;
};

// y of the rail point at rail parameter u.
double rail_y(double u) { return 4.0 - u; }

bool all_finite(const as_msf_xsection *x)
{
    for (double c : x->ctrl)
        if (!std::isfinite(c))
            return false;
    return std::isfinite(x->aux[0]) && std::isfinite(x->aux[1]) && std::isfinite(x->aux[2]);
}

// The ball of radius r against the floor z = z0 and the wall x = x0 at y:
// centre, floor contact and wall contact, each within eps.
void expect_ball(const as_msf_xsection *x, double x0, double z0, double r, double y, double eps)
{
    const double C[3] = {x0 + r, y, z0 + r}, F[3] = {x0 + r, y, z0}, W[3] = {x0, y, z0 + r};
    const double *P0 = x->ctrl, *P1 = x->ctrl + 3 * x->deg;
    EXPECT_LT(dist(x->aux, C), eps);
    EXPECT_LT(dist(P0, F), eps);
    EXPECT_LT(dist(P1, W), eps);
    // On both surfaces and on the ball.
    EXPECT_NEAR(P0[2], z0, eps);
    EXPECT_NEAR(P1[0], x0, eps);
    EXPECT_NEAR(dist(P0, x->aux), r, eps);
    EXPECT_NEAR(dist(P1, x->aux), r, eps);
    // The parameters name the contacts.
    double Q0[3], Q1[3];
    ASSERT_GE(ks_eval2_0(x->uv0[0], x->uv0[1], x->srf0->srf, Q0), 0);
    ASSERT_GE(ks_eval2_0(x->uv1[0], x->uv1[1], x->srf1->srf, Q1), 0);
    EXPECT_LT(dist(Q0, P0), eps);
    EXPECT_LT(dist(Q1, P1), eps);
    EXPECT_TRUE(all_finite(x));
}

// Largest distance from the ball's sphere of the section's Bezier, on 41
// samples (de Casteljau).
double off_ball(const as_msf_xsection *x, double r)
{
    double worst = 0.0;
    for (int i = 0; i <= 40; ++i) {
        const double t = i / 40.0;
        double Q[24];
        for (int k = 0; k < 3 * (x->deg + 1); ++k)
            Q[k] = x->ctrl[k];
        for (int level = x->deg; level > 0; --level)
            for (int j = 0; j < level; ++j)
                for (int k = 0; k < 3; ++k)
                    Q[3 * j + k] = (1 - t) * Q[3 * j + k] + t * Q[3 * (j + 1) + k];
        worst = std::fmax(worst, std::fabs(dist(Q, x->aux) - r));
    }
    return worst;
}

// ------------------------------------------------------------ circular

TEST(MsfSectionAtRail, CornerSectionIsTheExactBallAtEveryParameter)
{
    for (double r : {1.0, 0.5, 1.5}) {
        Corner c({plane_patch(0, 4, 0, 4)}, {wall(0, 0, 4)}, 0, 0, r);
        for (double u : {0.0, 0.7, 2.0, 3.9, 4.0}) {
            SCOPED_TRACE(testing::Message() << "r " << r << " u " << u);
            as_msf_xsection *x = nullptr;
            ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x),
                      1);
            ASSERT_NE(x, nullptr);
            EXPECT_EQ(x->u, u);
            EXPECT_EQ(x->r, r);
            EXPECT_EQ(x->deg, 3);
            EXPECT_EQ(x->srf0, c.m0[0]);
            EXPECT_EQ(x->srf1, c.m1[0]);
            expect_ball(x, 0, 0, r, rail_y(u), 1e-6);
            // The shaped section keeps close to the ball between its ends.
            EXPECT_LT(off_ball(x, r), 1e-3 * r);
            as_msf_xsection_dbl(&x);
        }
    }
}

TEST(MsfSectionAtRail, RadiusFromTheArgumentOrTheLaw)
{
    Corner c({plane_patch(0, 4, 0, 4)}, {wall(0, 0, 4)});
    // A mode other than 0 keeps the given radius.
    as_msf_xsection *x = nullptr;
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 1, 0.75, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x->r, 0.75);
    expect_ball(x, 0, 0, 0.75, 3.0, 1e-6);
    as_msf_xsection_dbl(&x);
    // A straight law from 0.5 at the rail's start to 1.5 at its end.
    const double t[2] = {0, 1}, v[2] = {0.5, 1.5};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, v, &c.h->r_law), 0);
    for (double u : {0.0, 1.0, 3.0}) {
        const double r = 0.5 + u / 4.0;
        ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x), 1)
            << u;
        EXPECT_NEAR(x->r, r, 1e-12);
        expect_ball(x, 0, 0, r, rail_y(u), 1e-6);
        as_msf_xsection_dbl(&x);
    }
    // No usable radius: no section.
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 1, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 1, NAN, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
}

// In width mode the two contacts lie in the section plane at equal
// distance from the rail point (1, y, 1) and w apart: (w/sqrt 2, y, 0) on
// the floor and (0, y, w/sqrt 2) on the wall; the radius field holds w.
TEST(MsfSectionAtRail, WidthModePlacesTheChordSymmetrically)
{
    Corner c({plane_patch(0, 4, 0, 4)}, {wall(0, 0, 4)});
    c.h->r_mode = 1;
    for (double w : {3.0, 4.0}) {
        c.h->r_const = w;
        const double a = w / std::sqrt(2.0);
        for (double u : {0.5, 2.5}) {
            SCOPED_TRACE(testing::Message() << "w " << w << " u " << u);
            as_msf_xsection *x = nullptr;
            ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x),
                      1);
            EXPECT_EQ(x->r, w);
            const double y = rail_y(u), F[3] = {a, y, 0}, W[3] = {0, y, a}, R[3] = {1, y, 1};
            const double *P1 = x->ctrl + 3 * x->deg;
            EXPECT_LT(dist(x->ctrl, F), 1e-6);
            EXPECT_LT(dist(P1, W), 1e-6);
            EXPECT_NEAR(dist(x->ctrl, P1), w, 1e-6);
            EXPECT_NEAR(dist(x->ctrl, R), dist(P1, R), 1e-6);
            EXPECT_TRUE(all_finite(x));
            as_msf_xsection_dbl(&x);
        }
    }
}

// Beyond the rail's ends the rail goes on straight, but the section plane
// leaves the surfaces' reach: no section.
TEST(MsfSectionAtRail, NoSectionOffTheSurfacesOrForBadInput)
{
    Corner c({plane_patch(0, 4, 0, 4)}, {wall(0, 0, 4)});
    as_msf_xsection *x = nullptr;
    for (double u : std::vector<double>{-3.0, 7.5, 100.0, NAN, INFINITY}) {
        EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x), 0)
            << u;
        EXPECT_EQ(x, nullptr) << u;
    }
    // Within the reach of the boxes but off the patches: the iteration
    // cannot place the contacts.
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 4.6, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
    EXPECT_EQ(as_msf_xse_calc_u(nullptr, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, nullptr),
              0);
    // An unknown section type has no degree.
    c.h->xsect_type = 42;
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
}

// Two floors touching each other's plane only at the corner line would
// give a zero chord: a wall folded flat onto the floor (its normal +z
// too) has no section.
TEST(MsfSectionAtRail, ParallelSidesGiveNoSection)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 4, 0}, P2[3] = {-4, 0, 0};
    Corner c({plane_patch(0, 4, 0, 4)}, {ks_srf_pln(P0, P1, P2)});
    as_msf_xsection *x = nullptr;
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
}

// On a centre rail built round the cylinder of radius 0.5 about x = y = 1
// standing on the plane z = 2, with the rail's contact curves as starts:
// the ball of radius 0.2 has its centre 0.7 from the axis at height 2.2,
// touches the plane straight below and the cylinder towards the axis.
TEST(MsfSectionAtRail, PlaneAndCylinderSectionsOnABuiltRail)
{
    SurfacePtr p = sfil_bench::top_face(), c = sfil_bench::cylinder();
    const int flip = sfil_bench::outward(c.get()) > 0 ? 0 : 1;
    as_msf_header *h = as_msf_header_bld(0, sfil_bench::kFtol, sfil_bench::kSintol, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    h->radius = sfil_bench::kDistance;
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(p.get()), 0, 0, 0), 0);
    ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(c.get()), 1, 0, flip), flip);
    ASSERT_GT(as_msf_cenRail_bld(h), 0);
    const double u0 = h->cenRail->u0, u1 = h->cenRail->u1;
    int made = 0;
    for (int i = 0; i <= 12; ++i) {
        const double u = u0 + (u1 - u0) * i / 12.0;
        as_msf_xsection *x = nullptr;
        const int n = as_msf_xse_calc_u(h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x);
        ASSERT_EQ(n, 1) << u;
        ++made;
        const double *C = x->aux, *P0 = x->ctrl, *P1 = x->ctrl + 3 * x->deg;
        EXPECT_NEAR(std::hypot(C[0] - 1, C[1] - 1), 0.7, 1e-6) << u;
        EXPECT_NEAR(C[2], 2.2, 1e-6) << u;
        EXPECT_NEAR(P0[0], C[0], 1e-6);
        EXPECT_NEAR(P0[1], C[1], 1e-6);
        EXPECT_NEAR(P0[2], 2.0, 1e-6);
        EXPECT_NEAR(std::hypot(P1[0] - 1, P1[1] - 1), 0.5, 1e-6) << u;
        EXPECT_NEAR(P1[2], 2.2, 1e-6) << u;
        EXPECT_NEAR(dist(P0, C), 0.2, 1e-6);
        EXPECT_NEAR(dist(P1, C), 0.2, 1e-6);
        EXPECT_LT(off_ball(x, 0.2), 2e-4) << u;
        EXPECT_TRUE(all_finite(x));
        as_msf_xsection_dbl(&x);
    }
    EXPECT_EQ(made, 13);
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ member search

// Only the second member of each side reaches the ball: the floor far off
// in x and the wall far off in y fail their pairs, and the section comes
// from the fourth pair tried (1-1, 1-2, 2-1, 2-2).
TEST(MsfSectionAtRail, SearchReachesTheSecondMemberOfEachSide)
{
    Corner c({plane_patch(10, 14, 0, 4), plane_patch(0, 4, 0, 4)},
             {wall(0, 10, 14), wall(0, 0, 4)});
    as_msf_xsection *x = nullptr;
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x->srf0, c.m0[1]);
    EXPECT_EQ(x->srf1, c.m1[1]);
    expect_ball(x, 0, 0, 1.0, 2.0, 1e-6);
    as_msf_xsection_dbl(&x);
    // Restricted to a first member the search finds nothing.
    EXPECT_EQ(as_msf_xse_calc_u(c.h, c.m0[0], nullptr, 2.0, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, c.m1[0], 2.0, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
}

// Two floors (z = 0 and z = 0.5) and two walls (x = 0 and x = -0.5): every
// pair holds a ball, so the pair found shows the order of the search: it
// starts from the rail piece's members, side 0 outermost, and keeps to
// the members given.
TEST(MsfSectionAtRail, SearchOrderStartsFromTheRailPieceMembers)
{
    struct Case {
        int piece0, piece1, given0, given1, want0, want1;
    } cases[] = {
        {0, 0, -1, -1, 0, 0}, {1, 1, -1, -1, 1, 1}, {1, 0, -1, -1, 1, 0},
        {0, 1, -1, -1, 0, 1}, {-1, -1, -1, -1, 0, 0}, {0, 0, -1, 1, 0, 1},
        {0, 0, 1, -1, 1, 0},  {0, 0, 1, 1, 1, 1},
    };
    const double zf[2] = {0.0, 0.5}, xw[2] = {0.0, -0.5};
    for (const Case &k : cases) {
        SCOPED_TRACE(testing::Message() << k.piece0 << k.piece1 << k.given0 << k.given1);
        Corner c({plane_patch(-1, 4, 0, 4, zf[0]), plane_patch(-1, 4, 0, 4, zf[1])},
                 {wall(xw[0], 0, 4, -1), wall(xw[1], 0, 4, -1)}, k.piece0, k.piece1);
        as_msf_multiSrf_srf *g0 = k.given0 >= 0 ? c.m0[static_cast<size_t>(k.given0)] : nullptr;
        as_msf_multiSrf_srf *g1 = k.given1 >= 0 ? c.m1[static_cast<size_t>(k.given1)] : nullptr;
        as_msf_xsection *x = nullptr;
        ASSERT_EQ(as_msf_xse_calc_u(c.h, g0, g1, 1.0, 0, 0.0, nullptr, nullptr, &x), 1);
        EXPECT_EQ(x->srf0, c.m0[static_cast<size_t>(k.want0)]);
        EXPECT_EQ(x->srf1, c.m1[static_cast<size_t>(k.want1)]);
        expect_ball(x, xw[k.want1], zf[k.want0], 1.0, 3.0, 1e-6);
        as_msf_xsection_dbl(&x);
    }
}

// The first floor ends at x = 0.7 before the contact x = 1 of the wall
// x = 0 but reaches the contact x = 0.5 of the wall x = -0.5; the second
// floor (z = 0.5) reaches both.  Pairs 1-2 and 2-1 both hold a ball: the
// side-0 member changes last, so 1-2 wins.
TEST(MsfSectionAtRail, SideZeroMemberChangesLast)
{
    Corner c({plane_patch(-1, 0.7, 0, 4), plane_patch(-1, 4, 0, 4, 0.5)},
             {wall(0, 0, 4, -1), wall(-0.5, 0, 4, -1)});
    as_msf_xsection *x = nullptr;
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x->srf0, c.m0[0]);
    EXPECT_EQ(x->srf1, c.m1[1]);
    expect_ball(x, -0.5, 0.0, 1.0, 3.0, 1e-6);
    as_msf_xsection_dbl(&x);
    // Without the second wall only 2-1 is left.
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, c.m1[0], 1.0, 0, 0.0, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x->srf0, c.m0[1]);
    expect_ball(x, 0.0, 0.5, 1.0, 3.0, 1e-6);
    as_msf_xsection_dbl(&x);
}

// A face counts only where it is: the floor face trimmed to x >= 2 misses
// the contact x = 1, so the search passes on to the whole floor behind it;
// trimmed to x <= 3 it holds the contact and is taken.
TEST(MsfSectionAtRail, TrimmedFaceOnlyCountsWhereItIs)
{
    for (int holds : {0, 1}) {
        SCOPED_TRACE(holds);
        ks_face *f = holds ? splittest::poly_face({{0, 0}, {3, 0}, {3, 4}, {0, 4}})
                           : splittest::poly_face({{2, 0}, {4, 0}, {4, 4}, {2, 4}});
        ASSERT_NE(f, nullptr);
        as_msf_header *h = as_msf_header_bld(0, 1e-3, 0.01, 0, nullptr, 0);
        h->radius = 1.0;
        ASSERT_EQ(as_msf_add_srf_to_multiSrf(h, ob(f), 0, 1, 0), 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 4)), 0, 1, 0);
        as_msf_add_srf_to_multiSrf(h, ob(wall(0, 0, 4)), 1, 1, 0);
        const double a[3] = {1, 4, 1}, b[3] = {1, 0, 1};
        as_msf_add_cenRail_piece(h, ks_crv_bs(ks_bs_line_t2pt(0, 4, a, b, 3)), nullptr, nullptr,
                                 nullptr, nullptr);
        h->cenRail->u1 = 4.0;
        as_msf_xsection *x = nullptr;
        ASSERT_EQ(as_msf_xse_calc_u(h, nullptr, nullptr, 2.0, 0, 0.0, nullptr, nullptr, &x), 1);
        EXPECT_EQ(x->srf0, holds ? h->multiSrf[0]->head : h->multiSrf[0]->head->next);
        const double F[3] = {1, 2, 0}, W[3] = {0, 2, 1};
        EXPECT_LT(dist(x->ctrl, F), 1e-6);
        EXPECT_LT(dist(x->ctrl + 9, W), 1e-6);
        as_msf_xsection_dbl(&x);
        as_msf_header_dbl(&h);
    }
}

// A pair whose common box, grown by the ball's reach, misses the section
// plane is dropped before any search on it: the call makes the section
// record and nothing else.
TEST(MsfSectionAtRail, PairOutOfReachIsDroppedBeforeIterating)
{
    // The patches end at y = 4 - 1.2; the plane at u = 0 is y = 4, more
    // than the reach 1 + dist_tol beyond them.
    Corner c({plane_patch(0, 4, 0, 2.8)}, {wall(0, 0, 2.8)});
    ks_box(ob(c.m0[0]->srf));
    ks_box(ob(c.m1[0]->srf));
    as_msf_xsection *x = nullptr;
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 0.0, 0, 0.0, nullptr, nullptr, &x), 0);
    {
        KsCountingMemory mem;
        EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 0.0, 0, 0.0, nullptr, nullptr, &x), 0);
        EXPECT_EQ(mem.allocations(), 1);
        EXPECT_EQ(mem.live(), 0u);
    }
    EXPECT_EQ(x, nullptr);
    // Just within reach the pair is searched (and fails off the patches).
    EXPECT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 0.3, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
    // On the patches it succeeds.
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, nullptr, nullptr, &x), 1);
    expect_ball(x, 0, 0, 1.0, 2.0, 1e-6);
    as_msf_xsection_dbl(&x);
}

// ------------------------------------------------------------ refinement

// Between two sections on the second floor and the second wall, the new
// section stays on their members (where the member search would take the
// rail piece's first pair), answers 2 and lands on that pair's ball.
TEST(MsfSectionAtRail, RefinementBetweenSectionsOnOnePairInterpolates)
{
    Corner c({plane_patch(-1, 4, 0, 4), plane_patch(-1, 4, 0, 4, 0.5)},
             {wall(0, 0, 4, -1), wall(-0.5, 0, 4, -1)});
    as_msf_xsection *L = nullptr, *R = nullptr, *x = nullptr;
    ASSERT_EQ(as_msf_xse_calc_u(c.h, c.m0[1], c.m1[1], 1.0, 0, 0.0, nullptr, nullptr, &L), 1);
    ASSERT_EQ(as_msf_xse_calc_u(c.h, c.m0[1], c.m1[1], 3.0, 0, 0.0, nullptr, nullptr, &R), 1);
    for (double u : {2.0, 1.5, 2.9}) {
        ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, u, 0, 0.0, L, R, &x), 2) << u;
        EXPECT_EQ(x->srf0, c.m0[1]);
        EXPECT_EQ(x->srf1, c.m1[1]);
        EXPECT_EQ(x->u, u);
        EXPECT_EQ(x->r, 1.0);
        EXPECT_EQ(x->deg, 3);
        expect_ball(x, -0.5, 0.5, 1.0, rail_y(u), 1e-6);
        EXPECT_LT(off_ball(x, 1.0), 1e-3);
        as_msf_xsection_dbl(&x);
    }
    // Given members, neighbours on different pairs, or neighbours out of
    // order: the member search, answering 1.
    ASSERT_EQ(as_msf_xse_calc_u(c.h, c.m0[1], nullptr, 2.0, 0, 0.0, L, R, &x), 1);
    as_msf_xsection_dbl(&x);
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, R, L, &x), 1);
    EXPECT_EQ(x->srf0, c.m0[0]);
    EXPECT_EQ(x->srf1, c.m1[0]);
    as_msf_xsection_dbl(&x);
    R->srf1 = c.m1[0];
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, L, R, &x), 1);
    EXPECT_EQ(x->srf0, c.m0[0]);
    as_msf_xsection_dbl(&x);
    // Neighbours whose pair holds no ball at u: the member search takes
    // over from the same record.
    R->srf1 = c.m1[1];
    Corner d({plane_patch(-1, 4, 0, 4), plane_patch(-1, 4, 10, 14, 0.5)},
             {wall(0, 0, 4, -1), wall(-0.5, 10, 14, -1)});
    L->srf0 = R->srf0 = d.m0[1];
    L->srf1 = R->srf1 = d.m1[1];
    ASSERT_EQ(as_msf_xse_calc_u(d.h, nullptr, nullptr, 2.0, 0, 0.0, L, R, &x), 1);
    EXPECT_EQ(x->srf0, d.m0[0]);
    EXPECT_EQ(x->srf1, d.m1[0]);
    expect_ball(x, 0, 0, 1.0, 2.0, 1e-6);
    as_msf_xsection_dbl(&x);
    as_msf_xsection_dbl(&L);
    as_msf_xsection_dbl(&R);
}

// A side-1 surface holding two walls facing +x, x = 0 and x = 3 (each
// from z = 3 down to z = 0), joined by the slope z = x, extruded along y
// over [0, 4]: a ball of radius 1 on the floor z = 0 fits against either
// wall, at (1, y, 1) or at (4, y, 1).  The u of the surface runs over
// [0, 3]: the first wall on [0, 1], the second on [2, 3].  A refinement
// starts where the neighbours' contacts weigh in by the rail parameter:
// near the left neighbour (on the second wall) it lands there, near the
// right neighbour (on the first wall) it lands there.
TEST(MsfSectionAtRail, RefinementStartsBetweenTheNeighboursContacts)
{
    ks_spline *zig = ks_bld_bs_kn(3, nullptr, nullptr, 0, 1, 3, 0, 0, 1);
    ASSERT_NE(zig, nullptr);
    const double pts[12] = {0, 0, 3, 0, 0, 0, 3, 0, 3, 3, 0, 0};
    int j = 0;
    for (ks_cnode *c = zig->node0; c && c->Pw && j < 4; c = c->next, ++j)
        for (int k = 0; k < 3; ++k)
            c->Pw[k] = pts[3 * j + k];
    ASSERT_EQ(j, 4);
    const double D[3] = {0, 1, 0};
    ks_surface *walls = ks_srf_extr_bs(zig, D, 4.0, 0.0, 1.0);
    ks_ob *z = ob(zig);
    ks_delete(&z);
    ASSERT_NE(walls, nullptr);
    Corner c({plane_patch(0, 6, 0, 4)}, {walls});
    // Neighbours at u = 1 and u = 3 on the floor and the two-wall surface:
    // the left one's wall contact parameter on the second wall, the right
    // one's on the first.
    const double l0[2] = {4, 3}, l1[2] = {2.9, 0.75}, r0[2] = {1, 1}, r1[2] = {0.3, 0.25};
    as_msf_xsection *L = as_msf_new_xsection(1.0, 1.0, 3, c.m0[0], c.m1[0], l0, l1, nullptr,
                                             nullptr);
    as_msf_xsection *R = as_msf_new_xsection(3.0, 1.0, 3, c.m0[0], c.m1[0], r0, r1, nullptr,
                                             nullptr);
    ASSERT_TRUE(L && R);
    struct {
        double u, wall;
    } cases[] = {{1.2, 3.0}, {1.4, 3.0}, {2.8, 0.0}, {2.6, 0.0}};
    for (const auto &k : cases) {
        SCOPED_TRACE(k.u);
        as_msf_xsection *x = nullptr;
        ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, k.u, 0, 0.0, L, R, &x), 2);
        expect_ball(x, k.wall, 0.0, 1.0, rail_y(k.u), 1e-6);
        as_msf_xsection_dbl(&x);
    }
    as_msf_xsection_dbl(&L);
    as_msf_xsection_dbl(&R);
}

// ------------------------------------------------------------ rail-only

TEST(MsfSectionAtRail, RailOnlySectionIsABareRecord)
{
    Corner c({plane_patch(0, 4, 0, 4)}, {wall(0, 0, 4)});
    as_msf_xsection *x = nullptr;
    ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.25, 2, 0.0, nullptr, nullptr, &x), 1);
    EXPECT_EQ(x->u, 1.25);
    EXPECT_EQ(x->r, -1.0);
    EXPECT_EQ(x->deg, 3);
    EXPECT_EQ(x->srf0, nullptr);
    EXPECT_EQ(x->srf1, nullptr);
    EXPECT_TRUE(all_finite(x));
    as_msf_xsection_dbl(&x);
}

// A fillet between two drawn rails: the line x = 1 on the floor and the
// line z = 1 on the wall x = 0, both along y = 4u.  The section is a bare
// record that the shape fills from the rails: it runs from (1, 4u, 0) to
// (0, 4u, 1), on the quarter circle about (1, 4u, 1).
TEST(MsfSectionAtRail, FreeRailSectionTakesItsEndsFromTheRails)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    ASSERT_NE(h, nullptr);
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 4)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(msftest::corner_wall()), 1, 1, 0);
    const double a0[2] = {1, 0}, b0[2] = {1, 4}, a1[2] = {0, 1}, b1[2] = {4, 1};
    add_rail_piece(h, 0, h->multiSrf[0]->head, 0, 1, a0, b0);
    add_rail_piece(h, 1, h->multiSrf[1]->head, 0, 1, a1, b1);
    for (double u : {0.0, 0.3, 1.0}) {
        as_msf_xsection *x = nullptr;
        ASSERT_EQ(as_msf_xse_calc_u(h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x), 1);
        EXPECT_EQ(x->r, -1.0);
        EXPECT_EQ(x->deg, 3);
        const double F[3] = {1, 4 * u, 0}, W[3] = {0, 4 * u, 1};
        EXPECT_LT(dist(x->ctrl, F), 1e-9) << u;
        EXPECT_LT(dist(x->ctrl + 9, W), 1e-9) << u;
        EXPECT_EQ(x->srf0, h->multiSrf[0]->head);
        EXPECT_EQ(x->srf1, h->multiSrf[1]->head);
        as_msf_xsection probe = *x;
        const double C[3] = {1, 4 * u, 1};
        for (int k = 0; k < 3; ++k)
            probe.aux[k] = C[k];
        EXPECT_LT(off_ball(&probe, 1.0), 1e-3) << u;
        EXPECT_TRUE(all_finite(x));
        as_msf_xsection_dbl(&x);
    }
    as_msf_header_dbl(&h);
}

// ------------------------------------------------------------ rail wall

// A rail wall of height 2 on the floor z = 0 along the free rail x = 1
// (rail parameter 0 .. 1 running along +y): T = +y, N = +z, N x T = -x.
struct Wall {
    as_msf_header *h = nullptr;
    as_msf_multiSrf_srf *floor = nullptr;
    Wall()
    {
        h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
        h->rail_kind = 2;
        h->radius = 2.0;
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 4, 0, 4)), 0, 1, 0);
        floor = h->multiSrf[0]->head;
        const double a[2] = {1, 0}, b[2] = {1, 4};
        add_rail_piece(h, 0, floor, 0, 1, a, b);
    }
    ~Wall() { as_msf_header_dbl(&h); }
    Wall(const Wall &) = delete;
    Wall &operator=(const Wall &) = delete;
    // The section at u, expected to exist.
    as_msf_xsection *at(double u)
    {
        as_msf_xsection *x = nullptr;
        EXPECT_EQ(as_msf_xse_calc_u(h, nullptr, nullptr, u, 0, 0.0, nullptr, nullptr, &x), 1)
            << u;
        return x;
    }
};

// The top of the wall relative to its foot (1, 4u, 0) (u clamped to the
// rail), over the height 2.
void wall_dir(const as_msf_xsection *x, double u, double f[3])
{
    const double F[3] = {1, 4 * std::fmin(std::fmax(u, 0.0), 1.0), 0};
    for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(x->ctrl[k], F[k], 1e-9);
        f[k] = (x->ctrl[3 * x->deg + k] - F[k]) / 2.0;
    }
}

TEST(MsfSectionAtRail, RailWallStandsAtItsAngle)
{
    for (double deg : {0.0, 90.0, 30.0, -45.0}) {
        SCOPED_TRACE(deg);
        Wall w;
        ASSERT_EQ(as_msf_update_railWall_data(w.h, 0, deg, nullptr, nullptr, 0), 0);
        as_msf_xsection *x = w.at(0.5);
        ASSERT_NE(x, nullptr);
        EXPECT_EQ(x->deg, 1);
        EXPECT_EQ(x->r, 2.0);
        EXPECT_EQ(x->srf0, w.floor);
        EXPECT_EQ(x->srf1, nullptr);
        EXPECT_NEAR(x->uv0[0], 1.0, 1e-12);
        EXPECT_NEAR(x->uv0[1], 2.0, 1e-12);
        double f[3];
        wall_dir(x, 0.5, f);
        const double a = deg * M_PI / 180.0;
        EXPECT_NEAR(f[0], -std::sin(a), 1e-9);
        EXPECT_NEAR(f[1], 0.0, 1e-9);
        EXPECT_NEAR(f[2], std::cos(a), 1e-9);
        // The section's normal: unit(T x f) in the plane across the rail.
        EXPECT_NEAR(x->aux[0], std::cos(a), 1e-9);
        EXPECT_NEAR(x->aux[1], 0.0, 1e-9);
        EXPECT_NEAR(x->aux[2], std::sin(a), 1e-9);
        EXPECT_TRUE(all_finite(x));
        as_msf_xsection_dbl(&x);
    }
}

TEST(MsfSectionAtRail, RailWallAngleLawAndHeightLaw)
{
    Wall w;
    ks_spline *law = nullptr;
    const double t[2] = {0, 1}, v[2] = {0, 90};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, v, &law), 0);
    ASSERT_EQ(as_msf_update_railWall_data(w.h, 0, 0.0, law, nullptr, 0), 0);
    ks_ob *lo = ob(law);
    ks_delete(&lo);
    for (double u : {0.0, 0.5, 1.0, 1.2}) {
        as_msf_xsection *x = w.at(u);
        ASSERT_NE(x, nullptr);
        double f[3];
        wall_dir(x, u, f);
        // Past the end the angle goes on along the law's slope.
        const double a = 90.0 * u * M_PI / 180.0;
        EXPECT_NEAR(f[0], -std::sin(a), 1e-9) << u;
        EXPECT_NEAR(f[2], std::cos(a), 1e-9) << u;
        as_msf_xsection_dbl(&x);
    }
    // A height law from 1 to 3.
    const double hv[2] = {1, 3};
    ASSERT_EQ(as_msf_bld_bs_fun(0, 2, t, hv, &w.h->r_law), 0);
    as_msf_xsection *x = w.at(0.25);
    ASSERT_NE(x, nullptr);
    EXPECT_NEAR(x->r, 1.5, 1e-12);
    EXPECT_NEAR(dist(x->ctrl, x->ctrl + 3), 1.5, 1e-9);
    as_msf_xsection_dbl(&x);
}

// A given wall direction V: mode 2 projects it into the tangent plane;
// modes 1 and -1 turn it to the side of the normal; a turn by a keeps the
// angle a to V; a direction along the rail cannot be turned.
TEST(MsfSectionAtRail, RailWallGivenDirection)
{
    auto run = [](double deg, double vx, double vy, double vz, int mode, double f[3]) -> int {
        Wall w;
        double V[3] = {vx, vy, vz};
        EXPECT_EQ(as_msf_update_railWall_data(w.h, 1, deg, nullptr, V, mode), 0);
        as_msf_xsection *x = nullptr;
        const int n = as_msf_xse_calc_u(w.h, nullptr, nullptr, 0.5, 0, 0.0, nullptr, nullptr, &x);
        if (n == 1) {
            wall_dir(x, 0.5, f);
            EXPECT_TRUE(all_finite(x));
        } else {
            EXPECT_EQ(x, nullptr);
        }
        as_msf_xsection_dbl(&x);
        return n;
    };
    double f[3];
    const double s = std::sqrt(0.5);
    ASSERT_EQ(run(0, 1, 0, 1, 2, f), 1);
    EXPECT_NEAR(f[0], 1.0, 1e-9);
    EXPECT_NEAR(f[2], 0.0, 1e-9);
    ASSERT_EQ(run(0, 0, 0, -1, 1, f), 1);
    EXPECT_NEAR(f[2], 1.0, 1e-9);
    ASSERT_EQ(run(0, 0, 0, 1, -1, f), 1);
    EXPECT_NEAR(f[2], -1.0, 1e-9);
    ASSERT_EQ(run(0, 1, 0, 1, 0, f), 1);
    EXPECT_NEAR(f[0], s, 1e-9);
    EXPECT_NEAR(f[2], s, 1e-9);
    // V = N turned by 30 degrees: as without a direction.
    ASSERT_EQ(run(30, 0, 0, 1, 0, f), 1);
    EXPECT_NEAR(f[0], -0.5, 1e-9);
    EXPECT_NEAR(f[2], std::cos(M_PI / 6), 1e-9);
    // V leaning along the rail, turned by 20 degrees: a unit direction at
    // 20 degrees from V.
    ASSERT_EQ(run(20, 0, 1, 2, 0, f), 1);
    const double V[3] = {0, 1 / std::sqrt(5.0), 2 / std::sqrt(5.0)};
    EXPECT_NEAR(std::sqrt(f[0] * f[0] + f[1] * f[1] + f[2] * f[2]), 1.0, 1e-9);
    EXPECT_NEAR(std::acos(f[0] * V[0] + f[1] * V[1] + f[2] * V[2]), 20 * M_PI / 180, 1e-9);
    // Along the rail: no turn possible.
    EXPECT_EQ(run(20, 0, 1, 0, 0, f), 0);
    // Mode 2 with V along the normal: nothing left in the tangent plane.
    EXPECT_EQ(run(0, 0, 0, 1, 2, f), 0);
}

TEST(MsfSectionAtRail, RailWallWithoutRailOrRecord)
{
    Wall w;
    as_msf_xsection *x = nullptr;
    // No rail-wall record yet.
    EXPECT_EQ(as_msf_xse_calc_u(w.h, nullptr, nullptr, 0.5, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
    ASSERT_EQ(as_msf_update_railWall_data(w.h, 0, 10.0, nullptr, nullptr, 0), 0);
    w.h->freeRail->pieces0->srf = nullptr;
    EXPECT_EQ(as_msf_xse_calc_u(w.h, nullptr, nullptr, 0.5, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
    w.h->freeRail->pieces0->srf = w.floor;
    w.h->radius = 0.0;
    EXPECT_EQ(as_msf_xse_calc_u(w.h, nullptr, nullptr, 0.5, 0, 0.0, nullptr, nullptr, &x), 0);
    EXPECT_EQ(x, nullptr);
}

// ------------------------------------------------------------ memory

// Refusing each allocation of a call in turn: no section and nothing left
// behind; the run without refusal gives the section.
// A first run outside the counting fills the caches the surfaces keep
// (their boxes), which outlive the call.
template <class Call> void expect_refusals_clean(Call call, int want)
{
    {
        as_msf_xsection *x = nullptr;
        EXPECT_EQ(call(&x), want);
        as_msf_xsection_dbl(&x);
    }
    for (long k = 0;; ++k) {
        as_msf_xsection *x = nullptr;
        long refused = 0;
        int n = 0;
        {
            KsCountingMemory mem;
            mem.fail_once(k);
            n = call(&x);
            refused = mem.refusals();
            if (refused) {
                EXPECT_EQ(n, 0) << k;
                EXPECT_EQ(x, nullptr) << k;
                EXPECT_EQ(mem.live(), 0u) << k;
            }
        }
        if (!refused) {
            EXPECT_EQ(n, want);
            EXPECT_NE(x, nullptr);
            as_msf_xsection_dbl(&x);
            break;
        }
        as_msf_xsection_dbl(&x);
    }
}

TEST(MsfSectionAtRail, RefusedAllocationsLeaveNothing)
{
    {
        Corner c({plane_patch(10, 14, 0, 4), plane_patch(0, 4, 0, 4)},
                 {wall(0, 10, 14), wall(0, 0, 4)});
        expect_refusals_clean(
            [&](as_msf_xsection **x) {
                return as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, nullptr, nullptr, x);
            },
            1);
        as_msf_xsection *L = nullptr, *R = nullptr;
        ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 1.0, 0, 0.0, nullptr, nullptr, &L), 1);
        ASSERT_EQ(as_msf_xse_calc_u(c.h, nullptr, nullptr, 3.0, 0, 0.0, nullptr, nullptr, &R), 1);
        expect_refusals_clean(
            [&](as_msf_xsection **x) {
                return as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, L, R, x);
            },
            2);
        expect_refusals_clean(
            [&](as_msf_xsection **x) {
                return as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 2, 0.0, nullptr, nullptr, x);
            },
            1);
        as_msf_xsection_dbl(&L);
        as_msf_xsection_dbl(&R);
    }
    {
        Wall w;
        ASSERT_EQ(as_msf_update_railWall_data(w.h, 0, 30.0, nullptr, nullptr, 0), 0);
        expect_refusals_clean(
            [&](as_msf_xsection **x) {
                return as_msf_xse_calc_u(w.h, nullptr, nullptr, 0.5, 0, 0.0, nullptr, nullptr, x);
            },
            1);
    }
}

// With nothing cached on the side surfaces yet: a refusal anywhere in the
// search (also on a pair that would fail anyway) gives no section, and
// once the header is gone nothing is left.
TEST(MsfSectionAtRail, RefusedAllocationsOnFreshSurfaces)
{
    for (long k = 0;; ++k) {
        long refused = 0;
        {
            KsCountingMemory mem;
            {
                Corner c({plane_patch(10, 14, 0, 4), plane_patch(0, 4, 0, 4)},
                         {wall(0, 10, 14), wall(0, 0, 4)});
                // The rail curve keeps its own cache: filled first.
                double dom[2];
                ks_domain(ob(c.h->cenRail->head->crv), dom);
                as_msf_xsection *x = nullptr;
                mem.fail_once(k);
                const int n =
                    as_msf_xse_calc_u(c.h, nullptr, nullptr, 2.0, 0, 0.0, nullptr, nullptr, &x);
                refused = mem.refusals();
                mem.fail_once(-1);
                if (refused) {
                    EXPECT_EQ(n, 0) << k;
                    EXPECT_EQ(x, nullptr) << k;
                } else {
                    EXPECT_EQ(n, 1);
                    ASSERT_NE(x, nullptr);
                    EXPECT_EQ(x->srf0, c.m0[1]);
                }
                as_msf_xsection_dbl(&x);
            }
            EXPECT_EQ(mem.live(), 0u) << k;
        }
        if (!refused)
            break;
    }
}

} // namespace
