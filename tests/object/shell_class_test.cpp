// Classes KS_SHELL, KS_PART and KS_ASSEMBLY: the shell's rules, its
// object-file body with the twin links across faces, rings of shells and
// parts, boxes and the maps.
#include <map>
#include <string>
#include <vector>

#include "ks_test.h"
#include "memory_stream.h"
#include "print_capture.h"
#include "refused_allocations.h"
#include "topology_fixtures.h"

#include "object/model/messages.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/assembly_class.h"
#include "object/topology/part_class.h"
#include "object/topology/shell_class.h"

namespace {

using namespace topotest;

struct ShellClass : BalancedMemoryTest {};

using topotest::partners;

// Offset of N in a shell record without a box: the tail is N, the N
// entries, outer and the empty box record.
size_t n_offset(const std::vector<unsigned char> &bytes, int N)
{
    // The 12 is N, outer and the box record at four bytes each. For the cube N is 24, so the
    // offset is size - 96 - 12 = size - 108, with outer at size - 8 and the box in the last four
    // bytes.
    return bytes.size() - 4 * static_cast<size_t>(N) - 12;
}

// Takes an untyped pointer so that shells, parts, assemblies and plain objects can all be passed.
// The delete works on a local copy, so the caller's own pointer keeps its old value and must not
// be used afterwards.
void drop(void *ob)
{
    ks_ob *o = ob;
    if (o)
        ks_delete(&o);
}

TEST_F(ShellClass, Registration)
{
    const struct {
        ks_class_id id;
        const char *name;
    } classes[] = {{KS_SHELL_ID, "KS_SHELL"}, {KS_PART_ID, "KS_PART"}, {KS_ASSEMBLY_ID, "KS_ASSEMBLY"}};
    for (const auto &c : classes) {
        EXPECT_STREQ(ks_name(c.id), c.name);
        ASSERT_NE(ks_get_class_record(c.id), nullptr);
        EXPECT_EQ(ks_get_class_record(c.id)->parent, KS_GOB_ID);
        ks_ob *o = ks_create(c.id);
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(ks_id_object(o), c.id);
        ks_delete(&o);
    }
    // The class supplies the wording for its check numbers, and ks_message puts the number in
    // front. The tests below compare the same numbers with the answers of ks_check.
    ks_ob *s = ks_create(KS_SHELL_ID);
    EXPECT_STREQ(ks_message(s, 17), "17: The shell has a bad face, but the problem is subtle.");
    EXPECT_STREQ(ks_message(s, 9), "9: The shell's ->outer flag is > 1");
    EXPECT_STREQ(ks_message(s, 14), "14: The shell's faces have inconsistant normals.");
    ks_delete(&s);
}

TEST_F(ShellClass, CubeIsSoundAndClosed)
{
    CubeShell c;
    ASSERT_NE(c.shell, nullptr);
    EXPECT_EQ(ks_count(c.shell), 6);
    EXPECT_EQ(ks_dim(c.shell), 3);
    EXPECT_EQ(ks_index(c.shell, 0), c.faces[0]);
    EXPECT_EQ(ks_index(c.shell, 2), c.faces[2]);
    // Indices count from 0 along the face ring, and -1 answers the last face, here faces[5].
    EXPECT_EQ(ks_index(c.shell, -1), c.faces[5]);
    for (ks_face *f : c.faces)
        EXPECT_EQ(f->owner, c.shell);
    for (ks_tedge *te : c.edges()) {
        ASSERT_NE(te->twin, nullptr);
        EXPECT_EQ(te->twin->twin, te);
        // Two owners up from a trimming edge, past its boundary, is its face. On a cube the two
        // edges of a pair lie on different faces, so a twin within the same face would mean the
        // fixture is wired wrongly.
        EXPECT_NE(te->twin->owner->owner, te->owner->owner);
    }
    EXPECT_EQ(ks_check(c.shell), 0);
}

TEST_F(ShellClass, BoxShellRoundTripKeepsEveryPartner)
{
    CubeShell c;
    const std::vector<ks_tedge *> before = c.edges();
    // Pointers cannot be compared across a write and a read, so the pairing is kept as positions
    // in the edge order, counted from 0.
    const std::vector<int> pairs = partners(before);
    std::vector<int> revedges;
    for (ks_tedge *te : before)
        revedges.push_back(te->revedge);

    // The flags were saved first because the write must leave the source as it was: each revedge
    // has to be 0 or 1 again afterwards, and the same one as before.
    MemoryStream out;
    ASSERT_EQ(ks_write(c.shell, out.stream()), 0);
    for (size_t i = 0; i < before.size(); ++i) {
        EXPECT_TRUE(before[i]->revedge == 0 || before[i]->revedge == 1) << i;
        EXPECT_EQ(before[i]->revedge, revedges[i]) << i;
    }
    // The table names each edge's twin by its number from 1.
    const std::vector<unsigned char> &bytes = out.bytes();
    const size_t at = n_offset(bytes, 24);
    ASSERT_EQ(int_at(bytes, at), 24);
    // Positions count from 0 and table entries from 1, which leaves 0 free to mean no twin. An
    // edge paired with position 6 is thus written as 7.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(int_at(bytes, at + 4 + 4 * static_cast<size_t>(i)), pairs[static_cast<size_t>(i)] + 1) << i;
    EXPECT_EQ(int_at(bytes, bytes.size() - 8), 1) << "outer";

    MemoryStream in(bytes);
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    auto *s = static_cast<ks_shell *>(back);
    // A shell that is read alone comes back as a ring of one, linked to itself both ways.
    EXPECT_EQ(s->next, s);
    EXPECT_EQ(s->prev, s);
    EXPECT_EQ(s->outer, 1);
    const std::vector<ks_tedge *> after = edges_of(s);
    ASSERT_EQ(after.size(), before.size());
    EXPECT_EQ(partners(after), pairs);
    for (size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i]->revedge, revedges[i]) << i;
        // One edge of a pair holds the 3-D curve and its twin has none. The curves read back are
        // new objects, so what is compared is which edges have one.
        EXPECT_EQ(after[i]->edge == nullptr, before[i]->edge == nullptr) << i;
    }
    ks_face *f = s->face0;
    // The step count is fixed at six, so the walk ends even if the ring of faces were closed
    // wrongly.
    for (int i = 0; i < 6; ++i, f = f->next)
        EXPECT_EQ(f->owner, s);
    EXPECT_EQ(ks_compare(c.shell, s), 0);
    EXPECT_EQ(ks_check(s), 0);
    ks_delete(&back);
}

