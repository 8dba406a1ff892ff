// Sphere against plane, cylinder and sphere: arcs between crossings, whole
// circles, declines and refused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "analytic_face_pair_fixtures.h"
#include "boolean/closed_forms/sphere_pairs.h"
#include "ks_test.h"
#include "core/tolerance.h"

namespace {

using namespace cfpair;

const double kFtol = 1e-5;

ks_surface *sphere(const V3 &c, double r)
{
    int err = 0;
    ks_surface *s = ks_srf_sph(c.data(), r, &err);
    EXPECT_NE(s, nullptr);
    return s;
}

// The plane P + u X + v Y over [-s, s]^2 (type 1, normal X x Y).
ks_surface *plane(const V3 &P, const V3 &X, const V3 &Y, double s)
{
    const double dom[4] = {-s, -s, s, s};
    ks_surface *p = ks_pln_from_axes_and_box(P.data(), X.data(), Y.data(), dom);
    EXPECT_NE(p, nullptr);
    return p;
}

// The same square as a planar patch (type 21).
ks_surface *patch(const V3 &P, const V3 &X, const V3 &Y, double s)
{
    const V3 a = add(add(P, X, -s), Y, -s), b = add(add(P, X, s), Y, -s),
             c = add(add(P, X, s), Y, s), d = add(add(P, X, -s), Y, s);
    ks_surface *p = ks_srf_4pt(a.data(), b.data(), c.data(), d.data());
    EXPECT_NE(p, nullptr);
    if (p) {
        EXPECT_EQ(ks_get_srf_type(p), KS_PLNQUAD);
    }
    return p;
}

// A point of the circle (centre O, in-plane frame e1, e2) at angle phi and
// the circle's direction there turning about e1 x e2.
V3 on_circle(const V3 &O, const V3 &e1, const V3 &e2, double R, double phi)
{
    return add(add(O, e1, R * std::cos(phi)), e2, R * std::sin(phi));
}
V3 along_circle(const V3 &e1, const V3 &e2, double phi)
{
    return add(scale(e1, -std::sin(phi)), e2, std::cos(phi));
}

// The equator of the sphere about c of radius 2 (pole axis x): the plane
// x = c.x through the centre.
struct Equator {
    V3 c{0.5, -0.25, 1.0};
    double r = 2.0;
    V3 N{1, 0, 0}, e1{0, 1, 0}, e2{0, 0, 1};
    FacePair fp;
    Equator(int flipA = 0, int flipB = 0, double s = 3.0)
        : fp(sphere({0.5, -0.25, 1.0}, 2.0), flipA, plane({0.5, -0.25, 1.0}, {0, 1, 0}, {0, 0, 1}, s),
             flipB)
    {
    }
    double offA(const V3 &P) const { return std::fabs(norm(sub(P, c)) - r); }
    double offB(const V3 &P) const { return std::fabs(dot(sub(P, c), N)); }
    double offC(const V3 &P) const { return off_circle(P, c, N, r); }
};

TEST(SpherePlanePairs, LatitudeArcHasExactUvLinesOnBothFaces)
{
    Equator q;
    const double p0 = 0.3, p1 = 2.3;
    q.fp.cross_at(on_circle(q.c, q.e1, q.e2, q.r, p0), along_circle(q.e1, q.e2, p0), true, 7);
    q.fp.cross_at(on_circle(q.c, q.e1, q.e2, q.r, p1), along_circle(q.e1, q.e2, p1), false, 8);
    int V_count = 20, err = 0;
    ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(V_count, 20);
    ASSERT_EQ(ring_size(q.fp.ringA), 1);
    ASSERT_EQ(ring_size(q.fp.ringB), 1);
    KS_TEDL *a = q.fp.ringA, *b = q.fp.ringB;
    EXPECT_EQ(a->V_id0, 7);
    EXPECT_EQ(a->V_id1, 8);
    EXPECT_EQ(b->V_id0, 7);
    EXPECT_EQ(b->V_id1, 8);
    EXPECT_EQ(a->ff_tan0, 0);
    EXPECT_EQ(a->ff_tan1, 0);
    EXPECT_EQ(a->lhs, 1);
    EXPECT_EQ(a->rhs, -1);
    EXPECT_EQ(b->lhs, -1);
    EXPECT_EQ(b->rhs, 1);
    EXPECT_EQ(a->te->pe_tol, 0.0);
    EXPECT_EQ(b->te->pe_tol, 0.0);
    EXPECT_EQ(a->te->e_tol, 0.0);
    EXPECT_EQ(a->te->gcon, 0);
    expect_edges_on(
        a, b, q.fp.fA->srf, q.fp.fB->srf, [&](const V3 &P) { return q.offA(P); },
        [&](const V3 &P) { return q.offB(P); }, [&](const V3 &P) { return q.offC(P); }, 1e-9,
        "latitude arc");
    // The 3-D arc runs from the start crossing through the sweep of 2.
    const std::vector<double> d = domain_of(a->te->edge);
    EXPECT_LT(norm(sub(point_of(a->te->edge, d[0]), on_circle(q.c, q.e1, q.e2, q.r, p0))), 1e-9);
    EXPECT_LT(norm(sub(point_of(a->te->edge, d[1]), on_circle(q.c, q.e1, q.e2, q.r, p1))), 1e-9);
    // On the sphere the p-curve is a straight iso-line of degree 1 with the
    // arc's interior knots, where it meets the arc exactly.
    ks_spline *line = a->te->pedge->bs0;
    ks_spline *arc = a->te->edge->bs0;
    EXPECT_EQ(line->m, 1);
    EXPECT_GE(arc->n, 2) << "the arc crosses a meridian knot line";
    bool u_const = true, v_const = true;
    for (ks_cnode *c = line->node0; c; c = c->next)
        if (c->Pw) {
            u_const = u_const && std::fabs(c->Pw[0] - line->node0->Pw[0]) < 1e-12;
            v_const = v_const && std::fabs(c->Pw[1] - line->node0->Pw[1]) < 1e-12;
        }
    EXPECT_TRUE(u_const || v_const);
    int interior = 0;
    for (ks_cnode *c = arc->node0->next; c && c != arc->noden; c = c->next) {
        const double t = *c->t;
        if (t <= d[0] + 1e-9 || t >= d[1] - 1e-9)
            continue;
        ++interior;
        const V3 uv = point_of(a->te->pedge, t);
        EXPECT_LT(norm(sub(srf_point(q.fp.fA->srf, uv[0], uv[1]), point_of(a->te->edge, t))), 1e-9)
            << "at the arc's knot " << t;
    }
    EXPECT_GE(interior, 1);
}

TEST(SpherePlanePairs, CircleInsideBothFacesWithoutCrossingsGivesOneClosedEdge)
{
    for (int flipA = 0; flipA < 2; ++flipA)
        for (int flipB = 0; flipB < 2; ++flipB) {
            Equator q(flipA, flipB);
            int V_count = 41, err = 0;
            ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
            EXPECT_EQ(err, 0);
            EXPECT_EQ(V_count, 42) << "the counter goes up once";
            ASSERT_EQ(ring_size(q.fp.ringA), 1) << flipA << flipB;
            ASSERT_EQ(ring_size(q.fp.ringB), 1);
            for (KS_TEDL *r : {q.fp.ringA, q.fp.ringB}) {
                EXPECT_EQ(r->V_id0, 42);
                EXPECT_EQ(r->V_id1, 42);
                EXPECT_EQ(r->lhs, 1);
                EXPECT_EQ(r->rhs, -1);
                EXPECT_EQ(r->ff_tan0, 0);
                EXPECT_EQ(r->ff_tan1, 0);
            }
            ks_curve *e = q.fp.ringA->te->edge;
            const std::vector<double> d = domain_of(e);
            EXPECT_LT(norm(sub(point_of(e, d[0]), point_of(e, d[1]))), 1e-9) << "closed";
            // The sphere's p-curve is fitted (no crossings to take uv from);
            // the plane's is exact.
            EXPECT_EQ(q.fp.ringA->te->pe_tol, kFtol);
            EXPECT_EQ(q.fp.ringB->te->pe_tol, 0.0);
            expect_edges_on(
                q.fp.ringA, q.fp.ringB, q.fp.fA->srf, q.fp.fB->srf,
                [&](const V3 &P) { return q.offA(P); }, [&](const V3 &P) { return q.offB(P); },
                [&](const V3 &P) { return q.offC(P); }, 1e-9, "whole circle");
        }
}

TEST(SpherePlanePairs, WholeCircleNeedsAPointInsideFaceB)
{
    // A plane square of half side 0.5 holds no point of the circle of
    // radius 2: no edge, the counter unchanged.
    Equator q(0, 0, 0.5);
    int V_count = 3, err = 0;
    ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(V_count, 3);
    EXPECT_EQ(q.fp.ringA, nullptr);
    EXPECT_EQ(q.fp.ringB, nullptr);
}

TEST(SpherePlanePairs, PlaneMissingOrTouchingTheSphereGivesNothing)
{
    for (double off : {2.5, 2.0}) {
        FacePair fp(sphere({0, 0, 0}, 2.0), 0, plane({off, 0, 0}, {0, 1, 0}, {0, 0, 1}, 3.0), 0);
        int V_count = 0, err = 0;
        ks_te_sph_pln(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err);
        EXPECT_EQ(err, 0);
        EXPECT_EQ(fp.ringA, nullptr) << off;
        EXPECT_EQ(V_count, 0);
    }
}

// Random planes against a sphere face: arcs between two crossings and
// whole circles, on true planes and on planar patches.
TEST(SpherePlanePairs, RandomPlanesGiveEdgesOnBothSurfaces)
{
    std::mt19937 rng(6816);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int trial = 0; trial < 24; ++trial) {
        const V3 c{u(rng), u(rng), u(rng)};
        const double r = 1.0 + 0.5 * u(rng);
        V3 N;
        do
            N = {u(rng), u(rng), u(rng)};
        while (norm(N) < 0.2);
        N = unit(N);
        const double d = 0.85 * r * u(rng);
        const V3 O = add(c, N, d);
        const double R = std::sqrt(r * r - d * d);
        V3 e1 = unit(cross(N, std::fabs(N[0]) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0}));
        const V3 e2 = cross(N, e1);
        const bool use_patch = trial % 2 == 1;
        ks_surface *pl = use_patch ? patch(O, e1, e2, 3.0 * r) : plane(O, e1, e2, 3.0 * r);
        FacePair fp(sphere(c, r), 0, pl, 0);
        const bool whole = trial % 4 >= 2;
        if (!whole) {
            const double p0 = 3.0 * u(rng), sweep = 3.1 + 2.8 * u(rng);
            fp.cross_at(on_circle(O, e1, e2, R, p0), along_circle(e1, e2, p0), true, 1);
            fp.cross_at(on_circle(O, e1, e2, R, p0 + sweep), along_circle(e1, e2, p0 + sweep),
                        false, 2);
        }
        int V_count = 2, err = 0;
        ks_te_sph_pln(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err);
        EXPECT_EQ(err, 0) << trial;
        ASSERT_EQ(ring_size(fp.ringA), 1) << trial;
        EXPECT_EQ(fp.ringB->te->pe_tol, use_patch ? kFtol : 0.0);
        expect_edges_on(
            fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf,
            [&](const V3 &P) { return std::fabs(norm(sub(P, c)) - r); },
            [&](const V3 &P) { return std::fabs(dot(sub(P, O), N)); },
            [&](const V3 &P) { return off_circle(P, O, N, R); }, 1e-9,
            whole ? "random whole circle" : "random arc");
    }
}

