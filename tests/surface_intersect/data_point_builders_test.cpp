// Data points at edge crossings and poles, their rings, and the refinement
// of a guessed intersection point onto two surfaces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "analytic_surfaces.h"
#include "object/intersection/curve_intersection_records.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "owned_objects.h"
#include "pole_fixtures.h"
#include "surface/control_net/surface_nodes.h"
#include "surface_fixtures.h"
#include "surface_intersect/records/data_point_builders.h"
#include "surface_intersect/records/data_point_rings.h"
#include "surface_intersect/resolution/pole_branches.h"
#include "vec3.h"

namespace {

using vec3::V3;
using vec3::cross;
using vec3::dot;
using vec3::unit;

V3 v3(const double *p)
{
    return {p[0], p[1], p[2]};
}

// Partials and unit normal by central differences of the fixture's own
// evaluation, independent of the kernel's.
struct Frame {
    V3 P, Su, Sv, N;
};

// The differences are taken about the nearest point at least h inside the
// domain, as the fixture evaluates only strictly inside it.
Frame frame(const ks_surface *s, double u, double v)
{
    const double h = 1e-7;
    double du[2], dv[2];
    ks_dom_def_srf(s, du, dv);
    u = std::min(std::max(u, du[0] + h), du[1] - h);
    v = std::min(std::max(v, dv[0] + h), dv[1] - h);
    Frame f;
    f.P = srftest::eval(s, u, v);
    const V3 a = srftest::eval(s, u + h, v), b = srftest::eval(s, u - h, v);
    const V3 c = srftest::eval(s, u, v + h), d = srftest::eval(s, u, v - h);
    f.Su = {(a[0] - b[0]) / (2 * h), (a[1] - b[1]) / (2 * h), (a[2] - b[2]) / (2 * h)};
    f.Sv = {(c[0] - d[0]) / (2 * h), (c[1] - d[1]) / (2 * h), (c[2] - d[2]) / (2 * h)};
    f.N = unit(cross(f.Su, f.Sv));
    return f;
}

// A bilinear patch through four corners (u along c0 -> c1, v along c0 -> c3)
// with nu x nv equal spans of unit knot length.
SurfacePtr patch(const V3 &c0, const V3 &c1, const V3 &c3, int nu, int nv)
{
    std::vector<double> uk, vk, pts;
    for (int i = 0; i <= nu; ++i)
        uk.push_back(i);
    for (int j = 0; j <= nv; ++j)
        vk.push_back(j);
    for (int j = 0; j <= nv; ++j)
        for (int i = 0; i <= nu; ++i)
            for (int e = 0; e < 3; ++e)
                pts.push_back(c0[e] + (c1[e] - c0[e]) * i / nu + (c3[e] - c0[e]) * j / nv);
    return srftest::surface(3, 1, 1, uk, vk, pts);
}

ks_snode *node_at(const ks_surface *s, int i, int j)
{
    return srftest::rows(s)[j][i];
}

ks_csxd_eps crossing(double t, double u, double v)
{
    ks_csxd_eps x;
    std::memset(&x, 0, sizeof x);
    x.t = t;
    x.uv[0] = u;
    x.uv[1] = v;
    return x;
}

// A = the plane z = 0 as (u, v, 0) over [0, 2]^2 (2 x 2 bispans); B = the
// plane x = 0.5 as (0.5, u, v - 0.5) over [0, 2] x [0, 1] (2 x 1 bispans).
// They meet in the line x = 0.5, z = 0: on A u = 0.5, on B v = 0.5.
struct TwoPlanes {
    SurfacePtr A = patch({0, 0, 0}, {2, 0, 0}, {0, 2, 0}, 2, 2);
    SurfacePtr B = patch({0.5, 0, -0.5}, {0.5, 2, -0.5}, {0.5, 0, 0.5}, 2, 1);
};

// The outward 3-D direction across side s of a bispan at (u, v).
V3 outward(const ks_surface *s, double u, double v, int side)
{
    const Frame f = frame(s, u, v);
    switch (side) {
    case 0:
        return {-f.Sv[0], -f.Sv[1], -f.Sv[2]};
    case 1:
        return f.Su;
    case 2:
        return f.Sv;
    default:
        return {-f.Su[0], -f.Su[1], -f.Su[2]};
    }
}

TEST(EdgeDataPoint, TransversalPlanesDirectionAndParameterDirections)
{
    TwoPlanes p;
    const double uvA[2] = {0.5, 0}, uvB[2] = {0, 0.5};
    ks_csxd_eps x = crossing(0.5, uvB[0], uvB[1]);
    ks_spAspB *pair = reinterpret_cast<ks_spAspB *>(&x); // only stored
    int err = 0;
    ks_xssd *d = ks_bld_xssd_exbi(p.A.get(), p.B.get(), node_at(p.A.get(), 0, 0),
                                  node_at(p.B.get(), 0, 0), 1, 0, &x, uvA, uvB, pair, 17, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(d->next, d);
    EXPECT_EQ(d->prev, d);
    EXPECT_EQ(d->spAspB, pair);
    EXPECT_EQ(d->V_id, 17);
    EXPECT_EQ(d->ss_tan, 0);
    EXPECT_EQ(d->m_seg, 0);
    // The line's direction is +-y; the orientation is that of NB x NA with
    // the normals +x of B and +z of A.
    const V3 want = unit(cross(frame(p.B.get(), 0, 0.5).N, frame(p.A.get(), 0.5, 0).N));
    EXPECT_NEAR(want[1], -1.0, 1e-9);
    for (int e = 0; e < 3; ++e) {
        EXPECT_NEAR(d->dV[e], want[e], 1e-12) << e;
        EXPECT_NEAR(d->V[e], (e == 0 ? 0.5 : 0.0), 1e-15) << e;
    }
    // dV moves u of neither surface: A runs along -v, B along -u.
    EXPECT_EQ(d->a.node, node_at(p.A.get(), 0, 0));
    EXPECT_EQ(d->b.node, node_at(p.B.get(), 0, 0));
    EXPECT_EQ(d->a.pV[0], 0.5);
    EXPECT_EQ(d->a.pV[1], 0.0);
    EXPECT_EQ(d->b.pV[0], 0.0);
    EXPECT_EQ(d->b.pV[1], 0.5);
    EXPECT_NEAR(d->a.dpV[0], 0.0, 1e-12);
    EXPECT_NEAR(d->a.dpV[1], -1.0, 1e-12);
    EXPECT_NEAR(d->b.dpV[0], -1.0, 1e-12);
    EXPECT_NEAR(d->b.dpV[1], 0.0, 1e-12);
    for (const ks_xssd_side *s : {&d->a, &d->b})
        EXPECT_TRUE(s->sing == 0 && s->udir == 0 && s->vdir == 0 && s->pc_on_s == 0 &&
                    s->lhs == 0 && s->rhs == 0);
    // The curve leaves A's bispan across its v-min side: an end code.
    EXPECT_EQ(d->s_e_i, 1);
    ks_db_xssdl(&d);
    EXPECT_EQ(d, nullptr);
}

// Start/end codes of crossings on each surface's edges against the truth:
// positive where the curve (along dV) leaves the cut bispan across that
// side, negative where it enters.
TEST(EdgeDataPoint, StartAndEndCodesFollowTheCurveAcrossTheCutEdge)
{
    TwoPlanes p;
    ks_surface *A = p.A.get(), *B = p.B.get();
    struct Case {
        int onA, side;
        double t;
        double uvA[2], uvB[2];
        int ai, aj, bi, bj;
    } cases[] = {
        {1, 0, 0.5, {0.5, 0}, {0, 0.5}, 0, 0, 0, 0},   // A's v-min side, y = 0
        {1, 2, 0.5, {0.5, 1}, {1, 0.5}, 0, 0, 0, 0},   // A's v-max side, y = 1
        {1, 0, 0.5, {0.5, 1}, {1, 0.5}, 0, 1, 1, 0},   // the same point, bispan above
        {0, 3, 0.5, {0.5, 0}, {0, 0.5}, 0, 0, 0, 0},   // B's u-min side
        {0, 1, 0.5, {0.5, 1}, {1, 0.5}, 0, 0, 0, 0},   // B's u-max side
        {0, 3, 0.5, {0.5, 1}, {1, 0.5}, 0, 1, 1, 0},   // B's next bispan, u-min side
    };
    for (const Case &c : cases) {
        ks_csxd_eps x = c.onA ? crossing(c.t, c.uvB[0], c.uvB[1])
                              : crossing(c.t, c.uvA[0], c.uvA[1]);
        int err = 0;
        ks_xssd *d = ks_bld_xssd_exbi(A, B, node_at(A, c.ai, c.aj), node_at(B, c.bi, c.bj),
                                      c.onA, c.side, &x, c.uvA, c.uvB, nullptr, 1, &err);
        ASSERT_NE(d, nullptr);
        const V3 out = c.onA ? outward(A, c.uvA[0], c.uvA[1], c.side)
                             : outward(B, c.uvB[0], c.uvB[1], c.side);
        const int truth = dot(v3(d->dV), out) > 0 ? 1 : -1;
        EXPECT_EQ(d->s_e_i, truth) << c.onA << " side " << c.side << " A(" << c.ai << c.aj << ")";
        EXPECT_EQ(ks_xss_set_sei_exbi(A, B, node_at(A, c.ai, c.aj), node_at(B, c.bi, c.bj), c.onA,
                                      c.side, &x),
                  truth);
        ks_db_xssdl(&d);
    }
}

TEST(EdgeDataPoint, CornerTangentialAndOffEdgeCodes)
{
    TwoPlanes p;
    ks_surface *A = p.A.get(), *B = p.B.get();
    const double uvA[2] = {0.5, 0}, uvB[2] = {0, 0.5};
    // At an end of the cut edge: 3.
    ks_csxd_eps x = crossing(0.5, uvB[0], uvB[1]);
    x.at_t_knot = 1;
    EXPECT_EQ(ks_xss_set_sei_exbi(A, B, node_at(A, 0, 0), node_at(B, 0, 0), 1, 0, &x), 3);
    int err = 0;
    ks_xssd *d = ks_bld_xssd_exbi(A, B, node_at(A, 0, 0), node_at(B, 0, 0), 1, 0, &x, uvA, uvB,
                                  nullptr, 2, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s_e_i, 3);
    ks_db_xssdl(&d);
    // On no edge: 4 (side and crossing ignored).
    d = ks_bld_xssd_exbi(A, B, node_at(A, 0, 0), node_at(B, 0, 0), -1, 9, nullptr, uvA, uvB,
                         nullptr, 2, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s_e_i, 4);
    ks_db_xssdl(&d);
    // A's v-min edge (y = 0) lies in the plane C = (u, 0, v - 0.5): the edge
    // runs tangent to C although the surfaces cross.
    SurfacePtr C = patch({0, 0, -0.5}, {2, 0, -0.5}, {0, 0, 0.5}, 2, 1);
    const double uvC[2] = {0.5, 0.5};
    ks_csxd_eps t = crossing(0.5, uvC[0], uvC[1]);
    d = ks_bld_xssd_exbi(A, C.get(), node_at(A, 0, 0), node_at(C.get(), 0, 0), 1, 0, &t, uvA, uvC,
                         nullptr, 3, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->s_e_i, 4);
    EXPECT_NEAR(std::fabs(d->dV[0]), 1.0, 1e-12);
    ks_db_xssdl(&d);
    // A cut edge of zero length: 3.
    SurfacePtr D = srftest::surface(3, 1, 1, {0, 1}, {0, 1},
                                    {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0}); // v-min side collapsed
    ks_csxd_eps z = crossing(0.5, 0.5, 0.5);
    EXPECT_EQ(ks_xss_set_sei_exbi(D.get(), B, D->node0, node_at(B, 0, 0), 1, 0, &z), 3);
    EXPECT_EQ(err, 0);
}

TEST(EdgeDataPoint, CylinderAndTiltedPlaneFollowTheTrueCurve)
{
    // The cylinder of radius 1 about z (z in [0, 1]) cut by z = 0.5 + 0.25 x:
    // the curve (cos a, sin a, 0.5 + 0.25 cos a) with tangent
    // (-sin a, cos a, -0.25 sin a).
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr pl = patch({-2, -2, 0}, {2, -2, 1}, {-2, 2, 0}, 1, 1);
    struct Case {
        double a, ucyl;
        int span;
    } cases[] = {{0, 0, 0}, {M_PI / 2, 0.25, 1}, {M_PI / 4, 0.125, 0}, {M_PI, 0.5, 2}};
    for (const Case &c : cases) {
        const V3 P = {std::cos(c.a), std::sin(c.a), 0.5 + 0.25 * std::cos(c.a)};
        const double uvA[2] = {c.ucyl, P[2]};
        const double uvB[2] = {(P[0] + 2) / 4, (P[1] + 2) / 4};
        ASSERT_LT(srftest::dist(srftest::eval(cyl.get(), uvA[0], uvA[1]), P), 1e-12) << c.a;
        int err = 0;
        ks_snode *nA = srftest::rows(cyl.get())[0][1 + 2 * c.span];
        ks_xssd *d = ks_bld_xssd_exbi(cyl.get(), pl.get(), nA, pl->node0, -1, 0, nullptr, uvA, uvB,
                                      nullptr, 5, &err);
        ASSERT_NE(d, nullptr) << c.a;
        EXPECT_EQ(err, 0);
        const V3 T = unit({-std::sin(c.a), std::cos(c.a), -0.25 * std::sin(c.a)});
        const V3 dV = v3(d->dV);
        EXPECT_NEAR(std::fabs(dot(dV, T)), 1.0, 1e-12) << c.a;
        EXPECT_NEAR(dot(dV, dV), 1.0, 1e-14);
        const V3 K = cross(frame(pl.get(), uvB[0], uvB[1]).N, frame(cyl.get(), uvA[0], uvA[1]).N);
        EXPECT_GT(dot(dV, K), 0.0) << c.a;
        EXPECT_LT(srftest::dist(v3(d->V), P), 1e-12);
        // Each surface's parameter direction maps onto the curve's direction.
        const Frame fa = frame(cyl.get(), uvA[0], uvA[1]);
        const Frame fb = frame(pl.get(), uvB[0], uvB[1]);
        for (const auto &pr : {std::make_pair(&fa, d->a.dpV), std::make_pair(&fb, d->b.dpV)}) {
            const Frame &f = *pr.first;
            const V3 img = unit({pr.second[0] * f.Su[0] + pr.second[1] * f.Sv[0],
                                 pr.second[0] * f.Su[1] + pr.second[1] * f.Sv[1],
                                 pr.second[0] * f.Su[2] + pr.second[1] * f.Sv[2]});
            EXPECT_NEAR(dot(img, dV), 1.0, 1e-6) << c.a;
            EXPECT_NEAR(std::hypot(pr.second[0], pr.second[1]), 1.0, 1e-12);
        }
        ks_db_xssdl(&d);
    }
}

TEST(EdgeDataPoint, TangentSurfacesGiveNoPoint)
{
    // The plane x = 1 touches the cylinder along its line u = 0.
    SurfacePtr cyl = srftest::cylinder();
    SurfacePtr pl = patch({1, -2, -1}, {1, 2, -1}, {1, -2, 2}, 1, 1);
    const double uvA[2] = {0, 0.5}, uvB[2] = {0.5, 0.5};
    TwoPlanes p;
    int err = 0;
    KsCountingMemory mem;
    ks_xssd *d = ks_bld_xssd_exbi(cyl.get(), pl.get(), cyl->node0, pl->node0, -1, 0, nullptr, uvA,
                                  uvB, nullptr, 1, &err);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(err, 0);
    // Identical planes too.
    const double uv[2] = {0.5, 0.5};
    d = ks_bld_xssd_exbi(p.A.get(), p.A.get(), p.A->node0, p.A->node0, -1, 0, nullptr, uv, uv,
                         nullptr, 1, &err);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.live(), 0u);
}

TEST(EdgeDataPoint, VanishingPartialsGiveNoPoint)
{
    // A bilinear triangle whose v-min side is collapsed to the origin: there
    // Su vanishes and so does Suu; no direction can be formed.
    SurfacePtr D = srftest::surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, 0, 0, 0, 0, 0, 1, 0, 1, 1, 0});
    SurfacePtr B = patch({0.5, -1, -1}, {0.5, 1, -1}, {0.5, -1, 1}, 1, 1);
    const double uvD[2] = {0.5, 0}, uvB[2] = {0.5, 0.5};
    int err = 0;
    EXPECT_EQ(ks_bld_xssd_exbi(D.get(), B.get(), D->node0, B->node0, -1, 0, nullptr, uvD, uvB,
                               nullptr, 1, &err),
              nullptr);
    EXPECT_EQ(err, 0);
    // Inside the triangle the same pair gives a point.
    const double uvD2[2] = {0.5, 0.5}, uvB2[2] = {0.5, 0.5};
    ks_xssd *d = ks_bld_xssd_exbi(D.get(), B.get(), D->node0, B->node0, -1, 0, nullptr, uvD2,
                                  uvB2, nullptr, 1, &err);
    ASSERT_NE(d, nullptr);
    EXPECT_NEAR(std::fabs(d->dV[1]), 1.0, 1e-12);
    ks_db_xssdl(&d);
}

