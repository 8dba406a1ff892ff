#include "simple_api/iges/iges_reader.h"

#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/point/point.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_converters_internal.h"
#include "simple_api/iges/iges_global_section.h"
#include "simple_api/iges/iges_left_out.h"
#include "simple_api/iges/iges_records_internal.h"
#include "simple_api/iges/iges_state_internal.h"
#include "simple_api/iges/iges_messages_internal.h"

namespace {

using ks::IgesState;

constexpr int kTypeMatrix = 124;
constexpr int kTypeGroup = 402;
constexpr int kTypeVertexList = 502;
constexpr int kTypeEdgeList = 504;

// A transformation held as a point: the 4 x 4 matrix row by row.
constexpr int kMatrixDim = 16;

struct Pass {
    int number;  // 1 or 2, as the messages and progress codes name it
    int stamp;   // marks the entries started in this pass
    int flag;    // converter pass flag: 1 reports missing references
    bool gained; // an entry got a new object, vertex or edge array
    bool only_deferred = false; // converts only the entries that waited
    bool deferred = false;      // an entry waited for a later member
};

void log_failure(const Pass &p, int ptr, int type)
{
    ks_iges_log(p.number == 1 ? "ERROR: PASS 1 ID %d TYPE %d %s\n" : "ERROR: PASS 2 ID %d TYPE %d %s\n",
                ptr, type, ks_iges_type_name(type));
}

// What applying an entity's transformation pointer came to.
enum class Placed {
    done,     // transformed, or the matrix is the identity
    later,    // the matrix entity is not converted yet (it comes later in pass 1)
    dangling, // the pointer names no transformation matrix: left as it is
    failed    // the matrix entity failed, or the object cannot be transformed
};

// Applies the entity's transformation to *ob.
Placed apply_transform(const ks_iges_de *de, ks_ob *ob)
{
    ks_iges_de *m = nullptr;
    if (ks_iges_find_de(de->trans, &m) != 0 || m->Did != de->trans || m == de || m->typ != kTypeMatrix)
        return Placed::dangling;
    if (!m->ob)
        return m->last_pass == 0 ? Placed::later : Placed::failed;
    if (ks_id_object(m->ob) != KS_POINT_ID)
        return Placed::failed;
    const auto *matrix = static_cast<const ks_point *>(m->ob);
    if (matrix->dim == 0)
        return Placed::done;
    if (matrix->dim != kMatrixDim || !matrix->array)
        return Placed::failed;
    return ks_transform_4x4(ob, matrix->array) == 0 ? Placed::done : Placed::failed;
}

// Whether the entity's type is converted in this pass.
bool dispatched(const Pass &p, int type, const ks_iges_de *de)
{
    if (type == kTypeMatrix)
        return p.number == 1;
    if (type == kTypeGroup)
        return p.number == 2;
    if (p.number == 2 && type == kTypeVertexList)
        return !de->vert;
    if (p.number == 2 && type == kTypeEdgeList)
        return !de->edges;
    return true;
}

// Frees the vertex or edge array a failed conversion left in the entry;
// arrays the entry had before stay.
void drop_new_arrays(ks_iges_de *de, bool had_vert, bool had_edges)
{
    ks_iges_de part{};
    if (!had_vert && de->vert) {
        part.vert = de->vert;
        part.nvert = de->nvert;
        de->vert = nullptr;
        de->nvert = 0;
    }
    if (!had_edges && de->edges) {
        part.edges = de->edges;
        part.nedge = de->nedge;
        de->edges = nullptr;
        de->nedge = 0;
    }
    ks::iges_free_arrays(&part);
}

void convert_entity(IgesState &s, Pass &p, ks_iges_de *de, int type)
{
    const bool selected = p.number == 1 ? de->typ == kTypeMatrix || ks::iges_geometry_use(de->ent_use)
                                        : !de->ob && ks::iges_geometry_use(de->ent_use) &&
                                              (!p.only_deferred || ks::iges_deferred(s, de));
    if (!selected)
        return;
    if (p.number == 1)
        ks::iges_trace("  PASS 1 de->Did %d  de->typ %d  de->trans %d\n", de->Did, de->typ, de->trans);
    if (!dispatched(p, type, de) || de->ob)
        return;
    const bool had_vert = de->vert != nullptr;
    const bool had_edges = de->edges != nullptr;
    ks_ob *ob = nullptr;
    s.last_sound = nullptr;
    s.deferring = false;
    s.converting = de;
    int r = ks::iges_convert(s.fp, type, de, p.flag, &ob);
    s.converting = nullptr;
    const bool waits = s.deferring && r >= 0 && !ob;
    s.deferring = false;
    ks::iges_note_deferred(s, de, waits);
    p.deferred = p.deferred || waits;
    if (r >= 0 && s.failed)
        r = -1;
    bool transformed = false;
    if (r >= 0 && ob && de->trans != 0 && type != kTypeMatrix) {
        transformed = true;
        if (p.number == 1)
            ks::iges_trace("Found de->trans %d\n", de->trans);
        switch (apply_transform(de, ob)) {
        case Placed::done:
            break;
        case Placed::later:
            ks_delete(&ob); // a later pass converts it again with its matrix
            break;
        case Placed::dangling:
            // The file places the entity by a matrix it does not hold; the
            // entity is kept where its own coordinates put it.
            transformed = false;
            ks_iges_log("WARNING: ID %d TYPE %d %s names transformation %d, which is no transformation "
                        "matrix: kept untransformed.\n",
                        de->Did, type, ks_iges_type_name(type), de->trans);
            break;
        case Placed::failed:
            r = -1;
            break;
        }
    }
    if (r < 0) {
        ks_delete(&ob);
        drop_new_arrays(de, had_vert, had_edges);
        ks::iges_note_lost(s, de, true);
        log_failure(p, de->Did, type);
        return;
    }
    de->ob = ob;
    ks::iges_note_lost(s, de, false);
    ks::iges_note_checked(s, de, r == 0 && !transformed);
    if (ob || (!had_vert && de->vert) || (!had_edges && de->edges))
        p.gained = true;
}

// One pass over the parameter section.  0, or -6 when a record is not a
// parameter record before the terminate record, or the section's record
// count differs from the terminate line's.
int run_pass(IgesState &s, long p_start, int p_total, Pass &p, int *progress)
{
    if (std::fseek(s.fp, p_start, SEEK_SET) != 0)
        return -6;
    s.has_next = false;
    s.p_lines = 0;
    *progress = 0;
    const int base = p.number == 1 ? 10000 : 20000;
    const int total = s.count - s.null_count;
    ks::iges_progress(base, total, 0);
    for (;;) {
        const char letter = ks::iges_start_entity(s);
        if (letter == 'T')
            break;
        if (letter != 'P')
            return -6;
        ++*progress;

        const int type = ks_iges_int(s.fp);
        // The type must sit in the entity's first record.
        const bool type_read = !s.failed && s.run_lines == 1;
        s.cursor = 0;
        s.ended = false;
        s.failed = false;
        ks::iges_trace(p.number == 1 ? "PASS 1 ID %5d TYPE %d %s\n" : "PASS 2 ID %5d TYPE %d %s\n",
                    s.entity_ptr, type, ks_iges_type_name(type));

        // A run of records whose pointer names no entry is skipped, and no
        // entry is converted twice in a pass.
        ks_iges_de *de = nullptr;
        if (ks_iges_find_de(s.entity_ptr, &de) == 0 && de->Did == s.entity_ptr &&
            de->last_pass != p.stamp) {
            de->last_pass = p.stamp;
            ks::iges_progress(base + type, total, *progress);
            if (type_read) {
                convert_entity(s, p, de, type);
            } else {
                if (!de->ob)
                    ks::iges_note_lost(s, de, true);
                log_failure(p, de->Did, type);
            }
        } else {
            de = nullptr;
        }
        while (ks::iges_next_run_line(s)) {
        }
        if (de && p.number == 1 && de->Pcount != s.run_lines)
            ks_iges_log("WARNING: ID %d has %d parameter lines, its directory entry %d\n", de->Did,
                        s.run_lines, de->Pcount);
    }
    return s.p_lines == p_total ? 0 : -6;
}

// Pass 1, then pass 2 with the pass flag 0 for as long as it gives an entry
// something new (references deeper than one level), then pass 2 with the
// flag 1.  An entity of that pass that met a member the pass converts only
// further on waits for it, and the entities that waited are converted
// again, pass after pass: the last of them in the file waits for nothing,
// so each pass leaves fewer.
int run_passes(IgesState &s, long p_start, int p_total, int *progress)
{
    Pass p{1, 1, 0, false};
    int r = run_pass(s, p_start, p_total, p, progress);
    if (r != 0)
        return r;
    p.number = 2;
    do {
        p.gained = false;
        ++p.stamp;
        r = run_pass(s, p_start, p_total, p, progress);
        if (r != 0)
            return r;
    } while (p.gained);
    p.flag = 1;
    do {
        ++p.stamp;
        s.deferring_pass = p.stamp;
        s.deferred_only = p.only_deferred;
        p.deferred = false;
        r = run_pass(s, p_start, p_total, p, progress);
        p.only_deferred = true;
    } while (r == 0 && p.deferred);
    s.deferring_pass = 0;
    s.deferred_only = false;
    return r;
}

// Moves ob into the result; false when memory runs out (ob untouched).
bool take(ks_list *result, ks_ob *ob)
{
    const int before = result->length;
    ks_add_link(result, ob, 1);
    return result->length == before + 1;
}

// The result list of the top-level objects; the entries keep nothing.
// Null when memory runs out (everything is freed then).
ks_list *assemble(IgesState &s)
{
    auto *result = static_cast<ks_list *>(ks_create(KS_LIST_ID));
    if (!result)
        return nullptr;
    for (ks_iges_de *de = s.head; de; de = de->next) {
        ks::iges_note_left_out(s, de);
        if (!de->ob)
            continue;
        if (de->blank || de->sub || !ks::iges_geometry_use(de->ent_use)) {
            ks_delete(&de->ob);
        } else if (ks_id_object(de->ob) == KS_LIST_ID) {
            auto *group = static_cast<ks_list *>(de->ob);
            ks_list_link *link = group->link0;
            for (int i = 0; i < group->length && link; ++i, link = link->next) {
                if (!link->ob || !link->owned)
                    continue;
                if (!take(result, link->ob)) {
                    ks_ob *gone = result;
                    ks_delete(&gone);
                    return nullptr;
                }
                link->owned = 0;
                link->ob = nullptr;
            }
            ks_delete(&de->ob);
        } else if (de->typ == kTypeMatrix) {
            ks_delete(&de->ob);
        } else {
            if (!take(result, de->ob)) {
                ks_ob *gone = result;
                ks_delete(&gone);
                return nullptr;
            }
            de->ob = nullptr;
        }
    }
    return result;
}

// A read that ended before its directory: its summary, and the code.
int unread(int code)
{
    ks::iges_log_unread(code);
    return code;
}

int finish(IgesState &s, int code)
{
    ks::iges_free_directory(s);
    s.fp = nullptr;
    s.has_next = false;
    return code;
}

} // namespace

