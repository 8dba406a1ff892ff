// Imprinting curves on faces: crossing rings framed by the curve's ends, new
// trimming edges per inside piece with what they end on, the drivers over
// faces and shells, and the helpers for curve ends and domain edges.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "curve/editing/curve_merge.h"
#include "ks_test.h"
#include "core/tolerance.h"
#include "object/curve/curve_record.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "object/surface/surface_attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "refused_allocations.h"
#include "topology/splitting/curve_imprinting.h"
#include "topology/crossings/point_face_classification.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/topology_builders.h"
#include "topology/records/two_curve_lists.h"
#include "topology/crossings/curve_boundary_crossings.h"
#include "topology/crossings/pcurve_tedge_crossings.h"
#include "topology_fixtures.h"

using namespace topotest;

namespace {

using Imprint = BalancedMemoryTest;

void del(ks_curve *c)
{
    ks_ob *o = c;
    if (o)
        ks_delete(&o);
}

std::vector<KS_TEDL *> records_of(KS_TEDL *ring)
{
    std::vector<KS_TEDL *> out;
    for (KS_TEDL *r = ring; r && out.size() < 1000;) {
        out.push_back(r);
        r = r->next;
        if (r == ring)
            break;
    }
    return out;
}

std::vector<ks_2cvxbnd *> crossings_of(ks_2cvxbnd *ring)
{
    std::vector<ks_2cvxbnd *> out;
    for (ks_2cvxbnd *r = ring; r && out.size() < 1000;) {
        out.push_back(r);
        r = r->next;
        if (r == ring)
            break;
    }
    return out;
}

double dist(const std::vector<double> &A, const std::vector<double> &B)
{
    double s = 0;
    for (size_t i = 0; i < A.size(); ++i)
        s += (A[i] - B[i]) * (A[i] - B[i]);
    return std::sqrt(s);
}

std::vector<double> end_of(ks_curve *c, int end)
{
    std::vector<double> P(static_cast<size_t>(c->dim));
    ks_set_pt_soe_crv(c, end, P.data());
    return P;
}

// The unit square on z = 0 with 3-D edges beside the square [1, 2] x [0, 1]:
// the first's right side (1, 0) -> (1, 1) holds the 3-D line, the second's
// left side (1, 1) -> (1, 0) over [-1, 0] is its twin, holding no curve and
// running against the line (revedge 1).
struct TwinnedSquare {
    ks_face *face = nullptr, *other = nullptr;
    ks_tedge *right = nullptr, *twin = nullptr;
    TwinnedSquare()
    {
        face = polygon_face(unit_square_ccw());
        right = face->ob->te0->next;
        ks_tedge *te0 = nullptr;
        const std::vector<std::vector<double>> c = {{1, 0}, {2, 0}, {2, 1}, {1, 1}};
        for (int i = 0; i < 3; ++i) {
            ks_tedge *te = ks_bld_te(te0, nullptr, nullptr, line({c[i][0], c[i][1], 0}, {c[i + 1][0], c[i + 1][1], 0}),
                                     0.0, 0, -1, 1, line(c[i], c[i + 1]), 0.0, nullptr);
            if (!te0)
                te0 = te;
        }
        twin = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line({1, 1}, {1, 0}, -1.0, 0.0), 0.0, right);
        other = hand_face(plane(1, 2, 0, 1), 0, te0);
    }
    ~TwinnedSquare()
    {
        free_hand_face(other);
        free_hand_face(face);
    }
};

} // namespace

// ------------------------------------------------------------- ks_crv_mod_soe

