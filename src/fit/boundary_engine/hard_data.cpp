#include "fit/boundary_engine/parameter_surface.h"

extern "C" int ks_ffb_log_hard_data(ks_ffb *) { return 1; }
