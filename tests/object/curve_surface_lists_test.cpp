// Classes KS_CRVS_LIST and KS_SRFS_LIST: building and appending, cursor,
// index, box from the members, check and compare rules, print, copy, the
// object-file body and refused allocations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "curve/editing/curve_edit.h"
#include "curve/records/curve_list_append.h"
#include "ks_test.h"
#include "memory_stream.h"
#include "object/curve/curve_record.h"
#include "object/file/object_file.h"
#include "object/list/curve_surface_lists.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "object/surface/surface_record.h"
#include "print_capture.h"
#include "refused_allocations.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"

namespace {

using Pt = std::vector<double>;

// A polyline curve through the points, one line spline per segment.
ks_curve *polyline(const std::vector<Pt> &P)
{
    // The dimension comes from the first point, so the points passed in one call must have the
    // same length, and P must not be empty. Segment i runs over [i, i + 1], so neighbouring
    // splines meet both in space and in parameter. Three points give two splines over [0, 2].
    ks_curve *c = ks_bld_crv(static_cast<int>(P[0].size()));
    for (size_t i = 0; i + 1 < P.size(); ++i)
        ks_crv_app_bs(c, clamped_spline(1, {double(i), double(i + 1)}, {P[i], P[i + 1]}));
    return c;
}

// A bilinear patch over the four corners (u fastest).
ks_surface *patch(double z)
{
    // The fourth corner is raised to z + 1, so the patch is not flat: patch(0) spans z from 0 to 1
    // and patch(3) from 3 to 4. The box test relies on this.
    return srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, {0, 0, z, 1, 0, z, 0, 1, z, 1, 1, z + 1});
}

// The pointer is passed by value, so the caller's own variable keeps its old address after the
// call and has to be reassigned before it is used again, as the compare test does with b.
template <typename L> void del(L *l) { ks_delete(reinterpret_cast<ks_ob **>(&l)); }

// The first member has dimension 2 and the other two have dimension 3, so tests built on this list
// also cover members of mixed dimension.
ks_crvs_list *three_curves()
{
    ks_crvs_list *l = ks_bld_crvl(polyline({{0, 0}, {1, 0}}));
    ks_crvl_app_crv(l, polyline({{0, 0, 0}, {0, 2, 0}, {0, 2, 2}}));
    ks_crvl_app_crv(l, polyline({{-1, -1, -1}, {1, 1, 1}}));
    return l;
}

TEST(CurveSurfaceLists, Registration)
{
    // Both classes go through one table because a freshly created, empty object has to give the
    // same answers in either of them.
    const struct {
        ks_class_id id;
        const char *name;
        int size;
    } cases[] = {{KS_CRVS_LIST_ID, "KS_CRVS_LIST", int(sizeof(ks_crvs_list))},
                 {KS_SRFS_LIST_ID, "KS_SRFS_LIST", int(sizeof(ks_srfs_list))}};
    for (const auto &c : cases) {
        const ks_class_record *rec = ks_get_class_record(c.id);
        ASSERT_NE(rec, nullptr);
        EXPECT_EQ(rec->parent, KS_GOB_ID);
        EXPECT_STREQ(rec->name, c.name);
        EXPECT_EQ(rec->size, c.size);
        ks_ob *ob = ks_create(c.id);
        ASSERT_NE(ob, nullptr);
        EXPECT_EQ(ks_id_object(ob), c.id);
        // An object with no members counts as sound, with count and dimension 0. It has no box,
        // and the calls that would mark or store one answer -1.
        EXPECT_EQ(ks_check(ob), 0);
        EXPECT_EQ(ks_count(ob), 0);
        EXPECT_EQ(ks_dim(ob), 0);
        EXPECT_EQ(ks_box(ob), nullptr);
        EXPECT_EQ(ks_boxdel(ob), -1);
        EXPECT_EQ(ks_box_set(ob, nullptr, nullptr), -1);
        ks_delete(&ob);
    }
}