TEST_F(Imprint, CrvModSoeMovesOnlyFarEnds)
{
    ks_curve *c = curve(2, 0, 1, {{0, 0}, {0.5, 1}, {1, 0}});
    const double P[2] = {0.0, 0.25}, Q[2] = {1.0, 1e-9};
    EXPECT_EQ(ks_crv_mod_soe(c, 0, 1e-6, P), 1);
    EXPECT_LT(dist(end_of(c, 0), {0.0, 0.25}), 1e-15);
    EXPECT_EQ(ks_crv_mod_soe(c, 1, 1e-6, Q), 0) << "closer than tol: left";
    EXPECT_LT(dist(end_of(c, 1), {1.0, 0.0}), 1e-15);
    EXPECT_EQ(ks_crv_mod_soe(c, 1, 1e-12, Q), 1);
    EXPECT_LT(dist(end_of(c, 1), {1.0, 1e-9}), 1e-15);
    EXPECT_EQ(point_at(c, 0.0, 2), end_of(c, 0));
    const double bad[2] = {NAN, 0.0};
    EXPECT_EQ(ks_crv_mod_soe(c, 0, 1e-6, bad), -1);
    EXPECT_EQ(ks_crv_mod_soe(nullptr, 0, 1e-6, P), -1);
    EXPECT_EQ(ks_crv_mod_soe(c, 0, NAN, P), -1);
    EXPECT_LT(dist(end_of(c, 0), {0.0, 0.25}), 1e-15) << "faults change nothing";
    del(c);
}

// ------------------------------------------------------- ks_q_pcrv_on_srf_bnd

TEST_F(Imprint, PcrvOnSurfaceDomainEdge)
{
    ks_surface *srf = plane(0, 2, 0, 1);
    struct Case {
        std::vector<std::vector<double>> pts;
        int side;
    } cases[] = {
        {{{0, 0.2}, {0, 0.8}}, 1},
        {{{0.3, 0}, {1.5, 0}}, 2},
        {{{2, 0.9}, {2, 0.1}}, 3},
        {{{1.9, 1}, {0.1, 1}}, 4},
        {{{0.5, 0.5}, {1.5, 0.5}}, 0},
        // middle on u-min, but the ends leave it
        {{{0.2, 0.1}, {-0.2, 0.5}, {0.2, 0.9}}, 0},
        // along u-min within the tolerance
        {{{1e-10, 0.1}, {0, 0.5}, {-1e-10, 0.9}}, 1},
    };
    for (const Case &c : cases) {
        ks_curve *p = curve(static_cast<int>(c.pts.size()) - 1, 0, 1, c.pts);
        EXPECT_EQ(ks_q_pcrv_on_srf_bnd(p, srf), c.side) << c.pts[0][0] << " " << c.pts[0][1];
        del(p);
    }
    EXPECT_EQ(ks_q_pcrv_on_srf_bnd(nullptr, srf), 0);
    ks_ob *o = srf;
    ks_delete(&o);
}

// ------------------------------------------------------------ face imprints

TEST_F(Imprint, CurveWhollyInsideGivesFramedRingAndOneFreeEdge)
{
    FaceHolder h(efx_square_face());
    ks_curve *uv = line({0.5, 0.5}, {1.5, 1.0});
    ks_curve *xyz = line({0.5, 0.5, 0}, {1.5, 1.0, 0});
    ks_2cvxbnd *ring = ks_2crv_x_bnd(h.f, uv, xyz, 1e-6);
    std::vector<ks_2cvxbnd *> recs = crossings_of(ring);
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_EQ(recs[0]->from, -3);
    EXPECT_EQ(recs[0]->to, 1);
    EXPECT_EQ(recs[1]->from, 1);
    EXPECT_EQ(recs[1]->to, 3);
    EXPECT_EQ(recs[0]->te, nullptr);
    EXPECT_EQ(recs[0]->pe_t, 99999.0);
    int status = -7;
    KS_TEDL *out = ks_2cvxbnd_to_tedls(&ring, h.f, &uv, &xyz, 1e-6, 0, &status);
    EXPECT_EQ(ring, nullptr);
    EXPECT_EQ(uv, nullptr);
    EXPECT_EQ(xyz, nullptr);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0]->ote0, nullptr);
    EXPECT_EQ(tl[0]->ote1, nullptr);
    EXPECT_EQ(tl[0]->eonf0, 1);
    EXPECT_EQ(tl[0]->ff_tan1, 1);
    ks_tedge *te = tl[0]->te;
    EXPECT_LT(dist(end_of(te->pedge, 0), {0.5, 0.5}), 1e-12);
    EXPECT_LT(dist(end_of(te->pedge, 1), {1.5, 1.0}), 1e-12);
    EXPECT_LT(dist(end_of(te->edge, 1), {1.5, 1.0, 0}), 1e-12);
    EXPECT_EQ(domain_of(te->edge), domain_of(te->pedge));
    ks_db_tedl(&out);
}

