/*
 * Turns pairs of D records into a linked list of directory entries and then into an index, beside
 * which per-entry marks are kept for the conversion to write and query. iges_read_directory builds
 * the list first, then one block holding the index and the mark arrays, all reached through a
 * single IgesState. An entry's slot is its sequence number halved, and both the marks and
 * ks_iges_find_de depend on that rule. Until the index is built, and again after
 * iges_free_directory, lookups fail and marks are ignored.
 */
#include "simple_api/iges/iges_directory.h"

#include "core/hooks.h"
#include "object/model/generic.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_messages_internal.h"
#include "simple_api/iges/iges_parameter_maps.h"
#include "simple_api/iges/iges_state_internal.h"

namespace ks {

namespace {

IgesState g_state;

// The object and the arrays are reached through the entry, so they must go before the entry's own
// memory.
void free_entry(ks_iges_de **de)
{
    ks_delete(&(*de)->ob);
    iges_free_arrays(*de);
    void *mem = *de;
    ks_dal_mem(&mem, sizeof(ks_iges_de));
    *de = nullptr;
}

bool append_entry(IgesState &s, const char *line1, const char *line2)
{
    auto *de = static_cast<ks_iges_de *>(ks_al_mem(sizeof(ks_iges_de)));
    if (!de)
        return false;
    *de = ks_iges_de{};
    // The arguments are a 1-based start column and a width: the three status values are two digits
    // wide, and the sequence number follows the section letter in column 73.
    de->typ = iges_fixed_int(line1, 1, 8);
    de->Pid = iges_fixed_int(line1, 9, 8);
    de->trans = iges_fixed_int(line1, 49, 8);
    de->blank = iges_fixed_int(line1, 65, 2);
    de->sub = iges_fixed_int(line1, 67, 2);
    de->ent_use = iges_fixed_int(line1, 69, 2);
    de->Did = iges_fixed_int(line1, 74, 7);
    de->Pcount = iges_fixed_int(line2, 25, 8);
    de->form = iges_fixed_int(line2, 33, 8);
    // Appending at the tail keeps file order, on which the slot numbers given out in
    // iges_read_directory depend.
    if (s.tail)
        s.tail->next = de;
    else
        s.head = de;
    s.tail = de;
    if (de->typ == 0)
        ++s.null_count;
    iges_trace("de->typ %d  Pid %d  trans %d  sub %d  ent_use %d\n  de->Did %d  Pcount %d  form %d\n",
                de->typ, de->Pid, de->trans, de->sub, de->ent_use, de->Did, de->Pcount, de->form);
    return true;
}

// One block holds the index, the checked objects, the lost, used and
// deferred marks and the reasons for leaving out.
size_t index_block_size(int n)
{
    // With 8-byte pointers this is 20 bytes an entry, so 60 for three. Allocation and release both
    // use it; a further mark array has to be added here and in iges_read_directory alike.
    return (2 * sizeof(ks_iges_de *) + 4 * sizeof(unsigned char)) * size_t(n);
}

// The entry's place in the index, or -1.
int index_of(const IgesState &s, const ks_iges_de *de)
{
    // Sequence numbers 1, 3, 5 give slots 0, 1, 2. Comparing the stored pointer rejects an entry
    // whose number does not fit its place in the list, so a mark cannot land on a different entry.
    const int i = de->Did / 2;
    return s.index && i >= 0 && i < s.count && s.index[i] == de ? i : -1;
}

} // namespace

IgesState &iges_state()
{
    return g_state;
}

void iges_free_arrays(ks_iges_de *de)
{
    if (de->vert) {
        void *mem = de->vert;
        // The size must be worked out before nvert is cleared; a negative count is taken as 0
        // because size_t would turn it into a huge number.
        ks_dal_mem(&mem, sizeof(double) * 3 * size_t(de->nvert > 0 ? de->nvert : 0));
        de->vert = nullptr;
    }
    de->nvert = 0;
    if (de->edges) {
        for (int i = 0; i < de->nedge; ++i)
            ks_delete(&de->edges[i]);
        void *mem = de->edges;
        ks_dal_mem(&mem, sizeof(ks_ob *) * size_t(de->nedge > 0 ? de->nedge : 0));
        de->edges = nullptr;
    }
    de->nedge = 0;
}

void iges_free_directory(IgesState &s)
{
    iges_free_uv_maps(s);
    while (s.head) {
        ks_iges_de *de = s.head;
        s.head = de->next;
        free_entry(&de);
    }
    s.tail = nullptr;
    if (s.index) {
        void *mem = s.index;
        // The block's size comes from s.count, which is therefore reset only after this release.
        ks_dal_mem(&mem, index_block_size(s.count));
        s.index = nullptr;
        s.checked = nullptr;
        s.lost = nullptr;
        s.used = nullptr;
        s.deferred = nullptr;
        s.left_out = nullptr;
    }
    s.converting = nullptr;
    s.last_sound = nullptr;
    s.count = 0;
    s.null_count = 0;
}

int iges_read_directory(IgesState &s, int entries)
{
    char line1[kIgesLineSize];
    char line2[kIgesLineSize];
    int n = 0;
    for (; n < entries; ++n) {
        // The tests run left to right, so an entry is appended only when both of its lines are D
        // records. Any failure drops the entries already made and leaves an empty state.
        if (iges_read_record(s.fp, line1) != 'D' || iges_read_record(s.fp, line2) != 'D' ||
            !append_entry(s, line1, line2)) {
            iges_free_directory(s);
            return -5;
        }
    }
    if (n > 0) {
        void *block = ks_al_mem(index_block_size(n));
        if (!block) {
            iges_free_directory(s);
            return -5;
        }
        s.index = static_cast<ks_iges_de **>(block);
        // The pointer arrays come first and the byte arrays last, which keeps the pointers aligned
        // within the shared block.
        s.checked = reinterpret_cast<ks_ob **>(s.index + n);
        s.lost = reinterpret_cast<unsigned char *>(s.checked + n);
        s.used = s.lost + n;
        s.deferred = s.used + n;
        s.left_out = s.deferred + n;
        int i = 0;
        for (ks_iges_de *de = s.head; de; de = de->next) {
            s.checked[i] = nullptr;
            s.lost[i] = 0;
            s.used[i] = 0;
            s.deferred[i] = 0;
            s.left_out[i] = 0;
            s.index[i++] = de;
        }
    }
    s.count = n;
    return 0;
}

void iges_note_checked(IgesState &s, ks_iges_de *de, bool sound)
{
    const int i = index_of(s, de);
    if (i < 0 || !s.checked)
        return;
    // A surface entry's object may be replaced by a later conversion (a
    // curve on it moving its seam), possibly at the address the old one
    // had: surfaces are always checked again.
    sound = sound && de->ob && de->ob == s.last_sound && ks_id_object(de->ob) != KS_SURFACE_ID;
    // The object's address is stored rather than a flag, so the mark lapses by itself once the
    // entry holds an object at another address.
    s.checked[i] = sound ? de->ob : nullptr;
}

bool iges_known_sound(int ptr)
{
    const IgesState &s = iges_state();
    ks_iges_de *de = nullptr;
    // The lookup also accepts even pointers: 2 finds slot 1, whose Did is 3. Comparing Did turns
    // such a pointer away.
    if (ks_iges_find_de(ptr, &de) != 0 || !de || de->Did != ptr || !de->ob || !s.checked)
        return false;
    return s.checked[ptr / 2] == de->ob;
}

void iges_note_lost(IgesState &s, const ks_iges_de *de, bool lost)
{
    const int i = index_of(s, de);
    // Failures add up and stop at 255 instead of wrapping to 0, which would read as not lost;
    // passing false clears the count.
    if (i >= 0 && s.lost)
        s.lost[i] = lost ? static_cast<unsigned char>(s.lost[i] < 255 ? s.lost[i] + 1 : 255) : 0;
}

bool iges_lost(int ptr)
{
    const IgesState &s = iges_state();
    ks_iges_de *de = nullptr;
    if (ks_iges_find_de(ptr, &de) != 0 || !de || de->Did != ptr || !s.lost)
        return false;
    return s.lost[ptr / 2] != 0;
}

int iges_failures(int ptr)
{
    const IgesState &s = iges_state();
    ks_iges_de *de = nullptr;
    if (ks_iges_find_de(ptr, &de) != 0 || !de || de->Did != ptr || !s.lost)
        return 0;
    return s.lost[ptr / 2];
}

void iges_note_used(IgesState &s, const ks_iges_de *de)
{
    // Use counts only while some other entry is being converted: an entry that looks itself up
    // does not become used.
    if (!s.converting || de == s.converting)
        return;
    const int i = index_of(s, de);
    if (i >= 0 && s.used)
        s.used[i] = 1;
}

bool iges_used(const IgesState &s, const ks_iges_de *de)
{
    const int i = index_of(s, de);
    return i >= 0 && s.used && s.used[i] != 0;
}

void iges_note_deferred(IgesState &s, const ks_iges_de *de, bool deferred)
{
    const int i = index_of(s, de);
    if (i >= 0 && s.deferred)
        s.deferred[i] = deferred ? 1 : 0;
}

bool iges_deferred(const IgesState &s, const ks_iges_de *de)
{
    const int i = index_of(s, de);
    return i >= 0 && s.deferred && s.deferred[i] != 0;
}

} // namespace ks

extern "C" int ks_iges_find_de(int ptr, ks_iges_de **de)
{
    if (!de)
        return -1;
    *de = nullptr;
    if (ptr <= 0)
        return -1;
    const ks::IgesState &s = ks::iges_state();
    // With three entries, pointer 5 gives slot 2 and pointer 7 gives slot 3, which is answered
    // with -2.
    const int i = ptr / 2;
    if (!s.index || i >= s.count)
        return -2;
    *de = s.index[i];
    return 0;
}
