/* Shared kernel objects of the 32-bit edition: KSShared, one counted record
 * owning one kernel object, deleted with ks_delete when the last reference
 * goes; KSSharedHandle<T>, a typed handle holding one reference to a
 * KSShared; copies of splines, surfaces, faces and shells into new handles,
 * optionally mapped by an affine or projective matrix; and the count of
 * KSShared records alive.
 *
 * C++ only.  Records are made and given back through the kernel's memory
 * hooks: a record whose block is refused is not made, and a handle asked to
 * take an object then stays empty and leaves the object with its caller.
 * The live count and the owned pointer change between the lock hooks (each
 * called when installed); the reference counts are the base library's. */
#ifndef KS_OBJECT_LAYER_SHARED_OBJECT_HANDLES_H
#define KS_OBJECT_LAYER_SHARED_OBJECT_HANDLES_H

#ifndef __cplusplus
#error "shared_object_handles.h is a C++ header"
#endif

// The 64-bit edition shares objects through KSSharedBase and KSShared<T>
// (shared_handles.h) instead; the two never meet in one build.
#ifdef PNKS_EDITION_32

#include <cstddef>

#include "linear_values.h"
#include "core/api.h"
#include "object/model/class_registry.h"
#include "reference_count.h"

struct ks_spline;
struct ks_surface;
struct ks_face;
struct ks_shell;

namespace zmKS {

class ReadInterface;

class KS_API KSShared : public zm::ReferenceCount {
public:
    // Takes ownership of object (may be null).
    explicit KSShared(ks_ob *object);
    // Two records owning one object would both delete it.
    KSShared(const KSShared &) = delete;
    KSShared &operator=(const KSShared &) = delete;
    // Deletes the object unless release() took it out.
    ~KSShared() override;

    static void *operator new(std::size_t bytes) noexcept;
    static void operator delete(void *block, std::size_t bytes) noexcept;

    ks_ob *get() const { return object; }
    // Hands the object to the caller; the record then holds null.
    ks_ob *release();

    bool isSpline() const;
    bool isCurve() const;
    bool isSurface() const;
    bool isTEdge() const;
    bool isBoundary() const;
    bool isFace() const;
    bool isShell() const;

private:
    friend class ReadInterface; // binds a record read back to its object
    ks_ob *releaseLocked();
    ks_ob *object;
};

// KSShared records constructed and not yet destroyed.
KS_API int number_of_active_ks_entities();

// One reference to a KSShared whose object is a T; empty when it holds none.
template <class T> class KSSharedHandle {
public:
    KSSharedHandle() = default;
    // Null gives an empty handle; otherwise a new record owning the object.
    // A refused record leaves the handle empty and the object the caller's.
    explicit KSSharedHandle(T *object)
    {
        if (object) {
            shared_ = new KSShared(static_cast<ks_ob *>(object));
            if (shared_)
                shared_->ref();
        }
    }
    KSSharedHandle(const KSSharedHandle &other) : shared_(other.shared_)
    {
        if (shared_)
            shared_->ref();
    }
    KSSharedHandle &operator=(const KSSharedHandle &other)
    {
        // The new record is counted before the old one is let go, so that
        // assigning a handle to itself keeps its record.
        KSShared *next = other.shared_;
        if (next)
            next->ref();
        KSShared *old = shared_;
        shared_ = next;
        if (old)
            old->unref();
        return *this;
    }
    ~KSSharedHandle()
    {
        KSShared *old = shared_;
        shared_ = nullptr;
        if (old)
            old->unref();
    }

    T *get() const { return shared_ ? static_cast<T *>(shared_->get()) : nullptr; }
    T *operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    KSShared *shared() const { return shared_; }

private:
    KSShared *shared_ = nullptr;
};

extern template class KS_API KSSharedHandle<ks_spline>;
extern template class KS_API KSSharedHandle<ks_surface>;
extern template class KS_API KSSharedHandle<ks_face>;
extern template class KS_API KSSharedHandle<ks_shell>;

// Handles owning ks_copy of the object; empty when there is no copy (a null
// object, refused memory).  With a matrix the copy is then mapped in place
// (zmKS::transform).
KS_API KSSharedHandle<ks_spline> copySpline(const ks_spline *bs);
KS_API KSSharedHandle<ks_surface> copySurface(const ks_surface *srf);
KS_API KSSharedHandle<ks_face> copyFace(const ks_face *face);
KS_API KSSharedHandle<ks_shell> copyShell(const ks_shell *shell);
KS_API KSSharedHandle<ks_spline> copySpline(const ks_spline *bs, const zmLinear::AffineMatrix &m);
KS_API KSSharedHandle<ks_surface> copySurface(const ks_surface *srf, const zmLinear::AffineMatrix &m);
KS_API KSSharedHandle<ks_face> copyFace(const ks_face *face, const zmLinear::AffineMatrix &m);
KS_API KSSharedHandle<ks_shell> copyShell(const ks_shell *shell, const zmLinear::AffineMatrix &m);
KS_API KSSharedHandle<ks_spline> copySpline(const ks_spline *bs, const zmLinear::ProjMatrix &m);
KS_API KSSharedHandle<ks_surface> copySurface(const ks_surface *srf, const zmLinear::ProjMatrix &m);
KS_API KSSharedHandle<ks_face> copyFace(const ks_face *face, const zmLinear::ProjMatrix &m);
KS_API KSSharedHandle<ks_shell> copyShell(const ks_shell *shell, const zmLinear::ProjMatrix &m);

} // namespace zmKS

#endif // PNKS_EDITION_32

#endif
