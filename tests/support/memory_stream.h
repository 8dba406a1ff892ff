// An in-memory byte stream behind the kernel's file hooks, for object-file
// tests.  While an instance lives, the read and write hooks work on it; the
// previous hooks come back when it goes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class MemoryStream {
public:
    MemoryStream();
    explicit MemoryStream(std::vector<unsigned char> bytes);
    ~MemoryStream();
    MemoryStream(const MemoryStream &) = delete;
    MemoryStream &operator=(const MemoryStream &) = delete;

    // The stream argument to hand to ks_read / ks_write.
    void *stream() { return this; }

    std::vector<unsigned char> &bytes() { return bytes_; }
    size_t position() const { return pos_; }
    void rewind() { pos_ = 0; }
    // Writes fail once this many bytes are in the stream (-1: never).
    void fail_after(long limit) { limit_ = limit; }

    static size_t read_hook(void *buf, size_t size, size_t count, void *stream);
    static size_t write_hook(const void *buf, size_t size, size_t count, void *stream);

private:
    std::vector<unsigned char> bytes_;
    size_t pos_ = 0;
    long limit_ = -1;
    void *saved_read_;
    void *saved_write_;
};

// Bytes as "3F F0 00 ..." for readable expectations.
std::string hex(const std::vector<unsigned char> &bytes);