TEST_F(Imprint, CurveStartingOnTwinnedEdgeRefersToIt)
{
    TwinnedSquare sq;
    ks_curve *uv = line({1, 0.25}, {0.25, 0.75});
    int status = -7;
    KS_TEDL *out = ks_pcrv_or_crv_to_tedls(sq.face, uv, nullptr, 1e-6, 1, &status);
    ks_2cvxbnd *ring = ks_2crv_x_bnd(sq.face, uv, nullptr, 1e-6);
    std::vector<ks_2cvxbnd *> recs = crossings_of(ring);
    ASSERT_GE(recs.size(), 2u);
    EXPECT_EQ(recs[0]->from, -2);
    EXPECT_EQ(recs[0]->te, sq.right);
    ks_db_2cvxbnd(&ring);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0]->ote0, sq.right);
    EXPECT_NEAR(tl[0]->pe_t0, 0.25, KS_tol_knot);
    EXPECT_NEAR(tl[0]->t0, 0.25, KS_tol_knot);
    EXPECT_NEAR(tl[0]->tw_t0, -0.25, KS_tol_knot);
    EXPECT_NEAR(tl[0]->tw_uv0[0], 1.0, KS_tol_knot);
    EXPECT_NEAR(tl[0]->tw_uv0[1], 0.25, KS_tol_knot);
    EXPECT_EQ(tl[0]->ote1, nullptr);
    EXPECT_LT(dist(end_of(tl[0]->te->pedge, 0), {1, 0.25}), 1e-12);
    del(uv);
    ks_db_tedl(&out);
}

TEST_F(Imprint, CrossingNearVertexEndsExactlyThere)
{
    FaceHolder h(polygon_face(unit_square_ccw()));
    // leaves the square 1e-8 from its corner (1, 1)
    ks_curve *uv = line({0.5, 0.5}, {1.5, 1.5 - 2e-8});
    int status = -7;
    KS_TEDL *out = ks_pcrv_or_crv_to_tedls(h.f, uv, nullptr, 1e-5, 1, &status);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 1u);
    ks_tedge *te = tl[0]->te;
    EXPECT_EQ(end_of(te->pedge, 1), (std::vector<double>{1.0, 1.0}));
    EXPECT_LT(dist(end_of(te->edge, 1), {1.0, 1.0, 0.0}), 1e-15);
    ASSERT_NE(tl[0]->ote1, nullptr);
    const std::vector<double> pd = domain_of(tl[0]->ote1->pedge);
    EXPECT_TRUE(tl[0]->pe_t1 == pd[0] || tl[0]->pe_t1 == pd[1]) << tl[0]->pe_t1;
    del(uv);
    ks_db_tedl(&out);
}

TEST_F(Imprint, UvCurveOnDomainEdgeImprintsNothing)
{
    FaceHolder h(efx_square_face());
    ks_curve *uv = line({0, 0.5}, {0, 1.5});
    int status = -7;
    EXPECT_EQ(ks_pcrv_or_crv_to_tedls(h.f, uv, nullptr, 1e-6, 1, &status), nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(ks_pcrv_or_crv_to_tedls(h.f, nullptr, nullptr, 1e-6, 1, &status), nullptr);
    EXPECT_EQ(status, 1) << "missing input";
    EXPECT_EQ(ks_pcrv_or_crv_to_tedls(nullptr, uv, nullptr, 1e-6, 1, &status), nullptr);
    EXPECT_EQ(status, 1);
    del(uv);
}

TEST_F(Imprint, CurveLeavingAndReenteringGivesPiecesInOrder)
{
    FaceHolder h(make_square_face_with_hole(0.4, 0.6));
    ks_curve *uv = line({0.1, 0.5}, {0.9, 0.5});
    int status = -7;
    KS_TEDL *out = ks_pcrv_or_crv_to_tedls(h.f, uv, nullptr, 1e-6, 1, &status);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_LT(dist(end_of(tl[0]->te->pedge, 0), {0.1, 0.5}), 1e-9);
    EXPECT_LT(dist(end_of(tl[0]->te->pedge, 1), {0.4, 0.5}), 1e-9);
    EXPECT_LT(dist(end_of(tl[1]->te->pedge, 0), {0.6, 0.5}), 1e-9);
    EXPECT_LT(dist(end_of(tl[1]->te->pedge, 1), {0.9, 0.5}), 1e-9);
    EXPECT_EQ(tl[0]->ote0, nullptr);
    EXPECT_NE(tl[0]->ote1, nullptr);
    EXPECT_NE(tl[1]->ote0, nullptr);
    EXPECT_EQ(tl[1]->ote1, nullptr);
    del(uv);
    ks_db_tedl(&out);
}

TEST_F(Imprint, TwoDimensionalImprintLiftsPiecesToZeroHeight)
{
    FaceHolder h(make_square_face_with_hole(0.4, 0.6));
    ks_curve *uv = line({0.1, 0.2}, {0.9, 0.2});
    int status = -7;
    KS_TEDL *out = ks_pcrv_to_2Dtedls(h.f, uv, 1e-6, &status);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0]->te->edge->dim, 3);
    EXPECT_LT(dist(end_of(tl[0]->te->edge, 1), {0.9, 0.2, 0.0}), 1e-12);
    EXPECT_EQ(domain_of(uv), domain_of(tl[0]->te->pedge)) << "input copied, not consumed";
    del(uv);
    ks_db_tedl(&out);
}

