// Free rails: the orientation of added pieces, arc-length parametrisation
// against summed dense chords and exact forms, nearest points, the
// parameter-line test and the centre-rail piece at a parameter.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "../support/ks_test.h"
#include "curve/records/curve_records.h"
#include "curve/conics/lines_circles.h"
#include "msf_fixtures.h"
#include "multi_fillet/rails/free_rails.h"
#include "multi_fillet/rails/rail_evaluation.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/spline/spline_record.h"
#include "surface_construction/quadric_constructors.h"

using namespace msftest;

namespace {

ks_curve *uv_line(double t0, double t1, double a0, double a1, double b0, double b1)
{
    const double A[2] = {a0, a1}, B[2] = {b0, b1};
    return ks_crv_bs(ks_bs_line_t2pt(t0, t1, A, B, 2));
}

// A 2-D quadratic p-curve x(t) = t^2 (speed growing from 0) on [0, 1] at
// height y.
ks_curve *uv_quadratic(double y)
{
    ks_spline *bs = ks_bld_bs_kn(2, nullptr, nullptr, 0, 2, 1, 0, 0, 1);
    const double P[3][2] = {{0, y}, {0, y}, {1, y}};
    int i = 0;
    for (ks_cnode *c = bs->node0; c && i < 3; c = c->next, ++i) {
        c->Pw[0] = P[i][0];
        c->Pw[1] = P[i][1];
    }
    return ks_crv_bs(bs);
}

double crv_domain_length(ks_curve *c)
{
    double d[2];
    EXPECT_EQ(ks_domain(ob(c), d), 0);
    return d[1] - d[0];
}

// Summed chords of the image of a 2-D curve on srf over n samples.
double dense_length(ks_curve *c, ks_ob *srf, int n)
{
    double d[2], prev[3] = {0, 0, 0}, P[3], uv[2];
    ks_domain(ob(c), d);
    double L = 0;
    for (int i = 0; i <= n; ++i) {
        ks_eval1_0(d[0] + (d[1] - d[0]) * i / n, ob(c), uv);
        ks_eval2_0(uv[0], uv[1], srf, P);
        if (i > 0)
            L += dist(prev, P);
        prev[0] = P[0];
        prev[1] = P[1];
        prev[2] = P[2];
    }
    return L;
}

struct PlaneHeader {
    as_msf_header *h = nullptr;
    as_msf_multiSrf_srf *m = nullptr;
    PlaneHeader(double x1 = 4, double y1 = 2)
    {
        h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, x1, 0, y1)), 0, 1, 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, x1, 0, y1, 1.0)), 1, 1, 0);
        m = last_member(h, 0);
        as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0);
    }
    ~PlaneHeader() { as_msf_header_dbl(&h); }
};

void rail_start_end(as_msf_freeRail_piece *p, double S[2], double E[2])
{
    double d[2];
    ks_domain(ob(p->pcrv), d);
    ks_eval1_0(d[0], ob(p->pcrv), S);
    ks_eval1_0(d[1], ob(p->pcrv), E);
}

} // namespace

TEST(MsfFreeRails, OrientationOfAddedPieces)
{
    // Second piece starting where the first starts: the head turns round.
    {
        PlaneHeader ph;
        EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 1, 1, 1, 0, 1)), 0);
        EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 1, 1, 1, 2, 1)), 2);
        double S[2], E[2];
        rail_start_end(ph.h->freeRail->pieces0, S, E);
        EXPECT_NEAR(S[0], 0.0, 1e-12);
        EXPECT_NEAR(E[0], 1.0, 1e-12);
        EXPECT_EQ(ph.h->freeRail->count0, 2);
    }
    // Table: third piece relative to a rail (0,1) -> (1,1) -> (2,1).
    struct Case {
        double a0, a1, b0, b1;
        int code;
    } cases[] = {
        {2, 1, 3, 1, 0},     // continues
        {3, 1, 2, 1, 1},     // drawn backwards: reversed
        {3, 1.5, 3.5, 1.5, 0}, // nearest the last end by its start: continues
        {-1, 1, 0, 1, 3},    // ending at the head of a longer rail: not turned round
    };
    for (const Case &c : cases) {
        PlaneHeader ph;
        as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 1, 0, 1, 1, 1));
        as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 1, 1, 1, 2, 1));
        const double A[2] = {c.a0, c.a1}, B[2] = {c.b0, c.b1};
        EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m,
                                            ks_crv_bs(ks_bs_line_t2pt(0, 1, A, B, 2))),
                  c.code)
            << c.a0;
        if (c.code == 1) {
            double S[2], E[2];
            rail_start_end(ph.h->freeRail->pieces0->prev, S, E);
            EXPECT_NEAR(S[0], 2.0, 1e-12);
            EXPECT_NEAR(E[0], 3.0, 1e-12);
        }
    }
}

