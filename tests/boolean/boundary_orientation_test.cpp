// Loop orientation by rays, and slot edges: the two sides of a cut in one
// loop, which rays pass over.
#include <gtest/gtest.h>

#include <vector>

#include "topology/boundary/boundary_orientation.h"
#include "topology/classification/slot_edges.h"
#include "curve/editing/curve_edit.h"
#include "error_hooks.h"
#include "object/model/generic.h"
#include "topology/boundary/boundary_rays.h"
#include "topology_fixtures.h"

namespace {

using topotest::loop_edges;
using topotest::polygon_face;

using topotest::FaceHolder;

std::vector<std::vector<double>> reversed(std::vector<std::vector<double>> c)
{
    return std::vector<std::vector<double>>(c.rbegin(), c.rend());
}

// Makes the trimming edges a (holding its 3-D line) and b (running the same
// segment backwards) twins: b gives up its curve and runs its pedge over the
// negated range.
void make_twins(ks_tedge *a, ks_tedge *b, int gcon)
{
    ks_ob *c = b->edge;
    ks_delete(&c);
    b->edge = nullptr;
    b->revedge = 1;
    ks_crv_chv_ln(b->pedge, -1.0, 0.0);
    a->twin = b;
    b->twin = a;
    a->gcon = gcon;
    b->gcon = gcon;
}

// The rectangle [0, 2] x [0, 1] counter-clockwise with a hair cut out below
// its bottom side: from (1, 0) to (1.5, -0.5) and back.  The loop starts
// with the hair's way back, so the first edge the line u = 1.314 meets
// lowest runs leftwards.  Edges 0 and 6 are the hair; with gcon -2 a slot.
struct HairFace {
    FaceHolder h;
    ks_tedge *back, *out;
    explicit HairFace(int gcon)
        : h(polygon_face({{1.5, -0.5}, {1, 0}, {2, 0}, {2, 1}, {0, 1}, {0, 0}, {1, 0}}, 0, 0, 2, -0.5, 1))
    {
        const std::vector<ks_tedge *> e = loop_edges(h.f);
        out = e[6];
        back = e[0];
        make_twins(out, back, gcon);
    }
};

struct LoopCase {
    const char *name;
    std::vector<std::vector<double>> corners;
};

// Counter-clockwise loops answer 0, the same loops run backwards 1: wide
// ones are probed by a vertical ray, tall ones by a horizontal one.
TEST(LoopOrientation, CounterClockwiseAndReversed)
{
    const LoopCase cases[] = {
        {"unit square", topotest::unit_square_ccw()},
        {"wide", {{0, 0}, {3, 0}, {3, 1}, {0, 1}}},
        {"tall", {{0, 0}, {1, 0}, {1, 3}, {0, 3}}},
        {"L", topotest::efx_l_corners()},
        {"comb", topotest::bcx_zigzag_corners(8)},
        {"triangle", {{0, 0}, {1, 0.2}, {0.3, 0.9}}},
        // A step whose vertical side lies on the first vertical ray
        // (u = 0.65717610598): that piece cannot tell the sense.
        {"step on the ray", {{0, 0.2}, {0.65717610598, 0.2}, {0.65717610598, 0}, {1, 0}, {1, 0.5}, {0, 0.5}}},
    };
    for (const LoopCase &c : cases) {
        for (int rev = 0; rev < 2; ++rev) {
            FaceHolder h(polygon_face(rev ? reversed(c.corners) : c.corners, 0, -1, 4, -1, 4));
            int err = 7;
            EXPECT_EQ(ks_q_bnd_type_x(h.f->ob, &err), rev) << c.name;
            EXPECT_EQ(err, 0) << c.name;
            EXPECT_EQ(ks_q_bnd_type(h.f->ob), rev) << c.name;
        }
    }
    // The hole of a face runs clockwise.
    FaceHolder holed(topotest::make_square_face_with_hole());
    EXPECT_EQ(ks_q_bnd_type(holed.f->ob), 0);
    EXPECT_EQ(ks_q_bnd_type(holed.f->ob->next), 1);
}

TEST(LoopOrientation, NullEmptyAndTooSmall)
{
    int err = 7;
    EXPECT_EQ(ks_q_bnd_type_x(nullptr, &err), -2);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(ks_q_bnd_type(nullptr), -2);
    {
        // A loop shrunk below the knot tolerance: reported, answered 1.
        ErrorLog log;
        FaceHolder h(polygon_face({{0, 0}, {1e-10, 0}, {1e-10, 1e-10}, {0, 1e-10}}));
        EXPECT_EQ(ks_q_bnd_type_x(h.f->ob, &err), 1);
        EXPECT_EQ(err, 2);
        EXPECT_EQ(ErrorLog::calls, 1);
        EXPECT_EQ(ErrorLog::routine, 7760);
        EXPECT_EQ(ErrorLog::location, 2);
        EXPECT_EQ(ErrorLog::kind, 904);
    }
    {
        // A loop of nothing but a slot: no ray meets an edge.
        FaceHolder h(polygon_face({{1, 0}, {1.5, -0.5}}, 0, 0, 2, -1, 1));
        const std::vector<ks_tedge *> e = loop_edges(h.f);
        ASSERT_EQ(e.size(), 2u);
        make_twins(e[0], e[1], -2);
        EXPECT_EQ(ks_q_bnd_type_x(h.f->ob, &err), -1);
        EXPECT_EQ(err, 0);
    }
}

// Both sides of a cut in one loop with continuity code -2 are slots; the
// code alone, or a twin in another loop, is not enough.
TEST(SlotEdge, TwinInTheSameLoopWithSlotCode)
{
    {
        HairFace hair(-2);
        EXPECT_EQ(ks_q_te_slot(hair.out), 1);
        EXPECT_EQ(ks_q_te_slot(hair.back), 1);
        for (ks_tedge *te : loop_edges(hair.h.f))
            if (te != hair.out && te != hair.back) {
                EXPECT_EQ(ks_q_te_slot(te), 0);
            }
    }
    for (int gcon : {-1, 0, 1}) {
        HairFace hair(gcon);
        EXPECT_EQ(ks_q_te_slot(hair.out), 0) << gcon;
        EXPECT_EQ(ks_q_te_slot(hair.back), 0) << gcon;
    }
    {
        topotest::TwinPair pair;
        pair.a->gcon = pair.b->gcon = -2;
        EXPECT_EQ(ks_q_te_slot(pair.a), 0);
        EXPECT_EQ(ks_q_te_slot(pair.b), 0);
    }
    EXPECT_EQ(ks_q_te_slot(nullptr), 0);
}

// The lowest crossing of a vertical line never lies on a slot: the hair
// below the bottom side is passed over, and the loop is found
// counter-clockwise by the bottom side.  Without the slot code the hair's
// way back is met first and calls the loop clockwise.
TEST(SlotEdge, RaysPassOverSlots)
{
    for (int gcon : {-2, 0}) {
        HairFace hair(gcon);
        const std::vector<ks_tedge *> e = loop_edges(hair.h.f);
        double v = 10.0, t = -1.0;
        ks_tedge *te = nullptr;
        int code = -1, err = -1;
        ASSERT_EQ(ks_x_bnd_rayu_vmin(1.314, hair.h.f->ob, 0.0, &v, &te, &t, &code, &err), 1);
        EXPECT_EQ(err, 0);
        if (gcon == -2) {
            EXPECT_EQ(te, e[1]) << "the bottom side from (1, 0) to (2, 0)";
            EXPECT_NEAR(v, 0.0, 1e-12);
            EXPECT_EQ(ks_q_bnd_type(hair.h.f->ob), 0);
        } else {
            EXPECT_EQ(te, hair.back);
            EXPECT_NEAR(v, -0.314, 1e-9);
            EXPECT_EQ(ks_q_bnd_type(hair.h.f->ob), 1);
        }
        // Every vertical line through the rectangle finds the bottom side
        // or the left one; none finds a slot.
        if (gcon == -2) {
            for (double u = 0.05; u < 2.0; u += 0.1) {
                double w = 10.0;
                ks_tedge *found = nullptr;
                ASSERT_EQ(ks_x_bnd_rayu_vmin(u, hair.h.f->ob, 0.0, &w, &found, &t, &code, &err), 1) << u;
                EXPECT_NE(found, hair.out) << u;
                EXPECT_NE(found, hair.back) << u;
                EXPECT_NEAR(w, 0.0, 1e-12) << u;
            }
        }
    }
}

} // namespace
