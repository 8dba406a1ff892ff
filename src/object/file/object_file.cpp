#include "object/file/object_file.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object/file/file_io.h"
#include "object/file/file_io_internal.h"
#include "object/file/object_file_internal.h"
#include "object/model/generic.h"
#include "core/hooks.h"

namespace {

int g_read_depth = 0;
int g_write_depth = 0; // records being written inside the outermost ks_write

// State of the buffer being written or read (the buffer functions swap the
// file hooks while they run, so they are not re-entrant).
struct buffer_state {
    unsigned char *block = nullptr;
    size_t capacity = 0;
    size_t length = 0;    // bytes written so far
    size_t remaining = 0; // counting pass: bytes counted; reading: bytes left
    const unsigned char *cursor = nullptr;
    bool failed = false;

    void clear() { *this = buffer_state{}; }
};

buffer_state g_buf;

// A non-null stream for the buffer passes: the buffer hooks never look at it.
int stream_marker;
FILE *marker_stream() { return reinterpret_cast<FILE *>(&stream_marker); }

size_t counting_writer(const void *, size_t item_size, size_t count, FILE *)
{
    if (item_size && count > (SIZE_MAX - g_buf.remaining) / item_size) {
        g_buf.failed = true;
        return 0;
    }
    g_buf.remaining += item_size * count;
    return count;
}

size_t memory_writer(const void *src, size_t item_size, size_t count, FILE *)
{
    if (!src || item_size == 0 || count == 0 || count > SIZE_MAX / item_size)
        return 0;
    const size_t bytes = item_size * count;
    if (bytes > g_buf.capacity - g_buf.length) {
        if (g_buf.length + bytes > static_cast<size_t>(INT_MAX) - 1024)
            return 0;
        const int grown = ks_get_databuffer_length(static_cast<int>(g_buf.length + bytes));
        auto *block = static_cast<unsigned char *>(ks_al_mem(static_cast<size_t>(grown)));
        if (!block)
            return 0;
        std::memcpy(block, g_buf.block, g_buf.length);
        void *old = g_buf.block;
        ks_dal_mem(&old, g_buf.capacity);
        g_buf.block = block;
        g_buf.capacity = static_cast<size_t>(grown);
    }
    std::memcpy(g_buf.block + g_buf.length, src, bytes);
    g_buf.length += bytes;
    return count;
}

size_t memory_reader(void *dst, size_t item_size, size_t count, FILE *)
{
    if (!dst || item_size == 0 || count == 0 || count > SIZE_MAX / item_size)
        return 0;
    const size_t bytes = item_size * count;
    if (bytes > g_buf.remaining)
        return 0;
    std::memcpy(dst, g_buf.cursor, bytes);
    g_buf.cursor += bytes;
    g_buf.remaining -= bytes;
    return count;
}

// The hook currently installed (installers return the previous hook and
// leave it unchanged for null).
ks_fwrite_fn current_fwrite() { return ks_init_fwrite(nullptr); }
ks_fread_fn current_fread() { return ks_init_fread(nullptr); }

// One object record: its class name, then a new object of that class read
// by the class.  With expected non-zero, a record of any other class is
// refused as soon as its name is known, before anything is made or read.
ks_ob *read_record(FILE *stream, ks_class_id expected)
{
    if (!stream)
        return nullptr;
    ks_fread_fn read = current_fread();
    if (!read)
        return nullptr;
    char name[KS_CLASS_NAME_MAX + 2];
    size_t n = 0;
    for (;;) {
        char c;
        if (read(&c, 1, 1, stream) != 1)
            return nullptr;
        if (n == KS_CLASS_NAME_MAX + 1)
            return nullptr; // the 100th byte was needed: name too long
        name[n++] = c;
        if (c == '\0')
            break;
    }
    const ks_class_id id = ks_id(name);
    if (id == 0 || !ks_get_class_record(id))
        return nullptr;
    if (expected != 0 && id != expected)
        return nullptr;
    // Records nest (a curve holds its splines, a face its surface ...); a
    // stream of endlessly nested records must fail, not exhaust the stack.
    if (g_read_depth >= KS_READ_MAX_DEPTH)
        return nullptr;
    ks_ob *ob = ks_create(id);
    if (!ob)
        return nullptr;
    const ks_class_record *rec = ks_get_class_record(id);
    ++g_read_depth;
    const int r = rec->read ? rec->read(stream, ob) : 0;
    --g_read_depth;
    if (r != 0) {
        ks_delete(&ob);
        return nullptr;
    }
    return ob;
}

} // namespace