TEST(MsfFreeRails, AddPieceRefusesBadArguments)
{
    PlaneHeader ph;
    ks_curve *c = uv_line(0, 1, 0, 1, 1, 1);
    EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 2, 0, ph.m, c), -1);
    EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 0, 0, nullptr, c), -1);
    EXPECT_EQ(as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, nullptr), -1);
    as_msf_header *bare = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
    EXPECT_EQ(as_msf_add_freeRail_piece(bare, 0, 0, ph.m, c), -1);
    as_msf_header_dbl(&bare);
    EXPECT_EQ(ph.h->freeRail->count0, 0);
    ks_ob *o = ob(c);
    ks_delete(&o);
}

TEST(MsfFreeRails, ArcLengthOfUniformImageKeepsOneSpline)
{
    ks_surface *s = plane_patch(0, 4, 0, 2);
    // Straight uv line on a plane: uniform speed, parameter scaled by 7.
    ks_curve *c = uv_line(3, 10, 0.5, 0.2, 3.5, 1.8);
    ASSERT_EQ(as_msf_pcrv_arclen_3d(c, ob(s), 1e-6), 0);
    EXPECT_EQ(c->nbs, 1);
    double d[2];
    ks_domain(ob(c), d);
    EXPECT_EQ(d[0], 0.0);
    // Summed 100 chords of a straight image: its exact length.
    EXPECT_NEAR(d[1], std::hypot(3.0, 1.6), 1e-12);
    EXPECT_EQ(c->bs0->ctype, 0);
    ks_ob *o = ob(c);
    ks_delete(&o);
    o = ob(s);
    ks_delete(&o);
}

TEST(MsfFreeRails, ArcLengthOfVaryingSpeedFollowsTheImage)
{
    ks_surface *s = plane_patch(0, 4, 0, 2);
    ks_curve *c = uv_quadratic(0.5);
    ASSERT_EQ(as_msf_pcrv_arclen_3d(c, ob(s), 1e-3), 0);
    EXPECT_GT(c->nbs, 1);
    EXPECT_LE(c->nbs, 64);
    // The image runs along x from 0 to 1: its arc length is x itself.
    EXPECT_NEAR(crv_domain_length(c), 1.0, 1e-9);
    ks_spline *bs = c->bs0;
    double prev_end = 0.0;
    do {
        EXPECT_EQ(bs->ctype, 0);
        EXPECT_NEAR(*bs->node0->t, prev_end, 1e-12);
        prev_end = *bs->noden->t;
        bs = bs->next;
    } while (bs != c->bs0);
    double worst = 0;
    for (int i = 0; i <= 200; ++i) {
        const double t = i / 200.0;
        double uv[2];
        ks_eval1_0(t, ob(c), uv);
        worst = std::fmax(worst, std::fabs(uv[0] - t));
    }
    EXPECT_LT(worst, 2e-3);
    ks_ob *o = ob(c);
    ks_delete(&o);
    o = ob(s);
    ks_delete(&o);
}

