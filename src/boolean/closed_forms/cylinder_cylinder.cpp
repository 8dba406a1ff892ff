// Cylinder/cylinder closed form.
#include "boolean/closed_forms/cylinder_cylinder.h"

extern "C" {
int ks_te_cyl_cyl(ks_fAfBxd *, KS_TEDL **, KS_TEDL **, int *) { return 0; }
}
