#include "fit/surface_set/set_tolerances_internal.h"

int ks_srf_set_tols_default(ks_srf_set_tols *) { return 1; }
