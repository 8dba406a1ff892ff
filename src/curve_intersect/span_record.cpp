#include "curve_intersect/span_record.h"

#include "object/core/hooks.h"
#include "object/core/temp_pools.h"

extern "C" {

ks_ply *ks_bld_ply(int dim)
{
    auto *p = static_cast<ks_ply *>(ks_al_mem(sizeof(ks_ply)));
    if (p)
        *p = ks_ply{dim, nullptr, nullptr, nullptr, nullptr, 1};
    return p;
}

void ks_db_ply(ks_ply **ply)
{
    if (!ply || !*ply)
        return;
    ks_ply *p = *ply;
    if (p->hBez && p->hBez != p->Bez)
        ks_Bez_ret(&p->hBez);
    ks_Bez_ret(&p->Bez);
    ks_Bez_ret(&p->pow);
    // No capsule tree is ever built yet, so there is none to release.
    void *mem = p;
    ks_dal_mem(&mem, sizeof(ks_ply));
    *ply = nullptr;
}

int ks_pt_on_ply(ks_ply *, const double *, double *, int *err)
{
    // The capsule-tree search belongs to curve intersection; until it lands
    // the test reports a search failure instead of an answer.
    if (err)
        *err = 2;
    return 0;
}

} // extern "C"