TEST_F(Imprint, RefusedMemoryLeavesNothing)
{
    FaceHolder h(efx_square_face());
    ks_curve *uv = line({0.5, 0.5}, {1.5, 1.0});
    ks_curve *xyz = line({0.5, 0.5, 0}, {1.5, 1.0, 0});
    {
        // fills the caches the face keeps (boxes, forms)
        int status = -7;
        KS_TEDL *warm = ks_pcrv_or_crv_to_tedls(h.f, uv, xyz, 1e-6, 1, &status);
        ks_db_tedl(&warm);
    }
    for (long k = 0;; ++k) {
        mem.forget_released();
        const size_t live = mem.live();
        mem.fail_once(k);
        int status = -7;
        KS_TEDL *out = ks_pcrv_or_crv_to_tedls(h.f, uv, xyz, 1e-6, 1, &status);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(records_of(out).size(), 1u);
            ks_db_tedl(&out);
            EXPECT_EQ(mem.live(), live);
            break;
        }
        // A refusal a cache absorbs may still give the whole answer; any
        // other gives nothing at all, reported.
        if (out) {
            EXPECT_EQ(status, 0) << k;
            EXPECT_EQ(records_of(out).size(), 1u) << k;
            ks_db_tedl(&out);
        } else {
            EXPECT_EQ(status, 1) << k;
        }
        EXPECT_EQ(mem.live(), live) << k;
    }
    del(uv);
    del(xyz);
}