TEST_F(ShellClass, FailedWritesRestoreEveryRevedge)
{
    CubeShell c;
    std::vector<int> revedges;
    for (ks_tedge *te : c.edges())
        revedges.push_back(te->revedge);
    MemoryStream out;
    ASSERT_EQ(ks_write(c.shell, out.stream()), 0);
    const long size = static_cast<long>(out.bytes().size());
    // Every cut in the twin table and tail, and a spread of cuts before.
    for (long limit = 0; limit < size; limit += (limit < size - 140 ? 37 : 1)) {
        MemoryStream cut;
        cut.fail_after(limit);
        EXPECT_NE(ks_write(c.shell, cut.stream()), 0) << limit;
        // One cube serves for all the limits, so a flag left changed by one failed write would
        // show up here at once and not be hidden by a new fixture.
        const std::vector<ks_tedge *> e = c.edges();
        for (size_t i = 0; i < e.size(); ++i)
            ASSERT_EQ(e[i]->revedge, revedges[i]) << limit << " edge " << i;
    }
}

TEST_F(ShellClass, WritesRefusedBeforeAByte)
{
    CubeShell c;
    // The valid values are -1, 0 and 1, and these two lie just outside on either side. The stream
    // must stay empty, so the value has to be judged before the class name goes out.
    for (int outer : {-2, 2}) {
        c.shell->outer = outer;
        MemoryStream out;
        EXPECT_NE(ks_write(c.shell, out.stream()), 0) << outer;
        EXPECT_TRUE(out.bytes().empty()) << outer;
    }
    c.shell->outer = 1;
    ks_ob *empty = ks_create(KS_SHELL_ID);
    MemoryStream out;
    EXPECT_NE(ks_write(empty, out.stream()), 0);
    EXPECT_TRUE(out.bytes().empty());
    ks_delete(&empty);
}

TEST_F(ShellClass, ReadRefusesBadBodies)
{
    CubeShell c;
    MemoryStream out;
    ASSERT_EQ(ks_write(c.shell, out.stream()), 0);
    const std::vector<unsigned char> good = out.bytes();
    const size_t at = n_offset(good, 24);
    // The last eight bytes are outer and the empty box record, so this offset holds only while the
    // cube has no box.
    const size_t outer_at = good.size() - 8;
    struct Case {
        const char *what;
        size_t offset;
        int value;
    };
    // Each case changes one int of a sound record, so the refusal can be put down to that int.
    // With 24 edges an entry may run from 0 to 24, which makes 25 the first name past the end. N
    // must equal the number of edges the faces brought, so 23 and 25 both fail. The int at at - 4
    // closes the list of faces and must be 0, where a 1 would announce another face.
    const std::vector<Case> cases = {
        {"entry N + 1", at + 4, 25},
        {"negative entry", at + 8, -1},
        {"N below the edge count", at, 23},
        {"N above the edge count", at, 25},
        {"N of 0", at, 0},
        {"negative N", at, -3},
        {"end of faces other than 0", at - 4, 2},
        {"outer 2", outer_at, 2},
        {"outer -2", outer_at, -2},
    };
    for (const Case &cs : cases) {
        std::vector<unsigned char> bad = good;
        put_int(bad, cs.offset, cs.value);
        MemoryStream in(bad);
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << cs.what;
        drop(o);
    }
    // Cut lengths grow by 29 while more than 140 bytes are still missing, then by 1, so the
    // densest cuts fall on the twin table and the tail. The full length is never tried, because
    // that record is sound.
    for (size_t n = 0; n < good.size(); n += (n + 140 < good.size() ? 29 : 1)) {
        MemoryStream in(std::vector<unsigned char>(good.begin(), good.begin() + static_cast<long>(n)));
        ks_ob *o = ks_read(in.stream());
        EXPECT_EQ(o, nullptr) << n;
        drop(o);
    }
}

TEST_F(ShellClass, ReadWithoutFacesFails)
{
    // A shell without faces cannot be written; its record is made from the
    // cube's header followed at once by the end of the faces.
    MemoryStream cube_out;
    {
        CubeShell c;
        ASSERT_EQ(ks_write(c.shell, cube_out.stream()), 0);
    }
    const std::vector<unsigned char> &cube = cube_out.bytes();
    // Locate the first continuation int: the byte after the class name.
    const std::string name = "KS_SHELL";
    // The string is built from a range, so zero bytes in the record do not end it, and a position
    // found in it is also an offset into cube.
    size_t pos = std::string(cube.begin(), cube.end()).find(name);
    ASSERT_NE(pos, std::string::npos);
    size_t header = pos + name.size();
    // The search moves one byte at a time because an int in the record need not be aligned. It
    // stops at the first four bytes that read as 1, the mark that a face follows.
    while (header < cube.size() && int_at(cube, header) != 1)
        ++header;
    std::vector<unsigned char> bytes(cube.begin(), cube.begin() + static_cast<long>(header));
    // Four zero bytes are the int 0, the mark that ends the faces, put where the first face was
    // announced. The record stops there, with no twin table or tail.
    bytes.insert(bytes.end(), {0, 0, 0, 0});
    MemoryStream in(bytes);
    ks_ob *o = ks_read(in.stream());
    EXPECT_EQ(o, nullptr);
    drop(o);
}

