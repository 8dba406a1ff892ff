// Equality of surfaces and face rings: copies are equal, copies with one
// value moved past the distance tolerance are not, a face copy whose loop
// starts at another edge still is.
#include <gtest/gtest.h>

#include <functional>

#include "ks_test.h"
#include "object/model/generic.h"
#include "surface_fixtures.h"
#include "task_api/surface_edit/surface_equality.h"
#include "topology_fixtures.h"

namespace {

using SurfaceEquality = BalancedMemoryTest;

// A bicubic 2 x 1-span surface with an uneven net.
ks_surface *bicubic()
{
    std::vector<double> pts;
    // Seven u knots of degree 3 give 7 - 3 + 1 = 5 points and six v knots give 4, with the u index
    // running fastest. The last point is therefore (4, 3), the corner edited in the tolerance
    // cases.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 5; ++i)
            pts.insert(pts.end(), {double(i), double(j), 0.1 * i * j - 0.05 * i * i});
    return srftest::make_surface(3, 3, 3, {0, 0, 0, 1, 2, 2, 2}, {0, 0, 0, 1, 1, 1}, pts);
}

TEST_F(SurfaceEquality, SurfaceCopiesWithinAndBeyondTolerance)
{
    struct Case {
        const char *what;
        std::function<void(ks_surface *)> edit;
        int expected;
    };
    // The edits of 1e-7 and 1e-5 bracket the tolerance from both sides, for points and for knots.
    // The last two cases leave points and knots alone, so a differing flag is enough to make
    // surfaces unequal.
    const Case cases[] = {
        {"plain copy", [](ks_surface *) {}, 1},
        {"point moved 1e-7", [](ks_surface *s) { srftest::control_point(s, 2, 1)[2] += 1e-7; }, 1},
        {"point moved 1e-5", [](ks_surface *s) { srftest::control_point(s, 2, 1)[2] += 1e-5; }, 0},
        {"corner point moved 1e-5", [](ks_surface *s) { srftest::control_point(s, 4, 3)[0] += 1e-5; }, 0},
        {"interior u knot moved 1e-5", [](ks_surface *s) { *s->node0->unext->u += 1e-5; }, 0},
        {"interior u knot moved 1e-7", [](ks_surface *s) { *s->node0->unext->u += 1e-7; }, 1},
        {"pole flag differs", [](ks_surface *s) { s->poleu = 1; }, 0},
        {"form differs", [](ks_surface *s) { s->formv = 1; }, 0},
    };
    for (const Case &c : cases) {
        ks_surface *a = bicubic();
        ks_surface *b = static_cast<ks_surface *>(ks_copy(a));
        ASSERT_NE(b, nullptr);
        c.edit(b);
        ks_boxdel(b); // the box follows the edited points
        // Both argument orders are tested, since equality has to be symmetric and the edit is made
        // to b alone.
        EXPECT_EQ(KSI_areSurfacesTheSame(a, b), c.expected) << c.what;
        EXPECT_EQ(KSI_areSurfacesTheSame(b, a), c.expected) << c.what;
        ks_db_srf(&a);
        ks_db_srf(&b);
    }
}

TEST_F(SurfaceEquality, ClassesAndPointers)
{
    ks_surface *s = bicubic();
    ks_face *f = topotest::polygon_face(topotest::unit_square_ccw());
    EXPECT_EQ(KSI_areSurfacesTheSame(s, s), 1);
    EXPECT_EQ(KSI_areSurfacesTheSame(f, f), 1);
    EXPECT_EQ(KSI_areSurfacesTheSame(s, f), 0);
    EXPECT_EQ(KSI_areSurfacesTheSame(f, s), 0);
    // A face does not stand for its surface here: even a face and the very surface it holds
    // compare as different, because their classes differ.
    EXPECT_EQ(KSI_areSurfacesTheSame(f->srf, f), 0);
    EXPECT_EQ(KSI_areSurfacesTheSame(s, nullptr), 0);
    ks_ob *o = f;
    ks_delete(&o);
    ks_db_srf(&s);
}

TEST_F(SurfaceEquality, FaceCopiesAndRotatedLoopStart)
{
    // The four corners are distinct points, so the parameter-space start of te0 shows which edge a
    // loop starts at.
    ks_face *a = topotest::efx_planar_face_at({{0, 0}, {2, 0}, {2, 1}, {0.5, 1.5}}, 0.0, 0, 2, 0, 2);
    ASSERT_NE(a, nullptr);
    struct Case {
        const char *what;
        std::function<void(ks_face *)> edit;
        int expected;
    };
    // Moving te0 two links on leaves the ring itself untouched and changes just its entry point,
    // so the comparison has to find the matching start before it goes edge by edge. Edits to
    // points also delete the box of the curve or surface concerned, which would otherwise still
    // describe the old points.
    const Case cases[] = {
        {"plain copy", [](ks_face *) {}, 1},
        {"loop starts at the third edge", [](ks_face *f) { f->ob->te0 = f->ob->te0->next->next; }, 1},
        {"flip flag differs", [](ks_face *f) { f->flipnorm = 1; }, 0},
        {"3-D edge point moved 1e-5",
         [](ks_face *f) { f->ob->te0->next->edge->bs0->node0->Pw[2] += 1e-5; ks_boxdel(f->ob->te0->next->edge->bs0); },
         0},
        {"edge tolerance differs", [](ks_face *f) { f->ob->te0->e_tol += 1e-3; }, 0},
        {"surface point moved 1e-5", [](ks_face *f) { f->srf->node0->Pw[2] += 1e-5; ks_boxdel(f->srf); }, 0},
    };
    for (const Case &c : cases) {
        // Each case gets its own copy, because both the edit and the comparison can change b,
        // whereas a serves as the reference for the whole table.
        ks_face *b = static_cast<ks_face *>(ks_copy(a));
        ASSERT_NE(b, nullptr);
        c.edit(b);
        EXPECT_EQ(KSI_areSurfacesTheSame(a, b), c.expected) << c.what;
        // This check depends on running after the comparison, which moves b's loop start. In the
        // rotated case b enters two edges further round than a until then. The coordinates can be
        // compared exactly because b is a copy whose parameter curves were not edited.
        if (c.expected == 1) {
            // b's loop now starts where a's does: its parameter-space start
            // is a's.
            EXPECT_EQ(b->ob->te0->pedge->bs0->node0->Pw[0], a->ob->te0->pedge->bs0->node0->Pw[0]) << c.what;
            EXPECT_EQ(b->ob->te0->pedge->bs0->node0->Pw[1], a->ob->te0->pedge->bs0->node0->Pw[1]) << c.what;
        }
        ks_ob *o = b;
        ks_delete(&o);
    }
    ks_ob *o = a;
    ks_delete(&o);
}

} // namespace