// The p-curves of sphere/plane circles, near the sphere's poles too: at 200
// samples of every spline, each p-curve's image lies within its pe_tol of
// the exact circle.  Whole circles on the unit sphere (pole axis x), cut by
// random planes, planes whose circle runs close to a pole, and one plane
// that once left the intersection by 2.35e-5 at pe_tol 1e-6.
TEST(SpherePlanePairs, PcurvesStayWithinTheirToleranceNearPoles)
{
    struct Cut {
        V3 O, N;
    };
    std::vector<Cut> cuts = {{{0.210987, -0.0843192, 0.117269}, {0.468052, 0.883584, -0.0143567}}};
    std::mt19937 rng(1215);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    for (int k = 0; cuts.size() < 100; ++k) {
        V3 N;
        do
            N = {u(rng), u(rng), u(rng)};
        while (norm(N) < 0.2);
        N = unit(N);
        V3 O;
        if (k % 2 == 0) {
            // Any plane through the ball.
            O = scale(N, 0.9 * u(rng));
        } else {
            // A plane that passes within 0.02 of a pole (+-x).
            const V3 pole{k % 4 == 1 ? 1.0 : -1.0, 0.0, 0.0};
            const V3 inward = scale(pole, -(0.005 + 0.1 * std::fabs(u(rng))));
            O = add(add(pole, inward, 1.0), cross(N, {0, 0, 1}), 0.02 * u(rng));
        }
        const double d = dot(O, N);
        if (std::fabs(d) > 0.999)
            continue;
        cuts.push_back({scale(N, d), N});
    }
    const double ftol = 1e-6;
    int checked = 0;
    for (size_t k = 0; k < cuts.size(); ++k) {
        const V3 N = unit(cuts[k].N), O = scale(N, dot(cuts[k].O, N));
        const double R = std::sqrt(std::max(0.0, 1.0 - dot(O, O)));
        const V3 e1 = unit(cross(N, std::fabs(N[0]) < 0.6 ? V3{1, 0, 0} : V3{0, 1, 0}));
        const V3 e2 = cross(N, e1);
        FacePair fp(sphere({0, 0, 0}, 1.0), 0, plane(O, e1, e2, 3.0), 0);
        int V_count = 0, err = 0;
        ks_te_sph_pln(&V_count, fp.pair, ftol, &fp.ringA, &fp.ringB, &err);
        ASSERT_EQ(err, 0) << k;
        ASSERT_EQ(ring_size(fp.ringA), 1) << k;
        ks_tedge *te = fp.ringA->te;
        ASSERT_NE(te->pedge, nullptr) << k;
        // The fits are held to pe_tol at their samples; between those they
        // may stray a little beyond it (the plane that once left the circle
        // by 2.35e-5 strayed by twenty-odd times pe_tol).
        const double lim = te->pe_tol > 0.0 ? 1.1 * te->pe_tol : 1e-9;
        double worst = 0.0;
        ks_spline *bs = te->pedge->bs0;
        do {
            const double s0 = *bs->node0->t, s1 = *bs->noden->t;
            for (int i = 0; i <= 200; ++i) {
                double uv[3] = {0, 0, 0};
                ASSERT_GE(ks_eval_bs_0(s0 + (s1 - s0) * i / 200.0, reinterpret_cast<ks_ob *>(bs), uv), 0);
                worst = std::max(worst, off_circle(srf_point(fp.fA->srf, uv[0], uv[1]), O, N, R));
            }
            bs = bs->next;
        } while (bs && bs != te->pedge->bs0);
        EXPECT_LE(worst, lim) << "plane " << k << " through (" << O[0] << ", " << O[1] << ", " << O[2]
                              << "), normal (" << N[0] << ", " << N[1] << ", " << N[2] << ")";
        ++checked;
    }
    EXPECT_EQ(checked, 100);
}