TEST_F(BalancedMemoryTest, CurveListBuildAndAppendLeaveTheCursor)
{
    // A null curve is not an error here: the builder returns an empty list with n 0 and both cell
    // pointers null.
    ks_crvs_list *e = ks_bld_crvl(nullptr);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->n, 0);
    EXPECT_EQ(e->crvs0, nullptr);
    EXPECT_EQ(e->crvs, nullptr);
    EXPECT_EQ(ks_check(e), 0);
    ks_curve *a = polyline({{0, 0}, {1, 0}});
    ks_crvl_app_crv(e, a); // the first curve does not set the cursor
    EXPECT_EQ(e->n, 1);
    EXPECT_EQ(e->crvs0->crv, a);
    EXPECT_EQ(e->crvs, nullptr);
    // A null curve adds no cell and a null list is tolerated, so n stays 1.
    ks_crvl_app_crv(e, nullptr);
    ks_crvl_app_crv(nullptr, nullptr);
    EXPECT_EQ(e->n, 1);
    // The curve a has no delete of its own, because the list frees its member curves together with
    // its cells.
    del(e);

    ks_curve *c = polyline({{0, 0}, {1, 0}}), *d = polyline({{0, 1}, {1, 1}});
    ks_crvs_list *l = ks_bld_crvl(c);
    ks_crvl_app_crv(l, d);
    EXPECT_EQ(l->n, 2);
    // Building with a curve puts the cursor on the first cell, and the later append does not move
    // it on to the new one.
    EXPECT_EQ(l->crvs, l->crvs0);
    EXPECT_EQ(l->crvs0->crv, c);
    EXPECT_EQ(l->crvs0->next->crv, d);
    EXPECT_EQ(l->crvs0->next->prev, l->crvs0);
    EXPECT_EQ(l->crvs0->next->next, nullptr);
    EXPECT_EQ(ks_check(l), 0);
    del(l);
}

TEST_F(BalancedMemoryTest, SurfaceListAppendSetsTheCursorOnFirstCell)
{
    ks_surface *s = patch(0), *t = patch(1);
    ks_srfs_list *l = ks_bld_srfl(s);
    ks_srfl_app_srf(l, t);
    EXPECT_EQ(l->n, 2);
    EXPECT_EQ(l->srfs, l->srfs0);
    EXPECT_EQ(l->srfs0->srf, s);
    del(l);

    ks_srfs_list *e = ks_bld_srfl(nullptr);
    ks_surface *u = patch(0);
    // This differs from the curve list: the first append to an empty surface list sets the cursor,
    // where the curve list leaves it null.
    ks_srfl_app_srf(e, u);
    EXPECT_EQ(e->srfs, e->srfs0);
    EXPECT_EQ(e->srfs0->srf, u);
    EXPECT_EQ(ks_check(e), 0);
    del(e);
}

TEST_F(BalancedMemoryTest, CurveListIndexCountDimAndSize)
{
    ks_crvs_list *l = three_curves();
    // The members now have dimensions 2, 3, 3 and 2. The expected ks_dim of 3 is therefore the
    // largest one, not that of the first or last member.
    ks_crvl_app_crv(l, polyline({{5, 5}, {6, 6}}));
    std::vector<ks_ob *> m;
    for (ks_crvs *c = l->crvs0; c; c = c->next)
        m.push_back(c->crv);
    ASSERT_EQ(m.size(), 4u);
    // Indices wrap around in both directions. With four members, 5 gives 5 - 4 = 1, -1 gives the
    // last member, and -5 gives -5 + 8 = 3.
    const struct {
        int i, want;
    } cases[] = {{0, 0}, {3, 3}, {4, 0}, {5, 1}, {-1, 3}, {-4, 0}, {-5, 3}};
    for (const auto &c : cases)
        EXPECT_EQ(ks_index(l, c.i), m[c.want]) << c.i;
    EXPECT_EQ(ks_count(l), 4);
    EXPECT_EQ(ks_dim(l), 3);
    // The expected size takes the list struct, one pointer for each of the four members and the
    // members' own sizes. A cell is thus counted as one pointer, not as sizeof(ks_crvs) with its
    // links.
    int bytes = static_cast<int>(sizeof(ks_crvs_list) + 4 * sizeof(void *));
    for (ks_ob *ob : m)
        bytes += ks_size(ob);
    EXPECT_EQ(ks_size(l), bytes);
    del(l);
}

