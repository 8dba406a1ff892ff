// Points of a fillet section at a given turn, traced along whole surfaces,
// and the pieces of a rail where the sections rest on one member: checked
// against the exact circle the sections are cut from.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "msf_fixtures.h"
#include "multi_fillet/previews/constant_angle_curves.h"
#include "object/model/temp_pools.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "curve/conics/circular_arcs.h"
#include "surface/elementary/ruled_surface.h"

namespace {

using namespace msftest;

constexpr double kPi = 3.14159265358979323846;

// The quarter cylinder of radius 1 about the z axis: u along z over
// [z0, z1], v around the exact arc from (1, 0) to (0, 1).
ks_surface *quarter_cylinder(double z0 = 0.0, double z1 = 1.0)
{
    const double Z0[3] = {0, 0, z0}, Z1[3] = {0, 0, z1}, N[3] = {0, 0, 1};
    const double R0[3] = {1, 0, z0}, R1[3] = {1, 0, z1};
    ks_spline *a = ks_bs_carc_ang(Z0, N, 1.0, R0, 0.0, 0.5 * kPi, 3);
    ks_spline *b = ks_bs_carc_ang(Z1, N, 1.0, R1, 0.0, 0.5 * kPi, 3);
    ks_surface *s = (a && b) ? ks_srf_rule(a, b, z0, z1, 0) : nullptr;
    ks_delete(reinterpret_cast<ks_ob **>(&a));
    ks_delete(reinterpret_cast<ks_ob **>(&b));
    return s;
}

void domain(ks_surface *s, double d[4]) { ASSERT_EQ(ks_domain(ob(s), d), 0); }

// The section's turn at its point (x, y): the polar angle in degrees.
double turn_at(ks_surface *s, double u, double v)
{
    double P[3];
    EXPECT_GE(ks_eval2_0(u, v, ob(s), P), 0);
    return std::atan2(P[1], P[0]) * 180.0 / kPi;
}

TEST(MsfConstantAngle, TurnsReachedOnAQuarterCircleLieAtThatPolarAngle)
{
    ks_surface *s = quarter_cylinder();
    ASSERT_NE(s, nullptr);
    double d[4];
    domain(s, d);
    ASSERT_NEAR(d[1], 0.0, 1e-15);
    for (double a : {5.0, 30.0, 45.0, 60.0, 89.0}) {
        for (double u : {d[0], 0.5 * (d[0] + d[2]), d[2]}) {
            double v = -7.0, e = -7.0;
            ASSERT_EQ(as_msf_v_at_angle(s, u, 0, a, nullptr, &v, &e), 0) << a;
            EXPECT_EQ(e, 0.0);
            EXPECT_GE(v, d[1]);
            EXPECT_LE(v, d[3]);
            EXPECT_NEAR(turn_at(s, u, v), a, 1e-6) << a;
        }
    }
    // 45 degrees is the middle of the symmetric arc.
    double v = 0.0, e = 0.0;
    ASSERT_EQ(as_msf_v_at_angle(s, 0.5, 0, 45.0, nullptr, &v, &e), 0);
    EXPECT_NEAR(v, 0.5 * (d[1] + d[3]), 1e-7);
    ks_delete(reinterpret_cast<ks_ob **>(&s));
}

TEST(MsfConstantAngle, TurnsBeyondTheSectionReportWhatIsMissing)
{
    ks_surface *s = quarter_cylinder();
    ASSERT_NE(s, nullptr);
    // At the end the section has turned 90 degrees; the end angle is what
    // is left of the wanted turn.
    for (double a : {100.0, 120.0, 150.0, 170.0}) {
        double v = -7.0, e = 0.0;
        EXPECT_EQ(as_msf_v_at_angle(s, 0.5, 0, a, nullptr, &v, &e), -1) << a;
        EXPECT_NEAR(e, a - 90.0, 1e-7) << a;
        EXPECT_EQ(v, -7.0);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&s));
}