TEST_F(ShellClass, TwinsInAnotherShellAreWrittenAsZero)
{
    // The two faces share an edge, but each goes into a shell of its own, so the twin of each
    // shell's single edge lies outside that shell.
    TwinPair p;
    ks_shell *sa = ks_bld_sh(nullptr, nullptr, nullptr, 0, p.fa);
    ks_shell *sb = ks_bld_sh(nullptr, nullptr, nullptr, 0, p.fb);
    p.fa = p.fb = nullptr; // now the shells own them
    MemoryStream out;
    ASSERT_EQ(ks_write(sa, out.stream()), 0);
    const std::vector<unsigned char> &bytes = out.bytes();
    // With N = 1 the table starts 16 bytes before the end: N is 1 and its only entry is 0, because
    // the twin has no number within this shell.
    EXPECT_EQ(int_at(bytes, n_offset(bytes, 1)), 1);
    EXPECT_EQ(int_at(bytes, n_offset(bytes, 1) + 4), 0);
    // Writing 0 only concerns the record. The link between the two live shells must still be there
    // afterwards, while the shell read back has none.
    EXPECT_EQ(sa->face0->ob->te0->twin, sb->face0->ob->te0);
    MemoryStream in(bytes);
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(static_cast<ks_shell *>(back)->face0->ob->te0->twin, nullptr);
    ks_delete(&back);
    drop(sa);
    drop(sb);
}

TEST_F(ShellClass, ReadRefusedAllocationsLeaveNothing)
{
    CubeShell c;
    MemoryStream out;
    ASSERT_EQ(ks_write(c.shell, out.stream()), 0);
    // The number of allocations is measured on this very record, so the range of refusals tried
    // follows the reader when it comes to need more or fewer.
    const long needed = read_allocations(mem, out.bytes());
    ASSERT_GE(needed, 0);
    expect_reads_refused_whole(mem, out.bytes(), 0, needed);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

// The pair of cube edges along one cube edge: the holder and its twin.
void unpair_one(CubeShell &c)
{
    // Both links are cut together, since a link that is not returned would be a different fault.
    // The pair's curve hangs on a alone, so b would be left with no curve at all.
    ks_tedge *a = c.faces[0]->ob->te0;
    ks_tedge *b = a->twin;
    ASSERT_NE(a->edge, nullptr);
    a->twin = b->twin = nullptr;
    // A copy gives b a curve of its own. Sharing a's pointer would leave two trimming edges
    // holding one object when the shell is deleted.
    b->edge = static_cast<ks_curve *>(ks_copy(a->edge));
}

TEST_F(ShellClass, CheckRulesOfOuter)
{
    struct Case {
        const char *what;
        bool unpaired;
        int outer;
        int expected;
    };
    // The flag has to agree with the pairing. With 1 or -1 the shell claims to be closed, so an
    // unpaired edge gives 10 or 11. With 0 it claims to be open, so a shell with all edges paired
    // gives 12. Values outside -1 to 1 give 8 or 9.
    const std::vector<Case> cases = {
        {"closed, all paired", false, 1, 0},   {"closed other way, all paired", false, -1, 0},
        {"open flag, all paired", false, 0, 12}, {"closed with an unpaired edge", true, 1, 10},
        {"reversed with an unpaired edge", true, -1, 11}, {"open with an unpaired edge", true, 0, 0},
        {"outer below -1", false, -2, 8},      {"outer above 1", false, 2, 9},
    };
    for (const Case &cs : cases) {
        // A new cube for each case, because unpair_one and the outer flag change it for good.
        CubeShell c;
        if (cs.unpaired)
            unpair_one(c);
        c.shell->outer = cs.outer;
        EXPECT_EQ(ks_check(c.shell), cs.expected) << cs.what;
    }
}

TEST_F(ShellClass, DeletingAFaceOpensTheShell)
{
    CubeShell c;
    ks_ob *top = c.faces[1];
    ks_delete(&top);
    EXPECT_EQ(ks_count(c.shell), 5);
    // The four edges round the hole are unpaired now but keep their curves.
    EXPECT_EQ(ks_check(c.shell), 10);
    // With four edges unpaired the open flag is the truthful one, so the same five faces that gave
    // 10 now pass.
    c.shell->outer = 0;
    EXPECT_EQ(ks_check(c.shell), 0);
    // Deleting the first face moves face0 on.
    ks_ob *first = c.shell->face0;
    // The neighbour is fetched before the delete, since first cannot be asked for it afterwards.
    ks_face *second = c.shell->face0->next;
    ks_delete(&first);
    EXPECT_EQ(c.shell->face0, second);
}

TEST_F(ShellClass, TwinsRunningTheSameWayAreInconsistentNormals)
{
    CubeShell c;
    // The twin links stay whole, but the edges of this face now run the same way as their twins.
    // The one fault shows at each level under that level's own number: 9 for the trimming edge, 2
    // for the boundary and for the face, 14 for the shell.
    c.faces[5]->flipnorm = 1;
    EXPECT_EQ(ks_check(c.faces[5]), 2);
    EXPECT_EQ(ks_check(c.faces[5]->ob), 2);
    EXPECT_EQ(ks_check(c.faces[5]->ob->te0), 9);
    EXPECT_EQ(ks_check(c.shell), 14);
    // ks_check answers with the number of a single rule, here 14. The debug run instead prints the
    // numbers it meets, collected in printed, and answers 100 when there was a fault and 0 when
    // there was none.
    int answer = 0;
    const std::vector<int> printed = debug_numbers(c.shell, 0, &answer);
    EXPECT_EQ(answer, 100);
    // Each face touching the flipped one reports its edge pair, then 17.
    ASSERT_GE(printed.size(), 3u);
    EXPECT_EQ(printed[0], 14);
    EXPECT_EQ(printed[1], 16);
    EXPECT_EQ(printed[2], 17);
    c.faces[5]->flipnorm = 0;
    EXPECT_EQ(ks_check_debug(c.shell, 0), 0);
}

TEST_F(ShellClass, CheckRulesOfFacesAndBox)
{
    {
        CubeShell c;
        // An ftype of -1 fails the face's own check, and the shell reports that as a bad face,
        // number 2. A face that does not name the shell as its owner is a separate rule, number 7.
        c.faces[2]->ftype = -1;
        EXPECT_EQ(ks_check(c.shell), 2);
    }
    {
        CubeShell c;
        c.faces[3]->owner = nullptr;
        EXPECT_EQ(ks_check(c.shell), 7);
    }
    {
        CubeShell c;
        ASSERT_NE(ks_box(c.shell), nullptr);
        EXPECT_EQ(ks_check(c.shell), 0);
        // A box marked stale is recomputed on demand and is no fault.
        ks_boxdel(c.shell);
        EXPECT_EQ(ks_check(c.shell), 0);
        ks_box(c.shell);
        // The cube reaches from 0 to 1 in y, so a minimum of 2 turns the box inside out there. In
        // x it is still in order, and only a minimum above the maximum in x marks a box as stale,
        // so this one counts as wrong.
        c.shell->box->min[1] = 2.0;
        EXPECT_EQ(ks_check(c.shell), 13);
    }
}

TEST_F(ShellClass, BoxIsTheJoinOfTheFacesAndFollowsTheMaps)
{
    CubeShell c({1, 2, 3});
    ks_mmbox *box = ks_box(c.shell);
    ASSERT_NE(box, nullptr);
    expect_near_all({box->min[0], box->min[1], box->min[2]}, {1, 2, 3}, 1e-14);
    expect_near_all({box->max[0], box->max[1], box->max[2]}, {2, 3, 4}, 1e-14);
    const double V[3] = {1, 0, -1};
    EXPECT_EQ(ks_translate(c.shell, V), 0);
    // The box is still read through the pointer fetched before the move, so the translation must
    // update the stored box in place. Adding (1, 0, -1) to the corner (1, 2, 3) gives (2, 2, 2).
    expect_near_all({box->min[0], box->min[1], box->min[2]}, {2, 2, 2}, 1e-14);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(c.shell, lo, hi), 0);
    expect_near_all({hi[0], hi[1], hi[2]}, {3, 3, 3}, 1e-14);
    const double P[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(c.shell, P, 2.0), 0);
    // Scaling by 2 about the origin takes the upper corner from (3, 3, 3) to (6, 6, 6), again in
    // the same box record.
    expect_near_all({box->max[0], box->max[1], box->max[2]}, {6, 6, 6}, 1e-14);
    // After a mirror the box is stale and the next request recomputes it.
    const double N[3] = {1, 0, 0};
    EXPECT_EQ(ks_mirror(c.shell, P, N), 0);
    // A minimum above the maximum in x is the stale mark. Before the mirror the cube spans 4 to 6
    // in x, so the box joined anew must span -6 to -4.
    EXPECT_GT(c.shell->box->min[0], c.shell->box->max[0]);
    box = ks_box(c.shell);
    ASSERT_NE(box, nullptr);
    expect_near_all({box->min[0], box->max[0]}, {-6, -4}, 1e-12);
    ks_ob *empty = ks_create(KS_SHELL_ID);
    // Without faces there is nothing to join: ks_box hands out null and ks_box_get reports -1.
    EXPECT_EQ(ks_box(empty), nullptr);
    EXPECT_EQ(ks_box_get(empty, lo, hi), -1);
    ks_delete(&empty);
}

