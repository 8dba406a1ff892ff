/*
 * Caches analytic property records on a surface's derived-data list. The stored type code selects
 * a key, size and setter; a lookup by key comes first, and on a miss the setter fills a new record
 * that is then attached. ks_get_srf_type and ks_get_srf_pro share this cache, while ks_pro_srf
 * fills the caller's storage and bypasses it. An edit of the net must be followed by
 * ks__srf_drop_pro, or later requests find the stale record.
 */
#include "surface/recognition/surface_properties.h"

#include "core/hooks.h"
#include "object/model/derived_data.h"
#include "surface/procedural/procedural_surface_copy.h"
#include "surface/recognition/surface_properties_internal.h"

namespace {

// count must still be the number allocated, since it gives the size freed; clearing both fields
// makes a repeated call harmless.
void free_row_nodes(ks_row_bs *row)
{
    if (row->nodes) {
        void *mem = row->nodes;
        ks_dal_mem(&mem, sizeof(ks_cnode) * static_cast<size_t>(row->count > 0 ? row->count : 0));
    }
    row->nodes = nullptr;
    row->count = 0;
}

// One kind of property record: its key on the derived-data list, its size
// and the setter that fills it.
struct Kind {
    int key;
    size_t size;
    int (*set)(ks_surface *, void *);
};

// Gives a typed setter the void pointer signature that Kind::set needs, so one table serves every
// record type.
template <class R, int (*Set)(ks_surface *, R *)> int set_as(ks_surface *srf, void *rec)
{
    return Set(srf, static_cast<R *>(rec));
}

bool kind_of(int stype, Kind &k)
{
    switch (stype) {
    case KS_PLANE:
    case KS_PLNQUAD:
        k = {KS_SUB_PRO_PLANE, sizeof(ks_pro_pln), set_as<ks_pro_pln, ks_set_pro_pln>};
        return true;
    case KS_CYLINDER:
        k = {KS_SUB_PRO_CYLINDER, sizeof(ks_pro_cyl), set_as<ks_pro_cyl, ks_set_pro_cyl>};
        return true;
    case KS_CONE:
        k = {KS_SUB_PRO_CONE, sizeof(ks_pro_cne), set_as<ks_pro_cne, ks_set_pro_cne>};
        return true;
    case KS_SPHERE:
        k = {KS_SUB_PRO_SPHERE, sizeof(ks_pro_sph), set_as<ks_pro_sph, ks_set_pro_sph>};
        return true;
    case KS_TORUS:
        k = {KS_SUB_PRO_TORUS, sizeof(ks_pro_tor), set_as<ks_pro_tor, ks_set_pro_tor>};
        return true;
    case KS_SRF_REV:
        k = {KS_SUB_PRO_REVOLUTION, sizeof(ks_pro_srv), set_as<ks_pro_srv, ks_set_pro_srv>};
        return true;
    default:
        return false;
    }
}

// The record of the surface's stored type, built and attached when absent;
// null when the type has none or it cannot be built.  A failed build leaves
// nothing behind, so the next request tries again.
void *cached_record(ks_surface *srf, const Kind &k)
{
    if (void *found = ks_sub_str_get(&srf->sub, k.key))
        return found;
    void *rec = ks_al_mem(k.size);
    if (!rec)
        return nullptr;
    if (k.set(srf, rec)) {
        if (ks_sub_str_add(&srf->sub, rec, k.key, static_cast<int>(k.size), 2))
            return rec;
        // The setter of a revolution record handed its arrays to the record.
        if (k.key == KS_SUB_PRO_REVOLUTION) {
            ks_db_pro_srv(rec, static_cast<int>(k.size));
            return nullptr;
        }
    }
    // Either the setter failed, and then it left no arrays behind, or the record is of a kind
    // without them, so freeing the bare block is enough.
    ks_dal_mem(&rec, k.size);
    return nullptr;
}

} // namespace

void ks__srf_drop_pro(ks_surface *srf)
{
    if (!srf || !srf->sub)
        return;
    ks_sub_str *dropped = nullptr;
    ks_sub_str **link = &srf->sub;
    while (*link) {
        ks_sub_str *e = *link;
        // Every key from plane through revolution counts as a property record, so no other data
        // may use a key in between.
        if (e->key >= KS_SUB_PRO_PLANE && e->key <= KS_SUB_PRO_REVOLUTION) {
            *link = e->next;
            e->next = dropped;
            dropped = e;
        } else {
            // link moves on only past kept entries; after an unlink it already leads to the next
            // one.
            link = &e->next;
        }
    }
    ks_sub_str_clr(&dropped);
}

extern "C" {

void ks_db_pro_srv(void *record, int size)
{
    if (!record)
        return;
    auto *srv = static_cast<ks_pro_srv *>(record);
    free_row_nodes(&srv->bsu);
    free_row_nodes(&srv->bsv);
    ks_dal_mem(&record, size > 0 ? static_cast<size_t>(size) : 0);
}

int ks_get_srf_type(ks_surface *srf)
{
    if (!srf)
        return 0;
    // The evaluator overrides the control net, so the type stored for the net is not reported.
    if (ks_q_srf_prc(srf))
        return 0;
    Kind k;
    if (!kind_of(srf->stype, k))
        return srf->stype;
    return cached_record(srf, k) ? srf->stype : 0;
}

void *ks_get_srf_pro(ks_surface *srf, int *err)
{
    if (err)
        *err = 0;
    Kind k;
    if (!srf || !kind_of(srf->stype, k))
        return nullptr;
    return cached_record(srf, k);
}

int ks_pro_srf(ks_surface *srf, ks_pro_rec *out)
{
    if (!srf || !out)
        return 0;
    // Written before the type is checked, so a filled type alone does not mean that pro is valid.
    out->type = srf->stype;
    Kind k;
    if (!kind_of(srf->stype, k))
        return 0;
    return k.set(srf, &out->pro);
}

} // extern "C"
