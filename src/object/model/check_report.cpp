// The recursive check report: from a failing object down into the part that
// made it fail.
#include <algorithm>
#include <cstdio>

#include "object/model/checking.h"
#include "object/model/generic.h"
#include "object/model/messages.h"
#include "object/topology/topology_records.h"

namespace {

// Declared ahead because report and report_each call each other.
void report(ks_ob *ob, FILE *out, int indent, const char *label, int index);

// Reports every member from ks_index(ob, 0) along ks_next, at most ks_count.
void report_each(ks_ob *ob, FILE *out, int indent, const char *label)
{
    // The count bounds the walk, so it also ends on members linked in a ring, where ks_next never
    // gives null.
    const int count = ks_count(ob);
    ks_ob *member = ks_index(ob, 0);
    for (int i = 0; i < count && member; ++i) {
        report(member, out, indent, label, i);
        member = ks_next(member);
    }
}

// Checks ob afresh and prints nothing when it is sound, so callers may pass every member and only
// the failing ones appear. An index below 0 means a single part, printed without a number. The
// label may be null only at indent 0, where it is not used.
void report(ks_ob *ob, FILE *out, int indent, const char *label, int index)
{
    const int r = ks_check(ob);
    if (r == 0)
        return;
    const char *text = ks_message(ob, r);
    if (indent == 0) {
        const char *name = ks_name(ks_id_object(ob));
        std::fprintf(out, "\nERROR IN %s DATA: %s\n", name ? name : "UNKNOWN", text);
    } else {
        // The indent grows by 2 a level and stops at 40, so lines from level 20 down share one
        // margin.
        const int blanks = std::min(indent, 40);
        if (index < 0)
            std::fprintf(out, "%*s%s: %s\n", blanks, "", label, text);
        else
            std::fprintf(out, "%*s%s %d: %s\n", blanks, "", label, index, text);
    }

    const int deeper = indent + 2;
    // The numbers below are rule numbers of each class's own check, those that blame a part.
    // Renumbering a check means changing them here too; other numbers end the descent at this
    // object.
    switch (ks_id_object(ob)) {
    case KS_CURVE_ID:
        if (r >= 8 && r <= 10)
            report_each(ob, out, deeper, "Bspline");
        break;
    case KS_TEDGE_ID: {
        auto *te = static_cast<ks_tedge *>(ob);
        if (r == 13)
            report(te->edge, out, deeper, "3D Edge", -1);
        else if (r == 16)
            report(te->pedge, out, deeper, "2D Edge", -1);
        break;
    }
    case KS_BOUNDARY_ID:
        if (r == 2)
            report_each(ob, out, deeper, "Tedge");
        break;
    case KS_FACE_ID: {
        auto *face = static_cast<ks_face *>(ob);
        if (r == 11) {
            report(face->srf, out, deeper, "Surface", -1);
        } else if (r == 2) {
            // Rule 2 does not tell which part failed, so both the surface and the boundaries are
            // tried; the sound ones stay silent.
            report(face->srf, out, deeper, "Surface", -1);
            report_each(ob, out, deeper, "Boundary");
        }
        break;
    }
    case KS_SHELL_ID:
        if ((r >= 2 && r <= 6) || (r >= 15 && r <= 17))
            report_each(ob, out, deeper, "Face");
        break;
    case KS_PART_ID:
        if (r == 2)
            report_each(ob, out, deeper, "Shell");
        break;
    case KS_ASSEMBLY_ID:
        if (r == 2)
            report_each(ob, out, deeper, "Part");
        break;
    default:
        break;
    }
}

} // namespace

extern "C" int rma_check(ks_ob *ob, FILE *stream)
{
    if (ks_check(ob) == 0)
        return 0;
    report(ob, stream ? stream : stdout, 0, nullptr, -1);
    return 1;
}