TEST_F(ShellClass, PrintLevels)
{
    CubeShell c;
    PrintCapture cap;
    EXPECT_EQ(ks_print(c.shell, 1), 0);
    // Addresses change from run to run, so masked puts P in their place and the rest of the text
    // can be compared whole.
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_SHELL\n->owner P  ->prev P  ->next P\n->outer 1\nShell has 6 faces.\n");
    cap.clear();
    EXPECT_EQ(ks_print(c.shell, 2), 0);
    EXPECT_NE(cap.text().find("\nShell Face 6 of 6: CLASS: KS_FACE\n"), std::string::npos);
}

// ---------------------------------------------------------------- parts

TEST_F(ShellClass, PartOfTwoShells)
{
    // The second cube stands three units along x. Both are released so that the part built below
    // can own the shells; otherwise the fixtures would delete them a second time.
    CubeShell a, b({3, 0, 0});
    ks_shell *sa = a.release();
    ks_shell *sb = b.release();
    // sb joins sa's ring after it.
    sb->next = sb->prev = sa;
    sa->next = sa->prev = sb;
    ks_part *p = ks_bld_part(nullptr, nullptr, nullptr, sa);
    ASSERT_NE(p, nullptr);
    // Only sa is handed to the builder, yet sb must get the owner too, so the builder has to go
    // round the whole ring.
    EXPECT_EQ(sa->owner, p);
    EXPECT_EQ(sb->owner, p);
    EXPECT_EQ(ks_count(p), 2);
    EXPECT_EQ(ks_dim(p), 3);
    // A part stores no box: ks_box gives null, and setting or dropping one answers -1. ks_box_get
    // still works by joining the shells, where 0 to 1 and 3 to 4 in x give 0 to 4.
    EXPECT_EQ(ks_box(p), nullptr);
    EXPECT_EQ(ks_boxdel(p), -1);
    double lo[3], hi[3];
    EXPECT_EQ(ks_box_get(p, lo, hi), 0);
    expect_near_all({lo[0], lo[1], lo[2], hi[0], hi[1], hi[2]}, {0, 0, 0, 4, 1, 1}, 1e-14);
    EXPECT_EQ(ks_box_set(p, lo, hi), -1);
    EXPECT_EQ(ks_check(p), 0);
    // The faulty owner sits on the second shell, so the check has to look beyond oshell to find
    // it.
    sb->owner = nullptr;
    EXPECT_EQ(ks_check(p), 3);
    sb->owner = p;

    MemoryStream out;
    ASSERT_EQ(ks_write(p, out.stream()), 0);
    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    auto *q = static_cast<ks_part *>(back);
    EXPECT_EQ(q->next, q);
    EXPECT_EQ(ks_count(q), 2);
    EXPECT_EQ(q->oshell->owner, q);
    EXPECT_EQ(q->oshell->next->owner, q);
    EXPECT_EQ(ks_compare(p, q), 0);
    EXPECT_EQ(ks_check(q), 0);
    ks_delete(&back);

    // Deleting the first shell moves oshell on; the last leaves it null.
    ks_ob *gone = sa;
    ks_delete(&gone);
    EXPECT_EQ(p->oshell, sb);
    // The shell that remains must be closed into a ring of one, or a later walk would step into
    // the deleted one.
    EXPECT_EQ(sb->next, sb);
    gone = sb;
    ks_delete(&gone);
    EXPECT_EQ(p->oshell, nullptr);
    // A part with no shells is still sound, and asking for its box succeeds as well.
    EXPECT_EQ(ks_check(p), 0);
    EXPECT_EQ(ks_box_get(p, lo, hi), 0);
    drop(p);
}

