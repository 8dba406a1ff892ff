// New trimming edges along trimming edges that lie on the other face: the
// pairing of start and end crossings, the edge pair of a run, its
// recognition as done, and the source edge chosen by tolerance.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "boolean/face_face/shared_edge_runs.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "surface/recognition/surface_properties.h"
#include "topology_fixtures.h"

namespace {

using topotest::domain_of;
using topotest::point_at;

int ring_size(const KS_TEDL *r)
{
    if (!r)
        return 0;
    int n = 0;
    const KS_TEDL *x = r;
    do {
        ++n;
        x = x->next;
    } while (x != r);
    return n;
}

// The trimming edge of a polygon face from corner i to corner i + 1.
ks_tedge *side_of(ks_face *f, int i)
{
    ks_tedge *te = f->ob->te0;
    while (i-- > 0)
        te = te->next;
    return te;
}

// Two faces of the plane z = 0 whose surfaces both map (u, v) to
// (u, v, 0): A the rectangle [0, 2] x [0, 1], B the rectangle [1, 3] x
// [-1, 0].  A's bottom side runs from (0, 0) to (2, 0) over [0, 1], B's top
// side from (3, 0) to (1, 0) over [0, 1]; they share the stretch from x = 1
// to x = 2, where the faces meet.  The crossing records mark where the run
// along that stretch starts (x = 1) and ends (x = 2), on both edges.
struct SharedStretch {
    ks_face *fA = nullptr, *fB = nullptr;
    ks_tedge *eA = nullptr, *eB = nullptr;
    ks_ffxd *ring = nullptr;
    ks_fAfBxd pair{};
    SharedStretch()
    {
        fA = topotest::polygon_face({{0, 0}, {2, 0}, {2, 1}, {0, 1}}, 0, 0, 3, -1, 1);
        fB = topotest::polygon_face({{1, -1}, {3, -1}, {3, 0}, {1, 0}}, 0, 0, 3, -1, 1);
        // Both surfaces are planes, and say so.
        fA->srf->stype = 1;
        fB->srf->stype = 1;
        // Their property records are made here, not in the calls tested.
        ks_get_srf_type(fA->srf);
        ks_get_srf_type(fB->srf);
        eA = side_of(fA, 0);
        eB = side_of(fB, 2);
        pair.next = pair.prev = &pair;
        pair.fA = fA;
        pair.fB = fB;
    }
    // A crossing at x on the shared stretch (start: code -2, end: 2) with
    // A's parameter tA and B's tB.
    ks_ffxd *crossing(double x, int code, double tA, double tB, int id, int codeA = 1, int codeB = 1,
                      int tan = 2)
    {
        const double P[3] = {x, 0, 0}, D[3] = {1, 0, 0}, uv[2] = {x, 0};
        ks_ffxd *r = ks_bld_ffxd(ring, id, id, P, D, code, tan, uv, uv, nullptr, nullptr, 0, 1, eA, eB, tA, tB,
                                 codeA, codeB);
        if (!ring)
            ring = r;
        pair.ffxd = ring;
        return r;
    }
    void standard()
    {
        crossing(1.0, -2, 0.5, 1.0, 1);
        crossing(2.0, 2, 1.0, 0.5, 2);
    }
    ~SharedStretch()
    {
        ks_db_ffxdl(&ring);
        topotest::free_hand_face(fA);
        topotest::free_hand_face(fB);
    }
    SharedStretch(const SharedStretch &) = delete;
    SharedStretch &operator=(const SharedStretch &) = delete;
};

// The new edges of a run from (x0, 0, 0) to (x1, 0, 0) are geometrically
// right: the 3-D curve runs straight from start to end, and each uv curve
// mapped through its face's surface (u, v) -> (u, v, 0) gives the 3-D
// curve's point at the same parameter.
void expect_run_geometry(const KS_TEDL *a, const KS_TEDL *b, double x0, double x1)
{
    ks_curve *C = a->te->edge;
    ASSERT_NE(C, nullptr);
    const std::vector<double> d = domain_of(C);
    for (const KS_TEDL *r : {a, b}) {
        const std::vector<double> pd = domain_of(r->te->pedge);
        EXPECT_NEAR(pd[0], d[0], 1e-12);
        EXPECT_NEAR(pd[1], d[1], 1e-12);
    }
    for (int i = 0; i <= 40; ++i) {
        const double t = d[0] + (d[1] - d[0]) * i / 40.0;
        const std::vector<double> P = point_at(C, t, 3);
        EXPECT_NEAR(P[1], 0.0, 1e-12);
        EXPECT_NEAR(P[2], 0.0, 1e-12);
        EXPECT_GE(P[0], std::fmin(x0, x1) - 1e-12);
        EXPECT_LE(P[0], std::fmax(x0, x1) + 1e-12);
        for (const KS_TEDL *r : {a, b}) {
            const std::vector<double> uv = point_at(r->te->pedge, t, 2);
            EXPECT_NEAR(uv[0], P[0], 1e-6) << t;
            EXPECT_NEAR(uv[1], P[1], 1e-6) << t;
        }
    }
    const std::vector<double> S = point_at(C, d[0], 3), E = point_at(C, d[1], 3);
    EXPECT_NEAR(S[0], x0, 1e-12);
    EXPECT_NEAR(E[0], x1, 1e-12);
    for (const KS_TEDL *r : {a, b}) {
        EXPECT_NEAR(point_at(r->te->pedge, d[0], 2)[0], x0, 1e-12);
        EXPECT_NEAR(point_at(r->te->pedge, d[1], 2)[0], x1, 1e-12);
    }
}

using SharedEdgeRuns = BalancedMemoryTest;

TEST_F(SharedEdgeRuns, FacesOfOnePlaneSharingAStretchGiveOneTwinPair)
{
    SharedStretch s;
    ASSERT_NE(ks_get_srf_type(s.fA->srf), 0) << "the fixture's surfaces are recognised as planes";
    s.standard();
    const double tol = 1e-3;
    KS_TEDL *ra = reinterpret_cast<KS_TEDL *>(1), *rb = reinterpret_cast<KS_TEDL *>(1);
    int err = 0;
    EXPECT_EQ(ks_xff_tedls_ov(&s.pair, tol, &ra, &rb, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(ra), 1);
    ASSERT_EQ(ring_size(rb), 1);
    for (KS_TEDL *r : {ra, rb}) {
        EXPECT_EQ(r->lhs, 3);
        EXPECT_EQ(r->rhs, 0);
        EXPECT_EQ(r->V_id0, 1);
        EXPECT_EQ(r->V_id1, 2);
        EXPECT_EQ(r->ff_tan0, 2);
        EXPECT_EQ(r->ff_tan1, 2);
        EXPECT_EQ(r->te->revedge, 0);
        EXPECT_EQ(r->te->gcon, 2);
        EXPECT_EQ(r->te->mono, 0);
        EXPECT_EQ(r->te->e_tol, tol);
        EXPECT_EQ(r->te->pe_tol, tol);
    }
    EXPECT_NE(ra->te->edge, nullptr) << "face A's edge holds the 3-D curve";
    EXPECT_EQ(rb->te->edge, nullptr);
    EXPECT_EQ(rb->te->twin, ra->te);
    EXPECT_EQ(ra->te->twin, rb->te);
    expect_run_geometry(ra, rb, 1.0, 2.0);
    EXPECT_EQ(ra->te->edge->bs0->m, 1) << "cut from face A's straight edge";

    // The final stage finds the run done and appends nothing.
    EXPECT_EQ(ks_xff_q_run_done(s.ring, s.ring->next, ra, rb, tol), 1);
    EXPECT_EQ(ks_xff_tedls_runs(&s.pair, tol, &ra, &rb, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ring_size(ra), 1);
    EXPECT_EQ(ring_size(rb), 1);
    ks_db_tedl(&ra);
    ks_db_tedl(&rb);
}

TEST_F(SharedEdgeRuns, FinalStageBuildsAMissingRunWithItsEndReferences)
{
    SharedStretch s;
    s.standard();
    KS_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0;
    EXPECT_EQ(ks_xff_tedls_runs(&s.pair, 1e-3, &ra, &rb, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(ra), 1);
    ASSERT_EQ(ring_size(rb), 1);
    EXPECT_EQ(ra->ote0, s.eA);
    EXPECT_EQ(rb->ote0, s.eB);
    EXPECT_EQ(ra->ote1, s.eA);
    EXPECT_DOUBLE_EQ(ra->t0, 0.5);
    EXPECT_DOUBLE_EQ(ra->t1, 1.0);
    EXPECT_DOUBLE_EQ(rb->t0, 0.5) << "B's turned record starts at x = 2";
    EXPECT_DOUBLE_EQ(rb->t1, 1.0);
    EXPECT_EQ(ra->eonf0, 1);
    // Face B's crossing records carry the reversal flag: its uv curve is
    // turned to run the other way, from x = 2 to x = 1.
    EXPECT_EQ(rb->te->revedge, 1);
    EXPECT_EQ(ra->te->revedge, 0);
    ks_db_tedl(&ra);
    ks_db_tedl(&rb);
}

TEST_F(SharedEdgeRuns, DistinctPlanesAreNotCoincident)
{
    SharedStretch s;
    s.standard();
    // B's surface lifted to the plane z = 1.
    ks_ob *old = s.fB->srf;
    ks_delete(&old);
    s.fB->srf = srftest::make_surface(3, 1, 1, {0, 3}, {-1, 1}, {0, -1, 1, 3, -1, 1, 0, 1, 1, 3, 1, 1});
    s.fB->srf->stype = 1;
    KS_TEDL *ra = reinterpret_cast<KS_TEDL *>(1), *rb = reinterpret_cast<KS_TEDL *>(1);
    int err = 0;
    EXPECT_EQ(ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err), 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ra, nullptr) << "both rings set empty";
    EXPECT_EQ(rb, nullptr);
}

TEST_F(SharedEdgeRuns, StartsWithoutEndFurtherAlongGiveNothing)
{
    struct Case {
        double tEnd; // A's parameter of the only end crossing
        const char *what;
    };
    for (const Case c : {Case{0.5 + 0.5e-10, "closer than the knot tolerance"}, Case{0.25, "behind the start"},
                         Case{0.5, "at the start"}}) {
        SharedStretch s;
        s.crossing(1.0, -2, 0.5, 1.0, 1);
        s.crossing(1.0 + (c.tEnd - 0.5) * 2.0, 2, c.tEnd, 1.0 - (c.tEnd - 0.5) * 2.0, 2);
        EXPECT_EQ(ks_xff_run_partner(s.ring, &s.pair), nullptr) << c.what;
        KS_TEDL *ra = nullptr, *rb = nullptr;
        int err = 0;
        EXPECT_EQ(ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err), 1) << c.what;
        EXPECT_EQ(err, 0);
        EXPECT_EQ(ra, nullptr) << c.what;
        EXPECT_EQ(rb, nullptr) << c.what;
    }
}

TEST_F(SharedEdgeRuns, NextOnEdgeKeepsClearOfTheKnotTolerance)
{
    SharedStretch s;
    ks_ffxd *x = s.crossing(1.0, -2, 0.5, 1.0, 1);
    ks_ffxd *near = s.crossing(1.0, 2, 0.5 + 0.9 * KS_tol_knot, 1.0, 2);
    ks_ffxd *far = s.crossing(1.5, 2, 0.75, 0.75, 3);
    ks_ffxd *beyond = s.crossing(2.0, 2, 1.0, 0.5, 4);
    ks_ffxd *before = s.crossing(0.5, 2, 0.25, 1.25, 5);
    ks_ffxd *off = s.crossing(1.2, 2, 0.6, 0.9, 6, 0, 0); // no edge-on-face codes
    (void)near;
    (void)beyond;
    (void)off;
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 0, 1, s.eA, 0.5), far);
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 0, -1, s.eA, 0.5), before);
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 1, -1, s.eB, 1.0), far);
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 0, 1, s.eB, 0.5), nullptr) << "not face A's edge";
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 0, 0, s.eA, 0.5), nullptr);
    EXPECT_EQ(ks_xff_next_on_te(x, &s.pair, 0, 1, s.eA, NAN), nullptr);
}

