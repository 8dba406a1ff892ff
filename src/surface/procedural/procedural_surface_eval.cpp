/*
 * Forwards a surface evaluation to the eval_fn callback of its procedural record; a missing
 * surface, record, table or callback yields 0 with out unwritten.
 */
#include "surface/procedural/procedural_surface_eval.h"

#include "object/model/derived_data.h"
#include "surface/procedural/procedural_surface.h"

extern "C" int ks_eval_srf_prc(double u, double v, int nu, int nv, ks_surface *srf, double **out)
{
    if (!srf)
        return 0;
    auto *rec = static_cast<ks_prc_srf *>(ks_sub_str_get(&srf->sub, KS_SUB_PRC_SURFACE));
    if (!rec || !rec->ops || !rec->ops->eval_fn)
        return 0;
    return rec->ops->eval_fn(u, v, nu, nv, srf, out);
}
