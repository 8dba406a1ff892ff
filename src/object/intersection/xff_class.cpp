// Class KS_XFF_HEADER: a face/face intersection as rings of new trimming
// edges, one ring for each face.
#include "object/intersection/intersection_classes.h"

#include <initializer_list>

#include "object/intersection/face_intersection_records.h"
#include "core/hooks.h"
#include "object/file/print_internal.h"
#include "object/file/object_file.h"
#include "object/intersection/result_class_internal.h"
#include "object/intersection/result_rings_internal.h"
#include "object/model/check_rules_internal.h"
#include "object/model/class_registration_internal.h"
#include "object/model/generic.h"
#include "object/model/layer_operations.h"

namespace {

// Supplies the operations of a face/face intersection header and enters them in the class registry
// as one record. The operations take a generic object pointer and cast it back with hdr, so they
// rely on being called for this class. The header refers to two faces it does not own and owns two
// rings of new edges. Checking, printing, display and sizing read those parts, and destroy lets go
// of the faces and frees the rings, A before B.
const char *const check_msgs[] = {
    "0: 4 (number of valid KS_XFF_HEADER ks_check() messages)",
    "1: The KS_XFF_HEADER object class record is corrupt.",
    "2: ->fA is bad",
    "3: ->fB is bad",
    "4: ->ftol < 0.0",
};

const char *const compare_msgs[] = {
    "0: 0 (number of valid KS_XFF_HEADER ks_compare() messages)",
};

// The text at index k belongs to rule k, so the numbers passed to r.fail in run_check must stay in
// step with the order of the check table.
const ks_class_messages messages = {check_msgs, compare_msgs};

ks_class_record g_record;

KS_XFF_HEADER *hdr(ks_ob *ob) { return static_cast<KS_XFF_HEADER *>(ob); }

int run_check(KS_XFF_HEADER *h, bool debug, int indent)
{
    ks::rule_report r(h, debug, indent);
    // A broken rule is handed to r.fail, whose answer decides whether checking stops here or goes
    // on to the next rule.
    if (ks_check_class_rec(ks_id_object(h), KS_OB_ID, "KS_XFF_HEADER", sizeof(KS_XFF_HEADER)) &&
        r.fail(1))
        return r.result();
    if (ks_check(h->fA) && r.fail(2))
        return r.result();
    if (ks_check(h->fB) && r.fail(3))
        return r.result();
    // The test is written as a negation so that a NaN tolerance fails too: NaN >= 0.0 is false,
    // while a plain ftol < 0.0 would let it pass.
    if (!(h->ftol >= 0.0))
        r.fail(4);
    return r.result();
}

int check(ks_ob *ob) { return run_check(hdr(ob), false, 0); }
int check_debug(ks_ob *ob, int indent) { return run_check(hdr(ob), true, indent); }

// Face/face results are not compared.
int compare(ks_ob *, ks_ob *) { return -2; }

ks_ob *create()
{
    // The initialiser is positional, so it has to follow the member order of the struct.
    return ks::new_result_header(KS_XFF_HEADER{KS_XFF_HEADER_ID, nullptr, nullptr, 0.0, nullptr, nullptr});
}

int destroy(ks_ob **ob)
{
    KS_XFF_HEADER *h = hdr(*ob);
    // The faces are borrowed: their pointers are dropped, not deleted, and the faces live on after
    // the header.
    h->fA = nullptr;
    h->fB = nullptr;
    // Face A's ring goes first: each of its edges hands the 3-D curve it
    // owns to its twin in face B's ring, which then frees it.
    ks__layer_operations()->ks_db_tedl(&h->nteAdp);
    h->nteAdp = nullptr;
    ks__layer_operations()->ks_db_tedl(&h->nteBdp);
    h->nteBdp = nullptr;
    ks_dal_mem(ob, sizeof(KS_XFF_HEADER));
    return 0;
}

// The line of one end of a new edge: the other edge it lies on and, when
// there is one, its parameter there.
void print_end(int end, ks_ob *ote, double t, int level)
{
    if (end == 0)
        ks::print_text("ote0: %p\n", static_cast<const void *>(ote));
    else
        ks::print_text("ote1: %p\n", static_cast<const void *>(ote));
    if (!ote) {
        ks_prstr("\n");
        return;
    }
    if (end == 0)
        ks::print_text("  (t0 = %g)\n", t);
    else
        ks::print_text("  (t1 = %g)\n", t);
    // The other edge is printed in full from level 4 on, at level - 3, so the level handed down is
    // at least 1.
    if (level >= 4)
        ks_print(ote, level - 3);
}

void print_ring(KS_TEDL *head, const char *title, int level)
{
    ks_prstr(title);
    int j = 0;
    ks::for_each_in_ring(head, [&](KS_TEDL *d) {
        // Both rings label their records alike.
        ks::print_text("->nteAdp %3d:     V_id0 = %4d     V_id1 = %4d\n", j++, d->V_id0, d->V_id1);
        ks::print_text("                  eonf0 = %4d     eonf1 = %4d\n", d->eonf0, d->eonf1);
        ks::print_text("                ff_tan0 = %4d   ff_tan1 = %4d\n", d->ff_tan0, d->ff_tan1);
        ks::print_text("                    lhs = %4d       rhs = %4d\n", d->lhs, d->rhs);
        // Level 2 shows just the address of the new edge; level 3 prints the edge itself at level
        // 1.
        if (level == 2)
            ks::print_text("                ->te = %p\n", static_cast<const void *>(d->te));
        else
            ks_print(d->te, level - 2);
        print_end(0, d->ote0, d->t0, level);
        print_end(1, d->ote1, d->t1, level);
    });
}

int print(ks_ob *ob, int level)
{
    const KS_XFF_HEADER *h = hdr(ob);
    if (level == 0)
        return 0;
    ks::print_text("KS_FFXHP:  %p\n", static_cast<const void *>(h));
    ks::print_text("->fA       %p\n", static_cast<const void *>(h->fA));
    ks::print_text("->fB       %p\n", static_cast<const void *>(h->fB));
    ks::print_text("->ftol     %g\n", h->ftol);
    ks::print_text("->nteAdp   %p\n", static_cast<const void *>(h->nteAdp));
    ks::print_text("->nteBdp   %p\n", static_cast<const void *>(h->nteBdp));
    ks::print_text("Number new face A tedges:  %d\n", ks::ring_count(h->nteAdp));
    ks::print_text("Number new face B tedges:  %d\n", ks::ring_count(h->nteBdp));
    if (level < 2)
        return 0;
    print_ring(h->nteAdp, "\nList of KS_TEDLs in ->nteAdp\n", level);
    print_ring(h->nteBdp, "\nList of KS_TEDLs in ->nteBdp\n", level);
    return 0;
}

int display(ks_ob *ob)
{
    KS_XFF_HEADER *h = hdr(ob);
    int result = 0;
    // A failed edge sets the answer to -1 but does not end the walk, so the edges after it are
    // still drawn.
    for (KS_TEDL *ring : {h->nteAdp, h->nteBdp})
        ks::for_each_in_ring(ring, [&result](KS_TEDL *d) {
            if (ks_display(d->te))
                result = -1;
        });
    return result;
}

int size_of(ks_ob *ob)
{
    const KS_XFF_HEADER *h = hdr(ob);
    // The total is kept in a long long because the answer is an int; ks__size_answer makes the
    // conversion once, at the end.
    long long bytes = static_cast<long long>(sizeof(KS_XFF_HEADER));
    for (KS_TEDL *ring : {h->nteAdp, h->nteBdp})
        ks::for_each_in_ring(ring, [&bytes](KS_TEDL *d) {
            // The edges named by ote0 and ote1 are left out of the sum; the ring record and its
            // own new edge are counted.
            bytes += static_cast<long long>(sizeof(KS_TEDL)) + ks_size(d->te);
        });
    return ks__size_answer(bytes);
}

} // namespace

extern "C" ks_class_record *ks__register_XFF_HEADER_ID(ks_class_record **registry)
{
    // Operations not assigned below keep what result_class_record put in the record.
    ks_class_record r =
        ks::result_class_record("KS_XFF_HEADER", static_cast<int>(sizeof(KS_XFF_HEADER)), &messages);
    r.check = check;
    r.check_debug = check_debug;
    r.compare = compare;
    r.create = create;
    r.destroy = destroy;
    r.print = print;
    r.size_of = size_of;
    r.display = display;
    // The registry keeps a pointer, so the local record is copied to static storage, which
    // outlives this call.
    g_record = r;
    registry[KS_XFF_HEADER_ID] = &g_record;
    return &g_record;
}
