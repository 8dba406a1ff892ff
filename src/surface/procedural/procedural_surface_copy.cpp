#include "surface/procedural/procedural_surface_copy.h"

#include "object/model/derived_data.h"
#include "core/hooks.h"
#include "surface/procedural/procedural_surface.h"
#include "surface/procedural/procedural_surface_internal.h"

extern "C" {

int ks_q_srf_prc(ks_surface *srf)
{
    return srf && ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE) ? 1 : 0;
}

int ks_srf_copy_prc(ks_surface *src, ks_surface *dst, int flag)
{
    auto *rec = src ? static_cast<ks_prc_srf *>(ks_sub_str_get(&src->sub, KS_SUB_PRC_SURFACE))
                    : nullptr;
    if (!rec)
        return 1;
    if (!dst)
        return -1;
    if (dst == src)
        return 0; // the surface already carries its own record
    if (rec->ops && rec->ops->copy_fn) {
        ks_sub_str_clr(&dst->sub);
        return rec->ops->copy_fn(src, dst, flag);
    }

    // Build everything first, so that a refused allocation leaves dst as it
    // was.
    ks_prc_srf *copy = ks_prc_srf_new();
    if (!copy)
        return -1;
    ks_prc_srf_ops *ops = copy->ops;
    if (rec->ops)
        *ops = *rec->ops;
    copy->srf = dst;
    copy->num = rec->num;
    copy->flag = rec->flag;
    copy->owner = rec->owner;
    copy->data = rec->data;
    bool made = false;
    if (!ks_prc_srf_join(rec, copy, &made)) {
        ks_prc_srf_free_record(copy);
        return -1;
    }
    if (!ks_sub_str_add(&dst->sub, copy, KS_SUB_PRC_SURFACE, static_cast<int>(sizeof(ks_prc_srf)),
                        3)) {
        ks_prc_srf_leave(rec, copy, made);
        ks_prc_srf_free_record(copy);
        return -1;
    }
    // The new entry is in front: release everything the list held before.
    ks_sub_str *rest = dst->sub->next;
    dst->sub->next = nullptr;
    ks_sub_str_clr(&rest);
    return 0;
}

} // extern "C"
