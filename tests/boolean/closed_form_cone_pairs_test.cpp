// Cone/cone and cylinder/cone: rulings, circles of coaxial cones, pairs
// with many crossings, declines and refused memory.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "analytic_face_pair_fixtures.h"
#include "boolean/closed_forms/cone_pairs.h"
#include "ks_test.h"
#include "core/tolerance.h"

namespace {

using namespace cfpair;

// A bounded cone about the axis from P0 (radius r0) to P1 (radius r1) with
// its own distance measure.
struct ConeGeo {
    V3 P0, P1;
    double r0, r1;
    ks_surface *make() const
    {
        int err = 0;
        ks_surface *s = ks_srf_cne(P0.data(), P1.data(), r0, r1, &err);
        EXPECT_NE(s, nullptr);
        return s;
    }
    double off(const V3 &X) const
    {
        const V3 D = sub(P1, P0);
        const double L = norm(D);
        const V3 U = unit(D);
        const double s = dot(sub(X, P0), U);
        const V3 F = add(P0, U, s);
        const double r = r0 + (r1 - r0) * s / L;
        const double slope = (r1 - r0) / L;
        return std::fabs(norm(sub(X, F)) - r) / std::sqrt(1.0 + slope * slope);
    }
};

// Two coaxial cones about z meeting in the circle z = 1, radius 1.
struct Coaxial {
    ConeGeo a{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    ConeGeo b{{0, 0, 0}, {0, 0, 2}, 1.5, 0.5};
    V3 O{0, 0, 1}, N{0, 0, 1};
    FacePair fp{a.make(), 0, b.make(), 0};

    // The point of the circle where cone A's seam crosses it, and its
    // angle about z.
    double seam_angle()
    {
        double uv[2] = {0, 0};
        EXPECT_TRUE(invert(fp.fA->srf, {1, 0, 1}, uv));
        const V3 S = srf_point(fp.fA->srf, domain(fp.fA->srf)[0], uv[1]);
        return std::atan2(S[1], S[0]);
    }
    V3 at(double phi) const { return {std::cos(phi), std::sin(phi), 1.0}; }
    V3 dir(double phi) const { return {-std::sin(phi), std::cos(phi), 0.0}; }
    void check(const char *what)
    {
        expect_edges_on(
            fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf, [&](const V3 &P) { return a.off(P); },
            [&](const V3 &P) { return b.off(P); },
            [&](const V3 &P) { return off_circle(P, O, N, 1.0); }, 1e-9, what);
    }
};

// Total 3-D length of the edges of a ring, by 4000 chords each.
double ring_length(KS_TEDL *r)
{
    double len = 0.0;
    KS_TEDL *x = r;
    for (int k = 0, n = ring_size(r); k < n; ++k, x = x->next) {
        const std::vector<double> d = domain_of(x->te->edge);
        V3 prev = point_of(x->te->edge, d[0]);
        for (int i = 1; i <= 4000; ++i) {
            const V3 P = point_of(x->te->edge, d[0] + (d[1] - d[0]) * i / 4000.0);
            len += norm(sub(P, prev));
            prev = P;
        }
    }
    return len;
}

TEST(ConeConePairs, CoaxialConesWithOneCrossingGiveOneFullTurn)
{
    Coaxial q;
    const double s = q.seam_angle();
    q.fp.cross_at(q.at(s), q.dir(s), true, 9);
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(q.fp.ringA), 1);
    KS_TEDL *a = q.fp.ringA;
    EXPECT_EQ(a->V_id0, 9);
    EXPECT_EQ(a->V_id1, 9);
    EXPECT_EQ(a->te->pe_tol, 0.0);
    EXPECT_EQ(a->te->e_tol, 0.0);
    // The transversal circle carries opposite side codes on the two faces.
    EXPECT_EQ(std::abs(a->lhs), 1);
    EXPECT_EQ(a->rhs, -a->lhs);
    EXPECT_EQ(q.fp.ringB->lhs, -a->lhs);
    EXPECT_NEAR(ring_length(a), 2.0 * kPi, 1e-5) << "a full turn";
    const std::vector<double> d = domain_of(a->te->edge);
    EXPECT_LT(norm(sub(point_of(a->te->edge, d[0]), point_of(a->te->edge, d[1]))), 1e-9);
    // Each p-curve is the straight uv line across the whole angular range.
    for (KS_TEDL *r : {q.fp.ringA, q.fp.ringB}) {
        ks_spline *line = r->te->pedge->bs0;
        EXPECT_EQ(line->m, 1);
        const std::vector<double> dom = domain(r == q.fp.ringA ? q.fp.fA->srf : q.fp.fB->srf);
        const double du = std::fabs(line->noden->Pw[0] - line->node0->Pw[0]);
        const double dv = std::fabs(line->noden->Pw[1] - line->node0->Pw[1]);
        EXPECT_NEAR(std::max(du, dv), std::max(dom[1] - dom[0], dom[3] - dom[2]), 1e-9);
    }
    q.check("full turn");
}

TEST(ConeConePairs, FullTurnWhoseUvEndsCoincideIsSkipped)
{
    // One crossing away from the seams: the corrected uv ends of the full
    // turn coincide, so no uv line can be made and no piece is built.
    Coaxial q;
    const double s = q.seam_angle() + 1.0;
    q.fp.cross_at(q.at(s), q.dir(s), true, 9);
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(q.fp.ringA, nullptr);
    EXPECT_EQ(q.fp.ringB, nullptr);
}

TEST(ConeConePairs, CoaxialConesWithMoreCrossingsThanTenGiveTheWholeCircle)
{
    for (int n : {9, 10, 11, 12, 25}) {
        Coaxial q;
        const double s = q.seam_angle();
        // Ring order is not angle order: the builder sorts.
        for (int k = 0; k < n; ++k) {
            const int j = (k * 7) % n;
            const double phi = s + 2.0 * kPi * j / n;
            q.fp.cross_at(q.at(phi), q.dir(phi), j % 2 == 0, 100 + j);
        }
        int err = 0;
        EXPECT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1) << n;
        EXPECT_EQ(err, 0);
        // Every arc lies in both faces and continues its neighbour at a
        // shared vertex without tangency, so all merge into one closed
        // edge from a crossing back to it.
        ASSERT_EQ(ring_size(q.fp.ringA), 1) << n;
        EXPECT_NEAR(ring_length(q.fp.ringA), 2.0 * kPi, 1e-5) << n;
        EXPECT_EQ(q.fp.ringA->V_id0, q.fp.ringA->V_id1) << n;
        EXPECT_GE(q.fp.ringA->V_id0, 100);
        EXPECT_LT(q.fp.ringA->V_id0, 100 + n);
        q.check("many crossings");
    }
}

