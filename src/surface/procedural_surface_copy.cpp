/*
 * Tells whether a surface carries a procedural record and carries that record over to a copy. A
 * copy_fn callback takes over when present; otherwise the record is duplicated while its owner and
 * data stay shared.
 */
#include "surface/procedural_surface_copy.h"

#include "object/model/derived_data.h"
#include "object/core/hooks.h"
#include "surface/procedural_surface.h"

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
    ks_sub_str_clr(&dst->sub);
    if (rec->ops && rec->ops->copy_fn)
        return rec->ops->copy_fn(src, dst, flag);

    auto *copy = static_cast<ks_prc_srf *>(ks_al_mem(sizeof(ks_prc_srf)));
    auto *ops = static_cast<ks_prc_srf_ops *>(ks_al_mem(sizeof(ks_prc_srf_ops)));
    if (!copy || !ops) {
        void *mem = copy;
        ks_dal_mem(&mem, sizeof(ks_prc_srf));
        mem = ops;
        ks_dal_mem(&mem, sizeof(ks_prc_srf_ops));
        return -1;
    }
    if (rec->ops)
        *ops = *rec->ops;
    else
        *ops = ks_prc_srf_ops{};
    *copy = *rec;
    copy->srf = dst;
    // ks_srf_db_prc frees the table along with its record, so source and copy must not share one.
    copy->ops = ops;
    if (!ks_sub_str_add(&dst->sub, copy, KS_SUB_PRC_SURFACE, static_cast<int>(sizeof(ks_prc_srf)),
                        1)) {
        // owner was copied from rec, so this frees the copy and its table without running free_fn
        // on the shared data.
        ks_srf_db_prc(&copy, 0, 0);
        return -1;
    }
    return 0;
}

} // extern "C"
