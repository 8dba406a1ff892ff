// Crossings of a 3-D curve with a face's edges and the classes of the
// pieces between them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ks_test.h"
#include "loop_fixtures.h"
#include "object/model/generic.h"
#include "topology/crossings/face_crossings.h"
#include "topology_fixtures.h"

namespace {

struct Rec {
    double t;
    int kind;
    ks_tedge *te;
    double te_t;
};

std::vector<Rec> records(const ks_cvxbnd *ring)
{
    std::vector<Rec> out;
    const ks_cvxbnd *r = ring;
    if (!r)
        return out;
    do {
        out.push_back({r->t, r->kind, r->te, r->te_t});
        EXPECT_EQ(r->next->prev, r);
        r = r->next;
    } while (r != ring && out.size() < 100);
    return out;
}

struct FaceCrossings : BalancedMemoryTest {};

TEST_F(FaceCrossings, BuildLinksAndFreeDeletesHeldSegments)
{
    ks_cvxbnd *a = ks_bld_cvxbnd(nullptr, nullptr, 0.0, 0.0, nullptr, 0.0, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    EXPECT_EQ(a->bnd, nullptr);
    ks_cvxbnd *c = ks_bld_cvxbnd(a, a, 1.0, 0.5, nullptr, 1e-7, 2);
    ks_cvxbnd *b = ks_bld_cvxbnd(c, a, 0.5, 0.25, nullptr, 2e-7, 1);
    ASSERT_TRUE(b && c);
    std::vector<Rec> r = records(a);
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r[1].t, 0.5);
    EXPECT_EQ(r[1].kind, 1);
    EXPECT_EQ(b->dist, 2e-7);
    EXPECT_EQ(ks_bld_cvxbnd(nullptr, nullptr, NAN, 0, nullptr, 0, 0), nullptr);
    // A record owns its boundary segment.
    b->bnd = loopfx::segment(nullptr, {{0, 0}, {1, 0}, {1, 1}});
    ks_dbl_cvxbnd(&a);
    EXPECT_EQ(a, nullptr);
    ks_dbl_cvxbnd(&a);
    ks_dbl_cvxbnd(nullptr);
    mem.fail_once(0);
    EXPECT_EQ(ks_bld_cvxbnd(nullptr, nullptr, 0.0, 0.0, nullptr, 0.0, 0), nullptr);
}

// The square [0, 2] x [0, 2] on z = 0.
TEST_F(FaceCrossings, ACurveMeetingNoEdgeIsOnePiece)
{
    ks_face *f = topotest::efx_square_face();
    struct Case {
        std::vector<double> A, B;
        int kind;
    };
    const std::vector<Case> cases = {
        {{0.5, 0.5, 0}, {1.5, 1.2, 0}, 0}, // inside
        {{0.5, 0.5, 1}, {1.5, 1.2, 1}, 0}, // above the face: projects inside
        {{3, 3, 0}, {4, 3.5, 0}, 2},       // beside it
        {{-1, 3, 0}, {-0.5, 4, 0}, 2},
    };
    for (const Case &c : cases) {
        ks_curve *crv = topotest::line(c.A, c.B, 0.25, 2.0);
        int err = 5;
        ks_cvxbnd *ring = ks_crv_x_bnds(f, crv, 1e-6, &err);
        EXPECT_EQ(err, 0);
        std::vector<Rec> r = records(ring);
        ASSERT_EQ(r.size(), 2u);
        EXPECT_EQ(r[0].t, 0.25);
        EXPECT_EQ(r[1].t, 2.0);
        EXPECT_EQ(r[0].te, nullptr);
        EXPECT_EQ(r[0].kind, c.kind) << c.A[0] << " " << c.A[2];
        ks_dbl_cvxbnd(&ring);
        ks_delete(reinterpret_cast<ks_ob **>(&crv));
    }
    topotest::free_hand_face(f);
}

TEST_F(FaceCrossings, ACurveAcrossTheFaceIsCutAtBothEdges)
{
    ks_face *f = topotest::efx_square_face();
    std::vector<ks_tedge *> sides = loopfx::edges(f->ob); // bottom, right, top, left
    ks_curve *crv = topotest::line({-1, 1.5, 0}, {3, 1.5, 0});
    int err = 0;
    ks_cvxbnd *ring = ks_crv_x_bnds(f, crv, 1e-6, &err);
    EXPECT_EQ(err, 0);
    std::vector<Rec> r = records(ring);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[1].t, 0.25, 1e-12);
    EXPECT_NEAR(r[2].t, 0.75, 1e-12);
    EXPECT_EQ(r[1].te, sides[3]);
    EXPECT_EQ(r[2].te, sides[1]);
    // The left side runs down from (0, 2): y = 1.5 at a quarter; the right
    // runs up from (2, 0): at three quarters.
    EXPECT_NEAR(r[1].te_t, 0.25, 1e-12);
    EXPECT_NEAR(r[2].te_t, 0.75, 1e-12);
    EXPECT_EQ(r[0].kind, 2);
    EXPECT_EQ(r[1].kind, 0);
    EXPECT_EQ(r[2].kind, 2);
    ks_dbl_cvxbnd(&ring);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    topotest::free_hand_face(f);
}