// Refusing each allocation of ks_2crv_x_bnd in turn: every refused run
// answers null with nothing left over, or (a refusal a cache absorbs) the
// very ring of the unrefused run.  A ring that silently lacks the crossings
// of one trimming edge is the fault this guards against.
TEST_F(Imprint, CrossingRingIsWholeOrNullUnderRefusedMemory)
{
    struct Case {
        const char *what;
        std::vector<double> A, B; // uv ends; the 3-D curve, when given, is the same at z = 0
        bool with_3d;
        size_t records;
        int piece; // the code of one of its pieces: 1 inside, 0 along the boundary
    };
    const std::vector<Case> cases = {
        {"crossing two sides, uv and 3-D", {-0.5, 0.5}, {2.5, 1.5}, true, 4u, 1},
        {"crossing two sides, uv only", {-0.5, 0.5}, {2.5, 1.5}, false, 4u, 1},
        {"running along the bottom side", {-0.5, 0.0}, {1.5, 0.0}, true, 3u, 0},
        {"starting on the left side", {0.0, 0.5}, {2.5, 1.0}, true, 3u, 1},
    };
    struct Rec {
        double t;
        ks_tedge *te;
        int from, to;
    };
    auto summary = [](ks_2cvxbnd *ring) {
        std::vector<Rec> out;
        for (ks_2cvxbnd *r : crossings_of(ring))
            out.push_back({r->t, r->te, r->from, r->to});
        return out;
    };
    FaceHolder h(efx_square_face());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        ks_curve *uv = line(c.A, c.B);
        ks_curve *xyz = c.with_3d ? line({c.A[0], c.A[1], 0}, {c.B[0], c.B[1], 0}) : nullptr;
        // The unrefused answer, which also fills the caches the face and
        // curves keep.
        ks_2cvxbnd *full_ring = ks_2crv_x_bnd(h.f, uv, xyz, 1e-6);
        const std::vector<Rec> full = summary(full_ring);
        ks_db_2cvxbnd(&full_ring);
        ASSERT_EQ(full.size(), c.records);
        bool piece = false;
        for (size_t i = 0; i + 1 < full.size(); ++i)
            piece = piece || full[i].to == c.piece;
        EXPECT_TRUE(piece);
        const size_t live = mem.live();
        long refusing_runs = 0;
        for (long k = 0;; ++k) {
            mem.fail_once(k);
            ks_2cvxbnd *ring = ks_2crv_x_bnd(h.f, uv, xyz, 1e-6);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            const std::vector<Rec> got = summary(ring);
            ks_db_2cvxbnd(&ring);
            EXPECT_EQ(mem.live(), live) << k;
            if (refused == 0) {
                EXPECT_EQ(got.size(), full.size());
                break;
            }
            ++refusing_runs;
            if (got.empty())
                continue;
            ASSERT_EQ(got.size(), full.size()) << "allocation " << k << " refused";
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_EQ(got[i].t, full[i].t) << k << " " << i;
                EXPECT_EQ(got[i].te, full[i].te) << k << " " << i;
                EXPECT_EQ(got[i].from, full[i].from) << k << " " << i;
                EXPECT_EQ(got[i].to, full[i].to) << k << " " << i;
            }
        }
        EXPECT_GT(refusing_runs, 0);
        del(uv);
        del(xyz);
    }
}

TEST_F(Imprint, FreedRingsReleaseEveryRecordAndEdge)
{
    FaceHolder h(make_square_face_with_hole(0.4, 0.6));
    ks_curve *uv = curve(2, 0, 1, {{0.05, 0.3}, {0.5, 0.9}, {0.95, 0.3}});
    size_t live = 0;
    for (int round = 0; round < 2; ++round) {
        // the first round also fills the caches the face keeps
        if (round == 1)
            live = mem.live();
        int status = -7;
        KS_TEDL *out = ks_pcrv_or_crv_to_tedls(h.f, uv, nullptr, 1e-6, 1, &status);
        EXPECT_FALSE(records_of(out).empty());
        ks_db_tedl(&out);
    }
    EXPECT_EQ(mem.live(), live);
    del(uv);
}

// Random quadratic curves across trimmed faces: every new edge lies inside
// the face, and its 3-D curve follows the image of its pcurve (a fitted
// image keeps the pcurve's parameter range, not its speed, so the test is
// by nearest point).
TEST_F(Imprint, RandomCurvesGiveInsideEdgesWithMatchingCurves)
{
    std::mt19937 rng(20261213);
    std::uniform_real_distribution<double> coord(-0.3, 1.3);
    const double tol = 1e-5;
    int edges = 0;
    for (int shape = 0; shape < 2; ++shape) {
        FaceHolder h(shape == 0 ? make_square_face_with_hole(0.3, 0.7) : polygon_face({{0, 0}, {1, 0}, {1, 0.5}, {0.5, 0.5}, {0.5, 1}, {0, 1}}));
        for (int trial = 0; trial < 25; ++trial) {
            ks_curve *uv = curve(2, 0, 1, {{coord(rng), coord(rng)}, {coord(rng), coord(rng)}, {coord(rng), coord(rng)}});
            int status = -7;
            KS_TEDL *out = ks_pcrv_or_crv_to_tedls(h.f, uv, nullptr, tol, 1, &status);
            for (KS_TEDL *r : records_of(out)) {
                ks_tedge *te = r->te;
                ++edges;
                const std::vector<double> d = domain_of(te->pedge);
                const std::vector<double> mid = point_at(te->pedge, 0.5 * (d[0] + d[1]), 2);
                int flag = 0;
                EXPECT_EQ(ks_bnd_active(mid[0], mid[1], h.f->ob, &flag), 1)
                    << shape << " " << trial << " " << mid[0] << " " << mid[1];
                for (int i = 0; i <= 64; ++i) {
                    const double t = d[0] + (d[1] - d[0]) * i / 64.0;
                    const std::vector<double> q = point_at(te->pedge, t, 2);
                    double S[3];
                    ASSERT_GE(ks_eval2_0(q[0], q[1], h.f->srf, S), 0);
                    // the fitted 3-D curve follows the image as a point set
                    double tc = NAN;
                    ASSERT_GE(ks_close_point(te->edge, S, &tc), 0);
                    EXPECT_LE(dist(point_at(te->edge, tc, 3), {S[0], S[1], S[2]}), te->e_tol + te->pe_tol)
                        << shape << " " << trial << " " << t;
                }
            }
            ks_db_tedl(&out);
            del(uv);
        }
    }
    EXPECT_GT(edges, 0) << "the random curves met the faces";
}

