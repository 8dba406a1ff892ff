// Truing up a vertex: the curve ends around a vertex are moved to one
// point, tolerances grow where the parameter-space curves fall behind.
#include "mapping/edges/vertex_truing.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

#include "core/tolerance.h"
#include "object/parametric/parametric.h"
#include "ks_test.h"
#include "topology_fixtures.h"

namespace {

using Pt = std::array<double, 3>;

// The point of the curve at its start or end (the stored end control point
// of a clamped non-rational spline).
Pt end_point(ks_curve *c, bool at_start)
{
    ks_spline *bs = at_start ? c->bs0 : c->bs0->prev;
    const double *P = (at_start ? bs->node0 : bs->noden)->Pw;
    return {P[0], P[1], P[2]};
}

void move_end(ks_curve *c, bool at_start, const Pt &by)
{
    ks_spline *bs = at_start ? c->bs0 : c->bs0->prev;
    double *P = (at_start ? bs->node0 : bs->noden)->Pw;
    for (int k = 0; k < 3; ++k)
        P[k] += by[k];
}

std::array<double, 2> domain(ks_curve *c)
{
    double d[2];
    EXPECT_EQ(ks_domain(c, d), 0);
    return {d[0], d[1]};
}

// The cube's three held 3-D lines with an end at the corner (0, 0, 0), and
// which end lies there.
struct CornerCurves {
    std::vector<ks_curve *> crv;
    std::vector<bool> at_start;
    std::vector<ks_tedge *> holder;
};

CornerCurves corner_curves(const topotest::CubeShell &cube)
{
    CornerCurves out;
    for (ks_tedge *te : cube.edges()) {
        if (!te->edge)
            continue;
        for (bool s : {true, false}) {
            const Pt P = end_point(te->edge, s);
            if (P[0] == 0 && P[1] == 0 && P[2] == 0) {
                out.crv.push_back(te->edge);
                out.at_start.push_back(s);
                out.holder.push_back(te);
            }
        }
    }
    return out;
}

// An edge of the bottom face starting at the corner (0, 0, 0): its loop
// starts at uv (0, 0), which is that corner.
ks_tedge *edge_from_origin(const topotest::CubeShell &cube) { return cube.faces[0]->ob->te0; }

const Pt kShift[3] = {{1e-7, 0, 0}, {0, -1e-7, 0}, {0, 0, 1e-7}};

TEST(VertexTruing, CubeCornerEndsMeetInTheirMean)
{
    topotest::CubeShell cube;
    CornerCurves cc = corner_curves(cube);
    ASSERT_EQ(cc.crv.size(), 3u);
    Pt mean = {0, 0, 0};
    std::vector<Pt> far(3);
    std::vector<std::array<double, 2>> dom(3);
    for (int i = 0; i < 3; ++i) {
        move_end(cc.crv[i], cc.at_start[i], kShift[i]);
        for (int k = 0; k < 3; ++k)
            mean[k] += end_point(cc.crv[i], cc.at_start[i])[k] / 3.0;
        far[i] = end_point(cc.crv[i], !cc.at_start[i]);
        dom[i] = domain(cc.crv[i]);
    }
    ks_tedge *te = edge_from_origin(cube);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(rma_true_up_vertex(te, 0), 3);

    CornerCurves after = corner_curves(cube); // finds none: the ends moved off (0, 0, 0)
    EXPECT_TRUE(after.crv.empty());
    Pt first{};
    for (int i = 0; i < 3; ++i) {
        ks_curve *c = cc.holder[i]->edge;
        const Pt P = end_point(c, cc.at_start[i]);
        if (i == 0)
            first = P;
        // Exactly one point, the mean of the three ends (all of tolerance 0
        // and differing).
        EXPECT_EQ(P, first);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(P[k], mean[k], 1e-18);
        // Evaluated, too, the end is that point.
        double Q[3];
        const std::array<double, 2> d = domain(c);
        ASSERT_GE(ks_eval1_n(cc.at_start[i] ? d[0] : d[1], c, cc.at_start[i] ? 1 : -1, 0,
                             std::array<double *, 1>{Q}.data()),
                  0);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(Q[k], mean[k], 1e-16);
        // The far end and the domain stay.
        EXPECT_EQ(end_point(c, !cc.at_start[i]), far[i]);
        EXPECT_EQ(d, dom[i]);
    }
    // The same vertex reached from its other side: nothing left to move.
    EXPECT_EQ(rma_true_up_vertex(te->prev, 1), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(end_point(cc.holder[i]->edge, cc.at_start[i]), first);
}

TEST(VertexTruing, EndOfToleranceZeroFixesTheVertex)
{
    topotest::CubeShell cube;
    CornerCurves cc = corner_curves(cube);
    ASSERT_EQ(cc.crv.size(), 3u);
    for (int i = 0; i < 3; ++i)
        move_end(cc.crv[i], cc.at_start[i], kShift[i]);
    const Pt fixed = end_point(cc.crv[0], cc.at_start[0]);
    // The other two pairs get tolerances on both sides.
    for (int i = 1; i < 3; ++i) {
        cc.holder[i]->e_tol = 1e-3;
        cc.holder[i]->twin->e_tol = 1e-3;
    }
    EXPECT_EQ(rma_true_up_vertex(edge_from_origin(cube), 0), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(end_point(cc.holder[i]->edge, cc.at_start[i]), fixed) << i;
}

TEST(VertexTruing, ExactEndsThatDifferGiveTheWeightedMean)
{
    topotest::CubeShell cube;
    CornerCurves cc = corner_curves(cube);
    ASSERT_EQ(cc.crv.size(), 3u);
    // Tolerances 1e-6, 1e-4, 1e-4: c = max(1e-6, 1e-7, 1e-6) = 1e-6, so the
    // weights are 1, 0.01, 0.01.
    const double tol[3] = {1e-6, 1e-4, 1e-4};
    Pt expect = {0, 0, 0};
    double wsum = 0;
    for (int i = 0; i < 3; ++i) {
        const Pt by = {kShift[i][0] * 100, kShift[i][1] * 100, kShift[i][2] * 100};
        move_end(cc.crv[i], cc.at_start[i], by);
        cc.holder[i]->e_tol = tol[i];
        cc.holder[i]->twin->e_tol = tol[i];
        const double w = tol[i] <= 1e-6 ? 1.0 : 1e-6 / tol[i];
        wsum += w;
        for (int k = 0; k < 3; ++k)
            expect[k] += w * end_point(cc.crv[i], cc.at_start[i])[k];
    }
    for (double &x : expect)
        x /= wsum;
    EXPECT_EQ(rma_true_up_vertex(edge_from_origin(cube), 0), 3);
    for (int i = 0; i < 3; ++i) {
        const Pt P = end_point(cc.holder[i]->edge, cc.at_start[i]);
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(P[k], expect[k], 1e-17) << i;
    }
}

// A single square face: the two free sides at the corner (0, 0) form an
// open fan of one face, two edge ends.
struct SquareCorner {
    ks_face *f = topotest::join_face(topotest::unit_square_ccw(), 0, 1, 0, 1);
    ks_tedge *bottom = nullptr, *left = nullptr; // (0,0)->(1,0) and (0,1)->(0,0)
    SquareCorner()
    {
        std::vector<ks_tedge *> e = topotest::loop_edges(f);
        bottom = e[0];
        left = e[3];
    }
    ~SquareCorner() { topotest::free_hand_face(f); }
};

TEST(VertexTruing, ParameterCurveBehindGrowsTheTolerances)
{
    // Both 3-D ends lifted 1e-4 off the corner: they agree, nothing moves,
    // but the parameter-space curves' ends lie 1e-4 below.
    struct Case {
        double e_tol, pe_tol, want_e, want_pe;
    };
    const Case cases[] = {
        {1e-6, 1e-6, 5.25e-5, 5.25e-5},  // pe_tol >= e_tol: both to 0.525 d
        {1e-5, 1e-6, 1.0625e-4, 1e-6},   // pe_tol < e_tol: e_tol to 1.0625 d
        {1e-4, 1e-4, 1e-4, 1e-4},        // within e_tol + pe_tol: no change
        {0.0, 0.0, 5.25e-5, 5.25e-5},
    };
    for (const Case &c : cases) {
        SquareCorner sq;
        move_end(sq.bottom->edge, true, {0, 0, 1e-4});
        move_end(sq.left->edge, false, {0, 0, 1e-4});
        for (ks_tedge *te : {sq.bottom, sq.left}) {
            te->e_tol = c.e_tol;
            te->pe_tol = c.pe_tol;
        }
        EXPECT_EQ(rma_true_up_vertex(sq.bottom, 0), 2);
        for (ks_tedge *te : {sq.bottom, sq.left}) {
            EXPECT_NEAR(te->e_tol, c.want_e, 1e-18) << c.e_tol << " " << c.pe_tol;
            EXPECT_NEAR(te->pe_tol, c.want_pe, 1e-18) << c.e_tol << " " << c.pe_tol;
        }
        EXPECT_EQ(end_point(sq.bottom->edge, true), (Pt{0, 0, 1e-4}));
    }
}

TEST(VertexTruing, TwoExactEndsThatDifferMeetHalfway)
{
    SquareCorner sq;
    move_end(sq.bottom->edge, true, {2e-7, 0, 0});
    move_end(sq.left->edge, false, {0, 4e-7, 0});
    EXPECT_EQ(rma_true_up_vertex(sq.left, 1), 2);
    EXPECT_EQ(end_point(sq.bottom->edge, true), end_point(sq.left->edge, false));
    const Pt P = end_point(sq.bottom->edge, true);
    EXPECT_NEAR(P[0], 1e-7, 1e-20);
    EXPECT_NEAR(P[1], 2e-7, 1e-20);
    EXPECT_EQ(P[2], 0.0);
    // The far ends stay.
    EXPECT_EQ(end_point(sq.bottom->edge, false), (Pt{1, 0, 0}));
    EXPECT_EQ(end_point(sq.left->edge, true), (Pt{0, 1, 0}));
}

// The curve's point at t, evaluated (whatever its storage).
Pt point_at(ks_curve *c, double t)
{
    double P[3] = {0, 0, 0};
    EXPECT_GE(ks_eval1_0(t, c, P), 0);
    return {P[0], P[1], P[2]};
}

double dist(const Pt &a, const Pt &b) { return std::hypot(a[0] - b[0], a[1] - b[1], a[2] - b[2]); }

// A curved edge's end point is its first control point at the start and its
// last at the end -- m - 1 nodes beyond noden for degree m -- so truing a
// vertex of curved edges moves only their ends there: the curves keep
// their shape and far ends.  (Writing the end into noden's point, the end
// of a line only, bent a curved edge and left its end where it was.)
TEST(VertexTruing, CurvedEdgesMoveTheirEndsNotTheirShape)
{
    struct Case {
        int m;
        std::vector<double> breaks;
    };
    const Case cases[] = {{2, {0, 1}}, {2, {0, 0.5, 1}}, {3, {0, 1}}, {3, {0, 0.25, 1}}, {4, {0, 1}}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.m);
        SCOPED_TRACE(c.breaks.size() - 1);
        // The bottom side (0,0)->(1,0) bows to -y, the left side (0,1)->(0,0)
        // to -x: both leave the corner (0, 0) curved.
        const int n = static_cast<int>(c.breaks.size()) - 1 + c.m;
        std::vector<std::vector<double>> bottom, left;
        for (int i = 0; i < n; ++i) {
            const double s = double(i) / (n - 1), bow = 0.3 * std::sin(M_PI * s);
            bottom.push_back({s, -bow, 0});
            left.push_back({-bow, 1 - s, 0});
        }
        // Both ends at the corner off it by rounding-sized steps: the
        // start control point of the bottom side, the last one of the left.
        bottom[0][0] += 2e-7;
        left[n - 1][1] += 4e-7;
        SquareCorner sq;
        for (ks_tedge *te : {sq.bottom, sq.left}) {
            ks_ob *old = te->edge;
            ks_delete(&old);
        }
        sq.bottom->edge = topotest::spline_curve(c.m, c.breaks, bottom);
        sq.left->edge = topotest::spline_curve(c.m, c.breaks, left);
        ks_curve *curves[2] = {sq.bottom->edge, sq.left->edge};
        std::vector<Pt> before[2];
        for (int k = 0; k < 2; ++k)
            for (int i = 0; i <= 20; ++i)
                before[k].push_back(point_at(curves[k], i / 20.0));

        EXPECT_EQ(rma_true_up_vertex(sq.left, 1), 2);
        const Pt V = {1e-7, 2e-7, 0}; // the two ends' mean (both of tolerance 0)
        ks_curve *after[2] = {sq.bottom->edge, sq.left->edge};
        for (int k = 0; k < 2; ++k) {
            SCOPED_TRACE(k);
            EXPECT_EQ(domain(after[k]), (std::array<double, 2>{0, 1}));
            // The end at the corner is V, evaluated; the far end stays.
            const double corner = k == 0 ? 0.0 : 1.0, far = 1.0 - corner;
            EXPECT_LT(dist(point_at(after[k], corner), V), 1e-15);
            EXPECT_LT(dist(point_at(after[k], far), before[k][k == 0 ? 20 : 0]), 1e-15);
            // Elsewhere the curve moved by no more than its end did.
            for (int i = 0; i <= 20; ++i)
                EXPECT_LT(dist(point_at(after[k], i / 20.0), before[k][i]), 5e-7) << i;
        }
    }
}

TEST(VertexTruing, OpenFanCountsEveryEdgeEndUpToSixtyFour)
{
    for (int n : {1, 2, 5, 63}) {
        topotest::TriangleFan fan(n);
        ks_tedge *first = fan.faces[0]->ob->te0;        // O -> P_0, free
        ks_tedge *mid = fan.faces[n / 2]->ob->te0;      // O -> P_n/2
        EXPECT_EQ(rma_true_up_vertex(first, 0), n + 1) << n;
        EXPECT_EQ(rma_true_up_vertex(mid, 0), n + 1) << n;
        EXPECT_EQ(rma_true_up_vertex(mid->prev, 1), n + 1) << n;
    }
    // 65 edge ends: more than the routine gathers.
    topotest::TriangleFan fan(64);
    EXPECT_EQ(rma_true_up_vertex(fan.faces[0]->ob->te0, 0), -1);
    EXPECT_EQ(rma_true_up_vertex(fan.faces[30]->ob->te0, 0), -1);
}

TEST(VertexTruing, BadTopologyIsRefused)
{
    EXPECT_EQ(rma_true_up_vertex(nullptr, 0), -1);
    EXPECT_EQ(rma_true_up_vertex(nullptr, 1), -1);
    {
        // A twin that does not name the edge back.
        topotest::CubeShell cube;
        ks_tedge *te = edge_from_origin(cube);
        ks_tedge *twin = te->twin;
        ks_tedge *other = twin->next->twin;
        twin->twin = other;
        EXPECT_EQ(rma_true_up_vertex(te, 0), -1);
        twin->twin = te;
    }
    {
        // Both edges of a pair holding a curve.
        topotest::CubeShell cube;
        ks_tedge *te = edge_from_origin(cube);
        ks_tedge *bare = te->edge ? te->twin : te;
        bare->edge = topotest::line({0, 0, 0}, {1, 0, 0});
        EXPECT_EQ(rma_true_up_vertex(te, 0), -1);
        ks_ob *c = bare->edge;
        ks_delete(&c);
        bare->edge = nullptr;
    }
}

TEST(VertexTruing, RefusedMemoryLeavesTheCurvesAsTheyWere)
{
    bool done = false, refused = false;
    for (long k = 0; !done; ++k) {
        KsCountingMemory mem;
        {
            topotest::CubeShell cube;
            CornerCurves cc = corner_curves(cube);
            ASSERT_EQ(cc.crv.size(), 3u);
            std::vector<Pt> before;
            for (int i = 0; i < 3; ++i) {
                move_end(cc.crv[i], cc.at_start[i], kShift[i]);
                before.push_back(end_point(cc.crv[i], cc.at_start[i]));
            }
            ks_tedge *te = edge_from_origin(cube);
            mem.fail_once(k);
            const int r = rma_true_up_vertex(te, 0);
            done = mem.refusals() == 0;
            if (done) {
                EXPECT_EQ(r, 3);
            } else if (r == -1) {
                refused = true;
                for (int i = 0; i < 3; ++i) {
                    EXPECT_EQ(cc.holder[i]->edge, cc.crv[i]) << k;
                    EXPECT_EQ(end_point(cc.crv[i], cc.at_start[i]), before[i]) << k;
                }
            } else {
                // A refusal the searches got round.
                EXPECT_EQ(r, 3) << k;
                for (int i = 1; i < 3; ++i)
                    EXPECT_EQ(end_point(cc.holder[i]->edge, cc.at_start[i]),
                              end_point(cc.holder[0]->edge, cc.at_start[0]))
                        << k;
            }
        }
        EXPECT_EQ(mem.allocations(), mem.frees()) << k;
        ASSERT_LT(k, 5000);
    }
    EXPECT_TRUE(refused) << "the copies of the curves are allocated";
}

} // namespace
