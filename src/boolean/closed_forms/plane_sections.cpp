// Cylinder and cone against a plane.
#include "boolean/closed_forms/plane_sections.h"

extern "C" {
void ks_te_cyl_pln(ks_fAfBxd *, double, KS_TEDL **, KS_TEDL **, int *err) { *err = 1; }
void ks_te_cne_pln(ks_fAfBxd *, double, KS_TEDL **, KS_TEDL **, int *err) { *err = 1; }
}