TEST(MsfFreeRails, ArcLengthOnCylinderMatchesDenseChordsAndStaysOnIt)
{
    const double P0[3] = {0, 0, 0}, P1[3] = {0, 0, 3};
    int err = 0;
    ks_surface *cyl = ks_srf_cyl(P0, P1, 2.0, &err);
    ASSERT_NE(cyl, nullptr);
    double dom[4];
    ks_domain(ob(cyl), dom);
    ks_curve *c = uv_quadratic(0);
    // Map the quadratic across the domain diagonally: a helix-like image.
    ks_spline *bs = c->bs0;
    const double Q[3][2] = {{dom[0], dom[1]},
                            {dom[0], dom[1] + 0.5 * (dom[3] - dom[1])},
                            {dom[0] + 0.7 * (dom[2] - dom[0]), dom[3]}};
    int i = 0;
    for (ks_cnode *n = bs->node0; n && i < 3; n = n->next, ++i) {
        n->Pw[0] = Q[i][0];
        n->Pw[1] = Q[i][1];
    }
    ks_boxdel(ob(c));
    const double dense = dense_length(c, ob(cyl), 20000);
    ASSERT_EQ(as_msf_pcrv_arclen_3d(c, ob(cyl), 1e-4), 0);
    EXPECT_NEAR(crv_domain_length(c), dense, 1e-4 * dense);
    // Rail points keep lying on the cylinder of radius 2 about the z axis,
    // and unit parameter steps give unit arc length.
    double d[2];
    ks_domain(ob(c), d);
    double prev[3];
    for (int k = 0; k <= 50; ++k) {
        const double t = d[0] + (d[1] - d[0]) * k / 50;
        double uv[2], P[3];
        ks_eval1_0(t, ob(c), uv);
        ks_eval2_0(uv[0], uv[1], ob(cyl), P);
        EXPECT_NEAR(std::hypot(P[0], P[1]), 2.0, 1e-9);
        if (k > 0) {
            const double step = (d[1] - d[0]) / 50;
            EXPECT_NEAR(dist(prev, P), step, 0.02 * step);
        }
        prev[0] = P[0];
        prev[1] = P[1];
        prev[2] = P[2];
    }
    ks_ob *o = ob(c);
    ks_delete(&o);
    o = ob(cyl);
    ks_delete(&o);
}

TEST(MsfFreeRails, ArcLengthOfSpaceCurveAndBadArguments)
{
    const double A[3] = {0, 0, 0}, B[3] = {3, 4, 0};
    ks_curve *c = ks_crv_bs(ks_bs_line_t2pt(0, 1, A, B, 3));
    ASSERT_EQ(as_msf_pcrv_arclen_3d(c, nullptr, 1e-6), 0);
    EXPECT_NEAR(crv_domain_length(c), 5.0, 1e-12);
    ks_surface *s = plane_patch(0, 1, 0, 1);
    EXPECT_EQ(as_msf_pcrv_arclen_3d(c, ob(s), 1e-6), -1); // a 3-D curve on a surface
    EXPECT_EQ(as_msf_pcrv_arclen_3d(nullptr, nullptr, 1e-6), -1);
    EXPECT_EQ(as_msf_pcrv_arclen_3d(c, nullptr, NAN), -1);
    ks_ob *o = ob(c);
    ks_delete(&o);
    o = ob(s);
    ks_delete(&o);
}

TEST(MsfFreeRails, ArcLengthUnderRefusedMemory)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_surface *s = plane_patch(0, 4, 0, 2);
        ks_curve *c = uv_quadratic(0.5);
        mem.fail_once(k);
        const int rc = as_msf_pcrv_arclen_3d(c, ob(s), 1e-3);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        const double length = crv_domain_length(c);
        // Refused or not, the shape is kept and the splines follow each other.
        for (int i = 0; i <= 10; ++i) {
            double d[2], uv[2];
            ks_domain(ob(c), d);
            ks_eval1_0(d[0] + (d[1] - d[0]) * i / 10, ob(c), uv);
            EXPECT_NEAR(uv[1], 0.5, 1e-12);
        }
        ks_ob *o = ob(c);
        ks_delete(&o);
        o = ob(s);
        ks_delete(&o);
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            break;
        }
        // A refusal that a service absorbs (a cache) may still succeed, but
        // then with the whole result.
        if (rc == 0)
            EXPECT_NEAR(length, 1.0, 1e-9) << k;
        else
            EXPECT_EQ(rc, -1) << k;
    }
}

