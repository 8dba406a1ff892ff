// Class KS_FACE: the rules of a face, delete, ring access, box and domain,
// print, and the object-file body with the twins inside the face.
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "refused_allocations.h"
#include "topology_fixtures.h"

#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/boundary_class.h"
#include "object/topology/face_class.h"

namespace {

using namespace topotest;

struct FaceClass : BalancedMemoryTest {};

// Takes the pointer by value, so the caller's own pointer keeps the old address after the delete
// and must not be used again.
void drop(ks_face *f)
{
    // ks_delete wants the address of a ks_ob pointer, which the address of a ks_face pointer is
    // not; hence the local of the base type.
    ks_ob *o = f;
    ks_delete(&o);
}

// Offset of N in a face record without a box: the tail is N, the N
// entries, flipnorm, ftype and the empty box record.
size_t n_offset(const std::vector<unsigned char> &bytes, int N)
{
    // N, flipnorm, ftype and the box record take 4 bytes each, which is the 16; the entries take 4
    // each. For N = 4 the count starts 32 bytes before the end. A face written with a filled box
    // would have a longer tail, and this offset would miss.
    return bytes.size() - 4 * static_cast<size_t>(N) - 16;
}

TEST_F(FaceClass, SeamTwinsRoundTrip)
{
    SeamFace s;
    ASSERT_NE(s.face, nullptr);
    EXPECT_EQ(ks_check(s.face), 0);
    MemoryStream out;
    ASSERT_EQ(ks_write(s.face, out.stream()), 0);
    // Looked at after the write, because writing must leave no value but 0 or 1 behind in the
    // model it was given.
    for (ks_tedge *te : s.edges())
        EXPECT_TRUE(te->revedge == 0 || te->revedge == 1);
    EXPECT_EQ(s.right->revedge, 0);
    EXPECT_EQ(s.left->revedge, 1);

    // N is the number of trimming edges; the seam entries name each other
    // (right is edge 2, left edge 4).
    const std::vector<unsigned char> &bytes = out.bytes();
    const size_t at = n_offset(bytes, 4);
    // Entry k lies at at + 4 * k and counts edges from 1, so that 0 can mean no twin. Entry 2 at
    // at + 8 holds 4, and entry 4 at at + 16 holds 2.
    EXPECT_EQ(int_at(bytes, at), 4);
    EXPECT_EQ(int_at(bytes, at + 4), 0);
    EXPECT_EQ(int_at(bytes, at + 8), 4);
    EXPECT_EQ(int_at(bytes, at + 12), 0);
    EXPECT_EQ(int_at(bytes, at + 16), 2);

    MemoryStream in(bytes);
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    auto *f = static_cast<ks_face *>(back);
    // A face that has just been read is a ring of one: next and prev lead back to itself and are
    // not null.
    EXPECT_EQ(f->next, f);
    EXPECT_EQ(f->prev, f);
    const std::vector<ks_tedge *> e = edges_of(f);
    ASSERT_EQ(e.size(), 4u);
    // The vector counts from 0, so edges 2 and 4 of the table are e[1] and e[3] here.
    EXPECT_EQ(e[1]->twin, e[3]);
    EXPECT_EQ(e[3]->twin, e[1]);
    EXPECT_EQ(e[0]->twin, nullptr);
    EXPECT_EQ(e[2]->twin, nullptr);
    // The left side has no 3-D curve of its own, even after reading; the curve is reached through
    // its twin e[1].
    EXPECT_EQ(e[3]->edge, nullptr);
    EXPECT_EQ(e[1]->revedge, 0);
    EXPECT_EQ(e[3]->revedge, 1);
    // The loop must belong to the new face, not to the one that was written.
    EXPECT_EQ(f->ob->owner, f);
    EXPECT_EQ(ks_compare(s.face, f), 0);
    EXPECT_EQ(ks_check(f), 0);
    ks_delete(&back);
}

TEST_F(FaceClass, FailedWritesRestoreEveryRevedge)
{
    SeamFace s;
    MemoryStream out;
    ASSERT_EQ(ks_write(s.face, out.stream()), 0);
    const long size = static_cast<long>(out.bytes().size());
    // Runs through every byte count short of the full record, so the write is cut at each possible
    // place. The full size is left out because that write would succeed.
    for (long limit = 0; limit < size; ++limit) {
        MemoryStream cut;
        cut.fail_after(limit);
        EXPECT_NE(ks_write(s.face, cut.stream()), 0) << limit;
        EXPECT_EQ(s.bottom->revedge, 0) << limit;
        EXPECT_EQ(s.right->revedge, 0) << limit;
        EXPECT_EQ(s.top->revedge, 0) << limit;
        EXPECT_EQ(s.left->revedge, 1) << limit;
    }
    // A trimming edge that its own writer refuses fails the face before a
    // byte is written, and the other edges keep their values.
    s.top->gcon = 5;
    MemoryStream refused;
    EXPECT_NE(ks_write(s.face, refused.stream()), 0);
    EXPECT_TRUE(refused.bytes().empty());
    EXPECT_EQ(s.right->revedge, 0);
    EXPECT_EQ(s.left->revedge, 1);
    s.top->gcon = -1;
}

TEST_F(FaceClass, TwinsInOtherFacesAreNotWritten)
{
    TwinPair p;
    // The pair's faces are hand-made with a loop of one edge each; the loop
    // is wrapped in a face made by the builders for writing.
    MemoryStream out;
    ASSERT_EQ(ks_write(p.fa, out.stream()), 0);
    const std::vector<unsigned char> &bytes = out.bytes();
    // With N = 0 there are no entries, so the count sits 16 bytes before the end. It is 0 although
    // the loop has one edge, since a twin in another face has no number in this table.
    EXPECT_EQ(int_at(bytes, bytes.size() - 16), 0) << "N";
    MemoryStream in(bytes);
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<ks_face *>(back)->ob->te0->twin, nullptr);
    ks_delete(&back);
}