TEST_F(ShellClass, PartCopyFollowsTheShellCopy)
{
    ks_ob *empty = ks_create(KS_PART_ID);
    // The empty part is linked to itself by hand, the state ks_bld_part leaves a lone part in. The
    // copy is then expected to be a ring of one of its own.
    static_cast<ks_part *>(empty)->next = static_cast<ks_part *>(empty)->prev = static_cast<ks_part *>(empty);
    ks_ob *copy = ks_copy(empty);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ks_count(copy), 0);
    EXPECT_EQ(static_cast<ks_part *>(copy)->next, copy);
    ks_delete(&copy);
    ks_delete(&empty);
    // A part with a shell copies it whole: a part of its own, the shell
    // compares equal and its twins pair the copies as the source's do.
    CubeShell c;
    ks_part *p = ks_bld_part(nullptr, nullptr, nullptr, c.release());
    ks_ob *pc = ks_copy(p);
    ASSERT_NE(pc, nullptr);
    auto *part = static_cast<ks_part *>(pc);
    ASSERT_EQ(ks_count(pc), 1);
    EXPECT_EQ(part->next, part);
    ks_shell *sc = part->oshell;
    ASSERT_NE(sc, nullptr);
    EXPECT_NE(sc, p->oshell);
    EXPECT_EQ(sc->owner, part);
    EXPECT_EQ(sc->next, sc);
    EXPECT_EQ(ks_compare(sc, p->oshell), 0);
    // The two lists hold different pointers, so equal partners mean that the copy's edges are
    // paired in the same positions. Links leading back into the source would not give the same
    // list.
    EXPECT_EQ(partners(edges_of(sc)), partners(edges_of(p->oshell)));
    EXPECT_EQ(ks_check(pc), 0);
    drop(pc);
    drop(p);
    // Every allocation refused in turn: no copy, nothing left.
    CubeShell d;
    ks_part *q = ks_bld_part(nullptr, nullptr, nullptr, d.release());
    expect_refusals_fail_whole([&] { return ks_copy(q); }, 0);
    drop(q);
}

TEST_F(ShellClass, PartReadOfNoShellsAndPrint)
{
    const std::vector<unsigned char> none = [] {
        ks_ob *p = ks_create(KS_PART_ID);
        MemoryStream out;
        EXPECT_EQ(ks_write(p, out.stream()), 0);
        ks_delete(&p);
        return out.bytes();
    }();
    std::vector<unsigned char> negative = none;
    // The last four bytes of an empty part's record are its shell count. A count of -5 is read as
    // no shells, unlike an assembly's part count, where a negative number fails the read.
    put_int(negative, negative.size() - 4, -5);
    for (const auto &bytes : {none, negative}) {
        MemoryStream in(bytes);
        ks_ob *o = ks_read(in.stream());
        ASSERT_NE(o, nullptr);
        EXPECT_EQ(static_cast<ks_part *>(o)->oshell, nullptr);
        EXPECT_EQ(ks_count(o), 0);
        PrintCapture cap;
        EXPECT_EQ(ks_print(o, 3), 0);
        // The null oshell is masked as P just like a real address, so this text cannot tell the
        // two apart; the check of oshell above does that.
        EXPECT_EQ(cap.masked("P"), "CLASS: KS_PART\npart pointer: P\n->next        P\n->prev        P\n"
                                   "->owner       P\n->oshell      P\nPart has 0 shell(s)\n");
        ks_delete(&o);
    }
}

// ---------------------------------------------------------------- assemblies

struct TwoPartAssembly {
    ks_assembly *assy = nullptr;
    ks_part *p1 = nullptr, *p2 = nullptr;
    TwoPartAssembly()
    {
        assy = static_cast<ks_assembly *>(ks_create(KS_ASSEMBLY_ID));
        CubeShell a({-1, 0, 0}), b({2, 1, 5});
        // The owner argument sets the link from part to assembly, and passing p1 second puts p2
        // after it in the ring. The link from assembly to parts is part0, set last. From then on
        // deleting assy takes the parts and shells along, so the destructor drops nothing else.
        p1 = ks_bld_part(nullptr, nullptr, assy, a.release());
        p2 = ks_bld_part(nullptr, p1, assy, b.release());
        assy->part0 = p1;
    }
    ~TwoPartAssembly() { drop(assy); }
};

TEST_F(ShellClass, AssemblyBoxJoinsThePartsFirstShells)
{
    TwoPartAssembly t;
    EXPECT_EQ(ks_count(t.assy), 2);
    EXPECT_EQ(ks_dim(t.assy), 3);
    EXPECT_EQ(ks_next(t.assy), nullptr);
    EXPECT_EQ(ks_owner(t.assy), nullptr);
    EXPECT_EQ(ks_index(t.assy, 1), t.p2);
    // The cubes start at (-1, 0, 0) and (2, 1, 5), so the join runs from -1 to 3 in x, 0 to 2 in y
    // and 0 to 6 in z.
    ks_mmbox *box = ks_box(t.assy);
    ASSERT_NE(box, nullptr);
    expect_near_all({box->min[0], box->min[1], box->min[2]}, {-1, 0, 0}, 1e-14);
    expect_near_all({box->max[0], box->max[1], box->max[2]}, {3, 2, 6}, 1e-14);
    EXPECT_EQ(ks_check(t.assy), 0);

    // Scaling scales the stored box once, and the members with it.
    const double P[3] = {0, 0, 0};
    EXPECT_EQ(ks_scale(t.assy, P, 2.0), 0);
    // The same box record must come back. Scaled once, x runs from -2 to 6; had the factor been
    // applied again on the way through the parts, it would run from -4 to 12.
    EXPECT_EQ(ks_box(t.assy), box);
    expect_near_all({box->min[0], box->max[0], box->max[2]}, {-2, 6, 12}, 1e-14);
    ks_mmbox *shell_box = ks_box(t.p2->oshell);
    ASSERT_NE(shell_box, nullptr);
    expect_near_all({shell_box->max[0], shell_box->max[2]}, {6, 12}, 1e-14);

    // A transform marks it stale; the next request joins the parts again.
    const double N[3] = {0, 0, 1};
    EXPECT_EQ(ks_mirror(t.assy, P, N), 0);
    box = ks_box(t.assy);
    ASSERT_NE(box, nullptr);
    // The mirror plane is z = 0, so a span of 0 to 12 becomes -12 to 0.
    expect_near_all({box->min[2], box->max[2]}, {-12, 0}, 1e-12);
}

