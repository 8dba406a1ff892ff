/*
 * Moves ints and doubles between memory and a stream as big-endian bytes, and sends text out,
 * through three replaceable function pointers. The pointers start null;
 * ks__install_default_io_hooks points them at stdio, and the ks_init_ functions each swap one of
 * them. While a pointer is null, the transfers that need it answer 0 and ks_prstr answers -1. The
 * pointers are shared by all callers and no lock guards them.
 */
#include "object/file_io.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object/class_registration_internal.h"

namespace {

ks_fread_fn g_fread = nullptr;
ks_fwrite_fn g_fwrite = nullptr;
ks_prstr_fn g_prstr = nullptr;

uint32_t load_be32(const unsigned char *b)
{
    // Each byte is widened to uint32_t before its shift; as an int, a byte of 0x80 or more shifted
    // by 24 would reach the sign bit. Bytes 00 00 01 02 give 258 whatever the host's byte order.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}

void store_be32(uint32_t v, unsigned char *b)
{
    b[0] = static_cast<unsigned char>(v >> 24);
    b[1] = static_cast<unsigned char>(v >> 16);
    b[2] = static_cast<unsigned char>(v >> 8);
    b[3] = static_cast<unsigned char>(v);
}

uint64_t load_be64(const unsigned char *b)
{
    return (uint64_t(load_be32(b)) << 32) | load_be32(b + 4);
}

void store_be64(uint64_t v, unsigned char *b)
{
    store_be32(static_cast<uint32_t>(v >> 32), b);
    store_be32(static_cast<uint32_t>(v), b + 4);
}

} // namespace

extern "C" {

size_t ks_default_fread(void *buffer, size_t item_size, size_t count, void *stream)
{
    return stream ? std::fread(buffer, item_size, count, static_cast<FILE *>(stream)) : 0;
}

size_t ks_default_fwrite(const void *buffer, size_t item_size, size_t count, void *stream)
{
    return stream ? std::fwrite(buffer, item_size, count, static_cast<FILE *>(stream)) : 0;
}

int ks_default_prstr(const char *text)
{
    return std::printf("%s", text ? text : "");
}

// Returns the hook that was in force, so a caller can put it back later. A null fn changes
// nothing, which makes the call a plain query.
ks_fread_fn ks_init_fread(ks_fread_fn fn)
{
    ks_fread_fn previous = g_fread;
    if (fn)
        g_fread = fn;
    return previous;
}

ks_fwrite_fn ks_init_fwrite(ks_fwrite_fn fn)
{
    ks_fwrite_fn previous = g_fwrite;
    if (fn)
        g_fwrite = fn;
    return previous;
}

ks_prstr_fn ks_init_prstr(ks_prstr_fn fn)
{
    ks_prstr_fn previous = g_prstr;
    if (fn)
        g_prstr = fn;
    return previous;
}

// Replaces the three hooks unconditionally, so custom hooks have to be installed after this call.
void ks__install_default_io_hooks(void)
{
    g_fread = ks_default_fread;
    g_fwrite = ks_default_fwrite;
    g_prstr = ks_default_prstr;
}

int ks_prstr(const char *text)
{
    return g_prstr ? g_prstr(text) : -1;
}

int ks_fread_ints(int *buf, int n, void *stream)
{
    if (!buf || n <= 0 || !g_fread)
        return 0;
    size_t got = g_fread(buf, 4, static_cast<size_t>(n), stream);
    // A hook may answer more than it was asked for; without this limit the loop below would run
    // past the end of buf.
    if (got > static_cast<size_t>(n))
        got = static_cast<size_t>(n);
    for (size_t i = 0; i < got; ++i) {
        unsigned char bytes[4];
        std::memcpy(bytes, buf + i, 4);
        const uint32_t v = load_be32(bytes);
        std::memcpy(buf + i, &v, 4);
    }
    return static_cast<int>(got);
}

int ks_fread_doubles(double *buf, int n, void *stream)
{
    if (!buf || n <= 0 || !g_fread)
        return 0;
    size_t got = g_fread(buf, 8, static_cast<size_t>(n), stream);
    if (got > static_cast<size_t>(n))
        got = static_cast<size_t>(n);
    for (size_t i = 0; i < got; ++i) {
        unsigned char bytes[8];
        std::memcpy(bytes, buf + i, 8);
        const uint64_t v = load_be64(bytes);
        std::memcpy(buf + i, &v, 8);
    }
    return static_cast<int>(got);
}

int ks_fwrite_ints(const int *buf, int n, void *stream)
{
    if (!buf || !g_fwrite)
        return 0;
    int written = 0;
    // Items go out one by one from a scratch array, so buf stays unchanged and the answer counts
    // whole items: if the third of five fails, it is 2.
    for (; written < n; ++written) {
        uint32_t v;
        std::memcpy(&v, buf + written, 4);
        unsigned char bytes[4];
        store_be32(v, bytes);
        if (g_fwrite(bytes, 4, 1, stream) != 1)
            break;
    }
    return written;
}

int ks_fwrite_doubles(const double *buf, int n, void *stream)
{
    if (!buf || !g_fwrite)
        return 0;
    int written = 0;
    for (; written < n; ++written) {
        uint64_t v;
        std::memcpy(&v, buf + written, 8);
        unsigned char bytes[8];
        store_be64(v, bytes);
        if (g_fwrite(bytes, 8, 1, stream) != 1)
            break;
    }
    return written;
}

} // extern "C"
