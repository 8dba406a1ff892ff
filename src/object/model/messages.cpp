/*
 * Turns a check or compare result number into text, taken from the message tables in the object's
 * class record or formatted here when no table entry applies, and prints it.
 */
#include "object/model/messages.h"

#include <cstdio>
#include <cstring>

namespace {

char g_message[1024];

// Entry 0 of a table is a header such as "0: 12 ", giving the number of messages after it; a null
// table or unreadable header counts as 0.
int table_count(const char *const *table)
{
    int count = 0;
    if (!table || !table[0] || std::sscanf(table[0], "0: %d ", &count) != 1)
        return 0;
    return count;
}

} // namespace

extern "C" {

const char *ks_message(const ks_ob *ob, int n)
{
    const ks_class_id id = ks_id_object(ob);
    const ks_class_record *rec = id ? ks_get_class_record(id) : nullptr;
    if (!rec)
        return "Unknown object ID.\n";
    const char *name = rec->name ? rec->name : "";

    const bool compare = n >= 500;
    // 503 becomes compare message 3, and 500 becomes 0, the no-difference text.
    const int number = compare ? n - 500 : n;
    if (number == 0) {
        std::snprintf(g_message, sizeof g_message,
                      "No errors or differences detected in %s object.\n", name);
        return g_message;
    }
    const char *const *table = nullptr;
    if (rec->messages)
        table = compare ? rec->messages->compare : rec->messages->check;
    // A null table has count 0, so it is never indexed; negative numbers also fall through to the
    // formatted text.
    if (number >= 1 && number <= table_count(table))
        return table[number];
    std::snprintf(g_message, sizeof g_message, "No %s message for number %d.\n", name, number);
    return g_message;
}

int ks_print_message(const ks_ob *ob, int n, int indent)
{
    const char *text = ks_message(ob, n);
    for (int i = 0; i < indent; ++i)
        std::fputs("  ", stdout);
    std::printf("\t%s", text);
    const size_t len = std::strlen(text);
    // The length test comes first because len - 1 would wrap around for an empty text.
    if (len == 0 || text[len - 1] != '\n')
        std::fputc('\n', stdout);
    return 0;
}

} // extern "C"
