/* Shared handles of kernel objects: a reference-counted record that owns one
 * kernel object and deletes it with ks_delete when the last reference to
 * the record is dropped, and a process-wide count of the records alive, so
 * that a host can look for handles it never released.
 *
 * C++ only.  A handle is held through zm::Reference (or ref / unref by
 * hand); the record destroys itself at a count of zero.  Records are made
 * and given back through the kernel's memory hooks: a `new` whose block is
 * refused answers null and constructs nothing (the object it was to own is
 * then still the caller's).  The live count and the reference counts are
 * plain ints: handles are made, copied and released by one thread at a
 * time. */
#ifndef KS_OBJECT_LAYER_SHARED_HANDLES_H
#define KS_OBJECT_LAYER_SHARED_HANDLES_H

#ifndef __cplusplus
#error "shared_handles.h is a C++ header"
#endif

#ifdef PNKS_EDITION_32
// The 32-bit edition's single shared record and its typed handles take the
// place of the forms below.
#include "object_layer/handles/shared_object_handles.h"
#else

#include <cstddef>

#include "core/api.h"
#include "object/model/class_registry.h"
#include "reference_count.h"

namespace zmKS {

class KS_API KSSharedBase : public zm::ReferenceCount {
public:
    // Each construction, copies included, counts one more live record.
    KSSharedBase();
    KSSharedBase(const KSSharedBase &other);
    // Leaves the live count and both reference counts as they are.
    KSSharedBase &operator=(const KSSharedBase &other);
    ~KSSharedBase() override;

    static void *operator new(std::size_t bytes) noexcept;
    static void operator delete(void *block, std::size_t bytes) noexcept;

protected:
    // Notification points for derived records, called when a record takes
    // its object and when it lets it go; they do nothing here.
    void creatingKSObject(const ks_ob *) {}
    void releaseKSObject(const ks_ob *) {}
    // ks_delete on ob when it is not null.
    void deleteKSObject(ks_ob *ob);
};

// Shared records constructed and not yet destroyed.
KS_API int number_of_active_ks_entities();

// Owns one kernel record of type T (any kernel object type, e.g.
// ks_surface); the object may be null, and then nothing is deleted.
template <class T> class KSShared : public KSSharedBase {
public:
    explicit KSShared(T *owned) : object(owned) { creatingKSObject(owned); }
    // Two records owning one object would both delete it.
    KSShared(const KSShared &) = delete;
    KSShared &operator=(const KSShared &) = delete;
    ~KSShared() override
    {
        deleteKSObject(object);
        object = nullptr;
    }

    T *get() const { return object; }

protected:
    T *object;
};

} // namespace zmKS

#endif // PNKS_EDITION_32

#endif
