/*
 * Encodes packets into one growing byte buffer and patches each frame's length in when the frame
 * closes. The start calls open frames, the typed writes append tagged values, and the end calls
 * close the innermost frame. A packet started inside another is appended first and then rotated in
 * front of it, so the saved outer frame positions have to shift. One id table serves packets and
 * references, so an object has the same id in both. Once failed_ is set, reserve refuses more
 * bytes and later writes do nothing.
 */
#include "packet_write_context.h"

#include <string.h>

namespace zmKS {

namespace {

void reverse_bytes(unsigned char *first, unsigned char *last)
{
    while (first < last) {
        --last;
        const unsigned char c = *first;
        *first++ = *last;
        *last = c;
    }
}

// [first, middle) and [middle, last) change places.
void rotate_bytes(unsigned char *first, unsigned char *middle, unsigned char *last)
{
    // Reversing each part and then the whole swaps the parts in place, without a second block: ABC
    // and xy become CBA and yx, then xyABC.
    reverse_bytes(first, middle);
    reverse_bytes(middle, last);
    reverse_bytes(first, last);
}

} // namespace

ioContext::~ioContext() = default;
ioClientWriteContext::~ioClientWriteContext() = default;

ioWriteContext::ioWriteContext(ioAllocFn al, ioFreeFn dal) : al_(al), dal_(dal), ids_(al, dal) {}

ioWriteContext::~ioWriteContext()
{
    if (buf_) {
        void *p = buf_;
        dal_(&p, capacity_);
    }
}

bool ioWriteContext::reserve(size_t more)
{
    if (failed_)
        return false;
    if (more <= capacity_ - size_)
        return true;
    // The bound keeps size_ + more within a quarter of SIZE_MAX, so the doubling below ends before
    // it can wrap. With 250 bytes used of 256, a request for 20 doubles the capacity to 512.
    if (more > SIZE_MAX / 4 - size_) {
        failed_ = true;
        return false;
    }
    size_t capacity = capacity_ ? capacity_ : 256;
    while (capacity - size_ < more)
        capacity *= 2;
    auto *buf = static_cast<unsigned char *>(al_(capacity));
    if (!buf) {
        failed_ = true;
        return false;
    }
    if (size_)
        memcpy(buf, buf_, size_);
    if (buf_) {
        void *p = buf_;
        dal_(&p, capacity_);
    }
    buf_ = buf;
    capacity_ = capacity;
    return true;
}

void ioWriteContext::put(const void *bytes, size_t count)
{
    if (!reserve(count))
        return;
    memcpy(buf_ + size_, bytes, count);
    size_ += count;
}

void ioWriteContext::putTag(unsigned char tag) { put(&tag, 1); }

// Leaves room for a frame's length, patched when the frame closes.
void ioWriteContext::openFrame()
{
    if (depth_ >= packet::maxDepth) {
        failed_ = true;
        return;
    }
    unsigned char zero[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    put(zero, 8);
    if (failed_)
        return;
    // The frame is remembered by where its content begins, just past the eight length bytes, and
    // as an offset because the buffer moves when it grows.
    frames_[depth_++] = size_;
}

void ioWriteContext::closeFrame()
{
    const size_t start = frames_[--depth_];
    // The length counts the content alone: a frame whose content starts at 30 and ends at 50 gets
    // 20 written at offset 22.
    packet::put_u64(buf_ + start - 8, static_cast<uint64_t>(size_ - start));
}

uint64_t ioWriteContext::idOf(const void *object, bool define)
{
    bool inserted = false;
    idTableEntry *e = ids_.insert(reinterpret_cast<uintptr_t>(object), &inserted);
    if (!e) {
        failed_ = true;
        return 0;
    }
    if (inserted)
        e->value = nextId_++;
    // A reference may give out an id before the object has a packet, so the flag marks the ids
    // whose packet was started.
    if (define)
        e->flag = 1;
    return e->value;
}

bool ioWriteContext::isReferenceDefined(const void *object) const
{
    const idTableEntry *e = ids_.find(reinterpret_cast<uintptr_t>(object));
    return e && e->flag;
}

void ioWriteContext::startPacket(const char *name, const void *object)
{
    if (failed_)
        return;
    if (skipping_) {
        // Inside a dropped packet everything is dropped, packets started in
        // it too.
        ++skippedInside_;
        return;
    }
    if (!name || !object || nested_) {
        failed_ = true;
        return;
    }
    if (isReferenceDefined(object)) {
        skipping_ = true;
        return;
    }
    const size_t length = strlen(name);
    if (length > packet::maxNameLength) {
        failed_ = true;
        return;
    }
    if (depth_ != 0) {
        // A packet started inside another: written at the end for now and
        // moved in front of the open one when it closes.
        nested_ = true;
        outerStart_ = packetStart_;
        outerDepth_ = depth_;
        for (int k = 0; k < depth_; ++k)
            outerFrames_[k] = frames_[k];
        depth_ = 0;
    }
    const uint64_t id = idOf(object, true);
    packetStart_ = size_;
    unsigned char head[1 + 4];
    head[0] = packet::tagPacket;
    packet::put_u32(head + 1, static_cast<uint32_t>(length));
    put(head, sizeof head);
    put(name, length);
    unsigned char idb[8];
    packet::put_u64(idb, id);
    put(idb, 8);
    openFrame();
}

void ioWriteContext::endPacket()
{
    if (failed_)
        return;
    if (skipping_) {
        if (skippedInside_ > 0)
            --skippedInside_;
        else
            skipping_ = false;
        return;
    }
    // The depth restarts at 0 for a nested packet, so 1 means that the sub-packets of this packet
    // are closed, whether or not another packet surrounds it.
    if (depth_ != 1) {
        failed_ = true;
        return;
    }
    closeFrame();
    if (!nested_)
        return;
    // The inner packet goes in front of the outer one, whose open frames
    // move on by its length.
    const size_t length = size_ - packetStart_;
    // With the outer header at 100, the inner one at 140 and the end at 170, the inner packet
    // lands at 100 and the outer one at 130. An outer frame begun at 120 is then at 150, so its
    // length will not count the inner bytes.
    rotate_bytes(buf_ + outerStart_, buf_ + packetStart_, buf_ + size_);
    for (int k = 0; k < outerDepth_; ++k)
        frames_[k] = outerFrames_[k] + length;
    depth_ = outerDepth_;
    packetStart_ = outerStart_ + length;
    nested_ = false;
}

bool ioWriteContext::writable()
{
    if (failed_ || skipping_)
        return false;
    if (depth_ < 1) {
        failed_ = true;
        return false;
    }
    return true;
}

void ioWriteContext::startSubPacket()
{
    if (!writable())
        return;
    putTag(packet::tagSubPacket);
    openFrame();
}

void ioWriteContext::endSubPacket()
{
    if (!writable())
        return;
    // Depth 1 is the packet's own frame, which endPacket closes.
    if (depth_ < 2) {
        failed_ = true;
        return;
    }
    closeFrame();
}

void ioWriteContext::writeInt(int value)
{
    if (!writable())
        return;
    unsigned char b[5];
    b[0] = packet::tagInt;
    packet::put_u32(b + 1, static_cast<uint32_t>(value));
    put(b, sizeof b);
}

void ioWriteContext::writeBool(bool value)
{
    if (!writable())
        return;
    const unsigned char b[2] = {packet::tagBool, static_cast<unsigned char>(value ? 1 : 0)};
    put(b, sizeof b);
}

void ioWriteContext::writeDouble(double value)
{
    if (!writable())
        return;
    unsigned char b[9];
    b[0] = packet::tagDouble;
    packet::put_u64(b + 1, packet::double_bits(value));
    put(b, sizeof b);
}

void ioWriteContext::writeDoubleArray(const double *values, size_t count)
{
    if (!writable())
        return;
    if (count > (SIZE_MAX / 16) || (count && !values)) {
        failed_ = true;
        return;
    }
    // The check above keeps 9 + 8 * count from wrapping. Room for the whole array is taken at
    // once, so the loop can write straight into buf_ and a refusal leaves no partial array behind.
    if (!reserve(9 + 8 * count))
        return;
    unsigned char b[9];
    b[0] = packet::tagDoubleArray;
    packet::put_u64(b + 1, count);
    put(b, sizeof b);
    for (size_t k = 0; k < count; ++k) {
        packet::put_u64(buf_ + size_, packet::double_bits(values[k]));
        size_ += 8;
    }
}

void ioWriteContext::writeReference(const void *object)
{
    if (!writable())
        return;
    // Ids are handed out from 1, which leaves 0 for a null reference.
    const uint64_t id = object ? idOf(object, false) : 0;
    if (failed_)
        return;
    unsigned char b[9];
    b[0] = packet::tagReference;
    packet::put_u64(b + 1, id);
    put(b, sizeof b);
}

} // namespace zmKS