TEST_F(ShellClass, SetBoxAssy)
{
    // A null assembly is accepted and must simply do nothing.
    ks_set_box_assy(nullptr);
    ks_ob *empty = ks_create(KS_ASSEMBLY_ID);
    ks_set_box_assy(empty);
    EXPECT_EQ(static_cast<ks_assembly *>(empty)->box, nullptr);
    // Nothing to make a box from: no box is handed out.
    EXPECT_EQ(ks_box(empty), nullptr);
    EXPECT_EQ(ks_check(empty), 0);
    ks_delete(&empty);
    TwoPartAssembly t;
    ks_set_box_assy(t.assy);
    ASSERT_NE(t.assy->box, nullptr);
    expect_near_all({t.assy->box->min[0], t.assy->box->max[1]}, {-1, 2}, 1e-14);
}

TEST_F(ShellClass, AssemblyDeleteAndRoundTrip)
{
    TwoPartAssembly t;
    // Makes the box before the write, so the record carries one and the box read back can be
    // compared with the source's.
    ks_box(t.assy);
    MemoryStream out;
    ASSERT_EQ(ks_write(t.assy, out.stream()), 0);
    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    auto *a = static_cast<ks_assembly *>(back);
    EXPECT_EQ(ks_count(a), 2);
    EXPECT_EQ(a->part0->owner, a);
    EXPECT_EQ(a->part0->next->owner, a);
    ASSERT_NE(a->box, nullptr);
    EXPECT_EQ(ks_box_compare(a->box, t.assy->box, 3), 0);
    EXPECT_EQ(ks_compare(t.assy, a), 0);
    EXPECT_EQ(ks_check(a), 0);
    ks_delete(&back);

    // A negative part count fails.
    ks_ob *empty = ks_create(KS_ASSEMBLY_ID);
    MemoryStream eo;
    ASSERT_EQ(ks_write(empty, eo.stream()), 0);
    ks_delete(&empty);
    std::vector<unsigned char> bad = eo.bytes();
    // An empty assembly's record ends with the part count and the empty box record, four bytes
    // each, which puts the count eight bytes from the end.
    put_int(bad, bad.size() - 8, -1);
    MemoryStream bi(bad);
    ks_ob *o = ks_read(bi.stream());
    EXPECT_EQ(o, nullptr);
    drop(o);

    // Deleting the first part moves part0 on; the only part leaves it null.
    ks_ob *gone = t.p1;
    ks_delete(&gone);
    EXPECT_EQ(t.assy->part0, t.p2);
    // p2 is left as a ring of one. Once it is deleted too, the fixture's destructor finds an
    // assembly without parts, so p1 and p2 must not be used again.
    EXPECT_EQ(t.p2->next, t.p2);
    gone = t.p2;
    ks_delete(&gone);
    EXPECT_EQ(t.assy->part0, nullptr);
}

