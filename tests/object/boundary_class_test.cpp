// Class KS_BOUNDARY: the loop rules, the orientation of a loop, copy,
// delete, print, the parameter box and the object-file body.
#include <cmath>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "topology_fixtures.h"

#include "object/model/messages.h"
#include "core/tolerance.h"
#include "object/file/object_file.h"
#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/boundary_class.h"

namespace {

using namespace topotest;

struct BoundaryClass : BalancedMemoryTest {};

// Frees a face made by the builders.
void drop(ks_face *f)
{
    ks_ob *o = f;
    ks_delete(&o);
}

// A lone curve of one spline, for the area tests.
ks_curve *one_spline_curve(ks_spline *bs)
{
    ks_curve *c = ks_bld_crv(bs->dim);
    bs->next = bs->prev = bs;
    c->bs0 = c->bs = bs;
    c->nbs = 1;
    return c;
}

void drop(ks_curve *c) { ks_db_crv(&c); }

TEST_F(BoundaryClass, UnitSquareOrientation)
{
    ks_face *ccw = polygon_face(unit_square_ccw());
    ks_face *cw = polygon_face(unit_square_cw());
    EXPECT_EQ(ks_get_bnd_dir(ccw->ob), 1);
    EXPECT_EQ(ks_get_bnd_dir(cw->ob), -1);
    for (int n : {0, 1, 3, 6, 50}) {
        EXPECT_EQ(ks_get_bnd_dir_n(ccw->ob, n), 1) << n;
        EXPECT_EQ(ks_get_bnd_dir_n(cw->ob, n), -1) << n;
    }
    // The sum of the sides' areas is the square's area.
    double sum = 0.0;
    ks_tedge *te = ccw->ob->te0;
    do {
        double a = 0.0;
        ASSERT_EQ(ks_get_te_delta_area(te->pedge, &a, 0), 0);
        sum += a;
        te = te->next;
    } while (te != ccw->ob->te0);
    EXPECT_DOUBLE_EQ(sum, 1.0);
    drop(ccw);
    drop(cw);
}

TEST_F(BoundaryClass, SoundLoopsCheck)
{
    ks_face *f = polygon_face(unit_square_ccw());
    EXPECT_EQ(ks_check(f->ob), 0);
    // An inner loop, clockwise, inside a larger face.
    ks_face *g = polygon_face({{1, 1}, {1, 2}, {2, 2}, {2, 1}}, 1, 0, 3, 0, 3);
    EXPECT_EQ(ks_check(g->ob), 0);
    drop(f);
    drop(g);
}

TEST_F(BoundaryClass, OrientationRules)
{
    struct Case {
        const char *what;
        std::vector<std::vector<double>> corners;
        int btype;
        int expected;
    };
    const std::vector<Case> cases = {
        {"outer clockwise", unit_square_cw(), 0, 11},
        {"inner counter-clockwise", unit_square_ccw(), 1, 12},
        {"btype 2 with area", unit_square_ccw(), 2, 13},
        {"outer without area", {{0, 0}, {1, 0}}, 0, 11},
        {"inner without area", {{0, 0}, {1, 0}}, 1, 12},
        {"btype 2 without area", {{0, 0}, {1, 0}}, 2, 12},
    };
    for (const Case &c : cases) {
        ks_face *f = polygon_face(c.corners, c.btype);
        EXPECT_EQ(ks_check(f->ob), c.expected) << c.what;
        // The check with messages reports a btype other than 0 or 1 before
        // looking at the orientation.
        int answer = 0;
        const std::vector<int> printed = debug_numbers(f->ob, 0, &answer);
        EXPECT_EQ(answer, 100) << c.what;
        EXPECT_EQ(printed, std::vector<int>{c.btype == 2 ? 13 : c.expected}) << c.what;
        // Switching the orientation test off passes every loop.
        ks_o_check_allow_bad_boundary_orientation(1);
        EXPECT_EQ(ks_check(f->ob), 0) << c.what;
        ks_o_check_allow_bad_boundary_orientation(0);
        drop(f);
    }
}

TEST_F(BoundaryClass, EmptyLoopsPassOnlyUnderTheirRelaxation)
{
    ks_face *f = polygon_face({{0, 0}, {1, 0}}, 0);
    EXPECT_EQ(ks_check(f->ob), 11);
    ks_o_check_allow_empty_face_boundaries(1);
    EXPECT_EQ(ks_check(f->ob), 0);
    f->ob->btype = 2;
    EXPECT_EQ(ks_check(f->ob), 0);
    ks_o_check_allow_empty_face_boundaries(0);
    EXPECT_EQ(ks_check(f->ob), 12);
    drop(f);
}

TEST_F(BoundaryClass, RingRules)
{
    {
        ks_boundary *b = static_cast<ks_boundary *>(ks_create(KS_BOUNDARY_ID));
        EXPECT_EQ(ks_check(b), 9) << "no trimming edge";
        EXPECT_EQ(ks_get_bnd_dir(b), 0);
        ks_ob *o = b;
        ks_delete(&o);
    }
    {
        // A member owned by the loop of another face.
        ks_face *f = polygon_face(unit_square_ccw());
        ks_face *g = polygon_face(unit_square_ccw());
        ks_tedge *second = f->ob->te0->next;
        second->owner = g->ob;
        EXPECT_EQ(ks_check(f->ob), 7);
        int answer = 0;
        EXPECT_EQ(debug_numbers(f->ob, 0, &answer), std::vector<int>{7});
        second->owner = f->ob;
        drop(f);
        drop(g);
    }
    {
        // The third pedge starts away from where the second ends; its 3-D
        // edge no longer meets the surface there, a rule of the trimming
        // edge that is switched off to reach the loop's own.
        ks_face *f = polygon_face(unit_square_ccw());
        ks_tedge *third = f->ob->te0->next->next;
        ks_curve *moved = line({1, 0.9}, {0, 1});
        std::swap(third->pedge, moved);
        drop(moved);
        ks_o_check_allow_edge_srf_tolerance(0);
        EXPECT_EQ(ks_check(f->ob), 8);
        ks_o_check_allow_edge_srf_tolerance(1);
        drop(f);
    }
}

TEST_F(BoundaryClass, EdgeGapsAgainstTheEdgeTolerance)
{
    // Two sides whose 3-D ends are 1e-3 apart while their pedges meet.
    ks_face *f = polygon_face(unit_square_ccw());
    ks_tedge *second = f->ob->te0->next;
    ks_curve *shifted = line({1, 1e-3, 0}, {1, 1, 0});
    std::swap(second->edge, shifted);
    drop(shifted);
    // The 3-D edge no longer lies on the surface at its start; that rule of
    // the trimming edge is switched off to reach the loop's own rule.
    ks_o_check_allow_edge_srf_tolerance(0);
    EXPECT_EQ(ks_check(f->ob), 14);
    int answer = 0;
    EXPECT_EQ(debug_numbers(f->ob, 0, &answer), std::vector<int>{14});
    second->e_tol = 2e-3;
    EXPECT_EQ(ks_check(f->ob), 0);
    // The check with messages compares the points themselves.
    EXPECT_EQ(debug_numbers(f->ob, 0, &answer), std::vector<int>{14});
    ks_o_check_allow_edge_srf_tolerance(1);
    drop(f);
}

TEST_F(BoundaryClass, LoopThatDoesNotClose)
{
    // The last 3-D edge stops short of the first one's start.
    ks_face *f = polygon_face(unit_square_ccw());
    ks_tedge *last = f->ob->te0->prev;
    ks_curve *shifted = line({0, 1, 0}, {0, 1e-3, 0});
    std::swap(last->edge, shifted);
    drop(shifted);
    ks_o_check_allow_edge_srf_tolerance(0);
    EXPECT_EQ(ks_check(f->ob), 15);
    ks_o_check_allow_edge_srf_tolerance(1);
    drop(f);
}

TEST_F(BoundaryClass, AreaOfAParabolicArc)
{
    // The quadratic arc from (0, 0) over (0.5, 1) to (1, 0): its control
    // polygon encloses 1/2 with the x axis, the arc itself 2/3 * 1 * 1/2.
    // Run left to right over the top the loop is clockwise.
    ks_curve *arc = one_spline_curve(make_spline(2, 2, {0, 0, 1, 1}, {{0, 0}, {0.5, 1}, {1, 0}}));
    double a = 0.0;
    ASSERT_EQ(ks_get_te_delta_area(arc, &a, 0), 0);
    EXPECT_DOUBLE_EQ(a, -0.5);
    ASSERT_EQ(ks_get_te_delta_area(arc, &a, 2), 0);
    EXPECT_DOUBLE_EQ(a, -0.25); // the chord polygon through the arc's middle
    ASSERT_EQ(ks_get_te_delta_area(arc, &a, 2000), 0);
    EXPECT_NEAR(a, -1.0 / 3.0, 1e-6);
    drop(arc);
}

TEST_F(BoundaryClass, AreaOfARationalArcAndItsFailures)
{
    // The same arc in homogeneous form with weights 2 at the ends: the
    // control polygon divided by the weights is unchanged.
    std::vector<double> pts;
    push_point(pts, {0, 0}, 2, -1);
    push_point(pts, {0.5, 1}, 1, -1);
    push_point(pts, {1, 0}, 2, -1);
    ks_curve *arc = one_spline_curve(make_spline(2, 2, -1, 0, {0, 0, 1, 1}, pts));
    double a = 0.0;
    ASSERT_EQ(ks_get_te_delta_area(arc, &a, 0), 0);
    EXPECT_DOUBLE_EQ(a, -0.5);
    // A weight that is not positive in the middle fails the polygon.
    ks_cnode *mid = arc->bs0->node0->next;
    mid->Pw[2] = 0.0;
    EXPECT_EQ(ks_get_te_delta_area(arc, &a, 0), -1);
    drop(arc);

    EXPECT_EQ(ks_get_te_delta_area(nullptr, &a, 0), -1);
    ks_curve *open = one_spline_curve(make_spline(2, 1, {0, 1}, {{0, 0}, {1, 0}}));
    open->bs0->next = nullptr; // a ring that does not close
    EXPECT_EQ(ks_get_te_delta_area(open, &a, 3), -1);
    open->bs0->next = open->bs0;
    ks_curve *line3 = line({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(ks_get_te_delta_area(line3, &a, 0), 0) << "the first two coordinates count";
    EXPECT_DOUBLE_EQ(a, -0.5 * (0 - 1) * (0 + 1) * -1);
    drop(line3);
    drop(open);
    ks_curve *line1 = line({0}, {1});
    EXPECT_EQ(ks_get_te_delta_area(line1, &a, 0), -1) << "one coordinate";
    drop(line1);
}

TEST_F(BoundaryClass, ControlPolygonMisjudgesWhereSamplesDoNot)
{
    // A flat bottom from (0, 0) to (1, 0) and a cubic top back from (1, 0)
    // to (0, 0) over controls far to the left: the curve stays above the
    // bottom and the loop runs counter-clockwise (sampled areas 2/9 with
    // three points per span, 0.15 for the curve itself), while its control
    // polygon crosses itself and encloses -1/4.
    const std::vector<std::vector<double>> top = {{1, 0}, {-2, 0.5}, {-2, 1}, {0, 0}};
    std::vector<std::vector<double>> top3;
    for (const auto &P : top)
        top3.push_back({P[0], P[1], 0});
    ks_tedge *bottom = ks_bld_te(nullptr, nullptr, nullptr, line({0, 0, 0}, {1, 0, 0}), 0.0, 0, -1, 1,
                                 line({0, 0}, {1, 0}), 0.0, nullptr);
    ks_bld_te(bottom, nullptr, nullptr, curve(3, 0, 1, top3), 0.0, 0, -1, 1, curve(3, 0, 1, top), 0.0,
              nullptr);
    ks_boundary *b = ks_bld_bnd(nullptr, nullptr, nullptr, 0, bottom);
    ks_face *f = ks_bld_face(nullptr, nullptr, nullptr, plane(-2, 2, -1, 2), 0, 0, b);
    double a = 0.0;
    ASSERT_EQ(ks_get_te_delta_area(bottom->next->pedge, &a, 0), 0);
    EXPECT_DOUBLE_EQ(a, -0.25);
    ASSERT_EQ(ks_get_te_delta_area(bottom->next->pedge, &a, 3), 0);
    EXPECT_NEAR(a, 2.0 / 9.0, 1e-15);
    EXPECT_EQ(ks_get_bnd_dir_n(b, 0), -1);
    EXPECT_EQ(ks_get_bnd_dir_n(b, 3), 1);
    // The top's pedge turns back in u and in v while its edge is flagged
    // prepared (mono): the edge fails its check (2), and that is all the
    // check with messages finds against the loop as an outer one.
    EXPECT_EQ(ks_check(b), 2);
    int answer = 0;
    EXPECT_EQ(debug_numbers(b, 0, &answer), std::vector<int>{2});
    // As an inner loop the check with messages, which samples, finds it
    // counter-clockwise.
    b->btype = 1;
    EXPECT_EQ(debug_numbers(b, 0, &answer), (std::vector<int>{2, 12}));
    drop(f);
}

TEST_F(BoundaryClass, CopyKeepsTheLoopAndOwnsNothingOutside)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_boundary *src = f->ob;
    ks_mmbox *box = ks_box(src);
    ASSERT_NE(box, nullptr);
    auto *copy = static_cast<ks_boundary *>(ks_copy(src));
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->owner, nullptr);
    EXPECT_EQ(copy->next, copy);
    EXPECT_EQ(copy->prev, copy);
    EXPECT_EQ(ks_count(copy), 4);
    EXPECT_EQ(ks_compare(src, copy), 0);
    ks_tedge *te = copy->te0;
    for (int i = 0; i < 4; ++i, te = te->next) {
        EXPECT_EQ(te->owner, copy);
        EXPECT_EQ(te->next->prev, te);
    }
    ASSERT_NE(copy->box, nullptr);
    EXPECT_EQ(copy->box->min[0], box->min[0]);
    EXPECT_EQ(copy->box->max[1], box->max[1]);
    copy->btype = 1;
    EXPECT_EQ(ks_compare(src, copy), 501);
    ks_ob *o = copy;
    ks_delete(&o);
    EXPECT_EQ(o, nullptr);
    drop(f);
}

TEST_F(BoundaryClass, CopyRefusedAllocationsLeaveNothing)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_box(f->ob);
    long needed = 0;
    {
        const long before = mem.allocations();
        ks_ob *c = ks_copy(f->ob);
        needed = mem.allocations() - before;
        ASSERT_NE(c, nullptr);
        ks_delete(&c);
    }
    ASSERT_GT(needed, 4);
    for (long k = 0; k < needed; ++k) {
        const long live = static_cast<long>(mem.live());
        mem.fail_once(k);
        ks_ob *c = ks_copy(f->ob);
        EXPECT_EQ(mem.refusals(), 1) << k;
        EXPECT_EQ(c, nullptr) << "allocation " << k << " refused";
        if (c)
            ks_delete(&c);
        EXPECT_EQ(static_cast<long>(mem.live()), live) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0);
    }
    mem.fail_from(-1);
    EXPECT_EQ(ks_check(f->ob), 0);
    drop(f);
}