TEST(MsfConstantAngle, DraftAngleAgainstADirection)
{
    ks_surface *s = quarter_cylinder();
    ASSERT_NE(s, nullptr);
    // D = +x points along the start normal, so the direction used is -x;
    // the outward normal (cos t, sin t) makes 90 + a degrees with it where
    // cos t = sin a.
    const double D[3] = {1, 0, 0};
    for (double a : {10.0, 30.0, 60.0}) {
        double v = 0.0, e = 0.0;
        ASSERT_EQ(as_msf_v_at_angle(s, 0.5, 1, a, D, &v, &e), 0) << a;
        double P[3];
        ASSERT_GE(ks_eval2_0(0.5, v, ob(s), P), 0);
        EXPECT_NEAR(-P[0], std::cos((90.0 + a) * kPi / 180.0), 1e-7) << a;
    }
    ks_delete(reinterpret_cast<ks_ob **>(&s));
}

TEST(MsfConstantAngle, RailParameterOutsideTheSurface)
{
    ks_surface *s = quarter_cylinder();
    ASSERT_NE(s, nullptr);
    double d[4];
    domain(s, d);
    double v = 0.0, e = 0.0;
    EXPECT_EQ(as_msf_v_at_angle(s, d[2] + 2.0 * KS_tol_knot, 0, 45.0, nullptr, &v, &e), -2);
    EXPECT_EQ(as_msf_v_at_angle(s, d[0] - 2.0 * KS_tol_knot, 0, 45.0, nullptr, &v, &e), -2);
    EXPECT_EQ(as_msf_v_at_angle(s, d[2] + 0.5 * KS_tol_knot, 0, 45.0, nullptr, &v, &e), 0);
    EXPECT_NEAR(turn_at(s, d[2], v), 45.0, 1e-6);
    EXPECT_EQ(as_msf_v_at_angle(s, NAN, 0, 45.0, nullptr, &v, &e), -2);
    EXPECT_EQ(as_msf_v_at_angle(s, 0.5, 0, INFINITY, nullptr, &v, &e), -2);
    EXPECT_EQ(as_msf_v_at_angle(nullptr, 0.5, 0, 45.0, nullptr, &v, &e), -2);
    EXPECT_EQ(as_msf_v_at_angle(s, 0.5, 1, 45.0, nullptr, &v, &e), -2);
    ks_delete(reinterpret_cast<ks_ob **>(&s));
}

// Two quarter cylinders one after the other along the rail.
ks_srfs_list *two_cylinders()
{
    ks_srfs_list *l = ks_bld_srfl(quarter_cylinder(0.0, 1.0));
    ks_srfl_app_srf(l, quarter_cylinder(1.0, 2.5));
    return l;
}

std::vector<double> control_points(ks_surface *s)
{
    std::vector<double> out;
    const int dimh = KS_SRF_DIMH(s);
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n && n->Pw; n = n->unext)
            out.insert(out.end(), n->Pw, n->Pw + dimh);
    return out;
}

TEST(MsfConstantAngle, CurvesAlongTheSurfacesFollowTheAngle)
{
    for (int reverse : {0, 1}) {
        ks_srfs_list *l = two_cylinders();
        ASSERT_EQ(l->n, 2);
        std::vector<std::vector<double>> before;
        for (ks_srfs *c = l->srfs0; c; c = c->next)
            before.push_back(control_points(c->srf));
        double maxa = -1.0;
        ks_crvs_list *crvs = nullptr;
        const int r = as_msf_pcrvs_at_angle(l, 1e-4, 0, 30.0, nullptr, nullptr, reverse, 0,
                                            &maxa, &crvs);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(maxa, 0.0);
        ASSERT_NE(crvs, nullptr);
        ASSERT_EQ(crvs->n, 2);
        int i = 0;
        ks_srfs *sc = l->srfs0;
        for (ks_crvs *c = crvs->crvs0; c; c = c->next, sc = sc->next, ++i) {
            EXPECT_EQ(control_points(sc->srf), before[static_cast<size_t>(i)]);
            ASSERT_NE(c->crv, nullptr);
            double cd[2], sd[4];
            ASSERT_EQ(ks_domain(ob(c->crv), cd), 0);
            domain(sc->srf, sd);
            for (int k = 0; k <= 10; ++k) {
                double uv[3];
                ASSERT_GE(ks_eval1_0(cd[0] + k * (cd[1] - cd[0]) / 10.0, ob(c->crv), uv), 0);
                EXPECT_GE(uv[0], sd[0] - 1e-9);
                EXPECT_LE(uv[0], sd[2] + 1e-9);
                // Reversed, the section starts at (0, 1) and turns the
                // other way round.
                EXPECT_NEAR(turn_at(sc->srf, uv[0], uv[1]), reverse ? 60.0 : 30.0, 1e-3);
            }
        }
        ks_db_crvl(&crvs);
        ks_db_srfl(&l);
    }
}