TEST(ConeConePairs, ArcsOutsideAFaceAreDropped)
{
    // Face A keeps only the first half of its angular range: of twelve arcs
    // from the seam on, the six in it remain and join into a half turn from
    // crossing 0 to crossing 6.
    ConeGeo a{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5}, b{{0, 0, 0}, {0, 0, 2}, 1.5, 0.5};
    ks_surface *sa = a.make();
    std::vector<double> half = domain(sa);
    half[1] = 0.5 * (half[0] + half[1]);
    FacePair fp(rect_face(sa, 0, half), domain_face(b.make(), 0));
    double uv[2] = {0, 0};
    ASSERT_TRUE(invert(sa, {1, 0, 1}, uv));
    const V3 S = srf_point(sa, domain(sa)[0], uv[1]);
    const double s0 = std::atan2(S[1], S[0]);
    for (int k = 11; k >= 0; --k) {
        const double phi = s0 + 2.0 * kPi * k / 12;
        fp.cross_at({std::cos(phi), std::sin(phi), 1.0}, {-std::sin(phi), std::cos(phi), 0.0},
                    k % 2 == 0, 100 + k);
    }
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(fp.pair, &fp.ringA, &fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(fp.ringA), 1);
    EXPECT_NEAR(ring_length(fp.ringA), kPi, 1e-5);
    EXPECT_EQ(fp.ringA->V_id0, 100);
    EXPECT_EQ(fp.ringA->V_id1, 106);
    expect_edges_on(
        fp.ringA, fp.ringB, fp.fA->srf, fp.fB->srf, [&](const V3 &P) { return a.off(P); },
        [&](const V3 &P) { return b.off(P); },
        [&](const V3 &P) { return off_circle(P, {0, 0, 1}, {0, 0, 1}, 1.0); }, 1e-9, "half turn");
}