TEST(EdgeDataPoint, RefusedAllocationsAreReportedAndFreed)
{
    TwoPlanes p;
    const double uvA[2] = {0.5, 0}, uvB[2] = {0, 0.5};
    ks_csxd_eps x = crossing(0.5, uvB[0], uvB[1]);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        ks_xssd *d = ks_bld_xssd_exbi(p.A.get(), p.B.get(), node_at(p.A.get(), 0, 0),
                                      node_at(p.B.get(), 0, 0), 1, 0, &x, uvA, uvB, nullptr, 1,
                                      &err);
        if (mem.refusals() == 0) {
            ASSERT_NE(d, nullptr);
            ks_db_xssdl(&d);
            EXPECT_EQ(mem.live(), 0u);
            break;
        }
        EXPECT_EQ(d, nullptr) << k;
        EXPECT_NE(err, 0) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
}

// ------------------------------------------------------------ refinement

SurfacePtr sphere_at(double cx)
{
    SurfacePtr s = anasrf::sphere();
    for (ks_snode *r = s->node0; r; r = r->vnext)
        for (ks_snode *n = r; n; n = n->unext)
            n->Pw[0] += cx;
    return s;
}

TEST(IntersectionRefinement, TwoSpheresConvergeOntoTheirCircle)
{
    // Unit spheres about the origin and about (1, 0, 0) meet in the circle
    // x = 0.5, y^2 + z^2 = 0.75.
    SurfacePtr A = sphere_at(0), B = sphere_at(1);
    const double starts[][4] = {
        {0.125, 0.55, 0.3, 0.55}, {0.2, 0.4, 0.3, 0.45}, {0.85, 0.6, 0.7, 0.58}};
    for (const auto &s : starts) {
        const double uvA[2] = {s[0], s[1]}, uvB[2] = {s[2], s[3]};
        const V3 PA = srftest::eval(A.get(), uvA[0], uvA[1]);
        const V3 PB = srftest::eval(B.get(), uvB[0], uvB[1]);
        double ouvA[2], ouvB[2], oPA[3], oPB[3], dist = -1;
        const int n = ks_uvuv_to_ss_it(A.get(), B.get(), uvA, uvB, PA.data(), PB.data(), ouvA,
                                       ouvB, oPA, oPB, &dist);
        ASSERT_GT(n, 0) << s[0];
        const V3 Q = v3(oPA);
        EXPECT_NEAR(Q[0], 0.5, 1e-9);
        EXPECT_NEAR(Q[1] * Q[1] + Q[2] * Q[2], 0.75, 1e-9);
        EXPECT_LT(srftest::dist(Q, v3(oPB)), 1e-9);
        EXPECT_LT(srftest::dist(srftest::eval(A.get(), ouvA[0], ouvA[1]), Q), 1e-12);
        EXPECT_LT(srftest::dist(srftest::eval(B.get(), ouvB[0], ouvB[1]), v3(oPB)), 1e-12);
        const V3 M = {(PA[0] + PB[0]) / 2, (PA[1] + PB[1]) / 2, (PA[2] + PB[2]) / 2};
        EXPECT_NEAR(dist, srftest::dist(Q, M), 1e-12);
    }
}