TEST_F(SharedEdgeRuns, PartnerAlongFaceBsEdgeFollowsTheNormals)
{
    // Only face B's edge is marked on the other face.  Its curve runs from
    // x = 3 to x = 1 in B's loop direction; with the faces' normals alike
    // the run goes against that curve, towards larger x, and x's direction
    // is set so.
    struct Case {
        double x0, tB0, x1, tB1;
        int flipB, revB;
        bool found;
    };
    for (const Case c : {Case{1.0, 1.0, 2.0, 0.5, 0, 0, true}, Case{2.0, 0.5, 1.0, 1.0, 0, 0, false},
                         Case{2.0, 0.5, 1.0, 1.0, 1, 0, false}, Case{2.0, 0.5, 1.0, 1.0, 0, 1, true},
                         Case{2.0, 0.5, 1.0, 1.0, 1, 1, true}}) {
        SharedStretch s;
        s.fB->flipnorm = c.flipB;
        s.eB->revedge = c.revB;
        ks_ffxd *x = s.crossing(c.x0, -2, 0.0, c.tB0, 1, 0, 1);
        ks_ffxd *end = s.crossing(c.x1, 2, 0.0, c.tB1, 2, 0, 1);
        x->D[0] = 0.0;
        x->D[1] = 1.0;
        const int d = ((c.flipB == c.revB) == (c.flipB == 1)) ? 1 : -1;
        EXPECT_EQ(ks_xff_run_partner(x, &s.pair), c.found ? end : nullptr) << c.x0 << c.flipB << c.revB;
        EXPECT_NEAR(x->D[0], -d, 1e-12) << "d times the curve's tangent (-1, 0, 0)";
        EXPECT_NEAR(x->D[1], 0.0, 1e-12);
        s.fB->flipnorm = 0;
        s.eB->revedge = 0;
    }
}