TEST(MsfConstantAngle, MissedTurnIsRoundedUpToFiveDegrees)
{
    // End angles 37 and 38 (turns of 127 and 128 on quarter circles).
    const double turns[2] = {127.0, 128.0}, want[2] = {40.0, 45.0};
    for (int k = 0; k < 2; ++k) {
        ks_srfs_list *l = two_cylinders();
        double maxa = 0.0;
        ks_crvs_list *crvs = nullptr;
        EXPECT_EQ(as_msf_pcrvs_at_angle(l, 1e-4, 0, turns[k], nullptr, nullptr, 0, 0, &maxa,
                                        &crvs),
                  -1);
        EXPECT_EQ(maxa, want[k]);
        ASSERT_NE(crvs, nullptr);
        EXPECT_EQ(crvs->n, 2);
        for (ks_crvs *c = crvs->crvs0; c; c = c->next)
            EXPECT_EQ(c->crv, nullptr);
        ks_db_crvl(&crvs);
        ks_db_srfl(&l);
    }
    double maxa = 3.0;
    ks_crvs_list *crvs = nullptr;
    EXPECT_EQ(as_msf_pcrvs_at_angle(nullptr, 1e-4, 0, 45.0, nullptr, nullptr, 0, 0, &maxa, &crvs),
              -2);
    EXPECT_EQ(crvs, nullptr);
}

TEST(MsfConstantAngle, AngleLawOverTheWholeFillet)
{
    // The law rises from 20 to 70 degrees over u in [0, 2.5].
    const double a[1] = {20.0}, b[1] = {70.0};
    ks_spline *law = ks_bs_line_t2pt(0.0, 1.0, a, b, 1);
    ASSERT_NE(law, nullptr);
    ks_srfs_list *l = two_cylinders();
    double maxa = 0.0;
    ks_crvs_list *crvs = nullptr;
    ASSERT_EQ(as_msf_pcrvs_at_angle(l, 1e-5, 0, 0.0, law, nullptr, 0, 0, &maxa, &crvs), 0);
    ks_srfs *sc = l->srfs0;
    for (ks_crvs *c = crvs->crvs0; c; c = c->next, sc = sc->next) {
        double cd[2];
        ASSERT_EQ(ks_domain(ob(c->crv), cd), 0);
        for (int k = 0; k <= 8; ++k) {
            double uv[3];
            ASSERT_GE(ks_eval1_0(cd[0] + k * (cd[1] - cd[0]) / 8.0, ob(c->crv), uv), 0);
            EXPECT_NEAR(turn_at(sc->srf, uv[0], uv[1]), 20.0 + 50.0 * uv[0] / 2.5, 1e-2);
        }
    }
    ks_db_crvl(&crvs);
    ks_db_srfl(&l);
    ks_delete(reinterpret_cast<ks_ob **>(&law));
}