TEST_F(FaceClass, ReadRefusesBadTwinTables)
{
    SeamFace s;
    MemoryStream out;
    ASSERT_EQ(ks_write(s.face, out.stream()), 0);
    const std::vector<unsigned char> good = out.bytes();
    const size_t at = n_offset(good, 4);
    // One changed integer: the label shown on failure, the byte offset it is written to, and the
    // value put there.
    struct Case {
        const char *what;
        size_t offset;
        int value;
    };
    // The offsets are relative to N: at is N itself, at + 4 and at + 8 are entries 1 and 2, and at
    // - 4 is the integer just before N. With four edges, 5 is the first entry value out of range.
    const std::vector<Case> cases = {
        {"entry N + 1", at + 8, 5},
        {"negative entry", at + 4, -1},
        {"N other than the edge count", at, 3},
        {"N larger than the edge count", at, 5},
        {"negative N", at, -2},
        {"continuation other than 0 or 1", at - 4, 2},
    };
    for (const Case &c : cases) {
        // A fresh copy for each case, so that a refusal can only come from the one integer changed
        // in it.
        std::vector<unsigned char> bad = good;
        put_int(bad, c.offset, c.value);
        MemoryStream in(bad);
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << c.what;
        // Reached only when the expectation above has failed; deleting the object keeps that
        // failure from turning into a leak as well.
        if (o)
            ks_delete(&o);
    }
    // Entry 0 everywhere is a face without twins.
    std::vector<unsigned char> none = good;
    // Both ends of the seam are cleared while N stays 4, so a table holding nothing but zeros has
    // to be accepted.
    put_int(none, at + 8, 0);
    put_int(none, at + 16, 0);
    MemoryStream in(none);
    ks_ob *o = ks_read(in.stream());
    ASSERT_NE(o, nullptr);
    for (ks_tedge *te : edges_of(static_cast<ks_face *>(o)))
        EXPECT_EQ(te->twin, nullptr);
    ks_delete(&o);
}

TEST_F(FaceClass, ReadCutShortLeavesNothing)
{
    SeamFace s;
    MemoryStream out;
    ASSERT_EQ(ks_write(s.face, out.stream()), 0);
    const std::vector<unsigned char> whole = out.bytes();
    // Steps of 5 over 4-byte integers put the cuts inside numbers as well as between them. The
    // first round reads an empty stream, and the whole record is never tried.
    for (size_t n = 0; n < whole.size(); n += 5) {
        MemoryStream in(std::vector<unsigned char>(whole.begin(), whole.begin() + static_cast<long>(n)));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << n;
        if (o)
            ks_delete(&o);
    }
}