TEST_F(BalancedMemoryTest, CurveListBoxCoversEveryMember)
{
    ks_crvs_list *l = ks_bld_crvl(polyline({{-3, 0}, {1, 5}}));
    // A member of dimension 2 is joined with one of dimension 3. The flat curve adds nothing to z,
    // so the z range is 2 to 4 and does not reach down to 0.
    ks_crvl_app_crv(l, polyline({{0, -1, 2}, {2, 1, 4}}));
    double mn[3], mx[3];
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{-3, -1, 2}));
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{2, 5, 4}));
    EXPECT_EQ(ks_box_get(l, nullptr, mx), -1);
    del(l);

    ks_crvs_list *e = ks_bld_crvl(nullptr);
    // The corners are preset to 7 to show that the failing call still writes them: an empty list
    // gives min 1 and max -1, an inverted box that contains no point.
    mn[0] = mx[0] = 7;
    EXPECT_EQ(ks_box_get(e, mn, mx), -1);
    EXPECT_EQ(mn[0], 1);
    EXPECT_EQ(mx[0], -1);
    del(e);

    ks_srfs_list *s = ks_bld_srfl(patch(0));
    // The patches span z from 0 to 1 and from 3 to 4, so the joined box runs from 0 to 4.
    ks_srfl_app_srf(s, patch(3));
    ASSERT_EQ(ks_box_get(s, mn, mx), 0);
    EXPECT_EQ(Pt(mn, mn + 3), (Pt{0, 0, 0}));
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{1, 1, 4}));
    del(s);
}

TEST_F(BalancedMemoryTest, CurveListCheckRules)
{
    ks_crvs_list *l = three_curves();
    ks_crvs_list *other = three_curves();
    EXPECT_EQ(ks_check(l), 0);
    // The cursor has to be null or a cell of this very list. A sound cell of another list breaks
    // rule 9, while any later cell of the own chain is accepted below.
    l->crvs = other->crvs0;
    EXPECT_EQ(ks_check(l), 9);
    l->crvs = l->crvs0->next;
    EXPECT_EQ(ks_check(l), 0);
    // The chain has three cells. A count of 4 makes it end too early (rule 5), and a count of 2
    // leaves a cell over (rule 8).
    l->n = 4;
    EXPECT_EQ(ks_check(l), 5);
    l->n = 2;
    EXPECT_EQ(ks_check(l), 8);
    // A negative count is caught as rule 2, and a count of 0 beside an existing first cell as rule
    // 3.
    l->n = -1;
    EXPECT_EQ(ks_check(l), 2);
    l->n = 0;
    EXPECT_EQ(ks_check(l), 3);
    l->n = 3;
    // The first cell must have no predecessor, since the chain is not a ring.
    l->crvs0->prev = other->crvs0;
    EXPECT_EQ(ks_check(l), 7);
    l->crvs0->prev = nullptr;
    ks_curve *saved = l->crvs0->next->crv;
    l->crvs0->next->crv = nullptr;
    EXPECT_EQ(ks_check(l), 6);
    int answer = 0;
    // Two faults at once show the order of the messages: the walk meets the null member in the
    // second cell (6) before it runs out of cells at the fourth (5).
    l->n = 4;
    EXPECT_EQ(debug_numbers(l, 0, &answer), (std::vector<int>{6, 5}));
    EXPECT_EQ(answer, 100);
    // Count and member are put back before the list is deleted, as the saved curve would otherwise
    // belong to no list.
    l->n = 3;
    l->crvs0->next->crv = saved;
    EXPECT_EQ(ks_check(l), 0);

    ks_crvs_list *e = ks_bld_crvl(nullptr);
    // An empty list must not have a cursor. The cell still belongs to l, so the cursor is cleared
    // again before e is deleted.
    e->crvs = l->crvs0;
    EXPECT_EQ(ks_check(e), 4);
    e->crvs = nullptr;
    del(e);
    del(other);
    del(l);
}

