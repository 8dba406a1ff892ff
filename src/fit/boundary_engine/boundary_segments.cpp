#include "fit/boundary_engine/engine_context_internal.h"

int ks_ffb_bnd_init(ks_ffb *, int, int *, ks_ob ***, int *, double *, double *, double *, double *)
{
    return 1;
}

int ks_ffb_bnd_sample(ks_ffb *) { return 1; }
