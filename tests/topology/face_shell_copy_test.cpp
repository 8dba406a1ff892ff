// Deep copies of faces and shells: the copy compares equal, shares no
// record with its source, keeps twin links only among its own trimming
// edges, and a refused allocation leaves nothing behind.
#include <map>
#include <set>
#include <vector>

#include "ks_test.h"
#include "refused_allocations.h"
#include "topology_fixtures.h"

#include "topology/records/face_copy.h"
#include "topology/records/shell_copy.h"
#include "object/model/generic.h"
#include "object/point/box.h"

namespace {

using namespace topotest;

struct FaceShellCopy : BalancedMemoryTest {};

// Every record the face holds: itself, its surface and box, the loops with
// their boxes, the trimming edges with their curves.
void records_of(ks_face *f, std::set<const void *> *out)
{
    out->insert(f);
    out->insert(f->srf);
    out->insert(f->box);
    ks_boundary *b = f->ob;
    do {
        out->insert(b);
        out->insert(b->box);
        for (ks_tedge *te = b->te0;;) {
            out->insert(te);
            out->insert(te->edge);
            out->insert(te->pedge);
            te = te->next;
            if (te == b->te0)
                break;
        }
        b = b->next;
    } while (b != f->ob);
    out->erase(nullptr);
}

bool shares_records(ks_face *a, ks_face *b)
{
    std::set<const void *> ra, rb;
    records_of(a, &ra);
    records_of(b, &rb);
    for (const void *p : ra)
        if (rb.count(p))
            return true;
    return false;
}

using topotest::partners;

void drop(void *ob)
{
    ks_ob *o = static_cast<ks_ob *>(ob);
    if (o)
        ks_delete(&o);
}

TEST_F(FaceShellCopy, FaceWithHoleThroughTheClass)
{
    ks_face *f = make_square_face_with_hole();
    // The outer loop's box is made valid, the hole's stays unmade; the face
    // box is made.
    ASSERT_NE(ks_box(f->ob), nullptr);
    ASSERT_NE(ks_box(f), nullptr);
    ks_ob *c = ks_copy(f);
    ASSERT_NE(c, nullptr);
    auto *copy = static_cast<ks_face *>(c);
    EXPECT_EQ(ks_compare(c, f), 0);
    EXPECT_FALSE(shares_records(copy, f));
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->next, copy);
    EXPECT_EQ(copy->prev, copy);
    ASSERT_EQ(ks_count(c), 2);
    EXPECT_EQ(copy->ob->btype, 0);
    EXPECT_EQ(copy->ob->next->btype, 1);
    EXPECT_EQ(copy->ob->owner, copy);
    EXPECT_EQ(copy->ob->te0->owner, copy->ob);
    ASSERT_NE(copy->ob->box, nullptr);
    expect_near_all({copy->ob->box->min[0], copy->ob->box->min[1], copy->ob->box->max[0], copy->ob->box->max[1]},
                    {0, 0, 1, 1}, 0.0);
    if (!f->ob->next->box) {
        EXPECT_EQ(copy->ob->next->box, nullptr);
    }
    ASSERT_NE(copy->box, nullptr);
    expect_near_all({copy->box->min[0], copy->box->max[0], copy->box->max[1]},
                    {f->box->min[0], f->box->max[0], f->box->max[1]}, 0.0);
    EXPECT_EQ(ks_check(c), 0);
    // The copy stands on its own: the source can go first.
    free_hand_face(f);
    EXPECT_EQ(ks_check(c), 0);
    drop(c);
}

TEST_F(FaceShellCopy, StaleBoxesAreNotCopied)
{
    ks_face *f = make_square_face_with_hole();
    ASSERT_NE(ks_box(f), nullptr);
    ks_boxdel(f);
    ks_face *copy = ks_face_copy(f, 0);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->box, nullptr);
    EXPECT_EQ(copy->ob->box, nullptr);
    EXPECT_EQ(ks_compare(copy, f), 0);
    free_hand_face(copy);
    free_hand_face(f);
}