TEST_F(BoundaryClass, DeletingTheOuterLoopMovesTheFacesFirst)
{
    ks_face *f = polygon_face({{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 0, 0, 3, 0, 3);
    ks_boundary *inner = ks_bld_bnd(f->ob, nullptr, f, 1, polygon_ring({{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
    ASSERT_EQ(ks_count(f), 2);
    ks_ob *outer = f->ob;
    ks_delete(&outer);
    EXPECT_EQ(outer, nullptr);
    EXPECT_EQ(f->ob, inner);
    EXPECT_EQ(inner->next, inner);
    EXPECT_EQ(inner->prev, inner);
    ks_ob *last = inner;
    ks_delete(&last);
    EXPECT_EQ(f->ob, nullptr);
    drop(f);
}

TEST_F(BoundaryClass, RingAccess)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_boundary *b = f->ob;
    EXPECT_EQ(ks_count(b), 4);
    EXPECT_EQ(ks_index(b, 0), b->te0);
    EXPECT_EQ(ks_index(b, 1), b->te0->next);
    EXPECT_EQ(ks_index(b, -1), b->te0->prev);
    EXPECT_EQ(ks_index(b, 4), b->te0);
    EXPECT_EQ(ks_owner(b), f);
    EXPECT_EQ(ks_next(b), b);
    EXPECT_EQ(ks_dim(b), 3);
    ks_tedge *second = b->te0->next;
    b->te0->next = nullptr;
    EXPECT_EQ(ks_index(b, 2), nullptr);
    EXPECT_EQ(ks_get_bnd_dir(b), 0);
    b->te0->next = second;
    drop(f);
}

TEST_F(BoundaryClass, BoxIsThePedgesClampedToTheSurface)
{
    // A loop reaching beyond the surface's domain [0, 1] x [0, 1].
    ks_face *f = polygon_face({{-0.5, 0.25}, {2, 0.25}, {2, 0.75}, {-0.5, 0.75}});
    ks_mmbox *box = ks_box(f->ob);
    ASSERT_NE(box, nullptr);
    EXPECT_DOUBLE_EQ(box->min[0], 0.0);
    EXPECT_DOUBLE_EQ(box->min[1], 0.25);
    EXPECT_DOUBLE_EQ(box->max[0], 1.0);
    EXPECT_DOUBLE_EQ(box->max[1], 0.75);
    // Cached until dropped.
    box->max[1] = 0.5;
    EXPECT_DOUBLE_EQ(ks_box(f->ob)->max[1], 0.5);
    EXPECT_EQ(ks_boxdel(f->ob), 0);
    EXPECT_DOUBLE_EQ(ks_box(f->ob)->max[1], 0.75);
    double lo[2], hi[2];
    EXPECT_EQ(ks_box_get(f->ob, lo, hi), 0);
    EXPECT_DOUBLE_EQ(hi[0], 1.0);
    const double a[2] = {5, 6}, c[2] = {7, 8};
    EXPECT_EQ(ks_box_set(f->ob, a, c), 0);
    EXPECT_DOUBLE_EQ(ks_box(f->ob)->max[1], 8.0);
    drop(f);
}

TEST_F(BoundaryClass, SizeCountsTheMembersAndTheBox)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_boundary *b = f->ob;
    // The size computes the box when it has none, and answers the same when
    // asked again.
    const int size = ks_size(b);
    ASSERT_NE(b->box, nullptr);
    EXPECT_EQ(ks_size(b), size);
    long long members = 0;
    ks_tedge *te = b->te0;
    do {
        members += ks_size(te);
        te = te->next;
    } while (te != b->te0);
    EXPECT_EQ(size, static_cast<long long>(sizeof(ks_boundary)) + members + ks_box_size(b->box, 2));
    drop(f);
}

TEST_F(BoundaryClass, PrintLevels)
{
    ks_face *f = polygon_face(unit_square_ccw());
    PrintCapture cap;
    EXPECT_EQ(ks_print(f->ob, 1), 0);
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_BOUNDARY\n->owner P  ->prev P  ->next P\n"
                               "->btype 0 (outer boundary)\nBoundary has 4 boundary tedges.\n");
    cap.clear();
    f->ob->btype = 7;
    EXPECT_EQ(ks_print(f->ob, 2), 0);
    const std::string text = cap.text();
    EXPECT_NE(text.find("->btype 7 (illegal value)\n"), std::string::npos);
    EXPECT_NE(text.find("\nBoundary Tedge 4 of 4: CLASS: KS_TEDGE\n"), std::string::npos);
    cap.clear();
    EXPECT_EQ(ks_print(f->ob, 0), 0);
    EXPECT_EQ(cap.text(), "CLASS: KS_BOUNDARY\n");
    drop(f);
}

TEST_F(BoundaryClass, FileRoundTrip)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_box(f->ob);
    MemoryStream out;
    ASSERT_EQ(ks_write(f->ob, out.stream()), 0);
    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    auto *b = static_cast<ks_boundary *>(back);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->owner, nullptr);
    EXPECT_EQ(ks_count(b), 4);
    EXPECT_EQ(ks_compare(f->ob, b), 0);
    ks_tedge *te = b->te0;
    for (int i = 0; i < 4; ++i, te = te->next)
        EXPECT_EQ(te->owner, b);
    ASSERT_NE(b->box, nullptr);
    EXPECT_DOUBLE_EQ(b->box->max[0], 1.0);
    ks_delete(&back);
    drop(f);
}

TEST_F(BoundaryClass, EmptyLoopIsNeitherWrittenNorRead)
{
    ks_boundary *b = static_cast<ks_boundary *>(ks_create(KS_BOUNDARY_ID));
    MemoryStream out;
    EXPECT_NE(ks_write(b, out.stream()), 0);
    EXPECT_TRUE(out.bytes().empty());
    ks_ob *o = b;
    ks_delete(&o);

    // A record of count 0 is refused.
    std::vector<unsigned char> bytes(std::begin("KS_BOUNDARY"), std::end("KS_BOUNDARY"));
    for (int i = 0; i < 12; ++i)
        bytes.push_back(0);
    MemoryStream in(bytes);
    EXPECT_EQ(ks_read(in.stream()), nullptr);
}

TEST_F(BoundaryClass, ReadRefusesForeignRecordsAndShortStreams)
{
    ks_face *f = polygon_face(unit_square_ccw());
    MemoryStream out;
    ASSERT_EQ(ks_write(f->ob, out.stream()), 0);
    const std::vector<unsigned char> whole = out.bytes();
    // Every cut-short record fails and leaves nothing behind.
    for (size_t n = 0; n < whole.size(); n += 7) {
        MemoryStream in(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << n;
        if (o)
            ks_delete(&o);
    }
    // A loop whose members are curves, not trimming edges.
    MemoryStream foreign;
    const char name[] = "KS_BOUNDARY";
    foreign.bytes().assign(name, name + sizeof name);
    const unsigned char one[4] = {0, 0, 0, 1};
    foreign.bytes().insert(foreign.bytes().end(), one, one + 4);
    MemoryStream curve_bytes;
    ks_curve *c = line({0, 0}, {1, 0});
    ASSERT_EQ(ks_write(c, curve_bytes.stream()), 0);
    drop(c);
    foreign.bytes().insert(foreign.bytes().end(), curve_bytes.bytes().begin(), curve_bytes.bytes().end());
    for (int i = 0; i < 8; ++i)
        foreign.bytes().push_back(0);
    foreign.rewind();
    EXPECT_EQ(ks_read(foreign.stream()), nullptr);
    drop(f);
}

TEST_F(BoundaryClass, FailedBoxWriteIsReported)
{
    ks_face *f = polygon_face(unit_square_ccw());
    ks_box(f->ob);
    MemoryStream out;
    ASSERT_EQ(ks_write(f->ob, out.stream()), 0);
    const long size = static_cast<long>(out.bytes().size());
    // The stream takes everything but the box's last byte.
    MemoryStream cut;
    cut.fail_after(size - 1);
    EXPECT_NE(ks_write(f->ob, cut.stream()), 0);
    drop(f);
}

TEST_F(BoundaryClass, MessageTables)
{
    ks_ob *b = ks_create(KS_BOUNDARY_ID);
    EXPECT_STREQ(ks_message(b, 15), "15: End of last tedge not equal to the start of first tedge.");
    EXPECT_STREQ(ks_message(b, 11), "11: Outer boundary does not have counter-clockwise orientation");
    EXPECT_STREQ(ks_message(b, 504), "4: Different parameter space boxes");
    ks_delete(&b);
}

} // namespace