TEST(MsfConstantAngle, RefusedAllocationsLeaveNothingBehind)
{
    long refused_runs = 0;
    for (long k = 0;; ++k) {
        ks_free_box_store();
        KsCountingMemory mem;
        ks_srfs_list *l = two_cylinders();
        ASSERT_NE(l, nullptr);
        mem.fail_once(k);
        double maxa = 0.0;
        ks_crvs_list *crvs = nullptr;
        const int r =
            as_msf_pcrvs_at_angle(l, 1e-4, 0, 45.0, nullptr, nullptr, 0, 0, &maxa, &crvs);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        EXPECT_TRUE(std::isfinite(maxa));
        if (r == 0) {
            // Answered found: every surface has its curve.
            ASSERT_NE(crvs, nullptr) << k;
            EXPECT_EQ(crvs->n, 2) << k;
            for (ks_crvs *c = crvs->crvs0; c; c = c->next)
                EXPECT_NE(c->crv, nullptr) << k;
        } else {
            EXPECT_EQ(r, -2) << k;
        }
        if (refused)
            ++refused_runs;
        ks_db_crvl(&crvs);
        ks_db_srfl(&l);
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused) {
            EXPECT_EQ(r, 0);
            break;
        }
    }
    EXPECT_GT(refused_runs, 0);
}

// The look-up only evaluates: with every allocation refused, the scratch
// pools emptied first, it still finds the turn (and the draft angle), so
// no refused allocation can make it answer wrong.
TEST(MsfConstantAngle, TurnLookUpNeedsNoAllocation)
{
    ks_surface *s = quarter_cylinder();
    ASSERT_NE(s, nullptr);
    const double D[3] = {1, 0, 0};
    for (int draft : {0, 1}) {
        ks_Bez_free();
        ks_bi_Bez_free();
        ks_free_box_store();
        KsCountingMemory mem;
        mem.fail_from(0);
        double v = -7.0, e = -7.0;
        const int r = as_msf_v_at_angle(s, 0.5, draft, 30.0, draft ? D : nullptr, &v, &e);
        const long refusals = mem.refusals();
        mem.fail_from(-1);
        EXPECT_EQ(refusals, 0) << draft;
        ASSERT_EQ(r, 0) << draft;
        double P[3];
        ASSERT_GE(ks_eval2_0(0.5, v, ob(s), P), 0);
        // The turn of 30 degrees, or the normal at 120 degrees to -x.
        EXPECT_NEAR(std::atan2(P[1], P[0]) * 180.0 / kPi, draft ? 60.0 : 30.0, 1e-6) << draft;
        // A turn never reached reports what is missing just the same.
        mem.fail_from(0);
        EXPECT_EQ(as_msf_v_at_angle(s, 0.5, 0, 120.0, nullptr, &v, &e), -1);
        mem.fail_from(-1);
        EXPECT_NEAR(e, 30.0, 1e-7);
        EXPECT_EQ(mem.live(), 0u);
    }
    ks_delete(reinterpret_cast<ks_ob **>(&s));
}

// Sections along u in [0, 1] resting on member A or B on side 0.
as_msf_header *sections_on(const std::vector<double> &u, const std::vector<int> &on_b)
{
    as_msf_header *h = as_msf_header_bld(1, 1e-3, 0.01, 0, nullptr, 0);
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1)), 0, 1, 0);
    as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 1, 0, 1, 1)), 0, 1, 0);
    as_msf_multiSrf_srf *A = h->multiSrf[0]->head, *B = A->next;
    as_msf_xsection *prev = nullptr;
    const double ctrl[12] = {0};
    for (size_t i = 0; i < u.size(); ++i) {
        as_msf_xsection *x =
            as_msf_new_xsection(u[i], 1.0, 3, on_b[i] ? B : A, nullptr, nullptr, nullptr,
                                nullptr, ctrl);
        as_msf_add_xsection(h, x, prev);
        prev = x;
    }
    return h;
}

struct RailCase {
    std::vector<double> u;
    std::vector<int> on_b;
    std::vector<double> pieces; // expected [start, end] pairs on member A
};