TEST_F(FaceClass, ReadRefusedAllocationsLeaveNothing)
{
    SeamFace s;
    MemoryStream out;
    ASSERT_EQ(ks_write(s.face, out.stream()), 0);
    // Counts the allocations of a read that succeeds, which gives the range of refusals to try
    // next; a negative count would mean there is nothing to go by.
    const long needed = read_allocations(mem, out.bytes());
    ASSERT_GE(needed, 0);
    expect_reads_refused_whole(mem, out.bytes(), 0, needed);
    // Blocks are given back together with their size, so the clean-up after a half-finished read
    // must also name the right sizes.
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(FaceClass, LargeTwinTablesRoundTrip)
{
    // 130 sides on a circle, each of the first 65 the twin of the side 65
    // further on, which leaves its 3-D curve to it: more entries than the
    // table keeps on the stack.
    const double pi = std::acos(-1.0);
    std::vector<std::vector<double>> corners;
    // The corners lie on a circle of radius 0.4 about (0.5, 0.5), so all coordinates stay between
    // 0.1 and 0.9.
    for (int i = 0; i < 130; ++i)
        corners.push_back({0.5 + 0.4 * std::cos(2 * pi * i / 130), 0.5 + 0.4 * std::sin(2 * pi * i / 130)});
    ks_face *f = polygon_face(corners);
    std::vector<ks_tedge *> e = edges_of(f);
    ASSERT_EQ(e.size(), 130u);
    for (int i = 0; i < 65; ++i) {
        // The curve of the later side is freed before the two are linked, so that only the earlier
        // side holds one. For i = 0, side 65 loses its curve and then names side 0 as its twin,
        // and side 0 names side 65.
        ks_db_crv(&e[i + 65]->edge);
        e[i]->twin = e[i + 65];
        e[i + 65]->twin = e[i];
    }
    MemoryStream out;
    ASSERT_EQ(ks_write(f, out.stream()), 0);
    for (ks_tedge *te : e)
        EXPECT_EQ(te->revedge, 0);
    EXPECT_EQ(int_at(out.bytes(), n_offset(out.bytes(), 130)), 130);

    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    const std::vector<ks_tedge *> r = edges_of(static_cast<ks_face *>(back));
    ASSERT_EQ(r.size(), 130u);
    // Adding 65 modulo 130 gives the partner from either half: side 3 leads to 68, and side 68
    // leads back to 3.
    for (int i = 0; i < 130; ++i)
        EXPECT_EQ(r[i]->twin, r[(i + 65) % 130]) << i;
    ks_delete(&back);

    // The table's own block is among the allocations a read may be refused.
    const long needed = read_allocations(mem, out.bytes());
    // Only the last few allocations are refused. The table stands in the tail of the record, after
    // the edges, so its block is asked for late, and trying every allocation of 130 edges would
    // repeat the test above at length.
    expect_reads_refused_whole(mem, out.bytes(), needed - 8, needed);
    drop(f);
}

TEST_F(FaceClass, DeletingAFaceHandsSharedCurvesToTwinsElsewhere)
{
    TwinPair p;
    // Remembered before the delete, because p.b must end up with this very curve and not with a
    // copy of it.
    ks_curve *shared = p.a->edge;
    ks_ob *fa = p.fa;
    ks_delete(&fa);
    // ks_delete cleared only the local fa. p.fa still holds the address of the deleted face and is
    // set to null before p itself goes out of scope.
    p.fa = nullptr;
    EXPECT_EQ(fa, nullptr);
    EXPECT_EQ(p.b->edge, shared);
    EXPECT_EQ(p.b->twin, nullptr);
    EXPECT_EQ(p.b->gcon, -1);
}

TEST_F(FaceClass, ReadRefusesASurfaceThatIsNoSurface)
{
    // A face record whose surface record holds a curve.
    MemoryStream bytes;
    const char name[] = "KS_FACE";
    // sizeof counts the terminating zero, so the name goes in as 8 bytes, the zero included.
    bytes.bytes().assign(name, name + sizeof name);
    const unsigned char one[4] = {0, 0, 0, 1};
    bytes.bytes().insert(bytes.bytes().end(), one, one + 4);
    MemoryStream curve_bytes;
    ks_curve *c = line({0, 0, 0}, {1, 0, 0});
    ASSERT_EQ(ks_write(c, curve_bytes.stream()), 0);
    // The curve is needed only for its bytes, so it is freed before the read that is under test.
    ks_db_crv(&c);
    bytes.bytes().insert(bytes.bytes().end(), curve_bytes.bytes().begin(), curve_bytes.bytes().end());
    // The record was put together in place, so reading has to be set back to its first byte.
    bytes.rewind();
    EXPECT_EQ(ks_read(bytes.stream()), nullptr);
}

TEST_F(FaceClass, BoxRefusedAllocationIsNoBox)
{
    ks_face *f = polygon_face(unit_square_ccw());
    // Refusals count from 0, so this one hits the first allocation that ks_box makes.
    mem.fail_once(0);
    EXPECT_EQ(ks_box(f), nullptr);
    mem.fail_from(-1);
    // The refused attempt must leave the pointer null; the next call, with allocation working
    // again, then builds the box from the start.
    EXPECT_EQ(f->box, nullptr);
    EXPECT_NE(ks_box(f), nullptr);
    drop(f);
}

TEST_F(FaceClass, FaceRules)
{
    {
        // A face fresh from ks_create has no loop yet, so it counts 0 components and breaks rule
        // 10 before anything else is looked at.
        ks_ob *empty = ks_create(KS_FACE_ID);
        EXPECT_EQ(ks_check(empty), 10);
        EXPECT_EQ(ks_count(empty), 0);
        ks_delete(&empty);
    }
    ks_face *f = polygon_face(unit_square_ccw());
    EXPECT_EQ(ks_check(f), 0);
    f->flipnorm = 2;
    EXPECT_EQ(ks_check(f), 12);
    f->flipnorm = 1;
    EXPECT_EQ(ks_check(f), 0);
    f->ftype = -1;
    EXPECT_EQ(ks_check(f), 13);
    int answer = 0;
    f->flipnorm = -1;
    // flipnorm and ftype are both out of range now. ks_check stops at the first broken rule, while
    // the check with messages goes on, lists 12 and 13, and answers 100.
    EXPECT_EQ(debug_numbers(f, 0, &answer), (std::vector<int>{12, 13}));
    EXPECT_EQ(answer, 100);
    f->flipnorm = 0;
    f->ftype = 0;
    // A clockwise outer loop is a bad boundary component.
    f->ob->btype = 1;
    EXPECT_EQ(ks_check(f), 2);
    // With the orientation switched off the face's own rule shows.
    ks_o_check_allow_bad_boundary_orientation(1);
    EXPECT_EQ(ks_check(f), 8);
    // The relaxations are counters, so each call with 1 needs its call with 0, or later tests
    // would run with the rule still relaxed.
    ks_o_check_allow_bad_boundary_orientation(0);
    f->ob->btype = 0;
    // A loop owned by another face.
    ks_face *g = polygon_face(unit_square_ccw());
    f->ob->owner = g;
    EXPECT_EQ(ks_check(f), 7);
    // The owner is put back before g is deleted; otherwise the loop would point to a face that no
    // longer exists.
    f->ob->owner = f;
    drop(g);
    // Without a surface the trimming edges fail first; the check with
    // messages goes on to the face's own rule.
    ks_surface *srf = f->srf;
    f->srf = nullptr;
    EXPECT_EQ(ks_check(f), 2);
    EXPECT_EQ(debug_numbers(f, 0, &answer), (std::vector<int>{2, 11, 14}));
    // The face must have its surface back before the delete, or the surface would be left behind.
    f->srf = srf;
    drop(f);
}

TEST_F(FaceClass, InnerLoopsMustBeInner)
{
    ks_face *f = polygon_face({{0, 0}, {3, 0}, {3, 3}, {0, 3}}, 0, 0, 3, 0, 3);
    // The inner ring runs clockwise, with a signed area of -1, against +9 for the counterclockwise
    // outer square; btype 1 goes with that direction.
    ks_boundary *inner = ks_bld_bnd(f->ob, nullptr, f, 1, polygon_ring({{1, 1}, {1, 2}, {2, 2}, {2, 1}}));
    EXPECT_EQ(ks_check(f), 0);
    EXPECT_EQ(ks_count(f), 2);
    EXPECT_EQ(ks_index(f, 1), inner);
    // Negative indexes count from the end, so with two loops -1 and 1 name the same one.
    EXPECT_EQ(ks_index(f, -1), inner);
    EXPECT_EQ(ks_index(f, 0), f->ob);
    inner->btype = 0;
    // With btype 0 the clockwise loop would first fail as a bad component. Relaxing the
    // orientation lets the face's own rule 9 come through.
    ks_o_check_allow_bad_boundary_orientation(1);
    EXPECT_EQ(ks_check(f), 9);
    ks_o_check_allow_bad_boundary_orientation(0);
    inner->btype = 1;
    // The face with two loops round-trips with its loops in order.
    MemoryStream out;
    ASSERT_EQ(ks_write(f, out.stream()), 0);
    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(f, back), 0);
    EXPECT_EQ(ks_check(back), 0);
    ks_delete(&back);
    drop(f);
}

