/*
 * Swaps the kernel's file read and write hooks for ones over a byte vector, and builds big-endian
 * bytes to feed in or compare. The stream pointer the hooks receive is the MemoryStream's own
 * address, cast back here. Reads advance a position while writes append at the end without moving
 * it. Instances must end in reverse order of creation, since each restores the hooks it found.
 */
#include "memory_stream.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object/file/file_io.h"

MemoryStream::MemoryStream() : MemoryStream(std::vector<unsigned char>{}) {}

MemoryStream::MemoryStream(std::vector<unsigned char> bytes) : bytes_(std::move(bytes))
{
    saved_read_ = ks_init_fread(read_hook);
    saved_write_ = ks_init_fwrite(write_hook);
}

MemoryStream::~MemoryStream()
{
    ks_init_fread(saved_read_);
    ks_init_fwrite(saved_write_);
}

size_t MemoryStream::read_hook(void *buf, size_t size, size_t count, FILE *stream)
{
    auto *s = reinterpret_cast<MemoryStream *>(stream);
    if (!s || !buf || size == 0)
        return 0;
    // Only whole items are read: with 10 bytes left and size 4, avail is 2 and the last 2 bytes
    // stay unread.
    const size_t avail = (s->bytes_.size() - s->pos_) / size;
    const size_t n = count < avail ? count : avail;
    if (n)
        std::memcpy(buf, s->bytes_.data() + s->pos_, n * size);
    s->pos_ += n * size;
    return n;
}

size_t MemoryStream::write_hook(const void *buf, size_t size, size_t count, FILE *stream)
{
    auto *s = reinterpret_cast<MemoryStream *>(stream);
    if (!s || !buf)
        return 0;
    size_t n = 0;
    for (; n < count; ++n) {
        // Checked before each item, so a refused one leaves no partial bytes: from empty, limit 10
        // and size 4 admit two items.
        if (s->limit_ >= 0 && s->bytes_.size() + size > static_cast<size_t>(s->limit_))
            break;
        const auto *p = static_cast<const unsigned char *>(buf) + n * size;
        s->bytes_.insert(s->bytes_.end(), p, p + size);
    }
    return n;
}

std::string hex(const std::vector<unsigned char> &bytes)
{
    std::string out;
    char b[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02X" : "%02X", bytes[i]);
        out += b;
    }
    return out;
}

void put_int(std::vector<unsigned char> &b, int v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int s = 24; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(u >> s));
}

void put_double(std::vector<unsigned char> &b, double v)
{
    uint64_t u;
    // Copies the bit pattern, so 1.0 becomes 3F F0 and six zero bytes.
    std::memcpy(&u, &v, sizeof u);
    for (int s = 56; s >= 0; s -= 8)
        b.push_back(static_cast<unsigned char>(u >> s));
}

void put_name(std::vector<unsigned char> &b, const char *name)
{
    b.insert(b.end(), name, name + std::strlen(name) + 1);
}

void set_int(std::vector<unsigned char> &b, size_t at, int v)
{
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>(u >> (24 - 8 * i));
}

std::vector<unsigned char> int_bytes(int v)
{
    std::vector<unsigned char> b;
    put_int(b, v);
    return b;
}
