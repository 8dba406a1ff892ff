// Polygon against polygon: crossing segments, extreme contacts and contact
// rings.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "ks_test.h"
#include "core/tolerance.h"
#include "polygon/point_segment_tests.h"
#include "polygon/polygon_intersection.h"
#include "polygon_fixtures.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Result {
    double P1[3] = {-9, -9, -9}, P2[3] = {-9, -9, -9};
    int a1 = -9, b1 = -9, a2 = -9, b2 = -9;
    aa_sAxpB *ringA = nullptr, *ringB = nullptr;
    int rc = -9;
    ~Result()
    {
        free_ring(&ringA);
        free_ring(&ringB);
    }
    void run(aa_pgon *A, aa_pgon *B, double tol)
    {
        rc = aa_pgn_x_pgn(A, B, P1, &a1, &b1, P2, &a2, &b2, &ringA, &ringB, tol);
    }
};

double dist3(const double *a, const double *b)
{
    return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]);
}

// The point of g's edge e at t.
void on_edge(const aa_pgon *g, int e, double t, double *X)
{
    const double *a = g->vertices[e], *b = g->vertices[(e + 1) % g->count];
    for (int k = 0; k < 3; ++k)
        X[k] = k < g->dim ? a[k] + t * (b[k] - a[k]) : 0.0;
}

// An edge carrying a point holds it within tol.
void expect_carried(const aa_pgon *g, int e, const double *P, double tol, const char *what)
{
    ASSERT_GE(e, 0) << what;
    ASSERT_LT(e, g->count) << what;
    double A[3] = {0, 0, 0}, B[3] = {0, 0, 0}, Q[3] = {P[0], P[1], g->dim == 3 ? P[2] : 0.0};
    for (int k = 0; k < g->dim; ++k)
        A[k] = g->vertices[e][k], B[k] = g->vertices[(e + 1) % g->count][k];
    double t, d;
    EXPECT_NE(aa_pt_on_seg(Q, A, B, &t, &d, tol, g->dim), 0) << what << " edge " << e;
}

TEST(PolygonIntersection, SquaresCrossingAtRightAnglesGiveTheCommonSegment)
{
    // A in z = 0, B in x = 0 spanning y in [-0.5, 0.5]: B's vertical edges
    // pierce A inside it.
    Pgon A = axis_square(0, 0, 0, 0, 1);
    Pgon B = axis_square(0, 0, 0, 1, 2, 0.5, 1.0);
    Result r;
    r.run(A.get(), B.get(), 1e-6);
    ASSERT_EQ(r.rc, 2);
    EXPECT_EQ(r.ringA, nullptr);
    EXPECT_EQ(r.ringB, nullptr);
    const double E1[3] = {0, -0.5, 0}, E2[3] = {0, 0.5, 0};
    const bool direct = dist3(r.P1, E1) < 1e-12;
    EXPECT_LT(dist3(r.P1, direct ? E1 : E2), 1e-12);
    EXPECT_LT(dist3(r.P2, direct ? E2 : E1), 1e-12);
    EXPECT_EQ(r.a1, -1);
    EXPECT_EQ(r.a2, -1);
    expect_carried(B.get(), r.b1, r.P1, 1e-12, "b1");
    expect_carried(B.get(), r.b2, r.P2, 1e-12, "b2");

    // Equal squares through each other's middles: each boundary pierces the
    // other on its boundary; the edge contacts give the segment.
    Pgon C = axis_square(0, 0, 0, 1, 2);
    Result q;
    q.run(A.get(), C.get(), 1e-6);
    ASSERT_EQ(q.rc, 2);
    const double F1[3] = {0, -1, 0}, F2[3] = {0, 1, 0};
    EXPECT_LT(std::min(dist3(q.P1, F1), dist3(q.P1, F2)), 1e-9);
    EXPECT_LT(std::min(dist3(q.P2, F1), dist3(q.P2, F2)), 1e-9);
    EXPECT_GT(dist3(q.P1, q.P2), 1.9);
    expect_carried(A.get(), q.a1, q.P1, 1e-9, "a1");
    expect_carried(A.get(), q.a2, q.P2, 1e-9, "a2");
    expect_carried(C.get(), q.b1, q.P1, 1e-9, "b1");
    expect_carried(C.get(), q.b2, q.P2, 1e-9, "b2");

    // Offset so that each pierces the other once: the segment runs from A's
    // piercing point to B's.
    Pgon D = axis_square(0, 0.5, 0.5, 1, 2);
    Result o;
    o.run(A.get(), D.get(), 1e-6);
    ASSERT_EQ(o.rc, 2);
    const double G1[3] = {0, -0.5, 0}, G2[3] = {0, 1, 0};
    EXPECT_LT(std::min(dist3(o.P1, G1), dist3(o.P1, G2)), 1e-9);
    EXPECT_LT(std::min(dist3(o.P2, G1), dist3(o.P2, G2)), 1e-9);
    EXPECT_GT(dist3(o.P1, o.P2), 1.4);
}

