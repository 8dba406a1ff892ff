// Class KS_MESHFACE: the check, the check with messages, the comparison,
// the print and the object-file body.
#include "object/file/print_internal.h"
#include "object/file/file_io.h"
#include "object/mesh/mesh_vertex_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/generic.h"

namespace ks {
namespace mesh {

namespace {

// Validates, compares, prints and reads or writes a triangle face held as three edge slots with
// reverse bits. Both check entries run the same rule pass, which hands each numbered failure to a
// rule_report whose answer decides whether to stop or go on. The comparison returns the number of
// the first difference found. These numbers index the message tables of the class record, so the
// two must change together. Only the label passes through the object-file body.
KS_MESHFACE *as_mf(ks_ob *ob) { return static_cast<KS_MESHFACE *>(ob); }

bool is_edge(const ks_ob *ob) { return ob && ks_child(ks_id_object(ob), KS_MESHEDGE_ID) != 0; }

int run_check(ks_ob *ob, rule_report &s)
{
    KS_MESHFACE *f = as_mf(ob);
    if (ks_check_class_rec(KS_MESHFACE_ID, KS_POB2_ID, "KS_MESHFACE", static_cast<int>(sizeof(KS_MESHFACE))) !=
            0 &&
        s.fail(1))
        return s.result();
    bool usable[3] = {false, false, false};
    for (int k = 0; k < 3; ++k) {
        // Each slot has four codes of its own: slot 0 uses 2 to 5, slot 1 uses 6 to 9 and slot 2
        // uses 10 to 13.
        const int base = 2 + 4 * k;
        KS_MESHEDGE *e = f->edge[k];
        if (!e) {
            if (s.fail(base))
                return s.result();
            continue;
        }
        if (!is_edge(e)) {
            if (s.fail(base + 1))
                return s.result();
            continue;
        }
        // Set before the face list is examined, so an edge with a missing or incomplete list still
        // takes part in the joint test below, while a null slot or foreign object is kept out of
        // it.
        usable[k] = true;
        if (!e->face) {
            if (s.fail(base + 2))
                return s.result();
            continue;
        }
        bool found = false;
        for (unsigned i = 0, n = ks_me_facecnt(e); i < n && !found; ++i)
            found = e->face[i] == f;
        if (!found && s.fail(base + 3))
            return s.result();
    }
    for (int k = 0; k < 3; ++k) {
        const int next = (k + 1) % 3;
        // The slots form a closed loop: for k = 2 the next slot is 0, and a gap there gives code
        // 16.
        if (usable[k] && usable[next] && face_end(f, k) != face_start(f, next) && s.fail(14 + k))
            return s.result();
    }
    return s.result();
}

bool same_edge(KS_MESHEDGE *a, KS_MESHEDGE *b)
{
    // Two empty slots count as equal and one empty slot as a difference, so ks_compare only ever
    // gets two edges.
    if (!a || !b)
        return !a && !b;
    return ks_compare(a, b) == 0;
}

} // namespace

int face_check(ks_ob *ob)
{
    rule_report s(ob, false, 0);
    return run_check(ob, s);
}

int face_check_debug(ks_ob *ob, int indent)
{
    rule_report s(ob, true, indent);
    run_check(ob, s);
    return s.result();
}

int face_compare(ks_ob *oa, ks_ob *ob_b)
{
    KS_MESHFACE *a = as_mf(oa), *b = as_mf(ob_b);
    if (a->label != b->label)
        return 1;
    for (int k = 0; k < 3; ++k)
        if (ks_mf_reverse(a, k) != ks_mf_reverse(b, k))
            return 2 + k;
    for (int k = 0; k < 3; ++k)
        if (!same_edge(a->edge[k], b->edge[k]))
            return 5 + k;
    return 0;
}

int face_print(ks_ob *ob, int level)
{
    if (level == 0)
        return 0;
    KS_MESHFACE *f = as_mf(ob);
    print_text("face label %6d:  pointer: %p", f->label, static_cast<void *>(f));
    print_text(ks_mf_flag(f) ? " FLAG=1\n" : "\n");
    print_text("  {");
    for (int k = 0; k < 3; ++k) {
        const KS_MESHEDGE *e = f->edge[k];
        const char sign = ks_mf_reverse(f, k) ? '-' : '+';
        if (!e)
            print_text("  NULL edge!");
        else if (e->label != 0)
            print_text(" %ce%d", sign, e->label);
        else
            print_text(" %ce(X%p)", sign, static_cast<const void *>(e));
    }
    print_text(" }\n");
    return 0;
}

int face_read(FILE *stream, ks_ob *ob)
{
    int label = 0;
    if (ks_fread_ints(&label, 1, stream) != 1)
        return -1;
    as_mf(ob)->label = label;
    return 0;
}

int face_write(ks_ob *ob, FILE *stream)
{
    return ks_fwrite_ints(&as_mf(ob)->label, 1, stream) == 1 ? 0 : -1;
}

} // namespace mesh
} // namespace ks