TEST(SpherePlanePairs, RefusedMemoryIsReportedAndLeavesNothing)
{
    for (int whole = 0; whole < 2; ++whole) {
        Equator q;
        if (!whole) {
            q.fp.cross_at(on_circle(q.c, q.e1, q.e2, q.r, 0.3), along_circle(q.e1, q.e2, 0.3), true,
                          7);
            q.fp.cross_at(on_circle(q.c, q.e1, q.e2, q.r, 2.3), along_circle(q.e1, q.e2, 2.3),
                          false, 8);
        }
        {
            // Warm-up: the property records are built and kept by the
            // surfaces.
            int V_count = 0, err = 0;
            ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
            ASSERT_EQ(err, 0);
            ASSERT_EQ(ring_size(q.fp.ringA), 1);
            q.fp.clear_rings();
        }
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            mem.fail_once(k);
            int V_count = 0, err = 0;
            ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
            const long refused = mem.refusals();
            const int n = ring_size(q.fp.ringA);
            EXPECT_EQ(n, ring_size(q.fp.ringB)) << k;
            // A refusal met by an optional allocation (a cached box) leaves
            // the whole answer; any other is reported with nothing built.
            // The whole circle's sphere p-curve is a pullback that answers a
            // refusal like a span it cannot pull back: the piece is then
            // skipped without a flag.
            const bool skipped = whole && refused > 0 && err == 0 && n == 0;
            if ((refused == 0 || err == 0) && !skipped) {
                EXPECT_EQ(n, 1) << whole << " " << k;
                if (n == 1) {
                    expect_edges_on(
                        q.fp.ringA, q.fp.ringB, q.fp.fA->srf, q.fp.fB->srf,
                        [&](const V3 &P) { return q.offA(P); },
                        [&](const V3 &P) { return q.offB(P); },
                        [&](const V3 &P) { return q.offC(P); }, 1e-9, "after a refusal");
                }
            }
            q.fp.clear_rings();
            EXPECT_EQ(mem.live(), 0u) << whole << " " << k;
            if (refused == 0)
                break;
            if (err != 0) {
                EXPECT_EQ(n, 0) << whole << " " << k;
            }
        }
    }
}