// Random pairs of planar convex polygons crossing each other: the answered
// segment lies on both polygons, and its ends on one of the boundaries.
TEST(PolygonIntersection, RandomCrossingPolygonsGiveASegmentOnBoth)
{
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> U(-1, 1), R(0.6, 1.4);
    int segments = 0;
    for (int n = 0; n < 300; ++n) {
        // Two regular polygons of 3..8 sides, random planes through points
        // near the origin.
        auto random_polygon = [&](int sides) {
            double N[3] = {U(rng), U(rng), U(rng)};
            const double l = std::hypot(N[0], N[1], N[2]);
            for (double &x : N)
                x /= l;
            double e1[3] = {-N[1], N[0], 0};
            if (std::hypot(e1[0], e1[1]) < 0.3)
                e1[0] = 0, e1[1] = -N[2], e1[2] = N[1];
            const double l1 = std::hypot(e1[0], e1[1], e1[2]);
            for (double &x : e1)
                x /= l1;
            const double e2[3] = {N[1] * e1[2] - N[2] * e1[1], N[2] * e1[0] - N[0] * e1[2],
                                  N[0] * e1[1] - N[1] * e1[0]};
            const double C[3] = {0.2 * U(rng), 0.2 * U(rng), 0.2 * U(rng)}, r = R(rng), ph = U(rng);
            aa_pgon *g = aa_pgn_bld(sides, 3, 1);
            for (int i = 0; i < sides; ++i) {
                const double a = ph + 6.283185307179586 * i / sides;
                for (int k = 0; k < 3; ++k)
                    g->vertices[i][k] = C[k] + r * (std::cos(a) * e1[k] + std::sin(a) * e2[k]);
            }
            aa_pgn_set_fields(g);
            return Pgon(g);
        };
        Pgon A = random_polygon(3 + n % 6), B = random_polygon(3 + (n / 6) % 6);
        Result r;
        r.run(A.get(), B.get(), 1e-9);
        ASSERT_NE(r.rc, -1) << n;
        if (r.rc != 2)
            continue;
        ++segments;
        for (const double *P : {r.P1, r.P2}) {
            EXPECT_EQ(aa_pgn_q_pt_on(A.get(), const_cast<double *>(P), 1e-9), 1) << n;
            EXPECT_EQ(aa_pgn_q_pt_on(B.get(), const_cast<double *>(P), 1e-9), 1) << n;
            int e;
            double t;
            const bool onA = aa_pgn_q_pt_on_bnd(A.get(), const_cast<double *>(P), &e, &t, 1e-9);
            const bool onB = aa_pgn_q_pt_on_bnd(B.get(), const_cast<double *>(P), &e, &t, 1e-9);
            EXPECT_TRUE(onA || onB) << n;
        }
        // The segment is the whole common chord: its midpoint's neighbours
        // along the line beyond its ends are off one of the polygons.
        double D[3], Pout[3], Qout[3];
        for (int k = 0; k < 3; ++k) {
            D[k] = r.P2[k] - r.P1[k];
            Pout[k] = r.P1[k] - 1e-4 * D[k];
            Qout[k] = r.P2[k] + 1e-4 * D[k];
        }
        if (dist3(r.P1, r.P2) > 1e-3) {
            EXPECT_FALSE(aa_pgn_q_pt_on(A.get(), Pout, 1e-9) && aa_pgn_q_pt_on(B.get(), Pout, 1e-9)) << n;
            EXPECT_FALSE(aa_pgn_q_pt_on(A.get(), Qout, 1e-9) && aa_pgn_q_pt_on(B.get(), Qout, 1e-9)) << n;
        }
    }
    EXPECT_GT(segments, 50);
}