extern "C" int Ks_read_iges(FILE *fp, ks_ob **result)
{
    if (!result)
        return unread(-1);
    *result = nullptr;
    if (!fp)
        return unread(-1);
    ks::IgesCounts k;
    if (ks::iges_section_counts(fp, &k) != 0)
        return unread(-2);
    const int entries = k.d / 2;
    ks::iges_trace("File has S %d  G %d  D %d  P %d\n", k.s, k.g, k.d, k.p);
    ks::iges_progress(1, entries, 0);

    if (!ks::iges_skip_section(fp, k.s, 'S'))
        return unread(-3);
    ks::iges_trace("Read S section\n");
    ks::iges_progress(2, entries, 0);
    int global_faults = 0;
    if (!ks::iges_read_global_section(fp, k.g, &global_faults))
        return unread(-4);
    ks::iges_trace("Read G section\n");
    ks::iges_progress(3, entries, 0);

    IgesState &s = ks::iges_state();
    ks::iges_free_directory(s);
    s = IgesState{};
    s.fp = fp;
    s.p_total = k.p;
    s.global_faults = global_faults;
    if (ks::iges_read_directory(s, entries) != 0) {
        ks::iges_log_unread(-5);
        return finish(s, -5);
    }
    ks::iges_trace("Read D section\n");
    ks::iges_progress(4, entries, 0);

    int progress = 0;
    const long p_start = std::ftell(fp);
    if (p_start < 0 || run_passes(s, p_start, k.p, &progress) != 0) {
        ks::iges_log_summary(s, nullptr, -6);
        return finish(s, -6);
    }
    ks::iges_trace("Read P section\n");
    ks::iges_progress(5, entries, progress);

    ks::iges_progress(6, entries, 0);
    ks_list *list = assemble(s);
    ks::iges_report_unread_types(s);
    if (!list) {
        ks::iges_log_summary(s, nullptr, -6);
        return finish(s, -6);
    }
    const int n = list->length;
    ks::iges_log_summary(s, list, n);
    ks_ob *whole = list;
    if (n == 1) {
        *result = list->link0->ob;
        list->link0->owned = 0;
        ks_delete(&whole);
    } else if (n >= 2) {
        *result = list;
    } else {
        ks_delete(&whole);
    }
    return finish(s, n);
}