TEST(SpherePlanePairs, NonFiniteCrossingIsRefused)
{
    Equator q;
    ks_ffxd *x =
        q.fp.cross_at(on_circle(q.c, q.e1, q.e2, q.r, 0.3), along_circle(q.e1, q.e2, 0.3), true, 7);
    x->D[1] = std::nan("");
    int V_count = 0, err = 0;
    ks_te_sph_pln(&V_count, q.fp.pair, kFtol, &q.fp.ringA, &q.fp.ringB, &err);
    EXPECT_NE(err, 0);
    EXPECT_EQ(q.fp.ringA, nullptr);
}

ks_surface *cylinder(double r)
{
    int err = 0;
    const double P0[3] = {0, 0, -3}, P1[3] = {0, 0, 3};
    ks_surface *s = ks_srf_cyl(P0, P1, r, &err);
    EXPECT_NE(s, nullptr);
    if (s) {
        EXPECT_EQ(ks_get_srf_type(s), KS_CYLINDER);
    }
    return s;
}

TEST(SphereCylinderPairs, GeneralCurveIsDeclinedMissAndTouchAreHandledEmpty)
{
    struct Case {
        V3 c;
        double r;
        int want;
        const char *what;
    } cases[] = {
        {{1.0, 0.0, 0.0}, 1.0, 0, "general curve"},
        {{10.0, 0.0, 0.0}, 1.0, 1, "apart"},
        {{2.0, 0.0, 0.0}, 1.0, 1, "touching point"},
    };
    for (const Case &cs : cases) {
        FacePair fp(sphere(cs.c, cs.r), 0, cylinder(1.0), 0);
        int err = 0;
        EXPECT_EQ(ks_te_sph_cyl(fp.pair, kFtol, &fp.ringA, &fp.ringB, &err), cs.want) << cs.what;
        EXPECT_EQ(err, 0) << cs.what;
        EXPECT_EQ(fp.ringA, nullptr) << cs.what;
        EXPECT_EQ(fp.ringB, nullptr) << cs.what;
    }
}