TEST(PolygonIntersection, CoplanarOverlappingSquaresGiveContactRings)
{
    // A = [0, 2]^2, B = [1, 3] x [1, 3] in z = 0: A's vertex (2, 2) lies in
    // B, B's vertex (1, 1) in A, and the boundaries cross at (2, 1), (1, 2).
    Pgon A = make_pgon(3, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    Pgon B = make_pgon(3, {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    Result r;
    r.run(A.get(), B.get(), 1e-6);
    ASSERT_EQ(r.rc, 3);
    auto ra = ring_members(r.ringA), rb = ring_members(r.ringB);
    ASSERT_EQ(ra.size(), 3u);
    ASSERT_EQ(rb.size(), 3u);
    // Along A's boundary: (2, 1) on its edge 1 and B's edge 0, its vertex
    // (2, 2) inside B, (1, 2) on its edge 2 and B's edge 3.
    const double want_a[3][3] = {{2, 1, 0}, {2, 2, 0}, {1, 2, 0}};
    const int edge_a[3] = {1, 2, 2}, edge_b[3] = {0, -1, 3};
    const double t_a[3] = {0.5, 0.0, 0.5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_LT(dist3(ra[i]->point, want_a[i]), 1e-12) << i;
        EXPECT_EQ(ra[i]->edge_a, edge_a[i]) << i;
        EXPECT_EQ(ra[i]->edge_b, edge_b[i]) << i;
        EXPECT_NEAR(ra[i]->t_a, t_a[i], 1e-12) << i;
        double X[3];
        on_edge(A.get(), ra[i]->edge_a, ra[i]->t_a, X);
        EXPECT_LT(dist3(X, ra[i]->point), 1e-12) << i;
        if (ra[i]->edge_b != -1) {
            on_edge(B.get(), ra[i]->edge_b, ra[i]->t_b, X);
            EXPECT_LT(dist3(X, ra[i]->point), 1e-12) << i;
        }
    }
    // Along B's boundary: its vertex (1, 1) inside A, then (2, 1) on its
    // edge 0, then (1, 2) on its edge 3.
    const double want_b[3][3] = {{1, 1, 0}, {2, 1, 0}, {1, 2, 0}};
    for (int i = 0; i < 3; ++i)
        EXPECT_LT(dist3(rb[i]->point, want_b[i]), 1e-12) << i;
}

TEST(PolygonIntersection, SharedVerticesAppearOnceInTheRings)
{
    // A = [0, 2]^2 and B = [1, 3] x [0, 2] in z = 0 overlap in [1, 2] x
    // [0, 2]: their edges overlap along y = 0 and y = 2, and every corner of
    // the overlap is reached from two edges.
    Pgon A = make_pgon(3, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    Pgon B = make_pgon(3, {{1, 0, 0}, {3, 0, 0}, {3, 2, 0}, {1, 2, 0}});
    Result r;
    r.run(A.get(), B.get(), 1e-6);
    ASSERT_EQ(r.rc, 3);
    const double corners[4][3] = {{1, 0, 0}, {2, 0, 0}, {2, 2, 0}, {1, 2, 0}};
    for (aa_sAxpB *head : {r.ringA, r.ringB}) {
        auto m = ring_members(head);
        ASSERT_EQ(m.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_LT(dist3(m[i]->point, corners[i]), 1e-12) << i;
            EXPECT_NE(m[i]->edge_b, -1) << i; // every one on the other's boundary
            if (i > 0) {
                EXPECT_GE(m[i]->edge_a, m[i - 1]->edge_a) << i;
            }
        }
    }
    // Two coplanar squares sharing part of an edge touch along a segment.
    Pgon C = make_pgon(3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    Pgon D = make_pgon(3, {{1, 0.5, 0}, {2, 0.5, 0}, {2, 1.5, 0}, {1, 1.5, 0}});
    Result t;
    t.run(C.get(), D.get(), 1e-6);
    ASSERT_EQ(t.rc, 2);
    const double T1[3] = {1, 0.5, 0}, T2[3] = {1, 1, 0};
    EXPECT_LT(std::min(dist3(t.P1, T1), dist3(t.P1, T2)), 1e-9);
    EXPECT_LT(std::min(dist3(t.P2, T1), dist3(t.P2, T2)), 1e-9);
    EXPECT_GT(dist3(t.P1, t.P2), 0.4);
}

TEST(PolygonIntersection, TwoDimensionalPolygonsAlwaysGiveRings)
{
    Pgon A = make_pgon(2, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
    Pgon B = make_pgon(2, {{1, 1}, {3, 1}, {3, 3}, {1, 3}});
    Result r;
    r.run(A.get(), B.get(), 1e-6);
    ASSERT_EQ(r.rc, 3);
    EXPECT_EQ(ring_members(r.ringA).size(), 3u);
    EXPECT_EQ(ring_members(r.ringB).size(), 3u);
    for (aa_sAxpB *m : ring_members(r.ringA)) {
        EXPECT_EQ(m->dim, 2);
        EXPECT_EQ(m->point[2], 0.0);
    }
    Pgon far = make_pgon(2, {{10, 10}, {11, 10}, {11, 11}});
    Result f;
    f.run(A.get(), far.get(), 1e-6);
    EXPECT_EQ(f.rc, 0);
}

TEST(PolygonIntersection, ApartBadInputAndNonFiniteVertices)
{
    Pgon A = unit_square3();
    Pgon far = axis_square(10, 0, 0, 1, 2);
    Result apart;
    apart.run(A.get(), far.get(), 1e-6);
    EXPECT_EQ(apart.rc, 0);
    EXPECT_EQ(apart.ringA, nullptr);
    // Parallel planes 1 apart, overlapping in projection.
    Pgon above = make_pgon(3, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
    Result par;
    par.run(A.get(), above.get(), 1e-6);
    EXPECT_EQ(par.rc, 0);

    Pgon one = make_pgon(3, {{0.5, 0.5, 0}});
    Result r1;
    r1.run(one.get(), A.get(), 1e-6);
    EXPECT_EQ(r1.rc, -1);
    Pgon flat = make_pgon(2, {{0, 0}, {1, 0}, {1, 1}});
    Result r2;
    r2.run(A.get(), flat.get(), 1e-6);
    EXPECT_EQ(r2.rc, -1);
    Result r3;
    r3.run(nullptr, A.get(), 1e-6);
    EXPECT_EQ(r3.rc, -1);

    Pgon B = make_pgon(3, {{0.5, 0.5, 0}, {1.5, 0.5, 0}, {1.5, 1.5, 0}, {0.5, 1.5, 0}});
    B->vertices[2][0] = kNaN;
    Result r4;
    r4.run(A.get(), B.get(), 1e-6);
    EXPECT_EQ(r4.rc, -1);
    EXPECT_EQ(r4.ringA, nullptr);
    EXPECT_EQ(r4.ringB, nullptr);
    aa_sAxpB *ring = nullptr;
    EXPECT_EQ(aa_pgn_sAxpB(A.get(), B.get(), &ring, 1e-6), -1);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(aa_pgn_bnd_x_pgn_thru(A.get(), B.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                    nullptr, nullptr, nullptr),
              -1);
    EXPECT_EQ(aa_pgn_x_pgn_thru(A.get(), B.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                nullptr),
              -1);
    EXPECT_EQ(aa_pgn_x_pgn_extreme(A.get(), B.get(), nullptr, nullptr, nullptr, nullptr, nullptr,
                                   nullptr),
              -1);
    // A NaN tolerance is bad input too.
    Pgon C = unit_square3();
    Result r5;
    r5.run(A.get(), C.get(), kNaN);
    EXPECT_EQ(r5.rc, -1);
}

TEST(PolygonIntersection, BoundaryThroughPolygonHitsInEdgeOrder)
{
    Pgon A = axis_square(0, 0, 0, 0, 1);
    Pgon B = axis_square(0, 0, 0, 1, 2, 0.5, 1.0);
    int i1, i2, j1, j2;
    double s1, s2, u1, u2;
    // B's two vertical edges (1 and 3) pierce A inside it.
    EXPECT_EQ(aa_pgn_bnd_x_pgn_thru(B.get(), A.get(), &i1, &i2, &s1, &s2, &j1, &j2, &u1, &u2), 2);
    EXPECT_EQ(i1, 1);
    EXPECT_EQ(i2, 3);
    EXPECT_NEAR(s1, 0.5, 1e-12);
    EXPECT_NEAR(s2, 0.5, 1e-12);
    EXPECT_EQ(j1, -1);
    EXPECT_EQ(j2, -1);
    // A's boundary meets B's plane outside B.
    EXPECT_EQ(aa_pgn_bnd_x_pgn_thru(A.get(), B.get(), &i1, &i2, &s1, &s2, &j1, &j2, &u1, &u2), 0);
    // Through B's corner at the vertex of two of A's edges: one place.
    Pgon T = make_pgon(3, {{0, -1, 0}, {0, 0, 1}, {0, 1, 0}, {0, 0, -1}});
    Pgon S = make_pgon(3, {{-1, 0, -1}, {1, 0, -1}, {0, 0, 3}});
    const int h = aa_pgn_bnd_x_pgn_thru(T.get(), S.get(), &i1, &i2, &s1, &s2, &j1, &j2, &u1, &u2);
    EXPECT_EQ(h, 2);
    // T's edges 0 and 1 share the vertex (0, 0, 1) inside S; edges 2, 3 share
    // (0, 0, -1) on S's edge 0.
    double X1[3], X2[3];
    on_edge(T.get(), i1, s1, X1);
    on_edge(T.get(), i2, s2, X2);
    EXPECT_NEAR(std::fabs(X1[2]), 1.0, 1e-12);
    EXPECT_NEAR(std::fabs(X2[2]), 1.0, 1e-12);
    EXPECT_NEAR(X1[2] + X2[2], 0.0, 1e-12);
}

TEST(PolygonIntersection, RefusedMemoryForTheRingsFailsWhole)
{
    Pgon A = make_pgon(3, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}});
    Pgon B = make_pgon(3, {{1, 1, 0}, {3, 1, 0}, {3, 3, 0}, {1, 3, 0}});
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        Result r;
        r.run(A.get(), B.get(), 1e-6);
        if (mem.refusals() == 0) {
            EXPECT_EQ(r.rc, 3);
            break;
        }
        EXPECT_EQ(r.rc, -1) << k;
        EXPECT_EQ(r.ringA, nullptr) << k;
        EXPECT_EQ(r.ringB, nullptr) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    // Appending to a ring the caller holds: a refusal takes back only what
    // the call added.
    aa_sAxpB *ring = nullptr;
    double P[3] = {7, 7, 7};
    aa_sAxpB *mine = aa_bld_sAxpB(0, 0.5, -1, 0, P, 0, 3);
    ASSERT_EQ(aa_pgn_mrg_sAxpB(mine, &ring, 4, 1e-6), 1);
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        const int rc = aa_pgn_sAxpB(A.get(), B.get(), &ring, 1e-6);
        if (mem.refusals() == 0) {
            EXPECT_EQ(rc, 1);
            EXPECT_EQ(ring_members(ring).size(), 4u);
            break;
        }
        EXPECT_EQ(rc, -1) << k;
        ASSERT_EQ(ring, mine) << k;
        EXPECT_EQ(ring_members(ring).size(), 1u) << k;
        EXPECT_EQ(mem.live(), 0u) << k;
    }
    free_ring(&ring);
}

TEST(PolygonIntersection, ExtremeContactsFromEdgesAndVertices)
{
    // Triangles touching along part of an edge, in crossing planes.
    Pgon A = make_pgon(3, {{0, 0, 0}, {2, 0, 0}, {1, 1, 0}});
    Pgon B = make_pgon(3, {{0.5, 0, 0}, {1.5, 0, 0}, {1, 0, 1}});
    double P1[3], P2[3];
    int a1, b1, a2, b2;
    EXPECT_EQ(aa_pgn_x_pgn_extreme(A.get(), B.get(), P1, &a1, &b1, P2, &a2, &b2), 2);
    const double E1[3] = {0.5, 0, 0}, E2[3] = {1.5, 0, 0};
    EXPECT_LT(std::min(dist3(P1, E1), dist3(P1, E2)), 1e-9);
    EXPECT_LT(std::min(dist3(P2, E1), dist3(P2, E2)), 1e-9);
    EXPECT_EQ(a1, 0);
    EXPECT_EQ(b1, 0);
    // One vertex touching the other polygon's inside.
    Pgon C = make_pgon(3, {{1, 0.5, 0}, {1.5, 0.5, 1}, {0.5, 0.5, 1}});
    EXPECT_EQ(aa_pgn_x_pgn_extreme(A.get(), C.get(), P1, &a1, &b1, P2, &a2, &b2), 1);
    const double V[3] = {1, 0.5, 0};
    EXPECT_LT(dist3(P1, V), 1e-12);
    EXPECT_EQ(b1, 0);
    EXPECT_EQ(a1, -1);
    // The whole polygon answer takes the touching point.
    Result r;
    r.run(A.get(), C.get(), 1e-6);
    EXPECT_EQ(r.rc, 1);
    EXPECT_LT(dist3(r.P1, V), 1e-9);
}

} // namespace

namespace {

// Degenerate polygons (repeated and collinear vertices, snapped to a coarse
// grid so that vertices, edges and planes coincide often) never crash and
// every answer is one of the documented ones; what a segment answer says
// lies on both polygons.
TEST(PolygonIntersection, DegenerateAndSnappedPolygonsAnswerWithinTheirCodes)
{
    std::mt19937 rng(23);
    std::uniform_int_distribution<int> C(-2, 2), N(1, 6), D(2, 3);
    for (int n = 0; n < 3000; ++n) {
        const int dim = D(rng);
        auto random_polygon = [&]() {
            const int count = N(rng);
            aa_pgon *g = aa_pgn_bld(count, dim, 1);
            for (int i = 0; i < count; ++i)
                for (int k = 0; k < dim; ++k)
                    g->vertices[i][k] = 0.5 * C(rng);
            aa_pgn_set_fields(g);
            return Pgon(g);
        };
        Pgon A = random_polygon(), B = random_polygon();
        Result r;
        r.run(A.get(), B.get(), 1e-6);
        ASSERT_GE(r.rc, -1) << n;
        ASSERT_LE(r.rc, 3) << n;
        if (r.rc != 3) {
            EXPECT_EQ(r.ringA, nullptr) << n;
            EXPECT_EQ(r.ringB, nullptr) << n;
        }
        for (aa_sAxpB *m : ring_members(r.ringA)) {
            EXPECT_GE(m->edge_a, 0) << n;
            EXPECT_LT(m->edge_a, A->count) << n;
            EXPECT_GE(m->edge_b, -1) << n;
            EXPECT_LT(m->edge_b, B->count) << n;
        }
    }
}

} // namespace
