// Class KS_FACE: the rules of a sound face, comparison and print.
#include "object/file/print_internal.h"
#include "object/file/object_file.h"
#include "object/model/check_rules_internal.h"
#include "object/model/generic.h"
#include "object/parametric/parametric.h"
#include "object/point/box.h"
#include "object/topology/face_internal.h"
#include "object/topology/topology_ring_internal.h"

namespace ks {

// Checks a face against its rules, compares two faces and prints one. The numbers that check_face
// hands to its report and that face_compare returns are indexes into the two message tables, so a
// table entry and the code that uses its number must change together. The check and the compare
// both take the surface and the ring of loops from f->ob, where the first loop is the outer one.
// Printing follows the same ring and lowers the level by one for the loops and the surface.
const char *const face_check_messages[] = {
    "0: 14 (number of valid KS_FACE ks_check() messages)",
    "1: The KS_FACE class record is corrupt",
    "2: The face has a bad boundary component",
    "3: The face has a boundary with a NULL ->prev.",
    "4: The face has a boundary with a NULL ->next.",
    "5: The face has a boundary with bnd->prev->next != bndt",
    "6: The face has a boundary with bnd->next->prev != bnd.",
    "7: The face has a boundary with boundary->owner != face.",
    "8: face->ob->btype != 0 (first boundary is not outer).",
    "9: Tne face has an inner boundary with ->btype != 1.",
    "10: The face has a NULL boundary component.",
    "11: The face has a bad ->srf",
    "12: ->flipnorm < 0 or ->flipnorm > 1",
    "13: ->ftype < 0",
    "14: face is not G1",
};

const char *const face_compare_messages[] = {
    "0: 6 (number of valid KS_FACE ks_compare() messages)",
    "1: different ->srf objects",
    "2: different numbers of boundary components",
    "3: different boundaries",
    "4: different ->flipnorm values",
    "5: different ->ftype values",
    "6: different ->box values",
};

namespace {

// Runs the rules one after another through the report r. When r.fail answers true the check ends
// at once with r.result(); otherwise it goes on to the next rule, so each step below must stay
// harmless after an earlier rule has failed.
int check_face(ks_face *f, bool debug, int indent)
{
    rule_report r(f, debug, indent);
    if (ks_check_class_rec(f->id, KS_POB2_ID, "KS_FACE", static_cast<int>(sizeof(ks_face))) &&
        r.fail(1))
        return r.result();

    // A ring that never comes back to ob breaks a link rule on the way; the
    // walk ends there at the latest.
    bool closed = false;
    const long long members = ring_members(f->ob, &closed);
    ks_boundary *b = f->ob;
    for (long long i = 0;; ++i) {
        // Only a face without loops gets here with a null b, because the walk moves on only from a
        // loop whose next is set. The surface and flag rules after the loop still run.
        if (!b) {
            if (r.fail(10))
                return r.result();
            break;
        }
        if (ks_check(b) && r.fail(2))
            return r.result();
        // Cleared by any of the four link rules. The walk then stops at this loop, since its next
        // may be null or lead into another ring.
        bool linked = true;
        if (!b->prev) {
            linked = false;
            if (r.fail(3))
                return r.result();
        }
        if (!b->next) {
            linked = false;
            if (r.fail(4))
                return r.result();
        }
        if (b->prev && b->prev->next != b) {
            linked = false;
            if (r.fail(5))
                return r.result();
        }
        if (b->next && b->next->prev != b) {
            linked = false;
            if (r.fail(6))
                return r.result();
        }
        if (b->owner != f && r.fail(7))
            return r.result();
        // The place in the ring decides the type: the loop at i = 0 must have btype 0 and those
        // after it btype 1. A ring with btypes 0, 1, 0 breaks rule 9 at i = 2.
        if (i == 0 && b->btype != 0 && r.fail(8))
            return r.result();
        if (i > 0 && b->btype != 1 && r.fail(9))
            return r.result();
        if (!linked || !closed || i + 1 >= members)
            break;
        b = b->next;
        if (b == f->ob)
            break;
    }
    if (ks_check(f->srf) && r.fail(11))
        return r.result();
    // Rule 14 is tested before 12 and 13, so a face that breaks both 14 and 12 meets 14 first.
    if (!ks_q_G1(f) && r.fail(14))
        return r.result();
    if ((f->flipnorm < 0 || f->flipnorm > 1) && r.fail(12))
        return r.result();
    if (f->ftype < 0 && r.fail(13))
        return r.result();
    return r.result();
}

} // namespace

int face_check(ks_ob *ob) { return check_face(as_face(ob), false, 0); }
int face_check_debug(ks_ob *ob, int indent) { return check_face(as_face(ob), true, indent); }

// Cheap tests do not come first here: the surfaces are compared before the loops are counted.
// Loops are paired by their place in the ring, so two faces with the same inner loops in another
// order can answer 3.
int face_compare(ks_ob *a, ks_ob *b)
{
    ks_face *A = as_face(a), *B = as_face(b);
    if (ks_compare(A->srf, B->srf) != 0)
        return 1;
    const int count = ks_count(A);
    if (count != ks_count(B))
        return 2;
    ks_boundary *ba = A->ob, *bb = B->ob;
    for (int i = 0; i < count && ba && bb; ++i, ba = ba->next, bb = bb->next)
        if (ks_compare(ba, bb) != 0)
            return 3;
    if (A->flipnorm != B->flipnorm)
        return 4;
    if (A->ftype != B->ftype)
        return 5;
    return 0;
}

int face_print(ks_ob *ob, int level)
{
    ks_face *f = as_face(ob);
    if (level == 0)
        return 0;
    const int count = ks_count(f);
    print_text("->owner %p  ->prev %p  ->next %p\n", static_cast<void *>(f->owner),
               static_cast<void *>(f->prev), static_cast<void *>(f->next));
    print_text("->flipnorm %d\n", f->flipnorm);
    print_text("->ftype %d\n", f->ftype);
    print_text("Face has %d boundary component%s", count, count == 1 ? ".\n" : "s.\n");
    if (level == 1)
        return 0;
    if (f->box) {
        // A face without a surface has dimension -1, and its box is then left out because the
        // number of coordinates to print is not known.
        const int d = ks_dim(f);
        if (d > 0)
            ks_box_print(f->box, d);
    }
    int result = 0;
    ks_boundary *b = f->ob;
    for (int i = 1; i <= count && b; ++i, b = b->next) {
        print_text("\nFace Boundary %d of %d ", i, count);
        // The label comes from the place in the ring, not from btype; btype is shown by the loop's
        // own print.
        print_text("%s", i == 1 ? "(outer): " : "(inner): ");
        if (ks_print(b, level - 1) != 0)
            result = -1;
    }
    print_text("\nFace Surface: ");
    if (ks_print(f->srf, level - 1) != 0)
        result = -1;
    return result;
}

} // namespace ks