// Two cones with one apex at the origin and half angle atan(1/2), their
// axes 30 degrees apart: they meet in two rulings.
struct CommonApex {
    double beta = kPi / 6.0;
    V3 a{0, 0, 1};
    V3 b{std::sin(kPi / 6.0), 0, std::cos(kPi / 6.0)};
    ConeGeo A{scale(a, 1.0), scale(a, 3.0), 0.5, 1.5};
    ConeGeo B{scale(b, 1.0), scale(b, 3.0), 0.5, 1.5};
    FacePair fp{A.make(), 0, B.make(), 0};
    // The two rulings' unit directions.
    std::vector<V3> rulings() const
    {
        const V3 m = unit(add(a, b));
        const double cos_a = 1.0 / std::sqrt(1.25);
        const double g = std::acos(cos_a / std::cos(beta / 2.0));
        return {add(scale(m, std::cos(g)), V3{0, 1, 0}, std::sin(g)),
                add(scale(m, std::cos(g)), V3{0, -1, 0}, std::sin(g))};
    }
};

TEST(ConeConePairs, CommonApexGivesRulingsThroughManyCrossings)
{
    CommonApex q;
    const std::vector<V3> w = q.rulings();
    const double s[6] = {1.3, 2.9, 1.7, 3.2, 2.1, 2.5};
    int vid = 1;
    for (const V3 &r : w) {
        ASSERT_LT(q.A.off(scale(r, 2.0)), 1e-12);
        ASSERT_LT(q.B.off(scale(r, 2.0)), 1e-12);
        for (double t : s)
            q.fp.cross_at(scale(r, t), r, true, vid++);
    }
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_GE(ring_size(q.fp.ringA), 2);
    // The rulings are covered from 1.3 to 3.2 each, whatever the merging.
    EXPECT_NEAR(ring_length(q.fp.ringA), 2.0 * (3.2 - 1.3), 1e-9);
    expect_edges_on(
        q.fp.ringA, q.fp.ringB, q.fp.fA->srf, q.fp.fB->srf, [&](const V3 &P) { return q.A.off(P); },
        [&](const V3 &P) { return q.B.off(P); },
        [&](const V3 &P) {
            double best = 1e9;
            for (const V3 &r : w)
                best = std::min(best, norm(sub(P, scale(r, dot(P, r)))));
            return best;
        },
        1e-9, "rulings");
}

TEST(ConeConePairs, CoincidingNeighboursGiveNoPiece)
{
    CommonApex q;
    const V3 r = q.rulings()[0];
    q.fp.cross_at(scale(r, 2.0), r, true, 1);
    q.fp.cross_at(add(scale(r, 2.0), V3{0, 0, 1}, 1e-8), r, false, 2);
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(q.fp.ringA, nullptr);
}