// Face A turned about the x axis by 60 degrees, so that it crosses face B
// along B's edge instead of lying on it.  The crossing's direction is the
// intersection curve's there, and the run follows it along B's edge, to
// larger x or to smaller, however face B and its edge are oriented; the
// direction is left as it was.
TEST_F(SharedEdgeRuns, PartnerAlongFaceBsEdgeAcrossCrossingFacesFollowsTheCrossing)
{
    struct Case {
        double x0, tB0, x1, tB1, D0;
    };
    for (const Case c : {Case{1.0, 1.0, 2.0, 0.5, 1.0}, Case{2.0, 0.5, 1.0, 1.0, -1.0}})
        for (int flipB : {0, 1})
            for (int revB : {0, 1}) {
                SharedStretch s;
                ks_ob *old = s.fA->srf;
                ks_delete(&old);
                const double co = 0.5, si = std::sqrt(0.75);
                s.fA->srf = srftest::make_surface(3, 1, 1, {0, 2}, {0, 1}, {0, 0, 0, 2, 0, 0, 0, co, si, 2, co, si});
                s.fA->srf->stype = 1;
                ks_get_srf_type(s.fA->srf);
                s.fB->flipnorm = flipB;
                s.eB->revedge = revB;
                ks_ffxd *x = s.crossing(c.x0, -2, 0.0, c.tB0, 1, 0, 1, 0);
                ks_ffxd *end = s.crossing(c.x1, 2, 0.0, c.tB1, 2, 0, 1, 0);
                x->D[0] = c.D0;
                EXPECT_EQ(ks_xff_run_partner(x, &s.pair), end) << c.x0 << " flipB " << flipB << " revB " << revB;
                EXPECT_EQ(x->D[0], c.D0);
                s.fB->flipnorm = 0;
                s.eB->revedge = 0;
            }
}