TEST(IntersectionRefinement, SpheresApartFailWithoutTouchingOutputs)
{
    SurfacePtr A = sphere_at(0), B = sphere_at(3);
    const double uvA[2] = {0.1, 0.5}, uvB[2] = {0.5, 0.5};
    const V3 PA = srftest::eval(A.get(), uvA[0], uvA[1]);
    const V3 PB = srftest::eval(B.get(), uvB[0], uvB[1]);
    double ouvA[2] = {7, 7}, ouvB[2] = {7, 7}, oPA[3] = {7, 7, 7}, oPB[3] = {7, 7, 7}, dist = 7;
    EXPECT_EQ(ks_uvuv_to_ss_it(A.get(), B.get(), uvA, uvB, PA.data(), PB.data(), ouvA, ouvB, oPA,
                               oPB, &dist),
              0);
    EXPECT_EQ(ouvA[0], 7);
    EXPECT_EQ(oPB[2], 7);
    EXPECT_EQ(dist, 7);
}

// ------------------------------------------------------------ poles

TEST(PoleDataPoints, CommonPoleBuildsPointsAlongTheCommonGenerators)
{
    // Two cones of half-angle 45 degrees sharing their apex at the origin,
    // the second turned by 30 degrees about y: they meet along the two
    // generators at angles +-acos(tan 15 deg) about z, and the points of
    // the common pole sit at the apex heading along them.
    SurfacePtr A = polefix::cone45(false), B = polefix::cone45(false);
    polefix::move(B.get(), {0, 1, 0}, M_PI / 6, {0, 0, 0});
    std::vector<V3> g;
    for (double a : polefix::common_generator_angles(M_PI / 6, M_PI / 2))
        g.push_back(polefix::generator(a));
    {
        KsCountingMemory mem;
        int err = 0;
        ks_xssd *ring = ks_bld_xssd_singAB(A.get(), B.get(), 0, 0, nullptr, 1, &err);
        EXPECT_EQ(err, 0);
        ASSERT_NE(ring, nullptr);
        bool met[2] = {false, false};
        ks_xssd *p = ring;
        do {
            EXPECT_LT(std::hypot(p->V[0], p->V[1], p->V[2]), 1e-12);
            const V3 d = unit(v3(p->dV));
            const int k = std::fabs(dot(d, g[0])) > std::fabs(dot(d, g[1])) ? 0 : 1;
            EXPECT_NEAR(std::fabs(dot(d, g[k])), 1.0, 1e-9);
            met[k] = true;
            EXPECT_EQ(p->V_id, 1);
            p = p->next;
        } while (p != ring);
        EXPECT_TRUE(met[0] && met[1]);
        ks_db_xssdl(&ring);
        EXPECT_EQ(mem.live(), 0u);
    }
    // Two unit spheres whose south poles share a tangent plane: every
    // direction of that plane is common, the analysis fails and the builder
    // hands back no point, leaves nothing allocated and reports no error of
    // its own.
    SurfacePtr S1 = sphere_at(0), S2 = sphere_at(0);
    KsCountingMemory mem;
    int err = 0;
    EXPECT_EQ(ks_bld_xssd_singAB(S1.get(), S2.get(), 0, 0, nullptr, 1, &err), nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(mem.live(), 0u);
    int st = 0;
    EXPECT_EQ(ks_xss_at_singAB(S1.get(), 0, S2.get(), 0, &st), nullptr);
    EXPECT_EQ(st, 3);
}

TEST(PoleDataPoints, SinglePoleBuildsPointsAlongTheGreatCircle)
{
    // A plane through the sphere's south pole (0, 0, -1) and its axis cuts
    // it in a great circle leaving the pole along +-e1, e1 the plane's
    // horizontal direction: the points of the pole sit there with their
    // directions along e1, from either side of the pair.
    SurfacePtr A = sphere_at(0);
    const double c = std::cos(0.7), s = std::sin(0.7);
    std::vector<double> pts;
    for (double v : {-2.0, 2.0})
        for (double u : {-2.0, 2.0})
            pts.insert(pts.end(), {u * c, u * s, -1.0 + v});
    SurfacePtr B = srftest::surface(3, 1, 1, {-2, 2}, {-2, 2}, pts);
    const double uv[2] = {0.0, 0.0};
    for (int which : {1, 0}) {
        KsCountingMemory mem;
        int err = 0;
        ks_xssd *ring = which == 1
                            ? ks_bld_xssd_sing1(1, A.get(), B.get(), B->node0, 0, uv, nullptr, 1, &err)
                            : ks_bld_xssd_sing1(0, B.get(), A.get(), B->node0, 0, uv, nullptr, 1, &err);
        EXPECT_EQ(err, 0) << which;
        ASSERT_NE(ring, nullptr) << which;
        int n = 0;
        ks_xssd *p = ring;
        do {
            ++n;
            EXPECT_LT(std::hypot(p->V[0], p->V[1], p->V[2] + 1.0), 1e-9) << which;
            const double l = std::hypot(p->dV[0], p->dV[1], p->dV[2]);
            ASSERT_GT(l, 0.0);
            EXPECT_NEAR(std::fabs(p->dV[0] * c + p->dV[1] * s) / l, 1.0, 1e-6) << which;
            p = p->next;
        } while (p != ring);
        EXPECT_GE(n, 1) << which;
        ks_db_xssdl(&ring);
        EXPECT_EQ(mem.live(), 0u) << which;
    }
}

TEST_F(BalancedMemoryTest, BranchListsFreeWholeFromAnyMember)
{
    ks_xss_sing_pt *r[4];
    for (auto &p : r) {
        p = static_cast<ks_xss_sing_pt *>(ks_al_mem(sizeof(ks_xss_sing_pt)));
        ASSERT_NE(p, nullptr);
        std::memset(p, 0, sizeof *p);
    }
    for (int k = 0; k < 4; ++k) {
        r[k]->prev = k ? r[k - 1] : nullptr;
        r[k]->next = k < 3 ? r[k + 1] : nullptr;
    }
    // Unlinking one record joins its neighbours.
    ks_xss_sing_pt *one = r[1];
    EXPECT_EQ(ks_db_xss_sing_pt(&one), 0);
    EXPECT_EQ(one, nullptr);
    EXPECT_EQ(r[0]->next, r[2]);
    EXPECT_EQ(r[2]->prev, r[0]);
    EXPECT_EQ(ks_db_xss_sing_pt(&one), 1);
    // From the middle the whole list goes.
    ks_xss_sing_pt *mid = r[2];
    EXPECT_EQ(ks_db_xss_sing_pt_lst(&mid), 0);
    EXPECT_EQ(mid, nullptr);
    EXPECT_EQ(ks_db_xss_sing_pt_lst(&mid), 1);
}

// ------------------------------------------------------------ rings

struct Ring {
    std::vector<ks_xssd *> recs;
    explicit Ring(int n, int id0)
    {
        for (int k = 0; k < n; ++k) {
            auto *x = static_cast<ks_xssd *>(ks_al_mem(sizeof(ks_xssd)));
            std::memset(x, 0, sizeof *x);
            x->V_id = id0 + k;
            recs.push_back(x);
        }
        for (int k = 0; k < n; ++k) {
            recs[k]->next = recs[(k + 1) % n];
            recs[k]->prev = recs[(k + n - 1) % n];
        }
    }
};

std::vector<int> ids(ks_xssd *head)
{
    std::vector<int> out;
    if (!head)
        return out;
    ks_xssd *x = head;
    do {
        EXPECT_EQ(x->next->prev, x);
        out.push_back(x->V_id);
        x = x->next;
    } while (x != head && out.size() < 100);
    return out;
}

TEST_F(BalancedMemoryTest, RingInsertAndExtract)
{
    Ring two(2, 1), three(3, 10);
    ks_xssd *head = nullptr;
    ks_xssd_insert(&head, two.recs[0]);
    EXPECT_EQ(head, two.recs[0]);
    ks_xssd_insert(&head, three.recs[0]);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 10, 11, 12}));
    ks_xssd_insert(&head, nullptr);
    EXPECT_EQ(ids(head).size(), 5u);

    // A run without the head: the head stays, the run becomes its own ring.
    ks_xssd *after = ks_xssd_extract(&head, three.recs[0], three.recs[1]);
    EXPECT_EQ(after, three.recs[2]);
    EXPECT_EQ(head, two.recs[0]);
    EXPECT_EQ(ids(head), (std::vector<int>{1, 2, 12}));
    EXPECT_EQ(ids(three.recs[0]), (std::vector<int>{10, 11}));
    // A run holding the head (wrapping round): the head moves past the run.
    after = ks_xssd_extract(&head, three.recs[2], two.recs[0]);
    EXPECT_EQ(after, two.recs[1]);
    EXPECT_EQ(head, two.recs[1]);
    EXPECT_EQ(ids(head), (std::vector<int>{2}));
    EXPECT_EQ(ids(three.recs[2]), (std::vector<int>{12, 1}));
    // The whole ring: the head empties.
    EXPECT_EQ(ks_xssd_extract(&head, two.recs[1], two.recs[1]), nullptr);
    EXPECT_EQ(head, nullptr);
    EXPECT_EQ(ids(two.recs[1]), (std::vector<int>{2}));

    ks_xssd *r1 = three.recs[0], *r2 = three.recs[2], *r3 = two.recs[1];
    ks_db_xssdl(&r1);
    ks_db_xssdl(&r2);
    ks_db_xssdl(&r3);
    EXPECT_EQ(r1, nullptr);
}

TEST(DataPointRings, CopyIsAWholeRingOfOne)
{
    KsCountingMemory mem;
    Ring src(3, 5);
    ks_xssd *x = src.recs[1];
    x->s_e_i = -2;
    x->V[1] = 4.5;
    x->dV[2] = -1;
    x->a.pV[0] = 0.25;
    x->b.dpV[1] = 0.5;
    x->b.rhs = 3;
    ks_xssd *c = ks_xssd_copy(x);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->next, c);
    EXPECT_EQ(c->prev, c);
    EXPECT_EQ(std::memcmp(&c->spAspB, &x->spAspB, sizeof(ks_xssd) - offsetof(ks_xssd, spAspB)),
              0);
    EXPECT_EQ(ids(src.recs[0]), (std::vector<int>{5, 6, 7}));
    ks_db_xssdl(&c);
    // Refused: null, nothing left behind.
    mem.fail_once(0);
    EXPECT_EQ(ks_xssd_copy(x), nullptr);
    EXPECT_EQ(mem.refusals(), 1);
    EXPECT_EQ(ks_xssd_copy(nullptr), nullptr);
    ks_xssd *h = src.recs[0];
    ks_db_xssdl(&h);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