TEST_F(FaceClass, DeletingFacesOfAShell)
{
    // The shell is raw memory, so its fields are set by hand, and it is given back at the end by
    // size and not through ks_delete.
    auto *shell = static_cast<ks_shell *>(ks_al_mem(sizeof(ks_shell)));
    shell->id = KS_SHELL_ID;
    shell->next = shell->prev = shell;
    shell->owner = nullptr;
    shell->outer = 0;
    shell->box = nullptr;
    ks_face *a = polygon_face(unit_square_ccw());
    ks_face *b = polygon_face(unit_square_ccw());
    // b joins a's ring after it.
    b->next = a;
    b->prev = a;
    a->next = b;
    a->prev = b;
    a->owner = b->owner = shell;
    shell->face0 = a;
    // a is the face the shell points to, so its delete has to move face0 on to b and also close
    // the ring around b.
    drop(a);
    EXPECT_EQ(shell->face0, b);
    EXPECT_EQ(b->next, b);
    EXPECT_EQ(b->prev, b);
    drop(b);
    // Deleting the last face must leave the shell with a null face0, not with the address of a
    // deleted face.
    EXPECT_EQ(shell->face0, nullptr);
    ks_dal_mem(reinterpret_cast<void **>(&shell), sizeof(ks_shell));
}