TEST_F(FaceShellCopy, TwinsInsideTheFaceAreRelinked)
{
    // A square whose loop runs out along a slot and back: the two slot
    // edges are twins in one face, the curve held by the first.
    ks_tedge *t0 = ks_bld_te(nullptr, nullptr, nullptr, line({0, 0, 0}, {1, 0, 0}), 0, 0, -1, 1,
                             line({0, 0}, {1, 0}), 0, nullptr);
    ks_tedge *in = ks_bld_te(t0, nullptr, nullptr, line({1, 0, 0}, {0.5, 0.5, 0}), 0, 0, -2, 1,
                             line({1, 0}, {0.5, 0.5}), 0, nullptr);
    ks_tedge *out = ks_bld_te(t0, nullptr, nullptr, nullptr, 0, 1, -2, 1, line({0.5, 0.5}, {1, 0}, -1, 0), 0, in);
    ks_bld_te(t0, nullptr, nullptr, line({1, 0, 0}, {1, 1, 0}), 0, 0, -1, 1, line({1, 0}, {1, 1}), 0, nullptr);
    ks_bld_te(t0, nullptr, nullptr, line({1, 1, 0}, {0, 0, 0}), 0, 0, -1, 1, line({1, 1}, {0, 0}), 0, nullptr);
    ks_face *f = hand_face(plane(), 1, t0);
    f->ftype = 3;
    for (int flag : {0, 1}) {
        ks_face *copy = ks_face_copy(f, flag);
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(ks_compare(copy, f), 0) << flag;
        EXPECT_EQ(copy->flipnorm, 1);
        EXPECT_EQ(copy->ftype, 3);
        const std::vector<ks_tedge *> e = edges_of(copy);
        EXPECT_EQ(partners(e), partners(edges_of(f))) << flag;
        ASSERT_EQ(e.size(), 5u);
        // The twin that held no curve still holds none: one curve per pair.
        EXPECT_NE(e[1]->edge, nullptr);
        EXPECT_EQ(e[2]->edge, nullptr) << flag;
        EXPECT_EQ(e[2]->gcon, -2);
        EXPECT_FALSE(shares_records(copy, f));
        free_hand_face(copy);
    }
    (void)out;
    free_hand_face(f);
}

TEST_F(FaceShellCopy, TwinsInOtherFacesAreDroppedOrGiveTheirCurve)
{
    CubeShell c;
    ks_face *top = c.faces[5]; // built last: every edge the twin of an earlier one
    const std::vector<ks_tedge *> src = edges_of(top);
    int edgeless = 0;
    for (ks_tedge *te : src)
        edgeless += te->edge == nullptr;
    ASSERT_GT(edgeless, 0);
    // Without twin curves the edgeless edges stay without a curve.
    ks_face *bare = ks_face_copy(top, 0);
    ASSERT_NE(bare, nullptr);
    std::vector<ks_tedge *> e = edges_of(bare);
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i]->twin, nullptr);
        EXPECT_EQ(e[i]->edge == nullptr, src[i]->edge == nullptr) << i;
        EXPECT_EQ(e[i]->revedge, src[i]->revedge);
    }
    free_hand_face(bare);
    // With them every edge holds a curve equal to the one it used.
    ks_face *whole = ks_face_copy(top, 1);
    ASSERT_NE(whole, nullptr);
    e = edges_of(whole);
    for (size_t i = 0; i < e.size(); ++i) {
        EXPECT_EQ(e[i]->twin, nullptr);
        ASSERT_NE(e[i]->edge, nullptr) << i;
        ks_curve *used = src[i]->edge ? src[i]->edge : src[i]->twin->edge;
        EXPECT_NE(e[i]->edge, used);
        EXPECT_EQ(ks_compare(e[i]->edge, used), 0) << i;
        EXPECT_EQ(e[i]->revedge, src[i]->revedge);
    }
    EXPECT_EQ(ks_compare(whole, top), 0);
    free_hand_face(whole);
    // The source is as it was.
    EXPECT_EQ(top->owner, c.shell);
    for (ks_tedge *te : src)
        EXPECT_NE(te->twin, nullptr);
    EXPECT_EQ(ks_check(c.shell), 0);
}

TEST_F(FaceShellCopy, FaceCopyRefusals)
{
    ks_face *hole = make_square_face_with_hole();
    ASSERT_NE(ks_box(hole), nullptr);
    ASSERT_NE(ks_box(hole->ob), nullptr);
    for (int flag : {0, 1})
        expect_refusals_fail_whole([&] { return static_cast<ks_ob *>(ks_face_copy(hole, flag)); }, flag);
    free_hand_face(hole);
    CubeShell c;
    expect_refusals_fail_whole([&] { return static_cast<ks_ob *>(ks_face_copy(c.faces[5], 1)); }, 2);
    expect_refusals_fail_whole([&] { return ks_copy(c.faces[3]); }, 3);
}