TEST_F(BalancedMemoryTest, CurveListCompare)
{
    ks_crvs_list *a = three_curves(), *b = three_curves();
    EXPECT_EQ(ks_compare(a, b), 0);
    ks_crvl_app_crv(b, polyline({{0, 0}, {1, 1}}));
    EXPECT_EQ(ks_compare(a, b), 501);
    // The compare walks as many cells as n states. With b's count lowered to 3 its extra fourth
    // cell is not reached, and the lists are equal.
    b->n = 3;
    EXPECT_EQ(ks_compare(a, b), 0);
    b->n = 4;
    // Both counts say 4, but a has only three cells. The answer tells which argument ran out: 503
    // for the first and 504 for the second.
    a->n = 4;
    EXPECT_EQ(ks_compare(a, b), 503);
    EXPECT_EQ(ks_compare(b, a), 504);
    a->n = 3;
    del(b);
    b = three_curves();
    // Scaling the last member about the origin leaves the counts alike, so the difference is found
    // in the final pair and gives 502.
    ks_scale(b->crvs0->next->next->crv, Pt{0, 0, 0}.data(), 2.0);
    EXPECT_EQ(ks_compare(a, b), 502);
    del(a);
    del(b);
}

TEST_F(BalancedMemoryTest, CurveAndSurfaceListPrint)
{
    ks_crvs_list *l = ks_bld_crvl(polyline({{0, 0}, {1, 0}}));
    ks_crvl_app_crv(l, polyline({{0, 0}, {0, 1}}));
    {
        // Each capture lives in a block of its own, so one level's output does not mix with the
        // next. Masking replaces the addresses, which change from run to run.
        PrintCapture cap;
        EXPECT_EQ(ks_print(l, 1), 0);
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_CRVS_LIST\ncurve list pointer: P\n->n                 2\n"
                                   "->crvs0             P\n->crvs              P\n");
    }
    {
        PrintCapture cap;
        // Level 2 repeats the level 1 text and adds one class line per member, without the
        // members' own fields.
        EXPECT_EQ(ks_print(l, 2), 0);
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_CRVS_LIST\ncurve list pointer: P\n->n                 2\n"
                                   "->crvs0             P\n->crvs              P\n"
                                   "CLASS: KS_CURVE\nCLASS: KS_CURVE\n");
    }
    del(l);
    ks_srfs_list *s = ks_bld_srfl(patch(0));
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(s, 2), 0);
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_SRFS_LIST\nsurface list pointer: P\n->n                   1\n"
                                   "->srfs0               P\n->srfs                P\nCLASS: KS_SURFACE\n");
    }
    {
        PrintCapture cap;
        EXPECT_EQ(ks_print(s, 0), 0);
        EXPECT_EQ(cap.text(), "CLASS: KS_SRFS_LIST\n");
    }
    del(s);
}

TEST_F(BalancedMemoryTest, CopiesOfCurveAndSurfaceLists)
{
    ks_crvs_list *l = three_curves();
    auto *c = static_cast<ks_crvs_list *>(ks_copy(l));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->n, 3);
    // The copy of a curve list has no cursor although the source has one, which matches how a list
    // that starts empty behaves under append.
    EXPECT_EQ(c->crvs, nullptr);
    EXPECT_NE(c->crvs0->crv, l->crvs0->crv);
    EXPECT_EQ(ks_compare(l, c), 0);
    EXPECT_EQ(ks_check(c), 0);
    del(c);
    del(l);

    ks_srfs_list *s = ks_bld_srfl(patch(0));
    ks_srfl_app_srf(s, patch(2));
    // The source's cursor is moved to the second cell first, so the copy's cursor on its first
    // cell shows that the position is not carried over.
    s->srfs = s->srfs0->next;
    auto *t = static_cast<ks_srfs_list *>(ks_copy(s));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->n, 2);
    EXPECT_EQ(t->srfs, t->srfs0);
    EXPECT_EQ(ks_compare(s, t), 0);
    del(t);
    del(s);
}

