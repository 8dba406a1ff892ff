/*
 * Answers the list calls with constants: null from the two builders, -1 from the single 3-D curve
 * conversion and 1 from the other three, whose output lists stay unwritten.
 */
#include "topology/two_curve_lists.h"

static int g_prj_fixes = 0;

extern "C" {

ks_2crvl *ks_bld_2crvl(ks_curve *, ks_curve *) { return nullptr; }
ks_2crvl *ks_append_crvs_2crvl(ks_2crvl **, ks_curve *, ks_curve *) { return nullptr; }
void ks_db_2crvl(ks_2crvl **list, int) { if (list) *list = nullptr; }
int ks_2d_crv_and_srf_to_2crvl(ks_curve *, ks_surface *, double, ks_2crvl **) { return 1; }
int ks_2d_crvlist_and_srf_to_2crvl(ks_crvs_list *, ks_surface *, double, ks_2crvl **) { return 1; }
int ks_3d_crv_and_srf_to_2crvl(ks_curve *, ks_surface *, int, double, ks_2crvl **) { return -1; }
int ks_3d_crvlist_and_srf_to_2crvl(ks_crvs_list *, ks_surface *, int, double, ks_2crvl **) { return 1; }
// Any non-zero value is stored as 1, and the new setting is returned.
int ks_use_prj_cvsrf_fixes(int on) { g_prj_fixes = on != 0; return g_prj_fixes; }

}