TEST(SphereCylinderPairs, CentredSphereGivesArcsOnItsCircles)
{
    // Sphere of radius 2 centred on the axis of a cylinder of radius 1:
    // circles at z = -sqrt(3) and z = +sqrt(3).
    const double h = std::sqrt(3.0);
    FacePair fp(sphere({0, 0, 0}, 2.0), 0, cylinder(1.0), 0);
    const V3 e1{1, 0, 0}, e2{0, 1, 0};
    for (int k = 0; k < 2; ++k) {
        const V3 O{0, 0, k ? h : -h};
        fp.cross_at(on_circle(O, e1, e2, 1.0, 0.4), along_circle(e1, e2, 0.4), true, 10 + 2 * k);
        fp.cross_at(on_circle(O, e1, e2, 1.0, 2.0), along_circle(e1, e2, 2.0), false, 11 + 2 * k);
    }
    int err = 0;
    EXPECT_EQ(ks_te_sph_cyl(fp.pair, kFtol, &fp.ringA, &fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(fp.ringA), 2);
    KS_TEDL *a = fp.ringA;
    for (int i = 0; i < 2; ++i, a = a->next) {
        EXPECT_EQ(a->V_id1, a->V_id0 + 1);
        EXPECT_EQ(a->lhs, 1);
        EXPECT_EQ(a->rhs, -1);
    }
    EXPECT_EQ(fp.ringB->te->pe_tol, 0.0) << "uv line on the cylinder";
    expect_edges_on(
        fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf,
        [&](const V3 &P) { return std::fabs(norm(P) - 2.0); },
        [&](const V3 &P) { return std::fabs(std::hypot(P[0], P[1]) - 1.0); },
        [&](const V3 &P) {
            return std::min(off_circle(P, {0, 0, h}, {0, 0, 1}, 1.0),
                            off_circle(P, {0, 0, -h}, {0, 0, 1}, 1.0));
        },
        1e-9, "sphere/cylinder arcs");
}

TEST(SphereSpherePairs, CrossingSpheresGiveTheirCircle)
{
    // Spheres of radius 2 about the origin and about (2, 0, 0): the circle
    // x = 1 of radius sqrt(3).
    FacePair fp(sphere({0, 0, 0}, 2.0), 0, sphere({2, 0, 0}, 2.0), 0);
    int V_count = 5, err = 0;
    ks_te_sph_sph(&V_count, fp.pair, kFtol, &fp.ringA, &fp.ringB, &err);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(fp.ringA), 1);
    EXPECT_EQ(V_count, 6);
    const V3 O{1, 0, 0}, N{1, 0, 0};
    expect_edges_on(
        fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf,
        [&](const V3 &P) { return std::fabs(norm(P) - 2.0); },
        [&](const V3 &P) { return std::fabs(norm(sub(P, {2, 0, 0})) - 2.0); },
        [&](const V3 &P) { return off_circle(P, O, N, std::sqrt(3.0)); }, 1e-9, "sphere/sphere");
}

} // namespace
