/*
 * Hands a box request to the box_fn callback of the surface's procedural record, or answers 1 when
 * there is none.
 */
#include "surface/procedural_surface_box.h"

#include "object/model/derived_data.h"
#include "surface/procedural_surface.h"

extern "C" int ks_srf_box_prc(ks_surface *srf, int mode, ks_mmbox *box)
{
    if (!srf || !box)
        return 1;
    auto *prc = static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE));
    if (prc && prc->ops && prc->ops->box_fn)
        return prc->ops->box_fn(srf, mode, box);
    return 1;
}
