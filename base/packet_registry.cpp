/*
 * Keeps packet types in one table and looks them up by comparing names one after another.
 * Registration either replaces the entry of the same name or appends, growing the table through
 * the allocation hook. A type is deleted through the free hook stored in it, while the table goes
 * back through the registry's own hook, after the types.
 */
#include "packet_registry.h"

#include <string.h>

namespace zmKS {

ioPacketType::~ioPacketType() = default;
void ioPacketType::memoryNotReferenced(void *) {}
bool ioPacketType::hasUnresolvedPointer(const void *) const { return false; }

void ioDeletePacketType(ioPacketType *type)
{
    if (!type)
        return;
    // The hook and the size live in the object, so they are copied out before the destructor ends
    // its life.
    const ioFreeFn dal = type->dal_;
    const size_t bytes = type->bytes_;
    type->~ioPacketType();
    void *p = type;
    dal(&p, bytes);
}

ioPacketRegistry::~ioPacketRegistry()
{
    for (size_t k = 0; k < count_; ++k)
        ioDeletePacketType(types_[k]);
    if (types_) {
        void *p = types_;
        dal_(&p, capacity_ * sizeof(ioPacketType *));
    }
}

ioPacketType *ioPacketRegistry::find(const char *name, size_t length) const
{
    for (size_t k = 0; k < count_; ++k) {
        const char *n = types_[k]->name();
        // The lengths are compared first, so name needs no terminating zero and memcmp stays
        // inside both strings.
        if (strlen(n) == length && memcmp(n, name, length) == 0)
            return types_[k];
    }
    return nullptr;
}

bool ioPacketRegistry::supportedType(ioPacketType *type)
{
    if (!type)
        return false;
    const char *name = type->name();
    for (size_t k = 0; k < count_; ++k) {
        if (strcmp(types_[k]->name(), name) == 0) {
            ioDeletePacketType(types_[k]);
            types_[k] = type;
            return true;
        }
    }
    if (count_ == capacity_) {
        const size_t capacity = capacity_ ? 2 * capacity_ : 8;
        auto **types = static_cast<ioPacketType **>(al_(capacity * sizeof(ioPacketType *)));
        if (!types) {
            ioDeletePacketType(type);
            return false;
        }
        if (count_)
            memcpy(types, types_, count_ * sizeof(ioPacketType *));
        if (types_) {
            void *p = types_;
            dal_(&p, capacity_ * sizeof(ioPacketType *));
        }
        types_ = types;
        capacity_ = capacity;
    }
    types_[count_++] = type;
    return true;
}

} // namespace zmKS
