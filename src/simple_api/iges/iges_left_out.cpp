/*
 * Decides for each directory entry whether it was left out of the result and why, logs that, and
 * closes a read with a summary. iges_note_left_out stores a reason code in the entry's slot of the
 * left_out array, and iges_log_summary later counts those codes and lists the entries by reason
 * and type. The codes must therefore be noted before the summary is logged, while the directory
 * still exists. Types without a converter get their own grouped warning straight from the entry
 * list, and iges_log_unread covers reads that end with nothing read.
 */
#include "simple_api/iges/iges_left_out.h"

#include <cstdio>
#include <initializer_list>

#include "object/list/object_list.h"
#include "object/model/generic.h"
#include "object/topology/topology_records.h"
#include "simple_api/iges/iges_converter_support.h"
#include "simple_api/iges/iges_converters_internal.h"
#include "simple_api/iges/iges_messages.h"

namespace ks {

namespace {

constexpr int kTypeMatrix = 124;
constexpr int kTypeVertexList = 502;
constexpr int kTypeEdgeList = 504;

// Types met in a file are named one by one up to this many; entities of
// further types are counted (and listed) together.
constexpr int kTypesNamed = 32;

// Callers pass a non-zero switch; values other than 1 to 3 get the general word.
const char *dependency(int sub)
{
    switch (sub) {
    case 1: return "physically dependent";
    case 2: return "logically dependent";
    case 3: return "physically and logically dependent";
    default: return "subordinate";
    }
}

const char *use_name(int ent_use)
{
    switch (ent_use) {
    case 1: return "annotation";
    case 2: return "definition";
    case 4: return "logical/positional";
    case 6: return "construction geometry";
    default: return "unknown";
    }
}

bool list_of_entries(int type)
{
    return type == kTypeVertexList || type == kTypeEdgeList;
}

// The first test that matches wins, so the order sets which reason is reported. An unused entry
// with an object, sub 2 and blank 1 is called dependent, not blanked, because the subordinate test
// comes first.
IgesLeftOut reason_of(const IgesState &s, const ks_iges_de *de)
{
    const int t = de->typ;
    if (t == 0)
        return IgesLeftOut::kept;
    // Failure is tested ahead of the type checks, so a vertex or edge list that failed is reported
    // too, although such a list is otherwise kept without an object.
    if (!de->ob && iges_lost(de->Did))
        return IgesLeftOut::failed;
    if (list_of_entries(t))
        return IgesLeftOut::kept;
    if (!iges_makes_object(t))
        return IgesLeftOut::not_read;
    // A matrix is not reported for want of a user, and an entry that another conversion used
    // counts as kept whatever its use flag or blank status.
    if (t == kTypeMatrix || iges_used(s, de))
        return IgesLeftOut::kept;
    // A subordinate or blanked entry is reported only if an object was made for it; without one it
    // is passed over quietly.
    if (de->sub != 0)
        return de->ob ? IgesLeftOut::dependent : IgesLeftOut::kept;
    if (!iges_geometry_use(de->ent_use))
        return IgesLeftOut::use_flag;
    if (de->blank != 0)
        return de->ob ? IgesLeftOut::blanked : IgesLeftOut::kept;
    return de->ob ? IgesLeftOut::kept : IgesLeftOut::no_object;
}

const char *reason_text(IgesLeftOut r)
{
    switch (r) {
    case IgesLeftOut::failed: return "conversion failed";
    case IgesLeftOut::not_read: return "type not converted by this reader";
    case IgesLeftOut::use_flag: return "entity use flag not imported";
    case IgesLeftOut::blanked: return "blanked";
    case IgesLeftOut::dependent: return "subordinate, used by no imported entity";
    case IgesLeftOut::no_object: return "made no object";
    case IgesLeftOut::kept: break;
    }
    return "";
}

// The faces of an object handed back: a face, the faces of a shell, those
// of the members of a list (a group's copy of another group).
long long faces_of(const ks_ob *ob, int depth)
{
    // The depth limit ends the recursion for lists nested very deeply or containing themselves;
    // what lies below it counts as no faces.
    if (!ob || depth > 1000)
        return 0;
    switch (ks_id_object(ob)) {
    case KS_FACE_ID:
        return 1;
    case KS_SHELL_ID: {
        const ks_face *f0 = static_cast<const ks_shell *>(ob)->face0;
        long long n = 0;
        // The faces may form a ring or a chain ending in null: the loop stops when the next face
        // is the first one again, or when there is none.
        for (const ks_face *f = f0; f; f = f->next) {
            ++n;
            if (f->next == f0)
                break;
        }
        return n;
    }
    case KS_LIST_ID: {
        const auto *list = static_cast<const ks_list *>(ob);
        const ks_list_link *link = list->link0;
        long long n = 0;
        // Both the length and the link are tested, so neither a ring of links nor a chain shorter
        // than its length causes trouble.
        for (int i = 0; i < list->length && link; ++i, link = link->next)
            n += faces_of(link->ob, depth + 1);
        return n;
    }
    default:
        return 0;
    }
}

// A line of directory pointers, wrapped: the first line after its head,
// the following ones indented.
class PointerLines {
public:
    // Seventeen pointers give two lines, sixteen after the head and one after the indent. A head
    // of up to 255 characters plus sixteen numbers of at most 12 characters, blank included, makes
    // 447 and fits the 512-character buffer.
    explicit PointerLines(const char *head) { n_ = std::snprintf(text_, sizeof text_, "%s", head); }
    void add(int ptr)
    {
        // A full line is written only when another pointer arrives, so the caller must flush once
        // at the end to get the last one out.
        if (count_ == kPerLine) {
            flush();
            n_ = std::snprintf(text_, sizeof text_, "     ");
        }
        n_ += std::snprintf(text_ + n_, sizeof text_ - size_t(n_), " %d", ptr);
        ++count_;
    }
    // Only the count is reset and the text stays, so a caller's own flush has to be its last call
    // on the object. With no pointers added nothing is logged, not even the head.
    void flush()
    {
        if (count_ > 0)
            ks_iges_log("%s\n", text_);
        count_ = 0;
    }

private:
    static constexpr int kPerLine = 16;
    char text_[512] = {};
    int n_ = 0;
    int count_ = 0;
};

// The entries left out for reason r, type by type in the order the
// directory first shows them; the first kTypesNamed types one line each,
// the entries of further types together.  Each entry listed is marked
// (its reason's high bit set) so that no scan lists it twice.
void summarise_reason(const IgesState &s, IgesLeftOut r)
{
    const unsigned char code = static_cast<unsigned char>(r);
    constexpr unsigned char kListed = 0x80;
    // Each round marks at least the entry it found first, so the rounds come to an end. Rounds 0
    // to 31 take one type each; round 32 takes all that remain for this reason.
    for (int named = 0;; ++named) {
        int first = -1;
        for (int i = 0; i < s.count && first < 0; ++i)
            if (s.left_out[i] == code)
                first = i;
        if (first < 0)
            return;
        const bool rest = named >= kTypesNamed;
        const int type = s.index[first]->typ;
        int n = 0;
        // Counting comes before listing because the head states the number. Starting at first is
        // enough, as no earlier slot has this code.
        for (int i = first; i < s.count; ++i)
            if (s.left_out[i] == code && (rest || s.index[i]->typ == type))
                ++n;
        char head[256];
        if (rest)
            std::snprintf(head, sizeof head, "  left out, %s: %d %s of other types, ID", reason_text(r), n,
                          n == 1 ? "entity" : "entities");
        else
            std::snprintf(head, sizeof head, "  left out, %s: %d TYPE %d %s, ID", reason_text(r), n, type,
                          ks_iges_type_name(type));
        PointerLines line(head);
        for (int i = first; i < s.count; ++i) {
            if (s.left_out[i] == code && (rest || s.index[i]->typ == type)) {
                line.add(s.index[i]->Did);
                // The array is written through a pointer in the const state. The marked value
                // remains non-zero but no longer equals the code, so a second summary would still
                // count the entry without listing it.
                s.left_out[i] = code | kListed;
            }
        }
        line.flush();
    }
}

} // namespace

void iges_note_left_out(IgesState &s, const ks_iges_de *de)
{
    const IgesLeftOut r = reason_of(s, de);
    const int i = de->Did / 2;
    // The slot is checked against the entry itself, as index_of does in the directory code; an
    // entry out of place is still logged but gets no mark.
    if (s.left_out && i >= 0 && i < s.count && s.index[i] == de)
        s.left_out[i] = static_cast<unsigned char>(r);
    const char *name = ks_iges_type_name(de->typ);
    switch (r) {
    case IgesLeftOut::dependent:
        ks_iges_log("WARNING: ID %d TYPE %d %s is %s and no imported entity uses it ... left out.\n", de->Did,
                    de->typ, name, dependency(de->sub));
        break;
    case IgesLeftOut::use_flag:
        ks_iges_log("WARNING: ID %d TYPE %d %s has entity use flag %d (%s), which is not imported ... left out.\n",
                    de->Did, de->typ, name, de->ent_use, use_name(de->ent_use));
        break;
    case IgesLeftOut::blanked:
        ks_iges_log("WARNING: ID %d TYPE %d %s is blanked ... left out.\n", de->Did, de->typ, name);
        break;
    case IgesLeftOut::no_object:
        ks_iges_log("WARNING: ID %d TYPE %d %s made no object ... left out.\n", de->Did, de->typ, name);
        break;
    // Failed and unread entries are recorded above without a line here; the unread ones are logged
    // by type in iges_report_unread_types.
    default:
        break;
    }
}

// Needs only the entry list, not the marks. Types keep the order in which they first appear, and
// from the 33rd distinct type on the entities are added to one common count.
void iges_report_unread_types(const IgesState &s)
{
    int type[kTypesNamed], count[kTypesNamed], n = 0, rest = 0;
    for (const ks_iges_de *de = s.head; de; de = de->next) {
        const int t = de->typ;
        // These are the exclusions reason_of makes before it answers not_read: null entries, the
        // two list types, and types that have a converter.
        if (t == 0 || list_of_entries(t) || iges_makes_object(t))
            continue;
        int i = 0;
        while (i < n && type[i] != t)
            ++i;
        if (i < n) {
            ++count[i];
        } else if (n < kTypesNamed) {
            type[n] = t;
            count[n++] = 1;
        } else {
            ++rest;
        }
    }
    for (int i = 0; i < n; ++i)
        ks_iges_log("WARNING: %d %s of TYPE %d %s, which this reader does not convert ... left out.\n", count[i],
                    count[i] == 1 ? "entity" : "entities", type[i], ks_iges_type_name(type[i]));
    if (rest > 0)
        ks_iges_log("WARNING: %d more entities of types this reader does not convert ... left out.\n", rest);
}

void iges_log_summary(const IgesState &s, const ks_ob *result, int code)
{
    // Null entries take up directory slots but are not entities: 10 slots with 2 null ones are
    // reported as 8.
    const int entities = s.count - s.null_count;
    // From here on a negative code is an error, while 0 or more is the number of objects returned.
    if (code < 0) {
        ks_iges_log("IGES read: %d %s, failed (code %d): the parameter section does not match the directory, or "
                    "memory ran out ... nothing returned.\n",
                    entities, entities == 1 ? "entity" : "entities", code);
        return;
    }
    int left = 0;
    // Without an index block there are no marks, and the count of left out entries stays 0.
    if (s.left_out)
        for (int i = 0; i < s.count; ++i)
            left += s.left_out[i] != 0;
    const long long faces = faces_of(result, 0);
    char global[96] = "";
    if (s.global_faults > 0)
        std::snprintf(global, sizeof global, ", %d global section %s with a wrong Hollerith count", s.global_faults,
                      s.global_faults == 1 ? "field" : "fields");
    ks_iges_log("IGES read: %d %s, %d left out, %lld %s made, %d %s returned%s.\n", entities,
                entities == 1 ? "entity" : "entities", left, faces, faces == 1 ? "face" : "faces", code,
                code == 1 ? "object" : "objects", global);
    if (left == 0 || !s.left_out || !s.index)
        return;
    // This order fixes the order of the groups in the log. A reason missing from the list would
    // still be in the total above but would have no lines of its own.
    for (IgesLeftOut r : {IgesLeftOut::failed, IgesLeftOut::not_read, IgesLeftOut::use_flag, IgesLeftOut::blanked,
                          IgesLeftOut::dependent, IgesLeftOut::no_object})
        summarise_reason(s, r);
}

void iges_log_unread(int code)
{
    const char *why = "";
    switch (code) {
    case -1: why = "no stream or no place for the result"; break;
    case -2: why = "no terminate line with the four section counts"; break;
    case -3: why = "the start section is cut short"; break;
    case -4: why = "the global section is cut short"; break;
    // The -5 from iges_read_directory ends up here, and it stands for a bad record as well as for
    // a failed allocation, hence the double wording.
    default: why = "the directory section is cut short, or memory ran out"; break;
    }
    ks_iges_log("IGES read: failed (code %d): %s ... nothing read.\n", code, why);
}

} // namespace ks
