#include "object_layer/packets/pointer_id_map.h"

#include <climits>
#include <cstdint>

#include "id_table.h"
#include "core/hooks.h"

namespace zmKS {

void stepPointerId(int &next, bool &exhausted)
{
    if (next == INT_MAX)
        exhausted = true;
    else
        ++next;
}

} // namespace zmKS

namespace {

// Through the hooks installed at the time of each call.
void *mapAlloc(size_t bytes) { return ks_al_mem(bytes); }
void mapFree(void **p, size_t bytes) { ks_dal_mem(p, bytes); }

// Process-wide from load to unload; the table's blocks are released by its
// destructor.  Ids start at 2^30 so that they never meet small counts kept
// in the same fields.
zmKS::idTable idMap(mapAlloc, mapFree);
int nextId = 1 << 30;
bool idsUsedUp = false;

// Table keys are non-zero 64-bit values; every issued id is positive.
uint64_t keyOf(int id) { return static_cast<uint64_t>(static_cast<uint32_t>(id)); }

} // namespace

int ks_ptr_to_int_generate_id(void *pointer)
{
    if (idsUsedUp)
        return 0;
    const int id = nextId;
    bool inserted = false;
    zmKS::idTableEntry *e = idMap.insert(keyOf(id), &inserted);
    if (!e)
        return 0;
    e->object = pointer;
    zmKS::stepPointerId(nextId, idsUsedUp);
    return id;
}

void *ks_ptr_to_int_lookup_id(int id)
{
    if (id <= 0)
        return nullptr;
    const zmKS::idTableEntry *e = idMap.find(keyOf(id));
    return e ? e->object : nullptr;
}
