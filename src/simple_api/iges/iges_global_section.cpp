/*
 * Walks the text of the global section field by field and compares each Hollerith count with the
 * place where the next delimiter really stands. iges_read_global_section gathers the parameter
 * columns of the records into one buffer and hands it to iges_check_global_counts, which reports
 * each fault through a callback, here log_fault. The delimiters can change during the walk, since
 * the first two fields define them. When only part of the section is held, the check stops at the
 * first field it cannot see whole.
 */
#include "simple_api/iges/iges_global_section.h"

#include <cstring>

#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_state_internal.h"

namespace ks {

namespace {

// Columns of a record that hold parameters.
constexpr std::size_t kColumns = 72;
// Records of the section held for the check.  A global section takes a
// few records; the check of a longer one ends where the held part does.
constexpr std::size_t kHeldRecords = 128;
// A count is read up to this value: beyond it, it runs past any section.
constexpr unsigned long long kCountCap = 1ULL << 50;

std::size_t skip_blanks(const char *t, std::size_t n, std::size_t i)
{
    while (i < n && t[i] == ' ')
        ++i;
    return i;
}

std::size_t to_delimiter(const char *t, std::size_t n, std::size_t i, char pd, char rd)
{
    while (i < n && t[i] != pd && t[i] != rd)
        ++i;
    return i;
}

// Characters from `from` to `to` without the blanks that end them.
long long trimmed(const char *t, std::size_t from, std::size_t to)
{
    while (to > from && t[to - 1] == ' ')
        --to;
    return static_cast<long long>(to - from);
}

// The position in the table is the field number, so entry 0 is a placeholder and the order must
// not change. An empty name marks a field that is not expected to hold a string, which
// string_field relies on.
const char *const kFieldNames[] = {
    "",
    "parameter delimiter",
    "record delimiter",
    "sender's product name",
    "file name",
    "native system",
    "preprocessor version",
    "", "", "", "", "",
    "receiver's product name",
    "", "",
    "units name",
    "", "",
    "date of the file",
    "", "",
    "author",
    "organization",
    "", "",
    "date of the model",
    "application protocol",
};
constexpr int kFields = int(sizeof kFieldNames / sizeof kFieldNames[0]) - 1;

bool string_field(int field)
{
    return field >= 1 && field <= kFields && kFieldNames[field][0] != '\0';
}

void log_fault(const IgesGlobalFault &f, void *)
{
    const char *name = iges_global_field_name(f.field);
    const char *open = name[0] ? " (" : "";
    const char *close = name[0] ? ")" : "";
    // A negative count means that no count was written, so this case has to be tested before the
    // two that print the count.
    if (f.count < 0)
        ks_iges_log("WARNING: global section field %d%s%s%s is a string without a Hollerith count ... read up "
                    "to the next delimiter.\n",
                    f.field, open, name, close);
    else if (f.past_end)
        ks_iges_log("WARNING: global section field %d%s%s%s has Hollerith count %lld, past the end of the "
                    "section, for %lld characters before the next delimiter ... read up to the delimiter.\n",
                    f.field, open, name, close, f.count, f.length);
    else
        ks_iges_log("WARNING: global section field %d%s%s%s has Hollerith count %lld for %lld characters "
                    "before the next delimiter ... read up to the delimiter.\n",
                    f.field, open, name, close, f.count, f.length);
}

} // namespace

const char *iges_global_field_name(int field)
{
    return field >= 1 && field <= kFields ? kFieldNames[field] : "";
}

// In "1H,,1H;,4HPART," the first two fields set the delimiters and the third has 4 characters up
// to its comma, so nothing is noted. With 5HPART, the count would swallow the comma; unless a
// delimiter happens to follow, the field is noted with count 5 and length 4, and the walk resumes
// after that comma.
int iges_check_global_counts(const char *t, std::size_t n, bool whole,
                             void (*note)(const IgesGlobalFault &fault, void *context), void *context)
{
    if (!t)
        return 0;
    int faults = 0;
    char pd = ',', rd = ';';
    std::size_t i = 0;
    for (int field = 1;; ++field) {
        i = skip_blanks(t, n, i);
        if (i >= n)
            break;
        std::size_t j = i;
        unsigned long long count = 0;
        while (j < n && t[j] >= '0' && t[j] <= '9') {
            // Once the cap is reached further digits are skipped but still stepped over, so the
            // value stays far below overflow and the "H" is still found.
            if (count < kCountCap)
                count = 10 * count + static_cast<unsigned long long>(t[j] - '0');
            ++j;
        }
        std::size_t end = n; // the delimiter that ends the field, n for none
        IgesGlobalFault fault;
        fault.field = field;
        bool wrong = false;
        if (j > i && j < n && t[j] == 'H') {
            const std::size_t s = j + 1;
            const std::size_t left = n - s;
            // The first two fields name the delimiters: the one named
            // follows its own field.
            const char old_pd = pd, old_rd = rd;
            // The new delimiter must be in force before the character after the string is tested,
            // because it already ends this field. The old pair is kept in case the count proves
            // wrong.
            if (count == 1 && left > 0) {
                if (field == 1)
                    pd = t[s];
                else if (field == 2)
                    rd = t[s];
            }
            // Comparing with what is left first keeps the addition below from running past the
            // text.
            if (count <= left) {
                const std::size_t e = skip_blanks(t, n, s + static_cast<std::size_t>(count));
                if (e < n && (t[e] == pd || t[e] == rd)) {
                    end = e;
                } else if (e >= n && !whole) {
                    break; // the string may go on in the records not held
                } else {
                    // This also covers a string that reaches the end of a whole section with no
                    // delimiter after it.
                    wrong = true;
                }
            } else if (!whole) {
                break;
            } else {
                wrong = true;
                fault.past_end = true;
            }
            if (wrong) {
                // A field with a wrong count cannot be relied on to name a delimiter, so the
                // previous pair is used to find its end.
                pd = old_pd;
                rd = old_rd;
                end = to_delimiter(t, n, s, pd, rd);
                fault.count = static_cast<long long>(count);
                fault.length = trimmed(t, s, end);
            }
        } else {
            // Digits without an "H" come here too: a number such as 32 is passed over in a numeric
            // field but noted where a string is expected. Empty fields are not faults.
            end = to_delimiter(t, n, i, pd, rd);
            if (string_field(field) && trimmed(t, i, end) > 0) {
                if (end >= n && !whole)
                    break;
                wrong = true;
                fault.length = trimmed(t, i, end);
            }
        }
        if (wrong) {
            ++faults;
            if (note)
                note(fault, context);
        }
        // The record delimiter closes the section, so text after it is not examined.
        if (end >= n || t[end] == rd)
            break;
        i = end + 1;
    }
    return faults;
}

bool iges_read_global_section(std::FILE *fp, int n, int *wrong)
{
    *wrong = 0;
    char text[kHeldRecords * kColumns];
    std::size_t held = 0;
    bool whole = true;
    char line[kIgesLineSize];
    for (int i = 0; i < n; ++i) {
        if (iges_read_record(fp, line) != 'G')
            return false;
        // The buffer takes exactly 128 records of 72 columns, 9216 characters. Later records are
        // still read, which checks their letter and moves the stream past the section.
        if (held + kColumns <= sizeof text) {
            // A record holds no line end or NUL before column 74.
            std::memcpy(text + held, line, kColumns);
            held += kColumns;
        } else {
            whole = false;
        }
    }
    *wrong = iges_check_global_counts(text, held, whole, log_fault, nullptr);
    return true;
}

} // namespace ks
