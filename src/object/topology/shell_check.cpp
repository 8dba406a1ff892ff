// Class KS_SHELL: the rules of a sound shell, comparison and print.
#include "object/model/messages.h"
#include "object/file/print_internal.h"
#include "object/file/object_file.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/shell_internal.h"

namespace ks {

// Indexed by the answers of shell_check and the numbers given to report in shell_check_debug, so
// the order of the texts is part of their contract.
const char *const shell_check_messages[] = {
    "0: 17 (number of valid KS_SHELL ks_check() messages)",
    "1: The KS_SHELL object class record is corrupt.",
    "2: The shell has a bad face.",
    "3: The shell has a face with a NULL ->prev.",
    "4: The shell has a face with a NULL ->next.",
    "5: The shell has a face with face->prev->next != face.",
    "6: The shell has a face with face->next->prev != face.",
    "7: The shell has a face with face->owner != shell.",
    "8: The shell's ->outer flag is < -1.",
    "9: The shell's ->outer flag is > 1",
    "10: The ->outer flag is > 0 and there are unpaired tedges.",
    "11: The ->outer flag is < 0 and there are unpaired tedges.",
    "12: The ->outer flag is 0 but there are no unpaired tedges.",
    "13: The shell's bounding box may be incorrectly set.",
    "14: The shell's faces have inconsistant normals.",
    "15: The shell has a face with a bad boundary.",
    "16: The shell has a boundary with a bad tedge.",
    "17: The shell has a bad face, but the problem is subtle.",
};

// Indexed by the answer of shell_compare, with entry 0 giving the number of texts.
const char *const shell_compare_messages[] = {
    "0: 4 (number of valid KS_SHELL ks_compare() messages)",
    "1: Shells have different ->outer flags",
    "2: Shells have different numbers of faces",
    "3: Shells have different faces",
    "4: Shells have different bounding boxes",
};

namespace {

// Calls op on each boundary of the face from ob, once each.
template <class Op> void each_bnd(ks_face *f, Op op) { ring_each(f->ob, op); }

// Calls op on each trimming edge of the loop from te0, once each.
template <class Op> void each_te(ks_boundary *b, Op op) { ring_each(b->te0, op); }

// Why a face whose own check answered 2 (a bad boundary) is bad: 15 a
// boundary bad for its own reasons, 14 a twin pair running the same way,
// 16 another bad trimming edge, 17 nothing found on this second look.
int face_fault(ks_face *f)
{
    // Holds the first fault found. The ring walks are not cut short, so both lambdas test it on
    // entry and later members cannot overwrite it.
    int found = 0;
    each_bnd(f, [&](ks_boundary *b) {
        if (found)
            return;
        const int rb = ks_check(b);
        if (rb == 0)
            return;
        // Answer 2 from a boundary check points to its trimming edges; another nonzero answer is a
        // fault of the boundary itself and the edges are not searched.
        if (rb != 2) {
            found = 15;
            return;
        }
        each_te(b, [&](ks_tedge *te) {
            if (found)
                return;
            const int rt = ks_check(te);
            if (rt != 0)
                found = rt == 9 ? 14 : 16;
        });
    });
    return found ? found : 17;
}

// The stored box is judged only when it holds a box: one marked stale is
// recomputed on the next request and is not a fault.
bool box_bad(const ks_mmbox *box)
{
    // A stale box is known by min[0] > max[0], for instance 1 and 0. A box lacking either array
    // does not count as stale and goes on to ks_box_check.
    if (!box || (box->min && box->max && box->min[0] > box->max[0]))
        return false;
    return ks_box_check(box, 3) != 0;
}

} // namespace

// Answers with the first broken rule, or 0. Faces are judged before the outer flag because rules
// 10 to 12 need to know whether any edge of the whole shell is unpaired, which is gathered during
// the face walk.
int shell_check(ks_ob *ob)
{
    ks_shell *s = as_shell(ob);
    const int count = ks_count(s);
    bool unpaired = false;
    ks_face *f = s->face0;
    for (int i = 0; i < count; ++i, f = f->next) {
        if (!f)
            return 2;
        const int r = ks_check(f);
        // Only answer 2 is traced further down, to tell rules 14 to 17 apart; other faults of a
        // face are reported as plain rule 2.
        if (r == 2)
            return face_fault(f);
        if (r != 0)
            return 2;
        // The two null tests must come before rules 5 and 6, which follow prev and next.
        if (!ks_prev(f))
            return 3;
        if (!ks_next(f))
            return 4;
        if (f->prev->next != f)
            return 5;
        if (f->next->prev != f)
            return 6;
        if (ks_owner(f) != s)
            return 7;
        // One unpaired edge settles the question, so the edges of later faces are not searched
        // once it has been found.
        if (!unpaired)
            each_face_te(f, [&](ks_tedge *te) {
                if (te_unpaired(te))
                    unpaired = true;
            });
    }
    // Once the flag is known to be -1, 0 or 1, it has to agree with the edges: a nonzero flag
    // needs all of them paired, and 0 needs at least one unpaired. A shell with no faces and outer
    // 0, as shell_create leaves it, therefore answers 12.
    if (s->outer < -1)
        return 8;
    if (s->outer > 1)
        return 9;
    if (unpaired && s->outer > 0)
        return 10;
    if (unpaired && s->outer < 0)
        return 11;
    if (!unpaired && s->outer == 0)
        return 12;
    if (box_bad(s->box))
        return 13;
    return 0;
}

// Applies the rules of shell_check but prints what it finds and carries on, so one call can report
// several faults. The answer is 100 if anything was printed, otherwise 0.
int shell_check_debug(ks_ob *ob, int indent)
{
    ks_shell *s = as_shell(ob);
    bool printed = false;
    auto report = [&](int rule) {
        ks_print_message(s, rule, indent);
        printed = true;
    };
    const int count = ks_count(s);
    bool unpaired = false;
    ks_face *f = s->face0;
    // A missing face ends the walk here, whereas shell_check answers 2 for it.
    for (int i = 0; i < count && f; ++i, f = f->next) {
        const int r = ks_check(f);
        if (r != 0) {
            if (r != 2) {
                report(2);
            } else {
                each_bnd(f, [&](ks_boundary *b) {
                    const int rb = ks_check(b);
                    if (rb == 0)
                        return;
                    if (rb != 2) {
                        report(15);
                        return;
                    }
                    each_te(b, [&](ks_tedge *te) {
                        const int rt = ks_check(te);
                        if (rt == 9)
                            report(14);
                        if (rt != 0)
                            report(16);
                    });
                });
                report(17);
            }
        }
        if (!f->prev)
            report(3);
        if (!f->next)
            report(4);
        // Since a null link is reported without returning, each neighbour test has to guard its
        // own pointer.
        if (f->prev && f->prev->next != f)
            report(5);
        if (f->next && f->next->prev != f)
            report(6);
        if (f->owner != s)
            report(7);
        each_face_te(f, [&](ks_tedge *te) {
            if (te_unpaired(te))
                unpaired = true;
        });
    }
    if (s->outer < -1)
        report(8);
    if (s->outer > 1)
        report(9);
    if (unpaired && s->outer > 0)
        report(10);
    if (unpaired && s->outer < 0)
        report(11);
    if (!unpaired && s->outer == 0)
        report(12);
    if (box_bad(s->box))
        report(13);
    return printed ? 100 : 0;
}

// Compares the flag, then the face counts, then the faces pairwise from face0. The starting face
// matters: a ring of distinct faces A, B, C differs from the same ring entered at B.
int shell_compare(ks_ob *a, ks_ob *b)
{
    ks_shell *A = as_shell(a), *B = as_shell(b);
    if (A->outer != B->outer)
        return 1;
    const int count = ks_count(A);
    if (count != ks_count(B))
        return 2;
    ks_face *fa = A->face0, *fb = B->face0;
    for (int i = 0; i < count && fa && fb; ++i, fa = fa->next, fb = fb->next)
        if (ks_compare(fa, fb) != 0)
            return 3;
    return 0;
}

// Level 0 prints nothing and level 1 only the links, the flag and the face count. From level 2 the
// box and the faces follow, the faces at one level less.
int shell_print(ks_ob *ob, int level)
{
    ks_shell *s = as_shell(ob);
    if (level == 0)
        return 0;
    const int count = ks_count(s);
    print_text("->owner %p  ->prev %p  ->next %p\n", static_cast<void *>(s->owner),
               static_cast<void *>(s->prev), static_cast<void *>(s->next));
    print_text("->outer %d\n", s->outer);
    print_text("Shell has %d face%s", count, count == 1 ? ".\n" : "s.\n");
    if (level == 1)
        return 0;
    if (s->box)
        ks_box_print(s->box, 3);
    int result = 0;
    ks_face *f = s->face0;
    for (int i = 1; i <= count && f; ++i, f = f->next) {
        print_text("\nShell Face %d of %d: ", i, count);
        // A failure is remembered while the remaining faces are still printed.
        if (ks_print(f, level - 1) != 0)
            result = -1;
    }
    return result;
}

} // namespace ks
