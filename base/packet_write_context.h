/* Writing packets: a context that encodes objects' values into one byte
 * buffer (layout in packet_encoding.h) and turns object addresses into
 * 64-bit ids.
 *
 * Each packet is opened on the object it describes, filled with typed
 * values and framed sub-packets, and closed.  A packet may be started while
 * one other is open (one level): it is written whole in front of the open
 * one, so that a reader meets the inner object before the packet that
 * refers to it.  A second packet
 * for an object that already has one is dropped whole, so that every id is
 * defined once; references to the object name the first.  A refused block
 * or a call out of order marks the context failed; it then writes nothing
 * more and ok() answers false. */
#ifndef KS_BASE_PACKET_WRITE_CONTEXT_H
#define KS_BASE_PACKET_WRITE_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "base_export.h"
#include "id_table.h"
#include "io_memory.h"
#include "packet_encoding.h"

namespace zmKS {

class ZM_BASE_API ioContext {
public:
    virtual ~ioContext();
    // True once a packet for the object has been started (writing) or
    // declared (reading) in this stream.
    virtual bool isReferenceDefined(const void *object) const = 0;
};

class ZM_BASE_API ioWriteContext : public ioContext {
public:
    ioWriteContext(ioAllocFn al, ioFreeFn dal);
    ~ioWriteContext() override;
    ioWriteContext(const ioWriteContext &) = delete;
    ioWriteContext &operator=(const ioWriteContext &) = delete;

    virtual void startPacket(const char *name, const void *object);
    virtual void endPacket();
    virtual void startSubPacket();
    virtual void endSubPacket();
    virtual void writeInt(int value);
    virtual void writeBool(bool value);
    virtual void writeDouble(double value);
    virtual void writeDoubleArray(const double *values, size_t count);
    virtual void writeReference(const void *object);
    bool isReferenceDefined(const void *object) const override;

    // False after a refused block, a call out of order or refuse().
    bool ok() const { return !failed_; }
    // Marks the stream failed: a writer met a value no reader may take.
    void refuse() { failed_ = true; }
    // The stream written so far (whole packets only once ok and closed).
    const unsigned char *data() const { return buf_; }
    size_t size() const { return size_; }

private:
    bool reserve(size_t more);
    void put(const void *bytes, size_t count);
    void putTag(unsigned char tag);
    void openFrame();
    void closeFrame();
    uint64_t idOf(const void *object, bool define);
    bool writable();

    ioAllocFn al_;
    ioFreeFn dal_;
    unsigned char *buf_ = nullptr;
    size_t size_ = 0, capacity_ = 0;
    size_t frames_[packet::maxDepth + 1];
    int depth_ = 0; // open frames: 1 inside a packet, more inside sub-packets
    bool skipping_ = false; // inside a dropped second packet
    int skippedInside_ = 0; // packets started inside the dropped one
    size_t packetStart_ = 0; // where the innermost open packet's header begins
    bool nested_ = false;    // a packet is open inside another
    size_t outerStart_ = 0;  // the outer packet's header, while nested
    int outerDepth_ = 0;
    size_t outerFrames_[packet::maxDepth + 1];
    bool failed_ = false;
    uint64_t nextId_ = 1;
    idTable ids_;
};

// Base of the kernel's writers: holds the context it writes to.
class ZM_BASE_API ioClientWriteContext {
public:
    explicit ioClientWriteContext(ioWriteContext &context) : context_(context) {}
    virtual ~ioClientWriteContext();
    ioWriteContext &context() const { return context_; }

protected:
    ioWriteContext &context_;
};

} // namespace zmKS

#endif