TEST(CurveSurfaceListMemory, CopyAndReadFailWholeWhenAnyAllocationIsRefused)
{
    ks_crvs_list *l = three_curves();
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    expect_refusals_fail_whole([&] { return ks_copy(l); }, 0);
    expect_refusals_fail_whole(
        [&] {
            // Every attempt has to start at the first byte, because the attempt before it has
            // already moved the stream's position.
            ms.rewind();
            return ks_read(ms.stream());
        },
        1);
    del(l);
    // Each round refuses a later allocation of the builder. The loop ends with the first round in
    // which nothing was refused, when the build must succeed.
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        ks_curve *c = polyline({{0, 0}, {1, 0}});
        // The refusal is armed after the curve exists, so it falls on the list builder's own
        // allocations.
        mem.fail_once(k);
        ks_crvs_list *b = ks_bld_crvl(c);
        if (mem.refusals() == 0) {
            ASSERT_NE(b, nullptr);
            // On success the list owns c, so deleting the list frees the curve too and it must not
            // be freed again.
            del(b);
            break;
        }
        EXPECT_EQ(b, nullptr);
        ks_db_crv(&c); // the curve stays with the caller
        EXPECT_EQ(mem.live(), 0u);
    }
}

TEST_F(BalancedMemoryTest, CurveAndSurfaceListsRoundTrip)
{
    ks_crvs_list *l = three_curves();
    MemoryStream ms;
    ASSERT_EQ(ks_write(l, ms.stream()), 0);
    ms.rewind();
    auto *r = static_cast<ks_crvs_list *>(ks_read(ms.stream()));
    ASSERT_NE(r, nullptr);
    // The reader must stop right behind its own record, so that another object could follow in the
    // same stream.
    EXPECT_EQ(ms.position(), ms.bytes().size());
    EXPECT_EQ(ks_compare(l, r), 0);
    EXPECT_EQ(ks_check(r), 0);
    EXPECT_EQ(r->crvs, nullptr);
    const std::vector<unsigned char> whole = ms.bytes();
    // The body ends with the mark 0.
    EXPECT_EQ(hex(std::vector<unsigned char>(whole.end() - 4, whole.end())), hex(int_bytes(0)));
    // Every proper prefix, the empty one included, must give null. A cut between two members fails
    // as well, because the end mark is then absent.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        MemoryStream in(std::vector<unsigned char>(whole.begin(), whole.begin() + cut));
        EXPECT_EQ(ks_read(in.stream()), nullptr) << cut;
    }
    del(r);
    del(l);

    ks_srfs_list *s = ks_bld_srfl(patch(0));
    ks_srfl_app_srf(s, patch(1));
    MemoryStream ss;
    ASSERT_EQ(ks_write(s, ss.stream()), 0);
    ss.rewind();
    auto *t = static_cast<ks_srfs_list *>(ks_read(ss.stream()));
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(ks_compare(s, t), 0);
    EXPECT_EQ(t->srfs, t->srfs0);
    del(t);
    del(s);

    ks_crvs_list *e = ks_bld_crvl(nullptr);
    MemoryStream es;
    ASSERT_EQ(ks_write(e, es.stream()), 0);
    // The record holds no member count. A mark 1 comes before each member and a mark 0 ends the
    // list, so an empty list is its name and one 0.
    EXPECT_EQ(hex(es.bytes()), hex(FileBytes().name("KS_CRVS_LIST").i(0).b));
    del(e);
}

TEST_F(BalancedMemoryTest, CurveListHostileBodiesFail)
{
    // A mark other than 0 or 1.
    {
        MemoryStream in(FileBytes().name("KS_CRVS_LIST").i(2).b);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
    }
    // A member of another class.
    {
        ks_point *p = ks_bld_pt(2, nullptr);
        MemoryStream pw;
        ASSERT_EQ(ks_write(p, pw.stream()), 0);
        // Apart from the member's class, this body is well formed: mark 1, a complete point record
        // and the end mark 0.
        std::vector<unsigned char> b = FileBytes().name("KS_CRVS_LIST").i(1).b;
        b.insert(b.end(), pw.bytes().begin(), pw.bytes().end());
        put_int(b, 0);
        MemoryStream in(b);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
        ks_ob *ob = p;
        ks_delete(&ob);
    }
    // A member record that fails to read fails the whole list.
    {
        ks_crvs_list *l = three_curves();
        MemoryStream ms;
        ASSERT_EQ(ks_write(l, ms.stream()), 0);
        std::vector<unsigned char> b = ms.bytes();
        // The first member's class name follows the list's name and mark 1.
        const size_t at = std::string("KS_CRVS_LIST").size() + 1 + 4;
        // The list's name takes 12 characters and a zero byte, and the mark takes 4 bytes, so the
        // index is 17. Changing that letter leaves a class name that is not registered.
        b[at] = 'X';
        MemoryStream in(b);
        EXPECT_EQ(ks_read(in.stream()), nullptr);
        del(l);
    }
}

