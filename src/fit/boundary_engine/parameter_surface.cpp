#include "fit/boundary_engine/parameter_surface.h"

extern "C" int ks_ffb_psrf_srf_init(ks_ffb *, ks_surface *, ks_surface *, int *) { return 1; }