TEST(MsfFreeRails, AddPieceWithArcLengthUnderRefusedMemory)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        PlaneHeader ph;
        ks_curve *c = uv_line(2, 5, 0, 0.5, 1, 0.5);
        mem.fail_once(k);
        const int rc = as_msf_add_freeRail_piece(ph.h, 0, 1, ph.m, c);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (rc < 0) {
            EXPECT_EQ(ph.h->freeRail->count0, 0);
            ks_ob *o = ob(c);
            ks_delete(&o);
        } else {
            EXPECT_EQ(ph.h->freeRail->count0, 1);
        }
        if (refused == 0) {
            EXPECT_EQ(rc, 0);
            EXPECT_NEAR(crv_domain_length(c), 1.0, 1e-9);
            break;
        }
        if (rc == 0)
            EXPECT_NEAR(crv_domain_length(c), 1.0, 1e-9) << k;
        else
            EXPECT_EQ(rc, -1) << k;
    }
}

TEST(MsfFreeRails, ClosestPointOnRail)
{
    PlaneHeader ph;
    as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 1.5, 0, 0.5, 1.5, 0.5));
    as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(1.5, 3, 1.5, 0.5, 3, 0.5));
    double u = -7;
    const double P[3] = {2.2, 1.4, 0.6};
    ASSERT_EQ(as_msf_freeRail_close_pt(ph.h, 0, P, nullptr, &u), 1);
    EXPECT_NEAR(u, 2.2, 1e-6);
    // In the plane x = 0.7: whatever P's distance from the rail.
    const double Q[3] = {0.7, 40, -3}, D[3] = {1, 0, 0};
    ASSERT_EQ(as_msf_freeRail_close_pt(ph.h, 0, Q, D, &u), 1);
    EXPECT_NEAR(u, 0.7, 1e-6);
    // A plane the rail never crosses: no point, u kept.
    const double Dz[3] = {0, 0, 1};
    u = -7;
    EXPECT_EQ(as_msf_freeRail_close_pt(ph.h, 0, Q, Dz, &u), 0);
    EXPECT_EQ(u, -7);
    // Beyond the rail's end no perpendicular foot exists.
    const double R[3] = {5, 0.5, 0};
    EXPECT_EQ(as_msf_freeRail_close_pt(ph.h, 0, R, nullptr, &u), 0);
    const double bad[3] = {NAN, 0, 0};
    EXPECT_EQ(as_msf_freeRail_close_pt(ph.h, 0, bad, nullptr, &u), 0);
    EXPECT_EQ(as_msf_freeRail_close_pt(ph.h, 1, P, nullptr, &u), 0); // no side-1 pieces
}

TEST(MsfFreeRails, CollinearRails)
{
    struct Case {
        double y_tilt; // end v of the single open piece
        int expect;
    } cases[] = {{0.5, 1}, {0.9, 0}};
    for (const Case &c : cases) {
        PlaneHeader ph;
        as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m, uv_line(0, 2, 0, 0.5, 2, c.y_tilt));
        ph.h->freeRail->u0 = 0;
        ph.h->freeRail->u1 = 2;
        EXPECT_EQ(as_msf_freeRail_collinear(ph.h, 0), c.expect) << c.y_tilt;
    }
    // A straight rail over two planes whose u directions are opposite: the
    // tangent reverses at the junction (180 degrees) and passes; a second
    // plane turned by 30 degrees in its own plane does not.
    for (int turned = 0; turned < 2; ++turned) {
        as_msf_header *h = as_msf_header_bld(1, 1e-4, 0.01, 0, nullptr, 0);
        as_msf_add_srf_to_multiSrf(h, ob(plane_patch(0, 2, 0, 1)), 0, 1, 0);
        const double ang = turned ? M_PI / 6 : 0.0;
        const double Q0[3] = {4, 0, 0}, Q1[3] = {4 - 2 * std::cos(ang), -2 * std::sin(ang), 0},
                     Q2[3] = {4 - std::sin(ang), std::cos(ang), 0};
        as_msf_add_srf_to_multiSrf(h, ob(ks_srf_pln(Q0, Q1, Q2)), 0, 1, 0);
        as_msf_freeRail_init(h, 0, 0, 0, nullptr, 0, 0, 0, 0);
        as_msf_multiSrf_srf *a = h->multiSrf[0]->head, *b = a->next;
        as_msf_add_freeRail_piece(h, 0, 0, a, uv_line(0, 2, 0, 0, 2, 0));
        as_msf_add_freeRail_piece(h, 0, 0, b, uv_line(2, 4, 2, 0, 0, 0));
        h->freeRail->u0 = 0;
        h->freeRail->u1 = 4;
        EXPECT_EQ(as_msf_freeRail_collinear(h, 0), turned ? 0 : 1) << turned;
        as_msf_header_dbl(&h);
    }
}

