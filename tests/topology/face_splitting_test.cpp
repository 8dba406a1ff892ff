// Face splitting along new trimming edges and along curves: where each new
// edge goes (a new face, a join, a hole, a slot), which piece the split
// face keeps, coincident ends, divided crossed edges with their twins,
// kinks, broken curves, face rings and curve lists, curve orientation,
// random chords against loop areas, and refused memory.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "topology/records/new_edge_records.h"
#include "face_split_fixtures.h"
#include "ks_test.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/attributes.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "topology/splitting/curve_imprinting.h"
#include "topology/splitting/face_edge_splitting.h"
#include "topology/splitting/face_splitting.h"
#include "object/topology/tedge_accessors.h"
#include "topology/records/two_curve_lists.h"
#include "topology_fixtures.h"

using namespace splittest;

namespace {

using FaceSplit = BalancedMemoryTest;

int count_slot_edges(ks_face *f)
{
    int n = 0;
    for (ks_boundary *b : loops_of(f))
        for (ks_tedge *te : topotest::loop_edges(b))
            n += te->gcon == -2;
    return n;
}

int edge_count(ks_face *f)
{
    int n = 0;
    for (ks_boundary *b : loops_of(f))
        n += static_cast<int>(topotest::loop_edges(b).size());
    return n;
}

// ------------------------------------------------------------ ks_f_split table

struct SplitCase {
    const char *what;
    bool hole;                       // the face has the hole [1.5, 2.5]^2
    std::vector<double> A, B;        // a straight cut A -> B (when no circle)
    int circle;                      // 0 none, 1 counter-clockwise, -1 clockwise (radius 1 about (2, 2))
    int result, nnew, nslot;
    std::vector<double> areas;       // of the faces of the ring, from the split face on
    std::vector<int> loops;          // loop count of each face
};

TEST_F(FaceSplit, CurveTable)
{
    const double pi = M_PI;
    const std::vector<SplitCase> cases = {
        {"closed counter-clockwise inside", false, {}, {}, 1, 1, 1, 0, {pi, 16 - pi}, {1, 2}},
        {"closed clockwise inside", false, {}, {}, -1, 1, 1, 0, {16 - pi, pi}, {2, 1}},
        {"outer loop to outer loop", false, {1, -1}, {1, 5}, 0, 1, 1, 0, {4, 12}, {1, 1}},
        {"outer loop to a hole", true, {-1, 2}, {2, 2}, 0, 0, 0, 1, {15}, {1}},
        {"one end inside", false, {-1, 2}, {2, 2}, 0, 0, 0, 1, {16}, {1}},
        {"open curve wholly inside", false, {1, 1}, {3, 2}, 0, 0, 0, 1, {16}, {2}},
        {"missing the face", false, {5, 5}, {6, 7}, 0, -1, 0, 0, {16}, {1}},
    };
    for (const SplitCase &c : cases) {
        ks_face *f = c.hole ? square4_with_hole() : square4();
        Cut *cut = c.circle ? circle(2, 2, 1, c.circle > 0) : new Cut(c.A, c.B);
        int nnew = -9, nslot = -9, err = -9;
        EXPECT_EQ(ks_f_split(f, cut->xyz, cut->uv, 1e-3, 1, &nnew, &nslot, &err), c.result) << c.what;
        EXPECT_EQ(nnew, c.nnew) << c.what;
        EXPECT_EQ(nslot, c.nslot) << c.what;
        EXPECT_EQ(err, 0) << c.what;
        const std::vector<ks_face *> ring = ring_of(f);
        ASSERT_EQ(ring.size(), c.areas.size()) << c.what;
        for (size_t i = 0; i < ring.size(); ++i) {
            EXPECT_NEAR(face_area(ring[i]), c.areas[i], 1e-5) << c.what << " face " << i;
            EXPECT_EQ(loops_of(ring[i]).size(), static_cast<size_t>(c.loops[i])) << c.what << " face " << i;
            // A slot loop encloses no area, which the loop's class check
            // takes for a wrong orientation.
            if (std::string(c.what) != "open curve wholly inside") {
                EXPECT_EQ(ks_check(ring[i]), 0) << c.what << " face " << i;
            }
            expect_closed_loops(ring[i], c.what);
        }
        delete cut;
        free_ring(f);
    }
}

// A 3-D line alone, starting or ending outside the face's surface: its part
// beyond the domain is dropped and what is left must reach the domain's side
// exactly, or the imprinted edge has a free end and the cut turns into a
// slot.  The lines cross the sides a third of the way along, where no
// sampling grid of the projection falls; the areas are those of the
// polygons the lines cut off.
TEST_F(FaceSplit, LinesFromBeyondTheSurfaceCutLikeTheirImages)
{
    const std::vector<SplitCase> cases = {
        // y = 1.3 + 1.6 (x + 1) / 6 meets x = 0 at 1.5667 and x = 4 at
        // 2.6333; the left side (above) holds 7.6.
        {"chord across u", false, {-1, 1.3}, {5, 2.9}, 0, 1, 1, 0, {7.6, 8.4}, {1, 1}},
        // x = 1.2 + 1.5 (y + 1) / 6 meets y = 0 at 1.45 and y = 4 at 2.45;
        // the left side (x below) holds 7.8.
        {"chord across v", false, {1.2, -1}, {2.7, 5}, 0, 1, 1, 0, {7.8, 8.2}, {1, 1}},
        // Downwards and leftwards: entering across u-max, leaving across
        // v-min.  y = 3.6 - 2.7 (5 - x) / 3 meets x = 4 at 2.7 and y = 0 at
        // x = 1; the left side is the corner triangle at (4, 0).
        {"chord across a corner", false, {5, 3.6}, {-1, -1.8}, 0, 1, 1, 0, {3.0 * 2.7 / 2, 16 - 3.0 * 2.7 / 2}, {1, 1}},
        {"outer loop to a hole across u-min", true, {-1, 2.1}, {2, 2.1}, 0, 0, 0, 1, {15}, {1}},
        {"outer loop to a hole across v-max", true, {1.9, 5}, {1.9, 2}, 0, 0, 0, 1, {15}, {1}},
    };
    for (double tol : {1e-3, 1e-6})
        for (const SplitCase &c : cases) {
            SCOPED_TRACE(::testing::Message() << c.what << " tol " << tol);
            ks_face *f = c.hole ? square4_with_hole() : square4();
            ks_curve *xyz = topotest::line({c.A[0], c.A[1], 0}, {c.B[0], c.B[1], 0});
            int nnew = -9, nslot = -9, err = -9;
            EXPECT_EQ(ks_f_split(f, xyz, nullptr, tol, 1, &nnew, &nslot, &err), c.result);
            del(xyz);
            EXPECT_EQ(nnew, c.nnew);
            EXPECT_EQ(nslot, c.nslot);
            EXPECT_EQ(err, 0);
            const std::vector<ks_face *> ring = ring_of(f);
            EXPECT_EQ(ring.size(), c.areas.size());
            for (size_t i = 0; i < ring.size() && i < c.areas.size(); ++i) {
                // The cut may meet a side anywhere within the tolerance.
                EXPECT_NEAR(face_area(ring[i]), c.areas[i], std::fmax(1e-5, 4 * tol)) << "face " << i;
                EXPECT_EQ(loops_of(ring[i]).size(), static_cast<size_t>(c.loops[i])) << "face " << i;
                EXPECT_EQ(ks_check(ring[i]), 0) << "face " << i;
                expect_closed_loops(ring[i], c.what);
            }
            free_ring(f);
        }
}

TEST_F(FaceSplit, NonFiniteToleranceIsRefused)
{
    ks_face *f = square4();
    Cut cut({1, -1}, {1, 5});
    int nnew = 5, nslot = 5, err = 5;
    EXPECT_EQ(ks_f_split(f, cut.xyz, cut.uv, NAN, 1, &nnew, &nslot, &err), -1);
    EXPECT_EQ(ks_f_split(f, cut.xyz, cut.uv, INFINITY, 1, &nnew, &nslot, &err), -1);
    EXPECT_EQ(nnew, 0);
    EXPECT_EQ(nslot, 0);
    EXPECT_EQ(ring_of(f).size(), 1u);
    EXPECT_EQ(edge_count(f), 4);
    free_ring(f);
}

TEST_F(FaceSplit, OpenCurveInsideBecomesASlotLoop)
{
    ks_face *f = square4();
    Cut cut({1, 1}, {3, 2});
    int nnew = 0, nslot = 0, err = 0;
    ASSERT_EQ(ks_f_split(f, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err), 0);
    const std::vector<ks_boundary *> loops = loops_of(f);
    ASSERT_EQ(loops.size(), 2u);
    EXPECT_EQ(loops[0]->btype, 0);
    EXPECT_EQ(loops[1]->btype, 1);
    const std::vector<ks_tedge *> slot = topotest::loop_edges(loops[1]);
    ASSERT_EQ(slot.size(), 2u);
    EXPECT_EQ(slot[0]->twin, slot[1]);
    EXPECT_EQ(slot[0]->gcon, -2);
    EXPECT_EQ(slot[1]->gcon, -2);
    EXPECT_EQ(count_slot_edges(f), 2);

    EXPECT_NEAR(loop_area(loops[1]), 0.0, 1e-12);
    free_ring(f);
}

TEST_F(FaceSplit, ChordKeepsTheLeftSideAndDividesTheCrossedEdges)
{
    ks_face *f = square4();
    Cut cut({1, -1}, {1, 5});
    int nnew = 0, nslot = 0, err = 0;
    ASSERT_EQ(ks_f_split(f, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err), 1);
    ks_face *g = f->next;
    // Upwards along x = 1 the left side is x < 1.
    EXPECT_NEAR(face_area(f), 4.0, 1e-12);
    EXPECT_NEAR(face_area(g), 12.0, 1e-12);
    EXPECT_EQ(edge_count(f), 4);
    EXPECT_EQ(edge_count(g), 4);
    // The new edge and its reversed copy are twins, one in each face, and
    // no longer slots.
    int shared = 0;
    for (ks_tedge *te : topotest::loop_edges(f))
        if (te->twin) {
            ++shared;
            EXPECT_EQ(te->twin->owner->owner, g);
            EXPECT_NE(te->gcon, -2);
            EXPECT_EQ(te->twin->twin, te);
        }
    EXPECT_EQ(shared, 1);
    free_ring(f);
}

// ------------------------------------------------------- ks_f_split_tedl_t

TEST_F(FaceSplit, TedlNullRingAndEndsAtAVertex)
{
    ks_face *f = square4();
    int nnew = -9, nslot = -9, err = -9;
    EXPECT_EQ(ks_f_split_tedl_t(f, 1e-3, nullptr, 1, &nnew, &nslot, &err), -1);
    EXPECT_EQ(nnew, 0);
    EXPECT_EQ(nslot, 0);
    // A line that meets the bottom side 3e-4 from the corner (0, 0) and the
    // right side at (4, 1.99985).
    Cut cut({0.0003 - 1, -0.5}, {0.0003 + 5, 2.5});
    int status = 0;
    KS_TEDL *ring = ks_pcrv_or_crv_to_tedls(f, cut.uv, cut.xyz, 1e-3, 1, &status);
    ASSERT_NE(ring, nullptr);
    ASSERT_EQ(ring->next, ring);
    EXPECT_EQ(ks_f_split_tedl(f, 1e-3, ring, &nnew, &nslot, &err), 1);
    // The record's edge now starts exactly at the corner.
    double S[3], U[3];
    ks_set_pt_soe_crv(ring->te->edge, 0, S);
    ks_set_pt_soe_crv(ring->te->pedge, 0, U);
    EXPECT_EQ(S[0], 0.0);
    EXPECT_EQ(S[1], 0.0);
    EXPECT_EQ(U[0], 0.0);
    EXPECT_EQ(U[1], 0.0);
    // Only the right side was divided: 4 + 1 old edges and the two sides of
    // the new one.
    EXPECT_EQ(edge_count(f) + edge_count(f->next), 7);
    for (ks_face *g : ring_of(f))
        for (ks_tedge *te : topotest::loop_edges(g->ob)) {
            double A[3];
            ks_set_pt_soe_crv(te->pedge, 0, A);
            EXPECT_FALSE(std::fabs(A[0] - 0.0003) < 1e-6 && A[1] == 0.0);
        }
    EXPECT_NEAR(ring_area(f), 16.0, 1e-12);
    ks_db_tedl(&ring);
    free_ring(f);
}

// Two unit squares side by side: A over [0, 1]^2, B over [1, 2] x [0, 1];
// A's side x = 1 holds the 3-D line, B's runs against it (revedge 1) as its
// twin.
struct TwinSquares {
    ks_face *a, *b;
    ks_tedge *ta, *tb;
    TwinSquares()
    {
        a = topotest::efx_planar_face_at({{0, 0}, {1, 0}, {1, 1}, {0, 1}}, 0.0, 0, 1, 0, 1);
        b = topotest::efx_planar_face_at({{1, 0}, {2, 0}, {2, 1}, {1, 1}}, 0.0, 1, 2, 0, 1);
        ta = a->ob->te0->next;       // (1, 0) -> (1, 1)
        tb = b->ob->te0->prev;       // (1, 1) -> (1, 0)
        del(tb->edge);
        tb->edge = nullptr;
        tb->revedge = 1;
        ks_crv_chv_ln(tb->pedge, -1.0, 0.0);
        ta->twin = tb;
        tb->twin = ta;
        // One ring of two faces.
        a->next = a->prev = b;
        b->next = b->prev = a;
    }
    ~TwinSquares() { free_ring(a); }
};

TEST_F(FaceSplit, CrossedEdgeIsDividedWithItsTwin)
{
    TwinSquares s;
    ks_face *b = s.b;
    // Only A is split: take it out of the ring for the call.
    s.a->next = s.a->prev = s.a;
    b->next = b->prev = b;
    Cut cut({-1, 0.5}, {1.5, 0.5});
    int nnew = 0, nslot = 0, err = 0;
    ASSERT_EQ(ks_f_split(s.a, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err), 1);
    ks_face *a2 = s.a->next;
    // Back into one ring for the clean-up.
    ks_face *last = s.a->prev;
    last->next = b;
    b->prev = last;
    b->next = s.a;
    s.a->prev = b;
    EXPECT_EQ(edge_count(b), 5);
    int twinned = 0;
    for (ks_tedge *te : topotest::loop_edges(b)) {
        if (!te->twin)
            continue;
        ++twinned;
        ks_tedge *tw = te->twin;
        EXPECT_EQ(tw->twin, te);
        EXPECT_TRUE(tw->owner->owner == s.a || tw->owner->owner == a2);
        // The pair runs over the same piece of x = 1, in opposite uv
        // directions, and one 3-D curve serves both.
        double P0[3], P1[3], Q0[3], Q1[3];
        ks_set_pt_soe_crv(te->pedge, 0, P0);
        ks_set_pt_soe_crv(te->pedge, 1, P1);
        ks_set_pt_soe_crv(tw->pedge, 0, Q0);
        ks_set_pt_soe_crv(tw->pedge, 1, Q1);
        EXPECT_NEAR(P0[1], Q1[1], 1e-12);
        EXPECT_NEAR(P1[1], Q0[1], 1e-12);
        EXPECT_NEAR(std::fabs(P0[1] - P1[1]), 0.5, 1e-12);
        ks_curve *E = ks_edge_of_te(te);
        ASSERT_NE(E, nullptr);
        EXPECT_TRUE((te->edge == nullptr) != (tw->edge == nullptr));
        double d[2], pd[2];
        ks_domain(E, d);
        ks_domain(te->pedge, pd);
        if (te->revedge == 1) {
            EXPECT_NEAR(pd[0], -d[1], 1e-12);
            EXPECT_NEAR(pd[1], -d[0], 1e-12);
        } else {
            EXPECT_NEAR(pd[0], d[0], 1e-12);
            EXPECT_NEAR(pd[1], d[1], 1e-12);
        }
        // The 3-D curve's ends are those of the pieces.
        double e0[3], e1[3];
        ks_set_pt_soe_crv(E, 0, e0);
        ks_set_pt_soe_crv(E, 1, e1);
        EXPECT_NEAR(std::fabs(e0[1] - e1[1]), 0.5, 1e-12);
    }
    EXPECT_EQ(twinned, 2);
    expect_closed_loops(b, "neighbour");
    for (ks_face *g : {s.a, a2, b})
        EXPECT_EQ(ks_check(g), 0);
    EXPECT_NEAR(face_area(s.a) + face_area(a2), 1.0, 1e-12);
}

// ------------------------------------------------------------ ks_f_split_t

TEST_F(FaceSplit, BrokenCurvesAreSplitSplineBySpline)
{
    // Two lines y = 1 and y = 3 across the square as one curve whose
    // splines do not join.
    ks_curve *xyz = topotest::line({-1, 1, 0}, {5, 1, 0});
    ks_curve *uv = topotest::line({-1, 1}, {5, 1});
    auto append = [](ks_curve *to, ks_curve *from) {
        ks_crv_app_bs(to, from->bs0);
        from->bs0 = from->bs = nullptr;
        from->nbs = 0;
        ks_db_crv(&from);
    };
    append(xyz, topotest::line({-1, 3, 0}, {5, 3, 0}));
    append(uv, topotest::line({-1, 3}, {5, 3}));
    ASSERT_EQ(ks_get_form_crv(xyz), -1);
    ks_face *f = square4();
    ks_curve *one = topotest::line({-1, 1}, {5, 1});
    int nnew = 0, nslot = 0, err = 0;
    EXPECT_EQ(ks_f_split_t(f, xyz, one, 1, 1e-3, 1, &nnew, &nslot, &err), -1);
    EXPECT_EQ(ring_of(f).size(), 1u);
    EXPECT_EQ(ks_f_split_t(f, xyz, uv, 1, 1e-3, 1, &nnew, &nslot, &err), 2);
    EXPECT_EQ(ring_of(f).size(), 3u);
    EXPECT_NEAR(ring_area(f), 16.0, 1e-12);
    // Each line keeps the region above it in the face it cuts: the face
    // ends above y = 3, the strip between the lines follows it, then the
    // strip below y = 1.
    const std::vector<double> strips = {4.0, 8.0, 4.0};
    for (size_t i = 0; i < strips.size(); ++i)
        EXPECT_NEAR(face_area(ring_of(f)[i]), strips[i], 1e-12) << i;
    // The 3-D curve alone, spline by spline.
    ks_face *h = square4();
    EXPECT_EQ(ks_f_split_t(h, xyz, nullptr, 0, 1e-3, 1, &nnew, &nslot, &err), 2);
    EXPECT_EQ(ring_of(h).size(), 3u);
    EXPECT_NEAR(ring_area(h), 16.0, 1e-9);
    // Nothing to cut with.
    EXPECT_EQ(ks_f_split_t(h, nullptr, nullptr, 0, 1e-3, 1, &nnew, &nslot, &err), -1);
    del(one);
    del(xyz);
    del(uv);
    free_ring(f);
    free_ring(h);
}

TEST_F(FaceSplit, SharpCornerSplitsTheCurve)
{
    // A V from the left side down to (2, 1) and up to the right side; the
    // corner turns far more than 5 degrees.  A gentle bend does not split.
    for (double dip : {1.0, 0.01}) {
        ks_face *f = square4();
        ks_curve *xyz = topotest::spline_curve(1, {0, 1, 2}, {{-1, 3, 0}, {2, 3 - dip * 2, 0}, {5, 3, 0}});
        ks_curve *uv = topotest::spline_curve(1, {0, 1, 2}, {{-1, 3}, {2, 3 - dip * 2}, {5, 3}});
        int nnew = 0, nslot = 0, err = 0;
        ASSERT_EQ(ks_f_split_t(f, xyz, uv, 1, 1e-3, 1, &nnew, &nslot, &err), 1) << dip;
        const int pieces = (edge_count(f) + edge_count(f->next) - 6) / 2;
        if (dip == 1.0) {
            EXPECT_EQ(pieces, 2);
            // The corner (2, 1) is a vertex of the split face.
            bool corner = false;
            for (ks_tedge *te : topotest::loop_edges(f->ob)) {
                double P[3];
                ks_set_pt_soe_crv(te->pedge, 1, P);
                corner = corner || (std::fabs(P[0] - 2) < 1e-9 && std::fabs(P[1] - 1) < 1e-9);
            }
            EXPECT_TRUE(corner);
        } else {
            EXPECT_EQ(pieces, 1);
        }
        // The face keeps the region left of the curve (running to +x: above
        // it); the new face the region below, bounded by the V.
        const double y0 = 3 - 2 * dip / 3, yc = 3 - 2 * dip, below = 2 * (y0 + yc);
        EXPECT_NEAR(face_area(f), 16.0 - below, 1e-9);
        EXPECT_NEAR(face_area(f->next), below, 1e-9);
        // The 0.4 degree bend stays inside one edge, which the edge class
        // check (stricter than the 5 degree kink rule) reports as not G1.
        if (dip == 1.0) {
            for (ks_face *g : ring_of(f))
                EXPECT_EQ(ks_check(g), 0);
        }
        del(xyz);
        del(uv);
        free_ring(f);
    }
}

TEST_F(FaceSplit, FaceRingEachFaceOnce)
{
    TwinSquares s;
    Cut cut({-1, 0.5}, {3, 0.5});
    int nnew = 0, nslot = 0, err = 0;
    EXPECT_EQ(ks_flist_split(s.a, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err), 2);
    EXPECT_EQ(nnew, 2);
    EXPECT_EQ(nslot, 0);
    EXPECT_EQ(err, 0);
    const std::vector<ks_face *> ring = ring_of(s.a);
    ASSERT_EQ(ring.size(), 4u);
    for (ks_face *g : ring) {
        EXPECT_NEAR(face_area(g), 0.5, 1e-12);
        EXPECT_EQ(ks_check(g), 0);
    }
    // A curve that misses both.
    Cut miss({5, 5}, {6, 6});
    EXPECT_EQ(ks_flist_split(s.a, miss.xyz, miss.uv, 1e-3, 1, &nnew, &nslot, &err), -1);
    EXPECT_EQ(nnew, 0);
}

TEST_F(FaceSplit, TwoCurveListCutsThePiecesOfTheFirst)
{
    ks_face *f = square4();
    ks_face *other = square4(); // a neighbour in the ring, not to be cut
    f->next = f->prev = other;
    other->next = other->prev = f;
    ks_2crvl *list = ks_bld_2crvl(topotest::line({-1, 1}, {5, 1}), topotest::line({-1, 1, 0}, {5, 1, 0}));
    ks_append_crvs_2crvl(&list, topotest::line({3, -1}, {3, 5}), topotest::line({3, -1, 0}, {3, 5, 0}));
    int nnew = 0, err = 0;
    EXPECT_EQ(ks_f_split_2crvl(f, list, 1e-3, &nnew, &err), 3);
    EXPECT_EQ(nnew, 3);
    EXPECT_EQ(err, 0);
    // f, its three pieces, then the neighbour untouched.
    const std::vector<ks_face *> ring = ring_of(f);
    ASSERT_EQ(ring.size(), 5u);
    EXPECT_EQ(ring[4], other);
    EXPECT_EQ(edge_count(other), 4);
    double sum = 0;
    std::vector<double> areas;
    for (int i = 0; i < 4; ++i) {
        areas.push_back(face_area(ring[i]));
        sum += areas.back();
        EXPECT_EQ(ks_check(ring[i]), 0);
    }
    EXPECT_NEAR(sum, 16.0, 1e-12);
    std::sort(areas.begin(), areas.end());
    EXPECT_NEAR(areas[0], 1.0, 1e-12);
    EXPECT_NEAR(areas[1], 3.0, 1e-12);
    EXPECT_NEAR(areas[2], 3.0, 1e-12);
    EXPECT_NEAR(areas[3], 9.0, 1e-12);
    EXPECT_EQ(ks_f_split_2crvl(nullptr, list, 1e-3, &nnew, &err), -1);
    EXPECT_EQ(ks_f_split_2crvl(f, nullptr, 1e-3, &nnew, &err), -1);
    ks_db_2crvl(&list, 1);
    free_ring(f);
}

TEST_F(FaceSplit, CurveListsIn3DAndUv)
{
    ks_face *f = square4();
    ks_crvs_list *l3 = ks_bld_crvl(topotest::line({-1, 2, 0}, {5, 2, 0}));
    int nnew = 0, err = 0;
    EXPECT_EQ(ks_f_split_3dcrvl(f, l3, 1e-3, 1, &nnew, &err), 1);
    EXPECT_EQ(ring_of(f).size(), 2u);
    ks_crvs_list *l2 = ks_bld_crvl(topotest::line({2, -1}, {2, 5}));
    EXPECT_EQ(ks_f_split_2dcrvl(f, l2, 1e-3, &nnew, &err), 1);
    EXPECT_EQ(ring_of(f).size(), 3u);
    EXPECT_NEAR(ring_area(f), 16.0, 1e-6);
    ks_db_crvl(&l3);
    ks_db_crvl(&l2);
    free_ring(f);
}

TEST_F(FaceSplit, FaceInItsOwnParameterPlane)
{
    ks_face *f = square4();
    ks_curve *uv = topotest::line({-1, 1}, {5, 3});
    int nnew = 0, nslot = 0, err = 0;
    EXPECT_EQ(ks_f_2Dsplit(f, uv, 1, 1e-3, &nnew, &nslot, &err), 1);
    EXPECT_NEAR(ring_area(f), 16.0, 1e-12);
    EXPECT_EQ(ks_f_2Dsplit(nullptr, uv, 1, 1e-3, &nnew, &nslot, &err), -1);
    EXPECT_EQ(ks_f_2Dsplit(f, nullptr, 1, 1e-3, &nnew, &nslot, &err), -1);
    del(uv);
    free_ring(f);
}

// --------------------------------------------------------- ks_crv_pt_and_ori

TEST_F(FaceSplit, CurveOrientationAndASidePoint)
{
    for (bool ccw : {true, false}) {
        Cut *c = circle(0, 0, 1, ccw);
        double P[2] = {NAN, NAN};
        EXPECT_EQ(ks_crv_pt_and_ori(c->uv, P), ccw ? 1 : 0);
        const double r = std::hypot(P[0], P[1]);
        if (ccw)
            EXPECT_LT(r, 1.0 - 1e-6);
        else
            EXPECT_GT(r, 1.0 + 1e-6);
        delete c;
    }
    ks_curve *open = topotest::line({0, 0}, {1, 1});
    double P[2];
    EXPECT_EQ(ks_crv_pt_and_ori(open, P), 2);
    EXPECT_DOUBLE_EQ(P[0], 0.5);
    EXPECT_DOUBLE_EQ(P[1], 0.5);
    del(open);
}

// -------------------------------------------------------- random chords

TEST_F(FaceSplit, RandomChordsKeepTheArea)
{
    std::mt19937 rng(65);
    std::uniform_real_distribution<double> U(0.0, 1.0);
    for (int trial = 0; trial < 40; ++trial) {
        // A star-shaped polygon about (2, 2) with 5 .. 9 corners, with a
        // square hole about the middle in every other trial.
        const int n = 5 + trial % 5;
        std::vector<std::vector<double>> corners;
        for (int i = 0; i < n; ++i) {
            const double a = 2 * M_PI * (i + 0.2 + 0.6 * U(rng)) / n, r = 1.2 + 0.7 * U(rng);
            corners.push_back({2 + r * std::cos(a), 2 + r * std::sin(a)});
        }
        ks_face *f = poly_face(corners);
        if (trial % 2) {
            ks_tedge *te0 = nullptr;
            const std::vector<std::vector<double>> c = {{1.7, 1.7}, {1.7, 2.3}, {2.3, 2.3}, {2.3, 1.7}};
            for (size_t i = 0; i < 4; ++i)
                te0 = ks_bld_te(te0, nullptr, nullptr, topotest::line({c[i][0], c[i][1], 0}, {c[(i + 1) % 4][0], c[(i + 1) % 4][1], 0}),
                                0.0, 0, -1, 1, topotest::line(c[i], c[(i + 1) % 4]), 0.0, nullptr)
                          ->next;
            ks_bld_bnd(f->ob, nullptr, f, 1, te0);
        }
        const double before = face_area(f);
        // A chord through a random point near the middle in a random
        // direction, long enough to leave the face on both sides.
        const double a = M_PI * U(rng), px = 1.5 + U(rng), py = 1.5 + U(rng);
        Cut cut({px - 5 * std::cos(a), py - 5 * std::sin(a)}, {px + 5 * std::cos(a), py + 5 * std::sin(a)});
        int nnew = 0, nslot = 0, err = 0;
        const int r = ks_f_split(f, cut.xyz, cut.uv, 1e-4, 1, &nnew, &nslot, &err);
        EXPECT_GE(r, 0) << trial;
        EXPECT_EQ(err, 0) << trial;
        double after = 0;
        for (ks_face *g : ring_of(f)) {
            EXPECT_EQ(ks_check(g), 0) << trial;
            expect_closed_loops(g, "random");
            after += face_area(g);
        }
        EXPECT_NEAR(after, before, 1e-9 * before) << trial;
        free_ring(f);
    }
}

// -------------------------------------------------------- refused memory

TEST(FaceSplitMemory, RefusedAllocationsReportOrLeaveTheFace)
{
    struct Run {
        const char *what;
        bool hole, circle;
        std::vector<double> A, B;
    };
    const std::vector<Run> runs = {
        {"chord", false, false, {1, -1}, {1, 5}},
        {"hole join", true, false, {2, -1}, {2, 5}},
        {"circle", false, true, {}, {}},
        {"slot", false, false, {1, 1}, {3, 2}},
    };
    for (const Run &run : runs) {
        for (long k = 0;; ++k) {
            KsCountingMemory mem;
            Cut *cut = run.circle ? circle(2, 2, 1) : new Cut(run.A, run.B);
            ks_face *f = run.hole ? square4_with_hole() : square4();
            const double area = face_area(f);
            const size_t loops = loops_of(f).size();
            mem.fail_once(k);
            int nnew = 0, nslot = 0, err = 0;
            const int r = ks_f_split(f, cut->xyz, cut->uv, 1e-3, 1, &nnew, &nslot, &err);
            const long refused = mem.refusals();
            mem.fail_from(-1);
            if (r == -1) {
                // Nothing was split: the face is as it was.
                EXPECT_EQ(ring_of(f).size(), 1u) << run.what << " " << k;
                EXPECT_EQ(loops_of(f).size(), loops) << run.what << " " << k;
                EXPECT_EQ(nnew, 0) << run.what << " " << k;
            } else if (r == -2) {
                EXPECT_NE(err, 0) << run.what << " " << k;
            } else {
                EXPECT_EQ(err, 0) << run.what << " " << k;
            }
            EXPECT_GE(r, -2) << run.what << " " << k;
            if (refused == 0) {
                EXPECT_GE(r, 0) << run.what;
            }
            for (ks_face *g : ring_of(f))
                expect_closed_loops(g, run.what);
            if (r >= 0) {
                EXPECT_NEAR(ring_area(f), area, 1e-5) << run.what << " " << k;
            }
            delete cut;
            free_ring(f);
            EXPECT_EQ(mem.live(), 0u) << run.what << " " << k;
            EXPECT_EQ(mem.wrong_sizes(), 0) << run.what << " " << k;
            if (refused == 0)
                break;
        }
    }
}

TEST(FaceSplitMemory, RefusedDivisionOfATwinnedEdge)
{
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        long refused = 0;
        {
            TwinSquares s;
            ks_face *b = s.b;
            s.a->next = s.a->prev = s.a;
            b->next = b->prev = b;
            Cut cut({-1, 0.5}, {1.5, 0.5});
            mem.fail_once(k);
            int nnew = 0, nslot = 0, err = 0;
            const int r = ks_f_split(s.a, cut.xyz, cut.uv, 1e-3, 1, &nnew, &nslot, &err);
            refused = mem.refusals();
            mem.fail_from(-1);
            EXPECT_GE(r, -2) << k;
            if (r == -2) {
                EXPECT_NE(err, 0) << k;
            }
            if (refused == 0) {
                EXPECT_EQ(r, 1);
            }
            // Whatever happened, both faces stay sound and their twins
            // pair up.
            for (ks_face *g : ring_of(s.a))
                expect_closed_loops(g, "twin sweep");
            expect_closed_loops(b, "twin sweep");
            for (ks_tedge *te : topotest::loop_edges(b)) {
                if (te->twin) {
                    EXPECT_EQ(te->twin->twin, te) << k;
                }
            }
            EXPECT_NEAR(ring_area(s.a), 1.0, 1e-12) << k;
            ks_face *last = s.a->prev;
            last->next = b;
            b->prev = last;
            b->next = s.a;
            s.a->prev = b;
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        if (refused == 0)
            break;
    }
}

} // namespace
