// Seam correction of the uv ends of an intersection piece.
#include "boolean/closed_forms/seam_fix.h"

extern "C" {
void ks_srf_uv_fix(ks_surface *, double *, const double *, double *, const double *) {}
}