// Which edge's 3-D curve a run takes when it lies on edges of both faces:
// B's top side is given a quadratic 3-D curve (and uv curve) along the
// same line, so a curve cut from it has degree 2.
TEST_F(SharedEdgeRuns, RunOnBothEdgesTakesTheTighterEdgesCurve)
{
    struct Case {
        double tolA, tolB;
        int degree;
    };
    for (const Case c : {Case{0.0, 0.0, 1}, Case{1e-4, 1e-4, 1}, Case{1e-5, 1e-4, 1}, Case{1e-4, 1e-5, 2}}) {
        SharedStretch s;
        ks_curve *q3 = topotest::curve(2, 0, 1, {{3, 0, 0}, {2.9, 0, 0}, {1, 0, 0}});
        ks_curve *q2 = topotest::curve(2, 0, 1, {{3, 0}, {2.9, 0}, {1, 0}});
        ks_ob *old3 = s.eB->edge, *old2 = s.eB->pedge;
        ks_delete(&old3);
        ks_delete(&old2);
        s.eB->edge = q3;
        s.eB->pedge = q2;
        s.eA->e_tol = c.tolA;
        s.eB->e_tol = c.tolB;
        // B's parameter at x = 2: 3 - 0.2 t - 1.8 t^2 = 2.
        const double t2 = (-0.2 + std::sqrt(0.04 + 7.2)) / 3.6;
        s.crossing(1.0, -2, 0.5, 1.0, 1);
        s.crossing(2.0, 2, 1.0, t2, 2);
        KS_TEDL *ra = nullptr, *rb = nullptr;
        int err = 0;
        EXPECT_EQ(ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err), 1);
        EXPECT_EQ(err, 0);
        ASSERT_EQ(ring_size(ra), 1) << c.tolA << " " << c.tolB;
        EXPECT_EQ(ra->te->edge->bs0->m, c.degree) << c.tolA << " " << c.tolB;
        expect_run_geometry(ra, rb, 1.0, 2.0);
        ks_db_tedl(&ra);
        ks_db_tedl(&rb);
    }
}

