// Refinement of old trimming edges at crossings: ends and vertex id 0 split
// nothing, interior crossings split the edge and its twin in loop order with
// exact joints, crossings near interior knots snap onto them, joint
// tolerances cover the surface's distance, failures are reported, and the
// end references of new edges move onto the pieces.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "boolean/new_edges/edge_refinement.h"
#include "boolean/new_edges/new_edge_segments.h"
#include "topology/records/new_edge_records.h"
#include "curve/conics/conic_arcs.h"
#include "curve/editing/curve_merge.h"
#include "eval/curve_eval.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/records/topology_builders.h"
#include "topology_fixtures.h"

namespace {

ks_ob *ob(void *p) { return static_cast<ks_ob *>(p); }

std::vector<std::vector<int>> g_reports;
int record_error(int routine, int location, int kind, int, int *err)
{
    g_reports.push_back({routine, location, kind});
    if (err)
        *err = 1;
    return 0;
}
struct Reports {
    Reports()
    {
        g_reports.clear();
        ks_error_init_func(record_error);
    }
    ~Reports() { ks_error_init_func(nullptr); }
};

std::vector<double> dom(ks_curve *c)
{
    double r[2] = {0, 0};
    ks_domain(ob(c), r);
    return {r[0], r[1]};
}
std::vector<double> at(ks_curve *c, double t, int dim)
{
    double P[3] = {0, 0, 0};
    ks_eval_crv_0(t, ob(c), P);
    return std::vector<double>(P, P + dim);
}

// Two unit squares of the plane z = 0 sharing the x axis: F1 above
// ([0, 1] x [0, 1]) and F2 below ([0, 1] x [-1, 0]), both counter-clockwise.
// F1's bottom edge e holds the 3-D curve of the shared side (over [0, 1],
// from (0, 0) to (1, 0)); F2's top edge is its twin, reversed, its pcurve
// over [-1, 0] from (1, 0) to (0, 0).  The 3-D curve of e may carry
// interior knots (a polyline of collinear points over the breaks).
struct TwoSquares {
    ks_face *F1 = nullptr, *F2 = nullptr;
    ks_tedge *e = nullptr, *tw = nullptr;
    explicit TwoSquares(const std::vector<double> &breaks = {0.0, 1.0})
    {
        std::vector<std::vector<double>> pts;
        for (double b : breaks)
            pts.push_back({b, 0, 0});
        ks_curve *c3 = breaks.size() > 2 ? topotest::spline_curve(1, breaks, pts) : topotest::line({0, 0, 0}, {1, 0, 0});
        e = ks_bld_te(nullptr, nullptr, nullptr, c3, 0.0, 0, 1, 1, topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
        ks_tedge *r = ks_bld_te(nullptr, e, nullptr, topotest::line({1, 0, 0}, {1, 1, 0}), 0.0, 0, 1, 1,
                                topotest::line({1, 0}, {1, 1}), 0.0, nullptr);
        r = ks_bld_te(nullptr, r, nullptr, topotest::line({1, 1, 0}, {0, 1, 0}), 0.0, 0, 1, 1,
                      topotest::line({1, 1}, {0, 1}), 0.0, nullptr);
        ks_bld_te(nullptr, r, nullptr, topotest::line({0, 1, 0}, {0, 0, 0}), 0.0, 0, 1, 1,
                  topotest::line({0, 1}, {0, 0}), 0.0, nullptr);
        F1 = topotest::hand_face(topotest::plane(0, 1, 0, 1), 0, e);
        ks_tedge *b = ks_bld_te(nullptr, nullptr, nullptr, topotest::line({0, -1, 0}, {1, -1, 0}), 0.0, 0, 1, 1,
                                topotest::line({0, -1}, {1, -1}), 0.0, nullptr);
        r = ks_bld_te(nullptr, b, nullptr, topotest::line({1, -1, 0}, {1, 0, 0}), 0.0, 0, 1, 1,
                      topotest::line({1, -1}, {1, 0}), 0.0, nullptr);
        tw = ks_bld_te(nullptr, r, nullptr, nullptr, 0.0, 1, 1, 1, topotest::line({1, 0}, {0, 0}, -1.0, 0.0), 0.0, e);
        ks_bld_te(nullptr, tw, nullptr, topotest::line({0, 0, 0}, {0, -1, 0}), 0.0, 0, 1, 1,
                  topotest::line({0, 0}, {0, -1}), 0.0, nullptr);
        F2 = topotest::hand_face(topotest::plane(0, 1, -1, 0), 0, b);
    }
    ~TwoSquares()
    {
        ks_ob *a = ob(F1), *b = ob(F2);
        ks_delete(&a);
        ks_delete(&b);
    }
};

struct Cross {
    double t;
    int vid;
    double z = 0.0; // height of the crossing's point above the plane
};

// The crossing handle of e with the given crossings (rising t).
ks_tefxdh *handle(TwoSquares &S, const std::vector<Cross> &xs)
{
    ks_tefxdp *head = nullptr;
    for (const Cross &x : xs) {
        const double P[3] = {x.t, 0, x.z}, uv4[4] = {x.t, 0, x.t, 0};
        ks_tefxdp *p = ks_bld_tefxdp(head, x.vid, P, uv4, x.t, x.t, -x.t, 0, nullptr);
        if (!head)
            head = p;
    }
    return ks_bld_tefxdh(ks_bld_tefxde(nullptr, S.e, head));
}

std::vector<ks_tefxdp *> points(ks_tefxdh *h)
{
    std::vector<ks_tefxdp *> out;
    ks_tefxdp *p = h->tefxde->tefxdp;
    do {
        out.push_back(p);
        p = p->next;
    } while (p != h->tefxde->tefxdp);
    return out;
}

// The pieces of the shared side in F1's loop order: from the edge after
// the left side (0, 1) -> (0, 0) up to the right side.
std::vector<ks_tedge *> side_pieces(TwoSquares &S)
{
    std::vector<ks_tedge *> out;
    ks_tedge *t = S.e;
    while (t->prev->edge && t->prev->pedge && std::fabs(at(t->prev->pedge, dom(t->prev->pedge)[0], 2)[1]) < 1e-12 &&
           std::fabs(at(t->prev->pedge, dom(t->prev->pedge)[1], 2)[1]) < 1e-12)
        t = t->prev;
    for (; std::fabs(at(t->pedge, dom(t->pedge)[1], 2)[1]) < 1e-12 && std::fabs(at(t->pedge, dom(t->pedge)[0], 2)[1]) < 1e-12;
         t = t->next)
        out.push_back(t);
    return out;
}

TEST(EdgeRefinement, EndsAndVertexIdZeroSplitNothing)
{
    TwoSquares S;
    ks_tefxdh *h = handle(S, {{0.5 * KS_tol_knot, 1}, {0.5, 0}, {1.0 - 0.5 * KS_tol_knot, 2}});
    int err = 7;
    ks_te_refine(h, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(topotest::edges_of(S.F1).size(), 4u);
    EXPECT_EQ(topotest::edges_of(S.F2).size(), 4u);
    const auto P = points(h);
    EXPECT_EQ(ks_tefxdp_piece(P[0]), S.e);
    EXPECT_EQ(ks_tefxdp_piece(P[1]), nullptr);
    EXPECT_EQ(ks_tefxdp_piece(P[2]), S.e);
    ks_db_tefxdh(&h);
}

TEST(EdgeRefinement, ThreeInteriorVerticesGiveFourPiecesAndTwinPieces)
{
    TwoSquares S;
    const std::vector<double> ts = {0.2, 0.5, 0.7};
    ks_tefxdh *h = handle(S, {{0.2, 1}, {0.5, 2}, {0.7, 3}});
    int err = 0;
    ks_te_refine(h, &err);
    ASSERT_EQ(err, 0);
    ASSERT_EQ(topotest::edges_of(S.F1).size(), 7u);
    ASSERT_EQ(topotest::edges_of(S.F2).size(), 7u);
    const auto pieces = side_pieces(S);
    ASSERT_EQ(pieces.size(), 4u);
    EXPECT_EQ(pieces.back(), S.e);
    const std::vector<double> cuts = {0.0, 0.2, 0.5, 0.7, 1.0};
    const auto P = points(h);
    for (size_t i = 0; i < 4; ++i) {
        ks_tedge *p = pieces[i];
        ASSERT_NE(p->edge, nullptr);
        EXPECT_EQ(dom(p->edge), (std::vector<double>{cuts[i], cuts[i + 1]}));
        EXPECT_EQ(dom(p->pedge), (std::vector<double>{cuts[i], cuts[i + 1]}));
        EXPECT_EQ(at(p->edge, cuts[i], 3), (std::vector<double>{cuts[i], 0, 0}));
        EXPECT_EQ(at(p->edge, cuts[i + 1], 3), (std::vector<double>{cuts[i + 1], 0, 0}));
        EXPECT_EQ(at(p->pedge, cuts[i + 1], 2), (std::vector<double>{cuts[i + 1], 0}));
        // The twin piece: no curve, its pcurve over the negated range, in
        // F2's loop order after the twin of the next piece.
        ks_tedge *q = p->twin;
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->twin, p);
        EXPECT_EQ(q->edge, nullptr);
        EXPECT_EQ(q->revedge, 1);
        EXPECT_EQ(q->owner, S.tw->owner);
        EXPECT_EQ(dom(q->pedge), (std::vector<double>{-cuts[i + 1], -cuts[i]}));
        EXPECT_EQ(at(q->pedge, -cuts[i], 2), (std::vector<double>{cuts[i], 0}));
        EXPECT_EQ(at(q->pedge, -cuts[i + 1], 2), (std::vector<double>{cuts[i + 1], 0}));
        if (i + 1 < 4) {
            EXPECT_EQ(q->prev, pieces[i + 1]->twin);
        }
        if (i < 3) {
            EXPECT_EQ(ks_tefxdp_piece(P[i]), p);
        }
    }
    ks_db_tefxdh(&h);
}

TEST(EdgeRefinement, CrossingsNearInteriorKnotsSnapOntoThem)
{
    struct Case {
        double t;     // the crossing's parameter
        double z;     // its point's height off the curve
        double split; // where the edge must be split
    } cases[] = {
        {0.5 + 0.005, 0.0, 0.5},   // 1/100 of the span after the knot
        {0.5 - 0.005, 0.0, 0.5},   // and before it
        {0.5 + 0.04, 0.0, 0.54},   // within a tenth, the curve points farther apart
        {0.5 + 0.2, 0.0, 0.7},     // far from the knot
    };
    for (const Case &c : cases) {
        TwoSquares S({0.0, 0.5, 1.0});
        S.e->e_tol = 0.01; // the curve points 1/100 of a span apart agree
        ks_tefxdh *h = handle(S, {{c.t, 1, c.z}});
        int err = 0;
        ks_te_refine(h, &err);
        ASSERT_EQ(err, 0);
        const auto pieces = side_pieces(S);
        ASSERT_EQ(pieces.size(), 2u) << c.t;
        EXPECT_NEAR(dom(pieces[0]->edge)[1], c.split, 1e-15) << c.t;
        EXPECT_NEAR(dom(pieces[0]->pedge)[1], c.split, 1e-15) << c.t;
        EXPECT_NEAR(dom(pieces[0]->twin->pedge)[0], -c.split, 1e-15) << c.t;
        EXPECT_NEAR(points(h)[0]->t, c.split, 1e-15) << c.t;
        ks_db_tefxdh(&h);
    }
}

TEST(EdgeRefinement, JointTolerancesCoverTheSurfaceDistance)
{
    struct Case {
        double z, want;
    } cases[] = {
        {0.0, 0.0},         // the surface point is the crossing point
        {1e-8, 1e-6},       // raised to KS_tol_dist
        {3e-5, 3e-5},       // the distance itself
    };
    for (const Case &c : cases) {
        TwoSquares S;
        ks_tefxdh *h = handle(S, {{0.4, 1, c.z}});
        int err = 0;
        ks_te_refine(h, &err);
        ASSERT_EQ(err, 0);
        const auto pieces = side_pieces(S);
        ASSERT_EQ(pieces.size(), 2u);
        for (ks_tedge *p : {pieces[0], pieces[1], pieces[0]->twin, pieces[1]->twin}) {
            EXPECT_NEAR(p->e_tol, c.want, 1e-12) << c.z;
            EXPECT_NEAR(p->pe_tol, c.want, 1e-12) << c.z;
        }
        // The joint is exact: the 3-D pieces meet at the crossing's point.
        EXPECT_EQ(at(pieces[0]->edge, 0.4, 3), (std::vector<double>{0.4, 0, c.z}));
        EXPECT_EQ(at(pieces[1]->edge, 0.4, 3), (std::vector<double>{0.4, 0, c.z}));
        ks_db_tefxdh(&h);
    }
}

TEST(EdgeRefinement, PcurveDivisionFailureIsReportedAndStops)
{
    TwoSquares S;
    ks_tefxdh *h = handle(S, {{0.3, 1}, {0.6, 2}});
    points(h)[1]->s = 5.0; // outside the pcurve: it cannot be divided there
    Reports R;
    int err = 0;
    ks_te_refine(h, &err);
    EXPECT_NE(err, 0);
    ASSERT_EQ(g_reports.size(), 2u);
    EXPECT_EQ(g_reports[0], (std::vector<int>{6098, 1, 904}));
    EXPECT_EQ(g_reports[1], (std::vector<int>{6096, 1, 904}));
    // The first split stays; the failing edge is whole from 0.3 to 1.
    const auto pieces = side_pieces(S);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(dom(pieces[1]->edge), (std::vector<double>{0.3, 1.0}));
    EXPECT_EQ(dom(pieces[1]->pedge), (std::vector<double>{0.3, 1.0}));
    EXPECT_EQ(dom(pieces[1]->twin->pedge), (std::vector<double>{-1.0, -0.3}));
    ks_db_tefxdh(&h);
}

TEST(EdgeRefinement, RefusedAllocationsAreReportedAndLeaveWholeEdges)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            TwoSquares S;
            ks_tefxdh *h = handle(S, {{0.2, 1}, {0.5, 2}, {0.7, 3}});
            Reports R;
            mem.fail_once(k);
            int err = 0;
            ks_te_refine(h, &err);
            refused = mem.refusals();
            // A refusal that the kernel could absorb (a cached box) leaves
            // the full result; any other is reported.  Whatever was split,
            // the side still runs from 0 to 1 without gaps on both faces.
            const auto pieces = side_pieces(S);
            if (err == 0) {
                EXPECT_EQ(pieces.size(), 4u) << k;
            } else {
                EXPECT_EQ(g_reports.back(), (std::vector<int>{6096, 1, 904})) << k;
            }
            double t = 0.0;
            for (ks_tedge *p : pieces) {
                EXPECT_EQ(dom(p->edge)[0], t) << k;
                EXPECT_EQ(dom(p->twin->pedge)[1], -t) << k;
                t = dom(p->edge)[1];
            }
            EXPECT_EQ(t, 1.0) << k;
            ks_db_tefxdh(&h);
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

// A face segment list of one face holding one chain of one record whose
// ends lie on the given old edges with the given vertex ids and parameters.
struct OneChain {
    ks_ftes *list = nullptr;
    KS_TEDL *d = nullptr;
    OneChain(ks_face *f, ks_tedge *o0, int v0, double t0, ks_tedge *o1, int v1, double t1)
    {
        ks_tedge *te = ks_bld_te(nullptr, nullptr, nullptr, nullptr, 0.0, 0, 0, 0, nullptr, 0.0, nullptr);
        d = ks_bld_tedl_data(nullptr, nullptr, v0, v1, te, 0, 0, 1, -1);
        d->next = d->prev = nullptr;
        d->ote0 = o0, d->t0 = t0, d->ote1 = o1, d->t1 = t1;
        auto *c = static_cast<ks_tesegl *>(ks_al_mem(sizeof(ks_tesegl)));
        c->next = c->prev = nullptr;
        c->tedl0 = c->tedl1 = d;
        list = static_cast<ks_ftes *>(ks_al_mem(sizeof(ks_ftes)));
        list->next = list->prev = list;
        list->face = f;
        list->tesegl = c;
    }
    ~OneChain() { ks_db_ftes(&list, 1); }
};

TEST(EdgeRefinement, EndReferencesMoveOntoThePieces)
{
    TwoSquares S;
    ks_tefxdh *h = handle(S, {{0.3, 4}, {0.6, 5}});
    int err = 0;
    ks_te_refine(h, &err);
    ASSERT_EQ(err, 0);
    const auto pieces = side_pieces(S);
    ASSERT_EQ(pieces.size(), 3u);
    // On F1 the references name the pieces before the crossings; on F2
    // (whose old edge has no 3-D curve) their twins.
    OneChain a(S.F1, S.e, 4, 0.3, S.e, 5, 0.6);
    ks_te_segs_upd_rte(h, &a.list, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(a.d->ote0, pieces[0]);
    EXPECT_EQ(a.d->ote1, pieces[1]);
    OneChain b(S.F2, S.tw, 5, 0.6, S.tw, 4, 0.3);
    ks_te_segs_upd_rte(h, &b.list, &err);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(b.d->ote0, pieces[1]->twin);
    EXPECT_EQ(b.d->ote1, pieces[0]->twin);
    ks_db_tefxdh(&h);
}

TEST(EdgeRefinement, EndReferenceFailuresAreReported)
{
    TwoSquares S;
    ks_tefxdh *h = handle(S, {{0.3, 4}});
    int err = 0;
    ks_te_refine(h, &err);
    ASSERT_EQ(err, 0);
    ks_tedge *other = S.e->next; // an old edge without a record
    {
        Reports R;
        OneChain a(S.F1, other, 4, 0.0, nullptr, 0, 0.0);
        err = 0;
        ks_te_segs_upd_rte(h, &a.list, &err);
        EXPECT_NE(err, 0);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], (std::vector<int>{6358, 2, 904}));
    }
    {
        Reports R;
        OneChain a(S.F1, S.e, 9, 0.3, nullptr, 0, 0.0); // no crossing with id 9
        err = 0;
        ks_te_segs_upd_rte(h, &a.list, &err);
        EXPECT_NE(err, 0);
        ASSERT_EQ(g_reports.size(), 1u);
        EXPECT_EQ(g_reports[0], (std::vector<int>{6358, 1, 904}));
    }
    ks_db_tefxdh(&h);
}

// Two faces of the plane z = 0 sharing the quarter of the unit circle from
// (1, 0) to (0, 1) (one rational quadratic span over [0, 1]): Q inside it
// (the quarter disc, the arc first in its loop) and R outside it within
// the unit square, whose twin of the arc has no curve and runs the p-curve
// backwards over [-1, 0].
struct QuarterDisc {
    ks_face *Q = nullptr, *R = nullptr;
    ks_tedge *arc = nullptr, *twin = nullptr;
    QuarterDisc()
    {
        const double w = std::sqrt(0.5);
        const double A3[3] = {1, 0, 0}, M3[3] = {1, 1, 0}, B3[3] = {0, 1, 0};
        const double A2[2] = {1, 0}, M2[2] = {1, 1}, B2[2] = {0, 1};
        const double t0 = 0.0, t1 = 1.0;
        ks_curve *c3 = ks_crv_conic_w1(A3, M3, B3, w, &t0, &t1, 3, -1);
        ks_curve *pq = ks_crv_conic_w1(A2, M2, B2, w, &t0, &t1, 2, -1);
        ks_curve *pr = ks_crv_conic_w1(A2, M2, B2, w, &t0, &t1, 2, -1);
        ks_crv_rev_dir(pr);
        arc = ks_bld_te(nullptr, nullptr, nullptr, c3, 0.0, 0, 1, 1, pq, 0.0, nullptr);
        ks_tedge *r = ks_bld_te(nullptr, arc, nullptr, topotest::line({0, 1, 0}, {0, 0, 0}), 0.0, 0, -1, 1,
                                topotest::line({0, 1}, {0, 0}), 0.0, nullptr);
        ks_bld_te(nullptr, r, nullptr, topotest::line({0, 0, 0}, {1, 0, 0}), 0.0, 0, -1, 1,
                  topotest::line({0, 0}, {1, 0}), 0.0, nullptr);
        Q = topotest::hand_face(topotest::plane(0, 1, 0, 1), 0, arc);
        ks_tedge *b = ks_bld_te(nullptr, nullptr, nullptr, topotest::line({1, 0, 0}, {1, 1, 0}), 0.0, 0, -1, 1,
                                topotest::line({1, 0}, {1, 1}), 0.0, nullptr);
        r = ks_bld_te(nullptr, b, nullptr, topotest::line({1, 1, 0}, {0, 1, 0}), 0.0, 0, -1, 1,
                      topotest::line({1, 1}, {0, 1}), 0.0, nullptr);
        twin = ks_bld_te(nullptr, r, nullptr, nullptr, 0.0, 1, 1, 1, pr, 0.0, arc);
        R = topotest::hand_face(topotest::plane(0, 1, 0, 1), 0, b);
    }
    ~QuarterDisc()
    {
        ks_ob *a = ob(Q), *b = ob(R);
        ks_delete(&a);
        ks_delete(&b);
    }
    // The crossing handle of the arc with one vertex at t, its point and
    // uv taken from the arc itself.
    ks_tefxdh *handle(double t) const
    {
        const std::vector<double> P = at(arc->edge, t, 3);
        const double uv4[4] = {P[0], P[1], P[0], P[1]};
        ks_tefxdp *p = ks_bld_tefxdp(nullptr, 1, P.data(), uv4, t, t, -t, 0, nullptr);
        return ks_bld_tefxdh(ks_bld_tefxde(nullptr, arc, p));
    }
};

// Largest distance from the unit circle of the points of c (dense
// sampling of its domain), in 2-D or 3-D.
double off_circle(ks_curve *c, int dim)
{
    const auto d = dom(c);
    double worst = 0.0;
    for (int i = 0; i <= 400; ++i) {
        const auto P = at(c, d[0] + (d[1] - d[0]) * i / 400.0, dim);
        worst = std::max(worst, std::fabs(std::hypot(P[0], P[1]) - 1.0) + (dim == 3 ? std::fabs(P[2]) : 0.0));
    }
    return worst;
}

// A conic cut at a crossing: both pieces, their p-curves and their twins'
// p-curves stay on the circle (the end of the front piece is its last
// control point, not the inner one at the domain end), and the pieces meet
// at the crossing's point within the tolerance they carry.
TEST(EdgeRefinement, CutConicsKeepTheirShapeAndMeetWithinTheirTolerance)
{
    for (double t : {0.37, 0.5, 0.81}) {
        QuarterDisc D;
        const std::vector<double> X = at(D.arc->edge, t, 3);
        ks_tefxdh *h = D.handle(t);
        int err = 0;
        ks_te_refine(h, &err);
        ASSERT_EQ(err, 0) << t;
        std::vector<ks_tedge *> pieces;
        for (ks_tedge *te : topotest::edges_of(D.Q))
            if (te->pedge->bs0->m == 2)
                pieces.push_back(te);
        ASSERT_EQ(pieces.size(), 2u) << t;
        ASSERT_EQ(topotest::edges_of(D.R).size(), 4u) << t;
        for (ks_tedge *p : pieces) {
            ASSERT_NE(p->edge, nullptr);
            ASSERT_NE(p->twin, nullptr);
            EXPECT_LT(off_circle(p->edge, 3), 1e-12) << t;
            EXPECT_LT(off_circle(p->pedge, 2), 1e-12) << t;
            EXPECT_LT(off_circle(p->twin->pedge, 2), 1e-12) << t;
            EXPECT_EQ(p->twin->e_tol, p->e_tol) << t;
            EXPECT_LT(p->e_tol, 1e-14) << t; // rounding only
        }
        // In Q's loop the front piece runs into the rest at X.
        ks_tedge *front = pieces[0]->next == pieces[1] ? pieces[0] : pieces[1];
        ks_tedge *rest = front->next;
        ASSERT_EQ(rest->prev, front);
        double E[3], S[3];
        ASSERT_GE(ks_evalb1_0(dom(front->edge)[1], ob(front->edge), E), 0);
        ASSERT_GE(ks_eval1_0(dom(rest->edge)[0], ob(rest->edge), S), 0);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(E[i], X[i], 1e-15) << t;
            EXPECT_NEAR(S[i], X[i], 1e-15) << t;
        }
        const double gE = std::sqrt((E[0] - X[0]) * (E[0] - X[0]) + (E[1] - X[1]) * (E[1] - X[1]) + E[2] * E[2]);
        const double gS = std::sqrt((S[0] - X[0]) * (S[0] - X[0]) + (S[1] - X[1]) * (S[1] - X[1]) + S[2] * S[2]);
        EXPECT_LE(gE, front->e_tol) << t;
        EXPECT_LE(gS, rest->e_tol) << t;
        EXPECT_EQ(ks_check(ob(D.Q->ob)), 0) << t;
        EXPECT_EQ(ks_check(ob(D.R->ob)), 0) << t;
        ks_db_tefxdh(&h);
    }
}

} // namespace
