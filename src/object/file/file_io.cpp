#include "object/file/file_io.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "object/model/class_registration_internal.h"
#include "object/file/file_io_internal.h"

namespace {

ks_fread_fn g_fread = nullptr;
ks_fwrite_fn g_fwrite = nullptr;
ks_prstr_fn g_prstr = nullptr;
bool g_probe = false; // numbers are counted, not written (ks__write_probe)

// Numbers are stored big-endian whatever the host's byte order: an int as
// the 4 bytes of its bit pattern, a double as the 8 bytes of its IEEE bits.
// Word is the unsigned type of T's size.
template <class Word> Word load_be(const unsigned char *b)
{
    Word v = 0;
    for (size_t i = 0; i < sizeof(Word); ++i)
        v = static_cast<Word>(v << 8) | b[i];
    return v;
}

template <class Word> void store_be(Word v, unsigned char *b)
{
    for (size_t i = sizeof(Word); i-- > 0; v = static_cast<Word>(v >> 8))
        b[i] = static_cast<unsigned char>(v);
}

// Reads n numbers in one request and turns each from file order into the
// host's; answers how many arrived.
template <class T, class Word> int read_numbers(T *buf, int n, FILE *stream)
{
    static_assert(sizeof(T) == sizeof(Word), "a number and its word have one size");
    // The runtime's fread, the default hook, must never see a null stream.
    if (!buf || n <= 0 || !stream || !g_fread)
        return 0;
    size_t got = g_fread(buf, sizeof(T), static_cast<size_t>(n), stream);
    if (got > static_cast<size_t>(n))
        got = static_cast<size_t>(n);
    for (size_t i = 0; i < got; ++i) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, buf + i, sizeof(T));
        const Word v = load_be<Word>(bytes);
        std::memcpy(buf + i, &v, sizeof(T));
    }
    return static_cast<int>(got);
}

// Writes the numbers one at a time in file order; answers how many were
// written before the first short write.
template <class T, class Word> int write_numbers(const T *buf, int n, FILE *stream)
{
    static_assert(sizeof(T) == sizeof(Word), "a number and its word have one size");
    if (!buf || !stream || !g_fwrite)
        return 0;
    if (g_probe)
        return n > 0 ? n : 0;
    int written = 0;
    for (; written < n; ++written) {
        Word v;
        std::memcpy(&v, buf + written, sizeof(T));
        unsigned char bytes[sizeof(T)];
        store_be<Word>(v, bytes);
        if (g_fwrite(bytes, sizeof(T), 1, stream) != 1)
            break;
    }
    return written;
}

} // namespace

extern "C" {

int ks_default_prstr(const char *text)
{
    return std::printf("%s", text ? text : "");
}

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

void ks__install_default_io_hooks(void)
{
    g_fread = std::fread;
    g_fwrite = std::fwrite;
    g_prstr = ks_default_prstr;
}

int ks_prstr(const char *text)
{
    return g_prstr ? g_prstr(text) : -1;
}

void ks__write_probe(int on) { g_probe = on != 0; }

int ks__write_probing(void) { return g_probe ? 1 : 0; }

int ks_fread_ints(int *buf, int n, FILE *stream)
{
    return read_numbers<int, uint32_t>(buf, n, stream);
}

int ks_fread_doubles(double *buf, int n, FILE *stream)
{
    return read_numbers<double, uint64_t>(buf, n, stream);
}

int ks_fwrite_ints(const int *buf, int n, FILE *stream)
{
    return write_numbers<int, uint32_t>(buf, n, stream);
}

int ks_fwrite_doubles(const double *buf, int n, FILE *stream)
{
    return write_numbers<double, uint64_t>(buf, n, stream);
}

} // extern "C"
