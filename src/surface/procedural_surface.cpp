/*
 * Tears down a procedural record; one that merely shares another record's data skips free_fn.
 */
#include "surface/procedural_surface.h"

#include "object/core/hooks.h"

extern "C" int ks_srf_db_prc(ks_prc_srf **record, int a, int b)
{
    if (!record || !*record)
        return 0;
    ks_prc_srf *r = *record;
    if (r->owner == r && r->ops && r->ops->free_fn) {
        // A separate pointer, so r survives if the callback nulls its argument.
        ks_prc_srf *self = r;
        r->ops->free_fn(&self, a, b);
    }
    void *ops = r->ops;
    ks_dal_mem(&ops, sizeof(ks_prc_srf_ops));
    void *mem = r;
    ks_dal_mem(&mem, sizeof(ks_prc_srf));
    *record = nullptr;
    return 0;
}