TEST_F(SharedEdgeRuns, RunOnNoSharedEdgeGivesNothing)
{
    SharedStretch s;
    ks_ffxd *x = s.crossing(1.0, -2, 0.5, 1.0, 1);
    ks_ffxd *y = s.crossing(2.0, 2, 1.0, 0.5, 2, 0, 0);
    KS_TEDL *a = reinterpret_cast<KS_TEDL *>(1), *b = reinterpret_cast<KS_TEDL *>(1);
    int err = 0;
    ks_xff_run_tedls(x, y, &s.pair, 1e-3, &a, &b, &err);
    EXPECT_EQ(a, nullptr);
    EXPECT_EQ(b, nullptr);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_xff_q_run_done(x, y, nullptr, nullptr, 1e-3), 0);
}

TEST_F(SharedEdgeRuns, RunOnlyOnFaceBsEdgeIsCutFromItAndReversed)
{
    // Only B's edge is marked: the curve is cut from B's edge, which runs
    // from x = 3 to x = 1, and turned to run from the start crossing.
    SharedStretch s;
    s.crossing(1.0, -2, 0.0, 1.0, 1, 0, 1);
    s.crossing(2.0, 2, 0.0, 0.5, 2, 0, 1);
    KS_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0;
    EXPECT_EQ(ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err), 1);
    EXPECT_EQ(err, 0);
    ASSERT_EQ(ring_size(ra), 1);
    expect_run_geometry(ra, rb, 1.0, 2.0);
    const std::vector<double> d = domain_of(ra->te->edge);
    EXPECT_NEAR(d[0], -1.0, 1e-12) << "the reversed piece of [0.5, 1]";
    EXPECT_NEAR(d[1], -0.5, 1e-12);
    ks_db_tedl(&ra);
    ks_db_tedl(&rb);
}

