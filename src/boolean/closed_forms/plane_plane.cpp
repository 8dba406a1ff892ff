// Plane/plane closed form.
#include "boolean/closed_forms/plane_plane.h"

extern "C" {
void ks_te_pln_pln(ks_fAfBxd *, double, KS_TEDL **, KS_TEDL **) {}
}