TEST_F(FaceClass, BoxIsTheSurfacesDomainIsTheOuterLoops)
{
    ks_face *f = polygon_face({{0.25, 0.25}, {0.5, 0.25}, {0.5, 0.75}, {0.25, 0.75}}, 0, 0, 2, 0, 1);
    ks_mmbox *box = ks_box(f);
    ASSERT_NE(box, nullptr);
    // The box covers the whole surface, x from 0 to 2, although the trimmed part only reaches from
    // 0.25 to 0.5.
    EXPECT_DOUBLE_EQ(box->min[0], 0.0);
    EXPECT_DOUBLE_EQ(box->max[0], 2.0);
    EXPECT_DOUBLE_EQ(box->max[1], 1.0);
    EXPECT_DOUBLE_EQ(box->max[2], 0.0);
    double dom[4];
    ASSERT_EQ(ks_domain(f, dom), 0);
    // The order is both minima, then both maxima: u from 0.25 to 0.5 and v from 0.25 to 0.75.
    EXPECT_DOUBLE_EQ(dom[0], 0.25);
    EXPECT_DOUBLE_EQ(dom[1], 0.25);
    EXPECT_DOUBLE_EQ(dom[2], 0.5);
    EXPECT_DOUBLE_EQ(dom[3], 0.75);
    EXPECT_EQ(ks_dim(f), 3);
    EXPECT_EQ(ks_domain_dim(f), 2);
    // Translation moves the cached box with the face.
    const double V[3] = {1, 2, 3};
    EXPECT_EQ(ks_translate(f, V), 0);
    EXPECT_DOUBLE_EQ(ks_box(f)->max[2], 3.0);
    EXPECT_DOUBLE_EQ(ks_box(f)->min[0], 1.0);
    double P[3];
    // The surface maps (0.5, 0.5) to the point (0.5, 0.5, 0), so the translation by (1, 2, 3)
    // shows up directly as (1.5, 2.5, 3).
    ASSERT_GE(ks_eval2_0(0.5, 0.5, f, P), 0);
    EXPECT_DOUBLE_EQ(P[0], 1.5);
    EXPECT_DOUBLE_EQ(P[1], 2.5);
    EXPECT_DOUBLE_EQ(P[2], 3.0);
    const double O[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(f, O, 2.0), 0);
    EXPECT_DOUBLE_EQ(ks_box(f)->max[2], 6.0);
    drop(f);
}