TEST_F(ShellClass, AssemblyReadRefusedAllocationsLeaveNothing)
{
    TwoPartAssembly t;
    // With a box in the record, the allocation for reading it is among those refused.
    ks_box(t.assy);
    MemoryStream out;
    ASSERT_EQ(ks_write(t.assy, out.stream()), 0);
    const long needed = read_allocations(mem, out.bytes());
    ASSERT_GE(needed, 0);
    expect_reads_refused_whole(mem, out.bytes(), 0, needed, 3);
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(ShellClass, AssemblyPrint)
{
    TwoPartAssembly t;
    PrintCapture cap;
    EXPECT_EQ(ks_print(t.assy, 1), 0);
    EXPECT_EQ(cap.masked("P"), "CLASS: KS_ASSEMBLY\nassembly pointer: P\n->part0           P\n->box             P\n");
    cap.clear();
    EXPECT_EQ(ks_print(t.assy, 2), 0);
    EXPECT_NE(cap.text().find("Assembly has 2 parts.\n"), std::string::npos);
}

// Two copies of the triangle (0,0,0) (1,0,0) (0,1,0) back to back, each a
// plane whose side v = 1 is collapsed into the corner (0,1,0): a closed
// shell whose only trimming edges without twins are the two on the
// collapsed sides, which hold no edge.
struct Pillow {
    ks_shell *shell = nullptr;
    ks_tedge *degenerate[2] = {nullptr, nullptr};
    Pillow()
    {
        const std::vector<std::vector<double>> P = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
        // Each row names the points of a face's net in the order (u,v) = (0,0), (1,0), (0,1),
        // (1,1). The last two are both point 2, which collapses the side v = 1. The second row
        // swaps 0 and 1, so that face is turned the other way.
        const int corners[2][4] = {{0, 1, 2, 2}, {1, 0, 2, 2}};
        const double uv[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        std::map<std::pair<int, int>, ks_tedge *> held;
        ks_face *first = nullptr;
        for (int fi = 0; fi < 2; ++fi) {
            const int *fc = corners[fi];
            std::vector<double> pts;
            for (int k = 0; k < 4; ++k)
                pts.insert(pts.end(), P[fc[k]].begin(), P[fc[k]].end());
            // The net lists its corners row by row, but the boundary goes round them, so the last
            // two change places. The first face runs 0, 1, 2, 2 and the second 1, 0, 2, 2.
            const int loop[4] = {fc[0], fc[1], fc[3], fc[2]};
            ks_tedge *te0 = nullptr;
            for (int i = 0; i < 4; ++i) {
                const int A = loop[i], B = loop[(i + 1) % 4];
                const std::vector<double> a = {uv[i][0], uv[i][1]}, b = {uv[(i + 1) % 4][0], uv[(i + 1) % 4][1]};
                ks_tedge *te;
                // Lines are filed under the direction they were made in and looked up in the
                // opposite one. The first face files 0 to 1, 1 to 2 and 2 to 0. The second asks
                // for the same three while running 1 to 0, 0 to 2 and 2 to 1, so each finds its
                // twin.
                auto it = held.find({B, A});
                if (A == B) {
                    // A side of no length gets a line in the parameter square only, with neither a
                    // 3-D edge nor a twin, and is not filed in held.
                    te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 0, -1, 1, line(a, b), 0.0, nullptr);
                    degenerate[fi] = te;
                } else if (it == held.end()) {
                    te = ks_bld_te(te0, nullptr, nullptr, line(P[A], P[B]), 0.0, 0, -1, 1, line(a, b), 0.0,
                                   nullptr);
                    held[{A, B}] = te;
                } else {
                    // The twin brings no 3-D line of its own, since it->second holds the one for
                    // both. It runs against the holder, hence the 1 in place of 0 and the
                    // parameter line with the arguments -1 and 0.
                    te = ks_bld_te(te0, nullptr, nullptr, nullptr, 0.0, 1, -1, 1, line(a, b, -1.0, 0.0), 0.0,
                                   it->second);
                }
                // The first edge starts the ring. Later ones are given te0 as the edge to stand
                // before, which in a closed ring is the end, so the edges keep the order of the
                // loop. The faces are chained through first in the same way.
                if (!te0)
                    te0 = te;
            }
            ks_boundary *bnd = ks_bld_bnd(nullptr, nullptr, nullptr, 0, te0);
            ks_surface *srf = srftest::make_surface(3, 1, 1, {0, 1}, {0, 1}, pts);
            srf->polev = 2;
            ks_face *f = ks_bld_face(first, nullptr, nullptr, srf, 0, 0, bnd);
            if (!first)
                first = f;
        }
        shell = ks_bld_sh(nullptr, nullptr, nullptr, 1, first);
    }
    ~Pillow() { drop(shell); }
};

TEST_F(ShellClass, DegenerateEdgesAreNotUnpaired)
{
    Pillow p;
    ASSERT_NE(p.degenerate[0], nullptr);
    EXPECT_EQ(ks_check(p.degenerate[0]), 0);
    EXPECT_EQ(ks_check(p.shell->face0), 0);
    EXPECT_EQ(ks_check(p.shell->face0->srf), 0);
    EXPECT_EQ(ks_check(p.shell), 0);
    p.shell->outer = 0;
    // The two collapsed edges do not count as unpaired. A shell flagged closed therefore passed
    // above, and flagged open it gives 12, as a fully paired cube does.
    EXPECT_EQ(ks_check(p.shell), 12);
    // Written and read back, the degenerate edges stay without twins.
    p.shell->outer = 1;
    MemoryStream out;
    ASSERT_EQ(ks_write(p.shell, out.stream()), 0);
    MemoryStream in(out.bytes());
    ks_ob *back = ks_read(in.stream());
    ASSERT_NE(back, nullptr);
    // Comparing with the source also covers the collapsed edges, whose table entries are 0 because
    // they have no twin.
    EXPECT_EQ(ks_compare(p.shell, back), 0);
    EXPECT_EQ(ks_check(back), 0);
    drop(back);
}

// ---------------------------------------------------------------- builders

TEST_F(ShellClass, BuildersLinkRingsAndOwners)
{
    ks_shell *a = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->next, a);
    EXPECT_EQ(a->prev, a);
    EXPECT_EQ(a->box, nullptr);
    // Before a, then after a.
    ks_shell *before = ks_bld_sh(a, nullptr, nullptr, -1, nullptr);
    ks_shell *after = ks_bld_sh(nullptr, a, nullptr, 1, nullptr);
    EXPECT_EQ(a->prev, before);
    EXPECT_EQ(before->next, a);
    EXPECT_EQ(a->next, after);
    // The first argument names the shell to stand before and the second the one to stand after.
    // Going forward the ring is now a, after, before and back to a.
    EXPECT_EQ(after->next, before);
    EXPECT_EQ(before->outer, -1);
    ks_part *p = ks_bld_part(nullptr, nullptr, nullptr, before);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->next, p);
    // The part was given before and not a, so the owners show that any member of the ring will do
    // as the starting point.
    for (ks_shell *s : {a, before, after})
        EXPECT_EQ(s->owner, p);
    EXPECT_EQ(ks_count(p), 3);
    ks_part *q = ks_bld_part(p, nullptr, nullptr, nullptr);
    EXPECT_EQ(p->prev, q);
    EXPECT_EQ(q->next, p);
    EXPECT_EQ(q->oshell, nullptr);
    // A shell's faces get it as owner.
    CubeShell c;
    ks_face *f0 = c.shell->face0;
    // Takes the faces away from the cube's shell before they are given to another. If both held
    // them, they would be deleted twice.
    c.shell->face0 = nullptr;
    ks_shell *other = ks_bld_sh(nullptr, nullptr, nullptr, 1, f0);
    for (ks_face *f : c.faces)
        EXPECT_EQ(f->owner, other);
    drop(other);
    // Deleting a part of a ring deletes its shells and leaves the other.
    drop(p);
    // p's shells go with it, and q has to be linked to itself again, since its only neighbour is
    // gone.
    EXPECT_EQ(q->next, q);
    drop(q);
}