TEST_F(SharedEdgeRuns, PairWithoutCrossingsIsCoincidentWithoutEdges)
{
    SharedStretch s;
    KS_TEDL *ra = nullptr, *rb = nullptr;
    int err = 0;
    EXPECT_EQ(ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err), 1);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ra, nullptr);
    EXPECT_EQ(ks_xff_tedls_runs(&s.pair, 1e-3, &ra, &rb, &err), 0);
    EXPECT_EQ(ra, nullptr);
}

TEST_F(SharedEdgeRuns, RunIsDoneOnlyWhenAnEdgePassesWithinTolerance)
{
    // A ring holding one edge along y = off from x = 0 to x = 3: the run's
    // point at x = 1.63 lies off away from it.
    struct Case {
        double off, tol;
        int done;
    };
    for (const Case c : {Case{0.0, 1e-3, 1}, Case{5e-4, 1e-3, 1}, Case{5e-4, 1e-4, 0}, Case{0.2, 1e-3, 0},
                         Case{0.0, std::nan(""), 0}}) {
        SharedStretch s;
        s.standard();
        ks_tedge *te = topotest::tedge(topotest::line({0, c.off}, {3, c.off}), topotest::line({0, c.off, 0}, {3, c.off, 0}));
        KS_TEDL *ra = ks_bld_tedl_data(nullptr, nullptr, 1, 2, te, 0, 0, 3, 0);
        ASSERT_NE(ra, nullptr);
        EXPECT_EQ(ks_xff_q_run_done(s.ring, s.ring->next, ra, nullptr, c.tol), c.done) << c.off << " " << c.tol;
        ks_db_tedl(&ra);
    }
}

TEST_F(SharedEdgeRuns, UnusableToleranceIsRefused)
{
    SharedStretch s;
    s.standard();
    for (double tol : {std::nan(""), HUGE_VAL, -1e-3}) {
        KS_TEDL *ra = nullptr, *rb = nullptr;
        int err = 0;
        EXPECT_EQ(ks_xff_tedls_ov(&s.pair, tol, &ra, &rb, &err), 0);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ra, nullptr);
        err = 0;
        EXPECT_EQ(ks_xff_tedls_runs(&s.pair, tol, &ra, &rb, &err), 0);
        EXPECT_NE(err, 0);
        EXPECT_EQ(ra, nullptr);
    }
}

TEST(SharedEdgeRunsMemory, RefusedAllocationsAreReportedAndFreed)
{
    KsCountingMemory mem;
    int reported = 0;
    for (long k = 0;; ++k) {
        long refusals = 0;
        {
            SharedStretch s;
            s.standard();
            {
                // A first run leaves the faces' cached data (boxes and the
                // like) in place, so that the tested run's balance shows.
                KS_TEDL *wa = nullptr, *wb = nullptr;
                int e = 0;
                ks_xff_tedls_ov(&s.pair, 1e-3, &wa, &wb, &e);
                ks_db_tedl(&wa);
                ks_db_tedl(&wb);
            }
            const size_t live = mem.live();
            KS_TEDL *ra = nullptr, *rb = nullptr;
            int err = 0;
            mem.fail_once(k);
            const int r = ks_xff_tedls_ov(&s.pair, 1e-3, &ra, &rb, &err);
            refusals = mem.refusals();
            mem.fail_from(-1);
            if (err == 0) {
                // A refusal some callee gets round: the whole result.
                EXPECT_EQ(r, 1) << k;
                ASSERT_EQ(ring_size(ra), 1) << k;
                ASSERT_EQ(ring_size(rb), 1) << k;
                expect_run_geometry(ra, rb, 1.0, 2.0);
                ks_db_tedl(&ra);
                ks_db_tedl(&rb);
            } else {
                ++reported;
                EXPECT_NE(refusals, 0) << k;
                EXPECT_EQ(r, 0) << k;
                EXPECT_EQ(ra, nullptr) << k;
                EXPECT_EQ(rb, nullptr) << k;
            }
            EXPECT_EQ(mem.live(), live) << k;
        }
        if (refusals == 0)
            break;
    }
    EXPECT_GT(reported, 0);
    EXPECT_EQ(mem.live(), 0u);
}

} // namespace
