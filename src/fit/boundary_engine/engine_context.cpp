#include "fit/boundary_engine/engine_context.h"
#include "fit/boundary_engine/engine_context_internal.h"

// Placeholder bodies: every operation answers its failure until the engine
// lands.

extern "C" ks_ffb *ks_ffb_create(void) { return nullptr; }

extern "C" int ks_ffb_init(ks_ffb *, double, int, const int *, const int *) { return 1; }

extern "C" int ks_ffb_shape_sets_init(ks_ffb *, int, int *, double ***, double ***, double ***,
                                      double *, double *, double *, double *)
{
    return 1;
}

extern "C" int ks_ffb_cleanup(ks_ffb **ffb)
{
    if (ffb)
        *ffb = nullptr;
    return 0;
}

extern "C" ks_pnt_set *ks_bld_pnt_set(int, double **, double **, double **, double, double, double,
                                      double)
{
    return nullptr;
}

extern "C" int ks_add_pnt_set(ks_pnt_set *, ks_pnt_set **) { return 1; }

void ks_ffb_pnt_sets_free(ks_pnt_set **chain)
{
    if (chain)
        *chain = nullptr;
}