TEST_F(BalancedMemoryTest, CurveListWriteRefusesANullMemberBeforeWriting)
{
    ks_crvs_list *l = three_curves();
    ks_curve *saved = l->crvs0->next->crv;
    l->crvs0->next->crv = nullptr;
    MemoryStream ms;
    EXPECT_EQ(ks_write(l, ms.stream()), -1);
    // The null member sits in the second cell behind a sound first one. An empty stream therefore
    // shows that the members are looked at before the first byte goes out.
    EXPECT_TRUE(ms.bytes().empty());
    l->crvs0->next->crv = saved;
    del(l);
}

TEST_F(BalancedMemoryTest, CurveListTransformsEveryMember)
{
    ks_crvs_list *l = ks_bld_crvl(polyline({{0, 0, 0}, {1, 0, 0}}));
    ks_crvl_app_crv(l, polyline({{0, 1, 0}, {0, 2, 0}}));
    const double V[3] = {0, 0, 5};
    EXPECT_EQ(ks_translate(l, V), 0);
    double mn[3], mx[3];
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    // Both curves lie in the plane z = 0, so after the move by 5 the box is flat at z = 5. Scaling
    // by 2 about the origin then takes the corner (1, 2, 5) to (2, 4, 10).
    EXPECT_EQ(mn[2], 5);
    EXPECT_EQ(mx[2], 5);
    EXPECT_EQ(ks_scale(l, Pt{0, 0, 0}.data(), 2.0), 0);
    ASSERT_EQ(ks_box_get(l, mn, mx), 0);
    EXPECT_EQ(Pt(mx, mx + 3), (Pt{2, 4, 10}));
    del(l);
}

TEST_F(BalancedMemoryTest, CellFunctions)
{
    ks_crvs *a = ks_bld_crvs(nullptr, nullptr, polyline({{0, 0}, {1, 0}}));
    // The arguments are the next cell, the previous cell and the curve. The builder also sets the
    // link in the neighbour, so a->next is b without a further step.
    ks_crvs *b = ks_bld_crvs(nullptr, a, polyline({{0, 0}, {1, 0}}));
    ks_crvs *c = ks_bld_crvs(nullptr, b, polyline({{0, 0}, {1, 0}}));
    EXPECT_EQ(a->next, b);
    EXPECT_EQ(b->prev, a);
    EXPECT_EQ(c->prev, b);
    ks_db_crvsl(&b); // b and c go, with their curves
    EXPECT_EQ(b, nullptr);
    // The cells behind a are already freed, so the link has to be cut before a is freed, or the
    // walk would follow it into them.
    a->next = nullptr;
    ks_db_crvsl(&a);
    // A ring is freed whole.
    ks_crvs *r = ks_bld_crvs(nullptr, nullptr, polyline({{0, 0}, {1, 0}}));
    // Giving r as both neighbours closes a ring of two cells. Freeing may start at either one and
    // must end although no link is null.
    ks_crvs *s = ks_bld_crvs(r, r, polyline({{0, 0}, {1, 0}}));
    EXPECT_EQ(r->next, s);
    EXPECT_EQ(r->prev, s);
    ks_db_crvsl(&s);
    ks_db_crvsl(nullptr);

    ks_srfs *x = ks_bld_srfs(nullptr, nullptr, patch(0));
    // The patch has no other delete, so it is freed together with its cell.
    ks_db_srfs(&x);
    EXPECT_EQ(x, nullptr);
    mem.refuse_allocations(true);
    EXPECT_EQ(ks_bld_srfs(nullptr, nullptr, nullptr), nullptr);
    mem.refuse_allocations(false);
}

} // namespace