TEST_F(FaceShellCopy, NoCopyOfNothingOrOfABrokenRing)
{
    EXPECT_EQ(ks_face_copy(nullptr, 1), nullptr);
    EXPECT_EQ(ks_sh_copy(nullptr), nullptr);
    ks_face *f = polygon_face(unit_square_ccw());
    EXPECT_EQ(ks_sh_copy(reinterpret_cast<ks_shell *>(f)), nullptr);
    ks_ob *s = ks_create(KS_SHELL_ID);
    EXPECT_EQ(ks_face_copy(reinterpret_cast<ks_face *>(s), 1), nullptr);
    drop(s);
    // An edge ring that runs off into a null link.
    ks_tedge *te0 = f->ob->te0;
    ks_tedge *last = te0->prev;
    last->next = nullptr;
    EXPECT_EQ(ks_face_copy(f, 1), nullptr);
    last->next = te0;
    ks_face *ok = ks_face_copy(f, 1);
    ASSERT_NE(ok, nullptr);
    free_hand_face(ok);
    free_hand_face(f);
}

TEST_F(FaceShellCopy, ClosedCubeShell)
{
    CubeShell c;
    ks_part *p = ks_bld_part(nullptr, nullptr, nullptr, c.release());
    ks_shell *s = p->oshell;
    s->outer = -1;
    ASSERT_NE(ks_box(s), nullptr);
    ks_shell *copy = ks_sh_copy(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ks_compare(copy, s), 0);
    EXPECT_EQ(copy->owner, p);
    EXPECT_EQ(copy->outer, -1);
    EXPECT_EQ(copy->next, copy);
    EXPECT_EQ(p->oshell, s);
    EXPECT_EQ(s->next, s);
    ASSERT_NE(copy->box, nullptr);
    EXPECT_NE(copy->box, s->box);
    expect_near_all({copy->box->min[0], copy->box->min[1], copy->box->min[2], copy->box->max[0],
                     copy->box->max[1], copy->box->max[2]},
                    {0, 0, 0, 1, 1, 1}, 0.0);
    const std::vector<ks_tedge *> e = edges_of(copy);
    EXPECT_EQ(partners(e), partners(edges_of(s)));
    for (ks_tedge *te : e) {
        ASSERT_NE(te->twin, nullptr);
        EXPECT_EQ(te->twin->twin, te);
        EXPECT_NE(te->twin->owner->owner, te->owner->owner);
        EXPECT_EQ(te->owner->owner->owner, copy);
    }
    ks_face *fs = s->face0, *fc = copy->face0;
    for (int i = 0; i < 6; ++i, fs = fs->next, fc = fc->next)
        EXPECT_FALSE(shares_records(fc, fs)) << i;
    EXPECT_EQ(fc, copy->face0);
    copy->owner = nullptr;
    EXPECT_EQ(ks_check(copy), 0);
    drop(copy);
    EXPECT_EQ(ks_check(s), 0);

    // A stale box is not copied; every refused allocation fails whole.
    ks_boxdel(s);
    copy = ks_sh_copy(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->box, nullptr);
    copy->owner = nullptr;
    drop(copy);
    expect_refusals_fail_whole(
        [&] {
            ks_shell *r = ks_sh_copy(s);
            if (r)
                r->owner = nullptr;
            return static_cast<ks_ob *>(r);
        },
        0);
    drop(p);
}

TEST_F(FaceShellCopy, ShellTwinsOutsideAreNotKeptAndEmptyShell)
{
    // One face of a twin pair alone in a shell: its twin lies outside.
    TwinPair t;
    ks_shell *s = ks_bld_sh(nullptr, nullptr, nullptr, 0, t.fa);
    ks_shell *copy = ks_sh_copy(s);
    ASSERT_NE(copy, nullptr);
    ASSERT_NE(copy->face0, nullptr);
    EXPECT_EQ(copy->face0->ob->te0->twin, nullptr);
    EXPECT_EQ(t.a->twin, t.b);
    drop(copy);
    s->face0 = nullptr;
    t.fa->owner = nullptr;
    // An empty shell copies as an empty shell.
    s->outer = 1;
    copy = ks_sh_copy(s);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->face0, nullptr);
    EXPECT_EQ(copy->outer, 1);
    drop(copy);
    drop(s);
}

} // namespace
