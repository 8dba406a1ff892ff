#include "curve_intersect/patch_record.h"

#include "object/core/hooks.h"
#include "object/core/temp_pools.h"

extern "C" {

ks_biply *ks_bld_biply(void)
{
    auto *rec = static_cast<ks_biply *>(ks_al_mem(sizeof(ks_biply)));
    if (!rec)
        return nullptr;
    rec->Bez = nullptr;
    rec->hom = nullptr;
    rec->pow = nullptr;
    rec->tree = nullptr;
    rec->refs = 1;
    return rec;
}

void ks_db_biply(ks_biply **rec)
{
    if (!rec || !*rec)
        return;
    ks_biply *r = *rec;
    if (r->hom && r->hom != r->Bez)
        ks_ret_bi_Bez(&r->hom);
    r->hom = nullptr;
    ks_ret_bi_Bez(&r->Bez);
    ks_ret_bi_Bez(&r->pow);
    if (r->tree) {
        r->tree->refs -= r->refs;
        if (r->tree->refs < 0)
            r->tree->refs = 0;
        ks_db_sp2_tr(&r->tree);
    }
    void *mem = r;
    ks_dal_mem(&mem, sizeof(ks_biply));
    *rec = nullptr;
}

void ks_db_sp2_tr(ks_sp2_tr **node)
{
    if (!node || !*node || (*node)->refs != 0 || (*node)->parent)
        return;
    ks_sp2_tr *n = *node;
    for (ks_sp2_tr *&child : n->child) {
        if (!child)
            continue;
        child->parent = nullptr;
        ks_db_sp2_tr(&child);
    }
    if (n->cake) {
        void *mem = n->cake;
        ks_dal_mem(&mem, sizeof(ks_cake));
    }
    void *mem = n;
    ks_dal_mem(&mem, sizeof(ks_sp2_tr));
    *node = nullptr;
}

} // extern "C"
