#include "fit/boundary_engine/parameter_surface.h"
#include "fit/boundary_engine/parameter_surface_internal.h"

int ks_ffb_pt_uv(ks_surface *, ks_surface *, const double *, double *, double *, double *, int)
{
    return 1;
}

extern "C" int ks_ffb_project_for_uv(ks_ffb *) { return 1; }
