// An in-memory byte stream behind the kernel's file hooks, for object-file
// tests.  While an instance lives, the read and write hooks work on it; the
// previous hooks come back when it goes.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

#include "object/file/file_io.h"

class MemoryStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<unsigned char> bytes);
    ~MemoryStream();
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    // The stream argument to hand to ks_read / ks_write: this object itself,
    // which the kernel passes through untouched to the hooks below.
    FILE *stream() { return reinterpret_cast<FILE *>(this); }

    std::vector<unsigned char> &bytes() { return bytes_; }
    size_t position() const { return pos_; }
    void rewind() { pos_ = 0; }
    // Writes fail once this many bytes are in the stream (-1: never).
    void fail_after(long limit) { limit_ = limit; }

    static size_t read_hook(void *buf, size_t size, size_t count, FILE *stream);
    static size_t write_hook(const void *buf, size_t size, size_t count, FILE *stream);

private:
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
    long limit_ = -1;
    ks_fread_fn saved_read_;
    ks_fwrite_fn saved_write_;
};

// Bytes as "3F F0 00 ..." for readable expectations.
std::string hex(const std::vector<unsigned char> &bytes);

// Object-file numbers big-endian, as the kernel writes them, and names with
// their terminating NUL, for building expected and hostile bodies.
void put_int(std::vector<unsigned char> &b, int v);
void put_double(std::vector<unsigned char> &b, double v);
void put_name(std::vector<unsigned char> &b, const char *name);
// Overwrites the four bytes from `at` with v.
void set_int(std::vector<unsigned char> &b, size_t at, int v);
// The four bytes of v alone.
std::vector<unsigned char> int_bytes(int v);

// The same as a chain: FileBytes().name("KS_POINT").i(2).d(1.0).b
struct FileBytes {
    std::vector<unsigned char> b;
    FileBytes &name(const char *s)
    {
        put_name(b, s);
        return *this;
    }
    FileBytes &i(int v)
    {
        put_int(b, v);
        return *this;
    }
    FileBytes &d(double v)
    {
        put_double(b, v);
        return *this;
    }
};