TEST(MsfFreeRails, ClosedRailSeamAngle)
{
    // A closed square of iso pieces turns 90 degrees at each corner: not
    // collinear.
    PlaneHeader ph;
    const double c[5][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}, {0, 0}};
    for (int k = 0; k < 4; ++k)
        as_msf_add_freeRail_piece(ph.h, 0, 0, ph.m,
                                  uv_line(k, k + 1, c[k][0], c[k][1], c[k + 1][0], c[k + 1][1]));
    ph.h->freeRail->u0 = 0;
    ph.h->freeRail->u1 = 4;
    EXPECT_EQ(as_msf_freeRail_collinear(ph.h, 0), 0);
    // A back-and-forth closed rail along one line: junctions reverse only.
    PlaneHeader bf;
    as_msf_add_freeRail_piece(bf.h, 0, 0, bf.m, uv_line(0, 1, 0, 0.5, 1, 0.5));
    as_msf_add_freeRail_piece(bf.h, 0, 0, bf.m, uv_line(1, 2, 1, 0.5, 0, 0.5));
    bf.h->freeRail->u0 = 0;
    bf.h->freeRail->u1 = 2;
    EXPECT_EQ(as_msf_freeRail_collinear(bf.h, 0), 1);
}

TEST(MsfFreeRails, CentreRailPieceAtParameter)
{
    as_msf_header *h = as_msf_header_bld(0, 1e-4, 0.01, 0, nullptr, 0);
    double P[3], D1[3], D2[3];
    EXPECT_EQ(as_msf_find_railpiece_u(h, 0.5, P, D1, D2), nullptr);
    const double A[3] = {0, 0, 0}, B[3] = {2, 0, 0}, C[3] = {2, 3, 0};
    as_msf_add_cenRail_piece(h, ks_crv_bs(ks_bs_line_t2pt(0, 1, A, B, 3)), nullptr, nullptr,
                             nullptr, nullptr);
    as_msf_add_cenRail_piece(h, ks_crv_bs(ks_bs_line_t2pt(1, 2, B, C, 3)), nullptr, nullptr,
                             nullptr, nullptr);
    as_msf_cenRail_piece *first = h->cenRail->head;
    EXPECT_EQ(as_msf_find_railpiece_u(h, 0.25, P, D1, D2), first);
    EXPECT_NEAR(P[0], 0.5, 1e-12);
    EXPECT_EQ(as_msf_find_railpiece_u(h, 1.5, P, D1, D2), first->next);
    EXPECT_NEAR(P[1], 1.5, 1e-12);
    // Beyond the end: the tangent line, no second derivative.
    EXPECT_EQ(as_msf_find_railpiece_u(h, 2.5, P, D1, D2), first->next);
    EXPECT_NEAR(P[0], 2.0, 1e-12);
    EXPECT_NEAR(P[1], 4.5, 1e-12);
    EXPECT_NEAR(D1[1], 3.0, 1e-12);
    EXPECT_EQ(D2[0], 0.0);
    EXPECT_EQ(D2[1], 0.0);
    // Before the start.
    EXPECT_EQ(as_msf_find_railpiece_u(h, -1.0, P, D1, D2), first);
    EXPECT_NEAR(P[0], -2.0, 1e-12);
    EXPECT_EQ(as_msf_find_railpiece_u(h, NAN, P, D1, D2), nullptr);
    as_msf_header_dbl(&h);
}