TEST(ConeConePairs, GeneralPairsAreDeclined)
{
    ConeGeo A{{0, 0, 0}, {0, 0, 2}, 0.5, 1.5};
    ConeGeo B{{0.3, 0, 0}, {2.3, 0.2, 1}, 0.5, 1.2};
    FacePair fp(A.make(), 0, B.make(), 0);
    int err = 0;
    EXPECT_EQ(ks_te_cne_cne(fp.pair, &fp.ringA, &fp.ringB, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fp.ringA, nullptr);
}

TEST(ConeConePairs, RefusedMemoryFailsWithNothingLeft)
{
    Coaxial q;
    const double s = q.seam_angle();
    for (int k = 0; k < 12; ++k) {
        const double phi = s + 2.0 * kPi * k / 12;
        q.fp.cross_at(q.at(phi), q.dir(phi), k % 2 == 0, 100 + k);
    }
    {
        int err = 0;
        ASSERT_EQ(ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
        ASSERT_EQ(ring_size(q.fp.ringA), 1);
        q.fp.clear_rings();
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        const int r = ks_te_cne_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err);
        const long refused = mem.refusals();
        const int n = ring_size(q.fp.ringA);
        if (refused == 0 || err == 0) {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(n, 1) << k;
            if (n == 1)
                q.check("after a refusal");
        } else {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(n, 0) << k;
            EXPECT_EQ(q.fp.ringB, nullptr) << k;
        }
        q.fp.clear_rings();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

// A cylinder of radius 1 about z and a cone with its apex on it at
// (1, 0, 0), its axis meeting z and one ruling along z.
struct RulingPair {
    double alpha = kPi / 6.0;
    V3 apex{1, 0, 0};
    V3 axis{-0.5, 0, std::sqrt(0.75)};
    ConeGeo cone{add(apex, axis, 1.0), add(apex, axis, 3.0), std::tan(kPi / 6.0),
                 3.0 * std::tan(kPi / 6.0)};
    FacePair fp;
    static ks_surface *cylinder()
    {
        int err = 0;
        const double P0[3] = {0, 0, -3}, P1[3] = {0, 0, 5};
        return ks_srf_cyl(P0, P1, 1.0, &err);
    }
    RulingPair() : fp(cylinder(), 0, cone.make(), 0) {}
};

TEST(CylinderConePairs, RulingParallelToTheAxisIsBuilt)
{
    RulingPair q;
    // The ruling x = 1, y = 0 runs in both faces for z in [1.155, 3.46].
    q.fp.cross_at({1, 0, 1.5}, {0, 0, 1}, true, 3);
    q.fp.cross_at({1, 0, 3.0}, {0, 0, 1}, false, 4);
    int err = 0;
    EXPECT_EQ(ks_te_cyl_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(q.fp.ringA), 1);
    EXPECT_NEAR(ring_length(q.fp.ringA), 1.5, 1e-12);
    expect_edges_on(
        q.fp.ringA, q.fp.ringB, q.fp.fA->srf, q.fp.fB->srf,
        [&](const V3 &P) { return std::fabs(std::hypot(P[0], P[1]) - 1.0); },
        [&](const V3 &P) { return q.cone.off(P); },
        [&](const V3 &P) { return std::hypot(P[0] - 1.0, P[1]); }, 1e-9, "cylinder/cone ruling");
}

TEST(CylinderConePairs, OtherConfigurationsAreDeclined)
{
    // The same cone moved off the cylinder.
    RulingPair q;
    ConeGeo moved = q.cone;
    moved.P0 = add(moved.P0, V3{0.2, 0, 0});
    moved.P1 = add(moved.P1, V3{0.2, 0, 0});
    FacePair fp(RulingPair::cylinder(), 0, moved.make(), 0);
    int err = 0;
    EXPECT_EQ(ks_te_cyl_cne(fp.pair, &fp.ringA, &fp.ringB, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(fp.ringA, nullptr);
}

TEST(CylinderConePairs, RefusedMemoryFailsWithNothingLeft)
{
    RulingPair q;
    q.fp.cross_at({1, 0, 1.5}, {0, 0, 1}, true, 3);
    q.fp.cross_at({1, 0, 3.0}, {0, 0, 1}, false, 4);
    {
        int err = 0;
        ASSERT_EQ(ks_te_cyl_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err), 1);
        q.fp.clear_rings();
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        int err = 0;
        const int r = ks_te_cyl_cne(q.fp.pair, &q.fp.ringA, &q.fp.ringB, &err);
        const long refused = mem.refusals();
        const int n = ring_size(q.fp.ringA);
        if (refused == 0 || err == 0) {
            EXPECT_EQ(r, 1) << k;
            EXPECT_EQ(n, 1) << k;
        } else {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(n, 0) << k;
        }
        q.fp.clear_rings();
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

} // namespace
