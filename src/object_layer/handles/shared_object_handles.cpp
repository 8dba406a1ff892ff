/*
 * Records change the live count and give up their object under the scoped Locked guard, while
 * kernel deletion runs after that guard has ended. The copy functions are typed entries to two
 * templates: copy_of chains ks_copy and wrap, and copy_mapped adds the transform. A failure at any
 * step comes back as an empty handle, with the copy already deleted.
 */
#include "object_layer/handles/shared_object_handles.h"

#ifdef PNKS_EDITION_32

#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object_layer/handles/object_casts.h"
#include "object/topology/topology_records.h"

namespace zmKS {

namespace {

// Read and changed only while a Locked is in scope.
int g_active = 0;

// The lock hooks around a change of the live count or an owned pointer;
// both are called or neither, as the pools call them.
struct Locked {
    // Remembers the unlock hook found at lock time, so the pair still matches if the global hook
    // is replaced meanwhile; null means nothing was locked.
    ks_lock_fn unlock = nullptr;
    Locked()
    {
        if (ks_lock && ks_unlock) {
            unlock = ks_unlock;
            ks_lock();
        }
    }
    ~Locked()
    {
        if (unlock)
            unlock();
    }
    // A copied guard would call the unlock hook a second time.
    Locked(const Locked &) = delete;
    Locked &operator=(const Locked &) = delete;
};

bool is_class(const ks_ob *ob, ks_class_id id) { return ob && ks_id_object(ob) == id; }

// Wraps a fresh copy; the copy is deleted when no record can hold it.
template <class T> KSSharedHandle<T> wrap(ks_ob *copy)
{
    if (!copy)
        return KSSharedHandle<T>();
    KSSharedHandle<T> handle(static_cast<T *>(copy));
    // The copy is not null here, so a missing record can only mean that its block was refused and
    // the copy still belongs to this function.
    if (!handle.shared())
        ks_delete(&copy);
    return handle;
}

template <class T> KSSharedHandle<T> copy_of(const T *object)
{
    if (!object)
        return KSSharedHandle<T>();
    return wrap<T>(ks_copy(const_cast<T *>(object)));
}

template <class T, class M> KSSharedHandle<T> copy_mapped(const T *object, const M &m)
{
    // An empty handle skips the map. When the map fails, leaving this function drops the only
    // reference, which deletes the copy.
    KSSharedHandle<T> handle = copy_of(object);
    // A copy the map could not be applied to is not the copy asked for.
    if (handle && transform(m, handle.get()) < 0)
        return KSSharedHandle<T>();
    return handle;
}

} // namespace

KSShared::KSShared(ks_ob *owned) : object(owned)
{
    Locked lock;
    ++g_active;
}

KSShared::~KSShared()
{
    // The inner scope lets go of the lock before ks_delete, so the kernel's deletion does not run
    // under it.
    ks_ob *ob = nullptr;
    {
        Locked lock;
        --g_active;
        ob = releaseLocked();
    }
    if (ob)
        ks_delete(&ob);
}

void *KSShared::operator new(std::size_t bytes) noexcept { return ks_al_mem(bytes); }

void KSShared::operator delete(void *block, std::size_t bytes) noexcept
{
    if (block)
        ks_dal_mem(&block, bytes);
}

ks_ob *KSShared::release()
{
    Locked lock;
    return releaseLocked();
}

// The caller must already hold a Locked. The destructor uses this rather than release(), which
// would call the lock hook again inside its own guard.
ks_ob *KSShared::releaseLocked()
{
    ks_ob *ob = object;
    object = nullptr;
    return ob;
}

// After release() the object is null, and each of these tests answers false.
bool KSShared::isSpline() const { return is_class(object, KS_SPLINE_ID); }
bool KSShared::isCurve() const { return is_class(object, KS_CURVE_ID); }
bool KSShared::isSurface() const { return is_class(object, KS_SURFACE_ID); }
bool KSShared::isTEdge() const { return is_class(object, KS_TEDGE_ID); }
bool KSShared::isBoundary() const { return is_class(object, KS_BOUNDARY_ID); }
bool KSShared::isFace() const { return is_class(object, KS_FACE_ID); }
bool KSShared::isShell() const { return is_class(object, KS_SHELL_ID); }

int number_of_active_ks_entities()
{
    Locked lock;
    return g_active;
}

// These match the header's extern template declarations; without them, code using the handles may
// fail to link.
template class KSSharedHandle<ks_spline>;
template class KSSharedHandle<ks_surface>;
template class KSSharedHandle<ks_face>;
template class KSSharedHandle<ks_shell>;

KSSharedHandle<ks_spline> copySpline(const ks_spline *bs) { return copy_of(bs); }
KSSharedHandle<ks_surface> copySurface(const ks_surface *srf) { return copy_of(srf); }
KSSharedHandle<ks_face> copyFace(const ks_face *face) { return copy_of(face); }
KSSharedHandle<ks_shell> copyShell(const ks_shell *shell) { return copy_of(shell); }

KSSharedHandle<ks_spline> copySpline(const ks_spline *bs, const zmLinear::AffineMatrix &m)
{
    return copy_mapped(bs, m);
}
KSSharedHandle<ks_surface> copySurface(const ks_surface *srf, const zmLinear::AffineMatrix &m)
{
    return copy_mapped(srf, m);
}
KSSharedHandle<ks_face> copyFace(const ks_face *face, const zmLinear::AffineMatrix &m)
{
    return copy_mapped(face, m);
}
KSSharedHandle<ks_shell> copyShell(const ks_shell *shell, const zmLinear::AffineMatrix &m)
{
    return copy_mapped(shell, m);
}
KSSharedHandle<ks_spline> copySpline(const ks_spline *bs, const zmLinear::ProjMatrix &m)
{
    return copy_mapped(bs, m);
}
KSSharedHandle<ks_surface> copySurface(const ks_surface *srf, const zmLinear::ProjMatrix &m)
{
    return copy_mapped(srf, m);
}
KSSharedHandle<ks_face> copyFace(const ks_face *face, const zmLinear::ProjMatrix &m)
{
    return copy_mapped(face, m);
}
KSSharedHandle<ks_shell> copyShell(const ks_shell *shell, const zmLinear::ProjMatrix &m)
{
    return copy_mapped(shell, m);
}

} // namespace zmKS

#endif // PNKS_EDITION_32