TEST_F(FaceCrossings, APieceOnAnEdgeBetweenTwoCrossingsRunsAlongIt)
{
    // Down onto the bottom side, along it from x = 0.8 to 1.2, back up.
    ks_face *f = topotest::efx_square_face();
    ks_tedge *bottom = f->ob->te0;
    ks_curve *crv = topotest::spline_curve(1, {0, 1, 2, 3}, {{0.5, 1, 0}, {0.8, 0, 0}, {1.2, 0, 0}, {1.5, 1, 0}});
    int err = 0;
    ks_cvxbnd *ring = ks_crv_x_bnds(f, crv, 1e-6, &err);
    EXPECT_EQ(err, 0);
    std::vector<Rec> r = records(ring);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[1].t, 1.0, 1e-9);
    EXPECT_NEAR(r[2].t, 2.0, 1e-9);
    EXPECT_EQ(r[1].te, bottom);
    EXPECT_EQ(r[2].te, bottom);
    EXPECT_NEAR(r[1].te_t, 0.4, 1e-9);
    EXPECT_NEAR(r[2].te_t, 0.6, 1e-9);
    EXPECT_EQ(r[0].kind, 0);
    EXPECT_EQ(r[1].kind, 1);
    EXPECT_EQ(r[2].kind, 0);
    ks_dbl_cvxbnd(&ring);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    topotest::free_hand_face(f);
}

TEST_F(FaceCrossings, CrossingsAtACornerMergeIntoOneRecord)
{
    // The diagonal passes the corners (0, 0) and (2, 2), each met by two
    // sides: one record per corner.
    ks_face *f = topotest::efx_square_face();
    ks_curve *crv = topotest::line({-1, -1, 0}, {3, 3, 0});
    int err = 0;
    ks_cvxbnd *ring = ks_crv_x_bnds(f, crv, 1e-6, &err);
    EXPECT_EQ(err, 0);
    std::vector<Rec> r = records(ring);
    ASSERT_EQ(r.size(), 4u);
    EXPECT_NEAR(r[1].t, 0.25, 1e-12);
    EXPECT_NEAR(r[2].t, 0.75, 1e-12);
    EXPECT_NE(r[1].te, nullptr);
    EXPECT_NE(r[2].te, nullptr);
    EXPECT_EQ(r[0].kind, 2);
    EXPECT_EQ(r[1].kind, 0);
    EXPECT_EQ(r[2].kind, 2);
    ks_dbl_cvxbnd(&ring);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    topotest::free_hand_face(f);
}

TEST_F(FaceCrossings, BadInputAndRefusedMemoryGiveNoRing)
{
    ks_face *f = topotest::efx_square_face();
    ks_curve *crv = topotest::line({-1, 1.5, 0}, {3, 1.5, 0});
    ks_curve *flat = topotest::line({-1, 1.5}, {3, 1.5});
    int err = 0;
    EXPECT_EQ(ks_crv_x_bnds(nullptr, crv, 1e-6, &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_crv_x_bnds(f, nullptr, 1e-6, &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_crv_x_bnds(f, flat, 1e-6, &err), nullptr);
    EXPECT_NE(err, 0);
    EXPECT_EQ(ks_crv_x_bnds(f, crv, NAN, &err), nullptr);
    EXPECT_NE(err, 0);
    ks_delete(reinterpret_cast<ks_ob **>(&crv));
    ks_delete(reinterpret_cast<ks_ob **>(&flat));
    topotest::free_hand_face(f);
    // Each allocation refused in turn, on a fresh face and curve (the
    // queries leave caches on them): no ring without its flag, nothing left
    // over once they are deleted.
    for (long k = 0;; ++k) {
        const size_t live = mem.live();
        ks_face *g = topotest::efx_square_face();
        ks_curve *c = topotest::line({-1, 1.5, 0}, {3, 1.5, 0});
        mem.fail_once(k);
        err = 0;
        ks_cvxbnd *ring = ks_crv_x_bnds(g, c, 1e-6, &err);
        const bool refused = mem.refusals() > 0;
        if (!refused) {
            EXPECT_EQ(records(ring).size(), 4u);
        } else if (ring) {
            // A refusal that only slows a query down: the ring must still be
            // whole, or carry its flag.
            if (err == 0) {
                EXPECT_EQ(records(ring).size(), 4u) << k;
            }
        } else {
            EXPECT_NE(err, 0) << k;
        }
        ks_dbl_cvxbnd(&ring);
        ks_delete(reinterpret_cast<ks_ob **>(&c));
        topotest::free_hand_face(g);
        EXPECT_EQ(mem.live(), live) << k;
        if (!refused)
            break;
    }
}

} // namespace
