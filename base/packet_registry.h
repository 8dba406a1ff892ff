/* Packet types and the registry that maps a packet's name to the type that
 * reads it. */
#ifndef KS_BASE_PACKET_REGISTRY_H
#define KS_BASE_PACKET_REGISTRY_H

#include <stddef.h>

#include <new>
#include <utility>

#include "base_export.h"
#include "io_memory.h"

namespace zmKS {

class ioReadContext;

class ZM_BASE_API ioPacketType {
public:
    // name: a string that outlives the type (names are literals).
    explicit ioPacketType(const char *name) : name_(name) {}
    virtual ~ioPacketType();
    ioPacketType(const ioPacketType &) = delete;
    ioPacketType &operator=(const ioPacketType &) = delete;

    const char *name() const { return name_; }
    // Reads the context's current packet; declares its object through
    // ioReadContext::defineObject, or refuses the packet.
    virtual void read(ioReadContext &context) = 0;
    // An object of this type that the stream was refused with: nothing
    // refers to it any more; free it, not what its fields point at.
    virtual void memoryNotReferenced(void *object);
    // Whether the object still holds a reference not yet bound.
    virtual bool hasUnresolvedPointer(const void *object) const;

private:
    template <class T, class... A> friend T *ioNewPacketType(ioAllocFn, ioFreeFn, A &&...);
    friend void ioDeletePacketType(ioPacketType *type);
    const char *name_;
    ioFreeFn dal_ = nullptr; // how its block goes back, when made by ioNewPacketType
    size_t bytes_ = 0;
};

// A packet type in a block from al; null when the block is refused.
template <class T, class... A> T *ioNewPacketType(ioAllocFn al, ioFreeFn dal, A &&...args)
{
    void *block = al(sizeof(T));
    if (!block)
        return nullptr;
    T *type = new (block) T(std::forward<A>(args)...);
    type->dal_ = dal;
    type->bytes_ = sizeof(T);
    return type;
}

// Destroys a type made by ioNewPacketType and gives its block back.
ZM_BASE_API void ioDeletePacketType(ioPacketType *type);

// Types by name.  The registry owns the types handed to it (made by
// ioNewPacketType) and deletes them with itself; its table comes through the
// hooks given.
class ZM_BASE_API ioPacketRegistry {
public:
    ioPacketRegistry(ioAllocFn al, ioFreeFn dal) : al_(al), dal_(dal) {}
    ~ioPacketRegistry();
    ioPacketRegistry(const ioPacketRegistry &) = delete;
    ioPacketRegistry &operator=(const ioPacketRegistry &) = delete;

    // Takes the type; a later type of the same name takes its place.  False
    // (and the type deleted) when memory is refused.
    bool supportedType(ioPacketType *type);
    // The type registered under the name of length bytes, null when none.
    ioPacketType *find(const char *name, size_t length) const;
    size_t count() const { return count_; }

private:
    ioAllocFn al_;
    ioFreeFn dal_;
    ioPacketType **types_ = nullptr;
    size_t count_ = 0, capacity_ = 0;
};

} // namespace zmKS

#endif