// ----------------------------------------------------------------- shells

TEST_F(Imprint, CurveOverTwoCubeFacesJoinsIntoOne)
{
    CubeShell cube;
    // on z = 0 from (0.5, 0.5, 0) to the edge x = 1, then up the face x = 1
    ks_curve *c = spline_curve(1, {0, 1, 2}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {1, 0.5, 0.5}});
    ks_crvs_list *list = nullptr;
    EXPECT_EQ(ks_crv_on_sh(c, cube.shell, 1e-6, &list), 0);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->n, 1);
    ks_curve *j = list->crvs0->crv;
    std::vector<double> A = end_of(j, 0), B = end_of(j, 1);
    if (A[2] > B[2])
        std::swap(A, B);
    EXPECT_LT(dist(A, {0.5, 0.5, 0}), 1e-6);
    EXPECT_LT(dist(B, {1, 0.5, 0.5}), 1e-6);
    ks_crvs_list *again = list;
    EXPECT_EQ(ks_crv_on_sh(c, cube.shell, 1e-6, &again), -1) << "list pointer not null";
    ks_db_crvl(&list);
    del(c);
}

TEST_F(Imprint, ShellImprintReportsAndAppendsInFaceOrder)
{
    CubeShell cube;
    // across the bottom face only, from inside to beyond its edge x = 1
    ks_curve *c = line({0.5, 0.25, 0}, {0.9, 0.75, 0});
    KS_TEDL *ring = nullptr;
    EXPECT_EQ(ks_tedls_on_sh(c, cube.shell, 1e-6, &ring), 0);
    std::vector<KS_TEDL *> tl = records_of(ring);
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0]->te->owner, nullptr) << "a new edge in no loop yet";
    ks_db_tedl(&ring);
    EXPECT_EQ(ks_tedls_on_sh(nullptr, cube.shell, 1e-6, &ring), 1);
    EXPECT_EQ(ks_tedls_on_sh(c, cube.shell, 1e-6, nullptr), 1);
    del(c);
}

TEST_F(Imprint, EachSplineImprintedOnItsOwn)
{
    FaceHolder h(efx_square_face());
    ks_curve *a = line({0.5, 0.5, 0}, {1.0, 0.5, 0});
    ks_curve *b = line({1.0, 0.5, 0}, {1.5, 1.5, 0});
    ks_crv_combine(a, b);
    del(b);
    ASSERT_EQ(a->nbs, 2);
    int status = -7;
    KS_TEDL *out = ks_tedls_from_splines_of_crv(h.f, a, 1e-6, 1, &status);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 2u);
    EXPECT_LT(dist(end_of(tl[0]->te->edge, 0), {0.5, 0.5, 0}), 1e-6);
    EXPECT_LT(dist(end_of(tl[0]->te->edge, 1), {1.0, 0.5, 0}), 1e-6);
    EXPECT_LT(dist(end_of(tl[1]->te->edge, 1), {1.5, 1.5, 0}), 1e-6);
    EXPECT_EQ(a->nbs, 2) << "the input curve stays";
    ks_db_tedl(&out);
    EXPECT_EQ(ks_tedls_from_splines_of_crv(nullptr, a, 1e-6, 1, &status), nullptr);
    EXPECT_EQ(status, 1);
    del(a);
}