extern "C" {

int ks_print(ks_ob *ob, int level)
{
    const ks_class_id id = ks_id_object(ob);
    const ks_class_record *rec = id ? ks_get_class_record(id) : nullptr;
    if (!rec)
        return -1;
    char text[1024];
    std::snprintf(text, sizeof text, "CLASS: %s\n", rec->name ? rec->name : "");
    ks_prstr(text);
    if (level == 0 || !rec->print)
        return 0;
    return rec->print(ob, level);
}

int ks_write(ks_ob *ob, FILE *stream)
{
    if (!stream || !ob)
        return -1;
    const ks_class_record *rec = ks_get_class_record(ks_id_object(ob));
    if (!rec || !rec->name)
        return -1;
    const size_t len = std::strlen(rec->name);
    if (len > KS_CLASS_NAME_MAX)
        return -1;
    // The outermost call first runs the body's writer without output, so an
    // object the writer refuses (itself or any record nested in it) leaves
    // nothing in the stream, not a class name without its body; the nested
    // records are covered by that one run and are not probed again.
    const bool probing = ks__write_probing() != 0;
    if (!probing && g_write_depth == 0 && rec->write) {
        ks__write_probe(1);
        const int probed = rec->write(ob, stream);
        ks__write_probe(0);
        if (probed != 0) {
            int err = 0;
            ks_error(KS_WRITE_ROUTINE, 1, KS_ERR_KIND_FAIL, 2, &err);
            return probed;
        }
    }
    if (!probing) {
        ks_fwrite_fn write = current_fwrite();
        if (!write || write(rec->name, 1, len + 1, stream) < len + 1)
            return -1;
    }
    if (!rec->write)
        return 0;
    ++g_write_depth;
    const int written = rec->write(ob, stream);
    --g_write_depth;
    return written;
}

ks_ob *ks_read(FILE *stream) { return read_record(stream, 0); }

ks_ob *ks__read_of_class(FILE *stream, ks_class_id id)
{
    return id > 0 ? read_record(stream, id) : nullptr;
}

int ks_get_databuffer_length(int n)
{
    if (n % 1024 == 0)
        return n;
    return n - n % 1024 + 1024;
}

ks_databuffer *ks_write_buffer(ks_ob *ob)
{
    g_buf.clear();
    ks_fwrite_fn saved = current_fwrite();
    ks_databuffer *result = nullptr;

    ks_init_fwrite(counting_writer);
    const int counted = ks_write(ob, marker_stream());
    const size_t count = g_buf.remaining;
    if (counted == 0 && !g_buf.failed && count >= 1 && count <= static_cast<size_t>(INT_MAX) - 1024) {
        g_buf.capacity = static_cast<size_t>(ks_get_databuffer_length(static_cast<int>(count)));
        g_buf.block = static_cast<unsigned char *>(ks_al_mem(g_buf.capacity));
        if (g_buf.block) {
            ks_init_fwrite(memory_writer);
            const int written = ks_write(ob, marker_stream());
            void *record = written == 0 ? ks_al_mem(sizeof(ks_databuffer)) : nullptr;
            if (record) {
                result = static_cast<ks_databuffer *>(record);
                result->length = static_cast<int>(g_buf.length);
                result->data = g_buf.block;
            } else {
                void *block = g_buf.block;
                ks_dal_mem(&block, g_buf.capacity);
            }
        }
    }
    g_buf.clear();
    // Whatever happened, the host's writer is back in place.
    if (saved)
        ks_init_fwrite(saved);
    return result;
}

ks_ob *ks_read_buffer(const ks_databuffer *buffer)
{
    if (!buffer || buffer->length <= 0 || !buffer->data)
        return nullptr;
    ks_fread_fn saved = current_fread();
    g_buf.clear();
    g_buf.cursor = buffer->data;
    g_buf.remaining = static_cast<size_t>(buffer->length);
    ks_init_fread(memory_reader);
    ks_ob *ob = ks_read(marker_stream());
    if (saved)
        ks_init_fread(saved);
    g_buf.clear();
    return ob;
}

void ks_db_databuffer(ks_databuffer **buffer)
{
    if (!buffer || !*buffer)
        return;
    ks_databuffer *b = *buffer;
    if (b->data) {
        void *data = b->data;
        const int capacity = b->length > 0 ? ks_get_databuffer_length(b->length) : 0;
        ks_dal_mem(&data, static_cast<size_t>(capacity));
    }
    void *record = b;
    ks_dal_mem(&record, sizeof(ks_databuffer));
    *buffer = nullptr;
}

} // extern "C"
