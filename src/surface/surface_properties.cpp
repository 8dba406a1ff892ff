#include "surface/surface_properties.h"

#include "object/core/hooks.h"

extern "C" void ks_db_pro_srv(void *record, int size)
{
    // Surface recognition does not build revolution records yet, so none
    // carries row views of its own; the record is all there is to free.
    if (record)
        ks_dal_mem(&record, size > 0 ? static_cast<size_t>(size) : 0);
}
