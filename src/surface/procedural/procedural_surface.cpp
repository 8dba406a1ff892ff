/*
 * Builds, shares and releases the records that make a surface procedural, each paired with a
 * separately allocated block of callbacks. A record built without an owner owns itself; one built
 * with an owner joins that owner's holders, since it evaluates through the same data. Release
 * drops one holder, and free_fn runs for the last one before both blocks go.
 */
#include "surface/procedural/procedural_surface.h"

#include "core/shared_holders_internal.h"
#include "core/hooks.h"
#include "surface/procedural/procedural_surface_internal.h"

namespace {

void free_record(ks_prc_srf *rec)
{
    void *ops = rec->ops;
    if (ops)
        ks_dal_mem(&ops, sizeof(ks_prc_srf_ops));
    void *mem = rec;
    ks_dal_mem(&mem, sizeof(ks_prc_srf));
}

} // namespace

ks_prc_srf *ks_prc_srf_new()
{
    auto *rec = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    // One of the two allocations may have succeeded, so both pointers are handed back.
    if (!rec || !ops) {
        void *mem = rec;
        ks_dal_mem(&mem, sizeof(ks_prc_srf));
        mem = ops;
        ks_dal_mem(&mem, sizeof(ks_prc_srf_ops));
        return nullptr;
    }
    *ops = ks_prc_srf_ops{};
    *rec = ks_prc_srf{};
    rec->ops = ops;
    return rec;
}

void ks_prc_srf_free_record(ks_prc_srf *rec) { free_record(rec); }

bool ks_prc_srf_join(ks_prc_srf *src, ks_prc_srf *rec, bool *made)
{
    return ks::join_holders(src, rec, made);
}

void ks_prc_srf_leave(ks_prc_srf *src, ks_prc_srf *rec, bool made)
{
    ks::leave_holders(src, rec, made);
}

extern "C" {

ks_prc_srf *ks_prc_srf_bld(ks_surface *srf, double num, int flag, ks_prc_srf *owner, void *data,
                           int (*eval_fn)(double, double, int, int, ks_surface *, double **),
                           int (*box_fn)(ks_surface *, int, ks_mmbox *),
                           void (*free_fn)(ks_prc_srf **, int, int))
{
    ks_prc_srf *rec = ks_prc_srf_new();
    if (!rec)
        return nullptr;
    rec->srf = srf;
    rec->num = num;
    rec->flag = flag;
    rec->data = data;
    rec->ops->eval_fn = eval_fn;
    rec->ops->box_fn = box_fn;
    rec->ops->free_fn = free_fn;
    if (!owner) {
        // Self-ownership is what ks_srf_db_prc looks for when a record has no holder count.
        rec->owner = rec;
        return rec;
    }
    // Evaluating through another record's data: hold it as a copy does.
    rec->owner = owner;
    bool made = false;
    if (!ks_prc_srf_join(owner, rec, &made)) {
        free_record(rec);
        return nullptr;
    }
    return rec;
}

int ks_srf_db_prc(ks_prc_srf **record, int a, int b)
{
    if (!record || !*record)
        return 0;
    ks_prc_srf *r = *record;
    bool last;
    // With a count of 2 the first release leaves 1 and skips free_fn; the second reaches 0, frees
    // the count and runs it.
    if (r->refs) {
        last = --*r->refs == 0;
        if (last)
            ks::free_holder_count(&r->refs);
        r->refs = nullptr;
    } else {
        last = r->owner == r;
    }
    if (last && r->ops && r->ops->free_fn) {
        // The callback gets a local pointer, so changing it cannot stop free_record from releasing
        // r.
        ks_prc_srf *self = r;
        r->ops->free_fn(&self, a, b);
    }
    free_record(r);
    *record = nullptr;
    return 0;
}

} // extern "C"