TEST_F(FaceClass, BoxdelReachesTheWholeRing)
{
    ks_face *a = polygon_face(unit_square_ccw());
    ks_face *b = polygon_face(unit_square_ccw());
    b->next = b->prev = a;
    a->next = a->prev = b;
    // Both boxes must exist first: the test is about emptying boxes that are there.
    ks_box(a);
    ks_box(b);
    ASSERT_LE(a->box->min[0], a->box->max[0]);
    EXPECT_EQ(ks_boxdel(a), 0);
    // ks_boxdel does not free the box; a minimum above the maximum marks it as empty. The call
    // names only a, and b is reached through the ring.
    EXPECT_GT(a->box->min[0], a->box->max[0]);
    EXPECT_GT(b->box->min[0], b->box->max[0]);
    a->next = a->prev = a;
    b->next = b->prev = b;
    drop(a);
    drop(b);
}

TEST_F(FaceClass, SizeAndMirror)
{
    ks_face *f = polygon_face(unit_square_ccw());
    // The first size makes the boxes the loop's size counts.
    const int first = ks_size(f);
    // The face has no box yet at this point, so its size is the record, the loop and the surface;
    // the box joins the sum below.
    EXPECT_EQ(first, static_cast<int>(sizeof(ks_face)) + ks_size(f->ob) + ks_size(f->srf));
    ks_box(f);
    EXPECT_EQ(ks_size(f),
              static_cast<int>(sizeof(ks_face)) + ks_size(f->ob) + ks_size(f->srf) + ks_box_size(f->box, 3));
    // Mirrored in the plane x = 0.5: the surface and the trimming edges'
    // 3-D edges move, the cached box is dropped, the pedges stay.
    const double P[3] = {0.5, 0, 0}, N[3] = {1, 0, 0};
    // The mirror takes x to 1 - x, so a corner at x = 0 lands on x = 1.
    EXPECT_EQ(ks_mirror(f, P, N), 0);
    EXPECT_GT(f->box->min[0], f->box->max[0]);
    double Q[3];
    ASSERT_GE(ks_eval2_0(0.0, 0.0, f, Q), 0);
    EXPECT_DOUBLE_EQ(Q[0], 1.0);
    ASSERT_GE(ks_eval1_0(0.0, f->ob->te0->edge, Q), 0);
    EXPECT_DOUBLE_EQ(Q[0], 1.0);
    ASSERT_GE(ks_eval1_0(0.0, f->ob->te0->pedge, Q), 0);
    EXPECT_DOUBLE_EQ(Q[0], 0.0);
    drop(f);
}

TEST_F(FaceClass, OperationsNotProvided)
{
    ks_face *f = polygon_face(unit_square_ccw());
    const double P[3] = {0.5, 0.5, 0};
    double uv[2];
    EXPECT_EQ(ks_close_point(f, P, uv), -1);
    EXPECT_EQ(ks_active1(f, 0.5), -1);
    double st[2];
    // The face answers as its surface does, without regard to the trimming; only the two return
    // values are compared, not uv and st.
    EXPECT_EQ(ks_point_on(f, P, 1e-3, uv), ks_point_on(f->srf, P, 1e-3, st));
    drop(f);
}

TEST_F(FaceClass, PrintLevels)
{
    ks_face *f = polygon_face(unit_square_ccw());
    PrintCapture cap;
    EXPECT_EQ(ks_print(f, 1), 0);
    // The addresses differ from run to run, so they are masked before the text is compared as a
    // whole.
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_FACE\n->owner P  ->prev P  ->next P\n->flipnorm 0\n"
                               "->ftype 0\nFace has 1 boundary component.\n");
    cap.clear();
    EXPECT_EQ(ks_print(f, 2), 0);
    const std::string text = cap.text();
    EXPECT_NE(text.find("\nFace Boundary 1 of 1 (outer): CLASS: KS_BOUNDARY\n"), std::string::npos);
    EXPECT_NE(text.find("\nFace Surface: CLASS: KS_SURFACE\n"), std::string::npos);
    drop(f);
}

TEST_F(FaceClass, MessageTables)
{
    ks_ob *f = ks_create(KS_FACE_ID);
    // The same class table serves checks and comparisons: numbers from 500 up are comparison
    // results, and their text shows the number less 500, as 506 shows 6.
    EXPECT_STREQ(ks_message(f, 14), "14: face is not G1");
    EXPECT_STREQ(ks_message(f, 9), "9: Tne face has an inner boundary with ->btype != 1.");
    EXPECT_STREQ(ks_message(f, 506), "6: different ->box values");
    ks_delete(&f);
}

} // namespace
