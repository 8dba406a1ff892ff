/* Reading packets: a context over a byte buffer (layout in
 * packet_encoding.h) that hands each packet to the type registered under
 * its name and binds references once the whole stream is read.
 *
 * The decoder is total: every read checks its tag and its length against
 * what remains of the enclosing frame, and a failed read refuses the
 * packet.  A reader declares the object it built (defineObject) or refuses
 * its packet, having freed what it built.  References are recorded as they
 * are read and bound at the end: to the object declared under the id, or to
 * null when no packet declared it; a reference to an object of another
 * type than the reader expects refuses the stream.  The stream is read
 * whole or not at all: after any refusal every object declared is handed to
 * its type's memoryNotReferenced and readStream answers false. */
#ifndef KS_BASE_PACKET_READ_CONTEXT_H
#define KS_BASE_PACKET_READ_CONTEXT_H

#include <stddef.h>
#include <stdint.h>

#include "base_export.h"
#include "id_table.h"
#include "io_memory.h"
#include "packet_encoding.h"
#include "packet_registry.h"
#include "packet_write_context.h"

namespace zmKS {

class ioClientReadContext;

class ZM_BASE_API ioReadContext : public ioContext {
public:
    // data stays the caller's and must outlive the context.
    ioReadContext(const unsigned char *data, size_t size, ioAllocFn al, ioFreeFn dal);
    ~ioReadContext() override;
    ioReadContext(const ioReadContext &) = delete;
    ioReadContext &operator=(const ioReadContext &) = delete;

    // Reads every packet, binds the references and lets the client finish.
    // True when the stream was taken whole; the objects then belong to the
    // caller (object(), isOwned()).  False: nothing is left built.  A
    // stream is read once.
    bool readStream(const ioPacketRegistry &registry);

    // Values of the current packet, in order.  False (and the packet
    // refused) when the next value is not of that kind or not whole.
    bool readInt(int &value);
    bool readBool(bool &value);
    bool readDouble(double &value);
    // Exactly count doubles.
    bool readDoubleArray(double *values, size_t count);
    // A reference bound into *field at the end; *field is null until then.
    // expected: the packet name the referenced object must come from.
    bool readReference(void **field, const char *expected);
    bool readReferenceId(uint64_t &id);
    bool bindReference(uint64_t id, void **field, const char *expected);
    bool startSubPacket();
    // False unless the sub-packet was read to its end.
    bool endSubPacket();
    // Declares the object built from the current packet.
    bool defineObject(void *object);
    // Refuses the current packet (and so the stream).
    void refuse() { refused_ = true; }
    bool refused() const { return refused_; }
    // Bytes left in the innermost open frame of the current packet.
    size_t remaining() const;
    // Bytes of the whole stream: a bound for what a packet may promise.
    size_t streamSize() const { return size_; }

    bool isReferenceDefined(const void *object) const override;

    // Objects declared, in stream order, with the type that read each.
    size_t objectCount() const { return count_; }
    void *object(size_t k) const { return objects_[k].object; }
    const ioPacketType *objectType(size_t k) const { return objects_[k].type; }
    // Whether another object of the stream holds object k (set by the
    // client while it finishes); the others are the caller's to free.
    bool isOwned(size_t k) const { return objects_[k].owned; }
    void setOwned(size_t k) { objects_[k].owned = true; }
    // The object declared under a packet id so far, null when none is.
    void *declaredObject(uint64_t id) const;
    // Index of an object declared in this stream, -1 when it is none.
    long indexOf(const void *object) const;

private:
    friend class ioClientReadContext;
    struct Declared {
        void *object;
        const ioPacketType *type;
        bool owned;
    };
    struct Pending {
        void **field;
        uint64_t id;
        const char *expected;
    };
    bool take(size_t bytes, const unsigned char **at);
    bool value(unsigned char tag, size_t bytes, const unsigned char **at);
    bool readPacket(const ioPacketRegistry &registry);
    bool bindAll();
    void releaseAll();
    template <class T> bool append(T *&items, size_t &count, size_t &capacity, const T &item);

    const unsigned char *data_;
    size_t size_, pos_ = 0;
    ioAllocFn al_;
    ioFreeFn dal_;
    size_t ends_[packet::maxDepth + 1];
    int depth_ = 0;
    bool refused_ = false;
    bool used_ = false;
    uint64_t currentId_ = 0;
    const ioPacketType *currentType_ = nullptr;
    bool defined_ = false;
    ioClientReadContext *client_ = nullptr;
    Declared *objects_ = nullptr;
    size_t count_ = 0, objectsCapacity_ = 0;
    Pending *pending_ = nullptr;
    size_t pendingCount_ = 0, pendingCapacity_ = 0;
    idTable ids_;     // packet id -> declared object
    idTable objectIds_; // object address -> its index + 1
};

// Base of the kernel's readers: holds its context and is told around each
// packet and once the references are bound.
class ZM_BASE_API ioClientReadContext {
public:
    explicit ioClientReadContext(ioReadContext &context);
    ioClientReadContext(const ioClientReadContext &other);
    ioClientReadContext &operator=(const ioClientReadContext &) = delete;
    virtual ~ioClientReadContext();
    virtual void prePacketRead();
    virtual void postPacketRead();
    // Every reference bound: check and repair what was read; false refuses
    // the stream.
    virtual bool streamRead();
    ioReadContext &context() const { return context_; }

protected:
    ioReadContext &context_;
};

} // namespace zmKS

#endif
