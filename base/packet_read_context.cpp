/*
 * Decodes a byte buffer into objects packet by packet, then joins them. readStream drives the
 * work: readPacket checks a header and opens the outer frame, and the registered type calls back
 * the read functions, which advance one shared position through value and take. defineObject
 * records the object under its packet id and its address, while references wait in a pending list
 * until bindAll. The refusal flag is sticky, so after one failure later reads fail too, and
 * readStream releases the declared objects.
 */
#include "packet_read_context.h"

#include <string.h>

namespace zmKS {

ioReadContext::ioReadContext(const unsigned char *data, size_t size, ioAllocFn al, ioFreeFn dal)
    : data_(data), size_(data ? size : 0), al_(al), dal_(dal), ids_(al, dal), objectIds_(al, dal)
{
}

ioReadContext::~ioReadContext()
{
    if (objects_) {
        void *p = objects_;
        dal_(&p, objectsCapacity_ * sizeof(Declared));
    }
    if (pending_) {
        void *p = pending_;
        dal_(&p, pendingCapacity_ * sizeof(Pending));
    }
}

template <class T> bool ioReadContext::append(T *&items, size_t &count, size_t &capacity, const T &item)
{
    if (count == capacity) {
        // Capacities run 32, 64, 128 and so on; the old block is released only after its items are
        // copied, so a refused allocation leaves the list intact.
        const size_t grown = capacity ? 2 * capacity : 32;
        if (grown > SIZE_MAX / sizeof(T) / 2)
            return false;
        T *block = static_cast<T *>(al_(grown * sizeof(T)));
        if (!block)
            return false;
        if (count)
            memcpy(static_cast<void *>(block), items, count * sizeof(T));
        if (items) {
            void *p = items;
            dal_(&p, capacity * sizeof(T));
        }
        items = block;
        capacity = grown;
    }
    items[count++] = item;
    return true;
}

size_t ioReadContext::remaining() const
{
    // Sub-packet lengths are checked against the enclosing frame when opened, so the innermost end
    // is the tightest bound. At depth 0 the whole stream bounds the header.
    const size_t end = depth_ ? ends_[depth_ - 1] : size_;
    return end - pos_;
}

bool ioReadContext::take(size_t bytes, const unsigned char **at)
{
    // Comparing with the bytes left, instead of adding to the position, cannot overflow for a huge
    // length.
    if (refused_ || bytes > remaining()) {
        refused_ = true;
        return false;
    }
    *at = data_ + pos_;
    pos_ += bytes;
    return true;
}

bool ioReadContext::value(unsigned char tag, size_t bytes, const unsigned char **at)
{
    const unsigned char *p = nullptr;
    // Depth 0 means no packet body is open, so no value may be read. The extra byte taken is the
    // tag.
    if (depth_ < 1 || !take(1 + bytes, &p) || p[0] != tag) {
        refused_ = true;
        return false;
    }
    *at = p + 1;
    return true;
}

bool ioReadContext::readInt(int &v)
{
    const unsigned char *p = nullptr;
    if (!value(packet::tagInt, 4, &p))
        return false;
    v = static_cast<int>(packet::get_u32(p));
    return true;
}

bool ioReadContext::readBool(bool &v)
{
    const unsigned char *p = nullptr;
    if (!value(packet::tagBool, 1, &p))
        return false;
    if (p[0] > 1) {
        refused_ = true;
        return false;
    }
    v = p[0] == 1;
    return true;
}

bool ioReadContext::readDouble(double &v)
{
    const unsigned char *p = nullptr;
    if (!value(packet::tagDouble, 8, &p))
        return false;
    v = packet::bits_double(packet::get_u64(p));
    return true;
}

bool ioReadContext::readDoubleArray(double *values, size_t count)
{
    const unsigned char *p = nullptr;
    if (!value(packet::tagDoubleArray, 8, &p))
        return false;
    const uint64_t stored = packet::get_u64(p);
    // Dividing the bytes left keeps 8 * count from wrapping. With 20 bytes left, 20 / 8 gives 2,
    // so a count of 3 is refused before anything is written to values.
    if (stored != count || count > remaining() / 8 || (count && !values)) {
        refused_ = true;
        return false;
    }
    if (!take(8 * count, &p))
        return false;
    for (size_t k = 0; k < count; ++k)
        values[k] = packet::bits_double(packet::get_u64(p + 8 * k));
    return true;
}

bool ioReadContext::readReferenceId(uint64_t &id)
{
    const unsigned char *p = nullptr;
    if (!value(packet::tagReference, 8, &p))
        return false;
    id = packet::get_u64(p);
    return true;
}

bool ioReadContext::bindReference(uint64_t id, void **field, const char *expected)
{
    if (refused_ || !field) {
        refused_ = true;
        return false;
    }
    *field = nullptr;
    // The null reference needs no pending entry, as the field is already null.
    if (id == 0)
        return true;
    if (!append(pending_, pendingCount_, pendingCapacity_, Pending{field, id, expected})) {
        refused_ = true;
        return false;
    }
    return true;
}

bool ioReadContext::readReference(void **field, const char *expected)
{
    uint64_t id = 0;
    return readReferenceId(id) && bindReference(id, field, expected);
}

bool ioReadContext::startSubPacket()
{
    const unsigned char *p = nullptr;
    if (depth_ >= packet::maxDepth) {
        refused_ = true;
        return false;
    }
    if (!value(packet::tagSubPacket, 8, &p))
        return false;
    const uint64_t length = packet::get_u64(p);
    if (length > remaining()) {
        refused_ = true;
        return false;
    }
    // The end is stored as an absolute position, so reads inside the frame need no bookkeeping of
    // their own.
    ends_[depth_++] = pos_ + static_cast<size_t>(length);
    return true;
}

bool ioReadContext::endSubPacket()
{
    // Depth 1 is the packet's own frame, which readPacket closes. A sub-packet with unread bytes
    // is refused rather than skipped.
    if (refused_ || depth_ < 2 || pos_ != ends_[depth_ - 1]) {
        refused_ = true;
        return false;
    }
    --depth_;
    return true;
}

bool ioReadContext::defineObject(void *object)
{
    // A packet declares one object, and only from its outer frame, after every sub-packet is
    // closed.
    if (refused_ || defined_ || !object || depth_ != 1) {
        refused_ = true;
        return false;
    }
    bool inserted = false;
    idTableEntry *e = ids_.insert(currentId_, &inserted);
    idTableEntry *o = e ? objectIds_.insert(reinterpret_cast<uintptr_t>(object), &inserted) : nullptr;
    if (!e || !o || !inserted ||
        !append(objects_, count_, objectsCapacity_, Declared{object, currentType_, false})) {
        if (o)
            o->value = 0;
        refused_ = true;
        return false;
    }
    // append has already raised the count, so the first object stores 1 while lying at index 0;
    // value 0 stays free to mean not declared.
    e->object = object;
    e->value = count_;   // index + 1
    o->value = count_;
    defined_ = true;
    return true;
}

bool ioReadContext::isReferenceDefined(const void *object) const
{
    const idTableEntry *e = objectIds_.find(reinterpret_cast<uintptr_t>(object));
    return e && e->value != 0;
}

void *ioReadContext::declaredObject(uint64_t id) const
{
    const idTableEntry *e = id ? ids_.find(id) : nullptr;
    return e ? e->object : nullptr;
}

long ioReadContext::indexOf(const void *object) const
{
    const idTableEntry *e = objectIds_.find(reinterpret_cast<uintptr_t>(object));
    return e && e->value ? static_cast<long>(e->value) - 1 : -1;
}

bool ioReadContext::readPacket(const ioPacketRegistry &registry)
{
    depth_ = 0;
    const unsigned char *p = nullptr;
    // Five bytes hold the tag and the name length; the sixteen taken after the name hold the id
    // and the body length.
    if (!take(5, &p) || p[0] != packet::tagPacket)
        return false;
    const uint32_t length = packet::get_u32(p + 1);
    const unsigned char *name = nullptr;
    if (length > packet::maxNameLength || !take(length, &name) || !take(16, &p))
        return false;
    const uint64_t id = packet::get_u64(p);
    const uint64_t body = packet::get_u64(p + 8);
    // Ids are defined once; 0 is the null reference.
    if (id == 0 || ids_.find(id) || body > remaining())
        return false;
    const size_t end = pos_ + static_cast<size_t>(body);
    ioPacketType *type = registry.find(reinterpret_cast<const char *>(name), length);
    if (!type) {
        // A packet nobody reads: references to it stay null.
        pos_ = end;
        return true;
    }
    depth_ = 1;
    ends_[0] = end;
    defined_ = false;
    currentId_ = id;
    currentType_ = type;
    // Remembers where this packet's references start, so they can be dropped if its reader gives
    // up.
    const size_t mark = pendingCount_;
    if (client_)
        client_->prePacketRead();
    type->read(*this);
    if (client_)
        client_->postPacketRead();
    // The reader must declare an object and stop exactly at the end of the body; leftover bytes
    // refuse the packet even when each single read succeeded.
    const bool whole = !refused_ && defined_ && depth_ == 1 && pos_ == end;
    if (!whole && !defined_)
        pendingCount_ = mark; // the reader freed what those fields lay in
    // Closes the outer frame so that the next header is measured against the whole stream again.
    depth_ = 0;
    refused_ = refused_ || !whole;
    return whole;
}

bool ioReadContext::bindAll()
{
    for (size_t k = 0; k < pendingCount_; ++k) {
        const Pending &r = pending_[k];
        const idTableEntry *e = ids_.find(r.id);
        if (!e || !e->object) {
            *r.field = nullptr;
            continue;
        }
        const ioPacketType *type = objects_[e->value - 1].type;
        // A null expected name accepts an object of any type.
        if (r.expected && strcmp(type->name(), r.expected) != 0)
            return false;
        *r.field = e->object;
    }
    return true;
}

void ioReadContext::releaseAll()
{
    // Releases in reverse order of declaration, the last object first.
    for (size_t k = count_; k-- > 0;)
        const_cast<ioPacketType *>(objects_[k].type)->memoryNotReferenced(objects_[k].object);
    count_ = 0;
    pendingCount_ = 0;
}

bool ioReadContext::readStream(const ioPacketRegistry &registry)
{
    if (used_)
        return false;
    used_ = true;
    bool ok = true;
    // Each accepted packet consumes at least its 21 fixed header bytes, so the loop always ends.
    // An empty stream skips it and still reaches the client's streamRead.
    while (ok && pos_ < size_)
        ok = readPacket(registry);
    // Binding comes before the client's check, so streamRead sees every reference resolved.
    ok = ok && bindAll();
    ok = ok && (!client_ || client_->streamRead());
    if (!ok) {
        refused_ = true;
        releaseAll();
    }
    return ok;
}

ioClientReadContext::ioClientReadContext(ioReadContext &context) : context_(context)
{
    // The context keeps a plain pointer to one client, and a client constructed later on the same
    // context replaces it.
    context.client_ = this;
}

// A copy shares the context but does not register itself; the callbacks keep going to the client
// already registered.
ioClientReadContext::ioClientReadContext(const ioClientReadContext &other) : context_(other.context_) {}

ioClientReadContext::~ioClientReadContext()
{
    // The test keeps a copy or a replaced client from unregistering the current one. The context
    // must outlive its clients, since it is read here.
    if (context_.client_ == this)
        context_.client_ = nullptr;
}

void ioClientReadContext::prePacketRead() {}
void ioClientReadContext::postPacketRead() {}
bool ioClientReadContext::streamRead() { return true; }

} // namespace zmKS
