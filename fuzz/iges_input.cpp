/*
 * Turns a byte buffer into a stream, runs the IGES reader on it and tests the answered count
 * against the object handed out. The first mismatch found becomes the text in the outcome, and an
 * empty text means none was found. The print hook and log are process-wide settings swapped around
 * the read, so the steps after the swap run straight through to the restoring calls, with no early
 * return.
 */
#include "iges_input.h"

#include <cstdio>

#include "object/file/file_io.h"
#include "object/list/object_list.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "simple_api/iges/iges_directory.h"
#include "simple_api/iges/iges_messages.h"
#include "simple_api/iges/iges_reader.h"

namespace {

int quiet(const char *)
{
    return 0;
}

// The bytes as a stream at its start: in memory where the C library can,
// else through a temporary file (an empty buffer, for one).
std::FILE *stream_of(const uint8_t *data, size_t size)
{
    if (size > 0) {
        // The const_cast only satisfies fmemopen's signature; mode "rb" never writes to the
        // caller's bytes.
        std::FILE *fp = fmemopen(const_cast<uint8_t *>(data), size, "rb");
        if (fp)
            return fp;
    }
    std::FILE *fp = std::tmpfile();
    if (!fp)
        return nullptr;
    if (size > 0 && std::fwrite(data, 1, size, fp) != size) {
        std::fclose(fp);
        return nullptr;
    }
    // Writing leaves the position at the end, where the reader would meet end of file at once.
    std::rewind(fp);
    return fp;
}

// Whether an object the read handed out is one the kernel can look at.
bool readable(ks_ob *ob)
{
    return ob && ks_check(ob) >= 0;
}

std::string check_result(int code, ks_ob *ob)
{
    if (code <= 0)
        return ob ? "a failed or empty read handed out an object" : "";
    if (!ob)
        return "a read of " + std::to_string(code) + " objects handed out nothing";
    if (code == 1)
        return readable(ob) ? "" : "the one object handed out is unreadable";
    if (ks_id_object(ob) != KS_LIST_ID)
        return "a read of several objects handed out no list";
    // The cast relies on the class id tested above. A code of 3, for example, needs a list of
    // length 3 whose first three links each own a readable object.
    auto *list = static_cast<ks_list *>(ob);
    if (list->length != code)
        return "the list's length differs from the count answered";
    ks_list_link *link = list->link0;
    for (int i = 0; i < list->length; ++i, link = link->next) {
        if (!link)
            return "the list is shorter than its length";
        if (!link->owned || !readable(link->ob))
            return "list member " + std::to_string(i) + " is missing, not owned or unreadable";
    }
    return "";
}

} // namespace

IgesInputOutcome iges_read_bytes(const uint8_t *data, size_t size)
{
    IgesInputOutcome out;
    std::FILE *fp = stream_of(data, size);
    if (!fp) {
        out.code = -1000;
        out.broken = "no stream for the input";
        return out;
    }
    const ks_prstr_fn old_print = ks_init_prstr(quiet);
    const ks_prstr_fn old_log = ks_iges_set_log(nullptr);
    ks_ob *ob = nullptr;
    out.code = Ks_read_iges(fp, &ob);
    out.broken = check_result(out.code, ob);
    // The directory lives only during the read.
    ks_iges_de *left = nullptr;
    // Asked only while nothing is broken, so an earlier finding is not overwritten.
    if (out.broken.empty() && ks_iges_find_de(1, &left) != -2)
        out.broken = "the directory outlived the read";
    ks_delete(&ob);
    ks_iges_set_log(old_log);
    if (old_print)
        ks_init_prstr(old_print);
    std::fclose(fp);
    return out;
}