TEST(MsfConstantAngle, RailPiecesWhereTheSectionsRestOnAMember)
{
    const RailCase cases[] = {
        // Two runs far apart: each widened by 0.05, clamped at the ends.
        {{0, 0.2, 0.4, 0.6, 0.8, 1.0}, {0, 0, 1, 1, 0, 0}, {0, 0.25, 0.75, 1.0}},
        // Two runs whose widened ends overlap meet midway between them.
        {{0, 0.1, 0.17, 0.18, 1.0}, {0, 0, 1, 0, 0}, {0, 0.14, 0.14, 1.0}},
        // One run inside.
        {{0, 0.3, 0.5, 0.7, 1.0}, {1, 0, 0, 1, 1}, {0.25, 0.55}},
    };
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 4, 0};
    for (const RailCase &c : cases) {
        as_msf_header *h = sections_on(c.u, c.on_b);
        ks_spline *rail = ks_bs_line_t2pt(0.0, 1.0, P0, P1, 3);
        ks_spline *first = as_msf_trim_rail3d_to_obj(h, h->multiSrf[0]->head->srf, 0, rail);
        size_t k = 0;
        for (ks_spline *p = first; p; p = p->next, k += 2) {
            ASSERT_LT(k + 1, c.pieces.size());
            double d[2], Q[3];
            ASSERT_EQ(ks_domain(ob(p), d), 0);
            EXPECT_NEAR(d[0], c.pieces[k], 1e-12);
            EXPECT_NEAR(d[1], c.pieces[k + 1], 1e-12);
            ASSERT_GE(ks_eval1_0(0.5 * (d[0] + d[1]), ob(p), Q), 0);
            EXPECT_NEAR(Q[1], 2.0 * Q[0], 1e-12);
            EXPECT_NEAR(Q[0], d[0] + d[1], 1e-12);
        }
        EXPECT_EQ(k, c.pieces.size());
        while (first) {
            ks_spline *nx = first->next;
            first->next = first->prev = first;
            ks_delete(reinterpret_cast<ks_ob **>(&first));
            first = nx;
        }
        // A member no section rests on gives nothing.
        EXPECT_EQ(as_msf_trim_rail3d_to_obj(h, h->multiSrf[0]->head->srf, 1, rail), nullptr);
        ks_delete(reinterpret_cast<ks_ob **>(&rail));
        as_msf_header_dbl(&h);
    }
}

// Each refusal in turn while the rail is cut to the sections resting on
// member A: either the right pieces or none, and nothing left behind.
TEST(MsfConstantAngle, RefusedAllocationsInTheRailPieces)
{
    const RailCase c = {{0, 0.2, 0.4, 0.6, 0.8, 1.0}, {0, 0, 1, 1, 0, 0}, {0, 0.25, 0.75, 1.0}};
    const double P0[3] = {0, 0, 0}, P1[3] = {2, 4, 0};
    long refused_runs = 0;
    for (long k = 0;; ++k) {
        ks_free_box_store();
        KsCountingMemory mem;
        as_msf_header *h = sections_on(c.u, c.on_b);
        ks_spline *rail = ks_bs_line_t2pt(0.0, 1.0, P0, P1, 3);
        ASSERT_NE(h, nullptr);
        ASSERT_NE(rail, nullptr);
        mem.fail_once(k);
        ks_spline *first = as_msf_trim_rail3d_to_obj(h, h->multiSrf[0]->head->srf, 0, rail);
        const bool refused = mem.refusals() > 0;
        mem.fail_from(-1);
        if (first || !refused) {
            size_t n = 0;
            for (ks_spline *p = first; p; p = p->next, n += 2) {
                ASSERT_LT(n + 1, c.pieces.size()) << k;
                double d[2];
                ASSERT_EQ(ks_domain(ob(p), d), 0);
                EXPECT_NEAR(d[0], c.pieces[n], 1e-12) << k;
                EXPECT_NEAR(d[1], c.pieces[n + 1], 1e-12) << k;
            }
            EXPECT_EQ(n, c.pieces.size()) << k;
        }
        while (first) {
            ks_spline *nx = first->next;
            first->next = first->prev = first;
            ks_delete(reinterpret_cast<ks_ob **>(&first));
            first = nx;
        }
        ks_delete(reinterpret_cast<ks_ob **>(&rail));
        as_msf_header_dbl(&h);
        ks_free_box_store();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
        ++refused_runs;
    }
    EXPECT_GT(refused_runs, 0);
}

} // namespace
