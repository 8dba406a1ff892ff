/*
 * Counts shared records as their constructors and destructor run, and takes their storage from the
 * kernel's memory hooks. KSShared<T> passes its object to deleteKSObject before the base
 * destructor lowers the count.
 */
#include "object_layer/handles/shared_handles.h"

#ifndef PNKS_EDITION_32

#include "core/hooks.h"
#include "object/model/generic.h"
#include "object/surface/surface_record.h"

namespace zmKS {

namespace {

int g_active = 0;

} // namespace

KSSharedBase::KSSharedBase() { ++g_active; }

KSSharedBase::KSSharedBase(const KSSharedBase &other) : zm::ReferenceCount(other) { ++g_active; }

KSSharedBase &KSSharedBase::operator=(const KSSharedBase &other)
{
    zm::ReferenceCount::operator=(other);
    return *this;
}

KSSharedBase::~KSSharedBase() { --g_active; }

// Being noexcept is what makes a new expression test for null and skip the constructor.
void *KSSharedBase::operator new(std::size_t bytes) noexcept { return ks_al_mem(bytes); }

void KSSharedBase::operator delete(void *block, std::size_t bytes) noexcept
{
    if (block)
        ks_dal_mem(&block, bytes);
}

void KSSharedBase::deleteKSObject(ks_ob *ob)
{
    if (ob)
        ks_delete(&ob);
}

int number_of_active_ks_entities() { return g_active; }

// The handle the library itself keeps of temporary kernel surfaces.
template class KSShared<ks_surface>;

} // namespace zmKS

#endif // PNKS_EDITION_32