// A piece starting on the apex edge of a cone: the edge has no 3-D curve
// and no twin, so the record keeps the unset marker in those parameters.
TEST_F(Imprint, PieceFromPoleEdgeKeepsUnsetEdgeParameters)
{
    PoleConeFace cone;
    ks_set_poleuv(cone.face->srf);
    ks_curve *uv = line({0.25, 0}, {0.25, 0.5});
    ks_curve *xyz = line({0, 0, 0}, {0, 0.5, 0.5});
    int status = -7;
    KS_TEDL *out = ks_pcrv_or_crv_to_tedls(cone.face, uv, xyz, 1e-6, 1, &status);
    EXPECT_EQ(status, 0);
    std::vector<KS_TEDL *> tl = records_of(out);
    ASSERT_EQ(tl.size(), 1u);
    EXPECT_EQ(tl[0]->ote0, cone.apex);
    EXPECT_EQ(tl[0]->t0, 99999.0);
    EXPECT_EQ(tl[0]->tw_t0, 99999.0);
    EXPECT_EQ(tl[0]->tw_uv0[0], 99999.0);
    EXPECT_EQ(tl[0]->ote1, nullptr);
    EXPECT_LT(dist(end_of(tl[0]->te->edge, 0), {0, 0, 0}), 1e-9);
    EXPECT_LT(dist(end_of(tl[0]->te->edge, 1), {0, 0.5, 0.5}), 1e-9);
    del(uv);
    del(xyz);
    ks_db_tedl(&out);
}

// Refusing each allocation of the shell and spline drivers in turn: the
// call reports the failure or answers in full, and leaves nothing over.
TEST_F(Imprint, ShellAndSplineDriversUnderRefusedMemory)
{
    CubeShell cube;
    ks_curve *c = spline_curve(1, {0, 1, 2}, {{0.5, 0.5, 0}, {1, 0.5, 0}, {1, 0.5, 0.5}});
    {
        ks_crvs_list *warm = nullptr;
        ks_crv_on_sh(c, cube.shell, 1e-6, &warm);
        ks_db_crvl(&warm);
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        ks_crvs_list *list = nullptr;
        const int r = ks_crv_on_sh(c, cube.shell, 1e-6, &list);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(r, 0);
            ASSERT_NE(list, nullptr);
            EXPECT_EQ(list->n, 1);
            ks_db_crvl(&list);
            EXPECT_EQ(mem.live(), live);
            break;
        }
        // 1 reports a face that could not be imprinted (what the other
        // faces gave may still be listed).  A refused push-forward inside
        // the projection keeps the 3-D piece instead, unreported, so a 0
        // promises a list but not the joined one.
        EXPECT_TRUE(r == 1 || (r == 0 && list && list->n >= 1)) << k << " " << r;
        ks_db_crvl(&list);
        // such a kept piece may leave a box cached on a face it was never
        // laid on before; the fixture checks at the end that all is freed
        EXPECT_LE(mem.live(), live + 16) << k;
    }
    FaceHolder h(efx_square_face());
    ks_curve *two = line({0.5, 0.5, 0}, {1.0, 0.5, 0});
    ks_curve *b = line({1.0, 0.5, 0}, {1.5, 1.5, 0});
    ks_crv_combine(two, b);
    del(b);
    {
        int status = 0;
        KS_TEDL *warm = ks_tedls_from_splines_of_crv(h.f, two, 1e-6, 1, &status);
        ks_db_tedl(&warm);
    }
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        mem.fail_once(k);
        int status = -7;
        KS_TEDL *out = ks_tedls_from_splines_of_crv(h.f, two, 1e-6, 1, &status);
        const long refused = mem.refusals();
        mem.fail_from(-1);
        if (refused == 0) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(records_of(out).size(), 2u);
            ks_db_tedl(&out);
            EXPECT_EQ(mem.live(), live);
            break;
        }
        if (!out) {
            EXPECT_NE(status, 0) << k;
        }
        ks_db_tedl(&out);
        EXPECT_EQ(mem.live(), live) << k;
    }
    del(two);
    del(c);
}