TEST_F(ShellClass, RefusedAllocations)
{
    mem.refuse_allocations(true);
    EXPECT_EQ(ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr), nullptr);
    EXPECT_EQ(ks_bld_part(nullptr, nullptr, nullptr, nullptr), nullptr);
    mem.refuse_allocations(false);
    // A shell box that cannot be made is no box, and nothing is kept.
    {
        CubeShell c;
        // Refuses one allocation after another until k lies beyond those ks_box makes and a box
        // comes back, so no count has to be written down here. The limit of 100 ends the loop if a
        // box never comes.
        for (long k = 0;; ++k) {
            mem.fail_once(k);
            ks_mmbox *box = ks_box(c.shell);
            mem.fail_from(-1);
            if (box) {
                expect_near_all({box->min[0], box->max[2]}, {0, 1}, 0.0);
                break;
            }
            // After a refusal the shell may hold no box or one marked stale, with the minimum
            // above the maximum in x. A box that looks valid would be handed out by the next
            // request as if it were complete.
            EXPECT_TRUE(c.shell->box == nullptr || c.shell->box->min[0] > c.shell->box->max[0]) << k;
            ASSERT_LT(k, 100);
        }
    }
    {
        TwoPartAssembly t;
        for (long k = 0;; ++k) {
            mem.fail_once(k);
            ks_mmbox *box = ks_box(t.assy);
            mem.fail_from(-1);
            if (box) {
                // Exactly the join of both parts: -1 comes from the first cube and 6 from the
                // second, so a box of one part alone could not match.
                expect_near_all({box->min[0], box->max[2]}, {-1, 6}, 0.0);
                break;
            }
            // Never a box of some of the parts only.
            EXPECT_TRUE(t.assy->box == nullptr || t.assy->box->min[0] > t.assy->box->max[0]) << k;
            ASSERT_LT(k, 100);
        }
    }
    EXPECT_EQ(mem.wrong_sizes(), 0);
}

TEST_F(ShellClass, PartAndAssemblyCheckDebug)
{
    TwoPartAssembly t;
    EXPECT_EQ(ks_check_debug(t.assy, 0), 0);
    EXPECT_EQ(ks_check_debug(t.p1, 0), 0);
    // Breaks a link one level below the part. The part reports 3 for its shell's owner, and the
    // assembly reports 2 for a bad part. Its debug list holds only that 2, without the part's own
    // number.
    t.p2->oshell->owner = nullptr;
    int answer = 0;
    EXPECT_EQ(debug_numbers(t.p2, 0, &answer), std::vector<int>{3});
    EXPECT_EQ(answer, 100);
    EXPECT_EQ(ks_check(t.p2), 3);
    EXPECT_EQ(ks_check(t.assy), 2);
    EXPECT_EQ(debug_numbers(t.assy, 0, &answer), std::vector<int>{2});
    t.p2->oshell->owner = t.p2;
    // A shell that fails its own check makes the part's shell bad.
    t.p1->oshell->outer = 5;
    EXPECT_EQ(ks_check(t.p1), 2);
    t.p1->oshell->outer = 1;
    // A stored box turned inside out in y is a bad box.
    ks_mmbox *box = ks_box(t.assy);
    ASSERT_NE(box, nullptr);
    // The box reaches from 0 to 2 in y, so 9 puts the minimum above the maximum. x stays in order,
    // so the box is not taken for a stale one.
    box->min[1] = 9;
    EXPECT_EQ(ks_check(t.assy), 3);
}

TEST_F(ShellClass, AssemblyCopy)
{
    ks_ob *empty = ks_create(KS_ASSEMBLY_ID);
    ks_ob *copy = ks_copy(empty);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(ks_count(copy), 0);
    EXPECT_EQ(static_cast<ks_assembly *>(copy)->box, nullptr);
    drop(copy);
    drop(empty);
    // Each part and its shell are copied; the copy compares equal part by
    // part and shares no record with the source.
    TwoPartAssembly t;
    ks_ob *c = ks_copy(t.assy);
    ASSERT_NE(c, nullptr);
    auto *a = static_cast<ks_assembly *>(c);
    ASSERT_EQ(ks_count(c), 2);
    ks_part *cp = a->part0;
    for (ks_part *sp : {t.p1, t.p2}) {
        EXPECT_NE(cp, sp);
        EXPECT_EQ(cp->owner, a);
        ASSERT_NE(cp->oshell, nullptr);
        EXPECT_NE(cp->oshell, sp->oshell);
        EXPECT_EQ(cp->oshell->owner, cp);
        EXPECT_EQ(ks_compare(cp->oshell, sp->oshell), 0);
        cp = cp->next;
    }
    // After two steps the walk is back at part0, so the copy's ring holds exactly the two parts
    // and does not lead into the source's.
    EXPECT_EQ(cp, a->part0);
    EXPECT_EQ(ks_check(c), 0);
    drop(c);
    expect_refusals_fail_whole([&] { return ks_copy(t.assy); }, 0);
}

TEST_F(ShellClass, MembersOfAnotherClassAreNotWritten)
{
    ks_part *p = static_cast<ks_part *>(ks_create(KS_PART_ID));
    p->next = p->prev = p;
    // A face stands where a shell belongs. It is linked to itself so that a walk round the members
    // ends. The write must notice the wrong class before it puts out a byte, hence the empty
    // stream.
    ks_shell *s = static_cast<ks_shell *>(ks_create(KS_FACE_ID));
    s->next = s->prev = s;
    p->oshell = s;
    MemoryStream out;
    EXPECT_NE(ks_write(p, out.stream()), 0);
    EXPECT_TRUE(out.bytes().empty());
    // Unhooks the face so that deleting p later cannot reach it; it is dropped separately. The
    // same is done with part0 below.
    p->oshell = nullptr;
    drop(s);
    ks_assembly *a = static_cast<ks_assembly *>(ks_create(KS_ASSEMBLY_ID));
    ks_part *fake = reinterpret_cast<ks_part *>(ks_create(KS_SHELL_ID));
    fake->next = fake->prev = fake;
    a->part0 = fake;
    MemoryStream aout;
    EXPECT_NE(ks_write(a, aout.stream()), 0);
    EXPECT_TRUE(aout.bytes().empty());
    a->part0 = nullptr;
    drop(fake);
    drop(a);
    drop(p);
}

} // namespace
